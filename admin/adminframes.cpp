#include "admin/adminframes.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "install/config.h"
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
  std::string templatePath = std::string(options->InstallDir) + "admtop.html";
  FILE* in = std::fopen(templatePath.c_str(), "rt");
  if (!in) return 1;  // no template: no top frame, by design
  AtomicFile page(path);
  FILE* out = page.file();
  if (!out) {
    std::fclose(in);
    return 0;
  }
  char line[1000];
  while (std::fgets(line, sizeof line, in)) {
    size_t n = std::strlen(line);
    // A last line without its line feed is not part of the template.
    if (n == 0 || line[n - 1] != '\n') {
      if (n < sizeof line - 1) break;
    } else {
      line[n - 1] = 0;
    }
    if (std::strncmp(line, "#CONFIG#", 8) == 0) {
      std::fprintf(out, "    var sExt = \"%s\";\n", ScriptEscape(options->CGIExt).c_str());
      std::fprintf(out, "    var sHTMLUrl = \"%s\";\n", ScriptEscape(paths->HTMLURL).c_str());
      std::fprintf(out, "    var sCGIUrl = \"%s\";\n", ScriptEscape(paths->CGIURL).c_str());
    } else {
      std::fprintf(out, "%s\n", line);
    }
  }
  std::fclose(in);
  return page.bCommit();
}

int CreateAdminIndexHTML(const char* path, ProgramOptions* options, ReportPaths* paths) {
  AtomicFile page(path);
  FILE* out = page.file();
  if (!out) return 0;
  std::string s = "<HTML>\n\n<HEAD>\n" + HTMLCharSetHeader();
  s += "<TITLE>" + T(5) + "</TITLE>\n</HEAD>\n\n";
  s += "<FRAMESET FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 ROWS=\"" + T(18) + ",*\">\n";
  s += "    <FRAME FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 SRC=\"admtop.html\" NAME=\"rptTop\" SCROLLING=NO "
       "NORESIZE>\n";
  s += "    <FRAME FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 SRC=\"" + HtmlEscape(paths->CGIURL) + "vsadmin." +
       HtmlEscape(options->CGIExt) + "?base=site\" NAME=\"rptBody\">\n";
  s += "</FRAMESET>\n\n</HTML>\n";
  std::fputs(s.c_str(), out);
  return page.bCommit();
}
