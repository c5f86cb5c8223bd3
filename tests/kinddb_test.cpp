// What the web, proxy and FTP databases do alike, one suite over the three
// kinds: opening each kind's files in each mode, the dirty marks, the counters,
// the walks of visits and views (and of errors, where a kind keeps them), the
// id tables, the damaged view chains of their visits, totals, traffic and the
// lists of categories, log positions and host names, the first write that
// failed, the result files, tally rows and record lists (each kind's classes
// wrap the same files, so the same rows and records must come back the same way
// from every one). A kind gives its database with its files, dirty sets, id
// tables, the store of its visits and views and its dirty marks, its classes of
// results, its own descriptions of its records and of its tally row (visits or
// sessions, then views or downloads), the sorts by its first and second
// counters, its fixed result slots and its longest path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ftp/ftpdb.h"
#include "ftp/ftpfilter.h"
#include "ftp/ftpresult.h"
#include "ftp/ftptables.h"
#include "install/domains.h"
#include "proxy/proxydb.h"
#include "proxy/proxyfilter.h"
#include "proxy/proxyresult.h"
#include "proxy/proxytables.h"
#include "store/isam.h"
#include "store/le.h"
#include "support/child.h"
#include "support/kindname.h"
#include "support/mdbdump.h"
#include "support/storeenv.h"
#include "support/tempdir.h"
#include "util/helpers.h"
#include "util/records.h"
#include "web/db/webdb.h"
#include "web/db/webfilter.h"
#include "web/db/webresult.h"
#include "web/db/webtables.h"

namespace {

// One string-to-id table of a kind's database: its lookup, its text of an
// id, the counter behind it (where the kind has one) and its key's width.
template <class DB>
struct IdTable {
  long (DB::*id)(const char*);
  void (DB::*text)(char*, long);
  long (DB::*next)();
  int width;
};

// What the kinds whose visits have views and who keep errors (web and
// proxy) answer alike: the store and walks of views and their counter, the
// user flag of a dirty mark, the set of errors and the sort by views.
template <class DB, class View>
struct ViewsAndErrors {
  static void PutView(DB& db, View* w) { db.SetView(w); }
  static int GetView(DB& db, long id, View* w) { return db.GetView(id, w); }
  static WalkResult FirstView(DB& db, View* w, const char* category, long visit) {
    return db.iGetFirstView(w, category, visit);
  }
  static WalkResult NextView(DB& db, View* w) { return db.iGetNextView(w); }
  static long NextViewID(DB& db) { return db.lGetNextViewID(); }
  static constexpr const char* kViewCounter = "LastViewID";
  static constexpr bool kDirtyKeepsUser = true;
  static int DirtyError(DB& db, long id) { return db.SetDirtyError(id); }
  static int IsDirtyError(DB& db, long id) { return db.bIsDirtyError(id); }
  static constexpr bool kErrorSet = true;
  static constexpr int kSecondSort = kSortByViews;
};

struct WebDBKind : ViewsAndErrors<WebDB, DBWebView> {
  static constexpr const char* kName = "Web";
  using DB = WebDB;
  static constexpr int kHostFile = 34;
  static constexpr IdTable<DB> kIdTables[] = {
      {&DB::lGetHostID, &DB::GetHostFromID, &DB::lGetNextHostID, 120},
      {&DB::lGetCookieID, &DB::GetCookieFromID, &DB::lGetNextCookieID, 120},
      {&DB::lGetDirectoryID, &DB::GetDirectoryFromID, &DB::lGetNextDirectoryID, 200},
      {&DB::lGetPageID, &DB::GetPageFromID, &DB::lGetNextPageID, 200},
      {&DB::lGetPageBreakdownID, &DB::GetPageBreakdownFromID, &DB::lGetNextPageBreakdownID, 250},
      {&DB::lGetBrowserID, &DB::GetBrowserFromID, &DB::lGetNextBrowserID, 64},
      {&DB::lGetBrowserBreakdownID, &DB::GetBrowserBreakdownFromID, &DB::lGetNextBrowserBreakdownID, 120},
      {&DB::lGetUserID, &DB::GetUserFromID, &DB::lGetNextUserID, 75},
      {&DB::lGetDepartmentID, &DB::GetDepartmentFromID, &DB::lGetNextDepartmentID, 120},
      {&DB::lGetDomainID, &DB::GetDomainFromID, &DB::lGetNextDomainID, 50},
      {&DB::lGetKeywordsID, &DB::GetKeywordsFromID, &DB::lGetNextKeywordsID, 120},
      {&DB::lGetReferrerID, &DB::GetReferrerFromID, &DB::lGetNextReferrerID, 120},
      {&DB::lGetReferrerBreakdownID, &DB::GetReferrerBreakdownFromID, &DB::lGetNextReferrerBreakdownID, 250},
  };
  static constexpr const char* kFiles[] = {
      "visit", "view", "total", "log", "category", "openvis", "misc", "error", "ad", "link",
      "title", "hostname", "hostid", "cookieid", "dirid", "pageid", "pagebrid", "browserid",
      "browbrid", "platformid", "userid", "deptid", "domainid", "keywordid", "referrerid", "refbrid",
      "initrefid", "traffic"};
  static constexpr const char* kDirty[] = {"dirtyvisit", "dirtyerror", "dirtyad", "dirtylink"};
  static int SetDirty(DB& db, long id) { return db.SetDirtyVisit(id, 0, 0); }
  static int IsDirty(DB& db, long id) {
    long adjustment;
    int hasUser;
    return db.bIsDirtyVisit(id, adjustment, hasUser);
  }
  static constexpr int kVisitFile = WEB_VISIT_FILE;
  // An open visit of a visitor of two ids (the web's visitors of type 1).
  static void SetOpen(DB& db, long a, long b, long visit) { db.SetOpenVisit(1, a, b, visit, 2451911, 60, 0, nullptr); }
  static int Close(DB& db, long date, long time, int threshold) {
    return db.CloseOpenVisits(date, time, threshold, 0, nullptr);
  }
  static constexpr int kStopsAtTheMoment = 0;  // the comparison's answer
  static long GetOpen(DB& db, long a, long b) { return db.lGetOpenVisit(1, a, b); }
  static std::array<long, 3> OpenKey(long a, long b) { return {1, a, b}; }
  // Its visitor of zeros (of type 0).
  static void SetOpenOfZeros(DB& db, long visit) { db.SetOpenVisit(0, 0, 0, visit, 2451911, 60, 0, nullptr); }
  static long GetOpenOfZeros(DB& db) { return db.lGetOpenVisit(0, 0, 0); }
  // The same with the users whose visits are dropped.
  static void SetOpenOf(DB& db, long a, long b, long visit, long date, long time, udtOptionPair* users) {
    db.SetOpenVisit(1, a, b, visit, date, time, 1, users);
  }
  static int CloseOf(DB& db, long date, long time, int threshold, udtOptionPair* users) {
    return db.CloseOpenVisits(date, time, threshold, 1, users);
  }
  static int GetVisit(DB& db, long id, DBWebVisit* v) { return db.GetVisit(id, v); }
  // Its records, described as the kind describes them, and their store.
  using Visit = DBWebVisit;
  using View = DBWebView;
  static constexpr const auto& kRecord = kWebVisitRecord;
  static void PutVisit(DB& db, Visit* v) { db.SetVisit(v); }
  static WalkResult RemoveMonth(DB& db) {
    char month[] = "200101";
    return db.RemoveVisits(month);
  }
  using Result = DBWebResult;
  using Filter = WebFilter;
  using Tally = WebTally;
  static constexpr const auto& kRow = kWebTallyRow;
  static void Add(Tally& t, const Visit* v, int mode, const View* w) { t.TallyVisit(v, mode, w); }
  static constexpr int kFirstSort = kSortByVisits;
  static constexpr int kSlotTwoFile = 82;
  static constexpr int kPathMax = 399;
  static const TrafficResultKind& ResultFile() { return kWebResultKind; }
  static constexpr const char* kCounterNames[6] = {"Visits", "LastVisitDate", "LastVisitTime",
                                                   "Views",  "LastViewDate",  "LastViewTime"};
  using VisitList = DBWebVisitResult;
  using ViewList = DBWebViewResult;
  // Dirty marks with an adjustment.
  static int DirtyOf(DB& db, long id, long adjustment, int user) { return db.SetDirtyVisit(id, adjustment, user); }
  static int IsDirtyOf(DB& db, long id, long& adjustment, int& user) {
    return db.bIsDirtyVisit(id, adjustment, user);
  }
  // Walks of visits of a category.
  static WalkResult FirstVisit(DB& db, Visit* v, const char* category, int pass) {
    return db.iGetFirstVisit(v, category, pass);
  }
  static WalkResult NextVisit(DB& db, Visit* v) { return db.iGetNextVisit(v); }
  // Its errors, and a text of theirs that an id names besides the host.
  using Error = DBWebError;
  using Mask = WebIDMask;
  static WalkResult RemoveErrors(DB& db, const char* category) {
    std::string c = category;
    return db.RemoveErrors(c.data());
  }
  static long ErrorTextID(DB& db, const char* text) { return db.lGetReferrerID(text); }
  static constexpr long Error::*kErrorTextID = &Error::ReferrerID;
  static constexpr auto kErrorText = TextField<&Error::Referrer>;
  static constexpr int Mask::*kErrorTextOn = &Mask::Referrer;
  // Its totals of a category (its visits and a further count) and its
  // traffic of a day (the fields it stores).
  using Totals = DBWebTotalResult;
  static constexpr long Totals::*kTotalVisits = &Totals::Visits;
  static constexpr long Totals::*kTotalOther = &Totals::Hits;
  static int RemoveTotals(DB& db, const char* category) {
    std::string c = category;
    return db.RemoveTotals(c.data());
  }
  using Traffic = DBWebTraffic;
  static constexpr long Traffic::*kTrafficFields[] = {&Traffic::Hits, &Traffic::MB, &Traffic::Bytes};
  static constexpr int kTrafficFile = WEB_TRAFFIC_FILE;
  // Its counter of visits and its name in "misc".
  static long NextVisitID(DB& db) { return db.lGetNextVisitID(); }
  static constexpr const char* kVisitCounter = "LastVisitID";
};

struct ProxyDBKind : ViewsAndErrors<ProxyDB, DBProxyView> {
  static constexpr const char* kName = "Proxy";
  using DB = ProxyDB;
  static constexpr int kHostFile = 26;
  static constexpr IdTable<DB> kIdTables[] = {
      {&DB::lGetHostID, &DB::GetHostFromID, nullptr, 120},
      {&DB::lGetPageID, &DB::GetPageFromID, nullptr, 200},
      {&DB::lGetPageBreakdownID, &DB::GetPageBreakdownFromID, nullptr, 250},
      {&DB::lGetBrowserID, &DB::GetBrowserFromID, nullptr, 64},
      {&DB::lGetBrowserBreakdownID, &DB::GetBrowserBreakdownFromID, nullptr, 120},
      {&DB::lGetPlatformID, &DB::GetPlatformFromID, nullptr, 20},
      {&DB::lGetUserID, &DB::GetUserFromID, nullptr, 75},
      {&DB::lGetDepartmentID, &DB::GetDepartmentFromID, nullptr, 120},
      {&DB::lGetDomainID, &DB::GetDomainFromID, nullptr, 50},
      {&DB::lGetSiteID, &DB::GetSiteFromID, &DB::lGetNextSiteID, 120},
      {&DB::lGetKeywordsID, &DB::GetKeywordsFromID, nullptr, 120},
  };
  static constexpr const char* kFiles[] = {"session", "view", "total", "log", "category", "openses", "misc",
                                           "error", "hostname", "hostid", "pageid", "pagebrid", "browserid",
                                           "browbrid", "platformid", "userid", "deptid", "domainid", "siteid",
                                           "keywordid", "traffic"};
  static constexpr const char* kDirty[] = {"dirtysession", "dirtyerror"};
  static int SetDirty(DB& db, long id) { return db.SetDirtySession(id, 0, 0); }
  static int IsDirty(DB& db, long id) {
    long adjustment;
    int hasUser;
    return db.bIsDirtySession(id, adjustment, hasUser);
  }
  static constexpr int kVisitFile = PROXY_SESSION_FILE;
  static void SetOpen(DB& db, long a, long b, long visit) { db.SetOpenSession(a, b, visit, 2451911, 60, 0, nullptr); }
  static int Close(DB& db, long date, long time, int threshold) {
    return db.CloseOpenSessions(date, time, threshold, 0, nullptr);
  }
  static constexpr int kStopsAtTheMoment = 0;
  static long GetOpen(DB& db, long a, long b) { return db.lGetOpenSession(a, b); }
  static std::array<long, 3> OpenKey(long a, long b) { return {a, b, 0}; }
  static void SetOpenOfZeros(DB& db, long visit) { SetOpen(db, 0, 0, visit); }
  static long GetOpenOfZeros(DB& db) { return GetOpen(db, 0, 0); }
  static void SetOpenOf(DB& db, long a, long b, long visit, long date, long time, udtOptionPair* users) {
    db.SetOpenSession(a, b, visit, date, time, 1, users);
  }
  static int CloseOf(DB& db, long date, long time, int threshold, udtOptionPair* users) {
    return db.CloseOpenSessions(date, time, threshold, 1, users);
  }
  static int GetVisit(DB& db, long id, DBProxySession* s) { return db.GetSession(id, s); }
  // Its records, described as the kind describes them, and their store.
  using Visit = DBProxySession;
  using View = DBProxyView;
  static constexpr const auto& kRecord = kProxyVisitRecord;
  static void PutVisit(DB& db, Visit* v) { db.SetSession(v); }
  static WalkResult RemoveMonth(DB& db) { return db.RemoveSessions("200101"); }
  using Result = DBProxyResult;
  using Filter = ProxyFilter;
  using Tally = ProxyTally;
  static constexpr const auto& kRow = kProxyTallyRow;
  static void Add(Tally& t, const Visit* v, int mode, const View* w) { t.TallySession(v, mode, w); }
  static constexpr int kFirstSort = kSortBySessions;
  static constexpr int kSlotTwoFile = 63;
  static constexpr int kPathMax = 255;
  static const TrafficResultKind& ResultFile() { return kProxyResultKind; }
  static constexpr const char* kCounterNames[6] = {"Sessions", "LastSessionDate", "LastSessionTime",
                                                   "Views",    "LastViewDate",    "LastViewTime"};
  using VisitList = DBProxySessionResult;
  using ViewList = DBProxyViewResult;
  static int DirtyOf(DB& db, long id, long adjustment, int user) { return db.SetDirtySession(id, adjustment, user); }
  static int IsDirtyOf(DB& db, long id, long& adjustment, int& user) {
    return db.bIsDirtySession(id, adjustment, user);
  }
  static WalkResult FirstVisit(DB& db, Visit* v, const char* category, int pass) {
    return db.iGetFirstSession(v, category, pass);
  }
  static WalkResult NextVisit(DB& db, Visit* v) { return db.iGetNextSession(v); }
  using Error = DBProxyError;
  using Mask = ProxyIDMask;
  static WalkResult RemoveErrors(DB& db, const char* category) { return db.RemoveErrors(category); }
  static long ErrorTextID(DB& db, const char* text) { return db.lGetSiteID(text); }
  static constexpr long Error::*kErrorTextID = &Error::SiteID;
  static constexpr auto kErrorText = TextField<&Error::Site>;
  static constexpr int Mask::*kErrorTextOn = &Mask::Site;
  using Totals = DBProxyTotalResult;
  static constexpr long Totals::*kTotalVisits = &Totals::Sessions;
  static constexpr long Totals::*kTotalOther = &Totals::CacheMB;
  static int RemoveTotals(DB& db, const char* category) { return db.RemoveTotals(category); }
  // Spare is kept as the writer gives it, beside the stored fields.
  using Traffic = DBProxyTraffic;
  static constexpr long Traffic::*kTrafficFields[] = {&Traffic::Hits, &Traffic::CacheBytes, &Traffic::Spare};
  static constexpr int kTrafficFile = PROXY_TRAFFIC_FILE;
  static long NextVisitID(DB& db) { return db.lGetNextSessionID(); }
  static constexpr const char* kVisitCounter = "LastSesID";
};

struct FTPDBKind {
  static constexpr const char* kName = "FTP";
  using DB = FTPDB;
  static constexpr int kHostFile = 23;
  static constexpr IdTable<DB> kIdTables[] = {
      {&DB::lGetHostID, &DB::GetHostFromID, &DB::lGetNextHostID, 120},
      {&DB::lGetFileID, &DB::GetFileFromID, &DB::lGetNextFileID, 200},
      {&DB::lGetUserID, &DB::GetUserFromID, &DB::lGetNextUserID, 75},
      {&DB::lGetDomainID, &DB::GetDomainFromID, &DB::lGetNextDomainID, 50},
      {&DB::lGetDirectoryID, &DB::GetDirectoryFromID, &DB::lGetNextDirectoryID, 200},
  };
  static constexpr const char* kFiles[] = {"session", "download", "total",    "log",    "category",
                                           "openses", "misc",     "hostname", "hostid", "dirid",
                                           "fileid",  "userid",   "domainid", "traffic"};
  static constexpr const char* kDirty[] = {"dirtysession"};
  static int SetDirty(DB& db, long id) { return db.SetDirtySession(id, 0); }
  static int IsDirty(DB& db, long id) {
    long adjustment;
    return db.bIsDirtySession(id, adjustment);
  }
  static constexpr int kVisitFile = FTP_SESSION_FILE;
  // An FTP visitor is its host alone: the second id is not part of it.
  static void SetOpen(DB& db, long a, long, long visit) { db.SetOpenSession(a, visit, 2451911, 60); }
  static int Close(DB& db, long date, long time, int threshold) { return db.CloseOpenSessions(date, time, threshold); }
  static constexpr int kStopsAtTheMoment = -1;  // whichever way the moment compares
  static long GetOpen(DB& db, long a, long) { return db.lGetOpenSession(a); }
  static std::array<long, 3> OpenKey(long a, long) { return {a, 0, 0}; }
  static void SetOpenOfZeros(DB& db, long visit) { SetOpen(db, 0, 0, visit); }
  static long GetOpenOfZeros(DB& db) { return GetOpen(db, 0, 0); }
  // Its records, described as the kind describes them, and their store.
  using Visit = DBFTPSession;
  using View = DBFTPDownload;
  static constexpr const auto& kRecord = kFTPVisitRecord;
  static void PutVisit(DB& db, Visit* v) { db.SetSession(v); }
  static void PutView(DB& db, View* w) { db.SetDownload(w); }
  static int GetView(DB& db, long id, View* w) { return db.GetDownload(id, w); }
  static WalkResult RemoveMonth(DB& db) {
    char month[] = "200101";
    return db.RemoveSessions(month);
  }
  using Result = DBFTPResult;
  using Filter = FTPFilter;
  using Tally = FTPTally;
  static constexpr const auto& kRow = kFTPTallyRow;
  static void Add(Tally& t, const Visit* v, int mode, const View* w) { t.TallySession(v, mode, w); }
  static constexpr int kFirstSort = kSortBySessions;
  static constexpr int kSecondSort = kSortByDownloads;
  static constexpr int kSlotTwoFile = 42;
  static constexpr int kPathMax = 255;
  static const TrafficResultKind& ResultFile() { return kFTPResultKind; }
  static constexpr const char* kCounterNames[6] = {"Sessions",  "LastSessionDate",  "LastSessionTime",
                                                   "Downloads", "LastDownloadDate", "LastDownloadTime"};
  using VisitList = DBFTPSessionResult;
  using ViewList = DBFTPDownloadResult;
  // An FTP dirty mark keeps no user flag: it reads back as none.
  static int DirtyOf(DB& db, long id, long adjustment, int) { return db.SetDirtySession(id, adjustment); }
  static int IsDirtyOf(DB& db, long id, long& adjustment, int& user) {
    user = 0;
    return db.bIsDirtySession(id, adjustment);
  }
  static constexpr bool kDirtyKeepsUser = false;
  static int DirtyError(DB&, long) { return 0; }
  static int IsDirtyError(DB&, long) { return 0; }
  static constexpr bool kErrorSet = false;
  static WalkResult FirstVisit(DB& db, Visit* v, const char* category, int pass) {
    return db.iGetFirstSession(v, category, pass);
  }
  static WalkResult NextVisit(DB& db, Visit* v) { return db.iGetNextSession(v); }
  static WalkResult FirstView(DB& db, View* w, const char* category, long visit) {
    return db.iGetFirstDownload(w, category, visit);
  }
  static WalkResult NextView(DB& db, View* w) { return db.iGetNextDownload(w); }
  using Totals = DBFTPTotalResult;
  static constexpr long Totals::*kTotalVisits = &Totals::Sessions;
  static constexpr long Totals::*kTotalOther = &Totals::Downloads;
  static int RemoveTotals(DB& db, const char* category) {
    std::string c = category;
    return db.RemoveTotals(c.data());
  }
  using Traffic = DBFTPTraffic;
  static constexpr long Traffic::*kTrafficFields[] = {&Traffic::MB, &Traffic::Bytes};
  static constexpr int kTrafficFile = FTP_TRAFFIC_FILE;
  static long NextVisitID(DB& db) { return db.lGetNextSessionID(); }
  static long NextViewID(DB& db) { return db.lGetNextDownloadID(); }
  static constexpr const char* kVisitCounter = "LastSesID";
  static constexpr const char* kViewCounter = "LastDLID";
};

// A visit of the first month with its newest view, and a view of a visit
// with the one before it, written through the kind's description of its
// records; and whether a view reads back.
template <class K>
void SetVisit(typename K::DB& db, long id, long lastView) {
  auto v = std::make_unique<typename K::Visit>();
  std::memset(static_cast<void*>(v.get()), 0, sizeof *v);
  v.get()->*K::kRecord.id = id, v.get()->*K::kRecord.lastView = lastView;
  std::strcpy(v.get()->*K::kRecord.firstCategory, "200101");
  K::PutVisit(db, v.get());
}
template <class K>
void SetView(typename K::DB& db, long id, long visit, long prev) {
  auto w = std::make_unique<typename K::View>();
  std::memset(static_cast<void*>(w.get()), 0, sizeof *w);
  w.get()->*K::kRecord.viewID = id, w.get()->*K::kRecord.visitID = visit, w.get()->*K::kRecord.prevView = prev;
  std::strcpy(w.get()->*K::kRecord.category, "200101");
  K::PutView(db, w.get());
}
template <class K>
bool HasView(typename K::DB& db, long id) {
  auto w = std::make_unique<typename K::View>();
  return K::GetView(db, id, w.get()) == 0;
}

// A visit with its newest view and its first and last categories, and a
// view of a category, written through the kind's description of its records.
template <class K>
void SetVisitIn(typename K::DB& db, long id, long lastView, const char* first, const char* last) {
  auto v = std::make_unique<typename K::Visit>();
  std::memset(static_cast<void*>(v.get()), 0, sizeof *v);
  v.get()->*K::kRecord.id = id, v.get()->*K::kRecord.lastView = lastView;
  std::strcpy(v.get()->*K::kRecord.firstCategory, first);
  std::strcpy(v.get()->*K::kRecord.lastCategory, last);
  K::PutVisit(db, v.get());
}
template <class K>
void SetViewIn(typename K::DB& db, long id, long visit, long prev, const char* category) {
  auto w = std::make_unique<typename K::View>();
  std::memset(static_cast<void*>(w.get()), 0, sizeof *w);
  w.get()->*K::kRecord.viewID = id, w.get()->*K::kRecord.visitID = visit, w.get()->*K::kRecord.prevView = prev;
  std::strcpy(w.get()->*K::kRecord.category, category);
  K::PutView(db, w.get());
}

// A file of a kind by its base name.
IFIL* FileNamed(const TrafficKind* kind, const char* base) {
  for (int i = 0; i < kind->fileCount; ++i)
    if (std::strcmp(kind->files[i].baseName, base) == 0) return kind->files[i].table;
  ADD_FAILURE() << "no file " << base;
  return nullptr;
}

// The stored value of a named counter, read raw from the kind's "misc"
// file (-1 when there is none), and a rewrite of it behind the database's
// back.
long CounterValue(const TrafficKind* kind, const char* name) {
  unsigned char key[15];
  PadKey(key, 15, name, ' ');
  TFRMKEY(kind->miscKey, key);
  unsigned char rec[23];
  if (EQLREC(kind->miscKey, key, rec) != 0) return -1;
  return leGet32(rec + 4);
}
void SetCounterValue(const TrafficKind* kind, const char* name, long value) {
  unsigned char key[15];
  PadKey(key, 15, name, ' ');
  TFRMKEY(kind->miscKey, key);
  unsigned char rec[23];
  ASSERT_EQ(EQLREC(kind->miscKey, key, rec), 0);
  lePut32(rec + 4, value);
  ASSERT_EQ(RWTREC(kind->miscFile, rec), 0);
}

template <class Kind>
class KindDB : public testing::Test {
 protected:
  using Result = typename Kind::Result;
  using Tally = typename Kind::Tally;
  std::string Dir() const { return dir_.dir(); }
  bool Has(const std::string& name) const { return dir_.exists(name); }
  // The keys of a walk of the category, in the order it gives them.
  static std::vector<long> Keys(Result& r, const char* category) {
    std::vector<long> keys;
    long key;
    Tally row;
    for (int st = r.bGetFirst(category, key, &row); st == 0; st = r.bGetNext(key, &row)) keys.push_back(key);
    return keys;
  }
  vtest::TempDir dir_;
};
using Kinds = testing::Types<WebDBKind, ProxyDBKind, FTPDBKind>;
TYPED_TEST_SUITE(KindDB, Kinds, vtest::KindName);

TYPED_TEST(KindDB, OpeningMakesTheFilesOfAWritingModeAndOnlyAWriterHasTheDirtySets) {
  using K = TypeParam;
  using DB = typename K::DB;
  const std::string visits = std::string(K::kFiles[0]) + ".dat";
  {
    DB none(this->Dir().c_str(), 0, 1);
    EXPECT_EQ(none.DirtyOpen, 0);
  }
  EXPECT_FALSE(this->Has(visits)) << "an object built not to open touches nothing";
  {
    DB reader(this->Dir().c_str(), 1, 1);
    EXPECT_EQ(reader.Initialize(), ISAM_FILE_NOT_FOUND) << "a read-only open on an empty directory makes nothing";
    EXPECT_EQ(reader.FilesFound, 0);
    for (const char* f : K::kFiles) EXPECT_FALSE(this->Has(std::string(f) + ".dat")) << f;
    for (const char* f : K::kDirty) EXPECT_FALSE(this->Has(std::string(f) + ".dat")) << f;
    EXPECT_EQ(reader.DirtyOpen, 0);
    reader.Cleanup();
  }
  {
    // A mode other than 0 or 1 opens the files for writing, making them,
    // but has no dirty sets.
    DB db(this->Dir().c_str(), 2, 0);
    for (const char* f : K::kFiles) EXPECT_TRUE(this->Has(std::string(f) + ".dat")) << f;
    EXPECT_EQ(db.DirtyOpen, 0);
    for (const char* f : K::kDirty) EXPECT_FALSE(this->Has(std::string(f) + ".dat")) << f;
    EXPECT_EQ(db.lGetHostID("h"), 1);
    EXPECT_NE(K::SetDirty(db, 1), 0);
    EXPECT_EQ(K::IsDirty(db, 1), 0);
  }
  {
    // The sets' files are made only for the marks written to them.
    DB writer(this->Dir().c_str(), 0, 0);
    EXPECT_EQ(writer.DirtyOpen, 1);
    for (const char* f : K::kDirty) EXPECT_FALSE(this->Has(std::string(f) + ".dat")) << f;
    EXPECT_EQ(DATENT(K::kVisitFile), 0);
    EXPECT_EQ(K::IsDirty(writer, 1), 0);
    EXPECT_EQ(K::SetDirty(writer, 1), 0);
    EXPECT_EQ(K::IsDirty(writer, 1), 1);
    EXPECT_TRUE(this->Has(std::string(K::kDirty[0]) + ".dat"));
  }
  EXPECT_TRUE(this->Has(std::string(K::kDirty[0]) + ".dat")) << "kept unless asked";
  {
    DB writer(this->Dir().c_str(), 0, 0);
    EXPECT_EQ(K::IsDirty(writer, 1), 1) << "the next writer reads the set kept";
    EXPECT_EQ(K::IsDirty(writer, 2), 0);
    writer.DeleteDirty = 1;
  }
  for (const char* f : K::kDirty) EXPECT_FALSE(this->Has(std::string(f) + ".dat")) << f;
  EXPECT_TRUE(this->Has(visits));

  // A second writer is refused while another process holds the files; a
  // reader is not.
  {
    std::string dir = this->Dir();
    vtest::ChildProcess holder([dir](vtest::ChildProcess& self) {
      CLISAM();
      if (INTISAM(16, 97, 32) != 0) return 1;
      DB db(dir.c_str(), 0, 0);
      self.Ready();
      self.WaitForRelease();
      return 0;
    });
    ASSERT_TRUE(holder.WaitReady());
    {
      DB second(this->Dir().c_str(), 0, 1);
      EXPECT_NE(second.Initialize(), 0);
      second.Cleanup();
    }
    {
      DB reader(this->Dir().c_str(), 1, 1);
      EXPECT_EQ(reader.Initialize(), 0);
      reader.Cleanup();
    }
    EXPECT_EQ(holder.Wait(), 0);
  }
  // A data directory whose file names do not fit opens nothing.
  DB deep((this->Dir() + std::string(400, 'd') + "/").c_str(), 0, 1);
  EXPECT_NE(deep.Initialize(), 0);
  deep.Cleanup();
}

// A writer that holds back its dirty marks answers every question as one
// that writes each mark at once (the oracle, the same steps over a second
// directory), and leaves the same set in the same order when it keeps its
// sets; until a set is read the held marks are not in the store, and sets
// deleted at the close never get them. A set that held marks already is
// written at once.
TYPED_TEST(KindDB, HeldDirtyMarksAnswerAndEndAsWrittenOnes) {
  using K = TypeParam;
  using DB = typename K::DB;
  // The ids of the first set in the order of its records.
  auto stored = [](DB& db) {
    std::vector<long> ids;
    long position = 0;
    unsigned char rec[16];
    while (ISAMScanNext(db.DirtyFileNo[0], &position, rec) == 0) ids.push_back(leGet32(rec + 4));
    return ids;
  };
  std::vector<long> many;
  for (long i = 0; i < 300; ++i) many.push_back((i * 37) % 211 + 1);
  struct Case {
    const char* name;
    std::vector<long> before;  // marked by an earlier writer that kept them
    std::vector<long> marks;   // then by the writer under test
    bool readHalfway;          // asks of a mark between the two halves
    bool deleted;              // the sets are deleted at the close
  };
  const Case cases[] = {
      {"kept", {}, {5, 3, 5, 9, 3, 12}, false, false},
      {"read halfway", {}, {5, 3, 5, 9, 3, 12}, true, false},
      {"deleted at the close", {}, {5, 3, 9}, false, true},
      {"set not empty", {4}, {5, 4, 9}, false, false},
      {"many, the table grown", {}, many, false, false},
  };
  // What a writer answers and leaves, step by step.
  struct Seen {
    std::vector<long> answers;  // the marks' returns, then the walks' choices, then the questions'
    long inStoreBeforeRead = 0;
    std::vector<long> setAfterReads, setAfterClose;
    std::vector<bool> files;
    int status = 0;
  };
  auto run = [&](const Case& c, bool hold) {
    Seen seen;
    vtest::TempDir dir;
    {
      DB db(dir.dir().c_str(), 0, 0);
      // Sixteen visits: a dirty walk reads the set while it holds up to four.
      for (long id = 1; id <= 16; ++id) SetVisit<K>(db, id, -1);
      for (long id : c.before) EXPECT_EQ(K::SetDirty(db, id), 0);
    }
    {
      DB db(dir.dir().c_str(), 0, 0);
      if (hold) db.HoldDirtySets();
      for (size_t i = 0; i < c.marks.size(); ++i) {
        seen.answers.push_back(K::SetDirty(db, c.marks[i]));
        seen.answers.push_back(db.bWalksDirtySet());
        if (i + 1 == c.marks.size() / 2 && c.readHalfway) seen.answers.push_back(K::IsDirty(db, c.marks[0]));
      }
      // A set that has no file yet holds nothing.
      seen.inStoreBeforeRead = db.DirtyFileNo[0] < 0 ? 0 : DATENT(db.DirtyFileNo[0]);
      if (c.deleted) {
        db.DeleteDirty = 1;
      } else {
        for (long id = 0; id <= 220; ++id) seen.answers.push_back(K::IsDirty(db, id));
        seen.setAfterReads = stored(db);
        // Marks after the first read go to the store as before.
        seen.answers.push_back(K::SetDirty(db, 15));
        seen.answers.push_back(K::SetDirty(db, 300));
      }
      seen.status = db.Cleanup();
      db.NoOpen = 1;
      if (seen.status == 0) seen.status = db.WriteStatus.code();
    }
    for (const char* f : K::kDirty) seen.files.push_back(dir.exists(std::string(f) + ".dat"));
    if (!c.deleted) {
      DB again(dir.dir().c_str(), 0, 0);
      seen.setAfterClose = stored(again);
    }
    return seen;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen direct = run(c, false), held = run(c, true);
    EXPECT_EQ(held.answers, direct.answers);
    EXPECT_EQ(held.setAfterReads, direct.setAfterReads);
    EXPECT_EQ(held.setAfterClose, direct.setAfterClose) << "kept sets hold the same marks in the same order";
    EXPECT_EQ(held.files, direct.files);
    EXPECT_EQ(held.status, 0);
    EXPECT_EQ(direct.status, 0);
    if (!c.readHalfway)
      EXPECT_EQ(held.inStoreBeforeRead, c.before.empty() ? 0 : direct.inStoreBeforeRead)
          << "held back until read, unless the set held marks";
  }
}

// A run that saves each file at its first change, as an -update does, and
// is killed after closing its database but before its commit: the first
// writer to look puts the sets back as the run found them. A set the run
// made (its marks kept at the close) is gone, one it never made (its marks
// held and the sets deleted at the close) was never there, and one an
// earlier writer kept holds that writer's marks alone.
TYPED_TEST(KindDB, DirtySetsAKilledRunMadeOrWroteAreAsItFoundThem) {
  using K = TypeParam;
  using DB = typename K::DB;
  struct Case {
    const char* name;
    std::vector<long> before;  // kept by an earlier writer
    bool deleted;              // the run deletes its sets at the close
  };
  const Case cases[] = {
      {"no set, deleted at the close", {}, true},
      {"no set, kept at the close", {}, false},
      {"a set kept before", {2, 7}, false},
  };
  const std::string set = std::string(K::kDirty[0]) + ".dat";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vtest::TempDir temp;
    const std::string dir = temp.dir();
    {
      DB db(dir.c_str(), 0, 0);
      for (long id = 1; id <= 8; ++id) SetVisit<K>(db, id, -1);
      for (long id : c.before) ASSERT_EQ(K::SetDirty(db, id), 0);
    }
    ASSERT_EQ(temp.exists(set), !c.before.empty());
    const std::string saved = dir + ISAM_SAVED_DIR;
    ASSERT_EQ(mkdir(saved.c_str(), 0755), 0);
    ASSERT_TRUE(vtest::WriteFile(saved + "/" ISAM_SAVED_LIST, ""));
    ASSERT_TRUE(vtest::WriteFile(saved + "/" ISAM_SAVED_MADE, ""));
    vtest::ChildProcess run([&](vtest::ChildProcess& self) {
      int owner = open((saved + "/" ISAM_SAVED_LIST).c_str(), O_RDONLY);
      if (owner < 0 || flock(owner, LOCK_EX | LOCK_NB) != 0) return 1;
      CLISAM();
      if (INTISAM(16, 97, 32) != 0) return 2;
      ISAMRecordMadeFiles(dir.c_str());
      ISAMSaveBeforeWriting(dir.c_str(), nullptr);
      ISAMKeepOpenedState(true);
      ISAMBulkWrites(true);
      {
        DB db(dir.c_str(), 0, 0);
        db.HoldDirtySets();
        for (long id : {3, 5, 7})
          if (K::SetDirty(db, id) != 0 && !(id == 7 && !c.before.empty())) return 3;
        db.DeleteDirty = c.deleted;
        if (db.Cleanup() != 0 || !db.WriteStatus.ok()) return 4;
        db.NoOpen = 1;
      }
      if (ISAMFlushWrites() != 0) return 5;
      self.Ready();
      self.WaitForRelease();
      return 0;
    });
    ASSERT_TRUE(run.WaitReady()) << "the run failed: " << run.Wait();
    EXPECT_EQ(temp.exists(set), !c.deleted) << "the run's marks are in its set";
    ASSERT_TRUE(run.Kill());
    DB db(dir.c_str(), 0, 0);
    EXPECT_FALSE(temp.exists(ISAM_SAVED_DIR));
    EXPECT_EQ(temp.exists(set), !c.before.empty());
    for (long id = 1; id <= 8; ++id) {
      bool was = std::find(c.before.begin(), c.before.end(), id) != c.before.end();
      EXPECT_EQ(K::IsDirty(db, id), was ? 1 : 0) << id;
    }
  }
}

// The stored open visits read in one walk name the same visit for every
// visitor as a lookup of each: keys of two ids, one id alone, ids beyond
// 32 bits (the store keeps their low 32), and visitors without one.
TYPED_TEST(KindDB, OpenVisitsReadInOneWalkAnswerAsTheirLookups) {
  using K = TypeParam;
  typename K::DB db(this->Dir().c_str(), 0, 0);
  const long big = (1L << 32) + 7;
  const struct {
    long a, b, visit;
  } stored[] = {{3, 4, 10}, {3, 5, 11}, {4, 3, 12}, {big, 2, 13}, {9, 0, 14}, {70000, 1, 15}};
  for (const auto& o : stored) K::SetOpen(db, o.a, o.b, o.visit);
  std::vector<TrafficDB::StoredOpen> all;
  ASSERT_EQ(db.iReadOpen(all), 0);
  EXPECT_EQ(static_cast<long>(all.size()), db.lOpenCount());
  std::map<std::array<uint32_t, 3>, long> byKey;
  for (const TrafficDB::StoredOpen& o : all) EXPECT_TRUE(byKey.emplace(o.key, o.visitID).second) << "one per visitor";
  const long probes[][2] = {{3, 4}, {3, 5}, {4, 3}, {big, 2}, {7, 2}, {9, 0}, {70000, 1}, {3, 6}, {5, 5}, {0, 0}};
  for (const auto& p : probes) {
    std::array<long, 3> key = K::OpenKey(p[0], p[1]);
    auto it = byKey.find(TrafficDB::OpenKeyOf(db.Kind()->openKeyCount, key.data()));
    EXPECT_EQ(it == byKey.end() ? -1 : it->second, K::GetOpen(db, p[0], p[1])) << p[0] << " " << p[1];
  }
  // An open visit added as new is stored as one set; one the store holds
  // after all is set over it, not added twice.
  const long count = db.lOpenCount();
  for (const auto& [a, b, visit] : {std::array<long, 3>{5, 5, 20}, std::array<long, 3>{3, 4, 21}}) {
    std::array<long, 3> key = K::OpenKey(a, b);
    db.AddOpen(key.data(), visit, 2451912, 70);
    EXPECT_EQ(K::GetOpen(db, a, b), visit);
  }
  EXPECT_EQ(db.lOpenCount(), count + 1);
  EXPECT_EQ(db.WriteStatus.code(), 0);
}

// An open visit closes once the moment is later than its last request plus
// the threshold. The walk stops at one that is still open and answers the
// comparison (-1 before, 0 at the very moment) for the web and proxy kinds,
// -1 either way for the FTP kind; past it the visit closes and the walk
// answers its end.
TYPED_TEST(KindDB, OpenVisitsCloseOnlyPastTheThreshold) {
  using K = TypeParam;
  typename K::DB db(this->Dir().c_str(), 0, 0);
  K::SetOpen(db, 3, 4, 10);  // last request on day 2451911 at 00:01:00
  const int threshold = 1800;
  const struct {
    long date, time;
    int answer;
    long open;
  } cases[] = {
      {2451911, 60 + threshold - 1, -1, 10},
      {2451911, 60 + threshold, K::kStopsAtTheMoment, 10},
      {2451910, 86400 + 60 + threshold, K::kStopsAtTheMoment, 10},  // the same moment, carried into the day
      {2451911, 60 + threshold + 1, ISAM_NO_RECORD, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(K::Close(db, c.date, c.time, threshold), c.answer) << c.date << " " << c.time;
    EXPECT_EQ(K::GetOpen(db, 3, 4), c.open) << c.date << " " << c.time;
  }
}

// A visitor has one stored open visit, whichever visit it last set; a
// visitor of zeros is never found, so each of its sets adds an entry. A
// close with nothing open, or that closes everything, ends at the walk's
// end.
TYPED_TEST(KindDB, OpenVisitsAreOneEntryAVisitorAndZerosAreNeverFound) {
  using K = TypeParam;
  typename K::DB db(this->Dir().c_str(), 0, 0);
  const int open = db.Kind()->openFile;
  EXPECT_EQ(K::Close(db, 2451911, 0, 1800), ISAM_NO_RECORD) << "nothing open";
  K::SetOpen(db, 7, 8, 1);
  K::SetOpen(db, 7, 8, 1);
  EXPECT_EQ(DATENT(open), 1);
  EXPECT_EQ(K::GetOpen(db, 7, 8), 1);
  K::SetOpen(db, 7, 8, 2);
  EXPECT_EQ(DATENT(open), 1);
  EXPECT_EQ(K::GetOpen(db, 7, 8), 2);
  K::SetOpenOfZeros(db, 5);
  K::SetOpenOfZeros(db, 6);
  EXPECT_EQ(DATENT(open), 3);
  EXPECT_EQ(K::GetOpenOfZeros(db), -1);
  EXPECT_EQ(K::Close(db, 2451912, 0, 60), ISAM_NO_RECORD) << "all idle: the walk's end";
  EXPECT_EQ(DATENT(open), 0);
}

// A dirty mark keeps its first adjustment (and user flag, where the kind
// keeps one); a second mark of the visit is refused. A read-only database
// has no dirty set: nothing is dirty and nothing can be marked, unless it
// takes everything as dirty.
TYPED_TEST(KindDB, DirtySetsKeepTheFirstMarkAndFollowTheMode) {
  using K = TypeParam;
  long adjustment = 9;
  int hasUser = 9;
  {
    typename K::DB db(this->Dir().c_str(), 0, 0);
    EXPECT_EQ(K::DirtyOf(db, 5, 2, 1), 0);
    EXPECT_EQ(K::DirtyOf(db, 5, 7, 0), ISAM_DUPLICATE_KEY);
    EXPECT_EQ(K::IsDirtyOf(db, 5, adjustment, hasUser), 1);
    EXPECT_EQ(adjustment, 2);
    EXPECT_EQ(hasUser, K::kDirtyKeepsUser ? 1 : 0);
    EXPECT_EQ(K::IsDirtyOf(db, 6, adjustment, hasUser), 0);
    EXPECT_EQ(adjustment + hasUser, 0);
    if (K::kErrorSet) {
      EXPECT_EQ(K::DirtyError(db, 8), 0);
      EXPECT_EQ(K::IsDirtyError(db, 8), 1);
      EXPECT_EQ(K::IsDirtyError(db, 5), 0) << "the sets are apart";
    }
  }
  typename K::DB ro(this->Dir().c_str(), 1, 0);
  EXPECT_NE(K::DirtyOf(ro, 9, 1, 1), 0);
  adjustment = hasUser = 9;
  EXPECT_EQ(K::IsDirtyOf(ro, 5, adjustment, hasUser), 0);
  EXPECT_EQ(adjustment + hasUser, 0);
  if (K::kErrorSet) EXPECT_EQ(K::IsDirtyError(ro, 8), 0);
  ro.AllDirty = 1;
  adjustment = hasUser = 9;
  EXPECT_EQ(K::IsDirtyOf(ro, 77, adjustment, hasUser), 1);
  EXPECT_EQ(adjustment + hasUser, 0);
  if (K::kErrorSet) EXPECT_EQ(K::IsDirtyError(ro, 77), 1);
}

// A reader's dirty-only query adds nothing to what it is given (it has no
// dirty set), unless the reader takes everything as dirty; a full query
// counts every visit. One visit of host 7, queried by host.
TYPED_TEST(KindDB, AReadersDirtyOnlyQueryCountsOnlyWhenEverythingIsDirty) {
  using K = TypeParam;
  const auto& f = K::kRecord;
  {
    typename K::DB db(this->Dir().c_str(), 0, 0);
    auto v = std::make_unique<typename K::Visit>();
    std::memset(static_cast<void*>(v.get()), 0, sizeof *v);
    v.get()->*f.id = 1, v.get()->*f.lastView = 1, v.get()->*f.count = 1;
    std::strcpy(v.get()->*f.firstCategory, "200101");
    v->HostID = 7;
    K::PutVisit(db, v.get());
    SetViewIn<K>(db, 1, 1, -1, "200101");
  }
  struct Case {
    int dirtyOnly, allDirty;
    long visits;  // of host 7's row; 0: no row
  };
  const Case cases[] = {{0, 0, 1}, {1, 0, 0}, {1, 1, 1}};
  for (const Case& c : cases) {
    typename K::DB ro(this->Dir().c_str(), 1, 0);
    ro.AllDirty = c.allDirty;
    typename K::Filter filter;
    filter.Clear();
    std::unique_ptr<typename K::Result> r(ro.pGetFilteredHosts(0, "Full", &filter, kSortNone, c.dirtyOnly, 0));
    // Read by its key: a result without a sort order has no walk.
    typename K::Tally t;
    long visits = r->GetResultKey("Full", 7, &t) == 0 ? t.*K::kRow.visits : 0;
    EXPECT_EQ(visits, c.visits) << "dirty-only " << c.dirtyOnly << ", all dirty " << c.allDirty;
    EXPECT_EQ(r->RowsAdded, c.visits) << "dirty-only " << c.dirtyOnly << ", all dirty " << c.allDirty;
  }
}

// A walk of a category gives the visits that begin in it, then with
// lastViewPass those that end in it after beginning earlier; a walk of
// views gives those of a category, or of one visit whatever their category.
TYPED_TEST(KindDB, WalksFollowCategoriesAndVisits) {
  using K = TypeParam;
  typename K::DB db(this->Dir().c_str(), 0, 0);
  auto v = std::make_unique<typename K::Visit>();
  auto w = std::make_unique<typename K::View>();
  const auto& f = K::kRecord;
  EXPECT_EQ(K::FirstVisit(db, v.get(), "Full", 1), WalkResult::kEnd);
  EXPECT_EQ(K::FirstVisit(db, v.get(), "200101", 1), WalkResult::kEnd);
  EXPECT_EQ(K::FirstView(db, w.get(), "Full", 0), WalkResult::kEnd);
  SetVisitIn<K>(db, 1, 2, "200101", "200102");  // January into February
  SetViewIn<K>(db, 1, 1, -1, "200101");
  SetViewIn<K>(db, 2, 1, 1, "200102");
  SetVisitIn<K>(db, 2, 3, "200102", "");
  SetViewIn<K>(db, 3, 2, -1, "200102");
  SetVisitIn<K>(db, 3, -1, "200101", "");
  auto walk = [&](const char* category, int pass) {
    std::vector<long> ids;
    WalkResult st;
    for (st = K::FirstVisit(db, v.get(), category, pass); st == WalkResult::kRecord; st = K::NextVisit(db, v.get()))
      ids.push_back(v.get()->*f.id);
    EXPECT_EQ(st, WalkResult::kEnd) << "the end of the walk";
    return ids;
  };
  EXPECT_EQ(walk("200101", 0), (std::vector<long>{1, 3}));
  EXPECT_EQ(walk("200101", 1), (std::vector<long>{1, 3}));
  EXPECT_EQ(walk("200102", 0), std::vector<long>{2});
  EXPECT_EQ(walk("200102", 1), (std::vector<long>{2, 1})) << "begun there, then ended there";
  EXPECT_EQ(walk("Full", 0), (std::vector<long>{1, 2, 3}));
  EXPECT_EQ(walk("Full", 1), (std::vector<long>{1, 2, 3}));
  EXPECT_EQ(walk("200103", 1), std::vector<long>{});
  auto views = [&](const char* category, long visit) {
    std::vector<long> ids;
    for (WalkResult st = K::FirstView(db, w.get(), category, visit); st == WalkResult::kRecord; st = K::NextView(db, w.get()))
      ids.push_back(w.get()->*f.viewID);
    return ids;
  };
  EXPECT_EQ(views("209912", 1), (std::vector<long>{1, 2})) << "a visit's views whatever the category";
  EXPECT_EQ(views("199901", 1), (std::vector<long>{1, 2}));
  std::vector<long> feb = views("200102", 0);
  EXPECT_EQ(std::multiset<long>(feb.begin(), feb.end()), (std::multiset<long>{2, 3}));
  std::vector<long> full = views("Full", 0);
  EXPECT_EQ(std::multiset<long>(full.begin(), full.end()), (std::multiset<long>{1, 2, 3}));
}

// Every id table of the kind, each numbering its own texts.
TYPED_TEST(KindDB, IdTablesNumberFromOneAndCutLongTextsToTheirKeys) {
  using K = TypeParam;
  typename K::DB db(this->Dir().c_str(), 0, 0);
  EXPECT_EQ(db.lGetHostID(""), 0);
  EXPECT_EQ(DATENT(K::kHostFile), 0) << "the empty text is not stored";
  for (const IdTable<typename K::DB>& t : K::kIdTables) {
    SCOPED_TRACE(t.width);
    const std::string longText(static_cast<size_t>(t.width) + 30, 'z');
    const std::string sameKey = longText.substr(0, static_cast<size_t>(t.width)) + "another tail";
    const struct {
      std::string text;
      long id;
    } cases[] = {
        {"", 0},          // no text has no id
        {"a", 1},         // numbered from one
        {"a  ", 1},       // trailing blanks do not count
        {"A", 2},         // case does
        {longText, 3},
        {sameKey, 3},     // equal within the key's width
    };
    for (const auto& c : cases) EXPECT_EQ((db.*t.id)(c.text.c_str()), c.id) << "\"" << c.text << "\"";
    std::vector<char> out(static_cast<size_t>(t.width) + 1 + 8, 0x7f);
    (db.*t.text)(out.data(), 3);
    EXPECT_EQ(std::string(out.data()), longText.substr(0, static_cast<size_t>(t.width))) << "stored cut to the key";
    EXPECT_EQ(out[static_cast<size_t>(t.width) + 1], 0x7f) << "never past the width and its end";
    (db.*t.text)(out.data(), 0);
    EXPECT_STREQ(out.data(), "");
    (db.*t.text)(out.data(), 9999);
    EXPECT_STREQ(out.data(), "") << "an id without a record";
    if (t.next) {
      EXPECT_EQ((db.*t.next)(), 4) << "the table's counter went on from its ids";
    }
  }
}

TYPED_TEST(KindDB, DamagedViewChainsEndAtAGapZeroOrALoop) {
  using K = TypeParam;
  typename K::DB db(this->Dir().c_str(), 0, 0);
  // Visit 1: 3 -> 2 -> 3 (a loop), and 1 off the chain. Visit 2: 6 -> 0,
  // and 5 off the chain. Visit 3: 9 -> a missing 8 -> (7 never reached).
  SetVisit<K>(db, 1, 3);
  SetView<K>(db, 1, 1, -1), SetView<K>(db, 2, 1, 3), SetView<K>(db, 3, 1, 2);
  SetVisit<K>(db, 2, 6);
  SetView<K>(db, 5, 2, -1), SetView<K>(db, 6, 2, 0);
  SetVisit<K>(db, 3, 9);
  SetView<K>(db, 7, 3, -1), SetView<K>(db, 9, 3, 8);
  long ids[8] = {};
  long guard[4] = {-7, -7, -7, -7};
  EXPECT_EQ(db.iGetViewChain(3, ids, 8), 2);
  EXPECT_EQ(ids[0], 3);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(db.iGetViewChain(6, ids, 8), 1);
  EXPECT_EQ(db.iGetViewChain(9, ids, 8), 1);
  EXPECT_EQ(db.iGetViewChain(3, ids, 1), 1) << "never more than the slots given";
  EXPECT_EQ(guard[0], -7);
  // Removing the month takes its visits and the views of their chains; the
  // views off a chain or beyond a gap stay.
  EXPECT_EQ(K::RemoveMonth(db), WalkResult::kEnd);
  EXPECT_EQ(DATENT(K::kVisitFile), 0);
  std::vector<long> left;
  for (long id = 1; id <= 9; ++id)
    if (HasView<K>(db, id)) left.push_back(id);
  EXPECT_EQ(left, (std::vector<long>{1, 5, 7}));
}

TYPED_TEST(KindDB, ResultFilesLimitSortAndKeepOrDropTheirFiles) {
  using K = TypeParam;
  using Result = typename K::Result;
  using Tally = typename K::Tally;
  Tally row;
  {
    Result r(7, (this->Dir() + "r1").c_str(), 1, K::kSecondSort, 0, 0, -1);
    ASSERT_TRUE(r.IsOpen());
    for (long k = 1; k <= 12; ++k) {
      Tally t;
      t.*K::kRow.views = k % 4;
      t.*K::kRow.lastViewDate = k;
      r.SetResultKey("200101", k, &t);
    }
    Tally t;
    t.*K::kRow.views = 1;
    r.SetResultKey("Full", 1, &t);
    EXPECT_EQ(r.RowsAdded, 13);
    // By the second counter, then the latest, larger first; at most the
    // row limit; each row of the walked category.
    EXPECT_EQ(this->Keys(r, "200101"), (std::vector<long>{11, 7, 3, 10, 6, 2, 9}));
    long key;
    for (int st = r.bGetFirst("200101", key, &row); st == 0; st = r.bGetNext(key, &row))
      EXPECT_STREQ(row.Category, "200101") << key;
    // A key set again is rewritten, not added.
    t.*K::kRow.views = 99;
    r.SetResultKey("200101", 3, &t);
    EXPECT_EQ(r.RowsAdded, 13);
    EXPECT_EQ(this->Keys(r, "200101").front(), 3);
    EXPECT_EQ(r.GetResultKey("200101", 3, &row), 0);
    EXPECT_EQ(row.*K::kRow.views, 99);
    EXPECT_EQ(r.GetResultKey("200101", 99, &row), ISAM_NO_RECORD);
    EXPECT_EQ(row.Key + row.*K::kRow.views, 0) << "a missing row reads as zeros";
  }
  EXPECT_FALSE(this->Has("r1.dat"));
  EXPECT_FALSE(this->Has("r1.idx"));

  // "Ignore" walks every category, a prefix the categories it begins.
  {
    Result r(0, (this->Dir() + "r2").c_str(), 1, K::kSecondSort, 0, 0, -1);
    Tally t;
    t.*K::kRow.visits = 1;
    r.SetResultKey("200101", 1, &t);
    r.SetResultKey("Full", 2, &t);
    r.SetResultKey("200203", 3, &t);
    EXPECT_EQ(this->Keys(r, "Ignore").size(), 3u);
    EXPECT_EQ(this->Keys(r, "Full"), (std::vector<long>{2}));
    EXPECT_EQ(this->Keys(r, "2001"), (std::vector<long>{1}));
    long key = 7;
    EXPECT_EQ(r.bGetNext(key, &row), 1) << "past the end";
    EXPECT_EQ(key, 0);
  }

  // A stored summary with two keys outlives its object and reads without a
  // lock, beside a writer and another reader; kSortNone is read by key alone;
  // both keys must match.
  std::string stored = this->Dir() + "dow";
  {
    Result r(0, stored.c_str(), 2, kSortNone, 1, 0, -1);
    Tally t;
    t.*K::kRow.visits = 5;
    r.SetResultKey("Full", 1, &t, 2);
    long key = 7;
    EXPECT_EQ(r.bGetFirst("Ignore", key, &row), 1);
    EXPECT_EQ(key, 0);
  }
  EXPECT_TRUE(this->Has("dow.dat"));
  {
    Result writer(0, stored.c_str(), 2, kSortNone, 1, 0, -1);
    Result reader(0, stored.c_str(), 2, kSortNone, 1, 1, -1);
    Result other(0, stored.c_str(), 2, kSortNone, 1, 1, -1);
    EXPECT_TRUE(reader.IsOpen()) << "a read-only summary opens beside a writer";
    EXPECT_EQ(reader.GetResultKey("Full", 1, &row, 2), 0);
    EXPECT_EQ(row.*K::kRow.visits, 5);
    EXPECT_EQ(row.Key2, 2);
    EXPECT_NE(other.GetResultKey("Full", 1, &row, 3), 0);
    EXPECT_EQ(row.*K::kRow.visits + row.Key, 0);
  }
  // A temporary result opened on a file it did not make leaves that file.
  {
    Result r(0, stored.c_str(), 2, kSortNone, 0, 0, -1);
    EXPECT_TRUE(r.IsOpen());
  }
  EXPECT_TRUE(this->Has("dow.dat"));

  // A fixed slot takes the kind's file number of that slot.
  {
    Result r(0, (this->Dir() + "slot").c_str(), 1, K::kSecondSort, 0, 0, 2);
    ASSERT_TRUE(r.IsOpen());
    Tally t;
    t.Extra = 4;
    r.SetResultKey("Full", 1, &t);
    EXPECT_EQ(DATENT(K::kSlotTwoFile), 1);
  }
  // A path longer than the kind takes is refused, not cut.
  std::string longPath = this->Dir() + std::string(static_cast<size_t>(K::kPathMax + 1) - this->Dir().size(), 'x');
  ASSERT_EQ(longPath.size(), static_cast<size_t>(K::kPathMax + 1));
  Result r(0, longPath.c_str(), 1, K::kFirstSort, 0, 0, -1);
  EXPECT_FALSE(r.IsOpen());
  r.SetResultKey("Full", 1, &row);
  long key;
  EXPECT_EQ(r.bGetFirst("Ignore", key, &row), 1);
}

TYPED_TEST(KindDB, RecordListsComeBackOldestFirstInAddingOrderForTies) {
  using K = TypeParam;
  using Visit = typename K::Visit;
  using View = typename K::View;
  const long moments[][2] = {{5, 10}, {3, 50}, {5, 10}, {4, 0}, {5, 9}};
  for (long limit : {0L, 2L}) {
    SCOPED_TRACE(limit);
    typename K::VisitList list(limit, (this->Dir() + "vlist").c_str());
    auto v = std::make_unique<Visit>();
    for (long i = 0; i < 5; ++i) {
      std::memset(static_cast<void*>(v.get()), 0, sizeof *v);
      (*v).*K::kRecord.id = i + 1;
      (*v).*K::kRecord.firstDate = moments[i][0];
      (*v).*K::kRecord.firstTime = moments[i][1];
      (*v).*K::kRecord.count = 10 * (i + 1);
      v->_DeleteFlag = 9;
      EXPECT_EQ(list.bAdd(v.get()), 0);
    }
    std::vector<long> ids;
    for (int st = list.bGetFirst(v.get()); st == 0; st = list.bGetNext(v.get())) {
      ids.push_back((*v).*K::kRecord.id);
      EXPECT_EQ((*v).*K::kRecord.count, 10 * (*v).*K::kRecord.id) << "the record comes back whole";
      EXPECT_EQ(v->_DeleteFlag, 0);
    }
    EXPECT_EQ(ids, (limit ? std::vector<long>{2, 4} : std::vector<long>{2, 4, 5, 1, 3}));
  }
  EXPECT_FALSE(this->Has("vlist.dat"));
  {
    typename K::ViewList list(1, (this->Dir() + "wlist").c_str());
    View w{};
    w.*K::kRecord.viewID = 1, w.Date = 9;
    list.bAdd(&w);
    w.*K::kRecord.viewID = 2, w.Date = 8;
    list.bAdd(&w);
    EXPECT_EQ(list.bGetFirst(&w), 0);
    EXPECT_EQ(w.*K::kRecord.viewID, 2);
    EXPECT_EQ(list.bGetNext(&w), 1) << "row limit 1";
  }
  { typename K::ViewList empty(0, (this->Dir() + "empty").c_str()); }
  EXPECT_FALSE(this->Has("wlist.dat"));
  EXPECT_FALSE(this->Has("empty.dat"));
}

// What a visit, its views or one view add to a tally row, through each
// kind's descriptions of its records and of its row: counts, and the latest
// moment of each that only a later one moves.
TYPED_TEST(KindDB, TallyRowsCountVisitsAndViewsAndKeepTheLatestMoments) {
  using K = TypeParam;
  const auto& f = K::kRecord;
  const auto& r = K::kRow;
  auto v = std::make_unique<typename K::Visit>();
  std::memset(static_cast<void*>(v.get()), 0, sizeof *v);
  v.get()->*f.count = 4;
  v.get()->*f.firstDate = 10, v.get()->*f.firstTime = 500;
  v.get()->*f.lastDate = 11, v.get()->*f.lastTime = 5;
  typename K::Tally t;
  K::Add(t, v.get(), 3, nullptr);
  EXPECT_EQ(t.*r.visits, 1);
  EXPECT_EQ(t.*r.views, 4);
  EXPECT_EQ(t.*r.lastVisitDate, 10);
  EXPECT_EQ(t.*r.lastVisitTime, 500);
  EXPECT_EQ(t.*r.lastViewDate, 11);
  EXPECT_EQ(t.*r.lastViewTime, 5);
  v.get()->*f.firstDate = 9;
  K::Add(t, v.get(), 1, nullptr);
  EXPECT_EQ(t.*r.visits, 2);
  EXPECT_EQ(t.*r.lastVisitDate, 10) << "an earlier visit does not move the latest";
  auto w = std::make_unique<typename K::View>();
  std::memset(static_cast<void*>(w.get()), 0, sizeof *w);
  w.get()->*f.date = 11, w.get()->*f.time = 6;
  K::Add(t, v.get(), 2, w.get());
  EXPECT_EQ(t.*r.views, 5);
  EXPECT_EQ(t.*r.lastViewTime, 6);
  K::Add(t, v.get(), 2, nullptr);
  K::Add(t, v.get(), 4, w.get());
  K::Add(t, v.get(), 9, nullptr);
  EXPECT_EQ(t.*r.visits + t.*r.views, 7) << "a view mode without a view, and any other mode, add nothing";
}

// A tally row is stored as every kind lays it out: the ten numbers (the
// delete flag 0, the kind's six counters, Extra, Extra2, Extra3), the
// category's 8 bytes and the keys, each number 4 bytes little-endian, and
// the file's schema names them as the row does. Read back, the row is the
// one stored; with more than one key the row takes every key given.
TYPED_TEST(KindDB, TallyRowsAreStoredNumberByNumberUnderTheirNames) {
  using K = TypeParam;
  using Tally = typename K::Tally;
  const auto& f = K::kRow;
  long Tally::*counters[6] = {f.visits, f.lastVisitDate, f.lastVisitTime, f.views, f.lastViewDate, f.lastViewTime};
  std::string path = this->Dir() + "laid";
  Tally t;
  t._DeleteFlag = 9;
  for (int i = 0; i < 6; ++i) t.*counters[i] = 101 + i;
  t.Extra = 107, t.Extra2 = 70000, t.Extra3 = -2;
  t.Key4 = 44;
  {
    typename K::Result r(0, path.c_str(), 3, kSortNone, 1, 0, -1);
    ASSERT_TRUE(r.IsOpen());
    r.SetResultKey("2001-12x", 65536, &t, 2, 3);
  }
  EXPECT_EQ(t._DeleteFlag, 0);
  EXPECT_STREQ(t.Category, "2001-12x");
  EXPECT_EQ(t.Key + t.Key2 + t.Key3 + t.Key4, 65536 + 2 + 3) << "the keys given, zero past them";

  unsigned char want[kResultHeader + 12] = {};
  for (int i = 0; i < 6; ++i) lePut32(want + 4 + 4 * i, 101 + i);
  lePut32(want + 28, 107), lePut32(want + 32, 70000), lePut32(want + 36, -2);
  std::memcpy(want + 40, "2001-12x", 8);
  lePut32(want + 48, 65536), lePut32(want + 52, 2), lePut32(want + 56, 3);
  {
    TrafficResultCore raw(K::ResultFile(), 0, path.c_str(), 3, kSortNone, 1, 1, -1);
    ASSERT_TRUE(raw.Opened);
    unsigned char got[kResultRowBytes];
    const long keys[3] = {65536, 2, 3};
    ASSERT_EQ(raw.Get("2001-12x", keys, got), 0);
    EXPECT_EQ(std::vector<unsigned char>(got, got + sizeof want), std::vector<unsigned char>(want, want + sizeof want));

    Tally back;
    typename K::Result r(0, path.c_str(), 3, kSortNone, 1, 1, -1);
    ASSERT_EQ(r.GetResultKey("2001-12x", 65536, &back, 2, 3), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back.*counters[i], 101 + i) << i;
    EXPECT_EQ(back.Extra + back.Extra2 + back.Extra3, 107 + 70000 - 2);
    EXPECT_STREQ(back.Category, "2001-12x");
    EXPECT_EQ(back.Key3, 3);
    EXPECT_EQ(back.Key4, 0);
  }

  // The schema as the store keeps it, read by mdb_dump: the names in order.
  std::vector<std::string> names = {"_DeleteFlag"};
  names.insert(names.end(), std::begin(K::kCounterNames), std::end(K::kCounterNames));
  for (const char* n : {"Extra", "Extra2", "Extra3", "Category", "Key", "Key2", "Key3"}) names.push_back(n);
  std::string dump = vtest::DumpEnvironment(path + ".dat");
  size_t at = dump.find("doda");
  ASSERT_NE(at, std::string::npos) << dump;
  for (const std::string& n : names) {
    at = dump.find(n, at);
    ASSERT_NE(at, std::string::npos) << n << " in " << dump;
    at += n.size();
  }
}

// A category's totals replace the stored ones, read back as zeros where
// there are none and go with the category's entry; a day's traffic
// replaces the stored one and goes; the lists of categories hold the months
// asked for, then "Full", each list in files of its own.
TYPED_TEST(KindDB, TotalsTrafficAndCategoriesReplaceZeroAndRemove) {
  using K = TypeParam;
  using Totals = typename K::Totals;
  using Traffic = typename K::Traffic;
  typename K::DB db(this->Dir().c_str(), 0, 0);
  auto names = [](VSDBCategoryResult* list) {
    std::vector<std::string> out;
    char name[32];
    for (int st = list->bGetFirst(name); st == 0; st = list->bGetNext(name)) out.push_back(name);
    return out;
  };
  {
    std::unique_ptr<VSDBCategoryResult> none(db.pGetCategories(1, 3, 0));
    EXPECT_EQ(names(none.get()), (std::vector<std::string>{"Full"}));
  }

  Totals t;
  std::strcpy(t.Category, "junk");
  t.*K::kTotalVisits = 9;
  EXPECT_NE(db.GetTotals("200101", &t), 0);
  EXPECT_EQ(t.*K::kTotalVisits, 0);
  EXPECT_STREQ(t.Category, "");
  t.*K::kTotalVisits = 3;
  t.*K::kTotalOther = 30;
  std::strcpy(t.Category, "200101");
  db.SetTotals(&t);
  t.*K::kTotalVisits = 4;
  db.SetTotals(&t);
  Totals u;
  EXPECT_EQ(db.GetTotals("200101", &u), 0);
  EXPECT_EQ(u.*K::kTotalVisits, 4);
  EXPECT_EQ(u.*K::kTotalOther, 30);
  EXPECT_STREQ(u.Category, "200101");
  EXPECT_EQ(DATENT(db.Kind()->totalFile), 1);

  db.SetCategory("200102", 1);
  db.SetCategory("200101", 0);
  db.SetCategory("200103", 0);
  db.SetCategory("200103", 1);
  std::unique_ptr<VSDBCategoryResult> dirty(db.pGetCategories(0, 3, 0));
  std::unique_ptr<VSDBCategoryResult> all(db.pGetCategories(1, 4, 0));
  EXPECT_EQ(names(dirty.get()), (std::vector<std::string>{"200102", "200103", "Full"}));
  EXPECT_EQ(names(all.get()), (std::vector<std::string>{"Full", "200103", "200102", "200101"}))
      << "two lists made at once, with the same list number, do not share files";
  EXPECT_STRNE(dirty->szPath, all->szPath);
  {
    std::unique_ptr<VSDBCategoryResult> a(db.pGetCategories(1, 3, 0));
    std::unique_ptr<VSDBCategoryResult> b(db.pGetCategories(1, 3, 0));
    EXPECT_EQ(names(a.get()).size(), 4u);
    EXPECT_EQ(names(b.get()).size(), 4u) << "nor do two lists of the same asking";
    EXPECT_STRNE(a->szPath, b->szPath);
  }

  const int categories = db.Kind()->categoryFile;
  EXPECT_EQ(DATENT(categories), 3);
  EXPECT_EQ(K::RemoveTotals(db, "200101"), 0);
  EXPECT_NE(db.GetTotals("200101", &u), 0);
  EXPECT_EQ(u.*K::kTotalVisits, 0);
  EXPECT_EQ(DATENT(categories), 2);
  EXPECT_EQ(K::RemoveTotals(db, "200101"), ISAM_NO_RECORD);
  EXPECT_EQ(K::RemoveTotals(db, "200103"), 0) << "no totals, but its entry goes";
  EXPECT_EQ(DATENT(categories), 1);
  EXPECT_EQ(K::RemoveTotals(db, "200199"), ISAM_NO_RECORD);
  {
    std::unique_ptr<VSDBCategoryResult> left(db.pGetCategories(1, 3, 0));
    EXPECT_EQ(names(left.get()), (std::vector<std::string>{"200102", "Full"}));
  }

  Traffic tr{};
  tr.Date = 2451545;
  long value = 5;
  for (long Traffic::*f : K::kTrafficFields) tr.*f = value++;
  db.SetTraffic(&tr);
  tr.*K::kTrafficFields[0] = 11;
  db.SetTraffic(&tr);
  EXPECT_EQ(DATENT(K::kTrafficFile), 1);
  Traffic got{};
  EXPECT_EQ(db.GetTraffic(2451545, &got), 0);
  for (long Traffic::*f : K::kTrafficFields) EXPECT_EQ(got.*f, tr.*f);
  EXPECT_EQ(db.DeleteTraffic(2451545), 0);
  EXPECT_NE(db.DeleteTraffic(2451545), 0);
  EXPECT_NE(db.GetTraffic(2451545, &got), 0);
  EXPECT_EQ(got.Date, 0);
  for (long Traffic::*f : K::kTrafficFields) EXPECT_EQ(got.*f, 0);
}

TYPED_TEST(KindDB, CountersStartAtOneApartAndNeverHandOutAnIdTwice) {
  using K = TypeParam;
  {
    typename K::DB db(this->Dir().c_str(), 0, 0);
    const TrafficKind* kind = db.Kind();
    EXPECT_EQ(K::NextVisitID(db), 1);
    EXPECT_EQ(CounterValue(kind, K::kVisitCounter), 1) << K::kVisitCounter;
    EXPECT_EQ(K::NextVisitID(db), 2);
    EXPECT_EQ(K::NextViewID(db), 1) << "views are numbered apart from visits";
    EXPECT_EQ(CounterValue(kind, K::kViewCounter), 1) << K::kViewCounter;
    EXPECT_EQ(K::NextViewID(db), 2);
    EXPECT_EQ(db.lGetHostID("h"), 1);
    EXPECT_EQ(db.lGetReIndexCount(), 0);
    db.SetReIndexCount(7);
    db.SetReIndexCount(9);
    EXPECT_EQ(db.lGetReIndexCount(), 9);

    // A counter record that went back (damaged or restored), to nothing or
    // to an id handed out, does not make the database hand out an id again.
    SetCounterValue(kind, K::kVisitCounter, 0);
    EXPECT_EQ(K::NextVisitID(db), 3);
    SetCounterValue(kind, K::kVisitCounter, 1);
    EXPECT_EQ(K::NextVisitID(db), 4);
    EXPECT_EQ(K::NextVisitID(db), 5);

    // A counter that cannot be read hands out nothing rather than an id it
    // may have handed out before; a text then gets no id and is not stored.
    ASSERT_EQ(CLIFIL(FileNamed(kind, "misc")), 0);
    EXPECT_EQ(K::NextVisitID(db), 0);
    EXPECT_EQ(db.lGetUserID("carol"), 0);
    EXPECT_EQ(DATENT(FileNamed(kind, "userid")->dataFileNo), 0);
    db.Cleanup();
    ASSERT_EQ(db.Initialize(), 0);
    EXPECT_EQ(K::NextVisitID(db), 6);
    EXPECT_EQ(db.lGetUserID("carol"), 1);
  }
  // Nor does a counter that a reader cannot advance.
  typename K::DB ro(this->Dir().c_str(), 1, 0);
  EXPECT_EQ(K::NextVisitID(ro), 0);
  EXPECT_EQ(ro.lGetHostID("new host"), 0);
  EXPECT_EQ(ro.lGetHostID("h"), 1) << "known texts are still found";
}

TYPED_TEST(KindDB, LogPositionsFollowALogWhoseIdentityGrewAndHostNamesAreCut) {
  typename TypeParam::DB db(this->Dir().c_str(), 0, 0);
  const int logs = db.Kind()->logFile;
  int type = 42;
  long pos = 1, ref = 1, agent = 1;
  db.GetLog("never seen", type, pos, ref, agent);
  EXPECT_EQ(type, 42) << "an unknown log keeps the caller's type";
  EXPECT_EQ(pos + ref + agent, 0);

  // A log's identity grows by its first line: the record of the shorter
  // identity is found by the longer one and then replaced by it, whether
  // the identity is short or long.
  struct Grown {
    std::string shorter, longer;
  };
  const Grown grown[] = {
      {"access.log", "access.log|first line"},
      {std::string(200, 'i'), std::string(200, 'i') + std::string(400, 'j')},
  };
  for (const Grown& g : grown) {
    SCOPED_TRACE(g.shorter.size());
    db.SetLog(g.shorter.c_str(), 3, 100, 200, 300);
    db.GetLog(g.longer.c_str(), type, pos, ref, agent);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(pos, 100);
    EXPECT_EQ(agent, 300);
    db.SetLog(g.longer.c_str(), 4, 500, 50, 60);
    EXPECT_EQ(DATENT(logs), 1) << "the shorter identity's record was replaced";
    db.GetLog(g.longer.c_str(), type, pos, ref, agent);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(pos, 500);
    EXPECT_EQ(agent, 60);
    EXPECT_EQ(db.bDeleteLog(g.longer.c_str()), 1);
    EXPECT_EQ(db.bDeleteLog(g.longer.c_str()), 0);
  }

  // Two stored prefixes: the first in key order wins.
  db.SetLog("bc", 2, 20, 0, 0);
  db.SetLog("b", 1, 10, 0, 0);  // not a longer form of "bc": a record of its own
  EXPECT_EQ(DATENT(logs), 2);
  db.GetLog("bcd", type, pos, ref, agent);
  EXPECT_EQ(pos, 10);
  EXPECT_EQ(db.bDeleteLog("b"), 1);
  EXPECT_EQ(db.bDeleteLog("b"), 0);
  db.GetLog("bcd", type, pos, ref, agent);
  EXPECT_EQ(pos, 20);
  std::string huge(700, 'L');
  db.SetLog(huge.c_str(), 5, 9, 9, 9);
  db.GetLog(huge.c_str(), type, pos, ref, agent);
  EXPECT_EQ(type, 5);

  char name[300];
  EXPECT_EQ(db.bGetHostname("10.0.0.1", name), 0);
  EXPECT_STREQ(name, "10.0.0.1") << "an unknown address is its own name";
  db.SetHostname("10.0.0.1", "one.example");
  db.SetHostname("10.0.0.1", "uno.example");
  EXPECT_EQ(db.bGetHostname("10.0.0.1", name), 1);
  EXPECT_STREQ(name, "uno.example");
  std::string longName(200, 'n');
  db.SetHostname("10.0.0.2", longName.c_str());
  EXPECT_EQ(db.bGetHostname("10.0.0.2", name), 1);
  EXPECT_EQ(std::string(name), longName.substr(0, 120));
  // Addresses are keyed by their first 119 characters and a blank.
  std::string ip(119, '1');
  db.SetHostname((ip + "2").c_str(), "long.example");
  EXPECT_EQ(db.bGetHostname((ip + "3456").c_str(), name), 1);
  EXPECT_STREQ(name, "long.example");
  EXPECT_EQ(db.WriteStatus.code(), 0);
}

// Writers of plain records do not answer; the first that failed stays on
// the database, for the run that must not be taken as done.
TYPED_TEST(KindDB, TheFirstWriteThatFailedStaysOnTheDatabase) {
  using K = TypeParam;
  using DB = typename K::DB;
  {
    // The records of visits and the texts of their ids alike.
    DB db(this->Dir().c_str(), 0, 0);
    SetVisit<K>(db, 1, -1);
    EXPECT_GT(db.lGetHostID("a.example"), 0);
    EXPECT_EQ(db.WriteStatus.code(), 0);
    ASSERT_EQ(CLIFIL(FileNamed(db.Kind(), K::kFiles[0])), 0);
    SetVisit<K>(db, 2, -1);
    EXPECT_EQ(db.WriteStatus.code(), ISAM_NOT_OPEN);
  }
  {
    DB db(this->Dir().c_str(), 0, 0);
    ASSERT_EQ(CLIFIL(FileNamed(db.Kind(), "hostid")), 0);
    db.lGetHostID("b.example");
    EXPECT_EQ(db.WriteStatus.code(), ISAM_NOT_OPEN);
  }
  DB db(this->Dir().c_str(), 0, 0);
  db.SetLog("a.log", 1, 10, 0, 0);
  db.SetHostname("10.0.0.1", "one.example");
  K::SetOpen(db, 7, 7, 1);
  EXPECT_EQ(db.WriteStatus.code(), 0);
  char name[300];
  EXPECT_EQ(db.bGetHostname("10.0.0.1", name), 1);
  EXPECT_STREQ(name, "one.example");

  // Files closed beneath the database: their writes fail.
  ASSERT_EQ(CLIFIL(FileNamed(db.Kind(), "log")), 0);
  db.SetLog("b.log", 1, 20, 0, 0);
  EXPECT_EQ(db.WriteStatus.code(), ISAM_NOT_OPEN);
  ASSERT_EQ(CLIFIL(FileNamed(db.Kind(), "hostname")), 0);
  db.SetHostname("10.0.0.2", "two.example");
  K::SetOpen(db, 8, 8, 2);
  EXPECT_EQ(db.WriteStatus.code(), ISAM_NOT_OPEN);
  // A name that cannot be read is the address.
  EXPECT_EQ(db.bGetHostname("10.0.0.1", name), 0);
  EXPECT_STREQ(name, "10.0.0.1");
  // Writes that still land change nothing of it: it is the first failure.
  EXPECT_EQ(K::GetOpen(db, 8, 8), 2);
  EXPECT_EQ(db.WriteStatus.code(), ISAM_NOT_OPEN);
}

// The errors of the kinds that keep them: a walk of a category, the texts
// the mask asks for (and only those), and their removal by category.
template <class Kind>
class KindErrors : public KindDB<Kind> {};
using ErrorKinds = testing::Types<WebDBKind, ProxyDBKind>;
TYPED_TEST_SUITE(KindErrors, ErrorKinds, vtest::KindName);

TYPED_TEST(KindErrors, WalkResolveAndRemoveByCategory) {
  using K = TypeParam;
  using Error = typename K::Error;
  typename K::DB db(this->Dir().c_str(), 0, 0);
  auto e = std::make_unique<Error>();
  std::memset(static_cast<void*>(e.get()), 0, sizeof *e);
  EXPECT_EQ(db.iGetFirstError(e.get(), "200102"), WalkResult::kEnd);
  e->ErrorID = 4, e->Status = 407;
  std::strcpy(e->Category, "200102");
  e.get()->*K::kErrorTextID = K::ErrorTextID(db, "proxy.example");
  db.SetError(e.get());
  e->ErrorID = 5;
  std::strcpy(e->Category, "200101");
  db.SetError(e.get());
  std::vector<long> errors;
  for (WalkResult st = db.iGetFirstError(e.get(), "200102"); st == WalkResult::kRecord; st = db.iGetNextError(e.get()))
    errors.push_back(e->ErrorID);
  EXPECT_EQ(errors, std::vector<long>{4});
  ASSERT_EQ(db.GetError(4, e.get()), 0);
  EXPECT_EQ(e->Status, 407);
  typename K::Mask mask;
  mask.*K::kErrorTextOn = 1;
  std::strcpy(e->Host, "untouched");
  db.ResolveError(e.get(), &mask);
  EXPECT_STREQ(K::kErrorText(*e), "proxy.example");
  EXPECT_STREQ(e->Host, "untouched") << "switched-off texts are left alone";
  EXPECT_EQ(K::RemoveErrors(db, "200102"), WalkResult::kEnd);
  EXPECT_NE(db.GetError(4, e.get()), 0);
  EXPECT_EQ(e->Status, 0) << "a missing record is zero-filled";
  EXPECT_EQ(db.GetError(5, e.get()), 0);
}

// The kinds whose open visits drop the visits of the users a report leaves
// out (here those starting with "bot") as they close, when the visitor
// starts another visit, and when the open visits are filtered: the visit
// goes with its views; a person's stays.
template <class Kind>
class KindOpenUsers : public KindDB<Kind> {
 protected:
  KindOpenUsers() {
    users_[0].type = MatchModeStartsWith;
    std::strcpy(users_[0].text, "bot");
  }
  using DB = typename Kind::DB;
  // A visit of a user with its newest view.
  static void Visit(DB& db, long id, long lastView, const char* user) {
    auto v = std::make_unique<typename Kind::Visit>();
    std::memset(static_cast<void*>(v.get()), 0, sizeof *v);
    v.get()->*Kind::kRecord.id = id, v.get()->*Kind::kRecord.lastView = lastView;
    v->UserID = db.lGetUserID(user);
    std::strcpy(v.get()->*Kind::kRecord.firstCategory, "200101");
    Kind::PutVisit(db, v.get());
  }
  static bool HasVisit(DB& db, long id) {
    auto v = std::make_unique<typename Kind::Visit>();
    return Kind::GetVisit(db, id, v.get()) == 0;
  }
  void SetOpen(DB& db, long a, long b, long visit, long date, long time) {
    Kind::SetOpenOf(db, a, b, visit, date, time, users_);
  }
  int Close(DB& db, long date, long time, int threshold) { return Kind::CloseOf(db, date, time, threshold, users_); }
  udtOptionPair users_[1] = {};
};
using OpenUserKinds = testing::Types<WebDBKind, ProxyDBKind>;
TYPED_TEST_SUITE(KindOpenUsers, OpenUserKinds, vtest::KindName);

TYPED_TEST(KindOpenUsers, ClosingDropsTheVisitsOfMatchingUsersWithTheirViews) {
  using K = TypeParam;
  typename K::DB db(this->Dir().c_str(), 0, 0);
  const int open = db.Kind()->openFile;
  const long day = 2451545;
  const auto at = [](long h, long m, long s) { return h * 3600 + m * 60 + s; };
  this->Visit(db, 1, 2, "bot-one");
  SetView<K>(db, 1, 1, -1);
  SetView<K>(db, 2, 1, 1);
  this->Visit(db, 2, 3, "human");
  SetView<K>(db, 3, 2, -1);
  this->SetOpen(db, 10, 20, 1, day, at(9, 29, 59));
  this->SetOpen(db, 11, 21, 2, day, at(9, 30, 0));
  EXPECT_EQ(K::GetOpen(db, 10, 20), 1);
  EXPECT_EQ(K::GetOpen(db, 20, 10), -1) << "the ids of a visitor are keyed in their order";
  // Setting a visitor's visit again, a robot's or a person's, only moves
  // its moment.
  this->SetOpen(db, 10, 20, 1, day, at(9, 29, 59));
  this->SetOpen(db, 11, 21, 2, day, at(9, 30, 0));
  EXPECT_EQ(DATENT(open), 2);
  EXPECT_TRUE(this->HasVisit(db, 1)) << "a robot's visit set again stays";

  // At 10:00 with 1800 seconds: 09:29:59 is idle, 09:30:00 is the moment.
  EXPECT_EQ(this->Close(db, day, at(10, 0, 0), 1800), K::kStopsAtTheMoment);
  EXPECT_EQ(K::GetOpen(db, 10, 20), -1);
  EXPECT_EQ(K::GetOpen(db, 11, 21), 2);
  EXPECT_FALSE(this->HasVisit(db, 1)) << "the bot's visit went with its views";
  EXPECT_FALSE(HasView<K>(db, 1));
  EXPECT_FALSE(HasView<K>(db, 2));
  EXPECT_TRUE(this->HasVisit(db, 2));
  EXPECT_TRUE(HasView<K>(db, 3));

  // Past midnight: a robot's visit idle since 23:30 closes at 00:10 of the
  // next day; the person's, moved to 23:50, carries its threshold into the
  // next day and stops the walk.
  this->Visit(db, 3, 4, "bot-two");
  SetView<K>(db, 4, 3, -1);
  this->SetOpen(db, 12, 22, 3, day, at(23, 30, 0));
  this->SetOpen(db, 11, 21, 2, day, at(23, 50, 0));
  EXPECT_EQ(this->Close(db, day + 1, at(0, 10, 0), 1800), -1) << "stopped at a newer visit";
  EXPECT_EQ(K::GetOpen(db, 12, 22), -1);
  EXPECT_FALSE(this->HasVisit(db, 3));
  EXPECT_FALSE(HasView<K>(db, 4));
  EXPECT_EQ(K::GetOpen(db, 11, 21), 2);
  EXPECT_EQ(this->Close(db, day + 1, at(0, 20, 1), 1800), ISAM_NO_RECORD);
  EXPECT_EQ(K::GetOpen(db, 11, 21), -1);
  EXPECT_TRUE(this->HasVisit(db, 2)) << "a person's visit stays";
  EXPECT_TRUE(HasView<K>(db, 3));
  EXPECT_EQ(db.WriteStatus.code(), 0);
}

// A new visit of a visitor whose open one is a robot's drops the robot's;
// a person's earlier visit stays. Filtering drops every open visit of a
// matching user (as the stored visit names it now), with the visit and its
// views, and keeps the others.
TYPED_TEST(KindOpenUsers, ANewVisitAndFilteringDropTheVisitsOfMatchingUsers) {
  using K = TypeParam;
  typename K::DB db(this->Dir().c_str(), 0, 0);
  const long day = 2451545;
  this->Visit(db, 3, 30, "bot-eight");
  SetView<K>(db, 30, 3, -1);
  this->Visit(db, 5, 50, "human");
  SetView<K>(db, 50, 5, -1);
  this->SetOpen(db, 9, 9, 3, day, 700);
  this->SetOpen(db, 9, 9, 4, day, 800);
  EXPECT_FALSE(this->HasVisit(db, 3));
  EXPECT_FALSE(HasView<K>(db, 30));
  EXPECT_EQ(K::GetOpen(db, 9, 9), 4);
  this->SetOpen(db, 6, 6, 5, day, 700);
  this->SetOpen(db, 6, 6, 6, day, 800);
  EXPECT_TRUE(this->HasVisit(db, 5)) << "a person's earlier visit stays";
  EXPECT_TRUE(HasView<K>(db, 50));
  EXPECT_EQ(K::GetOpen(db, 6, 6), 6);

  this->Visit(db, 2, 20, "alice");
  SetView<K>(db, 20, 2, -1);
  this->Visit(db, 7, 70, "bob");
  SetView<K>(db, 70, 7, -1);
  this->SetOpen(db, 7, 8, 2, day, 900);
  this->SetOpen(db, 1, 2, 7, day, 900);
  this->Visit(db, 2, 20, "bot-nine");
  db.FilterOpenUsers(1, this->users_);
  EXPECT_EQ(K::GetOpen(db, 7, 8), -1);
  EXPECT_FALSE(this->HasVisit(db, 2));
  EXPECT_FALSE(HasView<K>(db, 20));
  EXPECT_EQ(K::GetOpen(db, 1, 2), 7);
  EXPECT_TRUE(this->HasVisit(db, 7));
  EXPECT_TRUE(HasView<K>(db, 70));
  EXPECT_EQ(K::GetOpen(db, 9, 9), 4);
  EXPECT_EQ(db.WriteStatus.code(), 0);
}

}  // namespace
