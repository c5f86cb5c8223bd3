#include "store/sortentries.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Sorts n entries of E bytes bytewise, least significant byte first: one
// stable counting pass per byte, passing over the bytes that every entry
// shares (the high bytes of ids and positions mostly are), where a sort by
// comparison would take some twenty compares an entry.
template <size_t Fixed>
void countingSort(uint8_t* b, size_t n, size_t varying) {
  const size_t E = Fixed ? Fixed : varying;
  static thread_local std::vector<uint8_t> spare;
  spare.resize(n * E);
  uint32_t count[16][256] = {};
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < E; ++j) ++count[j][b[i * E + j]];
  uint8_t *from = b, *to = spare.data();
  for (size_t j = E; j-- > 0;) {
    uint32_t* c = count[j];
    if (c[from[j]] == n) continue;
    uint32_t at = 0;
    for (int v = 0; v < 256; ++v) {
      uint32_t k = c[v];
      c[v] = at;
      at += k;
    }
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* e = from + i * E;
      memcpy(to + size_t(c[e[j]]++) * E, e, E);
    }
    std::swap(from, to);
  }
  if (from != b) memcpy(b, from, n * E);
}

constexpr size_t kCountingFrom = 512;  // entries from which counting passes beat compares

// Entries of up to 16 bytes compared as one 128-bit number each.
void wideSort(uint8_t* b, size_t n, size_t E) {
  typedef unsigned __int128 Wide;
  static thread_local std::vector<Wide> wide;
  wide.resize(n);
  for (size_t i = 0; i < n; ++i) {
    uint8_t t[16] = {};
    memcpy(t, b + i * E, E);
    uint64_t hi, lo;
    memcpy(&hi, t, 8);
    memcpy(&lo, t + 8, 8);
    wide[i] = Wide(__builtin_bswap64(hi)) << 64 | __builtin_bswap64(lo);
  }
  std::sort(wide.begin(), wide.end());
  for (size_t i = 0; i < n; ++i) {
    uint64_t hi = __builtin_bswap64(uint64_t(wide[i] >> 64)), lo = __builtin_bswap64(uint64_t(wide[i]));
    uint8_t t[16];
    memcpy(t, &hi, 8);
    memcpy(t + 8, &lo, 8);
    memcpy(b + i * E, t, E);
  }
}

// Longer entries: their numbers sorted by a compare of their bytes.
void orderSort(uint8_t* b, size_t n, size_t E) {
  static thread_local std::vector<uint32_t> order;
  order.resize(n);
  for (size_t i = 0; i < n; ++i) order[i] = uint32_t(i);
  std::sort(order.begin(), order.end(),
            [b, E](uint32_t x, uint32_t y) { return memcmp(b + x * E, b + y * E, E) < 0; });
  std::vector<uint8_t> sorted(n * E);
  for (size_t i = 0; i < n; ++i) memcpy(sorted.data() + i * E, b + size_t(order[i]) * E, E);
  memcpy(b, sorted.data(), n * E);
}

// Are the entries in order already? The ids a run hands out, and the
// positions of the records it appends, arrive rising, so that most indexes'
// waiting entries need no sort: one compare an entry tells, where a sort
// takes a counting pass or some twenty compares an entry.
template <size_t Fixed>
bool inOrder(const uint8_t* b, size_t n, size_t varying) {
  const size_t E = Fixed ? Fixed : varying;
  for (size_t i = 1; i < n; ++i)
    if (memcmp(b + (i - 1) * E, b + i * E, E) > 0) return false;
  return true;
}

// Calls fn with the entry size as a constant for the sizes of the traffic
// files' indexes (an id or a month key and a position), so that their
// compares and moves are of that size; other sizes get 0, the size read
// at run time.
template <class Fn>
decltype(auto) byEntrySize(size_t E, Fn fn) {
  switch (E) {
    case 8: return fn(std::integral_constant<size_t, 8>{});
    case 12: return fn(std::integral_constant<size_t, 12>{});
    case 14: return fn(std::integral_constant<size_t, 14>{});
    case 16: return fn(std::integral_constant<size_t, 16>{});
    default: return fn(std::integral_constant<size_t, 0>{});
  }
}

}  // namespace

void SortEntries(uint8_t* b, size_t n, size_t E) {
  if (n < 2 || E == 0) return;
  if (byEntrySize(E, [&](auto fixed) { return inOrder<decltype(fixed)::value>(b, n, E); })) return;
  if (E > 16) {
    orderSort(b, n, E);
  } else if (n < kCountingFrom || n >= UINT32_MAX) {
    wideSort(b, n, E);
  } else {
    byEntrySize(E, [&](auto fixed) { countingSort<decltype(fixed)::value>(b, n, E); });
  }
}
