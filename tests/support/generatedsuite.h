// A database written by a traffic generator once for a whole suite and
// shared by its tests, with the generator's model of it and what the
// writer got wrong on the way. Suite derives from GeneratedSuite<Suite,
// Model> and gives static void Make(dir, model, mismatches), which writes
// the database into dir.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace vtest {

// The texts one per line, for a failure message.
inline std::string JoinLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& x : lines) s += x + "\n";
  return s;
}

template <class Suite, class Model>
class GeneratedSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    model_ = std::make_unique<Model>();
    mismatches_.clear();
    Suite::Make(dir_->dir(), *model_, mismatches_);
  }
  static void TearDownTestSuite() {
    model_.reset();
    dir_.reset();
  }
  static std::string Dir() { return dir_->dir(); }

  static inline std::unique_ptr<TempDir> dir_;
  static inline std::unique_ptr<Model> model_;
  static inline std::vector<std::string> mismatches_;
};

}  // namespace vtest
