// The result files of a site-wide report ("admin result files"): what the
// tally of its member reports found, kept in the report's data directory and
// read back by its pages and exports.
//
// Each file holds rows keyed by a period ("Full" or a month "YYYYMM", 8
// bytes) and a name (a report, a browser, a platform, a total, an hour, a
// day of the week or a period). A row carries six counters. A file keeps a
// unique name index (period, then the name up to the file's name length,
// blank-padded) and, for the ranked walk types, a rank index (period, then
// three counters, larger first; equal keys in record-position order).
//
// A stored row is an explicit little-endian layout (never a memory image):
//   0 reserved 0 | 4..24 Count1..Count6 | 28 12 zero bytes | 40 category (8,
//   NUL-filled) | 48 20 zero bytes | 68 the name and its NUL
// so a row is 68 + name length + 1 bytes long (names are cut to 1019).
//
// The file sets of the three kinds use fixed store numbers from 100 up (web
// 100-129, proxy 100-123, FTP 100-120), clear of the traffic databases' own
// numbers, so a set can stay open beside one member database; only one set
// is open in a process at a time. A writable instance holds the store's
// writer lock on its files for its whole life; read-only instances take no
// lock.
//
// An instance whose files could be neither opened nor created reaches no
// other file of the store: its walks find nothing, its reads give zero rows
// and its writes are dropped.
#pragma once

#include <cstdint>

#include "store/isam.h"
#include "store/storestatus.h"

constexpr int kAdminFixedPart = 68;
constexpr int kAdminRecordBytes = 1112;  // packing buffer; also the caller's row buffer size
constexpr int kAdminNameMax = 1019;      // characters of a name that are stored
constexpr int kAdminNameBuffer = kAdminNameMax + 1;
constexpr int kAdminCategory = 8;
constexpr int kAdminPathMax = 499;

// One row of an admin result file.
struct AdminTally {
  long Reserved;  // always stored as 0
  long Count1;
  long Count2;
  long Count3;
  long Count4;
  long Count5;
  long Count6;
  char Category[kAdminCategory + 1];  // one more than stored, so it is always NUL-ended
  char Name[kAdminNameBuffer];

  AdminTally();
  void Clear();
};

// Packs the row into buffer (kAdminRecordBytes bytes, cleared first);
// returns the record length, 68 + name length + 1.
long lPackAdminResult(unsigned char* buffer, const AdminTally* tally);
// Reads a packed row (kAdminRecordBytes bytes) into tally, cleared first.
void UnpackAdminResult(const unsigned char* record, AdminTally* tally);

// How a file's rows are walked by bGetFirst / bGetNext.
enum AdminWalk : int {
  kAdminWalkNone = 0,       // name index only: rows by key alone, a walk finds nothing
  kAdminWalkRank = 1,       // Count1, Count2, Count3 descending within the period
  kAdminWalkRankViews = 2,  // Count4, Count5, Count6 descending within the period
  kAdminWalkNames = 3,      // names ascending
  kAdminWalkNamesDown = 4,  // names descending
};

// Row limit of a page showing `show` rows from row `start` (counted from
// 1): start + show - 1, with a start below 1 taken as 1, and never 0 (which
// would mean no limit) or beyond what a long holds.
long lAdminRowLimit(long start, long show);

// One admin result file pair ("<path>.dat", "<path>.idx").
class DBAdminResult {
 public:
  long RowLimit;      // 0 = none
  long RowsReturned;  // rows returned since the last bGetFirst, beyond the first
  int WholeFile;      // the walk is over every period ("Ignore")
  int KeepFiles;      // the pair outlives the object
  int WalkType;
  int Opened;
  StoreStatus WriteStatus;  // the store's status of the first row not stored (ISAM_NOT_OPEN: no file); ok none
  int16_t FileNo;     // data file number; keys are FileNo + 1 (name), + 2 (rank)
  int16_t WalkKeyNo;
  char Path[kAdminPathMax + 1];

  // Opens the pair at path, creating it empty when it cannot be opened
  // (read-only kept instances never create: a missing pair stays missing).
  // fileBase -1 lets the store choose the numbers, else the data file is
  // fileBase + 100.
  DBAdminResult(long rowLimit, const char* path, int walkType, int nameLength, int keepFiles, int readOnly,
                int fileBase);
  // Closes the pair; a pair that is not kept is deleted.
  ~DBAdminResult();
  DBAdminResult(const DBAdminResult&) = delete;
  DBAdminResult& operator=(const DBAdminResult&) = delete;

  // First row of the period in walk order ("Ignore": of the whole file).
  // name receives at least kAdminNameBuffer bytes. 0 a row, 1 none.
  int bGetFirst(const char* category, char* name, AdminTally* tally);
  // Next row of the same walk; 1 at the end or once the row limit is reached.
  int bGetNext(char* name, AdminTally* tally);
  // Stores tally as the row of (category, name), replacing the row of that
  // key; tally takes the category and name (its reserved long becomes 0).
  void SetResultKey(const char* category, const char* name, AdminTally* tally);
  // The row of (category, name); a zero row (empty name) when there is none.
  // 0 when the row is there, 1 when not.
  int GetResultKey(const char* category, const char* name, AdminTally* tally);
  // Closes the pair and rebuilds its indexes from the data file; the object
  // is only to be destroyed afterwards.
  void ReIndex();

 private:
  int ReadCurrent(int status, char* name, AdminTally* tally);
  void MakeTarget(unsigned char* target, const char* category, const char* name) const;

  int nameLength_;
  IFIL dat_;
  IndexDef idx_[2];
  KeySegment seg_[6];
  unsigned char record_[kAdminRecordBytes];
};

// One file of a set: base name, walk type, name length and number base.
struct AdminFileSpec {
  const char* name;
  int walkType;
  int nameLength;
  int fileBase;
};

constexpr int kAdminMaxFiles = 10;

// The files of one kind of site-wide report, in the order they are opened.
struct AdminFileTable {
  int count;
  AdminFileSpec files[kAdminMaxFiles];
};

extern const AdminFileTable kAdminWebFiles;
extern const AdminFileTable kAdminProxyFiles;
extern const AdminFileTable kAdminFTPFiles;

// All admin result files of one site-wide report, opened at once. The
// ranked files (walk type 1) get the set's row limit, the others none.
class AdminResultSet {
 public:
  DBAdminResult* Files[kAdminMaxFiles];  // in table order; NULL when not open
  char Prefix[1000];                     // the report's data directory, ending in a separator
  int KeepFiles;
  int ReadOnly;
  long RowLimit;

  AdminResultSet(const AdminFileTable& table, const char* prefix, long rowLimit, int keepFiles, int readOnly);
  ~AdminResultSet();
  AdminResultSet(const AdminResultSet&) = delete;
  AdminResultSet& operator=(const AdminResultSet&) = delete;

  // Opens (creating when missing) one instance per file of the table.
  void Initialize();
  // Closes every open instance.
  void Cleanup();
  // Deletes every file of the set and opens them again, empty. Files that
  // cannot be deleted (held by another writer) are left as they are.
  void Clear();

  // The first WriteStatus of the open files that is a failure; ok when
  // every row was stored.
  StoreStatus FirstWriteStatus() const;

  // The file of that base name, or NULL when the kind has none.
  DBAdminResult* pFile(const char* name) const;
  const AdminFileTable& Table() const { return table_; }

  DBAdminResult* DirtCat() const { return pFile("dirtcat"); }
  DBAdminResult* Total() const { return pFile("total"); }
  DBAdminResult* Bandwidth() const { return pFile("bandwidth"); }
  DBAdminResult* Time() const { return pFile("time"); }
  DBAdminResult* Dow() const { return pFile("dow"); }

 private:
  const AdminFileTable& table_;
};

// dirtcat, total, bandwidth, hit, view, visit, time, dow, browser, platform.
class AdminWebDB : public AdminResultSet {
 public:
  AdminWebDB(const char* prefix, long rowLimit, int keepFiles, int readOnly)
      : AdminResultSet(kAdminWebFiles, prefix, rowLimit, keepFiles, readOnly) {}
  DBAdminResult* Hit() const { return pFile("hit"); }
  DBAdminResult* View() const { return pFile("view"); }
  DBAdminResult* Visit() const { return pFile("visit"); }
  DBAdminResult* Browser() const { return pFile("browser"); }
  DBAdminResult* Platform() const { return pFile("platform"); }
};

// dirtcat, total, bandwidth, hit, view, session, time, dow.
class AdminProxyDB : public AdminResultSet {
 public:
  AdminProxyDB(const char* prefix, long rowLimit, int keepFiles, int readOnly)
      : AdminResultSet(kAdminProxyFiles, prefix, rowLimit, keepFiles, readOnly) {}
  DBAdminResult* Hit() const { return pFile("hit"); }
  DBAdminResult* View() const { return pFile("view"); }
  DBAdminResult* Session() const { return pFile("session"); }
};

// dirtcat, total, bandwidth, download, session, time, dow.
class AdminFTPDB : public AdminResultSet {
 public:
  AdminFTPDB(const char* prefix, long rowLimit, int keepFiles, int readOnly)
      : AdminResultSet(kAdminFTPFiles, prefix, rowLimit, keepFiles, readOnly) {}
  DBAdminResult* Download() const { return pFile("download"); }
  DBAdminResult* Session() const { return pFile("session"); }
};
