// A site-wide web report seen through the viewer stand-in as the web server
// runs it: paging through a ranked page, exports of every format, the
// refusal of parameters outside their rules, the status page, and the
// overall update with its password, its engine child and its one-at-a-time
// lock.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "sitewide/siteresult.h"
#include "sitewide/sitesettings.h"
#include "support/kindtree.h"
#include "support/storeenv.h"
#include "support/tempdir.h"
#include "util/crypt.h"

namespace {

using vtest::CGIResult;
using vtest::Contains;
using vtest::ReadFile;
using vtest::WriteFile;

const char kReport[] = "overall";

// The engine's stand-in for these tests: it writes down its arguments,
// where its standard streams lead and whether it leads its own session;
// with ENGINE_HOLD set it then waits (30 seconds at most) until the test
// leaves the file "engine-release"; it leaves a mark that it ended.
std::string EngineScript(const std::string& root) {
  return "#!/bin/sh\n"
         "out='" + root + "engine-ran'\n"
         "streams=\"fd0 $(readlink /proc/$$/fd/0)\nfd1 $(readlink /proc/$$/fd/1)\nfd2 $(readlink /proc/$$/fd/2)\"\n"
         "{\n"
         "  for a in \"$@\"; do echo \"arg $a\"; done\n"
         "  echo \"$streams\"\n"
         "  set -- $(sed 's/^.*) //' /proc/$$/stat)\n"
         "  if [ \"$4\" = \"$$\" ]; then echo 'own session'; else echo \"session $4 of $$\"; fi\n"
         "} > \"$out.tmp\"\n"
         "mv \"$out.tmp\" \"$out\"\n"
         "i=0\n"
         "while [ -n \"$ENGINE_HOLD\" ] && [ ! -e '" + root + "engine-release' ] && [ $i -lt 300 ]; do\n"
         "  sleep 0.1; i=$((i+1))\n"
         "done\n"
         "touch '" + root + "engine-done'\n";
}

bool WaitFor(const std::string& path, int seconds = 10) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (vtest::Exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class SiteWideTest : public testing::Test {
 protected:
  SiteWideTest() : kind_("oweb.cfg") {}

  void SetUp() override {
    kind_.AddReport(kReport);
    vtest::MakeDirs(Html() + "dynamic");
    WriteFile(Root() + "srvtop.html", ReadFile(vtest::SourceFile("data/templates/srvtop.html")));
    kind_.Edit(kind_.Config(kReport), [](AdminReportOptions& s) {
      std::snprintf(s.Organization, sizeof s.Organization, "All <Sites>");
    });
    WriteFile(Root() + "vistrel", EngineScript(Root()));
    chmod((Root() + "vistrel").c_str(), 0755);

    // 35 reports in "Full", browsers, days and totals.
    AdminWebDB set(kind_.DataDir(kReport).c_str(), 0, 1, 0);
    AdminTally t;
    auto put = [&](DBAdminResult* f, const char* category, const std::string& name, long c1, long c2 = 0,
                   long c4 = 0) {
      t.Clear();
      t.Count1 = c1;
      t.Count2 = c2;
      t.Count4 = c4;
      f->SetResultKey(category, name.c_str(), &t);
    };
    long hits = 0;
    for (long i = 1; i <= 35; ++i) {
      std::string name = "r" + std::to_string(i) + " Report \"" + std::to_string(i) + "\", =x";
      put(set.Hit(), "Full", name, 1000 - i);
      put(set.Bandwidth(), "Full", name, 36 - i, 1000);
      hits += 1000 - i;
    }
    put(set.Total(), "Full", "Hit", hits);
    put(set.Total(), "Full", "HitSites", 35);
    put(set.Total(), "Full", "Bandwidth", 630, 35000);
    put(set.Total(), "Full", "BandwidthSites", 35);
    put(set.Total(), "Full", "Visit", 60);
    put(set.Total(), "Full", "View", 200);
    put(set.Total(), "Full", "Browser", 2);
    put(set.Browser(), "Full", "Mozilla {5}", 40, 0, 150);
    put(set.Browser(), "Full", "curl", 20, 0, 50);
    for (int d = 1; d <= 7; ++d) put(set.Dow(), "Full", std::to_string(d), d, 0, d * 2);
    put(set.DirtCat(), "Ignore", "Full", 0);
  }

  std::string Root() const { return kind_.tree.root(); }
  std::string Html() const { return kind_.tree.htmlDir() + kReport + "/"; }
  CGIResult Get(const std::string& query) const { return kind_.Get(kReport, query); }
  CGIResult Post(const std::string& body) const { return kind_.Post(kReport, body); }
  CGIResult GetAs(const std::string& agent, const std::string& query) const {
    return vtest::RunCGI(vtest::BuiltProgram("vscgi"), kind_.tree.cgiDir() + kReport + "/",
                         {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}, {"HTTP_USER_AGENT", agent}});
  }
  // The file a "Location:" answer leads to, in the report's HTML directory.
  std::string Target(const CGIResult& r) const {
    std::smatch m;
    std::regex location("^Location: http://127\\.0\\.0\\.1/vistrel/overall/(dynamic/sw[A-Za-z0-9]{6}\\.[a-z]+)\n\n$");
    if (!std::regex_match(r.out, m, location)) {
      ADD_FAILURE() << r.out;
      return "";
    }
    return Html() + m[1].str();
  }
  void ProtectUpdate() {
    kind_.Edit(kind_.Config(kReport), [](AdminReportOptions& s) {
      s.ProtectUpdate = 1;
      // The salted hash a save stores today.
      ASSERT_TRUE(bMakePasswordHash(s.Password, sizeof s.Password, "secret"));
    });
  }

  vtest::KindTree<AdminReportOptions> kind_;
};

TEST_F(SiteWideTest, PagingThroughARankedPageWritesFreshPagesInTheDynamicDirectory) {
  CGIResult r = Get("base=drilldown&type=hit&start=11&show=10&category=Full&summary=0");
  std::string page = Target(r);
  ASSERT_FALSE(page.empty());
  std::string html = ReadFile(page);
  EXPECT_TRUE(Contains(html, "<TD ALIGN=LEFT>11.</TD>")) << html;
  EXPECT_TRUE(Contains(html, "<TD ALIGN=LEFT>20.</TD>"));
  EXPECT_FALSE(Contains(html, "<TD ALIGN=LEFT>21.</TD>"));
  EXPECT_TRUE(Contains(html, "Report &quot;11&quot;, =x</A>"));
  EXPECT_TRUE(Contains(html, "base=drilldown&amp;type=hit&amp;start=21&amp;show=10&amp;category=Full"));
  // Graph page and CSV companion beside it, named after it.
  std::string base = page.substr(0, page.size() - 5);
  std::string name = base.substr(base.rfind('/') + 1);
  EXPECT_TRUE(vtest::Exists(Html() + "dynamic/gr" + name + ".html"));
  EXPECT_TRUE(Contains(ReadFile(base + ".csv"), "\"r11\",\"Report \"\"11\"\", =x\",\"989\""));
  // A second request never writes over the first one's page.
  EXPECT_NE(Target(Get("base=drilldown&type=hit&start=11&show=10&category=Full")), page);
}

// The dynamic directory holds only what the viewer wrote: files of its own
// name pattern are removed once unread for an hour, or when more than a
// thousand are kept (the oldest first); nothing else in it is touched.
TEST_F(SiteWideTest, TheDynamicDirectoryIsCleanedOfOurOwnFilesOnly) {
  const std::string dir = Html() + "dynamic/";
  std::filesystem::create_directories(dir);
  auto aged = [](const std::string& path, time_t age) {
    struct timespec times[2] = {{time(nullptr) - age, 0}, {time(nullptr) - age, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  };
  for (int i = 0; i < 1200; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "sw%06d.html", i);
    vtest::WriteFile(dir + name, "x");
    aged(dir + name, 1200 - i);  // sw000000 the oldest, all read within the hour
  }
  vtest::WriteFile(dir + "swOLD001.csv", "x");
  aged(dir + "swOLD001.csv", 7200);
  for (const char* other : {"notes.txt", "swOLD002.exe", "xsw123456.html"}) {
    vtest::WriteFile(dir + other, "x");
    aged(dir + other, 7200);
  }
  ASSERT_FALSE(Target(Get("base=drilldown&type=hit&start=1&show=10&category=Full")).empty());
  EXPECT_FALSE(vtest::Exists(dir + "swOLD001.csv"));
  for (const char* other : {"notes.txt", "swOLD002.exe", "xsw123456.html"}) EXPECT_TRUE(vtest::Exists(dir + other));
  EXPECT_FALSE(vtest::Exists(dir + "sw000000.html"));
  EXPECT_TRUE(vtest::Exists(dir + "sw001199.html"));
  // Of the 1,200 put there, with the request's own new files beside them,
  // at most a thousand are kept.
  size_t kept = 0;
  for (int i = 0; i < 1200; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "sw%06d.html", i);
    if (vtest::Exists(dir + name)) ++kept;
  }
  EXPECT_LE(kept, 1000u);
  EXPECT_GE(kept, 990u);
}

// A dynamic directory or an update lock planted as a link to files outside
// the report: no request writes or deletes through it.
TEST_F(SiteWideTest, LinksPlantedInTheReportAreNeverWrittenThrough) {
  vtest::TempDir outside;
  const std::string away = outside.path() + "/dir/", target = outside.path() + "/target";
  std::filesystem::create_directories(away);
  vtest::WriteFile(away + "sw000001.html", "outside\n");
  struct timespec old[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
  utimensat(AT_FDCWD, (away + "sw000001.html").c_str(), old, 0);
  vtest::WriteFile(target, "outside\n");
  std::filesystem::remove_all(Html() + "dynamic");
  std::filesystem::create_symlink(away, Html() + "dynamic");
  std::filesystem::create_symlink(target, kind_.DataDir(kReport) + "update.lck");

  CGIResult drill = Get("base=drilldown&type=hit&start=1&show=10&category=Full");
  EXPECT_FALSE(Contains(drill.out, "Location:")) << drill.out;
  CGIResult update = Post("base=update");
  EXPECT_TRUE(Contains(update.out, "The report is being updated")) << update.out;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(vtest::Exists(Root() + "engine-ran"));
  EXPECT_EQ(vtest::ReadFile(away + "sw000001.html"), "outside\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(away), std::filesystem::directory_iterator()), 1);
  EXPECT_EQ(vtest::ReadFile(target), "outside\n");
}

TEST_F(SiteWideTest, ParametersOutsideTheirRulesAnswerTheUsagePage) {
  const char* queries[] = {
      "base=drilldown&type=hit&category=../../x",
      "base=drilldown&type=hit&category=2001",
      "base=drilldown&type=hit&category=Full%0A",
      "base=drilldown&type=hit&category=",
      "base=drilldown&type=hit&start=1e3&category=Full",
      "base=drilldown&type=hit&start=-1&category=Full",
      "base=drilldown&type=hit&show=ten&category=Full",
      "base=drilldown&type=hit&show=99999999999&category=Full",
      "base=drilldown&type=time&category=Full",  // hours are not a ranked page
      "base=drilldown&type=session&category=Full",  // not a page of a web report
      "base=drilldown&category=Full",
      "base=export&type=hit&format=x&category=Full",
      "base=export&type=../hit&format=1&category=Full",
  };
  for (const char* q : queries) {
    CGIResult r = Get(q);
    EXPECT_EQ(r.out, "Content-type: text/html\n\n<P>Incorrect usage. Please inform your system administrator.</P>\n")
        << q;
  }
  // Nothing was left behind by the refusals.
  EXPECT_TRUE(std::filesystem::is_empty(Html() + "dynamic"));
}

TEST_F(SiteWideTest, StartAndShowAreHeldWithinBounds) {
  // Start 0 is the first page; a huge show is cut to what the file holds.
  std::string html = ReadFile(Target(Get("base=drilldown&type=hit&start=0&show=100000&category=Full")));
  EXPECT_TRUE(Contains(html, "<TD ALIGN=LEFT>1.</TD>"));
  EXPECT_TRUE(Contains(html, "<TD ALIGN=LEFT>35.</TD>"));
  // A start beyond the rows: heads and totals only.
  html = ReadFile(Target(Get("base=drilldown&type=hit&start=900000&show=10&category=Full")));
  EXPECT_FALSE(Contains(html, ".</TD>"));
}

TEST_F(SiteWideTest, ExportsAnswerWithTheirFileInEveryFormat) {
  struct Case {
    const char* query;
    const char* extension;
    const char* contains;
  } cases[] = {
      {"type=bandwidth&total=35&category=Full", ".csv", "\"r35\",\"Report \"\"35\"\", =x\",\"1\",\"0.2%\"\n"},
      {"type=hit&format=2&start=11&show=10&category=Full", ".rtf", "{\\fs24 11.\\cell }"},
      {"type=browser&format=2&total=2&category=Full", ".rtf", "Mozilla \\{5\\}"},
      {"type=hit&format=1&total=35&category=Full", ".html", "<TD ALIGN=LEFT>35.</TD>"},
      {"type=dayofweek&format=2&category=Full", ".rtf", "{\\fs24 7 (11.7%)\\cell }"},
      {"type=time&format=3&category=Full", ".html", "<TH ALIGN=CENTER>Hour</TH>"},
  };
  for (const Case& c : cases) {
    CGIResult r = Get(std::string("base=export&") + c.query);
    std::string file = Target(r);
    ASSERT_FALSE(file.empty()) << c.query;
    EXPECT_EQ(file.substr(file.size() - std::strlen(c.extension)), c.extension) << c.query;
    std::string text = ReadFile(file);
    EXPECT_TRUE(Contains(text, c.contains)) << c.query << "\n" << text;
    // Exports are pages of their own: no frame scripts.
    EXPECT_FALSE(Contains(text, "FixTopLinks")) << c.query;
  }
}

TEST_F(SiteWideTest, OlderBrowsersOfOneFamilyGetARefreshPageInsteadOfALocation) {
  struct Case {
    const char* agent;
    bool refresh;
  } cases[] = {
      {"Mozilla/4.0 (compatible; MSIE 5.5; Windows 98)", true},
      {"Mozilla/4.0 (compatible; MSIE 10.0; Windows NT 6.1)", true},
      {"Mozilla/2.0 (compatible; MSIE 3.02; Windows 95)", false},
      {"Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0", false},
  };
  for (const Case& c : cases) {
    CGIResult r = GetAs(c.agent, "base=export&type=hit&total=35&category=Full");
    if (c.refresh) {
      EXPECT_TRUE(std::regex_search(r.out, std::regex("^Content-type: text/html\n\n<HTML>\n<HEAD>\n<META "
                                                      "HTTP-EQUIV=\"REFRESH\" CONTENT=\"0; URL=http://127\\.0\\.0\\.1/"
                                                      "vistrel/overall/dynamic/sw[A-Za-z0-9]{6}\\.csv\">\n")))
          << c.agent << "\n" << r.out;
    } else {
      EXPECT_EQ(r.out.rfind("Location: ", 0), 0u) << c.agent;
    }
  }
}

TEST_F(SiteWideTest, AnUpdateWithAWrongPasswordAsksAgainAndStartsNothing) {
  ProtectUpdate();
  for (const char* body : {"base=update", "base=update&password=wrong&badpw=1"}) {
    CGIResult r = Post(body);
    EXPECT_TRUE(Contains(r.out, "NAME=\"password\"")) << r.out;
    EXPECT_TRUE(Contains(r.out, "NAME=\"base\" VALUE=\"update\""));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(vtest::Exists(Root() + "engine-ran"));
  EXPECT_FALSE(vtest::Exists(Html() + "index.html"));
}

TEST_F(SiteWideTest, AnUpdateStartsTheEngineAloneInItsOwnSessionAndAnswersAtOnce) {
  ProtectUpdate();
  CGIResult r = Post("base=update&password=secret");
  // The typed password's cookie comes first: the rest of the visit needs no
  // second entry.
  ASSERT_EQ(r.out.rfind("Set-Cookie: vsunlock=", 0), 0u) << r.out;
  r.out.erase(0, r.out.find('\n') + 1);
  EXPECT_EQ(r.out,
            "Content-type: text/html\n\n<HTML><BODY><SCRIPT LANGUAGE=\"JavaScript\">\n"
            "    parent.location = \"http://127.0.0.1/vistrel/overall/index.html\";\n</SCRIPT></BODY></HTML>\n");
  EXPECT_EQ(r.status, 0);
  ASSERT_TRUE(WaitFor(Root() + "engine-ran"));
  EXPECT_EQ(ReadFile(Root() + "engine-ran"), "arg overall\narg -update\narg -quiet\narg -dir\narg " + Root() +
                                                  "\nfd0 /dev/null\nfd1 /dev/null\nfd2 /dev/null\nown session\n");
  ASSERT_TRUE(WaitFor(Root() + "engine-done"));

  // The window shows the status page while the engine runs.
  EXPECT_TRUE(Contains(ReadFile(Html() + "index.html"), "SRC=\"http://127.0.0.1/cgi-bin/overall/vscgi.cgi?base=status\""));
  std::string top = ReadFile(Html() + "srvtop.html");
  EXPECT_TRUE(Contains(top, "    var bUpdate = 1\n"));
  EXPECT_FALSE(Contains(top, "dow.html"));
  std::string progress = ReadFile(Html() + "Full/update.html");
  EXPECT_TRUE(Contains(progress, "CONTENT=\"2; URL=http://127.0.0.1/cgi-bin/overall/vscgi.cgi?base=status\""));
  EXPECT_TRUE(Contains(progress, "Starting the update..."));
}

TEST_F(SiteWideTest, AnEngineThatCannotBeStartedIsSaidAndTheNextUpdateRuns) {
  CGIResult r = kind_.Post(kReport, "base=update", vtest::Processes::kNoneNew);
  EXPECT_EQ(r.out,
            "Content-type: text/plain\n\nAn error has occurred while trying to update your report.  "
            "Please contact your system administrator if the problem persists.\n");
  EXPECT_NE(r.status, 0);
  r = Post("base=update");
  EXPECT_TRUE(Contains(r.out, "parent.location")) << r.out;
  EXPECT_TRUE(WaitFor(Root() + "engine-ran"));
}

// The status page follows the engine's locks and its record, never the
// pages an update leaves: while the engine an update started lives it shows
// the progress page; once that engine is gone without ever recording a run
// (this one never does) it says so, as it says how a recorded run ended.
TEST_F(SiteWideTest, TheStatusPageTellsARunningUpdateFromOneThatEndedFailedOrNeverStarted) {
  const std::string viewer = kind_.tree.cgiDir() + kReport + "/";
  const std::string body = vtest::WithToken(viewer, "base=update");
  CGIResult update = vtest::RunCGI(vtest::BuiltProgram("vscgi"), viewer,
                                   {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(body.size())},
                                    {"ENGINE_HOLD", "1"}},
                                   body);
  ASSERT_TRUE(WaitFor(Root() + "engine-ran"));
  std::string progress = ReadFile(Html() + "Full/update.html");
  EXPECT_TRUE(Contains(progress, "Starting the update..."));
  EXPECT_EQ(Get("base=status").out, "Content-type: text/html\n\n" + progress);
  WriteFile(Root() + "engine-release", "");
  ASSERT_TRUE(WaitFor(Root() + "engine-done"));
  // The engine's process ends just after its mark.
  std::string status;
  for (int i = 0; i < 100; ++i) {
    status = Get("base=status").out;
    if (!Contains(status, "REFRESH")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(Contains(status, "The engine could not be started, so the update never began.")) << status;
  EXPECT_TRUE(Contains(status, "<A HREF=\"http://127.0.0.1/vistrel/overall/Full/bandwidth.html\">Show the report</A>"))
      << status;
  EXPECT_FALSE(Contains(status, "REFRESH")) << status;
  // The top frame's links lead to the viewer again.
  EXPECT_TRUE(Contains(status, "parent.rptTop.sUpdate = \"http://127.0.0.1/cgi-bin/overall/vscgi.cgi?base=update\";"));

  // What the engine records, with no run holding the report.
  const std::string record = kind_.DataDir(kReport) + "engine.state";
  struct Case {
    const char* record;
    const char* says;
  };
  for (const Case& c : {Case{"ended\n0\n1\n1\n", "parent.location = \"http://127.0.0.1/vistrel/overall/index.html\";"},
                        Case{"failed\n1\n1\n1\n", "The engine ended the update with status 1."},
                        Case{"failed\n3\n1\n1\n", "The update was refused: another update, a tally or a removal"},
                        Case{"running\n0\n1\n1\n", "The engine stopped before the update had finished."},
                        Case{"requested\n0\n1\n1\n", "the update never began"}}) {
    WriteFile(record, c.record);
    status = Get("base=status").out;
    EXPECT_TRUE(Contains(status, c.says)) << c.record << status;
    EXPECT_FALSE(Contains(status, "CONTENT=\"2; URL=")) << c.record << status;
  }
  unlink(record.c_str());
  EXPECT_TRUE(Contains(Get("base=status").out, "No update of this report has been run yet."));

  // A run that holds the report runs, whatever the record says.
  int fd = open((kind_.DataDir(kReport) + "engine.lck").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  WriteFile(record, "failed\n3\n1\n1\n");
  EXPECT_EQ(Get("base=status").out, "Content-type: text/html\n\n" + progress);
  close(fd);
  (void)update;
}

TEST_F(SiteWideTest, ASecondUpdateWhileOneRunsIsRefused) {
  const std::string viewer = kind_.tree.cgiDir() + kReport + "/";
  const std::string body = vtest::WithToken(viewer, "base=update");
  CGIResult first = vtest::RunCGI(vtest::BuiltProgram("vscgi"), viewer,
                                  {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(body.size())},
                                   {"ENGINE_HOLD", "1"}},
                                  body);
  ASSERT_TRUE(WaitFor(Root() + "engine-ran"));
  unlink((Root() + "engine-ran").c_str());
  CGIResult second = Post("base=update");
  EXPECT_TRUE(Contains(second.out, "The report is being updated")) << second.out;
  WriteFile(Root() + "engine-release", "");
  ASSERT_TRUE(WaitFor(Root() + "engine-done", 40));
  EXPECT_FALSE(vtest::Exists(Root() + "engine-ran"));
  // Once the engine has ended, the next update runs.
  unlink((Root() + "engine-done").c_str());
  Post("base=update");
  EXPECT_TRUE(WaitFor(Root() + "engine-ran"));
  EXPECT_TRUE(WaitFor(Root() + "engine-done"));
}

TEST_F(SiteWideTest, AnUnprotectedUpdateOrOneWithoutAStoredPasswordAsksForNothing) {
  kind_.Edit(kind_.Config(kReport), [](AdminReportOptions& s) { s.ProtectUpdate = 1; });
  CGIResult r = Post("base=update");
  EXPECT_TRUE(Contains(r.out, "parent.location")) << r.out;
  EXPECT_TRUE(WaitFor(Root() + "engine-done"));
}

TEST_F(SiteWideTest, AnUpdateAskedByAnAddressStartsNothing) {
  // The top frame's Update button opens the address: the answer is our
  // form that posts the update, sent at once only when the browser says the
  // link was on our own page. A password in the address is never read.
  struct Case {
    const char* fetchSite;  // nullptr: no header
    bool protect;
    bool sentAtOnce;
  } cases[] = {{nullptr, false, false},     {"same-origin", false, true}, {"cross-site", false, false},
               {"same-site", false, false}, {"none", false, false},       {"same-origin", true, false}};
  for (const Case& c : cases) {
    kind_.Edit(kind_.Config(kReport), [&](AdminReportOptions& s) {
      s.ProtectUpdate = c.protect;
      s.Password[0] = 0;
      if (c.protect) ASSERT_TRUE(bMakePasswordHash(s.Password, sizeof s.Password, "secret"));
    });
    vtest::Env env = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "base=update&password=secret"}};
    if (c.fetchSite) env.push_back({"HTTP_SEC_FETCH_SITE", c.fetchSite});
    CGIResult r = vtest::RunCGI(vtest::BuiltProgram("vscgi"), kind_.tree.cgiDir() + kReport + "/", env);
    std::string what = std::string(c.fetchSite ? c.fetchSite : "no header") + (c.protect ? ", protected" : "");
    EXPECT_TRUE(Contains(r.out, "NAME=\"base\" VALUE=\"update\"")) << what << r.out;
    EXPECT_TRUE(Contains(r.out, "NAME=\"vstoken\"")) << what;
    EXPECT_EQ(Contains(r.out, "NAME=\"password\""), c.protect) << what;
    EXPECT_EQ(Contains(r.out, "document.frmUpdate.submit();"), c.sentAtOnce) << what;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(vtest::Exists(Root() + "engine-ran"));
  EXPECT_FALSE(vtest::Exists(Html() + "index.html"));
}

}  // namespace
