/*
 * Builds result paths, the same on every call for stored summaries, made by MakeTempName for
 * others.
 */
#include "traffic/trafficquery.h"

#include <cstdio>

#include "util/helpers.h"

void MakeResultName(char* out, int size, const char* dir, const char* stem, int nameSort, int stored) {
  if (stored) {
    // No separator is added, so dir must already end with one.
    std::snprintf(out, static_cast<size_t>(size), "%s%s", dir, stem);
    return;
  }
  MakeTempName(out, static_cast<size_t>(size), dir, stem, nameSort);
}
