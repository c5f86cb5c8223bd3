/*
 * Opens a list, rebuilding or creating its files first where the store's status calls for it, and
 * leaves file with the modes the caller asked for.
 */
#include "core/listfile.h"

namespace {

void SetModes(IFIL* file, int readOnly) {
  int16_t mode = readOnly ? ISAM_READONLY : ISAM_EXCLUSIVE;
  file->dataMode = mode;
  file->indexMode = mode;
}

}  // namespace

int OpenListFile(IFIL* file, int readOnly, int discardDamaged) {
  SetModes(file, readOnly);
  int status = OPNIFIL(file);
  if (status == ISAM_OK) return 0;
  if (status == ISAM_NOT_CLOSED) {
    if (RBLIFIL(file) == ISAM_OK) status = OPNIFIL(file);
    if (status == ISAM_OK) return 0;
    if (status != ISAM_NOT_CLOSED || !discardDamaged) return status;
    DeleteListFiles(file->path);
  } else if (status != ISAM_FILE_NOT_FOUND) {
    // Held for writing by another process, or unreadable: leave it alone.
    return status;
  }
  // Creation needs write access, so the modes are exclusive here even for a reader.
  SetModes(file, 0);
  status = CREIFIL(file);
  if (status != ISAM_OK || !readOnly) {
    SetModes(file, readOnly);
    return status;
  }
  // The new file is still open exclusively; a reader must close it before reopening it read-only.
  CLIFIL(file);
  SetModes(file, readOnly);
  return OPNIFIL(file);
}

void DeleteListFiles(const char* basePath) { ISAMDeleteFile(basePath); }
