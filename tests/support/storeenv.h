// The indexed file store started once for a whole test program and shut
// down at its end: include this header in the program's test file.
#pragma once

#include <gtest/gtest.h>

#include "store/isam.h"

namespace vtest {

class StoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(INTISAM(16, 97, 32), 0); }
  void TearDown() override { CLISAM(); }
};

inline const auto* const kStoreEnvironment = ::testing::AddGlobalTestEnvironment(new StoreEnvironment);

}  // namespace vtest
