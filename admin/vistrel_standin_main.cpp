// vistrel_standin: a stand-in for the analysis engine, which is not part of
// this package, so that reports can be created and viewed in a test or demo
// installation. It is installed as "vistrel" in the install directory and
// started as the engine is:
//
//   vistrel REPORT -clobber|-update [-quiet] -dir INSTALL_DIR
//
// It analyses nothing: it writes the report's start page saying that no
// logs have been analysed yet, and ends with status 0 (2 for a command line
// it does not understand, 1 when the page cannot be written).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/escape.h"
#include "core/frontdoor.h"

int main(int argc, char** argv) {
  const char* report = nullptr;
  const char* dir = nullptr;
  bool mode = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-clobber") == 0 || std::strcmp(argv[i], "-update") == 0) {
      mode = true;
    } else if (std::strcmp(argv[i], "-quiet") == 0) {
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
