// Language strings, the process-wide locale and start-up of the store.
//
// The language file holds one variable-length record per text:
//   offset 0, 4 bytes: the id, unsigned, little-endian (the index compares
//                      it as an unsigned little-endian number, so the file
//                      reads the same on every machine);
//   offset 4:          the text followed by a NUL byte.
// It is data file 0 and must be the first file opened after the store starts.
#include "install/vsr.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "store/isam.h"
#include "store/le.h"

namespace {

constexpr int kRecordMax = 1100;                 // id + text + NUL
constexpr int kTextMax = kRecordMax - 4 - 1;     // 1095 characters stored at most
// Callers hand GetVSR buffers of at least 1000 characters without a size;
// longer texts are cut to fit that.
constexpr int kCallerTextMax = 999;
constexpr size_t kDirMax = 300;                  // 299 characters + NUL
constexpr size_t kLanguageMax = 52;              // 51 characters + NUL

char gDataDir[kDirMax];
char gLanguage[kLanguageMax];
char gBasePath[kDirMax + kLanguageMax];
int gReadOnly = 0;
int gOpen = 0;
char gText[kRecordMax];

VSLocale gLocale = {1, 1, 1, 1};
bool gLocaleSet = false;

// The texts read so far from the file open now, by id: a log's analysis
// names the domain of every numeric host and the platform of every
// unknown agent with the same few texts, and each lookup in the file cost
// more than the rest of the line's naming. Forgotten whenever the file is
// opened, closed or written; only the language builder writes it, never
// while another program runs.
std::unordered_map<long, std::string> gKept;

}  // namespace

KeySegment segVSR[] = {
    {0, 4, SEG_UNSIGNED},
};
IndexDef idxVSR[] = {
    {4, 0, 0, 0, 0, 1, segVSR},
};
IFIL datVSR = {gBasePath, 0, 4, 8192, ISAM_VLENGTH, 1, 8192, ISAM_EXCLUSIVE, idxVSR};

int bInitVSR(int readOnly, const char* dataDir, const char* language) {
  gText[0] = 0;
  CloseVSR();
  gReadOnly = readOnly ? 1 : 0;
  gOpen = 0;
  if (!gLocaleSet) {
    VSLocale initial = {1, 1, 1, 1};
    SetLocale(&initial);
  }
  if (!dataDir || !language || std::strlen(dataDir) >= kDirMax ||
      std::strlen(language) >= kLanguageMax) {
    // A cut path would name another file: leave the store closed.
    gDataDir[0] = 0;
    gLanguage[0] = 0;
    return 0;
  }
  std::snprintf(gDataDir, sizeof gDataDir, "%s", dataDir);
  std::snprintf(gLanguage, sizeof gLanguage, "%s", language);
  OpenVSR();
  return gOpen;
}

int OpenVSR() {
  gKept.clear();
  gOpen = 0;
  if (!gLanguage[0]) return ISAM_FILE_NOT_FOUND;
  std::snprintf(gBasePath, sizeof gBasePath, "%s%s", gDataDir, gLanguage);
  datVSR.dataFileNo = 0;
  if (gReadOnly) {
    datVSR.dataMode = ISAM_VLENGTH | ISAM_READONLY;
    datVSR.indexMode = ISAM_READONLY;
  } else {
    datVSR.dataMode = ISAM_VLENGTH;
    datVSR.indexMode = ISAM_EXCLUSIVE;
  }
  int status = OPNIFIL(&datVSR);
  if (status == ISAM_NOT_CLOSED && !gReadOnly) {
    // A writer stopped without closing: rebuild the index and try again.
    // Only a writer does it (a reader writes nothing, and reads no text).
    if (RBLIFIL(&datVSR) == ISAM_OK) status = OPNIFIL(&datVSR);
  }
  if (status != ISAM_OK) {
    // Only a missing file is created. A file that another process holds for
    // writing, or one that stays damaged, is left as it is.
    if (gReadOnly || status != ISAM_FILE_NOT_FOUND) return status;
    status = CREIFIL(&datVSR);
    if (status != ISAM_OK) return status;
  }
  gOpen = 1;
  return 0;
}

int CloseVSR() {
  gKept.clear();
  int status = 0;
  if (gOpen) status = CLIFIL(&datVSR);
  gOpen = 0;
  return status;
}

int ShutdownVSR() { return CloseVSR(); }

int ClearVSR() {
  CloseVSR();
  if (gLanguage[0]) {
    std::snprintf(gBasePath, sizeof gBasePath, "%s%s", gDataDir, gLanguage);
    // Strings written over a file that stayed would mix with its old ones.
    if (!gReadOnly) {
      if (int deleted = ISAMDeleteFile(gBasePath); deleted != 0) return deleted;
    }
  }
  return OpenVSR();
}

int ReIndexVSR() {
  CloseVSR();
  if (gLanguage[0]) {
    std::snprintf(gBasePath, sizeof gBasePath, "%s%s", gDataDir, gLanguage);
    // The store keeps the indexes in step with the records: a rebuild that
    // fails leaves the file as usable as it was, and the open says so.
    (void)RBLIFIL(&datVSR);
  }
  return OpenVSR();
}

char* GetVSR(long id, char* buffer) {
  char* out = buffer ? buffer : gText;
  out[0] = 0;
  if (!gOpen) return out;
  auto kept = gKept.find(id);
  if (kept == gKept.end()) {
    std::string read;
    unsigned char key[4];
    lePut32(key, id);
    TFRMKEY(1, key);
    unsigned char record[kRecordMax + 1];
    if (EQLREC(1, key, record) == ISAM_OK) {
      std::memset(record, 0, sizeof record);
      int status = REDVREC(0, record, kRecordMax);
      record[kRecordMax] = 0;
      const char* text = reinterpret_cast<const char*>(record + 4);
      if (status == ISAM_OK || status == ISAM_RECORD_TOO_LONG) read.assign(text, strnlen(text, kRecordMax - 5));
    }
    kept = gKept.emplace(id, std::move(read)).first;
  }
  size_t limit = buffer ? kCallerTextMax : kRecordMax - 5;
  size_t n = std::min(kept->second.size(), limit);
  std::memcpy(out, kept->second.data(), n);
  out[n] = 0;
  return out;
}

namespace {

// Builds id + text + NUL; returns the record length or 0 for a text the
// file cannot take.
int BuildRecord(unsigned char* record, long id, const char* text) {
  if (!text || !text[0]) return 0;
  size_t n = strnlen(text, kTextMax + 1);
  if (n > static_cast<size_t>(kTextMax)) return 0;
  lePut32(record, id);
  std::memcpy(record + 4, text, n);
  record[4 + n] = 0;
  return static_cast<int>(4 + n + 1);
}

}  // namespace

int bSetVSR(long id, const char* text) {
  gKept.erase(id);
  unsigned char record[kRecordMax];
  int length = BuildRecord(record, id, text);
  if (!length || !gOpen) return 0;
  return ADDVREC(0, record, length) == ISAM_OK;
}

int bResetVSR(long id, const char* text) {
  gKept.erase(id);
  unsigned char record[kRecordMax];
  int length = BuildRecord(record, id, text);
  if (!length || !gOpen) return 0;
  unsigned char key[4];
  lePut32(key, id);
  TFRMKEY(1, key);
  unsigned char current[kRecordMax];
  if (EQLREC(1, key, current) != ISAM_OK) return 0;
  return RWTVREC(0, record, length) == ISAM_OK;
}

void GetLocale(VSLocale* out) {
  if (!out) return;
  if (gLocaleSet) {
    *out = gLocale;
  } else {
    *out = VSLocale{1, 1, 1, 1};
  }
}

void SetLocale(VSLocale* in) {
  if (!in) return;
  gLocale = *in;
  gLocaleSet = true;
}

int bInitDBSubsystem(int indexBuffers, int nodeSectors) {
  return INTISAM(static_cast<int16_t>(indexBuffers), 97, static_cast<int16_t>(nodeSectors)) == ISAM_OK;
}

int bShutdownDBSubsystem() { return CLISAM() == ISAM_OK; }
