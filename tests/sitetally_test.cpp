// The tally of site-wide reports: members chosen from the list of reports,
// their totals and stored summaries added into the result files, the
// megabyte carry, locks, damaged members, the console transcript, and (with
// member databases written by the traffic generators) the whole result
// compared with a sum made by the test from the generators' models and from
// full queries of each member.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <array>
#include <filesystem>
#include <functional>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "ftp/ftpdb.h"
#include "ftp/ftpfilter.h"
#include "ftp/ftpresult.h"
#include "ftp/ftpsettings.h"
#include "install/config.h"
#include "install/domains.h"
#include "install/reports.h"
#include "options/posconfig.h"
#include "programs/start/consolenotes.h"
#include "proxy/proxydb.h"
#include "proxy/proxyfilter.h"
#include "proxy/proxyresult.h"
#include "proxy/proxysettings.h"
#include "runs/reportlock.h"
#include "runs/runstate.h"
#include "sitewide/sitepages.h"
#include "sitewide/siteresult.h"
#include "sitewide/sitesettings.h"
#include "sitewide/sitetally.h"
#include "sitewide/reportspecs.h"
#include "support/capture.h"
#include "support/child.h"
#include "support/damage.h"
#include "support/ftptraffic.h"
#include "support/install.h"
#include "support/proxytraffic.h"
#include "support/storeenv.h"
#include "support/tempdir.h"
#include "support/webtraffic.h"
#include "util/helpers.h"
#include "web/db/webdb.h"
#include "web/db/webfilter.h"
#include "web/db/webresult.h"
#include "web/options/websettings.h"

namespace {

constexpr long kMB = 1048576;

struct Pattern {
  long mode;  // 0 Matches, 1 Starts With, 2 Ends With, 3 Contains
  const char* text;
};

// What the test expects of the result files: (file, period, row name) ->
// (Count1, Count2 or Count4).
using Rows = std::map<std::tuple<std::string, std::string, std::string>, std::pair<long, long>>;

class Tally : public ::testing::Test {
 protected:
  Tally() : tree_(Settings()) {
    EXPECT_TRUE(options_.LoadOptions((tree_.root() + "Vistrel.cfg").c_str()));
  }
  static vtest::InstallSettings Settings() {
    vtest::InstallSettings s;
    s.buildLanguage = false;
    return s;
  }

  std::string DataDir(const std::string& report) const { return tree_.dataDir() + report + "/"; }

  void List(const std::string& name, const std::string& title, int type) {
    VSDBReports list(tree_.dataDir().c_str(), 0, 0);
    ASSERT_EQ(list.AddReport(name.c_str(), title.c_str(), type), 0);
  }

  // A member report in the list with its settings (title = Organization).
  void Member(const std::string& name, const std::string& title, int type) {
    List(name, title, type);
    mkdir(DataDir(name).c_str(), 0777);
    std::string path = DataDir(name) + name + ".cfg";
    SaveResult ok = SaveResult::kNotWritable;
    if (type == 1) ok = SaveSettings<WebReportOptions>(path, title);
    if (type == 2) ok = SaveSettings<ProxyReportOptions>(path, title);
    if (type == 3) ok = SaveSettings<FTPReportOptions>(path, title);
    ASSERT_EQ(ok, SaveResult::kSaved);
  }
  template <class S>
  static SaveResult SaveSettings(const std::string& path, const std::string& title) {
    auto s = std::make_unique<S>();
    std::snprintf(s->Organization, sizeof s->Organization, "%s", title.c_str());
    return s->bSaveOptions(path.c_str());
  }

  // A site-wide report of the type with its patterns.
  void SiteWide(const std::string& name, int type, std::vector<Pattern> include = {},
                std::vector<Pattern> exclude = {}) {
    List(name, "Site " + name, type);
    mkdir(DataDir(name).c_str(), 0777);
    // The HTML directory with its "Full" directory, as report creation leaves it.
    mkdir((tree_.htmlDir() + name).c_str(), 0777);
    mkdir((tree_.htmlDir() + name + "/Full").c_str(), 0777);
    AdminReportOptions s;
    s.ReportType = type;
    std::snprintf(s.Organization, sizeof s.Organization, "Site %s", name.c_str());
    for (const Pattern& p : include) {
      udtOptionPair* e = AppendEntry(s.IncludeReports);
      e->type = p.mode;
      std::snprintf(e->text, sizeof e->text, "%s", p.text);
    }
    for (const Pattern& p : exclude) {
      udtOptionPair* e = AppendEntry(s.ExcludeReports);
      e->type = p.mode;
      std::snprintf(e->text, sizeof e->text, "%s", p.text);
    }
    ASSERT_EQ(s.bSaveOptions((DataDir(name) + name + ".cfg").c_str()), SaveResult::kSaved);
  }

  // A web member database holding only totals: (period, MB, bytes, hits).
  void WebTotals(const std::string& name, std::vector<std::tuple<const char*, long, long, long>> periods) {
    WebDB db(DataDir(name).c_str(), 0, 0);
    for (const auto& [c, mb, bytes, hits] : periods) {
      if (std::strcmp(c, "Full") != 0) db.SetCategory(c, 1);
      DBWebTotalResult t;
      std::snprintf(t.Category, sizeof t.Category, "%s", c);
      t.MB = mb, t.Bytes = bytes, t.Hits = hits, t.Views = 2 * hits, t.Visits = 3 * hits;
      db.SetTotals(&t);
    }
  }

  TallyResult Run(const std::string& report, int type, int verbose = 0, const AdminTallyPages* pages = nullptr) {
    ReportSpecs specs;
    ConsoleNotes notes(!verbose);
    return TallySiteWideReport(type, &specs, report.c_str(), &options_, notes, pages);
  }
  std::string RunVerbose(const std::string& report, int type) {
    return vtest::CaptureStdout([&] { Run(report, type, 1); });
  }

  // The result files of a site-wide report, read-only and without a row limit.
  std::unique_ptr<AdminResultSet> Files(const std::string& report, int type) {
    const AdminFileTable* t = type == 101 ? &kAdminWebFiles : type == 102 ? &kAdminProxyFiles : &kAdminFTPFiles;
    return std::make_unique<AdminResultSet>(*t, DataDir(report).c_str(), 0, 1, 1);
  }
  static AdminTally Row(AdminResultSet& files, const char* file, const std::string& c, const std::string& name) {
    AdminTally t;
    DBAdminResult* f = files.pFile(file);
    if (f) f->GetResultKey(c.c_str(), name.c_str(), &t);
    return t;
  }
  static std::vector<std::string> Names(DBAdminResult* f, const char* c) {
    std::vector<std::string> out;
    char name[kAdminNameBuffer];
    AdminTally t;
    for (int st = f->bGetFirst(c, name, &t); st == 0; st = f->bGetNext(name, &t)) out.push_back(name);
    return out;
  }

  vtest::InstallTree tree_;
  ProgramOptions options_;
};

// The Part's member choice: type first, then include and exclude patterns.
TEST_F(Tally, MembersAreChosenByTypeAndPatterns) {
  struct Case {
    const char* what;
    std::vector<Pattern> include, exclude;
    std::vector<std::string> taken;
  };
  const Case cases[] = {
      {"no patterns: every web report", {}, {}, {"main", "shop-a", "shop-test", "shopping"}},
      {"include shop (starts with), exclude shop-test (matches)",
       {{1, "shop"}},
       {{0, "shop-test"}},
       {"shop-a", "shopping"}},
      {"exclude only", {}, {{3, "test"}}, {"main", "shop-a", "shopping"}},
      {"an include that matches nothing", {{0, "nosuch"}}, {}, {}},
  };
  for (const char* m : {"main", "shop-a", "shop-test", "shopping"}) {
    Member(m, std::string("Title of ") + m, 1);
    WebTotals(m, {{"Full", 1, 0, 10}});
  }
  Member("proxy1", "Proxy", 2);
  Member("ftp1", "FTP", 3);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string site = "site" + std::to_string(n++);
    SiteWide(site, 101, c.include, c.exclude);
    ASSERT_EQ(Run(site, 101), TallyResult::kDone);
    auto files = Files(site, 101);
    std::set<std::string> got;
    for (const std::string& row : Names(files->Bandwidth(), "Full")) got.insert(row.substr(0, row.find(' ')));
    EXPECT_EQ(got, std::set<std::string>(c.taken.begin(), c.taken.end()));
    EXPECT_EQ(Row(*files, "total", "Full", "BandwidthSites").Count1, static_cast<long>(c.taken.size()));
    EXPECT_EQ(Row(*files, "total", "Full", "Hit").Count1, 10 * static_cast<long>(c.taken.size()));
  }
}

// Bytes beyond whole megabytes carry while more than one megabyte remains.
TEST_F(Tally, BandwidthCarriesWholeMegabytes) {
  struct Case {
    std::vector<std::pair<long, long>> members;  // MB, bytes
    long mb, bytes;
  };
  const Case cases[] = {
      {{{1, 600000}, {2, 500000}}, 4, 51424},
      {{{0, 600000}, {0, 448576}}, 0, kMB},       // exactly one megabyte stays in the bytes
      {{{0, 600000}, {0, 448576}, {0, 1}}, 1, 1},
      {{{5, 0}}, 5, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string site = "bw" + std::to_string(n);
    SiteWide(site, 101, {{1, ("m" + std::to_string(n) + "-").c_str()}});
    int k = 0;
    for (const auto& [mb, bytes] : c.members) {
      std::string m = "m" + std::to_string(n) + "-" + std::to_string(k++);
      Member(m, "T", 1);
      WebTotals(m, {{"Full", mb, bytes, 1}});
    }
    ++n;
    ASSERT_EQ(Run(site, 101), TallyResult::kDone);
    auto files = Files(site, 101);
    AdminTally t = Row(*files, "total", "Full", "Bandwidth");
    EXPECT_EQ(t.Count1, c.mb) << site;
    EXPECT_EQ(t.Count2, c.bytes) << site;
    AdminTally first = Row(*files, "bandwidth", "Full", "m" + std::to_string(n - 1) + "-0 T");
    EXPECT_EQ(first.Count1, c.members[0].first);
    EXPECT_EQ(first.Count2, c.members[0].second);
  }
}

// A member in two months adds to each month and to "Full", lists both
// months as periods, and counts once in every "...Sites" row of each period;
// hour and day rows are there even without stored summaries.
TEST_F(Tally, PeriodsRowsAndSites) {
  SiteWide("all", 101);
  Member("a", "Alpha", 1);
  WebTotals("a", {{"202611", 1, 10, 5}, {"202612", 2, 20, 7}, {"Full", 3, 30, 12}});
  Member("b", "Beta", 1);
  WebTotals("b", {{"202612", 0, 5, 1}, {"Full", 0, 5, 1}});
  ASSERT_EQ(Run("all", 101), TallyResult::kDone);
  auto files = Files("all", 101);
  EXPECT_EQ(Names(files->DirtCat(), "Ignore"), (std::vector<std::string>{"Full", "202612", "202611"}));
  struct Want {
    const char* period;
    long sites, hits, views, visits;
    std::vector<std::string> ranked;
  };
  const Want wants[] = {
      {"Full", 2, 13, 26, 39, {"a Alpha", "b Beta"}},
      {"202612", 2, 8, 16, 24, {"a Alpha", "b Beta"}},
      {"202611", 1, 5, 10, 15, {"a Alpha"}},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.period);
    for (const char* s : {"BandwidthSites", "HitSites", "ViewSites", "VisitSites"})
      EXPECT_EQ(Row(*files, "total", w.period, s).Count1, w.sites) << s;
    EXPECT_EQ(Row(*files, "total", w.period, "Hit").Count1, w.hits);
    EXPECT_EQ(Row(*files, "total", w.period, "View").Count1, w.views);
    EXPECT_EQ(Row(*files, "total", w.period, "Visit").Count1, w.visits);
    EXPECT_EQ(Names(files->pFile("hit"), w.period), w.ranked);
  }
  // Rows "1".."24" and "1".."7" exist in every period, as zeros here.
  for (const char* c : {"Full", "202611", "202612"}) {
    EXPECT_EQ(DATENT(files->Time()->FileNo), 3 * 24);
    EXPECT_EQ(DATENT(files->Dow()->FileNo), 3 * 7);
    AdminTally t;
    EXPECT_EQ(files->Time()->GetResultKey(c, "24", &t), 0) << c;
    EXPECT_EQ(files->Dow()->GetResultKey(c, "7", &t), 0) << c;
    EXPECT_EQ(files->Dow()->GetResultKey(c, "8", &t), 1) << c;
  }
}

TEST_F(Tally, NoMemberGivesOnlyFullWithZeroTotals) {
  SiteWide("empty", 102);
  Member("w", "Web only", 1);
  ASSERT_EQ(Run("empty", 102), TallyResult::kDone);
  auto files = Files("empty", 102);
  EXPECT_EQ(Names(files->DirtCat(), "Ignore"), (std::vector<std::string>{"Full"}));
  EXPECT_EQ(DATENT(files->Total()->FileNo), 0);
  EXPECT_TRUE(Names(files->Bandwidth(), "Full").empty());
}

// A member never analysed has no database: the tally counts it as nothing
// (a "Full" row with no traffic, as an empty database reads) and names
// nothing, and neither the tally nor a reader of the member's pages (a
// read-only open and its list of periods) writes a byte into its
// directory, for each kind.
TEST_F(Tally, AMemberNeverAnalysedIsReadAsItIsAndNothingIsWrittenIntoIt) {
  struct Case {
    int memberType, siteType;
    std::function<std::pair<int, std::vector<std::string>>(const std::string&)> look;  // (files found, periods)
  };
  auto look = [](auto tag) -> std::function<std::pair<int, std::vector<std::string>>(const std::string&)> {
    return [](const std::string& dir) {
      typename decltype(tag)::type db(dir.c_str(), 1, 0);
      std::unique_ptr<VSDBCategoryResult> periods(db.pGetCategories(1, 3, 0));
      std::vector<std::string> names;
      char c[100];
      for (int st = periods ? periods->bGetFirst(c) : 1; st == 0; st = periods->bGetNext(c)) names.push_back(c);
      return std::make_pair(db.FilesFound, names);
    };
  };
  const Case cases[] = {
      {1, 101, look(std::type_identity<WebDB>())},
      {2, 102, look(std::type_identity<ProxyDB>())},
      {3, 103, look(std::type_identity<FTPDB>())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.memberType);
    const std::string site = "site" + std::to_string(c.siteType), fresh = "fresh" + std::to_string(c.memberType);
    SiteWide(site, c.siteType);
    Member(fresh, "Fresh", c.memberType);
    const std::map<std::string, std::string> before = vtest::FilesBelow(DataDir(fresh));
    ASSERT_EQ(before.size(), 1u);  // its settings only
    ASSERT_EQ(Run(site, c.siteType), TallyResult::kDone);
    EXPECT_TRUE(vtest::FilesBelow(DataDir(fresh)) == before) << "the tally wrote into the member";
    EXPECT_EQ(TallyLeftOutNote(DataDir(site)), "");
    auto files = Files(site, c.siteType);
    EXPECT_EQ(Names(files->Bandwidth(), "Full"), std::vector<std::string>{fresh + " Fresh"});
    EXPECT_EQ(c.look(DataDir(fresh)), std::make_pair(0, std::vector<std::string>{"Full"}));
    EXPECT_TRUE(vtest::FilesBelow(DataDir(fresh)) == before) << "a reader wrote into the member";
  }
}

// A member whose lock a live process holds is waited for and then skipped
// (its lock untouched); a member without usable settings is skipped with a
// line; the others are tallied and their locks are gone afterwards.
TEST_F(Tally, LockedAndDamagedMembersAreLeftOut) {
  SiteWide("all", 101);
  Member("busy", "Busy", 1);
  WebTotals("busy", {{"Full", 1, 0, 1}});
  vtest::ChildProcess engine([&](vtest::ChildProcess& self) {
    ReportLock lock(DataDir("busy"), "busy");
    if (!lock.bTake("analysis")) return 1;
    self.Ready();
    self.WaitForRelease();
    return 0;
  });
  ASSERT_TRUE(engine.WaitReady());
  SetAdminTallyMemberWait(0.2);
  Member("gone", "Gone", 1);
  std::remove((DataDir("gone") + "gone.cfg").c_str());
  Member("wrongkind", "Wrong", 1);
  vtest::WriteFile(DataDir("wrongkind") + "wrongkind.cfg", "3\n");
  Member("ok", "Fine", 1);
  WebTotals("ok", {{"Full", 2, 0, 4}});

  std::string out = RunVerbose("all", 101);
  EXPECT_NE(out.find("    Tallying Busy...\n        5%\n        Error: Report is currently running.\n    Tallying Fine...\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Report gone has no usable settings"), std::string::npos) << out;
  EXPECT_NE(out.find("Report wrongkind has no usable settings"), std::string::npos) << out;
  EXPECT_EQ(vtest::ReadFile(DataDir("busy") + "busy.lck"), "Locked.\nanalysis\n");
  EXPECT_EQ(engine.Wait(), 0);
  SetAdminTallyMemberWait(60);
  EXPECT_FALSE(vtest::Exists(DataDir("ok") + "ok.lck"));
  auto files = Files("all", 101);
  EXPECT_EQ(Names(files->Bandwidth(), "Full"), (std::vector<std::string>{"ok Fine"}));
  EXPECT_EQ(Row(*files, "total", "Full", "HitSites").Count1, 1);
}

// The console of a run over three members.
TEST_F(Tally, ConsoleTranscriptOfThreeMembers) {
  SiteWide("three", 103);
  for (const char* m : {"f1", "f2", "f3"}) {
    Member(m, std::string("Files ") + m, 3);
    FTPDB db(DataDir(m).c_str(), 0, 0);
  }
  EXPECT_EQ(RunVerbose("three", 103),
            "    Loading reports...\n"
            "    Tallying Files f1...\n"
            "        5%\n"
            "    Tallying Files f2...\n"
            "        35%\n"
            "    Tallying Files f3...\n"
            "        65% 95%\n"
            "    Creating reports...\n"
            "        100%\n");
  // Quiet, nothing is printed.
  EXPECT_EQ(vtest::CaptureStdout([&] { Run("three", 103, 0); }), "");
}

TEST_F(Tally, TenMembersShowTheirPercentages) {
  SiteWide("ten", 101);
  for (int i = 0; i < 10; ++i) Member("r" + std::to_string(i), "R", 1);
  std::string out = RunVerbose("ten", 101);
  std::string percents;
  for (size_t at = 0; (at = out.find('%', at)) != std::string::npos; ++at) {
    size_t b = out.rfind(' ', at);
    percents += out.substr(b + 1, at - b) + " ";
  }
  EXPECT_EQ(percents, "5% 14% 23% 32% 41% 50% 59% 68% 77% 86% 95% 100% ");
}

// Titles are data: a title with format and markup characters is stored and
// printed as it is.
TEST_F(Tally, TitlesAreData) {
  SiteWide("s", 101);
  const std::string title = "100% <b>%s%n</b> & \"q\"";
  Member("t", title, 1);
  WebTotals("t", {{"Full", 0, 1, 1}});
  std::string out = RunVerbose("s", 101);
  EXPECT_NE(out.find("    Tallying " + title + "...\n"), std::string::npos) << out;
  auto files = Files("s", 101);
  EXPECT_EQ(Names(files->Bandwidth(), "Full"), (std::vector<std::string>{"t " + title}));
}

// A second tally of the same site-wide report, started while one holds it,
// is refused and changes nothing; a lock left by a killed run does not hold.
TEST_F(Tally, SecondTallyOfTheSameReportIsRefused) {
  SiteWide("s", 101);
  Member("a", "A", 1);
  WebTotals("a", {{"Full", 1, 0, 1}});
  ASSERT_EQ(Run("s", 101), TallyResult::kDone);
  std::string lock = DataDir("s") + "s.lck";
  EXPECT_FALSE(vtest::Exists(lock));

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::fflush(nullptr);
  pid_t holder = fork();
  if (holder == 0) {
    int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0644);
    flock(fd, LOCK_EX);
    char c = 'x';
    if (write(fds[1], &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(fds[0], &c, 1), 1);
  Member("b", "B", 1);
  EXPECT_EQ(Run("s", 101), TallyResult::kBusy);
  {
    auto files = Files("s", 101);
    EXPECT_EQ(Names(files->Bandwidth(), "Full"), (std::vector<std::string>{"a A"}));
  }
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(vtest::Exists(lock)) << "the killed holder left its file";
  EXPECT_EQ(Run("s", 101), TallyResult::kDone);
  EXPECT_FALSE(vtest::Exists(lock));
  auto files = Files("s", 101);
  EXPECT_EQ(Names(files->Bandwidth(), "Full").size(), 2u);
}

// Site-wide settings that are gone or of another kind stop the tally before
// it takes anything: it prints nothing itself and hands the failure back for
// the engine to answer.
TEST_F(Tally, UnusableSettingsAreHandedBackNotPrinted) {
  struct Case {
    const char* what;
    const char* text;  // null: no file
    Status::Code code;
  } cases[] = {{"missing", nullptr, Status::Code::kCannotOpen},
               {"a web report's", "1\nTitle\n", Status::Code::kInvalidSettings},
               {"empty", "", Status::Code::kInvalidSettings}};
  SiteWide("s", 101);
  const std::string cfg = DataDir("s") + "s.cfg";
  for (const Case& c : cases) {
    if (c.text)
      ASSERT_TRUE(vtest::WriteFile(cfg, c.text));
    else
      ASSERT_EQ(unlink(cfg.c_str()), 0);
    ReportSpecs specs;
    Status failure;
    TallyResult status = TallyResult::kDone;
    ConsoleNotes notes(/*quiet=*/false);
    std::string out = vtest::CaptureStdout(
        [&] { status = TallySiteWideReport(101, &specs, "s", &options_, notes, nullptr, &failure); });
    EXPECT_EQ(status, TallyResult::kBadSettings) << c.what;
    EXPECT_EQ(out, "") << c.what;
    EXPECT_EQ(failure.code(), c.code) << c.what;
    EXPECT_FALSE(vtest::Exists(DataDir("s") + "s.lck")) << c.what;
  }
}

// Links planted where the tally writes (its own lock, a member's lock, a
// period directory of its pages) lead to files outside the report: the
// tally never writes through them, and what they point to stays as it was.
TEST_F(Tally, LinksPlantedInTheReportAreNeverWrittenThrough) {
  vtest::TempDir outside;
  const std::string target = outside.path() + "/target", away = outside.path() + "/dir";
  struct Case {
    const char* what;
    std::function<void(const std::string& report)> plant;
  } cases[] = {
      {"the tally's lock",
       [&](const std::string& r) { std::filesystem::create_symlink(target, DataDir(r) + r + ".lck"); }},
      {"a member's lock",
       [&](const std::string&) { std::filesystem::create_symlink(target, DataDir("a") + "a.lck"); }},
      {"a period directory",
       [&](const std::string& r) {
         std::filesystem::remove(tree_.htmlDir() + r + "/Full");
         std::filesystem::create_symlink(away, tree_.htmlDir() + r + "/Full");
       }},
  };
  Member("a", "A", 1);
  WebTotals("a", {{"Full", 1, 0, 1}});
  SetAdminTallyMemberWait(0.2);  // a member whose lock cannot be taken is left out
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string report = "s" + std::to_string(++n);
    SiteWide(report, 101);
    vtest::WriteFile(target, "outside\n");
    std::filesystem::create_directories(away);
    c.plant(report);
    Run(report, 101, 0, pSiteWidePageWriters());
    EXPECT_EQ(vtest::ReadFile(target), "outside\n");
    for (const auto& e : std::filesystem::directory_iterator(away)) ADD_FAILURE() << "written: " << e.path();
    std::filesystem::remove(DataDir("a") + "a.lck");
  }
  SetAdminTallyMemberWait(60);
}

// The page writers are called in the run's order with its figures.
TEST_F(Tally, PageWritersFollowTheRun) {
  static std::vector<std::string>* calls;
  std::vector<std::string> log;
  calls = &log;
  AdminTallyPages pages{};
  pages.UpdatePage = [](const char* path, const char* address, ProgramOptions*, ReportPaths*, int refresh, int,
                        int done, int percent, const char*) {
    calls->push_back("update " + std::to_string(done) + " " + std::to_string(percent) + " " + address + " " +
                     std::to_string(refresh) + " " + path);
  };
  pages.IndexPage = [](const char*, ProgramOptions*, ReportPaths*, AdminReportOptions*, int updating) {
    calls->push_back("index " + std::to_string(updating));
  };
  pages.TopPage = [](int type, const char*, ProgramOptions*, ReportPaths*, DBAdminResult* periods, int updating) {
    calls->push_back("top " + std::to_string(type) + " " + (periods ? "periods" : "none") + " " +
                     std::to_string(updating));
  };
  pages.PeriodPages = [](int type, ReportSpecs*, AdminResultSet* files, const char* c, const char* dir,
                         const char* url, ProgramOptions*, AdminReportOptions*) {
    struct stat st;
    calls->push_back(std::string("period ") + c + (stat(dir, &st) == 0 ? " dir " : " nodir ") + url);
  };
  SiteWide("p", 102);
  Member("x", "X", 2);
  {
    ProxyDB db(DataDir("x").c_str(), 0, 0);
    db.SetCategory("202601", 1);
  }
  ASSERT_EQ(Run("p", 102, 0, &pages), TallyResult::kDone);
  const std::string html = tree_.htmlDir() + "p/", url = tree_.settings().htmlURL + "p/";
  const std::string status = tree_.settings().cgiURL + "p/vscgi.cgi?base=status";
  EXPECT_EQ(log, (std::vector<std::string>{
                     "update 0 0 " + status + " 5 " + html + "Full/update.html",
                     "top 102 none 1",
                     "index 1",
                     "update 0 5 " + status + " 5 " + html + "Full/update.html",
                     "update 0 95 " + status + " 5 " + html + "Full/update.html",
                     "period Full dir " + url + "Full/",
                     "period 202601 dir " + url + "202601/",
                     "top 102 periods 0",
                     "index 0",
                     "update 1 100 " + url + "index.html 5 " + html + "Full/update.html",
                 }));
}

// What tallies killed before their end left is removed by the next tally:
// temporary pages in the report's directories and its periods', results
// beside its own, and the temporary sets left in a member's directory; a
// member's run of its own and every other file stay. The tally records how
// it ended for the status page.
TEST_F(Tally, TheNextTallyRemovesWhatKilledTalliesLeft) {
  SiteWide("s", 101);
  Member("m", "M", 1);
  WebTotals("m", {{"Full", 0, 10, 1}, {"202601", 0, 10, 1}});
  mkdir((tree_.htmlDir() + "s/202601").c_str(), 0777);
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string html = tree_.htmlDir() + "s/", g = std::to_string(gone);
  struct Case {
    std::string path;
    bool removed;
  };
  const std::vector<Case> cases = {
      {html + "Full/bandwidth.html.tmpAb12Cd", true},
      {html + "202601/.hit.html.Cd34Ef", true},
      {html + ".index.html.Gh56Ij", true},
      {DataDir("s") + "total_9_" + g + "_0.dat", true},
      {DataDir("m") + "dirtcat0_1700000000_" + g + "_2.dat", true},
      {DataDir("m") + "dirtcat0_1700000000_" + g + "_2.idx", true},
      {DataDir("m") + ".m.cfg.Kl78Mn", false},  // the member's own: its run's to remove
      {html + "Full/notes.html", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(vtest::WriteFile(c.path, "half"));
    struct timespec old[2];
    clock_gettime(CLOCK_REALTIME, &old[0]);
    old[0].tv_sec -= 60;
    old[1] = old[0];
    utimensat(AT_FDCWD, c.path.c_str(), old, 0);
  }
  ASSERT_EQ(Run("s", 101, 0, pGetAdminTallyPages()), TallyResult::kDone);
  for (const Case& c : cases) EXPECT_EQ(vtest::Exists(c.path), !c.removed) << c.path;
  EXPECT_EQ(ReadRunStatus(DataDir("s")).state, RunState::kEnded);
}

// ---------------------------------------------------------------- generated members

// The test's own sum: what each member's database holds, read by full
// queries (not the stored summaries the tally reads) and the generators'
// models, added up per period.
struct Sum {
  Rows rows;
  std::map<std::string, long> totalBytes;  // period -> all bytes
  std::map<std::string, std::set<std::string>> browsers, platforms;
  std::map<std::string, long> memberBrowsers;  // period -> the members' own counts, added
  void Add(const std::string& file, const std::string& c, const std::string& name, long a, long b) {
    auto& r = rows[{file, c, name}];
    r.first += a;
    r.second += b;
  }
  // A member's period: its bandwidth and its ranked measures (file, total
  // row, value), each with its "...Sites" row.
  struct Measure {
    const char* file;
    const char* total;
    long value;
  };
  void Period(const std::string& c, const std::string& row, long mb, long bytes, const std::vector<Measure>& ms) {
    Add("bandwidth", c, row, mb, bytes);
    Add("total", c, "BandwidthSites", 1, 0);
    totalBytes[c] += mb * kMB + bytes;
    for (const Measure& m : ms) {
      Add(m.file, c, row, m.value, 0);
      Add("total", c, m.total, m.value, 0);
      Add("total", c, std::string(m.total) + "Sites", 1, 0);
    }
  }
};

template <class Result, class RowT, class F1, class F2>
void AddClock(Sum& sum, const char* file, std::unique_ptr<Result> r, const std::string& c, int n, F1 first,
              F2 second) {
  for (int i = 1; i <= n; ++i) {
    RowT row;
    r->GetResultKey(c.c_str(), i, &row);
    sum.Add(file, c, std::to_string(i), first(row), second(row));
  }
}

class GeneratedTally : public Tally {
 public:
  // Runs the engine's refresh of the stored summaries the tally reads (the
  // dirty visits of the first run are every visit), then notes the test's
  // sum of the member from full queries.
  void WebMember(const std::string& name, uint32_t seed, long startDay, Sum& sum) {
    Member(name, "Web " + name, 1);
    webgen::Model model;
    webgen::Generator gen(seed);
    {
      WebDB db(DataDir(name).c_str(), 0, 0);
      gen.RunBatch(db, model, {startDay, 40, 6, true, false});
    }
    ASSERT_TRUE(gen.mismatches.empty());
    std::vector<std::string> periods;
    for (const auto& [c, state] : model.categories) periods.push_back(c);
    periods.push_back("Full");
    WebDB db(DataDir(name).c_str(), 0, 0);
    WebFilter filter;
    filter.Clear();
    for (const std::string& c : periods) {
      // Totals as the engine writes them, from the model.
      DBWebTotalResult t;
      std::snprintf(t.Category, sizeof t.Category, "%s", c.c_str());
      long bytes = 0;
      for (const auto& [day, tr] : model.traffic) {
        if (c != "Full" && webgen::CategoryOf(day) != c) continue;
        t.Hits += tr.hits;
        bytes += tr.mb * kMB + tr.bytes;
      }
      t.MB = bytes / kMB, t.Bytes = bytes % kMB;
      t.Views = static_cast<long>(model.ViewsOfCategory(c).size());
      t.Visits = static_cast<long>(model.VisitsFirstIn(c).size());
      std::unique_ptr<DBWebResult> fullBrowsers(db.pGetFilteredBrowsers(0, c.c_str(), &filter, kSortByVisits, 0, 0));
      std::unique_ptr<DBWebResult> fullPlatforms(db.pGetFilteredPlatforms(0, c.c_str(), &filter, kSortByVisits, 0, 0));
      long id;
      WebTally row;
      for (int st = fullBrowsers->bGetFirst(c.c_str(), id, &row); st == 0; st = fullBrowsers->bGetNext(id, &row)) {
        std::string text = model.Text(webgen::kBrowser, id).substr(0, 64);
        sum.Add("browser", c, text, row.Visits, row.Views);
        sum.browsers[c].insert(text);
        ++t.Browsers;
      }
      for (int st = fullPlatforms->bGetFirst(c.c_str(), id, &row); st == 0;
           st = fullPlatforms->bGetNext(id, &row)) {
        std::string text = model.Text(webgen::kPlatform, id).substr(0, 20);
        sum.Add("platform", c, text, row.Visits, row.Views);
        sum.platforms[c].insert(text);
        ++t.Platforms;
      }
      db.SetTotals(&t);
      sum.memberBrowsers[c] += t.Browsers;
      AddClock<DBWebResult, WebTally>(sum, "time", db.pGetFilteredTimes(c.c_str(), &filter, 0, 0), c, 24,
                                      [](const WebTally& r) { return r.Visits; },
                                      [](const WebTally& r) { return r.Views; });
      AddClock<DBWebResult, WebTally>(sum, "dow", db.pGetFilteredDayOfWeek(c.c_str(), &filter, 0, 0), c, 7,
                                      [](const WebTally& r) { return r.Visits; },
                                      [](const WebTally& r) { return r.Views; });
      // The stored summaries, refreshed from the dirty set.
      db.pGetFilteredTimes(c.c_str(), &filter, 1, 1);
      db.pGetFilteredDayOfWeek(c.c_str(), &filter, 1, 1);
      db.pGetFilteredBrowsers(t.Browsers, c.c_str(), &filter, kSortByVisits, 1, 1);
      db.pGetFilteredPlatforms(t.Platforms, c.c_str(), &filter, kSortByVisits, 1, 1);
      sum.Period(c, name + " Web " + name, t.MB, t.Bytes,
                 {{"hit", "Hit", t.Hits}, {"view", "View", t.Views}, {"visit", "Visit", t.Visits}});
    }
  }

  // Proxy and FTP members: the generators write the month totals; "Full"
  // is written here as the engine does, from the months.
  template <class DB, class Filter, class Totals, class Gen, class Model, class Spec, class Measures, class Clock>
  void Generated(const std::string& name, int type, const std::string& title, uint32_t seed, const Spec& spec,
                 Sum& sum, Measures measures, Clock clock) {
    Member(name, title, type);
    Model model;
    Gen gen(seed);
    {
      DB db(DataDir(name).c_str(), 0, 0);
      gen.RunBatch(db, model, spec);
    }
    ASSERT_TRUE(gen.mismatches.empty());
    DB db(DataDir(name).c_str(), 0, 0);
    Filter filter;
    filter.Clear();
    Totals full;
    std::snprintf(full.Category, sizeof full.Category, "Full");
    std::vector<std::string> periods;
    for (const auto& [c, state] : model.categories) periods.push_back(c);
    periods.push_back("Full");
    for (const std::string& c : periods) {
      Totals t;
      if (c != "Full") {
        ASSERT_EQ(db.GetTotals(c.c_str(), &t), 0) << c;
        long bytes = (full.MB + t.MB) * kMB + full.Bytes + t.Bytes;
        measures(t, &full);
        full.MB = bytes / kMB, full.Bytes = bytes % kMB;
      } else {
        t = full;
        db.SetTotals(&t);
      }
      sum.Period(c, name + " " + title, t.MB, t.Bytes, measures(t, nullptr));
      clock(db, filter, c, sum);
      db.pGetFilteredTimes(c.c_str(), &filter, 1, 1);
      db.pGetFilteredDayOfWeek(c.c_str(), &filter, 1, 1);
    }
  }

  void ProxyMember(const std::string& name, uint32_t seed, long startDay, Sum& sum) {
    Generated<ProxyDB, ProxyFilter, DBProxyTotalResult, proxygen::Generator, proxygen::Model>(
        name, 2, "Proxy " + name, seed, proxygen::BatchSpec{startDay, 40, 6}, sum,
        [](const DBProxyTotalResult& t, DBProxyTotalResult* add) {
          if (add) add->Hits += t.Hits, add->Views += t.Views, add->Sessions += t.Sessions;
          return std::vector<Sum::Measure>{
              {"hit", "Hit", t.Hits}, {"view", "View", t.Views}, {"session", "Session", t.Sessions}};
        },
        [](ProxyDB& db, ProxyFilter& f, const std::string& c, Sum& s) {
          auto first = [](const ProxyTally& r) { return r.Sessions; };
          auto second = [](const ProxyTally& r) { return r.Views; };
          AddClock<DBProxyResult, ProxyTally>(s, "time", db.pGetFilteredTimes(c.c_str(), &f, 0, 0), c, 24, first,
                                              second);
          AddClock<DBProxyResult, ProxyTally>(s, "dow", db.pGetFilteredDayOfWeek(c.c_str(), &f, 0, 0), c, 7, first,
                                              second);
        });
  }

  void FTPMember(const std::string& name, uint32_t seed, long startDay, Sum& sum) {
    Generated<FTPDB, FTPFilter, DBFTPTotalResult, ftpgen::Generator, ftpgen::Model>(
        name, 3, "FTP " + name, seed, ftpgen::BatchSpec{startDay, 40, 6, true, false}, sum,
        [](const DBFTPTotalResult& t, DBFTPTotalResult* add) {
          if (add) add->Downloads += t.Downloads, add->Sessions += t.Sessions;
          return std::vector<Sum::Measure>{{"download", "Download", t.Downloads}, {"session", "Session", t.Sessions}};
        },
        [](FTPDB& db, FTPFilter& f, const std::string& c, Sum& s) {
          auto first = [](const FTPTally& r) { return r.Sessions; };
          auto second = [](const FTPTally& r) { return r.Downloads; };
          AddClock<DBFTPResult, FTPTally>(s, "time", db.pGetFilteredTimes(c.c_str(), &f, 0, 0), c, 24, first,
                                          second);
          AddClock<DBFTPResult, FTPTally>(s, "dow", db.pGetFilteredDayOfWeek(c.c_str(), &f, 0, 0), c, 7, first,
                                          second);
        });
  }

  void CheckRows(AdminResultSet& files, const Sum& sum) {
    for (const auto& [key, want] : sum.rows) {
      const auto& [file, c, name] = key;
      AdminTally t = Row(files, file.c_str(), c, name);
      long second = file == "bandwidth" ? t.Count2 : (file == "time" || file == "dow" || file == "browser" ||
                                                      file == "platform")
                                                         ? t.Count4
                                                         : 0;
      EXPECT_EQ(t.Count1, want.first) << file << " " << c << " " << name;
      if (file != "total") {
        EXPECT_EQ(second, want.second) << file << " " << c << " " << name;
      }
    }
    for (const auto& [c, bytes] : sum.totalBytes) {
      AdminTally t = Row(files, "total", c, "Bandwidth");
      EXPECT_EQ(t.Count1 * kMB + t.Count2, bytes) << c;
      EXPECT_GE(t.Count2, 0);
      EXPECT_LE(t.Count2, kMB);
    }
  }
};

TEST_F(GeneratedTally, WebMembersAddUpToTheModelsSum) {
  SiteWide("site", 101);
  Sum sum;
  // Two members over the same months with overlapping browser pools.
  WebMember("alpha", 11, webgen::JulianDay(2026, 10, 20), sum);
  WebMember("beta", 12, webgen::JulianDay(2026, 11, 5), sum);
  ASSERT_EQ(Run("site", 101), TallyResult::kDone);
  auto files = Files("site", 101);
  CheckRows(*files, sum);

  std::vector<std::string> periods = Names(files->DirtCat(), "Ignore");
  ASSERT_GE(periods.size(), 3u);
  EXPECT_EQ(periods[0], "Full");
  for (const std::string& c : periods) {
    SCOPED_TRACE(c);
    EXPECT_EQ(Row(*files, "total", c, "Browser").Count1, static_cast<long>(sum.browsers[c].size()));
    EXPECT_EQ(Row(*files, "total", c, "Platform").Count1, static_cast<long>(sum.platforms[c].size()));
    size_t browserRows = 0;
    for (const auto& [key, v] : sum.rows)
      if (std::get<0>(key) == "browser" && std::get<1>(key) == c) ++browserRows;
    EXPECT_EQ(Names(files->pFile("browser"), c.c_str()).size(), browserRows);
  }
  // Browsers shared by the members count once: the distinct count is below
  // the sum of the members' own counts.
  EXPECT_LT(static_cast<long>(sum.browsers["Full"].size()), sum.memberBrowsers["Full"]);
}

}  // namespace

namespace {

TEST_F(GeneratedTally, ProxyAndFTPMembersAddUpToTheModelsSum) {
  struct Case {
    int type;
    void (GeneratedTally::*member)(const std::string&, uint32_t, long, Sum&);
  };
  const Case cases[] = {{102, &GeneratedTally::ProxyMember}, {103, &GeneratedTally::FTPMember}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    std::string site = "site" + std::to_string(k.type);
    SiteWide(site, k.type, {{1, ("m" + std::to_string(k.type)).c_str()}});
    Sum sum;
    (this->*k.member)("m" + std::to_string(k.type) + "a", 21, webgen::JulianDay(2026, 10, 20), sum);
    (this->*k.member)("m" + std::to_string(k.type) + "b", 22, webgen::JulianDay(2026, 11, 2), sum);
    ASSERT_EQ(Run(site, k.type), TallyResult::kDone);
    auto files = Files(site, k.type);
    CheckRows(*files, sum);
    std::set<std::string> periods;
    for (const auto& [key, v] : sum.rows) periods.insert(std::get<1>(key));
    std::vector<std::string> listed = Names(files->DirtCat(), "Ignore");
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), periods);
  }
}

}  // namespace

namespace {

// The engine stand-in runs the tally for a site-wide report, as the engine
// is started: in the install directory, without a shell.
TEST(EngineStandIn, TalliesASiteWideReport) {
  vtest::InstallTree tree;
  std::filesystem::copy_file(vtest::BuiltProgram("vistrel_standin"), tree.root() + "vistrel");
  {
    VSDBReports list(tree.dataDir().c_str(), 0, 0);
    list.AddReport("site", "Site", 101);
    list.AddReport("web1", "Web one", 1);
    for (const char* r : {"site", "web1"}) mkdir((tree.dataDir() + r).c_str(), 0777);
    AdminReportOptions s;
    s.ReportType = 101;
    ASSERT_EQ(s.bSaveOptions((tree.dataDir() + "site/site.cfg").c_str()), SaveResult::kSaved);
    WebReportOptions w;
    std::snprintf(w.Organization, sizeof w.Organization, "Web one");
    ASSERT_EQ(w.bSaveOptions((tree.dataDir() + "web1/web1.cfg").c_str()), SaveResult::kSaved);
    WebDB db((tree.dataDir() + "web1/").c_str(), 0, 0);
    DBWebTotalResult t;
    std::snprintf(t.Category, sizeof t.Category, "Full");
    t.Hits = 42;
    db.SetTotals(&t);
  }
  auto run = [&](std::vector<std::string> args) {
    std::string command = "cd '" + tree.root() + "' && ./vistrel";
    for (const std::string& a : args) command += " '" + a + "'";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    return std::make_pair(WEXITSTATUS(status), out);
  };
  auto [status, out] = run({"site", "-update", "-dir", tree.root()});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out,
            "    Loading reports...\n    Tallying Web one...\n        5% 95%\n    Creating reports...\n        100%\n");
  auto [status2, out2] = run({"site", "-update", "-quiet", "-dir", tree.root()});
  EXPECT_EQ(status2, 0);
  EXPECT_EQ(out2, "");
  {
    AdminWebDB files((tree.dataDir() + "site/").c_str(), 0, 1, 1);
    AdminTally t;
    files.Total()->GetResultKey("Full", "Hit", &t);
    EXPECT_EQ(t.Count1, 42);
  }
}

}  // namespace
