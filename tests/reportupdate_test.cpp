// The update of a web, proxy or FTP report through the viewer stand-in, as
// the web server runs it: the same path as a site-wide report's update. A
// protected update asks for the password and starts nothing until it is
// right; then the engine is started on the report in the background, the
// report's window shows the progress page (its top frame in its updating
// form) and the status request answers that page while a run holds the
// report.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "ftp/ftpsettings.h"
#include "proxy/proxysettings.h"
#include "support/kindtree.h"
#include "util/crypt.h"
#include "web/options/websettings.h"

namespace {

using vtest::CGIResult;
using vtest::Contains;
using vtest::ReadFile;
using vtest::WriteFile;

template <class S, const char* Template>
struct Kind {
  using Settings = S;
  static constexpr const char* kTemplate = Template;
};
constexpr char kWeb[] = "web.cfg";
constexpr char kProxy[] = "proxy.cfg";
constexpr char kFTP[] = "ftp.cfg";

template <class K>
class ReportUpdate : public testing::Test {
 protected:
  ReportUpdate() : kind_(K::kTemplate) {}

  void SetUp() override {
    kind_.AddReport("shop");
    WriteFile(Root() + "rpttop.html", ReadFile(vtest::SourceFile("data/templates/rpttop.html")));
    // The engine writes down its arguments.
    WriteFile(Root() + "vistrel", "#!/bin/sh\necho \"$@\" > '" + Root() + "engine-ran.tmp'\nmv '" + Root() +
                                      "engine-ran.tmp' '" + Root() + "engine-ran'\n");
    chmod((Root() + "vistrel").c_str(), 0755);
    kind_.Edit(kind_.Config("shop"), [](typename K::Settings& s) {
      s.ProtectUpdate = 1;
      ASSERT_TRUE(bMakePasswordHash(s.Password, sizeof s.Password, "secret"));
    });
  }

  std::string Root() const { return kind_.tree.root(); }
  std::string Html() const { return kind_.tree.htmlDir() + "shop/"; }
  bool EngineRan() const {
    for (int i = 0; i < 200; ++i) {
      if (vtest::Exists(Root() + "engine-ran")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  vtest::KindTree<typename K::Settings> kind_;
};

using Kinds = testing::Types<Kind<WebReportOptions, kWeb>, Kind<ProxyReportOptions, kProxy>,
                             Kind<FTPReportOptions, kFTP>>;
TYPED_TEST_SUITE(ReportUpdate, Kinds);

TYPED_TEST(ReportUpdate, AsksForThePasswordThenStartsTheEngineAndShowsTheProgress) {
  for (const char* body : {"base=update", "base=update&password=wrong&badpw=1"}) {
    CGIResult r = this->kind_.Post("shop", body);
    EXPECT_TRUE(Contains(r.out, "NAME=\"password\"")) << r.out;
    EXPECT_TRUE(Contains(r.out, "NAME=\"base\" VALUE=\"update\"")) << r.out;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(vtest::Exists(this->Root() + "engine-ran"));
  EXPECT_FALSE(vtest::Exists(this->Html() + "index.html"));

  CGIResult r = this->kind_.Post("shop", "base=update&password=secret");
  // The typed password's cookie comes first: the rest of the visit needs no
  // second entry.
  ASSERT_EQ(r.out.rfind("Set-Cookie: vsunlock=", 0), 0u) << r.out;
  r.out.erase(0, r.out.find('\n') + 1);
  EXPECT_EQ(r.out,
            "Content-type: text/html\n\n<HTML><BODY><SCRIPT LANGUAGE=\"JavaScript\">\n"
            "    parent.location = \"http://127.0.0.1/vistrel/shop/index.html\";\n</SCRIPT></BODY></HTML>\n");
  ASSERT_TRUE(this->EngineRan());
  EXPECT_EQ(ReadFile(this->Root() + "engine-ran"), "shop -update -quiet -dir " + this->Root() + "\n");

  // The window: the top frame over the status page, its Update button off
  // and only the executive summary of all dates offered until the run ends.
  EXPECT_TRUE(Contains(ReadFile(this->Html() + "index.html"),
                       "SRC=\"http://127.0.0.1/cgi-bin/shop/vscgi.cgi?base=status\" NAME=\"rptBody\""));
  std::string top = ReadFile(this->Html() + "rpttop.html");
  EXPECT_TRUE(Contains(top, "    var bUpdate = 1;\n")) << top;
  EXPECT_TRUE(Contains(top, "<OPTION VALUE=\"executive.html\" SELECTED>")) << top;
  EXPECT_TRUE(Contains(top, "VALUE=\"Administration\"")) << top;
  std::string progress = ReadFile(this->Html() + "Full/update.html");
  EXPECT_TRUE(Contains(progress, "CONTENT=\"2; URL=http://127.0.0.1/cgi-bin/shop/vscgi.cgi?base=status\""));
  EXPECT_TRUE(Contains(progress, "Starting the update..."));

  // The status follows the engine's locks and record (runs/runstate.h):
  // this engine records no run, so once it is gone the update never began;
  // while a run holds the report the status answers the progress page.
  std::string status;
  for (int i = 0; i < 100; ++i) {
    status = this->kind_.Get("shop", "base=status").out;
    if (!Contains(status, "REFRESH")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(Contains(status, "the update never began")) << status;
  EXPECT_TRUE(Contains(status, "<A HREF=\"http://127.0.0.1/vistrel/shop/Full/executive.html\">Show the report</A>"))
      << status;
  int fd = open((this->kind_.DataDir("shop") + "engine.lck").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(this->kind_.Get("shop", "base=status").out, "Content-type: text/html\n\n" + progress);
  close(fd);
}

// The answer of an update whose engine cannot be started; the typed
// password's cookie comes before it.
const char kNotStarted[] =
    "Content-type: text/plain\n\nAn error has occurred while trying to update your report.  "
    "Please contact your system administrator if the problem persists.\n";

TYPED_TEST(ReportUpdate, AnEngineThatCannotBeStartedIsSaidAndTheNextUpdateRuns) {
  CGIResult r = this->kind_.Post("shop", "base=update&password=secret", vtest::Processes::kNoneNew);
  ASSERT_EQ(r.out.rfind("Set-Cookie: vsunlock=", 0), 0u) << r.out;
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), kNotStarted);
  EXPECT_NE(r.status, 0);
  // The update lock went with the request: the next update starts its
  // engine.
  r = this->kind_.Post("shop", "base=update&password=secret");
  EXPECT_TRUE(Contains(r.out, "parent.location")) << r.out;
  EXPECT_TRUE(this->EngineRan());
}

// A password typed right while another update holds the report: the answer
// is the locked page, and the cookie still comes before it.
TYPED_TEST(ReportUpdate, APasswordTypedWhileTheReportIsLockedStillOpensTheVisit) {
  int fd = open((this->kind_.DataDir("shop") + "update.lck").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  CGIResult r = this->kind_.Post("shop", "base=update&password=secret");
  close(fd);
  ASSERT_EQ(r.out.rfind("Set-Cookie: vsunlock=", 0), 0u) << r.out;
  const std::string page = r.out.substr(r.out.find('\n') + 1);
  EXPECT_EQ(page.rfind("Content-type: text/html\n\n<HTML>\n<HEAD>\n", 0), 0u) << page;
  EXPECT_TRUE(Contains(page, "The report is being updated. Please try again in a few minutes.")) << page;
  EXPECT_EQ(page.find("Set-Cookie"), std::string::npos) << page;
  // Nothing was started: no run asked for, no progress page.
  EXPECT_FALSE(vtest::Exists(this->kind_.DataDir("shop") + "engine.state"));
  EXPECT_FALSE(vtest::Exists(this->Html() + "Full/update.html"));
}

}  // namespace
