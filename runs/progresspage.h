// The progress page of a report's run, the same for every kind: what the
// engine keeps at "Full/update.html" while it runs and when it ends, and what
// a status request answers (running, finished, or ended without finishing).
// The top frame's links go to the report's viewer meanwhile.
#pragma once

#include <string>

class ProgramOptions;
struct ReportPaths;

// The report's viewer: "<cgi url of the report>vscgi.<ext>".
std::string ReportViewerAddress(ProgramOptions* options, ReportPaths* paths);

// The progress page ("update.html" of the "Full" directory) shown while the
// engine runs: it reloads the address every refreshSeconds until done, then
// sends the whole window to the address after 2 seconds.
void CreateOverallUpdateHTML(const char* path, const char* address, ProgramOptions* options, ReportPaths* paths,
                             int refreshSeconds, int hideLoading, int done, int percent, const char* text);
// The same page as text, for a status answer.
std::string OverallUpdatePageText(const char* address, ProgramOptions* options, ReportPaths* paths,
                                  int refreshSeconds, int hideLoading, int done, int percent, const char* text);
// The page a status answer shows once a run has ended without finishing:
// the heading, why (markup), and a link to the report's pages as the last
// complete run left them; the top frame's links work again.
std::string RunNotFinishedPageText(ProgramOptions* options, ReportPaths* paths, const std::string& why,
                                   const std::string& pagesAddress);
