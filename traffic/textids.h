// Texts a traffic database writer has looked up or added, with their ids:
// an id once given to a text never changes, so a run that meets the same
// texts again and again asks the store once for each.
//
// A flat table probed in place: each slot holds the text's hash, its id
// and where its bytes lie in one arena, so that a lookup touches a slot and
// the text it compares, not a chain of nodes and separately allocated
// strings (the lookups of a log's line are a tenth of a run). Bounded: the
// whole table is dropped when it holds kMaxTexts texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The part of text that an id table's blank-padded text key compares: at
// most keyLength characters, without the blanks at the end, which the
// padding would add anyway. Two texts of one table have the same id exactly
// when these parts are equal (a null or empty text, which has the id 0,
// aside).
std::string_view IdTextKey(const char* text, int keyLength);

class TextIdTable {
 public:
  static constexpr size_t kMaxTexts = 200000;

  // The id stored for key, or -1.
  long lFind(std::string_view key) const;
  // Stores key's id (key not yet there); drops everything first when full.
  void Add(std::string_view key, long id);
  void Clear();
  size_t Size() const { return count_; }

 private:
  struct Slot {
    uint64_t hash;
    uint32_t offset, length;
    long id;  // 0: an empty slot (ids start at 1)
  };
  static uint64_t Hash(std::string_view key);
  void Grow();

  std::vector<Slot> slots_;
  std::vector<char> arena_;
  size_t count_ = 0;
};

// The texts of several id tables, each in a table of its own (by a small
// number, the table's file number): the lines of a log bring a few pages,
// directories and browsers over and over beside many hosts, and in one
// table shared by all a lookup of a page probed a table as large as the
// hosts make it, mostly missing the processor's cache. Bounded over all the
// tables: when they hold kMaxTexts texts together, all are dropped.
//
// A table may be marked whole: it holds every text its id table holds (the
// id table was empty when the writer first looked into it, and every text
// added since went through here), so that a text it does not know is new.
// Dropping its texts unmarks it.
class TextIdTables {
 public:
  static constexpr size_t kMaxTexts = TextIdTable::kMaxTexts;
  static constexpr int kMaxTables = 1024;

  long lFind(int table, std::string_view key) const {
    if (table < 0 || static_cast<size_t>(table) >= tables_.size()) return -1;
    return tables_[static_cast<size_t>(table)].lFind(key);
  }
  void Add(int table, std::string_view key, long id);
  void Clear();
  size_t Size() const { return count_; }

  // Whether the table was looked at since it was last dropped, and whether
  // it holds every text of its id table.
  bool bSeen(int table) const { return Flag(table, kSeen); }
  bool bWhole(int table) const { return Flag(table, kWhole); }
  void SetSeen(int table, bool whole);
  void SetPartial(int table) { SetSeen(table, false); }

 private:
  static constexpr uint8_t kSeen = 1, kWhole = 2;
  bool Flag(int table, uint8_t f) const {
    return table >= 0 && static_cast<size_t>(table) < flags_.size() && (flags_[static_cast<size_t>(table)] & f);
  }

  std::vector<TextIdTable> tables_;
  std::vector<uint8_t> flags_;
  size_t count_ = 0;
};
