// vistrel_standin: a stand-in for the analysis engine, which is not part of
// this package, so that reports can be created and viewed in a test or demo
// installation. It is installed as "vistrel" in the install directory and
// started as the engine is:
//
//   vistrel REPORT -clobber|-update [-quiet] -dir INSTALL_DIR
//
// A site-wide report (types 101-103, the first line of its settings file)
// is tallied from its member reports (admin/admintally.h); status 3 while
// another tally holds it. Any other report is not analysed: it gets a start
// page saying that no logs have been analysed yet. Status 0 on success, 2
// for a command line it does not understand, 1 for any other failure.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "admin/adminpages.h"
#include "admin/admintally.h"
#include "core/config.h"
#include "core/escape.h"
#include "core/frontdoor.h"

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

}  // namespace

int main(int argc, char** argv) {
  const char* report = nullptr;
  const char* dir = nullptr;
  bool mode = false;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-clobber") == 0 || std::strcmp(argv[i], "-update") == 0) {
      mode = true;
    } else if (std::strcmp(argv[i], "-quiet") == 0) {
      quiet = true;
    } else if (std::strcmp(argv[i], "-dir") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else if (!report && argv[i][0] != '-') {
      report = argv[i];
    } else {
      report = nullptr;
      break;
    }
  }
  if (!report || !dir || !mode || !bIsGoodReportName(report)) {
    std::fprintf(stderr, "usage: vistrel REPORT -clobber|-update [-quiet] -dir INSTALL_DIR\n");
    return 2;
  }
  if (chdir(dir) != 0) {
    std::perror(dir);
    return 1;
  }
  ProgramOptions options;
  options.LoadOptions("Vistrel.cfg");
  int type = iSettingsKind(options, report);
  if (type >= 101 && type <= 103) {
    SetAdminTallyPages(pSiteWidePageWriters());
    return iRunSiteWideTally(options, report, type, quiet ? 0 : 1);
  }
  std::string page = std::string(options.HTMLDir) + report + options.PathSeparator + "index.html";
  FILE* f = std::fopen(page.c_str(), "wt");
  if (!f) {
    std::perror(page.c_str());
    return 1;
  }
  std::string name = HtmlEscape(report);
  std::fprintf(f,
               "<HTML>\n<HEAD><TITLE>%s</TITLE></HEAD>\n<BODY BGCOLOR=\"#FFFFFF\">\n"
               "<H2>%s</H2>\n<P>No logs have been analysed for this report yet.</P>\n</BODY>\n</HTML>\n",
               name.c_str(), name.c_str());
  std::fclose(f);
  return 0;
}
