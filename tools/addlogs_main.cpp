// addlogs: adds log files to the settings of a web, proxy or FTP report, as
// the log list page of its options would, and gives a report of any kind
// its title, as its general page would; for the demo and the benchmarks.
//
//   addlogs [-title TITLE] <settings.cfg> [<log type> <log path or pattern>...]
//
// The kind of the report is the first line of its settings file; the log
// type is a number of the log type registry (0 detects the type). A
// site-wide report reads no logs: it takes a title only.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ftp/ftpsettings.h"
#include "install/reportkinds.h"
#include "programs/start/failure.h"
#include "proxy/proxysettings.h"
#include "sitewide/sitesettings.h"
#include "web/options/websettings.h"

namespace {

struct Change {
  const char* title = nullptr;  // null: the title stays
  long type = 0;
  int count = 0;
  char** logs = nullptr;
};

template <class Settings>
int Apply(const char* path, const Change& c) {
  Settings s;
  if (Status loaded = s.LoadOptions(path, nullptr, nullptr); !loaded) {
    AnswerFatal(loaded);
    return 1;
  }
  if (c.title) std::snprintf(s.Organization, sizeof s.Organization, "%s", c.title);
  if constexpr (requires { s.logs; }) {
    for (int i = 0; i < c.count; ++i) {
      udtOptionPair* entry = AppendEntry(s.logs);
      if (!entry) return 1;
      entry->type = c.type;
      std::snprintf(entry->text, sizeof entry->text, "%s", c.logs[i]);
    }
  } else if (c.count > 0) {
    return 2;
  }
  return s.bSaveOptions(path) == SaveResult::kSaved ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr, "usage: addlogs [-title TITLE] <settings.cfg> [<log type> <log path or pattern>...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Change c;
  int next = 1;
  if (next + 1 < argc && std::strcmp(argv[next], "-title") == 0) {
    c.title = argv[next + 1];
    next += 2;
  }
  if (next >= argc) return Usage();
  const char* path = argv[next++];
  if (next < argc) {
    if (next + 1 >= argc) return Usage();  // a log type needs its logs
    c.type = std::atol(argv[next++]);
    c.count = argc - next;
    c.logs = argv + next;
  }
  if (!c.title && c.count == 0) return Usage();

  FILE* f = std::fopen(path, "r");
  if (!f) {
    std::perror(path);
    return 1;
  }
  char line[32] = {};
  bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  int kind = read ? std::atoi(line) : 0;
  int status = kind == kWebReport     ? Apply<WebReportOptions>(path, c)
               : kind == kProxyReport ? Apply<ProxyReportOptions>(path, c)
               : kind == kFTPReport   ? Apply<FTPReportOptions>(path, c)
               : kind == kSiteWebReport || kind == kSiteProxyReport || kind == kSiteFTPReport
                   ? Apply<AdminReportOptions>(path, c)
                   : 2;
  if (status != 0) std::fprintf(stderr, "%s: the settings could not be written\n", path);
  return status;
}
