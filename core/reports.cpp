/*
 * Keeps a list of reports, each a name, a title and a type, in one ISAM data file with two
 * indexes. Lookup finds a record by name through the first and serves the checks, reads and
 * deletion; Walk follows the second, so listings come in title order. The constructor opens the
 * list at once; if that fails, bOpen stays 0 and lookups find nothing.
 */
#include "core/reports.h"

#include <cstdio>
#include <cstring>

#include "core/le.h"
#include "core/listfile.h"

namespace {

constexpr int kRecordLength = 410;
constexpr int kTypeOffset = 4;
constexpr int kNameOffset = 8;
constexpr int kNameWidth = 100;
constexpr int kTitleOffset = 108;
constexpr int kTitleWidth = 300;
static_assert(kTitleOffset + kTitleWidth + 2 == kRecordLength);

void Unpack(const unsigned char* record, char* name, char* title, int& type) {
  if (name) getText(name, kNameWidth, record + kNameOffset, kNameWidth);
  if (title) getText(title, kTitleWidth, record + kTitleOffset, kTitleWidth);
  type = leGet32(record + kTypeOffset);
}

}  // namespace

// Names are keyed byte for byte, so case matters; titles are keyed in upper case, so case does not
// affect their order.
KeySegment segReports[2] = {
    {kNameOffset, kNameWidth, SEG_BYTES},
    {kTitleOffset, kTitleWidth, SEG_UPPER},
};
IndexDef idxReports[2] = {
    {kNameWidth, 0, 0, 0, 0, 1, &segReports[0]},
    {kTitleWidth + 4, 0, 1, 0, 0, 1, &segReports[1]},
};
IFIL datReports = {nullptr, -1, kRecordLength, 4096, ISAM_EXCLUSIVE, 2, 4096, ISAM_EXCLUSIVE, idxReports};

VSDBReports::VSDBReports(const char* dir, int readOnly, int kind)
    : bOpen(0), bReadOnly(readOnly ? 1 : 0), iKind(kind), nDataFile(-1) {
  // Each object gets its own definitions, as kind 2 changes them. The copied indexes still point
  // at the shared segments until the two assignments below turn them to seg_.
  std::memcpy(seg_, segReports, sizeof seg_);
  std::memcpy(idx_, idxReports, sizeof idx_);
  idx_[0].segments = &seg_[0];
  idx_[1].segments = &seg_[1];
  if (kind == 2) {
    // A title may occur once.
    idx_[1].keyLength = kTitleWidth;
    idx_[1].duplicates = 0;
  }
  fil_ = datReports;
  fil_.indexes = idx_;
  fil_.path = basePath_;
  szDir[0] = 0;
  basePath_[0] = 0;
  // A missing or overlong dir leaves basePath_ empty, which Open reports as a missing file. No
  // separator is added, so dir must end with one.
  if (dir && std::strlen(dir) < sizeof szDir) {
    std::snprintf(szDir, sizeof szDir, "%s", dir);
    std::snprintf(basePath_, sizeof basePath_, "%s%s", szDir, kind == 1 ? "custom" : "reports");
  }
  Open();
}

VSDBReports::~VSDBReports() { Close(); }

int VSDBReports::Open() {
  Close();
  bOpen = 0;
  if (!basePath_[0]) return ISAM_FILE_NOT_FOUND;
  fil_.dataFileNo = -1;
  // Only kinds other than 0 let a list that cannot be repaired be thrown away and started empty.
  int status = OpenListFile(&fil_, bReadOnly, iKind != 0);
  if (status != ISAM_OK) return status;
  bOpen = 1;
  nDataFile = fil_.dataFileNo;
  return 0;
}

int VSDBReports::Close() {
  int status = 0;
  if (bOpen) status = CLIFIL(&fil_);
  bOpen = 0;
  return status;
}

int VSDBReports::ReIndex() {
  Close();
  if (basePath_[0]) {
    fil_.dataFileNo = -1;
    RBLIFIL(&fil_);
  }
  return Open();
}

int VSDBReports::Lookup(const char* name, unsigned char* record) {
  if (!bOpen) return ISAM_NOT_OPEN;
  // AddReport takes names of at most 99 characters, so a longer one cannot be in the list and
  // would not fit the key.
  if (!name || strnlen(name, kNameWidth) >= static_cast<size_t>(kNameWidth)) return ISAM_NO_RECORD;
  unsigned char key[kNameWidth];
  putText(key, kNameWidth, name);
  TFRMKEY(nDataFile + 1, key);
  return EQLREC(nDataFile + 1, key, record);
}

int VSDBReports::AddReport(const char* name, const char* title, int type) {
  if (!bOpen) return ISAM_NOT_OPEN;
  if (!name || !title) return ISAM_RECORD_TOO_LONG;
  if (strnlen(name, kNameWidth) >= static_cast<size_t>(kNameWidth) ||
      strnlen(title, kTitleWidth) >= static_cast<size_t>(kTitleWidth))
    return ISAM_RECORD_TOO_LONG;
  unsigned char record[kRecordLength] = {};
  lePut32(record + kTypeOffset, type);
  putText(record + kNameOffset, kNameWidth, name);
  putText(record + kTitleOffset, kTitleWidth, title);
  return ADDREC(nDataFile, record);
}

int VSDBReports::bIsValidReport(const char* name) {
  unsigned char record[kRecordLength];
  return Lookup(name, record) == ISAM_OK;
}

int VSDBReports::bGetReport(const char* name, char* title) {
  unsigned char record[kRecordLength];
  if (Lookup(name, record) != ISAM_OK) {
    if (title) title[0] = 0;
    return 0;
  }
  int type;
  Unpack(record, nullptr, title, type);
  return 1;
}

int VSDBReports::iGetReportType(const char* name) {
  unsigned char record[kRecordLength];
  if (Lookup(name, record) != ISAM_OK) return 0;
  return leGet32(record + kTypeOffset);
}

int VSDBReports::DeleteReport(const char* name) {
  unsigned char record[kRecordLength];
  int status = Lookup(name, record);
  if (status != ISAM_OK) return status;
  // Lookup has just made the record the current one, and DELREC removes the current record.
  return DELREC(nDataFile);
}

long VSDBReports::lGetNumReports() {
  if (!bOpen) return 0;
  long n = DATENT(nDataFile);
  return n > 0 ? n : 0;
}

// Returns 0 when a record was read and 1 at the end or on failure, so a caller loops while the
// result is 0, starting with bGetFirst to set the position.
int VSDBReports::Walk(int first, char* name, char* title, int& type) {
  unsigned char record[kRecordLength];
  int status = ISAM_NOT_OPEN;
  if (bOpen) status = first ? FRSREC(nDataFile + 2, record) : NXTREC(nDataFile + 2, record);
  if (status != ISAM_OK) {
    if (name) name[0] = 0;
    if (title) title[0] = 0;
    type = 0;
    return 1;
  }
  Unpack(record, name, title, type);
  return 0;
}

int VSDBReports::bGetFirst(char* name, char* title, int& type) { return Walk(1, name, title, type); }
int VSDBReports::bGetNext(char* name, char* title, int& type) { return Walk(0, name, title, type); }
