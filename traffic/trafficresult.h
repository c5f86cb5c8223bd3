// Result files of the traffic databases, shared by the three kinds: keyed
// tally files (a row of ten counters and fields, a category of 8 bytes and
// 1 to N numeric keys), and record lists (whole records of one kind ordered
// by date and time). The kinds' result classes wrap these with their own
// field names; the first 48 bytes of a row are the same for every kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Row access of a kind's keyed result class through the layout of its row
// structure Row (a long _DeleteFlag, char Category[9], long Key, ...): the
// read of a walk step, storing a row under its keys (the row takes the
// category and keys), and reading the row of some keys (zeros when none).
template <class Row>
int TallyRowRead(int st, const unsigned char* buf, const RecordLayout& layout, long& key, Row* row) {
  key = 0;
  if (st == 0) {
    DecodeRecord(layout, buf, row);
    key = row->Key;
  }
  return st;
}
template <class Row, size_t N>
void TallyRowStore(TrafficResultCore& core, const RecordLayout& layout, const char* category,
                   const long (&keys)[N], Row* row) {
  row->_DeleteFlag = 0;
  std::memset(row->Category, 0, sizeof row->Category);
  std::memcpy(row->Category, category, strnlen(category, kResultCategory));
  unsigned char buf[kResultRowBytes] = {};
  EncodeRecord(layout, row, buf);
  for (size_t i = 0; i < N && static_cast<int>(i) < core.KeyCount; ++i)
    lePut32(buf + kResultHeader + 4 * i, keys[i]);
  DecodeRecord(layout, buf, row);
  core.Set(category, keys, buf);
}
template <class Row, size_t N>
int TallyRowFetch(TrafficResultCore& core, const RecordLayout& layout, const char* category,
                  const long (&keys)[N], Row* row) {
  unsigned char buf[kResultRowBytes];
  int st = core.Get(category, keys, buf);
  DecodeRecord(layout, buf, row);
  return st;
}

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

// A keyed result file whose rows Row (a long _DeleteFlag, char Category[9],
// long Key, ...) are stored through layout, with up to five keys (the proxy
// and FTP kinds).
template <class Row>
class LaidOutTallyResult : public TallyResultFile {
 public:
  LaidOutTallyResult(const TrafficResultKind& kind, const RecordLayout& layout, long rowLimit, const char* path,
                     int keyCount, int sort, int stored, int readOnly, int slot)
      : TallyResultFile(kind, rowLimit, path, keyCount, sort, stored, readOnly, slot), layout_(layout) {}

  int bGetFirst(const char* category, long& key, Row* row) {
    unsigned char buf[kResultRowBytes];
    return TallyRowRead(core_.First(category, buf), buf, layout_, key, row);
  }
  int bGetNext(long& key, Row* row) {
    unsigned char buf[kResultRowBytes];
    return TallyRowRead(core_.Next(buf), buf, layout_, key, row);
  }
  void SetResultKey(const char* category, long key, Row* row, long key2 = 0, long key3 = 0, long key4 = 0,
                    long key5 = 0) {
    const long keys[5] = {key, key2, key3, key4, key5};
    TallyRowStore(core_, layout_, category, keys, row);
    RowsAdded = core_.RowsAdded;
  }
  int GetResultKey(const char* category, long key, Row* row, long key2 = 0, long key3 = 0, long key4 = 0,
                   long key5 = 0) {
    const long keys[5] = {key, key2, key3, key4, key5};
    return TallyRowFetch(core_, layout_, category, keys, row);
  }

 private:
  const RecordLayout& layout_;
};
