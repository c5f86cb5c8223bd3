/*
 * Forks a CGI program with three pipes as its standard streams, feeds it the body and collects
 * both outputs in one poll loop until they close or the time runs out. GetCGI and PostCGI only
 * build the request variables and go through RunCGI. PostCGI also adds a form token, which
 * TokenFor mints from the configuration and secret of the install that the program will read.
 */
#include "support/cgirun.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "util/formkey.h"

namespace vtest {

namespace {

constexpr int kTimeoutSeconds = 60;

// Makes every later attempt of this process to make another process fail
// as a full process table does (EAGAIN), for the paths that answer such a
// failure. Threads (a clone that shares the memory) are still made: the
// sanitizers need them. clone3 hides its flags from the filter, so it is
// refused as unknown, and the C library falls back to clone.
bool NoNewProcesses() {
  constexpr unsigned kErrno = SECCOMP_RET_ERRNO;
  // Jump offsets count the instructions skipped, so a line added here means recounting them. fork
  // skips two and vfork one to reach the EAGAIN return; clone skips one to load its flags, and any
  // other call skips three to the ALLOW that a clone with CLONE_VM also reaches. Call numbers
  // differ between architectures, so a call of another one is allowed before its number is looked
  // at.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, kErrno | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fork, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_vfork, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 1, 3),
      BPF_STMT(BPF_RET | BPF_K, kErrno | EAGAIN),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_VM, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, kErrno | EAGAIN),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // The kernel lets an unprivileged process install a filter only once no_new_privs is set, so
  // this order matters. The filter outlives execve and so binds the program itself.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

CGIResult RunCGI(const std::string& program, const std::string& dir, const Env& env, const std::string& body,
                 Processes processes) {
  CGIResult result;
  int in[2], out[2], err[2];
  // Close-on-exec keeps the pipe ends themselves out of the program; the dup2 copies at 0, 1 and 2
  // lack the flag and stay. Were in[1] inherited, the program would hold its own input open and
  // never see its end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return result;

  std::vector<std::string> envText;
  for (auto& [name, value] : env) envText.push_back(name + "=" + value);
  envText.push_back("PATH=/usr/bin:/bin");
  // Sanitizer settings reach the child so that the sanitized build checks
  // the programs too.
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) envText.push_back(std::string(keep) + "=" + v);
  // The pointers lead into the strings of envText, so that vector must be complete first: a later
  // push_back could move them.
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // 126 tells a failed setup and 127 a failed execve; _exit keeps the child from running the
    // test process's exit handlers.
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (processes == Processes::kNoneNew && !NoNewProcesses()) _exit(126);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  // While the parent held a write end of its own, the reads below would never see end of file and
  // each run would last until the deadline.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A program may end without reading its body. With the signal ignored the write fails instead of
  // killing the test, and the loop then closes the input. The setting stays in force for the whole
  // process.
  signal(SIGPIPE, SIG_IGN);

  size_t written = 0;
  int inFd = in[1];
  if (body.empty()) {
    close(inFd);
    inFd = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
  bool outOpen = true, errOpen = true;
  // The end of both outputs ends the loop, not the exit of the program: a descendant that still
  // holds one open keeps it going until the deadline.
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    int outIndex = -1, errIndex = -1, inIndex = -1;
    if (outOpen) { fds[n] = {out[0], POLLIN, 0}; outIndex = n++; }
    if (errOpen) { fds[n] = {err[0], POLLIN, 0}; errIndex = n++; }
    if (inFd >= 0) { fds[n] = {inFd, POLLOUT, 0}; inIndex = n++; }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // A program still running here is reported as 128 + 9 = 137, with the output read so far.
      kill(pid, SIGKILL);
      break;
    }
    // An interrupted poll starts the round again with the remaining time worked out anew.
    if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count())) < 0) continue;
    char buffer[65536];
    auto drain = [&](int index, int fd, std::string& to, bool& open) {
      // A pipe whose writers are gone may report POLLHUP without POLLIN; the read then returns 0,
      // which marks the stream as closed.
      if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = read(fd, buffer, sizeof buffer);
      if (got > 0)
        to.append(buffer, static_cast<size_t>(got));
      else
        open = false;
    };
    drain(outIndex, out[0], result.out, outOpen);
    drain(errIndex, err[0], result.err, errOpen);
    if (inIndex >= 0 && (fds[inIndex].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = write(inFd, body.data() + written, body.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      // Closing after the last byte gives the program its end of input; a failed write gives up on
      // the rest of the body.
      if (put <= 0 || written == body.size()) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.status = 128 + WTERMSIG(status);
  return result;
}

CGIResult GetCGI(const std::string& program, const std::string& dir, const std::string& query) {
  return RunCGI(program, dir, {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}});
}

std::string TokenFor(const std::string& dir) {
  std::ifstream in(dir + "/vscgi.cfg");
  std::string installDir, report;
  std::getline(in, installDir);
  std::getline(in, report);
  // The first line of vscgi.cfg may lack its final slash, and "data/" is appended directly.
  if (installDir.empty() || installDir.back() != '/') installDir += '/';
  std::string secret;
  if (!bInstallSecret(installDir + "data/", &secret)) return "";
  return MintFormToken(secret, report, std::time(nullptr));
}

std::string WithToken(const std::string& dir, const std::string& body) {
  // "a=1" becomes "a=1&vstoken=...", while an empty body gets no leading ampersand.
  return body + (body.empty() ? "" : "&") + "vstoken=" + TokenFor(dir);
}

CGIResult PostCGI(const std::string& program, const std::string& dir, const std::string& body, Processes processes) {
  std::string sent = body;
  // A body that already names vstoken goes out unchanged, so a test can send a wrong or stale
  // token. CONTENT_LENGTH is taken from sent and so counts an added token.
  if (body.find("vstoken=") == std::string::npos) sent = WithToken(dir, body);
  return RunCGI(program, dir, {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(sent.size())}}, sent,
                processes);
}

std::string BuiltProgram(const std::string& name) { return std::string(VISTREL_BINARY_DIR) + "/" + name; }

std::string SourceFile(const std::string& relative) { return std::string(VISTREL_SOURCE_DIR) + "/" + relative; }

}  // namespace vtest
