#include "sitewide/sitetally.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ftp/ftpdescription.h"
#include "install/config.h"
#include "install/domains.h"
#include "install/langids.h"
#include "install/reportkinds.h"
#include "install/reports.h"
#include "install/vsr.h"
#include "options/posconfig.h"
#include "proxy/proxydescription.h"
#include "runs/reportlock.h"
#include "runs/runbackup.h"
#include "runs/runstate.h"
#include "sitewide/siteresult.h"
#include "sitewide/sitesettings.h"
#include "sitewide/reportspecs.h"
#include "store/isam.h"
#include "util/helpers.h"
#include "util/safefile.h"
#include "web/options/webdescription.h"

namespace {

const AdminTallyPages* gPages = nullptr;
Notes* gConsole = nullptr;  // SetAdminTallyConsole

constexpr long kMegabyte = 1048576;
constexpr int kRefreshSeconds = 5;
constexpr long kTextStarting = 423;
constexpr long kTextTallying = 713;
constexpr long kTextCreating = 97;

// ---------------------------------------------------------------- what a member holds

// A browser or platform of a member's period with its visits and views.
struct NamedCounts {
  std::string text;
  long visits, views;
};

// One period of a member report, as read from its database. The measures
// are those of the kind's ranked files after "bandwidth", in their order;
// hours and days hold (Count1, Count4) of the rows "1".."24" and "1".."7".
struct MemberPeriod {
  std::string category;
  long mb = 0, bytes = 0;
  long measures[3] = {};
  long hours[24][2] = {};
  long days[7][2] = {};
  std::vector<NamedCounts> browsers, platforms;
};

// The stored summary of hours or days: its rows 1..n, zero when missing.
template <class K, class Result>
void ReadClock(std::unique_ptr<Result> summary, const char* category, int n, long (*rows)[2]) {
  if (!summary) return;
  for (int i = 1; i <= n; ++i) {
    typename K::Tally row;
    summary->GetResultKey(category, i, &row);
    rows[i - 1][0] = row.*K::kRow.visits;
    rows[i - 1][1] = row.*K::kRow.views;
  }
}

// Every row of a stored browser or platform summary with its text.
template <class Text>
void ReadNamed(std::unique_ptr<DBWebResult> summary, const char* category, Text&& textOf,
               std::vector<NamedCounts>& out) {
  if (!summary) return;
  long id = 0;
  WebTally row;
  char text[1100];
  for (int st = summary->bGetFirst(category, id, &row); st == 0; st = summary->bGetNext(id, &row)) {
    text[0] = 0;
    textOf(text, id);
    out.push_back(NamedCounts{text, row.Visits, row.Views});
  }
}

// What the tally reads of a member kind, from the kind's description (its
// database, filter, totals, settings and tally row's description: the
// visits or sessions and the views or downloads of the hours and days),
// with what is the tally's own: the totals it measures (in the order of
// the kind's measures) and the names it keeps (none but web's).
template <class Description>
struct MemberKind : Description {
  using typename Description::DB;
  using typename Description::Filter;
  using typename Description::Totals;
  static void Names(DB&, const Totals&, const char*, Filter*, MemberPeriod&) {}
};

struct WebMember : MemberKind<WebDescription> {
  static constexpr long Totals::*kMeasures[] = {&Totals::Hits, &Totals::Views, &Totals::Visits};
  static void Names(DB& db, const Totals& t, const char* c, Filter* f, MemberPeriod& p) {
    ReadNamed(db.pGetFilteredBrowsers(t.Browsers, c, f, kSortByVisits, 1, 1), c,
              [&](char* text, long id) { db.GetBrowserFromID(text, id); }, p.browsers);
    ReadNamed(db.pGetFilteredPlatforms(t.Platforms, c, f, kSortByVisits, 1, 1), c,
              [&](char* text, long id) { db.GetPlatformFromID(text, id); }, p.platforms);
  }
};

struct ProxyMember : MemberKind<ProxyDescription> {
  static constexpr long Totals::*kMeasures[] = {&Totals::Hits, &Totals::Views, &Totals::Sessions};
};

struct FTPMember : MemberKind<FTPDescription> {
  static constexpr long Totals::*kMeasures[] = {&Totals::Downloads, &Totals::Sessions};
};

// Why a member whose last analysis was killed is left out.
constexpr char kInterrupted[] = "its last analysis was interrupted; the next analysis of it puts it back";

// Reads every period of a member's database, opened read-only (its stored
// summaries are read as they are: nothing is dirty in a read-only open).
// Empty when the database is whole; else what is damaged, and out is not
// to be used.
template <class K>
std::string ReadMember(const char* dir, std::vector<MemberPeriod>& out) {
  auto db = std::make_unique<typename K::DB>(dir, 1, 0);
  auto damaged = [](const char* file, int status) {
    std::string what = file ? file : "a stored summary";
    if (status == ISAM_INTERRUPTED) return std::string(kInterrupted);
    if (status == ISAM_NOT_CLOSED)
      return "its file " + what + " was not closed by its last writer; the next analysis of it mends it";
    return "damaged: " + what + " (store status " + std::to_string(status) + ")";
  };
  // A member never analysed has no database yet: it is tallied as nothing,
  // its one period "Full" with no traffic (as an empty database reads), and
  // no database is made for it.
  if (db->FilesFound == 0) {
    out.emplace_back();
    out.back().category = "Full";
    return "";
  }
  if (!db->OpenStatus.ok()) return damaged(db->OpenFailure, db->OpenStatus.code());
  auto filter = std::make_unique<typename K::Filter>();
  filter->Clear();
  std::unique_ptr<VSDBCategoryResult> periods(db->pGetCategories(1, 3, 0));
  if (!periods) return "damaged: its list of periods could not be read";
  char c[100];
  for (int st = periods->bGetFirst(c); st == 0; st = periods->bGetNext(c)) {
    MemberPeriod p;
    p.category = c;
    auto totals = std::make_unique<typename K::Totals>();
    db->GetTotals(c, totals.get());
    p.mb = totals->MB;
    p.bytes = totals->Bytes;
    for (size_t i = 0; i < std::size(K::kMeasures); ++i) p.measures[i] = (*totals).*K::kMeasures[i];
    ReadClock<K>(db->pGetFilteredTimes(c, filter.get(), 1, 1), c, 24, p.hours);
    ReadClock<K>(db->pGetFilteredDayOfWeek(c, filter.get(), 1, 1), c, 7, p.days);
    K::Names(*db, *totals, c, filter.get(), p);
    out.push_back(std::move(p));
  }
  // A stored summary found damaged (a missing one reads as empty).
  if (!db->WriteStatus.ok()) return damaged(nullptr, db->WriteStatus.code());
  return "";
}

// A member's title from its settings. A file that is missing or not of the
// member's kind (its first line is read first) leaves the member out:
// false.
template <class K>
bool bLoadMemberTitle(const char* path, const char* report, long kind, ProgramOptions* options, std::string& title) {
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  long found = 0;
  {
    PosConfigReader r(f);
    r.Long(found);
  }
  std::fclose(f);
  if (found != kind) return false;
  auto settings = std::make_unique<typename K::Settings>();
  // Its kind was read above; a file changed or gone since is left out like
  // one of another kind.
  if (!settings->LoadOptions(path, report, options)) return false;
  title = settings->Organization;
  return true;
}

// ---------------------------------------------------------------- the kinds

// A ranked file of the kind after "bandwidth", with its two total rows.
struct Measure {
  const char* file;
  const char* total;
  const char* sites;
};

struct TallyKind {
  int reportType;
  int memberType;
  const AdminFileTable* files;
  Measure measures[3];
  int measureCount;
  bool names;  // browsers and platforms
  bool (*LoadTitle)(const char* path, const char* report, long kind, ProgramOptions* options, std::string& title);
  std::string (*Read)(const char* dir, std::vector<MemberPeriod>& out);
};

const TallyKind kTallyKinds[] = {
    {kSiteWebReport, WebMember::kType, &kAdminWebFiles,
     {{"hit", "Hit", "HitSites"}, {"view", "View", "ViewSites"}, {"visit", "Visit", "VisitSites"}}, 3, true,
     bLoadMemberTitle<WebMember>, ReadMember<WebMember>},
    {kSiteProxyReport, ProxyMember::kType, &kAdminProxyFiles,
     {{"hit", "Hit", "HitSites"}, {"view", "View", "ViewSites"}, {"session", "Session", "SessionSites"}}, 3, false,
     bLoadMemberTitle<ProxyMember>, ReadMember<ProxyMember>},
    {kSiteFTPReport, FTPMember::kType, &kAdminFTPFiles,
     {{"download", "Download", "DownloadSites"}, {"session", "Session", "SessionSites"}}, 2, false,
     bLoadMemberTitle<FTPMember>, ReadMember<FTPMember>},
};

const TallyKind* pTallyKind(int reportType) {
  for (const TallyKind& k : kTallyKinds)
    if (k.reportType == reportType) return &k;
  return nullptr;
}

// ---------------------------------------------------------------- adding up

void AddTo(DBAdminResult* file, const char* category, const char* name, long add1, long add4 = 0) {
  if (!file) return;
  AdminTally t;
  file->GetResultKey(category, name, &t);
  t.Count1 += add1;
  t.Count4 += add4;
  file->SetResultKey(category, name, &t);
}

void PutRow(DBAdminResult* file, const char* category, const char* name, long count1, long count2 = 0) {
  if (!file) return;
  AdminTally t;
  t.Count1 = count1;
  t.Count2 = count2;
  file->SetResultKey(category, name, &t);
}

// Browsers or platforms: a text met for the first time in the period (its
// row is not there yet) counts once in the total row.
void AddNamed(DBAdminResult* file, DBAdminResult* total, const char* category, const char* totalRow,
              const std::vector<NamedCounts>& rows) {
  if (!file) return;
  for (const NamedCounts& n : rows) {
    AdminTally t;
    if (file->GetResultKey(category, n.text.c_str(), &t) != 0) AddTo(total, category, totalRow, 1);
    t.Count1 += n.visits;
    t.Count4 += n.views;
    file->SetResultKey(category, n.text.c_str(), &t);
  }
}

void AddPeriod(AdminResultSet& files, const TallyKind& kind, const std::string& rowName, const MemberPeriod& p) {
  const char* c = p.category.c_str();
  const char* row = rowName.c_str();
  DBAdminResult* total = files.Total();
  PutRow(files.DirtCat(), "Ignore", c, 0);

  PutRow(files.Bandwidth(), c, row, p.mb, p.bytes);
  if (total) {
    AdminTally t;
    total->GetResultKey(c, "Bandwidth", &t);
    t.Count1 += p.mb;
    t.Count2 += p.bytes;
    // Whole megabytes move out of the bytes while more than one remains; a
    // remainder of exactly one megabyte stays in the bytes.
    while (t.Count2 > kMegabyte) {
      t.Count1 += 1;
      t.Count2 -= kMegabyte;
    }
    total->SetResultKey(c, "Bandwidth", &t);
  }
  AddTo(total, c, "BandwidthSites", 1);

  for (int i = 0; i < kind.measureCount; ++i) {
    const Measure& m = kind.measures[i];
    PutRow(files.pFile(m.file), c, row, p.measures[i]);
    AddTo(total, c, m.total, p.measures[i]);
    AddTo(total, c, m.sites, 1);
  }

  char key[8];
  for (int h = 0; h < 24; ++h) {
    std::snprintf(key, sizeof key, "%d", h + 1);
    AddTo(files.Time(), c, key, p.hours[h][0], p.hours[h][1]);
  }
  for (int d = 0; d < 7; ++d) {
    std::snprintf(key, sizeof key, "%d", d + 1);
    AddTo(files.Dow(), c, key, p.days[d][0], p.days[d][1]);
  }
  if (kind.names) {
    AddNamed(files.pFile("browser"), total, c, "Browser", p.browsers);
    AddNamed(files.pFile("platform"), total, c, "Platform", p.platforms);
  }
}

// ---------------------------------------------------------------- locks

double gMemberWait = 60;
void (*gMemberHook)(const char* member) = nullptr;

// A member left out of the tally, and why.
struct LeftOut {
  std::string member, why;
};

// The result files are tallied into this directory beside them and put in
// their place only when the tally has finished; "complete" in it says that
// the files in it are a finished tally's, to be put in place.
constexpr char kNewResults[] = "tally.new";
constexpr char kComplete[] = "complete";

// The members a finished tally left out, beside its result files: a line
// "member<TAB>why" each. A tally that left none out writes it empty among
// its new files, and putting it in place then removes the old one.
constexpr char kLeftOutFile[] = "leftout.txt";
constexpr size_t kLeftOutMost = 65536;

// A text made fit for one field of a line: tabs and line ends become blanks.
std::string OneField(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

// Puts the new tally's list of left-out members in place of the old one.
// False when it could not be.
bool PutLeftOutInPlace(const std::string& newDir, const std::string& adminDir) {
  const std::string from = newDir + kLeftOutFile, to = adminDir + kLeftOutFile;
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return true;  // put in place before an interruption
  if (!S_ISREG(st.st_mode)) return false;
  if (st.st_size == 0) return (unlink(to.c_str()) == 0 || errno == ENOENT) && unlink(from.c_str()) == 0;
  return rename(from.c_str(), to.c_str()) == 0;
}

void RemoveDirectory(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        unlink((dir + e->d_name).c_str());
    closedir(d);
  }
  rmdir(dir.c_str());
}

// Puts the finished tally's files in place of the result files: each file
// whole, old or new, for a viewer that opens it meanwhile (a viewer holding
// one open is waited for a little). False when one could not be replaced.
bool PutInPlace(const AdminFileTable& table, const std::string& newDir, const std::string& adminDir) {
  bool ok = true;
  for (int i = 0; i < table.count; ++i) {
    std::string from = newDir + table.files[i].name, to = adminDir + table.files[i].name;
    // Put in place before an interruption (one whose index was left is
    // finished below).
    if (access((from + ".dat").c_str(), F_OK) != 0 && access((from + ".idx").c_str(), F_OK) != 0) continue;
    int st = ISAMReplaceFile(from.c_str(), to.c_str());
    for (int wait = 0; st == ISAM_FILE_LOCKED && wait < 100; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      st = ISAMReplaceFile(from.c_str(), to.c_str());
    }
    if (st != 0) ok = false;
  }
  if (ok) ok = PutLeftOutInPlace(newDir, adminDir);
  if (ok) RemoveDirectory(newDir);
  return ok;
}

// What a tally killed before its end left beside the result files: a
// finished tally's files are put in place, an unfinished one's removed.
void FinishOrDropNewResults(const AdminFileTable& table, const std::string& newDir, const std::string& adminDir) {
  if (access(newDir.c_str(), F_OK) != 0) return;
  if (access((newDir + kComplete).c_str(), F_OK) == 0 && PutInPlace(table, newDir, adminDir)) return;
  RemoveDirectory(newDir);
}

bool MarkComplete(const std::string& newDir, const std::vector<LeftOut>& leftOut) {
  std::string list;
  for (const LeftOut& l : leftOut) list += OneField(l.member) + "\t" + OneField(l.why) + "\n";
  if (!bWriteFileAtomic((newDir + kLeftOutFile).c_str(), list, 0644)) return false;
  int fd = open((newDir + kComplete).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  int dir = open(newDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ok = fsync(dir) == 0 && ok;
    close(dir);
  }
  return ok;
}

// ---------------------------------------------------------------- pages

// A language text with its one "%s" replaced by arg ("%%" gives "%"); the
// text is a template, never handed to printf.
std::string FillText(long id, const char* arg) {
  char buffer[1000];
  GetVSR(id, buffer);
  std::string out;
  bool used = false;
  for (const char* p = buffer; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else if (p[0] == '%' && p[1] == 's' && !used) {
      out += arg;
      used = true;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

struct RunPages {
  const AdminTallyPages* pages;
  ProgramOptions* options;
  AdminReportOptions* settings;
  std::string progressPath, statusURL;

  void Progress(int done, int percent, const std::string& text, const std::string& address) {
    if (pages && pages->UpdatePage)
      pages->UpdatePage(progressPath.c_str(), address.c_str(), options, &settings->Paths, kRefreshSeconds, 1, done,
                        percent, text.c_str());
  }
  void Frames(int reportType, DBAdminResult* periods, int updating) {
    std::string dir = settings->Paths.HTMLDir;
    if (pages && pages->TopPage)
      pages->TopPage(reportType, (dir + "srvtop.html").c_str(), options, &settings->Paths, periods, updating);
    if (pages && pages->IndexPage)
      pages->IndexPage((dir + "index.html").c_str(), options, &settings->Paths, settings, updating);
  }
};

// Console progress of the tally: a line per member and the percentages on
// a line of their own.
class Console {
 public:
  explicit Console(Notes& notes) : notes_(notes) {}
  void Line(const char* text) { notes_.Progress(text); }
  void Tallying(const std::string& title) {
    if (open_) notes_.Progress("\n");
    notes_.Say("    Tallying %s...\n", title.c_str());
    open_ = false;
  }
  void Percent(long p) {
    if (p == last_) return;
    if (!open_) notes_.Progress("       ");
    notes_.Say(" %ld%%", p);
    open_ = true;
    last_ = p;
  }
  // Ends a line of percentages before a line of another kind.
  void Break() {
    if (open_) notes_.Progress("\n");
    open_ = false;
  }
  void CloseTally() {
    if (open_) notes_.Progress(" 95%\n");
    open_ = false;
  }

 private:
  Notes& notes_;
  bool open_ = false;
  long last_ = 0;
};

// The dead writers' temporary files of a directory and of the directories
// in it (a site-wide report's periods).
void RemoveDeadTemporariesBelow(const std::string& dir) {
  RemoveDeadTemporaries(dir);
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string sub = dir + e->d_name;
    struct stat st;
    if (lstat(sub.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) RemoveDeadTemporaries(sub);
  }
  closedir(d);
}

bool Matches(const char* name, const PosList<udtOptionPair>& patterns) {
  for (long i = 0; i < patterns.Count; ++i) {
    const udtOptionPair& p = patterns.Items[i];
    if (bZarnMatch(name, p.type, p.text, static_cast<long>(strnlen(p.text, sizeof p.text)))) return true;
  }
  return false;
}

// The members in the order of the list of reports: of the kind's member
// type, matching an include pattern when there are any, and no exclude
// pattern. The list is opened read-only, so a writer elsewhere neither
// blocks nor empties it.
std::vector<std::string> ChooseMembers(ProgramOptions* options, AdminReportOptions& settings, int memberType) {
  std::vector<std::string> members;
  std::string dir = std::string(options->InstallDir) + "data" + options->PathSeparator;
  VSDBReports list(dir.c_str(), 1, 0);
  char name[100], title[300];
  int type = 0;
  for (int st = list.bGetFirst(name, title, type); st == 0; st = list.bGetNext(name, title, type)) {
    if (type != memberType) continue;
    if (settings.IncludeReports.Count > 0 && !Matches(name, settings.IncludeReports)) continue;
    if (Matches(name, settings.ExcludeReports)) continue;
    members.push_back(name);
  }
  return members;
}

}  // namespace

void SetAdminTallyPages(const AdminTallyPages* pages) { gPages = pages; }
void SetAdminTallyConsole(Notes* console) { gConsole = console; }
Notes* pAdminTallyConsole() { return gConsole; }
const AdminTallyPages* pGetAdminTallyPages() { return gPages; }

TallyResult TallySiteWideReport(int reportType, ReportSpecs* specs, const char* report, ProgramOptions* options,
                                Notes& notes, const AdminTallyPages* pages, Status* failure) {
  const TallyKind* kind = pTallyKind(reportType);
  if (!kind) return TallyResult::kNotSiteWide;
  const char sep = options->PathSeparator;
  const std::string dataDir = options->DataDir();
  const std::string adminDir = dataDir + report + sep;

  auto settings = std::make_unique<AdminReportOptions>();
  if (Status loaded = settings->LoadOptions((adminDir + report + ".cfg").c_str(), report, options); !loaded) {
    if (failure) *failure = loaded;
    return TallyResult::kBadSettings;
  }
  SetLocale(&settings->Locale);

  ReportLock own(adminDir, report);
  if (!own.bTake("tally")) {
    notes.Warn("%s: the report is being tallied already\n", report);
    return TallyResult::kBusy;
  }

  RunNote record(adminDir);
  // What tallies killed before their end left: temporary pages (in the
  // report's directory and those of its periods) and results.
  RemoveDeadTemporaries(adminDir);
  RemoveDeadTemporariesBelow(settings->Paths.HTMLDir);

  RunPages run{pages, options, settings.get(), std::string(settings->Paths.HTMLDir) + "Full" + sep + "update.html",
               std::string(settings->Paths.CGIURL) + "vscgi." + options->CGIExt + "?base=status"};
  run.Progress(0, 0, FillText(kTextStarting, ""), run.statusURL);
  run.Frames(reportType, nullptr, 1);

  // The figures go into new files beside the result files, which stay as
  // they are until the tally has finished.
  const std::string newDir = adminDir + kNewResults + sep;
  FinishOrDropNewResults(*kind->files, newDir, adminDir);
  mkdir(newDir.c_str(), 0755);
  auto files = std::make_unique<AdminResultSet>(*kind->files, newDir.c_str(), 10, 1, 0);
  files->Clear();
  std::vector<LeftOut> leftOut;
  std::vector<std::string> undone;  // members whose killed analysis the tally undid

  Console console(notes);
  console.Line("    Loading reports...\n");
  std::vector<std::string> members = ChooseMembers(options, *settings, kind->memberType);
  PutRow(files->DirtCat(), "Ignore", "Full", 0);

  const size_t count = members.size();
  for (size_t j = 0; j < count; ++j) {
    const std::string& member = members[j];
    const std::string memberDir = dataDir + member + sep;
    std::string title;
    bool usable = bIsGoodReportName(member.c_str()) &&
                  kind->LoadTitle((memberDir + member + ".cfg").c_str(), member.c_str(), kind->memberType,
                                  options, title);
    if (!usable) {
      console.Break();
      notes.Say("        Error: Report %s has no usable settings; it is left out.\n", member.c_str());
      leftOut.push_back({member, "no usable settings"});
      continue;
    }
    const std::string rowName = member + " " + title;
    console.Tallying(title);
    long percent = static_cast<long>(static_cast<double>(j) / static_cast<double>(count) * 90 + 0.5) + 5;
    console.Percent(percent);
    run.Progress(0, static_cast<int>(percent), FillText(kTextTallying, title.c_str()), run.statusURL);

    // A member that is being analysed is waited for a while; the lock of
    // one whose holder is gone is taken over.
    ReportLock lock(memberDir, member);
    if (!lock.bTakeWithin(gMemberWait, "tally")) {
      console.Break();
      console.Line("        Error: Report is currently running.\n");
      leftOut.push_back({member, "being analysed"});
      continue;
    }
    if (gMemberHook) gMemberHook(member.c_str());
    // The temporary sets a tally killed while it read the member left.
    RemoveDeadTemporaries(memberDir, kWorkTemporaries);
    // A member whose last analysis was killed: the member's lock, taken
    // over from the dead engine, is the tally's now, so the analysis is
    // undone here as the engine's next run would undo it (reading the
    // member never does), and said so.
    KilledRun killed = UndoKilledRun(lock, memberDir, 0, "tally");
    if (killed == KilledRun::kFailed) {
      console.Break();
      notes.Say("        Error: Report %s: %s; it is left out.\n", member.c_str(), kInterrupted);
      leftOut.push_back({member, kInterrupted});
      continue;
    }
    if (killed == KilledRun::kUndone) undone.push_back(member);
    std::vector<MemberPeriod> periods;
    std::string damage = kind->Read(memberDir.c_str(), periods);
    if (!damage.empty()) {
      console.Break();
      notes.Say("        Error: Report %s: %s; it is left out.\n", member.c_str(), damage.c_str());
      leftOut.push_back({member, damage});
      continue;
    }
    for (const MemberPeriod& p : periods) AddPeriod(*files, *kind, rowName, p);
  }

  console.CloseTally();
  // A row that was not stored leaves the tally short: the result files stay
  // as the last finished tally left them, and the pages show those.
  StoreStatus writeStatus = files->FirstWriteStatus();
  files.reset();
  bool replaced =
      writeStatus.ok() && MarkComplete(newDir, leftOut) && PutInPlace(*kind->files, newDir, adminDir);
  if (!replaced) RemoveDirectory(newDir);
  files = std::make_unique<AdminResultSet>(*kind->files, adminDir.c_str(), 10, 1, 1);

  // The pages show the note of the results in place: this tally's, or the
  // last finished one's when this one's could not replace them.
  if (pages && pages->LeftOut) pages->LeftOut(TallyLeftOutNote(adminDir).c_str());

  console.Line("    Creating reports...\n");
  run.Progress(0, 95, FillText(kTextCreating, ""), run.statusURL);

  // The pages of every period: "Full" first, then the months newest first.
  if (DBAdminResult* periods = files->DirtCat()) {
    char c[kAdminNameBuffer];
    AdminTally t;
    std::vector<std::string> categories;
    for (int st = periods->bGetFirst("Ignore", c, &t); st == 0; st = periods->bGetNext(c, &t))
      categories.push_back(c);
    for (const std::string& cat : categories) {
      std::string dir = std::string(settings->Paths.HTMLDir) + cat;
      mkdir(dir.c_str(), options->Restrictive ? 0755 : 0777);
      std::string periodDir = dir + sep;
      // Pages go only into a real directory of the report: never through a
      // period directory, or a report directory, planted as a link.
      if (!bIsRealParentDirectory(dir.c_str()) || !bIsRealParentDirectory((periodDir + "x").c_str())) continue;
      std::string periodURL = std::string(settings->Paths.HTMLURL) + cat + "/";
      if (pages && pages->PeriodPages)
        pages->PeriodPages(reportType, specs, files.get(), cat.c_str(), periodDir.c_str(), periodURL.c_str(),
                           options, settings.get());
    }
  }
  console.Line("        100%\n");

  run.Frames(reportType, files->DirtCat(), 0);
  run.Progress(1, 100, FillText(kTextUpdateDone, ""), std::string(settings->Paths.HTMLURL) + "index.html");
  if (pages && pages->LeftOut) pages->LeftOut("");
  // Named whatever the console: a member left out is not a tally of it,
  // and one whose analysis was undone is tallied as it was before that.
  for (const std::string& m : undone)
    notes.Warn("%s: report %s: its interrupted analysis was undone; its last complete one is tallied\n", report,
               m.c_str());
  for (const LeftOut& l : leftOut)
    notes.Warn("%s: report %s is left out of the tally: %s\n", report, l.member.c_str(), l.why.c_str());
  if (!writeStatus.ok() || !replaced) {
    notes.Warn("%s: the results could not be written whole (store status %d); the last ones stay\n", report,
               writeStatus.code());
    return TallyResult::kNotStored;
  }
  // Members left out make a finished run all the same, whose pages name
  // them.
  record.status = leftOut.empty() ? 0 : kRunPartialStatus;
  return leftOut.empty() ? TallyResult::kDone : TallyResult::kLeftOut;
}

TallyResult RunSiteWideTally(ProgramOptions& options, const char* report, int reportType, Notes& notes,
                             Status* failure) {
  SetFileCreationMask(options);
  if (!bInitDBSubsystem(options.IndexBuffers, options.NodeSectors)) {
    notes.Warn("The database layer could not be started.\n");
    return TallyResult::kNoStart;
  }
  std::string dataDir = options.DataDir();
  if (!bInitVSR(1, dataDir.c_str(), options.Language)) {
    notes.Warn("Unable to open the language file [%s%s.dat].\n", dataDir.c_str(), options.Language);
    bShutdownDBSubsystem();
    return TallyResult::kNoStart;
  }
  ReportSpecs specs;
  TallyResult result = TallySiteWideReport(reportType, &specs, report, &options, notes, gPages, failure);
  ShutdownVSR();
  bShutdownDBSubsystem();
  return result;
}

std::string TallyLeftOutNote(const std::string& adminDir) {
  std::string text;
  int fd = open((adminDir + kLeftOutFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return "";
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buffer[4096];
    ssize_t n;
    while (text.size() < kLeftOutMost && (n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  }
  close(fd);
  if (text.size() > kLeftOutMost) text.resize(kLeftOutMost);
  std::string note;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t tab = line.find('\t');
    if (line.empty()) continue;
    const std::string member = line.substr(0, tab);
    note += (note.empty() ? "" : "; ") + member;
    if (tab != std::string::npos) note += " (" + line.substr(tab + 1) + ")";
  }
  return note.empty() ? note : "Left out of these figures: " + note + ".";
}

void SetAdminTallyMemberWait(double seconds) { gMemberWait = seconds; }
void SetAdminTallyMemberHook(void (*hook)(const char* member)) { gMemberHook = hook; }

namespace {

void ProcessReports(int reportType, ReportSpecs* specs, const char* report, int mode, ProgramOptions* options,
                    int verbose, long start, long show, const char* category, const char* kind, int format) {
  if (mode == 0) {
    NoNotes silent;
    // The entry points return nothing: the pages and the notes tell how the
    // tally went.
    (void)TallySiteWideReport(reportType, specs, report, options, verbose && gConsole ? *gConsole : silent, gPages);
    return;
  }
  if (gPages && gPages->Show)
    gPages->Show(reportType, specs, report, mode, options, verbose, start, show, category, kind, format);
}

}  // namespace

void AdminProcessWebReports(ReportSpecs* specs, const char* report, int mode, ProgramOptions* options, int verbose,
                            long start, long show, const char* category, const char* kind, int format) {
  ProcessReports(kSiteWebReport, specs, report, mode, options, verbose, start, show, category, kind, format);
}

void AdminProcessProxyReports(ReportSpecs* specs, const char* report, int mode, ProgramOptions* options,
                              int verbose, long start, long show, const char* category, const char* kind,
                              int format) {
  ProcessReports(kSiteProxyReport, specs, report, mode, options, verbose, start, show, category, kind, format);
}

void AdminProcessFTPReports(ReportSpecs* specs, const char* report, int mode, ProgramOptions* options, int verbose,
                            long start, long show, const char* category, const char* kind, int format) {
  ProcessReports(kSiteFTPReport, specs, report, mode, options, verbose, start, show, category, kind, format);
}

const AdminFileTable* pAdminFileTable(int reportType) {
  const TallyKind* kind = pTallyKind(reportType);
  return kind ? kind->files : nullptr;
}

SiteWideEntry pSiteWideEntry(int reportType) {
  switch (reportType) {
    case kSiteWebReport: return AdminProcessWebReports;
    case kSiteProxyReport: return AdminProcessProxyReports;
    case kSiteFTPReport: return AdminProcessFTPReports;
    default: return nullptr;
  }
}
