// The table of visits under way, against a map doing the same: texts that
// hash alike (every key on a few hashes, so that runs of slots wrap around
// the end of the array and erasures move entries back), entries that keep
// their place while others come and go, and places taken again.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "analysis/openvisits.h"

namespace {

struct Value {
  long visit = 0;
};

TEST(OpenVisitTable, FindsWhatAMapFindsThroughCollisionsAndErasures) {
  // Hashes chosen by the test: with hashes in {0, 1, 2, 63} the keys pile up
  // at the start and at the end of the smallest array and run across it.
  for (uint64_t spread : {uint64_t{1}, uint64_t{4}, uint64_t{1000003}}) {
    SCOPED_TRACE(spread);
    auto hashOf = [spread](const std::string& key) {
      uint64_t h = std::hash<std::string>()(key) % spread;
      return spread == 4 ? (h == 3 ? 63 : h) : h;
    };
    OpenVisitTable<Value> table;
    std::map<std::string, std::pair<uint32_t, long>> model;  // key -> place, visit
    unsigned s = 12345;
    auto rnd = [&s](unsigned n) {
      s = s * 1103515245u + 12345u;
      return (s >> 8) % n;
    };
    for (long step = 1; step <= 20000; ++step) {
      // Up to 200 visitors, half of them open at a time; "a\0b" and "a" are
      // told apart. A visitor's key is as long as the entry holds, a byte
      // longer or much longer, by its number: a place taken again may hold
      // a key of the other kind.
      unsigned visitor = rnd(200);
      std::string key = "host" + std::to_string(visitor);
      if (rnd(2)) key += std::string("\0", 1) + "b";
      const size_t inlined = OpenVisitTable<Value>::kInlineKey;
      const size_t lengths[] = {0, inlined, inlined + 1, 300};
      if (size_t n = lengths[visitor % 4]; n > key.size()) key += std::string(n - key.size(), 'x');
      uint64_t h = hashOf(key);
      uint32_t at = table.Find(key, h);
      auto it = model.find(key);
      if (it == model.end()) {
        ASSERT_EQ(at, OpenVisitTable<Value>::kNone) << key;
        uint32_t placed = table.Insert(key, h, Value{step});
        ASSERT_TRUE(table.bHolds(placed));
        model[key] = {placed, step};
      } else {
        ASSERT_EQ(at, it->second.first) << key;
        ASSERT_EQ(table[at].visit, it->second.second) << key;
        if (rnd(3) == 0) {
          table.Erase(at);
          EXPECT_FALSE(table.bHolds(at));
          model.erase(it);
        }
      }
      ASSERT_EQ(table.Size(), model.size());
    }
    // Every entry is still found where it was put.
    for (auto& [key, placed] : model) EXPECT_EQ(table.Find(key, hashOf(key)), placed.first) << key;
    std::map<uint32_t, long> seen;
    table.ForEach([&seen](uint32_t at, Value& v) { seen[at] = v.visit; });
    std::map<uint32_t, long> want;
    for (auto& [key, placed] : model) want[placed.first] = placed.second;
    EXPECT_EQ(seen, want);
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Find("host1", hashOf("host1")), OpenVisitTable<Value>::kNone);
  }
}

TEST(OpenVisitTable, AnErasedPlaceIsTakenByTheNextEntry) {
  OpenVisitTable<Value> table;
  uint32_t a = table.Insert("a", 7, Value{1});
  uint32_t b = table.Insert("b", 7, Value{2});
  table.Erase(a);
  EXPECT_EQ(table.Find("b", 7), b);  // moved back over the hole, still found
  uint32_t c = table.Insert("c", 9, Value{3});
  EXPECT_EQ(c, a);
  EXPECT_EQ(table[c].visit, 3);
  EXPECT_EQ(table.Find("a", 7), OpenVisitTable<Value>::kNone);
}

}  // namespace
