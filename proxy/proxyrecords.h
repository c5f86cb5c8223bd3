// Records of the proxy traffic database. In memory a record holds its stored
// fields (longs; categories one character longer than stored, for the NUL)
// followed by the texts of its ids, which the resolve operations fill; each
// text slot is one longer than its id table's key length. On disk every
// record is the explicit little-endian layout of its schema table
// (proxytables.cpp), checked at compile time.
#pragma once

#include "store/recordcodec.h"
#include "traffic/visitrecord.h"

struct DBProxySession {
  long _DeleteFlag;
  long SessionID;
  long Views;
  long LastViewID;  // newest view; the views chain back through PrevViewID to -1
  long FirstViewDate;
  long FirstViewTime;
  long FirstViewDOW;
  char FirstViewCategory[11];
  long LastViewDate;
  long LastViewTime;
  long LastViewDOW;
  char LastViewCategory[11];  // empty while the session stays in its first category
  long Duration;
  long Categorized;
  long HostID;
  long UserID;
  long DepartmentID;
  long BrowserID;
  long PlatformID;
  long BrowserBreakdownID;
  long EntryPageID;
  long EntryPageBreakdownID;
  long ExitPageID;
  long ExitPageBreakdownID;
  char Host[121];
  char User[76];
  char Department[121];
  char Browser[65];
  char Platform[21];
  char BrowserBreakdown[121];
  char EntryPage[201];
  char EntryPageBreakdown[251];
  char ExitPage[201];
  char ExitPageBreakdown[251];
};

struct DBProxyView {
  long _DeleteFlag;
  long ViewID;
  long SessionID;
  long Date;
  long Time;
  long DayOfWeek;
  char Category[11];
  long PrevViewID;     // older view of the same session, -1 for the first
  long _SiteCategory;  // what the site-category filter matches
  long PageID;
  long PageBreakdownID;
  long SiteID;
  long DomainID;
  long KeywordsID;
  char Page[201];
  char PageBreakdown[251];
  char Site[121];
  char Domain[51];
  char Keywords[121];
};

// The fields of a session and its views that every kind has. Proxy views
// keep no delivery times.
inline constexpr VisitRecordFields<DBProxySession, DBProxyView> kProxyVisitRecord =
    ViewNamedRecordFields<DBProxySession, DBProxyView>(&DBProxySession::SessionID, &DBProxyView::SessionID, nullptr,
                                                       nullptr);

struct DBProxyError {
  long _DeleteFlag;
  long ErrorID;
  long Status;
  long Date;
  long Time;
  long DayOfWeek;
  char Category[11];
  long HostID;
  long BrowserBreakdownID;
  long BrowserID;
  long PlatformID;
  long PageID;
  long PageBreakdownID;
  long SiteID;
  long DomainID;
  long KeywordsID;
  char Host[121];
  char Browser[65];
  char Platform[21];
  char BrowserBreakdown[121];
  char Page[201];
  char PageBreakdown[251];
  char Site[121];
  char Domain[51];
  char Keywords[121];
};

struct DBProxyTraffic {
  long _DeleteFlag;
  long Date;
  long Hits;
  long MB;     // whole MiB ...
  long Bytes;  // ... and the remainder in bytes
  long CacheHits;
  long CacheMB;
  long CacheBytes;
  long Spare;   // stored as given, outside the record schema
  long Extra1;  // kept in memory only
  long Extra2;  // kept in memory only
};

// The totals of one category.
class DBProxyTotalResult {
 public:
  long _DeleteFlag;
  long Browsers, Bytes, CacheBytes, CacheHits, CacheMB, Departments, Domains, EndDate, EndTime,
      EntryPages, ErrorHits, Errors, ExitPages, Hits, Hosts, Keywords, MB, Pages, Platforms, Sites,
      StartDate, StartTime, Time, Users, Views, Sessions;
  char Category[20];  // the first 10 characters are stored

  DBProxyTotalResult();
};

// Stored layouts (sizes on disk).
constexpr int kProxySessionLength = 112;
constexpr int kProxyViewLength = 64;
constexpr int kProxyErrorLength = 72;
constexpr int kProxyTotalLength = 118;
constexpr int kProxyTrafficLength = 36;

extern const RecordLayout schemaProxyDBSession;
extern const RecordLayout schemaProxyDBView;
extern const RecordLayout schemaProxyDBError;
extern const RecordLayout schemaProxyDBTotal;
extern const RecordLayout schemaProxyDBTraffic;
// The traffic record as stored, with its fourth-to-last value: the record
// schema stops before it, this layout does not.
extern const RecordLayout layoutProxyTrafficStored;
