// Answers of the administration requests whose pages are not built yet.
// Each is replaced by its real handler.
#include <cstdio>

#include "admin/admin.h"

namespace {

void NotBuilt(const char* what) {
  std::printf("Content-type: text/plain\n\n%s is not built yet.\n", what);
}

}  // namespace

void DoAdminReportOptions(ProgramOptions&, const char*, int, CZarnCGI&) {
  NotBuilt("Editing the settings of site-wide reports");
}
