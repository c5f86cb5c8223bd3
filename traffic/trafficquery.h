// The frame that the filtered queries of the traffic kinds share: the
// category a query walks, the names of its results, the walk of a visit's
// view chain, and the take-back of what an earlier tally counted. The
// kinds' queries differ in their records, keys and tally rules only.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "traffic/trafficdb.h"
#include "traffic/visitrecord.h"

// The category of one query: "Full" (every record) or a period prefix.
class QueryScope {
 public:
  explicit QueryScope(const char* category)
      : category_(category ? category : ""), full_(std::strcmp(category_, "Full") == 0) {}
  const char* Category() const { return category_; }
  bool Full() const { return full_; }
  // A record's own category field lies in the scope.
  bool Holds(const char* recordCategory) const { return full_ || std::strcmp(recordCategory, category_) == 0; }
  // A visit lies wholly in its first category (an empty last category).
  bool Whole(const char* lastCategory) const { return full_ || lastCategory[0] == 0; }

 private:
  const char* category_;
  bool full_;
};

// The path of a temporary result: the data directory, the stem, the sort
// mode when the name carries one (nameSort >= 0), then the time, the
// process and a counter, so that two results made in one second differ.
void MakeResultName(char* out, int size, const char* dir, const char* stem, int nameSort, int stored);

// A query's keyed tally under a name of its own, read-only when the
// database is (its stored summaries are then only read). A stored summary
// that is written keeps its first failure in *writeStatus too, the
// database's own, so that a run that refreshed it sees the loss.
template <class Result>
std::unique_ptr<Result> NewTallyResult(const char* dir, bool readOnly, long rowLimit, const char* stem, int nameSort,
                                       int keyCount, int sort, int stored, StoreStatus* writeStatus) {
  char path[1100];
  MakeResultName(path, sizeof path, dir, stem, nameSort, stored);
  auto r = std::make_unique<Result>(rowLimit, path, keyCount, sort, stored, readOnly ? 1 : 0, -1);
  if (stored && !readOnly) r->ReportFailuresTo(writeStatus);
  // A stored summary that is there but cannot be read is damage the reader
  // of the database must hear of (a missing one is an empty summary).
  if (stored && readOnly) {
    StoreStatus st = r->OpenStatus();
    if (!st.ok() && !st.is(ISAM_FILE_NOT_FOUND) && writeStatus->ok()) *writeStatus = st;
  }
  return r;
}

// A query's list of whole records under a name of its own.
template <class List>
std::unique_ptr<List> NewRecordList(const char* dir, const char* stem, long rowLimit) {
  char path[1100];
  MakeResultName(path, sizeof path, dir, stem, -1, 0);
  return std::make_unique<List>(rowLimit, path);
}

// What a query needs to know of its filter, worked out once: the texts it
// compares (the kind's id mask, resolve when there are any) and whether it
// tests single views (viewLevel: the kind's filter says so through
// ViewLevel).
template <class Filter, class Mask, int (Filter::*ViewLevel)() const>
struct FilterUse {
  Mask mask;
  bool resolve;
  bool viewLevel;
  explicit FilterUse(const Filter* f) : resolve(f->bGetIDMask(&mask) != 0), viewLevel((f->*ViewLevel)() != 0) {}
};

// The types a kind's description names for KindQuery below.
template <class DBType, class ResultType, class RowsType, class FilterType, class MaskType>
struct QueryKindTypes {
  using DB = DBType;
  using Result = ResultType;
  using Rows = RowsType;
  using Filter = FilterType;
  using Mask = MaskType;
};

// The start that every filtered tally query of a kind shares, driven by the
// kind's description K: the types DB (its TrafficDB), Result (its keyed
// tally file), Rows (a row cache over Result), Filter, Mask and kViewLevel
// (what FilterUse reads of the filter), and Chain, the kind's walk of its
// visits and views, made from (db, category, filter, use, scope,
// dirtyOnly). A query makes its result with NewResult, returns it as it is
// when NothingDirty, and then reads the category, adds to the rows and
// asks the filter through the members below.
template <class K>
struct KindQuery {
  using Result = typename K::Result;
  using Use = FilterUse<typename K::Filter, typename K::Mask, K::kViewLevel>;

  // The query's keyed tally under a name of its own (NewTallyResult).
  static std::unique_ptr<Result> NewResult(typename K::DB* db, long rowLimit, const char* stem, int nameSort,
                                           int keyCount, int sort, int stored) {
    return NewTallyResult<Result>(db->DataDir, db->Mode == 1, rowLimit, stem, nameSort, keyCount, sort, stored,
                                  &db->WriteStatus);
  }
  // A read-only database has no dirty records: a dirty-only query has
  // nothing to add, and its result is the stored summary as it is.
  static bool NothingDirty(const typename K::DB* db, int dirtyOnly) {
    return dirtyOnly && db->Mode == 1 && !db->AllDirty;
  }

  KindQuery(typename K::DB* db, Result* result, const char* category, const typename K::Filter* filter,
            int dirtyOnly)
      : scope(category), rows(result, scope.Category()), use(filter),
        chain(db, category, filter, use, scope, dirtyOnly != 0) {}
  KindQuery(const KindQuery&) = delete;
  KindQuery& operator=(const KindQuery&) = delete;

  QueryScope scope;
  typename K::Rows rows;  // written to the result when the query ends
  Use use;
  typename K::Chain chain;
};

// Walks a visit's views from the newest (lastViewID) through each view's
// previous id. get(id, view) reads a view (0 when found); visit(view, k)
// gets the views with k = 0 for the newest and returns false to stop. The
// walk ends at -1 or 0, at a view that cannot be read, at a view of another
// visit, or at a previous id that is not older than the view's own (a
// damaged chain that would loop).
template <class View, class Get, class Fn>
void WalkViewChain(long visitID, long lastViewID, View* view, long View::*idField, long View::*parentField,
                   long View::*prevField, Get get, Fn visit) {
  long id = lastViewID;
  long newer = LONG_MAX;
  for (long k = 0; id > 0 && id < newer && k < kMaxChain; ++k) {
    if (get(id, view) != 0) return;
    if (view->*parentField != visitID || view->*idField != id) return;
    if (!visit(*view, k)) return;
    newer = id;
    id = view->*prevField;
  }
}

// The walk of a visit's views through its kind's description of its records.
template <class Visit, class View, class Get, class Fn>
void WalkVisitViews(const VisitRecordFields<Visit, View>& f, const Visit& v, View* view, Get get, Fn visit) {
  WalkViewChain(v.*f.id, v.*f.lastView, view, f.viewID, f.visitID, f.prevView, get, visit);
}

// Lowers a counter by n, never below 0.
inline void TakeBack(long& counter, long n) { counter = counter > n ? counter - n : 0; }

// The rows a query adds to, held in memory for the length of the query and
// written to its result once at the end. A row is read from the result the
// first time its keys come up (a query adds to what the file holds), and
// only rows that a passing record changed are written back, so the file
// ends as it would if every record read and wrote its row there. Result is
// a kind's keyed tally file (GetResultKey/SetResultKey with the category,
// the first key, the row, then the other N - 1 keys), Row its row.
template <class Result, class Row, size_t N>
class QueryRowCache {
 public:
  using Keys = std::array<long, N>;
  static constexpr size_t kMaxRows = size_t{1} << 18;

  QueryRowCache(Result* result, const char* category, size_t maxRows = kMaxRows)
      : result_(result), category_(category), maxRows_(maxRows) {}
  ~QueryRowCache() { Flush(); }
  QueryRowCache(const QueryRowCache&) = delete;
  QueryRowCache& operator=(const QueryRowCache&) = delete;

  // Copies the row of the keys (missing ones 0) into row.
  template <class... More>
  void Get(long key, Row* row, More... more) {
    Keys k{key, static_cast<long>(more)...};
    // Most rows come up again and again: a table indexed by the first key
    // (ids are small and dense) or, for other keys, a small table of the
    // rows met last spares hashing every key.
    Node*& front = FrontFor(k);
    if (front && Same(front->first, k)) {
      *row = front->second.row;
      last_ = k;
      lastEntry_ = &front->second;
      return;
    }
    auto it = rows_.find(k);
    if (it == rows_.end()) {
      // Many distinct keys (long paths): write what is held and start
      // afresh; a row read again comes back from the result.
      if (rows_.size() >= maxRows_) {
        Flush();
        rows_.clear();
        front_.fill(nullptr);
        std::fill(dense_.begin(), dense_.end(), nullptr);
        lastEntry_ = nullptr;
      }
      Entry e;
      Read(k, &e.row, std::make_index_sequence<N - 1>{});
      it = rows_.emplace(k, e).first;
    }
    front = &*it;
    *row = it->second.row;
    last_ = k;
    lastEntry_ = &it->second;
  }

  // Keeps row as the row of the keys, to be written at the end.
  template <class... More>
  void Set(long key, Row* row, More... more) {
    Keys k{key, static_cast<long>(more)...};
    // Mostly the row just read.
    Entry& e = lastEntry_ && Same(k, last_) ? *lastEntry_ : rows_[k];
    e.row = *row;
    e.changed = true;
  }

  // Forgets every row held, writing none of them.
  void Discard() {
    rows_.clear();
    front_.fill(nullptr);
    std::fill(dense_.begin(), dense_.end(), nullptr);
    lastEntry_ = nullptr;
  }

  void Flush() {
    for (auto& [k, e] : rows_) {
      if (!e.changed) continue;
      Write(k, &e.row, std::make_index_sequence<N - 1>{});
      e.changed = false;
    }
  }

 private:
  struct Hash {
    size_t operator()(const Keys& k) const {
      size_t h = 1469598103934665603ull;
      for (long x : k) h = (h ^ static_cast<size_t>(x)) * 1099511628211ull;
      return h;
    }
  };
  struct Entry {
    Row row;
    bool changed = false;
  };
  using Node = std::pair<const Keys, Entry>;
  // Keys compared inline: the library's compare of the array calls
  // memcmp, which costs more than the tally of a row.
  static bool Same(const Keys& a, const Keys& b) {
    long diff = 0;
    for (size_t i = 0; i < N; ++i) diff |= a[i] ^ b[i];
    return diff == 0;
  }
  static constexpr size_t kFrontBits = 12;
  static constexpr long kMaxDense = long{1} << 20;
  // The slot of the keys: by the first key alone when it is all there is
  // and lies below kMaxDense, else by a hash of the first two.
  Node*& FrontFor(const Keys& k) {
    bool single = k[0] >= 0 && k[0] < kMaxDense;
    for (size_t i = 1; single && i < N; ++i) single = k[i] == 0;
    if (!single) return front_[FrontSlot(k)];
    auto i = static_cast<size_t>(k[0]);
    if (i >= dense_.size()) dense_.resize(std::max(i + 1, dense_.size() * 2), nullptr);
    return dense_[i];
  }
  static size_t FrontSlot(const Keys& k) {
    uint64_t h = static_cast<uint64_t>(k[0]) * 0x9E3779B97F4A7C15ull;
    if constexpr (N > 1) h ^= static_cast<uint64_t>(k[1]) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>(h >> (64 - kFrontBits));
  }
  template <size_t... I>
  void Read(const Keys& k, Row* row, std::index_sequence<I...>) {
    result_->GetResultKey(category_, k[0], row, k[I + 1]...);
  }
  template <size_t... I>
  void Write(const Keys& k, Row* row, std::index_sequence<I...>) {
    result_->SetResultKey(category_, k[0], row, k[I + 1]...);
  }

  Result* result_;
  const char* category_;
  size_t maxRows_;
  std::unordered_map<Keys, Entry, Hash> rows_;
  Keys last_{};
  Entry* lastEntry_ = nullptr;
  std::array<Node*, size_t{1} << kFrontBits> front_{};
  std::vector<Node*> dense_;
};

// The rows of a summary whose keys are small numbers (the hours, the days
// of the week), held in an array in front of a row cache, which reads each
// once and is given back the changed ones at Flush: a tally that reads and
// writes such a row for every view then neither builds nor compares a key
// of N numbers. Other keys go to the cache as they come.
template <class Cache, class Row>
class SmallKeyRows {
 public:
  static constexpr long kKeys = 32;
  explicit SmallKeyRows(Cache* rows) : rows_(rows) {}
  ~SmallKeyRows() { Flush(); }
  SmallKeyRows(const SmallKeyRows&) = delete;
  SmallKeyRows& operator=(const SmallKeyRows&) = delete;

  template <class... More>
  void Get(long key, Row* row, More... more) {
    if (!Small(key, more...)) return rows_->Get(key, row, more...);
    Slot& s = slots_[static_cast<size_t>(key)];
    if (!s.read) rows_->Get(key, &s.row), s.read = true;
    *row = s.row;
  }
  template <class... More>
  void Set(long key, Row* row, More... more) {
    if (!Small(key, more...)) return rows_->Set(key, row, more...);
    Slot& s = slots_[static_cast<size_t>(key)];
    s.row = *row;
    s.read = s.changed = true;
  }
  void Flush() {
    for (long k = 0; k < kKeys; ++k) {
      Slot& s = slots_[static_cast<size_t>(k)];
      if (s.changed) rows_->Set(k, &s.row);
      s.changed = false;
    }
  }
  // Forgets the rows held here, giving none of them to the cache.
  void Discard() {
    for (Slot& s : slots_) s.read = s.changed = false;
  }

 private:
  struct Slot {
    Row row;
    bool read = false, changed = false;
  };
  template <class... More>
  static bool Small(long key, More... more) {
    return key >= 0 && key < kKeys && ((static_cast<long>(more) == 0) && ...);
  }
  Cache* rows_;
  std::array<Slot, kKeys> slots_;
};
