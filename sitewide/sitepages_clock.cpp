// The day-of-week and time-of-day pages of site-wide reports: one routine
// for both shapes (7 days, 24 hours) and the three kinds' measures.
#include <string>

#include "install/config.h"
#include "install/langids.h"
#include "sitewide/sitepages.h"
#include "sitewide/siterender.h"
#include "sitewide/siteresult.h"
#include "sitewide/sitesettings.h"
#include "sitewide/reportspecs.h"
#include "util/dates.h"
#include "util/escape.h"
#include "util/helpers.h"

using namespace siterender;

namespace {

// The label is held unescaped, because the HTML page, the CSV and the RTF page each apply their
// own escaping when they write it.
struct ClockRow {
  std::string label;
  long first, second;  // Count4, Count1
};

// The row number is 1-based for both shapes. Hours are passed on as i - 1, so row 1 is hour 0 and
// row 24 is hour 23, while days pass 1 to 7 unchanged. The row count alone selects the hour form,
// so a shape with 24 rows is always treated as hours.
std::string RowLabel(const ClockShape& shape, int i) {
  // The buffer starts as an empty string, so the label is well defined even if the helper writes
  // nothing into it.
  char buffer[1100] = "";
  if (shape.rows == 24)
    GetPrintHour(i - 1, buffer);
  else
    GetPrintDayOfWeek(i, buffer);
  return buffer;
}

// The row number as text is the lookup key within the period, so hour 0 is read under "1" and hour
// 23 under "24". A row comes back for every number, even without a result, which keeps the table
// at its full 7 or 24 lines.
ClockRow ReadRow(const ClockShape& shape, DBAdminResult* result, const char* category, int i) {
  AdminTally tally;
  if (result) result->GetResultKey(category, std::to_string(i).c_str(), &tally);
  return {RowLabel(shape, i), tally.Count4, tally.Count1};
}

// The sum is what the listed rows add up to and the total is the whole the caller supplied. With
// 50 and 200 the text reads label, 50, the "of" word, 200, then the percentage of 50 in 200 in
// parentheses.
std::string TotalsText(long label, long sum, long total) {
  return L(label) + " " + Num(sum) + " " + L(kTextOf) + " " + Num(total) + " (" + Percent(sum, total) + ")";
}

// The short hour of a time graph's axis: 12, 1 ... 11 twice.
std::string ShortHour(int h) {
  // The argument is the 1-based row, not the hour. Rows 1 and 13 are midnight and noon and give
  // 12; row 12 gives 11, row 14 gives 1 and row 24 gives 11.
  if (h == 1 || h == 13) return "12";
  return Num(h <= 12 ? h - 1 : h - 13);
}

// Builds the parameters of one dataset. The prefix must be the one the points were built with,
// since the points are appended as they are. One text serves as both the dataset title and the y
// axis title.
std::string GraphSet(const ClockShape& shape, const char* prefix, long titleId, const std::string& points) {
  std::string p = prefix;
  std::string s = Param(p + "graphtitle", L(shape.graphTitle)) + Param(p + "datasettitle", L(titleId)) +
                  Param(p + "xaxis", L(shape.xAxis)) + Param(p + "yaxis", L(titleId));
  // The short hour labels repeat after twelve rows, so hour graphs get a two-part legend. Its
  // entries 1 and 2 pair with the "_group" value each point carries.
  if (shape.rows == 24)
    s += Param(p + "alternatelegend", "on") + Param(p + "alternatelegend_1", L(32)) +
         Param(p + "alternatelegend_2", L(566));
  return s + points;
}

}  // namespace

namespace siterender {

// Writes the page first, then its graph and CSV data. A single pass over the rows fills the table,
// both graph sets and the CSV, so the three show the same figures. The total of the second measure
// comes before that of the first; both are long, so the compiler will not notice swapped
// arguments.
void ClockHTML(const ClockShape& shape, const ClockMeasures& m, ReportSpecs* specs, DBAdminResult* result,
               const char* category, ProgramOptions* options, AdminReportOptions* settings, long secondTotal,
               long firstTotal) {
  const std::string base = ViewerURL(options, settings) + "?base=export&type=" + shape.exportType;
  const std::string cat = "&category=" + UrlEncode(category ? category : "");
  // Format 1 asks the viewer for HTML and format 2 for RTF. No start or show is sent, because
  // these pages are never split into parts.
  const std::string html = base + "&format=1" + cat, rtf = base + "&format=2" + cat;
  const std::string help = std::string("hlpo") + m.helpLetter + shape.helpSuffix + ".html";

  PageFile file(specs->PagePath);
  if (!file.ok()) return;
  // The links for the part shown and for the whole list are the same here, so each address is
  // passed twice. The ranked pages pass two different ones.
  std::string s = PageHead(specs, options, settings, specs->GraphURL, specs->CSVURL, specs->CSVURL, html, html, rtf,
                           rtf, help);
  s += PageHeadings(settings, shape.heading, category);
  s += "    <CENTER><TABLE BORDER=1 WIDTH=\"75%\" CELLPADDING=5 CELLSPACING=0>\n";
  s += "        <TR BGCOLOR=\"#CCCCCC\"> <TH ALIGN=CENTER>" + L(shape.firstColumn) + "</TH> <TH ALIGN=CENTER>" +
       L(m.firstColumn) + "</TH> <TH ALIGN=CENTER>" + L(m.secondColumn) + "</TH> </TR>\n";
  const std::string lineEnd = options->LineEnd;
  std::string set1, set2, csv;
  long sum1 = 0, sum2 = 0;
  // Counting starts at 1 because the same number is the lookup key, the label index and the graph
  // point number.
  for (int i = 1; i <= shape.rows; ++i) {
    ClockRow r = ReadRow(shape, result, category, i);
    sum1 += r.first;
    sum2 += r.second;
    // Percentages are taken of the totals passed in, not of the running sums, which are still
    // incomplete at this point.
    const std::string pct1 = Percent(r.first, firstTotal), pct2 = Percent(r.second, secondTotal);
    s += "        <TR" + std::string(i % 2 ? " BGCOLOR=\"#EEEEEE\"" : "") + "> <TD ALIGN=LEFT>" +
         HtmlEscape(r.label.c_str()) + "</TD>";
    s += "<TD ALIGN=RIGHT>" + Num(r.first) + " (" + pct1 + ")</TD> ";
    s += "<TD ALIGN=RIGHT>" + Num(r.second) + " (" + pct2 + ")</TD> </TR>\n";
    const std::string n = Num(i);
    // Row 3 with prefix "1_" yields the parameters 1_3 and 1_3_label, and on an hour graph also
    // 1_3_short with 2 and 1_3_group with 1. Rows 13 to 24 fall in group 2.
    auto point = [&](const char* prefix, long value) {
      std::string p = std::string(prefix) + n;
      std::string text = Param(p, Num(value)) + Param(p + "_label", r.label);
      if (shape.rows == 24) text += Param(p + "_short", ShortHour(i)) + Param(p + "_group", i <= 12 ? "1" : "2");
      return text;
    };
    set1 += point("1_", r.first);
    set2 += point("2_", r.second);
    // The five fields follow the order of the header built after the loop; a change to one must be
    // made to both.
    csv += CSVField(r.label) + "," + CSVField(Num(r.first)) + "," + CSVField(pct1) + "," + CSVField(Num(r.second)) +
           "," + CSVField(pct2) + lineEnd;
  }
  s += "        <TR BGCOLOR=\"#CCCCCC\"> <TH ALIGN=CENTER COLSPAN=3>" + TotalsText(m.firstTotalsLabel, sum1, firstTotal) +
       "<BR>" + TotalsText(m.secondTotalsLabel, sum2, secondTotal) + "</TH> </TR>\n";
  s += "    </TABLE></CENTER>\n";
  s += PageTail(specs, options);
  file.Put(s);
  // Without a committed page the graph and CSV data are not written either.
  if (!file.Commit()) return;

  std::string graph = Param("datasets", "2");
  if (shape.rows == 24) graph += Param("shiftaxis", "yes");
  graph += Param("defaultdataset", "2") + Param("defaultgraphtype", "bar3d") + "\n";
  // The points were gathered under "1_" and "2_", so the sets must be wrapped with the same
  // prefixes in the same order.
  graph += GraphSet(shape, "1_", m.firstGraph, set1) + "\n" + GraphSet(shape, "2_", m.secondGraph, set2);
  std::string header = CSVField(L(shape.csvFirstColumn)) + "," + CSVField(L(m.firstColumn)) + "," +
                       CSVField(L(m.firstCSVPercent)) + "," + CSVField(L(m.secondColumn)) + "," +
                       CSVField(L(m.secondCSVPercent)) + lineEnd;
  WriteGraphAndCSV(specs, options, graph, header + csv);
}

// Reads the rows afresh and writes the page only; there is no graph or CSV data with it. The
// totals come in the same second-then-first order as for the HTML page.
void ClockRTF(const ClockShape& shape, const ClockMeasures& m, ReportSpecs* specs, DBAdminResult* result,
              const char* category, AdminReportOptions* settings, long secondTotal, long firstTotal) {
  PageFile file(specs->PagePath);
  if (!file.ok()) return;
  std::string s = RTFStart(settings, shape.heading, category);
  // One position is given for each of the three cells. The body rows repeat the same three, which
  // keeps the columns aligned under their headings.
  s += RTFRowDef(405, true) + RTFCells({2840, 5320, 7620}, true);
  s += "\\pard\\s2\\qc\\sb60\\sa60\\keepn\\widctlpar\\intbl\\outlinelevel1\\adjustright {\\b\\fs24 " +
       RTF(L(shape.firstColumn)) + "\\cell " + RTF(L(m.firstColumn)) + "\\cell " + RTF(L(m.secondColumn)) +
       "\\cell } {\\row }\n";
  s += RTFRowDef(490, true) + RTFCells({2840, 5320, 7620}, false);
  long sum1 = 0, sum2 = 0;
  for (int i = 1; i <= shape.rows; ++i) {
    ClockRow r = ReadRow(shape, result, category, i);
    sum1 += r.first;
    sum2 += r.second;
    s += RTFCell(RTF(r.label), false) + "\n";
    s += RTFCell(Num(r.first) + " (" + Percent(r.first, firstTotal) + ")", true);
    s += RTFCell(Num(r.second) + " (" + Percent(r.second, secondTotal) + ")", true);
    s += " {\\row }\n";
  }
  // The totals row has a single cell ending at 7620, the last column's position, so it spans the
  // whole table.
  s += RTFRowDef(678, true) + RTFCells({7620}, true);
  // The first totals line ends in a paragraph mark and only the second closes the cell, so both
  // stand in the one cell the row defines.
  s += "\\pard \\qc\\sb60\\widctlpar\\intbl\\adjustright {\\b\\fs24 " +
       RTF(TotalsText(m.firstTotalsLabel, sum1, firstTotal)) + "\\par }\n";
  s += "\\pard \\qc\\sa0\\widctlpar\\intbl\\adjustright {\\b\\fs24 " +
       RTF(TotalsText(m.secondTotalsLabel, sum2, secondTotal)) + "\\cell } {\\row }\n";
  s += RTFEnd();
  file.Put(s);
  file.Commit();
}

}  // namespace siterender

// Each use defines two functions, so Kind must be the middle part of names like
// AdminCreateWebTimeHTML and AdminCreateWebTimeRTF. The totals are handed on in the order they
// arrive, second before first.
#define VS_CLOCK(Kind, Shape, Measures)                                                                          \
  void AdminCreate##Kind##HTML(ReportSpecs* specs, DBAdminResult* result, const char* category,                 \
                               ProgramOptions* options, AdminReportOptions* settings, long secondTotal,         \
                               long firstTotal) {                                                                \
    ClockHTML(Shape, Measures, specs, result, category, options, settings, secondTotal, firstTotal);             \
  }                                                                                                              \
  void AdminCreate##Kind##RTF(ReportSpecs* specs, DBAdminResult* result, const char* category,                  \
                              AdminReportOptions* settings, long secondTotal, long firstTotal) {                 \
    ClockRTF(Shape, Measures, specs, result, category, settings, secondTotal, firstTotal);                       \
  }
VS_CLOCK(WebDayOfWeek, kDayOfWeekShape, kWebClock)
VS_CLOCK(ProxyDayOfWeek, kDayOfWeekShape, kProxyClock)
VS_CLOCK(FTPDayOfWeek, kDayOfWeekShape, kFTPClock)
VS_CLOCK(WebTime, kTimeShape, kWebClock)
VS_CLOCK(ProxyTime, kTimeShape, kProxyClock)
VS_CLOCK(FTPTime, kTimeShape, kFTPClock)
#undef VS_CLOCK
