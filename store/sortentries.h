// The sort of an index's waiting entries before they are put in key order.
#pragma once

#include <cstddef>
#include <cstdint>

// Sorts n entries of `size` bytes each, lying one after another from
// `entries`, in bytewise order (the order of LMDB's keys and of the
// entries' values under a key).
void SortEntries(uint8_t* entries, size_t n, size_t size);
