/*
 * Runs mdb_dump through a pipe and filters its text, holding each key until its value arrives so
 * that both are kept or dropped together.
 */
#include "support/mdbdump.h"

#include <cstdio>

namespace vtest {

std::string DumpEnvironment(const std::string& env) {
  FILE* p = popen(("mdb_dump -n -a -p '" + env + "' 2>&1").c_str(), "r");
  if (!p) return "no dump";
  std::string out, database, key;
  bool data = false, isKey = true;
  char line[8192];
  while (std::fgets(line, sizeof line, p)) {
    std::string l(line);
    if (l.rfind("database=", 0) == 0) database = l;
    if (l == "HEADER=END\n") {
      out += database;
      data = isKey = true;
      continue;
    }
    if (l == "DATA=END\n") data = false;
    if (!data) continue;
    if (isKey)
      key = l;
    else if (!(database == "database=meta\n" && (key == " seq\n" || key == " dirty\n" || key.rfind(" top:", 0) == 0)))
      out += key + l;
    // Lines alternate between key and value, so the flip must also happen after a pair left out.
    isKey = !isKey;
  }
  out += "status " + std::to_string(pclose(p)) + "\n";
  return out;
}

}  // namespace vtest
