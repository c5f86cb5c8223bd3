// The window of a site-wide report: its frameset and top frame, and the
// overall update that starts the engine on the report.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cgi/cgi.h"
#include "install/config.h"
#include "install/reportkinds.h"
#include "install/vsr.h"
#include "options/pages.h"
#include "options/pagetext.h"
#include "runs/progresspage.h"
#include "runs/reportupdate.h"
#include "sitewide/sitepages.h"
#include "sitewide/siterender.h"
#include "sitewide/siteresult.h"
#include "sitewide/sitesettings.h"
#include "util/escape.h"

using namespace siterender;

namespace {

std::string JS(const char* text) { return ScriptEscape(text ? text : ""); }

// Copies the template srvtop.html to path line by line, replacing lines that begin with a marker
// by script variables or menu options. If the template cannot be opened, no output is started.
void TopFrame(int reportType, const char* path, ProgramOptions* options, ReportPaths* paths,
              DBAdminResult* periods, int updating) {
  // The kind may be null for a report type not in the table; the menu then offers the bandwidth
  // page only.
  const SiteKind* kind = pSiteKind(reportType);
  std::string templ = std::string(options->InstallDir) + "srvtop.html";
  FILE* in = std::fopen(templ.c_str(), "r");
  if (!in) return;
  PageFile out(path);
  if (!out.ok()) {
    std::fclose(in);
    return;
  }
  const std::string option = "                        <OPTION VALUE=\"";
  char line[1000];
  std::string pending;
  while (std::fgets(line, sizeof line, in)) {
    // Pieces are gathered until the line end arrives, so a marker is tested against a whole line.
    // A line of 2500 characters with its line end comes in as 999, 999 and 502.
    pending += line;
    if (pending.empty() || pending.back() != '\n') {
      if (!std::feof(in)) continue;  // a line longer than one read: gather it
      break;                         // a last line without a line end is not copied
    }
    // The line end is taken off here because each branch writes its own.
    pending.pop_back();
    // Only the start of the line is compared. Whatever follows a marker on its line is dropped
    // from the output.
    if (pending.rfind("#CONFIG#", 0) == 0) {
      out.Put("    var sExt = \"" + JS(options->CGIExt) + "\";\n");
      out.Put("    var sHTMLUrl = \"" + JS(paths->HTMLURL) + "\";\n");
      out.Put("    var sCGIUrl = \"" + JS(paths->CGIURL) + "\";\n");
      out.Put("    var sAdmin = \"" + JS(options->HTMLURL) + "admin/index.html\";\n");
      out.Put("    var bUpdate = " + Num(updating) + "\n");
    } else if (pending.rfind("#REPORTS#", 0) == 0) {
      // The bandwidth page is always offered and preselected. The kind's other pages are added
      // only when a period list is given, which DoOverallUpdate does not do while an update
      // starts.
      out.Put(option + "bandwidth.html\" SELECTED>" + L(62) + "\n");
      if (periods && kind)
        for (int i = 0; i < kind->topPageCount; ++i)
          out.Put(option + kind->topPages[i].page + ".html\">" + L(kind->topPages[i].text) + "\n");
    } else if (pending.rfind("#PERIODS#", 0) == 0) {
      // The Full period is written without consulting the list, so the menu has a selected entry
      // even when periods is null. The walk below skips that name to avoid listing it twice.
      out.Put(option + "Full\" SELECTED>" + H(CategoryHeading("Full").c_str()) + "\n");
      if (periods) {
        char name[kAdminNameBuffer + 8];
        AdminTally tally;
        // A return of 0 means a row was delivered; any other value ends the walk.
        for (int rc = periods->bGetFirst("Ignore", name, &tally); rc == 0; rc = periods->bGetNext(name, &tally))
          if (std::strcmp(name, "Full") != 0)
            out.Put(option + H(name) + "\">" + H(CategoryHeading(name).c_str()) + "\n");
      }
    } else {
      out.Put(pending + "\n");
    }
    pending.clear();
  }
  std::fclose(in);
  out.Commit();
}

}  // namespace

void CreateOverallIndexHTML(const char* path, ProgramOptions* options, ReportPaths* paths,
                            AdminReportOptions* settings, int updating) {
  PageFile file(path);
  if (!file.ok()) return;
  std::string s = "<HTML>\n\n<HEAD>\n" + CharSetHeader();
  s += "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\n";
  // Settings may be null, in which case the title is formatted with an empty organization.
  s += "<TITLE>" + FormatLanguageText(694, H(settings ? settings->Organization : "").c_str()) + "</TITLE>\n";
  s += "</HEAD>\n\n\n";
  // The height of the top frame comes from the language texts, and the body frame takes the rest.
  s += "<FRAMESET FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 ROWS=\"" + L(695) + ",*\">\n";
  // The address is relative, so the top frame's file must lie beside this one under exactly this
  // name. DoOverallUpdate writes both into the same directory.
  s += "    <FRAME FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 SRC=\"srvtop.html\" NAME=\"rptTop\" SCROLLING=NO>\n";
  // While updating, the body frame shows the viewer's status page; otherwise it opens the
  // bandwidth page of the Full period.
  if (updating)
    s += "    <FRAME FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 SRC=\"" + H((ReportViewerAddress(options, paths) + "?base=status").c_str()) +
         "\" NAME=\"rptBody\">\n";
  else
    s += "    <FRAME FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 SRC=\"Full/bandwidth.html\" NAME=\"rptBody\">\n";
  s += "</FRAMESET>\n\n</HTML>\n";
  file.Put(s);
  file.Commit();
}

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

// The work is done by RunReportUpdate; this supplies the target and a callback that writes the
// window in its updating state. The callback refers to options and settings rather than copying
// them, so both must stay alive for as long as it can be called.
Status DoOverallUpdate(ProgramOptions& options, AdminReportOptions& settings, const char* report,
                       CZarnCGI& request, Answer& answer) {
  ReportPaths* paths = &settings.Paths;
  return RunReportUpdate(options, UpdateTargetOf(report, settings, [&options, &settings, paths] {
                           // File names are joined straight onto the directory, so HTMLDir has to
                           // end with a separator.
                           const std::string htmlDir = paths->HTMLDir;
                           const std::string top = htmlDir + "srvtop.html";
                           // The top frame is written only for a report type found in the table,
                           // with no periods, while the index is written in either case.
                           if (pSiteKind(settings.ReportType))
                             AdminCreateOverallTopHTML(settings.ReportType, top.c_str(), &options, paths, nullptr, 1);
                           CreateOverallIndexHTML((htmlDir + "index.html").c_str(), &options, paths, &settings, 1);
                         }),
                         request, answer);
}
