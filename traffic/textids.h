// Texts a traffic database writer has looked up or added, with their ids:
// an id once given to a text never changes, so a run that meets the same
// texts again and again asks the store once for each.
//
// A flat table probed in place: each slot holds a 32-bit hash of the
// text, its id and where its bytes lie in one arena, so that a lookup
// touches a slot and, only when those bits match, the text it compares;
// not a chain of nodes and separately allocated strings (the lookups of a
// log's line are a tenth of a run). Slots are 16 bytes, so that a table of
// a million hosts takes some 50 MB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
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
  // The id stored for key, or -1.
  long lFind(std::string_view key) const;
  // Stores key's id (key not yet there); an id that is not above 0 or does
  // not fit the store's 32 bits is not kept.
  void Add(std::string_view key, long id);
  void Clear();
  size_t Size() const { return count_; }
  // The heap the table holds.
  size_t Bytes() const { return capacity_ * sizeof(Slot) + arena_.capacity(); }

 private:
  struct Slot {
    uint32_t tag;  // the text's hash
    uint32_t id;   // 0: an empty slot (ids start at 1)
    uint32_t offset, length;
  };
  struct FreeSlots {
    void operator()(Slot* s) const { std::free(s); }
  };
  static uint32_t Hash(std::string_view key);
  void Grow();

  // Zeroed by calloc: fresh pages of a large table are not written twice.
  std::unique_ptr<Slot[], FreeSlots> slots_;
  size_t capacity_ = 0;  // a power of two, or 0
  std::vector<char> arena_;
  size_t count_ = 0;
};

// The texts of several id tables, each in a table of its own (by a small
// number, the table's file number): the lines of a log bring a few pages,
// directories and browsers over and over beside many hosts, and in one
// table shared by all a lookup of a page probed a table as large as the
// hosts make it, mostly missing the processor's cache.
//
// Bounded over all the tables: when together they hold more than kMaxBytes,
// the largest is dropped (the hosts of a log with many visitors, as a
// rule), and the others, which the lines keep asking for, stay.
//
// A table may be marked whole: it holds every text its id table holds (the
// id table was empty when the writer first looked into it, or was read into
// the table whole, and every text added since went through here), so that a
// text it does not know is new. A table that is dropped is no longer whole,
// but stays seen: the writer does not read it whole again.
class TextIdTables {
 public:
  static constexpr size_t kMaxBytes = size_t(64) << 20;
  static constexpr int kMaxTables = 1024;

  long lFind(int table, std::string_view key) const {
    if (table < 0 || static_cast<size_t>(table) >= tables_.size()) return -1;
    return tables_[static_cast<size_t>(table)].lFind(key);
  }
  // Keeps key's id (the largest table dropped first when the bound is
  // passed).
  void Add(int table, std::string_view key, long id);
  void Clear();
  size_t Size() const;
  size_t Bytes() const { return bytes_; }

  // Whether the table was looked at since the writer began (or the whole
  // cache was cleared), and whether it holds every text of its id table.
  bool bSeen(int table) const { return Flag(table, kSeen); }
  bool bWhole(int table) const { return Flag(table, kWhole); }
  void SetSeen(int table, bool whole);
  void SetPartial(int table) { SetSeen(table, false); }
  // Marks the table seen and partial, to be read whole at the given
  // number of lookups in the store; bTimeToReadWhole counts one and tells
  // when that number is reached.
  void SetReadWholeAfter(int table, long lookups);
  bool bTimeToReadWhole(int table);
  // Drops the texts of one table, which stays seen and is no longer whole.
  void Drop(int table);

 private:
  static constexpr uint8_t kSeen = 1, kWhole = 2;
  bool Flag(int table, uint8_t f) const {
    return table >= 0 && static_cast<size_t>(table) < flags_.size() && (flags_[static_cast<size_t>(table)] & f);
  }

  std::vector<TextIdTable> tables_;
  std::vector<uint8_t> flags_;
  std::vector<long> lookupsLeft_;  // before a table is read whole; 0: never
  size_t bytes_ = 0;
};
