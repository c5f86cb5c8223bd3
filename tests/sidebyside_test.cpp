#include "util/sidebyside.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Every item is done once, whatever the number of items beside the number
// of threads, and all of them are done when the call returns.
TEST(SideBySide, EveryItemIsDoneOnceBeforeTheCallReturns) {
  struct Case {
    size_t count, threads;
  } cases[] = {{0, 8}, {1, 8}, {3, 8}, {1000, 8}, {1000, 1}, {5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " items, " << c.threads << " threads");
    std::vector<std::atomic<int>> done(c.count);
    ForEachSideBySide(c.count, c.threads, [&](size_t i) { ++done[i]; });
    for (size_t i = 0; i < c.count; ++i) ASSERT_EQ(done[i].load(), 1) << "item " << i;
  }
}

}  // namespace
