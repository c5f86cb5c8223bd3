#include "analysis/ingest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/ingestftp.h"
#include "analysis/ingestkind.h"
#include "analysis/ingestpages.h"
#include "analysis/ingestproxy.h"
#include "runs/runbackup.h"
#include "analysis/ingestweb.h"
#include "analysis/openvisits.h"
#include "install/config.h"
#include "install/domains.h"
#include "install/langids.h"
#include "install/vsr.h"
#include "logs/logfile.h"
#include "logs/logtypes.h"
#include "options/optionkit.h"
#include "options/pagetext.h"
#include "runs/reportupdate.h"
#include "runs/runstate.h"
#include "store/isam.h"
#include "traffic/textids.h"
#include "util/dates.h"
#include "util/escape.h"
#include "util/helpers.h"
#include "util/safefile.h"

namespace {

using namespace ingest;

// ------------------------------------------------------- the shared routine

std::string DataDirOf(const ProgramOptions& o, const char* report) {
  return std::string(o.InstallDir) + "data" + o.PathSeparator + report + o.PathSeparator;
}

template <class K>
class Analysis {
 public:
  using DB = typename K::DB;
  using Visit = typename K::Visit;
  using Totals = typename K::Totals;
  using Traffic = typename K::Traffic;

  // rebuild: the stored summaries were deleted before the run (see Run),
  // and the run makes them again from every visit the database holds.
  Analysis(DB& db, typename K::Settings& settings, const std::string& dataDir, Notes& notes, bool afresh,
           bool rebuild)
      : db_(db), settings_(settings), dataDir_(dataDir), notes_(notes), afresh_(afresh), rebuild_(rebuild) {
    long minutes = settings.*K::kThreshold;
    threshold_ = static_cast<int>((minutes > 0 ? minutes : 30) * 60);
    storedOpen_ = db.lOpenCount() != 0;
    // The stored open visits are read in one walk, as the run would look
    // up most of them by their visitors (the file does not change before
    // the run's end); should the walk fail, each is looked up.
    if (storedOpen_ && db.iReadOpen(storedBefore_) == 0) {
      openBefore_.reserve(storedBefore_.size());
      for (const TrafficDB::StoredOpen& o : storedBefore_) openBefore_.emplace(o.key, o.visitID);
      openBeforeRead_ = true;
    } else {
      storedBefore_.clear();
    }
    // The hours and days of the week (and the browsers and platforms of
    // the web) are tallied as the visits close, and need no walk of the
    // visits and views at the end. A rebuild walks them all anyway: the
    // visits this run closes are only part of what the summaries hold.
    if (!rebuild_) times_ = K::NewRunTimes(db, settings);
  }

  void ReadLogs() {
    for (long i = 0; i < settings_.logs.Count; ++i) {
      long count = 0;
      udtOptionPair* files = pExpandLogFile(&settings_.logs.Items[i], count);
      for (long j = 0; j < count; ++j) ReadLog(files[j].text, static_cast<int>(files[j].type));
      std::free(files);
    }
  }

  // Writes what the run kept in memory, refreshes the stored summaries of
  // the periods it touched and marks them clean. A rebuild refreshes every
  // period the database holds, also when the run read no line.
  void Finish() {
    StoreOpenVisits();
    for (auto& [date, t] : traffic_) {
      t.Date = date;
      db_.SetTraffic(&t);
    }
    if (rebuild_) AddStoredPeriods();
    if (categories_.empty()) return;
    // A run that started afresh wrote every visit the database holds, and
    // a rebuild's summaries start empty: the refresh takes every visit,
    // without a dirty set to look each one up in.
    if (afresh_ || rebuild_) db_.AllDirty = 1;
    categories_.insert("Full");
    std::vector<const char*> periods;
    for (const std::string& c : categories_) periods.push_back(c.c_str());
    if (times_ && times_->bKept())
      times_->Write();
    else
      K::RefreshTimes(db_, settings_, periods);
    if (rebuild_ && !afresh_) RecountFull();
    for (const std::string& c : categories_) {
      Totals& t = totals_[c];
      K::Refresh(db_, settings_, times_.get(), c.c_str(), t);
      Cut(t.Category, sizeof t.Category, c.c_str());
      db_.SetTotals(&t);
      if (c != "Full") db_.SetCategory(c.c_str(), 0);
    }
    db_.DeleteDirty = 1;
  }

  long Lines() const { return lines_; }

 private:
  void AddStoredPeriods() {
    std::unique_ptr<VSDBCategoryResult> periods(db_.pGetCategories(1, 3, 0));
    char category[21];
    for (int st = periods ? periods->bGetFirst(category) : 1; st == 0; st = periods->bGetNext(category))
      categories_.insert(category);
  }

  // The totals of all dates made again as the sum of the months': each
  // line and each visit was counted once in its month and once in "Full"
  // (CountTraffic, Hit), so that the sum leaves out what a removal of
  // months took from the database, which "Full" still counted.
  void RecountFull() {
    Totals sum;
    for (const std::string& c : categories_) {
      if (c == "Full") continue;
      const Totals& month = TotalsOf(c);
      sum.Hits += month.Hits;
      AddBytes(sum.MB, sum.Bytes, month.MB * kMiB + month.Bytes);
      sum.*K::kTotals.views += month.*K::kTotals.views;
      sum.*K::kTotals.visits += month.*K::kTotals.visits;
      if (month.StartDate &&
          (!sum.StartDate || Earlier(month.StartDate, month.StartTime, sum.StartDate, sum.StartTime)))
        sum.StartDate = month.StartDate, sum.StartTime = month.StartTime;
      if (Earlier(sum.EndDate, sum.EndTime, month.EndDate, month.EndTime))
        sum.EndDate = month.EndDate, sum.EndTime = month.EndTime;
      K::AddPeriodHits(sum, month);
    }
    TotalsOf("Full") = sum;
  }

  void ReadLog(const char* path, int type) {
    char name[32];
    // A device or a pipe never ends (a log of "/dev/zero" would be read
    // for ever, holding the report): only a regular file is a log.
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
      notes_.Warn("    %s: not a regular file (a device, a pipe or a directory); skipped\n", path);
      return;
    }
    if (type == 0) {
      DummyLogFile probe;
      probe.SetMode(K::kType);
      if (!probe.bOpen(path, '/', 1)) return;
      type = probe.iAutoDetect(dataDir_.c_str(), '/', 100);
      if (type <= 0) {
        notes_.Say("    %s: the type of this log was not recognised\n", path);
        return;
      }
    }
    std::unique_ptr<LogFile> log(pGetNewLogPointer(name, type));
    if (!log) return;
    log->SetMode(K::kType);
    if (!log->bOpen(path, '/', 0)) {
      notes_.Say("    %s: cannot be read\n", path);
      return;
    }
    // Its position is stored once it is read (see SaveAhead).
    if (!logOpened_) db_.SaveAhead(db_.Kind()->logFile);
    logOpened_ = true;
    // The log is known by its first bytes; a log that has grown since the
    // last run begins with what it was and goes on where that run stopped.
    char identity[601] = {};
    log->Identify(identity);
    int storedType = type;
    TrafficDB::LogPositions at;
    db_.iGetLogPositions(identity, storedType, at);
    // A position stored in 32 bits kept only its low half: a log past
    // 4 GiB goes on from the last place of that half it has reached.
    if (!at.wide && !log->Gzip) {
      constexpr long kHalf = 1L << 32;
      long size = log->lGetSize();
      if (size >= kHalf && at.position >= 0) at.position += (size - at.position) / kHalf * kHalf;
    }
    if (at.position > 0 && !log->bReaches(at.position)) at = {};  // a new log under the old name
    if (at.position > 0) {
      // The header lines that say what the fields are, read again first.
      if (at.field >= 0 && log->bNeedsFieldPositon()) {
        log->SetFieldPosition(at.field);
        log->ParseW3CFormat();
      }
      if (at.date >= 0 && log->bNeedsDatePositon()) {
        log->SetDatePosition(at.date);
        log->ParseW3CDate();
      }
      log->SetPosition(at.position);
      if (log->bIsThreeFiles()) {
        log->SetReferrerPosition(at.referrer);
        log->SetAgentPosition(at.agent);
      }
    }
    notes_.Say("    Reading %s...\n", path);
    LogEntry entry;
    long before = lines_;
    while (!log->bEOF()) {
      if (log->bParseLine(&entry) != 1) continue;
      if (settings_.StartDate && entry.Date < settings_.StartDate) continue;
      if (settings_.EndDate && entry.Date > settings_.EndDate) continue;
      Hit(entry);
    }
    at.position = log->lGetPosition();
    at.referrer = log->lGetReferrerPosition();
    at.agent = log->lGetAgentPosition();
    at.field = log->lGetFieldPosition();
    at.date = log->lGetDatePosition();
    db_.SetLogPositions(identity, type, at);
    notes_.Say("        %ld entries\n", lines_ - before);
  }

  Totals& TotalsOf(const std::string& category) {
    auto it = totals_.find(category);
    if (it != totals_.end()) return it->second;
    Totals& t = totals_[category];
    db_.GetTotals(category.c_str(), &t);
    return t;
  }

  // The period of a line, and its totals: mostly the period of the line
  // before, which is then neither looked up nor announced again.
  void EnterPeriod(const char* category) {
    if (period_ && periodName_ == category) return;
    if (!categories_.count(category)) {
      categories_.insert(category);
      db_.SetCategory(category, 1);
    }
    periodName_ = category;
    period_ = &TotalsOf(periodName_);
    if (!full_) full_ = &TotalsOf("Full");
  }

  // A visit record's fields before its texts (every record names its host
  // first): all that the store keeps of it and all that a run sets, the
  // texts being filled from the ids only when a record is read for display.
  static constexpr size_t kVisitHead = offsetof(Visit, Host);
  using VisitHead = std::array<unsigned char, kVisitHead>;

  // A visit under way: the record as it stands (written when the visit
  // closes or the run ends), its last moment and whether this run has put
  // it in the dirty set yet. The record is kept as its fields before its
  // texts, a tenth of it: a log with a new visitor on every line has
  // thousands of visits under way, and each whole record was fresh memory
  // whose first touch cost page faults. A line works on it in a whole
  // record of the run's (visit_), whose texts stay empty.
  struct Open {
    VisitHead v;
    VisitorKey key;  // the visitor's ids
    long moment;
    bool dirty;
    bool stored;  // an earlier run stored it; else its id is new
    typename K::RunTimes::Held held{};  // its views, while the run tallies them
  };
  using OpenTable = OpenVisitTable<Open>;

  static long Moment(long date, long time) { return date * 86400 + time; }

  // Closes the visits whose last view lies more than the threshold before
  // now, oldest first, as the store's open-visit walk does. Each open visit
  // is in the queue once, under a moment no later than its last view's: one
  // whose visit has moved on since goes back in under its last moment, so
  // that the visits still close in the order of their last moments.
  void CloseBefore(long now) {
    while (!byTime_.empty() && byTime_.top().moment + threshold_ < now) {
      Due due = byTime_.top();
      byTime_.pop();
      if (!open_.bHolds(due.at)) continue;
      Open& o = open_[due.at];
      if (o.moment != due.moment) {
        byTime_.push({o.moment, due.key, due.at});
        continue;
      }
      open_.PrefetchSlot(due.at);  // at hand for the Erase once the visit is written
      Close(o);
      open_.Erase(due.at);
    }
    // The visit due next closes at one of the next lines, mostly: its
    // entry is fetched meanwhile.
    if (!byTime_.empty()) open_.Prefetch(byTime_.top().at);
  }

  static void Expand(const VisitHead& head, Visit& v) { std::memcpy(static_cast<void*>(&v), head.data(), kVisitHead); }
  static void Keep(const Visit& v, VisitHead& head) { std::memcpy(head.data(), static_cast<const void*>(&v), kVisitHead); }

  // A visit as it stands, complete: written and tallied. One of an id the
  // counter gave this run is added without looking for it first.
  void Close(Open& o) {
    // Its views held for the tallies, written minutes of log ago, are
    // fetched while the visit is written.
    if (times_) times_->Prefetch(o.held);
    Visit& v = *closing_;
    Expand(o.v, v);
    if (o.stored)
      K::Put(db_, &v);
    else
      K::Add(db_, &v);
    if (times_) times_->Close(o.held, v);
  }

  // The visit a run before this one left open for the visitor, unless it
  // has timed out by now.
  bool bOpenedBefore(const VisitorKey& key, long now, Visit& v) {
    if (!storedOpen_) return false;
    long id = -1;
    if (!openBeforeRead_) {
      id = K::GetOpen(db_, key);
    } else {
      auto k = K::OpenKey(key);
      auto it = openBefore_.find(TrafficDB::OpenKeyOf(db_.Kind()->openKeyCount, k.data()));
      if (it != openBefore_.end()) id = it->second;
    }
    if (id < 0 || K::Get(db_, id, &v) != 0) return false;
    const auto& f = K::kRecord;
    return Moment(v.*f.lastDate, v.*f.lastTime) + threshold_ >= now;
  }

  void Hit(LogEntry& e) {
    if (++lines_ == 1) SaveAhead(false);
    EnterPeriod(e.Category);
    CountTraffic(e);
    if (!K::bIsView(e)) return;
    if (!viewSeen_) SaveAhead(true);
    const auto& f = K::kRecord;
    long now = Moment(e.Date, e.Time);
    if (now > last_) last_ = now, lastDate_ = e.Date, lastTime_ = e.Time;
    typename K::Line line;
    visitor_.Clear();
    K::Visitor(settings_, browserNames_, e, line, visitor_);
    uint64_t hash = OpenTable::Hash(visitor_.key);
    // A visitor with a visit under way is known by its texts; the ids of
    // host and browser are looked up only for one without.
    uint32_t at = open_.Find(visitor_.key, hash);
    VisitorKey key = at != OpenTable::kNone ? open_[at].key : K::VisitorIDs(db_, e, line);
    K::Texts(db_, e, line);
    CloseBefore(now);
    if (at != OpenTable::kNone && !open_.bHolds(at)) at = OpenTable::kNone;  // it closed just now
    Visit& v = *visit_;
    if (at == OpenTable::kNone) {
      Open o;
      o.key = key;
      bool fresh = !bOpenedBefore(key, now, v);
      o.dirty = false;
      o.stored = !fresh;
      if (fresh) {
        Zero(&v);
        v.*f.id = K::NextVisitID(db_);
        v.*f.lastView = -1;
        v.*f.firstDate = e.Date, v.*f.firstTime = e.Time, v.*f.firstDOW = e.DayOfWeek;
        Cut(v.*f.firstCategory, 11, e.Category);
        K::StartVisit(db_, settings_, e, line, key, v);
        ++(period_->*K::kTotals.visits);
        ++(full_->*K::kTotals.visits);
        // A new visit: the stored summaries hold none of it.
        if (!afresh_ && !rebuild_) K::SetDirty(db_, v, 0);
        o.dirty = true;
      } else if (times_) {
        // A visit of an earlier run taken up again: its tally of the hours
        // and days starts from the views that run stored.
        times_->HoldStored(o.held, v);
      }
      Keep(v, o.v);
      at = open_.Insert(visitor_.key, hash, std::move(o));
      byTime_.push({now, key, at});
    } else {
      Expand(open_[at].v, v);
    }
    Open& o = open_[at];
    if (!o.dirty) {
      // Left open by an earlier run: the stored summaries hold its views
      // so far, and the refresh counts only those after them.
      K::SetDirty(db_, v, v.*f.count);
      o.dirty = true;
    }
    long viewID = K::NextViewID(db_);
    K::AddView(db_, e, line, viewID, v, [this, &o](const auto& view) {
      if (times_) times_->Hold(o.held, view);
    });
    v.*f.lastView = viewID;
    ++(v.*f.count);
    v.*f.lastDate = e.Date, v.*f.lastTime = e.Time, v.*f.lastDOW = e.DayOfWeek;
    if (std::strcmp(v.*f.firstCategory, e.Category) == 0)
      (v.*f.lastCategory)[0] = 0;
    else
      Cut(v.*f.lastCategory, 11, e.Category);
    v.*f.duration = lGetDateDifference(v.*f.firstDate, v.*f.firstTime, e.Date, e.Time);
    Keep(v, o.v);
    o.moment = now;
    ++(period_->*K::kTotals.views);
    ++(full_->*K::kTotals.views);
  }

  // The visits still open are written, and the store's open visits made
  // what they would be had each line closed and opened them there: the
  // visits of earlier runs that timed out by the last line close, the open
  // ones of this run are stored with their last moment.
  void StoreOpenVisits() {
    if (last_ == 0) return;
    const bool cleared = ClearStoredOpen();
    if (!cleared) K::CloseOpen(db_, lastDate_, lastTime_, threshold_);
    // The store holds no open visit for a visitor the walk at the start did
    // not find (nothing stores one before this), nor any at all once
    // cleared: such a visit is added without a look for the visitor first.
    const bool known = !storedOpen_ || openBeforeRead_;
    std::unordered_set<std::array<uint32_t, 3>, OpenKeyHash> written;
    if (cleared) written.reserve(open_.Size());
    open_.ForEach([this, known, cleared, &written](uint32_t, Open& o) {
      Close(o);
      const Visit& v = *closing_;
      std::array<long, 3> k = K::OpenKey(o.key);
      auto stored = TrafficDB::OpenKeyOf(db_.Kind()->openKeyCount, k.data());
      if (cleared) written.insert(stored);
      if (cleared || (known && !openBefore_.count(stored)))
        db_.AddOpen(k.data(), v.*K::kRecord.id, v.*K::kRecord.lastDate, v.*K::kRecord.lastTime);
      else
        K::SetOpen(db_, o.key, v.*K::kRecord.id, v.*K::kRecord.lastDate, v.*K::kRecord.lastTime);
    });
    // The stored visits still open that this run did not take up go back
    // as they were.
    if (cleared)
      for (const TrafficDB::StoredOpen& s : storedBefore_) {
        if (TrafficDB::bOpenCloses(lastDate_, lastTime_, threshold_, s.date, s.time) || written.count(s.key))
          continue;
        std::array<long, 3> k{s.key[0], s.key[1], s.key[2]};
        db_.AddOpen(k.data(), s.visitID, s.date, s.time);
      }
    open_.Clear();
    byTime_ = {};
  }

  // When most of the stored open visits time out by the last line, the
  // file is cleared in one go and the few left written back, rather than
  // each closed one deleted with its two index entries. The walk at the
  // start read them all, and nothing changes the file before this.
  bool ClearStoredOpen() {
    if (!openBeforeRead_ || storedBefore_.empty() || db_.lOpenCount() != static_cast<long>(storedBefore_.size()))
      return false;
    size_t closing = 0;
    for (const TrafficDB::StoredOpen& s : storedBefore_)
      closing += TrafficDB::bOpenCloses(lastDate_, lastTime_, threshold_, s.date, s.time);
    if (closing * 2 <= storedBefore_.size()) return false;
    return db_.iClearOpen() == 0;
  }

  // Where the run saves each file just before its first change, the files
  // that only its end writes would be saved there, the run waiting for the
  // disk at its end; their savings begin as soon as their writes are sure
  // instead, beside the run, while the lines are read: the log positions
  // with the first log opened, the totals and the days' traffic with the
  // first line, the open visits and the summaries with the first view.
  void SaveAhead(bool view) {
    const TrafficKind* kind = db_.Kind();
    if (!view) {
      db_.SaveAhead(kind->totalFile);
      db_.SaveAhead("traffic");
      return;
    }
    viewSeen_ = true;
    db_.SaveAhead(kind->openFile);
    for (const char* name : K::EndSummaries(settings_)) db_.SaveAhead(name);
  }

  void CountTraffic(const LogEntry& e) {
    auto it = traffic_.find(e.Date);
    if (it == traffic_.end()) {
      it = traffic_.emplace(e.Date, Traffic{}).first;
      db_.GetTraffic(e.Date, &it->second);
    }
    Traffic& day = it->second;
    AddBytes(day.MB, day.Bytes, e.Bytes);
    K::DayHit(day, e);
    for (Totals* t : {period_, full_}) {
      ++t->Hits;
      AddBytes(t->MB, t->Bytes, e.Bytes);
      if (!t->StartDate || Earlier(e.Date, e.Time, t->StartDate, t->StartTime))
        t->StartDate = e.Date, t->StartTime = e.Time;
      if (Earlier(t->EndDate, t->EndTime, e.Date, e.Time)) t->EndDate = e.Date, t->EndTime = e.Time;
      K::PeriodHit(*t, e);
    }
  }

  DB& db_;
  typename K::Settings& settings_;
  std::string dataDir_;
  Notes& notes_;
  bool afresh_;  // the database was empty when the run began
  bool rebuild_;  // the stored summaries and the totals of all dates are made again
  int threshold_;
  long lines_ = 0;
  std::set<std::string> categories_;
  std::map<std::string, Totals> totals_;  // its entries stay where they are
  std::string periodName_;                // the period of the last line
  Totals* period_ = nullptr;              // ... and its totals
  Totals* full_ = nullptr;                // the totals of "Full"
  std::map<long, Traffic> traffic_;
  OpenTable open_;
  // Whole records for a line's visit and for one being closed; their texts
  // stay empty.
  std::unique_ptr<Visit> visit_ = std::make_unique<Visit>(), closing_ = std::make_unique<Visit>();
  VisitorText visitor_;  // the texts of the line's visitor
  // The open visits by moment, earliest first: a queue that each new visit
  // adds to, rather than an ordered set that each view of a visit changes.
  // A visit's entry keeps the moment it went in under until it comes up.
  struct Due {
    long moment;
    VisitorKey key;
    uint32_t at;  // where its visit lies in the open table
    bool operator>(const Due& o) const {
      if (moment != o.moment) return moment > o.moment;
      if (key[0] != o.key[0]) return key[0] > o.key[0];
      return key[1] > o.key[1];
    }
  };
  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> byTime_;
  bool storedOpen_ = false;  // the store held open visits when the run began
  // ... and those visits by their visitor keys, once read.
  struct OpenKeyHash {
    size_t operator()(const std::array<uint32_t, 3>& k) const {
      uint64_t h = (uint64_t{k[0]} << 32 | k[1]) * 0x9E3779B97F4A7C15ull ^ k[2];
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };
  std::unordered_map<std::array<uint32_t, 3>, long, OpenKeyHash> openBefore_;
  bool openBeforeRead_ = false;
  std::vector<TrafficDB::StoredOpen> storedBefore_;  // ... as the walk read them
  BrowserNames browserNames_;
  std::unique_ptr<typename K::RunTimes> times_;  // the summaries tallied as visits close
  long last_ = 0, lastDate_ = 0, lastTime_ = 0;  // the latest view of the run
  bool logOpened_ = false, viewSeen_ = false;    // ... for SaveAhead
};

// ------------------------------------------------------------- start page

std::string PrintedMoment(long date, long time) {
  if (!date) return "-";
  int d, m, y;
  ConvertFromJulianDate(date, d, m, y);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02ld:%02ld:%02ld", y, m, d, time / 3600, time / 60 % 60, time % 60);
  return text;
}

// The rows of the report's pages: the totals of every period the database
// holds.
template <class K>
std::vector<PeriodTotalsRow> PageRows(typename K::DB& db) {
  std::vector<PeriodTotalsRow> rows;
  std::unique_ptr<VSDBCategoryResult> periods(db.pGetCategories(1, 3, 0));
  char category[21];
  for (int st = periods ? periods->bGetFirst(category) : 1; st == 0; st = periods->bGetNext(category)) {
    typename K::Totals t;
    if (db.GetTotals(category, &t) != 0) continue;
    char numbers[200];
    std::snprintf(numbers, sizeof numbers, "<TD>%ld</TD><TD>%ld</TD><TD>%ld</TD><TD>%lld</TD>", t.Hits,
                  t.*K::kTotals.views, t.*K::kTotals.visits, static_cast<long long>(t.MB) * kMiB + t.Bytes);
    rows.push_back({category, numbers + ("<TD>" + PrintedMoment(t.StartDate, t.StartTime) + "</TD><TD>" +
                                         PrintedMoment(t.EndDate, t.EndTime) + "</TD>")});
  }
  return rows;
}

// Whether the report's pending-rebuild file names a stored summary to make
// again: a change of the summary switches names those turned on, a removal
// of months every one. The file alone (a new title) asks only for the
// pages, which every run writes.
template <class Mask>
bool bRebuildAsked(const std::string& dataDir) {
  if (!bPendingExists(dataDir.c_str())) return false;
  Mask pending;
  ReadPending(dataDir.c_str(), pending);
  char text[100] = {};
  pending.Save(text);
  return std::strchr(text, '1') != nullptr;
}

template <class K>
void WritePages(ProgramOptions& options, const char* report, typename K::Settings& settings,
                const std::vector<PeriodTotalsRow>& rows) {
  WriteAnalysedReportPages<typename K::Description>(options, report, settings, rows);
}

// One run of a kind: the settings, the lock, the backup, the analysis, the
// commit and the start page.
template <class K>
int Run(ProgramOptions& options, const IngestRequest& rq) {
  NoNotes silent;
  Notes& notes = rq.notes ? *rq.notes : silent;
  std::string dataDir = DataDirOf(options, rq.report);
  struct stat st;
  std::string settingsPath = dataDir + rq.report + ".cfg";
  if (stat(settingsPath.c_str(), &st) != 0) {
    notes.Warn("%s: no such report settings\n", settingsPath.c_str());
    return INGEST_FAILED;
  }
  typename K::Settings settings;
  if (Status loaded = settings.LoadOptions(settingsPath.c_str(), rq.report, &options); !loaded) {
    if (rq.failure) *rq.failure = loaded;
    return INGEST_FAILED;
  }

  ReportLock lock(dataDir, rq.report);
  if (!lock.bTake()) {
    notes.Warn("%s: the report is being analysed or tallied\n", rq.report);
    return INGEST_LOCKED;
  }
  // A report removed while this run waited for it is not analysed.
  if (!bReportStillListed(options.DataDir(), rq.report)) {
    notes.Warn("%s: the report is no longer in the list of reports\n", rq.report);
    return INGEST_FAILED;
  }
  NoteRunBegun(dataDir);
  // What runs killed before their end left: temporary pages, settings and
  // log samples, and the store's temporary sets.
  RemoveDeadTemporaries(dataDir);
  RemoveDeadTemporaries(std::string(options.HTMLDir) + rq.report);
  RunBackup backup(dataDir);
  if (!backup.bRecover() || !backup.bSave(rq.clobber)) {
    notes.Warn("%s: the database could not be saved before the run\n", rq.report);
    return INGEST_FAILED;
  }
  SetLocale(&settings.Locale);
  // Read under the lock, which every writer of the file holds; a run that
  // starts afresh makes everything anyway.
  using Mask = decltype(settings.ReportMask);
  const bool pending = bPendingExists(dataDir.c_str()) != 0;
  const bool rebuild = !rq.clobber && bRebuildAsked<Mask>(dataDir);
  // A window that asked for this run shows how it goes.
  WriteReportProgress(options, settings.Paths, false, 0, LangText(kTextUpdateStarting).c_str());
  long lines = 0;
  std::vector<PeriodTotalsRow> rows;
  int writeStatus = 0;
  // The saved files make the run durable, so the store need not flush its
  // commits, nor each file as it closes: all of them are flushed at once
  // before the saved files are dropped. A run that goes on from the
  // database saved only the heads of its files: the state they name stays
  // whole beneath the run's writes.
  ISAMBulkWrites(rq.bulkWrites);
  ISAMKeepOpenedState(!rq.clobber);
  {
    typename K::DB db(dataDir.c_str(), 0, 0);
    // The stored summaries to be made again go first (saved with the rest
    // of the database should the run fail), so that the refresh at the end
    // starts them empty, as a run that starts afresh does.
    if (rebuild) {
      Mask none;
      none.AllOff();
      db.Clear(1, &none, 0);
    }
    // The dirty sets are deleted at the end of the run: those the refresh
    // does not read are never written, nor their files made.
    db.HoldDirtySets();
    Analysis<K> analysis(db, settings, dataDir, notes, rq.clobber, rebuild);
    analysis.ReadLogs();
    analysis.Finish();
    lines = analysis.Lines();
    // Read before the close, which commits exactly this; the page is
    // written only once the run has committed.
    rows = PageRows<K>(db);
    // The close writes what the last commits left: a close that failed is
    // a run that failed, as a write that failed is.
    int closed = db.Cleanup();
    db.NoOpen = 1;
    writeStatus = db.WriteStatus.ok() ? closed : db.WriteStatus.code();
  }
  // What is not on the disk must not outlive the saved files.
  int flushed = ISAMFlushWrites();
  if (writeStatus == 0) writeStatus = flushed;
  ISAMBulkWrites(false);
  ISAMKeepOpenedState(false);
  // A write that failed lost what the store had not committed yet: the run
  // is not taken, and the database goes back to where the last run left it.
  // A report removed meanwhile (by something that did not wait for this
  // run's lock) keeps nothing of the run either.
  bool listed = writeStatus != 0 || bReportStillListed(options.DataDir(), rq.report);
  if (writeStatus != 0)
    notes.Warn("%s: the database could not be written (store status %d); the run is undone\n", rq.report,
               writeStatus);
  else if (!listed)
    notes.Warn("%s: the report was removed; the run is undone\n", rq.report);
  if (writeStatus != 0 || !listed) {
    if (!backup.bRollBack())
      notes.Warn("%s: the database could not be put back; the next run puts it back\n", rq.report);
    return INGEST_FAILED;
  }
  backup.Commit();
  // What was asked is done: a run killed before this line leaves the file,
  // and the next run does it again.
  if (pending) unlink(PendingPath(dataDir.c_str()).c_str());
  notes.Say("    %ld log entries analysed\n", lines);
  WritePages<K>(options, rq.report, settings, rows);
  // The saved files the commit renamed away were dropped meanwhile.
  backup.EndCommit();
  // Held until the pages are written: a removal that waited for the run
  // must not find them being made in the tree it deletes.
  lock.Release();
  return INGEST_OK;
}

// The kinds a run knows, by report type.
struct KindEntry {
  int type;
  int (*run)(ProgramOptions&, const IngestRequest&);
};

const KindEntry kKinds[] = {
    {WebKind::kType, Run<WebKind>},
    {ProxyKind::kType, Run<ProxyKind>},
    {FTPKind::kType, Run<FTPKind>},
};

const KindEntry* KindOf(int type) {
  for (const KindEntry& k : kKinds)
    if (k.type == type) return &k;
  return nullptr;
}

}  // namespace

int iAnalyseReport(ProgramOptions& options, const IngestRequest& request) {
  const KindEntry* kind = KindOf(request.type);
  if (!kind) return INGEST_FAILED;
  return kind->run(options, request);
}

