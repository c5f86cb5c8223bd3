// The database of one FTP report: 14 indexed files in the report's data
// directory plus the dirty-session set while it is open for writing. The
// engine writes it; the options handler and the site-wide reports read it
// and clear it. One traffic database is open at a time in a process (the
// kinds share fixed file numbers).
#pragma once

#include "core/isam.h"
#include "core/records.h"
#include "core/trafficdb.h"
#include "ftp/ftpmask.h"
#include "ftp/ftprecords.h"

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
  int RemoveSessions(char* category);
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
  void SetDownload(DBFTPDownload* d);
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

  // Walks: 0 a record, 1 the end, -1 a layer error.
  int iGetFirstSession(DBFTPSession* s, const char* category, int lastViewPass);
  int iGetNextSession(DBFTPSession* s);
  int iGetFirstDownload(DBFTPDownload* d, const char* category, long sessionID);
  int iGetNextDownload(DBFTPDownload* d);
};

// The stored summaries of an FTP report: base name, the mask switch that
// keeps it, key count and sort mode.
using FTPSummary = KindSummary<FTPReportMask>;
extern const FTPSummary kFTPSummaries[10];
