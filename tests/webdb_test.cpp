// Edge cases of the web database on small fixtures: a read-only database, the
// link counter, titles, open visits, the sort modes and fixed slots of result
// files, masks and display functions. Opening its files, the counters, the id
// tables, the damaged view chains, totals, traffic, category lists, log
// positions, host names, result files and record lists that every kind shares
// are tested over the three kinds in kinddb_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "install/vsr.h"
#include "store/isam.h"
#include "store/le.h"
#include "support/storeenv.h"
#include "support/tempdir.h"
#include "util/helpers.h"
#include "web/db/webdb.h"
#include "web/db/webfilter.h"
#include "web/db/webresult.h"
#include "web/db/webrowcache.h"
#include "web/db/webtables.h"

namespace {

void Visit(WebDB& db, long id, long lastView, const char* user) {
  auto v = std::make_unique<DBWebVisit>();
  std::memset(v.get(), 0, sizeof *v);
  v->VisitID = id;
  v->LastViewID = lastView;
  v->UserID = db.lGetUserID(user);
  std::strcpy(v->FirstViewCategory, "200101");
  db.SetVisit(v.get());
}

void View(WebDB& db, long id, long visit, long prev) {
  auto v = std::make_unique<DBWebView>();
  std::memset(v.get(), 0, sizeof *v);
  v->ViewID = id;
  v->VisitID = visit;
  v->PrevViewID = prev;
  std::strcpy(v->Category, "200101");
  db.SetView(v.get());
}

class WebDBTest : public ::testing::Test {
 protected:
  std::string Dir() const { return dir_.path() + "/"; }
  bool Has(const std::string& name) const { return vtest::Exists(dir_.file(name)); }
  vtest::TempDir dir_;
};

TEST_F(WebDBTest, ReadOnlyDatabaseStoresNothingAndHasNoDirtyRecords) {
  { WebDB db(Dir().c_str(), 0, 0); }
  WebDB db(Dir().c_str(), 1, 0);
  auto v = std::make_unique<DBWebVisit>();
  std::memset(v.get(), 0, sizeof *v);
  v->VisitID = 4;
  db.SetVisit(v.get());
  EXPECT_NE(db.GetVisit(4, v.get()), 0);
  EXPECT_NE(db.SetDirtyVisit(4, 1, 1), 0);
  long adjustment = 9;
  int hasUser = 9;
  EXPECT_EQ(db.bIsDirtyVisit(4, adjustment, hasUser), 0);
  EXPECT_EQ(adjustment, 0);
  EXPECT_EQ(hasUser, 0);
}

TEST_F(WebDBTest, ClearingAReadOnlyDatabaseLeavesItEmptyAndOpen) {
  {
    WebDB db(Dir().c_str(), 0, 0);
    Visit(db, 1, -1, "u");
  }
  WebDB db(Dir().c_str(), 1, 0);
  auto v = std::make_unique<DBWebVisit>();
  ASSERT_EQ(db.GetVisit(1, v.get()), 0);
  db.Clear(0, nullptr, 0);
  EXPECT_NE(db.GetVisit(1, v.get()), 0);
  EXPECT_EQ(db.iGetFirstVisit(v.get(), "Full", 0), WalkResult::kEnd);
  EXPECT_TRUE(Has("visit.dat"));
}

TEST_F(WebDBTest, InitialReferrerAndResolvingFollowTheMask) {
  WebDB db(Dir().c_str(), 0, 0);
  auto v = std::make_unique<DBWebVisit>();
  std::memset(v.get(), 0, sizeof *v);
  v->CookieID = db.lGetCookieID("c1");
  v->HostID = db.lGetHostID("h");
  v->ExitPageID = db.lGetPageID("/exit");
  v->ExitPageBreakdownID = db.lGetPageBreakdownID("/exitbr");
  long ref = db.lGetReferrerID("http://r/");
  long refBr = db.lGetReferrerBreakdownID("r");
  std::strcpy(v->InitialReferrer, "old");
  std::strcpy(v->InitialReferrerBreakdown, "old");
  WebIDMask mask;
  mask.InitialReferrer = 1;  // only one of the two switches
  db.ResolveVisit(v.get(), &mask);
  EXPECT_STREQ(v->InitialReferrer, "") << "no initial referrer: both slots empty";
  EXPECT_STREQ(v->InitialReferrerBreakdown, "");
  db.SetInitialReferrer(v->CookieID, ref, refBr, 100, 200);
  db.ResolveVisit(v.get(), &mask);
  EXPECT_STREQ(v->InitialReferrer, "http://r/");
  EXPECT_STREQ(v->InitialReferrerBreakdown, "");
  std::strcpy(v->Host, "untouched");
  WebIDMask off;
  db.ResolveVisit(v.get(), &off);
  EXPECT_STREQ(v->Host, "untouched");
  WebIDMask all;
  all.AllOn();
  db.ResolveVisit(v.get(), &all);
  EXPECT_STREQ(v->Host, "h");
  EXPECT_STREQ(v->ExitPage, "/exit");
  EXPECT_STREQ(v->ExitPageBreakdown, "/exitbr");
  EXPECT_STREQ(v->Cookie, "c1");
  EXPECT_STREQ(v->InitialReferrerBreakdown, "r");
  long a, b, c, d;
  EXPECT_EQ(db.bGetInitialReferrer(99, a, b, c, d), 0);
  EXPECT_EQ(a + b + c + d, 0);
}

// The counters every kind keeps are tested in kinddb_test.cpp; links are
// the web's own.
TEST_F(WebDBTest, LinksAreNumberedApartFromVisitsAndViews) {
  WebDB db(Dir().c_str(), 0, 0);
  EXPECT_EQ(db.lGetNextVisitID(), 1);
  EXPECT_EQ(db.lGetNextViewID(), 1);
  EXPECT_EQ(db.lGetNextLinkID(), 1);
  EXPECT_EQ(db.lGetNextLinkID(), 2);
  EXPECT_EQ(db.lGetNextVisitID(), 2);
}

TEST_F(WebDBTest, AViewAddedUnderATakenIdReplacesTheStoredOne) {
  WebDB db(Dir().c_str(), 0, 0);
  View(db, 4, 1, 0);
  // A counter behind the file hands out an id a view holds: the new view
  // takes its place rather than being lost or stored twice.
  auto v = std::make_unique<DBWebView>();
  std::memset(v.get(), 0, sizeof *v);
  v->ViewID = 4;
  v->VisitID = 2;
  std::strcpy(v->Category, "200102");
  db.AddView(v.get());
  v->ViewID = 5;
  db.AddView(v.get());
  EXPECT_EQ(DATENT(WEB_VIEW_FILE), 2);
  auto w = std::make_unique<DBWebView>();
  ASSERT_EQ(db.GetView(4, w.get()), 0);
  EXPECT_EQ(w->VisitID, 2);
  EXPECT_STREQ(w->Category, "200102");
  ASSERT_EQ(db.GetView(5, w.get()), 0);
  EXPECT_EQ(w->VisitID, 2);
}

TEST_F(WebDBTest, TitlesKeepTheLatestAndWalkInPageOrder) {
  WebDB db(Dir().c_str(), 0, 0);
  long date = 5;
  char title[300];
  EXPECT_EQ(db.iGetFirstPageTitle(title, date, title), WalkResult::kEnd);
  EXPECT_EQ(db.bGetTitle("/none.html", date, title), 0);
  EXPECT_EQ(date, 0);
  EXPECT_STREQ(title, "/none.html");

  db.SetTitle("/b.html", 10, "Bee");
  db.SetTitle("/a.html", 0, "Ay");
  db.SetTitle("/b.html", 11, "Bee two");
  std::string longTitle(300, 't');
  std::string longPage(199, 'p');
  db.SetTitle((longPage + "one").c_str(), 12, longTitle.c_str());
  EXPECT_EQ(db.bGetTitle((longPage + "two").c_str(), date, title), 1) << "pages agree in 199 characters";
  EXPECT_EQ(std::string(title), longTitle.substr(0, 250));
  EXPECT_EQ(db.bGetTitle("/b.html", date, title), 1);
  EXPECT_EQ(date, 11);
  EXPECT_STREQ(title, "Bee two");

  char page[300];
  std::vector<std::string> pages;
  for (WalkResult st = db.iGetFirstPageTitle(page, date, title); st == WalkResult::kRecord; st = db.iGetNextPageTitle(page, date, title))
    pages.push_back(page);
  EXPECT_EQ(pages, (std::vector<std::string>{"/a.html", "/b.html", longPage}));
}

// How open visits drop the visits of matching users is tested over the
// kinds in kinddb_test.cpp; switching a visitor's key is the web's own. The
// open visit moves to the new key, where a new visit of the visitor drops a
// matching user's earlier one as it would at the old key.
TEST_F(WebDBTest, SwitchingMovesAnOpenVisitToItsNewKey) {
  WebDB db(Dir().c_str(), 0, 0);
  udtOptionPair users[1] = {};
  users[0].type = MatchModeStartsWith;
  std::strcpy(users[0].text, "bot");
  const long day = 2451545;
  auto v = std::make_unique<DBWebVisit>();
  auto w = std::make_unique<DBWebView>();
  Visit(db, 7, 3, "bot-two");
  View(db, 3, 7, -1);
  Visit(db, 8, -1, "bot-two");
  db.SetOpenVisit(2, 1, 1, 7, day, 100, 1, users);
  db.SwitchOpenVisit(2, 1, 1, 2, 1, 2);
  EXPECT_EQ(db.lGetOpenVisit(2, 1, 1), -1);
  EXPECT_EQ(db.lGetOpenVisit(2, 1, 2), 7);
  db.SetOpenVisit(2, 1, 2, 8, day, 200, 1, users);
  EXPECT_EQ(db.lGetOpenVisit(2, 1, 2), 8);
  EXPECT_NE(db.GetVisit(7, v.get()), 0);
  EXPECT_NE(db.GetView(3, w.get()), 0);
  db.FilterOpenUsers(1, users);
  EXPECT_EQ(db.lGetOpenVisit(2, 1, 2), -1);
  EXPECT_NE(db.GetVisit(8, v.get()), 0);
}

// ---------------------------------------------------------------- result files

TEST_F(WebDBTest, ResultSortModesAndFixedSlots) {
  struct Case {
    int sort;
    long WebTally::*field;
  };
  for (Case c : {Case{kSortByVisits, &WebTally::Visits}, Case{kSortByViews, &WebTally::Views},
                 Case{kSortByExtra, &WebTally::Extra}}) {
    char path[400];
    MakeTempPath(path, sizeof path, Dir().c_str(), "sort", c.sort);
    DBWebResult r(0, path, 1, c.sort, 0, 0, c.sort == kSortByExtra ? 3 : -1);
    ASSERT_TRUE(r.IsOpen());
    for (long k = 1; k <= 6; ++k) {
      WebTally t;
      t.*c.field = (k * 7) % 5;
      t.LastVisitDate = k;
      t.LastViewDate = k;
      r.SetResultKey("200101", k, &t);
    }
    long key, prev = 1L << 30;
    WebTally row;
    int n = 0;
    for (int st = r.bGetFirst("200101", key, &row); st == 0; st = r.bGetNext(key, &row), ++n) {
      EXPECT_LE(row.*c.field, prev) << "sort " << c.sort;
      prev = row.*c.field;
    }
    EXPECT_EQ(n, 6);
  }
}

TEST_F(WebDBTest, TalliesCountAndKeepTheLatestMoment) {
  auto v = std::make_unique<DBWebVisit>();
  std::memset(v.get(), 0, sizeof *v);
  v->FirstViewDate = 10, v->FirstViewTime = 500, v->LastViewDate = 11, v->LastViewTime = 5, v->Views = 5;
  WebTally t;
  t.TallyVisit(v.get(), 3, nullptr);
  EXPECT_EQ(t.Visits, 1);
  EXPECT_EQ(t.Views, 5);
  EXPECT_EQ(t.LastViewDate, 11);
  v->FirstViewDate = 9;
  t.TallyVisit(v.get(), 1, nullptr);
  EXPECT_EQ(t.Visits, 2);
  EXPECT_EQ(t.LastVisitDate, 10) << "an earlier visit does not move the latest";
  t.TallyVisit(v.get(), 9, nullptr);
  EXPECT_EQ(t.Visits, 2);
  DBWebAd ad{};
  ad.Date = 20, ad.Time = 86400;  // midnight written as 24:00 is the next day
  t.TallyAd(&ad, 0);
  EXPECT_EQ(t.Views, 6);
  EXPECT_EQ(t.LastViewDate, 20);
  DBWebError e{};
  e.Date = 30;
  t.TallyError(&e);
  DBWebLink l{};
  l.Date = 31;
  t.TallyLink(&l);
  EXPECT_EQ(t.Visits, 4);
  EXPECT_EQ(t.LastVisitDate, 31);
}

// The hours and days of the week, the browsers and the platforms tallied as
// visits close, over a database that began empty: within its limit of held
// views the rows are the refresh's; past it the tally gives up and writes
// nothing, so that the refresh alone makes them.
TEST_F(WebDBTest, HoursAndDaysTalliedAsVisitsCloseAreTheRefreshsOrNothing) {
  // A visit of one view that closes at once, then two of three views, the
  // second from January into February; each visit closes after its last.
  // Visit 4, a spider's, counts in no row: the tallies' cleared filter
  // leaves spiders out, as the refresh's does.
  struct View {
    long visit, id, date, time, dow;
    const char* category;
    bool last;
  } views[] = {
      {4, 8, 2451940, 30, 2, "200101", true},
      {3, 1, 2451940, 60, 2, "200101", true},     {1, 2, 2451940, 3600, 2, "200101", false},
      {2, 3, 2451940, 3700, 2, "200101", false},  {1, 4, 2451940, 4000, 2, "200101", false},
      {2, 5, 2451941, 86000, 3, "200101", false}, {1, 6, 2451940, 7300, 2, "200101", true},
      {2, 7, 2451942, 200, 4, "200102", true},
  };
  auto rows = [this]() {
    WebDB db(Dir().c_str(), 1, 0);
    WebFilter filter;
    filter.Clear();
    std::string out;
    for (const char* summary : {"time", "dow"}) {
      for (const char* c : {"Full", "200101", "200102"}) {
        std::unique_ptr<DBWebResult> r(summary[0] == 't' ? db.pGetFilteredTimes(c, &filter, 1, 1)
                                                         : db.pGetFilteredDayOfWeek(c, &filter, 1, 1));
        for (long k = 0; k <= 24; ++k) {
          WebTally t;
          if (r->GetResultKey(c, k, &t) != 0) continue;
          out += std::string(summary) + " " + c + " " + std::to_string(k) + ": " + std::to_string(t.Visits) + " " +
                 std::to_string(t.Views) + " " + std::to_string(t.Extra) + " " + std::to_string(t.LastViewDate) +
                 "\n";
        }
      }
    }
    for (const char* summary : {"browser", "platform"}) {
      for (const char* c : {"Full", "200101", "200102"}) {
        std::unique_ptr<DBWebResult> r(summary[0] == 'b'
                                           ? db.pGetFilteredBrowsers(0, c, &filter, kSortByVisits, 1, 1)
                                           : db.pGetFilteredPlatforms(0, c, &filter, kSortByVisits, 1, 1));
        long k;
        WebTally t;
        for (int st = r->bGetFirst(c, k, &t); st == 0; st = r->bGetNext(k, &t))
          out += std::string(summary) + " " + c + " " + std::to_string(k) + ": " + std::to_string(t.Visits) + " " +
                 std::to_string(t.Views) + " " + std::to_string(t.LastVisitDate) + " " +
                 std::to_string(t.LastViewDate) + "\n";
      }
    }
    return out;
  };
  // Browser and platform of each visit: two share a browser, two a platform.
  const long browserOf[] = {0, 7, 7, 8, 7}, platformOf[] = {0, 2, 3, 2, 2};
  auto remove = [this](std::initializer_list<const char*> names) {
    for (const char* n : names) {
      for (const char* ext : {".dat", ".idx", ".dat-lock", ".idx-lock"})
        std::remove(dir_.file(std::string(n) + ext).c_str());
    }
  };
  // At most five views are held at once.
  std::string tallied[2];
  std::string counted;  // the rows of each period the tally says it wrote
  for (size_t limit : {size_t{4}, size_t{5}}) {
    SCOPED_TRACE(limit);
    remove({"visit", "view", "time", "dow", "browser", "platform"});
    {
      WebDB db(Dir().c_str(), 0, 0);
      WebRunTimes times(&db, {true, true, true}, limit);
      WebRunTimes::Held held[5];
      std::map<long, std::unique_ptr<DBWebVisit>> visits;
      for (const View& w : views) {
        auto& v = visits[w.visit];
        if (!v) {
          v = std::make_unique<DBWebVisit>();
          std::memset(v.get(), 0, sizeof *v);
          v->VisitID = w.visit;
          v->LastViewID = -1;
          v->FirstViewDate = w.date, v->FirstViewTime = w.time, v->FirstViewDOW = w.dow;
          std::strcpy(v->FirstViewCategory, w.category);
          v->BrowserID = browserOf[w.visit], v->PlatformID = platformOf[w.visit];
          v->Spider = w.visit == 4;
        }
        auto view = std::make_unique<DBWebView>();
        std::memset(view.get(), 0, sizeof *view);
        view->ViewID = w.id, view->VisitID = w.visit, view->PrevViewID = v->LastViewID;
        view->Date = w.date, view->Time = w.time, view->DayOfWeek = w.dow;
        std::strcpy(view->Category, w.category);
        db.AddView(view.get());
        times.Hold(held[w.visit], *view);
        v->LastViewID = w.id;
        ++v->Views;
        v->LastViewDate = w.date, v->LastViewTime = w.time, v->LastViewDOW = w.dow;
        if (std::strcmp(w.category, v->FirstViewCategory) != 0) std::strcpy(v->LastViewCategory, w.category);
        if (!w.last) continue;
        db.SetVisit(v.get());
        times.Close(held[w.visit], *v);
      }
      EXPECT_EQ(times.bKept(), limit == 5);
      if (times.bKept()) times.Write();
      long browsers, platforms;
      EXPECT_EQ(times.bRowCounts("Full", browsers, platforms), limit == 5);
      // A period without a view of the run is left to the refresh's query,
      // which counts what earlier runs left there.
      EXPECT_FALSE(times.bRowCounts("200103", browsers, platforms));
      for (const char* c : {"Full", "200101", "200102"}) {
        if (!times.bRowCounts(c, browsers, platforms)) continue;
        counted += std::string(c) + " " + std::to_string(browsers) + " " + std::to_string(platforms) + "\n";
      }
    }
    tallied[limit == 5 ? 0 : 1] = rows();
  }
  EXPECT_EQ(tallied[1], "") << "past its limit the tally writes nothing";

  // The refresh over the same database, as a run refreshes it.
  remove({"time", "dow", "browser", "platform"});
  std::string refreshedCounts;
  {
    WebDB db(Dir().c_str(), 0, 0);
    db.AllDirty = 1;
    WebFilter filter;
    filter.Clear();
    const char* categories[] = {"200101", "200102", "Full"};
    db.RefreshTimesAndDays(categories, std::size(categories), &filter, 1, true);
    for (const char* c : {"Full", "200101", "200102"}) {
      long n[2] = {};
      for (int i = 0; i < 2; ++i) {
        std::unique_ptr<DBWebResult> r(i == 0 ? db.pGetFilteredBrowsers(0, c, &filter, kSortByVisits, 1, 1)
                                              : db.pGetFilteredPlatforms(0, c, &filter, kSortByVisits, 1, 1));
        long k;
        WebTally t;
        for (int st = r->bGetFirst(c, k, &t); st == 0; st = r->bGetNext(k, &t)) ++n[i];
      }
      refreshedCounts += std::string(c) + " " + std::to_string(n[0]) + " " + std::to_string(n[1]) + "\n";
    }
  }
  std::string refreshed = rows();
  EXPECT_NE(refreshed.find("dow 200102 4: 0 1"), std::string::npos) << refreshed;
  // The visit from January into February counts in February's rows by its
  // view there, not as a visit.
  EXPECT_NE(refreshed.find("browser 200102 7: 0 1"), std::string::npos) << refreshed;
  EXPECT_NE(refreshed.find("platform Full 2: 2 4"), std::string::npos) << refreshed;
  EXPECT_EQ(tallied[0], refreshed);
  EXPECT_EQ(counted, refreshedCounts);
}

TEST(TempPaths, TwoNamesMadeAtOnceDiffer) {
  char a[300], b[300];
  MakeTempPath(a, sizeof a, "/d/", "dirtcat", 0);
  MakeTempPath(b, sizeof b, "/d/", "dirtcat", 0);
  EXPECT_STRNE(a, b);
  EXPECT_EQ(std::string(a).rfind("/d/dirtcat0_", 0), 0u);
}

// ---------------------------------------------------------------- masks and display

TEST(WebIDMaskTest, AllOnAndOff) {
  WebIDMask m;
  EXPECT_EQ(m.Host + m.InitialReferrerBreakdown + m.Ad, 0);
  m.AllOn();
  EXPECT_EQ(m.Host + m.User + m.InitialReferrerBreakdown + m.Ad + m.Link + m.LocalKeywords, 6);
  m.AllOff();
  EXPECT_EQ(m.Cookie, 0);
}

TEST(DisplayTest, FixWebTitleKeepsHeadAndTail) {
  struct Case {
    const char* title;
    int length;
    const char* expect;
  };
  const Case cases[] = {
      {"abcdefghijklmnopqrst", 10, "abc...qrst"},
      {"abcdefghijklmnopqrst", 11, "abcd...qrst"},
      {"abcdefghijklmnopqrst", 3, "abcdefghijklmnopqrst"},
      {"abcdefghijklmnopqrst", 0, "abcdefghijklmnopqrst"},
      {"abcdefghijklmnopqrst", 20, "abcdefghijklmnopqrst"},
      {"abcdefghijklmnopqrst", 4, "...t"},
      {"", 10, ""},
  };
  for (const Case& c : cases) {
    char out[64];
    FixWebTitle(out, c.title, c.length);
    EXPECT_STREQ(out, c.expect) << c.length;
  }
}

TEST(DisplayTest, ViewBuckets) {
  const long edges[][2] = {{1, 1}, {4, 4}, {5, 5}, {6, 5}, {7, 6}, {9, 6}, {10, 7}, {14, 7},
                           {15, 8}, {24, 8}, {25, 9}, {49, 9}, {50, 10}, {99, 10}, {100, 11},
                           {0, 11}, {-3, 11}, {100000, 11}};
  for (const auto& e : edges) EXPECT_EQ(iClassifyViews(e[0]), e[1]) << e[0];
  char out[1000] = "x";
  GetPrintPagesViewed(0, out);
  EXPECT_STREQ(out, "");
  GetPrintPagesViewed(12, out);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(lPagesViewed[1], 917);
  EXPECT_EQ(lPagesViewed[11], 927);

  // With the shipped texts in a language store, each bucket has its text.
  vtest::TempDir dir;
  ASSERT_EQ(bInitVSR(0, (dir.path() + "/").c_str(), "english"), 1);
  std::ifstream in(std::string(VISTREL_SOURCE_DIR) + "/data/lang/en/webdb.txt");
  std::string line;
  std::map<long, std::string> texts;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    texts[std::stol(line.substr(0, tab))] = line.substr(tab + 1);
    bSetVSR(std::stol(line.substr(0, tab)), line.substr(tab + 1).c_str());
  }
  for (int bucket = 1; bucket <= 11; ++bucket) {
    GetPrintPagesViewed(bucket, out);
    EXPECT_FALSE(texts[lPagesViewed[bucket]].empty());
    EXPECT_EQ(std::string(out), texts[lPagesViewed[bucket]]) << bucket;
  }
  ShutdownVSR();
}

}  // namespace
