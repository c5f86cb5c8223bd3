#include "traffic/trafficquery.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>

void MakeResultName(char* out, int size, const char* dir, const char* stem, int nameSort, int stored) {
  if (stored) {
    std::snprintf(out, static_cast<size_t>(size), "%s%s", dir, stem);
    return;
  }
  static std::atomic<int> serial{0};
  long now = static_cast<long>(std::time(nullptr));
  long pid = static_cast<long>(getpid());
  int n = serial++;
  if (nameSort >= 0)
    std::snprintf(out, static_cast<size_t>(size), "%s%s%d_%ld_%ld_%d", dir, stem, nameSort, now, pid, n);
  else
    std::snprintf(out, static_cast<size_t>(size), "%s%s_%ld_%ld_%d", dir, stem, now, pid, n);
}
