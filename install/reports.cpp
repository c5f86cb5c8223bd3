/*
 * Keeps a list of reports in an indexed file of fixed-length records, with one key on the name and
 * one on the title. The constructor copies the shared table descriptions into the object, adapts
 * them to the kind and opens the file. Lookups go through the name key, nDataFile + 1, and walks
 * through the title key, nDataFile + 2. The functions at the end judge proposed names, first by
 * their form and then against the list.
 */
#include "install/reports.h"

#include <cstdio>
#include <cstring>

#include "install/config.h"
#include "install/reportkinds.h"
#include "store/le.h"
#include "store/listfile.h"

namespace {

constexpr int kRecordLength = 410;
constexpr int kTypeOffset = 4;
constexpr int kNameOffset = 8;
constexpr int kNameWidth = 100;
constexpr int kTitleOffset = 108;
constexpr int kTitleWidth = 300;
// Ties the offsets to the record length: 108 + 300 and two zero bytes make 410.
static_assert(kTitleOffset + kTitleWidth + 2 == kRecordLength);

// Either text may be null when the caller does not want it; type is set in each case.
void Unpack(const unsigned char* record, char* name, char* title, int& type) {
  if (name) getText(name, kNameWidth, record + kNameOffset, kNameWidth);
  if (title) getText(title, kTitleWidth, record + kTitleOffset, kTitleWidth);
  type = leGet32(record + kTypeOffset);
}

}  // namespace

KeySegment segReports[2] = {
    {kNameOffset, kNameWidth, SEG_BYTES},
    {kTitleOffset, kTitleWidth, SEG_UPPER},
};
// The title key is 4 bytes longer than its segment, which leaves room for the record position that
// orders equal titles.
IndexDef idxReports[2] = {
    {kNameWidth, 0, 0, 0, 0, 1, &segReports[0]},
    {kTitleWidth + 4, 0, 1, 0, 0, 1, &segReports[1]},
};
IFIL datReports = {nullptr, -1, kRecordLength, 4096, ISAM_EXCLUSIVE, 2, 4096, ISAM_EXCLUSIVE, idxReports};

VSDBReports::VSDBReports(const char* dir, int readOnly, int kind)
    : bOpen(0), bReadOnly(readOnly ? 1 : 0), iKind(kind), nDataFile(-1) {
  std::memcpy(seg_, segReports, sizeof seg_);
  std::memcpy(idx_, idxReports, sizeof idx_);
  // The copied index entries still point at the shared segments, so they are turned to this
  // object's own copies.
  idx_[0].segments = &seg_[0];
  idx_[1].segments = &seg_[1];
  if (kind == 2) {
    // A title may occur once.
    idx_[1].keyLength = kTitleWidth;
    // Unique titles need no record position in the key, so its length drops from 304 to 300
    // together with the duplicates flag.
    idx_[1].duplicates = 0;
  }
  fil_ = datReports;
  fil_.indexes = idx_;
  fil_.path = basePath_;
  szDir[0] = 0;
  basePath_[0] = 0;
  if (dir && std::strlen(dir) < sizeof szDir) {
    std::snprintf(szDir, sizeof szDir, "%s", dir);
    // basePath_ has 10 bytes more than szDir: at most 999 characters, "reports" and the terminator
    // take 1007 of its 1010.
    std::snprintf(basePath_, sizeof basePath_, "%s%s", szDir, kind == 1 ? "custom" : "reports");
  }
  Open();
}

VSDBReports::~VSDBReports() { Close(); }

// Closes first, so it also serves to reopen the list. The constructor has set bOpen to 0 before it
// calls this.
int VSDBReports::Open() {
  Close();
  return OpenList(&fil_, bReadOnly, iKind != 0, bOpen, nDataFile);
}

int VSDBReports::Close() { return CloseList(&fil_, bOpen); }

// The list is closed for the rebuild and opened again afterwards; the status returned is that of
// the opening.
int VSDBReports::ReIndex() {
  Close();
  RebuildList(&fil_);
  return Open();
}

int VSDBReports::Lookup(const char* name, unsigned char* record) {
  return FindListRecord(bOpen, nDataFile + 1, name, kNameWidth, record);
}

int VSDBReports::AddReport(const char* name, const char* title, int type) {
  if (!bOpen) return ISAM_NOT_OPEN;
  if (!name || !title) return ISAM_RECORD_TOO_LONG;
  if (strnlen(name, kNameWidth) >= static_cast<size_t>(kNameWidth) ||
      strnlen(title, kTitleWidth) >= static_cast<size_t>(kTitleWidth))
    return ISAM_RECORD_TOO_LONG;
  // Zeroed as a whole, so the leading four bytes and the last two are zero as the record layout
  // asks.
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

// Returns 1 when the report is found, the reverse of bGetFirst and bGetNext, where 0 means that a
// record was delivered.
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

// An unknown name gives 0, which is no report type.
int VSDBReports::iGetReportType(const char* name) {
  unsigned char record[kRecordLength];
  if (Lookup(name, record) != ISAM_OK) return 0;
  return leGet32(record + kTypeOffset);
}

int VSDBReports::DeleteReport(const char* name) {
  unsigned char record[kRecordLength];
  return DeleteListRecord(bOpen, nDataFile, name, kNameWidth, record);
}

long VSDBReports::lGetNumReports() { return CountListRecords(bOpen, nDataFile); }

int VSDBReports::Walk(int first, char* name, char* title, int& type) {
  unsigned char record[kRecordLength];
  if (WalkList(bOpen, nDataFile + 2, first, record) != ISAM_OK) {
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

int bIsGoodReportName(const char* name) {
  size_t n = std::strlen(name);
  if (n == 0 || n > 99) return 0;
  if (name[0] == '-' || name[0] == '.') return 0;
  bool onlyDots = true;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return 0;
    if (c != '.') onlyDots = false;
  }
  if (onlyDots) return 0;
  // The comparison is exact, so "Admin" would pass; this is why the name must be lower-cased
  // beforehand.
  for (const char* reserved : {"java", "admin", "help", "data", "all", "default"}) {
    if (std::strcmp(name, reserved) == 0) return 0;
  }
  return 1;
}

// The form is checked first, so a bad name is turned down without opening the list, which is
// opened read-only.
long lCheckNewReportName(const ProgramOptions& options, const char* name) {
  if (!bIsGoodReportName(name)) return kReportNameBad;
  VSDBReports reports(options.DataDir().c_str(), 1, 0);
  if (reports.bIsValidReport(name)) return kReportNameInUse;
  return 0;
}

int bIsReportType(int type) { return pReportKind(type) != nullptr; }
