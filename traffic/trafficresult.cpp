#include "traffic/trafficresult.h"

#include <cstdio>
#include <cstring>

#include "store/le.h"
#include "util/dates.h"

TrafficResultCore::TrafficResultCore(const TrafficResultKind& kind, long rowLimit, const char* path,
                                     int keyCount, int sortMode, int stored, int readOnly, int slot) {
  RowsAdded = RowsRead = 0;
  WholeFile = 0;
  FileNo = SortKeyNo = -1;
  Opened = Created = 0;
  WriteStatus = OpenStatus = StoreStatus::Ok();
  std::memset(Path, 0, sizeof Path);
  std::memset(&dat_, 0, sizeof dat_);
  std::memset(idx_, 0, sizeof idx_);
  std::memset(seg_, 0, sizeof seg_);
  std::memset(schema_, 0, sizeof schema_);
  RowLimit = rowLimit;
  Stored = stored;
  if (keyCount < 1) keyCount = 1;
  if (keyCount > kind.maxKeys) keyCount = kind.maxKeys;
  KeyCount = keyCount;

  // Unique key: the category, then the keys in numeric order.
  int s = 0;
  seg_[s++] = KeySegment{kResultCategoryOffset, kResultCategory, SEG_BYTES};
  for (int i = 0; i < keyCount; ++i)
    seg_[s++] = KeySegment{static_cast<int16_t>(kResultHeader + 4 * i), 4, SEG_UNSIGNED};
  idx_[0] = IndexDef{static_cast<int16_t>(kResultCategory + 4 * keyCount), 0, 0, 0, 0,
                     static_cast<int16_t>(s), &seg_[0]};
  // Sort key: the category, then three counters, larger first.
  int16_t a = 4, b = 8, c = 12;  // first counter, its latest date and time
  if (sortMode == kind.viewSort) a = 16, b = 20, c = 24;
  if (sortMode == kSortByExtra) a = 28, b = 8, c = 12;
  KeySegment* sortSeg = &seg_[s];
  seg_[s++] = KeySegment{kResultCategoryOffset, kResultCategory, SEG_BYTES};
  seg_[s++] = KeySegment{a, 4, SEG_UNSIGNED + SEG_DESCENDING};
  seg_[s++] = KeySegment{b, 4, SEG_UNSIGNED + SEG_DESCENDING};
  seg_[s++] = KeySegment{c, 4, SEG_UNSIGNED + SEG_DESCENDING};
  idx_[1] = IndexDef{kResultCategory + 12 + 4, 0, 1, 0, 0, 4, sortSeg};

  dat_.dataFileNo = slot == -1 ? -1 : static_cast<int16_t>(kind.slotBase + slot);
  dat_.recordLength = static_cast<uint16_t>(kResultHeader + 4 * keyCount);
  dat_.dataExtent = dat_.indexExtent = 8192;
  dat_.indexCount = sortMode == kSortNone ? 1 : 2;
  dat_.indexes = idx_;
  dat_.dataMode = dat_.indexMode = ISAM_EXCLUSIVE;
  if (stored && readOnly) dat_.dataMode = dat_.indexMode = ISAM_READONLY;
  // A query's own result is deleted with it: it need never reach the disk.
  if (!stored) dat_.dataMode |= ISAM_SCRATCH;

  int n = 0;
  for (int i = 0; i < 10; ++i) schema_[n++] = DODA{kind.fieldNames[i], DODA_INT32, 4};
  schema_[n++] = DODA{kind.fieldNames[10], DODA_FSTRING, kResultCategory};
  for (int i = 0; i < keyCount; ++i) schema_[n++] = DODA{kind.fieldNames[11 + i], DODA_INT32, 4};

  // A path that does not fit is refused rather than cut: a cut path names
  // some other file.
  if (!path || std::strlen(path) > static_cast<size_t>(kind.pathMax) || std::strlen(path) >= sizeof Path)
    return;
  std::snprintf(Path, sizeof Path, "%s", path);
  dat_.path = Path;
  int st = OPNIFIL(&dat_);
  // A stored summary read for a read-only database is reported as found,
  // never rebuilt.
  if (st == ISAM_NOT_CLOSED && !(stored && readOnly) && RBLIFIL(&dat_) == 0) st = OPNIFIL(&dat_);
  // A stored summary read for a read-only database is not made: a missing
  // one reads as empty, a damaged one is reported.
  if (st != 0 && stored && readOnly) {
    OpenStatus = StoreStatus::FromCode(st);
    return;
  }
  if (st != 0) {
    if (CREIFIL(&dat_) != 0) return;
    Created = 1;
    if (PUTDODA(dat_.dataFileNo, schema_, n) != 0) {
      (void)CLIFIL(&dat_);  // the file is given up: nothing of it is read
      return;
    }
  }
  Opened = 1;
  FileNo = dat_.dataFileNo;
  SortKeyNo = static_cast<int16_t>(FileNo + 2);
}

TrafficResultCore::~TrafficResultCore() {
  // A file that did not close is marked so, and its next open rebuilds it.
  if (Opened) Noted(CLIFIL(&dat_));
  if (reportTo_ && reportTo_->ok()) *reportTo_ = WriteStatus;
  // A scratch result that stays is a stray file: no name is made twice.
  if (!Stored && Created) (void)ISAMDeleteFile(Path);
}

void TrafficResultCore::ReIndex() {
  // The store keeps the indexes in step with the records: a rebuild that
  // fails leaves the file as usable as it was.
  if (Opened) (void)CLIFIL(&dat_);
  Opened = 0;
  if (Path[0]) (void)RBLIFIL(&dat_);
}

void TrafficResultCore::MakeKey(unsigned char* key, const char* category, const long* keys) const {
  std::memset(key, 0, kResultCategory + 4 * kResultMaxKeys);
  std::memcpy(key, category, strnlen(category, kResultCategory));
  for (int i = 0; i < KeyCount && i < kResultMaxKeys; ++i) lePut32(key + kResultCategory + 4 * i, keys[i]);
}

int TrafficResultCore::Fetch(int st, unsigned char* row) {
  if (st != 0) {
    std::memset(row, 0, kResultRowBytes);
    return 1;
  }
  std::memset(row + kResultHeader + 4 * KeyCount, 0, 4 * (kResultMaxKeys - KeyCount));
  return 0;
}

int TrafficResultCore::First(const char* category, unsigned char* row) {
  RowsRead = 0;
  if (!Opened || dat_.indexCount < 2) return Fetch(ISAM_NO_RECORD, row);
  if (std::strcmp(category, "Ignore") == 0) {
    WholeFile = 1;
    return Fetch(FRSREC(SortKeyNo, row), row);
  }
  WholeFile = 0;
  size_t n = std::strlen(category);
  if (n > kResultCategory) return Fetch(ISAM_NO_RECORD, row);
  unsigned char target[kResultCategory + 16] = {};
  std::memcpy(target, category, n);
  return Fetch(FRSSET(SortKeyNo, target, row, static_cast<int>(n)), row);
}

int TrafficResultCore::Next(unsigned char* row) {
  if (RowLimit != 0) {
    ++RowsRead;
    if (RowsRead >= RowLimit) return Fetch(ISAM_NO_RECORD, row);
  }
  if (!Opened || dat_.indexCount < 2) return Fetch(ISAM_NO_RECORD, row);
  return Fetch(WholeFile ? NXTREC(SortKeyNo, row) : NXTSET(SortKeyNo, row), row);
}

int TrafficResultCore::Set(const char* category, const long* keys, unsigned char* row) {
  lePut32(row, 0);
  std::memset(row + kResultCategoryOffset, 0, kResultCategory);
  std::memcpy(row + kResultCategoryOffset, category, strnlen(category, kResultCategory));
  for (int i = 0; i < KeyCount && i < kResultMaxKeys; ++i) lePut32(row + kResultHeader + 4 * i, keys[i]);
  if (!Opened) return Noted(ISAM_NOT_OPEN);
  unsigned char key[kResultCategory + 4 * kResultMaxKeys];
  MakeKey(key, category, keys);
  TFRMKEY(FileNo + 1, key);
  unsigned char scratch[kResultRowBytes];
  if (EQLREC(FileNo + 1, key, scratch) == 0) return Noted(RWTREC(FileNo, row));
  int st = Noted(ADDREC(FileNo, row));
  if (st == 0) ++RowsAdded;
  return st;
}

int TrafficResultCore::Get(const char* category, const long* keys, unsigned char* row) {
  std::memset(row, 0, kResultRowBytes);
  if (!Opened) return ISAM_NOT_OPEN;
  unsigned char key[kResultCategory + 4 * kResultMaxKeys];
  MakeKey(key, category, keys);
  TFRMKEY(FileNo + 1, key);
  int st = EQLREC(FileNo + 1, key, row);
  if (st != 0) std::memset(row, 0, kResultRowBytes);
  return st;
}

// ---------------------------------------------------------------- record lists

TrafficRecordList::TrafficRecordList(IFIL* table, const RecordLayout* layout, long rowLimit,
                                     const char* path)
    : table_(table) {
  RowLimit = rowLimit;
  RowsRead = 0;
  FileNo = -1;
  Opened = Created = 0;
  std::memset(Path, 0, sizeof Path);
  if (!path || std::strlen(path) >= sizeof Path) return;
  std::snprintf(Path, sizeof Path, "%s", path);
  table_->path = Path;
  table_->dataFileNo = -1;
  int st = OPNIFIL(table_);
  if (st != 0) {
    if (CREIFIL(table_) != 0) return;
    Created = 1;
    DODA schema[64];
    int n = MakeSchema(*layout, schema, 64);
    if (PUTDODA(table_->dataFileNo, schema, n) != 0) {
      (void)CLIFIL(table_);  // the list is given up: nothing of it is read
      return;
    }
  }
  Opened = 1;
  FileNo = table_->dataFileNo;
}

TrafficRecordList::~TrafficRecordList() {
  if (Opened) {
    table_->path = Path;
    table_->dataFileNo = FileNo;
    (void)CLIFIL(table_);  // a scratch list: deleted next, never read again
  }
  // A list that stays is a stray file: no name is made twice.
  if (Created) (void)ISAMDeleteFile(Path);
}

int TrafficRecordList::Add(const unsigned char* record) {
  if (!Opened) return ISAM_NOT_OPEN;
  return ADDREC(FileNo, record);
}

int TrafficRecordList::First(unsigned char* record) {
  RowsRead = 0;
  if (!Opened) return 1;
  return FRSREC(FileNo + 1, record) == 0 ? 0 : 1;
}

int TrafficRecordList::Next(unsigned char* record) {
  if (RowLimit != 0) {
    ++RowsRead;
    if (RowsRead >= RowLimit) return 1;
  }
  if (!Opened) return 1;
  return NXTREC(FileNo + 1, record) == 0 ? 0 : 1;
}
