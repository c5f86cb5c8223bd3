// vsadmin and vslinktrack behind a real web server: lighttpd on a free
// loopback port with an install tree of its own, asked with curl.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "support/install.h"
#include "support/text.h"

namespace {

// Port 0 makes the kernel choose a free port, and getsockname reads back which one it was. The
// result stays -1 if either call fails.
int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  // Closing gives the port up so that lighttpd can bind it. Another process can take it in
  // between, which is why the test makes several attempts.
  close(fd);
  return port;
}

// A completed TCP connection is the whole proof here: it is closed at once and no request is sent.
// WebServer polls this to learn when lighttpd is listening.
bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Collects the command's standard output and drops its exit status, so callers judge by the text
// alone. A failed popen also gives an empty string. A shell parses the command, so URLs and form
// data holding '&' or '?' need the single quotes the callers put round them.
std::string Run(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return std::string();
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// The response of curl -i with its header lines' CR LF made LF, and without
// the headers the server adds on its own (Date, Server, Content-Length...).
std::string Response(const std::string& curlArgs) {
  // -s hides the progress meter while -S keeps error messages, and 2>&1 puts those into the
  // result, so a failed request shows up in the test's output.
  std::string raw = Run("curl -s -S -i --max-time 30 " + curlArgs + " 2>&1");
  std::string out, line;
  bool inHeader = true;
  size_t i = 0;
  while (i < raw.size()) {
    size_t end = raw.find('\n', i);
    // A last line without a newline runs to the end of the text. i then becomes size + 1, which
    // ends the loop.
    if (end == std::string::npos) end = raw.size();
    line = raw.substr(i, end - i);
    i = end + 1;
    if (inHeader) {
      // CR is stripped from header lines alone; body lines keep theirs. The first empty line ends
      // the header and is itself kept, so "\n\n" separates header and body in the result.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) inHeader = false;
      for (const char* drop : {"Date:", "Server:", "Content-Length:", "Accept-Ranges:"})
        if (line.rfind(drop, 0) == 0) line = "-";
      if (line == "-") continue;
    }
    // The newline is put back only where there was one, so a body that ends without it compares
    // exactly.
    out += line + (end < raw.size() ? "\n" : "");
  }
  return out;
}

class WebServer {
 public:
  // Fills in the configuration template, starts lighttpd as a child process and returns once it
  // accepts connections, has exited or the wait is over. Callers must check up() before sending
  // requests.
  explicit WebServer(const vtest::InstallTree& tree, int port) : port_(port) {
    std::string conf = vtest::ReadFile(vtest::SourceFile("scripts/lighttpd.conf.in"));
    // Both markers are six characters long, hence the 6. The search restarts at the beginning
    // after each replacement, so the inserted text must not contain the marker itself or the loop
    // would not end.
    for (size_t at; (at = conf.find("@ROOT@")) != std::string::npos;) conf.replace(at, 6, tree.root());
    for (size_t at; (at = conf.find("@PORT@")) != std::string::npos;) conf.replace(at, 6, std::to_string(port));
    vtest::MakeDirs(tree.root() + "logs");
    std::string confPath = tree.root() + "logs/lighttpd.conf";
    vtest::WriteFile(confPath, conf);
    pid_ = fork();
    if (pid_ == 0) {
      // Standard input and output go to /dev/null, while standard error still reaches the test's
      // own output.
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      // -D keeps lighttpd in the foreground, so pid_ is the server itself and the destructor's
      // signal reaches it.
      execl("/usr/sbin/lighttpd", "lighttpd", "-D", "-f", confPath.c_str(), static_cast<char*>(nullptr));
      // Reached when execl fails. _exit leaves without running the exit handlers or flushing the
      // stdio buffers copied from the test process.
      _exit(127);
    }
    // Up to 200 rounds with a pause of 50 ms, so about ten seconds for the server to start.
    for (int i = 0; i < 200 && !Accepts(port); ++i) {
      int status;
      // WNOHANG asks without blocking whether the child has already exited, for instance because
      // it could not bind the port. The child is reaped by this call, so pid_ goes back to -1 to
      // keep the destructor from signalling a process that is gone. up_ stays false.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    up_ = Accepts(port);
  }
  ~WebServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      // Waiting until the process is gone means its files are complete afterwards; the test reads
      // the access log on that basis.
      waitpid(pid_, &status, 0);
    }
  }
  bool up() const { return up_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int port_;
  pid_t pid_ = -1;
  bool up_ = false;
};

}  // namespace

TEST(WebServer, AdminAndLinkTrackThroughLighttpd) {
  ASSERT_TRUE(std::filesystem::exists("/usr/sbin/lighttpd")) << "lighttpd is not installed (scripts/setup.sh)";
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The port has to be known before the tree is built, because the URLs in the settings contain
    // it and the redirect checked below is compared with them.
    int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    vtest::InstallSettings settings;
    settings.cgiURL = "http://127.0.0.1:" + std::to_string(port) + "/cgi-bin/";
    settings.htmlURL = "http://127.0.0.1:" + std::to_string(port) + "/vistrel/";
    vtest::InstallTree tree(settings);
    std::filesystem::copy_file(vtest::BuiltProgram("vsadmin"), tree.adminDir() + "vsadmin.cgi");
    std::filesystem::copy_file(vtest::BuiltProgram("vslinktrack"), tree.cgiDir() + "vslinktrack");
    vtest::WriteFile(tree.htmlDir() + "index.html", "<HTML>demo</HTML>\n");
    // Held by pointer so that the server can be stopped in the middle of the test, while the tree
    // with its log still exists.
    auto server = std::make_unique<WebServer>(tree, port);
    if (!server->up()) continue;  // the port was taken meanwhile: another one

    EXPECT_EQ(Response("'" + server->url("/cgi-bin/admin/vsadmin.cgi?base=bogus") + "'"),
              "HTTP/1.1 200 OK\nContent-type: text/html\n\n"
              "<P>Incorrect usage. Please inform your system administrator.</P>\n");
    // A good name goes on to creation through our form; asked for without
    // one of our tokens, the form waits for its button.
    std::string checked = Response("--data 'base=newverify&rptName=Fresh&rptType=2' '" +
                                   server->url("/cgi-bin/admin/vsadmin.cgi") + "'");
    EXPECT_EQ(checked.rfind("HTTP/1.1 200 OK\n", 0), 0u) << checked;
    // The name arrives as Fresh and comes back as fresh, the spelling the creation request and the
    // directory check below use.
    EXPECT_EQ(vtest::HiddenFieldsOf(checked, "frmCreate"), "base=create&report=fresh&type=2") << checked;
    EXPECT_FALSE(vtest::Contains(checked, "submit();")) << checked;
    // Posted as a script would, with a token of the vstoken tool: created.
    std::string token = vtest::TokenFor(tree.adminDir());
    std::string created = Response("--data 'base=create&report=fresh&type=2&vstoken=" + token + "' '" +
                                   server->url("/cgi-bin/admin/vsadmin.cgi") + "'");
    // ... and sent on to its settings.
    EXPECT_EQ(created.rfind("HTTP/1.1 302 Found\n", 0), 0u) << created;
    EXPECT_TRUE(vtest::Contains(created, "\nLocation: " + server->url("/cgi-bin/fresh/vscgi.cgi") +
                                             "?base=options&action=edit&admin=1\n"))
        << created;
    EXPECT_TRUE(std::filesystem::is_directory(tree.dataDir() + "fresh")) << created;
    // The same without the token, or asked for by an address: refused.
    for (const std::string& args : {"--data 'base=create&report=other&type=2' '" +
                                        server->url("/cgi-bin/admin/vsadmin.cgi") + "'",
                                    "'" + server->url("/cgi-bin/admin/vsadmin.cgi?base=create&report=other&type=2&"
                                                      "vstoken=" + token) + "'"})
      EXPECT_EQ(Response(args).rfind("HTTP/1.1 403 Forbidden\n", 0), 0u) << args;
    EXPECT_FALSE(std::filesystem::exists(tree.dataDir() + "other"));
    // The target is everything after the first '?', passed on unchanged: %2F is not decoded to a
    // slash, and the second '?' stays part of the address.
    EXPECT_EQ(Response("'" + server->url("/cgi-bin/vslinktrack?http://www.example.com/a%2Fb?x=1") + "'"),
              "HTTP/1.1 302 Found\nLocation: http://www.example.com/a%2Fb?x=1\n\n");
    std::string index = Response("'" + server->url("/vistrel/") + "'");
    EXPECT_EQ(index.rfind("HTTP/1.1 200 OK\n", 0), 0u) << index;
    // The blank line directly before the page shows that the body is exactly the file written
    // above.
    EXPECT_TRUE(index.ends_with("\n\n<HTML>demo</HTML>\n")) << index;
    // Settings are never served.
    std::string denied = Response("'" + server->url("/vistrel/../Vistrel.cfg") + "'");
    EXPECT_EQ(denied.find("Vistrel\n0\nenglish"), std::string::npos);
    // Nor is a page still being written, under its hidden name.
    vtest::WriteFile(tree.htmlDir() + ".index.html.Ab12Cd", "<HTML>half");
    std::string half = Response("'" + server->url("/vistrel/.index.html.Ab12Cd") + "'");
    EXPECT_EQ(half.rfind("HTTP/1.1 403 Forbidden\n", 0), 0u) << half;
    // The click went into the server's log (written out when it stops).
    server.reset();
    std::string log = vtest::ReadFile(tree.root() + "logs/access.log");
    EXPECT_NE(log.find("GET /cgi-bin/vslinktrack?http://www.example.com/a%2Fb?x=1 "), std::string::npos) << log;
    return;
  }
  // Reached after five attempts without a running server; a successful one returns above.
  FAIL() << "lighttpd did not start";
}
