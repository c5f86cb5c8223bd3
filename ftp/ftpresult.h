// Result files of the FTP queries: keyed tallies (DBFTPResult with its rows,
// FTPTally) and lists of whole sessions or downloads.
#pragma once

#include "ftp/ftprecords.h"
#include "traffic/trafficresult.h"

// The FTP kind of the shared result files (up to five keys).
extern const TrafficResultKind kFTPResultKind;

// One result row.
class FTPTally {
 public:
  long _DeleteFlag;
  long Sessions;
  long LastSessionDate;
  long LastSessionTime;
  long Downloads;
  long LastDownloadDate;
  long LastDownloadTime;
  long Extra;
  long Extra2;
  long Extra3;
  char Category[9];
  long Key, Key2, Key3, Key4, Key5;

  FTPTally();
  // kind 1: one session; 2: one download; 3: a whole session (the session
  // and its downloads); any other kind adds nothing.
  void TallySession(const DBFTPSession* s, int kind, const DBFTPDownload* d);
};

// The row as stored, and where it keeps what sessions add to it.
inline constexpr TallyRowKind<FTPTally> kFTPTallyRow{{
    VS_TALLY_COUNTER(FTPTally, Sessions), VS_TALLY_COUNTER(FTPTally, LastSessionDate),
    VS_TALLY_COUNTER(FTPTally, LastSessionTime), VS_TALLY_COUNTER(FTPTally, Downloads),
    VS_TALLY_COUNTER(FTPTally, LastDownloadDate), VS_TALLY_COUNTER(FTPTally, LastDownloadTime)}};

class DBFTPResult : public KindTallyResult<kFTPTallyRow> {
 public:
  // Count1 and Count2: the sessions and downloads counted by the query.
  long FirstDate = 0, LastDate = 0;  // further values some queries set
  long TotalSeconds = 0;             // a further value some queries set

  // sort: kSortByDownloads, kSortByExtra, kSortNone (rows only by key), any
  // other value by sessions. A path longer than 255 characters opens
  // nothing. A stored summary keeps its files; a temporary result deletes
  // them, if it created them.
  DBFTPResult(long rowLimit, const char* path, int keyCount, int sort, int stored, int readOnly, int slot);
};

// Whole sessions picked by a query, oldest first (by the first download).
class DBFTPSessionResult : public TrafficRecords<DBFTPSession, kFTPSessionLength> {
 public:
  DBFTPSessionResult(long rowLimit, const char* path);
};

// Whole downloads picked by a query, oldest first.
class DBFTPDownloadResult : public TrafficRecords<DBFTPDownload, kFTPDownloadLength> {
 public:
  DBFTPDownloadResult(long rowLimit, const char* path);
};
