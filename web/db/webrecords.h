// Records of the web traffic database. In memory a record holds its stored
// fields (longs; categories one character longer than stored, for the NUL)
// followed by the texts of its ids, which the resolve operations fill; each
// text slot is one longer than its id table's key length. On disk every
// record is the explicit little-endian layout of its schema table below.
#pragma once

#include "store/recordcodec.h"
#include "traffic/visitrecord.h"

struct DBWebVisit {
  long _DeleteFlag;
  long VisitID;
  long Views;
  long LastViewID;
  long FirstViewDate;
  long FirstViewTime;
  long FirstViewDOW;
  char FirstViewCategory[11];
  long LastViewDate;
  long LastViewTime;
  long LastViewDOW;
  char LastViewCategory[11];
  long Duration;
  long Spider;
  long HostID;
  long DomainID;
  long UserID;
  long DepartmentID;
  long CookieID;
  long BrowserID;
  long PlatformID;
  long BrowserBreakdownID;
  long EntryPageID;
  long EntryPageBreakdownID;
  long ExitPageID;
  long ExitPageBreakdownID;
  long KeywordsID;
  long ReferrerID;
  long ReferrerBreakdownID;
  long FirstVisit;
  char Host[121];
  char User[76];
  char Domain[51];
  char Browser[65];
  char BrowserBreakdown[121];
  char Platform[21];
  char EntryPage[201];
  char EntryPageBreakdown[251];
  char ExitPage[201];
  char ExitPageBreakdown[251];
  char Referrer[121];
  char ReferrerBreakdown[251];
  char Keywords[121];
  char Department[121];
  char Cookie[121];
  char InitialReferrer[121];
  char InitialReferrerBreakdown[251];
};

struct DBWebView {
  long _DeleteFlag;
  long ViewID;
  long VisitID;
  long Date;
  long Time;
  long DayOfWeek;
  char Category[11];
  long PrevViewID;
  long PageID;
  long PageBreakdownID;
  long ReferrerBreakdownID;
  long KeywordsID;
  long DirectoryID;
  long TimeTaken;
  long Aborted;
  char Page[201];
  char PageBreakdown[251];
  char ReferrerBreakdown[251];
  char Keywords[121];
  char Directory[201];
};

// The fields of a visit and its views that every kind has.
inline constexpr VisitRecordFields<DBWebVisit, DBWebView> kWebVisitRecord =
    ViewNamedRecordFields<DBWebVisit, DBWebView>(&DBWebVisit::VisitID, &DBWebView::VisitID, &DBWebView::Aborted,
                                                 &DBWebView::TimeTaken);

struct DBWebError {
  long _DeleteFlag;
  long ErrorID;
  long Status;
  long Date;
  long Time;
  long DayOfWeek;
  char Category[11];
  long HostID;
  long DomainID;
  long BrowserBreakdownID;
  long BrowserID;
  long PlatformID;
  long PageID;
  long PageBreakdownID;
  long ReferrerID;
  long ReferrerBreakdownID;
  long KeywordsID;
  char Host[121];
  char Domain[51];
  char Browser[65];
  char BrowserBreakdown[121];
  char Platform[21];
  char Page[201];
  char PageBreakdown[251];
  char Referrer[121];
  char ReferrerBreakdown[251];
  char Keywords[121];
};

struct DBWebAd {
  long _DeleteFlag;
  long AdID;
  long Impression;  // non-zero an impression, 0 a click-through
  long Date;
  long Time;
  long DayOfWeek;
  char Category[11];
  long PageID;      // the ad, kept in the page table
  long HostID;
  long DomainID;
  long BrowserBreakdownID;
  long BrowserID;
  long PlatformID;
  long ReferrerID;
  long ReferrerBreakdownID;
  long KeywordsID;
  char Ad[201];
  char Host[121];
  char Domain[51];
  char Browser[65];
  char BrowserBreakdown[121];
  char Platform[21];
  char Referrer[121];
  char ReferrerBreakdown[251];
  char Keywords[121];
};

struct DBWebLink {
  long _DeleteFlag;
  long LinkID;
  long Date;
  long Time;
  long DayOfWeek;
  char Category[11];
  long HostID;
  long DomainID;
  long BrowserBreakdownID;
  long BrowserID;
  long PlatformID;
  long PageID;      // the link, kept in the page table
  long ReferrerID;
  long ReferrerBreakdownID;
  long KeywordsID;
  char Host[121];
  char Domain[51];
  char Browser[65];
  char BrowserBreakdown[121];
  char Platform[21];
  char Link[201];
  char Referrer[121];
  char ReferrerBreakdown[251];
  char Keywords[121];
};

struct DBWebTraffic {
  long _DeleteFlag;
  long Date;
  long Hits;
  long MB;     // whole MiB ...
  long Bytes;  // ... and the remainder in bytes
};

// The totals of one category.
class DBWebTotalResult {
 public:
  long _DeleteFlag;
  long Ads, Browsers, Bytes, Clickthroughs, Cookies, Departments, Directories, Domains, EndDate,
      EndTime, EntryPages, ErrorHits, Errors, ExitPages, Hits, Hosts, Impressions, InitReferrals,
      InitReferrers, Keywords, LocalKeywords, LinkClicks, Links, MB, Pages, Paths, Platforms,
      Referrers, Spiders, SpiderViews, SpiderVisits, StartDate, StartTime, Time, Traversals, Users,
      Views, Visits;
  char Category[20];  // the first 10 characters are stored

  DBWebTotalResult();
};

// Stored layouts (sizes on disk).
constexpr int kWebVisitLength = 136;
constexpr int kWebViewLength = 68;
constexpr int kWebErrorLength = 76;
constexpr int kWebAdLength = 72;
constexpr int kWebLinkLength = 68;
constexpr int kWebTotalLength = 166;
constexpr int kWebTrafficLength = 24;
// Where the scans of whole files read a record's ids without decoding it.
constexpr int kWebVisitIDOffset = 4;
constexpr int kWebVisitLastViewOffset = 12;
constexpr int kWebViewIDOffset = 4;
constexpr int kWebViewVisitOffset = 8;
constexpr int kWebViewPrevOffset = 36;
constexpr int kWebViewPageOffset = 40;
constexpr int kWebViewPageBreakdownOffset = 44;

extern const RecordLayout schemaWebVisit;
extern const RecordLayout schemaWebView;
extern const RecordLayout schemaWebError;
extern const RecordLayout schemaWebAd;
extern const RecordLayout schemaWebLink;
extern const RecordLayout schemaWebTotal;
extern const RecordLayout schemaWebTraffic;
