// The file tables of the FTP database: one IFIL (dat...) per file with its
// index definitions, and the record layouts (schema...) from which the
// stored schemas are made. The tables are process-wide; the files' fixed
// numbers overlap those of the web and proxy databases.
#pragma once

#include "store/isam.h"
#include "store/recordcodec.h"
#include "traffic/trafficdb.h"

extern IFIL datFTPSessions, datFTPDownloads, datFTPTotals, datFTPLogs, datFTPCategories,
    datFTPOpenSessions, datFTPMisc, datFTPHostnames, datFTPHostID, datFTPFileID, datFTPUserID,
    datFTPDomainID, datFTPDirectoryID, datFTPTraffic, datFTPDirtySession;

// Record lists of whole records (one of each open at a time).
extern IFIL datFTPSessionResult, datFTPDownloadResult;

// The id tables.
extern const TrafficIdTable ftpHostTable, ftpFileTable, ftpUserTable, ftpDomainTable,
    ftpDirectoryTable;

extern const TrafficKind ftpKind;

// Fixed numbers used by the FTP operations themselves.
enum : int16_t {
  FTP_SESSION_FILE = 2, FTP_SESSION_KEY = 3,
  FTP_DOWNLOAD_FILE = 6, FTP_DOWNLOAD_KEY = 7,
  FTP_TRAFFIC_FILE = 38, FTP_TRAFFIC_KEY = 39,
  FTP_RESULT_SLOT_BASE = 40,
};
