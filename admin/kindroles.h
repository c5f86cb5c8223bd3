// What each kind of report (install/reportkinds.h) is to the programs: the
// options handler that edits its settings, and the viewer's update of it and
// its progress page. The front door and the viewer stand-in find a kind's
// code here rather than each choosing it by number; a site-wide kind's
// result files and viewing entry point are the site-wide layer's
// (sitewide/sitetally.h).
#pragma once

#include <iosfwd>

#include "cgi/answer.h"
#include "cgi/cgi.h"
#include "install/config.h"
#include "util/status.h"

struct ReportKindRoles {
  int type;
  // Answers the options request on out; the failure when the settings
  // file cannot be used (nothing answered).
  Status (*DoOptions)(std::ostream& out, ProgramOptions& options, const char* report, int type, CZarnCGI& request);
  // The viewer's "update" and "status" of the report (runs/reportupdate.h),
  // their answer into answer; the failure when the settings file cannot be
  // used (nothing answered).
  Status (*DoUpdate)(ProgramOptions& options, const char* report, CZarnCGI& request, Answer& answer);
};

// The roles of the type; null for a number that is no kind.
const ReportKindRoles* pReportKindRoles(int type);

// Runs the options handler of the report's kind on the request, which it
// answers on out. A number that is no kind is InvalidSettings, as is a
// settings file of another kind, and nothing is answered; after any failure
// the program gives its fatal answer and ends with status -1.
Status DoReportOptions(std::ostream& out, ProgramOptions& options, const char* report, int type, CZarnCGI& request);
