/*
 * Keeps a blocked Bloom filter over 64-bit hashes as a list of parts. Adds go to the last part;
 * once its count reaches its room, a part with twice the room is appended. Older parts are not
 * rehashed, so a lookup tries them in turn. Adding and looking up must derive block and bits
 * alike, or an added key could be reported absent.
 */
#include "store/keyfilter.h"

namespace {

constexpr size_t kFirstRoom = size_t(1) << 16;  // keys of the first filter
constexpr size_t kBitsPerKey = 12;              // about one wrong "perhaps" in a hundred a filter
constexpr int kProbes = 6;                       // bits set per key within its block

// The block of a hash in a filter of n blocks, and the bits it sets there.
size_t blockOf(uint64_t hash, size_t n) { return size_t((unsigned __int128)(hash) * n >> 64); }
uint64_t mixed(uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  return hash;
}

}  // namespace

void KeyFilter::Reserve(size_t keys) {
  if (!parts_.empty()) return;
  Part p;
  p.room = keys > 0 ? keys : 1;
  // Rounded up to whole blocks of 8 words: 100 keys need 1200 bits, so 3 blocks or 24 words.
  p.words.assign((p.room * kBitsPerKey + 511) / 512 * 8, 0);
  parts_.push_back(std::move(p));
}

void KeyFilter::Add(uint64_t hash) {
  if (parts_.empty() || parts_.back().count >= parts_.back().room) {
    Part p;
    p.room = parts_.empty() ? kFirstRoom : 2 * parts_.back().room;
    p.words.assign((p.room * kBitsPerKey + 511) / 512 * 8, 0);
    parts_.push_back(std::move(p));
  }
  Part& p = parts_.back();
  uint64_t* block = p.words.data() + blockOf(hash, p.words.size() / 8) * 8;
  uint64_t bits = mixed(hash);
  // Each probe takes 9 bits, the low 6 for the bit and the next 3 for the word: 71 sets bit 7 of
  // word 1.
  for (int i = 0; i < kProbes; ++i, bits >>= 9) block[(bits >> 6) & 7] |= uint64_t(1) << (bits & 63);
  // Counts adds, not distinct keys: a repeated hash uses up room again.
  ++p.count;
}

void KeyFilter::AddAll(const uint64_t* hashes, size_t n) {
  if (!parts_.empty()) {
    const Part& p = parts_.back();
    // Stops at the room left, as later keys land in a part not made yet.
    for (size_t i = 0; i < n && p.count + i < p.room; ++i)
      __builtin_prefetch(p.words.data() + blockOf(hashes[i], p.words.size() / 8) * 8, 1);
  }
  for (size_t i = 0; i < n; ++i) Add(hashes[i]);
}

bool KeyFilter::MayHold(uint64_t hash) const {
  uint64_t mix = mixed(hash);
  for (const Part& p : parts_) {
    const uint64_t* block = p.words.data() + blockOf(hash, p.words.size() / 8) * 8;
    uint64_t bits = mix;
    bool all = true;
    for (int i = 0; i < kProbes && all; ++i, bits >>= 9) all = (block[(bits >> 6) & 7] >> (bits & 63)) & 1;
    if (all) return true;
  }
  return false;
}

size_t KeyFilter::Bytes() const {
  size_t n = 0;
  for (const Part& p : parts_) n += p.words.size() * sizeof(uint64_t);
  return n;
}
