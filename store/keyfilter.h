// A set of keys that answers "surely not held" or "perhaps held": the keys
// a writer put into an index that was empty when it began, so that a
// lookup of a key never put (a new host on every line of a log) is
// answered without a descent of the index's tree. Keys are given by a
// 64-bit hash of their bytes. It grows with the keys, in filters of
// doubling size, so that its share of wrong "perhaps" answers stays about
// the same however many keys it holds; it never answers "not held" for a
// key added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class KeyFilter {
 public:
  void Add(uint64_t hash);
  // Adds n keys at once: the blocks they land on, all over a large
  // filter, are fetched side by side instead of one after another.
  void AddAll(const uint64_t* hashes, size_t n);
  bool MayHold(uint64_t hash) const;
  // Makes the first filter room for `keys` keys (before any is added):
  // a set whose size is known in advance is then one filter, at the
  // share of wrong answers of one.
  void Reserve(size_t keys);
  void Clear() { parts_.clear(); }
  size_t Bytes() const;

 private:
  // One filter: blocks of 512 bits, a key's bits all in one block (one
  // cache line a look), for up to `room` keys.
  struct Part {
    std::vector<uint64_t> words;
    size_t room = 0, count = 0;
  };
  std::vector<Part> parts_;
};
