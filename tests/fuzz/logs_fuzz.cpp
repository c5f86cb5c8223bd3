// Fuzz target over every log reader: the input is a log. It is read by all
// fifteen readers in every report kind, and gzip-compressed (also as raw
// bytes through the gzip reader), with companion files, by a resumed W3C
// reader and by automatic detection; every entry given is checked for fields
// that end inside their arrays and dates that exist.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "logs/logfile.h"
#include "logs/logtypes.h"

namespace {

struct Workspace {
  std::string dir;
  Workspace() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vistrel-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl + "/";
    // Companions and a raw copy read through the gzip reader are links to
    // the logs written for each input.
    Link("access.log", "refer-log.log");
    Link("access.log", "agent-log.log");
    Link("access.log", "raw.gz");
    Link("access.log.gz", "refer-log.log.gz");
    Link("access.log.gz", "agent-log.log.gz");
    mkdir((dir + "samples").c_str(), 0700);
  }
  ~Workspace() {
    for (const char* name : {"access.log", "access.log.gz", "refer-log.log", "agent-log.log", "raw.gz",
                             "refer-log.log.gz", "agent-log.log.gz"}) {
      unlink((dir + name).c_str());
    }
    rmdir((dir + "samples").c_str());
    rmdir(dir.c_str());
  }
  void Link(const char* target, const char* name) const {
    if (symlink((dir + target).c_str(), (dir + name).c_str()) != 0) std::abort();
  }
  std::string Path(const char* name) const { return dir + name; }
};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "log reader invariant broken: %s\n", what);
    std::abort();
  }
}

template <size_t N>
void CheckText(const char (&field)[N], size_t limit, const char* what) {
  Check(std::memchr(field, 0, N) != nullptr, what);
  Check(std::strlen(field) <= limit, what);
}

void CheckEntry(const LogEntry& e) {
  CheckText(e.Host, kHostLimit, "host");
  CheckText(e.User, kUserLimit, "user");
  CheckText(e.Request, sizeof e.Request - 1, "request");
  CheckText(e.Referrer, kReferrerLimit, "referrer");
  CheckText(e.Agent, kAgentLimit, "agent");
  CheckText(e.Cookie, kCookieLimit, "cookie");
  Check(std::strlen(e.Category) == 6, "category");
  int month = (e.Category[4] - '0') * 10 + (e.Category[5] - '0');
  Check(month >= 1 && month <= 12, "month");
  Check(e.Date > 0 && e.DayOfWeek >= 1 && e.DayOfWeek <= 7, "date");
  Check(e.Time >= 0 && e.Time < 100 * 3600, "time");
}

void ReadAll(LogFile& log) {
  LogEntry entry;
  for (int calls = 0; calls < 100000 && !log.bEOF(); ++calls) {
    if (log.bParseLine(&entry) == 1) CheckEntry(entry);
  }
}

void Run(const std::string& path, int type, int mode, int altDate, bool useVirtual, long resumeAt) {
  char name[32];
  LogFile* log = pGetNewLogPointer(name, type);
  if (!log) return;
  log->SetMode(mode);
  log->SetAlternateDate(altDate);
  if (useVirtual) log->SetVirtual("server1", "-");
  if (resumeAt >= 0) {
    log->SetFieldPosition(resumeAt);
    log->SetDatePosition(resumeAt / 2);
  }
  if (log->bOpen(path.c_str(), '/', 0)) {
    if (resumeAt >= 0) log->SetPosition(resumeAt);
    ReadAll(*log);
    char head[601];
    log->Identify(head);
    Check(std::strlen(head) <= 600, "identify");
    log->lGetPosition();
    log->lGetReferrerPosition();
    log->lGetSize();
  }
  delete log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Workspace work;
  FILE* plain = std::fopen(work.Path("access.log").c_str(), "wb");
  if (!plain) std::abort();
  if (size) std::fwrite(data, 1, size, plain);
  std::fclose(plain);
  gzFile packed = gzopen(work.Path("access.log.gz").c_str(), "wb1");
  if (!packed) std::abort();
  if (size) gzwrite(packed, data, static_cast<unsigned>(size));
  gzclose(packed);

  const int altDate = static_cast<int>(size % 3) + 1;
  const bool useVirtual = size % 2 == 1;
  const long resumeAt = size ? static_cast<long>(data[0]) * static_cast<long>(size) / 256 : -1;
  for (int type = 1; type <= 15; ++type) {
    for (int mode = 1; mode <= 3; ++mode) {
      Run(work.Path("access.log"), type, mode, altDate, useVirtual, -1);
    }
  }
  // The compressed reading path, with companions (Domino), and the input's
  // own bytes given to the gzip reader.
  for (int type : {LogTypeNCSA, LogTypeW3CExtended, LogTypeDomino}) {
    Run(work.Path("access.log.gz"), type, altDate, altDate, !useVirtual, -1);
  }
  Run(work.Path("raw.gz"), LogTypeNCSA, 1, 1, false, -1);
  // A W3C reader resuming in the middle of the log, at a position taken
  // from the input, plain and compressed.
  Run(work.Path("access.log"), LogTypeW3CExtended, 1, 1, false, resumeAt);
  Run(work.Path("access.log.gz"), LogTypeW3CExtended, 3, 1, false, resumeAt);

  DummyLogFile log;
  log.SetMode(altDate);
  if (log.bOpen(work.Path("access.log").c_str(), '/', 1)) {
    int type = log.iAutoDetect(work.Path("samples/").c_str(), '/', 50);
    Check(type == -1 || (type >= 1 && type <= 14), "detected type");
  }
  return 0;
}
