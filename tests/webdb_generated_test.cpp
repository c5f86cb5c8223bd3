// The web database against the ground-truth model of the traffic generator:
// two engine runs (the first drops its dirty sets, the second leaves them)
// over the end of January to the start of March, with visits across
// midnight and month ends, one visit spanning three months, visits without
// views, texts longer than their keys and visitors whose visits are dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "install/domains.h"
#include "store/isam.h"
#include "support/generatedsuite.h"
#include "support/storeenv.h"
#include "support/tempdir.h"
#include "support/webtraffic.h"
#include "web/db/webdb.h"
#include "web/db/webresult.h"

using webgen::Model;

namespace {

// Generates a database: batch 1 from 28 January 2001 (dirty sets dropped
// at close), batch 2 from 14 February to 3 March (dirty sets kept).
void Generate(const std::string& dir, Model& model, std::vector<std::string>& mismatches,
              int perDay, uint32_t seed) {
  // One generator and one model serve both batches, so the second can continue visits of the first
  // and go on with its ids.
  webgen::Generator gen(seed);
  long start = webgen::JulianDay(2001, 1, 28);
  {
    // The block closes the database before the second batch opens it again, so what carries over
    // between the runs must come from the files.
    WebDB db(dir.c_str(), 0, 0);
    gen.RunBatch(db, model, {start, 17, perDay, false, true});
  }
  {
    WebDB db(dir.c_str(), 0, 0);
    // January has four days left from the 28th, so 17 days end on 13 February and start + 17 is
    // the 14th. The fourth field is what differs between the batches: false drops the dirty sets,
    // true keeps them.
    gen.RunBatch(db, model, {start + 17, 17, perDay, true, true});
  }
  mismatches = gen.mismatches;
}

class Generated : public vtest::GeneratedSuite<Generated, Model> {
 public:
  static void Make(const std::string& dir, Model& model, std::vector<std::string>& mismatches) {
    // The fixed seed gives the same traffic in each run, which the coverage checks of the first
    // test depend on.
    Generate(dir, model, mismatches, 18, 20240611);
  }
};

TEST_F(Generated, WriterGotTheIdsAndOpenVisitsTheModelExpects) {
  EXPECT_TRUE(mismatches_.empty()) << vtest::JoinLines(mismatches_);
  const Model& m = *model_;
  EXPECT_GT(m.visits.size(), 500u);
  // The data covers what the tests rely on.
  bool threeMonths = false, crossesMidnight = false, noViews = false;
  for (const auto& [id, v] : m.visits) {
    if (v.firstCategory == "200101" && v.lastCategory == "200103") threeMonths = true;
    // An empty lastCategory with two different dates picks a visit that passed midnight without
    // leaving its month.
    if (!v.views.empty() && v.lastDate != v.firstDate && v.lastCategory.empty()) crossesMidnight = true;
    if (v.views.empty()) noViews = true;
  }
  EXPECT_TRUE(threeMonths);
  EXPECT_TRUE(crossesMidnight);
  EXPECT_TRUE(noViews);
  EXPECT_FALSE(m.dirtyVisits.empty());
}

TEST_F(Generated, EveryVisitAndViewReadsBackAsTheModelHasIt) {
  WebDB db(Dir().c_str(), 1, 0);
  const Model& m = *model_;
  WebIDMask all;
  all.AllOn();
  auto r = std::make_unique<DBWebVisit>();
  // The loop runs over the ids and not over the model's map, so dropped visits are asked for too
  // and must miss.
  for (long id = 1; id <= m.lastVisitID; ++id) {
    // Filling the slot before each read tells the two outcomes apart: a miss clears it, a hit
    // leaves it alone until ResolveVisit.
    std::memset(r->Host, 'x', sizeof r->Host);
    auto it = m.visits.find(id);
    int st = db.GetVisit(id, r.get());
    if (it == m.visits.end()) {
      // Dropped visits are gone; a miss zeroes the text slots too.
      EXPECT_NE(st, 0) << id;
      EXPECT_EQ(r->VisitID, 0);
      EXPECT_EQ(r->Host[0], 0);
      continue;
    }
    ASSERT_EQ(st, 0) << id;
    // This check must come before ResolveVisit, which puts the real host text into the slot.
    EXPECT_EQ(r->Host[0], 'x') << "a found record keeps its text slots";
    db.ResolveVisit(r.get(), &all);
    EXPECT_EQ(webgen::DiffVisit(m, it->second, *r, true), "") << "visit " << id;
  }
  auto v = std::make_unique<DBWebView>();
  for (long id = 1; id <= m.lastViewID; ++id) {
    auto it = m.views.find(id);
    int st = db.GetView(id, v.get());
    if (it == m.views.end()) {
      EXPECT_NE(st, 0);
      continue;
    }
    ASSERT_EQ(st, 0) << id;
    db.ResolveView(v.get(), &all);
    EXPECT_EQ(webgen::DiffView(m, it->second, *v, true), "") << "view " << id;
  }
}

TEST_F(Generated, ViewChainsRunFromTheNewestViewToTheFirst) {
  WebDB db(Dir().c_str(), 1, 0);
  // One buffer serves all chains; only the first n entries belong to the visit at hand. It must be
  // longer than the longest chain, or the comparison would see a cut list.
  std::vector<long> ids(5000);
  for (const auto& [id, visit] : model_->visits) {
    // A view points to the one before it, so the chain is the model's list backwards: views 4, 5,
    // 9 are expected as 9, 5, 4.
    std::vector<long> expect(visit.views.rbegin(), visit.views.rend());
    // A visit without views starts its chain at -1 and must give a count of 0.
    long last = visit.views.empty() ? -1 : visit.views.back();
    int n = db.iGetViewChain(last, ids.data(), static_cast<int>(ids.size()));
    EXPECT_EQ(std::vector<long>(ids.begin(), ids.begin() + n), expect) << "visit " << id;
  }
}

TEST_F(Generated, VisitWalksGiveFirstTheVisitsThatBeganThenThoseThatEnded) {
  WebDB db(Dir().c_str(), 1, 0);
  const Model& m = *model_;
  // Besides whole months the list tries a prefix, a lower-case "full", names with a trailing space
  // and a year without data. The model decides what each should match.
  for (const char* cat : {"200101", "200102", "200103", "2001", "Full", "full", "Full ", "200102 ", "2002"}) {
    // Pass 0 gives just the visits that began in the category; pass 1 adds, after them, those that
    // ended there.
    for (int pass : {0, 1}) {
      std::vector<long> got;
      auto r = std::make_unique<DBWebVisit>();
      WalkResult st;
      for (st = db.iGetFirstVisit(r.get(), cat, pass); st == WalkResult::kRecord; st = db.iGetNextVisit(r.get()))
        got.push_back(r->VisitID);
      // A walk stopped by an error would also leave the loop, so the final state has to be kEnd.
      EXPECT_EQ(st, WalkResult::kEnd);
      // Multisets leave the order inside each group open but still count a visit that is returned
      // twice.
      std::multiset<long> first = m.VisitsFirstIn(cat);
      std::multiset<long> last = pass ? m.VisitsLastIn(cat) : std::multiset<long>{};
      // This has to be an ASSERT: the comparisons below split got at first.size(), which would run
      // past its end if the walk returned too few visits.
      ASSERT_EQ(got.size(), first.size() + last.size()) << "category '" << cat << "' pass " << pass;
      EXPECT_EQ(std::multiset<long>(got.begin(), got.begin() + static_cast<long>(first.size())), first)
          << "category '" << cat << "' pass " << pass;
      EXPECT_EQ(std::multiset<long>(got.begin() + static_cast<long>(first.size()), got.end()), last)
          << "category '" << cat << "' pass " << pass;
    }
  }
  // The visit that spans three months: under January by its first view,
  // under March by its last, not under February.
  long spanning = 0;
  for (const auto& [id, v] : m.visits)
    if (v.firstCategory == "200101" && v.lastCategory == "200103") spanning = id;
  ASSERT_NE(spanning, 0);
  EXPECT_TRUE(m.VisitsFirstIn("200101").count(spanning));
  EXPECT_TRUE(m.VisitsLastIn("200103").count(spanning));
  // The sum is zero only when February has the visit in neither list.
  EXPECT_FALSE(m.VisitsFirstIn("200102").count(spanning) + m.VisitsLastIn("200102").count(spanning));
}

TEST_F(Generated, ViewErrorAdAndLinkWalksMatchTheModel) {
  WebDB db(Dir().c_str(), 1, 0);
  const Model& m = *model_;
  for (const char* cat : {"200101", "200102", "200103", "2001", "Full", "full", "199912"}) {
    std::multiset<long> views;
    auto v = std::make_unique<DBWebView>();
    // With 0 as the last argument the walk goes by category; the loop at the end of this test
    // passes a visit id there instead.
    for (WalkResult st = db.iGetFirstView(v.get(), cat, 0); st == WalkResult::kRecord; st = db.iGetNextView(v.get())) views.insert(v->ViewID);
    EXPECT_EQ(views, m.ViewsOfCategory(cat)) << cat;

    std::multiset<long> errors, ads, links, expectErrors, expectAds, expectLinks;
    std::string c = cat;
    // Only the exact "Full" takes every record; other names match as prefixes. "2001" takes all
    // three months, while "full" and "199912" take none.
    auto in = [&](const std::string& rc) { return c == "Full" || rc.compare(0, c.size(), c) == 0; };
    for (const auto& [id, e] : m.errors) if (in(e.category)) expectErrors.insert(id);
    for (const auto& [id, a] : m.ads) if (in(a.category)) expectAds.insert(id);
    for (const auto& [id, l] : m.links) if (in(l.category)) expectLinks.insert(id);
    auto e = std::make_unique<DBWebError>();
    for (WalkResult st = db.iGetFirstError(e.get(), cat); st == WalkResult::kRecord; st = db.iGetNextError(e.get())) errors.insert(e->ErrorID);
    auto a = std::make_unique<DBWebAd>();
    for (WalkResult st = db.iGetFirstAd(a.get(), cat); st == WalkResult::kRecord; st = db.iGetNextAd(a.get())) ads.insert(a->AdID);
    auto l = std::make_unique<DBWebLink>();
    for (WalkResult st = db.iGetFirstLink(l.get(), cat); st == WalkResult::kRecord; st = db.iGetNextLink(l.get())) links.insert(l->LinkID);
    EXPECT_EQ(errors, expectErrors) << cat;
    EXPECT_EQ(ads, expectAds) << cat;
    EXPECT_EQ(links, expectLinks) << cat;
  }
  // The views of one visit, whatever the category says.
  for (const auto& [id, visit] : m.visits) {
    std::multiset<long> got;
    auto v = std::make_unique<DBWebView>();
    // The category "nothing" would match no view, so whatever comes back was found through the
    // visit id alone.
    for (WalkResult st = db.iGetFirstView(v.get(), "nothing", id); st == WalkResult::kRecord; st = db.iGetNextView(v.get())) got.insert(v->ViewID);
    EXPECT_EQ(got, std::multiset<long>(visit.views.begin(), visit.views.end())) << id;
  }
}

TEST_F(Generated, ErrorAdAndLinkRecordsMatchTheModel) {
  WebDB db(Dir().c_str(), 1, 0);
  WebIDMask all;
  all.AllOn();
  auto e = std::make_unique<DBWebError>();
  for (const auto& [id, me] : model_->errors) {
    ASSERT_EQ(db.GetError(id, e.get()), 0);
    db.ResolveError(e.get(), &all);
    EXPECT_EQ(e->Status, me.status);
    EXPECT_EQ(e->Date, me.date);
    EXPECT_STREQ(e->Category, me.category.c_str());
    EXPECT_EQ(std::string(e->Page), model_->Text(webgen::kPage, me.page));
    EXPECT_EQ(std::string(e->Host), model_->Text(webgen::kHost, me.host));
    EXPECT_EQ(std::string(e->Referrer), model_->Text(webgen::kReferrer, me.referrer));
  }
  auto a = std::make_unique<DBWebAd>();
  for (const auto& [id, ma] : model_->ads) {
    ASSERT_EQ(db.GetAd(id, a.get()), 0);
    db.ResolveAd(a.get(), &all);
    EXPECT_EQ(a->Impression, ma.impression);
    // The texts of ads and links are looked up in the page table, like the page of an error.
    EXPECT_EQ(std::string(a->Ad), model_->Text(webgen::kPage, ma.page));
  }
  auto l = std::make_unique<DBWebLink>();
  for (const auto& [id, ml] : model_->links) {
    ASSERT_EQ(db.GetLink(id, l.get()), 0);
    db.ResolveLink(l.get(), &all);
    EXPECT_EQ(l->Time, ml.time);
    EXPECT_EQ(std::string(l->Link), model_->Text(webgen::kPage, ml.page));
  }
  // One past the last id given out has to miss.
  EXPECT_NE(db.GetError(model_->lastErrorID + 1, e.get()), 0);
}

TEST_F(Generated, DirtySetsHoldWhatTheSecondRunChanged) {
  const Model& m = *model_;
  {
    // Opened for writing, because a read-only database reports nothing as dirty, as the second
    // block checks.
    WebDB db(Dir().c_str(), 0, 0);
    for (long id = 1; id <= m.lastVisitID; ++id) {
      // Starting from -1 shows that the call sets both outputs, to 0 when the visit is not dirty.
      long adjustment = -1;
      int hasUser = -1;
      auto it = m.dirtyVisits.find(id);
      EXPECT_EQ(db.bIsDirtyVisit(id, adjustment, hasUser), it != m.dirtyVisits.end() ? 1 : 0) << id;
      // For a dirty visit the adjustment is the number of views counted in an earlier run, so a
      // visit new in the second run has 0.
      EXPECT_EQ(adjustment, it != m.dirtyVisits.end() ? it->second.first : 0) << id;
      EXPECT_EQ(hasUser, it != m.dirtyVisits.end() ? it->second.second : 0) << id;
    }
    for (long id = 1; id <= m.lastErrorID; ++id) EXPECT_EQ(db.bIsDirtyError(id), m.dirtyErrors.count(id) ? 1 : 0);
    for (long id = 1; id <= m.lastAdID; ++id) EXPECT_EQ(db.bIsDirtyAd(id), m.dirtyAds.count(id) ? 1 : 0);
    for (long id = 1; id <= m.lastLinkID; ++id) EXPECT_EQ(db.bIsDirtyLink(id), m.dirtyLinks.count(id) ? 1 : 0);
    // A visit continued from the first run carries the views counted then.
    bool continued = false;
    for (const auto& [id, d] : m.dirtyVisits) continued |= d.first > 0;
    EXPECT_TRUE(continued);
  }
  {
    // Read-only: nothing is dirty, unless everything is.
    WebDB db(Dir().c_str(), 1, 0);
    long adjustment;
    int hasUser;
    // A visit known to be dirty, so the 0 below comes from the read-only open and not from the
    // choice of id.
    long some = m.dirtyVisits.begin()->first;
    EXPECT_EQ(db.bIsDirtyVisit(some, adjustment, hasUser), 0);
    // With this switch on, any id is reported dirty without a lookup in the sets, even an error id
    // such as 123456, and the adjustment is 0.
    db.AllDirty = 1;
    EXPECT_EQ(db.bIsDirtyVisit(some, adjustment, hasUser), 1);
    EXPECT_EQ(adjustment, 0);
    EXPECT_EQ(db.bIsDirtyError(123456), 1);
  }
}

TEST_F(Generated, TrafficOpenVisitsHostNamesAndInitialReferrers) {
  WebDB db(Dir().c_str(), 1, 0);
  const Model& m = *model_;
  DBWebTraffic t;
  for (const auto& [date, mt] : m.traffic) {
    ASSERT_EQ(db.GetTraffic(date, &t), 0);
    EXPECT_EQ(t.Hits, mt.hits);
    EXPECT_EQ(t.MB, mt.mb);
    EXPECT_EQ(t.Bytes, mt.bytes);
  }
  EXPECT_NE(db.GetTraffic(webgen::JulianDay(2000, 6, 1), &t), 0);
  // The record still held the last day found, so a zero here shows that a miss clears it.
  EXPECT_EQ(t.Hits, 0);
  for (const auto& [key, entry] : m.open)
    EXPECT_EQ(db.lGetOpenVisit(std::get<0>(key), std::get<1>(key), std::get<2>(key)), entry.visit);
  char name[200];
  for (const auto& [ip, host] : m.hostnames) {
    EXPECT_EQ(db.bGetHostname(ip.c_str(), name), 1);
    EXPECT_EQ(std::string(name), host);
  }
  // An address without a stored name returns 0 but still fills the buffer, with the address
  // itself.
  EXPECT_EQ(db.bGetHostname("192.0.2.1", name), 0);
  EXPECT_STREQ(name, "192.0.2.1");
  for (const auto& [cookie, ref] : m.initialReferrers) {
    // The four values come back through references; the model keeps them as a tuple in the same
    // order.
    long a, b, c, d;
    EXPECT_EQ(db.bGetInitialReferrer(cookie, a, b, c, d), 1);
    EXPECT_EQ(a, std::get<0>(ref));
    EXPECT_EQ(b, std::get<1>(ref));
    EXPECT_EQ(c, std::get<2>(ref));
    EXPECT_EQ(d, std::get<3>(ref));
  }
}

TEST_F(Generated, IdTablesGiveBackTheFirstTextCutToItsKey) {
  WebDB db(Dir().c_str(), 1, 0);
  const Model& m = *model_;
  using Getter = void (WebDB::*)(char*, long);
  // The order must be that of webgen::Table, since t indexes this array, kKeyLength and the
  // model's tables alike. A getter out of place would be compared with another table's texts.
  const Getter getters[webgen::kTableCount] = {
      &WebDB::GetHostFromID, &WebDB::GetCookieFromID, &WebDB::GetDirectoryFromID,
      &WebDB::GetPageFromID, &WebDB::GetPageBreakdownFromID, &WebDB::GetBrowserFromID,
      &WebDB::GetBrowserBreakdownFromID, &WebDB::GetPlatformFromID, &WebDB::GetUserFromID,
      &WebDB::GetDepartmentFromID, &WebDB::GetDomainFromID, &WebDB::GetKeywordsFromID,
      &WebDB::GetReferrerFromID, &WebDB::GetReferrerBreakdownFromID};
  bool sawCut = false;
  for (int t = 0; t < webgen::kTableCount; ++t) {
    // Each slot has room for the key, its terminator and 16 guard bytes. For a key length of 10
    // that is 27 bytes, and index 11 is the first guard.
    std::vector<char> slot(static_cast<size_t>(webgen::kKeyLength[t]) + 1 + 16, '\x7f');
    // The range goes one id beyond each end of the table, so ids that were never given out are
    // read as well.
    for (long id = 0; id <= m.tables[t].Last() + 1; ++id) {
      std::fill(slot.begin(), slot.end(), '\x7f');
      (db.*getters[t])(slot.data(), id);
      EXPECT_EQ(std::string(slot.data()), m.Text(static_cast<webgen::Table>(t), id)) << "table " << t << " id " << id;
      // Nothing is written past the slot of key length + 1.
      EXPECT_EQ(slot[static_cast<size_t>(webgen::kKeyLength[t]) + 1], '\x7f');
      // At least one text must fill its whole key, or the length limit would go untested.
      sawCut |= m.Text(static_cast<webgen::Table>(t), id).size() == static_cast<size_t>(webgen::kKeyLength[t]);
    }
  }
  EXPECT_TRUE(sawCut);
}

TEST_F(Generated, CategoryListsHoldTheDirtyOrAllMonthsThenFull) {
  WebDB db(Dir().c_str(), 1, 0);
  std::vector<std::string> dirty, all;
  for (const auto& [name, state] : model_->categories) {
    all.push_back(name);
    if (state == 1) dirty.push_back(name);
  }
  // The dirty months keep the model's order and "Full" closes the list. The list of all months is
  // the other way round: "Full" first, then the model's order reversed.
  dirty.push_back("Full");
  std::reverse(all.begin(), all.end());
  all.insert(all.begin(), "Full");
  auto read = [](VSDBCategoryResult* set) {
    std::vector<std::string> out;
    char name[32];
    // 0 means that a name was delivered; any other value ends the list.
    for (int st = set->bGetFirst(name); st == 0; st = set->bGetNext(name)) out.push_back(name);
    return out;
  };
  // The caller owns the returned list. A first argument of 0 asks for the dirty months, 1 for all
  // of them.
  std::unique_ptr<VSDBCategoryResult> a(db.pGetCategories(0, 3, 0));
  // A second list in the same second with the same slot is its own file.
  std::unique_ptr<VSDBCategoryResult> b(db.pGetCategories(1, 4, 0));
  EXPECT_EQ(read(a.get()), dirty);
  EXPECT_EQ(read(b.get()), all);
  EXPECT_STRNE(a->szPath, b->szPath);
}

// An independent tally of the model against one made through the database:
// per browser the visits that began in February (whole visits), and per page
// the February views.
TEST_F(Generated, TalliesMatchASecondComputationFromTheModel) {
  WebDB db(Dir().c_str(), 1, 0);
  const Model& m = *model_;
  struct Row { long visits = 0, views = 0, lastDate = 0, lastTime = 0, lastViewDate = 0, lastViewTime = 0; };
  std::map<long, Row> byBrowser, byPage;
  auto later = [](long d, long t, long& ld, long& lt) {
    // The time decides only between equal dates: day 5 at 100 does not replace day 5 at 200, but
    // day 6 at 0 does.
    if (d > ld || (d == ld && t > lt)) ld = d, lt = t;
  };
  for (const auto& [id, v] : m.visits) {
    // A visit counts where it began, and then with all its views, including those that fall in
    // March.
    if (v.firstCategory != "200102") continue;
    Row& r = byBrowser[v.browser];
    r.visits++;
    r.views += static_cast<long>(v.views.size());
    // The last visit goes by when a visit started, the last view by when it ended, so the two
    // pairs can come from different visits.
    later(v.firstDate, v.firstTime, r.lastDate, r.lastTime);
    later(v.lastDate, v.lastTime, r.lastViewDate, r.lastViewTime);
  }
  for (const auto& [id, v] : m.views) {
    if (v.category != "200102") continue;
    Row& r = byPage[v.page];
    r.views++;
    later(v.date, v.time, r.lastViewDate, r.lastViewTime);
  }

  char path[600];
  MakeTempPath(path, sizeof path, Dir().c_str(), "tally", 0);
  // The name is kept because path is overwritten for the second result. Its files are looked for
  // once both results have been destroyed at the end of the block.
  std::string browserPath = path;
  {
    DBWebResult browsers(0, path, 1, kSortByVisits, 0, 0, -1);
    MakeTempPath(path, sizeof path, Dir().c_str(), "tally", 0);
    DBWebResult pages(0, path, 1, kSortByViews, 0, 0, -1);
    // The first result must hold its own copy of the path and the second call must give a new
    // name, or both tallies would share one file.
    ASSERT_NE(std::string(browsers.Path()), std::string(pages.Path()));
    auto v = std::make_unique<DBWebVisit>();
    WebTally row;
    for (WalkResult st = db.iGetFirstVisit(v.get(), "200102", 1); st == WalkResult::kRecord; st = db.iGetNextVisit(v.get())) {
      // Pass 1 also returns visits that merely ended in February; the model's tally leaves those
      // out, so they are skipped here.
      if (std::strcmp(v->FirstViewCategory, "200102") != 0) continue;
      // Each record reads its row, adds to it and writes it back. The same row variable serves all
      // browsers, so a key not yet stored must come back as an empty row, or the previous
      // browser's counts would be carried into it.
      browsers.GetResultKey("200102", v->BrowserID, &row);
      row.TallyVisit(v.get(), 3, nullptr);
      browsers.SetResultKey("200102", v->BrowserID, &row);
    }
    auto w = std::make_unique<DBWebView>();
    for (WalkResult st = db.iGetFirstView(w.get(), "200102", 0); st == WalkResult::kRecord; st = db.iGetNextView(w.get())) {
      pages.GetResultKey("200102", w->PageID, &row);
      row.TallyVisit(nullptr, 2, w.get());
      pages.SetResultKey("200102", w->PageID, &row);
    }
    // A row is added once for each browser, however often it is written.
    EXPECT_EQ(browsers.RowsAdded, static_cast<long>(byBrowser.size()));

    long key;
    // -1 marks that there is no previous row yet, so the first one is not checked for order.
    long prevCount = -1, prevDate = 0, prevTime = 0;
    size_t rows = 0;
    for (int st = browsers.bGetFirst("200102", key, &row); st == 0; st = browsers.bGetNext(key, &row)) {
      ++rows;
      const Row& r = byBrowser[key];
      EXPECT_EQ(row.Visits, r.visits) << key;
      EXPECT_EQ(row.Views, r.views) << key;
      EXPECT_EQ(row.LastVisitDate, r.lastDate) << key;
      EXPECT_EQ(row.LastVisitTime, r.lastTime) << key;
      EXPECT_EQ(row.LastViewDate, r.lastViewDate) << key;
      EXPECT_EQ(row.LastViewTime, r.lastViewTime) << key;
      EXPECT_STREQ(row.Category, "200102");
      if (prevCount >= 0) {
        // Rows come with the most visits first, and ties with the latest visit first. After a row
        // with 5 visits on day 10, another with 5 visits may be of day 10 or 9 but not of day 11.
        EXPECT_TRUE(row.Visits < prevCount ||
                    (row.Visits == prevCount && (row.LastVisitDate < prevDate ||
                                                 (row.LastVisitDate == prevDate && row.LastVisitTime <= prevTime))));
      }
      prevCount = row.Visits, prevDate = row.LastVisitDate, prevTime = row.LastVisitTime;
    }
    EXPECT_EQ(rows, byBrowser.size());

    rows = 0;
    prevCount = -1;
    // The name "Ignore" lifts the filter by category. Only February rows were stored, so the count
    // still has to equal the model's.
    for (int st = pages.bGetFirst("Ignore", key, &row); st == 0; st = pages.bGetNext(key, &row)) {
      ++rows;
      EXPECT_EQ(row.Views, byPage[key].views) << key;
      EXPECT_EQ(row.LastViewDate, byPage[key].lastViewDate) << key;
      if (prevCount >= 0) { EXPECT_LE(row.Views, prevCount); }
      prevCount = row.Views;
    }
    EXPECT_EQ(rows, byPage.size());
    // A category without rows returns 1 and sets the key to 0 instead of leaving the last one
    // read.
    EXPECT_EQ(pages.bGetFirst("200101", key, &row), 1);
    EXPECT_EQ(key, 0);
  }
  // Temporary results leave no files.
  EXPECT_FALSE(vtest::Exists(browserPath + ".dat"));
  EXPECT_FALSE(vtest::Exists(browserPath + ".idx"));
}

// ---------------------------------------------------------------- maintenance

class Maintenance : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each of these tests changes its data, so each generates a database of its own, with less
    // traffic than the shared one.
    Generate(dir_.path() + "/", model_, mismatches_, 8, 77);
    ASSERT_TRUE(mismatches_.empty()) << vtest::JoinLines(mismatches_);
  }
  std::string Dir() const { return dir_.path() + "/"; }

  // Every record the model holds is in the database as the model has it,
  // and nothing more.
  void ExpectMatchesModel(WebDB& db) {
    auto r = std::make_unique<DBWebVisit>();
    // Looking up each record found shows that nothing extra is stored; the count after the walk
    // shows that nothing is missing.
    size_t visits = 0;
    for (WalkResult st = db.iGetFirstVisit(r.get(), "Full", 0); st == WalkResult::kRecord; st = db.iGetNextVisit(r.get())) {
      ++visits;
      auto it = model_.visits.find(r->VisitID);
      // A failed ASSERT leaves only this helper, not the test that called it.
      ASSERT_NE(it, model_.visits.end()) << "visit " << r->VisitID << " should be gone";
      // Nothing has been resolved here, so the last argument is false, unlike in the test that
      // calls ResolveVisit first.
      EXPECT_EQ(webgen::DiffVisit(model_, it->second, *r, false), "");
    }
    EXPECT_EQ(visits, model_.visits.size());
    auto v = std::make_unique<DBWebView>();
    size_t views = 0;
    for (WalkResult st = db.iGetFirstView(v.get(), "Full", 0); st == WalkResult::kRecord; st = db.iGetNextView(v.get())) {
      ++views;
      auto it = model_.views.find(v->ViewID);
      ASSERT_NE(it, model_.views.end()) << "view " << v->ViewID << " should be gone";
      EXPECT_EQ(webgen::DiffView(model_, it->second, *v, false), "");
    }
    EXPECT_EQ(views, model_.views.size());
    auto e = std::make_unique<DBWebError>();
    size_t errors = 0;
    for (WalkResult st = db.iGetFirstError(e.get(), "Full"); st == WalkResult::kRecord; st = db.iGetNextError(e.get())) {
      ++errors;
      // Errors are checked by id alone, not field by field.
      EXPECT_TRUE(model_.errors.count(e->ErrorID)) << e->ErrorID;
    }
    EXPECT_EQ(errors, model_.errors.size());
  }

  vtest::TempDir dir_;
  Model model_;
  std::vector<std::string> mismatches_;
};

TEST_F(Maintenance, RemovingAMonthTakesItsVisitsWithAllTheirViews) {
  WebDB db(Dir().c_str(), 0, 0);
  std::vector<long> gone;
  // Removing a month takes visits that began in it and visits that ended in it.
  for (const auto& [id, v] : model_.visits)
    if (v.firstCategory == "200101" || v.lastCategory == "200101") gone.push_back(id);
  ASSERT_FALSE(gone.empty());
  bool viewsElsewhere = false;
  for (long id : gone)
    for (long view : model_.visits[id].views) viewsElsewhere |= model_.views[view].category != "200101";
  EXPECT_TRUE(viewsElsewhere) << "some removed visit has views in February";
  for (long id : gone) model_.DropVisit(id);

  char cat[] = "200101";
  // kEnd means that the removal went through all matching records without an error.
  EXPECT_EQ(db.RemoveVisits(cat), WalkResult::kEnd);
  ExpectMatchesModel(db);

  char none[] = "199901";
  // A month without records is no error: it gives kEnd as well and changes nothing.
  EXPECT_EQ(db.RemoveVisits(none), WalkResult::kEnd);
  EXPECT_EQ(db.RemoveErrors(none), WalkResult::kEnd);
  ExpectMatchesModel(db);

  char feb[] = "200102";
  EXPECT_EQ(db.RemoveErrors(feb), WalkResult::kEnd);
  for (auto it = model_.errors.begin(); it != model_.errors.end();)
    it = it->second.category == "200102" ? model_.errors.erase(it) : std::next(it);
  ExpectMatchesModel(db);

  char full[] = "Full";
  EXPECT_EQ(db.RemoveAds(full), WalkResult::kEnd);
  EXPECT_EQ(db.RemoveLinks(full), WalkResult::kEnd);
  auto a = std::make_unique<DBWebAd>();
  EXPECT_EQ(db.iGetFirstAd(a.get(), "Full"), WalkResult::kEnd);
  auto l = std::make_unique<DBWebLink>();
  EXPECT_EQ(db.iGetFirstLink(l.get(), "Full"), WalkResult::kEnd);
}

TEST_F(Maintenance, CompactingAndRebuildingKeepEveryRecord) {
  WebDB db(Dir().c_str(), 0, 0);
  char cat[] = "200103";
  // The loop runs over a copy, because DropVisit takes entries out of the map being walked.
  for (const auto& [id, v] : std::map<long, webgen::ModelVisit>(model_.visits))
    if (v.firstCategory == "200103" || v.lastCategory == "200103") model_.DropVisit(id);
  // Removing March first gives the compaction deleted records to deal with.
  db.RemoveVisits(cat);
  EXPECT_EQ(db.CompactVisits(), 0);
  EXPECT_EQ(db.CompactViews(), 0);
  EXPECT_EQ(db.CompactErrors(), 0);
  EXPECT_EQ(db.CompactAds(), 0);
  EXPECT_EQ(db.CompactLinks(), 0);
  EXPECT_EQ(db.CompactTotals(), 0);
  ExpectMatchesModel(db);
  EXPECT_EQ(db.ReIndex(), 0);
  ExpectMatchesModel(db);
  // Lookups through every key still work after the rebuild.
  long adjustment;
  int hasUser;
  for (const auto& [id, d] : model_.dirtyVisits) {
    EXPECT_EQ(db.bIsDirtyVisit(id, adjustment, hasUser), 1);
    EXPECT_EQ(adjustment, d.first);
  }
  for (const auto& [key, entry] : model_.open)
    EXPECT_EQ(db.lGetOpenVisit(std::get<0>(key), std::get<1>(key), std::get<2>(key)), entry.visit);
  // The counters go on where they were.
  EXPECT_EQ(db.lGetNextVisitID(), model_.lastVisitID + 1);
  EXPECT_EQ(db.lGetNextViewID(), model_.lastViewID + 1);
  EXPECT_EQ(db.lGetNextHostID(), model_.tables[webgen::kHost].Last() + 1);
  EXPECT_EQ(db.lGetNextErrorID(), model_.lastErrorID + 1);
}

TEST_F(Maintenance, ClearKeepingDataDeletesExactlyTheSummariesSwitchedOff) {
  // Stored summaries as the engine leaves them.
  for (const WebSummary& s : kWebSummaries) {
    std::string path = Dir() + s.name;
    // A summary that states no key count gets 3. The row below passes three keys to each summary,
    // whatever number it uses.
    DBWebResult r(0, path.c_str(), s.keys ? s.keys : 3, s.sort, 1, 0, -1);
    WebTally t;
    t.Visits = 1;
    r.SetResultKey("200102", 7, &t, 8, 9);
  }
  vtest::WriteFile(Dir() + "custom.dat", "x");
  // A new mask has every switch off, so only host, page and path are kept.
  WebReportMask keep;
  keep.Host = keep.Page = keep.Path = 1;
  {
    WebDB db(Dir().c_str(), 1, 0);
    // The 1 keeps the visit data and limits the clearing to the summaries, which the check after
    // it confirms against the model.
    db.Clear(1, &keep, 0);
    ExpectMatchesModel(db);
  }
  for (const WebSummary& s : kWebSummaries) {
    // Each summary names its switch by a pointer to member, so the table itself tells which of the
    // three switches keeps it.
    bool kept = keep.*(s.keep) != 0;
    EXPECT_EQ(vtest::Exists(Dir() + s.name + ".dat"), kept) << s.name;
    EXPECT_EQ(vtest::Exists(Dir() + s.name + ".idx"), kept) << s.name;
  }
  // The kept summaries still hold their rows.
  {
    DBWebResult host((0), (Dir() + "host").c_str(), 1, kSortByVisits, 1, 1, -1);
    WebTally t;
    // A 0 means the row was found, so the file kept its content and not just its name.
    EXPECT_EQ(host.GetResultKey("200102", 7, &t), 0);
    EXPECT_EQ(t.Visits, 1);
  }
  // Rebuilding with every switch off still makes "dow".
  {
    WebDB db(Dir().c_str(), 0, 0);
    WebReportMask none;
    // The summaries switched off were deleted above, so any of them found after this call was made
    // by it.
    db.ReIndexResults(3, &none);
  }
  EXPECT_TRUE(vtest::Exists(Dir() + "dow.dat"));
  EXPECT_FALSE(vtest::Exists(Dir() + "time.dat"));
  EXPECT_TRUE(vtest::Exists(Dir() + "custom.dat"));
}

TEST_F(Maintenance, ClearingEverythingLeavesAnEmptyDatabaseAndTheLists) {
  vtest::WriteFile(Dir() + "regen.lck", "1111");
  vtest::WriteFile(Dir() + "custom.dat", "x");
  vtest::WriteFile(Dir() + "archive.dat", "x");
  {
    // Opening the result is enough to create its files; the object is gone at the end of the block
    // and leaves host.dat for Clear to remove.
    DBWebResult r(0, (Dir() + "host").c_str(), 1, kSortByVisits, 1, 0, -1);
  }
  {
    WebDB db(Dir().c_str(), 0, 0);
    // The counter stands well above 1 before the clear, so the 1 read afterwards shows that it was
    // reset.
    EXPECT_EQ(db.lGetNextVisitID(), model_.lastVisitID + 1);
    db.Clear(0, nullptr, 0);
    // An empty model makes the helper expect no visits, views or errors at all.
    model_ = Model();
    ExpectMatchesModel(db);
    EXPECT_EQ(db.lGetNextVisitID(), 1);
    long adjustment;
    int hasUser;
    EXPECT_EQ(db.bIsDirtyVisit(1, adjustment, hasUser), 0);
    char host[200];
    db.GetHostFromID(host, 1);
    // The id tables are emptied too, so an id that had a host before now reads as an empty text.
    EXPECT_STREQ(host, "");
  }
  EXPECT_FALSE(vtest::Exists(Dir() + "regen.lck"));
  EXPECT_FALSE(vtest::Exists(Dir() + "host.dat"));
  EXPECT_TRUE(vtest::Exists(Dir() + "custom.dat"));
  EXPECT_TRUE(vtest::Exists(Dir() + "archive.dat"));
  {
    WebDB db(Dir().c_str(), 0, 0);
    // The last argument of 1 also takes the custom and archive lists, which the first Clear left
    // in place.
    db.Clear(0, nullptr, 1);
  }
  EXPECT_FALSE(vtest::Exists(Dir() + "custom.dat"));
  EXPECT_FALSE(vtest::Exists(Dir() + "archive.dat"));
}

}  // namespace
