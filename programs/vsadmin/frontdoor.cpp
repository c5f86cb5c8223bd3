#include "programs/vsadmin/frontdoor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "admin/admin.h"
#include "admin/kindroles.h"
#include "cgi/cgi.h"
#include "cgi/crosssite.h"
#include "install/config.h"
#include "install/reportkinds.h"
#include "install/reports.h"
#include "install/vsr.h"
#include "options/pages.h"
#include "util/escape.h"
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

// Copies a request value into a buffer of the given width.
void CopyValue(char* out, size_t width, const char* value) { BoundedCopy(out, width, value); }

}  // namespace

void GoHome(char* reportName, char* installDir) {
  FILE* f = std::fopen("vscgi.cfg", "rt");
  if (!f) {
    std::printf("Content-type: text/plain\n\nFATAL ERROR: Cannot open: vscgi.cfg [%s]\n", std::strerror(errno));
    std::fflush(stdout);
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

int VSAdminMain() {
  ProgramOptions options;
  CZarnCGI* request = new CZarnCGI();
  if (request->bTooLong()) {
    AnswerRequestTooLong();
    delete request;
    return 1;
  }

  // Whatever the permission setting, nothing written is writable by others.
  umask(002);
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = NewOpenFileLimit(limit.rlim_cur, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
  }

  char reportName[1000], installDir[1000];
  GoHome(reportName, installDir);
  options.LoadOptions("Vistrel.cfg");
  SetLocale(&options.Locale);
  if (options.Restrictive) umask(022);

  if (!bInitDBSubsystem(options.IndexBuffers, options.NodeSectors)) {
    std::printf("Content-type: text/plain\n\n");
    std::printf("Unable to start the database server.\n");
    std::fflush(stdout);
    delete request;
    return -1;
  }
  std::string dataDir = options.DataDir();
  if (!bInitVSR(1, dataDir.c_str(), options.Language)) {
    std::printf("Content-type: text/plain\n\n");
    std::printf("Unable to open the language file [%s].\n",
                InstallRelativePath((dataDir + options.Language + ".dat").c_str()).c_str());
    std::fflush(stdout);
    delete request;
    return -1;
  }

  char base[1000];
  CopyValue(base, sizeof base, request->GetValue("base"));
  bool editingOff = options.OptionsDisabled != 0;

  if (bRefuseCrossSiteChange(*request)) {
    // Another site's page asked for a change: refused, nothing done.
  } else if (std::strcmp(base, "site") == 0) {
    AdminSiteReport(&options);
  } else if (std::strcmp(base, "new") == 0) {
    if (editingOff)
      CreateDisabledMessage(&options, nullptr);
    else
      AdminNewReport(&options);
  } else if (std::strcmp(base, "newverify") == 0) {
    if (editingOff) {
      CreateDisabledMessage(&options, nullptr);
    } else {
      char name[1000];
      CopyValue(name, sizeof name, request->GetValue("rptName"));
      ToLower(name);
      AdminVerifyReport(&options, name, std::atoi(request->GetValue("rptType")));
    }
  } else if (std::strcmp(base, "create") == 0) {
    if (editingOff) {
      CreateDisabledMessage(&options, nullptr);
    } else {
      char name[1000];
      CopyValue(name, sizeof name, request->GetValue("report"));
      ToLower(name);
      int type = std::atoi(request->GetValue("type"));
      // A type outside the six would make a report without settings.
      if (lCheckNewReportName(options, name) != 0 || !bIsReportType(type))
        BadUsage();
      else
        AdminCreateNewReport(&options, name, type, 0);
    }
  } else if (std::strcmp(base, "remove") == 0) {
    if (editingOff) {
      CreateDisabledMessage(&options, nullptr);
    } else {
      // Read whole: a name longer than the rule allows is refused by the
      // name rule, never cut to another report's name.
      char name[1000];
      CopyValue(name, sizeof name, request->GetValue("report"));
      ToLower(name);
      AdminRemoveReport(&options, name, 0);
    }
  } else if (std::strcmp(base, "options") == 0) {
    char action[100], defaults[1000];
    CopyValue(action, sizeof action, request->GetValue("action"));
    if (!action[0]) {
      AdminDisplayOptionsChoices(&options);
    } else {
      CopyValue(defaults, sizeof defaults, request->GetValue("defaults"));
      // No kind named: the web defaults, and the handler is told so, as it
      // works on the defaults file of the kind in the request.
      if (!defaults[0]) request->AddPair("defaults", "1");
      int kind = defaults[0] ? std::atoi(defaults) : kWebReport;
      // No such kind: no answer.
      (void)bDoReportOptions(options, "default", kind, *request);
    }
  } else {
    BadUsage();
  }
  std::fflush(stdout);

  ShutdownVSR();
  bShutdownDBSubsystem();
  delete request;
  return 0;
}
