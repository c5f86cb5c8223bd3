// The name check of a proposed new report.
#include <cstdio>

#include "admin/admin.h"
#include "install/config.h"
#include "install/reports.h"
#include "util/escape.h"

void AdminVerifyReport(ProgramOptions* options, char* name, int type) {
  long reason = lCheckNewReportName(*options, name);
  if (reason != 0) {
    AdminNewReportForm(options, reason, name, type);
    return;
  }
  std::printf("Location: %sadmin/vsadmin.%s?base=create&report=%s&type=%d\n\n", options->CGIURL, options->CGIExt,
              UrlEncode(name).c_str(), type);
}
