// Filtered queries of the web database on small hand-made databases whose
// answers can be worked out by hand: page seconds, delivery averages, hour
// keys, visits without views, errors and ads, and dirty-only refreshes under
// a view filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cgi/cgi.h"
#include "store/isam.h"
#include "support/storeenv.h"
#include "support/tempdir.h"
#include "web/db/webdb.h"
#include "web/db/webfilter.h"
#include "web/db/webresult.h"
#include "web/db/webrowcache.h"

namespace {

constexpr long kDay = 2451941;  // 1 February 2001, a Thursday

struct Hit {
  long time;
  const char* page;
  long timeTaken = 0;
  long aborted = 0;
};

class Cases : public ::testing::Test {
 protected:
  std::string Dir() const { return dir_.path() + "/"; }

  // Writes a visit of the hits (on kDay) and returns its id; views get ids
  // following nextView_.
  long AddVisit(WebDB& db, long id, const std::vector<Hit>& hits, const char* host = "h.example") {
    DBWebVisit v = NewVisit(id, hits.empty() ? 36000 : hits.front().time);
    v.Views = static_cast<long>(hits.size());
    v.LastViewTime = hits.empty() ? 36000 : hits.back().time;
    v.HostID = db.lGetHostID(host);
    v.KeywordsID = db.lGetKeywordsID("shoes");
    for (const Hit& h : hits) AddView(db, v, h);
    db.SetVisit(&v);
    return id;
  }

  // A visit of no views yet that began on kDay at `time`.
  static DBWebVisit NewVisit(long id, long time) {
    DBWebVisit v;
    std::memset(static_cast<void*>(&v), 0, sizeof v);
    v.VisitID = id;
    v.LastViewID = -1;
    v.FirstViewDate = v.LastViewDate = kDay;
    v.FirstViewTime = v.LastViewTime = time;
    v.FirstViewDOW = v.LastViewDOW = 5;
    std::strcpy(v.FirstViewCategory, "200102");
    return v;
  }

  // A view added to the end of a visit that is written later.
  void AddLater(WebDB& db, DBWebVisit& v, const Hit& h) {
    AddView(db, v, h);
    ++v.Views;
    v.LastViewTime = h.time;
  }

  void AddView(WebDB& db, DBWebVisit& v, const Hit& h) {
    DBWebView w;
    std::memset(static_cast<void*>(&w), 0, sizeof w);
    w.ViewID = ++nextView_;
    w.VisitID = v.VisitID;
    w.Date = kDay;
    w.Time = h.time;
    w.DayOfWeek = 5;
    std::strcpy(w.Category, "200102");
    w.PrevViewID = v.LastViewID;
    w.PageID = db.lGetPageID(h.page);
    w.TimeTaken = h.timeTaken;
    w.Aborted = h.aborted;
    db.SetView(&w);
    v.LastViewID = w.ViewID;
  }

  // Adds hits to a stored visit, as a later engine run does, and marks it
  // dirty with the views it had.
  void Extend(WebDB& db, long id, const std::vector<Hit>& hits) {
    DBWebVisit v;
    ASSERT_EQ(db.GetVisit(id, &v), 0);
    long before = v.Views;
    for (const Hit& h : hits) AddView(db, v, h);
    v.Views += static_cast<long>(hits.size());
    v.LastViewTime = hits.back().time;
    db.SetVisit(&v);
    db.SetDirtyVisit(id, before, 0);
  }

  static std::unique_ptr<WebFilter> Filter(const char* request) {
    auto f = std::make_unique<WebFilter>();
    CZarnCGI cgi(request);
    f->CGILoadFilters(cgi);
    return f;
  }

  static WebTally Row(DBWebResult* r, long key, long key2 = 0, const char* category = "200102") {
    WebTally t;
    r->GetResultKey(category, key, &t, key2);
    return t;
  }

  // Every row of a result in its order, then its counts.
  static std::vector<std::vector<long>> Rows(DBWebResult* r, const char* category) {
    std::vector<std::vector<long>> out;
    long key;
    WebTally t;
    for (int st = r->bGetFirst(category, key, &t); st == 0; st = r->bGetNext(key, &t))
      out.push_back({key, t.Visits, t.LastVisitDate, t.LastVisitTime, t.Views, t.LastViewDate, t.LastViewTime,
                     t.Extra, t.Extra2});
    out.push_back({r->Count1, r->Count2, r->Count3, r->Count4});
    return out;
  }

  vtest::TempDir dir_;
  long nextView_ = 0;
};

TEST_F(Cases, PageSecondsGoToTheEarlierOfTwoTalliedViews) {
  WebDB db(Dir().c_str(), 0, 0);
  AddVisit(db, 1, {{36000, "/A"}, {36030, "/B"}, {36120, "/A"}});
  long a = db.lGetPageID("/A"), b = db.lGetPageID("/B");
  WebFilter all;
  std::unique_ptr<DBWebResult> r(db.pGetFilteredPages(0, "200102", &all, 0, 0));
  EXPECT_EQ(Row(r.get(), a).Views, 2);
  EXPECT_EQ(Row(r.get(), a).Extra, 30);
  EXPECT_EQ(Row(r.get(), b).Views, 1);
  EXPECT_EQ(Row(r.get(), b).Extra, 90);
  EXPECT_EQ(r->Count3, 120);
  auto onlyB = Filter("page_0=/B&_page_0=0&_pagetype_0=0");
  r = db.pGetFilteredPages(0, "200102", onlyB.get(), 0, 0);
  EXPECT_EQ(Row(r.get(), b).Views, 1);
  EXPECT_EQ(Row(r.get(), b).Extra, 0);
  EXPECT_EQ(Row(r.get(), a).Views, 0);
}

TEST_F(Cases, DeliveryAveragesTheTimeTakenAndCountsAbortedViews) {
  WebDB db(Dir().c_str(), 0, 0);
  AddVisit(db, 1, {{36000, "/A", 1, 0}, {36010, "/A", 2, 1}, {36020, "/A", 2, 0}});
  WebFilter all;
  std::unique_ptr<DBWebResult> r(db.pGetFilteredPageDelivery(0, "200102", &all, kSortByVisits, 0, 0));
  WebTally t = Row(r.get(), db.lGetPageID("/A"));
  EXPECT_EQ(t.Views, 3);
  EXPECT_EQ(t.Visits, 1);
  EXPECT_EQ(t.Extra2, 5);
  EXPECT_EQ(t.Extra, 2);
}

TEST_F(Cases, HourKeysRunFromOneToTwentyFour) {
  WebDB db(Dir().c_str(), 0, 0);
  AddVisit(db, 1, {{23 * 3600 + 1800, "/late"}});
  AddVisit(db, 2, {{600, "/early"}});
  WebFilter all;
  std::unique_ptr<DBWebResult> r(db.pGetFilteredTimes("200102", &all, 0, 0));
  EXPECT_EQ(Row(r.get(), 24).Views, 1);
  EXPECT_EQ(Row(r.get(), 24).Visits, 1);
  EXPECT_EQ(Row(r.get(), 1).Views, 1);
  r = db.pGetFilteredServerPerf("200102", &all, 0, 0);
  EXPECT_EQ(Row(r.get(), 24).Views, 1);
  EXPECT_EQ(Row(r.get(), 1).Views, 1);
}

TEST_F(Cases, AVisitWithoutViewsCountsUnlessViewsAreFiltered) {
  WebDB db(Dir().c_str(), 0, 0);
  AddVisit(db, 1, {});
  long host = db.lGetHostID("h.example");
  WebFilter all;
  std::unique_ptr<DBWebResult> r(db.pGetFilteredHosts(0, "200102", &all, kSortByVisits, 0, 0));
  EXPECT_EQ(Row(r.get(), host).Visits, 1);
  EXPECT_EQ(Row(r.get(), host).Views, 0);
  auto page = Filter("page_0=/A&_page_0=0&_pagetype_0=0");
  r = db.pGetFilteredHosts(0, "200102", page.get(), kSortByVisits, 0, 0);
  EXPECT_EQ(Row(r.get(), host).Visits, 0);
  // A date filter looks at the views as well.
  auto dates = Filter("startdate_0=2451941&enddate_0=2451941");
  r = db.pGetFilteredHosts(0, "200102", dates.get(), kSortByVisits, 0, 0);
  EXPECT_EQ(Row(r.get(), host).Visits, 0);
}

TEST_F(Cases, ErrorsAndAdsPerKey) {
  WebDB db(Dir().c_str(), 0, 0);
  long page = db.lGetPageID("/gone");
  long id = 0;
  for (long status : {404L, 404L, 500L}) {
    DBWebError e{};
    e.ErrorID = ++id;
    e.Status = status;
    e.Date = kDay + id;
    e.Time = 100;
    std::strcpy(e.Category, "200102");
    e.PageID = page;
    db.SetError(&e);
  }
  long ad = db.lGetPageID("banner.gif");
  for (int i = 0; i < 12; ++i) {
    DBWebAd a{};
    a.AdID = i + 1;
    a.Impression = i < 10 ? 1 : 0;
    a.Date = kDay;
    a.Time = 100 + i;
    std::strcpy(a.Category, "200102");
    a.PageID = ad;
    db.SetAd(&a);
  }
  WebFilter all;
  std::unique_ptr<DBWebResult> r(db.pGetFilteredErrors(0, "200102", &all, 0, 0));
  EXPECT_EQ(Row(r.get(), page, 404).Visits, 2);
  EXPECT_EQ(Row(r.get(), page, 500).Visits, 1);
  EXPECT_EQ(r->FirstDate, kDay + 1);
  EXPECT_EQ(r->LastDate, kDay + 3);
  r = db.pGetFilteredAds(0, "200102", &all, kSortByVisits, 0, 0);
  EXPECT_EQ(Row(r.get(), ad).Views, 10);
  EXPECT_EQ(Row(r.get(), ad).Visits, 2);
  EXPECT_EQ(r->Count1, 2);
  EXPECT_EQ(r->Count2, 10);
  EXPECT_EQ(r->Count3, 2);
  EXPECT_EQ(r->Count4, 10);
}

// A visit that the earlier tally passed over because no view matched the
// filter is new to the summaries once a matching view arrives.
TEST_F(Cases, ARefreshCountsAVisitWhoseFirstMatchingViewIsNew) {
  auto filter = Filter("page_0=/C&_page_0=0&_pagetype_0=0");
  long host, keywords, page;
  {
    WebDB db(Dir().c_str(), 0, 0);
    AddVisit(db, 1, {{36000, "/A"}, {36030, "/B"}});
    AddVisit(db, 2, {{40000, "/C"}, {40030, "/A"}});
    host = db.lGetHostID("h.example");
    keywords = db.lGetKeywordsID("shoes");
    page = db.lGetPageID("/C");
    db.pGetFilteredHosts(0, "200102", filter.get(), kSortByVisits, 0, 1);
    db.pGetFilteredKeywords(0, "200102", filter.get(), 0, 1);
    db.pGetFilteredTimes("200102", filter.get(), 0, 1);
    db.pGetFilteredPages(0, "200102", filter.get(), 0, 1);
    Extend(db, 1, {{36060, "/C"}});
    Extend(db, 2, {{40060, "/C"}});
    db.pGetFilteredHosts(0, "200102", filter.get(), kSortByVisits, 1, 1);
    db.pGetFilteredKeywords(0, "200102", filter.get(), 1, 1);
    db.pGetFilteredTimes("200102", filter.get(), 1, 1);
    db.pGetFilteredPages(0, "200102", filter.get(), 1, 1);
  }
  WebDB db(Dir().c_str(), 1, 0);
  std::unique_ptr<DBWebResult> r(db.pGetFilteredHosts(0, "200102", filter.get(), kSortByVisits, 1, 1));
  EXPECT_EQ(Row(r.get(), host).Visits, 2);
  EXPECT_EQ(Row(r.get(), host).Views, 3);
  r = db.pGetFilteredKeywords(0, "200102", filter.get(), 1, 1);
  EXPECT_EQ(Row(r.get(), keywords).Visits, 2);
  r = db.pGetFilteredTimes("200102", filter.get(), 1, 1);
  EXPECT_EQ(Row(r.get(), 11).Visits, 1);  // visit 1 began at 10:00
  EXPECT_EQ(Row(r.get(), 12).Visits, 1);  // visit 2 at 11:06:40
  EXPECT_EQ(Row(r.get(), 11).Extra, 60);
  EXPECT_EQ(Row(r.get(), 12).Extra, 60);
  r = db.pGetFilteredPages(0, "200102", filter.get(), 1, 1);
  EXPECT_EQ(Row(r.get(), page).Views, 3);
  EXPECT_EQ(Row(r.get(), page).Extra, 60);  // visit 2: /C at 11:06:40, then /C a minute later
}

TEST_F(Cases, PathsTakeBackAVisitThatHadItsPathBefore) {
  long a, b, c;
  {
    WebDB db(Dir().c_str(), 0, 0);
    AddVisit(db, 1, {{36000, "/A"}, {36010, "/B"}});               // 2 views: no path of 3 yet
    AddVisit(db, 2, {{37000, "/A"}, {37010, "/B"}, {37020, "/C"}});  // has its path already
    a = db.lGetPageID("/A"), b = db.lGetPageID("/B"), c = db.lGetPageID("/C");
    WebFilter all;
    db.pGetFilteredPaths(0, "200102", &all, 3, 0, 1);
    Extend(db, 1, {{36020, "/C"}});
    Extend(db, 2, {{37030, "/D"}});
    db.pGetFilteredPaths(0, "200102", &all, 3, 1, 1);
  }
  WebDB db(Dir().c_str(), 1, 0);
  WebFilter all;
  std::unique_ptr<DBWebResult> r(db.pGetFilteredPaths(0, "200102", &all, 3, 1, 1));
  WebTally t;
  r->GetResultKey("200102", a, &t, b, c);
  EXPECT_EQ(t.Visits, 2);
}

TEST_F(Cases, StoredQueriesAddToWhatTheSummaryHolds) {
  WebDB db(Dir().c_str(), 0, 0);
  AddVisit(db, 1, {{36000, "/A"}});
  long host = db.lGetHostID("h.example");
  WebFilter all;
  db.pGetFilteredHosts(0, "200102", &all, kSortByVisits, 0, 1);
  std::unique_ptr<DBWebResult> r(db.pGetFilteredHosts(0, "200102", &all, kSortByVisits, 0, 1));
  EXPECT_EQ(Row(r.get(), host).Visits, 2);
  EXPECT_EQ(Row(r.get(), host).Views, 2);
  // A temporary result leaves no files behind.
  std::string path;
  {
    std::unique_ptr<DBWebResult> t(db.pGetFilteredHosts(0, "200102", &all, kSortByVisits, 0, 0));
    path = t->Path();
    EXPECT_TRUE(vtest::Exists(path + ".dat") || vtest::Exists(path));
  }
  EXPECT_FALSE(vtest::Exists(path + ".dat"));
  EXPECT_FALSE(vtest::Exists(path + ".idx"));
}

}  // namespace

// A query over the whole file reads the views in position order instead of
// through each visit's index; on a database whose records all lie in one
// month both walks must give the same rows and counts, however the visits
// and views lie in their files: visits written newest first, views of many
// visits interleaved, a visit continued later, a chain that runs into
// another visit's view, new views in the slots of deleted ones (so that
// the file holds newer views before older ones), and chains whose newest
// view was never written (enough of them that the whole-file walk gives up
// on its window).
TEST_F(Cases, TheWholeFileWalkGivesWhatTheIndexWalkGives) {
  WebDB db(Dir().c_str(), 0, 0);
  AddVisit(db, 9000, {{30000, "/A"}, {30001, "/B"}, {30002, "/A"}, {30003, "/B"}, {30004, "/A"}});
  const char* pages[] = {"/A", "/B", "/C/x", "/C/y", "/D"};
  constexpr int kVisits = 60;
  std::vector<DBWebVisit> visits(kVisits);
  for (int i = 0; i < kVisits; ++i) {
    DBWebVisit& v = visits[static_cast<size_t>(i)];
    v = NewVisit(i + 1, 30000 + i);
    v.HostID = db.lGetHostID(i % 3 ? "h.example" : "g.example");
  }
  // Round after round each visit gets a view, so a visit's views lie far
  // apart in the file.
  for (int round = 0; round < 5; ++round)
    for (int i = 0; i < kVisits; ++i)
      if (round <= i % 5) AddLater(db, visits[static_cast<size_t>(i)], {30000 + i + 400 * round, pages[(i + round) % 5]});
  for (int i = kVisits - 1; i >= 0; --i) db.SetVisit(&visits[static_cast<size_t>(i)]);
  // A view whose previous id is a view of another visit.
  DBWebView w;
  ASSERT_EQ(db.GetView(visits[7].LastViewID, &w), 0);
  w.PrevViewID = visits[8].LastViewID;
  db.SetView(&w);
  db.DeleteVisitWithViews(9000);
  Extend(db, 3, {{34000, "/B"}, {34100, "/E"}});
  for (long i = 0; i < 1100; ++i) {
    DBWebVisit& v = visits[0];
    v.VisitID = 1000 + i;
    v.Views = 1;
    v.LastViewID = 900000 + i;
    db.SetVisit(&v);
  }
  AddVisit(db, 5000, {{36000, "/A"}, {36030, "/B"}});

  auto rows = &Cases::Rows;
  using Query = std::function<std::unique_ptr<DBWebResult>(const char*, WebFilter*, int)>;
  const std::vector<std::pair<const char*, Query>> queries = {
      {"pages", [&](const char* c, WebFilter* f, int d) { return db.pGetFilteredPages(0, c, f, d, 0); }},
      {"directories", [&](const char* c, WebFilter* f, int d) { return db.pGetFilteredDirectories(0, c, f, d, 0); }},
      {"times", [&](const char* c, WebFilter* f, int d) { return db.pGetFilteredTimes(c, f, d, 0); }},
      {"entry pages", [&](const char* c, WebFilter* f, int d) { return db.pGetFilteredEntryPages(0, c, f, d, 0); }},
      {"paths", [&](const char* c, WebFilter* f, int d) { return db.pGetFilteredPaths(0, c, f, 2, d, 0); }},
      {"hosts", [&](const char* c, WebFilter* f, int d) { return db.pGetFilteredHosts(0, c, f, kSortByVisits, d, 0); }},
  };
  for (const char* request : {"", "page_0=/C/&_page_0=0&_pagetype_0=3"}) {
    auto f = Filter(request);
    for (const auto& [name, query] : queries)
      for (int dirty : {0, 1}) {
        std::unique_ptr<DBWebResult> whole(query("Full", f.get(), dirty));
        std::unique_ptr<DBWebResult> month(query("200102", f.get(), dirty));
        EXPECT_EQ(rows(whole.get(), "Full"), rows(month.get(), "200102"))
            << name << " filter \"" << request << "\" dirty " << dirty;
      }
  }
  // The list of visits under a view-level filter walks the chains too.
  auto f = Filter("page_0=/C/&_page_0=0&_pagetype_0=3");
  std::unique_ptr<DBWebVisitResult> whole(db.pGetFilteredVisits(0, "Full", f.get()));
  std::unique_ptr<DBWebVisitResult> month(db.pGetFilteredVisits(0, "200102", f.get()));
  EXPECT_EQ(whole->Count3, month->Count3);
  EXPECT_EQ(whole->Count4, month->Count4);
  EXPECT_GT(whole->Count3, 0);
}

// The whole-file walk's window starts small and grows when a visit's views
// lie further apart than it reaches. Here every visit's first view comes
// before all of the second views, twenty thousand apart: the window grows,
// misses, and at last gives up for the visits' index, and the rows stay
// those of the walk through the index.
TEST_F(Cases, ViewsFurtherApartThanTheWindowGiveTheSameRows) {
  WebDB db(Dir().c_str(), 0, 0);
  constexpr long kVisits = 20000;
  const char* pages[] = {"/A", "/B/x", "/C"};
  std::vector<DBWebVisit> visits(kVisits);
  for (long i = 0; i < kVisits; ++i) {
    DBWebVisit& v = visits[static_cast<size_t>(i)];
    std::memset(static_cast<void*>(&v), 0, sizeof v);
    v.VisitID = i + 1;
    v.LastViewID = -1;
    v.Views = 2;
    v.FirstViewDate = v.LastViewDate = kDay;
    v.FirstViewTime = i;
    v.LastViewTime = 40000 + i;
    v.FirstViewDOW = v.LastViewDOW = 5;
    std::strcpy(v.FirstViewCategory, "200102");
    v.HostID = 1 + i % 7;
  }
  for (long round = 0; round < 2; ++round)
    for (long i = 0; i < kVisits; ++i)
      AddView(db, visits[static_cast<size_t>(i)], {40000 * round + i, pages[(i + round) % 3]});
  for (DBWebVisit& v : visits) db.SetVisit(&v);
  for (const char* request : {"", "page_0=/B/&_page_0=0&_pagetype_0=3"}) {
    auto f = Filter(request);
    std::unique_ptr<DBWebResult> whole(db.pGetFilteredPages(0, "Full", f.get(), 0, 0));
    std::unique_ptr<DBWebResult> month(db.pGetFilteredPages(0, "200102", f.get(), 0, 0));
    auto got = Rows(whole.get(), "Full");
    EXPECT_EQ(got, Rows(month.get(), "200102")) << request;
    EXPECT_EQ(got.back()[1], 2 * kVisits) << request;  // every view examined
  }
}

namespace {

// A scan of a page filter's views stands in for the chain walks only within
// its limits: more kept views than it may hold, or a view of no visit, and
// it says so (the query then walks every chain). Within them it hands out
// exactly the visits whose chains hold a passing page, with their kept views
// newest first at their places in the chain, and counts every chain's views.
TEST_F(Cases, APageScanHandsOutTheChainsOfPassingPagesWithinItsLimits) {
  WebDB db(Dir().c_str(), 0, 0);
  AddVisit(db, 1, {{36000, "/A"}, {36010, "/B"}, {36020, "/A"}});
  AddVisit(db, 2, {{36100, "/B"}});
  AddVisit(db, 3, {{36200, "/B"}, {36210, "/A"}});
  AddVisit(db, 4, {});
  auto f = Filter("page_0=/A&_page_0=0&_pagetype_0=0");
  WebScanBuffers buffers;
  {
    WebPageScan tight(&db, f->page, &buffers, 2);
    EXPECT_FALSE(tight.Load());
  }
  WebPageScan scan(&db, f->page, &buffers);
  ASSERT_TRUE(scan.Load());
  std::vector<std::vector<long>> got;  // visit, then (view id, position) pairs
  DBWebVisit v;
  DBWebView w;
  for (WalkResult st = scan.FirstVisit(&v); st == WalkResult::kRecord; st = scan.NextVisit(&v)) {
    got.push_back({v.VisitID});
    auto each = [&](DBWebView& x, long position) {
      got.back().push_back(x.ViewID);
      got.back().push_back(position);
      return true;
    };
    scan.Chain(v, &w, ChainVisitor<DBWebView>(each));
  }
  EXPECT_EQ(got, (std::vector<std::vector<long>>{{1, 3, 3, 1, 1}, {3, 6, 2}}));
  EXPECT_EQ(scan.ChainViews(), 6);
  // A view that names no visit.
  DBWebView stray;
  std::memset(static_cast<void*>(&stray), 0, sizeof stray);
  stray.ViewID = 99;
  stray.PageID = db.lGetPageID("/A");
  db.SetView(&stray);
  WebPageScan again(&db, f->page, &buffers);
  EXPECT_FALSE(again.Load());
  // ... and the query walks the chains instead, as it does for a month.
  std::unique_ptr<DBWebResult> whole(db.pGetFilteredPages(0, "Full", f.get(), 0, 0));
  std::unique_ptr<DBWebResult> month(db.pGetFilteredPages(0, "200102", f.get(), 0, 0));
  EXPECT_EQ(Rows(whole.get(), "Full"), Rows(month.get(), "200102"));
}

// A page scan read in parts hands out what one pass hands out. The file has
// visits whose views are interleaved over it, views with a page breakdown
// (which only the calling thread can decide), a view of a page id the table
// does not hold, views whose ids lie past the table, and views of passing
// pages that name their visit but are not on its chain: newer than its last
// view, or behind a view that its chain reaches but that belongs to another
// visit. Those no part may hand out, and a shortcut that took a view's own
// visit field for membership would.
TEST_F(Cases, APageScanInPartsGivesWhatOnePassGives) {
  constexpr long kVisits = 90;
  std::vector<long> never, reached;
  {
    WebDB db(Dir().c_str(), 0, 0);
    const char* pages[] = {"/A/x", "/B", "/A/y", "/C"};
    std::vector<DBWebVisit> visits;
    for (long i = 0; i < kVisits; ++i) visits.push_back(NewVisit(i + 1, 30000 + i));
    for (long round = 0; round < 5; ++round)
      for (long i = 0; i < kVisits; ++i)
        AddLater(db, visits[static_cast<size_t>(i)], {30000 + i + 400 * round, pages[(i * 3 + round) % 4]});
    auto add = [&](DBWebVisit& v, long id, const char* page, const char* breakdown, long pageID = 0) {
      DBWebView w;
      std::memset(static_cast<void*>(&w), 0, sizeof w);
      w.ViewID = id;
      w.VisitID = v.VisitID;
      w.Date = kDay;
      w.Time = 33000;
      w.DayOfWeek = 5;
      std::strcpy(w.Category, "200102");
      w.PrevViewID = v.LastViewID;
      w.PageID = page ? db.lGetPageID(page) : pageID;
      if (breakdown) w.PageBreakdownID = db.lGetPageBreakdownID(breakdown);
      db.SetView(&w);
      return w;
    };
    long id = nextView_;
    // Page breakdowns, one passing and one refused; a page id of no text.
    for (long i : {10L, 50L, 80L}) {
      DBWebVisit& v = visits[static_cast<size_t>(i)];
      v.LastViewID = add(v, ++id, i == 50 ? "/B" : "/A/x", "?q=1").ViewID;
      ++v.Views;
    }
    reached.push_back(visits[10].LastViewID);
    never.push_back(visits[50].LastViewID);
    DBWebVisit& odd = visits[20];
    odd.LastViewID = add(odd, ++id, nullptr, nullptr, 777).ViewID;
    ++odd.Views;
    never.push_back(odd.LastViewID);
    // Ids far past the table, on a chain.
    for (long i : {30L, 70L}) {
      DBWebVisit& v = visits[static_cast<size_t>(i)];
      v.LastViewID = add(v, 100000 + i, "/A/y", nullptr).ViewID;
      ++v.Views;
      reached.push_back(v.LastViewID);
    }
    // A view of a passing page newer than its visit's last view.
    never.push_back(add(visits[40], ++id, "/A/x", nullptr).ViewID);
    // A chain that runs into a view of another visit (which that visit's
    // own chain does not hold): the views behind it, of visit 61, are never
    // reached.
    DBWebVisit& cut = visits[60];
    DBWebView w;
    long behind = cut.LastViewID;
    ASSERT_EQ(db.GetView(behind, &w), 0);
    DBWebView moved = add(visits[61], ++id, "/A/x", nullptr);
    moved.PrevViewID = behind;
    db.SetView(&moved);
    cut.LastViewID = moved.ViewID;
    ++cut.Views;
    never.push_back(moved.ViewID);
    for (long v = behind; v > 0;) {
      ASSERT_EQ(db.GetView(v, &w), 0);
      never.push_back(v);
      v = w.PrevViewID;
    }
    for (DBWebVisit& v : visits) db.SetVisit(&v);
  }
  WebDB db(Dir().c_str(), 1, 0);
  auto f = Filter("page_0=/A/&_page_0=0&_pagetype_0=3");
  struct Scan {
    std::vector<std::vector<long>> got;  // visit, then (view id, position) pairs
    long chainViews = 0;
    int viewParts = 0, visitParts = 0;
  };
  auto scanIn = [&](int parts) {
    Scan out;
    WebScanBuffers buffers;
    // Twice over the same buffers, as the database keeps them.
    for (int twice = 0; twice < 2; ++twice) {
      WebPageScan scan(&db, f->page, &buffers, WebPageScan::kMaxKept, parts, 16);
      EXPECT_TRUE(scan.Load());
      out.got.clear();
      DBWebVisit v;
      DBWebView x;
      for (WalkResult st = scan.FirstVisit(&v); st == WalkResult::kRecord; st = scan.NextVisit(&v)) {
        out.got.push_back({v.VisitID});
        auto each = [&](DBWebView& y, long position) {
          out.got.back().push_back(y.ViewID);
          out.got.back().push_back(position);
          return true;
        };
        scan.Chain(v, &x, ChainVisitor<DBWebView>(each));
      }
      out.chainViews = scan.ChainViews();
      out.viewParts = scan.ViewParts();
      out.visitParts = scan.VisitParts();
    }
    return out;
  };
  Scan one = scanIn(1), split = scanIn(4);
  EXPECT_EQ(one.viewParts, 1);
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_GT(split.viewParts, 1);
    EXPECT_GT(split.visitParts, 1);
  }
  EXPECT_EQ(split.got, one.got);
  EXPECT_EQ(split.chainViews, one.chainViews);
  // Every visit's five, the breakdowns, the page of no text and the two
  // past the table; none of the cut chain's.
  EXPECT_EQ(one.chainViews, 5 * kVisits + 3 + 1 + 2 - 5);
  std::vector<long> handed;
  for (const auto& visit : one.got)
    for (size_t i = 1; i < visit.size(); i += 2) handed.push_back(visit[i]);
  for (long id : never) EXPECT_EQ(std::count(handed.begin(), handed.end(), id), 0) << id;
  for (long id : reached) EXPECT_EQ(std::count(handed.begin(), handed.end(), id), 1) << id;
}

// Whole visits summed per key and written to the rows when the sums are
// full, part by part, give the rows of a tally visit by visit, added to
// what the rows held; keys beyond the table go to the rows at once.
TEST_F(Cases, SumsPerKeyFlushedPartByPartGiveTheVisitByVisitRows) {
  WebDB db(Dir().c_str(), 0, 0);
  auto bySums = std::make_unique<DBWebResult>(0, (Dir() + "bysums").c_str(), 1, kSortByVisits, 0, 0, -1);
  auto byVisits = std::make_unique<DBWebResult>(0, (Dir() + "byvisits").c_str(), 1, kSortByVisits, 0, 0, -1);
  const long keys[] = {3, 1, WebVisitKeySums::kMaxDense + 5, 7, 3, 2, 7, 1, 3, -4, 9, 3};
  {
    WebRowCache rowsA(bySums.get(), "200102"), rowsB(byVisits.get(), "200102");
    WebTally t;
    // Both start from a row that a stored summary held.
    for (WebRowCache* rows : {&rowsA, &rowsB}) {
      rows->Get(7, &t);
      t.Visits = 5, t.Views = 11, t.LastVisitDate = t.LastViewDate = kDay + 3;
      rows->Set(7, &t);
    }
    WebVisitKeySums sums(&rowsA, 2);
    DBWebVisit v;
    std::memset(static_cast<void*>(&v), 0, sizeof v);
    long n = 0;
    for (long k : keys) {
      ++n;
      v.Views = n % 4;
      v.FirstViewDate = v.LastViewDate = kDay + n % 5;
      v.FirstViewTime = 100 * n;
      v.LastViewTime = 100 * n + 50;
      sums.Add(k, v);
      rowsB.Get(k, &t);
      t.TallyVisit(&v, 3, nullptr);
      rowsB.Set(k, &t);
    }
  }
  auto all = [](DBWebResult* r) {
    std::vector<std::vector<long>> out;
    long key;
    WebTally t;
    for (int st = r->bGetFirst("200102", key, &t); st == 0; st = r->bGetNext(key, &t))
      out.push_back({key, t.Visits, t.LastVisitDate, t.LastVisitTime, t.Views, t.LastViewDate, t.LastViewTime});
    std::sort(out.begin(), out.end());
    return out;
  };
  auto want = all(byVisits.get());
  EXPECT_EQ(want.size(), 7u);
  EXPECT_EQ(all(bySums.get()), want);
}

}  // namespace
