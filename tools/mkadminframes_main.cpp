// mkadminframes: writes the administration window of an installation, its
// frameset "index.html" and its top frame "admtop.html" (from the install
// directory's template), into a directory served at the HTML output URL +
// "admin/". The body frame shows vsadmin's site page.
//
//   mkadminframes <install-dir> <output-dir>
//
// install-dir ends with the path separator and holds Vistrel.cfg.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "admin/adminframes.h"
#include "install/config.h"
#include "install/vsr.h"
#include "programs/start/failure.h"
#include "store/isam.h"
#include "util/escape.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkadminframes <install-dir> <output-dir>\n");
    return 2;
  }
  std::string out = argv[2];
  if (out.empty() || out.back() != '/') out += '/';
  if (chdir(argv[1]) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  ProgramOptions options;
  if (Status loaded = options.LoadOptions("Vistrel.cfg"); !loaded) {
    AnswerFatal(loaded);
    return 1;
  }
  SetLocale(&options.Locale);
  if (!bInitDBSubsystem(options.IndexBuffers, options.NodeSectors) ||
      !bInitVSR(1, options.DataDir().c_str(), options.Language)) {
    std::fprintf(stderr, "mkadminframes: cannot open the language file\n");
    return 1;
  }
  ReportPaths paths{};
  BoundedCopy(paths.HTMLURL, sizeof paths.HTMLURL, (std::string(options.HTMLURL) + "admin/").c_str());
  BoundedCopy(paths.CGIURL, sizeof paths.CGIURL, (std::string(options.CGIURL) + "admin/").c_str());
  BoundedCopy(paths.HTMLDir, sizeof paths.HTMLDir, out.c_str());
  BoundedCopy(paths.CGIDir, sizeof paths.CGIDir, (std::string(options.CGIDir) + "admin/").c_str());
  int written = CreateAdminReportTopHTML((out + "admtop.html").c_str(), &options, &paths);
  written &= CreateAdminIndexHTML((out + "index.html").c_str(), &options, &paths);
  ShutdownVSR();
  bShutdownDBSubsystem();
  if (!written) {
    std::fprintf(stderr, "mkadminframes: the frame pages could not be written\n");
    return 1;
  }
  return 0;
}
