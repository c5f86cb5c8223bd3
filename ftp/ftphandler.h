// The options handler of FTP reports.
#pragma once

#include <iosfwd>

#include "util/status.h"

class ProgramOptions;
class CZarnCGI;

// Serves an options request for the report, or for the default FTP settings
// when "defaults" is non-zero; writes the whole response to out.
// The failure when the settings file cannot be used: nothing is written, and
// the program gives its fatal answer and ends with status -1.
Status DoFTPReportOptions(std::ostream& out, ProgramOptions& options, const char* report, CZarnCGI& request);
