#include "store/keyfilter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

namespace {

uint64_t hashOf(const std::string& key) { return std::hash<std::string>{}(key); }

// Every key added is perhaps held, however many filters it grew into; of
// keys never added, few are taken for held, also once it has grown. One
// given room for its keys beforehand (a load's run, whose count is known)
// is a single filter, at the share of wrong answers of one.
TEST(KeyFilter, NeverDeniesAKeyAddedAndRarelyTakesAnotherForOne) {
  struct Case {
    size_t count;
    size_t reserved;  // 0: not reserved
    size_t wrongIn;   // at most one wrong "perhaps" in so many
  };
  const Case cases[] = {
      {0, 0, 20}, {1, 0, 20}, {1000, 0, 20}, {300000, 0, 20}, {0, 1, 50}, {1, 1, 50}, {300000, 300000, 50},
      // Fewer keys than its room: fewer wrong answers still.
      {1000, 300000, 1000},
  };
  for (const Case& c : cases) {
    size_t count = c.count;
    SCOPED_TRACE(testing::Message() << count << " keys, room reserved for " << c.reserved);
    KeyFilter f;
    if (c.reserved) f.Reserve(c.reserved);
    for (size_t i = 0; i < count; ++i) f.Add(hashOf("host" + std::to_string(i) + ".example.net"));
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
