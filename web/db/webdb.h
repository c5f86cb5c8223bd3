// The database of one web report: 28 indexed files in the report's data
// directory plus four dirty-set files while it is open for writing. The
// engine writes it; the options handler, the queries and the site-wide
// reports read it. One traffic database is open at a time in a process
// (the kinds share fixed file numbers).
#pragma once

#include <memory>

#include "store/isam.h"
#include "traffic/trafficdb.h"
#include "util/records.h"
#include "web/db/webmask.h"
#include "web/db/webrecords.h"

class WebFilter;
class DBWebResult;
class DBWebVisitResult;
class DBWebViewResult;
class DBWebErrorResult;
class DBWebLinkResult;
class DBWebAdResult;
class WebTally;
class WebVisitViews;
struct WebScanBuffers;

// Dirty sets of the web database, in file order.
enum { WEB_DIRTY_VISIT = 0, WEB_DIRTY_ERROR = 1, WEB_DIRTY_AD = 2, WEB_DIRTY_LINK = 3 };

class WebDB : public TrafficDB {
 public:
  WebDB(const char* dir, int mode, int noOpen);
  ~WebDB();

  // Maintenance.
  void Clear(int keepData, WebReportMask* keep, int alsoLists);
  int ReIndex();
  void ReIndexResults(long pathKeys, WebReportMask* mask);
  WalkResult RemoveVisits(char* category);
  WalkResult RemoveErrors(char* category);
  WalkResult RemoveAds(char* category);
  WalkResult RemoveLinks(char* category);
  int RemoveTotals(char* category);
  int CompactVisits();
  int CompactViews();
  int CompactErrors();
  int CompactAds();
  int CompactLinks();
  int CompactTotals();

  // Page titles.
  void SetTitle(const char* page, long date, const char* title);
  int bGetTitle(const char* page, long& date, char* title);
  WalkResult iGetFirstPageTitle(char* page, long& date, char* title);
  WalkResult iGetNextPageTitle(char* page, long& date, char* title);

  // String-to-id tables.
  long lGetHostID(const char* text);
  long lGetCookieID(const char* text);
  long lGetDirectoryID(const char* text);
  long lGetPageID(const char* text);
  long lGetPageBreakdownID(const char* text);
  long lGetBrowserID(const char* text);
  long lGetBrowserBreakdownID(const char* text);
  long lGetPlatformID(const char* text);
  long lGetUserID(const char* text);
  long lGetDepartmentID(const char* text);
  long lGetDomainID(const char* text);
  long lGetKeywordsID(const char* text);
  long lGetReferrerID(const char* text);
  long lGetReferrerBreakdownID(const char* text);
  void GetHostFromID(char* text, long id);
  void GetCookieFromID(char* text, long id);
  void GetDirectoryFromID(char* text, long id);
  void GetPageFromID(char* text, long id);
  void GetPageBreakdownFromID(char* text, long id);
  void GetBrowserFromID(char* text, long id);
  void GetBrowserBreakdownFromID(char* text, long id);
  void GetPlatformFromID(char* text, long id);
  void GetUserFromID(char* text, long id);
  void GetDepartmentFromID(char* text, long id);
  void GetDomainFromID(char* text, long id);
  void GetKeywordsFromID(char* text, long id);
  void GetReferrerFromID(char* text, long id);
  void GetReferrerBreakdownFromID(char* text, long id);

  void SetInitialReferrer(long cookieID, long referrerID, long referrerBreakdownID, long date, long time);
  int bGetInitialReferrer(long cookieID, long& referrerID, long& referrerBreakdownID, long& date, long& time);

  void ResolveVisit(DBWebVisit* v, WebIDMask* m);
  void ResolveView(DBWebView* v, WebIDMask* m);
  void ResolveError(DBWebError* e, WebIDMask* m);
  void ResolveAd(DBWebAd* a, WebIDMask* m);
  void ResolveLink(DBWebLink* l, WebIDMask* m);

  // Visits, views, traffic.
  void SetVisit(DBWebVisit* v);
  void AddVisit(DBWebVisit* v);  // a visit of an id lGetNextVisitID just gave
  void SetView(DBWebView* v);
  void AddView(DBWebView* v);  // a view of an id lGetNextViewID just gave
  void SetTraffic(DBWebTraffic* t);
  int GetVisit(long id, DBWebVisit* v);
  int GetView(long id, DBWebView* v);
  int GetTraffic(long date, DBWebTraffic* t);
  int DeleteTraffic(long date);

  // Dirty sets.
  int SetDirtyVisit(long visitID, long adjustment, int hasUser);
  int SetDirtyError(long id);
  int SetDirtyAd(long id);
  int SetDirtyLink(long id);
  int bIsDirtyVisit(long visitID, long& adjustment, int& hasUser);
  int bIsDirtyError(long id);
  int bIsDirtyAd(long id);
  int bIsDirtyLink(long id);

  // Open visits, one per visitor key (type, id1, id2).
  void SetOpenVisit(long type, long id1, long id2, long visitID, long date, long time, long count,
                    udtOptionPair* users);
  int CloseOpenVisits(long date, long time, int threshold, long count, udtOptionPair* users);
  void FilterOpenUsers(long count, udtOptionPair* users);
  long lGetOpenVisit(long type, long id1, long id2);
  void SwitchOpenVisit(long type, long id1, long id2, long newType, long newID1, long newID2);

  // Counters.
  long lGetNextVisitID();
  long lGetNextViewID();
  long lGetNextHostID();
  long lGetNextCookieID();
  long lGetNextDirectoryID();
  long lGetNextPageID();
  long lGetNextPageBreakdownID();
  long lGetNextBrowserID();
  long lGetNextBrowserBreakdownID();
  long lGetNextPlatformID();
  long lGetNextUserID();
  long lGetNextDepartmentID();
  long lGetNextDomainID();
  long lGetNextKeywordsID();
  long lGetNextReferrerID();
  long lGetNextReferrerBreakdownID();
  long lGetNextErrorID();
  long lGetNextAdID();
  long lGetNextLinkID();

  // Totals and error, ad and link records.
  void SetTotals(DBWebTotalResult* t);
  int GetTotals(const char* category, DBWebTotalResult* t);
  void SetError(DBWebError* e);
  void SetAd(DBWebAd* a);
  void SetLink(DBWebLink* l);
  int GetError(long id, DBWebError* e);
  int GetAd(long id, DBWebAd* a);
  int GetLink(long id, DBWebLink* l);

  // Walks.
  WalkResult iGetFirstVisit(DBWebVisit* v, const char* category, int lastViewPass);
  WalkResult iGetNextVisit(DBWebVisit* v);
  WalkResult iGetFirstView(DBWebView* v, const char* category, long visitID);
  WalkResult iGetNextView(DBWebView* v);
  WalkResult iGetFirstError(DBWebError* e, const char* category);
  WalkResult iGetNextError(DBWebError* e);
  WalkResult iGetFirstAd(DBWebAd* a, const char* category);
  WalkResult iGetNextAd(DBWebAd* a);
  WalkResult iGetFirstLink(DBWebLink* l, const char* category);
  WalkResult iGetNextLink(DBWebLink* l);

  // Filtered queries. Each walks one category ("Full" or a month), keeps
  // the records the filter accepts and adds them per key into a result
  // that the caller owns. With dirty-only set only the records of the
  // dirty sets are added, taking back what an earlier tally counted; with
  // stored set the result is the query's stored summary.
  // Visit attributes.
  std::unique_ptr<DBWebResult> pGetFilteredSpiders(long rowLimit, const char* category, WebFilter* filter, int sortMode,
                                                   int dirtyOnly, int stored);
  std::unique_ptr<DBWebResult> pGetFilteredUsers(long rowLimit, const char* category, WebFilter* filter, int sortMode,
                                                 int dirtyOnly, int stored);
  std::unique_ptr<DBWebResult> pGetFilteredDepartments(long rowLimit, const char* category, WebFilter* filter,
                                                       int sortMode, int dirtyOnly, int stored);
  std::unique_ptr<DBWebResult> pGetFilteredHosts(long rowLimit, const char* category, WebFilter* filter, int sortMode,
                                                 int dirtyOnly, int stored);
  std::unique_ptr<DBWebResult> pGetFilteredCookies(long rowLimit, const char* category, WebFilter* filter, int sortMode,
                                                   int dirtyOnly, int stored);
  std::unique_ptr<DBWebResult> pGetFilteredBrowsers(long rowLimit, const char* category, WebFilter* filter,
                                                    int sortMode, int dirtyOnly, int stored);
  std::unique_ptr<DBWebResult> pGetFilteredPlatforms(long rowLimit, const char* category, WebFilter* filter,
                                                     int sortMode, int dirtyOnly, int stored);
  std::unique_ptr<DBWebResult> pGetFilteredDomains(long rowLimit, const char* category, WebFilter* filter, int sortMode,
                                                   int dirtyOnly, int stored);
  std::unique_ptr<DBWebResult> pGetFilteredBrowserBreakdown(long rowLimit, const char* category, WebFilter* filter);
  // Whole visits.
  std::unique_ptr<DBWebResult> pGetFilteredKeywords(long rowLimit, const char* category, WebFilter* filter,
                                                    int dirtyOnly, int stored);
  std::unique_ptr<DBWebResult> pGetFilteredEntryPages(long rowLimit, const char* category, WebFilter* filter,
                                                      int dirtyOnly, int stored);
  std::unique_ptr<DBWebResult> pGetFilteredEntryPageBreakdown(long rowLimit, const char* category, WebFilter* filter);
  std::unique_ptr<DBWebResult> pGetFilteredExitPages(long rowLimit, const char* category, WebFilter* filter);
  std::unique_ptr<DBWebResult> pGetFilteredExitPageBreakdown(long rowLimit, const char* category, WebFilter* filter);
  std::unique_ptr<DBWebResult> pGetFilteredReferrers(long rowLimit, const char* category, WebFilter* filter,
                                                     int dirtyOnly, int stored);
  std::unique_ptr<DBWebResult> pGetFilteredReferrerBreakdown(long rowLimit, const char* category, WebFilter* filter);
  std::unique_ptr<DBWebResult> pGetFilteredInitRefs(long rowLimit, const char* category, WebFilter* filter,
                                                    int sortMode, int dirtyOnly, int stored);
  std::unique_ptr<DBWebResult> pGetFilteredInitRefBreakdown(long rowLimit, const char* category, WebFilter* filter);
  std::unique_ptr<DBWebResult> pGetFilteredDurations(const char* category, WebFilter* filter);
  std::unique_ptr<DBWebResult> pGetFilteredPageViews(const char* category, WebFilter* filter);
  std::unique_ptr<DBWebResult> pGetFilteredPaths(long rowLimit, const char* category, WebFilter* filter,
                                                 long pathLength, int dirtyOnly, int stored);
  // Page views.
  std::unique_ptr<DBWebResult> pGetFilteredLocalKeywords(long rowLimit, const char* category, WebFilter* filter,
                                                         int dirtyOnly, int stored);
  std::unique_ptr<DBWebResult> pGetFilteredPages(long rowLimit, const char* category, WebFilter* filter, int dirtyOnly,
                                                 int stored);
  std::unique_ptr<DBWebResult> pGetFilteredPageBreakdown(long rowLimit, const char* category, WebFilter* filter);
  std::unique_ptr<DBWebResult> pGetFilteredDirectories(long rowLimit, const char* category, WebFilter* filter,
                                                       int dirtyOnly, int stored);
  std::unique_ptr<DBWebResult> pGetFilteredPageDelivery(long rowLimit, const char* category, WebFilter* filter,
                                                        int sortMode, int dirtyOnly, int stored);
  std::unique_ptr<DBWebResult> pGetFilteredServerPerf(const char* category, WebFilter* filter, int dirtyOnly,
                                                      int stored);
  std::unique_ptr<DBWebResult> pGetFilteredTimes(const char* category, WebFilter* filter, int dirtyOnly, int stored);
  std::unique_ptr<DBWebResult> pGetFilteredDayOfWeek(const char* category, WebFilter* filter, int dirtyOnly,
                                                     int stored);
  std::unique_ptr<DBWebResult> pGetFilteredDates(const char* category, WebFilter* filter, int dirtyOnly, int stored);
  // The stored summaries of the hours (when times is set) and of the days
  // of the week of count categories, as pGetFilteredTimes and
  // pGetFilteredDayOfWeek with stored set leave them, from one walk of the
  // views (of the one category, or of the whole file when there are more):
  // the refresh after an analysis run.
  void RefreshTimesAndDays(const char* const* categories, size_t count, WebFilter* filter, int dirtyOnly,
                           bool times);
  // Errors, ads, links and record lists.
  std::unique_ptr<DBWebResult> pGetFilteredErrors(long rowLimit, const char* category, WebFilter* filter, int dirtyOnly,
                                                  int stored);
  std::unique_ptr<DBWebResult> pGetFilteredLinks(long rowLimit, const char* category, WebFilter* filter, int dirtyOnly,
                                                 int stored);
  std::unique_ptr<DBWebResult> pGetFilteredAds(long rowLimit, const char* category, WebFilter* filter, int sortMode,
                                               int dirtyOnly, int stored);
  std::unique_ptr<DBWebAdResult> pGetFilteredAdBreakdown(long rowLimit, const char* category, WebFilter* filter,
                                                         int impression);
  std::unique_ptr<DBWebErrorResult> pGetFilteredErrorBreakdown(long rowLimit, const char* category, WebFilter* filter);
  std::unique_ptr<DBWebLinkResult> pGetFilteredLinkBreakdown(long rowLimit, const char* category, WebFilter* filter);
  std::unique_ptr<DBWebVisitResult> pGetFilteredVisits(long rowLimit, const char* category, WebFilter* filter);
  std::unique_ptr<DBWebViewResult> pGetFilteredViews(long rowLimit, const char* category, WebFilter* filter);

 private:
  friend struct WebChainOps;
  friend struct WebChain;
  friend class WebRunTimes;
  // The query frame (webquery*.cpp).
  void LoadVisitViews(long visitID, WebVisitViews* views);
  // Queries over the whole file read the views in position order.
  void UseViewWindow(WebVisitViews* views, bool dirtyOnly);
  // A view of a chain: from what views holds, else by its id.
  int GetChainView(WebVisitViews* views, long id, DBWebView* view);
  std::unique_ptr<DBWebResult> pVisitAttributeQuery(long rowLimit, const char* category, WebFilter* filter,
                                                    int sortMode, int dirtyOnly, int stored, const char* stem,
                                                    int nameSort, long DBWebVisit::*keyField, int rule);
  std::unique_ptr<DBWebResult> pWholeVisitQuery(long rowLimit, const char* category, WebFilter* filter, int sortMode,
                                                int dirtyOnly, int stored, const char* stem, int nameSort, int rule);
  std::unique_ptr<DBWebResult> pViewQuery(long rowLimit, const char* category, WebFilter* filter, int sortMode,
                                          int dirtyOnly, int stored, const char* stem, int nameSort, int rule);
  std::unique_ptr<DBWebResult> pRecordTallyQuery(long rowLimit, const char* category, WebFilter* filter, int sortMode,
                                                 int dirtyOnly, int stored, const char* stem, int nameSort, int rule);
  // The memory of the whole-file scans, kept from one query to the next.
  WebScanBuffers* ScanBuffers();
  std::unique_ptr<WebScanBuffers> scanBuffers_;
};


// The stored summaries of a web report: base name, the mask switch that
// keeps it, key count (0: the path length) and sort mode.
using WebSummary = KindSummary<WebReportMask>;
extern const WebSummary kWebSummaries[24];
