/*
 * Composes the administration window's two pages from language strings and the installation's
 * addresses. The top frame is a template copied line by line with its marker line replaced by
 * script settings, while the frameset is built as one string and put in place through an
 * AtomicFile.
 */
#include "admin/adminframes.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "install/config.h"
#include "install/langids.h"
#include "install/vsr.h"
#include "options/pages.h"
#include "util/escape.h"
#include "util/safefile.h"

namespace {

std::string T(long id) {
  char buffer[1100];
  return GetVSR(id, buffer);
}

}  // namespace

int CreateAdminReportTopHTML(const char* path, ProgramOptions* options, ReportPaths* paths) {
  // A last line without its line feed is not part of the template.
  return WriteFromTemplate(path, std::string(options->InstallDir) + "admtop.html", true, [&](const std::string& line) {
    // The marker need only start the line: whatever follows it there is dropped along with it.
    return line.starts_with("#CONFIG#") ? TemplateConfigLines(options->CGIExt, paths->HTMLURL, paths->CGIURL)
                                        : line + "\n";
  });
}

int CreateAdminIndexHTML(const char* path, ProgramOptions* options, ReportPaths* paths) {
  AtomicFile page(path);
  FILE* out = page.file();
  if (!out) return 0;
  std::string s = "<HTML>\n\n<HEAD>\n" + HTMLCharSetHeader();
  s += "<TITLE>" + T(kTextAdministration) + "</TITLE>\n</HEAD>\n\n";
  // Language string 18 gives the height of the top row; the body frame takes the rest.
  s += "<FRAMESET FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 ROWS=\"" + T(18) + ",*\">\n";
  s += "    <FRAME FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 SRC=\"admtop.html\" NAME=\"rptTop\" SCROLLING=NO "
       "NORESIZE>\n";
  s += "    <FRAME FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 SRC=\"" + HtmlEscape(paths->CGIURL) + "vsadmin." +
       HtmlEscape(options->CGIExt) + "?base=site\" NAME=\"rptBody\">\n";
  s += "</FRAMESET>\n\n</HTML>\n";
  std::fputs(s.c_str(), out);
  return page.bCommit();
}
