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

class DBFTPResult {
 public:
  long Count1, Count2;                  // sessions and downloads counted by the query
  long Count3, Count4, FirstDate, LastDate;  // further values some queries set
  long RowsAdded;
  long TotalSeconds;                    // a further value some queries set

  // sort: 6 by downloads, 7 by Extra, 0 no sort order (rows only by key),
  // any other value by sessions. A path longer than 255 characters opens
  // nothing. A stored summary keeps its files; a temporary result deletes
  // them, if it created them.
  DBFTPResult(long rowLimit, const char* path, int keyCount, int sort, int stored, int readOnly, int slot);
  ~DBFTPResult();

  void ReIndex();
  int bGetFirst(const char* category, long& key, FTPTally* row);
  int bGetNext(long& key, FTPTally* row);
  void SetResultKey(const char* category, long key, FTPTally* row, long key2 = 0, long key3 = 0,
                    long key4 = 0, long key5 = 0);
  int GetResultKey(const char* category, long key, FTPTally* row, long key2 = 0, long key3 = 0,
                   long key4 = 0, long key5 = 0);

  long RowLimit() const { return core_.RowLimit; }
  int KeyCount() const { return core_.KeyCount; }
  int IsOpen() const { return core_.Opened; }
  void ReportFailuresTo(int* status) { core_.ReportFailuresTo(status); }
  int iOpenStatus() const { return core_.OpenStatus; }
  const char* Path() const { return core_.Path; }

 private:
  TrafficResultCore core_;
};

// Whole sessions picked by a query, oldest first (by the first download).
class DBFTPSessionResult : public TrafficRecords<DBFTPSession, kFTPSessionLength> {
 public:
  long Count1 = 0, Count2 = 0, Count3 = 0, Count4 = 0;
  DBFTPSessionResult(long rowLimit, const char* path);
};

// Whole downloads picked by a query, oldest first.
class DBFTPDownloadResult : public TrafficRecords<DBFTPDownload, kFTPDownloadLength> {
 public:
  long Count1 = 0, Count2 = 0;
  DBFTPDownloadResult(long rowLimit, const char* path);
};
