/*
 * Describes the FTP database to the shared traffic and store code, as data alone. Field arrays,
 * checked at compile time, become record layouts; each IFIL joins a file number, a record length
 * and index definitions. The file lists pair the two under the file names, and ftpKind hands them
 * over with the numbers and byte offsets the shared code uses. Those offsets are plain literals,
 * so moving a field means changing both places.
 */
#include "ftp/ftptables.h"

#include <cstddef>
#include <iterator>

#include "ftp/ftprecords.h"
#include "traffic/traffictables.h"

// ---------------------------------------------------------------- layouts of the exposed records

#define F32(T, n, o) VS_FIELD_I32(T, n, o)
#define FTX(T, n, o, w) VS_FIELD_TXT(T, n, o, w)

// Numbers take four bytes and start at multiples of four, so each 10-byte category is followed by
// two bytes of padding: 28 + 10 = 38, and the next number starts at 40.
static constexpr RecordField fieldsSession[] = {
    F32(DBFTPSession, _DeleteFlag, 0), F32(DBFTPSession, SessionID, 4),
    F32(DBFTPSession, Downloads, 8), F32(DBFTPSession, LastDownloadID, 12),
    F32(DBFTPSession, FirstDownloadDate, 16), F32(DBFTPSession, FirstDownloadTime, 20),
    F32(DBFTPSession, FirstDownloadDOW, 24), FTX(DBFTPSession, FirstDownloadCategory, 28, 10),
    VS_FIELD_PAD(38, 2), F32(DBFTPSession, LastDownloadDate, 40),
    F32(DBFTPSession, LastDownloadTime, 44), F32(DBFTPSession, LastDownloadDOW, 48),
    FTX(DBFTPSession, LastDownloadCategory, 52, 10), VS_FIELD_PAD(62, 2),
    F32(DBFTPSession, Duration, 64), F32(DBFTPSession, HostID, 68), F32(DBFTPSession, DomainID, 72),
    F32(DBFTPSession, UserID, 76)};
static_assert(LayoutIsSound(fieldsSession, std::size(fieldsSession), kFTPSessionLength));
static_assert(FieldOffset(fieldsSession, std::size(fieldsSession), "SessionID") == 4);
// This offset and the three below return as literals in ftpKind (12, 28, 52 and 76). If a field
// moves, the build stops here instead of the shared code reading the wrong bytes.
static_assert(FieldOffset(fieldsSession, std::size(fieldsSession), "LastDownloadID") == 12);
static_assert(FieldOffset(fieldsSession, std::size(fieldsSession), "FirstDownloadCategory") == 28);
static_assert(FieldOffset(fieldsSession, std::size(fieldsSession), "LastDownloadCategory") == 52);
static_assert(FieldOffset(fieldsSession, std::size(fieldsSession), "UserID") == 76);
const RecordLayout schemaFTPDBSession = {fieldsSession, static_cast<int>(std::size(fieldsSession)),
                                         kFTPSessionLength};

static constexpr RecordField fieldsDownload[] = {
    F32(DBFTPDownload, _DeleteFlag, 0), F32(DBFTPDownload, DownloadID, 4),
    F32(DBFTPDownload, SessionID, 8), F32(DBFTPDownload, Date, 12), F32(DBFTPDownload, Time, 16),
    F32(DBFTPDownload, DayOfWeek, 20), FTX(DBFTPDownload, Category, 24, 10), VS_FIELD_PAD(34, 2),
    F32(DBFTPDownload, PrevDownloadID, 36), F32(DBFTPDownload, FileID, 40),
    F32(DBFTPDownload, DirectoryID, 44), F32(DBFTPDownload, Aborted, 48),
    F32(DBFTPDownload, TimeTaken, 52)};
static_assert(LayoutIsSound(fieldsDownload, std::size(fieldsDownload), kFTPDownloadLength));
static_assert(FieldOffset(fieldsDownload, std::size(fieldsDownload), "SessionID") == 8);
static_assert(FieldOffset(fieldsDownload, std::size(fieldsDownload), "Category") == 24);
static_assert(FieldOffset(fieldsDownload, std::size(fieldsDownload), "PrevDownloadID") == 36);
const RecordLayout schemaFTPDBDownload = {fieldsDownload, static_cast<int>(std::size(fieldsDownload)),
                                          kFTPDownloadLength};

#define TOT(n, o) F32(DBFTPTotalResult, n, o)
static constexpr RecordField fieldsTotal[] = {
    TOT(_DeleteFlag, 0), TOT(Bytes, 4), TOT(Directories, 8), TOT(Domains, 12), TOT(EndDate, 16),
    TOT(EndTime, 20), TOT(Hits, 24), TOT(Hosts, 28), TOT(MB, 32), TOT(Files, 36),
    TOT(StartDate, 40), TOT(StartTime, 44), TOT(Time, 48), TOT(Users, 52), TOT(Downloads, 56),
    TOT(Sessions, 60), FTX(DBFTPTotalResult, Category, 64, 10)};
static_assert(LayoutIsSound(fieldsTotal, std::size(fieldsTotal), kFTPTotalLength));
static_assert(std::size(fieldsTotal) == 17);
const RecordLayout schemaFTPDBTotal = {fieldsTotal, static_cast<int>(std::size(fieldsTotal)), kFTPTotalLength};

// The value at 16 is stored but lies outside the file's schema of four fields.
static constexpr RecordField fieldsTraffic[] = {
    F32(DBFTPTraffic, _DeleteFlag, 0), F32(DBFTPTraffic, Date, 4), F32(DBFTPTraffic, MB, 8),
    F32(DBFTPTraffic, Bytes, 12), F32(DBFTPTraffic, Extra, 16)};
static_assert(LayoutIsSound(fieldsTraffic, std::size(fieldsTraffic), kFTPTrafficLength));
const RecordLayout schemaFTPDBTraffic = {fieldsTraffic, static_cast<int>(std::size(fieldsTraffic)),
                                         kFTPTrafficLength};
// Same array and record length as schemaFTPDBTraffic, but with a count of 4 it stops after Bytes,
// which ends at 16. ftpFiles uses this one.
static const RecordLayout storedFTPTraffic = {fieldsTraffic, 4, kFTPTrafficLength};

// ---------------------------------------------------------------- layouts of internal records

static constexpr RecordField fieldsOpen[] = {
    VS_SCHEMA_I32("_DeleteFlag", 0), VS_SCHEMA_I32("SessionID", 4), VS_SCHEMA_I32("Date", 8),
    VS_SCHEMA_I32("Time", 12), VS_SCHEMA_I32("HostID", 16), VS_FIELD_PAD(20, 2)};
static_assert(LayoutIsSound(fieldsOpen, std::size(fieldsOpen), 22));
// Five numbers make 20 bytes and the padding brings the record to 22; the same 22 stands in
// datFTPOpenSessions and in ftpKind.
static const RecordLayout schemaFTPDBOpenSession = {fieldsOpen, static_cast<int>(std::size(fieldsOpen)), 22};

// ---------------------------------------------------------------- tables

#define FIXED(no, len, count, idx) TRAFFIC_FIXED_FILE(no, len, count, idx)

// A file takes its own number and one more for each index. With 3 indexes, file 2 fills 2 to 5, so
// downloads start at 6 and fill 6 to 9, and totals take 10 and 11. Another index would run into
// the numbers of the next file; the last fixed file ends at 39, and result slots begin at 40.
IFIL datFTPSessions = FIXED(2, kFTPSessionLength, 3, idxTrafficVisit);
IFIL datFTPDownloads = FIXED(6, kFTPDownloadLength, 3, idxTrafficView);

static KeySegment segFTPTotal[] = {{64, 10, SEG_BYTES}};
// The key is the whole 10-byte category at offset 64, without duplicates, so a category has one
// totals record.
static IndexDef idxFTPTotal[] = {IndexDef{10, 0, 0, 0, 0, 1, segFTPTotal}};
IFIL datFTPTotals = FIXED(10, kFTPTotalLength, 1, idxFTPTotal);

IFIL datFTPLogs = FIXED(12, kTrafficLogFixed, 1, idxTrafficLog);
IFIL datFTPCategories = FIXED(14, 18, 1, idxTrafficCategory);

// Open sessions: by the moment of the latest transfer (duplicates), and by
// the host (unique; a host id of 0 is not indexed).
static KeySegment segFTPOpenSession[] = {{8, 4, SEG_UNSIGNED}, {12, 4, SEG_UNSIGNED}, {16, 4, SEG_UNSIGNED}};
// Both indexes draw on one segment array: the first takes elements 0 and 1, the second element 2.
// The unique key is 4 bytes long like its segment, while the one with duplicates has length 12 for
// segments of 8 bytes.
static IndexDef idxFTPOpenSession[] = {IndexDef{12, 0, 1, 0, 0, 2, &segFTPOpenSession[0]},
                                       IndexDef{4, 0, 0, 1, 0, 1, &segFTPOpenSession[2]}};
IFIL datFTPOpenSessions = FIXED(16, 22, 2, idxFTPOpenSession);

IFIL datFTPMisc = FIXED(19, 23, 1, idxTrafficMisc);
IFIL datFTPHostnames = TRAFFIC_VAR_FILE(21, 120, 1, idxTrafficHostname);
IFIL datFTPTraffic = FIXED(38, kFTPTrafficLength, 1, idxTrafficDate);
IFIL datFTPDirtySession = FIXED(-1, 12, 1, idxTrafficDirty);

// Each of these lines defines the dat, schema and var objects that ftpFiles refers to. The numbers
// go up by three, for a file and its two keys, and must agree with the TrafficIdTable entries
// below: host is 23 here and 23, 24, 25 there, with 120 in both.
TRAFFIC_ID_TABLE(FTP, HostID, 23, 120, "HostID", "Host")
TRAFFIC_ID_TABLE(FTP, FileID, 26, 200, "FileID", "File")
TRAFFIC_ID_TABLE(FTP, UserID, 29, 75, "UserID", "User")
TRAFFIC_ID_TABLE(FTP, DomainID, 32, 50, "DomainID", "Domain")
TRAFFIC_ID_TABLE(FTP, DirectoryID, 35, 200, "DirectoryID", "Directory")

const TrafficIdTable ftpHostTable = {23, 24, 25, 120, "LastHostID"};
const TrafficIdTable ftpFileTable = {26, 27, 28, 200, "LastFileID"};
const TrafficIdTable ftpUserTable = {29, 30, 31, 75, "LastUserID"};
const TrafficIdTable ftpDomainTable = {32, 33, 34, 50, "LastDomainID"};
// The text is LastDirID, which does not follow from the name DirectoryID as the other four do from
// theirs.
const TrafficIdTable ftpDirectoryTable = {35, 36, 37, 200, "LastDirID"};

// Record lists: whole records ordered by date and time.
IFIL datFTPSessionResult = FIXED(-1, kFTPSessionLength, 1, idxTrafficVisitList);
IFIL datFTPDownloadResult = FIXED(-1, kFTPDownloadLength, 1, idxTrafficViewList);

// ---------------------------------------------------------------- the kind

static const TrafficFile ftpFiles[] = {
    {"session", &datFTPSessions, &schemaFTPDBSession, nullptr},
    {"download", &datFTPDownloads, &schemaFTPDBDownload, nullptr},
    {"total", &datFTPTotals, &schemaFTPDBTotal, nullptr},
    {"log", &datFTPLogs, &trafficLogLayout, nullptr},
    {"category", &datFTPCategories, &trafficCategoryLayout, nullptr},
    {"openses", &datFTPOpenSessions, &schemaFTPDBOpenSession, nullptr},
    {"misc", &datFTPMisc, &trafficMiscLayout, nullptr},
    {"hostname", &datFTPHostnames, &trafficHostnameLayout, &trafficHostnameVar},
    {"hostid", &datFTPHostID, &schemaFTPHostID, &varFTPHostID},
    {"dirid", &datFTPDirectoryID, &schemaFTPDirectoryID, &varFTPDirectoryID},
    {"fileid", &datFTPFileID, &schemaFTPFileID, &varFTPFileID},
    {"userid", &datFTPUserID, &schemaFTPUserID, &varFTPUserID},
    {"domainid", &datFTPDomainID, &schemaFTPDomainID, &varFTPDomainID},
    {"traffic", &datFTPTraffic, &storedFTPTraffic, nullptr},
};
// ftpKind passes this count as a plain 14; the check catches a file added here but not counted
// there.
static_assert(std::size(ftpFiles) == 14);

static const TrafficFile ftpDirtyFiles[] = {
    {"dirtysession", &datFTPDirtySession, &trafficDirtyAdjustLayout, nullptr},
};

// The initialisers are positional. Where a file number comes first its index numbers follow, as in
// 16, 17, 18 for open sessions, then their record length 22. The chain pair is the offset of
// LastDownloadID in a session (12) and of PrevDownloadID in a download (36), which leads from the
// latest download backwards. 64, 76, 28 and 52 are the offsets of the total's category, UserID and
// the two session categories.
const TrafficKind ftpKind = {
    ftpFiles, 14, ftpDirtyFiles, 1,
    /*misc*/ 19, 20, /*log*/ 12, 13, /*hostname*/ 21, 22, /*category*/ 14, 15,
    /*total*/ 10, 11, kFTPTotalLength, 64,
    /*open sessions*/ 16, 17, 18, 22, 1,
    /*sessions*/ FTP_SESSION_FILE, FTP_SESSION_KEY, 4, 5,
    /*downloads*/ FTP_DOWNLOAD_FILE, FTP_DOWNLOAD_KEY, 8, 9, kFTPSessionLength, kFTPDownloadLength,
    /*chain*/ 12, 36, /*user*/ 76, &ftpUserTable,
    /*session categories*/ 28, 52};
