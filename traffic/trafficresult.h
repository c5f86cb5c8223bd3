// Result files of the traffic databases, shared by the three kinds: keyed
// tally files (a row of ten counters and fields, a category of 8 bytes and
// 1 to N numeric keys), and record lists (whole records of one kind ordered
// by date and time). The kinds' result classes wrap these with their own
// field names; the first 48 bytes of a row are the same for every kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <concepts>
#include <cstring>
#include <new>
#include <type_traits>

#include "store/isam.h"
#include "store/le.h"
#include "store/recordcodec.h"
#include "store/storestatus.h"
#include "traffic/visitrecord.h"
#include "util/dates.h"

constexpr int kResultHeader = 48;      // bytes before the keys
constexpr int kResultMaxKeys = 10;
constexpr int kResultRowBytes = kResultHeader + 4 * kResultMaxKeys;
constexpr int kResultCategory = 8;     // stored category width
constexpr int kResultCategoryOffset = 40;

// The sort modes of a tally result: what its sort index orders the rows of
// a category by, larger first (then by the latest date and time). The
// second counter sorts under the mode its kind names (TrafficResultKind::
// viewSort), the Extra counter under kSortByExtra, and the first counter
// under any other mode but kSortNone; the web names that mode 1, proxy and
// FTP 5. A temporary result's file name may carry its mode, so the numbers
// stay as they are.
enum : int {
  kSortNone = 0,         // no sort index: rows are read by key
  kSortByVisits = 1,     // web: visits, the first counter
  kSortByViews = 2,      // web and proxy: views, the second counter
  kSortBySessions = 5,   // proxy and FTP: sessions, the first counter
  kSortByDownloads = 6,  // FTP: downloads, the second counter
  kSortByExtra = 7,      // the Extra counter
};

// What differs between the kinds' result files.
struct TrafficResultKind {
  int maxKeys;          // 10 web, 5 proxy and FTP
  int slotBase;         // fixed data-file number of slot 0
  int viewSort;         // the sort mode ordering by the second counter
  int pathMax;          // longest path accepted
  const char* const* fieldNames;  // 10 counter names, "Category", then maxKeys key names
};

class TrafficResultCore {
 public:
  long RowsAdded;
  long RowLimit;
  long RowsRead;
  int WholeFile;
  int Stored;
  int KeyCount;
  int16_t FileNo;
  int16_t SortKeyNo;
  int Opened;
  int Created;      // this object created the file (and deletes it unless stored)
  StoreStatus WriteStatus;  // the store's status of the first write or close that failed; ok none
  StoreStatus OpenStatus;   // a stored summary opened read-only: the store's status when it did not open
  char Path[400];

  TrafficResultCore(const TrafficResultKind& kind, long rowLimit, const char* path, int keyCount,
                    int sortMode, int stored, int readOnly, int slot);
  ~TrafficResultCore();
  TrafficResultCore(const TrafficResultCore&) = delete;
  TrafficResultCore& operator=(const TrafficResultCore&) = delete;

  void ReIndex();
  // A stored summary outlives the query that wrote it, and its last writes
  // land only when it closes: the first failure, the close's included, is
  // also kept in *status (when that holds none yet), where the owner of the
  // database looks for it.
  void ReportFailuresTo(StoreStatus* status) { reportTo_ = status; }
  // Walk rows in sort order; row receives kResultRowBytes bytes (keys past
  // the key count zero). 0 a row, 1 at the end or at the row limit.
  int First(const char* category, unsigned char* row);
  int Next(unsigned char* row);
  // Stores row (header bytes taken from row) under category and keys.
  int Set(const char* category, const long* keys, unsigned char* row);
  // Reads the row of category and keys; a missing row gives zeros.
  int Get(const char* category, const long* keys, unsigned char* row);

 private:
  void MakeKey(unsigned char* key, const char* category, const long* keys) const;
  int Fetch(int st, unsigned char* row);
  int Noted(int st) {
    if (st != 0 && WriteStatus.ok()) WriteStatus = StoreStatus::FromCode(st);
    return st;
  }

  StoreStatus* reportTo_ = nullptr;
  IFIL dat_;
  IndexDef idx_[2];
  KeySegment seg_[1 + kResultMaxKeys + 4];
  DODA schema_[11 + kResultMaxKeys];
};

// A temporary file of whole records of one kind, ordered by two numeric
// fields (date and time), equal keys in the order they were added. Uses the
// kind's shared table, so one list of each kind is open at a time.
class TrafficRecordList {
 public:
  long RowLimit;
  long RowsRead;
  char Path[1000];
  int16_t FileNo;
  int Opened;
  int Created;

  TrafficRecordList(IFIL* table, const RecordLayout* layout, long rowLimit, const char* path);
  ~TrafficRecordList();
  TrafficRecordList(const TrafficRecordList&) = delete;
  TrafficRecordList& operator=(const TrafficRecordList&) = delete;

  int Add(const unsigned char* record);
  int First(unsigned char* record);
  int Next(unsigned char* record);

 private:
  IFIL* table_;
};

// True when (date, time) is later than (lastDate, lastTime).
inline int bIsLater(long date, long time, long lastDate, long lastTime) {
  return iDateCompare(date, time, lastDate, lastTime) == 1 ? 1 : 0;
}
// Takes (date, time) as the latest moment when it is later.
inline void TakeLater(long& lastDate, long& lastTime, long date, long time) {
  if (bIsLater(date, time, lastDate, lastTime)) {
    lastDate = date;
    lastTime = time;
  }
}

// Where a kind's tally row keeps what visits (sessions) add to it: its
// visits, its views and the latest moment of each.
template <class Row>
struct TallyRowFields {
  long Row::*visits;
  long Row::*lastVisitDate;
  long Row::*lastVisitTime;
  long Row::*views;
  long Row::*lastViewDate;
  long Row::*lastViewTime;
};

// One of the six counters a kind names in its tally row, with the name the
// result file's schema gives it.
template <class Row>
struct TallyCounter {
  const char* name;
  long Row::*member;
};
#define VS_TALLY_COUNTER(T, name) \
  TallyCounter<T> { #name, &T::name }

inline constexpr const char* kTallyKeyNames[kResultMaxKeys] = {"Key",  "Key2", "Key3", "Key4", "Key5",
                                                              "Key6", "Key7", "Key8", "Key9", "Key10"};

// A kind's tally row, described once. The row type declares long
// _DeleteFlag, the six counters the kind names (its visits, their latest
// date and time, its views, theirs), long Extra, Extra2 and Extra3, char
// Category[9], and last its keys: long Key, Key2, ... as many as the kind's
// result files hold. Stored, a row is those ten numbers in that order, the
// category's 8 bytes and the keys, every number 4 bytes little-endian; the
// result file's schema names them as the row does.
template <class RowType>
struct TallyRowKind : TallyRowFields<RowType> {
  using Row = RowType;
  static_assert(std::is_standard_layout_v<Row>);
  static_assert((sizeof(Row) - offsetof(Row, Key)) % sizeof(long) == 0, "the keys end the row");
  static constexpr int kKeys = static_cast<int>((sizeof(Row) - offsetof(Row, Key)) / sizeof(long));
  static_assert(kKeys >= 1 && kKeys <= kResultMaxKeys);

  const char* names[11 + kKeys] = {};  // the stored fields in order: the file's schema

  constexpr explicit TallyRowKind(const TallyCounter<Row> (&c)[6])
      : TallyRowFields<Row>{c[0].member, c[1].member, c[2].member, c[3].member, c[4].member, c[5].member} {
    names[0] = "_DeleteFlag";
    for (int i = 0; i < 6; ++i) names[1 + i] = c[i].name;
    names[7] = "Extra";
    names[8] = "Extra2";
    names[9] = "Extra3";
    names[10] = "Category";
    for (int i = 0; i < kKeys; ++i) names[11 + i] = kTallyKeyNames[i];
  }
};

// The i-th key of a row (0 its Key).
template <class Row>
long& TallyRowKey(Row& row, int i) {
  auto* at = reinterpret_cast<unsigned char*>(&row) + offsetof(Row, Key) + sizeof(long) * static_cast<size_t>(i);
  return *std::launder(reinterpret_cast<long*>(at));
}

// The ten numbers of a row of the kind K (a TallyRowKind) as stored: the
// first kResultHeader bytes but the category, which the result file writes
// with the keys. K is a template argument so that the fields are fixed
// where a query stores its rows.
template <const auto& K, class Row>
void PackTallyNumbers(const Row& row, unsigned char* out) {
  const long n[10] = {row._DeleteFlag, row.*K.visits,      row.*K.lastVisitDate, row.*K.lastVisitTime, row.*K.views,
                      row.*K.lastViewDate, row.*K.lastViewTime, row.Extra,         row.Extra2,         row.Extra3};
  for (int i = 0; i < 10; ++i) lePut32(out + 4 * i, n[i]);
}

// Reads a stored row of the kind K (kResultRowBytes, the keys past the
// file's zero).
template <const auto& K, class Row>
void UnpackTallyRow(const unsigned char* in, Row& row) {
  long* n[10] = {&row._DeleteFlag,        &(row.*K.visits),       &(row.*K.lastVisitDate), &(row.*K.lastVisitTime),
                 &(row.*K.views),         &(row.*K.lastViewDate), &(row.*K.lastViewTime),  &row.Extra,
                 &row.Extra2,             &row.Extra3};
  for (int i = 0; i < 10; ++i) *n[i] = leGet32(in + 4 * i);
  std::memset(row.Category, 0, sizeof row.Category);
  std::memcpy(row.Category, in + kResultCategoryOffset, kResultCategory);
  for (int i = 0; i < std::remove_cvref_t<decltype(K)>::kKeys; ++i) TallyRowKey(row, i) = leGet32(in + kResultHeader + 4 * i);
}

// Adds to a row: mode 1 the visit itself, 2 one of its views (none given:
// nothing), 3 the visit with all its views.
template <class Row, class Visit, class View>
void TallyVisitRow(Row& row, const TallyRowFields<Row>& r, const VisitRecordFields<Visit, View>& f, const Visit* v,
                   int mode, const View* w) {
  if (mode == 1 || mode == 3) {
    ++(row.*r.visits);
    TakeLater(row.*r.lastVisitDate, row.*r.lastVisitTime, v->*f.firstDate, v->*f.firstTime);
  }
  if (mode == 2 && w) {
    ++(row.*r.views);
    TakeLater(row.*r.lastViewDate, row.*r.lastViewTime, w->*f.date, w->*f.time);
  }
  if (mode == 3) {
    row.*r.views += v->*f.count;
    TakeLater(row.*r.lastViewDate, row.*r.lastViewTime, v->*f.lastDate, v->*f.lastTime);
  }
}

// A list of whole records of type Record (Length bytes when stored
// through layout) that a kind's query picked, in the kind's table: the
// base of each kind's record-list classes.
template <class Record, size_t Length>
class TrafficRecords {
 public:
  // Set by the filling query: the records it walked (Count1) and listed
  // (Count2); a list of visits counts the visits walked (Count1), their
  // views in the category (Count2), the visits listed (Count3) and their
  // views (Count4).
  long Count1 = 0, Count2 = 0, Count3 = 0, Count4 = 0;

  TrafficRecords(IFIL* table, const RecordLayout* layout, long rowLimit, const char* path)
      : layout_(layout), list_(table, layout, rowLimit, path) {}

  int bAdd(Record* r) {
    r->_DeleteFlag = 0;
    unsigned char buf[Length];
    EncodeRecord(*layout_, r, buf);
    return list_.Add(buf);
  }
  int bGetFirst(Record* r) {
    unsigned char buf[Length];
    return Read(list_.First(buf), buf, r);
  }
  int bGetNext(Record* r) {
    unsigned char buf[Length];
    return Read(list_.Next(buf), buf, r);
  }

 private:
  int Read(int st, const unsigned char* buf, Record* r) {
    if (st == 0) DecodeRecord(*layout_, buf, r);
    return st;
  }

  const RecordLayout* layout_;
  TrafficRecordList list_;
};

// A list of visits or views of a kind whose visits may have a user: it
// tells whether any listed record's visit had one.
template <class Record, size_t Length>
class UserRecords : public TrafficRecords<Record, Length> {
 public:
  using TrafficRecords<Record, Length>::TrafficRecords;
  int UserFlag = 0;
};

// What every kind's keyed result class has: its file (opened or made at
// path, ".dat"/".idx" added; slot -1 a number the store assigns), the rows
// the last store added, and what the file is.
class TallyResultFile {
 public:
  long RowsAdded = 0;

  TallyResultFile(const TrafficResultKind& kind, long rowLimit, const char* path, int keyCount, int sort, int stored,
                  int readOnly, int slot)
      : core_(kind, rowLimit, path, keyCount, sort, stored, readOnly, slot) {}

  void ReIndex() { core_.ReIndex(); }
  long RowLimit() const { return core_.RowLimit; }
  long RowsRead() const { return core_.RowsRead; }
  int KeyCount() const { return core_.KeyCount; }
  int IsStored() const { return core_.Stored; }
  int IsOpen() const { return core_.Opened; }
  void ReportFailuresTo(StoreStatus* status) { core_.ReportFailuresTo(status); }
  StoreStatus OpenStatus() const { return core_.OpenStatus; }
  const char* Path() const { return core_.Path; }

 protected:
  TrafficResultCore core_;
};

// A keyed result file of a kind's tally rows, described by Kind (a
// TallyRowKind): the rows are read and stored with up to the row's keys.
template <const auto& Kind>
class KindTallyResult : public TallyResultFile {
 public:
  using Row = typename std::remove_cvref_t<decltype(Kind)>::Row;
  static constexpr int kKeys = std::remove_cvref_t<decltype(Kind)>::kKeys;

  long Count1 = 0, Count2 = 0, Count3 = 0, Count4 = 0;  // further values, set by the filling query

  KindTallyResult(const TrafficResultKind& file, long rowLimit, const char* path, int keyCount, int sort, int stored,
                  int readOnly, int slot)
      : TallyResultFile(file, rowLimit, path, keyCount, sort, stored, readOnly, slot) {}

  // Walk the rows of a category in sort order: 0 with the row and its first
  // key, 1 (key 0) at the end or at the row limit.
  int bGetFirst(const char* category, long& key, Row* row) {
    unsigned char buf[kResultRowBytes];
    return Read(core_.First(category, buf), buf, key, row);
  }
  int bGetNext(long& key, Row* row) {
    unsigned char buf[kResultRowBytes];
    return Read(core_.Next(buf), buf, key, row);
  }
  // The rows of a category, as bGetFirst and bGetNext bring them.
  long lCountRows(const char* category) {
    long n = 0, key;
    Row row;
    for (int st = bGetFirst(category, key, &row); st == 0; st = bGetNext(key, &row)) ++n;
    return n;
  }
  // Stores the row under the category and keys (the keys after the first
  // default to 0); the row takes the category and, with more than one key,
  // every key given.
  template <std::convertible_to<long>... More>
    requires(sizeof...(More) < kKeys)
  void SetResultKey(const char* category, long key, Row* row, More... more) {
    const long keys[kKeys] = {key, static_cast<long>(more)...};
    row->_DeleteFlag = 0;
    std::memset(row->Category, 0, sizeof row->Category);
    std::memcpy(row->Category, category, strnlen(category, kResultCategory));
    row->Key = key;
    if (core_.KeyCount > 1)
      for (int i = 1; i < kKeys; ++i) TallyRowKey(*row, i) = keys[i];
    unsigned char buf[kResultRowBytes];
    PackTallyNumbers<Kind>(*row, buf);
    core_.Set(category, keys, buf);
    RowsAdded = core_.RowsAdded;
  }
  // Reads the row of the category and keys; a missing row reads as zeros
  // and answers non-zero.
  template <std::convertible_to<long>... More>
    requires(sizeof...(More) < kKeys)
  int GetResultKey(const char* category, long key, Row* row, More... more) {
    const long keys[kKeys] = {key, static_cast<long>(more)...};
    unsigned char buf[kResultRowBytes];
    int st = core_.Get(category, keys, buf);
    UnpackTallyRow<Kind>(buf, *row);
    return st;
  }

 private:
  static int Read(int st, const unsigned char* buf, long& key, Row* row) {
    key = 0;
    if (st == 0) {
      UnpackTallyRow<Kind>(buf, *row);
      key = row->Key;
    }
    return st;
  }
};
