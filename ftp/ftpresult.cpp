/*
 * Binds the FTP row and record types to the shared traffic result classes. The constructors only
 * pass on FTP tables, layouts and limits; the shared bases do the file work.
 */
#include "ftp/ftpresult.h"

#include <cstring>

#include "ftp/ftptables.h"

// Result paths are the store's file names: at most 255 characters.
const TrafficResultKind kFTPResultKind = {kFTPTallyRow.kKeys, FTP_RESULT_SLOT_BASE, kSortByDownloads, 255, kFTPTallyRow.names};

// Clearing the whole object also leaves Category an empty text. This works only while the type has
// no virtual methods or owning members.
DBFTPTotalResult::DBFTPTotalResult() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

// ---------------------------------------------------------------- FTPTally

FTPTally::FTPTally() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

// The counting rules lie in the shared routine; the descriptors tell it where the row and the
// records keep their values.
void FTPTally::TallySession(const DBFTPSession* s, int kind, const DBFTPDownload* d) {
  TallyVisitRow(*this, kFTPTallyRow, kFTPVisitRecord, s, kind, d);
}

// ---------------------------------------------------------------- DBFTPResult

DBFTPResult::DBFTPResult(long rowLimit, const char* path, int keyCount, int sort, int stored, int readOnly,
                         int slot)
    : KindTallyResult(kFTPResultKind, rowLimit, path, keyCount, sort, stored, readOnly, slot) {}

// ---------------------------------------------------------------- record lists

DBFTPSessionResult::DBFTPSessionResult(long rowLimit, const char* path)
    : TrafficRecords(&datFTPSessionResult, &schemaFTPDBSession, rowLimit, path) {}

DBFTPDownloadResult::DBFTPDownloadResult(long rowLimit, const char* path)
    : TrafficRecords(&datFTPDownloadResult, &schemaFTPDBDownload, rowLimit, path) {}
