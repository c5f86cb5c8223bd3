// The filtered queries of the proxy database. Each walks one category,
// resolves the texts its filter compares, adds each passing record to the
// row of its key and leaves the rows in a result file.
//
// With dirty-only set a query adds only the sessions (and errors) that the
// latest engine run changed, to a stored summary that already holds what
// the runs before counted: of a session that was tallied before, its first
// Adjustment views and the session itself are not counted again, and what
// grows with the session (its seconds, the time on its last page) gains
// only the difference, so that a refreshed summary equals one rebuilt from
// scratch.
#include <algorithm>
#include <vector>

#include "proxy/proxydb.h"
#include "proxy/proxyfilter.h"
#include "proxy/proxyresult.h"
#include "traffic/trafficquery.h"
#include "util/dates.h"

namespace {

using ProxyRowCache = QueryRowCache<DBProxyResult, ProxyTally, 2>;

enum SessionRule { kAnySession, kUserSessions };
enum TimeRule { kTimes, kDayOfWeek, kDates };
enum FirstViewRule { kDurations, kEntryPages, kEntryPageBreakdown, kExitPages, kExitPageBreakdown };

long SessionSeconds(const DBProxySession& s) {
  return lGetDateDifference(s.FirstViewDate, s.FirstViewTime, s.LastViewDate, s.LastViewTime);
}

// What a query needs to know of its filter, worked out once.
struct FilterUse {
  ProxyIDMask mask;
  bool resolve;
  bool views;
  explicit FilterUse(const ProxyFilter* f) : resolve(f->bGetIDMask(&mask) != 0), views(f->bNeedsViews() != 0) {}
};

// The dirty state of a session for a query: skip it, or how many of its
// views an earlier tally counted.
struct Dirty {
  long adjustment = 0;
  int hasUser = 0;
};

// A list of whole records under a temporary name of its own.
template <class List>
List* NewList(const char* dir, const char* stem, long rowLimit) {
  char path[1100];
  MakeResultName(path, sizeof path, dir, stem, -1, 0);
  return new List(rowLimit, path);
}

}  // namespace

template <class Fn>
void ProxyDB::WalkSessionViews(const DBProxySession& s, Fn visit) {
  DBProxyView view;
  WalkViewChain(s.SessionID, s.LastViewID, &view, &DBProxyView::ViewID, &DBProxyView::SessionID,
                &DBProxyView::PrevViewID, [this](long id, DBProxyView* v) { return GetView(id, v); },
                [&](DBProxyView& v, long k) { return visit(v, s.Views - k); });
}

long ProxyDB::lSecondsUpTo(const DBProxySession& s, long n) {
  long date = s.FirstViewDate, time = s.FirstViewTime;
  WalkSessionViews(s, [&](DBProxyView& v, long position) {
    if (position != n) return position > n;
    date = v.Date;
    time = v.Time;
    return false;
  });
  return lGetDateDifference(s.FirstViewDate, s.FirstViewTime, date, time);
}

DBProxyResult* ProxyDB::pNewResult(long rowLimit, const char* stem, int nameSort, int keyCount, int sort,
                                   int stored) {
  char path[1100];
  MakeResultName(path, sizeof path, DataDir, stem, nameSort, stored);
  return new DBProxyResult(rowLimit, path, keyCount, sort, stored, Mode == 1 ? 1 : 0, -1);
}

// ---------------------------------------------------------------- one row per session key

DBProxyResult* ProxyDB::pSessionKeyQuery(long rowLimit, const char* category, ProxyFilter* filter, int sort,
                                         int dirtyOnly, int stored, const char* stem, int nameSort,
                                         long DBProxySession::*keyField, int rule) {
  DBProxyResult* r = pNewResult(rowLimit, stem, nameSort, 1, sort, stored);
  // A read-only database has no dirty sessions: the stored summary as it is.
  if (dirtyOnly && Mode == 1 && !AllDirty) return r;
  const bool seconds = keyField == &DBProxySession::HostID || keyField == &DBProxySession::UserID;
  QueryScope scope(category);
  ProxyRowCache rows(r, scope.Category());
  FilterUse use(filter);
  DBProxySession s;
  ProxyTally t;
  long sessions = 0, views = 0;
  for (int st = iGetFirstSession(&s, category, 2); st == WALK_RECORD; st = iGetNextSession(&s)) {
    Dirty d;
    if (dirtyOnly && !bIsDirtySession(s.SessionID, d.adjustment, d.hasUser)) continue;
    if (rule == kUserSessions && s.UserID == 0) continue;
    const bool inCategory = scope.Holds(s.FirstViewCategory);
    const long key = s.*keyField;
    rows.Get(key, &t);
    if (use.resolve) ResolveSession(&s, &use.mask);
    bool matched = false, whole = false, before = false;
    if (inCategory && scope.Whole(s.LastViewCategory) && !use.views) {
      ++sessions;
      views += s.Views;
      t.TallySession(&s, 3, nullptr);
      matched = whole = true;
      // Without a view element an earlier tally took the session as now.
      before = d.adjustment != 0;
    } else {
      WalkSessionViews(s, [&](DBProxyView& v, long position) {
        if (!scope.Holds(v.Category)) return true;
        if (use.resolve) ResolveView(&v, &use.mask);
        bool m = filter->bMatchView(&v, &s) != 0;
        if (position <= d.adjustment) {
          if (m) before = true;  // the earlier tally took the session for this view
          return true;
        }
        ++views;
        if (m) {
          t.TallySession(&s, 2, &v);
          matched = true;
        }
        return true;
      });
      if (inCategory) {
        ++sessions;
        t.TallySession(&s, 1, nullptr);
      }
    }
    // A session without a user then was not in the users' summary.
    if (rule == kUserSessions && !d.hasUser) before = false;
    if (d.adjustment != 0 && inCategory && (rule != kUserSessions || d.hasUser)) {
      TakeBack(sessions, 1);
      if (before) TakeBack(t.Sessions, 1);
      if (whole) {
        TakeBack(t.Views, d.adjustment);
        TakeBack(views, d.adjustment);
      }
    }
    // A session that passed before still does: its seconds have grown
    // even when none of its new views lie in the category.
    if (!(matched || before) || !filter->bMatchSession(&s)) continue;
    if (seconds) t.Extra += SessionSeconds(s) - (before ? lSecondsUpTo(s, d.adjustment) : 0);
    rows.Set(key, &t);
  }
  r->SessionCount = sessions;
  r->ViewCount = views;
  return r;
}

#define PROXY_SESSION_KEY_QUERY(Name, stem, field, rule)                                                     \
  DBProxyResult* ProxyDB::Name(long rowLimit, const char* category, ProxyFilter* filter, int sort,          \
                               int dirtyOnly, int stored) {                                                 \
    return pSessionKeyQuery(rowLimit, category, filter, sort, dirtyOnly, stored, stem, sort,                \
                            &DBProxySession::field, rule);                                                  \
  }

PROXY_SESSION_KEY_QUERY(pGetFilteredHosts, "host", HostID, kAnySession)
PROXY_SESSION_KEY_QUERY(pGetFilteredUsers, "user", UserID, kUserSessions)
PROXY_SESSION_KEY_QUERY(pGetFilteredDepartments, "depart", DepartmentID, kAnySession)
PROXY_SESSION_KEY_QUERY(pGetFilteredBrowsers, "browser", BrowserID, kAnySession)
PROXY_SESSION_KEY_QUERY(pGetFilteredPlatforms, "platform", PlatformID, kAnySession)

DBProxyResult* ProxyDB::pGetFilteredBrowserBreakdown(long rowLimit, const char* category, ProxyFilter* filter) {
  return pSessionKeyQuery(rowLimit, category, filter, 5, 0, 0, "browserbr", -1,
                          &DBProxySession::BrowserBreakdownID, kAnySession);
}

// ---------------------------------------------------------------- one row per view id

DBProxyResult* ProxyDB::pViewKeyQuery(long rowLimit, const char* category, ProxyFilter* filter, int sort,
                                      int dirtyOnly, int stored, const char* stem, long DBProxyView::*keyField,
                                      int skipZero) {
  DBProxyResult* r = pNewResult(rowLimit, stem, sort, 1, sort, stored);
  if (dirtyOnly && Mode == 1 && !AllDirty) return r;
  QueryScope scope(category);
  ProxyRowCache rows(r, scope.Category());
  FilterUse use(filter);
  DBProxySession s;
  ProxyTally t;
  std::vector<long> counted;  // ids the current session is counted under
  long views = 0;
  auto counts = [&](const DBProxyView& v, long position, const Dirty& d) {
    if (!scope.Holds(v.Category) || (skipZero && v.*keyField == 0)) return false;
    return position > d.adjustment;
  };
  for (int st = iGetFirstSession(&s, category, 2); st == WALK_RECORD; st = iGetNextSession(&s)) {
    Dirty d;
    if (dirtyOnly && !bIsDirtySession(s.SessionID, d.adjustment, d.hasUser)) continue;
    if (use.resolve) ResolveSession(&s, &use.mask);
    counted.clear();
    if (d.adjustment != 0) {
      // The ids an earlier tally counted the session under: those of its
      // old views of this category that passed.
      WalkSessionViews(s, [&](DBProxyView& v, long position) {
        if (position > d.adjustment) return true;
        if (!scope.Holds(v.Category) || (skipZero && v.*keyField == 0)) return true;
        if (use.resolve) ResolveView(&v, &use.mask);
        if (filter->bMatchView(&v, &s) &&
            std::find(counted.begin(), counted.end(), v.*keyField) == counted.end())
          counted.push_back(v.*keyField);
        return true;
      });
    }
    WalkSessionViews(s, [&](DBProxyView& v, long position) {
      if (!counts(v, position, d)) return true;
      const long key = v.*keyField;
      rows.Get(key, &t);
      ++views;
      if (use.resolve) ResolveView(&v, &use.mask);
      if (!filter->bMatchView(&v, &s)) return true;
      t.TallySession(&s, 2, &v);
      if (std::find(counted.begin(), counted.end(), key) == counted.end()) {
        counted.push_back(key);
        t.TallySession(&s, 1, nullptr);
      }
      rows.Set(key, &t);
      return true;
    });
  }
  r->ViewCount = views;
  return r;
}

DBProxyResult* ProxyDB::pGetFilteredKeywords(long rowLimit, const char* category, ProxyFilter* filter, int sort,
                                             int dirtyOnly, int stored) {
  return pViewKeyQuery(rowLimit, category, filter, sort, dirtyOnly, stored, "keyword", &DBProxyView::KeywordsID, 1);
}
DBProxyResult* ProxyDB::pGetFilteredDomains(long rowLimit, const char* category, ProxyFilter* filter, int sort,
                                            int dirtyOnly, int stored) {
  return pViewKeyQuery(rowLimit, category, filter, sort, dirtyOnly, stored, "domain", &DBProxyView::DomainID, 0);
}
DBProxyResult* ProxyDB::pGetFilteredSites(long rowLimit, const char* category, ProxyFilter* filter, int sort,
                                          int dirtyOnly, int stored) {
  return pViewKeyQuery(rowLimit, category, filter, sort, dirtyOnly, stored, "site", &DBProxyView::SiteID, 0);
}

// ---------------------------------------------------------------- hours, days of the week, dates

DBProxyResult* ProxyDB::pTimeQuery(const char* category, ProxyFilter* filter, int dirtyOnly, int stored,
                                   int rule) {
  static const char* const stems[] = {"time", "dow", "date"};
  DBProxyResult* r = pNewResult(rule == kDates ? 31 : 7, stems[rule], -1, 1, 0, stored);
  QueryScope scope(category);
  if (rule == kDates && scope.Full()) return r;
  if (dirtyOnly && Mode == 1 && !AllDirty) return r;
  ProxyRowCache rows(r, scope.Category());
  FilterUse use(filter);
  auto viewKey = [rule](const DBProxyView& v) {
    return rule == kTimes ? HourKey(v.Time) : (rule == kDayOfWeek ? v.DayOfWeek : v.Date);
  };
  DBProxySession s;
  ProxyTally t;
  long sessions = 0, views = 0, sessionsMatched = 0, viewsMatched = 0, firstDate = 0, lastDate = 0;
  for (int st = iGetFirstSession(&s, category, 2); st == WALK_RECORD; st = iGetNextSession(&s)) {
    Dirty d;
    if (dirtyOnly && !bIsDirtySession(s.SessionID, d.adjustment, d.hasUser)) continue;
    const bool inCategory = scope.Holds(s.FirstViewCategory);
    if (use.resolve) ResolveSession(&s, &use.mask);
    bool matched = false, matchedBefore = false;
    WalkSessionViews(s, [&](DBProxyView& v, long position) {
      if (!scope.Holds(v.Category)) return true;
      if (use.resolve) ResolveView(&v, &use.mask);
      if (position <= d.adjustment) {
        // Counted before; whether one passed tells if the session was.
        if (!matchedBefore && filter->bMatchView(&v, &s)) matchedBefore = true;
        return true;
      }
      ++views;
      if (!filter->bMatchView(&v, &s)) return true;
      const long key = viewKey(v);
      rows.Get(key, &t);
      t.TallySession(&s, 2, &v);
      rows.Set(key, &t);
      matched = true;
      ++viewsMatched;
      return true;
    });
    if (!inCategory) continue;
    const long key = rule == kTimes ? HourKey(s.FirstViewTime) : (rule == kDayOfWeek ? s.FirstViewDOW : s.FirstViewDate);
    if (d.adjustment != 0) {
      if (!filter->bMatchSession(&s)) continue;
      if (matchedBefore) {
        // In the summary already: only the hours' seconds grow with it.
        if (rule == kTimes) {
          rows.Get(key, &t);
          t.Extra += SessionSeconds(s) - lSecondsUpTo(s, d.adjustment);
          rows.Set(key, &t);
        }
        continue;
      }
      if (!matched) continue;
      // Its first passing view is new: so is the session to the summary.
    } else {
      ++sessions;
      if (!matched || !filter->bMatchSession(&s)) continue;
    }
    rows.Get(key, &t);
    t.TallySession(&s, 1, nullptr);
    if (rule == kTimes) t.Extra += SessionSeconds(s);
    rows.Set(key, &t);
    ++sessionsMatched;
    if (firstDate == 0 || s.FirstViewDate < firstDate) firstDate = s.FirstViewDate;
    if (s.LastViewDate > lastDate) lastDate = s.LastViewDate;
  }
  r->SessionCount = sessions;
  r->ViewCount = views;
  if (rule == kDayOfWeek) {
    r->Count1 = sessionsMatched;
    r->Count2 = viewsMatched;
    r->Count3 = firstDate;
    r->Count4 = lastDate;
  }
  return r;
}

DBProxyResult* ProxyDB::pGetFilteredTimes(const char* category, ProxyFilter* filter, int dirtyOnly, int stored) {
  return pTimeQuery(category, filter, dirtyOnly, stored, kTimes);
}
DBProxyResult* ProxyDB::pGetFilteredDayOfWeek(const char* category, ProxyFilter* filter, int dirtyOnly,
                                              int stored) {
  return pTimeQuery(category, filter, dirtyOnly, stored, kDayOfWeek);
}
DBProxyResult* ProxyDB::pGetFilteredDates(const char* category, ProxyFilter* filter, int dirtyOnly, int stored) {
  return pTimeQuery(category, filter, dirtyOnly, stored, kDates);
}

// ---------------------------------------------------------------- sessions by their first view

DBProxyResult* ProxyDB::pFirstViewQuery(long rowLimit, const char* category, ProxyFilter* filter, int dirtyOnly,
                                        int stored, const char* stem, int rule) {
  DBProxyResult* r = pNewResult(rowLimit, stem, -1, 1, rule == kDurations ? 0 : 5, stored);
  if (dirtyOnly && Mode == 1 && !AllDirty) return r;
  QueryScope scope(category);
  ProxyRowCache rows(r, scope.Category());
  FilterUse use(filter);
  DBProxySession s;
  ProxyTally t;
  long sessions = 0, totalSeconds = 0;
  for (int st = iGetFirstSession(&s, category, 0); st == WALK_RECORD; st = iGetNextSession(&s)) {
    Dirty d;
    // A refresh takes the sessions that are new since the last one.
    if (dirtyOnly && (!bIsDirtySession(s.SessionID, d.adjustment, d.hasUser) || d.adjustment != 0)) continue;
    long key = 0;
    switch (rule) {
      case kDurations: key = s.Duration; break;
      case kEntryPages: key = s.EntryPageID; break;
      case kEntryPageBreakdown: key = s.EntryPageBreakdownID; break;
      case kExitPages: key = s.ExitPageID; break;
      default: key = s.ExitPageBreakdownID; break;
    }
    rows.Get(key, &t);
    ++sessions;
    if (use.resolve) ResolveSession(&s, &use.mask);
    bool matched = !use.views;
    if (use.views) {
      WalkSessionViews(s, [&](DBProxyView& v, long) {
        if (use.resolve) ResolveView(&v, &use.mask);
        matched = filter->bMatchView(&v, &s) != 0;
        return !matched;
      });
    }
    if (!matched || !filter->bMatchSession(&s)) continue;
    t.TallySession(&s, 1, nullptr);
    if (rule == kEntryPages && s.EntryPageBreakdownID) t.Extra2 = 1;
    if (rule == kExitPages && s.ExitPageBreakdownID) t.Extra2 = 1;
    if (rule == kDurations) totalSeconds += SessionSeconds(s);
    rows.Set(key, &t);
  }
  r->SessionCount = sessions;
  if (rule == kDurations) r->Value = totalSeconds;
  return r;
}

DBProxyResult* ProxyDB::pGetFilteredDurations(const char* category, ProxyFilter* filter) {
  return pFirstViewQuery(15, category, filter, 0, 0, "duration", kDurations);
}
DBProxyResult* ProxyDB::pGetFilteredEntryPages(long rowLimit, const char* category, ProxyFilter* filter,
                                               int dirtyOnly, int stored) {
  return pFirstViewQuery(rowLimit, category, filter, dirtyOnly, stored, "entry", kEntryPages);
}
DBProxyResult* ProxyDB::pGetFilteredEntryPageBreakdown(long rowLimit, const char* category, ProxyFilter* filter) {
  return pFirstViewQuery(rowLimit, category, filter, 0, 0, "entrybr", kEntryPageBreakdown);
}
DBProxyResult* ProxyDB::pGetFilteredExitPages(long rowLimit, const char* category, ProxyFilter* filter) {
  return pFirstViewQuery(rowLimit, category, filter, 0, 0, "exit", kExitPages);
}
DBProxyResult* ProxyDB::pGetFilteredExitPageBreakdown(long rowLimit, const char* category, ProxyFilter* filter) {
  return pFirstViewQuery(rowLimit, category, filter, 0, 0, "exitbr", kExitPageBreakdown);
}

// ---------------------------------------------------------------- pages with their time

DBProxyResult* ProxyDB::pPageQuery(long rowLimit, const char* category, ProxyFilter* filter, int dirtyOnly,
                                   int stored, int breakdown) {
  DBProxyResult* r = pNewResult(rowLimit, breakdown ? "pagebr" : "page", -1, breakdown ? 2 : 1, 2, stored);
  if (dirtyOnly && Mode == 1 && !AllDirty) return r;
  QueryScope scope(category);
  ProxyRowCache rows(r, scope.Category());
  FilterUse use(filter);
  DBProxySession s;
  ProxyTally t;
  long views = 0, totalSeconds = 0;
  for (int st = iGetFirstSession(&s, category, 2); st == WALK_RECORD; st = iGetNextSession(&s)) {
    Dirty d;
    if (dirtyOnly && !bIsDirtySession(s.SessionID, d.adjustment, d.hasUser)) continue;
    if (use.resolve) ResolveSession(&s, &use.mask);
    bool haveLater = false;
    long laterDate = 0, laterTime = 0;
    WalkSessionViews(s, [&](DBProxyView& v, long position) {
      if (!scope.Holds(v.Category)) return true;
      const long key = breakdown ? v.PageBreakdownID : v.PageID, key2 = breakdown ? v.PageID : 0;
      if (use.resolve) ResolveView(&v, &use.mask);
      if (position <= d.adjustment) {
        // Counted before, as the last view that passed then: it gains its
        // time up to the first new one that passes. Older ones keep theirs.
        if (!filter->bMatchView(&v, &s)) return true;
        if (haveLater) {
          rows.Get(key, &t, key2);
          long seconds = lGetDateDifference(v.Date, v.Time, laterDate, laterTime);
          t.Extra += seconds;
          totalSeconds += seconds;
          rows.Set(key, &t, key2);
        }
        return false;
      }
      rows.Get(key, &t, key2);
      ++views;
      if (!filter->bMatchView(&v, &s)) return true;
      t.TallySession(&s, 2, &v);
      if (haveLater) {
        long seconds = lGetDateDifference(v.Date, v.Time, laterDate, laterTime);
        t.Extra += seconds;
        totalSeconds += seconds;
      }
      if (!breakdown && v.PageBreakdownID) t.Extra2 = 1;
      haveLater = true;
      laterDate = v.Date;
      laterTime = v.Time;
      rows.Set(key, &t, key2);
      return true;
    });
  }
  r->ViewCount = views;
  if (!breakdown) r->Count1 = totalSeconds;
  return r;
}

DBProxyResult* ProxyDB::pGetFilteredPages(long rowLimit, const char* category, ProxyFilter* filter, int dirtyOnly,
                                          int stored) {
  return pPageQuery(rowLimit, category, filter, dirtyOnly, stored, 0);
}
DBProxyResult* ProxyDB::pGetFilteredPageBreakdown(long rowLimit, const char* category, ProxyFilter* filter) {
  return pPageQuery(rowLimit, category, filter, 0, 0, 1);
}

// ---------------------------------------------------------------- errors

DBProxyResult* ProxyDB::pGetFilteredErrors(long rowLimit, const char* category, ProxyFilter* filter,
                                           int dirtyOnly, int stored) {
  DBProxyResult* r = pNewResult(rowLimit, "errorsum", -1, 2, 5, stored);
  if (dirtyOnly && Mode == 1 && !AllDirty) return r;
  QueryScope scope(category);
  ProxyRowCache rows(r, scope.Category());
  FilterUse use(filter);
  DBProxyError e;
  ProxyTally t;
  long errors = 0, matched = 0, firstDate = 0, lastDate = 0;
  for (int st = iGetFirstError(&e, category); st == WALK_RECORD; st = iGetNextError(&e)) {
    if (dirtyOnly && !bIsDirtyError(e.ErrorID)) continue;
    if (use.resolve) ResolveError(&e, &use.mask);
    rows.Get(e.PageID, &t, e.Status);
    ++errors;
    if (!filter->bMatchError(&e)) continue;
    t.TallyError(&e);
    rows.Set(e.PageID, &t, e.Status);
    ++matched;
    if (firstDate == 0 || e.Date < firstDate) firstDate = e.Date;
    if (e.Date > lastDate) lastDate = e.Date;
  }
  r->SessionCount = errors;
  r->Count1 = matched;
  r->Count3 = firstDate;
  r->Count4 = lastDate;
  return r;
}

DBProxyErrorResult* ProxyDB::pGetFilteredErrorBreakdown(long rowLimit, const char* category, ProxyFilter* filter) {
  auto* r = NewList<DBProxyErrorResult>(DataDir, "errorbr", rowLimit);
  FilterUse use(filter);
  DBProxyError e;
  for (int st = iGetFirstError(&e, category); st == WALK_RECORD; st = iGetNextError(&e)) {
    if (use.resolve) ResolveError(&e, &use.mask);
    ++r->Count1;
    if (!filter->bMatchError(&e)) continue;
    r->bAdd(&e);
    ++r->Count2;
  }
  return r;
}

// ---------------------------------------------------------------- whole sessions and views

DBProxySessionResult* ProxyDB::pGetFilteredSessions(long rowLimit, const char* category, ProxyFilter* filter) {
  auto* r = NewList<DBProxySessionResult>(DataDir, "sessions", rowLimit);
  QueryScope scope(category);
  FilterUse use(filter);
  DBProxySession s;
  for (int st = iGetFirstSession(&s, category, 0); st == WALK_RECORD; st = iGetNextSession(&s)) {
    if (use.resolve) ResolveSession(&s, &use.mask);
    bool matched = false;
    // A session that stays in its first category has all its views there.
    if (scope.Whole(s.LastViewCategory) && !use.views) {
      r->Count2 += s.Views;
      matched = true;
    } else {
      const long all = s.Views;
      s.Views = 0;
      DBProxySession walked = s;
      walked.Views = all;
      WalkSessionViews(walked, [&](DBProxyView& v, long) {
        if (!scope.Holds(v.Category)) return true;
        ++s.Views;
        ++r->Count2;
        if (!matched) {
          if (use.resolve) ResolveView(&v, &use.mask);
          matched = filter->bMatchView(&v, &s) != 0;
        }
        return true;
      });
    }
    ++r->Count1;
    if (!matched || !filter->bMatchSession(&s)) continue;
    r->bAdd(&s);
    ++r->Count3;
    r->Count4 += s.Views;
    if (s.UserID != 0) r->UserFlag = 1;
  }
  return r;
}

DBProxyViewResult* ProxyDB::pGetFilteredViews(long rowLimit, const char* category, ProxyFilter* filter) {
  auto* r = NewList<DBProxyViewResult>(DataDir, "views", rowLimit);
  QueryScope scope(category);
  FilterUse use(filter);
  DBProxyView v;
  DBProxySession s{};
  long sessionOf = -1;
  for (int st = iGetFirstView(&v, category, filter->session); st == WALK_RECORD; st = iGetNextView(&v)) {
    if (filter->session != 0 && !scope.Holds(v.Category)) continue;
    if (v.SessionID != sessionOf) {
      GetSession(v.SessionID, &s);
      sessionOf = v.SessionID;
      if (use.resolve) ResolveSession(&s, &use.mask);
    }
    if (use.resolve) ResolveView(&v, &use.mask);
    ++r->Count1;
    if (!filter->bMatchView(&v, &s)) continue;
    r->bAdd(&v);
    ++r->Count2;
    if (s.UserID != 0) r->UserFlag = 1;
  }
  return r;
}
