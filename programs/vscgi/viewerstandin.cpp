#include "programs/vscgi/viewerstandin.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "admin/admin.h"
#include "admin/kindroles.h"
#include "cgi/cgi.h"
#include "cgi/crosssite.h"
#include "cgi/unlock.h"
#include "install/config.h"
#include "install/reportkinds.h"
#include "install/reports.h"
#include "install/vsr.h"
#include "options/pages.h"
#include "options/pagetext.h"
#include "options/posconfig.h"
#include "programs/start/failure.h"
#include "programs/start/startup.h"
#include "programs/start/writeanswer.h"
#include "runs/reportlock.h"
#include "runs/runbackup.h"
#include "sitewide/sitepages.h"
#include "util/escape.h"
#include "util/helpers.h"

namespace {

// What the real viewer would show: a short page that says so, with the way
// to the report's pages and to the administration.
void AnswerNotServed(const ProgramOptions& options, const char* report) {
  const std::string name = HtmlEscape(report);
  const std::string reportURL = HtmlEscape((std::string(options.HTMLURL) + report + "/index.html").c_str());
  const std::string adminURL = HtmlEscape((std::string(options.HTMLURL) + "admin/index.html").c_str());
  std::printf("Content-type: text/html\n\n<HTML><HEAD><TITLE>%s</TITLE></HEAD><BODY>"
              "<P>The report viewer is not part of this package: only the settings and the update of report %s "
              "are served here.</P>\n<P><A HREF=\"%s\" TARGET=\"_top\">The report</A> | "
              "<A HREF=\"%s\" TARGET=\"_top\">Administration</A></P></BODY></HTML>\n",
              name.c_str(), name.c_str(), reportURL.c_str(), adminURL.c_str());
  std::fflush(stdout);
}

constexpr long kNoSuchReport = 381;

bool bListed(const ProgramOptions& options, const char* report) {
  VSDBReports list(options.DataDir().c_str(), 1, 0);
  if (list.bOpen) return list.bIsValidReport(report) != 0;
  // A list that is there but cannot be read now (its writer was killed, and
  // its next writer mends it) does not take the report away: the report's
  // directories, held by the lock of its files, say that it stands.
  struct stat st;
  return stat((options.DataDir() + "reports.dat").c_str(), &st) == 0;
}

// What a request does with the report's database: the remove page lists
// its months and the titles page its pages (they read it); clearing it,
// removing months and saving a title change it.
enum class DatabaseUse { kNone, kReads, kChanges };

DatabaseUse DatabaseUseOf(CZarnCGI& request) {
  const char* base = request.GetValue("base");
  if (bSameText(base, "removedata")) return DatabaseUse::kChanges;
  if (!bSameText(base, "options")) return DatabaseUse::kNone;
  const char* action = request.GetValue("action");
  if (bSameText(action, "remove") || bSameText(action, "titles")) return DatabaseUse::kReads;
  if (bSameText(action, "cleardata") || bSameText(action, "titles_save")) return DatabaseUse::kChanges;
  return DatabaseUse::kNone;
}

// How long a request waits for a run or tally that holds the report.
constexpr double kReportWait = 5;

// Readies the report's database for the request: a killed run's work is
// undone first (a read-only opening never does it, and would find the
// database interrupted), and a change holds the report lock until the
// request ends, so that no run starts under it. False when the request is
// not to go on: it has been answered (the report is busy, or the killed
// run could not be undone).
bool bReadyDatabase(ProgramOptions& options, const char* report, DatabaseUse use, ReportLock& lock,
                    Status& answered) {
  if (use == DatabaseUse::kNone) return true;
  const std::string dataDir = options.ReportDataDir(report);
  KilledRun killed = KilledRun::kNone;
  if (use == DatabaseUse::kChanges && !lock.bTakeWithin(kReportWait, "change")) {
    killed = KilledRun::kBusy;
  } else {
    killed = UndoKilledRun(lock, dataDir, kReportWait, "viewer");
  }
  // A reader needs the lock no longer: runs may start while it reads.
  if (use == DatabaseUse::kReads) lock.Release();
  if (killed == KilledRun::kBusy) {
    ReportPaths paths;
    SetReportPaths(paths, options.HTMLDir, options.HTMLURL, options.CGIDir, options.CGIURL, options.PathSeparator,
                   report);
    WriteAnswer(LockedAnswer(&options, &paths, 0));
    return false;
  }
  if (killed == KilledRun::kFailed) {
    answered = Status::CannotWrite(dataDir, EBUSY);
    return false;
  }
  return true;
}

}  // namespace

int VSCgiStandInMain() {
  ProgramOptions options;
  CZarnCGI request;
  if (Status whole = request.Whole(); !whole) {
    AnswerFatal(whole);
    return 1;
  }
  char report[1000], installDir[1000];
  if (!bStartRequest(options, report, installDir)) return -1;
  // Our forms carry tokens of this program's report, and its changes must.
  SetChangeScope(options.DataDir(), report);
  // A typed password's cookie belongs to this report's viewer.
  SetUnlockPath(std::string(options.CGIURL) + report + "/");

  // The name comes from our own file, but it still becomes part of paths.
  if (!bIsGoodReportName(report)) {
    std::printf("Content-type: text/plain\n\nFATAL ERROR: Invalid report name in vscgi.cfg.\n");
    std::fflush(stdout);
    return -1;
  }
  // The settings requests, the update and its progress page of every kind,
  // and what a site-wide report's pages ask of the viewer; every other
  // request is the real viewer's.
  const char* base = request.GetValue("base");
  // The removal of months is the options handler's, as the clearing of
  // all data is.
  if (std::strcmp(base, "removedata") == 0) request.AddPair("action", "removedata");
  bool optionsRequest = std::strcmp(base, "options") == 0 || std::strcmp(base, "removedata") == 0;
  bool updateRequest = std::strcmp(base, "status") == 0 || std::strcmp(base, "update") == 0;
  bool siteRequest = std::strcmp(base, "drilldown") == 0 || std::strcmp(base, "export") == 0;
  int kind = 0;
  if (optionsRequest || updateRequest || siteRequest) {
    std::string config = options.ReportDataDir(report) + report + ".cfg";
    if (Status read = ReadReportType(config.c_str(), &kind); !read) {
      AnswerFatal(read);
      return -1;
    }
  }
  siteRequest = siteRequest && bIsSiteWideType(kind);
  const ReportKindRoles* roles = pReportKindRoles(kind);
  updateRequest = updateRequest && roles;
  if (!optionsRequest && !updateRequest && !siteRequest) {
    AnswerNotServed(options, report);
    return 0;
  }
  if (!bStartServices(options)) return -1;
  // A settings file that cannot be used gets its fatal answer, and the
  // viewer ends with status -1.
  int status = 0;
  Status answered;
  Answer answer;
  // What a request writes into the report's directories (pages, exports,
  // an update's pages, a settings change) it writes under the lock of the
  // report's files, once it has seen the report still listed: a removal of
  // the report waits for it, or has taken everything before it came.
  ReportFilesLock files(options.ReportDataDir(report));
  ReportLock database(options.ReportDataDir(report), report);
  if (Status gate = CheckCrossSiteChange(request); !gate) {
    // Another site's page asked for a change: refused, nothing done.
    AnswerFatal(gate);
  } else if (!files.bTakeShared() || !bListed(options, report)) {
    answered = Status::Refused(L(kNoSuchReport));
  } else if (!bReadyDatabase(options, report, DatabaseUseOf(request), database, answered)) {
    // answered: the report is busy, or its killed run could not be undone
  } else if (updateRequest) {
    answered = roles->DoUpdate(options, report, request, answer);
  } else if (siteRequest) {
    answered = DoSiteWideViewerRequest(options, report, kind, request, answer);
  } else {
    // An empty or damaged settings file: say so, never answer nothing.
    answered = DoReportOptions(std::cout, options, report, kind, request);
  }
  if (!answered) {
    AnswerFatal(answered, answer);
    status = ExitStatusOf(answered);
  } else {
    WriteAnswer(answer);
  }
  std::fflush(stdout);
  StopServices();
  return status;
}
