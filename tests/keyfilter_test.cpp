#include "store/keyfilter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

uint64_t hashOf(const std::string& key) { return std::hash<std::string>{}(key); }

// Every key added is perhaps held, however many filters it grew into; of
// keys never added, few are taken for held, also once it has grown. One
// given room for its keys beforehand (a load's run, whose count is known)
// is a single filter, at the share of wrong answers of one. Keys added
// many at a time (a walk of a tree) are held as keys added one by one.
TEST(KeyFilter, NeverDeniesAKeyAddedAndRarelyTakesAnotherForOne) {
  struct Case {
    size_t count;
    size_t reserved;  // 0: not reserved
    size_t wrongIn;   // at most one wrong "perhaps" in so many
    size_t batch = 1;  // keys added at once
  };
  const Case cases[] = {
      {0, 0, 20}, {1, 0, 20}, {1000, 0, 20}, {300000, 0, 20}, {0, 1, 50}, {1, 1, 50}, {300000, 300000, 50},
      // Fewer keys than its room: fewer wrong answers still.
      {1000, 300000, 1000},
      // Many at a time, across the filters it grows into, and into a
      // filter given room for only some of them.
      {300000, 0, 20, 64}, {300000, 300000, 50, 64}, {1000, 100, 20, 7},
  };
  for (const Case& c : cases) {
    size_t count = c.count;
    SCOPED_TRACE(testing::Message() << count << " keys, room reserved for " << c.reserved << ", added "
                                    << c.batch << " at a time");
    KeyFilter f;
    if (c.reserved) f.Reserve(c.reserved);
    std::vector<uint64_t> batch;
    for (size_t i = 0; i < count; ++i) {
      batch.push_back(hashOf("host" + std::to_string(i) + ".example.net"));
      if (batch.size() == c.batch || i + 1 == count) {
        if (c.batch == 1) f.Add(batch[0]);
        else f.AddAll(batch.data(), batch.size());
        batch.clear();
      }
    }
    size_t missed = 0;
    for (size_t i = 0; i < count; ++i) missed += !f.MayHold(hashOf("host" + std::to_string(i) + ".example.net"));
    EXPECT_EQ(missed, 0u);
    size_t wrong = 0, tries = 100000;
    for (size_t i = 0; i < tries; ++i) wrong += f.MayHold(hashOf("other" + std::to_string(i) + ".example.org"));
    EXPECT_LT(wrong, tries / c.wrongIn) << "of " << tries;
    f.Clear();
    EXPECT_FALSE(f.MayHold(hashOf("host0.example.net")));
  }
}

}  // namespace
