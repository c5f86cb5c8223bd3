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
#include "proxy/proxydb.h"
#include "proxy/proxydescription.h"
#include "proxy/proxyfilter.h"
#include "proxy/proxyresult.h"
#include "traffic/chainquery.h"
#include "traffic/firstviewquery.h"
#include "traffic/trafficquery.h"
#include "util/dates.h"

namespace {

// These rules travel as plain int parameters through the ProxyDB methods, so the compiler does not
// stop a value of one enum from being passed where another is meant.
enum SessionRule { kAnySession, kUserSessions };
// The order is fixed by pTimeQuery, which uses the value as an index into its table of file stems:
// 0 for time, 1 for dow, 2 for date.
enum TimeRule { kTimes, kDayOfWeek, kDates };
// Chooses which field of the session becomes the row key in pFirstViewQuery. All five are read
// from the session record, not from its views.
enum FirstViewRule { kDurations, kEntryPages, kEntryPageBreakdown, kExitPages, kExitPageBreakdown };

// The proxy kind as the shared tallies and record lists see it.
struct ProxyChainKind : SessionChainKind<ProxyDescription> {
  using Chain = KindChain<ProxyChainKind>;
  // The shared templates reach the proxy database and filter through these member pointers, so
  // they need no knowledge of the proxy classes. A replaced method must keep a signature the
  // templates can call.
  static constexpr auto kFirstView = &DB::iGetFirstView;
  static constexpr auto kNextView = &DB::iGetNextView;
  static constexpr auto kGetView = &DB::GetView;
  static constexpr auto kResolveView = &DB::ResolveView;
  static constexpr auto kMatchView = &Filter::bMatchView;
  static constexpr auto kViewLevel = &Filter::bNeedsViews;
  // Besides the answer, this hands back through its references how many views were tallied before
  // and whether the session had a user then. The dirty-only tallies rest on both.
  static bool Dirty(DB& db, const Visit& s, long& adjustment, int& hasUser) {
    return db.bIsDirtySession(s.SessionID, adjustment, hasUser) != 0;
  }
};
using ProxyChainOps = KindChainOps<ProxyChainKind>;
using ProxyQuery = KindQuery<ProxyChainKind>;

}  // namespace

// Gives the seconds from a session's first view to the view at position n, which is how long the
// session was when only n views had been counted. With the first view at 10:00:00 and the one at
// position 3 at 10:04:00, n = 3 gives 240. The end starts out equal to the first view, so if no
// view has position n the result is 0.
long ProxyDB::lSecondsUpTo(const DBProxySession& s, long n) {
  long date = s.FirstViewDate, time = s.FirstViewTime;
  DBProxyView view;
  ProxyChainOps::WalkViews(this, s, &view, [&](DBProxyView& v, long position) {
    if (position != n) return position > n;
    date = v.Date;
    time = v.Time;
    return false;
  });
  return lGetDateDifference(s.FirstViewDate, s.FirstViewTime, date, time);
}

// ---------------------------------------------------------------- one row per session key

std::unique_ptr<DBProxyResult> ProxyDB::pSessionKeyQuery(long rowLimit, const char* category, ProxyFilter* filter,
                                                         int sort, int dirtyOnly, int stored, const char* stem,
                                                         int nameSort, long DBProxySession::*keyField, int rule) {
  // The result is made before the check for changes, so a caller gets an object back even when
  // there is nothing to add.
  auto r = ProxyQuery::NewResult(this, rowLimit, stem, nameSort, 1, sort, stored);
  // With dirty-only set and no changes, the walk is skipped and the counts are left as NewResult
  // set them.
  if (ProxyQuery::NothingDirty(this, dirtyOnly)) return r;
  // Only the host and user rows keep the seconds of their sessions in Extra. Comparing the member
  // pointers saves a separate parameter, but a new key that needs seconds must be added here.
  const bool seconds = keyField == &DBProxySession::HostID || keyField == &DBProxySession::UserID;
  ProxyQuery q(this, r.get(), category, filter, dirtyOnly);
  // The tally asks the lambdas in turn for the row key, whether to leave the session out, whether
  // it was in this summary before, and what to add besides. The third matters when a session gains
  // a user between runs: the hosts counted it already, but for the users it is new and must be
  // counted whole.
  ChainCounts n = TallyByVisitKey(
      q.chain.ops, ProxyChainOps::kFields, q.scope, q.rows, dirtyOnly != 0, q.use.viewLevel,
      [keyField](const DBProxySession& s) { return s.*keyField; },
      [rule](const DBProxySession& s) { return rule == kUserSessions && s.UserID == 0; },
      // A session without a user then was not in the users' summary.
      [rule](int hasUser) { return rule != kUserSessions || hasUser != 0; },
      // A session that passed before still does: its seconds have grown
      // even when none of its new views lie in the category.
      [this, seconds](ProxyTally& t, const DBProxySession& s, long earlier) {
        // Adds only what the session has grown by. If it lasted 240 seconds at its earlier views
        // and lasts 540 now, Extra gains 300; with earlier at 0 it gains all 540 and the views
        // need not be walked again.
        if (seconds)
          t.Extra += VisitSeconds(kProxyVisitRecord, s) - (earlier ? lSecondsUpTo(s, earlier) : 0);
      });
  // These are the totals over all rows, taken from the tally and not summed from the rows.
  r->SessionCount = n.visits;
  r->ViewCount = n.views;
  return r;
}

// Defines one public query for a session key. It passes sort twice, once for the name order and
// once for the row order, so both follow the caller's choice.
#define PROXY_SESSION_KEY_QUERY(Name, stem, field, rule)                                                             \
  std::unique_ptr<DBProxyResult> ProxyDB::Name(long rowLimit, const char* category, ProxyFilter* filter, int sort,   \
                                               int dirtyOnly, int stored) {                                          \
    return pSessionKeyQuery(rowLimit, category, filter, sort, dirtyOnly, stored, stem, sort, &DBProxySession::field, \
                            rule);                                                                                   \
  }

// Only the users query leaves out sessions whose id is 0. In the others a session with id 0 still
// counts, in the row of key 0.
PROXY_SESSION_KEY_QUERY(pGetFilteredHosts, "host", HostID, kAnySession)
PROXY_SESSION_KEY_QUERY(pGetFilteredUsers, "user", UserID, kUserSessions)
PROXY_SESSION_KEY_QUERY(pGetFilteredDepartments, "depart", DepartmentID, kAnySession)
PROXY_SESSION_KEY_QUERY(pGetFilteredBrowsers, "browser", BrowserID, kAnySession)
PROXY_SESSION_KEY_QUERY(pGetFilteredPlatforms, "platform", PlatformID, kAnySession)

std::unique_ptr<DBProxyResult> ProxyDB::pGetFilteredBrowserBreakdown(long rowLimit, const char* category,
                                                                     ProxyFilter* filter) {
  // The breakdown offers neither dirty-only nor stored, so both are 0 and each call walks the
  // category afresh. The name sort is -1 and the rows are ordered by sessions.
  return pSessionKeyQuery(rowLimit, category, filter, kSortBySessions, 0, 0, "browserbr", -1,
                          &DBProxySession::BrowserBreakdownID, kAnySession);
}

// ---------------------------------------------------------------- one row per view key

namespace {

// A shared view-key tally of the proxy views: keys(v, key, key2) gives a
// view's row; views whose first key is 0 are left out with skipZero;
// extra(t, v) adds what a row keeps besides.
template <class Keys, class Extra>
ViewKeyCounts ProxyViewKeyTally(ProxyDB* db, DBProxyResult* r, const char* category, ProxyFilter* filter,
                                int dirtyOnly, const ViewKeyRule& how, bool skipZero, Keys keys, Extra extra) {
  // The query object ties the result, scope and filter together for the length of this call; the
  // callers need only the returned counts.
  ProxyQuery q(db, r, category, filter, dirtyOnly);
  return TallyByViewKey(
      q.chain.ops, ProxyChainOps::kFields, q.scope, q.rows, dirtyOnly != 0, how,
      [&keys, skipZero](const DBProxyView& v) {
        // The early return keeps keys from being worked out an extra time where zero keys are
        // kept. Only the first key is tested; a zero second key never leaves a view out.
        if (!skipZero) return false;
        long key, key2;
        keys(v, key, key2);
        return key == 0;
      },
      keys, extra);
}

// For the tallies whose rows keep nothing beyond the shared counts.
void NoExtra(ProxyTally&, const DBProxyView&) {}

}  // namespace

std::unique_ptr<DBProxyResult> ProxyDB::pViewKeyQuery(long rowLimit, const char* category, ProxyFilter* filter,
                                                      int sort, int dirtyOnly, int stored, const char* stem,
                                                      long DBProxyView::*keyField, int skipZero) {
  // As in the session key queries, sort serves for both the name order and the row order.
  auto r = ProxyQuery::NewResult(this, rowLimit, stem, sort, 1, sort, stored);
  if (ProxyQuery::NothingDirty(this, dirtyOnly)) return r;
  // Each id's row counts a session once, however many of its views it has.
  ViewKeyRule how;
  // Without this rule a session with three views of one site could not be told from three sessions
  // in that site's row. A session that visits two sites still counts once in each.
  how.visitPerKey = true;
  ViewKeyCounts n = ProxyViewKeyTally(
      this, r.get(), category, filter, dirtyOnly, how, skipZero != 0,
      [keyField](const DBProxyView& v, long& key, long& key2) {
        // One id identifies the row, so the second key stays 0 for every view. It must be set, as
        // the caller passes it uninitialized when it tests for zero keys.
        key = v.*keyField;
        key2 = 0;
      },
      NoExtra);
  // Only the view total is passed on. Sessions are counted per row here, and one session may stand
  // in several rows, so adding up the rows would count it more than once.
  r->ViewCount = n.views;
  return r;
}

std::unique_ptr<DBProxyResult> ProxyDB::pGetFilteredKeywords(long rowLimit, const char* category, ProxyFilter* filter,
                                                             int sort, int dirtyOnly, int stored) {
  // The 1 leaves out views without keywords, which would otherwise gather in a row of key 0.
  return pViewKeyQuery(rowLimit, category, filter, sort, dirtyOnly, stored, "keyword", &DBProxyView::KeywordsID, 1);
}
std::unique_ptr<DBProxyResult> ProxyDB::pGetFilteredDomains(long rowLimit, const char* category, ProxyFilter* filter,
                                                            int sort, int dirtyOnly, int stored) {
  // The 0 keeps views whose domain id is 0, so they form a row of their own.
  return pViewKeyQuery(rowLimit, category, filter, sort, dirtyOnly, stored, "domain", &DBProxyView::DomainID, 0);
}
std::unique_ptr<DBProxyResult> ProxyDB::pGetFilteredSites(long rowLimit, const char* category, ProxyFilter* filter,
                                                          int sort, int dirtyOnly, int stored) {
  // As with the domains, a site id of 0 keeps its row.
  return pViewKeyQuery(rowLimit, category, filter, sort, dirtyOnly, stored, "site", &DBProxyView::SiteID, 0);
}

// ---------------------------------------------------------------- hours, days of the week, dates

std::unique_ptr<DBProxyResult> ProxyDB::pTimeQuery(const char* category, ProxyFilter* filter, int dirtyOnly, int stored,
                                                   int rule) {
  // Indexed by rule, so the stems must stand in the order of TimeRule.
  static const char* const stems[] = {"time", "dow", "date"};
  auto r = ProxyQuery::NewResult(this, rule == kDates ? 31 : 7, stems[rule], -1, 1, kSortNone, stored);
  // For a category whose scope is full, the dates query gives back its result without walking
  // anything. This comes before the dirty check and so holds for dirty-only calls too.
  if (rule == kDates && QueryScope(category).Full()) return r;
  if (ProxyQuery::NothingDirty(this, dirtyOnly)) return r;
  ViewKeyRule how;
  // Tells the tally which row a session belongs to. It has to agree with the key chosen for the
  // views below: if sessions went by hour and views by date, their counts would land in unrelated
  // rows.
  how.visitRow = rule == kTimes ? ViewKeyRule::kHourRow
                 : rule == kDayOfWeek ? ViewKeyRule::kDayRow : ViewKeyRule::kDateRow;
  ViewKeyCounts n = ProxyViewKeyTally(
      this, r.get(), category, filter, dirtyOnly, how, false,
      [rule](const DBProxyView& v, long& key, long& key2) {
        // An hour is derived from the view's time, while the day of the week and the date are used
        // as the record holds them.
        key = rule == kTimes ? HourKey(v.Time) : (rule == kDayOfWeek ? v.DayOfWeek : v.Date);
        key2 = 0;
      },
      NoExtra);
  r->SessionCount = n.visits;
  r->ViewCount = n.views;
  // Only the day of the week result carries these four values. Count3 and Count4 hold the first
  // and last date, the same places the error summary uses.
  if (rule == kDayOfWeek) {
    r->Count1 = n.visitsTallied;
    r->Count2 = n.viewsPassed;
    r->Count3 = n.firstDate;
    r->Count4 = n.lastDate;
  }
  return r;
}

std::unique_ptr<DBProxyResult> ProxyDB::pGetFilteredTimes(const char* category, ProxyFilter* filter, int dirtyOnly,
                                                          int stored) {
  return pTimeQuery(category, filter, dirtyOnly, stored, kTimes);
}
std::unique_ptr<DBProxyResult> ProxyDB::pGetFilteredDayOfWeek(const char* category, ProxyFilter* filter, int dirtyOnly,
                                                              int stored) {
  return pTimeQuery(category, filter, dirtyOnly, stored, kDayOfWeek);
}
std::unique_ptr<DBProxyResult> ProxyDB::pGetFilteredDates(const char* category, ProxyFilter* filter, int dirtyOnly,
                                                          int stored) {
  return pTimeQuery(category, filter, dirtyOnly, stored, kDates);
}

// ---------------------------------------------------------------- sessions by their first view

std::unique_ptr<DBProxyResult> ProxyDB::pFirstViewQuery(long rowLimit, const char* category, ProxyFilter* filter,
                                                        int dirtyOnly, int stored, const char* stem, int rule) {
  // Durations keep their own order, since sorting them by sessions would mix short and long ones.
  // The page queries put the pages with the most sessions first.
  auto r = ProxyQuery::NewResult(this, rowLimit, stem, -1, 1, rule == kDurations ? kSortNone : kSortBySessions,
                                  stored);
  if (ProxyQuery::NothingDirty(this, dirtyOnly)) return r;
  ProxyQuery q(this, r.get(), category, filter, dirtyOnly);
  // Summed apart from the rows, because the duration rows are keyed by the session's Duration
  // field and do not keep the seconds here.
  long totalSeconds = 0;
  r->SessionCount = TallyByFirstView(
      q.chain.ops, q.rows, dirtyOnly != 0, q.use.viewLevel,
      [rule](const DBProxySession& s) {
        // The default case stands for kExitPageBreakdown, so a rule added to the enum needs a case
        // of its own or it would be tallied by that key.
        switch (rule) {
          case kDurations: return s.Duration;
          case kEntryPages: return s.EntryPageID;
          case kEntryPageBreakdown: return s.EntryPageBreakdownID;
          case kExitPages: return s.ExitPageID;
          default: return s.ExitPageBreakdownID;
        }
      },
      [&](ProxyTally& t, const DBProxySession& s) {
        // Extra2 marks a page row that has a breakdown. One session with a breakdown id is enough:
        // the flag is set to 1 and not cleared by later sessions without one. The breakdown rules
        // themselves set no flag.
        if (rule == kEntryPages && s.EntryPageBreakdownID) t.Extra2 = 1;
        if (rule == kExitPages && s.ExitPageBreakdownID) t.Extra2 = 1;
        if (rule == kDurations) totalSeconds += VisitSeconds(kProxyVisitRecord, s);
      });
  // The total goes with SessionCount, from which an average can be worked out: 3 sessions and 600
  // seconds make 200 each. The other rules leave Value alone.
  if (rule == kDurations) r->Value = totalSeconds;
  return r;
}

std::unique_ptr<DBProxyResult> ProxyDB::pGetFilteredDurations(const char* category, ProxyFilter* filter) {
  // At most 15 rows are asked for, and the two zeros mean that the whole category is walked and no
  // stored summary is involved.
  return pFirstViewQuery(15, category, filter, 0, 0, "duration", kDurations);
}
std::unique_ptr<DBProxyResult> ProxyDB::pGetFilteredEntryPages(long rowLimit, const char* category, ProxyFilter* filter,
                                                               int dirtyOnly, int stored) {
  // Entry pages are the only first view query that passes on the caller's dirtyOnly and stored;
  // the others fix both at 0.
  return pFirstViewQuery(rowLimit, category, filter, dirtyOnly, stored, "entry", kEntryPages);
}
std::unique_ptr<DBProxyResult> ProxyDB::pGetFilteredEntryPageBreakdown(long rowLimit, const char* category,
                                                                       ProxyFilter* filter) {
  return pFirstViewQuery(rowLimit, category, filter, 0, 0, "entrybr", kEntryPageBreakdown);
}
std::unique_ptr<DBProxyResult> ProxyDB::pGetFilteredExitPages(long rowLimit, const char* category,
                                                              ProxyFilter* filter) {
  return pFirstViewQuery(rowLimit, category, filter, 0, 0, "exit", kExitPages);
}
std::unique_ptr<DBProxyResult> ProxyDB::pGetFilteredExitPageBreakdown(long rowLimit, const char* category,
                                                                      ProxyFilter* filter) {
  return pFirstViewQuery(rowLimit, category, filter, 0, 0, "exitbr", kExitPageBreakdown);
}

// ---------------------------------------------------------------- pages with their time

std::unique_ptr<DBProxyResult> ProxyDB::pPageQuery(long rowLimit, const char* category, ProxyFilter* filter,
                                                   int dirtyOnly, int stored, int breakdown) {
  // The breakdown rows have two keys and the page rows one, which the 2 and the 1 reflect. Both
  // are sorted by views.
  auto r = ProxyQuery::NewResult(this, rowLimit, breakdown ? "pagebr" : "page", -1, breakdown ? 2 : 1, kSortByViews,
                                  stored);
  if (ProxyQuery::NothingDirty(this, dirtyOnly)) return r;
  // A page's time runs to the session's next page that passes.
  ViewKeyRule how;
  // This makes the tally work out times as well as counts. A filter therefore changes the times
  // too: if views at 10:00, 10:02 and 10:05 are of one session and the middle one fails, the first
  // page gets five minutes instead of two.
  how.seconds = true;
  ViewKeyCounts n = ProxyViewKeyTally(
      this, r.get(), category, filter, dirtyOnly, how, false,
      [breakdown](const DBProxyView& v, long& key, long& key2) {
        // A view of page 7 with breakdown 40 goes to row (7, 0) of the pages and to row (40, 7) of
        // the breakdown. The page as second key keeps equal breakdown ids of different pages
        // apart, above all 0, which is not left out here.
        key = breakdown ? v.PageBreakdownID : v.PageID;
        key2 = breakdown ? v.PageID : 0;
      },
      // A page row shows whether the page has a breakdown.
      [breakdown](ProxyTally& t, const DBProxyView& v) {
        if (!breakdown && v.PageBreakdownID) t.Extra2 = 1;
      });
  r->ViewCount = n.views;
  // The total time is given for the pages only; the breakdown query leaves Count1 unset.
  if (!breakdown) r->Count1 = n.seconds;
  return r;
}

std::unique_ptr<DBProxyResult> ProxyDB::pGetFilteredPages(long rowLimit, const char* category, ProxyFilter* filter,
                                                          int dirtyOnly, int stored) {
  return pPageQuery(rowLimit, category, filter, dirtyOnly, stored, 0);
}
std::unique_ptr<DBProxyResult> ProxyDB::pGetFilteredPageBreakdown(long rowLimit, const char* category,
                                                                  ProxyFilter* filter) {
  return pPageQuery(rowLimit, category, filter, 0, 0, 1);
}

// ---------------------------------------------------------------- errors

std::unique_ptr<DBProxyResult> ProxyDB::pGetFilteredErrors(long rowLimit, const char* category, ProxyFilter* filter,
                                                           int dirtyOnly, int stored) {
  // Errors have two keys, the page and the status, so one page that failed with 404 and with 500
  // has two rows.
  auto r = ProxyQuery::NewResult(this, rowLimit, "errorsum", -1, 2, kSortBySessions, stored);
  if (ProxyQuery::NothingDirty(this, dirtyOnly)) return r;
  ProxyQuery q(this, r.get(), category, filter, dirtyOnly);
  auto& rows = q.rows;
  auto& use = q.use;
  DBProxyError e;
  ProxyTally t;
  long errors = 0, matched = 0, firstDate = 0, lastDate = 0;
  // Any result other than kRecord ends the loop, and the counts gathered up to then are returned.
  for (WalkResult st = iGetFirstError(&e, category); st == WalkResult::kRecord; st = iGetNextError(&e)) {
    // Unchanged errors are passed over before they are resolved or counted, so in a dirty-only run
    // the totals below cover the changed errors alone.
    if (dirtyOnly && !bIsDirtyError(e.ErrorID)) continue;
    // This must come before the match, because the filter compares texts that the record holds
    // only as ids until then.
    if (use.resolve) ResolveError(&e, &use.mask);
    // Since t is shared by all turns of the loop, it has to be loaded for this row before
    // TallyError adds to it; otherwise it would carry the counts of the previous error's row. Set
    // then writes it back under the same two keys.
    rows.Get(e.PageID, &t, e.Status);
    ++errors;
    if (!filter->bMatchError(&e)) continue;
    t.TallyError(&e);
    rows.Set(e.PageID, &t, e.Status);
    ++matched;
    // A firstDate of 0 means no date yet; without that test it would stay 0, as no date is
    // smaller. For dates 5, 3 and 9 the first goes 5, 3, 3 and the last 5, 5, 9.
    if (firstDate == 0 || e.Date < firstDate) firstDate = e.Date;
    if (e.Date > lastDate) lastDate = e.Date;
  }
  // SessionCount holds the errors read, before the filter, and Count1 those that passed. If none
  // passed, both dates are 0.
  r->SessionCount = errors;
  r->Count1 = matched;
  r->Count3 = firstDate;
  r->Count4 = lastDate;
  return r;
}

std::unique_ptr<DBProxyErrorResult> ProxyDB::pGetFilteredErrorBreakdown(long rowLimit, const char* category,
                                                                        ProxyFilter* filter) {
  // Lists the error records themselves instead of tallying them by key, so there are no rows to
  // load and write back.
  auto r = NewRecordList<DBProxyErrorResult>(DataDir, "errorbr", rowLimit);
  // Only the filter's needs are worked out here: whether texts must be resolved, and which ones.
  ProxyQuery::Use use(filter);
  DBProxyError e;
  for (WalkResult st = iGetFirstError(&e, category); st == WalkResult::kRecord; st = iGetNextError(&e)) {
    if (use.resolve) ResolveError(&e, &use.mask);
    // Count1 is raised before the match and Count2 after it: of 10 errors with 4 passing, they end
    // at 10 and 4. In the error summary Count1 means the passing ones instead.
    ++r->Count1;
    if (!filter->bMatchError(&e)) continue;
    r->bAdd(&e);
    ++r->Count2;
  }
  return r;
}

// ---------------------------------------------------------------- whole sessions and views

std::unique_ptr<DBProxySessionResult> ProxyDB::pGetFilteredSessions(long rowLimit, const char* category,
                                                                    ProxyFilter* filter) {
  // The shared template does the walk and the matching, through the hooks that ProxyChainKind
  // names above.
  return ListVisits<ProxyChainKind, DBProxySessionResult>(this, category, filter, "sessions", rowLimit);
}

std::unique_ptr<DBProxyViewResult> ProxyDB::pGetFilteredViews(long rowLimit, const char* category,
                                                              ProxyFilter* filter) {
  // The session filter is read from the filter here, so filter must not be null.
  return ListViews<ProxyChainKind, DBProxyViewResult>(this, category, filter, filter->session, "views", rowLimit);
}
