// The name a suite run over the report kinds gives each kind's tests
// ("Suite/Web.Case" rather than "Suite/0.Case"): the kind's kName.
#pragma once

#include <string>

namespace vtest {

struct KindName {
  template <class Kind>
  static std::string GetName(int) {
    return Kind::kName;
  }
};

}  // namespace vtest
