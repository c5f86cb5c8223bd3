/*
 * Remembers the ids of texts in hash tables probed in place, one for each id table, under a common
 * memory limit. TextIdTable appends the characters to its arena and finds them through its slots;
 * TextIdTables picks the table by number, keeps the running byte total and drops whole tables when
 * it grows too large. Beside the texts it keeps marks and a countdown for each table, by which the
 * writer decides whether an unknown text needs a lookup in the store.
 */
#include "traffic/textids.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

std::string_view IdTextKey(const char* text, int keyLength) {
  if (!text) return {};
  size_t n = strnlen(text, static_cast<size_t>(keyLength));
  while (n && text[n - 1] == ' ') --n;
  return std::string_view(text, n);
}

// The slot's place and the bits it keeps to tell texts apart are the same
// 32 bits, so that a table grows without reading its texts again.
uint32_t TextIdTable::Hash(std::string_view key) {
  uint64_t h = std::hash<std::string_view>()(key);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

long TextIdTable::lFind(std::string_view key) const {
  if (capacity_ == 0) return -1;
  uint32_t tag = Hash(key);
  size_t mask = capacity_ - 1;
  for (size_t i = tag & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    // An empty slot proves the key absent: Add takes the first free slot on this same path, and
    // entries are never removed singly, so no gap can open before a stored key.
    if (s.id == 0) return -1;
    if (s.tag == tag && s.length == key.size() && std::memcmp(arena_.data() + s.offset, key.data(), key.size()) == 0)
      return s.id;
  }
}

void TextIdTable::Add(std::string_view key, long id) {
  if (id <= 0 || id > long(UINT32_MAX) || key.size() > UINT32_MAX || arena_.size() + key.size() > UINT32_MAX) return;
  // At most half full, so that a probe ends soon.
  if (2 * (count_ + 1) > capacity_) Grow();
  Slot s{Hash(key), static_cast<uint32_t>(id), static_cast<uint32_t>(arena_.size()),
         static_cast<uint32_t>(key.size())};
  arena_.insert(arena_.end(), key.begin(), key.end());
  size_t mask = capacity_ - 1;
  size_t i = s.tag & mask;
  while (slots_[i].id != 0) i = (i + 1) & mask;
  slots_[i] = s;
  ++count_;
}

// A failed allocation throws before the table is touched. After the swap, old holds the previous
// slots, and capacity_ must keep their number until the loop has moved them all. 1024 slots take
// 512 texts; the 513th doubles them.
void TextIdTable::Grow() {
  size_t capacity = capacity_ ? capacity_ * 2 : 1024;
  auto* fresh = static_cast<Slot*>(std::calloc(capacity, sizeof(Slot)));
  if (!fresh) throw std::bad_alloc();
  std::unique_ptr<Slot[], FreeSlots> old(fresh);
  old.swap(slots_);
  size_t mask = capacity - 1;
  for (size_t j = 0; j < capacity_; ++j) {
    const Slot& s = old[j];
    if (s.id == 0) continue;
    size_t i = s.tag & mask;
    while (slots_[i].id != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
  capacity_ = capacity;
}

void TextIdTable::Clear() {
  slots_.reset();
  capacity_ = 0;
  // The swap gives the memory back, which clear() would not. Bytes() counts the arena's capacity,
  // so the dropping loop in TextIdTables::Add relies on this.
  std::vector<char>().swap(arena_);
  count_ = 0;
}

void TextIdTables::Add(int table, std::string_view key, long id) {
  if (id <= 0 || table < 0 || table >= kMaxTables) return;
  auto t = static_cast<size_t>(table);
  if (t >= tables_.size()) tables_.resize(t + 1);
  size_t before = tables_[t].Bytes();
  tables_[t].Add(key, id);
  bytes_ = bytes_ - before + tables_[t].Bytes();
  // The table dropped may be the one just added to, so the key can be gone again on return. Each
  // pass brings the largest table down to 0 bytes, so the loop ends.
  while (bytes_ > kMaxBytes) {
    size_t largest = 0;
    for (size_t i = 1; i < tables_.size(); ++i)
      if (tables_[i].Bytes() > tables_[largest].Bytes()) largest = i;
    Drop(static_cast<int>(largest));
  }
}

void TextIdTables::Drop(int table) {
  if (table < 0 || static_cast<size_t>(table) >= tables_.size()) return;
  TextIdTable& t = tables_[static_cast<size_t>(table)];
  bytes_ -= t.Bytes();
  t.Clear();
  SetSeen(table, false);
}

void TextIdTables::Clear() {
  for (TextIdTable& t : tables_) t.Clear();
  flags_.clear();
  lookupsLeft_.clear();
  bytes_ = 0;
}

size_t TextIdTables::Size() const {
  size_t n = 0;
  for (const TextIdTable& t : tables_) n += t.Size();
  return n;
}

void TextIdTables::SetSeen(int table, bool whole) {
  if (table < 0 || table >= kMaxTables) return;
  auto t = static_cast<size_t>(table);
  if (t >= flags_.size()) flags_.resize(t + 1, 0);
  if (t >= lookupsLeft_.size()) lookupsLeft_.resize(t + 1, 0);
  flags_[t] = static_cast<uint8_t>(kSeen | (whole ? kWhole : 0));
  lookupsLeft_[t] = 0;
}

// SetSeen must run first: it makes room for the table's countdown and sets it to 0. At least 1 is
// stored, since 0 would mean never.
void TextIdTables::SetReadWholeAfter(int table, long lookups) {
  SetSeen(table, false);
  if (table >= 0 && table < kMaxTables) lookupsLeft_[static_cast<size_t>(table)] = std::max(1L, lookups);
}

// True exactly once per countdown: set to 3, the calls give false, false, true, and false from
// then on.
bool TextIdTables::bTimeToReadWhole(int table) {
  if (table < 0 || static_cast<size_t>(table) >= lookupsLeft_.size()) return false;
  long& left = lookupsLeft_[static_cast<size_t>(table)];
  return left > 0 && --left == 0;
}
