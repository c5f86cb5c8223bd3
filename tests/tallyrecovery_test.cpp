// A site-wide tally against kills, busy members and damaged members, with
// the engine stand-in analysing real logs into the members' databases, for
// site-wide reports of web, proxy and FTP members alike (one table of
// kinds). Every tally and every engine run is a process of its own.
//
// Locks: {a tally killed while it holds a member, a lock file an older
// program left, an engine run killed, an engine run alive, a tally alive}
// x {the next engine run of the member, the next tally}. A holder that is
// gone holds nothing; a live one refuses the engine and is waited for, and
// then named, by the tally.
//
// Damage: {cut to half, cut to nothing, head overwritten, noise, deleted}
// x a few store files of one member: the tally names it, leaves it out,
// tallies the other as before, and leaves every file of it byte for byte.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "install/config.h"
#include "install/reports.h"
#include "programs/start/consolenotes.h"
#include "programs/start/exitstatus.h"
#include "runs/reportlock.h"
#include "sitewide/sitepages.h"
#include "sitewide/siteresult.h"
#include "sitewide/sitesettings.h"
#include "sitewide/sitetally.h"
#include "store/isam.h"
#include "support/cgirun.h"
#include "support/child.h"
#include "support/damage.h"
#include "support/formerkeys.h"
#include "support/install.h"
#include "support/siterows.h"
#include "support/storeenv.h"
#include "support/tempdir.h"
#include "ftp/ftpdb.h"
#include "ftp/ftpsettings.h"
#include "proxy/proxydb.h"
#include "proxy/proxysettings.h"
#include "web/db/webdb.h"
#include "web/options/websettings.h"

namespace {

// One line of a member's log: host and page of the line's number, at the
// moment `when`, 1000 bytes.
std::string WebLine(int i, time_t when) {
  struct tm t;
  gmtime_r(&when, &t);
  char stamp[64];
  strftime(stamp, sizeof stamp, "%d/%b/%Y:%H:%M:%S +0000", &t);
  return "host" + std::to_string(i % 40) + ".example.net - - [" + stamp + "] \"GET /page" + std::to_string(i % 9) +
         ".html HTTP/1.0\" 200 1000 \"-\" \"Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)\"\n";
}
std::string ProxyLine(int i, time_t when) {
  return std::to_string(when) + ".123    120 host" + std::to_string(i % 40) +
         ".example.net TCP_MISS/200 1000 GET http://www.example.com/page" + std::to_string(i % 9) +
         ".html - DIRECT/192.0.2.1 text/html\n";
}
std::string FTPLine(int i, time_t when) {
  struct tm t;
  gmtime_r(&when, &t);
  char stamp[64];
  strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y", &t);
  return std::string(stamp) + " 3 host" + std::to_string(i % 40) + ".example.net 1000 /pub/page" +
         std::to_string(i % 9) + ".html b _ o a user ftp 0 * c\n";
}

// The status of a read-only open of a member's database of each kind.
template <class DB>
int ReadOnlyOpenStatus(const std::string& dir) {
  DB db(dir.c_str(), 1, 0);
  return db.OpenStatus.code();
}

// A kind of member and the site-wide report over it.
struct TallyKind {
  const char* name;
  int member;  // the members' report type
  int site;    // the site-wide report's type
  int logType;
  std::string (*line)(int i, time_t when);
  const AdminFileTable* files;
  // The result file whose member rows count each line of the member, and
  // the name of its rows in the totals file.
  const char* perLine;
  const char* perLineTotal;
  const char* visitFile;  // the member's file of visits or sessions
  bool browsers;          // the site-wide report sums the members' browsers
  int (*readOnlyOpen)(const std::string& dir);
};

void PrintTo(const TallyKind& k, std::ostream* os) { *os << k.name; }

const TallyKind kTallyKinds[] = {
    {"web", 1, 101, 2, WebLine, &kAdminWebFiles, "hit", "Hit", "visit.dat", true, ReadOnlyOpenStatus<WebDB>},
    {"proxy", 2, 102, 14, ProxyLine, &kAdminProxyFiles, "hit", "Hit", "session.dat", false,
     ReadOnlyOpenStatus<ProxyDB>},
    {"ftp", 3, 103, 11, FTPLine, &kAdminFTPFiles, "download", "Download", "session.dat", false,
     ReadOnlyOpenStatus<FTPDB>},
};

struct Outcome {
  int status;       // exit status, or -signal
  std::string err;  // what it wrote on standard error
};

Outcome Reap(pid_t pid, const std::string& errPath) {
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), vtest::ReadFile(errPath)};
}

// The files of a member's directory with their bytes (vtest::FilesBelow).
std::map<std::string, std::string> Files(const std::string& dir) { return vtest::FilesBelow(dir); }

class TallyRecovery : public ::testing::TestWithParam<TallyKind> {
 protected:
  TallyRecovery() { EXPECT_TRUE(options_.LoadOptions((tree_.root() + "Vistrel.cfg").c_str())); }

  static const TallyKind& Kind() { return GetParam(); }
  // A log of n lines from line `from` on, seven seconds apart.
  static std::string Log(int from, int n) {
    struct tm t = {};
    t.tm_year = 101, t.tm_mon = 0, t.tm_mday = 30, t.tm_hour = 10;
    const time_t start = timegm(&t);
    std::string out;
    for (int i = from; i < from + n; ++i) out += Kind().line(i, start + i * 7);
    return out;
  }
  // A member's row of the results: "<perLine> Full <name> Title <name>".
  static std::string MemberRow(const std::string& name) {
    return std::string(Kind().perLine) + " Full " + name + " Title " + name;
  }
  static std::string MembersRow() { return std::string("total Full ") + Kind().perLineTotal + "Sites"; }

  std::string DataDir(const std::string& r) const { return tree_.dataDir() + r + "/"; }
  std::string LogPath(const std::string& r) const { return tree_.root() + r + ".log"; }

  void Listed(const std::string& name, const std::string& title, int type) {
    VSDBReports list(tree_.dataDir().c_str(), 0, 0);
    ASSERT_EQ(list.AddReport(name.c_str(), title.c_str(), type), 0);
    ASSERT_TRUE(vtest::MakeDirs(DataDir(name)));
    ASSERT_TRUE(vtest::MakeDirs(tree_.htmlDir() + name + "/Full"));
  }

  // A member of the kind that reads its own log, analysed from `lines` lines.
  void Member(const std::string& name, int lines) {
    ASSERT_NO_FATAL_FAILURE(Listed(name, "Title " + name, Kind().member));
    switch (Kind().member) {
      case 1:
        ASSERT_NO_FATAL_FAILURE(SaveMember<WebReportOptions>(name, "web.cfg"));
        break;
      case 2:
        ASSERT_NO_FATAL_FAILURE(SaveMember<ProxyReportOptions>(name, "proxy.cfg"));
        break;
      default:
        ASSERT_NO_FATAL_FAILURE(SaveMember<FTPReportOptions>(name, "ftp.cfg"));
    }
    ASSERT_TRUE(vtest::WriteFile(LogPath(name), Log(0, lines)));
    ASSERT_EQ(Engine(name, "-clobber").status, 0);
  }
  template <class Settings>
  void SaveMember(const std::string& name, const char* defaults) {
    Settings s;
    ASSERT_TRUE(s.LoadOptions(vtest::SourceFile(std::string("data/templates/") + defaults).c_str(), nullptr, nullptr));
    std::snprintf(s.Organization, sizeof s.Organization, "Title %s", name.c_str());
    udtOptionPair* entry = AppendEntry(s.logs);
    entry->type = Kind().logType;
    std::snprintf(entry->text, sizeof entry->text, "%s", LogPath(name).c_str());
    ASSERT_EQ(s.bSaveOptions((DataDir(name) + name + ".cfg").c_str()), SaveResult::kSaved);
  }

  void Site(const std::string& name) {
    ASSERT_NO_FATAL_FAILURE(Listed(name, "Site " + name, Kind().site));
    AdminReportOptions s;
    s.ReportType = Kind().site;
    std::snprintf(s.Organization, sizeof s.Organization, "Site %s", name.c_str());
    ASSERT_EQ(s.bSaveOptions((DataDir(name) + name + ".cfg").c_str()), SaveResult::kSaved);
  }

  pid_t StartEngine(const std::string& report, const char* mode) {
    std::string program = vtest::BuiltProgram("vistrel_standin"), err = tree_.root() + "engine.err";
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(null, 1);
      dup2(e, 2);
      execl(program.c_str(), "vistrel", report.c_str(), mode, "-quiet", "-dir", tree_.root().c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  Outcome Engine(const std::string& report, const char* mode) {
    return Reap(StartEngine(report, mode), tree_.root() + "engine.err");
  }

  // The member's files as they were (pristine, from Files), and nothing
  // else of it.
  void PutBack(const std::string& member, const std::map<std::string, std::string>& pristine) {
    for (const auto& [name, bytes] : Files(DataDir(member))) unlink((DataDir(member) + name).c_str());
    rmdir((DataDir(member) + ISAM_SAVED_DIR).c_str());
    for (const auto& [name, bytes] : pristine) ASSERT_TRUE(vtest::WriteFile(DataDir(member) + name, bytes));
  }

  // An -update of a member killed in the middle of its writes
  // (vtest::KillInItsWrites); its log is given back its old lines.
  void KillEngineMidRun(const std::string& member, int lines) {
    ASSERT_TRUE(vtest::WriteFile(LogPath(member), Log(0, lines) + Log(lines, 60000)));
    ASSERT_TRUE(vtest::KillAnUpdateInItsWrites(tree_.root(), member.c_str(), Kind().member, 6))
        << "the run ended before it was caught in its writes";
    ASSERT_TRUE(vtest::Exists(DataDir(member) + ISAM_SAVED_DIR));
    ASSERT_TRUE(vtest::WriteFile(LogPath(member), Log(0, lines)));
  }

  // The tally of a site-wide report in a process of its own, as the engine
  // runs it (quiet), waiting `wait` seconds for a busy member; hook, when
  // given, runs while it holds each member.
  pid_t StartTally(const std::string& site, double wait, void (*hook)(const char*) = nullptr) {
    std::string err = tree_.root() + site + ".err";
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(e, 2);
      if (chdir(tree_.root().c_str()) != 0) _exit(126);
      SetAdminTallyPages(pSiteWidePageWriters());
      SetAdminTallyMemberWait(wait);
      SetAdminTallyMemberHook(hook);
      ProgramOptions options;
      if (!options.LoadOptions("Vistrel.cfg")) _exit(125);
      ConsoleNotes notes(/*quiet=*/true);
      _exit(TallyExitStatus(RunSiteWideTally(options, site.c_str(), Kind().site, notes)));
    }
    return pid;
  }
  Outcome Tally(const std::string& site, double wait = 0.3) {
    return Reap(StartTally(site, wait), tree_.root() + site + ".err");
  }

  // Rows of the site-wide results: (file, period, row) -> Count1.
  std::map<std::string, long> Results(const std::string& site) {
    return vtest::SiteWideRows(*Kind().files, DataDir(site));
  }
  // The member rows of the bandwidth file for "Full".
  std::vector<std::string> Members(const std::string& site) {
    std::vector<std::string> out;
    AdminResultSet files(*Kind().files, DataDir(site).c_str(), 0, 1, 1);
    AdminTally t;
    char name[kAdminNameBuffer];
    if (DBAdminResult* f = files.pFile("bandwidth"))
      for (int st = f->bGetFirst("Full", name, &t); st == 0; st = f->bGetNext(name, &t)) out.push_back(name);
    return out;
  }
  // The page of all dates of the measure that counts each line.
  std::string Page(const std::string& site) {
    return vtest::ReadFile(tree_.htmlDir() + site + "/Full/" + Kind().perLine + ".html");
  }

  vtest::InstallTree tree_;
  ProgramOptions options_;
};

int gHeld[2] = {-1, -1};  // the tally's hook tells the test through it, then waits

void HoldAndSay(const char* member) {
  if (std::string(member) != "busy") return;
  char c = 'x';
  if (write(gHeld[1], &c, 1) != 1) _exit(124);
  pause();
}

// A process that holds the member's report lock as the engine does, until
// it is told to let go through its pipe.
struct LiveHolder {
  pid_t pid = -1;
  int go[2] = {-1, -1};
  LiveHolder(const std::string& dataDir, const std::string& report, const char* kind) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(go), 0);
    std::fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      ReportLock lock(dataDir, report);
      char c = lock.bTake(kind) ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1) _exit(1);
      if (read(go[0], &c, 1) < 0) _exit(1);
      _exit(0);
    }
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    close(ready[0]);
    close(ready[1]);
  }
  void Release() {
    if (pid < 0) return;
    char c = 'g';
    EXPECT_EQ(write(go[1], &c, 1), 1);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~LiveHolder() { Release(); }
};

enum class State { kTallyKilled, kOlderLockFile, kEngineKilled, kEngineAlive, kTallyAlive };

TEST_P(TallyRecovery, LocksOfHoldersThatAreGoneAreTakenOverAndLiveOnesAreNamed) {
  struct Case {
    const char* what;
    State state;
    int engine;          // the next engine run's status
    int tally;           // the next tally's status
    bool busyInTally;    // the member is in the next tally's figures
  };
  const Case cases[] = {
      {"a tally killed while it holds the member", State::kTallyKilled, 0, 0, true},
      {"a lock file an older program left", State::kOlderLockFile, 0, 0, true},
      {"an engine run killed", State::kEngineKilled, 0, 0, true},
      {"an engine run alive", State::kEngineAlive, 3, 4, false},
      {"a tally alive", State::kTallyAlive, 3, 4, false},
  };
  ASSERT_NO_FATAL_FAILURE(Member("busy", 3000));
  ASSERT_NO_FATAL_FAILURE(Member("calm", 500));
  ASSERT_NO_FATAL_FAILURE(Site("site"));
  ASSERT_NO_FATAL_FAILURE(Site("other"));
  ASSERT_EQ(Tally("site").status, 0);
  const std::map<std::string, long> whole = Results("site");
  ASSERT_EQ(whole.at(MembersRow()), 2);
  ASSERT_EQ(whole.at(MemberRow("busy")), 3000);
  const std::string lock = DataDir("busy") + "busy.lck";

  for (bool nextIsEngine : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (nextIsEngine ? ", then the engine" : ", then a tally"));
      std::unique_ptr<LiveHolder> holder;
      pid_t tally = -1;
      switch (c.state) {
        case State::kTallyKilled:
        case State::kTallyAlive: {
          ASSERT_EQ(pipe(gHeld), 0);
          tally = StartTally("other", 0.3, HoldAndSay);
          char ch;
          ASSERT_EQ(read(gHeld[0], &ch, 1), 1);
          EXPECT_EQ(vtest::ReadFile(lock), "Locked.\ntally\n");
          if (c.state == State::kTallyKilled) {
            kill(tally, SIGKILL);
            waitpid(tally, nullptr, 0);
            tally = -1;
          }
          break;
        }
        case State::kOlderLockFile:
          ASSERT_TRUE(vtest::WriteFile(lock, "Locked.\n"));
          break;
        case State::kEngineKilled:
          ASSERT_NO_FATAL_FAILURE(KillEngineMidRun("busy", 3000));
          break;
        case State::kEngineAlive:
          holder = std::make_unique<LiveHolder>(DataDir("busy"), "busy", "analysis");
          break;
      }
      ASSERT_TRUE(vtest::Exists(lock));

      if (nextIsEngine) {
        EXPECT_EQ(Engine("busy", "-update").status, c.engine);
      } else {
        Outcome o = Tally("site");
        EXPECT_EQ(o.status, c.tally) << o.err;
        std::map<std::string, long> got = Results("site");
        if (c.busyInTally) {
          // The killed run is undone: the member as its last complete run left it.
          EXPECT_EQ(got, whole);
          EXPECT_EQ(Page("site").find("Left out"), std::string::npos);
        } else {
          EXPECT_EQ(Members("site"), std::vector<std::string>{"calm Title calm"});
          EXPECT_EQ(got.at(MembersRow()), 1);
          EXPECT_NE(o.err.find("report busy is left out of the tally: being analysed"), std::string::npos) << o.err;
          EXPECT_NE(Page("site").find("Left out of these figures: busy (being analysed)."), std::string::npos);
        }
      }
      // Whoever held the lock lets go; nothing is held after.
      if (tally > 0) {
        kill(tally, SIGKILL);
        waitpid(tally, nullptr, 0);
      }
      if (gHeld[0] >= 0) {
        close(gHeld[0]);
        close(gHeld[1]);
        gHeld[0] = gHeld[1] = -1;
      }
      holder.reset();
      EXPECT_EQ(Engine("busy", "-update").status, 0);
      EXPECT_FALSE(vtest::Exists(lock));
      ASSERT_EQ(Tally("site").status, 0);
      EXPECT_EQ(Results("site"), whole);
    }
  }
}

// A busy member is waited for: one whose run ends within the wait is in
// the figures.
TEST_P(TallyRecovery, AMemberWhoseRunEndsWithinTheWaitIsTallied) {
  ASSERT_NO_FATAL_FAILURE(Member("busy", 300));
  ASSERT_NO_FATAL_FAILURE(Site("site"));
  LiveHolder holder(DataDir("busy"), "busy", "analysis");
  pid_t tally = StartTally("site", 30);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  holder.Release();
  Outcome o = Reap(tally, tree_.root() + "site.err");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Members("site"), std::vector<std::string>{"busy Title busy"});
}

// The rows that name a member, with the totals of what each line counts as
// and of members.
std::map<std::string, long> MemberRows(const TallyKind& kind, const std::map<std::string, long>& rows) {
  std::map<std::string, long> out;
  const std::string total = std::string("total Full ") + kind.perLineTotal;
  for (const auto& [row, n] : rows)
    if (row.find(" Title ") != std::string::npos || row == total || row == total + "Sites") out[row] = n;
  return out;
}

TEST_P(TallyRecovery, ADamagedMemberIsNamedAndLeftOutAndNotWritten) {
  // The totals, a record file, a text table's index and a stored summary.
  const char* files[] = {"total.dat", "total.idx", Kind().visitFile, "hostname.idx", "time.dat"};
  ASSERT_NO_FATAL_FAILURE(Member("bad", 2000));
  ASSERT_NO_FATAL_FAILURE(Member("good", 700));
  ASSERT_NO_FATAL_FAILURE(Site("site"));
  ASSERT_EQ(Tally("site").status, 0);
  const std::map<std::string, long> whole = Results("site");
  std::map<std::string, long> withoutBad;
  for (const auto& [row, n] : whole)
    if (row.find(" bad Title bad") == std::string::npos) withoutBad[row] = n;
  withoutBad[MembersRow()] = 1;
  withoutBad[std::string("total Full ") + Kind().perLineTotal] = whole.at(MemberRow("good"));
  const std::map<std::string, std::string> pristine = Files(DataDir("bad"));
  for (const char* f : files) ASSERT_TRUE(pristine.count(f)) << f;

  for (const char* file : files) {
    for (const auto& [what, damage] : vtest::kDamages) {
      SCOPED_TRACE(std::string(file) + " " + what);
      // The member as the engine left it, then damaged.
      ASSERT_NO_FATAL_FAILURE(PutBack("bad", pristine));
      ASSERT_TRUE(vtest::Harm(DataDir("bad") + file, damage));
      const std::map<std::string, std::string> before = Files(DataDir("bad"));

      Outcome o = Tally("site");
      EXPECT_EQ(o.status, 4) << o.err;
      EXPECT_NE(o.err.find("report bad is left out of the tally: damaged"), std::string::npos) << o.err;
      EXPECT_NE(Page("site").find("Left out of these figures: bad (damaged"), std::string::npos);
      EXPECT_TRUE(Files(DataDir("bad")) == before) << "the tally changed the damaged member";
      // The other member's rows as before; the sums over members (browsers,
      // platforms, totals) are its alone.
      EXPECT_EQ(MemberRows(Kind(), Results("site")), MemberRows(Kind(), withoutBad));
      if (Kind().browsers) {
        EXPECT_EQ(Results("site").at("browser Full Microsoft Internet Explorer 5.x"),
                  whole.at("visit Full good Title good"));
      }
    }
  }
  // Mended (the engine's files back), the member is tallied again.
  ASSERT_NO_FATAL_FAILURE(PutBack("bad", pristine));
  EXPECT_EQ(Tally("site").status, 0);
  EXPECT_EQ(Results("site"), whole);
}

// A process that has one of a member's files open, as a viewer reading it
// would: it holds what every opener of the file holds (a shared lock on
// the first byte of its lock companion) until it is let go.
struct OpenElsewhere {
  explicit OpenElsewhere(const std::string& env)
      : child([env](vtest::ChildProcess& self) {
          int fd = open((env + "-lock").c_str(), O_RDWR | O_CREAT, 0644);
          struct flock l = {};
          l.l_type = F_RDLCK;
          l.l_whence = SEEK_SET;
          l.l_len = 1;
          if (fd < 0 || fcntl(fd, F_SETLK, &l) != 0) return 1;
          self.Ready();
          self.WaitForRelease();
          return 0;
        }) {}
  vtest::ChildProcess child;
};

// A member that a reader cannot take as it finds it without writing: the
// saved state of an analysis killed half-way, or text keys in their former
// form. A read-only open of its database writes nothing: it reads the
// former keys as they are, and reports the saved state. The tally, which
// takes the member's lock over from the dead engine, undoes that analysis
// itself and says so, tallying the member as its last complete analysis
// left it; one it cannot undo (a file of it open elsewhere) is named and
// left out, every byte of it as it was, the other member tallied as before.
TEST_P(TallyRecovery, AnInterruptedMemberIsUndoneByTheTallyAndFormerKeysAreReadAsTheyAre) {
  ASSERT_NO_FATAL_FAILURE(Member("odd", 2000));
  ASSERT_NO_FATAL_FAILURE(Member("good", 700));
  ASSERT_NO_FATAL_FAILURE(Site("site"));
  ASSERT_EQ(Tally("site").status, 0);
  const std::map<std::string, long> whole = Results("site");
  const std::map<std::string, std::string> pristine = Files(DataDir("odd"));
  enum class Odd { kInterrupted, kInterruptedAndOpenElsewhere, kFormerKeys };
  struct Case {
    const char* what;
    Odd odd;
    int readOnly;       // the read-only open's status
    int tally;          // the tally's status
    const char* said;   // what the tally says of the member
    bool savedAfter;    // the saved state is still there after the tally
    bool untouched;     // every byte of the member as before the tally
  };
  const Case cases[] = {
      {"an analysis killed half-way", Odd::kInterrupted, ISAM_INTERRUPTED, 0,
       "report odd: its interrupted analysis was undone; its last complete one is tallied", false, false},
      {"an analysis killed half-way, a file of it open elsewhere", Odd::kInterruptedAndOpenElsewhere,
       ISAM_INTERRUPTED, 4,
       "report odd is left out of the tally: its last analysis was interrupted; the next analysis of it puts it back",
       true, false},
      {"text keys in their former form", Odd::kFormerKeys, 0, 0, nullptr, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The member as its last complete analysis left it.
    ASSERT_NO_FATAL_FAILURE(PutBack("odd", pristine));
    std::unique_ptr<OpenElsewhere> viewer;
    if (c.odd == Odd::kFormerKeys) {
      ASSERT_GT(vtest::WriteTextKeysWholeIn(DataDir("odd")), 0);
    } else {
      ASSERT_NO_FATAL_FAILURE(KillEngineMidRun("odd", 2000));
      if (c.odd == Odd::kInterruptedAndOpenElsewhere) {
        // The first file the killed run saved, which the undoing writes.
        std::string listed = vtest::ReadFile(DataDir("odd") + ISAM_SAVED_DIR "/" ISAM_SAVED_LIST);
        viewer = std::make_unique<OpenElsewhere>(DataDir("odd") + listed.substr(0, listed.find('\n')));
        ASSERT_TRUE(viewer->child.WaitReady());
      }
    }
    const std::map<std::string, std::string> before = Files(DataDir("odd"));

    // A read-only open of the member's database, in a process of its own.
    vtest::ChildProcess reader([&](vtest::ChildProcess&) {
      if (INTISAM(16, 97, 32) != 0) return 250;
      int st = Kind().readOnlyOpen(DataDir("odd"));
      CLISAM();
      return st;
    });
    EXPECT_EQ(reader.Wait(), c.readOnly);
    EXPECT_TRUE(Files(DataDir("odd")) == before) << "the read-only open changed the member";

    Outcome o = Tally("site");
    EXPECT_EQ(o.status, c.tally) << o.err;
    if (c.said) EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
    else EXPECT_EQ(o.err, "");
    // An undoing that stopped at a file open elsewhere is taken up again
    // later from where it stopped.
    EXPECT_EQ(vtest::Exists(DataDir("odd") + ISAM_SAVED_DIR), c.savedAfter);
    if (c.untouched) EXPECT_TRUE(Files(DataDir("odd")) == before) << "the tally changed the member";
    if (c.tally == 0) {
      EXPECT_EQ(Results("site"), whole);
    } else {
      EXPECT_EQ(Members("site"), std::vector<std::string>{"good Title good"});
      EXPECT_EQ(MemberRows(Kind(), Results("site")).at(MemberRow("good")), whole.at(MemberRow("good")));
      EXPECT_NE(Page("site").find("Left out of these figures: odd (its last analysis was interrupted"),
                std::string::npos);
    }
    // Let go, the member is undone by the next tally as by the next run.
    viewer.reset();
    o = Tally("site");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Results("site"), whole);
  }
}

// A tally killed while it tallies leaves the last results whole, and its
// new files are dropped by the next tally.
TEST_P(TallyRecovery, AKilledTallyLeavesTheLastResultsWhole) {
  ASSERT_NO_FATAL_FAILURE(Member("busy", 800));
  ASSERT_NO_FATAL_FAILURE(Member("calm", 500));
  ASSERT_NO_FATAL_FAILURE(Site("site"));
  ASSERT_EQ(Tally("site").status, 0);
  const std::map<std::string, long> whole = Results("site");
  ASSERT_EQ(pipe(gHeld), 0);
  pid_t tally = StartTally("site", 0.3, HoldAndSay);
  char ch;
  ASSERT_EQ(read(gHeld[0], &ch, 1), 1);
  kill(tally, SIGKILL);
  waitpid(tally, nullptr, 0);
  close(gHeld[0]);
  close(gHeld[1]);
  gHeld[0] = gHeld[1] = -1;
  EXPECT_TRUE(vtest::Exists(DataDir("site") + "tally.new"));
  EXPECT_EQ(Results("site"), whole);
  EXPECT_EQ(Tally("site").status, 0);
  EXPECT_FALSE(vtest::Exists(DataDir("site") + "tally.new"));
  EXPECT_EQ(Results("site"), whole);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, TallyRecovery, ::testing::ValuesIn(kTallyKinds),
                         [](const ::testing::TestParamInfo<TallyKind>& info) { return info.param.name; });

}  // namespace
