// The ranked pages of site-wide reports and their CSV and RTF exports: one
// routine for the pages ranked by report (one measure) and by name (page
// views and visits), driven by the RankedKind table.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "install/config.h"
#include "install/langids.h"
#include "install/reportkinds.h"
#include "options/pages.h"
#include "options/pagetext.h"
#include "sitewide/sitepages.h"
#include "sitewide/siterender.h"
#include "sitewide/siteresult.h"
#include "sitewide/sitesettings.h"
#include "sitewide/reportspecs.h"
#include "util/escape.h"
#include "util/helpers.h"

using namespace siterender;

namespace {

// The leading blank is part of the text, because it is appended directly after "<TR".
const char* kShaded = " BGCOLOR=\"#EEEEEE\"";
const char* kRowEnd = " {\\row }\n";

std::string JS(const std::string& text) { return ScriptEscape(text.c_str()); }
// A null text is encoded as an empty one, so a missing category still gives a well-formed address.
std::string U(const char* text) { return UrlEncode(text ? text : ""); }

// One row of a ranked file as the pages use it.
struct Row {
  long rank;          // rows walked up to this one, the skipped ones included
  std::string name;   // as stored
  std::string report; // report-ranked: the name before the first blank
  std::string title;  // report-ranked: the text after it, as stored
  // What the counts hold depends on the kind. Bandwidth uses count1 for megabytes and count2 for
  // bytes, the other report-ranked kinds use count1 alone, and name-ranked kinds use count4 for
  // page views and count1 for visits.
  long count1, count2, count4;

  // The title shown: the report name when the title is empty.
  const std::string& Shown() const { return title.empty() ? report : title; }
};

// Walks the period's rows in rank order up to the file's row limit; rows
// ranked below start are counted, not kept. walked receives the count.
std::vector<Row> WalkRows(DBAdminResult* result, const char* category, long start, long& walked) {
  std::vector<Row> rows;
  // Set before the null test, so the caller gets a defined count of 0 even when there is no
  // result.
  walked = 0;
  if (!result) return rows;
  // Ranks begin at 1; a start of 0 or less is treated as the top of the list.
  if (start < 1) start = 1;
  char name[kAdminNameBuffer + 8];
  AdminTally tally;
  for (int rc = result->bGetFirst(category, name, &tally); rc == 0; rc = result->bGetNext(name, &tally)) {
    ++walked;
    // With a start of 101 the first hundred rows only raise the count, and the first row kept has
    // rank 101. The count must rise before this test, or ranks would restart on every page.
    if (walked < start) continue;
    Row row{walked, name, "", "", tally.Count1, tally.Count2, tally.Count4};
    // A stored "sales Sales Site" splits into report "sales" and title "Sales Site", since only
    // the first blank divides. The split is made for every kind, but name-ranked pages use the
    // unsplit name.
    const char* blank = std::strchr(name, ' ');
    if (blank) {
      // Both ends of the range must have the same type for this form of assign, hence the cast of
      // the writable buffer.
      row.report.assign(static_cast<const char*>(name), blank);
      // A blank at the very end leaves the title empty; Shown then falls back to the report name.
      row.title = blank + 1;
    } else {
      row.report = row.title = name;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The totals a renderer is given: megabytes and bytes (bandwidth), the
// total (count kinds), or visits and views (name-ranked kinds).
struct Totals {
  // Filled by position throughout, so the order matters: megabytes then bytes, visits then views,
  // or a count followed by an unused 0.
  long a = 0, b = 0;
};

// The one measure of a report-ranked page.
struct Measure {
  // A reference, so the kind must outlive the measure; each renderer builds one locally from the
  // kind it was given.
  const RankedKind& kind;
  Totals totals;
  // Bandwidth rows go into the first two sums and count rows into the third; the sums not in use
  // stay at 0.
  long sumMB = 0, sumBytes = 0, sumCount = 0;

  bool Bandwidth() const { return kind.shape == RankedKind::kBandwidth; }
  // The row's value as printed, and as a number.
  std::string Value(const Row& r) const { return Bandwidth() ? PrintMB(r.count1, r.count2) : Num(r.count1); }
  // Bandwidth is turned back into a number from its printed text, so percentages are worked out
  // from the figures the reader sees and not from the raw bytes.
  double Number(const Row& r) const { return Bandwidth() ? ParseNumber(Value(r)) : r.count1; }
  // The whole the percentages are taken of.
  double Whole() const { return Bandwidth() ? ParseNumber(PrintMB(totals.a, totals.b)) : totals.a; }
  std::string RowPercent(const Row& r) const { return Percent(Number(r), Whole()); }
  // To be called once for each row shown, before Shown is read. Megabytes and bytes are added
  // separately and passed through CarryBytes after every row.
  void Add(const Row& r) {
    if (Bandwidth()) {
      sumMB += r.count1;
      sumBytes += r.count2;
      CarryBytes(sumMB, sumBytes);
    } else {
      sumCount += r.count1;
    }
  }
  // The sum of the rows added so far, in the same unit as Whole, so the two can be compared and
  // subtracted. It is unrelated to the function of the same name in Row, which returns a title.
  double Shown() const { return Bandwidth() ? ParseNumber(PrintMB(sumMB, sumBytes)) : sumCount; }
  // A totals figure: one decimal for bandwidth, whole for counts.
  std::string Figure(double v) const { return Bandwidth() ? Fixed1(v) : Num(static_cast<long>(v)); }
};

// Slot 1 is for proxy reports, slot 2 for FTP and slot 0 for every other type. An empty slot falls
// back to slot 0, so each kind must have that one filled.
std::string HelpPage(const RankedKind& kind, int reportType) {
  int i = reportType == kSiteProxyReport ? 1 : reportType == kSiteFTPReport ? 2 : 0;
  return kind.help[i] ? kind.help[i] : kind.help[0];
}

}  // namespace


namespace {

// The text of one totals line: label, count, the word "of", whole, percent.
std::string TotalsText(long label, bool word, const std::string& shown, const std::string& whole,
                       const std::string& percent) {
  // The figures arrive already formatted, which lets counts and bandwidth share the line. With
  // word set, shown "10", whole "40" and the matching percentage, it reads label, text 610, 10,
  // "of", 40 and the percentage in parentheses.
  return L(label) + (word ? " " + L(610) : "") + " " + shown + " " + L(kTextOf) + " " + whole + " (" + percent + ")";
}

// Reads the rows once and builds the table, graph parameters and CSV lines from them side by side.
// The page is written and committed first, then the graph and CSV data. Name-ranked kinds carry
// two measures and two datasets; the others have one of each, worked out by Measure.
void RenderRankedHTML(const RankedKind& kind, int reportType, ReportSpecs* specs, DBAdminResult* result,
                      long start, long show, const char* category, ProgramOptions* options,
                      AdminReportOptions* settings, long count, Totals totals) {
  const std::string viewer = ViewerURL(options, settings);
  const std::string base = viewer + "?base=export&type=" + U(kind.word);
  const std::string cat = "&category=" + U(category);
  const std::string all = "&total=" + Num(count) + cat;
  const std::string page = "&start=" + Num(start) + "&show=" + Num(show) + cat;
  // Each format has two addresses: one repeats the current start and show, the other sends the
  // total and so asks for the complete list. The CSV of the current part comes from specs instead,
  // as it is written along with this page.
  const std::string allCSV = base + all, html = base + "&format=1" + page, allHTML = base + "&format=1" + all,
                    rtf = base + "&format=2" + page, allRTF = base + "&format=2" + all;

  PageFile file(specs->PagePath);
  if (!file.ok()) return;
  const bool names = kind.shape == RankedKind::kNames;
  std::string s = PageHead(specs, options, settings, specs->GraphURL, specs->CSVURL, allCSV, html, allHTML, rtf,
                           allRTF, names ? kind.help[0] : HelpPage(kind, reportType));
  s += PageHeadings(settings, kind.heading, category);
  s += "    <CENTER><TABLE BORDER=1 WIDTH=\"98%\" CELLPADDING=5 CELLSPACING=0>\n";
  s += "        <TR BGCOLOR=\"#CCCCCC\"> <TH>&nbsp;</TH> <TH ALIGN=CENTER>" + L(kind.nameColumn) + "</TH> ";
  if (names)
    s += "<TH ALIGN=CENTER>" + L(766) + "</TH> <TH ALIGN=CENTER>" + L(776) + "</TH> </TR>\n";
  else
    s += "<TH ALIGN=CENTER>" + L(kind.measureColumn) + "</TH> </TR>\n";

  long walked = 0;
  // The rows are walked before the paging text is made, because that text needs the number of rows
  // walked.
  std::vector<Row> rows = WalkRows(result, category, start, walked);
  const std::string lineEnd = options->LineEnd;
  std::string set1, set2, csv;
  long shown = 0;
  Measure measure{kind, totals};
  long viewsShown = 0, visitsShown = 0;
  for (const Row& r : rows) {
    ++shown;
    // Graph points are numbered from 1 on each page, while the rank printed in the table continues
    // over pages. With a start of 101 the first row shows rank 101 but is point 1.
    const std::string point = std::to_string(shown);
    s += "        <TR" + std::string(r.rank % 2 ? kShaded : "") + "> <TD ALIGN=LEFT>" + Num(r.rank) + ".</TD> ";
    if (names) {
      viewsShown += r.count4;
      visitsShown += r.count1;
      // The totals cross over here: views are measured against b and visits against a.
      std::string viewsPct = Percent(r.count4, totals.b), visitsPct = Percent(r.count1, totals.a);
      s += "<TD ALIGN=LEFT>" + H(r.name) + "</TD> ";
      s += "<TD ALIGN=RIGHT>" + Num(r.count4) + " (" + viewsPct + ")</TD> ";
      s += "<TD ALIGN=RIGHT>" + Num(r.count1) + " (" + visitsPct + ")</TD>\n";
      set1 += Param("1_" + point, Num(r.count4)) + Param("1_" + point + "_label", r.name);
      set2 += Param("2_" + point, Num(r.count1)) + Param("2_" + point + "_label", r.name);
      csv += CSVField(r.name) + "," + CSVField(Num(r.count4)) + "," + CSVField(viewsPct) + "," +
             CSVField(Num(r.count1)) + "," + CSVField(visitsPct) + lineEnd;
      // Name-ranked rows are finished at this point; the measure and the report link below apply
      // to report-ranked rows only.
      continue;
    }
    measure.Add(r);
    s += "<TD ALIGN=LEFT>";
    // Report names become links only in the framed view; elsewhere the title is plain text.
    if (specs->Frames) {
      // The report name is URL-encoded as a path part first, and the complete address is then
      // escaped for the attribute. The report name is also the target, so each report opens in a
      // window of its own.
      s += "<A HREF=\"" + H(std::string(options->HTMLURL) + U(r.report.c_str()) + "/index.html") + "\" TARGET=\"" +
           H(r.report) + "\" onMouseOver=\"self.status='" + JS(L(172)) + " " + JS(r.Shown()) + " (" + JS(r.report) +
           ").'; return true;\">" + H(r.Shown()) + "</A></TD> ";
    } else {
      s += H(r.Shown()) + "</TD> ";
    }
    std::string value = measure.Value(r), percent = measure.RowPercent(r);
    s += "<TD ALIGN=RIGHT>" + value + " (" + percent + ") &nbsp;</TD> </TR>\n";
    set1 += Param("1_" + point, value) + Param("1_" + point + "_label", r.Shown());
    csv += CSVField(r.report) + "," + CSVField(r.Shown()) + "," + CSVField(value) + "," + CSVField(percent) + lineEnd;
  }

  // The size must be at least 10000, because CreateAdminNavigationScript clears that many bytes
  // whatever the text's length.
  std::vector<char> nav(10000);
  // The count is given both as the total of the line and as the total for paging, so the links
  // here do not add a second figure. The temporary texts behind the c_str calls live until the
  // call returns.
  CreateAdminNavigationScript(specs, nav.data(), 1, show, start, count, count, walked, shown, kind.word, category,
                              L(kind.unit).c_str(), L(kind.label).c_str(), options, settings, 0);
  s += "        <TR BGCOLOR=\"#CCCCCC\"> <TH ALIGN=LEFT COLSPAN=2>" + std::string(nav.data()) + "</TH> ";
  std::string graph;
  if (names) {
    s += "<TH ALIGN=LEFT COLSPAN=2>" +
         TotalsText(620, false, Num(viewsShown), Num(totals.b), Percent(viewsShown, totals.b)) + "<BR>";
    s += TotalsText(621, false, Num(visitsShown), Num(totals.a), Percent(visitsShown, totals.a)) + "</TH> </TR>\n";
    graph = Param("datasets", "2") + Param("defaultdataset", "2") + Param("defaultgraphtype", "pie3d") + "\n";
    // The remainder takes the point number after the last row, so with 10 rows shown it becomes
    // point 11.
    const std::string point = std::to_string(shown + 1);
    auto set = [&](const char* prefix, long titleId, long shownSum, long whole, const std::string& points) {
      std::string p = prefix;
      std::string g = Param(p + "graphtitle", L(kind.graphTitle)) + Param(p + "datasettitle", L(titleId)) +
                      Param(p + "xaxis", L(kind.xAxis)) + Param(p + "yaxis", L(titleId)) + points;
      // With 700 views shown of 1000, an "all others" point of 300 completes the pie. When the
      // rows already cover the whole, the point is left out, which also avoids a zero or negative
      // slice.
      if (whole > shownSum)
        g += Param(p + point, Num(whole - shownSum)) + Param(p + point + "_label", L(31)) +
             Param(p + point + "_allothers", "1");
      return g;
    };
    graph += set("1_", 480, viewsShown, totals.b, set1) + "\n" + set("2_", 481, visitsShown, totals.a, set2);
  } else {
    // Both are in the measure's printed unit. The sum covers the rows on this page only, so on
    // later pages it is not a running total from rank 1.
    double whole = measure.Whole(), sum = measure.Shown();
    s += "<TH ALIGN=LEFT>" +
         TotalsText(kind.totalsLabel, kind.totalsWithWord, measure.Figure(sum), measure.Figure(whole),
                    Percent(sum, whole)) +
         "</TH> </TR>\n";
    graph = Param("datasets", "1") + Param("defaultgraphtype", "bar3d") + "\n";
    graph += Param("1_graphtitle", L(kind.graphTitle)) + Param("1_datasettitle", L(kind.datasetTitle)) +
             Param("1_xaxis", L(kind.xAxis)) + Param("1_yaxis", L(kind.yAxis)) + set1;
    // The same remainder point as for names, but for the single dataset and formatted by the
    // measure, since bandwidth has a decimal.
    if (whole > sum) {
      const std::string point = std::to_string(shown + 1);
      graph += Param("1_" + point, measure.Figure(whole - sum)) + Param("1_" + point + "_label", L(31)) +
               Param("1_" + point + "_allothers", "1");
    }
  }
  s += "    </TABLE></CENTER>\n";
  s += PageTail(specs, options);
  file.Put(s);
  // A page that could not be committed gets no graph or CSV data.
  if (!file.Commit()) return;

  // Name-ranked files have five columns and the others four. The order must match the lines
  // gathered in the loop above, and ExportRankedCSV writes the same headings.
  std::string header = names ? CSVField(L(kind.nameColumn)) + "," + CSVField(L(766)) + "," + CSVField(L(558)) +
                                   "," + CSVField(L(776)) + "," + CSVField(L(559))
                             : CSVField(L(973)) + "," + CSVField(L(974)) + "," + CSVField(L(kind.measureColumn)) +
                                   "," + CSVField(L(551));
  WriteGraphAndCSV(specs, options, graph, header + lineEnd + csv);
}

// Exports the period's list from rank 1 as far as the result delivers rows, so no start or show is
// needed. The CSV itself goes to PagePath, the place where the other renderers put their page.
void ExportRankedCSV(const RankedKind& kind, ReportSpecs* specs, DBAdminResult* result, const char* category,
                     ProgramOptions* options, Totals totals) {
  PageFile file(specs->PagePath);
  if (!file.ok()) return;
  const std::string lineEnd = options->LineEnd;
  long walked = 0;
  std::vector<Row> rows = WalkRows(result, category, 1, walked);
  std::string s;
  if (kind.shape == RankedKind::kNames) {
    s = CSVField(L(kind.nameColumn)) + "," + CSVField(L(766)) + "," + CSVField(L(558)) + "," + CSVField(L(776)) +
        "," + CSVField(L(559)) + lineEnd;
    for (const Row& r : rows)
      s += CSVField(r.name) + "," + CSVField(Num(r.count4)) + "," + CSVField(Percent(r.count4, totals.b)) + "," +
           CSVField(Num(r.count1)) + "," + CSVField(Percent(r.count1, totals.a)) + lineEnd;
  } else {
    Measure measure{kind, totals};
    s = CSVField(L(973)) + "," + CSVField(L(974)) + "," + CSVField(L(kind.measureColumn)) + "," +
        CSVField(L(551)) + lineEnd;
    // The title is written as stored, so it may be empty here, whereas the CSV made with the HTML
    // page puts the report name in its place.
    for (const Row& r : rows)
      s += CSVField(r.report) + "," + CSVField(r.title) + "," + CSVField(measure.Value(r)) + "," +
           CSVField(measure.RowPercent(r)) + lineEnd;
  }
  // The note row comes after all data rows and is written even when there are none.
  file.Put(s + CSVNoteRow(lineEnd));
  file.Commit();
}

// Writes the rows from start on as one RTF table. There is no show argument, so the number of rows
// is bounded only by what the result delivers.
void CreateRankedRTF(const RankedKind& kind, ReportSpecs* specs, DBAdminResult* result, long start,
                     const char* category, AdminReportOptions* settings, long count, Totals totals) {
  PageFile file(specs->PagePath);
  if (!file.ok()) return;
  const bool names = kind.shape == RankedKind::kNames;
  std::string s = RTFStart(settings, kind.heading, category);
  // The heading opens with an empty cell, which stands above the rank column. It therefore counts
  // as one of the cells defined by the positions below.
  const std::string heading = "\\pard\\s2\\qc\\sb60\\sa60\\keepn\\widctlpar\\intbl\\outlinelevel1\\adjustright {\\b\\fs24 \\cell ";
  s += RTFRowDef(405, false);
  if (names) {
    // Four positions for rank, name, views and visits. Heading and body rows use the same list; a
    // row must close exactly as many cells as it defines.
    s += RTFCells({630, 4680, 7335, 9990}, true);
    s += heading + RTF(L(kind.nameColumn)) + "\\cell " + RTF(L(766)) + "\\cell " + RTF(L(776)) + "\\cell } {\\row }\n";
    s += RTFRowDef(490, false) + RTFCells({630, 4680, 7335, 9990}, false);
  } else {
    // Three positions for rank, name and the one measure; the name column gets the room that the
    // second measure takes in the other shape.
    s += RTFCells({630, 5760, 9990}, true);
    s += heading + RTF(L(kind.nameColumn)) + "\\cell " + RTF(L(kind.measureColumn)) + "\\cell } {\\row }\n";
    s += RTFRowDef(490, false) + RTFCells({630, 5760, 9990}, false);
  }
  long walked = 0, shown = 0, viewsShown = 0, visitsShown = 0;
  Measure measure{kind, totals};
  // The returned vector lives until the loop ends, so iterating over it directly is valid. The
  // walked count is required by the call but not used afterwards.
  for (const Row& r : WalkRows(result, category, start, walked)) {
    ++shown;
    s += RTFCell(Num(r.rank) + ".", false) + "\n";
    if (names) {
      viewsShown += r.count4;
      visitsShown += r.count1;
      s += RTFCell(RTF(r.name), false) + "\n";
      s += RTFCell(Num(r.count4) + " (" + Percent(r.count4, totals.b) + ")", true);
      s += RTFCell(Num(r.count1) + " (" + Percent(r.count1, totals.a) + ")", true);
    } else {
      // The sum must be built up here, because the totals row after the loop reads it through
      // Shown.
      measure.Add(r);
      s += RTFCell(RTF(r.Shown()), false) + "\n";
      s += RTFCell(measure.Value(r) + " (" + measure.RowPercent(r) + ")", true);
    }
    s += kRowEnd;
  }
  // The left cell of the totals row, common to both shapes: how many rows are listed out of the
  // full count. It closes its own cell, so the measure totals that follow land in the next one.
  const std::string first = "\\pard \\sb60\\sa0\\widctlpar\\intbl\\adjustright {\\b\\fs24 " +
                            RTF(TotalsText(kind.label, true, Num(shown), Num(count), Percent(shown, count))) +
                            "\\cell }\n";
  if (names) {
    // The totals row has two cells instead of four. The first ends at 4680 and covers rank and
    // name, and the second ends at 9990 and covers both measures.
    s += RTFRowDef(678, false) + RTFCells({4680, 9990}, true) + first;
    // The views line ends with a paragraph mark and the visits line closes the cell, so both
    // totals share the right cell.
    s += "\\pard \\sb60\\sa0\\widctlpar\\intbl\\adjustright {\\b\\fs24 " +
         RTF(TotalsText(620, false, Num(viewsShown), Num(totals.b), Percent(viewsShown, totals.b))) + "\\par }\n";
    s += "\\pard \\widctlpar\\intbl\\adjustright {\\b\\fs24 " +
         RTF(TotalsText(621, false, Num(visitsShown), Num(totals.a), Percent(visitsShown, totals.a))) +
         "\\cell } {\\row }\n";
  } else {
    double whole = measure.Whole(), sum = measure.Shown();
    // Two cells again, with the first ending at 5760 where the name column ends, so the total
    // stands under the measure.
    s += RTFRowDef(678, false) + RTFCells({5760, 9990}, true) + first;
    s += "\\pard \\sb60\\sa60\\widctlpar\\intbl\\adjustright {\\b\\fs24 " +
         RTF(TotalsText(kind.measureColumn, true, measure.Figure(sum), measure.Figure(whole), Percent(sum, whole))) +
         "\\cell } {\\row}\n";
  }
  s += RTFEnd();
  file.Put(s);
  file.Commit();
}

// A link of the paging text.
std::string PagingLink(const std::string& viewer, ProgramOptions* options, const char* kind, const char* category,
                       int summary, const std::string& unit, long start, long show, long c, long statusId,
                       long textId, long lineTotal, long pagingTotal) {
  // The category and the kind are URL-encoded as values, and the whole address is escaped once
  // more when it is put into the attribute.
  std::string href = viewer + "?base=drilldown&type=" + U(kind) + "&start=" + Num(start) + "&show=" + Num(show) +
                     "&category=" + U(category) + "&summary=" + Num(summary);
  std::string s = "<A HREF=\"" + H(href) + "\" onMouseOver=\"self.status='" + JS(L(statusId)) + " " + Num(c) +
                  " " + unit + ".'; return true;\" ";
  // The loading window belongs to the top frame, named rptTop in the frameset. The test keeps the
  // link working when the page is open without that frame.
  s += "onClick=\"if ( parent.rptTop ) { parent.rptTop.ShowLoadingWindow( '" + JS(options->HTMLURL) +
       "loading.html' ); }\">";
  s += L(textId) + " " + Num(c);
  // The paging total is added only when it differs from the line's total, as it would otherwise
  // repeat a figure already shown.
  if (lineTotal != pagingTotal) s += " " + L(482) + " " + Num(pagingTotal);
  return s + "</A>";
}

}  // namespace

// Builds the totals line and the paging links as HTML in out, which must hold at least 10000
// bytes. The totals argument switches the first part on, and specs->Frames the second. Unlike
// start and show, walked and shown describe what was really read: walked includes the rows skipped
// before start, shown does not.
void CreateAdminNavigationScript(ReportSpecs* specs, char* out, int totals, long show, long start, long lineTotal,
                                 long pagingTotal, long walked, long shown, const char* kind,
                                 const char* category, const char* unit, const char* label,
                                 ProgramOptions* options, AdminReportOptions* settings, int summary) {
  if (start < 1) start = 1;
  const std::string viewer = ViewerURL(options, settings);
  const std::string unitText = JS(unit ? unit : "");
  std::string s;
  // The line is left out when more rows are shown than the total allows for, since it would state
  // a share above the whole.
  if (totals && shown <= lineTotal) {
    std::string total = Num(lineTotal);
    // The total becomes a link only when some rows are not on the page and frames are in use. It
    // leads to the first hundred rows.
    if (lineTotal != shown && specs->Frames) {
      std::string href = viewer + "?base=drilldown&type=" + U(kind) + "&start=1&show=100&category=" + U(category) +
                         "&summary=" + Num(summary);
      total = "<A HREF=\"" + H(href) + "\" onMouseOver=\"self.status='" + JS(L(145)) + " " + Num(lineTotal) + " " +
              unitText + ".'; return true;\" onClick=\"if ( parent.rptTop ) { parent.rptTop.ShowLoadingWindow( '" +
              JS(options->HTMLURL) + "loading.html' ); }\">" + Num(lineTotal) + "</A>";
    }
    s = std::string(label ? label : "") + " " + L(610) + " " + Num(shown) + " " + L(kTextOf) + " " + total + " (" +
        Percent(shown, lineTotal) + ")<BR>";
  }
  if (specs->Frames) {
    struct Link {
      bool on;
      long start, count, status, text;
    };
    // First, next, previous and last, each with its condition. With start 101, show 100, 350 rows
    // and 200 walked, first leads to 1, next to 201 and last to 251. Previous is off, as it would
    // also lead to 1. From start 201 next covers the remaining 50 rows from 301, and last is off,
    // because it is offered only when it begins beyond the next page.
    const Link links[] = {
        {start != 1, 1, std::min(show, pagingTotal), 157, 329},
        {walked != pagingTotal, start + show, std::min(show, pagingTotal - walked), 163, 461},
        {start > show + 1, start - show, show, 168, 568},
        {start < pagingTotal - 2 * show + 1, pagingTotal - show + 1, show, 162, 390},
    };
    // Tracks whether a link has been written, so the separator stands between links only,
    // whichever of them are switched off.
    bool first = true;
    for (const Link& l : links) {
      if (!l.on) continue;
      if (!first) s += " - ";
      first = false;
      s += PagingLink(viewer, options, kind, category, summary, unitText, l.start, show, l.count, l.status, l.text,
                      lineTotal, pagingTotal);
    }
  }
  // With no totals line and no links the table cell still gets a blank, so it is not empty.
  if (s.empty()) s = "&nbsp;";
  // The whole buffer is cleared, not just the part used, and the copy is then bounded by the same
  // 10000. Callers' buffers and both numbers have to change together.
  std::memset(out, 0, 10000);
  BoundedCopy(out, 10000, s.c_str());
}

// The entry points of the Parts' names.

void AdminCreateBandwidthHTML(int reportType, ReportSpecs* specs, DBAdminResult* result, long start, long show,
                              const char* category, ProgramOptions* options, AdminReportOptions* settings,
                              long reportCount, long totalMB, long totalBytes) {
  // The pair is megabytes, then bytes, as Measure expects for the bandwidth shape.
  RenderRankedHTML(kBandwidthKind, reportType, specs, result, start, show, category, options, settings,
                   reportCount, {totalMB, totalBytes});
}

// Defines an entry point for a kind with one plain count. The second total is 0 because Measure
// reads only the first for such kinds.
#define VS_COUNT_HTML(Name, Kind)                                                                                 \
  void Name(int reportType, ReportSpecs* specs, DBAdminResult* result, long start, long show,                    \
            const char* category, ProgramOptions* options, AdminReportOptions* settings, long reportCount,       \
            long total) {                                                                                         \
    RenderRankedHTML(Kind, reportType, specs, result, start, show, category, options, settings, reportCount,     \
                     {total, 0});                                                                                 \
  }
VS_COUNT_HTML(AdminCreateHitHTML, kHitKind)
VS_COUNT_HTML(AdminCreateViewHTML, kViewKind)
VS_COUNT_HTML(AdminCreateSessionHTML, kSessionKind)
#undef VS_COUNT_HTML

void AdminCreateVisitHTML(ReportSpecs* specs, DBAdminResult* result, long start, long show, const char* category,
                          ProgramOptions* options, AdminReportOptions* settings, long reportCount, long total) {
  // Visits have no report type argument, so the web type is fixed here; it decides which help page
  // is linked.
  RenderRankedHTML(kVisitKind, kSiteWebReport, specs, result, start, show, category, options, settings, reportCount,
                   {total, 0});
}

void AdminCreateDownloadHTML(ReportSpecs* specs, DBAdminResult* result, long start, long show,
                             const char* category, ProgramOptions* options, AdminReportOptions* settings,
                             long reportCount, long total) {
  // Downloads are tied to the FTP type in the same way.
  RenderRankedHTML(kDownloadKind, kSiteFTPReport, specs, result, start, show, category, options, settings, reportCount,
                   {total, 0});
}

void AdminCreateWebBrowserHTML(ReportSpecs* specs, DBAdminResult* result, long start, long show,
                               const char* category, ProgramOptions* options, AdminReportOptions* settings,
                               long nameCount, long visitsTotal, long viewsTotal) {
  // Visits go first and views second, the order in which the name-ranked branches read a and b.
  RenderRankedHTML(kBrowserKind, kSiteWebReport, specs, result, start, show, category, options, settings, nameCount,
                   {visitsTotal, viewsTotal});
}

void AdminCreateWebPlatformHTML(ReportSpecs* specs, DBAdminResult* result, long start, long show,
                                const char* category, ProgramOptions* options, AdminReportOptions* settings,
                                long nameCount, long visitsTotal, long viewsTotal) {
  RenderRankedHTML(kPlatformKind, kSiteWebReport, specs, result, start, show, category, options, settings, nameCount,
                   {visitsTotal, viewsTotal});
}

void AdminExportBandwidthCSV(ReportSpecs* specs, DBAdminResult* result, const char* category,
                             ProgramOptions* options, long totalMB, long totalBytes) {
  ExportRankedCSV(kBandwidthKind, specs, result, category, options, {totalMB, totalBytes});
}

// The CSV counterpart takes no start, show or row count, as the export always covers the list from
// rank 1.
#define VS_COUNT_CSV(Name, Kind)                                                                              \
  void Name(ReportSpecs* specs, DBAdminResult* result, const char* category, ProgramOptions* options,        \
            long total) {                                                                                     \
    ExportRankedCSV(Kind, specs, result, category, options, {total, 0});                                      \
  }
VS_COUNT_CSV(AdminExportHitsCSV, kHitKind)
VS_COUNT_CSV(AdminExportViewsCSV, kViewKind)
VS_COUNT_CSV(AdminExportVisitsCSV, kVisitKind)
VS_COUNT_CSV(AdminExportSessionsCSV, kSessionKind)
VS_COUNT_CSV(AdminExportDownloadsCSV, kDownloadKind)
#undef VS_COUNT_CSV

void AdminExportWebBrowserCSV(ReportSpecs* specs, DBAdminResult* result, const char* category,
                              ProgramOptions* options, long visitsTotal, long viewsTotal) {
  // Even though views come before visits in the exported columns, the totals are given with visits
  // first.
  ExportRankedCSV(kBrowserKind, specs, result, category, options, {visitsTotal, viewsTotal});
}

void AdminExportWebPlatformCSV(ReportSpecs* specs, DBAdminResult* result, const char* category,
                               ProgramOptions* options, long visitsTotal, long viewsTotal) {
  ExportRankedCSV(kPlatformKind, specs, result, category, options, {visitsTotal, viewsTotal});
}

void AdminCreateBandwidthRTF(ReportSpecs* specs, DBAdminResult* result, long start, const char* category,
                             AdminReportOptions* settings, long reportCount, long totalMB, long totalBytes) {
  CreateRankedRTF(kBandwidthKind, specs, result, start, category, settings, reportCount, {totalMB, totalBytes});
}

// The RTF counterpart does need the row count, for the totals line that states how many of the
// rows are listed.
#define VS_COUNT_RTF(Name, Kind)                                                                              \
  void Name(ReportSpecs* specs, DBAdminResult* result, long start, const char* category,                     \
            AdminReportOptions* settings, long reportCount, long total) {                                     \
    CreateRankedRTF(Kind, specs, result, start, category, settings, reportCount, {total, 0});                 \
  }
VS_COUNT_RTF(AdminCreateHitRTF, kHitKind)
VS_COUNT_RTF(AdminCreateViewRTF, kViewKind)
VS_COUNT_RTF(AdminCreateVisitRTF, kVisitKind)
VS_COUNT_RTF(AdminCreateSessionRTF, kSessionKind)
VS_COUNT_RTF(AdminCreateDownloadRTF, kDownloadKind)
#undef VS_COUNT_RTF

void AdminCreateWebBrowserRTF(ReportSpecs* specs, DBAdminResult* result, long start, const char* category,
                              AdminReportOptions* settings, long nameCount, long visitsTotal, long viewsTotal) {
  // The number of names, not the visits total, is the count here; it is the whole that the listed
  // rows are compared with.
  CreateRankedRTF(kBrowserKind, specs, result, start, category, settings, nameCount, {visitsTotal, viewsTotal});
}

void AdminCreateWebPlatformRTF(ReportSpecs* specs, DBAdminResult* result, long start, const char* category,
                               AdminReportOptions* settings, long nameCount, long visitsTotal, long viewsTotal) {
  CreateRankedRTF(kPlatformKind, specs, result, start, category, settings, nameCount, {visitsTotal, viewsTotal});
}

// What viewing and exporting call with a kind found in the tables.
namespace siterender {

// Opens the file-local renderer to callers that have looked up a kind themselves. They must pass a
// and b in the order the kind's shape calls for: megabytes and bytes, visits and views, or the
// total and a value that is not read.
void RankedHTML(const RankedKind& kind, int reportType, ReportSpecs* specs, DBAdminResult* result, long start,
                long show, const char* category, ProgramOptions* options, AdminReportOptions* settings,
                long count, long a, long b) {
  RenderRankedHTML(kind, reportType, specs, result, start, show, category, options, settings, count, {a, b});
}

void RankedRTF(const RankedKind& kind, ReportSpecs* specs, DBAdminResult* result, long start,
               const char* category, AdminReportOptions* settings, long count, long a, long b) {
  CreateRankedRTF(kind, specs, result, start, category, settings, count, {a, b});
}

void RankedCSV(const RankedKind& kind, ReportSpecs* specs, DBAdminResult* result, const char* category,
               ProgramOptions* options, long a, long b) {
  // The same order of a and b applies as for the HTML page; the kind's shape decides whether b is
  // used.
  ExportRankedCSV(kind, specs, result, category, options, {a, b});
}

}  // namespace siterender
