// A scratch language store holding just the texts a test gives it, so that
// tests of printed texts do not depend on the shipped wording.
#pragma once

#include <initializer_list>
#include <utility>

#include "support/tempdir.h"

namespace vtest {

class LangStore {
 public:
  explicit LangStore(std::initializer_list<std::pair<long, const char*>> texts);
  ~LangStore();
  LangStore(const LangStore&) = delete;
  LangStore& operator=(const LangStore&) = delete;

  bool ok() const { return ok_; }

 private:
  TempDir dir_;
  bool ok_ = false;
};

}  // namespace vtest
