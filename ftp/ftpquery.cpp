// The filtered queries of the FTP database.
//
// Every query walks one category, resolves the texts its filter compares,
// reads the row of the record's key, adds to it, and writes it back when
// the record passed the filter. With dirty-only set it adds only the dirty
// sessions, and what an earlier tally counted of a session (its first
// Adjustment downloads, and the session itself) is not counted again, so
// that a refreshed summary equals one rebuilt from scratch.
#include <cstring>

#include "core/dates.h"
#include "core/trafficquery.h"
#include "ftp/ftpdb.h"
#include "ftp/ftpfilter.h"
#include "ftp/ftpresult.h"

namespace {

using FTPRowCache = QueryRowCache<DBFTPResult, FTPTally, 1>;

enum DownloadRule { kTimes, kDayOfWeek, kDates, kServerPerf, kFileDelivery, kFiles, kDirectories };

// Hour key of a time of day, 1 to 24 (a time past the day's end is its
// last hour).
long HourKey(long seconds) {
  if (seconds < 0) return 1;
  if (seconds > 86399) return 24;
  return seconds / 3600 + 1;
}

long SessionSeconds(const DBFTPSession& s) {
  return lGetDateDifference(s.FirstDownloadDate, s.FirstDownloadTime, s.LastDownloadDate, s.LastDownloadTime);
}

// Everything a query needs to know of its filter, worked out once.
struct FilterUse {
  FTPIDMask mask;
  bool resolve;
  bool downloadLevel;
  explicit FilterUse(const FTPFilter* f)
      : resolve(f->bGetIDMask(&mask) != 0), downloadLevel(f->bHasDownloadLevelFilter() != 0) {}
};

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

}  // namespace

DBFTPResult* FTPDB::pNewResult(long rowLimit, const char* stem, int nameSort, int sort, int stored) {
  char path[1100];
  MakeResultName(path, sizeof path, DataDir, stem, nameSort, stored);
  return new DBFTPResult(rowLimit, path, 1, sort, stored, Mode == 1 ? 1 : 0, -1);
}

// The downloads of a session, newest first, with k = 0 for the newest.
template <class Fn>
void FTPDB::WalkDownloads(const DBFTPSession& s, DBFTPDownload* d, Fn visit) {
  WalkViewChain(s.SessionID, s.LastDownloadID, d, &DBFTPDownload::DownloadID, &DBFTPDownload::SessionID,
                &DBFTPDownload::PrevDownloadID, [this](long id, DBFTPDownload* x) { return GetDownload(id, x); },
                visit);
}

// ---------------------------------------------------------------- one row per session key

DBFTPResult* FTPDB::pSessionKeyQuery(long rowLimit, const char* category, FTPFilter* filter, int sort,
                                     int dirtyOnly, int stored, const char* stem, long DBFTPSession::*keyField) {
  DBFTPResult* r = pNewResult(rowLimit, stem, sort, sort, stored);
  // A read-only database has no dirty sessions: a dirty-only call is the
  // stored summary as it is.
  if (dirtyOnly && Mode == 1 && !AllDirty) return r;
  QueryScope scope(category);
  FTPRowCache rows(r, scope.Category());
  FilterUse use(filter);
  bool users = keyField == &DBFTPSession::UserID;
  DBFTPSession s;
  DBFTPDownload d;
  FTPTally t;
  long sessions = 0, downloads = 0;
  for (int st = iGetFirstSession(&s, category, 2); st == WALK_RECORD; st = iGetNextSession(&s)) {
    long adjustment = 0;
    if (dirtyOnly && !bIsDirtySession(s.SessionID, adjustment)) continue;
    if (!dirtyOnly) adjustment = 0;
    if (users && s.UserID == 0) continue;
    bool inCategory = scope.Holds(s.FirstDownloadCategory);
    bool whole = scope.Whole(s.LastDownloadCategory);
    rows.Get(s.*keyField, &t);
    if (use.resolve) ResolveSession(&s, &use.mask);
    bool matched = false, tallyWhole = false, counted = false;
    if (inCategory && whole && !use.downloadLevel) {
      ++sessions;
      downloads += s.Downloads;
      t.TallySession(&s, 3, nullptr);
      matched = tallyWhole = true;
      // Without a download-level filter the earlier tally took the session
      // when it passed, as now.
      counted = adjustment != 0;
    } else {
      WalkDownloads(s, &d, [&](DBFTPDownload& x, long k) {
        if (!scope.Holds(x.Category)) return true;
        if (use.resolve) ResolveDownload(&x, &use.mask);
        bool m = filter->bMatchDownload(&x, &s) != 0;
        if (s.Downloads - k <= adjustment) {
          if (m) counted = true;  // the earlier tally took this download, so the session
          return true;
        }
        ++downloads;
        if (m) {
          t.TallySession(&s, 2, &x);
          matched = true;
        }
        return true;
      });
      if (inCategory) {
        ++sessions;
        t.TallySession(&s, 1, nullptr);
      }
    }
    if (adjustment != 0 && inCategory) {
      TakeBack(sessions, 1);
      if (counted) TakeBack(t.Sessions, 1);
      if (tallyWhole) {
        TakeBack(t.Downloads, adjustment);
        TakeBack(downloads, adjustment);
      }
    }
    if (matched && filter->bMatchSession(&s)) rows.Set(s.*keyField, &t);
  }
  r->Count1 = sessions;
  r->Count2 = downloads;
  return r;
}

DBFTPResult* FTPDB::pGetFilteredUsers(long rowLimit, const char* category, FTPFilter* filter, int sort,
                                      int dirtyOnly, int stored) {
  return pSessionKeyQuery(rowLimit, category, filter, sort, dirtyOnly, stored, "user", &DBFTPSession::UserID);
}
DBFTPResult* FTPDB::pGetFilteredHosts(long rowLimit, const char* category, FTPFilter* filter, int sort,
                                      int dirtyOnly, int stored) {
  return pSessionKeyQuery(rowLimit, category, filter, sort, dirtyOnly, stored, "host", &DBFTPSession::HostID);
}
DBFTPResult* FTPDB::pGetFilteredDomains(long rowLimit, const char* category, FTPFilter* filter, int sort,
                                        int dirtyOnly, int stored) {
  return pSessionKeyQuery(rowLimit, category, filter, sort, dirtyOnly, stored, "domain", &DBFTPSession::DomainID);
}

// ---------------------------------------------------------------- session durations

DBFTPResult* FTPDB::pGetFilteredDurations(const char* category, FTPFilter* filter) {
  DBFTPResult* r = pNewResult(15, "duration", -1, 0, 0);
  QueryScope scope(category);
  FTPRowCache rows(r, scope.Category());
  FilterUse use(filter);
  DBFTPSession s;
  DBFTPDownload d;
  FTPTally t;
  long sessions = 0, seconds = 0;
  for (int st = iGetFirstSession(&s, category, 0); st == WALK_RECORD; st = iGetNextSession(&s)) {
    ++sessions;
    if (use.resolve) ResolveSession(&s, &use.mask);
    bool matched = !use.downloadLevel;
    if (!matched) {
      WalkDownloads(s, &d, [&](DBFTPDownload& x, long) {
        if (use.resolve) ResolveDownload(&x, &use.mask);
        matched = filter->bMatchDownload(&x, &s) != 0;
        return !matched;
      });
    }
    if (!matched || !filter->bMatchSession(&s)) continue;
    seconds += SessionSeconds(s);
    rows.Get(s.Duration, &t);
    t.TallySession(&s, 1, nullptr);
    rows.Set(s.Duration, &t);
  }
  r->Count1 = sessions;
  r->TotalSeconds = seconds;
  return r;
}

// ---------------------------------------------------------------- one row per download key

DBFTPResult* FTPDB::pDownloadQuery(long rowLimit, const char* category, FTPFilter* filter, int sort,
                                   int dirtyOnly, int stored, const char* stem, int rule) {
  DBFTPResult* r = pNewResult(rowLimit, stem, -1, sort, stored);
  QueryScope scope(category);
  if (rule == kDates && scope.Full()) return r;
  if (dirtyOnly && Mode == 1 && !AllDirty) return r;
  FTPRowCache rows(r, scope.Category());
  FilterUse use(filter);
  bool sessionPart = rule == kTimes || rule == kDayOfWeek || rule == kDates;
  bool seconds = rule == kFiles;
  DBFTPSession s;
  DBFTPDownload d;
  FTPTally t;
  long sessions = 0, downloads = 0, count3 = 0, count4 = 0, firstDate = 0, lastDate = 0;
  for (int st = iGetFirstSession(&s, category, 2); st == WALK_RECORD; st = iGetNextSession(&s)) {
    long adjustment = 0;
    if (dirtyOnly && !bIsDirtySession(s.SessionID, adjustment)) continue;
    if (!dirtyOnly) adjustment = 0;
    bool inCategory = scope.Holds(s.FirstDownloadCategory);
    if (use.resolve) ResolveSession(&s, &use.mask);
    bool matched = false, matchedBefore = false, olderSettled = false;
    bool haveLater = false;
    long laterDate = 0, laterTime = 0;
    long oldLastDate = s.FirstDownloadDate, oldLastTime = s.FirstDownloadTime;
    WalkDownloads(s, &d, [&](DBFTPDownload& x, long k) {
      long position = s.Downloads - k;
      if (position == adjustment) {
        oldLastDate = x.Date;
        oldLastTime = x.Time;
      }
      if (!scope.Holds(x.Category)) return true;
      long key = DownloadKey(rule, x);
      if (position <= adjustment) {
        // Counted by an earlier tally. Its newest download that passed had
        // no later one then: it gains its seconds now.
        if (olderSettled || (!sessionPart && !seconds)) return true;
        if (use.resolve) ResolveDownload(&x, &use.mask);
        if (!filter->bMatchDownload(&x, &s)) return true;
        matchedBefore = olderSettled = true;
        if (seconds && haveLater) {
          rows.Get(key, &t);
          long gap = lGetDateDifference(x.Date, x.Time, laterDate, laterTime);
          t.Extra += gap;
          count3 += gap;
          rows.Set(key, &t);
        }
        return true;
      }
      rows.Get(key, &t);
      ++downloads;
      if (use.resolve) ResolveDownload(&x, &use.mask);
      if (!filter->bMatchDownload(&x, &s)) return true;
      t.TallySession(&s, 2, &x);
      switch (rule) {
        case kFiles:
          if (haveLater) {
            long gap = lGetDateDifference(x.Date, x.Time, laterDate, laterTime);
            t.Extra += gap;
            count3 += gap;
          }
          haveLater = true;
          laterDate = x.Date;
          laterTime = x.Time;
          break;
        case kServerPerf:
        case kFileDelivery:
          // An aborted transfer counts in the row's sessions.
          if (x.Aborted) t.TallySession(&s, 1, nullptr);
          t.Extra2 += x.TimeTaken;
          t.Extra = static_cast<long>(static_cast<double>(t.Extra2) / static_cast<double>(t.Downloads) + 0.5);
          break;
        case kDayOfWeek: ++count4; break;
        default: break;
      }
      rows.Set(key, &t);
      matched = true;
      return true;
    });
    if (!sessionPart || !inCategory) continue;
    long sessionKey =
        rule == kTimes ? HourKey(s.FirstDownloadTime) : (rule == kDayOfWeek ? s.FirstDownloadDOW : s.FirstDownloadDate);
    if (adjustment != 0) {
      if (!filter->bMatchSession(&s)) continue;
      if (matchedBefore) {
        // Counted before: the times summary's seconds grow with the session.
        if (rule == kTimes) {
          rows.Get(sessionKey, &t);
          t.Extra += SessionSeconds(s) -
                     lGetDateDifference(s.FirstDownloadDate, s.FirstDownloadTime, oldLastDate, oldLastTime);
          rows.Set(sessionKey, &t);
        }
        continue;
      }
      if (!matched) continue;
      // Its first passing download is new: the session is new to the summary.
    } else {
      ++sessions;
      if (!matched || !filter->bMatchSession(&s)) continue;
    }
    rows.Get(sessionKey, &t);
    t.TallySession(&s, 1, nullptr);
    if (rule == kTimes) t.Extra += SessionSeconds(s);
    if (rule == kDayOfWeek) {
      ++count3;
      if (firstDate == 0 || firstDate > s.FirstDownloadDate) firstDate = s.FirstDownloadDate;
      if (lastDate < s.LastDownloadDate) lastDate = s.LastDownloadDate;
    }
    rows.Set(sessionKey, &t);
  }
  r->Count1 = sessionPart ? sessions : 0;
  r->Count2 = downloads;
  if (rule == kFiles) r->Count3 = count3;
  if (rule == kDayOfWeek) {
    r->Count3 = count3;
    r->Count4 = count4;
    r->FirstDate = firstDate;
    r->LastDate = lastDate;
  }
  return r;
}

DBFTPResult* FTPDB::pGetFilteredTimes(const char* category, FTPFilter* filter, int dirtyOnly, int stored) {
  return pDownloadQuery(7, category, filter, 0, dirtyOnly, stored, "time", kTimes);
}
DBFTPResult* FTPDB::pGetFilteredDayOfWeek(const char* category, FTPFilter* filter, int dirtyOnly, int stored) {
  return pDownloadQuery(7, category, filter, 0, dirtyOnly, stored, "dow", kDayOfWeek);
}
DBFTPResult* FTPDB::pGetFilteredDates(const char* category, FTPFilter* filter, int dirtyOnly, int stored) {
  return pDownloadQuery(31, category, filter, 0, dirtyOnly, stored, "date", kDates);
}
DBFTPResult* FTPDB::pGetFilteredServerPerf(const char* category, FTPFilter* filter, int dirtyOnly, int stored) {
  return pDownloadQuery(7, category, filter, 0, dirtyOnly, stored, "serverperf", kServerPerf);
}
DBFTPResult* FTPDB::pGetFilteredFileDelivery(long rowLimit, const char* category, FTPFilter* filter, int sort,
                                             int dirtyOnly, int stored) {
  return pDownloadQuery(rowLimit, category, filter, sort, dirtyOnly, stored, "filedeliv", kFileDelivery);
}
DBFTPResult* FTPDB::pGetFilteredFiles(long rowLimit, const char* category, FTPFilter* filter, int dirtyOnly,
                                      int stored) {
  return pDownloadQuery(rowLimit, category, filter, 6, dirtyOnly, stored, "file", kFiles);
}
DBFTPResult* FTPDB::pGetFilteredDirectories(long rowLimit, const char* category, FTPFilter* filter, int dirtyOnly,
                                            int stored) {
  return pDownloadQuery(rowLimit, category, filter, 6, dirtyOnly, stored, "dir", kDirectories);
}

// ---------------------------------------------------------------- record lists

DBFTPSessionResult* FTPDB::pGetFilteredSessions(long rowLimit, const char* category, FTPFilter* filter) {
  char path[1100];
  MakeResultName(path, sizeof path, DataDir, "sessions", -1, 0);
  auto* r = new DBFTPSessionResult(rowLimit, path);
  QueryScope scope(category);
  FilterUse use(filter);
  DBFTPSession s;
  DBFTPDownload d;
  for (int st = iGetFirstSession(&s, category, 0); st == WALK_RECORD; st = iGetNextSession(&s)) {
    bool whole = scope.Full() || scope.Holds(s.LastDownloadCategory) || s.LastDownloadCategory[0] == 0;
    if (use.resolve) ResolveSession(&s, &use.mask);
    bool matched = false;
    if (whole && !use.downloadLevel) {
      r->Count2 += s.Downloads;
      matched = true;
    } else {
      // The session is listed with its downloads in the category.
      DBFTPSession held = s;
      s.Downloads = 0;
      WalkDownloads(held, &d, [&](DBFTPDownload& x, long) {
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

DBFTPDownloadResult* FTPDB::pGetFilteredDownloads(long rowLimit, const char* category, FTPFilter* filter) {
  char path[1100];
  MakeResultName(path, sizeof path, DataDir, "downloads", -1, 0);
  auto* r = new DBFTPDownloadResult(rowLimit, path);
  QueryScope scope(category);
  FilterUse use(filter);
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
