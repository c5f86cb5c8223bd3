// Small text tests shared by the test programs.
#pragma once

#include <string>

namespace vtest {

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace vtest
