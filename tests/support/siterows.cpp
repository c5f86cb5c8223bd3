/*
 * Flattens the result files of a site-wide tally into one map of first counts. Files that did not
 * open are passed over; one with a walk order is read row by row, one without is asked for a fixed
 * set of row names.
 */
#include "support/siterows.h"

namespace vtest {

std::map<std::string, long> SiteWideRows(const AdminFileTable& table, const std::string& dir) {
  std::map<std::string, long> out;
  AdminResultSet files(table, dir.c_str(), 0, 1, 1);
  for (int i = 0; i < files.Table().count; ++i) {
    DBAdminResult* f = files.Files[i];
    if (!f || !f->Opened) continue;
    AdminTally t;
    char name[kAdminNameBuffer];
    const char* file = files.Table().files[i].name;
    if (f->WalkType == kAdminWalkNone) {
      for (const char* kind : {"Hit", "View", "Visit", "Session", "Download", "Bandwidth", "Browser", "Platform"})
        for (const char* tail : {"", "Sites"}) {
          std::string row = std::string(kind) + tail;
          // Only a lookup that returns 0 adds a row, so an absent figure stays distinct from a
          // zero.
          if (f->GetResultKey("Full", row.c_str(), &t) == 0) out[std::string(file) + " Full " + row] = t.Count1;
        }
      continue;
    }
    for (int st = f->bGetFirst("Ignore", name, &t); st == 0; st = f->bGetNext(name, &t))
      out[std::string(file) + " " + t.Category + " " + name] = t.Count1;
  }
  return out;
}

}  // namespace vtest
