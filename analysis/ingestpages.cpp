/*
 * Turns a report's rows of totals into static HTML pages, with one instance for each of three
 * kinds of report. Each period gets a directory holding a body page and a frameless page, and the
 * pages for the whole report follow in the report's root. The caller's settings are shared with
 * the frame writers, so their summary switches are off while those run and are put back
 * afterwards. The progress page comes last, so that the pages it leads back to are already
 * written.
 */
#include "analysis/ingestpages.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "ftp/ftpdescription.h"
#include "install/archive.h"
#include "install/config.h"
#include "install/domains.h"
#include "install/langids.h"
#include "options/pages.h"
#include "options/pagetext.h"
#include "proxy/proxydescription.h"
#include "runs/reportupdate.h"
#include "util/dates.h"
#include "util/safefile.h"
#include "web/options/webdescription.h"

namespace {

constexpr long kTextExecutive = 298;

// The heading is copied out as a string because the buffer ends with the call; starting it empty
// gives an empty heading should nothing be written into it.
std::string Heading(const char* period) {
  char buffer[1100] = "";
  GetCategoryHeading(buffer, period);
  return buffer;
}

// The body page of one period: the report's title, the period and its
// totals (every period's for "Full"), or what to do while it has none.
void WriteBodyPage(ProgramOptions& options, const std::string& path, const std::string& title,
                   const std::string& period, const char* viewsName, const char* visitsName,
                   const std::vector<PeriodTotalsRow>& rows) {
  // The rows are gathered before the page, since whether there are any decides which of the two
  // bodies follows.
  std::string table;
  for (const PeriodTotalsRow& r : rows)
    if (period == "Full" || r.category == period)
      table += "<TR><TD>" + H(r.category) + "</TD>" + r.cells + "</TR>\n";
  std::string s = "<HTML>\n<HEAD>\n" + HTMLCharSetHeader();
  // Each run writes the page again under the same name, so a browser's cached copy could show old
  // totals.
  s += "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\n";
  s += "<TITLE>" + H(title) + " - " + L(kTextExecutive) + " - " + Heading(period.c_str()) + "</TITLE>\n</HEAD>\n";
  s += "<BODY BGCOLOR=\"#FFFFFF\">\n<H2>" + H(title) + "</H2>\n";
  s += "<H3>" + L(kTextExecutive) + ": " + Heading(period.c_str()) + "</H3>\n";
  // A month's page exists because a row names that month, so this text can appear only on the
  // "Full" page, when rows is empty.
  if (table.empty()) {
    s += "<P>No logs have been analysed for this report yet. Name its log files under Options "
         "(Log files), then press Update.</P>\n";
  } else {
    // Seven headings stand over the category and the six cells that r.cells brings ready made; a
    // change of their number or order must be made in both places.
    s += "<TABLE BORDER=1 CELLPADDING=3>\n<TR><TH>Period</TH><TH>Hits</TH><TH>" + std::string(viewsName) +
         "</TH><TH>" + visitsName + "</TH><TH>Bytes</TH><TH>First</TH><TH>Last</TH></TR>\n" + table + "</TABLE>\n";
  }
  s += Footer(&options);
  s += "</BODY>\n</HTML>\n";
  (void)WritePageFile(path.c_str(), s);
}

}  // namespace

template <class K>
void WriteAnalysedReportPages(ProgramOptions& options, const char* report, typename K::Settings& settings,
                              const std::vector<PeriodTotalsRow>& rows) {
  using Frames = typename K::Frames;
  const char sep = options.PathSeparator;
  // Names are appended to this directly, as in html + "index.html", so the setting must end in a
  // separator.
  const std::string html = settings.Paths.HTMLDir;
  const std::string title = settings.Organization[0] ? settings.Organization : report;
  const mode_t mode = options.Restrictive ? 0755 : 0777;

  // The periods as a set, as the frame pages take them: "Full" and each
  // month the database holds.
  char setPath[1100];
  MakeCategorySetPath(setPath, sizeof setPath, options.ReportDataDir(report).c_str(), 0);
  VSDBCategoryResult periods(setPath, 3);
  periods.Add("Full");
  for (const PeriodTotalsRow& r : rows) periods.Add(r.category.c_str());

  // The report's archived copies, listed in its menus.
  VSDBArchive archive(options.ReportDataDir(report).c_str(), 1);

  // "Full" comes first even when no row holds it, and is skipped among the rows so that its pages
  // are not written twice: rows for "Full" and two months give three names.
  std::vector<std::string> names{"Full"};
  for (const PeriodTotalsRow& r : rows)
    if (r.category != "Full") names.push_back(r.category);
  // Only the executive summary is written: the menu offers no other page.
  auto mask = settings.ReportMask;
  settings.ReportMask.AllOff();
  for (const std::string& period : names) {
    const std::string dir = html + period;
    // The result is ignored because the directory is usually there from an earlier run, and mkdir
    // then fails without changing it.
    mkdir(dir.c_str(), mode);
    WriteBodyPage(options, dir + sep + "executive.html", title, period, K::kViewsName, K::kVisitsName, rows);
    (void)Frames::Summaries((dir + sep + "noframes.html").c_str(), period.c_str(), &options, &settings, &periods,
                            nullptr, &archive);
  }
  (void)Frames::Periods((html + "noframes.html").c_str(), &options, &settings, &periods);
  (void)Frames::Top((html + "rpttop.html").c_str(), &options, &settings, &periods, nullptr, &archive, 0);
  (void)Frames::Index((html + "index.html").c_str(), &options, &settings, &periods, 0);
  settings.ReportMask = mask;
  WriteReportProgress(options, settings.Paths, true, 100, L(kTextUpdateDone).c_str());
}

// The template's body is in this source file, so another kind needs its own instantiation here
// before callers elsewhere can link to it.
template void WriteAnalysedReportPages<WebDescription>(ProgramOptions&, const char*, WebReportOptions&,
                                                       const std::vector<PeriodTotalsRow>&);
template void WriteAnalysedReportPages<ProxyDescription>(ProgramOptions&, const char*, ProxyReportOptions&,
                                                         const std::vector<PeriodTotalsRow>&);
template void WriteAnalysedReportPages<FTPDescription>(ProgramOptions&, const char*, FTPReportOptions&,
                                                       const std::vector<PeriodTotalsRow>&);
