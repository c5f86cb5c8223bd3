#include "install/domains.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "store/le.h"
#include "store/listfile.h"
#include "util/escape.h"
#include "util/helpers.h"

// ---- Domain table ----------------------------------------------------------

DODA schemaDBDomains[3] = {
    {"_DeleteFlag", DODA_INT16, 2},
    {"Domain", DODA_FSTRING, kDomainCodeWidth},
    {"Description", DODA_FSTRING, kDomainDescriptionWidth},
};
static_assert(2 + kDomainCodeWidth + kDomainDescriptionWidth + 2 == kDomainRecordLength);
static_assert(kDomainDescriptionOffset == kDomainCodeOffset + kDomainCodeWidth);

namespace {
constexpr int kCodeKey = 50;
constexpr int kDescriptionKey = 100;
}  // namespace

KeySegment segDomains[2] = {
    {1, kCodeKey, SEG_SCHEMA},         // field 1: Domain
    {2, kDescriptionKey, SEG_SCHEMA},  // field 2: Description
};
IndexDef idxDomains[2] = {
    {kCodeKey, 0, 0, 0, ' ', 1, &segDomains[0]},
    {kDescriptionKey, 0, 0, 0, ' ', 1, &segDomains[1]},
};
IFIL datDomains = {nullptr, -1, kDomainRecordLength, 8192, ISAM_READONLY, 2, 8192, ISAM_READONLY, idxDomains};

VSDBDomain::VSDBDomain(const char* dataDir) : bOpen(0), nDataFile(-1) {
  std::memcpy(seg_, segDomains, sizeof seg_);
  std::memcpy(idx_, idxDomains, sizeof idx_);
  idx_[0].segments = &seg_[0];
  idx_[1].segments = &seg_[1];
  fil_ = datDomains;
  fil_.indexes = idx_;
  fil_.path = basePath_;
  fil_.dataFileNo = -1;
  basePath_[0] = 0;
  if (!dataDir || std::strlen(dataDir) >= 1000) return;
  std::snprintf(basePath_, sizeof basePath_, "%sdomains", dataDir);
  if (OPNIFIL(&fil_) == ISAM_OK) {
    bOpen = 1;
    nDataFile = fil_.dataFileNo;
  }
}

VSDBDomain::~VSDBDomain() {
  if (bOpen) (void)CLIFIL(&fil_);  // opened read-only: nothing to flush
  bOpen = 0;
}

namespace {

// Looks text up on key keyNo (keyLength bytes, NUL-padded); copies the
// field at fieldOffset/fieldWidth of the record found into out, or text
// itself when nothing matches.
void DomainLookup(int open, int keyNo, size_t keyLength, const char* text, char* out, size_t size,
                  int fieldOffset, int fieldWidth) {
  if (!out || size == 0) return;
  if (!text) text = "";
  if (open && strnlen(text, keyLength + 1) <= keyLength) {
    unsigned char key[kDescriptionKey];
    std::memset(key, 0, sizeof key);
    std::memcpy(key, text, strnlen(text, keyLength));
    TFRMKEY(keyNo, key);
    unsigned char record[kDomainRecordLength];
    if (EQLREC(keyNo, key, record) == ISAM_OK) {
      getText(out, size, record + fieldOffset, fieldWidth);
      return;
    }
  }
  BoundedCopy(out, size, text);
}

}  // namespace

void VSDBDomain::GetDomain(const char* code, char* description, size_t size) {
  DomainLookup(bOpen, nDataFile + 1, kCodeKey, code, description, size, kDomainDescriptionOffset,
               kDomainDescriptionWidth);
}

void VSDBDomain::GetReverseDomain(const char* description, char* code, size_t size) {
  DomainLookup(bOpen, nDataFile + 2, kDescriptionKey, description, code, size, kDomainCodeOffset,
               kDomainCodeWidth);
}

// ---- Category sets ----------------------------------------------------------

namespace {
constexpr int kCategoryRecordLength = 24;
constexpr int kCategoryOffset = 4;
constexpr int kCategoryWidth = 20;
}  // namespace

KeySegment segCategoryResult[1] = {
    {kCategoryOffset, kCategoryWidth, SEG_BYTES},
};
IndexDef idxCategoryResult[1] = {
    {kCategoryWidth, 0, 0, 0, 0, 1, &segCategoryResult[0]},
};
IFIL datCategoryResult = {nullptr, -1, kCategoryRecordLength, 8192, ISAM_EXCLUSIVE, 1, 8192, ISAM_EXCLUSIVE,
                          idxCategoryResult};

VSDBCategoryResult::VSDBCategoryResult(const char* path, int order) : nDataFile(-1), iCount(0), bOpen_(0) {
  std::memcpy(seg_, segCategoryResult, sizeof seg_);
  std::memcpy(idx_, idxCategoryResult, sizeof idx_);
  if (order == 4) seg_[0].mode = SEG_BYTES + SEG_DESCENDING;
  idx_[0].segments = &seg_[0];
  fil_ = datCategoryResult;
  fil_.indexes = idx_;
  fil_.path = szPath;
  fil_.dataFileNo = -1;
  // Deleted with the set: what it holds need never reach the disk (an
  // analysis run made and flushed two of these for its pages).
  fil_.dataMode |= ISAM_SCRATCH;
  szPath[0] = 0;
  if (!path || std::strlen(path) >= sizeof szPath) return;
  std::snprintf(szPath, sizeof szPath, "%s", path);
  if (OpenListFile(&fil_, 0, 1) == ISAM_OK) {
    bOpen_ = 1;
    nDataFile = fil_.dataFileNo;
  }
}

VSDBCategoryResult::~VSDBCategoryResult() {
  // Only a set this object had open is deleted: a path that another process
  // holds is not ours to remove.
  if (bOpen_) {
    // A scratch set, deleted next; one that stays is a stray file, as no
    // name is made twice.
    (void)CLIFIL(&fil_);
    (void)DeleteListFiles(szPath);
  }
  bOpen_ = 0;
}

int VSDBCategoryResult::Add(const char* name) {
  if (!bOpen_) return ISAM_NOT_OPEN;
  if (!name || strnlen(name, kCategoryWidth) >= static_cast<size_t>(kCategoryWidth))
    return ISAM_RECORD_TOO_LONG;
  unsigned char record[kCategoryRecordLength] = {};
  putText(record + kCategoryOffset, kCategoryWidth, name);
  int status = ADDREC(nDataFile, record);
  if (status == ISAM_OK) ++iCount;
  return status;
}

int VSDBCategoryResult::Walk(int first, char* name) {
  unsigned char record[kCategoryRecordLength];
  int status = ISAM_NOT_OPEN;
  if (bOpen_) status = first ? FRSREC(nDataFile + 1, record) : NXTREC(nDataFile + 1, record);
  if (status != ISAM_OK) {
    if (name) name[0] = 0;
    return 1;
  }
  if (name) getText(name, kCategoryWidth, record + kCategoryOffset, kCategoryWidth);
  return 0;
}

int VSDBCategoryResult::bGetFirst(char* name) { return Walk(1, name); }
int VSDBCategoryResult::bGetNext(char* name) { return Walk(0, name); }

void MakeCategorySetPath(char* out, size_t size, const char* prefix, int slot) {
  MakeTempName(out, size, prefix, "dirtcat", slot);
}
