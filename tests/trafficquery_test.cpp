// The kind-neutral query frame: the row cache against a plain map of rows,
// and the walk of a view chain over damaged chains.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "traffic/trafficquery.h"

namespace {

struct FakeRow {
  long visits = 0;
};

// A result file as a map; counts its reads and writes.
struct FakeResult {
  std::map<std::pair<long, long>, FakeRow> rows;
  int reads = 0, writes = 0;
  void GetResultKey(const char*, long key, FakeRow* row, long key2) {
    ++reads;
    auto it = rows.find({key, key2});
    *row = it == rows.end() ? FakeRow{} : it->second;
  }
  void SetResultKey(const char*, long key, FakeRow* row, long key2) {
    ++writes;
    rows[{key, key2}] = *row;
  }
};

TEST(QueryRowCache, EndsAsIfEveryRecordWroteItsRow) {
  for (size_t limit : {size_t{1}, size_t{2}, size_t{3}, size_t{100}}) {
    FakeResult file;
    file.rows[{1, 1}].visits = 10;  // the result held rows before
    std::map<std::pair<long, long>, long> want = {{{1, 1}, 10}};
    {
      QueryRowCache<FakeResult, FakeRow, 2> cache(&file, "Full", limit);
      for (int i = 0; i < 50; ++i) {
        long k = i % 5, k2 = i % 3 == 0 ? 1 : 2;
        FakeRow row;
        cache.Get(k, &row, k2);
        ++row.visits;
        if (i % 7 == 0) continue;  // a record that did not pass
        cache.Set(k, &row, k2);
        ++want[{k, k2}];
      }
    }
    std::map<std::pair<long, long>, long> got;
    for (const auto& [k, r] : file.rows) got[k] = r.visits;
    EXPECT_EQ(got, want) << limit;
    if (limit == 100) {
      EXPECT_LE(file.reads, 10);  // once per key
      EXPECT_LE(file.writes, 10);
    }
  }
}

struct View {
  long id = 0, visit = 0, prev = 0;
};

std::vector<long> Walk(const std::map<long, View>& views, long visit, long last) {
  std::vector<long> seen;
  View v;
  WalkViewChain(
      visit, last, &v, &View::id, &View::visit, &View::prev,
      [&](long id, View* out) {
        auto it = views.find(id);
        if (it == views.end()) return 1;
        *out = it->second;
        return 0;
      },
      [&](const View& w, long k) {
        EXPECT_EQ(k, static_cast<long>(seen.size()));
        seen.push_back(w.id);
        return true;
      });
  return seen;
}

TEST(WalkViewChain, EndsAtTheFirstDamage) {
  std::map<long, View> views = {{1, {1, 7, -1}}, {2, {2, 7, 1}}, {3, {3, 7, 2}}};
  EXPECT_EQ(Walk(views, 7, 3), (std::vector<long>{3, 2, 1}));
  EXPECT_EQ(Walk(views, 7, -1), std::vector<long>{});
  views[2].prev = 3;  // a loop
  EXPECT_EQ(Walk(views, 7, 3), (std::vector<long>{3, 2}));
  views[2].prev = 0;  // a zeroed record's previous id
  EXPECT_EQ(Walk(views, 7, 3), (std::vector<long>{3, 2}));
  views[2] = {2, 8, 1};  // a view of another visit
  EXPECT_EQ(Walk(views, 7, 3), (std::vector<long>{3}));
  views.erase(2);  // a view that cannot be read
  EXPECT_EQ(Walk(views, 7, 3), (std::vector<long>{3}));
}

}  // namespace
