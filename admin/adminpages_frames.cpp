// The window of a site-wide report: its progress page, frameset and top
// frame, and the overall update that starts the engine on the report.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "admin/adminpages.h"
#include "admin/adminrender.h"
#include "admin/adminresult.h"
#include "admin/adminsettings.h"
#include "admin/reportupdate.h"
#include "cgi/cgi.h"
#include "install/config.h"
#include "install/reportkinds.h"
#include "install/vsr.h"
#include "options/pages.h"
#include "options/pagetext.h"
#include "util/escape.h"

using namespace siterender;

namespace {

// A null text gives an empty string, so callers may pass unset settings between the quotes of a
// script string.
std::string JS(const char* text) { return ScriptEscape(text ? text : ""); }

// Joins the parts without adding a separator, so CGIURL has to end with a slash. Without paths the
// result is the bare program name, which a browser resolves against the page's own directory.
std::string ViewerOf(ProgramOptions* options, ReportPaths* paths) {
  return std::string(paths ? paths->CGIURL : "") + "vscgi." + options->CGIExt;
}

// Copies the template "srvtop.html" to path and replaces its three marker lines: #CONFIG# by
// script variables, #REPORTS# and #PERIODS# by the options of the two lists. A missing template
// returns before the page is opened, so whatever is under path stays.
void TopFrame(int reportType, const char* path, ProgramOptions* options, ReportPaths* paths,
              DBAdminResult* periods, int updating) {
  const SiteKind* kind = pSiteKind(reportType);
  std::string templ = std::string(options->InstallDir) + "srvtop.html";
  FILE* in = std::fopen(templ.c_str(), "r");
  if (!in) return;
  PageFile out(path);
  if (!out.ok()) {
    std::fclose(in);
    return;
  }
  // The VALUE quote is left open on purpose: each use below appends the value and closes it.
  const std::string option = "                        <OPTION VALUE=\"";
  char line[1000];
  std::string pending;
  // One read takes at most 999 characters, so a line of 2500 with its line feed arrives as 999,
  // 999 and 502. Only the last piece ends in a line feed, and markers are tested on the joined
  // line, never on a piece of it.
  while (std::fgets(line, sizeof line, in)) {
    pending += line;
    if (pending.empty() || pending.back() != '\n') {
      if (!std::feof(in)) continue;  // a line longer than one read: gather it
      break;                         // a last line without a line end is not copied
    }
    pending.pop_back();
    if (pending.rfind("#CONFIG#", 0) == 0) {
      out.Put("    var sExt = \"" + JS(options->CGIExt) + "\";\n");
      out.Put("    var sHTMLUrl = \"" + JS(paths->HTMLURL) + "\";\n");
      out.Put("    var sCGIUrl = \"" + JS(paths->CGIURL) + "\";\n");
      out.Put("    var sAdmin = \"" + JS(options->HTMLURL) + "admin/index.html\";\n");
      out.Put("    var bUpdate = " + Num(updating) + "\n");
    } else if (pending.rfind("#REPORTS#", 0) == 0) {
      out.Put(option + "bandwidth.html\" SELECTED>" + L(62) + "\n");
      // Without periods only the bandwidth page is offered. The update passes null here, so its
      // top frame names no page of the kind; a type that is no kind has no further pages to list
      // either.
      if (periods && kind)
        for (int i = 0; i < kind->topPageCount; ++i)
          out.Put(option + kind->topPages[i].page + ".html\">" + L(kind->topPages[i].text) + "\n");
    } else if (pending.rfind("#PERIODS#", 0) == 0) {
      // Full comes first and selected whether or not there are results. The loop below skips it,
      // as it would otherwise appear twice.
      out.Put(option + "Full\" SELECTED>" + H(CategoryHeading("Full").c_str()) + "\n");
      if (periods) {
        char name[kAdminNameBuffer + 8];
        AdminTally tally;
        // The calls return 0 as long as they have filled in a row; the first other value ends the
        // list.
        for (int rc = periods->bGetFirst("Ignore", name, &tally); rc == 0; rc = periods->bGetNext(name, &tally))
          if (std::strcmp(name, "Full") != 0)
            out.Put(option + H(name) + "\">" + H(CategoryHeading(name).c_str()) + "\n");
      }
    } else {
      // Puts back the line feed that was taken off before the markers were tested.
      out.Put(pending + "\n");
    }
    // Has to happen after each complete line, marker or not; otherwise the next one would be
    // appended to it and its own marker would not be at the start.
    pending.clear();
  }
  std::fclose(in);
  out.Commit();
}

}  // namespace

namespace {

// The script that points the top frame's links at the report's viewer, and
// the start of the page's LoadPage, which calls it.
std::string FixTopLinksScript(ProgramOptions* options, ReportPaths* paths) {
  // Escaped once here for script strings; the query parts added below need no escaping.
  const std::string viewer = JS(ViewerOf(options, paths).c_str());
  std::string s = "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\n<SCRIPT LANGUAGE=\"JavaScript\">\n"
                  "<!-- Hide code from old browsers\n";
  // The top frame may finish loading after this page, so the function calls itself again a second
  // later until bLoaded is set. The assignments below run on every call.
  s += "    function FixTopLinks()\n    {\n        if ( !parent.rptTop.bLoaded )\n"
       "            setTimeout( 'FixTopLinks()', 1000 );\n";
  s += "        parent.rptTop.sEdit = \"" + viewer + "?base=options\";\n";
  s += "        parent.rptTop.sUpdate = \"" + viewer + "?base=update\";\n";
  // The progress pages have no graph or export, so these links are emptied rather than left as an
  // earlier page in the body frame set them.
  for (const char* link : {"sGraph", "sExportCSV", "sExportAllCSV", "sExportHTML", "sExportAllHTML", "sExportRTF",
                           "sExportAllRTF"})
    s += std::string("        parent.rptTop.") + link + " = \"\";\n";
  s += "        parent.rptTop.sHelp = \"hlpindex.html\";\n";
  s += "        parent.rptTop.sLoading = \"" + JS(options->HTMLURL) + "loading.html\";\n";
  s += "        parent.rptTop.sExportChoice = \"" + JS(options->HTMLURL) + "export.html\";\n";
  s += "    }\n\n";
  // LoadPage is left open here. The caller must add the return, the closing brace and the end of
  // the script and head, and may put further statements before them.
  s += "    function LoadPage()\n    {\n        if ( parent.rptTop )\n        {\n            FixTopLinks();\n"
       "            self.defaultStatus='';\n        }\n";
  return s;
}

// Language string ids of the page shown for a run that did not finish.
constexpr long kNotFinishedHeading = 1634;
constexpr long kShowReportLink = 1640;

}  // namespace

// Writes the same text as OverallUpdatePageText to a file. A page that cannot be opened is skipped
// without telling the caller.
void CreateOverallUpdateHTML(const char* path, const char* address, ProgramOptions* options, ReportPaths* paths,
                             int refreshSeconds, int hideLoading, int done, int percent, const char* text) {
  PageFile file(path);
  if (!file.ok()) return;
  file.Put(OverallUpdatePageText(address, options, paths, refreshSeconds, hideLoading, done, percent, text));
  file.Commit();
}

// Has no refresh, so it stays until the reader follows the link to pagesAddress. That address is
// escaped here, but why goes in as markup: the caller must have escaped any plain text in it.
std::string RunNotFinishedPageText(ProgramOptions* options, ReportPaths* paths, const std::string& why,
                                   const std::string& pagesAddress) {
  std::string s = "<HTML>\n<HEAD>\n" + CharSetHeader() + FixTopLinksScript(options, paths);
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

// The address has two uses. While the run goes on it is the page this one reloads after
// refreshSeconds; once done it is where the whole window goes, two seconds after loading. Passing
// the progress address with done set would put the progress page in place of the frameset.
std::string OverallUpdatePageText(const char* address, ProgramOptions* options, ReportPaths* paths,
                                  int refreshSeconds, int hideLoading, int done, int percent, const char* text) {
  std::string s = "<HTML>\n<HEAD>\n" + CharSetHeader();
  if (!done) {
    // The address is escaped for an HTML attribute here and for a script string in the other
    // branch; the two escapes cannot be swapped.
    s += "<META HTTP-EQUIV=\"REFRESH\" CONTENT=\"" + Num(refreshSeconds) + "; URL=" + H(address) + "\">\n";
    s += FixTopLinksScript(options, paths);
  } else {
    s += "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\n<SCRIPT LANGUAGE=\"JavaScript\">\n"
         "<!-- Hide code from old browsers\n";
    // Sets the location of the parent, not of this frame, so the frameset itself is replaced and
    // its top frame is loaded anew.
    s += "    function FinishReport()\n    {\n        parent.location = \"" + JS(address) +
         "\";\n        return true;\n    }\n\n";
    s += "    function LoadPage()\n    {\n        setTimeout( 'FinishReport()', 2000 );\n";
  }
  // Closes the LoadPage that either branch above left open.
  s += "        return true;\n    }\n\n// Stop hiding code -->\n</SCRIPT></HEAD>\n";
  s += "<BODY BGCOLOR=\"#FFFFFF\" onLoad=\"LoadPage();\">\n";
  s += "    <TABLE WIDTH=\"100%\" HEIGHT=\"100%\" BORDER=0><TR><TD VALIGN=CENTER>\n\n";
  s += "        <P ALIGN=CENTER>" + L(332) + "</P>\n        <HR NOSHADE WIDTH=\"75%\">\n\n";
  s += "        <P><CENTER>" + L(708) + L(86) + " " + H(text) +
       "<BR><TABLE BORDER=1 WIDTH=400 CELLSPACING=0 CELLPADDING=0><TR><TD>\n";
  // Keeps the bar inside its frame: -5 becomes 0 and 130 becomes 100. At 40 the coloured table
  // takes 40% of the 400 pixel frame, about 160 pixels.
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  // Zero gets an uncoloured table of full width instead of one 0% wide, so the empty frame still
  // has a row with some height.
  if (percent)
    s += "            <TABLE BORDER=0 WIDTH=\"" + Num(percent) +
         "%\" CELLSPACING=0 CELLPADDING=0><TR><TD BGCOLOR=\"#663366\">&nbsp</TD></TR></TABLE>\n";
  else
    s += "            <TABLE BORDER=0 WIDTH=\"100%\" CELLSPACING=0 CELLPADDING=0><TR><TD>&nbsp</TD></TR></TABLE>\n";
  s += "        </TD></TR></TABLE></CENTER>\n\n";
  s += "        <CENTER><TABLE BORDER=0 WIDTH=400 CELLSPACING=0 CELLPADDING=0><TR>\n";
  s += "            <TD WIDTH=\"23%\" ALIGN=LEFT>0%</TD>\n";
  s += "            <TD WIDTH=\"23%\" ALIGN=LEFT>25%</TD>\n";
  s += "            <TD WIDTH=\"23%\" ALIGN=LEFT>50%</TD>\n";
  // The four cells add up to 100% (23+23+23+31). The last holds two labels, 75% at its left edge
  // and 100% at its right, in a table of its own.
  s += "            <TD WIDTH=\"31%\" ALIGN=LEFT>\n";
  s += "                <TABLE BORDER=0 WIDTH=\"100%\" CELLSPACING=0 CELLPADDING=0><TR>\n";
  s += "                    <TD ALIGN=LEFT>75%</TD>\n";
  s += "                    <TD ALIGN=RIGHT>100%</TD>\n";
  s += "                </TR></TABLE>\n            </TD>\n        </TR></TABLE></CENTER></P>\n";
  s += "    </TD></TR></TABLE>\n";
  if (hideLoading) s += HideLoadingScript();
  s += "</BODY>\n</HTML>\n";
  return s;
}

// Writes the frameset of the report's window. The top frame and the finished report's first page
// are named relative to it, so it belongs in the report's HTML directory beside "srvtop.html" and
// "Full".
void CreateOverallIndexHTML(const char* path, ProgramOptions* options, ReportPaths* paths,
                            AdminReportOptions* settings, int updating) {
  PageFile file(path);
  if (!file.ok()) return;
  std::string s = "<HTML>\n\n<HEAD>\n" + CharSetHeader();
  s += "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\n";
  // The organization is escaped before it is put into the format, because the result goes into the
  // title as it is. Null settings leave the name empty.
  s += "<TITLE>" + FormatLanguageText(694, H(settings ? settings->Organization : "").c_str()) + "</TITLE>\n";
  s += "</HEAD>\n\n\n";
  s += "<FRAMESET FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 ROWS=\"" + L(695) + ",*\">\n";
  s += "    <FRAME FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 SRC=\"srvtop.html\" NAME=\"rptTop\" SCROLLING=NO>\n";
  // During a run the body asks the viewer for the status page; afterwards it opens the bandwidth
  // page of all dates directly.
  if (updating)
    s += "    <FRAME FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 SRC=\"" + H((ViewerOf(options, paths) + "?base=status").c_str()) +
         "\" NAME=\"rptBody\">\n";
  else
    s += "    <FRAME FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 SRC=\"Full/bandwidth.html\" NAME=\"rptBody\">\n";
  s += "</FRAMESET>\n\n</HTML>\n";
  file.Put(s);
  file.Commit();
}

// Takes the kind from the caller, for code that has it only as a number; the three functions below
// fix it instead.
void AdminCreateOverallTopHTML(int reportType, const char* path, ProgramOptions* options, ReportPaths* paths,
                               DBAdminResult* periods, int updating) {
  TopFrame(reportType, path, options, paths, periods, updating);
}

void CreateOverallWebReportTopHTML(const char* path, ProgramOptions* options, ReportPaths* paths,
                                   DBAdminResult* periods, int updating) {
  TopFrame(kSiteWebReport, path, options, paths, periods, updating);
}

void CreateOverallProxyReportTopHTML(const char* path, ProgramOptions* options, ReportPaths* paths,
                                     DBAdminResult* periods, int updating) {
  TopFrame(kSiteProxyReport, path, options, paths, periods, updating);
}

void CreateOverallFTPReportTopHTML(const char* path, ProgramOptions* options, ReportPaths* paths,
                                   DBAdminResult* periods, int updating) {
  TopFrame(kSiteFTPReport, path, options, paths, periods, updating);
}

// Hands RunReportUpdate the report together with a callback that writes the window in its running
// form: a top frame without periods and a frameset whose body shows the status. The callback holds
// references to options and settings, so it must not be kept beyond their lifetime.
void DoOverallUpdate(ProgramOptions& options, AdminReportOptions& settings, const char* report,
                     CZarnCGI& request) {
  ReportPaths* paths = &settings.Paths;
  RunReportUpdate(options, UpdateTargetOf(report, settings, [&options, &settings, paths] {
                    const std::string htmlDir = paths->HTMLDir;
                    const std::string top = htmlDir + "srvtop.html";
                    // A type that is no kind gets no new top frame, but the frameset is still
                    // written.
                    if (pSiteKind(settings.ReportType))
                      AdminCreateOverallTopHTML(settings.ReportType, top.c_str(), &options, paths, nullptr, 1);
                    CreateOverallIndexHTML((htmlDir + "index.html").c_str(), &options, paths, &settings, 1);
                  }),
                  request);
}
