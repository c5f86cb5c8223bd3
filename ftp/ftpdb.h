// The database of one FTP report: 14 indexed files in the report's data
// directory plus the dirty-session set while it is open for writing. The
// engine writes it; the options handler and the site-wide reports read it
// and clear it. One traffic database is open at a time in a process (the
// kinds share fixed file numbers).
#pragma once

#include <memory>

#include "ftp/ftpmask.h"
#include "ftp/ftprecords.h"
#include "store/isam.h"
#include "traffic/trafficdb.h"
#include "util/records.h"

class DBFTPResult;
class DBFTPSessionResult;
class DBFTPDownloadResult;
class FTPFilter;

class FTPDB : public TrafficDB {
 public:
  // mode 0 read-write, 1 read-only (no dirty set, nothing dirty); noOpen:
  // open nothing now (the caller calls Initialize) and close nothing at the end.
  FTPDB(const char* dataDirectory, int mode, int noOpen);
  ~FTPDB();

  // Maintenance.
  void Clear(int summariesOnly, FTPReportMask* keep, int alsoCustom);
  int ReIndex();
  void ReIndexResults(FTPReportMask* mask);
  WalkResult RemoveSessions(char* category);
  int RemoveTotals(char* category);
  int CompactSessions();
  int CompactDownloads();
  int CompactTotals();

  // String-to-id tables: 0 for the empty text; a text longer than its
  // table's key is cut to it.
  long lGetHostID(const char* text);
  long lGetFileID(const char* text);
  long lGetUserID(const char* text);
  long lGetDomainID(const char* text);
  long lGetDirectoryID(const char* text);
  void GetHostFromID(char* out, long id);
  void GetFileFromID(char* out, long id);
  void GetUserFromID(char* out, long id);
  void GetDomainFromID(char* out, long id);
  void GetDirectoryFromID(char* out, long id);

  void ResolveSession(DBFTPSession* s, FTPIDMask* m);
  void ResolveDownload(DBFTPDownload* d, FTPIDMask* m);

  // Sessions, downloads, traffic.
  void SetSession(DBFTPSession* s);
  void AddSession(DBFTPSession* s);  // a session of an id lGetNextSessionID just gave
  void SetDownload(DBFTPDownload* d);
  void AddDownload(DBFTPDownload* d);  // a download of an id lGetNextDownloadID just gave
  void SetTraffic(DBFTPTraffic* t);
  int GetSession(long id, DBFTPSession* s);
  int GetDownload(long id, DBFTPDownload* d);
  int GetTraffic(long date, DBFTPTraffic* t);
  int DeleteTraffic(long date);

  // The dirty set.
  int SetDirtySession(long id, long adjustment);
  int bIsDirtySession(long id, long& adjustment);

  // Open sessions, one per client host.
  void SetOpenSession(long hostID, long sessionID, long date, long time);
  // Closes the open sessions idle longer than the threshold (seconds),
  // oldest first: -1 when it stops at one still open, else the store's
  // status that ended the walk (ISAM_NO_RECORD when every one closed).
  int CloseOpenSessions(long date, long time, int threshold);
  long lGetOpenSession(long hostID);

  // Counters.
  long lGetNextSessionID();
  long lGetNextDownloadID();
  long lGetNextHostID();
  long lGetNextDirectoryID();
  long lGetNextFileID();
  long lGetNextUserID();
  long lGetNextDomainID();

  // Totals.
  void SetTotals(DBFTPTotalResult* t);
  int GetTotals(const char* category, DBFTPTotalResult* t);

  // Walks, a step at a time (WalkResult).
  WalkResult iGetFirstSession(DBFTPSession* s, const char* category, int lastViewPass);
  WalkResult iGetNextSession(DBFTPSession* s);
  WalkResult iGetFirstDownload(DBFTPDownload* d, const char* category, long sessionID);
  WalkResult iGetNextDownload(DBFTPDownload* d);

  // Filtered queries: a new result the caller owns. sort (a mode of
  // trafficresult.h): kSortByDownloads, kSortByExtra, kSortNone, any other
  // by sessions (kSortBySessions). dirtyOnly adds only
  // what the latest engine run changed (nothing on a read-only database);
  // stored opens the report's stored summary instead of a temporary file.
  std::unique_ptr<DBFTPResult> pGetFilteredUsers(long rowLimit, const char* category, FTPFilter* filter, int sort,
                                                 int dirtyOnly, int stored);
  std::unique_ptr<DBFTPResult> pGetFilteredHosts(long rowLimit, const char* category, FTPFilter* filter, int sort,
                                                 int dirtyOnly, int stored);
  std::unique_ptr<DBFTPResult> pGetFilteredDomains(long rowLimit, const char* category, FTPFilter* filter, int sort,
                                                   int dirtyOnly, int stored);
  std::unique_ptr<DBFTPResult> pGetFilteredDurations(const char* category, FTPFilter* filter);
  std::unique_ptr<DBFTPResult> pGetFilteredTimes(const char* category, FTPFilter* filter, int dirtyOnly, int stored);
  std::unique_ptr<DBFTPResult> pGetFilteredDayOfWeek(const char* category, FTPFilter* filter, int dirtyOnly,
                                                     int stored);
  std::unique_ptr<DBFTPResult> pGetFilteredDates(const char* category, FTPFilter* filter, int dirtyOnly, int stored);
  std::unique_ptr<DBFTPResult> pGetFilteredServerPerf(const char* category, FTPFilter* filter, int dirtyOnly,
                                                      int stored);
  std::unique_ptr<DBFTPResult> pGetFilteredFileDelivery(long rowLimit, const char* category, FTPFilter* filter,
                                                        int sort, int dirtyOnly, int stored);
  std::unique_ptr<DBFTPResult> pGetFilteredFiles(long rowLimit, const char* category, FTPFilter* filter, int dirtyOnly,
                                                 int stored);
  std::unique_ptr<DBFTPResult> pGetFilteredDirectories(long rowLimit, const char* category, FTPFilter* filter,
                                                       int dirtyOnly, int stored);
  std::unique_ptr<DBFTPSessionResult> pGetFilteredSessions(long rowLimit, const char* category, FTPFilter* filter);
  std::unique_ptr<DBFTPDownloadResult> pGetFilteredDownloads(long rowLimit, const char* category, FTPFilter* filter);

 private:
  std::unique_ptr<DBFTPResult> pSessionKeyQuery(long rowLimit, const char* category, FTPFilter* filter, int sort,
                                                int dirtyOnly, int stored, const char* stem,
                                                long DBFTPSession::*keyField);
  std::unique_ptr<DBFTPResult> pDownloadQuery(long rowLimit, const char* category, FTPFilter* filter, int sort,
                                              int dirtyOnly, int stored, const char* stem, int rule);
};

// The stored summaries of an FTP report: base name, the mask switch that
// keeps it, key count and sort mode.
using FTPSummary = KindSummary<FTPReportMask>;
extern const FTPSummary kFTPSummaries[10];
