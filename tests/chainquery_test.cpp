// The chain tallies every traffic kind's queries stand on, tested against a
// kind of the test's own: visits and their views held in memory, views
// passing or not as the test says, rows in a plain map. Each case gives the
// rows and counts a tally must leave; a refresh of dirty visits must leave
// what a tally from scratch leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "traffic/chainquery.h"

namespace {

struct TestView {
  long id = 0, visitID = 0, prevView = 0, date = 0, time = 0, dayOfWeek = 0, aborted = 0, timeTaken = 0;
  char category[11] = {};
  long key = 0;
  bool passes = true;
};

struct TestVisit {
  long id = 0, count = 0, lastView = 0, firstDate = 0, firstTime = 0, firstDOW = 0, lastDate = 0, lastTime = 0,
       lastDOW = 0, duration = 0;
  char firstCategory[11] = {};
  char lastCategory[11] = {};  // empty when the visit lies in its first category
  long key = 0;
};

struct TestTally {
  long visits = 0, views = 0, Extra = 0, Extra2 = 0;
  long lastVisitDate = 0, lastVisitTime = 0, lastViewDate = 0, lastViewTime = 0;
  bool operator==(const TestTally&) const = default;
};

// One stored visit: the record, its views oldest first, whether the visit
// itself passes the filter, and its dirty mark.
struct Stored {
  TestVisit visit;
  std::vector<TestView> views;
  bool passes = true;
  bool dirty = false;
  long adjustment = 0;  // views an earlier tally counted
  int hasUser = 0;
};

struct ViewSpec {
  const char* category;
  long date, time;
  bool passes = true;
  long key = 0;
};

Stored MakeVisit(long id, long key, std::vector<ViewSpec> views, bool passes = true) {
  Stored s;
  s.visit.id = id;
  s.visit.key = key;
  s.visit.count = static_cast<long>(views.size());
  s.passes = passes;
  for (size_t i = 0; i < views.size(); ++i) {
    TestView w;
    w.id = id * 100 + static_cast<long>(i) + 1;
    std::snprintf(w.category, sizeof w.category, "%s", views[i].category);
    w.date = views[i].date;
    w.time = views[i].time;
    w.passes = views[i].passes;
    w.key = views[i].key;
    s.views.push_back(w);
  }
  const TestView& first = s.views.front();
  const TestView& last = s.views.back();
  std::snprintf(s.visit.firstCategory, sizeof s.visit.firstCategory, "%s", first.category);
  if (std::string(last.category) != first.category)
    std::snprintf(s.visit.lastCategory, sizeof s.visit.lastCategory, "%s", last.category);
  s.visit.firstDate = first.date;
  s.visit.firstTime = first.time;
  s.visit.firstDOW = first.date % 7 + 1;
  s.visit.lastDate = last.date;
  s.visit.lastTime = last.time;
  return s;
}

// The test kind's operations, as a kind's query supplies them.
struct TestKind {
  using Visit = TestVisit;
  using View = TestView;
  using Tally = TestTally;
  using Fields = ChainFields<Visit, View, Tally>;

  std::vector<Stored> stored;
  size_t next = 0;

  WalkResult First(Visit* v, bool) {
    next = 0;
    return Next(v);
  }
  WalkResult Next(Visit* v) {
    if (next >= stored.size()) return WalkResult::kEnd;
    *v = stored[next++].visit;
    return WalkResult::kRecord;
  }
  const Stored& Of(const Visit& v) const {
    for (const Stored& s : stored)
      if (s.visit.id == v.id) return s;
    ADD_FAILURE() << "no visit " << v.id;
    return stored.front();
  }
  bool Dirty(const Visit& v, long& adjustment, int& hasUser) const {
    const Stored& s = Of(v);
    adjustment = s.adjustment;
    hasUser = s.hasUser;
    return s.dirty;
  }
  void ResolveVisit(Visit*) {}
  void ResolveView(View*) {}
  // Newest first, with the position in the visit (1 its first view).
  void Chain(const Visit& v, View* w, ChainVisitor<View> visit) const {
    const Stored& s = Of(v);
    for (size_t i = s.views.size(); i > 0; --i) {
      *w = s.views[i - 1];
      if (!visit(*w, static_cast<long>(i))) return;
    }
  }
  bool MatchView(View* w, Visit*) const { return w->passes; }
  bool MatchVisit(Visit* v) const { return Of(*v).passes; }
  void Add(Tally& t, const Visit* v, int mode, const View*) const {
    if (mode == 1 || mode == 3) ++t.visits;
    if (mode == 2) ++t.views;
    if (mode == 3) t.views += v->count;
  }
};

constexpr VisitRecordFields<TestVisit, TestView> kTestRecord = {
    .id = &TestVisit::id,
    .count = &TestVisit::count,
    .lastView = &TestVisit::lastView,
    .firstDate = &TestVisit::firstDate,
    .firstTime = &TestVisit::firstTime,
    .firstDOW = &TestVisit::firstDOW,
    .firstCategory = &TestVisit::firstCategory,
    .lastDate = &TestVisit::lastDate,
    .lastTime = &TestVisit::lastTime,
    .lastDOW = &TestVisit::lastDOW,
    .lastCategory = &TestVisit::lastCategory,
    .duration = &TestVisit::duration,
    .viewID = &TestView::id,
    .visitID = &TestView::visitID,
    .prevView = &TestView::prevView,
    .date = &TestView::date,
    .time = &TestView::time,
    .dayOfWeek = &TestView::dayOfWeek,
    .category = &TestView::category,
    .aborted = &TestView::aborted,
    .timeTaken = &TestView::timeTaken,
};
constexpr TallyRowFields<TestTally> kTestRow = {&TestTally::visits, &TestTally::lastVisitDate,
                                                &TestTally::lastVisitTime, &TestTally::views,
                                                &TestTally::lastViewDate, &TestTally::lastViewTime};
const TestKind::Fields kFields{kTestRecord, kTestRow};

using Rows = std::map<std::pair<long, long>, TestTally>;

// Rows as a query's row cache holds them.
struct MapRows {
  Rows rows;
  void Get(long key, TestTally* t, long key2 = 0) {
    auto it = rows.find({key, key2});
    *t = it == rows.end() ? TestTally{} : it->second;
  }
  void Set(long key, TestTally* t, long key2 = 0) { rows[{key, key2}] = *t; }
};

std::string Show(const Rows& rows) {
  std::string s;
  for (const auto& [k, t] : rows)
    s += "[" + std::to_string(k.first) + " " + std::to_string(k.second) + "] " + std::to_string(t.visits) + " " +
         std::to_string(t.views) + " " + std::to_string(t.Extra) + " " + std::to_string(t.Extra2) + "\n";
  return s;
}

// Visit 1 (key 7): three views in January. Visit 2 (key 7): one view in
// January, one in February. Visit 3 (key 9): one view in February, but the
// visit fails the filter. Visit 4 (key 9): two January views, the first of
// which fails a view-level filter.
std::vector<Stored> Sample() {
  return {
      MakeVisit(1, 7, {{"202601", 10, 100}, {"202601", 10, 200}, {"202601", 10, 400}}),
      MakeVisit(2, 7, {{"202601", 30, 80000}, {"202602", 31, 100}}),
      MakeVisit(3, 9, {{"202602", 40, 500}}, false),
      MakeVisit(4, 9, {{"202601", 12, 0, false}, {"202601", 12, 60}}),
  };
}

ChainCounts TallyVisits(TestKind& kind, const char* category, bool viewLevel, MapRows& rows, bool dirtyOnly = false,
                        bool takeBack = true, long skipKey = -1) {
  QueryScope scope(category);
  return TallyByVisitKey(
      kind, kFields, scope, rows, dirtyOnly, viewLevel, [](const TestVisit& v) { return v.key; },
      [&](const TestVisit& v) { return v.key == skipKey; }, [&](int) { return takeBack; });
}

TEST(TallyByVisitKey, RowsAndCountsOfEachScopeAndFilterLevel) {
  const struct {
    const char* category;
    bool viewLevel;
    long skipKey;
    Rows rows;
    long visits, views;
  } cases[] = {
      // A whole visit counts with all its views at once; a visit failing the
      // filter is examined but adds no row.
      {"Full", false, -1, {{{7, 0}, {2, 5, 0, 0}}, {{9, 0}, {1, 2, 0, 0}}}, 4, 8},
      // January: visit 2 runs on into February, so only its January view
      // counts, with the visit itself (it began there).
      {"202601", false, -1, {{{7, 0}, {2, 4, 0, 0}}, {{9, 0}, {1, 2, 0, 0}}}, 3, 6},
      // February: visit 2's later view counts without the visit, which began
      // in January; visit 3 passes nothing.
      {"202602", false, -1, {{{7, 0}, {0, 1, 0, 0}}}, 1, 2},
      // A view-level filter counts the passing views one by one.
      {"Full", true, -1, {{{7, 0}, {2, 5, 0, 0}}, {{9, 0}, {1, 1, 0, 0}}}, 4, 8},
      // A skipped key is neither tallied nor counted.
      {"Full", false, 9, {{{7, 0}, {2, 5, 0, 0}}}, 2, 5},
  };
  for (const auto& c : cases) {
    TestKind kind;
    kind.stored = Sample();
    MapRows rows;
    ChainCounts n = TallyVisits(kind, c.category, c.viewLevel, rows, false, true, c.skipKey);
    std::string what = std::string(c.category) + (c.viewLevel ? " view-level" : "") + " skip " +
                       std::to_string(c.skipKey);
    EXPECT_EQ(rows.rows, c.rows) << what << "\n" << Show(rows.rows);
    EXPECT_EQ(n.visits, c.visits) << what;
    EXPECT_EQ(n.views, c.views) << what;
  }
}

// A visit that grew since the last tally: the refresh over the dirty visits
// must leave the rows a tally from scratch leaves.
TEST(TallyByVisitKey, RefreshOfAGrownVisitEqualsATallyFromScratch) {
  for (bool viewLevel : {false, true}) {
    std::vector<ViewSpec> before = {{"202601", 10, 100}, {"202601", 10, 200, false}};
    std::vector<ViewSpec> after = before;
    after.push_back({"202601", 10, 300});
    after.push_back({"202601", 10, 400, false});

    TestKind earlier;
    earlier.stored = {MakeVisit(1, 7, before), MakeVisit(2, 8, {{"202601", 11, 0}})};
    MapRows rows;
    TallyVisits(earlier, "Full", viewLevel, rows);

    TestKind now;
    now.stored = {MakeVisit(1, 7, after), MakeVisit(2, 8, {{"202601", 11, 0}})};
    now.stored[0].dirty = true;
    now.stored[0].adjustment = 2;
    now.stored[0].hasUser = 1;
    TallyVisits(now, "Full", viewLevel, rows, true);

    MapRows scratch;
    TallyVisits(now, "Full", viewLevel, scratch);
    EXPECT_EQ(rows.rows, scratch.rows) << (viewLevel ? "view-level\n" : "\n") << Show(rows.rows) << "scratch:\n"
                                       << Show(scratch.rows);
    // The visit counts once; its views as the filter lets them.
    EXPECT_EQ(rows.rows[std::make_pair(7L, 0L)], (TestTally{1, viewLevel ? 2L : 4L, 0, 0}));
  }
}

TEST(TallyByVisitKey, TakeBackFollowsTheKindsRuleForTheDirtyVisit) {
  // A kind that takes back only visits with a user leaves the earlier
  // count where the rule says no: the visit and its counted views count
  // again.
  TestKind kind;
  kind.stored = {MakeVisit(1, 7, {{"202601", 10, 100}, {"202601", 10, 200}, {"202601", 10, 300}})};
  kind.stored[0].dirty = true;
  kind.stored[0].adjustment = 2;
  for (bool takeBack : {true, false}) {
    MapRows rows;
    ChainCounts n = TallyVisits(kind, "Full", false, rows, true, takeBack);
    EXPECT_EQ(rows.rows[std::make_pair(7L, 0L)], (takeBack ? TestTally{0, 1, 0, 0} : TestTally{1, 3, 0, 0})) << takeBack;
    EXPECT_EQ(n.visits, takeBack ? 0 : 1);
    EXPECT_EQ(n.views, takeBack ? 1 : 3);
  }
}

TEST(TallyByVisitKey, CleanVisitsAreLeftOutOfARefresh) {
  TestKind kind;
  kind.stored = Sample();
  MapRows rows;
  ChainCounts n = TallyVisits(kind, "Full", false, rows, true);
  EXPECT_TRUE(rows.rows.empty()) << Show(rows.rows);
  EXPECT_EQ(n.visits, 0);
  EXPECT_EQ(n.views, 0);
}

ViewKeyCounts TallyViews(TestKind& kind, const char* category, const ViewKeyRule& rule, MapRows& rows,
                         bool dirtyOnly = false) {
  QueryScope scope(category);
  return TallyByViewKey(
      kind, kFields, scope, rows, dirtyOnly, rule, [](const TestView&) { return false; },
      [](const TestView& w, long& key, long& key2) {
        key = w.key;
        key2 = 0;
      },
      [](TestTally&, const TestView&) {});
}

// Visit 1: views of keys 1, 2, 1 at 100, 160 and 400 seconds; the last
// fails the filter. Visit 2: one view of key 2 at 7300 seconds.
std::vector<Stored> ViewSample() {
  return {
      MakeVisit(1, 0, {{"202601", 10, 100, true, 1}, {"202601", 10, 160, true, 2}, {"202601", 10, 400, false, 1}}),
      MakeVisit(2, 0, {{"202601", 11, 7300, true, 2}}),
  };
}

TEST(TallyByViewKey, RowsOfPassingViewsWithTheRulesExtras) {
  const struct {
    const char* what;
    ViewKeyRule rule;
    Rows rows;
    long visits, views, seconds, visitsTallied, viewsPassed, firstDate, lastDate;
  } cases[] = {
      {"plain", {}, {{{1, 0}, {0, 1, 0, 0}}, {{2, 0}, {0, 2, 0, 0}}}, 0, 4, 0, 0, 3, 0, 0},
      // Seconds to the next passing view of the visit: 60 from the first to
      // the second; the failing view gives none.
      {"seconds", {ViewKeyRule::kNoVisitRow, true, true, false},
       {{{1, 0}, {0, 1, 60, 0}}, {{2, 0}, {0, 2, 0, 0}}}, 0, 4, 60, 0, 3, 0, 0},
      // The hours summary: each visit also adds itself to the row of its
      // first view's hour (1 for visit 1, 3 for visit 2) with its length.
      {"hour rows", {ViewKeyRule::kHourRow, false, false, false},
       {{{1, 0}, {1, 1, 300, 0}}, {{2, 0}, {0, 2, 0, 0}}, {{3, 0}, {1, 0, 0, 0}}}, 2, 4, 0, 2, 3, 10, 11},
  };
  for (const auto& c : cases) {
    TestKind kind;
    kind.stored = ViewSample();
    MapRows rows;
    ViewKeyCounts n = TallyViews(kind, "Full", c.rule, rows);
    EXPECT_EQ(rows.rows, c.rows) << c.what << "\n" << Show(rows.rows);
    EXPECT_EQ(n.visits, c.visits) << c.what;
    EXPECT_EQ(n.views, c.views) << c.what;
    EXPECT_EQ(n.seconds, c.seconds) << c.what;
    EXPECT_EQ(n.visitsTallied, c.visitsTallied) << c.what;
    EXPECT_EQ(n.viewsPassed, c.viewsPassed) << c.what;
    EXPECT_EQ(n.firstDate, c.firstDate) << c.what;
    EXPECT_EQ(n.lastDate, c.lastDate) << c.what;
  }
}

TEST(TallyByViewKey, RefreshGivesTheSecondsOfAViewThatGainedASuccessor) {
  ViewKeyRule rule{ViewKeyRule::kNoVisitRow, true, true, false};
  std::vector<ViewSpec> before = {{"202601", 10, 100, true, 1}, {"202601", 10, 160, true, 2}};
  std::vector<ViewSpec> after = before;
  after.push_back({"202601", 10, 400, true, 1});

  TestKind earlier;
  earlier.stored = {MakeVisit(1, 0, before)};
  MapRows rows;
  TallyViews(earlier, "Full", rule, rows);

  TestKind now;
  now.stored = {MakeVisit(1, 0, after)};
  now.stored[0].dirty = true;
  now.stored[0].adjustment = 2;
  TallyViews(now, "Full", rule, rows, true);

  MapRows scratch;
  TallyViews(now, "Full", rule, scratch);
  EXPECT_EQ(rows.rows, scratch.rows) << Show(rows.rows) << "scratch:\n" << Show(scratch.rows);
  // Key 1: the views at 100 (60 s to the next) and 400; key 2: the view at
  // 160, 240 s before the one at 400.
  EXPECT_EQ(rows.rows, (Rows{{{1, 0}, {0, 2, 60, 0}}, {{2, 0}, {0, 1, 240, 0}}}));
}

// Several summaries filled by one walk (the hours and the days of the week
// of every period of a refresh) get what a tally of each alone gives, from
// scratch and in a refresh of a grown visit, also when each takes a month
// of a walk over "Full". The two targets differ in rule, keys and the views
// they skip, so that nothing one of them does leaks into the other.
struct TargetKeys {
  bool byHour;
  void operator()(const TestView& w, long& key, long& key2) const {
    key = byHour ? w.time / 3600 : w.key;
    key2 = 0;
  }
};
struct TargetSkip {
  bool keyZero;
  bool operator()(const TestView& w) const { return keyZero && w.key == 0; }
};
struct TargetAfter {
  void operator()(TestTally& t, const TestView& w) const { t.Extra2 += w.key; }
};
using TestTarget = ViewKeyTarget<MapRows, TargetSkip, TargetKeys, TargetAfter>;

struct TargetSpec {
  ViewKeyRule rule;
  bool byHour, skipKeyZero;
};

ViewKeyCounts TallyAlone(TestKind& kind, const char* category, const TargetSpec& t, MapRows& rows, bool dirtyOnly) {
  QueryScope scope(category);
  return TallyByViewKey(kind, kFields, scope, rows, dirtyOnly, t.rule, TargetSkip{t.skipKeyZero},
                        TargetKeys{t.byHour}, TargetAfter{});
}

void ExpectSameCounts(const ViewKeyCounts& a, const ViewKeyCounts& b, const std::string& what) {
  EXPECT_EQ(a.visits, b.visits) << what;
  EXPECT_EQ(a.views, b.views) << what;
  EXPECT_EQ(a.seconds, b.seconds) << what;
  EXPECT_EQ(a.visitsTallied, b.visitsTallied) << what;
  EXPECT_EQ(a.viewsPassed, b.viewsPassed) << what;
  EXPECT_EQ(a.firstDate, b.firstDate) << what;
  EXPECT_EQ(a.lastDate, b.lastDate) << what;
}

TEST(TallyByViewKeys, EachTargetGetsWhatItsOwnTallyGives) {
  const ViewKeyRule plain{}, seconds{ViewKeyRule::kNoVisitRow, true, true, false},
      hours{ViewKeyRule::kHourRow, false, false, false}, days{ViewKeyRule::kDayRow, false, false, false},
      perKey{ViewKeyRule::kNoVisitRow, false, false, false, true};
  const struct {
    const char* what;
    TargetSpec a, b;
  } cases[] = {
      {"days and hours", {days, false, false}, {hours, true, false}},
      {"hours and seconds", {hours, true, false}, {seconds, false, true}},
      {"seconds and a row per visit and key", {seconds, true, false}, {perKey, false, true}},
      {"plain and days", {plain, false, true}, {days, true, false}},
  };
  // Before: visit 1 has two views; visit 3 lies in February. After: visit
  // 1 grew by two views (one failing, one of key 0), visit 2 is new.
  std::vector<ViewSpec> grown = {{"202601", 10, 100, true, 1}, {"202601", 10, 3700, true, 2}};
  std::vector<Stored> before = {MakeVisit(1, 0, grown), MakeVisit(3, 0, {{"202602", 40, 500, true, 1}})};
  grown.push_back({"202601", 10, 7300, false, 1});
  grown.push_back({"202601", 10, 7400, true, 0});
  std::vector<Stored> after = {MakeVisit(1, 0, grown),
                               MakeVisit(2, 0, {{"202601", 11, 50, true, 0}, {"202602", 12, 90000, true, 2}}),
                               before[1]};
  after[0].dirty = after[1].dirty = true;
  after[0].adjustment = 2;
  const struct {
    const char *walk, *a, *b;
  } scopes[] = {{"Full", "Full", "Full"}, {"202601", "202601", "202601"}, {"Full", "202601", "202602"}};
  for (const auto& c : cases) {
    for (const auto& sc : scopes) {
      std::string what = std::string(c.what) + ", " + sc.walk + " " + sc.a + " " + sc.b;
      MapRows aloneA, aloneB, bothA, bothB;
      ViewKeyCounts nA[2], nB[2], both[2][2];
      for (int step = 0; step < 2; ++step) {
        TestKind kind;
        kind.stored = step == 0 ? before : after;
        bool dirtyOnly = step == 1;
        nA[step] = TallyAlone(kind, sc.a, c.a, aloneA, dirtyOnly);
        nB[step] = TallyAlone(kind, sc.b, c.b, aloneB, dirtyOnly);
        QueryScope scope(sc.walk), scopeA(sc.a), scopeB(sc.b);
        TestTarget targets[] = {
            {&bothA, c.a.rule, TargetSkip{c.a.skipKeyZero}, TargetKeys{c.a.byHour}, TargetAfter{}, {}, &scopeA},
            {&bothB, c.b.rule, TargetSkip{c.b.skipKeyZero}, TargetKeys{c.b.byHour}, TargetAfter{}, {}, &scopeB},
        };
        TallyByViewKeys(kind, kFields, scope, dirtyOnly, targets, 2);
        both[step][0] = targets[0].n;
        both[step][1] = targets[1].n;
      }
      EXPECT_FALSE(aloneA.rows.empty()) << what;
      EXPECT_EQ(bothA.rows, aloneA.rows) << what << "\n" << Show(bothA.rows) << "alone:\n" << Show(aloneA.rows);
      EXPECT_EQ(bothB.rows, aloneB.rows) << what << "\n" << Show(bothB.rows) << "alone:\n" << Show(aloneB.rows);
      for (int step = 0; step < 2; ++step) {
        ExpectSameCounts(both[step][0], nA[step], what + " first");
        ExpectSameCounts(both[step][1], nB[step], what + " second");
      }
    }
  }
}

}  // namespace
