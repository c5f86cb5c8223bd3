#include "store/sortentries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Entries as the indexes make them: a key whose high bytes most entries
// share, then a position; or bytes at random.
enum class Fill { Random, LittleEndianIds, FewVaryingBytes, AllEqual, InOrder, InOrderButLast };

std::vector<uint8_t> makeEntries(Fill fill, size_t n, size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> b(n * size, 0);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* e = b.data() + i * size;
    switch (fill) {
      case Fill::Random:
        for (size_t j = 0; j < size; ++j) e[j] = uint8_t(rng());
        break;
      case Fill::LittleEndianIds: {
        // Ids handed out in a row, stored little-endian, each with its
        // big-endian position behind it, in a shuffled order.
        uint32_t id = 70000 + uint32_t(i), pos = 3 * uint32_t(i) + 1;
        for (size_t j = 0; j < size && j < 4; ++j) e[j] = uint8_t(id >> (8 * j));
        for (size_t j = 4; j < size && j < 8; ++j) e[j] = uint8_t(pos >> (8 * (7 - j)));
        break;
      }
      case Fill::FewVaryingBytes:
        // One byte in the middle and the last one vary: an odd number of
        // bytes to sort by when the entry is long enough.
        e[size / 2] = uint8_t(rng() % 5);
        e[size - 1] = uint8_t(rng() % 7);
        break;
      case Fill::AllEqual:
        for (size_t j = 0; j < size; ++j) e[j] = uint8_t(j * 37);
        break;
      case Fill::InOrder:
      case Fill::InOrderButLast:
        // Rising big-endian numbers in the last bytes, some repeated.
        for (size_t j = 0; j < size && j < 4; ++j) e[size - 1 - j] = uint8_t((i / 2) >> (8 * j));
        break;
    }
  }
  // Entries that came in order save for the last two, which are swapped:
  // nothing before the end tells that they need sorting.
  if (fill == Fill::InOrderButLast && n >= 2 && size > 0)
    std::swap_ranges(b.begin() + ptrdiff_t((n - 2) * size), b.begin() + ptrdiff_t((n - 1) * size),
                     b.begin() + ptrdiff_t((n - 1) * size));
  if (fill == Fill::LittleEndianIds) {
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<uint8_t> shuffled(b.size());
    for (size_t i = 0; i < n; ++i) std::copy_n(b.data() + order[i] * size, size, shuffled.data() + i * size);
    b.swap(shuffled);
  }
  return b;
}

// The entries as byte strings, in the order they lie.
std::vector<std::string> asStrings(const std::vector<uint8_t>& b, size_t size) {
  std::vector<std::string> out;
  for (size_t i = 0; i * size < b.size(); ++i) out.emplace_back(reinterpret_cast<const char*>(b.data() + i * size), size);
  return out;
}

TEST(SortEntries, SortsBytewiseForEverySizeAndCount) {
  const Fill fills[] = {Fill::Random,   Fill::LittleEndianIds, Fill::FewVaryingBytes,
                        Fill::AllEqual, Fill::InOrder,         Fill::InOrderButLast};
  const char* names[] = {"random",    "little-endian ids", "few varying bytes",
                         "all equal", "in order",          "in order but the last two"};
  // Below and above the count from which the bytes are counted, and the
  // entry sizes with moves of their own as well as others.
  const size_t counts[] = {0, 1, 2, 100, 511, 512, 5000};
  const size_t sizes[] = {1, 4, 5, 8, 12, 14, 16, 17, 24};
  uint32_t seed = 1;
  for (size_t f = 0; f < std::size(fills); ++f)
    for (size_t n : counts)
      for (size_t size : sizes) {
        SCOPED_TRACE(testing::Message() << names[f] << ", " << n << " entries of " << size << " bytes");
        std::vector<uint8_t> b = makeEntries(fills[f], n, size, seed++);
        // The oracle: the library's sort of the same bytes as strings.
        std::vector<std::string> want = asStrings(b, size);
        std::sort(want.begin(), want.end());
        SortEntries(b.data(), n, size);
        ASSERT_EQ(asStrings(b, size), want);
      }
}

}  // namespace
