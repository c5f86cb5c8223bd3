// The options handler of proxy reports.
#pragma once

#include "util/status.h"

class ProgramOptions;
class CZarnCGI;

// Serves an options request for the report, or for the default proxy
// settings when "defaults" is non-zero; writes the whole response.
// The failure when the settings file cannot be used: nothing is written, and
// the program gives its fatal answer and ends with status -1.
Status DoProxyReportOptions(ProgramOptions& options, const char* report, CZarnCGI& request);
