// The options handler of FTP reports.
#pragma once

class ProgramOptions;
class CZarnCGI;

// Serves an options request for the report, or for the default FTP settings
// when "defaults" is non-zero; writes the whole response.
void DoFTPReportOptions(ProgramOptions& options, const char* report, CZarnCGI& request);
