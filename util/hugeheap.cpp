#include "util/hugeheap.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePages = "glibc.malloc.hugetlb=1";

}  // namespace

void RestartWithHugePageHeap(char** argv) {
#if defined(__GLIBC__) && defined(__linux__)
  if (!argv || !argv[0]) return;
  const char* given = std::getenv(kTunables);
  // Asked for already, by this program's first start or by whoever started
  // it (who may also have asked for other pages: left as they are).
  if (given && std::strstr(given, "glibc.malloc.hugetlb=")) return;
  // Valgrind runs what a program starts again outside itself unless told
  // to follow: its measures would end here.
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload && std::strstr(preload, "vgpreload")) return;
  // Started by the executable's own name, which the process then goes by
  // as before (through the link in /proc it would be called "exe").
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof self - 1) return;
  self[n] = 0;
  std::string before = given ? given : "";
  std::string value = before.empty() ? kHugePages : before + ":" + kHugePages;
  if (setenv(kTunables, value.c_str(), 1) != 0) return;
  execv(self, argv);
  // Not started again: the environment as it was.
  if (given)
    setenv(kTunables, before.c_str(), 1);
  else
    unsetenv(kTunables);
#else
  (void)argv;
#endif
}
