// The options handler of proxy reports.
#pragma once

class ProgramOptions;
class CZarnCGI;

// Serves an options request for the report, or for the default proxy
// settings when "defaults" is non-zero; writes the whole response.
void DoProxyReportOptions(ProgramOptions& options, const char* report, CZarnCGI& request);
