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
#include "ftp/ftpdescription.h"
#include "ftp/ftpfilter.h"
#include "ftp/ftpresult.h"
#include "traffic/chainquery.h"
#include "traffic/firstviewquery.h"
#include "traffic/trafficquery.h"
#include "util/dates.h"

namespace {

// What a download query groups by. The rule picks the key in DownloadKey and the extra figures in
// pDownloadQuery.
enum DownloadRule { kTimes, kDayOfWeek, kDates, kServerPerf, kFileDelivery, kFiles, kDirectories };

// Two pairs of rules share a key and differ only in what is added up: times and server performance
// group by hour, file delivery and files by FileID. The default branch serves kDirectories, so a
// new rule without a case of its own would silently be grouped by directory.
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

// The FTP kind as the shared tallies and record lists see it.
struct FTPChainKind : SessionChainKind<FTPDescription> {
  using Chain = KindChain<FTPChainKind>;
  // These bind the shared tallies' "view" to a download and their "visit" to a session. They are
  // constants of the type, so a changed signature in FTPDB or the filter shows up when the
  // templates are compiled.
  static constexpr auto kFirstView = &DB::iGetFirstDownload;
  static constexpr auto kNextView = &DB::iGetNextDownload;
  static constexpr auto kGetView = &DB::GetDownload;
  static constexpr auto kResolveView = &DB::ResolveDownload;
  static constexpr auto kMatchView = &Filter::bMatchDownload;
  static constexpr auto kViewLevel = &Filter::bHasDownloadLevelFilter;
  // FTP sessions carry no user flag in their dirty mark.
  static bool Dirty(DB& db, const Visit& s, long& adjustment, int& hasUser) {
    // Set on every call, so the shared code never reads a leftover value from an earlier session.
    hasUser = 0;
    // adjustment receives how many of the session's downloads were counted before: with 5
    // downloads and an adjustment of 3, the tally adds 2.
    return db.bIsDirtySession(s.SessionID, adjustment) != 0;
  }
};
using FTPChainOps = KindChainOps<FTPChainKind>;
using FTPQuery = KindQuery<FTPChainKind>;

}  // namespace

// ---------------------------------------------------------------- one row per session key

std::unique_ptr<DBFTPResult> FTPDB::pSessionKeyQuery(long rowLimit, const char* category, FTPFilter* filter, int sort,
                                                     int dirtyOnly, int stored, const char* stem,
                                                     long DBFTPSession::*keyField) {
  auto r = FTPQuery::NewResult(this, rowLimit, stem, sort, 1, sort, stored);
  // Tested after the result is made and before the query is set up, so the caller gets a result
  // object, not null, and no walk is started.
  if (FTPQuery::NothingDirty(this, dirtyOnly)) return r;
  // The query works on the result through a plain pointer; r keeps ownership and must outlive q's
  // use of it.
  FTPQuery q(this, r.get(), category, filter, dirtyOnly);
  // Only the user query singles out sessions whose UserID is 0. A session with UserID 0 and HostID
  // 7 is flagged there, but is an ordinary session to the host query.
  bool users = keyField == &DBFTPSession::UserID;
  ChainCounts n = TallyByVisitKey(
      q.chain.ops, FTPChainOps::kFields, q.scope, q.rows, dirtyOnly != 0, q.use.viewLevel,
      [keyField](const DBFTPSession& s) { return s.*keyField; },
      [users](const DBFTPSession& s) { return users && s.UserID == 0; }, [](int) { return true; });
  // Count1 is in sessions and Count2 in downloads.
  r->Count1 = n.visits;
  r->Count2 = n.views;
  return r;
}

std::unique_ptr<DBFTPResult> FTPDB::pGetFilteredUsers(long rowLimit, const char* category, FTPFilter* filter, int sort,
                                                      int dirtyOnly, int stored) {
  // The stem and the member pointer must name the same key; nothing checks that they agree.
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
  // Durations have no dirty-only or stored form: both are passed as 0, so each call walks the
  // category afresh.
  auto r = FTPQuery::NewResult(this, 15, "duration", -1, 1, kSortNone, 0);
  FTPQuery q(this, r.get(), category, filter, 0);
  long seconds = 0;
  // The rows are keyed by the stored Duration, but the total is summed from VisitSeconds for each
  // session the callback sees. The lambda holds seconds by reference, so the sum is complete only
  // once the tally returns, and TotalSeconds is set after it.
  r->Count1 = TallyByFirstView(
      q.chain.ops, q.rows, false, q.use.viewLevel, [](const DBFTPSession& s) { return s.Duration; },
      [&seconds](FTPTally&, const DBFTPSession& s) { seconds += VisitSeconds(kFTPVisitRecord, s); });
  r->TotalSeconds = seconds;
  return r;
}

// ---------------------------------------------------------------- one row per download key

std::unique_ptr<DBFTPResult> FTPDB::pDownloadQuery(long rowLimit, const char* category, FTPFilter* filter, int sort,
                                                   int dirtyOnly, int stored, const char* stem, int rule) {
  auto r = FTPQuery::NewResult(this, rowLimit, stem, -1, 1, sort, stored);
  // A query by date over a full scope ends here without a walk. The other rules go on with such a
  // scope.
  if (rule == kDates && QueryScope(category).Full()) return r;
  if (FTPQuery::NothingDirty(this, dirtyOnly)) return r;
  FTPQuery q(this, r.get(), category, filter, dirtyOnly);
  ViewKeyRule how;
  // Files, directories, server performance and file delivery get no row per session. Server
  // performance is keyed by hour like times, yet stays in this group.
  how.visitRow = rule == kTimes ? ViewKeyRule::kHourRow
                 : rule == kDayOfWeek ? ViewKeyRule::kDayRow
                 : rule == kDates ? ViewKeyRule::kDateRow : ViewKeyRule::kNoVisitRow;
  how.seconds = rule == kFiles;
  how.secondsTotal = rule == kFiles;
  // For kFiles this leaves seconds and secondsTotal on and delivery off; for kFileDelivery, with
  // the same key, it is the reverse. kDirectories has all three off.
  how.delivery = rule == kServerPerf || rule == kFileDelivery;
  ViewKeyCounts n = TallyByViewKey(
      q.chain.ops, FTPChainOps::kFields, q.scope, q.rows, dirtyOnly != 0, how,
      [](const DBFTPDownload&) { return false; },
      [rule](const DBFTPDownload& d, long& key, long& key2) {
        // FTP rows have a single key, so key2 is set to 0 each time to keep two downloads with
        // equal keys in the same row.
        key = DownloadKey(rule, d);
        key2 = 0;
      },
      [](FTPTally&, const DBFTPDownload&) {});
  // Takes the same rule as the tally, so the counts stored are those it was asked to gather.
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
  // A month has at most 31 dates, which is the row limit here.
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
  // Files and directories are always ordered by downloads, whereas file delivery takes its order
  // from the caller.
  return pDownloadQuery(rowLimit, category, filter, kSortByDownloads, dirtyOnly, stored, "file", kFiles);
}
std::unique_ptr<DBFTPResult> FTPDB::pGetFilteredDirectories(long rowLimit, const char* category, FTPFilter* filter,
                                                            int dirtyOnly, int stored) {
  return pDownloadQuery(rowLimit, category, filter, kSortByDownloads, dirtyOnly, stored, "dir", kDirectories);
}

// ---------------------------------------------------------------- record lists

std::unique_ptr<DBFTPSessionResult> FTPDB::pGetFilteredSessions(long rowLimit, const char* category,
                                                                FTPFilter* filter) {
  // Record lists have no dirty-only switch, so unchanged sessions are listed too.
  return ListVisits<FTPChainKind, DBFTPSessionResult>(this, category, filter, "sessions", rowLimit);
}

std::unique_ptr<DBFTPDownloadResult> FTPDB::pGetFilteredDownloads(long rowLimit, const char* category,
                                                                  FTPFilter* filter) {
  // filter is dereferenced here to pass its session along, so it must not be null.
  return ListViews<FTPChainKind, DBFTPDownloadResult>(this, category, filter, filter->session, "downloads",
                                                      rowLimit);
}
