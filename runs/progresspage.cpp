/*
 * Builds the HTML pages shown while reports are being updated: a progress page with a percentage
 * bar, and a page saying that a run did not finish. Both are put together as one string from top
 * to bottom, so the order of the appends is the order of the markup. The progress page reloads
 * itself until the work is done and then sends the browser on to the report.
 * CreateOverallUpdateHTML writes that page to disk; the page for an unfinished run is only
 * returned as text.
 */
#include "runs/progresspage.h"

#include <cstdio>
#include <string>

#include "install/config.h"
#include "install/langids.h"
#include "install/vsr.h"
#include "options/pages.h"
#include "options/pagetext.h"
#include "util/escape.h"
#include "util/safefile.h"

// Without paths the result is a bare file name, which a browser resolves against the current page.
// options is read unchecked and must not be null.
std::string ReportViewerAddress(ProgramOptions* options, ReportPaths* paths) {
  return std::string(paths ? paths->CGIURL : "") + "vscgi." + options->CGIExt;
}

namespace {

// For text placed inside a quoted script string; null becomes an empty string. Text in markup or
// attributes goes through H instead.
std::string JS(const char* text) { return ScriptEscape(text ? text : ""); }

// The script that points the top frame's links at the report's viewer, and
// the start of the page's LoadPage, which calls it.
std::string FixTopLinksScript(ProgramOptions* options, ReportPaths* paths) {
  const std::string viewer = JS(ReportViewerAddress(options, paths).c_str());
  std::string s = "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\n<SCRIPT LANGUAGE=\"JavaScript\">\n"
                  "<!-- Hide code from old browsers\n";
  // While the top frame is still loading, the function calls itself again a second later. The
  // assignments after the test run on each pass, so the links are set again once the frame has
  // loaded.
  s += "    function FixTopLinks()\n    {\n        if ( !parent.rptTop.bLoaded )\n"
       "            setTimeout( 'FixTopLinks()', 1000 );\n";
  s += "        parent.rptTop.sEdit = \"" + viewer + "?base=options\";\n";
  s += "        parent.rptTop.sUpdate = \"" + viewer + "?base=update\";\n";
  // An empty address clears these links while this page is shown.
  for (const char* link : {"sGraph", "sExportCSV", "sExportAllCSV", "sExportHTML", "sExportAllHTML", "sExportRTF",
                           "sExportAllRTF"})
    s += std::string("        parent.rptTop.") + link + " = \"\";\n";
  s += "        parent.rptTop.sHelp = \"hlpindex.html\";\n";
  s += "        parent.rptTop.sLoading = \"" + JS(options->HTMLURL) + "loading.html\";\n";
  s += "        parent.rptTop.sExportChoice = \"" + JS(options->HTMLURL) + "export.html\";\n";
  s += "    }\n\n";
  // LoadPage is left open on purpose: the caller must add "return true;", the closing brace and
  // the end of the script. The test for rptTop skips the link work when the page is shown outside
  // the report's frames.
  s += "    function LoadPage()\n    {\n        if ( parent.rptTop )\n        {\n            FixTopLinks();\n"
       "            self.defaultStatus='';\n        }\n";
  return s;
}

constexpr long kNotFinishedHeading = 1634;
constexpr long kShowReportLink = 1640;

}  // namespace

void CreateOverallUpdateHTML(const char* path, const char* address, ProgramOptions* options, ReportPaths* paths,
                             int refreshSeconds, int hideLoading, int done, int percent, const char* text) {
  if (!path || !*path) return;
  // Written beside its name and renamed over it, so that a reader sees the
  // old page or the new one; the next run writes it again, so no wait for
  // the disk.
  AtomicFile file(path);
  file.NotDurable();
  // If the file cannot be opened the function returns without a word, and the caller is not told.
  if (!file.file()) return;
  const std::string page = OverallUpdatePageText(address, options, paths, refreshSeconds, hideLoading, done, percent, text);
  std::fwrite(page.data(), 1, page.size(), file.file());
  (void)file.bCommit();
}

// why is inserted as it is and so has to be HTML already, while pagesAddress is escaped here.
std::string RunNotFinishedPageText(ProgramOptions* options, ReportPaths* paths, const std::string& why,
                                   const std::string& pagesAddress) {
  std::string s = "<HTML>\n<HEAD>\n" + HTMLCharSetHeader() + FixTopLinksScript(options, paths);
  s += "        return true;\n    }\n\n// Stop hiding code -->\n</SCRIPT></HEAD>\n";
  s += "<BODY BGCOLOR=\"#FFFFFF\" onLoad=\"LoadPage();\">\n";
  s += "    <TABLE WIDTH=\"100%\" HEIGHT=\"100%\" BORDER=0><TR><TD VALIGN=CENTER>\n\n";
  s += "        <P ALIGN=CENTER><B>" + L(kNotFinishedHeading) + "</B></P>\n        <HR NOSHADE WIDTH=\"75%\">\n\n";
  s += "        <P ALIGN=CENTER>" + why + "</P>\n";
  s += "        <P ALIGN=CENTER><A HREF=\"" + H(pagesAddress) + "\">" + L(kShowReportLink) + "</A></P>\n";
  s += "    </TD></TR></TABLE>\n";
  s += HideLoadingScript();
  s += "</BODY>\n</HTML>\n";
  return s;
}

std::string OverallUpdatePageText(const char* address, ProgramOptions* options, ReportPaths* paths,
                                  int refreshSeconds, int hideLoading, int done, int percent, const char* text) {
  std::string s = "<HTML>\n<HEAD>\n" + HTMLCharSetHeader();
  // address has two uses. During the run it is the page to reload after refreshSeconds; once done
  // it is where the parent frame is sent after two seconds, and the refresh tag is left out so
  // that the two do not compete.
  if (!done) {
    s += "<META HTTP-EQUIV=\"REFRESH\" CONTENT=\"" + Num(refreshSeconds) + "; URL=" + H(address) + "\">\n";
    s += FixTopLinksScript(options, paths);
  } else {
    s += "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\n<SCRIPT LANGUAGE=\"JavaScript\">\n"
         "<!-- Hide code from old browsers\n";
    s += "    function FinishReport()\n    {\n        parent.location = \"" + JS(address) +
         "\";\n        return true;\n    }\n\n";
    s += "    function LoadPage()\n    {\n        setTimeout( 'FinishReport()', 2000 );\n";
  }
  // Closes the LoadPage that either branch above left open.
  s += "        return true;\n    }\n\n// Stop hiding code -->\n</SCRIPT></HEAD>\n";
  s += "<BODY BGCOLOR=\"#FFFFFF\" onLoad=\"LoadPage();\">\n";
  s += "    <TABLE WIDTH=\"100%\" HEIGHT=\"100%\" BORDER=0><TR><TD VALIGN=CENTER>\n\n";
  s += "        <P ALIGN=CENTER>" + L(332) + "</P>\n        <HR NOSHADE WIDTH=\"75%\">\n\n";
  s += "        <P><CENTER>" + L(708) + L(kTextLabelJoin) + " " + H(text) +
       "<BR><TABLE BORDER=1 WIDTH=400 CELLSPACING=0 CELLPADDING=0><TR><TD>\n";
  // The value becomes a table width, so it is held to 0 to 100: -5 gives 0 and 130 gives 100.
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  // At 40 the coloured table fills 40% of the 400-wide box, about 160. At 0 an uncoloured cell of
  // full width is drawn, which keeps the empty box at its height.
  if (percent)
    s += "            <TABLE BORDER=0 WIDTH=\"" + Num(percent) +
         "%\" CELLSPACING=0 CELLPADDING=0><TR><TD BGCOLOR=\"#663366\">&nbsp</TD></TR></TABLE>\n";
  else
    s += "            <TABLE BORDER=0 WIDTH=\"100%\" CELLSPACING=0 CELLPADDING=0><TR><TD>&nbsp</TD></TR></TABLE>\n";
  s += "        </TD></TR></TABLE></CENTER>\n\n";
  // The scale is as wide as the bar. Its labels are aligned left in cells of 23, 23, 23 and 31
  // percent, and the last cell holds a table of its own so that 100% can sit at the right edge.
  s += "        <CENTER><TABLE BORDER=0 WIDTH=400 CELLSPACING=0 CELLPADDING=0><TR>\n";
  s += "            <TD WIDTH=\"23%\" ALIGN=LEFT>0%</TD>\n";
  s += "            <TD WIDTH=\"23%\" ALIGN=LEFT>25%</TD>\n";
  s += "            <TD WIDTH=\"23%\" ALIGN=LEFT>50%</TD>\n";
  s += "            <TD WIDTH=\"31%\" ALIGN=LEFT>\n";
  s += "                <TABLE BORDER=0 WIDTH=\"100%\" CELLSPACING=0 CELLPADDING=0><TR>\n";
  s += "                    <TD ALIGN=LEFT>75%</TD>\n";
  s += "                    <TD ALIGN=RIGHT>100%</TD>\n";
  s += "                </TR></TABLE>\n            </TD>\n        </TR></TABLE></CENTER></P>\n";
  s += "    </TD></TR></TABLE>\n";
  // Optional here, whereas the page for an unfinished run adds this script in all cases.
  if (hideLoading) s += HideLoadingScript();
  s += "</BODY>\n</HTML>\n";
  return s;
}

