/*
 * Keeps the tallies of a site-wide report in ISAM files, one row for each period and name. A row
 * is a fixed part of counters and period followed by the name; one index finds it by period and
 * name, a second orders it by its counters. SetResultKey and GetResultKey work through the first
 * index, while bGetFirst and then bGetNext walk the file in the order its walk type picks. An
 * AdminResultSet opens one such file for each entry of a table under a common path prefix. Failed
 * opens show up as failing calls, and failed writes are kept in WriteStatus.
 */
#include "sitewide/siteresult.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "store/recordcodec.h"

namespace {

// The fixed part of a stored row; the name follows it as the one NUL-ended
// field of the variable part. The reserved long is always written as 0.
constexpr RecordField kAdminRowFields[] = {
    VS_FIELD_PAD(0, 4),
    VS_FIELD_I32(AdminTally, Count1, 4),
    VS_FIELD_I32(AdminTally, Count2, 8),
    VS_FIELD_I32(AdminTally, Count3, 12),
    VS_FIELD_I32(AdminTally, Count4, 16),
    VS_FIELD_I32(AdminTally, Count5, 20),
    VS_FIELD_I32(AdminTally, Count6, 24),
    VS_FIELD_PAD(28, 12),
    VS_FIELD_TXT(AdminTally, Category, 40, kAdminCategory),
    VS_FIELD_PAD(48, 20),
};
constexpr int kAdminRowFieldCount = sizeof kAdminRowFields / sizeof kAdminRowFields[0];
// The fields run without a gap from byte 0 to 67: 4 reserved, six counters of 4, 12 reserved, 8
// for the period, 20 reserved. A table that fails the check stops the build.
static_assert(LayoutIsSound(kAdminRowFields, kAdminRowFieldCount, kAdminFixedPart));
constexpr RecordLayout kAdminRowLayout{kAdminRowFields, kAdminRowFieldCount, kAdminFixedPart};
// Has to equal the Category offset in the field table, since both indexes take the period from
// here.
constexpr int kCategoryOffset = 40;

// The index definitions and MakeTarget must pad with the same character, or names shorter than the
// key would not be found.
constexpr int kBlank = ' ';

}  // namespace

AdminTally::AdminTally() { Clear(); }

// Clearing the raw bytes works as long as AdminTally holds plain data; a member with a constructor
// or a virtual method would be destroyed by it.
void AdminTally::Clear() { std::memset(this, 0, sizeof *this); }

// The buffer must hold kAdminRecordBytes. Zeroing it first supplies the reserved bytes and the NUL
// after the name. The length returned counts that NUL, so the name "abc" gives kAdminFixedPart +
// 4; a name beyond kAdminNameMax is cut.
long lPackAdminResult(unsigned char* buffer, const AdminTally* tally) {
  std::memset(buffer, 0, kAdminRecordBytes);
  EncodeRecord(kAdminRowLayout, tally, buffer);
  size_t n = strnlen(tally->Name, kAdminNameMax);
  std::memcpy(buffer + kAdminFixedPart, tally->Name, n);
  return static_cast<long>(kAdminFixedPart + n + 1);
}

// Clearing first leaves a NUL behind the copied name. The record must be readable past its fixed
// part up to a NUL or kAdminNameMax bytes.
void UnpackAdminResult(const unsigned char* record, AdminTally* tally) {
  tally->Clear();
  DecodeRecord(kAdminRowLayout, record, tally);
  const char* name = reinterpret_cast<const char*>(record + kAdminFixedPart);
  size_t n = strnlen(name, kAdminNameMax);
  std::memcpy(tally->Name, name, n);
}

// A walk starts at the first row, so the limit is the number of the last row wanted: start 21 and
// show 10 give 30. Values below 1 count as 1.
long lAdminRowLimit(long start, long show) {
  if (start < 1) start = 1;
  if (show < 1) show = 1;
  // Tested before adding, because start + show could overflow even where the final result would
  // fit.
  if (start > LONG_MAX - show) return LONG_MAX;
  return start + show - 1;
}

// ---------------------------------------------------------------- one file pair

DBAdminResult::DBAdminResult(long rowLimit, const char* path, int walkType, int nameLength, int keepFiles,
                             int readOnly, int fileBase) {
  RowLimit = rowLimit;
  RowsReturned = 0;
  WriteStatus = StoreStatus::Ok();
  WholeFile = 0;
  KeepFiles = keepFiles;
  WalkType = walkType;
  Opened = 0;
  // Stays -1 until an open succeeds; the constructor can return early, and the other methods go by
  // Opened.
  FileNo = WalkKeyNo = -1;
  std::memset(Path, 0, sizeof Path);
  std::memset(&dat_, 0, sizeof dat_);
  std::memset(idx_, 0, sizeof idx_);
  std::memset(seg_, 0, sizeof seg_);
  std::memset(record_, 0, sizeof record_);
  if (nameLength < 1) nameLength = 1;
  if (nameLength > kAdminNameMax) nameLength = kAdminNameMax;
  nameLength_ = nameLength;

  // Name index: the period, then the name blank-padded to the name length.
  int16_t nameMode = SEG_VARFIELD;
  if (walkType == kAdminWalkNamesDown) nameMode = SEG_VARFIELD + SEG_DESCENDING;
  seg_[0] = KeySegment{kCategoryOffset, kAdminCategory, SEG_BYTES};
  // The 1 is the number of the variable-length field, not a byte offset: the name has no fixed
  // place in the record.
  seg_[1] = KeySegment{1, static_cast<int16_t>(nameLength), nameMode};
  idx_[0] = IndexDef{static_cast<int16_t>(kAdminCategory + nameLength), static_cast<int16_t>(nameLength > 255 ? 0 : 8),
                     0, 0, kBlank, 2, &seg_[0]};
  // Rank index: the period, then three counters, larger first.
  int16_t first = walkType == kAdminWalkRankViews ? 16 : 4;
  seg_[2] = KeySegment{kCategoryOffset, kAdminCategory, SEG_BYTES};
  // Offset 4 is Count1 and 16 is Count4, so the rank is by Count1, Count2, Count3, or for
  // kAdminWalkRankViews by Count4, Count5, Count6. Later counters decide ties in the earlier ones.
  seg_[3] = KeySegment{first, 4, SEG_UNSIGNED + SEG_DESCENDING};
  seg_[4] = KeySegment{static_cast<int16_t>(first + 4), 4, SEG_UNSIGNED + SEG_DESCENDING};
  seg_[5] = KeySegment{static_cast<int16_t>(first + 8), 4, SEG_UNSIGNED + SEG_DESCENDING};
  idx_[1] = IndexDef{kAdminCategory + 12 + 4, 0, 1, 0, kBlank, 4, &seg_[2]};

  // A fileBase of -1 is passed on unchanged. Otherwise the file takes three numbers: base 9 gives
  // 109 for the data, 110 for the name index and 111 for the rank index.
  dat_.dataFileNo = fileBase == -1 ? -1 : static_cast<int16_t>(fileBase + 100);
  dat_.recordLength = kAdminFixedPart;
  dat_.dataExtent = dat_.indexExtent = 8192;
  dat_.dataMode = ISAM_VLENGTH;
  dat_.indexMode = ISAM_EXCLUSIVE;
  // Without a walk there is no rank index, which is why bGetFirst and bGetNext refuse such a file.
  dat_.indexCount = walkType == kAdminWalkNone ? 1 : 2;
  // dat_ points into this object, at idx_, seg_ and Path, so the object must stay where it is
  // while the file is in use.
  dat_.indexes = idx_;
  // Read-only applies just to kept files; a scratch result has to be created and written.
  bool readOnlyOpen = keepFiles && readOnly;
  if (readOnlyOpen) {
    dat_.dataMode = ISAM_VLENGTH + ISAM_READONLY;
    dat_.indexMode = ISAM_READONLY;
  }

  // A path that does not fit is refused rather than cut: a cut path names
  // some other file.
  if (!path || std::strlen(path) > kAdminPathMax) return;
  std::snprintf(Path, sizeof Path, "%s", path);
  dat_.path = Path;
  int st = OPNIFIL(&dat_);
  // A file left unclosed is rebuilt and opened once more; if there is still no open file, one is
  // created. A read-only open does neither, as both would write.
  if (st == ISAM_NOT_CLOSED && !readOnlyOpen && RBLIFIL(&dat_) == 0) st = OPNIFIL(&dat_);
  if (st != 0) {
    if (readOnlyOpen || CREIFIL(&dat_) != 0) return;
  }
  Opened = 1;
  // Taken after the open, and the index numbers are counted from it: +1 is the name index, +2 the
  // rank index.
  FileNo = dat_.dataFileNo;
  WalkKeyNo = static_cast<int16_t>(FileNo + (walkType == kAdminWalkNames || walkType == kAdminWalkNamesDown ? 1 : 2));
}

DBAdminResult::~DBAdminResult() {
  if (!Opened) return;
  // A file that did not close is marked so, and its next open rebuilds it.
  (void)CLIFIL(&dat_);
  // A scratch result that stays is a stray file: no name is made twice.
  if (!KeepFiles) (void)ISAMDeleteFile(Path);
}

void DBAdminResult::ReIndex() {
  if (!Opened) return;
  // The store keeps the indexes in step with the records: a rebuild that
  // fails leaves the file as usable as it was.
  (void)CLIFIL(&dat_);
  // The object stays closed after the rebuild, so later reads and writes through it fail.
  Opened = 0;
  (void)RBLIFIL(&dat_);
}

// The status is that of the positioning call just made, and REDVREC then fetches that current
// record with its name. Returns 0 for a row and 1 for the end or an error; the name buffer needs
// kAdminNameMax + 1 bytes.
int DBAdminResult::ReadCurrent(int status, char* name, AdminTally* tally) {
  if (status != 0) return 1;
  // Cleared so that a short record is followed by zeros and no name from the previous row shows
  // through.
  std::memset(record_, 0, sizeof record_);
  int st = REDVREC(FileNo, record_, sizeof record_);
  if (st != 0 && st != ISAM_RECORD_TOO_LONG) return 1;
  UnpackAdminResult(record_, tally);
  std::memcpy(name, tally->Name, strnlen(tally->Name, kAdminNameMax) + 1);
  return 0;
}

int DBAdminResult::bGetFirst(const char* category, char* name, AdminTally* tally) {
  RowsReturned = 0;
  WholeFile = 0;
  if (!Opened || WalkType == kAdminWalkNone) return 1;
  // The word "Ignore" stands for no period: the walk covers the whole file, and WholeFile tells
  // bGetNext to go on the same way.
  if (std::strcmp(category, "Ignore") == 0) {
    WholeFile = 1;
    return ReadCurrent(FRSREC(WalkKeyNo, record_), name, tally);
  }
  size_t n = std::strlen(category);
  if (n > kAdminCategory) return 1;
  unsigned char target[kAdminCategory] = {};
  std::memcpy(target, category, n);
  // The comparison covers the n bytes given, so a shorter category matches each period that begins
  // with it.
  return ReadCurrent(FRSSET(WalkKeyNo, target, record_, static_cast<int>(n)), name, tally);
}

int DBAdminResult::bGetNext(char* name, AdminTally* tally) {
  // A limit of 0 means no limit. With 3, bGetFirst gives row 1, two calls here give rows 2 and 3,
  // and the third call stops as the count reaches 3.
  if (RowLimit != 0) {
    ++RowsReturned;
    if (RowsReturned >= RowLimit) return 1;
  }
  if (!Opened || WalkType == kAdminWalkNone) return 1;
  return ReadCurrent(WholeFile ? NXTREC(WalkKeyNo, record_) : NXTSET(WalkKeyNo, record_), name, tally);
}

// Lays out the key as the name index does: the period padded with zeros, the name padded with
// blanks to nameLength_. A longer name is cut there, so names alike up to that length share one
// row.
void DBAdminResult::MakeTarget(unsigned char* target, const char* category, const char* name) const {
  std::memset(target, 0, kAdminCategory);
  std::memcpy(target, category, strnlen(category, kAdminCategory));
  std::memset(target + kAdminCategory, kBlank, static_cast<size_t>(nameLength_));
  std::memcpy(target + kAdminCategory, name, strnlen(name, static_cast<size_t>(nameLength_)));
}

// Category and name must not point into the tally, whose own fields are cleared before they are
// copied in.
void DBAdminResult::SetResultKey(const char* category, const char* name, AdminTally* tally) {
  tally->Reserved = 0;
  std::memset(tally->Category, 0, sizeof tally->Category);
  std::memcpy(tally->Category, category, strnlen(category, kAdminCategory));
  std::memset(tally->Name, 0, sizeof tally->Name);
  std::memcpy(tally->Name, name, strnlen(name, kAdminNameMax));
  // Stands as the result if the file is not open, so the lost write is still reported.
  int st = ISAM_NOT_OPEN;
  if (Opened) {
    unsigned char packed[kAdminRecordBytes];
    long length = lPackAdminResult(packed, tally);
    unsigned char target[kAdminCategory + kAdminNameBuffer];
    MakeTarget(target, category, name);
    // Brings the target into the form of the stored keys, which matters where the name segment is
    // descending.
    TFRMKEY(FileNo + 1, target);
    // A row found becomes the current record, which RWTVREC replaces; otherwise a new one is
    // added, so a period and name keep a single row.
    st = EQLREC(FileNo + 1, target, record_) == 0 ? RWTVREC(FileNo, packed, static_cast<int>(length))
                                                   : ADDVREC(FileNo, packed, static_cast<int>(length));
  }
  // The first failure is kept; later ones do not overwrite it.
  if (st != 0 && WriteStatus.ok()) WriteStatus = StoreStatus::FromCode(st);
}

int DBAdminResult::GetResultKey(const char* category, const char* name, AdminTally* tally) {
  // Done before the search, so a miss leaves the caller with zero counts.
  tally->Clear();
  if (!Opened) return 1;
  unsigned char target[kAdminCategory + kAdminNameBuffer];
  MakeTarget(target, category, name);
  TFRMKEY(FileNo + 1, target);
  if (EQLREC(FileNo + 1, target, record_) != 0) return 1;
  std::memset(record_, 0, sizeof record_);
  int st = REDVREC(FileNo, record_, sizeof record_);
  if (st != 0 && st != ISAM_RECORD_TOO_LONG) return 1;
  UnpackAdminResult(record_, tally);
  return 0;
}

// ---------------------------------------------------------------- file sets

const AdminFileTable kAdminWebFiles = {10,
                                       {{"dirtcat", kAdminWalkNamesDown, 300, 0},
                                        {"total", kAdminWalkNone, 300, 3},
                                        {"bandwidth", kAdminWalkRank, 300, 6},
                                        {"hit", kAdminWalkRank, 300, 9},
                                        {"view", kAdminWalkRank, 300, 12},
                                        {"visit", kAdminWalkRank, 300, 15},
                                        {"time", kAdminWalkNone, 300, 18},
                                        {"dow", kAdminWalkNone, 300, 21},
                                        {"browser", kAdminWalkRank, 64, 24},
                                        {"platform", kAdminWalkRank, 20, 27}}};
// The leading count must equal the number of rows, as the loops run by it. A row gives file name,
// walk type, name length and file base; bases go up by 3 to leave room for a data file and two
// indexes.
const AdminFileTable kAdminProxyFiles = {8,
                                         {{"dirtcat", kAdminWalkNamesDown, 300, 0},
                                          {"total", kAdminWalkNone, 300, 3},
                                          {"bandwidth", kAdminWalkRank, 300, 6},
                                          {"hit", kAdminWalkRank, 300, 9},
                                          {"view", kAdminWalkRank, 300, 12},
                                          {"session", kAdminWalkRank, 300, 15},
                                          {"time", kAdminWalkNone, 300, 18},
                                          {"dow", kAdminWalkNone, 300, 21}}};
const AdminFileTable kAdminFTPFiles = {7,
                                       {{"dirtcat", kAdminWalkNamesDown, 300, 0},
                                        {"total", kAdminWalkNone, 300, 3},
                                        {"bandwidth", kAdminWalkRank, 300, 6},
                                        {"download", kAdminWalkRank, 300, 9},
                                        {"session", kAdminWalkRank, 300, 12},
                                        {"time", kAdminWalkNone, 300, 15},
                                        {"dow", kAdminWalkNone, 300, 18}}};

AdminResultSet::AdminResultSet(const AdminFileTable& table, const char* prefix, long rowLimit, int keepFiles,
                               int readOnly)
    : table_(table) {
  std::memset(Files, 0, sizeof Files);
  std::memset(Prefix, 0, sizeof Prefix);
  if (prefix) std::snprintf(Prefix, sizeof Prefix, "%s", prefix);
  KeepFiles = keepFiles;
  ReadOnly = readOnly;
  RowLimit = rowLimit;
  Initialize();
}

AdminResultSet::~AdminResultSet() { Cleanup(); }

// Overwrites the pointers without freeing them, so the files must have been released by Cleanup or
// not yet opened.
void AdminResultSet::Initialize() {
  std::memset(Files, 0, sizeof Files);
  char path[sizeof Prefix + 32];
  for (int i = 0; i < table_.count; ++i) {
    const AdminFileSpec& f = table_.files[i];
    std::snprintf(path, sizeof path, "%s%s", Prefix, f.name);
    // The row limit is for ranked files; other files, such as "dirtcat" with its list of names,
    // are walked to the end.
    Files[i] = new DBAdminResult(f.walkType == kAdminWalkRank ? RowLimit : 0, path, f.walkType, f.nameLength,
                                 KeepFiles, ReadOnly, f.fileBase);
  }
}

// Setting the pointers to null makes a second call harmless, as when the destructor runs later.
void AdminResultSet::Cleanup() {
  for (DBAdminResult*& f : Files) {
    delete f;
    f = nullptr;
  }
}

void AdminResultSet::Clear() {
  // The files are closed before they are deleted, and Initialize then creates them empty.
  Cleanup();
  char path[sizeof Prefix + 32];
  for (int i = 0; i < table_.count; ++i) {
    std::snprintf(path, sizeof path, "%s%s", Prefix, table_.files[i].name);
    // Only this process may hold the files (the tally's lock keeps other
    // writers out, readers do not stop a deletion); a file left standing
    // for another reason is opened as it is.
    (void)ISAMDeleteFile(path);
  }
  Initialize();
}

// Goes by table order, not by time: with several failed files, the one listed earliest is
// reported.
StoreStatus AdminResultSet::FirstWriteStatus() const {
  for (int i = 0; i < table_.count; ++i)
    if (Files[i] && !Files[i]->WriteStatus.ok()) return Files[i]->WriteStatus;
  return StoreStatus::Ok();
}

// The set keeps ownership, and the pointer is invalid after Clear or Cleanup. A file that did not
// open is still returned, and its calls report failure.
DBAdminResult* AdminResultSet::pFile(const char* name) const {
  for (int i = 0; i < table_.count; ++i)
    if (std::strcmp(table_.files[i].name, name) == 0) return Files[i];
  return nullptr;
}
