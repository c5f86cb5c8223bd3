#include "traffic/textids.h"

#include <cstring>
#include <functional>

std::string_view IdTextKey(const char* text, int keyLength) {
  if (!text) return {};
  size_t n = strnlen(text, static_cast<size_t>(keyLength));
  while (n && text[n - 1] == ' ') --n;
  return std::string_view(text, n);
}

uint64_t TextIdTable::Hash(std::string_view key) { return std::hash<std::string_view>()(key); }

long TextIdTable::lFind(std::string_view key) const {
  if (slots_.empty()) return -1;
  uint64_t h = Hash(key);
  size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.id == 0) return -1;
    if (s.hash == h && s.length == key.size() && std::memcmp(arena_.data() + s.offset, key.data(), key.size()) == 0)
      return s.id;
  }
}

void TextIdTable::Add(std::string_view key, long id) {
  if (id <= 0) return;
  if (count_ >= kMaxTexts) Clear();
  // At most half full, so that a probe ends soon.
  if (2 * (count_ + 1) > slots_.size()) Grow();
  Slot s{Hash(key), static_cast<uint32_t>(arena_.size()), static_cast<uint32_t>(key.size()), id};
  arena_.insert(arena_.end(), key.begin(), key.end());
  size_t mask = slots_.size() - 1;
  size_t i = s.hash & mask;
  while (slots_[i].id != 0) i = (i + 1) & mask;
  slots_[i] = s;
  ++count_;
}

void TextIdTable::Grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{0, 0, 0, 0});
  size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.id == 0) continue;
    size_t i = s.hash & mask;
    while (slots_[i].id != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void TextIdTable::Clear() {
  slots_.clear();
  arena_.clear();
  count_ = 0;
}

void TextIdTables::Add(int table, std::string_view key, long id) {
  if (id <= 0 || table < 0 || table >= kMaxTables) return;
  if (count_ >= kMaxTexts) Clear();
  auto t = static_cast<size_t>(table);
  if (t >= tables_.size()) tables_.resize(t + 1);
  size_t before = tables_[t].Size();
  tables_[t].Add(key, id);
  count_ = count_ - before + tables_[t].Size();
}

void TextIdTables::Clear() {
  for (TextIdTable& t : tables_) t.Clear();
  flags_.clear();
  count_ = 0;
}

void TextIdTables::SetSeen(int table, bool whole) {
  if (table < 0 || table >= kMaxTables) return;
  auto t = static_cast<size_t>(table);
  if (t >= flags_.size()) flags_.resize(t + 1, 0);
  flags_[t] = static_cast<uint8_t>(kSeen | (whole ? kWhole : 0));
}
