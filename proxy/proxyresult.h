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

class DBProxyResult {
 public:
  long SessionCount;  // set by the filling query
  long ViewCount;     // set by the filling query
  long Count1, Count2, Count3, Count4;  // further values of some queries
  long RowsAdded;
  long Value;         // a further value of some queries

  // Opens the result file at path (".dat"/".idx" added) or creates it.
  // sort: 0 none, 2 by views, 7 by Extra, else by sessions. slot -1: a
  // number the store assigns.
  DBProxyResult(long rowLimit, const char* path, int keyCount, int sort, int stored, int readOnly,
                int slot);
  ~DBProxyResult();

  void ReIndex();
  int bGetFirst(const char* category, long& key, ProxyTally* row);
  int bGetNext(long& key, ProxyTally* row);
  void SetResultKey(const char* category, long key, ProxyTally* row, long key2 = 0, long key3 = 0,
                    long key4 = 0, long key5 = 0);
  int GetResultKey(const char* category, long key, ProxyTally* row, long key2 = 0, long key3 = 0,
                   long key4 = 0, long key5 = 0);

  long RowLimit() const { return core_.RowLimit; }
  long RowsRead() const { return core_.RowsRead; }
  int KeyCount() const { return core_.KeyCount; }
  int IsStored() const { return core_.Stored; }
  int IsOpen() const { return core_.Opened; }
  void ReportFailuresTo(int* status) { core_.ReportFailuresTo(status); }
  int iOpenStatus() const { return core_.OpenStatus; }
  const char* Path() const { return core_.Path; }

 private:
  TrafficResultCore core_;
};

// Lists of whole records picked by a query, oldest first.
class DBProxySessionResult : public TrafficRecords<DBProxySession, kProxySessionLength> {
 public:
  long Count1 = 0, Count2 = 0, Count3 = 0, Count4 = 0;
  int UserFlag = 0;
  DBProxySessionResult(long rowLimit, const char* path);
};

class DBProxyViewResult : public TrafficRecords<DBProxyView, kProxyViewLength> {
 public:
  long Count1 = 0, Count2 = 0;
  int UserFlag = 0;
  DBProxyViewResult(long rowLimit, const char* path);
};

class DBProxyErrorResult : public TrafficRecords<DBProxyError, kProxyErrorLength> {
 public:
  long Count1 = 0, Count2 = 0;
  DBProxyErrorResult(long rowLimit, const char* path);
};
