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
  std::string before = given ? given : "";
  std::string value = before.empty() ? kHugePages : before + ":" + kHugePages;
  if (setenv(kTunables, value.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Not started again: the environment as it was.
  if (given)
    setenv(kTunables, before.c_str(), 1);
  else
    unsetenv(kTunables);
#else
  (void)argv;
#endif
}
