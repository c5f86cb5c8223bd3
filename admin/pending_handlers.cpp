// Answers of the administration requests whose pages are not built yet.
// Each is replaced by its real handler.
#include <cstdio>

#include "admin/admin.h"

namespace {

void NotBuilt(const char* what) {
  std::printf("Content-type: text/plain\n\n%s is not built yet.\n", what);
}

}  // namespace

void AdminSiteReport(ProgramOptions*) { NotBuilt("The site page"); }
void AdminNewReport(ProgramOptions*) { NotBuilt("The new-report form"); }
void AdminNewReportForm(ProgramOptions*, long, const char*, int) { NotBuilt("The new-report form"); }
void AdminCreateNewReport(ProgramOptions*, char*, int, int) { NotBuilt("Report creation"); }
void AdminRemoveReport(ProgramOptions*, const char*, int) { NotBuilt("Report removal"); }
void AdminDisplayOptionsChoices(ProgramOptions*) { NotBuilt("The page of default settings"); }
void DoAdminReportOptions(ProgramOptions&, const char*, int, CZarnCGI&) {
  NotBuilt("Editing the settings of site-wide reports");
}
