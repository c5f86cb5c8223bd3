/*
 * Answers one CGI request for a single report: the settings pages when the request asks for them,
 * otherwise a short notice. Control runs straight down, from the report name and program options
 * through the database and the language strings to the handler that fits the report's type. Each
 * stage relies on the one before it, and a failed stage prints a plain message and returns at
 * once. Whatever has been started by then is shut down in reverse order.
 */
#include "core/viewerstandin.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "admin/admin.h"
#include "core/cgi.h"
#include "core/config.h"
#include "core/crosssite.h"
#include "core/escape.h"
#include "core/frontdoor.h"
#include "core/helpers.h"
#include "core/posconfig.h"
#include "core/vsr.h"
#include "ftp/ftphandler.h"
#include "proxy/proxyhandler.h"
#include "web/options/webhandler.h"

int VSCgiStandInMain() {
  ProgramOptions options;
  CZarnCGI request;
  // Whatever the permission setting, nothing written is writable by others.
  umask(002);
  char report[1000], installDir[1000];
  GoHome(report, installDir);
  options.LoadOptions("Vistrel.cfg");
  SetLocale(&options.Locale);
  // This replaces the earlier mask rather than adding to it, and has to wait until the options are
  // loaded. A file created with mode 0666 now ends up as 0644 instead of 0664.
  if (options.Restrictive) umask(022);

  // The name comes from our own file, but it still becomes part of paths.
  if (!bIsGoodReportName(report)) {
    std::printf("Content-type: text/plain\n\nFATAL ERROR: Invalid report name in vscgi.cfg.\n");
    std::fflush(stdout);
    return -1;
  }
  // This is decided before the database and the language file are opened, so the notice needs
  // neither and its text is fixed here.
  if (std::strcmp(request.GetValue("base"), "options") != 0) {
    std::printf("Content-type: text/html\n\n<HTML><BODY><P>The report viewer is not part of this package: "
                "only the settings of report %s can be edited here.</P></BODY></HTML>\n",
                HtmlEscape(report).c_str());
    std::fflush(stdout);
    return 0;
  }
  if (!bInitDBSubsystem(options.IndexBuffers, options.NodeSectors)) {
    std::printf("Content-type: text/plain\n\nUnable to start the database server.\n");
    std::fflush(stdout);
    return -1;
  }
  std::string dataDir = options.DataDir();
  if (!bInitVSR(1, dataDir.c_str(), options.Language)) {
    std::printf("Content-type: text/plain\n\nUnable to open the language file [%s%s.dat].\n", dataDir.c_str(),
                options.Language);
    std::fflush(stdout);
    // The database subsystem is already running at this point, so this exit has to stop it, unlike
    // the ones above.
    bShutdownDBSubsystem();
    return -1;
  }
  std::string config = options.ReportDataDir(report) + report + ".cfg";
  // The cross-site check comes first: a refused request gets -1 without its settings file being
  // examined, and no handler runs.
  int kind = bRefuseCrossSiteChange(request) ? -1 : iDetermineReportType(config.c_str());
  switch (kind) {
    case -1: break;  // refused: another site's page asked for a change
    case 1: DoWebReportOptions(options, report, request); break;
    case 2: DoProxyReportOptions(options, report, request); break;
    case 3: DoFTPReportOptions(options, report, request); break;
    case 101:
    case 102:
    case 103: DoAdminReportOptions(options, report, kind, request); break;
    // An empty or damaged settings file: say so, never answer nothing.
    default: FatalInvalidSettings();
  }
  std::fflush(stdout);
  ShutdownVSR();
  bShutdownDBSubsystem();
  return 0;
}
