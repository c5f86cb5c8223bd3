/*
 * Gives FTP reports a typed view of the shared traffic database. The methods here mostly choose a
 * file, key, record layout, id table or counter and leave the work to the TrafficDB base. Sessions
 * and downloads refer to hosts, users, files and the like by id, and the Resolve methods fill in
 * the texts afterwards. A walk starts with a First call and goes on with Next calls, which take no
 * position of their own and so continue whatever walk was started last.
 */
#include "ftp/ftpdb.h"

#include <cstring>
#include <iterator>

#include "ftp/ftpresult.h"
#include "ftp/ftptables.h"

// In the order in which clearing deletes them.
const FTPSummary kFTPSummaries[10] = {
    {"dir", &FTPReportMask::Directory, 1, kSortByDownloads},
    {"user", &FTPReportMask::User, 1, kSortBySessions},
    {"host", &FTPReportMask::Host, 1, kSortBySessions},
    {"time", &FTPReportMask::Time, 1, kSortNone},
    {"dow", &FTPReportMask::DOW, 1, kSortNone},
    {"date", &FTPReportMask::Date, 1, kSortNone},
    {"domain", &FTPReportMask::Domain, 1, kSortBySessions},
    {"file", &FTPReportMask::File, 1, kSortByDownloads},
    {"serverperf", &FTPReportMask::ServerPerformance, 1, kSortNone},
    {"filedeliv", &FTPReportMask::FileDelivery, 1, kSortByDownloads},
};

FTPDB::FTPDB(const char* dataDirectory, int mode, int noOpen) : TrafficDB(&ftpKind, dataDirectory, mode, noOpen) {}
FTPDB::~FTPDB() = default;

// ---------------------------------------------------------------- maintenance

void FTPDB::Clear(int summariesOnly, FTPReportMask* keep, int alsoCustom) {
  // These are the fourteen indexed files plus the dirty-session set. The count passed below is
  // taken from the array, so a name added here is included without another change.
  static const char* const kDataFiles[] = {
      "session", "download", "openses", "misc", "total", "category", "log", "hostname",
      "dirtysession", "hostid", "fileid", "userid", "domainid", "dirid", "traffic"};
  // A null keep leaves the mask as its default constructor makes it, so those defaults then decide
  // what is passed on. Otherwise a copy is used and the caller's mask stays as it was.
  FTPReportMask mask;
  if (keep) mask = *keep;
  ClearFiles(summariesOnly, kDataFiles, static_cast<int>(std::size(kDataFiles)), kFTPSummaries, mask, alsoCustom);
}

int FTPDB::ReIndex() { return RebuildAll(); }

void FTPDB::ReIndexResults(FTPReportMask* mask) {
  // As in Clear, a null mask means the defaults of a freshly constructed one.
  FTPReportMask m;
  if (mask) m = *mask;
  ReIndexSummaries(kFTPResultKind, kFTPSummaries, m, 1);
}

WalkResult FTPDB::RemoveSessions(char* category) { return RemoveVisitsOf(category); }
int FTPDB::RemoveTotals(char* category) { return RemoveTotalsOf(category); }
int FTPDB::CompactSessions() { return CompactFiles({"session"}); }
int FTPDB::CompactDownloads() { return CompactFiles({"download"}); }
// Totals are spread over two files, so both are compacted in the one call.
int FTPDB::CompactTotals() { return CompactFiles({"total", "category"}); }

// ---------------------------------------------------------------- id tables

long FTPDB::lGetHostID(const char* text) { return lTextToID(ftpHostTable, text); }
long FTPDB::lGetFileID(const char* text) { return lTextToID(ftpFileTable, text); }
long FTPDB::lGetUserID(const char* text) { return lTextToID(ftpUserTable, text); }
long FTPDB::lGetDomainID(const char* text) { return lTextToID(ftpDomainTable, text); }
long FTPDB::lGetDirectoryID(const char* text) { return lTextToID(ftpDirectoryTable, text); }
// An id has meaning only within its own table, so each of these must name the same table as its
// lGet counterpart. No size is passed for out: the caller must provide room for the longest text
// of that table.
void FTPDB::GetHostFromID(char* out, long id) { IDToText(ftpHostTable, out, id); }
void FTPDB::GetFileFromID(char* out, long id) { IDToText(ftpFileTable, out, id); }
void FTPDB::GetUserFromID(char* out, long id) { IDToText(ftpUserTable, out, id); }
void FTPDB::GetDomainFromID(char* out, long id) { IDToText(ftpDomainTable, out, id); }
void FTPDB::GetDirectoryFromID(char* out, long id) { IDToText(ftpDirectoryTable, out, id); }

namespace {

// The texts of the records that their ids name.
using M = FTPIDMask;
using S = DBFTPSession;
// Each row ties a switch of the mask to the table that holds the text, the id field to look up and
// the text field to fill. Pairing an id with another table would give a wrong text that still
// looks plausible.
const IdText<S, M> kFTPSessionTexts[] = {
    {&M::Host, &ftpHostTable, &S::HostID, TextField<&S::Host>},
    {&M::Domain, &ftpDomainTable, &S::DomainID, TextField<&S::Domain>},
    {&M::User, &ftpUserTable, &S::UserID, TextField<&S::User>},
};
using D = DBFTPDownload;
const IdText<D, M> kFTPDownloadTexts[] = {
    {&M::File, &ftpFileTable, &D::FileID, TextField<&D::File>},
    {&M::Directory, &ftpDirectoryTable, &D::DirectoryID, TextField<&D::Directory>},
};

}  // namespace

// The mask is dereferenced here, so unlike the one given to Clear it must not be null. The same
// holds for ResolveDownload.
void FTPDB::ResolveSession(DBFTPSession* s, FTPIDMask* m) { ResolveTexts(kFTPSessionTexts, s, *m); }

void FTPDB::ResolveDownload(DBFTPDownload* d, FTPIDMask* m) { ResolveTexts(kFTPDownloadTexts, d, *m); }

// ---------------------------------------------------------------- records

void FTPDB::SetSession(DBFTPSession* s) { PutTyped(FTP_SESSION_FILE, FTP_SESSION_KEY, s->SessionID, schemaFTPDBSession, s); }
// Uses the same file, key and layout as SetSession. The extra true is for an id that is not stored
// yet, so a record that may already exist has to go through SetSession.
void FTPDB::AddSession(DBFTPSession* s) {
  PutTyped(FTP_SESSION_FILE, FTP_SESSION_KEY, s->SessionID, schemaFTPDBSession, s, true);
}
void FTPDB::SetDownload(DBFTPDownload* d) {
  PutTyped(FTP_DOWNLOAD_FILE, FTP_DOWNLOAD_KEY, d->DownloadID, schemaFTPDBDownload, d);
}
void FTPDB::AddDownload(DBFTPDownload* d) {
  PutTyped(FTP_DOWNLOAD_FILE, FTP_DOWNLOAD_KEY, d->DownloadID, schemaFTPDBDownload, d, true);
}
// Traffic is keyed by its date, so it needs no counter and the record must have its date set
// before it is stored.
void FTPDB::SetTraffic(DBFTPTraffic* t) { PutTyped(FTP_TRAFFIC_FILE, FTP_TRAFFIC_KEY, t->Date, schemaFTPDBTraffic, t); }
int FTPDB::GetSession(long id, DBFTPSession* s) { return GetTyped(FTP_SESSION_KEY, id, schemaFTPDBSession, s); }
int FTPDB::GetDownload(long id, DBFTPDownload* d) { return GetTyped(FTP_DOWNLOAD_KEY, id, schemaFTPDBDownload, d); }
int FTPDB::GetTraffic(long date, DBFTPTraffic* t) { return GetTyped(FTP_TRAFFIC_KEY, date, schemaFTPDBTraffic, t); }
int FTPDB::DeleteTraffic(long date) { return DeleteByID(FTP_TRAFFIC_FILE, FTP_TRAFFIC_KEY, date); }

// ---------------------------------------------------------------- dirty set, open sessions

int FTPDB::SetDirtySession(long id, long adjustment) { return AddDirty(0, id, adjustment, 0); }

// The base also hands back a user flag. FTP sessions have no use for it, so it ends in a local
// variable and only the adjustment reaches the caller.
int FTPDB::bIsDirtySession(long id, long& adjustment) {
  int hasUser;
  return bIsDirty(0, id, adjustment, hasUser);
}

// The host id alone is the key of an open session, passed by address because the base takes a list
// of key parts. lGetOpenSession must build its key in the same way to find the entry again.
void FTPDB::SetOpenSession(long hostID, long sessionID, long date, long time) {
  SetOpen(&hostID, sessionID, date, time, 0, nullptr);
}
int FTPDB::CloseOpenSessions(long date, long time, int threshold) {
  // The walk stops at a session still open with the comparison's answer;
  // the FTP kind answers -1 there however the moment compares (0 when it
  // is the entry's moment plus the threshold exactly). Every other answer
  // is the store's, never 0.
  int st = CloseOpen(date, time, threshold, 0, nullptr);
  // With a threshold of 1800, an entry of 10:00:00 checked at 10:30:00 compares as equal; that 0
  // becomes -1, so callers have one value to test for a session still open.
  return st == 0 ? -1 : st;
}
long FTPDB::lGetOpenSession(long hostID) { return lGetOpen(&hostID); }

// ---------------------------------------------------------------- counters

long FTPDB::lGetNextSessionID() { return lNextCounter("LastSesID"); }
long FTPDB::lGetNextDownloadID() { return lNextCounter("LastDLID"); }
// The counter's name is read from the table's description here and below, so it is written down in
// one place only.
long FTPDB::lGetNextHostID() { return lNextCounter(ftpHostTable.counterKey); }
long FTPDB::lGetNextDirectoryID() { return lNextCounter(ftpDirectoryTable.counterKey); }
long FTPDB::lGetNextFileID() { return lNextCounter(ftpFileTable.counterKey); }
long FTPDB::lGetNextUserID() { return lNextCounter(ftpUserTable.counterKey); }
long FTPDB::lGetNextDomainID() { return lNextCounter(ftpDomainTable.counterKey); }

// ---------------------------------------------------------------- totals

void FTPDB::SetTotals(DBFTPTotalResult* t) { PutTotalsTyped(schemaFTPDBTotal, t); }
// The category is the search key here. SetTotals has no such argument, so its record must already
// carry the category it belongs to.
int FTPDB::GetTotals(const char* category, DBFTPTotalResult* t) { return GetTotalsTyped(category, schemaFTPDBTotal, t); }

// ---------------------------------------------------------------- walks

WalkResult FTPDB::iGetFirstSession(DBFTPSession* s, const char* category, int lastViewPass) {
  unsigned char buf[kFTPSessionLength];
  // lastViewPass carries a pass number and a dirty-only flag in one value. The flag is taken off,
  // the rest is reduced to 0, 1 or 2, and the flag is put back with an OR. A remainder of 5
  // becomes pass 1, while 2 and 0 stay as they are. The flag must therefore not share bits with
  // those small numbers.
  int dirtyOnly = DirtyOnlyPart(lastViewPass);
  lastViewPass -= dirtyOnly;
  // 2 adds the sessions that begin before the category and end after it.
  int pass = lastViewPass == 2 ? 2 : (lastViewPass ? 1 : 0);
  return Decoded(iFirstVisitRaw(buf, category, pass | dirtyOnly), buf, schemaFTPDBSession, s);
}
WalkResult FTPDB::iGetNextSession(DBFTPSession* s) {
  unsigned char buf[kFTPSessionLength];
  // The raw read is an argument, so buf is filled before Decoded runs and unpacks it into the
  // caller's record by the schema.
  return Decoded(iNextVisitRaw(buf), buf, schemaFTPDBSession, s);
}
WalkResult FTPDB::iGetFirstDownload(DBFTPDownload* d, const char* category, long sessionID) {
  unsigned char buf[kFTPDownloadLength];
  return Decoded(iFirstViewRaw(buf, category, sessionID), buf, schemaFTPDBDownload, d);
}
WalkResult FTPDB::iGetNextDownload(DBFTPDownload* d) {
  unsigned char buf[kFTPDownloadLength];
  return Decoded(iNextViewRaw(buf), buf, schemaFTPDBDownload, d);
}
