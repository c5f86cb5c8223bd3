// What each kind of report (install/reportkinds.h) is to the programs: the
// options handler that edits its settings, the viewer's update of it and its
// progress page and, for a site-wide kind, the result files of its tally and
// the entry point that views them. The front
// door, the viewer stand-in and the site-wide pages find a kind's code here
// rather than each choosing it by number.
#pragma once

#include "admin/adminresult.h"
#include "admin/admintally.h"
#include "cgi/cgi.h"
#include "install/config.h"

using SiteWideEntry = void (*)(ReportSpecs* specs, const char* report, int mode, ProgramOptions* options,
                               int verbose, long start, long show, const char* category, const char* kind,
                               int format);

struct ReportKindRoles {
  int type;
  // False when the settings file cannot be used (its fatal answer given).
  bool (*DoOptions)(ProgramOptions& options, const char* report, int type, CZarnCGI& request);
  const AdminFileTable* files;  // site-wide: the tally's result files
  SiteWideEntry entry;          // site-wide: the viewer's entry point
  // The viewer's "update" and "status" of the report (admin/reportupdate.h);
  // false when the settings file cannot be used (its fatal answer given).
  bool (*DoUpdate)(ProgramOptions& options, const char* report, CZarnCGI& request);
};

// The roles of the type; null for a number that is no kind.
const ReportKindRoles* pReportKindRoles(int type);

// What came of an options request.
enum class OptionsAnswer {
  kAnswered,
  kNoSuchKind,         // a number that is no kind: nothing answered
  kSettingsUnusable,   // the fatal answer of the settings file given
};

// Runs the options handler of the report's kind on the request. After
// kSettingsUnusable the program ends with status -1.
[[nodiscard]] OptionsAnswer DoReportOptions(ProgramOptions& options, const char* report, int type,
                                            CZarnCGI& request);
