// The window of a site-wide report: its progress page, frameset and top
// frame, and the overall update that starts the engine on the report.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "admin/adminpages.h"
#include "admin/adminrender.h"
#include "admin/adminresult.h"
#include "admin/adminsettings.h"
#include "cgi/cgi.h"
#include "install/config.h"
#include "install/reportkinds.h"
#include "install/vsr.h"
#include "options/pages.h"
#include "options/pagetext.h"
#include "util/crypt.h"
#include "util/escape.h"

using namespace siterender;

namespace {

std::string JS(const char* text) { return ScriptEscape(text ? text : ""); }

std::string ViewerOf(ProgramOptions* options, ReportPaths* paths) {
  return std::string(paths ? paths->CGIURL : "") + "vscgi." + options->CGIExt;
}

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
  const std::string option = "                        <OPTION VALUE=\"";
  char line[1000];
  std::string pending;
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
      if (periods && kind)
        for (int i = 0; i < kind->topPageCount; ++i)
          out.Put(option + kind->topPages[i].page + ".html\">" + L(kind->topPages[i].text) + "\n");
    } else if (pending.rfind("#PERIODS#", 0) == 0) {
      out.Put(option + "Full\" SELECTED>" + H(CategoryHeading("Full").c_str()) + "\n");
      if (periods) {
        char name[kAdminNameBuffer + 8];
        AdminTally tally;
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

// The answer that sends the browser window to the report's frameset.
void SendWindowTo(const std::string& address) {
  std::printf("Content-type: text/html\n\n<HTML><BODY><SCRIPT LANGUAGE=\"JavaScript\">\n");
  std::printf("    parent.location = \"%s\";\n", JS(address.c_str()).c_str());
  std::printf("</SCRIPT></BODY></HTML>\n");
}

// Makes the calling process the engine: its own session, the standard
// streams on /dev/null (never left closed for a data file to take), no
// other file of this request but the update lock, which it holds until it
// ends. Does not return.
[[noreturn]] void BecomeEngine(const std::string& engine, const char* report, const char* installDir, int lockFd) {
  setsid();
  int null = open("/dev/null", O_RDWR);
  if (null < 0) _exit(126);
  for (int fd = 0; fd < 3; ++fd)
    if (null != fd) dup2(null, fd);
  if (lockFd >= 0 && lockFd < 3) lockFd = -1;  // cannot happen: 0 to 2 were open
  long maxFd = sysconf(_SC_OPEN_MAX);
  if (maxFd < 0 || maxFd > 65536) maxFd = 65536;
  for (int fd = 3; fd < maxFd; ++fd)
    if (fd != lockFd) close(fd);
  execl(engine.c_str(), "vistrel", report, "-update", "-quiet", "-dir", installDir, static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

void CreateOverallUpdateHTML(const char* path, const char* address, ProgramOptions* options, ReportPaths* paths,
                             int refreshSeconds, int hideLoading, int done, int percent, const char* text) {
  PageFile file(path);
  if (!file.ok()) return;
  const std::string viewer = JS(ViewerOf(options, paths).c_str());
  std::string s = "<HTML>\n<HEAD>\n" + CharSetHeader();
  if (!done) {
    s += "<META HTTP-EQUIV=\"REFRESH\" CONTENT=\"" + Num(refreshSeconds) + "; URL=" + H(address) + "\">\n";
    s += "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\n<SCRIPT LANGUAGE=\"JavaScript\">\n"
         "<!-- Hide code from old browsers\n";
    s += "    function FixTopLinks()\n    {\n        if ( !parent.rptTop.bLoaded )\n"
         "            setTimeout( 'FixTopLinks()', 1000 );\n";
    s += "        parent.rptTop.sEdit = \"" + viewer + "?base=options\";\n";
    s += "        parent.rptTop.sUpdate = \"" + viewer + "?base=update\";\n";
    for (const char* link : {"sGraph", "sExportCSV", "sExportAllCSV", "sExportHTML", "sExportAllHTML", "sExportRTF",
                             "sExportAllRTF"})
      s += std::string("        parent.rptTop.") + link + " = \"\";\n";
    s += "        parent.rptTop.sHelp = \"hlpindex.html\";\n";
    s += "        parent.rptTop.sLoading = \"" + JS(options->HTMLURL) + "loading.html\";\n";
    s += "        parent.rptTop.sExportChoice = \"" + JS(options->HTMLURL) + "export.html\";\n";
    s += "    }\n\n";
    s += "    function LoadPage()\n    {\n        if ( parent.rptTop )\n        {\n            FixTopLinks();\n"
         "            self.defaultStatus='';\n        }\n";
  } else {
    s += "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\n<SCRIPT LANGUAGE=\"JavaScript\">\n"
         "<!-- Hide code from old browsers\n";
    s += "    function FinishReport()\n    {\n        parent.location = \"" + JS(address) +
         "\";\n        return true;\n    }\n\n";
    s += "    function LoadPage()\n    {\n        setTimeout( 'FinishReport()', 2000 );\n";
  }
  s += "        return true;\n    }\n\n// Stop hiding code -->\n</SCRIPT></HEAD>\n";
  s += "<BODY BGCOLOR=\"#FFFFFF\" onLoad=\"LoadPage();\">\n";
  s += "    <TABLE WIDTH=\"100%\" HEIGHT=\"100%\" BORDER=0><TR><TD VALIGN=CENTER>\n\n";
  s += "        <P ALIGN=CENTER>" + L(332) + "</P>\n        <HR NOSHADE WIDTH=\"75%\">\n\n";
  s += "        <P><CENTER>" + L(708) + L(86) + " " + H(text) +
       "<BR><TABLE BORDER=1 WIDTH=400 CELLSPACING=0 CELLPADDING=0><TR><TD>\n";
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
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
  s += "            <TD WIDTH=\"31%\" ALIGN=LEFT>\n";
  s += "                <TABLE BORDER=0 WIDTH=\"100%\" CELLSPACING=0 CELLPADDING=0><TR>\n";
  s += "                    <TD ALIGN=LEFT>75%</TD>\n";
  s += "                    <TD ALIGN=RIGHT>100%</TD>\n";
  s += "                </TR></TABLE>\n            </TD>\n        </TR></TABLE></CENTER></P>\n";
  s += "    </TD></TR></TABLE>\n";
  if (hideLoading) s += HideLoadingScript();
  s += "</BODY>\n</HTML>\n";
  file.Put(s);
  file.Commit();
}

void CreateOverallIndexHTML(const char* path, ProgramOptions* options, ReportPaths* paths,
                            AdminReportOptions* settings, int updating) {
  PageFile file(path);
  if (!file.ok()) return;
  std::string s = "<HTML>\n\n<HEAD>\n" + CharSetHeader();
  s += "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\n";
  s += "<TITLE>" + FormatLanguageText(694, H(settings ? settings->Organization : "").c_str()) + "</TITLE>\n";
  s += "</HEAD>\n\n\n";
  s += "<FRAMESET FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 ROWS=\"" + L(695) + ",*\">\n";
  s += "    <FRAME FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 SRC=\"srvtop.html\" NAME=\"rptTop\" SCROLLING=NO>\n";
  if (updating)
    s += "    <FRAME FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 SRC=\"" + H((ViewerOf(options, paths) + "?base=status").c_str()) +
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

void DoOverallUpdate(ProgramOptions& options, AdminReportOptions& settings, const char* report,
                     CZarnCGI& request) {
  ReportPaths* paths = &settings.Paths;
  const char* method = std::getenv("REQUEST_METHOD");
  bool posted = method && std::strcmp(method, "POST") == 0;
  if (!posted && !(settings.ProtectUpdate && settings.Password[0])) {
    CreateUpdateForm(&options, paths);
    return;
  }
  if (settings.ProtectUpdate && settings.Password[0]) {
    char password[300];
    BoundedCopy(password, sizeof password, request.GetValue("password"));
    int retry = std::atoi(request.GetValue("badpw"));
    // The stored hash names its own scheme: salted modern or traditional.
    // Never from an address: a password there lands in the access log.
    if (!posted || !password[0] || !bPasswordMatches(password, settings.Password)) {
      GetPassword(2, &options, paths, retry, "");
      return;
    }
  }

  // One update of a report at a time: the engine started below holds this
  // lock until it ends, and a second request finds it held.
  std::string lockPath = options.ReportDataDir(report) + "update.lck";
  int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
  if (lockFd < 0 || flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    if (lockFd >= 0) close(lockFd);
    CreateLockedHTML(&options, paths, 1);
    return;
  }

  const char sep = options.PathSeparator;
  const std::string htmlDir = paths->HTMLDir;
  const std::string status = ViewerOf(&options, paths) + "?base=status";
  CreateOverallUpdateHTML((htmlDir + "Full" + sep + "update.html").c_str(), status.c_str(), &options, paths, 2, 1, 0,
                          0, L(373).c_str());
  const std::string top = htmlDir + "srvtop.html";
  if (pSiteKind(settings.ReportType)) AdminCreateOverallTopHTML(settings.ReportType, top.c_str(), &options, paths, nullptr, 1);
  CreateOverallIndexHTML((htmlDir + "index.html").c_str(), &options, paths, &settings, 1);
  const std::string frameset = std::string(paths->HTMLURL) + "index.html";

  ShutdownVSR();
  bShutdownDBSubsystem();
  const std::string engine = std::string(options.InstallDir) + "vistrel";
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) BecomeEngine(engine, report, options.InstallDir, lockFd);
  close(lockFd);
  if (pid < 0) {
    std::printf("Content-type: text/plain\n\nAn error has occurred while trying to update your report.  "
                "Please contact your system administrator if the problem persists.\n");
    std::fflush(stdout);
    return;
  }
  SendWindowTo(frameset);
  std::fflush(stdout);
}
