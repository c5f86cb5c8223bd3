/*
 * Keeps the list of a report's archived copies in one file with two unique indexes, on top of the
 * shared list and store functions. The constructor builds its own file description and opens the
 * file. After that, name lookups go through key 1, and title checks and walks through key 2.
 * Adding checks the texts, finds a free title if need be and stores a zero-filled record.
 */
#include "install/archive.h"

#include <cstdio>
#include <cstring>

#include "store/le.h"
#include "store/listfile.h"

namespace {

constexpr int kRecordLength = 430;
constexpr int kTypeOffset = 4;
constexpr int kNameOffset = 8;
constexpr int kNameWidth = 100;
constexpr int kDateOffset = 108;
constexpr int kDateWidth = 20;
constexpr int kTitleOffset = 128;
constexpr int kTitleWidth = 300;
static_assert(kTitleOffset + kTitleWidth + 2 == kRecordLength);

// A text must leave room for its NUL: 99 characters fit a width of 100, 100 do not. A null pointer
// does not fit.
bool Fits(const char* text, int width) {
  return text && strnlen(text, width) < static_cast<size_t>(width);
}

}  // namespace

// Dates are compared as bytes, highest first, so the newest comes first only with texts that sort
// by time, year before month before day.
KeySegment segArchive[3] = {
    {kNameOffset, kNameWidth, SEG_BYTES},
    {kDateOffset, kDateWidth, SEG_BYTES + SEG_DESCENDING},
    {kTitleOffset, kTitleWidth, SEG_UPPER},
};
IndexDef idxArchive[2] = {
    {kNameWidth, 0, 0, 0, 0, 1, &segArchive[0]},
    {kDateWidth + kTitleWidth, 0, 0, 0, 0, 2, &segArchive[1]},
};
IFIL datArchive = {nullptr, -1, kRecordLength, 4096, ISAM_EXCLUSIVE, 2, 4096, ISAM_EXCLUSIVE, idxArchive};

VSDBArchive::VSDBArchive(const char* dir, int readOnly)
    : bOpen(0), bReadOnly(readOnly ? 1 : 0), nDataFile(-1) {
  // Each object has its own file description with its own path. The copied pointers still lead to
  // the globals and are set anew below; as they then point into this object, it must not be
  // copied.
  std::memcpy(seg_, segArchive, sizeof seg_);
  std::memcpy(idx_, idxArchive, sizeof idx_);
  idx_[0].segments = &seg_[0];
  idx_[1].segments = &seg_[1];
  fil_ = datArchive;
  fil_.indexes = idx_;
  fil_.path = basePath_;
  szDir[0] = 0;
  basePath_[0] = 0;
  // A dir of 999 characters plus "archive" and the NUL makes 1007 bytes, within basePath_. A
  // longer or null one leaves both texts empty.
  if (dir && std::strlen(dir) < sizeof szDir) {
    std::snprintf(szDir, sizeof szDir, "%s", dir);
    std::snprintf(basePath_, sizeof basePath_, "%sarchive", szDir);
  }
  Open();
}

VSDBArchive::~VSDBArchive() { Close(); }

int VSDBArchive::Open() {
  Close();
  return OpenList(&fil_, bReadOnly, 1, bOpen, nDataFile);
}

int VSDBArchive::Close() { return CloseList(&fil_, bOpen); }

int VSDBArchive::ReIndex() {
  Close();
  RebuildList(&fil_);
  return Open();
}

int VSDBArchive::Lookup(const char* name, unsigned char* record) {
  return FindListRecord(bOpen, nDataFile + 1, name, kNameWidth, record);
}

int VSDBArchive::LookupDateTitle(const char* date, const char* title, unsigned char* record) {
  if (!bOpen) return ISAM_NOT_OPEN;
  if (!Fits(date, kDateWidth) || !Fits(title, kTitleWidth)) return ISAM_NO_RECORD;
  unsigned char key[kDateWidth + kTitleWidth];
  putText(key, kDateWidth, date);
  putText(key + kDateWidth, kTitleWidth, title);
  // The index holds the date in descending form and the title in upper case. TFRMKEY gives the
  // search key the same form, without which it would not match.
  TFRMKEY(nDataFile + 2, key);
  return EQLREC(nDataFile + 2, key, record);
}

int VSDBArchive::AddReport(const char* name, const char* date, const char* title, int type) {
  if (!bOpen) return ISAM_NOT_OPEN;
  if (!Fits(name, kNameWidth) || !Fits(date, kDateWidth) || !Fits(title, kTitleWidth))
    return ISAM_RECORD_TOO_LONG;
  unsigned char record[kRecordLength] = {};
  lePut32(record + kTypeOffset, type);
  putText(record + kNameOffset, kNameWidth, name);
  putText(record + kDateOffset, kDateWidth, date);
  // Type 1 keeps its title unchanged, so one that the date already holds is refused by the unique
  // key in ADDREC.
  if (type == 1) {
    putText(record + kTitleOffset, kTitleWidth, title);
  } else {
    // Take the first of "title", "title (2)", "title (3)", ... that the date
    // does not hold yet.
    char candidate[kTitleWidth + 32];
    std::snprintf(candidate, sizeof candidate, "%s", title);
    unsigned char found[kRecordLength];
    // With "Log" and "Log (2)" stored for the date, the third candidate, "Log (3)", is taken. Any
    // answer but ISAM_OK ends the search.
    for (long counter = 2; LookupDateTitle(date, candidate, found) == ISAM_OK; ++counter) {
      std::snprintf(candidate, sizeof candidate, "%s (%ld)", title, counter);
      // The suffix counts too: 295 characters plus " (2)" make 299 and fit, 296 do not.
      if (!Fits(candidate, kTitleWidth)) return ISAM_RECORD_TOO_LONG;
    }
    putText(record + kTitleOffset, kTitleWidth, candidate);
  }
  return ADDREC(nDataFile, record);
}

int VSDBArchive::bDupeTitle(const char* date, const char* title) {
  unsigned char record[kRecordLength];
  return LookupDateTitle(date, title, record) == ISAM_OK;
}

int VSDBArchive::bIsValidReport(const char* name) {
  unsigned char record[kRecordLength];
  return Lookup(name, record) == ISAM_OK;
}

int VSDBArchive::bGetReport(const char* name, char* date, char* title) {
  unsigned char record[kRecordLength];
  if (Lookup(name, record) != ISAM_OK) {
    if (date) date[0] = 0;
    if (title) title[0] = 0;
    return 0;
  }
  if (date) getText(date, kDateWidth, record + kDateOffset, kDateWidth);
  if (title) getText(title, kTitleWidth, record + kTitleOffset, kTitleWidth);
  return 1;
}

int VSDBArchive::iGetReportType(const char* name) {
  unsigned char record[kRecordLength];
  // A record of type 0 gives the same answer; bIsValidReport tells the two apart.
  if (Lookup(name, record) != ISAM_OK) return 0;
  return leGet32(record + kTypeOffset);
}

int VSDBArchive::DeleteReport(const char* name) {
  unsigned char record[kRecordLength];
  return DeleteListRecord(bOpen, nDataFile, name, kNameWidth, record);
}

long VSDBArchive::lGetNumReports() { return CountListRecords(bOpen, nDataFile); }

int VSDBArchive::Walk(int first, char* name, char* date, char* title, int& type) {
  unsigned char record[kRecordLength];
  // The end of the list and a list that is not open both take this branch. Here 1 means that
  // nothing was read, the reverse of bGetReport.
  if (WalkList(bOpen, nDataFile + 2, first, record) != ISAM_OK) {
    if (name) name[0] = 0;
    if (date) date[0] = 0;
    if (title) title[0] = 0;
    type = 0;
    return 1;
  }
  if (name) getText(name, kNameWidth, record + kNameOffset, kNameWidth);
  if (date) getText(date, kDateWidth, record + kDateOffset, kDateWidth);
  if (title) getText(title, kTitleWidth, record + kTitleOffset, kTitleWidth);
  type = leGet32(record + kTypeOffset);
  return 0;
}

int VSDBArchive::bGetFirst(char* name, char* date, char* title, int& type) {
  return Walk(1, name, date, title, type);
}
int VSDBArchive::bGetNext(char* name, char* date, char* title, int& type) {
  return Walk(0, name, date, title, type);
}
