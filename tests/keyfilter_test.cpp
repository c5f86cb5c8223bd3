#include "store/keyfilter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

namespace {

uint64_t hashOf(const std::string& key) { return std::hash<std::string>{}(key); }

// Every key added is perhaps held, however many filters it grew into; of
// keys never added, few are taken for held, also once it has grown.
TEST(KeyFilter, NeverDeniesAKeyAddedAndRarelyTakesAnotherForOne) {
  for (size_t count : {size_t(0), size_t(1), size_t(1000), size_t(300000)}) {
    SCOPED_TRACE(count);
    KeyFilter f;
    for (size_t i = 0; i < count; ++i) f.Add(hashOf("host" + std::to_string(i) + ".example.net"));
    size_t missed = 0;
    for (size_t i = 0; i < count; ++i) missed += !f.MayHold(hashOf("host" + std::to_string(i) + ".example.net"));
    EXPECT_EQ(missed, 0u);
    size_t wrong = 0, tries = 100000;
    for (size_t i = 0; i < tries; ++i) wrong += f.MayHold(hashOf("other" + std::to_string(i) + ".example.org"));
    EXPECT_LT(wrong, tries / 20) << "of " << tries;
    f.Clear();
    EXPECT_FALSE(f.MayHold(hashOf("host0.example.net")));
  }
}

}  // namespace
