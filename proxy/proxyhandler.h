// The options handler of proxy reports.
#pragma once

class ProgramOptions;
class CZarnCGI;

// Serves an options request for the report, or for the default proxy
// settings when "defaults" is non-zero; writes the whole response.
// False when the settings file cannot be used: its fatal answer is the whole
// response, and the program ends with status -1.
[[nodiscard]] bool DoProxyReportOptions(ProgramOptions& options, const char* report, CZarnCGI& request);
