#include "ftp/ftpresult.h"

#include <cstring>
#include <iterator>

#include "ftp/ftptables.h"

static const char* const kFTPResultFields[] = {
    "_DeleteFlag", "Sessions", "LastSessionDate", "LastSessionTime", "Downloads", "LastDownloadDate",
    "LastDownloadTime", "Extra", "Extra2", "Extra3", "Category", "Key", "Key2", "Key3", "Key4", "Key5"};

const TrafficResultKind kFTPResultKind = {5, FTP_RESULT_SLOT_BASE, kSortByDownloads, 255, kFTPResultFields};

// A row as stored: ten counters, the category and the five keys.
#define ROW(n, o) VS_FIELD_I32(FTPTally, n, o)
static constexpr RecordField fieldsTally[] = {
    ROW(_DeleteFlag, 0), ROW(Sessions, 4), ROW(LastSessionDate, 8), ROW(LastSessionTime, 12),
    ROW(Downloads, 16), ROW(LastDownloadDate, 20), ROW(LastDownloadTime, 24), ROW(Extra, 28),
    ROW(Extra2, 32), ROW(Extra3, 36), VS_FIELD_TXT(FTPTally, Category, kResultCategoryOffset, kResultCategory),
    ROW(Key, 48), ROW(Key2, 52), ROW(Key3, 56), ROW(Key4, 60), ROW(Key5, 64)};
static_assert(LayoutIsSound(fieldsTally, std::size(fieldsTally), kResultHeader + 4 * 5));
static_assert(FieldOffset(fieldsTally, std::size(fieldsTally), "Key") == kResultHeader);
static const RecordLayout kTallyLayout = {fieldsTally, static_cast<int>(std::size(fieldsTally)),
                                          kResultHeader + 4 * 5};

DBFTPTotalResult::DBFTPTotalResult() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

// ---------------------------------------------------------------- FTPTally

FTPTally::FTPTally() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

void FTPTally::TallySession(const DBFTPSession* s, int kind, const DBFTPDownload* d) {
  TallyVisitRow(*this, kFTPTallyRow, kFTPVisitRecord, s, kind, d);
}

// ---------------------------------------------------------------- DBFTPResult

DBFTPResult::DBFTPResult(long rowLimit, const char* path, int keyCount, int sort, int stored, int readOnly,
                         int slot)
    : LaidOutTallyResult(kFTPResultKind, kTallyLayout, rowLimit, path, keyCount, sort, stored, readOnly, slot) {}

// ---------------------------------------------------------------- record lists

DBFTPSessionResult::DBFTPSessionResult(long rowLimit, const char* path)
    : TrafficRecords(&datFTPSessionResult, &schemaFTPDBSession, rowLimit, path) {}

DBFTPDownloadResult::DBFTPDownloadResult(long rowLimit, const char* path)
    : TrafficRecords(&datFTPDownloadResult, &schemaFTPDBDownload, rowLimit, path) {}
