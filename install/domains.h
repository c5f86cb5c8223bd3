// Two small shared indexed files: the domain table (code <-> description,
// installed read-only as "domains" in the data directory) and temporary
// sorted sets of category names.
#pragma once

#include <cstddef>

#include "store/isam.h"

// The domain table. Record (155 bytes), described by its schema:
//   0   2    _DeleteFlag
//   2   50   Domain: the code, NUL-padded                  key 1 (50 bytes)
//   52  101  Description, NUL-padded (at most 100 chars)   key 2 (100 bytes)
//   153 2    padding
extern IFIL datDomains;
extern IndexDef idxDomains[2];
extern KeySegment segDomains[2];
extern DODA schemaDBDomains[3];
constexpr int kDomainRecordLength = 155;
constexpr int kDomainCodeOffset = 2;
constexpr int kDomainCodeWidth = 50;
constexpr int kDomainDescriptionOffset = 52;
constexpr int kDomainDescriptionWidth = 101;

class VSDBDomain {
 public:
  int bOpen;
  short nDataFile;

  // Opens "<dataDir>domains" read-only; bOpen tells whether it opened. Each
  // object uses its own copy of the tables, so several may be open.
  explicit VSDBDomain(const char* dataDir);
  ~VSDBDomain();
  VSDBDomain(const VSDBDomain&) = delete;
  VSDBDomain& operator=(const VSDBDomain&) = delete;

  // The description of a code (compared byte by byte); the code itself when
  // it has none or the table is closed. size is the caller's buffer (a
  // description needs 102).
  void GetDomain(const char* code, char* description, size_t size = 102);
  // The code of a description (byte by byte, case counts); the description
  // itself when none matches or the table is closed.
  void GetReverseDomain(const char* description, char* code, size_t size = 102);

 private:
  IFIL fil_;
  KeySegment seg_[2];
  IndexDef idx_[2];
  char basePath_[1010];
};

// A temporary sorted set of category names ("Full" and months "YYYYMM").
// Record (24 bytes): 4 bytes zero, then the name NUL-padded to 20 (at most 19
// characters), the key, ascending or (order 4) descending byte order.
extern IFIL datCategoryResult;
extern IndexDef idxCategoryResult[1];
extern KeySegment segCategoryResult[1];

class VSDBCategoryResult {
 public:
  char szPath[1000];
  short nDataFile;
  int iCount;  // names added since construction

  // Opens "<path>.dat/.idx" when they exist (a set left behind keeps its
  // names), else creates them.
  VSDBCategoryResult(const char* path, int order);
  // Closes the set and deletes its files.
  ~VSDBCategoryResult();
  VSDBCategoryResult(const VSDBCategoryResult&) = delete;
  VSDBCategoryResult& operator=(const VSDBCategoryResult&) = delete;

  // 0 added (the count grows), 2 already in the set, other non-zero values
  // for a name over 19 characters or a set that did not open.
  int Add(const char* name);
  // 0 with the name (20 characters) in key order; 1 at the end.
  int bGetFirst(char* name);
  int bGetNext(char* name);

 private:
  IFIL fil_;
  KeySegment seg_[1];
  IndexDef idx_[1];
  int bOpen_;

  int Walk(int first, char* name);
};

// Builds a path for a new category set that no other request, and no other
// set of this process, uses: "<prefix>dirtcat<slot>_<time>_<pid>_<counter>".
void MakeCategorySetPath(char* out, size_t size, const char* prefix, int slot);
