// The options handler of web reports.
#pragma once

class ProgramOptions;
class CZarnCGI;

// Serves an options request ("action", "type", "admin", "defaults") for the
// report, or for the default web settings when "defaults" is non-zero;
// writes the whole response.
void DoWebReportOptions(ProgramOptions& options, const char* report, CZarnCGI& request);
