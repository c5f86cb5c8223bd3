// vistrel_standin: a stand-in for the analysis engine, which is not part of
// this package, so that reports hold real traffic in a test or demo
// installation. It is installed as "vistrel" in the install directory and
// started as the engine is:
//
//   vistrel REPORT -clobber|-update [-quiet] -dir INSTALL_DIR
//
// The report's type is the first line of its settings file. A web, proxy or
// FTP report (types 1-3) has its logs analysed into its database
// (analysis/ingest.h); a site-wide report (types 101-103) is tallied from its
// member reports (sitewide/sitetally.h); any other report gets a start page
// saying that nothing has been analysed. Status 0 on success, 2 for a
// command line it does not understand, 3 while another run or a tally holds
// the report, 4 for a tally that left member reports out (each named on
// standard error and on the pages), 1 for any other failure.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "analysis/ingest.h"
#include "install/config.h"
#include "install/reportkinds.h"
#include "install/reports.h"
#include "install/vsr.h"
#include "programs/start/consolenotes.h"
#include "programs/start/exitstatus.h"
#include "programs/start/failure.h"
#include "runs/reportlock.h"
#include "runs/runbackup.h"
#include "runs/runstate.h"
#include "sitewide/sitepages.h"
#include "sitewide/sitetally.h"
#include "store/isam.h"
#include "util/escape.h"
#include "util/hugeheap.h"
#include "util/safefile.h"

namespace {

// The kind line of the report's settings file, 0 when it cannot be read.
int iSettingsKind(const ProgramOptions& options, const char* report) {
  std::string path = std::string(options.InstallDir) + "data" + options.PathSeparator + report +
                     options.PathSeparator + report + ".cfg";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  char line[32] = {};
  bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  return read ? std::atoi(line) : 0;
}

int WriteEmptyPage(const ProgramOptions& options, const char* report) {
  std::string page = std::string(options.HTMLDir) + report + options.PathSeparator + "index.html";
  AtomicFile out(page);
  FILE* f = out.file();
  if (!f) {
    std::perror(page.c_str());
    return 1;
  }
  std::string name = HtmlEscape(report);
  std::fprintf(f,
               "<HTML>\n<HEAD><TITLE>%s</TITLE></HEAD>\n<BODY BGCOLOR=\"#FFFFFF\">\n"
               "<H2>%s</H2>\n<P>No logs have been analysed for this report yet.</P>\n</BODY>\n</HTML>\n",
               name.c_str(), name.c_str());
  return out.bCommit() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A run touches tens of megabytes of fresh heap, the store's dirty pages
  // most: in huge pages where the system allows.
  RestartWithHugePageHeap(argv);
  IngestRequest rq;
  bool quiet = false;
  const char* dir = nullptr;
  bool mode = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-clobber") == 0 || std::strcmp(argv[i], "-update") == 0) {
      mode = true;
      rq.clobber = argv[i][1] == 'c';
    } else if (std::strcmp(argv[i], "-quiet") == 0) {
      quiet = true;
    } else if (std::strcmp(argv[i], "-dir") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else if (!rq.report && argv[i][0] != '-') {
      rq.report = argv[i];
    } else {
      rq.report = nullptr;
      break;
    }
  }
  if (!rq.report || !dir || !mode || !bIsGoodReportName(rq.report)) {
    std::fprintf(stderr, "usage: vistrel REPORT -clobber|-update [-quiet] -dir INSTALL_DIR\n");
    return 2;
  }
  // The mask of the CGI programs, whatever this process inherited: a run
  // started from a shell or a scheduler with a mask of 0 must not leave the
  // databases and pages writable by others.
  SetFileCreationMask();
  if (chdir(dir) != 0) {
    std::perror(dir);
    return 1;
  }
  ProgramOptions options;
  if (Status loaded = options.LoadOptions("Vistrel.cfg"); !loaded) {
    AnswerFatal(loaded);
    return 1;
  }
  SetFileCreationMask(options);
  rq.type = iSettingsKind(options, rq.report);
  if (!bIsSiteWideType(rq.type) && !bIsTrafficType(rq.type)) {
    // Settings that cannot be read are most often those of a report being
    // removed: its page is written only by the holder of the report, and
    // only while the report is listed, never into a tree being deleted.
    ReportLock lock(options.ReportDataDir(rq.report), rq.report);
    if (!lock.bTake() || !bReportStillListed(options.DataDir(), rq.report)) return 1;
    return WriteEmptyPage(options, rq.report);
  }
  // How the run ended goes into the report's run record, which its status
  // page reads (runs/runstate.h): the run notes its start once it holds
  // the report.
  const std::string reportDir = options.ReportDataDir(rq.report);
  int status = 1;
  ConsoleNotes notes(quiet);
  rq.notes = &notes;
  // Settings that cannot be used get the fatal answer, as in the viewer.
  Status failure;
  rq.failure = &failure;
  if (bIsSiteWideType(rq.type)) {
    SetAdminTallyPages(pSiteWidePageWriters());
    SetAdminTallyConsole(&notes);
    status = TallyExitStatus(RunSiteWideTally(options, rq.report, rq.type, notes, &failure));
  } else if (INTISAM(options.IndexBuffers, 97, options.NodeSectors) != 0) {
    std::fprintf(stderr, "The database layer could not be started.\n");
  } else {
    // One report's files, closed at the end of the run: the process exits
    // right after, and drops their mappings at once as it does.
    ISAMLeaveToExit(true);
    // The report's pages take their texts from the language strings.
    std::string dataDir = options.DataDir();
    if (!bInitVSR(1, dataDir.c_str(), options.Language)) {
      std::fprintf(stderr, "Unable to open the language file [%s%s.dat].\n", dataDir.c_str(), options.Language);
    } else {
      status = iAnalyseReport(options, rq);
      ShutdownVSR();
    }
    CLISAM();
    // For the benchmarks: what the run asked of the store.
    if (const char* counts = std::getenv("VISTREL_STORE_COUNTS"); counts && std::strcmp(counts, "1") == 0) {
      ISAMCounts c = ISAMCountsSoFar();
      std::fprintf(stderr, "store: environments %ld commits %ld syncs %ld\n", c.environments, c.commits, c.syncs);
    }
  }
  if (!failure) AnswerFatal(failure);
  NoteRunEnded(reportDir, status);
  return status;
}
