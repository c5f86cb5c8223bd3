#include "store/listfile.h"

#include <cstring>

#include "store/le.h"

namespace {

// A list made as scratch (deleted by its maker) stays so through the
// opens and the making here.
void SetModes(IFIL* file, int readOnly) {
  int16_t mode = readOnly ? ISAM_READONLY : ISAM_EXCLUSIVE;
  file->dataMode = static_cast<int16_t>(mode | (file->dataMode & ISAM_SCRATCH));
  file->indexMode = mode;
}

}  // namespace

int OpenListFile(IFIL* file, int readOnly, int discardDamaged) {
  SetModes(file, readOnly);
  int status = OPNIFIL(file);
  if (status == ISAM_OK) return 0;
  // A reader writes nothing: a list its writer left unclosed is mended, and
  // a missing one made, by the next writer, which holds the file's lock.
  if (readOnly) return status;
  if (status == ISAM_NOT_CLOSED) {
    if (RBLIFIL(file) == ISAM_OK) status = OPNIFIL(file);
    if (status == ISAM_OK) return 0;
    if (status != ISAM_NOT_CLOSED || !discardDamaged) return status;
    // A damaged list that cannot be deleted cannot be made anew either.
    if (int deleted = DeleteListFiles(file->path); deleted != 0) return deleted;
  } else if (status != ISAM_FILE_NOT_FOUND) {
    // Held for writing by another process, or unreadable: leave it alone.
    return status;
  }
  return CREIFIL(file);
}

int DeleteListFiles(const char* basePath) { return ISAMDeleteFile(basePath); }

int OpenList(IFIL* file, int readOnly, int discardDamaged, int& open, short& dataFile) {
  open = 0;
  if (!file->path || !file->path[0]) return ISAM_FILE_NOT_FOUND;
  file->dataFileNo = -1;
  int status = OpenListFile(file, readOnly, discardDamaged);
  if (status != ISAM_OK) return status;
  open = 1;
  dataFile = file->dataFileNo;
  return 0;
}

int CloseList(IFIL* file, int& open) {
  int status = open ? CLIFIL(file) : 0;
  open = 0;
  return status;
}

void RebuildList(IFIL* file) {
  if (!file->path || !file->path[0]) return;
  file->dataFileNo = -1;
  // The store keeps the indexes in step with the records: a rebuild that
  // fails leaves the list as usable as it was.
  (void)RBLIFIL(file);
}

int FindListRecord(int open, int keyNo, const char* text, int width, unsigned char* record) {
  if (!open) return ISAM_NOT_OPEN;
  if (width <= 0 || width > ISAM_MAX_KEY_LENGTH) return ISAM_NO_RECORD;
  if (!text || strnlen(text, static_cast<size_t>(width)) >= static_cast<size_t>(width)) return ISAM_NO_RECORD;
  unsigned char key[ISAM_MAX_KEY_LENGTH];
  putText(key, static_cast<size_t>(width), text);
  TFRMKEY(keyNo, key);
  return EQLREC(keyNo, key, record);
}

int DeleteListRecord(int open, short dataFile, const char* name, int width, unsigned char* record) {
  int status = FindListRecord(open, dataFile + 1, name, width, record);
  if (status != ISAM_OK) return status;
  return DELREC(dataFile);
}

long CountListRecords(int open, short dataFile) {
  if (!open) return 0;
  long n = DATENT(dataFile);
  return n > 0 ? n : 0;
}

int WalkList(int open, int keyNo, int first, unsigned char* record) {
  if (!open) return ISAM_NOT_OPEN;
  return first ? FRSREC(keyNo, record) : NXTREC(keyNo, record);
}
