// What the site-wide renderers share: the tables of page kinds, measures and
// report kinds that drive the one routine per page shape, and the small text
// helpers every page, export and frame writer of a site-wide report uses.
// Internal to admin/.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

#include "options/pagetext.h"
#include "util/safefile.h"

class AdminReportOptions;
class DBAdminResult;
class ProgramOptions;
class ReportSpecs;

namespace siterender {

// ---- Tables ---------------------------------------------------------------

// A ranked page kind (its kind word names the page files and is the "type"
// of the addresses the page builds). Numbers are language-string ids.
struct RankedKind {
  const char* word;          // "bandwidth", "hit", ...
  const char* help[3];       // by report type 101, 102, 103; null: the web one
  long heading;              // page heading (HTML and RTF)
  long nameColumn;           // first text column
  long measureColumn;        // report-ranked pages: the measure column
  long label, unit;          // totals line label; unit text of the links
  long totalsLabel;          // report-ranked pages: the totals cell label
  bool totalsWithWord;       // the totals cell puts language string 610 after its label
  long graphTitle, datasetTitle, xAxis, yAxis;  // name-ranked: data set and y axis of set 1
  enum Shape { kBandwidth, kCount, kNames } shape;
  const char* countRow;      // "total" row counting the reports (names) of the measure
  const char* totalRow;      // "total" row of the measure (report-ranked pages)
};

extern const RankedKind kBandwidthKind, kHitKind, kViewKind, kVisitKind, kSessionKind, kDownloadKind,
    kBrowserKind, kPlatformKind;

// The two measures of a kind's day-of-week and time-of-day pages.
struct ClockMeasures {
  char helpLetter;        // 'w', 'p', 'f' in the help page names
  long firstColumn;       // Count4: views or downloads
  long secondColumn;      // Count1: visits or sessions
  long firstTotalsLabel, secondTotalsLabel;
  long firstGraph, secondGraph;          // data set titles and y axes
  long firstCSVPercent, secondCSVPercent;
  const char* firstTotalRow;   // "View" or "Download"
  const char* secondTotalRow;  // "Visit" or "Session"
};

extern const ClockMeasures kWebClock, kProxyClock, kFTPClock;

// A page shape of the day-of-week or time-of-day kind.
struct ClockShape {
  const char* exportType;  // "dayofweek", "time"
  const char* helpSuffix;  // "dow", "time"
  int rows;                // 7 or 24
  long heading, firstColumn, csvFirstColumn, graphTitle, xAxis;
};

extern const ClockShape kDayOfWeekShape, kTimeShape;

// One report kind of site-wide reports.
struct SiteKind {
  int reportType;                    // 101, 102, 103
  const RankedKind* const* ranked;   // its ranked pages, null-ended
  const ClockMeasures* clock;
  struct TopPage {
    const char* page;
    long text;
  };
  const TopPage* topPages;           // the pages after "bandwidth" in the top frame
  int topPageCount;
};

// The kind of a report type, or null.
const SiteKind* pSiteKind(int reportType);
// The ranked kind of the word among the kind's pages, or null.
const RankedKind* pRankedKind(const SiteKind& kind, const char* word);

// ---- Text helpers ---------------------------------------------------------

// "%.1f" in the C locale, whatever the process locale says.
std::string Fixed1(double value);
// A decimal number read in the C locale; 0 for a text that is not one.
double ParseNumber(const std::string& text);
// part / whole x 100 as "%3.1f%%", "0.0%" when the whole is 0.
std::string Percent(double part, double whole);
// GetPrintMB of an amount.
std::string PrintMB(long mb, long bytes);
// Carries bytes into whole megabytes while they exceed one megabyte.
void CarryBytes(long& mb, long& bytes);
// One CSV field: quoted, inner quotes doubled, and a leading = + - @ (also
// after blanks, tabs, line ends or no-break spaces, which spreadsheets pass
// over) made harmless with an apostrophe before the whole text, so a
// spreadsheet does not run it as a formula.
std::string CSVField(const std::string& text);
std::string CategoryHeading(const char* category);
std::string CharSetHeader();
// The site-wide report's viewer: "<cgi url>vscgi.<ext>".
std::string ViewerURL(ProgramOptions* options, AdminReportOptions* settings);

// ---- Page pieces ----------------------------------------------------------

// One applet parameter line; the value is escaped for the attribute.
std::string Param(const std::string& name, const std::string& value);
// Writes the graph page (applet parameters after "cabbase") and the CSV
// companion when the specs ask for them.
void WriteGraphAndCSV(ReportSpecs* specs, ProgramOptions* options, const std::string& graphParams,
                      const std::string& csv);
// The head of a page: inside the frameset with the top frame's links (the
// addresses are escaped where they land), else a plain head.
std::string PageHead(ReportSpecs* specs, ProgramOptions* options, AdminReportOptions* settings,
                     const std::string& graph, const std::string& csv, const std::string& allCSV,
                     const std::string& html, const std::string& allHTML, const std::string& rtf,
                     const std::string& allRTF, const std::string& help);
// Report title, page heading and period heading.
std::string PageHeadings(AdminReportOptions* settings, long heading, const char* category);
// A note every page shows until it is set to "" (the members the tally
// left out): the HTML pages and the graph page under their headings, an
// RTF export under its headings, a CSV file in a last row of one field.
void SetTallyNote(const char* note);
// That last row of a CSV file with the line end; "" without a note.
std::string CSVNoteRow(const std::string& lineEnd);
// Footer and loading-window script inside the frameset; the page's end.
std::string PageTail(ReportSpecs* specs, ProgramOptions* options);

// RTF: the prologue with the three headings, a row definition (centred or
// not), cells with their right edges (shaded or plain), text escaped for
// RTF, one data cell, and the document's end.
std::string RTFStart(AdminReportOptions* settings, long heading, const char* category);
std::string RTFRowDef(int height, bool centred);
std::string RTFCells(std::initializer_list<int> edges, bool shaded);
std::string RTF(const std::string& text);
std::string RTFCell(const std::string& text, bool right);
const char* RTFEnd();

// The ranked renderers by table entry, for viewing and exporting. a and b:
// megabytes and bytes, the total and 0, or visits and views.
void RankedHTML(const RankedKind& kind, int reportType, ReportSpecs* specs, DBAdminResult* result, long start,
                long show, const char* category, ProgramOptions* options, AdminReportOptions* settings,
                long count, long a, long b);
void RankedRTF(const RankedKind& kind, ReportSpecs* specs, DBAdminResult* result, long start,
               const char* category, AdminReportOptions* settings, long count, long a, long b);
void RankedCSV(const RankedKind& kind, ReportSpecs* specs, DBAdminResult* result, const char* category,
               ProgramOptions* options, long a, long b);

// The day or hour renderer of a kind's measures.
void ClockHTML(const ClockShape& shape, const ClockMeasures& m, ReportSpecs* specs, DBAdminResult* result,
               const char* category, ProgramOptions* options, AdminReportOptions* settings, long secondTotal,
               long firstTotal);
void ClockRTF(const ClockShape& shape, const ClockMeasures& m, ReportSpecs* specs, DBAdminResult* result,
              const char* category, AdminReportOptions* settings, long secondTotal, long firstTotal);

// A page file written beside its final name under a hidden temporary name
// (AtomicFile) and renamed over it on Commit, so that a reader sees the old
// page or the new one, never half of one, and the half-written page is
// never under a name the web server serves. A file dropped without Commit
// leaves the old page in place.
class PageFile {
 public:
  explicit PageFile(const char* path);
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  bool ok() const;
  void Put(const std::string& text);
  // Writes, closes and renames; false (and the old page kept) on failure.
  bool Commit();

 private:
  std::unique_ptr<AtomicFile> file_;
};

}  // namespace siterender
