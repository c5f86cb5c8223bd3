// The filtered queries of the web database: the frame they share and the
// queries that tally visits (per visit attribute, and whole visits).
//
// Every query walks one category, resolves the texts its filter compares,
// reads the row of the record's key, adds to it, and writes it back when
// the record passed the filter. With dirty-only set it adds only the dirty
// records, and what an earlier tally counted of a visit (its first
// Adjustment views, and the visit itself) is not counted again, so that a
// refreshed summary equals one rebuilt from scratch.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "traffic/trafficquery.h"
#include "util/dates.h"
#include "web/db/webdb.h"
#include "web/db/webfilter.h"
#include "web/db/webresult.h"
#include "web/db/webrowcache.h"

namespace {

enum VisitAttributeRule { kAnyVisit, kUserVisits, kSpiderVisits };

enum WholeVisitRule {
  kKeywords, kEntryPages, kEntryPageBreakdown, kExitPages, kExitPageBreakdown, kReferrers,
  kReferrerBreakdown, kInitRefs, kInitRefBreakdown, kDurations, kPageViews
};

void MakeLater(long& date, long& time, long newDate, long newTime) {
  if (bIsLater(newDate, newTime, date, time)) {
    date = newDate;
    time = newTime;
  }
}

}  // namespace

// ---------------------------------------------------------------- visit attributes

std::unique_ptr<DBWebResult> WebDB::pVisitAttributeQuery(long rowLimit, const char* category, WebFilter* filter,
                                                         int sortMode, int dirtyOnly, int stored, const char* stem,
                                                         int nameSort, long DBWebVisit::*keyField, int rule) {
  auto r = WebQuery::NewResult(this, rowLimit, stem, nameSort, 1, sortMode, stored);
  if (WebQuery::NothingDirty(this, dirtyOnly)) return r;
  WebQuery q(this, r.get(), category, filter, dirtyOnly);
  const QueryScope& scope = q.scope;
  auto& use = q.use;
  auto skipped = [rule](long spider, long user) {
    return (rule == kUserVisits && user == 0) || (rule == kSpiderVisits && spider != 1);
  };
  auto skip = [skipped](const DBWebVisit& v) { return skipped(v.Spider, v.UserID); };
  if (scope.Full() && !dirtyOnly && !use.viewLevel) {
    // Every visit lies wholly in "Full" and, with no test on single views,
    // passes or fails whole: the visits are read in position order and
    // added up per key, their views never read. A file that cannot be read
    // to its end gives the rows read, as the walks of every other query do.
    WebVisitKeySums sums(&q.rows);
    DBWebVisit v;
    const StoredNumber key(schemaWebVisit, static_cast<size_t>(reinterpret_cast<const char*>(&(v.*keyField)) -
                                                               reinterpret_cast<const char*>(&v)));
    if (key.found() && filter->bTestsVisitBySpiderAlone()) {
      // Nothing of a visit is tested but its spider switch: the few numbers
      // a tally needs are read from each stored record, none is decoded
      // whole (which cost more than the rest of the scan).
      static const StoredNumber spiderOf(schemaWebVisit, offsetof(DBWebVisit, Spider)),
          userOf(schemaWebVisit, offsetof(DBWebVisit, UserID)), viewsOf(schemaWebVisit, offsetof(DBWebVisit, Views)),
          firstDate(schemaWebVisit, offsetof(DBWebVisit, FirstViewDate)),
          firstTime(schemaWebVisit, offsetof(DBWebVisit, FirstViewTime)),
          lastDate(schemaWebVisit, offsetof(DBWebVisit, LastViewDate)),
          lastTime(schemaWebVisit, offsetof(DBWebVisit, LastViewTime));
      const long passing = filter->spider;
      auto take = [&](const unsigned char* record) {
        long spider = spiderOf(record);
        if (skipped(spider, userOf(record))) return true;
        long views = viewsOf(record);
        ++r->Count1;
        r->Count2 += views;
        if (spider == passing)
          sums.Add(key(record), WebVisitKeySums::WholeVisit{views, firstDate(record), firstTime(record),
                                                            lastDate(record), lastTime(record)});
        return true;
      };
      (void)ISAMScanEach(Kind()->visitFile, take);
      return r;
    }
    auto take = [&](const unsigned char* record) {
      DecodeRecord(schemaWebVisit, record, &v);
      if (skip(v)) return true;
      ++r->Count1;
      r->Count2 += v.Views;
      if (use.resolve) ResolveVisit(&v, &use.mask);
      if (filter->bMatchVisit(&v, nullptr)) sums.Add(v.*keyField, v);
      return true;
    };
    (void)ISAMScanEach(Kind()->visitFile, take);
    return r;
  }
  ChainCounts n = TallyByVisitKey(
      q.chain.ops, WebChainOps::kFields, scope, q.rows, dirtyOnly != 0, use.viewLevel,
      [keyField](const DBWebVisit& v) { return v.*keyField; }, skip,
      // A visit without a user earlier counted nowhere in the users summary.
      [rule](int hasUser) { return rule != kUserVisits || hasUser != 0; });
  r->Count1 = n.visits;
  r->Count2 = n.views;
  return r;
}

#define WEB_VISIT_ATTRIBUTE(Name, stem, field, rule)                                                             \
  std::unique_ptr<DBWebResult> WebDB::Name(long rowLimit, const char* category, WebFilter* filter, int sortMode, \
                                           int dirtyOnly, int stored) {                                          \
    return pVisitAttributeQuery(rowLimit, category, filter, sortMode, dirtyOnly, stored, stem, sortMode,         \
                                &DBWebVisit::field, rule);                                                       \
  }

WEB_VISIT_ATTRIBUTE(pGetFilteredUsers, "user", UserID, kUserVisits)
WEB_VISIT_ATTRIBUTE(pGetFilteredDepartments, "depart", DepartmentID, kAnyVisit)
WEB_VISIT_ATTRIBUTE(pGetFilteredHosts, "host", HostID, kAnyVisit)
WEB_VISIT_ATTRIBUTE(pGetFilteredCookies, "cookie", CookieID, kAnyVisit)
WEB_VISIT_ATTRIBUTE(pGetFilteredBrowsers, "browser", BrowserID, kAnyVisit)
WEB_VISIT_ATTRIBUTE(pGetFilteredPlatforms, "platform", PlatformID, kAnyVisit)
WEB_VISIT_ATTRIBUTE(pGetFilteredDomains, "domain", DomainID, kAnyVisit)

std::unique_ptr<DBWebResult> WebDB::pGetFilteredSpiders(long rowLimit, const char* category, WebFilter* filter,
                                                        int sortMode, int dirtyOnly, int stored) {
  int saved = filter->spider;
  filter->spider = 1;
  auto r = pVisitAttributeQuery(rowLimit, category, filter, sortMode, dirtyOnly, stored, "spider",
                                        sortMode, &DBWebVisit::BrowserID, kSpiderVisits);
  filter->spider = saved;
  return r;
}

std::unique_ptr<DBWebResult> WebDB::pGetFilteredBrowserBreakdown(long rowLimit, const char* category,
                                                                 WebFilter* filter) {
  return pVisitAttributeQuery(rowLimit, category, filter, kSortByVisits, 0, 0, "browserbr", -1,
                              &DBWebVisit::BrowserBreakdownID, kAnyVisit);
}

// ---------------------------------------------------------------- whole visits

std::unique_ptr<DBWebResult> WebDB::pWholeVisitQuery(long rowLimit, const char* category, WebFilter* filter,
                                                     int sortMode, int dirtyOnly, int stored, const char* stem,
                                                     int nameSort, int rule) {
  auto r = WebQuery::NewResult(this, rowLimit, stem, nameSort, 1, sortMode, stored);
  if (WebQuery::NothingDirty(this, dirtyOnly)) return r;
  WebQuery q(this, r.get(), category, filter, dirtyOnly);
  auto& rows = q.rows;
  auto& use = q.use;
  DBWebVisit v;
  DBWebView w;
  WebTally t;
  long count1 = 0;
  long totalSeconds = 0;
  for (WalkResult st = iGetFirstVisit(&v, category, VisitWalkPass(0, dirtyOnly != 0)); st == WalkResult::kRecord;
       st = iGetNextVisit(&v)) {
    long adjustment = 0;
    int hasUser = 0;
    if (dirtyOnly && !bIsDirtyVisit(v.VisitID, adjustment, hasUser)) continue;
    if (!dirtyOnly) adjustment = 0;
    // A visit counted before is not counted again. Only the referrers hold
    // what grows with the visit (its views and seconds), and only a view
    // filter can open the gate for a visit it kept shut before.
    if (adjustment != 0 && rule != kReferrers && !use.viewLevel) continue;
    long key = 0, refDate = 0, refTime = 0;
    switch (rule) {
      case kKeywords:
        if (v.KeywordsID == 0) continue;
        key = v.KeywordsID;
        break;
      case kEntryPages: key = v.EntryPageID; break;
      case kEntryPageBreakdown: key = v.EntryPageBreakdownID; break;
      case kExitPages: key = v.ExitPageID; break;
      case kExitPageBreakdown: key = v.ExitPageBreakdownID; break;
      case kReferrers: key = v.ReferrerID; break;
      case kReferrerBreakdown: key = v.ReferrerBreakdownID; break;
      case kInitRefs:
      case kInitRefBreakdown: {
        long ref, refBr;
        if (!bGetInitialReferrer(v.CookieID, ref, refBr, refDate, refTime)) continue;
        key = rule == kInitRefs ? ref : refBr;
        break;
      }
      case kDurations: key = v.Duration; break;
      case kPageViews: key = iClassifyViews(v.Views); break;
      default: break;
    }
    rows.Get(key, &t);
    ++count1;
    if (use.resolve) ResolveVisit(&v, &use.mask);
    bool gate = !use.viewLevel, gateBefore = !use.viewLevel;
    long oldLastDate = v.FirstViewDate, oldLastTime = v.FirstViewTime;
    if (use.viewLevel || adjustment != 0) {
      auto visit = [&](DBWebView& view, long k) {
        long position = v.Views - k;
        if (position == adjustment) {
          oldLastDate = view.Date;
          oldLastTime = view.Time;
        }
        if (use.viewLevel) {
          if (use.resolve) q.chain.texts.Resolve(&view);
          if (filter->bMatchView(&view, &v)) {
            gate = true;
            if (position <= adjustment) gateBefore = true;
          }
        }
        // Without a refresh the first passing view settles the gate.
        return !(gate && adjustment == 0);
      };
      WebChainOps::WalkViews(this, &q.chain.views, v, &w, visit);
    }
    if (!gate || !filter->bMatchVisit(&v, nullptr)) continue;
    if (adjustment != 0) {
      if (gateBefore) {
        if (rule == kReferrers) {
          // The visit is in the row already: add what it gained since.
          t.Views += v.Views > adjustment ? v.Views - adjustment : 0;
          MakeLater(t.LastViewDate, t.LastViewTime, v.LastViewDate, v.LastViewTime);
          t.Extra += VisitSeconds(kWebVisitRecord, v) -
                     lGetDateDifference(v.FirstViewDate, v.FirstViewTime, oldLastDate, oldLastTime);
          rows.Set(key, &t);
        }
        continue;
      }
      // The gate opened only now: the visit is new to the row.
    }
    switch (rule) {
      case kEntryPages:
        t.TallyVisit(&v, 1, nullptr);
        if (v.EntryPageBreakdownID) t.Extra2 = 1;
        break;
      case kExitPages:
        t.TallyVisit(&v, 1, nullptr);
        if (v.ExitPageBreakdownID) t.Extra2 = 1;
        break;
      case kReferrers:
        t.TallyVisit(&v, 3, nullptr);
        t.Extra += VisitSeconds(kWebVisitRecord, v);
        break;
      case kReferrerBreakdown:
        t.TallyVisit(&v, 1, nullptr);
        if (v.KeywordsID) t.Extra = 1;
        break;
      case kInitRefs:
      case kInitRefBreakdown:
        ++t.Visits;
        MakeLater(t.LastVisitDate, t.LastVisitTime, refDate, refTime);
        if (v.FirstVisit) {
          ++t.Views;
          MakeLater(t.LastViewDate, t.LastViewTime, refDate, refTime);
        }
        break;
      case kDurations:
      case kPageViews:
        totalSeconds += VisitSeconds(kWebVisitRecord, v);
        t.TallyVisit(&v, 1, nullptr);
        break;
      default:
        t.TallyVisit(&v, 1, nullptr);
        break;
    }
    rows.Set(key, &t);
  }
  r->Count1 = count1;
  r->TotalSeconds = totalSeconds;
  return r;
}

std::unique_ptr<DBWebResult> WebDB::pGetFilteredKeywords(long rowLimit, const char* category, WebFilter* filter,
                                                         int dirtyOnly, int stored) {
  return pWholeVisitQuery(rowLimit, category, filter, kSortByVisits, dirtyOnly, stored, "keyword", -1, kKeywords);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredEntryPages(long rowLimit, const char* category, WebFilter* filter,
                                                           int dirtyOnly, int stored) {
  return pWholeVisitQuery(rowLimit, category, filter, kSortByVisits, dirtyOnly, stored, "entry", -1, kEntryPages);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredEntryPageBreakdown(long rowLimit, const char* category,
                                                                   WebFilter* filter) {
  return pWholeVisitQuery(rowLimit, category, filter, kSortByVisits, 0, 0, "entrybr", -1, kEntryPageBreakdown);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredExitPages(long rowLimit, const char* category, WebFilter* filter) {
  return pWholeVisitQuery(rowLimit, category, filter, kSortByVisits, 0, 0, "exit", -1, kExitPages);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredExitPageBreakdown(long rowLimit, const char* category,
                                                                  WebFilter* filter) {
  return pWholeVisitQuery(rowLimit, category, filter, kSortByVisits, 0, 0, "exitbr", -1, kExitPageBreakdown);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredReferrers(long rowLimit, const char* category, WebFilter* filter,
                                                          int dirtyOnly, int stored) {
  return pWholeVisitQuery(rowLimit, category, filter, kSortByVisits, dirtyOnly, stored, "referrer", -1, kReferrers);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredReferrerBreakdown(long rowLimit, const char* category,
                                                                  WebFilter* filter) {
  return pWholeVisitQuery(rowLimit, category, filter, kSortByVisits, 0, 0, "referrerbr", -1, kReferrerBreakdown);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredInitRefs(long rowLimit, const char* category, WebFilter* filter,
                                                         int sortMode, int dirtyOnly, int stored) {
  return pWholeVisitQuery(rowLimit, category, filter, sortMode, dirtyOnly, stored, "initref", -1, kInitRefs);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredInitRefBreakdown(long rowLimit, const char* category,
                                                                 WebFilter* filter) {
  return pWholeVisitQuery(rowLimit, category, filter, kSortByVisits, 0, 0, "initrefbr", -1, kInitRefBreakdown);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredDurations(const char* category, WebFilter* filter) {
  return pWholeVisitQuery(15, category, filter, kSortNone, 0, 0, "duration", -1, kDurations);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredPageViews(const char* category, WebFilter* filter) {
  return pWholeVisitQuery(11, category, filter, kSortNone, 0, 0, "pageview", -1, kPageViews);
}

std::unique_ptr<DBWebResult> WebDB::pGetFilteredPaths(long rowLimit, const char* category, WebFilter* filter,
                                                      long pathLength, int dirtyOnly, int stored) {
  // A length outside the slots is held to them: the result has as many
  // keys as the path has steps.
  long n = pathLength < 1 ? 1 : (pathLength > 10 ? 10 : pathLength);
  auto r = WebQuery::NewResult(this, rowLimit, "path", -1, static_cast<int>(n), kSortByVisits, stored);
  if (WebQuery::NothingDirty(this, dirtyOnly)) return r;
  WebQuery q(this, r.get(), category, filter, dirtyOnly);
  const QueryScope& scope = q.scope;
  auto& rows = q.rows;
  auto& use = q.use;
  DBWebVisit v;
  DBWebView w;
  WebTally t;
  long count3 = 0;
  for (WalkResult st = iGetFirstVisit(&v, category, VisitWalkPass(0, dirtyOnly != 0)); st == WalkResult::kRecord;
       st = iGetNextVisit(&v)) {
    long adjustment = 0;
    int hasUser = 0;
    if (dirtyOnly && !bIsDirtyVisit(v.VisitID, adjustment, hasUser)) continue;
    if (!dirtyOnly) adjustment = 0;
    // A visit of fewer views than the path has no path.
    if (v.Views < n) continue;
    if (use.resolve) ResolveVisit(&v, &use.mask);
    long slot[10] = {};
    bool matched = false;
    auto visit = [&](DBWebView& view, long k) {
      long position = v.Views - k;
      if (!scope.Holds(view.Category)) return true;
      if (use.resolve) q.chain.texts.Resolve(&view);
      if (filter->bMatchView(&view, &v)) matched = true;
      if (position >= 1 && position <= n) slot[position - 1] = view.PageID;
      return true;
    };
    WebChainOps::WalkViews(this, &q.chain.views, v, &w, visit);
    if (!matched || slot[0] == 0 || !filter->bMatchVisit(&v, nullptr)) continue;
    bool before = adjustment >= n;
    ++count3;
    if (before) --count3;
    rows.Get(slot[0], &t, slot[1], slot[2], slot[3], slot[4], slot[5], slot[6],
                    slot[7], slot[8], slot[9]);
    if (before) TakeBack(t.Visits, 1);
    t.TallyVisit(&v, 1, nullptr);
    rows.Set(slot[0], &t, slot[1], slot[2], slot[3], slot[4], slot[5], slot[6],
                    slot[7], slot[8], slot[9]);
  }
  r->Count3 = count3;
  return r;
}
