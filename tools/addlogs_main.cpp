// addlogs: adds log files to the settings of a web, proxy or FTP report, as
// the log list page of its options would, for the demo and the benchmarks.
//
//   addlogs <settings.cfg> <log type> <log path or pattern>...
//
// The kind of the report is the first line of its settings file; the log
// type is a number of the log type registry (0 detects the type).
#include <cstdio>
#include <cstdlib>

#include "ftp/ftpsettings.h"
#include "proxy/proxysettings.h"
#include "web/options/websettings.h"

namespace {

template <class Settings>
int Add(const char* path, long type, int count, char** logs) {
  Settings s;
  if (!s.LoadOptions(path, nullptr, nullptr)) return 1;
  for (int i = 0; i < count; ++i) {
    udtOptionPair* entry = AppendEntry(s.logs);
    if (!entry) return 1;
    entry->type = type;
    std::snprintf(entry->text, sizeof entry->text, "%s", logs[i]);
  }
  return s.bSaveOptions(path) == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: addlogs <settings.cfg> <log type> <log path or pattern>...\n");
    return 2;
  }
  FILE* f = std::fopen(argv[1], "r");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  char line[32] = {};
  bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  int kind = read ? std::atoi(line) : 0;
  long type = std::atol(argv[2]);
  int status = kind == 1   ? Add<WebReportOptions>(argv[1], type, argc - 3, argv + 3)
               : kind == 2 ? Add<ProxyReportOptions>(argv[1], type, argc - 3, argv + 3)
               : kind == 3 ? Add<FTPReportOptions>(argv[1], type, argc - 3, argv + 3)
                           : 2;
  if (status != 0) std::fprintf(stderr, "%s: the settings could not be written\n", argv[1]);
  return status;
}
