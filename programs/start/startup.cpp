#include "programs/start/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "install/vsr.h"
#include "programs/start/failure.h"
#include "util/helpers.h"

namespace {

// Reads one line of at most 999 characters; one trailing line feed is
// removed, a carriage return before it stays. A missing line reads as empty.
void ReadHomeLine(FILE* f, char* out) {
  out[0] = 0;
  if (!std::fgets(out, 1000, f)) {
    out[0] = 0;
    return;
  }
  size_t n = std::strlen(out);
  if (n > 0 && out[n - 1] == '\n') {
    out[n - 1] = 0;
  } else if (n == 999) {
    // The rest of an overlong line is not the next line.
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
    }
  }
}

}  // namespace

void GoHome(char* reportName, char* installDir) {
  FILE* f = std::fopen("vscgi.cfg", "rt");
  if (!f) {
    AnswerFatal(Status::CannotOpen("vscgi.cfg", errno));
    std::exit(-1);
  }
  ReadHomeLine(f, installDir);
  if (chdir(installDir) != 0) {
    // Not reported: Vistrel.cfg is then looked for where we are.
  }
  ReadHomeLine(f, reportName);
  std::fclose(f);
}

rlim_t NewOpenFileLimit(rlim_t soft, rlim_t hard) {
  if (soft >= 100) return soft;
  return hard < 100 ? hard : 100;
}

bool bStartRequest(ProgramOptions& options, char* reportName, char* installDir) {
  // Whatever the permission setting, nothing written is writable by others.
  SetFileCreationMask();
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = NewOpenFileLimit(limit.rlim_cur, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  GoHome(reportName, installDir);
  if (Status loaded = options.LoadOptions("Vistrel.cfg"); !loaded) {
    AnswerFatal(loaded);
    return false;
  }
  SetLocale(&options.Locale);
  SetFileCreationMask(options);
  return true;
}

bool bStartServices(const ProgramOptions& options) {
  if (!bInitDBSubsystem(options.IndexBuffers, options.NodeSectors)) {
    std::printf("Content-type: text/plain\n\nUnable to start the database server.\n");
    std::fflush(stdout);
    return false;
  }
  std::string dataDir = options.DataDir();
  if (!bInitVSR(1, dataDir.c_str(), options.Language)) {
    std::printf("Content-type: text/plain\n\nUnable to open the language file [%s].\n",
                InstallRelativePath((dataDir + options.Language + ".dat").c_str()).c_str());
    std::fflush(stdout);
    bShutdownDBSubsystem();
    return false;
  }
  return true;
}

void StopServices() {
  ShutdownVSR();
  bShutdownDBSubsystem();
}
