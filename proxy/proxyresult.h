// Result files of the proxy queries: keyed tallies (DBProxyResult with its
// rows, ProxyTally) and lists of whole sessions, views or errors.
#pragma once

#include "proxy/proxyrecords.h"
#include "traffic/trafficresult.h"

// The proxy kind of the shared result files (up to five keys).
extern const TrafficResultKind kProxyResultKind;

// One result row with room for five keys.
class ProxyTally {
 public:
  long _DeleteFlag;
  long Sessions;         // sessions (or errors) counted
  long LastSessionDate;  // latest counted session or error
  long LastSessionTime;
  long Views;
  long LastViewDate;
  long LastViewTime;
  long Extra;
  long Extra2;
  long Extra3;
  char Category[9];
  long Key, Key2, Key3, Key4, Key5;

  ProxyTally();
  // kind 1 one session, 2 one view, 3 a whole session with its views.
  void TallySession(const DBProxySession* s, int kind, const DBProxyView* v);
  void TallyError(const DBProxyError* e);
};

// The row as stored, and where it keeps what sessions add to it.
inline constexpr TallyRowKind<ProxyTally> kProxyTallyRow{{
    VS_TALLY_COUNTER(ProxyTally, Sessions), VS_TALLY_COUNTER(ProxyTally, LastSessionDate),
    VS_TALLY_COUNTER(ProxyTally, LastSessionTime), VS_TALLY_COUNTER(ProxyTally, Views),
    VS_TALLY_COUNTER(ProxyTally, LastViewDate), VS_TALLY_COUNTER(ProxyTally, LastViewTime)}};

class DBProxyResult : public KindTallyResult<kProxyTallyRow> {
 public:
  long SessionCount = 0;  // set by the filling query
  long ViewCount = 0;     // set by the filling query
  long Value = 0;         // a further value of some queries

  // Opens the result file at path (".dat"/".idx" added) or creates it.
  // sort: kSortNone, kSortByViews, kSortByExtra, any other by sessions.
  // slot -1: a number the store assigns.
  DBProxyResult(long rowLimit, const char* path, int keyCount, int sort, int stored, int readOnly,
                int slot);
};

// Lists of whole records picked by a query, oldest first.
class DBProxySessionResult : public UserRecords<DBProxySession, kProxySessionLength> {
 public:
  DBProxySessionResult(long rowLimit, const char* path);
};

class DBProxyViewResult : public UserRecords<DBProxyView, kProxyViewLength> {
 public:
  DBProxyViewResult(long rowLimit, const char* path);
};

class DBProxyErrorResult : public TrafficRecords<DBProxyError, kProxyErrorLength> {
 public:
  DBProxyErrorResult(long rowLimit, const char* path);
};
