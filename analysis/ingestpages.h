// The pages the engine stand-in writes for a web, proxy or FTP report once a
// run has committed: the report's window as its frame pages make it (the
// frameset "index.html" with the top frame "rpttop.html" over the body, and
// the pages for browsers without frames), a body page "executive.html" in
// each period's directory with the totals the database holds, and the
// progress page in its ended form, which sends a window that watched the
// update back to the report. The stand-in writes only the executive summary,
// so the top frame offers only that page, in every period the report holds.
#pragma once

#include <string>
#include <vector>

class ProgramOptions;

// The totals of one period as the body pages show them.
struct PeriodTotalsRow {
  std::string category;  // "Full" or a month
  std::string cells;     // its <TD> cells: hits, views, visits, bytes, first, last
};

// Writes the pages of the report of the kind K (a kind's description:
// its settings, frame writers and the names of its views and visits) from
// the rows (in the database's order); the settings are the report's (their
// summary switches are put back as they were).
template <class K>
void WriteAnalysedReportPages(ProgramOptions& options, const char* report, typename K::Settings& settings,
                              const std::vector<PeriodTotalsRow>& rows);
