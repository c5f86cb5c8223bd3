// The visits under way in an analysis run, found by their visitor's texts.
//
// A returning visitor's line finds its visit here without asking the id
// tables for the ids of its host and browser first: those lookups go to a
// table as large as the log has hosts, mostly outside the processor's cache,
// while the visits under way are a few hundred. The texts are compared as
// the id tables compare them (the caller builds the key so), so a text finds
// exactly the visit its ids would.
//
// Open addressing over a small array of slots (the hash's low half and where
// the entry lies); the entries stay where they are until erased, and an
// erased entry's place is taken by the next new one, so that the queue of
// moments can name an entry by its place and no entry is allocated per
// visit. The entries lie in chunks of a fixed count, which stay where they
// are as more are needed: in one array, each doubling copied them all into
// fresh memory, whose first touch costs a page fault, and a log with a new
// visitor on every line, thousands of visits under way, paid more in those
// than the lookups saved. A chunk is one allocation, where a deque gave an
// entry of a few hundred bytes a block of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

template <class V>
class OpenVisitTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr size_t kInlineKey = 64;

  static uint64_t Hash(std::string_view key) { return std::hash<std::string_view>()(key); }

  // Where the entry of key lies, or kNone; hash is Hash(key) (passed so that
  // a line's key is hashed once).
  uint32_t Find(std::string_view key, uint64_t hash) const {
    if (slots_.empty()) return kNone;
    size_t mask = slots_.size() - 1;
    auto low = static_cast<uint32_t>(hash);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.at == kNone) return kNone;
      if (s.hash == low && EntryAt(s.at).Key() == key) return s.at;
    }
  }

  // Enters key (not yet there) with value; returns where it lies.
  uint32_t Insert(std::string_view key, uint64_t hash, V&& value) {
    // At most half full, so that a probe ends soon.
    if (2 * (count_ + 1) > slots_.size()) Grow();
    uint32_t at;
    if (!free_.empty()) {
      at = free_.back();
      free_.pop_back();
    } else {
      at = made_++;
      if ((at >> kChunkBits) == chunks_.size()) chunks_.push_back(std::make_unique<Entry[]>(kChunk));
    }
    Entry& e = EntryAt(at);
    e.SetKey(key);
    e.hash = hash;
    e.live = true;
    e.value = std::move(value);
    Place(Slot{static_cast<uint32_t>(hash), at}, hash);
    ++count_;
    return at;
  }

  bool bHolds(uint32_t at) const { return at < made_ && EntryAt(at).live; }
  V& operator[](uint32_t at) { return EntryAt(at).value; }

  // Takes the entry out: the slots after it in its run move back, so that
  // every probe still meets its entry before an empty slot.
  void Erase(uint32_t at) {
    Entry& e = EntryAt(at);
    size_t mask = slots_.size() - 1;
    size_t i = e.hash & mask;
    while (slots_[i].at != at) i = (i + 1) & mask;
    for (size_t j = (i + 1) & mask;; j = (j + 1) & mask) {
      if (slots_[j].at == kNone) break;
      // The slot's half of the hash holds every bit the mask keeps.
      size_t home = slots_[j].hash & mask;
      // The slot at j may fill the hole at i when its home does not lie in
      // the cyclic range (i, j].
      if (((j - home) & mask) >= ((j - i) & mask)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i].at = kNone;
    e.live = false;
    free_.push_back(at);
    --count_;
  }

  size_t Size() const { return count_; }

  // Asks the processor for an entry ahead of its use (the visit due to
  // close next), and for the slot that names it ahead of its Erase: the
  // visits under way outgrow the caches when the log has many visitors,
  // and each of them was otherwise waited for when its line came.
  void Prefetch(uint32_t at) const {
    if (at >= made_) return;
    const char* p = reinterpret_cast<const char*>(&EntryAt(at));
    for (size_t i = 0; i < sizeof(Entry); i += 64) __builtin_prefetch(p + i);
    __builtin_prefetch(p + sizeof(Entry) - 1);
  }
  void PrefetchSlot(uint32_t at) const {
    if (at >= made_ || slots_.empty()) return;
    // Read as volatile: the compiler drops a prefetch whose address comes
    // from an ordinary load (GCC 12), which left this one out.
    uint64_t hash = *static_cast<const volatile uint64_t*>(&EntryAt(at).hash);
    __builtin_prefetch(slots_.data() + (hash & (slots_.size() - 1)));
  }

  // Every entry, in the order of their places.
  template <class Fn>
  void ForEach(Fn fn) {
    for (uint32_t at = 0; at < made_; ++at)
      if (EntryAt(at).live) fn(at, EntryAt(at).value);
  }

  void Clear() {
    chunks_.clear();
    made_ = 0;
    free_.clear();
    slots_.clear();
    count_ = 0;
  }

 private:
  // A key of up to kInlineKey bytes (a visitor's host and browser, as a
  // rule) lies in its entry, next to the hash: a line's lookup then reads
  // the entry alone, where a key of its own allocation was one wait more
  // for memory, and one allocation a visit.
  struct Entry {
    uint64_t hash = 0;
    uint32_t keySize = 0;
    bool live = false;
    char inlineKey[kInlineKey];
    std::unique_ptr<char[]> longKey;  // a longer key
    V value{};
    std::string_view Key() const { return {keySize <= kInlineKey ? inlineKey : longKey.get(), keySize}; }
    void SetKey(std::string_view key) {
      keySize = static_cast<uint32_t>(key.size());
      char* to = inlineKey;
      if (key.size() > kInlineKey) {
        longKey = std::make_unique_for_overwrite<char[]>(key.size());
        to = longKey.get();
      } else {
        longKey.reset();
      }
      if (!key.empty()) std::memcpy(to, key.data(), key.size());
    }
  };
  struct Slot {
    uint32_t hash;  // the hash's low half
    uint32_t at;    // the entry, or kNone for an empty slot
  };

  void Place(Slot s, uint64_t hash) {
    size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i].at != kNone) i = (i + 1) & mask;
    slots_[i] = s;
  }

  void Grow() {
    slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, Slot{0, kNone});
    for (uint32_t at = 0; at < made_; ++at)
      if (EntryAt(at).live) Place(Slot{static_cast<uint32_t>(EntryAt(at).hash), at}, EntryAt(at).hash);
  }

  static constexpr unsigned kChunkBits = 8;
  static constexpr uint32_t kChunk = uint32_t{1} << kChunkBits;
  Entry& EntryAt(uint32_t at) { return chunks_[at >> kChunkBits][at & (kChunk - 1)]; }
  const Entry& EntryAt(uint32_t at) const { return chunks_[at >> kChunkBits][at & (kChunk - 1)]; }

  std::vector<std::unique_ptr<Entry[]>> chunks_;
  uint32_t made_ = 0;  // places handed out at least once
  std::vector<uint32_t> free_;
  std::vector<Slot> slots_;
  size_t count_ = 0;
};
