// The database of one proxy report: 21 indexed files in the report's data
// directory plus two dirty-set files while it is open for writing. The
// engine writes it; the options handler, the queries and the site-wide
// reports read it. One traffic database is open at a time in a process
// (the kinds share fixed file numbers).
#pragma once

#include <memory>

#include "proxy/proxymask.h"
#include "proxy/proxyrecords.h"
#include "proxy/proxyresult.h"
#include "store/isam.h"
#include "traffic/trafficdb.h"
#include "util/records.h"

class ProxyFilter;

// Dirty sets of the proxy database, in file order.
enum { PROXY_DIRTY_SESSION = 0, PROXY_DIRTY_ERROR = 1 };

class ProxyDB : public TrafficDB {
 public:
  ProxyDB(const char* dir, int mode, int noOpen);
  ~ProxyDB();

  // Maintenance.
  void Clear(int summariesOnly, ProxyReportMask* keep, int alsoCustom);
  int ReIndex();
  void ReIndexResults(ProxyReportMask* mask);
  WalkResult RemoveSessions(const char* category);
  WalkResult RemoveErrors(const char* category);
  int RemoveTotals(const char* category);
  int CompactSessions();
  int CompactViews();
  int CompactErrors();
  int CompactTotals();

  // String-to-id tables: 0 for the empty text; a text longer than its
  // table's key is kept and looked up as its first key-length characters.
  long lGetHostID(const char* text);
  long lGetPageID(const char* text);
  long lGetPageBreakdownID(const char* text);
  long lGetBrowserID(const char* text);
  long lGetBrowserBreakdownID(const char* text);
  long lGetPlatformID(const char* text);
  long lGetUserID(const char* text);
  long lGetDepartmentID(const char* text);
  long lGetDomainID(const char* text);
  long lGetSiteID(const char* text);
  long lGetKeywordsID(const char* text);
  void GetHostFromID(char* text, long id);
  void GetPageFromID(char* text, long id);
  void GetPageBreakdownFromID(char* text, long id);
  void GetBrowserFromID(char* text, long id);
  void GetBrowserBreakdownFromID(char* text, long id);
  void GetPlatformFromID(char* text, long id);
  void GetUserFromID(char* text, long id);
  void GetDepartmentFromID(char* text, long id);
  void GetDomainFromID(char* text, long id);
  void GetSiteFromID(char* text, long id);
  void GetKeywordsFromID(char* text, long id);

  void ResolveSession(DBProxySession* s, ProxyIDMask* m);
  void ResolveView(DBProxyView* v, ProxyIDMask* m);
  void ResolveError(DBProxyError* e, ProxyIDMask* m);

  // Records.
  void SetSession(DBProxySession* s);
  void AddSession(DBProxySession* s);  // a session of an id lGetNextSessionID just gave
  void SetView(DBProxyView* v);
  void AddView(DBProxyView* v);  // a view of an id lGetNextViewID just gave
  void SetError(DBProxyError* e);
  void SetTraffic(DBProxyTraffic* t);
  int GetSession(long id, DBProxySession* s);
  int GetView(long id, DBProxyView* v);
  int GetError(long id, DBProxyError* e);
  int GetTraffic(long date, DBProxyTraffic* t);
  int DeleteTraffic(long date);

  // Dirty sets.
  int SetDirtySession(long id, long adjustment, int hasUser);
  int SetDirtyError(long id);
  int bIsDirtySession(long id, long& adjustment, int& hasUser);
  int bIsDirtyError(long id);

  // Open sessions, one per client (host id, agent id).
  void SetOpenSession(long hostID, long agentID, long sessionID, long date, long time,
                      long patternCount, udtOptionPair* userPatterns);
  int CloseOpenSessions(long date, long time, int threshold, long patternCount,
                        udtOptionPair* userPatterns);
  void FilterOpenUsers(long patternCount, udtOptionPair* userPatterns);
  long lGetOpenSession(long hostID, long agentID);

  // Counters.
  long lGetNextSessionID();
  long lGetNextViewID();
  long lGetNextErrorID();
  long lGetNextHostID();
  long lGetNextPageID();
  long lGetNextPageBreakdownID();
  long lGetNextBrowserID();
  long lGetNextBrowserBreakdownID();
  long lGetNextPlatformID();
  long lGetNextUserID();
  long lGetNextDepartmentID();
  long lGetNextDomainID();
  long lGetNextSiteID();
  long lGetNextKeywordsID();

  // Totals of a category.
  void SetTotals(DBProxyTotalResult* t);
  int GetTotals(const char* category, DBProxyTotalResult* t);

  // Walks, a step at a time (WalkResult). A category walk of
  // sessions gives those that begin in it and, with lastViewPass, then
  // those that end in it after beginning earlier; lastViewPass 2 adds the
  // sessions that began before it and end after it.
  WalkResult iGetFirstSession(DBProxySession* s, const char* category, int lastViewPass);
  WalkResult iGetNextSession(DBProxySession* s);
  WalkResult iGetFirstView(DBProxyView* v, const char* category, long sessionID);
  WalkResult iGetNextView(DBProxyView* v);
  WalkResult iGetFirstError(DBProxyError* e, const char* category);
  WalkResult iGetNextError(DBProxyError* e);

  // Filtered queries: each returns a new result the caller owns.
  // sort (a mode of trafficresult.h): kSortByViews, kSortByExtra, kSortNone,
  // any other by sessions (kSortBySessions). dirtyOnly adds
  // only what the latest engine run changed; stored names the report's
  // stored summary instead of a temporary result.
  std::unique_ptr<DBProxyResult> pGetFilteredHosts(long rowLimit, const char* category, ProxyFilter* filter, int sort,
                                                   int dirtyOnly, int stored);
  std::unique_ptr<DBProxyResult> pGetFilteredUsers(long rowLimit, const char* category, ProxyFilter* filter, int sort,
                                                   int dirtyOnly, int stored);
  std::unique_ptr<DBProxyResult> pGetFilteredDepartments(long rowLimit, const char* category, ProxyFilter* filter,
                                                         int sort, int dirtyOnly, int stored);
  std::unique_ptr<DBProxyResult> pGetFilteredBrowsers(long rowLimit, const char* category, ProxyFilter* filter,
                                                      int sort, int dirtyOnly, int stored);
  std::unique_ptr<DBProxyResult> pGetFilteredPlatforms(long rowLimit, const char* category, ProxyFilter* filter,
                                                       int sort, int dirtyOnly, int stored);
  std::unique_ptr<DBProxyResult> pGetFilteredBrowserBreakdown(long rowLimit, const char* category, ProxyFilter* filter);
  std::unique_ptr<DBProxyResult> pGetFilteredKeywords(long rowLimit, const char* category, ProxyFilter* filter,
                                                      int sort, int dirtyOnly, int stored);
  std::unique_ptr<DBProxyResult> pGetFilteredDomains(long rowLimit, const char* category, ProxyFilter* filter, int sort,
                                                     int dirtyOnly, int stored);
  std::unique_ptr<DBProxyResult> pGetFilteredSites(long rowLimit, const char* category, ProxyFilter* filter, int sort,
                                                   int dirtyOnly, int stored);
  std::unique_ptr<DBProxyResult> pGetFilteredTimes(const char* category, ProxyFilter* filter, int dirtyOnly,
                                                   int stored);
  std::unique_ptr<DBProxyResult> pGetFilteredDayOfWeek(const char* category, ProxyFilter* filter, int dirtyOnly,
                                                       int stored);
  std::unique_ptr<DBProxyResult> pGetFilteredDates(const char* category, ProxyFilter* filter, int dirtyOnly,
                                                   int stored);
  std::unique_ptr<DBProxyResult> pGetFilteredDurations(const char* category, ProxyFilter* filter);
  std::unique_ptr<DBProxyResult> pGetFilteredEntryPages(long rowLimit, const char* category, ProxyFilter* filter,
                                                        int dirtyOnly, int stored);
  std::unique_ptr<DBProxyResult> pGetFilteredEntryPageBreakdown(long rowLimit, const char* category,
                                                                ProxyFilter* filter);
  std::unique_ptr<DBProxyResult> pGetFilteredExitPages(long rowLimit, const char* category, ProxyFilter* filter);
  std::unique_ptr<DBProxyResult> pGetFilteredExitPageBreakdown(long rowLimit, const char* category,
                                                               ProxyFilter* filter);
  std::unique_ptr<DBProxyResult> pGetFilteredPages(long rowLimit, const char* category, ProxyFilter* filter,
                                                   int dirtyOnly, int stored);
  std::unique_ptr<DBProxyResult> pGetFilteredPageBreakdown(long rowLimit, const char* category, ProxyFilter* filter);
  std::unique_ptr<DBProxyResult> pGetFilteredErrors(long rowLimit, const char* category, ProxyFilter* filter,
                                                    int dirtyOnly, int stored);
  std::unique_ptr<DBProxyErrorResult> pGetFilteredErrorBreakdown(long rowLimit, const char* category,
                                                                 ProxyFilter* filter);
  std::unique_ptr<DBProxySessionResult> pGetFilteredSessions(long rowLimit, const char* category, ProxyFilter* filter);
  std::unique_ptr<DBProxyViewResult> pGetFilteredViews(long rowLimit, const char* category, ProxyFilter* filter);

 private:
  std::unique_ptr<DBProxyResult> pSessionKeyQuery(long rowLimit, const char* category, ProxyFilter* filter, int sort,
                                                  int dirtyOnly, int stored, const char* stem, int nameSort,
                                                  long DBProxySession::*keyField, int rule);
  std::unique_ptr<DBProxyResult> pViewKeyQuery(long rowLimit, const char* category, ProxyFilter* filter, int sort,
                                               int dirtyOnly, int stored, const char* stem, long DBProxyView::*keyField,
                                               int skipZero);
  std::unique_ptr<DBProxyResult> pTimeQuery(const char* category, ProxyFilter* filter, int dirtyOnly, int stored,
                                            int rule);
  std::unique_ptr<DBProxyResult> pFirstViewQuery(long rowLimit, const char* category, ProxyFilter* filter,
                                                 int dirtyOnly, int stored, const char* stem, int rule);
  std::unique_ptr<DBProxyResult> pPageQuery(long rowLimit, const char* category, ProxyFilter* filter, int dirtyOnly,
                                            int stored, int breakdown);
  // The seconds of a session as they were when its first n views were all
  // it had.
  long lSecondsUpTo(const DBProxySession& s, long n);
};

// The stored summaries of a proxy report: base name, the mask switch that
// keeps it, key count and sort mode, in the
// order in which Clear deletes them.
using ProxySummary = KindSummary<ProxyReportMask>;
extern const ProxySummary kProxySummaries[14];
