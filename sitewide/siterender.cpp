/*
 * Builds the HTML, graph, CSV and RTF text of site-wide reports and writes the page files.
 * pSiteKind turns a report type into a table entry whose ranked kinds, clock measures and top
 * pages steer the renderers. An HTML page is joined in the order PageHead, PageHeadings, body,
 * PageTail; an RTF export runs from RTFStart through row definitions and cells to RTFEnd. The
 * pieces share one changeable value, the tally note, so SetTallyNote has to run before the text
 * that shows it is built. Finished text goes through a PageFile, which replaces the old page on
 * Commit.
 */
#include "sitewide/siterender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <vector>

#include "install/config.h"
#include "install/reportkinds.h"
#include "install/vsr.h"
#include "options/pages.h"
#include "options/pagetext.h"
#include "sitewide/sitesettings.h"
#include "sitewide/reportspecs.h"
#include "util/dates.h"
#include "util/escape.h"
#include "util/helpers.h"

namespace siterender {

// word, help pages (web, proxy, FTP), heading, name column, measure column,
// label, unit, totals label, 610 after it, graph title, data set, x, y,
// shape, count row, total row.
const RankedKind kBandwidthKind = {
    "bandwidth", {"hlpowbandwidth.html", "hlpopbandwidth.html", "hlpofbandwidth.html"},
    62, 969, 451, 971, 972, 451, true, 61, 60, 969, 451, RankedKind::kBandwidth, "BandwidthSites", "Bandwidth"};
const RankedKind kHitKind = {
    "hit", {"hlpowhit.html", "hlpophit.html", "hlpofhit.html"},
    352, 969, 350, 971, 972, 350, true, 351, 350, 969, 350, RankedKind::kCount, "HitSites", "Hit"};
const RankedKind kViewKind = {
    "view", {"hlpowview.html", "hlpopview.html", "hlpofview.html"},
    772, 969, 766, 971, 972, 620, false, 770, 766, 969, 766, RankedKind::kCount, "ViewSites", "View"};
const RankedKind kVisitKind = {
    "visit", {"hlpowvisit.html", nullptr, nullptr},
    786, 969, 776, 971, 972, 621, false, 20, 776, 969, 776, RankedKind::kCount, "VisitSites", "Visit"};
const RankedKind kSessionKind = {
    "session", {"hlpowsession.html", "hlpopsession.html", "hlpofsession.html"},
    660, 969, 650, 971, 972, 618, false, 19, 650, 969, 650, RankedKind::kCount, "SessionSites", "Session"};
// The one help page stands in the first slot, because a null slot falls back to that one.
const RankedKind kDownloadKind = {
    "download", {"hlpofdownload.html", nullptr, nullptr},
    859, 969, 851, 971, 972, 863, false, 880, 851, 969, 851, RankedKind::kCount, "DownloadSites", "Download"};
// A kind of shape kNames ranks names rather than reports: its measure column and totals label stay
// 0 and it has no total row, just a count row.
const RankedKind kBrowserKind = {
    "browser", {"hlpowbrowser.html", nullptr, nullptr},
    70, 63, 0, 65, 66, 0, false, 68, 480, 63, 480, RankedKind::kNames, "Browser", nullptr};
const RankedKind kPlatformKind = {
    "platform", {"hlpowplatform.html", nullptr, nullptr},
    565, 560, 0, 561, 562, 0, false, 563, 480, 560, 480, RankedKind::kNames, "Platform", nullptr};

// help letter, first and second column, their totals labels, graph sets,
// CSV percentage headings, total rows.
const ClockMeasures kWebClock = {'w', 766, 776, 620, 621, 480, 481, 558, 559, "View", "Visit"};
// The total row words must match those of the ranked kinds: "View" and "Session" here are the
// totalRow of kViewKind and kSessionKind.
const ClockMeasures kProxyClock = {'p', 766, 650, 620, 618, 480, 474, 558, 556, "View", "Session"};
const ClockMeasures kFTPClock = {'f', 851, 650, 863, 618, 864, 474, 866, 556, "Download", "Session"};

// The five ids after the row count are page heading, first column, first column in the CSV, graph
// title and x axis. The day shape heads its CSV column differently from its page (192 against
// 191); the time shape uses 363 for both.
const ClockShape kDayOfWeekShape = {"dayofweek", "dow", 7, 198, 191, 192, 194, 191};
const ClockShape kTimeShape = {"time", "time", 24, 722, 363, 363, 721, 720};

namespace {

// The closing null ends the walk in pRankedKind, which has no count to go by, so a new kind goes
// in before it.
const RankedKind* const kWebRanked[] = {&kBandwidthKind, &kHitKind,     &kViewKind, &kVisitKind,
                                        &kBrowserKind,   &kPlatformKind, nullptr};
const RankedKind* const kProxyRanked[] = {&kBandwidthKind, &kHitKind, &kViewKind, &kSessionKind, nullptr};
const RankedKind* const kFTPRanked[] = {&kBandwidthKind, &kDownloadKind, &kSessionKind, nullptr};

// The day and time pages appear here but not in the ranked lists, so pRankedKind answers null for
// "dow" and "time".
const SiteKind::TopPage kWebTop[] = {{"browser", 70}, {"dow", 198},  {"hit", 352},  {"platform", 565},
                                     {"time", 722},   {"view", 772}, {"visit", 786}};
const SiteKind::TopPage kProxyTop[] = {{"dow", 198}, {"hit", 352}, {"session", 660}, {"time", 722}, {"view", 772}};
const SiteKind::TopPage kFTPTop[] = {{"dow", 198}, {"download", 859}, {"session", 660}, {"time", 722}};

// The last number of a row is the length of its top-page array (7, 5 and 4) and has to change
// together with that array.
const SiteKind kSiteKinds[] = {
    {kSiteWebReport, kWebRanked, &kWebClock, kWebTop, 7},
    {kSiteProxyReport, kProxyRanked, &kProxyClock, kProxyTop, 5},
    {kSiteFTPReport, kFTPRanked, &kFTPClock, kFTPTop, 4},
};

}  // namespace

const SiteKind* pSiteKind(int reportType) {
  for (const SiteKind& k : kSiteKinds)
    if (k.reportType == reportType) return &k;
  return nullptr;
}

// The search stays within the given kind's list, so "download" is found for FTP but gives null for
// web and proxy.
const RankedKind* pRankedKind(const SiteKind& kind, const char* word) {
  if (!word) return nullptr;
  for (const RankedKind* const* r = kind.ranked; *r; ++r)
    if (std::strcmp((*r)->word, word) == 0) return *r;
  return nullptr;
}



std::string Fixed1(double value) {
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  return std::string(buffer, r.ptr);
}

// Reading stops at the first character that does not belong to the number, so "12abc" gives 12.
// Leading blanks or a plus sign are not skipped and give 0, as does a number out of range.
double ParseNumber(const std::string& text) {
  double value = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() ? value : 0;
}

// A part of 1 in a whole of 8 gives "12.5%". The zero test comes first because the division would
// otherwise yield infinity or not-a-number.
std::string Percent(double part, double whole) {
  if (whole == 0) return "0.0%";
  return Fixed1(part / whole * 100.0) + "%";
}

std::string PrintMB(long mb, long bytes) {
  char buffer[100];
  GetPrintMB(mb, bytes, buffer, sizeof buffer);
  return buffer;
}

// The comparison is strict, so exactly one megabyte stays in bytes: 2 MB and 2097152 bytes become
// 3 MB and 1048576 bytes, while 2097153 bytes become 4 MB and 1 byte.
void CarryBytes(long& mb, long& bytes) {
  while (bytes > 1048576) {
    ++mb;
    bytes -= 1048576;
  }
}

namespace {

// How far the blanks at the start of a cell reach that a spreadsheet passes
// over before it looks for a formula: blanks, tabs, line ends, vertical
// tabs, form feeds and the no-break space (0xA0 of the single-byte sets,
// C2 A0 in UTF-8).
size_t LeadingBlanks(const std::string& text) {
  // Ends as the index of the first character that is not a blank, or the text's size when there is
  // none. A tab, C2 A0 and "=" move it from 0 to 1 to 3; a C2 without A0 after it stops the walk.
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0xA0)
      ++i;
    else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0)
      i += 2;
    else
      break;
  }
  return i;
}

}  // namespace

std::string CSVField(const std::string& text) {
  std::string out = "\"";
  size_t first = LeadingBlanks(text);
  // The size test keeps an empty or all-blank text from being indexed past its end. A blank
  // followed by =1 comes out as "' =1", the apostrophe standing before the blank.
  if (first < text.size() && std::strchr("=+-@", text[first])) out += '\'';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string CategoryHeading(const char* category) {
  char buffer[1100] = "";
  GetCategoryHeading(buffer, category);
  return buffer;
}

std::string CharSetHeader() { return HTMLCharSetHeader(); }

// Nothing is put between the two parts, so CGIURL has to end with its own slash.
std::string ViewerURL(ProgramOptions* options, AdminReportOptions* settings) {
  return std::string(settings->Paths.CGIURL) + "vscgi." + options->CGIExt;
}

namespace {
// Holds the note unescaped, because each format escapes it in its own way: H for HTML, CSVField
// for CSV and RTF for RTF. It lasts for the whole process until it is replaced.
std::string gTallyNote;

// The note as a paragraph of an HTML page, under its headings.
std::string NoteParagraph() {
  return gTallyNote.empty() ? "" : "    <P ALIGN=CENTER CLASS=\"leftout\"><B>" + H(gTallyNote) + "</B></P>\n";
}
}  // namespace

namespace {


// Graph page of one or two data sets, shared with the day and hour pages.
std::string GraphPage(ProgramOptions* options, const std::string& params) {
  // The params go in as they are, since Param has already escaped the values; they must stay
  // inside the APPLET element.
  std::string s = "<HTML>\n<HEAD>\n" + CharSetHeader();
  s += "<TITLE>" + L(345) + "</TITLE>\n</HEAD>\n<BODY BGCOLOR=\"#FFFFFF\">\n";
  s += NoteParagraph();
  s += "    <P><CENTER><APPLET CODEBASE=\"" + H(options->HTMLURL) +
       "java/\" ARCHIVE=\"zarngraph.zip\" CODE=\"ZarnGraph.class\" WIDTH=540 HEIGHT=400>\n";
  s += "        <PARAM NAME=\"cabbase\" VALUE=\"zarngraph.cab\">\n";
  s += params;
  s += "\n    </APPLET></CENTER></P>\n";
  // The applet's stand-in for browsers without Java: draws the parameters.
  s += "<SCRIPT SRC=\"" + H(options->HTMLURL) + "java/zarngraph.js\"></SCRIPT>\n";
  s += "</BODY>\n</HTML>\n";
  return s;
}

}  // namespace


std::string Param(const std::string& name, const std::string& value) {
  return "        <PARAM NAME=\"" + name + "\" VALUE=\"" + H(value) + "\">\n";
}

void WriteGraphAndCSV(ReportSpecs* specs, ProgramOptions* options, const std::string& graphParams,
                      const std::string& csv) {
  // Graph and CSV are independent: either, both or neither may be asked for. The note row is added
  // here, so the csv passed in must not hold it already.
  if (specs->Graph) {
    PageFile graph(specs->GraphPath);
    graph.Put(GraphPage(options, graphParams));
    graph.Commit();
  }
  if (specs->CSV) {
    PageFile file(specs->CSVPath);
    file.Put(csv + CSVNoteRow(options->LineEnd));
    file.Commit();
  }
}

std::string PageHead(ReportSpecs* specs, ProgramOptions* options, AdminReportOptions* settings,
                     const std::string& graph, const std::string& csv, const std::string& allCSV,
                     const std::string& html, const std::string& allHTML, const std::string& rtf,
                     const std::string& allRTF, const std::string& help) {
  // An export opens in a window of its own: the report's title names it.
  if (!specs->Frames)
    return "<HTML>\n<HEAD>\n" + CharSetHeader() + "<TITLE>" + H(settings ? settings->Organization : "") +
           "</TITLE>\n</HEAD>\n<BODY BGCOLOR=\"#FFFFFF\">\n";
  // The vector starts zeroed, so head reads as an empty string if nothing is written to it. This
  // branch uses settings without a test, so it may be null just for a page outside the frameset.
  std::vector<char> head(20000);
  CreateButtonJavaScript(head.data(), head.size(), options, &settings->Paths, graph.c_str(), csv.c_str(),
                         allCSV.c_str(), html.c_str(), allHTML.c_str(), rtf.c_str(), allRTF.c_str(), help.c_str());
  std::string s = "<HTML>\n" + std::string(head.data()) + "\n";
  s += "<BODY BGCOLOR=\"#FFFFFF\" onLoad=\"LoadPage();\">\n";
  // The table cell opened here stays open around the page body; PageTail closes it under the same
  // Frames flag, so the flag must not change in between.
  s += "<TABLE BORDER=0 WIDTH=\"100%\" HEIGHT=\"98%\" CELLPADDING=0 CELLSPACING=0><TR><TD VALIGN=\"TOP\">\n";
  return s;
}

void SetTallyNote(const char* note) { gTallyNote = note ? note : ""; }

std::string CSVNoteRow(const std::string& lineEnd) {
  return gTallyNote.empty() ? "" : CSVField(gTallyNote) + lineEnd;
}

std::string PageHeadings(AdminReportOptions* settings, long heading, const char* category) {
  std::string s = "    <P ALIGN=CENTER><B>\n";
  s += "        <FONT SIZE=\"+2\">" + H(settings->Organization) + "</FONT><BR>\n";
  s += "        <FONT SIZE=\"+2\">" + L(heading) + "</FONT><BR>\n";
  s += "        <FONT SIZE=\"+1\">" + H(CategoryHeading(category)) + "</FONT>\n";
  s += "    </B></P>\n";
  s += NoteParagraph();
  return s;
}

// Without frames there is no table to close, and just the body and document end are written.
std::string PageTail(ReportSpecs* specs, ProgramOptions* options) {
  std::string s;
  if (specs->Frames) {
    s += "</TD></TR><TR><TD VALIGN=\"BOTTOM\">\n";
    s += Footer(options);
    s += "</TD></TR></TABLE>\n";
    s += HideLoadingScript();
  }
  return s + "</BODY>\n</HTML>\n";
}

std::string RTFStart(AdminReportOptions* settings, long heading, const char* category) {
  std::vector<char> header(5000);
  GetRTFHeader(header.data(), static_cast<int>(header.size()));
  std::string s = header.data();
  s += "\\pard\\plain \\s15\\qc \\b\\fs40 {" + RTF(settings->Organization) + " \\par }\n";
  s += "\\pard\\plain \\s15\\qc \\b\\fs40 {" + RTF(L(heading)) + " \\par }\n";
  s += "\\pard\\plain \\s1\\qc \\b\\fs32 {" + RTF(CategoryHeading(category)) + " \\par }\n";
  if (!gTallyNote.empty()) s += "\\pard\\plain \\qc \\b\\fs24 {" + RTF(gTallyNote) + " \\par }\n";
  s += "\\pard\\plain \\fs20 {\\par \\par }\n";
  return s;
}

// RTF wants a row's definition before its contents, so this comes first, then RTFCells, then one
// RTFCell for each edge.
std::string RTFRowDef(int height, bool centred) {
  std::string s = "\\trowd ";
  if (centred) s += "\\trqc";
  s += "\\trgaph70\\trrh" + std::to_string(height);
  s += "\\trbrdrt\\brdrs\\brdrw15\\brdrcf1 \\trbrdrl\\brdrs\\brdrw15\\brdrcf1 \\trbrdrb\\brdrs\\brdrw15\\brdrcf1 "
       "\\trbrdrr\\brdrs\\brdrw15\\brdrcf1 \\trbrdrh\\brdrs\\brdrw15\\brdrcf1 \\trbrdrv\\brdrs\\brdrw15\\brdrcf1\n";
  return s;
}

std::string RTFCells(std::initializer_list<int> edges, bool shaded) {
  std::string s;
  // An edge is the right border measured from the row's start, not a width, so edges must rise:
  // 2000 and 5000 make cells 2000 and 3000 wide.
  for (int edge : edges) {
    s += "\\clvertalt\\clbrdrt\\brdrs\\brdrw15\\brdrcf1 \\clbrdrb\\brdrs\\brdrw15\\brdrcf1 "
         "\\clbrdrl\\brdrs\\brdrw15\\brdrcf1 \\clbrdrr\\brdrs\\brdrw15\\brdrcf1 \\clcbpat8";
    if (shaded) s += "\\clshdng500";
    s += "\\cltxlrtb \\cellx" + std::to_string(edge) + "\n";
  }
  return s;
}

// The escaping depends on the locale's character set, which is fetched anew on each call.
std::string RTF(const std::string& text) {
  VSLocale locale;
  GetLocale(&locale);
  return RtfEscape(text.c_str(), static_cast<int>(locale.CharacterSet));
}

// The text goes in unescaped, so callers pass plain text through RTF first; braces or backslashes
// would otherwise be read as RTF.
std::string RTFCell(const std::string& text, bool right) {
  return std::string("\\pard ") + (right ? "\\qr" : "") + "\\sb120\\sa120\\widctlpar\\intbl\\adjustright {\\fs24 " +
         text + "\\cell }";
}

// The last brace has no partner in this string: it closes the group that encloses the whole RTF
// document.
const char* RTFEnd() { return "\\pard \\widctlpar\\adjustright {\\par }\n}\n"; }


PageFile::PageFile(const char* path) {
  // With a null or empty path there is no file: ok stays false, Put does nothing and Commit
  // returns false, so callers need no test of their own.
  if (!path || !*path) return;
  file_ = std::make_unique<AtomicFile>(path);
  // A page is written again by the next run: no wait for the disk.
  file_->NotDurable();
}

PageFile::~PageFile() = default;

bool PageFile::ok() const { return file_ && file_->file(); }

void PageFile::Put(const std::string& text) {
  if (ok()) std::fwrite(text.data(), 1, text.size(), file_->file());
}

// A result other than 1 from bCommit counts as failure.
bool PageFile::Commit() { return ok() && file_->bCommit() == 1; }

}  // namespace siterender
