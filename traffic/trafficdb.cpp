#include "traffic/trafficdb.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

#include "install/domains.h"
#include "store/le.h"
#include "traffic/traffictables.h"
#include "traffic/trafficresult.h"
#include "util/dates.h"
#include "util/helpers.h"

namespace {

constexpr int kCategoryWidth = 10;
constexpr int kLogIdentity = 600;
constexpr int kLogLength = kTrafficLogLength;
constexpr int kCounterLength = 23;
constexpr int kCounterKey = 15;
constexpr int kHostKey = 120;
constexpr int kHostnameMax = 120;
constexpr int kCategoryLength = 18;
constexpr int kMaxRecord = TrafficDB::kMaxRecordBytes;

}  // namespace

void PadKey(unsigned char* key, int width, const char* text, unsigned char pad) {
  int n = text ? static_cast<int>(strnlen(text, static_cast<size_t>(width))) : 0;
  if (n) std::memcpy(key, text, static_cast<size_t>(n));
  std::memset(key + n, pad, static_cast<size_t>(width - n));
}

void MakeTempPath(char* out, int size, const char* dir, const char* stem, int slot) {
  MakeTempName(out, static_cast<size_t>(size), dir, stem, slot);
}

TrafficDB::TrafficDB(const TrafficKind* kind, const char* dir, int mode, int noOpen) : kind_(kind) {
  std::memset(DataDir, 0, sizeof DataDir);
  NoOpen = VisitWalkMode = LastViewPass = ViewWalkMode = 0;
  std::memset(RecordWalkMode, 0, sizeof RecordWalkMode);
  DirtyOpen = DeleteDirty = AllDirty = 0;
  WriteStatus = StoreStatus::Ok();
  std::memset(WalkCategory, 0, sizeof WalkCategory);
  for (int16_t& no : DirtyFileNo) no = -1;
  std::memset(dirtyTables_, 0, sizeof dirtyTables_);
  std::memset(paths_, 0, sizeof paths_);
  std::memset(dirtyPaths_, 0, sizeof dirtyPaths_);
  std::memset(counterHigh_, 0, sizeof counterHigh_);
  std::memset(counterNames_, 0, sizeof counterNames_);
  std::memset(counterHeld_, 0, sizeof counterHeld_);
  std::memset(counterAsked_, 0, sizeof counterAsked_);
  std::memset(counterStored_, 0, sizeof counterStored_);
  if (dir) std::memcpy(DataDir, dir, strnlen(dir, sizeof DataDir - 1));
  Mode = mode;
  NoOpen = noOpen;
  if (!NoOpen) Initialize();
}

TrafficDB::~TrafficDB() {
  if (!NoOpen) Cleanup();
}

// A file name that does not fit is refused: a cut name would be some other file.
static bool PrepareTable(IFIL* t, const TrafficFile& f, const char* dir, char* path, bool readOnly) {
  char name[TrafficDB::kPathSize];
  int n = std::snprintf(name, sizeof name, "%s%s", dir, f.baseName);
  if (n < 0 || n >= TrafficDB::kPathSize) return false;
  std::memcpy(path, name, static_cast<size_t>(n) + 1);
  t->path = path;
  t->dataMode = f.varField ? ISAM_VLENGTH : ISAM_EXCLUSIVE;
  t->indexMode = ISAM_EXCLUSIVE;
  if (readOnly) {
    t->dataMode = static_cast<int16_t>(t->dataMode + ISAM_READONLY);
    t->indexMode = ISAM_READONLY;
  } else {
    // Of a database's thirty-odd files, a run reads or writes a few
    // (an update that finds no new line, five): each of the others would
    // cost two environments opened, their transactions and a commit. A
    // file the writer finds left open is rebuilt at its first use, as
    // OpenFile does here.
    t->dataMode = static_cast<int16_t>(t->dataMode | ISAM_OPEN_ON_USE);
  }
  return true;
}

int TrafficDB::OpenFile(IFIL* t, const TrafficFile& f, char* path, bool make) {
  bool readOnly = Mode == 1 && t != nullptr && f.table == t;
  if (!PrepareTable(t, f, DataDir, path, readOnly)) return ISAM_FILE_NOT_FOUND;
  int st = OPNIFIL(t);
  if (st == ISAM_NOT_CLOSED && !readOnly) {
    // A writer died without closing: rebuild the indexes, then open again.
    // A reader writes nothing: it reports the file as it found it.
    if (RBLIFIL(t) == 0) st = OPNIFIL(t);
  }
  if (st == 0 || (!make && st == ISAM_FILE_NOT_FOUND)) return st;
  // A damaged file is reported as found, never made again over.
  if (readOnly && st != ISAM_FILE_NOT_FOUND) return st;
  st = CREIFIL(t);
  if (st != 0) return st;
  DODA schema[64];
  int n = MakeSchema(*f.layout, schema, 63);
  if (f.varField) schema[n++] = *f.varField;
  return PUTDODA(t->dataFileNo, schema, n);
}

// A run that records the files it makes (a fresh analysis makes every one)
// notes them all at once, rather than waiting for the disk before each.
// Should that fail, each is noted as it is made.
void TrafficDB::NoteFilesToMake() {
  std::vector<std::string> bases;
  for (int i = 0; i < kind_->fileCount && i < kMaxFiles; ++i)
    bases.push_back(std::string(DataDir) + kind_->files[i].baseName);
  std::vector<const char*> names;
  for (const std::string& b : bases) names.push_back(b.c_str());
  (void)ISAMNoteMaking(names.data(), static_cast<int>(names.size()));
}

int TrafficDB::Initialize() {
  DeleteDirty = 0;
  OpenStatus = StoreStatus::Ok();
  FilesFound = 0;
  OpenFailure = nullptr;
  // A reader never writes: a database not made yet (a report never
  // analysed) is found with no file at all (FilesFound 0) and left as it
  // is; in one that is there, a missing file is damage, reported. Only a
  // writer, or the clearing of a database, makes its files.
  bool makeMissing = Mode != 1 || makeOnOpen_;
  if (makeMissing) NoteFilesToMake();
  for (int i = 0; i < kind_->fileCount && i < kMaxFiles; ++i) {
    int st = OpenFile(kind_->files[i].table, kind_->files[i], paths_[i], makeMissing);
    if (st != ISAM_FILE_NOT_FOUND) ++FilesFound;
    if (st == 0) continue;
    if (OpenStatus.ok()) {
      OpenStatus = StoreStatus::FromCode(st);
      OpenFailure = kind_->files[i].baseName;
    }
    // A reader goes through every file, so that it can tell a database
    // not made yet (no file at all) from a damaged one.
    if (Mode != 1) return st;
  }
  if (Mode == 1) return OpenStatus.code();
  // Only a writer (mode 0) has the dirty sets: any other mode leaves them closed.
  if (Mode != 0) return 0;
  for (int i = 0; i < kind_->dirtyCount && i < kMaxDirty; ++i) {
    int st = OpenDirtySet(i, false);
    if (st != 0 && st != ISAM_FILE_NOT_FOUND) return st;
  }
  ForgetDirtyWalks();
  for (HeldDirty& h : heldDirty_) h = HeldDirty();
  DirtyOpen = 1;
  return 0;
}

int TrafficDB::Cleanup() {
  idCache_.Clear();
  // Sets that are deleted at the close need not be written first.
  for (int i = 0; i < kMaxDirty; ++i) {
    if (DirtyOpen && !DeleteDirty) PutHeldDirty(i);
    heldDirty_[i] = HeldDirty();
  }
  if (counterHook_) {
    // The values handed out go in before the close's commit, which the
    // write-back before each commit does not cover.
    StoreCounters();
    ISAMBeforeCommit(kind_->miscFile, nullptr, nullptr);
    counterHook_ = false;
  }
  std::memset(counterHeld_, 0, sizeof counterHeld_);
  // The first close that failed is the answer, not the last close.
  int st = 0;
  auto close = [&st](IFIL* table) {
    int closed = CLIFIL(table);
    if (st == 0) st = closed;
  };
  for (int i = 0; i < kind_->fileCount && i < kMaxFiles; ++i) close(kind_->files[i].table);
  if (Mode != 0 || !DirtyOpen) return st;
  for (int i = 0; i < kind_->dirtyCount && i < kMaxDirty; ++i) {
    if (DirtyFileNo[i] >= 0) close(&dirtyTables_[i]);
    dirtyTables_[i].dataFileNo = -1;
    DirtyFileNo[i] = -1;
  }
  DirtyOpen = 0;
  ForgetDirtyWalks();
  if (DeleteDirty) {
    for (int i = 0; i < kind_->dirtyCount && i < kMaxDirty; ++i) {
      DeleteDataFile(kind_->dirty[i].baseName);
    }
  }
  return st;
}

void TrafficDB::SaveAhead(const char* baseName) {
  if (Mode == 1) return;
  char path[kPathSize];
  int n = std::snprintf(path, sizeof path, "%s%s", DataDir, baseName);
  if (n > 0 && n < kPathSize) ISAMSaveAhead(path);
}

void TrafficDB::SaveAhead(int16_t fileNo) {
  for (int i = 0; i < kind_->fileCount && i < kMaxFiles; ++i)
    if (kind_->files[i].table->dataFileNo == fileNo) SaveAhead(kind_->files[i].baseName);
}

// ---------------------------------------------------------------- counters

long TrafficDB::lNextCounter(const char* name) {
  auto handOut = [this](int i) {
    if (++counterUnstored_ >= kCounterBatch) StoreCounters();
    return ++counterHigh_[i];
  };
  for (int i = 0; i < 32 && counterNames_[i][0]; ++i)
    if (counterAsked_[i] == name && counterHeld_[i] && std::strncmp(counterNames_[i], name, kCounterKey) == 0)
      return handOut(i);
  for (int i = 0; i < 32 && counterNames_[i][0]; ++i) {
    if (!counterHeld_[i] || std::strncmp(counterNames_[i], name, kCounterKey) != 0) continue;
    counterAsked_[i] = name;
    return handOut(i);
  }
  unsigned char key[kCounterKey];
  PadKey(key, kCounterKey, name, ' ');
  TFRMKEY(kind_->miscKey, key);
  unsigned char rec[kCounterLength];
  int found = EQLREC(kind_->miscKey, key, rec);
  long value;
  if (found == 0)
    value = leGet32(rec + 4);
  else if (found == ISAM_NO_RECORD)
    value = 0;
  else
    return 0;  // the stored value is unknown: handing out any id could repeat one

  // Never fall below what this object has already handed out.
  int slot = -1;
  for (int i = 0; i < 32; ++i) {
    if (std::strncmp(counterNames_[i], name, kCounterKey) == 0) { slot = i; break; }
    if (!counterNames_[i][0]) {
      std::memcpy(counterNames_[i], name, strnlen(name, kCounterKey));
      slot = i;
      break;
    }
  }
  if (slot >= 0 && value < counterHigh_[slot]) value = counterHigh_[slot];
  if (value < 0) value = 0;

  std::memset(rec, 0, sizeof rec);
  lePut32(rec + 4, value + 1);
  putText(rec + 8, kCounterKey, name);
  int st = Noted(found == 0 ? RWTREC(kind_->miscFile, rec) : ADDREC(kind_->miscFile, rec));
  if (st != 0) return 0;  // not stored: the next call would hand it out again
  if (slot >= 0) {
    counterHigh_[slot] = value + 1;
    // This object holds the misc file for writing (the write went through),
    // so no other process changes the record until it closes.
    if (ISAMBulkWritesOn()) {
      counterHeld_[slot] = true;
      counterStored_[slot] = value + 1;
      if (!counterHook_) {
        ISAMBeforeCommit(kind_->miscFile, StoreCountersBeforeCommit, this);
        counterHook_ = true;
      }
    }
  }
  return value + 1;
}

// Writes each held counter's value into its record where the record lags
// (never lowering a record that stands higher).
void TrafficDB::StoreCounters() {
  counterUnstored_ = 0;
  for (int i = 0; i < 32 && counterNames_[i][0]; ++i) {
    if (!counterHeld_[i] || counterStored_[i] == counterHigh_[i]) continue;
    unsigned char key[kCounterKey];
    PadKey(key, kCounterKey, counterNames_[i], ' ');
    TFRMKEY(kind_->miscKey, key);
    unsigned char rec[kCounterLength];
    int st = EQLREC(kind_->miscKey, key, rec);
    if (st == 0 && leGet32(rec + 4) < counterHigh_[i]) {
      lePut32(rec + 4, counterHigh_[i]);
      st = RWTREC(kind_->miscFile, rec);
    }
    // A record that could not be written leaves the run's first failure.
    if (Noted(st) == 0) counterStored_[i] = counterHigh_[i];
  }
}

void TrafficDB::StoreCountersBeforeCommit(void* self) { static_cast<TrafficDB*>(self)->StoreCounters(); }

void TrafficDB::ForgetCounters() {
  std::memset(counterHigh_, 0, sizeof counterHigh_);
  std::memset(counterNames_, 0, sizeof counterNames_);
  std::memset(counterHeld_, 0, sizeof counterHeld_);
  std::memset(counterAsked_, 0, sizeof counterAsked_);
  counterUnstored_ = 0;
}

long TrafficDB::lGetReIndexCount() {
  unsigned char key[kCounterKey];
  PadKey(key, kCounterKey, "ReIndex", ' ');
  TFRMKEY(kind_->miscKey, key);
  unsigned char rec[kCounterLength];
  if (EQLREC(kind_->miscKey, key, rec) != 0) return 0;
  return leGet32(rec + 4);
}

void TrafficDB::SetReIndexCount(long n) {
  unsigned char key[kCounterKey];
  PadKey(key, kCounterKey, "ReIndex", ' ');
  unsigned char rec[kCounterLength] = {};
  lePut32(rec + 4, n);
  putText(rec + 8, kCounterKey, "ReIndex");
  PutRecord(kind_->miscFile, kind_->miscKey, key, rec, kCounterLength);
}

// ---------------------------------------------------------------- records

int TrafficDB::PutRecord(int fileNo, int keyNo, unsigned char* key, const unsigned char* record, int length) {
  TFRMKEY(keyNo, key);
  unsigned char scratch[kMaxRecord];
  if (EQLREC(keyNo, key, scratch) == 0) return Noted(RWTREC(fileNo, record));
  return Noted(ADDREC(fileNo, record));
}

int TrafficDB::GetRecord(int keyNo, unsigned char* key, unsigned char* buffer) {
  TFRMKEY(keyNo, key);
  return EQLREC(keyNo, key, buffer);
}

int TrafficDB::GetByID(int keyNo, long id, unsigned char* buffer) {
  unsigned char key[8] = {};
  lePut32(key, id);
  return GetRecord(keyNo, key, buffer);
}

int TrafficDB::PutByID(int fileNo, int keyNo, long id, const unsigned char* record, int length) {
  unsigned char key[8] = {};
  lePut32(key, id);
  return PutRecord(fileNo, keyNo, key, record, length);
}

int TrafficDB::AddByID(int fileNo, int keyNo, long id, const unsigned char* record, int length) {
  int st = ADDREC(fileNo, record);
  return st == ISAM_DUPLICATE_KEY ? PutByID(fileNo, keyNo, id, record, length) : Noted(st);
}

// ---------------------------------------------------------------- id tables

long TrafficDB::lTextToID(const TrafficIdTable& t, const char* text) {
  if (!text || !*text) return 0;
  // Cached by what the store compares: in the table's own cache, the text
  // as far as the key reaches, without the blanks that padding would add
  // anyway (so that a lookup neither copies nor hashes the padding).
  std::string_view cacheKey;
  bool whole = false;
  if (Mode == 0) {
    cacheKey = IdTextKey(text, t.keyLength);
    long hit = idCache_.lFind(t.fileNo, cacheKey);
    if (hit >= 0) return hit;
    // A table whose every text the cache knows answers for the texts it
    // does not know too: they are new, and are added without a lookup
    // (which would put the waiting entries of the text index one by one).
    if (!idCache_.bSeen(t.fileNo)) SeeIdTable(t);
    whole = idCache_.bWhole(t.fileNo);
    if (!whole && idCache_.bTimeToReadWhole(t.fileNo) && ReadWholeIdTable(t)) {
      hit = idCache_.lFind(t.fileNo, cacheKey);
      if (hit >= 0) return hit;
      whole = true;
    }
  }
  if (!whole) {
    long found = lStoredTextID(t, text, cacheKey);
    if (found >= 0) return found;
  }
  long id = lNextCounter(t.counterKey);
  if (id <= 0) return 0;
  // Only as much of the text as the key compares is kept, so a text read
  // back always fits the caller's slot of key length + 1.
  unsigned char rec[4 + ISAM_MAX_KEY_LENGTH + 1];
  size_t n = strnlen(text, static_cast<size_t>(t.keyLength));
  lePut32(rec, id);
  std::memcpy(rec + 4, text, n);
  rec[4 + n] = 0;
  int st = ADDVREC(t.fileNo, rec, static_cast<int>(4 + n + 1));
  if (st == ISAM_DUPLICATE_KEY && whole) {
    // The table held a text the cache did not know after all (another
    // writer of this process): the store answers, and the cache no longer
    // takes a text it does not know for new. The id just taken stays unused.
    idCache_.SetPartial(t.fileNo);
    long found = lStoredTextID(t, text, cacheKey);
    if (found >= 0) return found;
  }
  if (Noted(st) == 0 && Mode == 0) idCache_.Add(t.fileNo, cacheKey, id);
  return id;
}

void TrafficDB::SeeIdTable(const TrafficIdTable& t) {
  // An empty table holds only the texts this writer numbers, all of which
  // the cache learns as it numbers them. One that is small enough is read
  // into the cache in one walk of its records, in the order they lie in,
  // once the run has looked up a quarter as many texts in it as it holds
  // (an -update run would otherwise look up each text it meets at a place
  // of its own in the text index): a run of a few lines over a large
  // database, which asks for few of its texts, looks them up one by one,
  // and none pays more than about twice what the better of the two ways
  // would have cost it. A larger table is always looked up text by text.
  long n = DATENT(t.fileNo);
  if (n == 0)
    idCache_.SetSeen(t.fileNo, true);
  else if (n < 0 || n > kMaxWholeIdTable)
    idCache_.SetPartial(t.fileNo);
  else
    idCache_.SetReadWholeAfter(t.fileNo, std::max(1L, n / 4));
}

bool TrafficDB::ReadWholeIdTable(const TrafficIdTable& t) {
  // What the cache holds of the table is read again with the rest.
  idCache_.Drop(t.fileNo);
  idCache_.SetSeen(t.fileNo, true);
  auto each = [this, &t](const unsigned char* record, size_t length) {
    if (length <= 4) return true;  // no text: a lookup of it goes to the store
    // The text as far as the key reaches, as lTextToID stores it.
    const char* text = reinterpret_cast<const char*>(record + 4);
    size_t n = strnlen(text, std::min(length - 4, static_cast<size_t>(t.keyLength)));
    while (n && text[n - 1] == ' ') --n;
    idCache_.Add(t.fileNo, std::string_view(text, n), leGet32(record));
    // The bound of the cache dropped the table: it is no longer whole, and
    // the rest of it would be read for nothing.
    return idCache_.bWhole(t.fileNo);
  };
  if (ISAMScanWhole(t.fileNo, each) != 0) idCache_.Drop(t.fileNo);
  return idCache_.bWhole(t.fileNo);
}

long TrafficDB::lStoredTextID(const TrafficIdTable& t, const char* text, std::string_view cacheKey) {
  unsigned char key[ISAM_MAX_KEY_LENGTH];
  PadKey(key, t.keyLength, text, ' ');
  TFRMKEY(t.textKey, key);
  unsigned char idbuf[8];
  if (EQLREC(t.textKey, key, idbuf) != 0) return -1;
  long found = leGet32(idbuf);
  if (Mode == 0) idCache_.Add(t.fileNo, cacheKey, found);
  return found;
}

void TrafficDB::IDToText(const TrafficIdTable& t, char* out, long id) {
  out[0] = 0;
  if (id == 0) return;
  unsigned char key[8] = {};
  lePut32(key, id);
  TFRMKEY(t.idKey, key);
  unsigned char buf[4 + ISAM_MAX_KEY_LENGTH + 2];
  if (EQLREC(t.idKey, key, buf) != 0) return;
  std::memset(buf, 0, sizeof buf);
  int st = REDVREC(t.fileNo, buf, 4 + t.keyLength + 1);
  if (st != 0 && st != ISAM_RECORD_TOO_LONG) return;
  size_t n = strnlen(reinterpret_cast<char*>(buf + 4), static_cast<size_t>(t.keyLength));
  std::memcpy(out, buf + 4, n);
  out[n] = 0;
}

// ---------------------------------------------------------------- log positions

int TrafficDB::FindLog(const char* identity, unsigned char* rec) {
  unsigned char key[kLogIdentity];
  std::memset(key, 0, sizeof key);
  size_t len = strnlen(identity, kLogIdentity);
  std::memcpy(key, identity, len);
  TFRMKEY(kind_->logKey, key);
  if (EQLREC(kind_->logKey, key, rec) == 0) return 0;
  for (int st = FRSREC(kind_->logKey, rec); st == 0; st = NXTREC(kind_->logKey, rec)) {
    size_t n = strnlen(reinterpret_cast<char*>(rec + 16), kLogIdentity);
    if (n < kLogIdentity && n <= len && std::memcmp(rec + 16, identity, n) == 0) return 1;
  }
  return -1;
}

namespace {

// Log record places (see trafficLogLayout): the low halves where the first
// layout held whole positions, the high halves and the header positions in
// the tail that Wide marks.
constexpr int kLogLow[3] = {4, 8, 12};
constexpr int kLogWide = 617;
constexpr int kLogHigh[3] = {619, 623, 627};
constexpr int kLogField = 631;
constexpr int kLogDate = 639;

void PutLogPosition(unsigned char* rec, int low, int high, long value) {
  lePut32(rec + low, value);
  lePut32(rec + high, static_cast<int64_t>(value) >> 32);
}

long LogPosition(const unsigned char* rec, int low, int high) {
  return static_cast<long>(static_cast<int64_t>(static_cast<uint64_t>(leGetU32(rec + high)) << 32 |
                                                leGetU32(rec + low)));
}

}  // namespace

void TrafficDB::SetLogPositions(const char* identity, int type, const LogPositions& p) {
  unsigned char found[kLogLength];
  int match = FindLog(identity, found);
  unsigned char rec[kLogLength] = {};
  lePut16(rec + 2, type);
  const long places[3] = {p.position, p.referrer, p.agent};
  for (int i = 0; i < 3; ++i) PutLogPosition(rec, kLogLow[i], kLogHigh[i], places[i]);
  std::memcpy(rec + 16, identity, strnlen(identity, kLogIdentity));
  lePut16(rec + kLogWide, 1);
  PutLogPosition(rec, kLogField, kLogField + 4, p.field);
  PutLogPosition(rec, kLogDate, kLogDate + 4, p.date);
  // The whole record, past the file's fixed part.
  if (match == 0) {
    Noted(RWTVREC(kind_->logFile, rec, kLogLength));
  } else {
    if (match == 1) Noted(DELREC(kind_->logFile));
    Noted(ADDVREC(kind_->logFile, rec, kLogLength));
  }
}

int TrafficDB::iGetLogPositions(const char* identity, int& type, LogPositions& p) {
  unsigned char rec[kLogLength];
  int match = FindLog(identity, rec);
  p = LogPositions{};
  if (match < 0) return match;
  // The tail, where the record has one.
  std::memset(rec + kTrafficLogFixed, 0, kLogLength - kTrafficLogFixed);
  int st = REDVREC(kind_->logFile, rec, kLogLength);
  if (st != 0 && st != ISAM_RECORD_TOO_LONG) std::memset(rec + kTrafficLogFixed, 0, kLogLength - kTrafficLogFixed);
  type = leGet16(rec + 2);
  long* places[3] = {&p.position, &p.referrer, &p.agent};
  p.wide = leGet16(rec + kLogWide) == 1;
  if (p.wide) {
    for (int i = 0; i < 3; ++i) *places[i] = LogPosition(rec, kLogLow[i], kLogHigh[i]);
    p.field = LogPosition(rec, kLogField, kLogField + 4);
    p.date = LogPosition(rec, kLogDate, kLogDate + 4);
  } else {
    // Written as 32 bits: a position of 2 to 4 GiB read negative, and
    // "none" was -1.
    for (int i = 0; i < 3; ++i) {
      uint32_t low = leGetU32(rec + kLogLow[i]);
      *places[i] = low == 0xFFFFFFFFu ? -1 : static_cast<long>(low);
    }
  }
  return match;
}

void TrafficDB::SetLog(const char* identity, int type, long position, long referrerPosition,
                       long agentPosition) {
  LogPositions p;
  int storedType = type;
  if (iGetLogPositions(identity, storedType, p) < 0) p = LogPositions{};
  p.position = position;
  p.referrer = referrerPosition;
  p.agent = agentPosition;
  SetLogPositions(identity, type, p);
}

void TrafficDB::GetLog(const char* identity, int& type, long& position, long& referrerPosition,
                       long& agentPosition) {
  LogPositions p;
  int match = iGetLogPositions(identity, type, p);
  if (match != 0) position = referrerPosition = agentPosition = 0;
  if (match < 0) return;
  position = p.position;
  referrerPosition = p.referrer;
  agentPosition = p.agent;
}

int TrafficDB::bDeleteLog(const char* identity) {
  unsigned char rec[kLogLength];
  if (FindLog(identity, rec) < 0) return 0;
  return DELREC(kind_->logFile) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------- host names

static void HostKey(unsigned char* key, const char* ip) {
  // Only the first 119 characters belong to the address, so a longer one
  // still ends in a blank.
  PadKey(key, kHostKey, ip, ' ');
  key[kHostKey - 1] = ' ';
}

void TrafficDB::SetHostname(const char* ip, const char* hostname) {
  unsigned char rec[kHostKey + kHostnameMax + 1];
  HostKey(rec, ip);
  size_t n = strnlen(hostname, kHostnameMax);
  std::memcpy(rec + kHostKey, hostname, n);
  unsigned char key[kHostKey];
  std::memcpy(key, rec, kHostKey);
  TFRMKEY(kind_->hostnameKey, key);
  unsigned char scratch[kHostKey];
  int len = static_cast<int>(kHostKey + n);
  if (EQLREC(kind_->hostnameKey, key, scratch) == 0)
    Noted(RWTVREC(kind_->hostnameFile, rec, len));
  else
    Noted(ADDVREC(kind_->hostnameFile, rec, len));
}

int TrafficDB::bGetHostname(const char* ip, char* hostname) {
  unsigned char key[kHostKey];
  HostKey(key, ip);
  TFRMKEY(kind_->hostnameKey, key);
  unsigned char buf[kHostKey + kHostnameMax + 1];
  std::memset(buf, 0, sizeof buf);
  // A name that cannot be read is as good as none: the address stands for it.
  int st = EQLREC(kind_->hostnameKey, key, buf);
  if (st == 0) st = REDVREC(kind_->hostnameFile, buf, kHostKey + kHostnameMax);
  if (st != 0 && st != ISAM_RECORD_TOO_LONG) {
    size_t n = strnlen(ip, kHostnameMax);
    std::memcpy(hostname, ip, n);
    hostname[n] = 0;
    return 0;
  }
  size_t n = strnlen(reinterpret_cast<char*>(buf + kHostKey), kHostnameMax);
  std::memcpy(hostname, buf + kHostKey, n);
  hostname[n] = 0;
  return 1;
}

// ---------------------------------------------------------------- categories

void TrafficDB::SetCategory(const char* category, int state) {
  unsigned char key[kCategoryWidth];
  PadKey(key, kCategoryWidth, category, ' ');
  unsigned char rec[kCategoryLength] = {};
  lePut16(rec + 2, state);
  std::memcpy(rec + 4, category, strnlen(category, kCategoryWidth));
  PutRecord(kind_->categoryFile, kind_->categoryKey, key, rec, kCategoryLength);
}

// ---------------------------------------------------------------- dirty sets

int TrafficDB::OpenDirtySet(int set, bool make) {
  dirtyTables_[set] = *kind_->dirty[set].table;
  dirtyTables_[set].dataFileNo = -1;
  int st = OpenFile(&dirtyTables_[set], kind_->dirty[set], dirtyPaths_[set], make);
  DirtyFileNo[set] = st == 0 ? dirtyTables_[set].dataFileNo : int16_t{-1};
  return st;
}

int TrafficDB::MakeDirtySet(int set) {
  if (DirtyFileNo[set] >= 0) return 0;
  // The walks kept of the set knew it empty: what goes in now is new.
  if (set == 0) ForgetDirtyWalks();
  return OpenDirtySet(set, true);
}

int TrafficDB::AddDirty(int set, long id, long adjustment, int hasUser) {
  if (!DirtyOpen || set < 0 || set >= kind_->dirtyCount) return ISAM_NOT_OPEN;
  unsigned char rec[16] = {};
  int length = kind_->dirty[set].table->recordLength;
  lePut32(rec + 4, id);
  if (length >= 12) lePut32(rec + 8, adjustment);
  if (length >= 14) lePut16(rec + 12, hasUser);
  HeldDirty& held = heldDirty_[set];
  if (held.on) {
    if (!held.bEnter(static_cast<uint32_t>(id))) return ISAM_DUPLICATE_KEY;
    held.entries.emplace_back();
    std::memcpy(held.entries.back().data(), rec, sizeof rec);
    return 0;
  }
  if (int st = MakeDirtySet(set)) return Noted(st);
  // An id already in the set keeps its first entry: that is no failure.
  int st = ADDREC(DirtyFileNo[set], rec);
  return st == ISAM_DUPLICATE_KEY ? st : Noted(st);
}

bool TrafficDB::HeldDirty::bEnter(uint32_t id) {
  auto home = [this](uint32_t k) {
    return static_cast<size_t>((uint64_t{k} * 0x9E3779B97F4A7C15ull) >> 24) & (slots.size() - 1);
  };
  // At most half full, so that a probe ends soon; grown from the entries.
  if (2 * (entries.size() + 1) > slots.size()) {
    slots.assign(std::max<size_t>(64, slots.size() * 2), 0);
    for (const auto& e : entries) {
      uint32_t k = leGetU32(e.data() + 4);
      size_t i = home(k);
      while (slots[i] != 0) i = (i + 1) & (slots.size() - 1);
      slots[i] = uint64_t{k} + 1;
    }
  }
  for (size_t i = home(id);; i = (i + 1) & (slots.size() - 1)) {
    if (slots[i] == uint64_t{id} + 1) return false;
    if (slots[i] == 0) {
      slots[i] = uint64_t{id} + 1;
      return true;
    }
  }
}

void TrafficDB::HoldDirtySets() {
  if (Mode != 0 || !DirtyOpen) return;
  // A set that holds entries already would have to be asked for each id
  // added: it is written to as before.
  for (int i = 0; i < kind_->dirtyCount && i < kMaxDirty; ++i)
    if (!heldDirty_[i].on && (DirtyFileNo[i] < 0 || DATENT(DirtyFileNo[i]) == 0)) heldDirty_[i].on = true;
}

void TrafficDB::PutHeldDirty(int set) {
  HeldDirty& held = heldDirty_[set];
  if (!held.on) return;
  held.on = false;
  // A set whose file is not there gets one only for marks to write.
  if (!held.entries.empty() && Noted(MakeDirtySet(set)) != 0) {
    held = HeldDirty();
    return;
  }
  for (const auto& rec : held.entries) {
    int st = ADDREC(DirtyFileNo[set], rec.data());
    if (st != ISAM_DUPLICATE_KEY) Noted(st);
  }
  held = HeldDirty();
}

int TrafficDB::bIsDirty(int set, long id, long& adjustment, int& hasUser) {
  adjustment = 0;
  hasUser = 0;
  if (AllDirty) return 1;
  if (Mode != 0 || !DirtyOpen || set < 0 || set >= kind_->dirtyCount) return 0;
  PutHeldDirty(set);
  if (DirtyFileNo[set] < 0) return 0;  // no file: an empty set
  unsigned char rec[16] = {};
  // Mostly asked of the visit the dirty walk has just brought.
  if (set == 0 && dirtyEntryValid_ && leGet32(dirtyEntry_ + 4) == id &&
      ISAMWriteCount(DirtyFileNo[0]) == dirtyEntryWrites_)
    std::memcpy(rec, dirtyEntry_, sizeof rec);
  else if (GetByID(DirtyFileNo[set] + 1, id, rec) != 0)
    return 0;
  int length = kind_->dirty[set].table->recordLength;
  if (length >= 12) adjustment = leGet32(rec + 8);
  if (length >= 14) hasUser = leGet16(rec + 12);
  return 1;
}

// ---------------------------------------------------------------- visits and views

int TrafficDB::iGetViewChain(long lastViewID, long* ids, int max) {
  std::unordered_set<long> seen;
  unsigned char buf[kMaxRecord];
  int n = 0;
  long id = lastViewID;
  while (id > 0 && n < max && n < kMaxChain) {
    if (!seen.insert(id).second) break;
    if (GetByID(kind_->viewKey, id, buf) != 0) break;
    ids[n++] = id;
    id = leGet32(buf + kind_->viewPrevOffset);
  }
  return n;
}

void TrafficDB::DeleteVisitWithViews(long visitID) {
  unsigned char buf[kMaxRecord];
  if (GetByID(kind_->visitKey, visitID, buf) != 0) return;
  long id = leGet32(buf + kind_->visitLastViewOffset);
  Noted(DELREC(kind_->visitFile));
  DeleteViewChain(id);
}

void TrafficDB::DeleteViewChain(long id) {
  unsigned char buf[kMaxRecord];
  // Each view is gone once passed, so a damaged chain that loops back ends
  // at the first view it meets again.
  for (int steps = 0; id > 0 && steps < kMaxChain; ++steps) {
    if (GetByID(kind_->viewKey, id, buf) != 0) break;
    Noted(DELREC(kind_->viewFile));
    id = leGet32(buf + kind_->viewPrevOffset);
  }
}

bool TrafficDB::VisitUserMatches(long visitID, long count, udtOptionPair* users) {
  if (count <= 0 || !users || !kind_->userTable) return false;
  unsigned char buf[kMaxRecord];
  if (GetByID(kind_->visitKey, visitID, buf) != 0) return false;
  char user[ISAM_MAX_KEY_LENGTH + 1];
  IDToText(*kind_->userTable, user, leGet32(buf + kind_->visitUserOffset));
  for (long i = 0; i < count; ++i) {
    const char* p = users[i].text;
    if (bZarnMatch(user, users[i].type, p, static_cast<long>(strnlen(p, sizeof users[i].text))))
      return true;
  }
  return false;
}

// A visitor key is one to three numbers; the bound keeps the key inside
// its buffers whatever a kind's table says.
static int VisitorKeyCount(int keyCount) { return keyCount < 3 ? keyCount : 3; }

static void OpenRecord(unsigned char* rec, int length, int keyCount, const long* key, long visitID,
                       long date, long time) {
  std::memset(rec, 0, static_cast<size_t>(length));
  lePut32(rec + 4, visitID);
  lePut32(rec + 8, date);
  lePut32(rec + 12, time);
  for (int i = 0; i < VisitorKeyCount(keyCount); ++i) lePut32(rec + 16 + 4 * i, key[i]);
}

static void VisitorKey(unsigned char* out, int keyCount, const long* key) {
  std::memset(out, 0, 16);
  for (int i = 0; i < VisitorKeyCount(keyCount); ++i) lePut32(out + 4 * i, key[i]);
}

// A database not made yet (a reader's, which makes none) holds no visit.
long TrafficDB::lOpenCount() const {
  long n = DATENT(kind_->openFile);
  return n < 0 && FilesFound == 0 && !NoOpen ? 0 : n;
}

long TrafficDB::lGetOpen(const long* key) {
  unsigned char k[16];
  VisitorKey(k, kind_->openKeyCount, key);
  TFRMKEY(kind_->openVisitorKey, k);
  unsigned char rec[64];
  if (EQLREC(kind_->openVisitorKey, k, rec) != 0) return -1;
  return leGet32(rec + 4);
}

std::array<uint32_t, 3> TrafficDB::OpenKeyOf(int keyCount, const long* key) {
  std::array<uint32_t, 3> k{};
  for (int i = 0; i < VisitorKeyCount(keyCount); ++i) k[static_cast<size_t>(i)] = static_cast<uint32_t>(key[i]);
  return k;
}

int TrafficDB::iReadOpen(std::vector<StoredOpen>& out) {
  out.clear();
  unsigned char rec[64];
  int st = FRSREC(kind_->openVisitorKey, rec);
  for (; st == 0; st = NXTREC(kind_->openVisitorKey, rec)) {
    StoredOpen o{{}, leGet32(rec + 4), leGet32(rec + 8), leGet32(rec + 12)};
    for (int i = 0; i < VisitorKeyCount(kind_->openKeyCount); ++i)
      o.key[static_cast<size_t>(i)] = leGetU32(rec + 16 + 4 * i);
    out.push_back(o);
  }
  return st == ISAM_NO_RECORD ? 0 : st;
}

void TrafficDB::AddOpen(const long* key, long visitID, long date, long time) {
  unsigned char rec[64];
  OpenRecord(rec, kind_->openLength, kind_->openKeyCount, key, visitID, date, time);
  int st = ADDREC(kind_->openFile, rec);
  if (st == ISAM_DUPLICATE_KEY)
    SetOpen(key, visitID, date, time, 0, nullptr);
  else
    Noted(st);
}

void TrafficDB::SetOpen(const long* key, long visitID, long date, long time, long count,
                        udtOptionPair* users) {
  unsigned char rec[64];
  OpenRecord(rec, kind_->openLength, kind_->openKeyCount, key, visitID, date, time);
  unsigned char k[16];
  VisitorKey(k, kind_->openKeyCount, key);
  TFRMKEY(kind_->openVisitorKey, k);
  unsigned char old[64];
  if (EQLREC(kind_->openVisitorKey, k, old) != 0) {
    Noted(ADDREC(kind_->openFile, rec));
    return;
  }
  long oldVisit = leGet32(old + 4);
  if (oldVisit != visitID && count > 0 && VisitUserMatches(oldVisit, count, users))
    DeleteVisitWithViews(oldVisit);
  Noted(RWTREC(kind_->openFile, rec));
}

int TrafficDB::iClearOpen() { return Noted(ISAMClearFile(kind_->openFile)); }

bool TrafficDB::bOpenCloses(long date, long time, int threshold, long d, long t) {
  return iDateCompare(date, time, d, t + threshold) == 1;
}

int TrafficDB::CloseOpen(long date, long time, int threshold, long count, udtOptionPair* users) {
  unsigned char rec[64];
  int st = FRSREC(kind_->openTimeKey, rec);
  while (st == 0) {
    long d = leGet32(rec + 8);
    long t = leGet32(rec + 12);
    if (!bOpenCloses(date, time, threshold, d, t)) return iDateCompare(date, time, d, t + threshold);
    long visit = leGet32(rec + 4);
    if (count > 0 && VisitUserMatches(visit, count, users)) DeleteVisitWithViews(visit);
    Noted(DELREC(kind_->openFile));
    st = NXTREC(kind_->openTimeKey, rec);
  }
  return st;
}

void TrafficDB::FilterOpen(long count, udtOptionPair* users) {
  if (count <= 0) return;
  unsigned char rec[64];
  for (int st = FRSREC(kind_->openTimeKey, rec); st == 0; st = NXTREC(kind_->openTimeKey, rec)) {
    long visit = leGet32(rec + 4);
    if (!VisitUserMatches(visit, count, users)) continue;
    Noted(DELREC(kind_->openFile));
    DeleteVisitWithViews(visit);
  }
}

void TrafficDB::SwitchOpen(const long* key, const long* newKey) {
  unsigned char k[16];
  VisitorKey(k, kind_->openKeyCount, key);
  TFRMKEY(kind_->openVisitorKey, k);
  unsigned char rec[64];
  if (EQLREC(kind_->openVisitorKey, k, rec) != 0) return;
  for (int i = 0; i < VisitorKeyCount(kind_->openKeyCount); ++i) lePut32(rec + 16 + 4 * i, newKey[i]);
  Noted(RWTREC(kind_->openFile, rec));
}

// ---------------------------------------------------------------- walks

static int FirstOfCategory(int keyNo, const char* category, unsigned char* buf) {
  size_t n = std::strlen(category);
  if (n > kCategoryWidth) return ISAM_NO_RECORD;  // no stored category is that long
  unsigned char target[kCategoryWidth + 8] = {};
  std::memcpy(target, category, n);
  return FRSSET(keyNo, target, buf, static_cast<int>(n));
}

WalkResult TrafficDB::iFirstVisitRaw(unsigned char* buf, const char* category, int lastViewPass) {
  bool dirtyOnly = DirtyOnlyPart(lastViewPass) != 0;
  LastViewPass = lastViewPass - DirtyOnlyPart(lastViewPass);
  std::snprintf(WalkCategory, sizeof WalkCategory, "%s", category);
  if (dirtyOnly && bWalksDirtySet()) return WalkStatus(FirstDirty(buf));
  if (std::strcmp(category, "Full") == 0) {
    VisitWalkMode = 0;
    return WalkStatus(FRSREC(kind_->visitFile, buf));
  }
  VisitWalkMode = 1;
  int st = FirstOfCategory(kind_->visitFirstCategoryKey, WalkCategory, buf);
  if (st == ISAM_NO_RECORD && LastViewPass) {
    VisitWalkMode = 2;
    st = FirstOfCategory(kind_->visitLastCategoryKey, WalkCategory, buf);
  }
  if (st == ISAM_NO_RECORD && LastViewPass == 2) st = FirstSpanning(buf);
  return WalkStatus(st);
}

int TrafficDB::CollectSpanCategories() {
  spanCount_ = spanIndex_ = 0;
  size_t n = std::strlen(WalkCategory);
  if (n == 0 || n > kCategoryWidth) return ISAM_NO_RECORD;
  unsigned char rec[kCategoryLength];
  int st = FRSREC(kind_->categoryKey, rec);
  while (st == 0 && spanCount_ < kMaxSpanCategories) {
    char name[kCategoryWidth + 1] = {};
    std::memcpy(name, rec + 4, kCategoryWidth);
    for (int i = kCategoryWidth - 1; i >= 0 && (name[i] == ' ' || name[i] == 0); --i) name[i] = 0;
    if (name[0] && std::strncmp(name, WalkCategory, n) > 0)
      std::memcpy(spanCategories_[spanCount_++], name, sizeof name);
    st = NXTREC(kind_->categoryKey, rec);
  }
  return st == ISAM_NO_RECORD ? 0 : st;
}

// A visit that begins before the walked category and ends after it has
// views in it but neither of its category keys names it. Such visits are
// found through the last-view key of every later category; only visits
// that span categories carry a last-view category, so this reads few.
int TrafficDB::FirstSpanning(unsigned char* buf) {
  VisitWalkMode = 3;
  int st = CollectSpanCategories();
  if (st != 0) return st;
  for (; spanIndex_ < spanCount_; ++spanIndex_) {
    st = SpanningOf(buf, FirstOfCategory(kind_->visitLastCategoryKey, spanCategories_[spanIndex_], buf));
    if (st != ISAM_NO_RECORD) return st;
  }
  return ISAM_NO_RECORD;
}

// Skips the visits of the current last-view category that began in or
// after the walked one; st is the status of the step that read buf.
int TrafficDB::SpanningOf(unsigned char* buf, int st) {
  size_t n = std::strlen(WalkCategory);
  while (st == 0) {
    char first[kCategoryWidth + 1] = {};
    std::memcpy(first, buf + kind_->visitFirstCategoryOffset, kCategoryWidth);
    if (std::strncmp(first, WalkCategory, n) < 0) return 0;
    st = NXTSET(kind_->visitLastCategoryKey, buf);
  }
  return st;
}

int TrafficDB::NextSpanning(unsigned char* buf) {
  if (spanIndex_ >= spanCount_) return ISAM_NO_RECORD;
  int st = SpanningOf(buf, NXTSET(kind_->visitLastCategoryKey, buf));
  while (st == ISAM_NO_RECORD && ++spanIndex_ < spanCount_)
    st = SpanningOf(buf, FirstOfCategory(kind_->visitLastCategoryKey, spanCategories_[spanIndex_], buf));
  return st;
}

bool TrafficDB::bWalksDirtySet() const {
  if (Mode != 0 || !DirtyOpen || AllDirty || kind_->dirtyCount == 0) return false;
  long dirty = DirtyFileNo[0] < 0 ? 0 : DATENT(DirtyFileNo[0]), visits = DATENT(kind_->visitFile);
  // What the set holds back is new to it: it counts as written.
  if (dirty >= 0) dirty += static_cast<long>(heldDirty_[0].entries.size());
  return dirty >= 0 && visits >= 0 && dirty * 4 <= visits;
}

// The dirty walk reads the visits of the dirty set in the order they were
// made dirty, with a cursor of its own: the lookups of the tally between
// its steps leave it where it was.
int TrafficDB::FirstDirty(unsigned char* buf) {
  PutHeldDirty(0);
  VisitWalkMode = 4;
  dirtyPosition_ = 0;
  dirtyRepeats_ = 0;
  dirtyEntryValid_ = false;
  spanCount_ = spanIndex_ = 0;
  if (LastViewPass == 2 && std::strcmp(WalkCategory, "Full") != 0) {
    int st = CollectSpanCategories();
    if (st != 0 && st != ISAM_NO_RECORD) return st;
  }
  dirtyReplaying_ = dirtyKeptWhole_ && DirtyWrites() == dirtyKeptWrites_;
  dirtyReplay_ = 0;
  if (!dirtyReplaying_) {
    ForgetDirtyWalks();
    dirtyKeeping_ = true;
    dirtyKeptWrites_ = DirtyWrites();
  }
  return NextDirty(buf);
}

std::pair<uint64_t, uint64_t> TrafficDB::DirtyWrites() const {
  return {ISAMWriteCount(DirtyFileNo[0]), ISAMWriteCount(kind_->visitFile)};
}

void TrafficDB::ForgetDirtyWalks() {
  std::vector<unsigned char>().swap(dirtyKept_);
  dirtyKeptCount_ = 0;
  dirtyKeeping_ = dirtyKeptWhole_ = dirtyReplaying_ = false;
  dirtyEntryValid_ = false;
}

int TrafficDB::NextDirty(unsigned char* buf) {
  if (dirtyRepeats_ > 0) {
    --dirtyRepeats_;
    std::memcpy(buf, dirtyVisit_, kind_->visitLength);
    return 0;
  }
  const size_t stride = 16 + static_cast<size_t>(kind_->visitLength);
  for (;;) {
    unsigned char rec[16];
    if (dirtyReplaying_) {
      if (dirtyReplay_ >= dirtyKeptCount_) return ISAM_NO_RECORD;
      const unsigned char* kept = dirtyKept_.data() + dirtyReplay_++ * stride;
      std::memcpy(rec, kept, sizeof rec);
      std::memcpy(buf, kept + sizeof rec, kind_->visitLength);
    } else {
      int st = DirtyFileNo[0] < 0 ? ISAM_NO_RECORD : ISAMScanNext(DirtyFileNo[0], &dirtyPosition_, rec);
      if (st != 0) {
        // Kept whole only when nothing changed while the walk went on.
        dirtyKeptWhole_ = dirtyKeeping_ && st == ISAM_NO_RECORD && DirtyWrites() == dirtyKeptWrites_;
        dirtyKeeping_ = false;
        return st;
      }
      // A dirty visit deleted since is in no walk.
      st = GetByID(kind_->visitKey, leGet32(rec + 4), buf);
      if (st == ISAM_NO_RECORD) continue;
      if (st != 0) {
        dirtyKeeping_ = false;
        return st;
      }
      if (dirtyKeeping_ && dirtyKept_.size() + stride <= kMaxDirtyKept) {
        dirtyKept_.insert(dirtyKept_.end(), rec, rec + sizeof rec);
        dirtyKept_.insert(dirtyKept_.end(), buf, buf + kind_->visitLength);
        ++dirtyKeptCount_;
      } else if (dirtyKeeping_) {
        ForgetDirtyWalks();  // too many to keep: each walk reads the set
      }
    }
    std::memcpy(dirtyEntry_, rec, sizeof rec);
    dirtyEntryValid_ = true;
    dirtyEntryWrites_ = ISAMWriteCount(DirtyFileNo[0]);
    int times = TimesWalked(buf);
    if (times == 0) continue;
    if (times > 1) {
      std::memcpy(dirtyVisit_, buf, kind_->visitLength);
      dirtyRepeats_ = times - 1;
    }
    return 0;
  }
}

// As the passes of the category walk find a visit: by the prefix of its
// first-view category, of its last-view category, and as spanning the
// walked category through the last-view category of each later one.
int TrafficDB::TimesWalked(const unsigned char* buf) const {
  if (std::strcmp(WalkCategory, "Full") == 0) return 1;
  size_t n = std::strlen(WalkCategory);
  if (n > kCategoryWidth) return 0;
  const unsigned char* first = buf + kind_->visitFirstCategoryOffset;
  const unsigned char* last = buf + kind_->visitLastCategoryOffset;
  int times = std::memcmp(first, WalkCategory, n) == 0;
  if (LastViewPass >= 1) times += std::memcmp(last, WalkCategory, n) == 0;
  if (LastViewPass == 2 && n > 0) {
    char firstText[kCategoryWidth + 1] = {};
    std::memcpy(firstText, first, kCategoryWidth);
    if (std::strncmp(firstText, WalkCategory, n) < 0)
      for (int i = 0; i < spanCount_; ++i)
        times += std::memcmp(last, spanCategories_[i], std::strlen(spanCategories_[i])) == 0;
  }
  return times;
}

WalkResult TrafficDB::iNextVisitRaw(unsigned char* buf) {
  int st;
  switch (VisitWalkMode) {
    case 0:
      st = NXTREC(kind_->visitFile, buf);
      break;
    case 1:
      st = NXTSET(kind_->visitFirstCategoryKey, buf);
      if (st == ISAM_NO_RECORD && LastViewPass) {
        VisitWalkMode = 2;
        st = FirstOfCategory(kind_->visitLastCategoryKey, WalkCategory, buf);
      }
      if (st == ISAM_NO_RECORD && LastViewPass == 2) st = FirstSpanning(buf);
      break;
    case 2:
      st = NXTSET(kind_->visitLastCategoryKey, buf);
      if (st == ISAM_NO_RECORD && LastViewPass == 2) st = FirstSpanning(buf);
      break;
    case 3:
      st = NextSpanning(buf);
      break;
    default:
      st = NextDirty(buf);
      break;
  }
  return WalkStatus(st);
}

WalkResult TrafficDB::iFirstViewRaw(unsigned char* buf, const char* category, long visitID) {
  if (visitID != 0) {
    ViewWalkMode = 2;
    unsigned char target[8] = {};
    lePut32(target, visitID);
    return WalkStatus(FRSSET(kind_->viewParentKey, target, buf, 4));
  }
  if (std::strcmp(category, "Full") == 0) {
    ViewWalkMode = 0;
    return WalkStatus(FRSREC(kind_->viewFile, buf));
  }
  ViewWalkMode = 1;
  return WalkStatus(FirstOfCategory(kind_->viewCategoryKey, category, buf));
}

WalkResult TrafficDB::iNextViewRaw(unsigned char* buf) {
  if (ViewWalkMode == 0) return WalkStatus(NXTREC(kind_->viewFile, buf));
  if (ViewWalkMode == 1) return WalkStatus(NXTSET(kind_->viewCategoryKey, buf));
  return WalkStatus(NXTSET(kind_->viewParentKey, buf));
}

WalkResult TrafficDB::iFirstCategoryRaw(int which, int fileNo, int categoryKey, unsigned char* buf,
                                 const char* category) {
  if (std::strcmp(category, "Full") == 0) {
    RecordWalkMode[which] = 0;
    return WalkStatus(FRSREC(fileNo, buf));
  }
  RecordWalkMode[which] = 1;
  return WalkStatus(FirstOfCategory(categoryKey, category, buf));
}

WalkResult TrafficDB::iNextCategoryRaw(int which, int fileNo, int categoryKey, unsigned char* buf) {
  if (RecordWalkMode[which] == 0) return WalkStatus(NXTREC(fileNo, buf));
  return WalkStatus(NXTSET(categoryKey, buf));
}

// ---------------------------------------------------------------- totals

static void TotalsKey(unsigned char* key, const char* category) {
  std::memset(key, 0, kCategoryWidth + 4);
  std::memcpy(key, category, strnlen(category, kCategoryWidth));
}

void TrafficDB::PutTotalsRaw(unsigned char* record) {
  lePut32(record, 0);
  unsigned char key[kCategoryWidth + 4];
  char category[kCategoryWidth + 1] = {};
  std::memcpy(category, record + kind_->totalCategoryOffset, kCategoryWidth);
  TotalsKey(key, category);
  PutRecord(kind_->totalFile, kind_->totalKey, key, record, kind_->totalLength);
}

int TrafficDB::GetTotalsRaw(const char* category, unsigned char* buffer) {
  unsigned char key[kCategoryWidth + 4];
  TotalsKey(key, category);
  return GetRecord(kind_->totalKey, key, buffer);
}

int TrafficDB::DeleteTotalsRaw(const char* category) {
  unsigned char buf[kMaxRecord];
  int st = GetTotalsRaw(category, buf);
  if (st != 0) return st;
  return DELREC(kind_->totalFile);
}

// ---------------------------------------------------------------- maintenance

void TrafficDB::DeleteDataFile(const char* baseName) {
  char path[kPathSize];
  int n = std::snprintf(path, sizeof path, "%s%s", DataDir, baseName);
  if (n > 0 && n < kPathSize) Noted(ISAMDeleteFile(path));
}

int TrafficDB::RebuildAll() {
  Cleanup();
  for (int i = 0; i < kind_->fileCount && i < kMaxFiles; ++i) {
    if (!PrepareTable(kind_->files[i].table, kind_->files[i], DataDir, paths_[i], false))
      return ISAM_FILE_NOT_FOUND;
    int st = RBLIFIL(kind_->files[i].table);
    if (st != 0) return st;
  }
  return Initialize();
}

int TrafficDB::CompactFile(const char* baseName) {
  for (int i = 0; i < kind_->fileCount && i < kMaxFiles; ++i) {
    if (std::strcmp(kind_->files[i].baseName, baseName) != 0) continue;
    if (!PrepareTable(kind_->files[i].table, kind_->files[i], DataDir, paths_[i], false))
      return ISAM_FILE_NOT_FOUND;
    return CMPIFIL(kind_->files[i].table);
  }
  return ISAM_FILE_NOT_FOUND;
}

// ---------------------------------------------------------------- category list

VSDBCategoryResult* TrafficDB::pGetCategories(int all, int order, int slot) {
  char path[1100];
  MakeTempPath(path, sizeof path, DataDir, "dirtcat", slot);
  VSDBCategoryResult* set = new VSDBCategoryResult(path, order);
  unsigned char rec[kCategoryLength];
  for (int st = FRSREC(kind_->categoryFile, rec); st == 0; st = NXTREC(kind_->categoryFile, rec)) {
    if (!all && leGet16(rec + 2) != 1) continue;
    char name[kCategoryWidth + 1] = {};
    std::memcpy(name, rec + 4, kCategoryWidth);
    set->Add(name);
  }
  set->Add("Full");
  return set;
}

// ---------------------------------------------------------------- shared maintenance

int TrafficDB::DeleteByID(int fileNo, int keyNo, long id) {
  unsigned char buf[kMaxRecord];
  int st = GetByID(keyNo, id, buf);
  if (st != 0) return st;
  return DELREC(fileNo);
}

WalkResult TrafficDB::RemoveVisitsOf(const char* category) {
  unsigned char buf[kMaxRecord];
  WalkResult st = iFirstVisitRaw(buf, category, 1);
  while (st == WalkResult::kRecord) {
    // The walked visit is current: delete it in place, then its views.
    Noted(DELREC(kind_->visitFile));
    DeleteViewChain(leGet32(buf + kind_->visitLastViewOffset));
    st = iNextVisitRaw(buf);
  }
  return st;
}

WalkResult TrafficDB::RemoveRecordsOf(int which, int fileNo, int categoryKey, const char* category) {
  unsigned char buf[kMaxRecord];
  WalkResult st = iFirstCategoryRaw(which, fileNo, categoryKey, buf, category);
  while (st == WalkResult::kRecord) {
    Noted(DELREC(fileNo));
    st = iNextCategoryRaw(which, fileNo, categoryKey, buf);
  }
  return st;
}

int TrafficDB::RemoveTotalsOf(const char* category) {
  DeleteTotalsRaw(category);
  unsigned char rec[kCategoryLength];
  const int file = kind_->categoryFile;
  int st;
  for (st = FRSREC(file, rec); st == 0; st = NXTREC(file, rec)) {
    char name[kCategoryWidth + 1] = {};
    std::memcpy(name, rec + 4, kCategoryWidth);
    if (std::strcmp(name, category) == 0) return DELREC(file);
  }
  return st;
}

int TrafficDB::CompactFiles(std::initializer_list<const char*> baseNames) {
  Cleanup();
  for (const char* name : baseNames) {
    int st = CompactFile(name);
    if (st != 0) return st;
  }
  return Initialize();
}

void TrafficDB::ClearFiles(int keepData, const char* const* dataFiles, int dataCount,
                           const TrafficSummary* summaries, const int* keep, int summaryCount,
                           int alsoLists) {
  if (!NoOpen) Cleanup();
  if (keepData == 0) {
    for (int i = 0; i < dataCount; ++i) DeleteDataFile(dataFiles[i]);
    ForgetCounters();
    char path[1100];
    std::snprintf(path, sizeof path, "%sregen.lck", DataDir);
    unlink(path);
  }
  for (int i = 0; i < summaryCount; ++i)
    if (!keep[i]) DeleteDataFile(summaries[i].name);
  if (alsoLists) {
    DeleteDataFile("custom");
    DeleteDataFile("archive");
  }
  // A cleared database is there again, empty, for its reader too.
  makeOnOpen_ = true;
  if (!NoOpen) Initialize();
  makeOnOpen_ = false;
}

void TrafficDB::ReIndexSummaries(const TrafficResultKind& kind, const TrafficSummary* summaries,
                                 const int* keep, int summaryCount, int pathKeys) {
  char path[1100];
  auto rebuild = [&](const char* name, int keys, int sort) {
    std::snprintf(path, sizeof path, "%s%s", DataDir, name);
    TrafficResultCore r(kind, 0, path, keys, sort, 1, 0, -1);
    r.ReIndex();
  };
  rebuild("dow", 1, 0);
  for (int i = 0; i < summaryCount; ++i) {
    if (std::strcmp(summaries[i].name, "dow") == 0 || !keep[i]) continue;
    rebuild(summaries[i].name, summaries[i].keys == 0 ? pathKeys : summaries[i].keys, summaries[i].sort);
  }
}
