// The fields in which a generator's model and a record read back from a
// database differ, as text a failed check prints.
#pragma once

#include <string>

namespace trafficmodel {

// Collects the fields that differ as "name=model db value; ".
class FieldDiff {
 public:
  void Num(const char* name, long model, long db) {
    if (model != db) out += std::string(name) + "=" + std::to_string(model) + " db " + std::to_string(db) + "; ";
  }
  void Text(const char* name, const std::string& model, const char* db) {
    if (model != db) out += std::string(name) + "='" + model + "' db '" + db + "'; ";
  }
  std::string out;
};

}  // namespace trafficmodel
