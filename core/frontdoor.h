// The request front door of vsadmin: start-up, dispatch on "base", shutdown.
#pragma once

#include <sys/resource.h>

class ProgramOptions;

// Reads "vscgi.cfg" of the current directory (line 1 the install directory,
// line 2 a report name; both buffers of 1000 characters) and changes into
// the install directory. A missing file ends the process with a plain-text
// message and status -1; a failed change of directory is not reported.
void GoHome(char* reportName, char* installDir);

// The open-file soft limit to use: at least 100, but never above the hard
// limit.
rlim_t NewOpenFileLimit(rlim_t soft, rlim_t hard);

// The report-name rule for names a request proposes (already lower-cased):
// 1 to 99 characters of letters, digits, '-' and '.', not beginning with '-'
// (it would reach the engine's argument list as an option) or '.', and none
// of the reserved names (java, admin, help, data, all, and default, which
// the option handlers use for the default settings).
int bIsGoodReportName(const char* name);

// The whole check of a new report's name. Returns 0 when the name may be
// used, kReportNameBad (language string of the reason) when it breaks the
// rule, kReportNameInUse when the list of reports already holds it.
enum : long { kReportNameInUse = 292, kReportNameBad = 293 };
long lCheckNewReportName(const ProgramOptions& options, const char* name);

// The report types a report can be created with: 1, 2, 3, 101, 102, 103.
int bIsReportType(int type);

// Serves one request from the environment; returns the process status.
int VSAdminMain();
