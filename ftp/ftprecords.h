// Records of the FTP traffic database. In memory a record holds its stored
// fields (longs; categories one character longer than stored, for the NUL)
// followed by the texts of its ids, which the resolve operations fill; each
// text slot is one longer than its id table's key length. On disk every
// record is the explicit little-endian layout of its table in ftptables.cpp.
#pragma once

#include "store/recordcodec.h"
#include "traffic/visitrecord.h"

struct DBFTPSession {
  long _DeleteFlag;
  long SessionID;
  long Downloads;       // number of downloads
  long LastDownloadID;  // newest download; the chain runs back through PrevDownloadID to -1
  long FirstDownloadDate;
  long FirstDownloadTime;
  long FirstDownloadDOW;
  char FirstDownloadCategory[11];
  long LastDownloadDate;
  long LastDownloadTime;
  long LastDownloadDOW;
  char LastDownloadCategory[11];  // empty while the session lies in its first category
  long Duration;
  long HostID;
  long DomainID;
  long UserID;
  char Host[121];
  char User[76];
  char Domain[51];
};

struct DBFTPDownload {
  long _DeleteFlag;
  long DownloadID;
  long SessionID;
  long Date;
  long Time;
  long DayOfWeek;
  char Category[11];
  long PrevDownloadID;  // the session's older download, -1 for its first
  long FileID;
  long DirectoryID;
  long Aborted;         // non-zero: the transfer did not complete
  long TimeTaken;
  char File[201];
  char Directory[201];
};

// The fields of a session and its downloads that every kind has.
inline constexpr VisitRecordFields<DBFTPSession, DBFTPDownload> kFTPVisitRecord = {
    .id = &DBFTPSession::SessionID,
    .count = &DBFTPSession::Downloads,
    .lastView = &DBFTPSession::LastDownloadID,
    .firstDate = &DBFTPSession::FirstDownloadDate,
    .firstTime = &DBFTPSession::FirstDownloadTime,
    .firstDOW = &DBFTPSession::FirstDownloadDOW,
    .firstCategory = &DBFTPSession::FirstDownloadCategory,
    .lastDate = &DBFTPSession::LastDownloadDate,
    .lastTime = &DBFTPSession::LastDownloadTime,
    .lastDOW = &DBFTPSession::LastDownloadDOW,
    .lastCategory = &DBFTPSession::LastDownloadCategory,
    .duration = &DBFTPSession::Duration,
    .viewID = &DBFTPDownload::DownloadID,
    .visitID = &DBFTPDownload::SessionID,
    .prevView = &DBFTPDownload::PrevDownloadID,
    .date = &DBFTPDownload::Date,
    .time = &DBFTPDownload::Time,
    .dayOfWeek = &DBFTPDownload::DayOfWeek,
    .category = &DBFTPDownload::Category,
    .aborted = &DBFTPDownload::Aborted,
    .timeTaken = &DBFTPDownload::TimeTaken,
};

struct DBFTPTraffic {
  long _DeleteFlag;
  long Date;
  long MB;      // whole MiB ...
  long Bytes;   // ... and the remainder in bytes
  long Extra;   // stored as the writer gives it, outside the record schema
  long Extra2;  // not stored
  long Extra3;  // not stored
};

// The totals of one category.
class DBFTPTotalResult {
 public:
  long _DeleteFlag;
  long Bytes, Directories, Domains, EndDate, EndTime, Hits, Hosts, MB, Files, StartDate, StartTime,
      Time, Users, Downloads, Sessions;
  char Category[20];  // the first 10 characters are stored

  DBFTPTotalResult();
};

// Stored layouts (sizes on disk).
constexpr int kFTPSessionLength = 80;
constexpr int kFTPDownloadLength = 56;
constexpr int kFTPTotalLength = 74;
constexpr int kFTPTrafficLength = 20;

extern const RecordLayout schemaFTPDBSession;
extern const RecordLayout schemaFTPDBDownload;
extern const RecordLayout schemaFTPDBTotal;
extern const RecordLayout schemaFTPDBTraffic;  // all 20 bytes, Extra included
