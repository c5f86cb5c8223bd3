// Fuzz target of the positional settings reader: the input is the body of a
// settings file (the lines after its kind line). It is loaded as a file of
// every report kind; whatever a load makes of it must save, and a load of
// that save must save the very same file again, so that the reader and the
// writer agree on every value they meet.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "ftp/ftpsettings.h"
#include "install/config.h"
#include "proxy/proxysettings.h"
#include "sitewide/sitesettings.h"
#include "web/options/websettings.h"

namespace {

struct Workspace {
  std::string dir;
  Workspace() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vistrel-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl + "/";
  }
  ~Workspace() {
    for (const char* name : {"in.cfg", "first.cfg", "second.cfg"}) unlink((dir + name).c_str());
    rmdir(dir.c_str());
  }
  std::string Path(const char* name) const { return dir + name; }
};

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "settings reader invariant broken: %s\n", what);
    std::abort();
  }
}

template <class Options>
void RoundTrip(const Workspace& work, long kind, const uint8_t* data, size_t size, ProgramOptions* program) {
  {
    FILE* f = std::fopen(work.Path("in.cfg").c_str(), "wb");
    if (!f) std::abort();
    std::fprintf(f, "%ld\n", kind);
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  std::string first, second;
  {
    Options o;
    Check(o.LoadOptions(work.Path("in.cfg").c_str(), "fuzz", program).ok(), "load");
    Check(o.bSaveOptions(work.Path("first.cfg").c_str()) == SaveResult::kSaved, "first save");
  }
  {
    Options o;
    Check(o.LoadOptions(work.Path("first.cfg").c_str(), "fuzz", program).ok(), "load");
    Check(o.bSaveOptions(work.Path("second.cfg").c_str()) == SaveResult::kSaved, "second save");
  }
  Check(Read(work.Path("first.cfg")) == Read(work.Path("second.cfg")), "a saved file loads back to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Workspace work;
  static ProgramOptions program;
  program.PathSeparator = '/';
  RoundTrip<WebReportOptions>(work, 1, data, size, &program);
  RoundTrip<ProxyReportOptions>(work, 2, data, size, &program);
  RoundTrip<FTPReportOptions>(work, 3, data, size, &program);
  for (long kind : {101L, 102L, 103L}) RoundTrip<AdminReportOptions>(work, kind, data, size, &program);
  return 0;
}
