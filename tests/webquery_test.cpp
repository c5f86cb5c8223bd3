// The filtered queries of the web database against an independent tally of
// the traffic generator's model: every row of every query is worked out
// here from the model's visits and views (plain maps, own matching), never
// from the database. A database is made in two engine runs; after the
// first, the stored summaries are built in full, and after the second they
// are refreshed from the dirty sets, which must give the rows a full
// rebuild gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cgi/cgi.h"
#include "support/queryoracle.h"
#include "support/storeenv.h"
#include "support/tempdir.h"
#include "support/webtraffic.h"
#include "util/escape.h"
#include "web/db/webdb.h"
#include "web/db/webfilter.h"
#include "web/db/webresult.h"

using webgen::Model;
using webgen::ModelView;
using webgen::ModelVisit;

namespace {

// ---------------------------------------------------------------- oracle

using Row = vtest::OracleRow;
using Key = std::vector<long>;
using Rows = vtest::OracleRows<Key>;
using vtest::Contains;
using vtest::Later;
using vtest::Seconds;

// Fixes the key type for the templated comparison. The result is an empty string when the two sets
// of rows agree, which is what EXPECT_ROWS tests for, and otherwise the text that a failure
// prints.
std::string Diff(const Rows& want, const Rows& got) { return vtest::DiffRows(want, got); }

// A filter as the oracle understands it, and the request that builds the
// same filter for the database.
struct Spec {
  std::string name;
  // The request and the fields below describe one filter twice, once for the database and once for
  // the oracle. Nothing derives one from the other, so a change to either must be made in both or
  // the comparison tests two different filters.
  std::string request;
  // Compared for equality with the visit's own value, so 0 does not mean "no test": it keeps the
  // visits that are not spiders and drops the rest.
  int spider = 0;
  std::string pageContains;  // page element, Contains
  bool pageExclude = false;
  std::string hostContains;  // host element, Contains
  long dateStart = 0, dateEnd = 0;
  // Numbers from 1 to 24, not 0 to 23; an empty set tests nothing.
  std::set<long> hours;      // time element
  long firstVisit = 0;       // first-visit switch
  std::set<long> viewClasses;  // pageviews element: classes of the visit's view count
  // True when a test reads something that differs from view to view. A visit then counts only if
  // at least one of its views passes. The host, the spider switch and the visit's numbers are the
  // same for all views of a visit, so they don't belong here.
  bool ViewLevel() const { return !pageContains.empty() || dateStart || !hours.empty(); }
};

// The records an oracle tallies: visits and views (the model's, or the
// model's with visits that the engine dropped after a summary took them).
struct Data {
  // Borrowed, and used for texts and initial referrers. Visits and views must be read from the
  // maps below, which may hold more than the model does.
  const Model* m;
  std::map<long, ModelVisit> visits;
  // Must hold every view named in a visit's list, since the tallies fetch them with at(), which
  // throws on a missing id.
  std::map<long, ModelView> views;
};

// Declared ahead of its definition because VisitNumbersPass needs it.
int ClassifyViews(long n);

// The tests of a visit's own numbers, which its views are tested by too.
bool VisitNumbersPass(const ModelVisit& v, const Spec& f) {
  if (v.spider != f.spider) return false;
  if (f.firstVisit && v.firstVisit != f.firstVisit) return false;
  // The class is taken from all views of the visit, whatever their month or page. With the classes
  // {1, 3} a visit of 3 views stays and one of 2 views goes.
  if (!f.viewClasses.empty() && !f.viewClasses.count(ClassifyViews(static_cast<long>(v.views.size())))) return false;
  return true;
}

// Tests the visit by the moment it began, with both ends of the date range included. The page
// element is left out, since a visit has no single page; callers test it through ViewPasses.
bool VisitPasses(const Data& d, const ModelVisit& v, const Spec& f) {
  if (!VisitNumbersPass(v, f)) return false;
  if (f.dateStart && (v.firstDate < f.dateStart || v.firstDate > f.dateEnd)) return false;
  // Whole hours since midnight plus one: a visit begun at 13:00, second 46800, gives 46800 / 3600
  // + 1 = 14.
  if (!f.hours.empty() && !f.hours.count(v.firstTime / 3600 + 1)) return false;
  if (!f.hostContains.empty() && !Contains(d.m->Text(webgen::kHost, v.host), f.hostContains)) return false;
  return true;
}

// Date and hour are the view's own here, not those of the start of its visit. For a range from 10
// to 20 February, a view on the 10th passes although its visit began on the 9th and fails in
// VisitPasses, so tallies that count visits must ask both.
bool ViewPasses(const Data& d, const ModelView& w, const ModelVisit& v, const Spec& f) {
  if (f.dateStart && (w.date < f.dateStart || w.date > f.dateEnd)) return false;
  if (!f.hours.empty() && !f.hours.count(w.time / 3600 + 1)) return false;
  // One comparison serves both senses. With pageExclude false a view fails when its page lacks the
  // text (false == false), with pageExclude true it fails when the page has it (true == true).
  if (!f.pageContains.empty() && Contains(d.m->Text(webgen::kPage, w.page), f.pageContains) == f.pageExclude)
    return false;
  if (!VisitNumbersPass(v, f)) return false;
  if (!f.hostContains.empty() && !Contains(d.m->Text(webgen::kHost, v.host), f.hostContains)) return false;
  return true;
}

bool Full(const std::string& c) { return vtest::IsFull(c); }

// The views of a visit in a category, oldest first.
std::vector<const ModelView*> ViewsIn(const Data& d, const ModelVisit& v, const std::string& c) {
  // The pointers refer into d.views, so they hold only while that Data lives and keeps those
  // entries. The order is that of the visit's own list, on which the backward walk in OracleViews
  // relies.
  std::vector<const ModelView*> out;
  for (long id : v.views) {
    const ModelView& w = d.views.at(id);
    if (Full(c) || w.category == c) out.push_back(&w);
  }
  return out;
}

// Visits and their views per visit attribute.
Rows OracleAttribute(const Data& d, const std::string& c, const Spec& f,
                     const std::function<long(const ModelVisit&)>& key, int rule /*0 any, 1 users*/) {
  // A visit is counted in the category where it began, its views each in their own. A visit with 2
  // views in January and 3 in February adds 1 visit and 2 views to 200101, no visit and 3 views to
  // 200102, and 1 visit and 5 views to Full.
  Rows rows;
  for (const auto& [id, v] : d.visits) {
    // User 0 stands for a visit without a user, which would otherwise get a row of its own in the
    // users query.
    if (rule == 1 && v.user == 0) continue;
    bool inCat = Full(c) || v.firstCategory == c;
    auto in = ViewsIn(d, v, c);
    if (!inCat && in.empty()) continue;
    if (!VisitPasses(d, v, f)) continue;
    // lastCategory is set only for a visit that runs into another month. With it empty, all views
    // lie in the starting category and can be taken as a whole.
    bool whole = Full(c) || v.lastCategory.empty();
    // Indexing creates the row before it is known whether the visit contributes. The branch for
    // unmatched visits below therefore has to take an empty row out again, or the result would
    // hold a key that the database does not report.
    Row& r = rows[{key(v)}];
    Row before = r;
    bool matched = false;
    // Without tests on single views the whole count is taken from the visit. This also lets a
    // visit with no views at all count as a visit, which the loop in the other branch could never
    // do, since there a match needs a view.
    if (inCat && whole && !f.ViewLevel()) {
      matched = true;
      r.views += static_cast<long>(v.views.size());
      Later(r.lastViewDate, r.lastViewTime, v.lastDate, v.lastTime);
    } else {
      for (const ModelView* w : in) {
        if (!ViewPasses(d, *w, v, f)) continue;
        matched = true;
        ++r.views;
        Later(r.lastViewDate, r.lastViewTime, w->date, w->time);
      }
    }
    if (!matched) {
      r = before;
      if (r == Row{}) rows.erase({key(v)});
      continue;
    }
    // A visit that only reaches into this category has added its views above but must not be
    // counted as a visit again, or the months would add up to more than Full.
    if (inCat) {
      ++r.visits;
      Later(r.lastVisitDate, r.lastVisitTime, v.firstDate, v.firstTime);
    }
  }
  return rows;
}

// Chooses the visit attribute that OracleWhole uses as row key, and with it which counters of the
// row are filled.
enum WholeRule { kKeywords, kEntry, kReferrers, kInitRefs, kDurations, kPageViews };

// One to four views are their own class, larger counts share wider ones: 6 views give 5, 12 give
// 7, 60 give 10. The last return takes 100 and more and also 0, so a visit without views lands in
// class 11.
int ClassifyViews(long n) {
  if (n >= 1 && n <= 4) return static_cast<int>(n);
  if (n == 5 || n == 6) return 5;
  if (n >= 7 && n <= 9) return 6;
  if (n >= 10 && n <= 14) return 7;
  if (n >= 15 && n <= 24) return 8;
  if (n >= 25 && n <= 49) return 9;
  if (n >= 50 && n <= 99) return 10;
  return 11;
}

// Here a visit belongs wholly to the category in which it began, along with views that fall into
// later months; a later month gets nothing from it. totalSeconds is added to, not set, so the
// caller starts it at zero, and only the rules of the default branch below feed it.
Rows OracleWhole(const Data& d, const std::string& c, const Spec& f, WholeRule rule, long* totalSeconds = nullptr) {
  Rows rows;
  for (const auto& [id, v] : d.visits) {
    if (!(Full(c) || v.firstCategory == c)) continue;
    long key = 0, refDate = 0, refTime = 0;
    switch (rule) {
      case kKeywords:
        if (!v.keywords) continue;
        key = v.keywords;
        break;
      case kEntry: key = v.entryPage; break;
      case kReferrers: key = v.referrer; break;
      case kInitRefs: {
        // The initial referrer is kept per cookie, not per visit. A visit without a cookie, or
        // whose cookie has no entry, gives no row at all rather than one with key 0.
        auto it = d.m->initialReferrers.find(v.cookie);
        if (!v.cookie || it == d.m->initialReferrers.end()) continue;
        key = std::get<0>(it->second);
        refDate = std::get<2>(it->second);
        refTime = std::get<3>(it->second);
        break;
      }
      case kDurations: key = v.duration; break;
      case kPageViews: key = ClassifyViews(static_cast<long>(v.views.size())); break;
    }
    if (!VisitPasses(d, v, f)) continue;
    if (f.ViewLevel()) {
      bool any = false;
      // Looks at all views of the visit, in any month, so a visit of January passes a page filter
      // by a view it made in February.
      for (long w : v.views) any = any || ViewPasses(d, d.views.at(w), v, f);
      if (!any) continue;
    }
    Row& r = rows[{key}];
    long secs = Seconds(v.firstDate, v.firstTime, v.lastDate, v.lastTime);
    switch (rule) {
      case kReferrers:
        ++r.visits;
        Later(r.lastVisitDate, r.lastVisitTime, v.firstDate, v.firstTime);
        // All views of the visit are added even when just one of them passed the filter: the
        // filter picks visits here, it does not trim them.
        r.views += static_cast<long>(v.views.size());
        Later(r.lastViewDate, r.lastViewTime, v.lastDate, v.lastTime);
        r.extra += secs;
        break;
      case kInitRefs:
        ++r.visits;
        // The dates come from the cookie's initial referral, not from the visit being counted.
        // Several visits of one cookie therefore add to the visits but offer the same moment each
        // time.
        Later(r.lastVisitDate, r.lastVisitTime, refDate, refTime);
        // For this rule the views field holds the number of first visits, not of page views.
        if (v.firstVisit) {
          ++r.views;
          Later(r.lastViewDate, r.lastViewTime, refDate, refTime);
        }
        break;
      default:
        if (totalSeconds) *totalSeconds += secs;
        ++r.visits;
        Later(r.lastVisitDate, r.lastVisitTime, v.firstDate, v.firstTime);
        // A flag rather than a sum: one visit with a breakdown sets it for the whole row, and
        // later visits without one leave it set.
        if (rule == kEntry && v.entryPageBreakdown) r.extra2 = 1;
        break;
    }
  }
  return rows;
}

Rows OraclePaths(const Data& d, const std::string& c, const Spec& f, size_t n) {
  Rows rows;
  for (const auto& [id, v] : d.visits) {
    if (!(Full(c) || v.firstCategory == c)) continue;
    // The length test uses all views of the visit, before any are left out for their category.
    if (v.views.size() < n || !VisitPasses(d, v, f)) continue;
    bool matched = false;
    Key key(n, 0);
    // The index counts through the whole visit, so a view of another month leaves its place at 0
    // instead of moving later pages up. For n = 3, pages 7 and 9 in January and a third in
    // February give the key {7, 9, 0} under 200101 and the full three pages under Full.
    for (size_t i = 0; i < v.views.size(); ++i) {
      const ModelView& w = d.views.at(v.views[i]);
      if (!(Full(c) || w.category == c)) continue;
      // Any view of the category may satisfy the filter, also one beyond the first n that make up
      // the key.
      matched = matched || ViewPasses(d, w, v, f);
      if (i < n) key[i] = w.page;
    }
    // A path needs its first step. If the first view lies outside the category its place is still
    // 0 and the visit is left out.
    if (!matched || key[0] == 0) continue;
    Row& r = rows[key];
    ++r.visits;
    Later(r.lastVisitDate, r.lastVisitTime, v.firstDate, v.firstTime);
  }
  return rows;
}

// Chooses the row key of OracleViews. Times, days of the week and dates also count visits; the
// others count views, with some fields put to a use of their own.
enum ViewRule { kPages, kLocalKeywords, kDirectories, kDelivery, kTimes, kDayOfWeek, kDates };

// Maps second 0 to hour 1 and second 86399 to hour 24, the numbering the time element of a filter
// uses too.
long Hour(long t) { return t / 3600 + 1; }

Rows OracleViews(const Data& d, const std::string& c, const Spec& f, ViewRule rule, long* count3 = nullptr) {
  Rows rows;
  // The dates query is expected to have no rows for the whole file, only for single months.
  if (rule == kDates && Full(c)) return rows;
  for (const auto& [id, v] : d.visits) {
    auto in = ViewsIn(d, v, c);
    bool anyMatched = false;
    const ModelView* later = nullptr;
    // Goes from the newest view to the oldest, so that when a view is handled the one that
    // followed it is already known.
    for (auto it = in.rbegin(); it != in.rend(); ++it) {
      const ModelView& w = **it;
      if (rule == kLocalKeywords && w.keywords == 0) continue;
      if (!ViewPasses(d, w, v, f)) continue;
      anyMatched = true;
      long key = 0;
      switch (rule) {
        case kPages: case kDelivery: key = w.page; break;
        case kLocalKeywords: key = w.keywords; break;
        case kDirectories: key = w.directory; break;
        case kTimes: key = Hour(w.time); break;
        case kDayOfWeek: key = w.dow; break;
        case kDates: key = w.date; break;
      }
      Row& r = rows[{key}];
      ++r.views;
      Later(r.lastViewDate, r.lastViewTime, w.date, w.time);
      if (rule == kPages) {
        // Time on a page runs to the next view that passed, not to the next one made. Of views A,
        // B and C, C gets no time, B is measured to C and A to B; if the filter drops B, A is
        // measured to C. The end of the visit is never used.
        if (later) {
          long s = Seconds(w.date, w.time, later->date, later->time);
          r.extra += s;
          if (count3) *count3 += s;
        }
        if (w.pageBreakdown) r.extra2 = 1;
        later = &w;
      }
      if (rule == kDelivery) {
        if (w.aborted) {
          // For page delivery the visits field counts aborted views, so one visit can add to it
          // more than once, each time with the visit's start as its moment.
          ++r.visits;
          Later(r.lastVisitDate, r.lastVisitTime, v.firstDate, v.firstTime);
        }
        r.extra2 += w.timeTaken;
        // The mean time per view, rounded to the nearest whole and worked out anew with each view
        // from the sum in extra2. Views taking 3 and 4 give 7 / 2 + 0.5 = 4. The view counter has
        // been raised above, so it is never zero here.
        r.extra = static_cast<long>(static_cast<double>(r.extra2) / static_cast<double>(r.views) + 0.5);
      }
    }
    bool visitPart = rule == kTimes || rule == kDayOfWeek || rule == kDates;
    bool inCat = Full(c) || v.firstCategory == c;
    // A visit is counted only if one of its views in the category passed and the visit itself
    // passes, so a visit without views never counts in these queries.
    if (!visitPart || !inCat || !anyMatched || !VisitPasses(d, v, f)) continue;
    // The visit goes to the row of its start, which need not be the row of each view. With views
    // at 13:59 and 14:01, rows 14 and 15 get one view each, while the visit counts in row 14
    // alone.
    long key = rule == kTimes ? Hour(v.firstTime) : (rule == kDayOfWeek ? v.firstDow : v.firstDate);
    Row& r = rows[{key}];
    ++r.visits;
    Later(r.lastVisitDate, r.lastVisitTime, v.firstDate, v.firstTime);
    if (rule == kTimes) r.extra += Seconds(v.firstDate, v.firstTime, v.lastDate, v.lastTime);
  }
  return rows;
}

// Whether an error, a link or an ad is one the query reads: of the
// category, within the dates and from a host the filter keeps.
template <class Record>
bool Kept(const Model& m, const std::string& c, const Spec& f, const Record& r) {
  if (!(Full(c) || r.category == c)) return false;
  if (f.dateStart && (r.date < f.dateStart || r.date > f.dateEnd)) return false;
  // The spider, hour and visit number tests of a filter are not applied to these records. The page
  // test is added by OracleErrors for itself.
  return f.hostContains.empty() || Contains(m.Text(webgen::kHost, r.host), f.hostContains);
}

// Errors per page and status, links per link, ads per ad (no filter on the
// texts the generator leaves empty).
Rows OracleErrors(const Model& m, const std::string& c, const Spec& f) {
  Rows rows;
  for (const auto& [id, e] : m.errors) {
    if (!Kept(m, c, f, e)) continue;
    if (!f.pageContains.empty() && Contains(m.Text(webgen::kPage, e.page), f.pageContains) == f.pageExclude) continue;
    // Two parts in the key: the same page with two statuses gives two rows, so the result must be
    // walked with two keys.
    Row& r = rows[{e.page, e.status}];
    ++r.visits;
    Later(r.lastVisitDate, r.lastVisitTime, e.date, e.time);
  }
  return rows;
}

// The filter's page test is left out on purpose of the comparison: links are also compared under
// the page filters, and the database must give the same links as without them.
Rows OracleLinks(const Model& m, const std::string& c, const Spec& f) {
  Rows rows;
  for (const auto& [id, l] : m.links) {
    if (!Kept(m, c, f, l)) continue;
    Row& r = rows[{l.page}];
    ++r.visits;
    Later(r.lastVisitDate, r.lastVisitTime, l.date, l.time);
  }
  return rows;
}

// One row per ad carries both counts: impressions go into the views, everything else into the
// visits.
Rows OracleAds(const Model& m, const std::string& c, const Spec& f) {
  Rows rows;
  for (const auto& [id, a] : m.ads) {
    if (!Kept(m, c, f, a)) continue;
    Row& r = rows[{a.page}];
    if (a.impression) {
      ++r.views;
      Later(r.lastViewDate, r.lastViewTime, a.date, a.time);
    } else {
      ++r.visits;
      Later(r.lastVisitDate, r.lastVisitTime, a.date, a.time);
    }
  }
  return rows;
}

// ---------------------------------------------------------------- reading results

Row RowOf(const WebTally& t) {
  // Brings a database record into the oracle's form. Only fields copied here take part in the
  // comparisons, so a counter left out would go unchecked.
  Row r;
  r.visits = t.Visits, r.lastVisitDate = t.LastVisitDate, r.lastVisitTime = t.LastVisitTime;
  r.views = t.Views, r.lastViewDate = t.LastViewDate, r.lastViewTime = t.LastViewTime;
  r.extra = t.Extra, r.extra2 = t.Extra2;
  return r;
}

// Takes the first n of the ten key fields. n must be between 0 and 10, as a larger one would read
// past the array, and must match the number of parts in the oracle's keys.
Key KeyOf(const WebTally& t, int n) {
  const long all[10] = {t.Key, t.Key2, t.Key3, t.Key4, t.Key5, t.Key6, t.Key7, t.Key8, t.Key9, t.Key10};
  return Key(all, all + n);
}

// Every row of a category, by walking the sort index.
Rows Walk(DBWebResult* r, const std::string& c, int keys) {
  Rows rows;
  WebTally t;
  long key;
  // The calls return 0 as long as they deliver a row, and key carries the position from one call
  // to the next.
  for (int st = r->bGetFirst(c.c_str(), key, &t); st == 0; st = r->bGetNext(key, &t)) {
    if (std::string(t.Category) != c) continue;  // a longer category that begins with c
    rows[KeyOf(t, keys)] = RowOf(t);
  }
  return rows;
}

// The rows of a result without a sort index, read key by key.
Rows Lookup(DBWebResult* r, const std::string& c, const std::set<long>& keys) {
  Rows rows;
  for (long k : keys) {
    // Declared inside the loop so that each key starts from a new record and cannot show what an
    // earlier key left behind.
    WebTally t;
    r->GetResultKey(c.c_str(), k, &t);
    // A row of zeros is taken as no row. That allows keys to be asked for which should have none,
    // and a row found there shows up as a difference.
    if (!(RowOf(t) == Row{})) rows[{k}] = RowOf(t);
  }
  return rows;
}

// Uses just the first part of each key, so it suits results with a single key. The second argument
// adds keys to be read although the oracle expects nothing under them.
std::set<long> KeysOf(const Rows& a, std::set<long> more = {}) {
  for (const auto& [k, r] : a) more.insert(k[0]);
  return more;
}

// ---------------------------------------------------------------- fixture

const char* kMonths[] = {"200101", "200102", "200103"};
// "Full" stands for the whole file. The three months cover the traffic, which starts on 28 January
// 2001 and, after little more than a month, ends at the beginning of March.
const char* kCategories[] = {"Full", "200101", "200102", "200103"};

// Builds the filter from request text, as a web request would, so the parsing of the parameters is
// tested along with the queries. An empty request gives the filter with no elements.
std::unique_ptr<WebFilter> MakeFilter(const std::string& request) {
  auto f = std::make_unique<WebFilter>();
  CZarnCGI cgi(request.c_str());
  f->CGILoadFilters(cgi);
  return f;
}

std::vector<Spec> Specs() {
  std::vector<Spec> s;
  s.push_back(Spec{});
  s.back().name = "empty";
  Spec spider;
  spider.name = "spider";
  spider.request = "spider=1";
  spider.spider = 1;
  s.push_back(spider);
  Spec page;
  page.name = "page";
  // The three parameters belong together by their index: the text, 0 to keep or 1 to leave out the
  // pages that match, and the kind of match, where 3 goes with the oracle's Contains.
  page.request = "page_0=section1&_page_0=0&_pagetype_0=3";
  page.pageContains = "section1";
  s.push_back(page);
  Spec notPage;
  notPage.name = "notpage";
  notPage.request = "page_0=section1&_page_0=1&_pagetype_0=3";
  notPage.pageContains = "section1";
  notPage.pageExclude = true;
  s.push_back(notPage);
  Spec host;
  host.name = "host";
  host.request = "host_0=host1&_host_0=0&_hosttype_0=3";
  host.hostContains = "host1";
  s.push_back(host);
  // A page element with a visit element: a view of a passing page still
  // fails with its visit, and a spider visit's views only under spider=1.
  Spec pageHost = page;
  pageHost.name = "page+host";
  pageHost.request = page.request + "&" + host.request;
  pageHost.hostContains = host.hostContains;
  s.push_back(pageHost);
  Spec pageSpider = page;
  pageSpider.name = "page+spider";
  pageSpider.request = page.request + "&spider=1";
  pageSpider.spider = 1;
  s.push_back(pageSpider);
  Spec dates;
  dates.name = "dates";
  dates.request = "";
  // Both days lie in February, so the other two months must come out empty. The range also crosses
  // 14 February, the day the second engine run starts in the first two databases.
  dates.dateStart = webgen::JulianDay(2001, 2, 10);
  dates.dateEnd = webgen::JulianDay(2001, 2, 20);
  dates.request = "startdate_0=" + std::to_string(dates.dateStart) + "&enddate_0=" + std::to_string(dates.dateEnd);
  s.push_back(dates);
  Spec hours;
  hours.name = "hours";
  hours.request = "time_0=14&time_1=1";
  // Hour 14 is 13:00 to 13:59:59 and hour 1 the first hour after midnight. They are given out of
  // order, and a set does not care.
  hours.hours = {14, 1};
  s.push_back(hours);
  return s;
}

// Tests of a visit's numbers alone (its first-visit switch, the class of
// its view count), with nothing of its texts or its views tested: a query
// over the whole file that reads only the numbers it tallies must still
// apply them. An error's status element tests no visit.
std::vector<Spec> NumberSpecs() {
  struct Case {
    const char* name;
    const char* request;
    long firstVisit;
    std::set<long> viewClasses;
  };
  // The values name classes: pageviews 1 and 3 keep visits of exactly one or three views. The
  // status case sets no field for the oracle, which therefore expects the same visits as for the
  // empty filter.
  const Case cases[] = {{"firstvisit", "firstvisit=1", 1, {}},
                        {"pageviews", "pageviews_0=1&pageviews_1=3", 0, {1, 3}},
                        {"status", "status_0=404", 0, {}}};
  std::vector<Spec> s;
  for (const Case& c : cases) {
    Spec spec;
    spec.name = c.name;
    spec.request = c.request;
    spec.firstVisit = c.firstVisit;
    spec.viewClasses = c.viewClasses;
    s.push_back(spec);
  }
  return s;
}

// Builds three databases once for the whole suite and shares them, with the models behind them,
// among the tests. Comparison tests open a database read-only and tally afresh; only the two
// refresh tests write, and what they write is stored summaries, which the others don't read.
class Queries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    before_ = new Model;
    model_ = new Model;
    // Two databases of the same traffic (one seed): the first keeps its
    // stored summaries with the empty filter, the second with spider=1,
    // which takes the visit that goes on from one run to the next.
    for (int i = 0; i < 2; ++i) {
      dirs_[i] = new vtest::TempDir;
      Model model;
      // The seed is the same in every turn, so both databases get identical traffic and one pair
      // of models can serve for both.
      webgen::Generator gen(20261216);
      long start = webgen::JulianDay(2001, 1, 28);
      std::string dir = Dir(i);
      {
        // Each phase has its own block so that the database is closed before the next phase opens
        // it. An engine run here is one WebDB from opening to destruction.
        WebDB db(dir.c_str(), 0, 0);
        gen.RunBatch(db, model, {start, 17, 20, false, true});
      }
      *before_ = model;
      {
        // The engine builds the stored summaries in full.
        WebDB db(dir.c_str(), 0, 0);
        auto f = MakeFilter(i == 0 ? "" : "spider=1");
        // With dirty 0 the summaries are tallied from all records. This has to come between the
        // two runs, since the refresh tests build on summaries that know the first run alone.
        for (const char* c : kCategories) StoredQueries(db, c, *f, 0);
      }
      {
        WebDB db(dir.c_str(), 0, 0);
        // Starts on 14 February, where the first run stopped. The summaries are deliberately not
        // brought up to date afterwards, so the refresh tests find them stale.
        gen.RunBatch(db, model, {start + 17, 17, 20, true, true});
      }
      *model_ = model;
      mismatches_ = gen.mismatches;
    }
    // A third of the same traffic whose second run is short: its dirty
    // set holds a few of the visits, and a refresh walks that set alone.
    beforeFew_ = new Model;
    modelFew_ = new Model;
    dirs_[2] = new vtest::TempDir;
    webgen::Generator gen(20261216);
    long start = webgen::JulianDay(2001, 1, 28);
    {
      WebDB db(Dir(2).c_str(), 0, 0);
      // This first run takes 30 days where the others take 17, which leaves three days, from 27
      // February on, to the second.
      gen.RunBatch(db, *modelFew_, {start, 30, 20, false, true});
    }
    *beforeFew_ = *modelFew_;
    {
      WebDB db(Dir(2).c_str(), 0, 0);
      auto f = MakeFilter("");
      for (const char* c : kCategories) StoredQueries(db, c, *f, 0);
    }
    {
      WebDB db(Dir(2).c_str(), 0, 0);
      gen.RunBatch(db, *modelFew_, {start + 30, 3, 20, true, true});
    }
    mismatchesFew_ = gen.mismatches;
  }
  static void TearDownTestSuite() {
    delete model_;
    delete before_;
    delete modelFew_;
    delete beforeFew_;
    // The directories go last; by then no database is open in them, as every WebDB in this suite
    // is local to a block or a test.
    for (vtest::TempDir* d : dirs_) delete d;
  }
  static std::string Dir(int i = 0) { return dirs_[i]->path() + "/"; }

  // Runs every stored query for a category and drops the result objects.
  // With together set the hours and the days of the week are left to
  // StoredTimes, which refreshes every category in one walk as the refresh
  // after an analysis run does.
  static void StoredQueries(WebDB& db, const char* c, WebFilter& f, int dirty, bool together = false) {
    // The results come back in smart pointers, so each is destroyed at the end of its statement.
    // What counts is the summary that the last argument, 1, has the database keep.
    db.pGetFilteredHosts(0, c, &f, kSortByVisits, dirty, 1);
    db.pGetFilteredUsers(0, c, &f, kSortByVisits, dirty, 1);
    db.pGetFilteredSpiders(0, c, &f, kSortByVisits, dirty, 1);
    db.pGetFilteredBrowsers(0, c, &f, kSortByVisits, dirty, 1);
    db.pGetFilteredKeywords(0, c, &f, dirty, 1);
    db.pGetFilteredEntryPages(0, c, &f, dirty, 1);
    db.pGetFilteredReferrers(0, c, &f, dirty, 1);
    db.pGetFilteredInitRefs(0, c, &f, kSortByVisits, dirty, 1);
    // Only paths of three pages are stored, so CheckRefreshed must ask for the same length.
    db.pGetFilteredPaths(0, c, &f, 3, dirty, 1);
    db.pGetFilteredPages(0, c, &f, dirty, 1);
    db.pGetFilteredLocalKeywords(0, c, &f, dirty, 1);
    db.pGetFilteredPageDelivery(0, c, &f, kSortByViews, dirty, 1);
    if (!together) {
      db.pGetFilteredTimes(c, &f, dirty, 1);
      db.pGetFilteredDayOfWeek(c, &f, dirty, 1);
    }
    db.pGetFilteredDates(c, &f, dirty, 1);
    db.pGetFilteredErrors(0, c, &f, dirty, 1);
    db.pGetFilteredLinks(0, c, &f, dirty, 1);
    db.pGetFilteredAds(0, c, &f, kSortByVisits, dirty, 1);
  }

  // Copies the model as it stands after both runs. Visits dropped in the second run are absent,
  // which is right for queries that tally afresh from the database.
  Data Now() const {
    Data d{model_, model_->visits, model_->views};
    return d;
  }

  // Checks the stored summaries of database i (kept with the filter
  // spider=i) against the oracle of model, to which the visits of before
  // that the second run dropped are added back.
  static void CheckRefreshed(int i, const Model& before, const Model& model);

  static vtest::TempDir* dirs_[3];
  // The state after the first run. It is the one place where visits dropped by the second run can
  // still be found.
  static Model* before_;
  static Model* model_;
  static Model* beforeFew_;  // the third database's first run
  static Model* modelFew_;   // ... and both of its runs
  static std::vector<std::string> mismatches_, mismatchesFew_;
};
vtest::TempDir* Queries::dirs_[3] = {nullptr, nullptr, nullptr};
Model* Queries::before_ = nullptr;
Model* Queries::model_ = nullptr;
Model* Queries::beforeFew_ = nullptr;
Model* Queries::modelFew_ = nullptr;
std::vector<std::string> Queries::mismatches_, Queries::mismatchesFew_;

// A macro, so that a failure is reported at the line of the comparison and not inside a helper;
// what says which query, filter and category it was.
#define EXPECT_ROWS(want, got, what) EXPECT_EQ(Diff(want, got), "") << what

// Checks that the traffic contains the awkward cases, since without them the comparisons below
// would pass without testing much: visits running through a whole month into the next, visits
// crossing a month's end, and visits without a view.
TEST_F(Queries, TheGeneratedDatabaseHasWhatTheTestsNeed) {
  EXPECT_TRUE(mismatches_.empty());
  const Model& m = *model_;
  int spanning = 0, crossing = 0, empty = 0;
  for (const auto& [id, v] : m.visits) {
    if (v.firstCategory == "200101" && v.lastCategory == "200103") ++spanning;
    if (!v.lastCategory.empty()) ++crossing;
    if (v.views.empty()) ++empty;
  }
  EXPECT_GE(spanning, 1);
  EXPECT_GE(crossing, 2);
  EXPECT_GE(empty, 1);
  EXPECT_GE(m.visits.size(), 400u);
  EXPECT_FALSE(m.errors.empty());
  EXPECT_FALSE(m.ads.empty());
  EXPECT_FALSE(m.links.empty());
  // Some visits of the first run were dropped in the second.
  int dropped = 0;
  for (const auto& [id, v] : before_->visits) dropped += m.visits.count(id) ? 0 : 1;
  // Recorded in the test's output but not required, as the other tests hold with or without
  // dropped visits.
  RecordProperty("dropped", dropped);
  // The second run continued visits of the first: their dirty records
  // carry the views counted before.
  int continued = 0;
  for (const auto& [id, dv] : m.dirtyVisits) continued += dv.first > 0 ? 1 : 0;
  EXPECT_GE(continued, 1);
}

TEST_F(Queries, VisitAttributeQueriesMatchTheModel) {
  WebDB db(Dir().c_str(), 1, 0);
  Data d = Now();
  std::vector<Spec> specs = Specs();
  for (const Spec& s : NumberSpecs()) {
    // Each test of numbers lets some visits through and keeps some out.
    long passing = 0;
    for (const auto& [id, v] : d.visits) passing += VisitNumbersPass(v, s) ? 1 : 0;
    EXPECT_GT(passing, 0) << s.name;
    // The status case tests no number, but it still keeps the spider visits out and so meets this
    // check as well.
    EXPECT_LT(passing, static_cast<long>(d.visits.size())) << s.name;
    specs.push_back(s);
  }
  for (const Spec& s : specs) {
    auto f = MakeFilter(s.request);
    for (const char* c : kCategories) {
      std::string what = std::string("filter ") + s.name + " category " + c;
      // The first argument limits the rows, with 0 for all of them. The last two ask for a tally
      // of all records that is not stored, so the stored summaries play no part.
      std::unique_ptr<DBWebResult> hosts(db.pGetFilteredHosts(0, c, f.get(), kSortByVisits, 0, 0));
      EXPECT_ROWS(OracleAttribute(d, c, s, [](const ModelVisit& v) { return v.host; }, 0), Walk(hosts.get(), c, 1),
                  "hosts, " + what);
      // The counts are of the visits and views examined, passing or not.
      long examinedVisits = 0, examinedViews = 0;
      for (const auto& [id, v] : d.visits) examinedVisits += Full(c) || v.firstCategory == c ? 1 : 0;
      for (const auto& [id, w] : d.views) examinedViews += Full(c) || w.category == c ? 1 : 0;
      EXPECT_EQ(hosts->Count1, examinedVisits) << what;
      EXPECT_EQ(hosts->Count2, examinedViews) << what;
      std::unique_ptr<DBWebResult> users(db.pGetFilteredUsers(0, c, f.get(), kSortByViews, 0, 0));
      EXPECT_ROWS(OracleAttribute(d, c, s, [](const ModelVisit& v) { return v.user; }, 1), Walk(users.get(), c, 1),
                  "users, " + what);
      std::unique_ptr<DBWebResult> brbr(db.pGetFilteredBrowserBreakdown(0, c, f.get()));
      EXPECT_ROWS(OracleAttribute(d, c, s, [](const ModelVisit& v) { return v.browserBreakdown; }, 0),
                  Walk(brbr.get(), c, 1), "browser breakdown, " + what);
      if (s.spider == 0) {
        // The spiders query takes spider visits whatever the switch says,
        // and gives the switch back.
        Spec sp = s;
        sp.spider = 1;
        std::unique_ptr<DBWebResult> spiders(db.pGetFilteredSpiders(0, c, f.get(), kSortByVisits, 0, 0));
        // The same filter object is used for the next category. If the switch stayed at 1, every
        // later comparison under this filter would count spider visits.
        EXPECT_EQ(f->spider, 0);
        EXPECT_ROWS(OracleAttribute(d, c, sp, [](const ModelVisit& v) { return v.browser; }, 0),
                    Walk(spiders.get(), c, 1), "spiders, " + what);
      }
    }
  }
}

TEST_F(Queries, WholeVisitQueriesMatchTheModel) {
  WebDB db(Dir().c_str(), 1, 0);
  Data d = Now();
  for (const Spec& s : Specs()) {
    auto f = MakeFilter(s.request);
    for (const char* c : kCategories) {
      std::string what = std::string("filter ") + s.name + " category " + c;
      std::unique_ptr<DBWebResult> r(db.pGetFilteredReferrers(0, c, f.get(), 0, 0));
      EXPECT_ROWS(OracleWhole(d, c, s, kReferrers), Walk(r.get(), c, 1), "referrers, " + what);
      r = db.pGetFilteredKeywords(0, c, f.get(), 0, 0);
      EXPECT_ROWS(OracleWhole(d, c, s, kKeywords), Walk(r.get(), c, 1), "keywords, " + what);
      r = db.pGetFilteredEntryPages(0, c, f.get(), 0, 0);
      EXPECT_ROWS(OracleWhole(d, c, s, kEntry), Walk(r.get(), c, 1), "entry pages, " + what);
      r = db.pGetFilteredInitRefs(0, c, f.get(), kSortByViews, 0, 0);
      EXPECT_ROWS(OracleWhole(d, c, s, kInitRefs), Walk(r.get(), c, 1), "initial referrers, " + what);
      long seconds = 0;
      Rows want = OracleWhole(d, c, s, kDurations, &seconds);
      r = db.pGetFilteredDurations(c, f.get());
      // Read key by key with just the keys the oracle expects. The total of seconds below is a
      // second, separate check over all visits that were tallied.
      EXPECT_ROWS(want, Lookup(r.get(), c, KeysOf(want)), "durations, " + what);
      EXPECT_EQ(r->TotalSeconds, seconds) << what;
      want = OracleWhole(d, c, s, kPageViews);
      r = db.pGetFilteredPageViews(c, f.get());
      std::set<long> buckets;
      // Reads one key below and one above the classes 1 to 11, so a visit put into a class outside
      // that range is noticed.
      for (long b = 0; b <= 12; ++b) buckets.insert(b);
      EXPECT_ROWS(want, Lookup(r.get(), c, buckets), "page views, " + what);
      // Length 1 gives one row per first page; length 3 brings in visits whose later steps fall
      // into another month. Walk must read as many keys as the path has steps.
      for (size_t n : {1u, 3u}) {
        r = db.pGetFilteredPaths(0, c, f.get(), static_cast<long>(n), 0, 0);
        EXPECT_ROWS(OraclePaths(d, c, s, n), Walk(r.get(), c, static_cast<int>(n)),
                    "paths of " + std::to_string(n) + ", " + what);
      }
    }
  }
}

TEST_F(Queries, PageViewQueriesMatchTheModel) {
  WebDB db(Dir().c_str(), 1, 0);
  Data d = Now();
  std::set<long> hourKeys, dowKeys;
  // Reaches past hours 1 to 24 at both ends to catch rows filed by a different numbering.
  for (long h = 0; h <= 25; ++h) hourKeys.insert(h);
  for (long w = 0; w <= 8; ++w) dowKeys.insert(w);
  for (const Spec& s : Specs()) {
    auto f = MakeFilter(s.request);
    for (const char* c : kCategories) {
      std::string what = std::string("filter ") + s.name + " category " + c;
      long count3 = 0;
      Rows want = OracleViews(d, c, s, kPages, &count3);
      std::unique_ptr<DBWebResult> r(db.pGetFilteredPages(0, c, f.get(), 0, 0));
      EXPECT_ROWS(want, Walk(r.get(), c, 1), "pages, " + what);
      // The sum of all times on pages, which must agree with what the single rows have in extra.
      EXPECT_EQ(r->Count3, count3) << what;
      r = db.pGetFilteredLocalKeywords(0, c, f.get(), 0, 0);
      EXPECT_ROWS(OracleViews(d, c, s, kLocalKeywords), Walk(r.get(), c, 1), "local keywords, " + what);
      r = db.pGetFilteredDirectories(0, c, f.get(), 0, 0);
      EXPECT_ROWS(OracleViews(d, c, s, kDirectories), Walk(r.get(), c, 1), "directories, " + what);
      r = db.pGetFilteredPageDelivery(0, c, f.get(), kSortByVisits, 0, 0);
      EXPECT_ROWS(OracleViews(d, c, s, kDelivery), Walk(r.get(), c, 1), "page delivery, " + what);
      r = db.pGetFilteredTimes(c, f.get(), 0, 0);
      EXPECT_ROWS(OracleViews(d, c, s, kTimes), Lookup(r.get(), c, hourKeys), "times, " + what);
      r = db.pGetFilteredDayOfWeek(c, f.get(), 0, 0);
      want = OracleViews(d, c, s, kDayOfWeek);
      EXPECT_ROWS(want, Lookup(r.get(), c, dowKeys), "day of week, " + what);
      {
        // Visits and views tallied, and the span of the visits tallied.
        long visits = 0, views = 0, first = 0, last = 0;
        for (const auto& [k, row] : want) visits += row.visits, views += row.views;
        for (const auto& [id, v] : d.visits) {
          bool tallied = (Full(c) || v.firstCategory == c) && VisitPasses(d, v, s);
          bool any = false;
          for (const ModelView* w : ViewsIn(d, v, c)) any = any || ViewPasses(d, *w, v, s);
          if (!tallied || !any) continue;
          if (first == 0 || first > v.firstDate) first = v.firstDate;
          // Uses the visit's last day even if it lies past the filter or the month: with a range
          // ending on 20 February, a visit from the 20th to the 21st makes LastDate the 21st. Zero
          // stands for no visit tallied.
          if (last < v.lastDate) last = v.lastDate;
        }
        EXPECT_EQ(r->Count3, visits) << what;
        EXPECT_EQ(r->Count4, views) << what;
        EXPECT_EQ(r->FirstDate, first) << what;
        EXPECT_EQ(r->LastDate, last) << what;
      }
      want = OracleViews(d, c, s, kDates);
      r = db.pGetFilteredDates(c, f.get(), 0, 0);
      // The added 1 February matters where the oracle expects no rows, as for Full: without it no
      // key would be read and the comparison could not fail.
      EXPECT_ROWS(want, Lookup(r.get(), c, KeysOf(want, {webgen::JulianDay(2001, 2, 1)})), "dates, " + what);
    }
  }
}

TEST_F(Queries, ErrorAdAndLinkQueriesMatchTheModel) {
  WebDB db(Dir().c_str(), 1, 0);
  const Model& m = *model_;
  for (const Spec& s : Specs()) {
    if (s.spider || !s.hours.empty()) continue;  // not tested on these records
    auto f = MakeFilter(s.request);
    for (const char* c : kCategories) {
      std::string what = std::string("filter ") + s.name + " category " + c;
      std::unique_ptr<DBWebResult> r(db.pGetFilteredErrors(0, c, f.get(), 0, 0));
      Rows want = OracleErrors(m, c, s);
      EXPECT_ROWS(want, Walk(r.get(), c, 2), "errors, " + what);
      long hits = 0;
      for (const auto& [k, row] : want) hits += row.visits;
      EXPECT_EQ(r->Count3, hits) << what;
      r = db.pGetFilteredLinks(0, c, f.get(), 0, 0);
      EXPECT_ROWS(OracleLinks(m, c, s), Walk(r.get(), c, 1), "links, " + what);
      // This also leaves out the error and ad breakdowns below, which are thus compared only for
      // filters without a page element.
      if (!s.pageContains.empty()) continue;  // the page element is not tested on ads
      r = db.pGetFilteredAds(0, c, f.get(), kSortByVisits, 0, 0);
      EXPECT_ROWS(OracleAds(m, c, s), Walk(r.get(), c, 1), "ads, " + what);

      std::unique_ptr<DBWebErrorResult> errors(db.pGetFilteredErrorBreakdown(0, c, f.get()));
      long listed = 0, lastMoment = -1;
      bool ordered = true;
      DBWebError e;
      for (int st = errors->bGetFirst(&e); st == 0; st = errors->bGetNext(&e)) {
        ++listed;
        // Joins day and second into one number for comparing the order. Errors of the same second
        // may come in any order, and the start value of -1 lets the first one pass.
        long moment = e.Date * 86400 + e.Time;
        ordered = ordered && moment >= lastMoment;
        lastMoment = moment;
      }
      EXPECT_EQ(listed, hits) << what;
      EXPECT_EQ(errors->Count2, hits) << what;
      EXPECT_TRUE(ordered) << what;
      for (int impression : {0, 1}) {
        std::unique_ptr<DBWebAdResult> ads(db.pGetFilteredAdBreakdown(0, c, f.get(), impression));
        long n = 0;
        DBWebAd a;
        bool right = true;
        for (int st = ads->bGetFirst(&a); st == 0; st = ads->bGetNext(&a)) {
          ++n;
          right = right && (a.Impression != 0) == (impression != 0);
        }
        long expected = 0;
        // A breakdown lists single records, so its length must equal the sum over all rows: the
        // views for impressions, the visits for the rest.
        for (const auto& [k, row] : OracleAds(m, c, s)) expected += impression ? row.views : row.visits;
        EXPECT_EQ(n, expected) << what << " impression " << impression;
        EXPECT_TRUE(right);
      }
    }
  }
}

TEST_F(Queries, VisitAndViewListsMatchTheModel) {
  WebDB db(Dir().c_str(), 1, 0);
  Data d = Now();
  const Model& m = *model_;
  // A path of two steps taken from a visit of February that has several views.
  const ModelVisit* sample = nullptr;
  for (const auto& [id, v] : m.visits)
    if (v.spider == 0 && v.firstCategory == "200102" && v.views.size() >= 3 &&
        m.Text(webgen::kPage, m.views.at(v.views[0]).page).size() < 100 &&
        m.Text(webgen::kPage, m.views.at(v.views[1]).page).size() < 100) {
      sample = &v;
      break;
    }
  ASSERT_NE(sample, nullptr);
  std::string p1 = m.Text(webgen::kPage, m.views.at(sample->views[0]).page);
  std::string p2 = m.Text(webgen::kPage, m.views.at(sample->views[1]).page);
  // And one whose second step lies in the next month.
  const ModelVisit* crossing = nullptr;
  for (const auto& [id, v] : m.visits)
    if (v.spider == 0 && v.views.size() >= 2 &&
        m.views.at(v.views[0]).category != m.views.at(v.views[1]).category &&
        m.Text(webgen::kPage, m.views.at(v.views[0]).page).size() < 100 &&
        m.Text(webgen::kPage, m.views.at(v.views[1]).page).size() < 100) {
      crossing = &v;
      break;
    }
  ASSERT_NE(crossing, nullptr);
  std::string q1 = m.Text(webgen::kPage, m.views.at(crossing->views[0]).page);
  std::string q2 = m.Text(webgen::kPage, m.views.at(crossing->views[1]).page);
  std::vector<Spec> specs = Specs();
  Spec cross;
  cross.name = "crosspath";
  // The page texts become values within a request, so they have to be encoded; an ampersand in one
  // of them would otherwise end the parameter early.
  cross.request = "_pathlen=2&path1=" + UrlEncode(q1.c_str()) + "&path2=" + UrlEncode(q2.c_str());
  specs.push_back(cross);
  Spec path;
  path.name = "path";
  path.request = "_pathlen=2&path1=" + UrlEncode(p1.c_str()) + "&path2=" + UrlEncode(p2.c_str());
  specs.push_back(path);
  for (const Spec& s : specs) {
    auto f = MakeFilter(s.request);
    for (const char* c : kCategories) {
      std::string what = std::string("filter ") + s.name + " category " + c;
      std::map<long, long> want;  // visit -> its views in the category
      for (const auto& [id, v] : d.visits) {
        if (!(Full(c) || v.firstCategory == c) || v.spider != s.spider) continue;
        auto in = ViewsIn(d, v, c);
        // Without view tests, a visit that stays in its month is listed even if it has no views.
        // One that crosses into another month is listed under its first month only if a view there
        // passes.
        bool matched = !s.ViewLevel() && (Full(c) || v.lastCategory.empty() || v.lastCategory == c);
        for (const ModelView* w : in) matched = matched || ViewPasses(d, *w, v, s);
        if (!matched || !VisitPasses(d, v, s)) continue;
        // A Spec has no field for a path, so these two filters are recognised by name. The first
        // two views of the visit must show the two pages in order, and they are read from the
        // whole visit, so the second step may lie in the next month.
        if (s.name == "path" || s.name == "crosspath") {
          const std::string& a = s.name == "path" ? p1 : q1;
          const std::string& b = s.name == "path" ? p2 : q2;
          if (v.views.size() < 2 || m.Text(webgen::kPage, d.views.at(v.views[0]).page) != a ||
              m.Text(webgen::kPage, d.views.at(v.views[1]).page) != b)
            continue;
        }
        // The number of views in this category, not in the visit: a visit with 2 views in January
        // and 3 in February is expected with 2 under 200101 and with 5 under Full.
        want[id] = static_cast<long>(in.size());
      }
      std::unique_ptr<DBWebVisitResult> r(db.pGetFilteredVisits(0, c, f.get()));
      std::map<long, long> got;
      DBWebVisit v;
      for (int st = r->bGetFirst(&v); st == 0; st = r->bGetNext(&v)) got[v.VisitID] = v.Views;
      EXPECT_EQ(want, got) << "visits, " + what;
      EXPECT_EQ(r->Count3, static_cast<long>(want.size())) << what;
      if (s.name == "path" && (Full(c) || std::string(c) == "200102")) {
        // Equal maps could both lack the visit, if oracle and database erred alike. The visit the
        // path was taken from has to be found.
        EXPECT_TRUE(got.count(sample->id)) << what;
      }
      if (s.name == "crosspath" && (Full(c) || crossing->firstCategory == c)) {
        EXPECT_TRUE(got.count(crossing->id)) << what;
      }

      std::set<long> wantViews;
      for (long id : m.ViewsOfCategory(c)) {
        const ModelView& w = m.views.at(id);
        auto vi = d.visits.find(w.visit);
        if (vi == d.visits.end() || !ViewPasses(d, w, vi->second, s)) continue;
        wantViews.insert(id);
      }
      // The list of views is not compared under a path filter, as the oracle has worked out the
      // path for visits only.
      if (s.name == "path" || s.name == "crosspath") continue;
      std::unique_ptr<DBWebViewResult> views(db.pGetFilteredViews(0, c, f.get()));
      std::set<long> gotViews;
      DBWebView w;
      for (int st = views->bGetFirst(&w); st == 0; st = views->bGetNext(&w)) gotViews.insert(w.ViewID);
      EXPECT_EQ(wantViews, gotViews) << "views, " + what;
    }
  }
}

// After a full tally of the first run, a dirty-only tally of the second
// gives what a full tally of both gives. Visits that the engine dropped
// after the first tally took them stay in the refreshed summary, as the
// engine never tells the summaries of them.
TEST_F(Queries, DirtyOnlyRefreshEqualsAFullRebuild) {
  for (int i = 0; i < 2; ++i) {
    WebDB db(Dir(i).c_str(), 0, 0);
    auto f = MakeFilter(i == 0 ? "" : "spider=1");
    // The second database refreshes its hours and days of the week in one walk.
    for (const char* c : kCategories) StoredQueries(db, c, *f, 1, i == 1);
    if (i == 1) db.RefreshTimesAndDays(kCategories, std::size(kCategories), f.get(), 1, true);
  }
  // A loop of its own, after the databases have been closed: the check opens each again read-only
  // and so sees what was really written.
  for (int i = 0; i < 2; ++i) CheckRefreshed(i, *before_, *model_);
}

// The same after a second run that touched a few visits: the refresh reads
// the dirty set instead of every visit of each period, and each visit's
// views through its index instead of the window over the whole file.
TEST_F(Queries, RefreshOfAFewDirtyVisitsEqualsAFullRebuild) {
  EXPECT_TRUE(mismatchesFew_.empty());
  {
    WebDB db(Dir(2).c_str(), 0, 0);
    // Makes sure that the short second run leads the engine onto the path this test is for.
    // Otherwise the rows could agree without that path ever being taken.
    EXPECT_TRUE(db.bWalksDirtySet());
    auto f = MakeFilter("");
    for (const char* c : kCategories) StoredQueries(db, c, *f, 1, true);
    db.RefreshTimesAndDays(kCategories, std::size(kCategories), f.get(), 1, true);
  }
  int continued = 0;
  for (const auto& [id, dv] : modelFew_->dirtyVisits) continued += dv.first > 0 ? 1 : 0;
  EXPECT_GE(continued, 1);
  CheckRefreshed(2, *beforeFew_, *modelFew_);
}

void Queries::CheckRefreshed(int i, const Model& before, const Model& model) {
  Data d{&model, model.visits, model.views};
  for (const auto& [id, v] : before.visits) {
    // A visit that is still in the model keeps its newer state. Only those that have gone are
    // taken from the first run, with their views, which the tallies will look up.
    if (d.visits.count(id)) continue;
    d.visits[id] = v;
    for (long w : v.views) d.views[w] = before.views.at(w);
  }
  WebDB db(Dir(i).c_str(), 1, 0);
  Spec s;
  // Only the second database was stored under spider=1; the first and the third both use the empty
  // filter. The filter must be the one the summary was stored with.
  s.spider = i == 1 ? 1 : 0;
  WebFilter f;
  f.spider = s.spider;
  std::set<long> hourKeys, dowKeys;
  for (long h = 0; h <= 25; ++h) hourKeys.insert(h);
  for (long w = 0; w <= 8; ++w) dowKeys.insert(w);
  for (const char* c : kCategories) {
    std::string what = std::string("spider ") + std::to_string(i) + " category " + c;
    // Stored and dirty-only on a read-only database: the summary as it is.
    std::unique_ptr<DBWebResult> r(db.pGetFilteredHosts(0, c, &f, kSortByVisits, 1, 1));
    EXPECT_ROWS(OracleAttribute(d, c, s, [](const ModelVisit& v) { return v.host; }, 0), Walk(r.get(), c, 1),
                "hosts, " + what);
    // No visit was examined, which shows that the rows came from the stored summary and were not
    // tallied again for this call.
    EXPECT_EQ(r->Count1, 0);
    r = db.pGetFilteredUsers(0, c, &f, kSortByVisits, 1, 1);
    EXPECT_ROWS(OracleAttribute(d, c, s, [](const ModelVisit& v) { return v.user; }, 1), Walk(r.get(), c, 1),
                "users, " + what);
    Spec sp;
    // The spiders summary takes spider visits in every database, whichever way the filter's switch
    // stands.
    sp.spider = 1;
    r = db.pGetFilteredSpiders(0, c, &f, kSortByVisits, 1, 1);
    EXPECT_ROWS(OracleAttribute(d, c, sp, [](const ModelVisit& v) { return v.browser; }, 0), Walk(r.get(), c, 1),
                "spiders, " + what);
    r = db.pGetFilteredKeywords(0, c, &f, 1, 1);
    EXPECT_ROWS(OracleWhole(d, c, s, kKeywords), Walk(r.get(), c, 1), "keywords, " + what);
    r = db.pGetFilteredEntryPages(0, c, &f, 1, 1);
    EXPECT_ROWS(OracleWhole(d, c, s, kEntry), Walk(r.get(), c, 1), "entry, " + what);
    r = db.pGetFilteredReferrers(0, c, &f, 1, 1);
    EXPECT_ROWS(OracleWhole(d, c, s, kReferrers), Walk(r.get(), c, 1), "referrers, " + what);
    r = db.pGetFilteredInitRefs(0, c, &f, kSortByVisits, 1, 1);
    EXPECT_ROWS(OracleWhole(d, c, s, kInitRefs), Walk(r.get(), c, 1), "initial referrers, " + what);
    r = db.pGetFilteredPaths(0, c, &f, 3, 1, 1);
    EXPECT_ROWS(OraclePaths(d, c, s, 3), Walk(r.get(), c, 3), "paths, " + what);
    r = db.pGetFilteredPages(0, c, &f, 1, 1);
    EXPECT_ROWS(OracleViews(d, c, s, kPages), Walk(r.get(), c, 1), "pages, " + what);
    r = db.pGetFilteredLocalKeywords(0, c, &f, 1, 1);
    EXPECT_ROWS(OracleViews(d, c, s, kLocalKeywords), Walk(r.get(), c, 1), "local keywords, " + what);
    r = db.pGetFilteredPageDelivery(0, c, &f, kSortByViews, 1, 1);
    EXPECT_ROWS(OracleViews(d, c, s, kDelivery), Walk(r.get(), c, 1), "page delivery, " + what);
    r = db.pGetFilteredTimes(c, &f, 1, 1);
    EXPECT_ROWS(OracleViews(d, c, s, kTimes), Lookup(r.get(), c, hourKeys), "times, " + what);
    r = db.pGetFilteredDayOfWeek(c, &f, 1, 1);
    EXPECT_ROWS(OracleViews(d, c, s, kDayOfWeek), Lookup(r.get(), c, dowKeys), "day of week, " + what);
    Rows want = OracleViews(d, c, s, kDates);
    r = db.pGetFilteredDates(c, &f, 1, 1);
    EXPECT_ROWS(want, Lookup(r.get(), c, KeysOf(want)), "dates, " + what);
    r = db.pGetFilteredErrors(0, c, &f, 1, 1);
    // Errors, links and ads are checked against the model alone; only visits and their views had
    // to be added back to the data.
    EXPECT_ROWS(OracleErrors(model, c, s), Walk(r.get(), c, 2), "errors, " + what);
    r = db.pGetFilteredLinks(0, c, &f, 1, 1);
    EXPECT_ROWS(OracleLinks(model, c, s), Walk(r.get(), c, 1), "links, " + what);
    r = db.pGetFilteredAds(0, c, &f, kSortByVisits, 1, 1);
    EXPECT_ROWS(OracleAds(model, c, s), Walk(r.get(), c, 1), "ads, " + what);
  }
}

TEST_F(Queries, MonthsAddUpToFullAndIncludePlusExcludeIsEverything) {
  WebDB db(Dir().c_str(), 1, 0);
  WebFilter empty;
  auto include = MakeFilter("page_0=section1&_page_0=0&_pagetype_0=3");
  auto exclude = MakeFilter("page_0=section1&_page_0=1&_pagetype_0=3");
  // Sums one counter over all rows; the member pointer says whether visits or views are wanted.
  auto sum = [](const Rows& rows, long Row::*field) {
    long n = 0;
    for (const auto& [k, r] : rows) n += r.*field;
    return n;
  };
  std::unique_ptr<DBWebResult> full(db.pGetFilteredHosts(0, "Full", &empty, kSortByVisits, 0, 0));
  Rows fullRows = Walk(full.get(), "Full", 1);
  long visits = 0, views = 0;
  for (const char* c : kMonths) {
    std::unique_ptr<DBWebResult> r(db.pGetFilteredHosts(0, c, &empty, kSortByVisits, 0, 0));
    Rows rows = Walk(r.get(), c, 1);
    visits += sum(rows, &Row::visits);
    views += sum(rows, &Row::views);
  }
  // Holds because a visit counts only in the month it began and a view only in its own. This check
  // uses no oracle, so it would also notice an error that oracle and database share.
  EXPECT_EQ(visits, sum(fullRows, &Row::visits));
  EXPECT_EQ(views, sum(fullRows, &Row::views));

  for (const char* c : kCategories) {
    std::unique_ptr<DBWebResult> all(db.pGetFilteredPages(0, c, &empty, 0, 0));
    std::unique_ptr<DBWebResult> in(db.pGetFilteredPages(0, c, include.get(), 0, 0));
    std::unique_ptr<DBWebResult> out(db.pGetFilteredPages(0, c, exclude.get(), 0, 0));
    // Every view has a page that either contains the text or does not, so the two filters split
    // the views without overlap or remainder.
    EXPECT_EQ(sum(Walk(in.get(), c, 1), &Row::views) + sum(Walk(out.get(), c, 1), &Row::views),
              sum(Walk(all.get(), c, 1), &Row::views))
        << c;
    std::unique_ptr<DBWebResult> hin(db.pGetFilteredHosts(0, c, include.get(), kSortByViews, 0, 0));
    std::unique_ptr<DBWebResult> hout(db.pGetFilteredHosts(0, c, exclude.get(), kSortByViews, 0, 0));
    std::unique_ptr<DBWebResult> hall(db.pGetFilteredHosts(0, c, &empty, kSortByViews, 0, 0));
    // Views are compared and not visits: a visit with 2 matching views and 3 others counts once
    // under each filter, which gives 2 visits for one, while its views add up to the right 5.
    EXPECT_EQ(sum(Walk(hin.get(), c, 1), &Row::views) + sum(Walk(hout.get(), c, 1), &Row::views),
              sum(Walk(hall.get(), c, 1), &Row::views))
        << c;
  }
}

TEST_F(Queries, ARowLimitedWalkIsAPrefixOfTheSortedResult) {
  WebDB db(Dir().c_str(), 1, 0);
  WebFilter f;
  for (int sort : {kSortByVisits, kSortByViews}) {
    std::unique_ptr<DBWebResult> all(db.pGetFilteredHosts(0, "Full", &f, sort, 0, 0));
    std::unique_ptr<DBWebResult> some(db.pGetFilteredHosts(5, "Full", &f, sort, 0, 0));
    std::vector<std::pair<long, long>> a, b;
    WebTally t;
    long key;
    for (int st = all->bGetFirst("Full", key, &t); st == 0; st = all->bGetNext(key, &t))
      a.push_back({key, sort == kSortByVisits ? t.Visits : t.Views});
    for (int st = some->bGetFirst("Full", key, &t); st == 0; st = some->bGetNext(key, &t))
      b.push_back({key, sort == kSortByVisits ? t.Visits : t.Views});
    // More rows than the limit must exist, or the limited walk would prove nothing.
    ASSERT_GT(a.size(), 5u);
    ASSERT_EQ(b.size(), 5u);
    // Compares the counts and not the keys, since hosts with equal counts may stand in either
    // order at the point where the limit cuts.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(a[i].second, b[i].second) << i;
    // The order is descending, with ties allowed.
    for (size_t i = 1; i < a.size(); ++i) EXPECT_GE(a[i - 1].second, a[i].second) << i;
  }
}

}  // namespace
