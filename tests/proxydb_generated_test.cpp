// The proxy database against the ground-truth model of the proxy traffic
// generator: two engine runs (the dirty sets of the first dropped at its
// close) from the end of January to the start of March, with sessions
// across midnight and month ends, texts longer than their keys, returning
// clients and users whose sessions are dropped when they close.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "install/domains.h"
#include "proxy/proxydb.h"
#include "proxy/proxyresult.h"
#include "store/isam.h"
#include "support/proxytraffic.h"
#include "support/generatedsuite.h"
#include "support/storeenv.h"
#include "support/tempdir.h"
#include "support/webtraffic.h"

using proxygen::Model;

namespace {

void Generate(const std::string& dir, Model& model, std::vector<std::string>& mismatches, uint32_t seed) {
  // One generator serves both runs, so its clients, ids and open sessions carry over from the
  // first to the second.
  proxygen::Generator gen(seed);
  long start = webgen::JulianDay(2001, 1, 27);
  {
    // The inner blocks matter: the first database must be closed, which is when its dirty sets are
    // dropped, before the second run opens the same directory.
    ProxyDB db(dir.c_str(), 0, 0);
    gen.RunBatch(db, model, {start, 18, 14});
    db.DeleteDirty = 1;  // the run's summaries are rebuilt: its dirty sets go
  }
  {
    ProxyDB db(dir.c_str(), 0, 0);
    // Starts 18 days after the first run, on 14 February, and goes on to the first days of March.
    // DeleteDirty is left alone here, so this run's dirty sets survive for the tests.
    gen.RunBatch(db, model, {start + 18, 18, 14});
  }
  mismatches = gen.mismatches;
}

const char* const kMonths[] = {"200101", "200102", "200103"};

// The tests on this fixture leave the generated records as they are. One that removes or rebuilds
// records belongs to ProxyMaintenance, which generates a database for each test.
class ProxyGenerated : public vtest::GeneratedSuite<ProxyGenerated, Model> {
 public:
  static void Make(const std::string& dir, Model& model, std::vector<std::string>& mismatches) {
    Generate(dir, model, mismatches, 20010127);
  }
};

TEST_F(ProxyGenerated, WriterGotTheIdsAndOpenSessionsTheModelExpects) {
  EXPECT_TRUE(mismatches_.empty()) << vtest::JoinLines(mismatches_);
  const Model& m = *model_;
  // Guards the other tests: with hardly any sessions their loops would pass without checking much.
  EXPECT_GT(m.sessions.size(), 300u);
  bool spansMonths = false, dropped = false;
  // The model fills lastCategory just for a session that ends in another month than it began, so
  // one non-empty value is enough.
  for (const auto& [id, s] : m.sessions) spansMonths |= !s.lastCategory.empty();
  // Ids run from 1 without reuse, so a number the model does not hold belongs to a session that
  // was dropped at its close.
  for (long id = 1; id <= m.lastSessionID; ++id) dropped |= !m.sessions.count(id);
  EXPECT_TRUE(spansMonths) << "the fixture has sessions across a month end";
  EXPECT_TRUE(dropped) << "the fixture has sessions of excluded users";
  EXPECT_FALSE(m.errors.empty());
}

TEST_F(ProxyGenerated, EverySessionViewAndErrorReadsBackAsTheModelHasIt) {
  const Model& m = *model_;
  ProxyDB db(Dir().c_str(), 1, 0);
  ProxyIDMask all;
  all.AllOn();
  auto s = std::make_unique<DBProxySession>();
  for (long id = 1; id <= m.lastSessionID; ++id) {
    auto it = m.sessions.find(id);
    if (it == m.sessions.end()) {
      // Any result but 0 means there is no such record. Asking for dropped ids as well shows that
      // nothing was left behind under them.
      EXPECT_NE(db.GetSession(id, s.get()), 0) << "dropped session " << id;
      continue;
    }
    ASSERT_EQ(db.GetSession(id, s.get()), 0) << id;
    // Has to come before the comparison: the last argument true goes with a resolved record, while
    // ExpectMatchesModel passes false for records it has not resolved.
    db.ResolveSession(s.get(), &all);
    std::string diff = proxygen::DiffSession(m, it->second, *s, true);
    EXPECT_EQ(diff, "") << "session " << id;
  }
  auto v = std::make_unique<DBProxyView>();
  for (long id = 1; id <= m.lastViewID; ++id) {
    auto it = m.views.find(id);
    if (it == m.views.end()) {
      EXPECT_NE(db.GetView(id, v.get()), 0) << "dropped view " << id;
      continue;
    }
    ASSERT_EQ(db.GetView(id, v.get()), 0) << id;
    db.ResolveView(v.get(), &all);
    EXPECT_EQ(proxygen::DiffView(m, it->second, *v, true), "") << "view " << id;
  }
  auto e = std::make_unique<DBProxyError>();
  // Goes through the model's errors only, so a surplus error in the database would not show here;
  // the walks further down compare the full sets.
  for (const auto& [id, me] : m.errors) {
    ASSERT_EQ(db.GetError(id, e.get()), 0) << id;
    db.ResolveError(e.get(), &all);
    EXPECT_EQ(proxygen::DiffError(m, me, *e, true), "") << "error " << id;
  }
}

TEST_F(ProxyGenerated, ViewChainsRunFromTheNewestViewToTheFirst) {
  const Model& m = *model_;
  ProxyDB db(Dir().c_str(), 1, 0);
  for (const auto& [id, s] : m.sessions) {
    if (s.views.empty()) continue;
    // Eight places more than needed, so a chain that runs on too far shows up as extra ids instead
    // of being cut off at the right length: 3 views get room for 11.
    std::vector<long> ids(s.views.size() + 8);
    int n = db.iGetViewChain(s.views.back(), ids.data(), static_cast<int>(ids.size()));
    std::vector<long> got(ids.begin(), ids.begin() + n);
    // Each view leads back to the one before it, so the chain from the last view is the model's
    // list reversed.
    std::vector<long> want(s.views.rbegin(), s.views.rend());
    EXPECT_EQ(got, want) << "session " << id;
  }
}

TEST_F(ProxyGenerated, WalksGiveTheModelsSessionsViewsAndErrors) {
  const Model& m = *model_;
  ProxyDB db(Dir().c_str(), 1, 0);
  auto s = std::make_unique<DBProxySession>();
  auto v = std::make_unique<DBProxyView>();
  auto e = std::make_unique<DBProxyError>();
  // The model has no traffic in 200104, which makes it the case of an empty month: the walk must
  // end at once and not fail.
  for (const char* cat : {"200101", "200102", "200103", "Full", "200104"}) {
    for (int pass = 0; pass <= 1; ++pass) {
      std::multiset<long> first, last;
      // Declared outside the loop so that the check after it can tell a walk that reached its end
      // from one that broke off with an error.
      WalkResult st;
      // With pass 1 the walk also gives sessions that only ended in the month. One begun on 31
      // January and ended on 1 February comes up for 200102 under pass 1 and lands in last, as its
      // first category is 200101.
      for (st = db.iGetFirstSession(s.get(), cat, pass); st == WalkResult::kRecord; st = db.iGetNextSession(s.get()))
        (std::string(s->FirstViewCategory) == cat || std::string(cat) == "Full" ? first : last).insert(s->SessionID);
      EXPECT_EQ(st, WalkResult::kEnd);
      EXPECT_EQ(first, m.SessionsFirstIn(cat)) << cat;
      EXPECT_EQ(last, pass ? m.SessionsLastIn(cat) : std::multiset<long>{}) << cat;
    }
    std::multiset<long> views, errors;
    // Session 0 means no restriction to one session; the walk at the end of this test passes a
    // real id instead. Multisets are used so that a record given twice is noticed.
    for (WalkResult st = db.iGetFirstView(v.get(), cat, 0); st == WalkResult::kRecord; st = db.iGetNextView(v.get())) views.insert(v->ViewID);
    EXPECT_EQ(views, m.ViewsOf(cat)) << cat;
    for (WalkResult st = db.iGetFirstError(e.get(), cat); st == WalkResult::kRecord; st = db.iGetNextError(e.get())) errors.insert(e->ErrorID);
    EXPECT_EQ(errors, m.ErrorsOf(cat)) << cat;
  }
  // The views of one session, whatever the category given.
  const auto& [id, ms] = *m.sessions.rbegin();
  std::vector<long> got;
  for (WalkResult st = db.iGetFirstView(v.get(), "Full", id); st == WalkResult::kRecord; st = db.iGetNextView(v.get()))
    got.push_back(v->ViewID);
  // Compares without regard to order, which the test of the view chains covers.
  EXPECT_EQ(std::multiset<long>(got.begin(), got.end()), std::multiset<long>(ms.views.begin(), ms.views.end()));
}

TEST_F(ProxyGenerated, DirtySetsHoldWhatTheSecondRunChanged) {
  const Model& m = *model_;
  ASSERT_FALSE(m.dirtySessions.empty());
  // Opened like the engine's own runs. A database opened with 1, 1, as at the end of this test,
  // reports nothing as dirty.
  ProxyDB db(Dir().c_str(), 0, 0);
  long adjustment;
  int hasUser;
  int adjusted = 0;
  // Asks for every id ever given out, so clean and dropped sessions are shown to answer 0 and not
  // just the dirty ones to answer 1.
  for (long id = 1; id <= m.lastSessionID; ++id) {
    auto it = m.dirtySessions.find(id);
    int dirty = db.bIsDirtySession(id, adjustment, hasUser);
    EXPECT_EQ(dirty, it != m.dirtySessions.end() ? 1 : 0) << id;
    if (it == m.dirtySessions.end()) continue;
    // Both values come back through reference arguments and are compared for dirty sessions only,
    // as the model has none for the others.
    EXPECT_EQ(adjustment, it->second.first) << id;
    EXPECT_EQ(hasUser, it->second.second) << id;
    // Counts the sessions with a positive adjustment. Without at least one, the comparison above
    // would never have met a session carried over from the first run.
    adjusted += adjustment > 0;
  }
  EXPECT_GT(adjusted, 0) << "some sessions went on from the first run";
  for (long id = 1; id <= m.lastErrorID; ++id)
    EXPECT_EQ(db.bIsDirtyError(id), m.dirtyErrors.count(id) ? 1 : 0) << id;
  ProxyDB ro(Dir().c_str(), 1, 1);
  EXPECT_EQ(ro.bIsDirtySession(m.dirtySessions.begin()->first, adjustment, hasUser), 0);
}

TEST_F(ProxyGenerated, TotalsTrafficOpenSessionsAndHostNames) {
  const Model& m = *model_;
  ProxyDB db(Dir().c_str(), 1, 0);
  for (const auto& [cat, t] : m.totals) {
    DBProxyTotalResult r;
    ASSERT_EQ(db.GetTotals(cat.c_str(), &r), 0) << cat;
    EXPECT_EQ(r.Sessions, t.sessions) << cat;
    EXPECT_EQ(r.Views, t.views) << cat;
    EXPECT_EQ(r.Errors, t.errors) << cat;
    EXPECT_EQ(r.Hits, t.hits) << cat;
    // Compares the whole byte count, so it does not matter how the two sides split it: 1 MB and 0
    // bytes equals 0 MB and 1048576 bytes.
    EXPECT_EQ(r.MB * 1048576L + r.Bytes, t.mb * 1048576L + t.bytes) << cat;
    EXPECT_EQ(r.CacheMB * 1048576L + r.CacheBytes, t.cacheMB * 1048576L + t.cacheBytes) << cat;
    EXPECT_STREQ(r.Category, cat.c_str());
  }
  for (const auto& [date, t] : m.traffic) {
    DBProxyTraffic r{};
    ASSERT_EQ(db.GetTraffic(date, &r), 0);
    EXPECT_EQ(r.Hits, t.hits);
    EXPECT_EQ(r.CacheHits, t.cacheHits);
    EXPECT_EQ(r.MB * 1048576L + r.Bytes, t.mb * 1048576L + t.bytes);
    // Daily traffic must also be carried properly: a full megabyte moves into MB and may not stay
    // in Bytes.
    EXPECT_LT(r.Bytes, 1048576);
  }
  for (const auto& [client, open] : m.open)
    EXPECT_EQ(db.lGetOpenSession(client.first, client.second), open.session);
  char name[130];
  for (const auto& [ip, host] : m.hostnames) {
    EXPECT_EQ(db.bGetHostname(ip.c_str(), name), 1);
    EXPECT_EQ(std::string(name), host);
  }
  std::vector<std::string> listed;
  // The caller owns the list and deletes it after the walk. The walk returns 0 for each category
  // found, and the order is checked too, with Full after the months.
  VSDBCategoryResult* list = db.pGetCategories(1, 3, 0);
  char cat[30];
  for (int st = list->bGetFirst(cat); st == 0; st = list->bGetNext(cat)) listed.push_back(cat);
  delete list;
  EXPECT_EQ(listed, (std::vector<std::string>{"200101", "200102", "200103", "Full"}));
}

// Sessions per host tallied through a result file from a database walk,
// against the same tally worked out from the model.
TEST_F(ProxyGenerated, TalliesThroughResultFilesMatchTheModel) {
  const Model& m = *model_;
  ProxyDB db(Dir().c_str(), 1, 0);
  struct Want {
    // A time of -1 puts the starting value before any real session, even one that began at
    // midnight with time 0.
    long sessions = 0, views = 0, lastDate = 0, lastTime = -1;
  };
  for (const char* cat : {"Full", "200102"}) {
    std::map<long, Want> want;
    // Takes only sessions that began in the category, to match the database walk below, which runs
    // with pass 0.
    for (long id : m.SessionsFirstIn(cat)) {
      const auto& s = m.sessions.at(id);
      Want& w = want[s.host];
      ++w.sessions;
      w.views += static_cast<long>(s.views.size());
      // Joins date and time into seconds so that one comparison settles both: day 100 at second 5
      // gives 8640005, later than day 99 at second 86399, which gives 8639999.
      if (s.firstDate * 86400 + s.firstTime > w.lastDate * 86400 + w.lastTime)
        w.lastDate = s.firstDate, w.lastTime = s.firstTime;
    }
    std::string path = Dir() + "tally";
    DBProxyResult r(0, path.c_str(), 1, kSortBySessions, 0, 0, -1);
    auto s = std::make_unique<DBProxySession>();
    ProxyTally row;
    for (WalkResult st = db.iGetFirstSession(s.get(), cat, 0); st == WalkResult::kRecord; st = db.iGetNextSession(s.get())) {
      // Read, add, write back. The same row serves every host, so one not met before has to come
      // back blank here, or the previous host's counts would run into it.
      r.GetResultKey(cat, s->HostID, &row);
      row.TallySession(s.get(), 3, nullptr);
      r.SetResultKey(cat, s->HostID, &row);
    }
    // Only the first write for a host may add a row; later ones replace it. The number of rows is
    // therefore the number of different hosts.
    EXPECT_EQ(r.RowsAdded, static_cast<long>(want.size()));
    // 1L << 30 is 1073741824, far above any count here, so the first row passes the check of the
    // order.
    long key, previous = 1L << 30;
    size_t rows = 0;
    for (int st = r.bGetFirst(cat, key, &row); st == 0; st = r.bGetNext(key, &row), ++rows) {
      // A host the model does not know gets a blank Want here, and its 0 sessions then fail the
      // comparison.
      const Want& w = want[key];
      EXPECT_EQ(row.Sessions, w.sessions) << key;
      EXPECT_EQ(row.Views, w.views) << key;
      EXPECT_EQ(row.LastSessionDate, w.lastDate) << key;
      EXPECT_EQ(row.LastSessionTime, w.lastTime) << key;
      // Equal counts may follow each other; only a rise from one row to the next is wrong.
      EXPECT_LE(row.Sessions, previous) << "most sessions first";
      previous = row.Sessions;
    }
    EXPECT_EQ(rows, want.size());
  }
}

// ---------------------------------------------------------------- maintenance on copies

class ProxyMaintenance : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before each test, so each has a database and model of its own to cut down. The added
    // slash is needed because file names are joined directly to the directory.
    Generate(dir_.path() + "/", model_, mismatches_, 777);
    ASSERT_TRUE(mismatches_.empty()) << vtest::JoinLines(mismatches_);
  }
  std::string Dir() const { return dir_.path() + "/"; }

  // Every record the model holds reads back; nothing else does.
  void ExpectMatchesModel(ProxyDB& db) {
    auto s = std::make_unique<DBProxySession>();
    auto v = std::make_unique<DBProxyView>();
    auto e = std::make_unique<DBProxyError>();
    std::multiset<long> sessions, views, errors;
    for (WalkResult st = db.iGetFirstSession(s.get(), "Full", 0); st == WalkResult::kRecord; st = db.iGetNextSession(s.get())) {
      sessions.insert(s->SessionID);
      auto it = model_.sessions.find(s->SessionID);
      // An id unknown to the model is passed over here; the comparison of the sets below reports
      // it.
      if (it != model_.sessions.end()) {
        EXPECT_EQ(proxygen::DiffSession(model_, it->second, *s, false), "");
      }
    }
    for (WalkResult st = db.iGetFirstView(v.get(), "Full", 0); st == WalkResult::kRecord; st = db.iGetNextView(v.get()))
      views.insert(v->ViewID);
    for (WalkResult st = db.iGetFirstError(e.get(), "Full"); st == WalkResult::kRecord; st = db.iGetNextError(e.get()))
      errors.insert(e->ErrorID);
    // The sets show losses, surplus records and repeats alike, which the comparison of single
    // records cannot.
    EXPECT_EQ(sessions, model_.SessionsFirstIn("Full"));
    EXPECT_EQ(views, model_.ViewsOf("Full"));
    EXPECT_EQ(errors, model_.ErrorsOf("Full"));
  }

  vtest::TempDir dir_;
  // Tests make each removal here as well as in the database, so that ExpectMatchesModel can
  // compare the two afterwards.
  Model model_;
  std::vector<std::string> mismatches_;
};

TEST_F(ProxyMaintenance, RemovingAMonthTakesItsSessionsWithAllTheirViews) {
  ProxyDB db(Dir().c_str(), 0, 0);
  const std::string month = "200102";
  // A set, because a session can be found both by its first and by its last month and must be
  // dropped from the model once.
  std::set<long> gone;
  for (long id : model_.SessionsFirstIn(month)) gone.insert(id);
  for (long id : model_.SessionsLastIn(month)) gone.insert(id);
  bool spanning = false;
  // Has to look before the loop that drops the sessions, since at() throws for an id no longer in
  // the model.
  for (long id : gone) spanning |= model_.sessions.at(id).firstCategory != month;
  ASSERT_TRUE(spanning) << "a session that began in January and ended in February";
  for (long id : gone) model_.DropSession(id);
  for (long id : model_.ErrorsOf(month)) model_.errors.erase(id);

  // Removing sessions and errors is a walk and succeeds with kEnd, while removing totals succeeds
  // with 0.
  EXPECT_EQ(db.RemoveSessions(month.c_str()), WalkResult::kEnd);
  EXPECT_EQ(db.RemoveErrors(month.c_str()), WalkResult::kEnd);
  EXPECT_EQ(db.RemoveTotals(month.c_str()), 0);
  ExpectMatchesModel(db);
  DBProxyTotalResult t;
  EXPECT_NE(db.GetTotals(month.c_str(), &t), 0);
  EXPECT_EQ(db.GetTotals("200101", &t), 0) << "other months keep theirs";
  VSDBCategoryResult* list = db.pGetCategories(1, 3, 0);
  std::vector<std::string> listed;
  char cat[30];
  for (int st = list->bGetFirst(cat); st == 0; st = list->bGetNext(cat)) listed.push_back(cat);
  delete list;
  EXPECT_EQ(listed, (std::vector<std::string>{"200101", "200103", "Full"}));
}

TEST_F(ProxyMaintenance, CompactingAndRebuildingKeepEveryRecord) {
  ProxyDB db(Dir().c_str(), 0, 0);
  // Removes a month first, so that compacting has gaps to close and the rebuild has deleted
  // records to leave out.
  ASSERT_EQ(db.RemoveSessions("200101"), WalkResult::kEnd);
  for (long id : model_.SessionsFirstIn("200101")) model_.DropSession(id);
  // Worked out after the loop above has run, so it lists only sessions still in the model.
  for (long id : model_.SessionsLastIn("200101")) model_.DropSession(id);
  EXPECT_EQ(db.CompactSessions(), 0);
  EXPECT_EQ(db.CompactViews(), 0);
  EXPECT_EQ(db.CompactErrors(), 0);
  EXPECT_EQ(db.CompactTotals(), 0);
  EXPECT_EQ(db.ReIndex(), 0);
  ExpectMatchesModel(db);
  // Ids go on from where they were after a rebuild.
  EXPECT_EQ(db.lGetNextSessionID(), model_.lastSessionID + 1);
  // Asks both sides for a host name new to them. The numbers agree only if the host ids, like the
  // session ids, kept their place through the rebuild.
  EXPECT_EQ(db.lGetHostID("never.seen.example"), static_cast<long>(model_.books[proxygen::kHost].Id("never.seen.example")));
}

TEST_F(ProxyMaintenance, ClearingSummariesKeepsTheDataAndTheSwitchedOnSummaries) {
  const char* names[] = {"host", "user", "page", "dow", "time", "errorsum"};
  // Each temporary creates its result file and closes it at once. The files must exist beforehand,
  // or finding them gone later would prove nothing.
  for (const char* n : names) DBProxyResult(0, (Dir() + n).c_str(), 1, kSortNone, 1, 0, -1);
  ProxyDB db(Dir().c_str(), 0, 0);
  ProxyReportMask keep;
  // One digit for each report, 1 to keep its summary. Counted from 0, the ones stand at positions
  // 1, 3, 10 and 11, so host and errorsum must go.
  keep.Load("01010000001100000");  // User, Page, DOW, Time
  db.Clear(1, &keep, 0);
  for (const char* n : names) {
    bool kept = std::string(n) == "user" || std::string(n) == "page" || std::string(n) == "dow" ||
                std::string(n) == "time";
    EXPECT_EQ(vtest::Exists(Dir() + n + ".dat"), kept) << n;
  }
  ExpectMatchesModel(db);
  // A first argument of 0 empties the data as well, where 1 above left every record in place.
  db.Clear(0, nullptr, 0);
  auto s = std::make_unique<DBProxySession>();
  // An emptied database is no error: the first step of the walk already answers with its end.
  EXPECT_EQ(db.iGetFirstSession(s.get(), "Full", 0), WalkResult::kEnd);
  // Numbering starts again at 1, unlike after a rebuild, where it goes on from the last id.
  EXPECT_EQ(db.lGetNextSessionID(), 1);
}

}  // namespace
