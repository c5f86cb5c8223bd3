// The filtered queries of the FTP database.
//
// Every query walks one category, resolves the texts its filter compares,
// reads the row of the record's key, adds to it, and writes it back when
// the record passed the filter. With dirty-only set it adds only the dirty
// sessions, and what an earlier tally counted of a session (its first
// Adjustment downloads, and the session itself) is not counted again, so
// that a refreshed summary equals one rebuilt from scratch.
#include <cstring>

#include "ftp/ftpdb.h"
#include "ftp/ftpfilter.h"
#include "ftp/ftpresult.h"
#include "traffic/chainquery.h"
#include "traffic/firstviewquery.h"
#include "traffic/trafficquery.h"
#include "util/dates.h"

namespace {

// Rows of one key, or two for the shared tallies' view keys.
using FTPRowCache = QueryRowCache<DBFTPResult, FTPTally, 2>;

enum DownloadRule { kTimes, kDayOfWeek, kDates, kServerPerf, kFileDelivery, kFiles, kDirectories };

using FTPFilterUse = FilterUse<FTPFilter, FTPIDMask, &FTPFilter::bHasDownloadLevelFilter>;

long DownloadKey(int rule, const DBFTPDownload& d) {
  switch (rule) {
    case kTimes:
    case kServerPerf: return HourKey(d.Time);
    case kDayOfWeek: return d.DayOfWeek;
    case kDates: return d.Date;
    case kFileDelivery:
    case kFiles: return d.FileID;
    default: return d.DirectoryID;
  }
}

// The downloads of a session, newest first, with their positions.
template <class Fn>
void WalkDownloads(FTPDB* db, const DBFTPSession& s, DBFTPDownload* d, Fn visit) {
  WalkVisitViews(kFTPVisitRecord, s, d, [db](long id, DBFTPDownload* x) { return db->GetDownload(id, x); },
                [&](DBFTPDownload& x, long k) { return visit(x, s.Downloads - k); });
}

// The FTP database as the shared tallies see it.
struct FTPChainOps {
  using Visit = DBFTPSession;
  using View = DBFTPDownload;
  using Tally = FTPTally;
  using Fields = ChainFields<Visit, View, Tally>;
  static constexpr Fields kFields{kFTPVisitRecord, kFTPTallyRow};

  FTPDB* db;
  const char* category;
  const FTPFilter* filter;
  const FTPFilterUse& use;

  int First(Visit* s, bool dirtyOnly) { return db->iGetFirstSession(s, category, VisitWalkPass(2, dirtyOnly)); }
  int FirstBegun(Visit* s, bool dirtyOnly) {
    return db->iGetFirstSession(s, category, VisitWalkPass(0, dirtyOnly));
  }
  int Next(Visit* s) { return db->iGetNextSession(s); }
  bool Dirty(const Visit& s, long& adjustment, int& hasUser) {
    hasUser = 0;
    return db->bIsDirtySession(s.SessionID, adjustment) != 0;
  }
  void ResolveVisit(Visit* s) {
    if (use.resolve) db->ResolveSession(s, const_cast<FTPIDMask*>(&use.mask));
  }
  void ResolveView(View* d) {
    if (use.resolve) db->ResolveDownload(d, const_cast<FTPIDMask*>(&use.mask));
  }
  void Chain(const Visit& s, View* d, ChainVisitor<View> visit) { WalkDownloads(db, s, d, visit); }
  bool MatchView(View* d, Visit* s) { return filter->bMatchDownload(d, s) != 0; }
  bool MatchVisit(Visit* s) { return filter->bMatchSession(s) != 0; }
  void Add(Tally& t, const Visit* s, int mode, const View* d) { t.TallySession(s, mode, d); }
};

}  // namespace

std::unique_ptr<DBFTPResult> FTPDB::pNewResult(long rowLimit, const char* stem, int nameSort, int sort, int stored) {
  return NewTallyResult<DBFTPResult>(DataDir, Mode == 1, rowLimit, stem, nameSort, 1, sort, stored, &WriteStatus);
}

// ---------------------------------------------------------------- one row per session key

std::unique_ptr<DBFTPResult> FTPDB::pSessionKeyQuery(long rowLimit, const char* category, FTPFilter* filter, int sort,
                                                     int dirtyOnly, int stored, const char* stem,
                                                     long DBFTPSession::*keyField) {
  auto r = pNewResult(rowLimit, stem, sort, sort, stored);
  // A read-only database has no dirty sessions: a dirty-only call is the
  // stored summary as it is.
  if (dirtyOnly && Mode == 1 && !AllDirty) return r;
  QueryScope scope(category);
  FTPRowCache rows(r.get(), scope.Category());
  FTPFilterUse use(filter);
  FTPChainOps ops{this, category, filter, use};
  bool users = keyField == &DBFTPSession::UserID;
  ChainCounts n = TallyByVisitKey(
      ops, FTPChainOps::kFields, scope, rows, dirtyOnly != 0, use.viewLevel,
      [keyField](const DBFTPSession& s) { return s.*keyField; },
      [users](const DBFTPSession& s) { return users && s.UserID == 0; }, [](int) { return true; });
  r->Count1 = n.visits;
  r->Count2 = n.views;
  return r;
}

std::unique_ptr<DBFTPResult> FTPDB::pGetFilteredUsers(long rowLimit, const char* category, FTPFilter* filter, int sort,
                                                      int dirtyOnly, int stored) {
  return pSessionKeyQuery(rowLimit, category, filter, sort, dirtyOnly, stored, "user", &DBFTPSession::UserID);
}
std::unique_ptr<DBFTPResult> FTPDB::pGetFilteredHosts(long rowLimit, const char* category, FTPFilter* filter, int sort,
                                                      int dirtyOnly, int stored) {
  return pSessionKeyQuery(rowLimit, category, filter, sort, dirtyOnly, stored, "host", &DBFTPSession::HostID);
}
std::unique_ptr<DBFTPResult> FTPDB::pGetFilteredDomains(long rowLimit, const char* category, FTPFilter* filter,
                                                        int sort, int dirtyOnly, int stored) {
  return pSessionKeyQuery(rowLimit, category, filter, sort, dirtyOnly, stored, "domain", &DBFTPSession::DomainID);
}

// ---------------------------------------------------------------- session durations

std::unique_ptr<DBFTPResult> FTPDB::pGetFilteredDurations(const char* category, FTPFilter* filter) {
  auto r = pNewResult(15, "duration", -1, kSortNone, 0);
  QueryScope scope(category);
  FTPRowCache rows(r.get(), scope.Category());
  FTPFilterUse use(filter);
  FTPChainOps ops{this, category, filter, use};
  long seconds = 0;
  r->Count1 = TallyByFirstView(
      ops, rows, false, use.viewLevel, [](const DBFTPSession& s) { return s.Duration; },
      [&seconds](FTPTally&, const DBFTPSession& s) { seconds += VisitSeconds(kFTPVisitRecord, s); });
  r->TotalSeconds = seconds;
  return r;
}

// ---------------------------------------------------------------- one row per download key

std::unique_ptr<DBFTPResult> FTPDB::pDownloadQuery(long rowLimit, const char* category, FTPFilter* filter, int sort,
                                                   int dirtyOnly, int stored, const char* stem, int rule) {
  auto r = pNewResult(rowLimit, stem, -1, sort, stored);
  QueryScope scope(category);
  if (rule == kDates && scope.Full()) return r;
  if (dirtyOnly && Mode == 1 && !AllDirty) return r;
  FTPRowCache rows(r.get(), scope.Category());
  FTPFilterUse use(filter);
  FTPChainOps ops{this, category, filter, use};
  ViewKeyRule how;
  how.visitRow = rule == kTimes ? ViewKeyRule::kHourRow
                 : rule == kDayOfWeek ? ViewKeyRule::kDayRow
                 : rule == kDates ? ViewKeyRule::kDateRow : ViewKeyRule::kNoVisitRow;
  how.seconds = rule == kFiles;
  how.secondsTotal = rule == kFiles;
  how.delivery = rule == kServerPerf || rule == kFileDelivery;
  ViewKeyCounts n = TallyByViewKey(
      ops, FTPChainOps::kFields, scope, rows, dirtyOnly != 0, how, [](const DBFTPDownload&) { return false; },
      [rule](const DBFTPDownload& d, long& key, long& key2) {
        key = DownloadKey(rule, d);
        key2 = 0;
      },
      [](FTPTally&, const DBFTPDownload&) {});
  StoreViewKeyCounts(r.get(), n, how);
  return r;
}

std::unique_ptr<DBFTPResult> FTPDB::pGetFilteredTimes(const char* category, FTPFilter* filter, int dirtyOnly,
                                                      int stored) {
  return pDownloadQuery(7, category, filter, kSortNone, dirtyOnly, stored, "time", kTimes);
}
std::unique_ptr<DBFTPResult> FTPDB::pGetFilteredDayOfWeek(const char* category, FTPFilter* filter, int dirtyOnly,
                                                          int stored) {
  return pDownloadQuery(7, category, filter, kSortNone, dirtyOnly, stored, "dow", kDayOfWeek);
}
std::unique_ptr<DBFTPResult> FTPDB::pGetFilteredDates(const char* category, FTPFilter* filter, int dirtyOnly,
                                                      int stored) {
  return pDownloadQuery(31, category, filter, kSortNone, dirtyOnly, stored, "date", kDates);
}
std::unique_ptr<DBFTPResult> FTPDB::pGetFilteredServerPerf(const char* category, FTPFilter* filter, int dirtyOnly,
                                                           int stored) {
  return pDownloadQuery(7, category, filter, kSortNone, dirtyOnly, stored, "serverperf", kServerPerf);
}
std::unique_ptr<DBFTPResult> FTPDB::pGetFilteredFileDelivery(long rowLimit, const char* category, FTPFilter* filter,
                                                             int sort, int dirtyOnly, int stored) {
  return pDownloadQuery(rowLimit, category, filter, sort, dirtyOnly, stored, "filedeliv", kFileDelivery);
}
std::unique_ptr<DBFTPResult> FTPDB::pGetFilteredFiles(long rowLimit, const char* category, FTPFilter* filter,
                                                      int dirtyOnly, int stored) {
  return pDownloadQuery(rowLimit, category, filter, kSortByDownloads, dirtyOnly, stored, "file", kFiles);
}
std::unique_ptr<DBFTPResult> FTPDB::pGetFilteredDirectories(long rowLimit, const char* category, FTPFilter* filter,
                                                            int dirtyOnly, int stored) {
  return pDownloadQuery(rowLimit, category, filter, kSortByDownloads, dirtyOnly, stored, "dir", kDirectories);
}

// ---------------------------------------------------------------- record lists

std::unique_ptr<DBFTPSessionResult> FTPDB::pGetFilteredSessions(long rowLimit, const char* category,
                                                                FTPFilter* filter) {
  auto r = NewRecordList<DBFTPSessionResult>(DataDir, "sessions", rowLimit);
  QueryScope scope(category);
  FTPFilterUse use(filter);
  DBFTPSession s;
  DBFTPDownload d;
  for (int st = iGetFirstSession(&s, category, 0); st == WALK_RECORD; st = iGetNextSession(&s)) {
    bool whole = scope.Full() || scope.Holds(s.LastDownloadCategory) || s.LastDownloadCategory[0] == 0;
    if (use.resolve) ResolveSession(&s, &use.mask);
    bool matched = false;
    if (whole && !use.viewLevel) {
      r->Count2 += s.Downloads;
      matched = true;
    } else {
      // The session is listed with its downloads in the category.
      DBFTPSession held = s;
      s.Downloads = 0;
      WalkDownloads(this, held, &d, [&](DBFTPDownload& x, long) {
        if (!scope.Holds(x.Category)) return true;
        ++r->Count2;
        ++s.Downloads;
        if (use.resolve) ResolveDownload(&x, &use.mask);
        if (filter->bMatchDownload(&x, &s)) matched = true;
        return true;
      });
    }
    ++r->Count1;
    if (!matched || !filter->bMatchSession(&s)) continue;
    r->bAdd(&s);
    ++r->Count3;
    r->Count4 += s.Downloads;
  }
  return r;
}

std::unique_ptr<DBFTPDownloadResult> FTPDB::pGetFilteredDownloads(long rowLimit, const char* category,
                                                                  FTPFilter* filter) {
  auto r = NewRecordList<DBFTPDownloadResult>(DataDir, "downloads", rowLimit);
  QueryScope scope(category);
  FTPFilterUse use(filter);
  DBFTPSession s;
  DBFTPDownload d;
  long lastSession = 0;
  bool haveSession = false;
  for (int st = iGetFirstDownload(&d, category, filter->session); st == WALK_RECORD; st = iGetNextDownload(&d)) {
    if (filter->session != 0 && !scope.Holds(d.Category)) continue;
    if (!haveSession || d.SessionID != lastSession) {
      // Reading the session moves no walk of the downloads.
      GetSession(d.SessionID, &s);
      lastSession = d.SessionID;
      haveSession = true;
      if (use.resolve) ResolveSession(&s, &use.mask);
    }
    if (use.resolve) ResolveDownload(&d, &use.mask);
    ++r->Count1;
    if (!filter->bMatchDownload(&d, &s)) continue;
    r->bAdd(&d);
    ++r->Count2;
  }
  return r;
}
