// Result files of the web queries: keyed tallies (DBWebResult with its rows,
// WebTally), whole-record lists, and the result-file helpers.
#pragma once

#include "traffic/trafficresult.h"
#include "web/db/webrecords.h"

// The web kind of the shared result files.
extern const TrafficResultKind kWebResultKind;

// One result row with room for ten keys.
class WebTally {
 public:
  long _DeleteFlag;
  long Visits;
  long LastVisitDate;
  long LastVisitTime;
  long Views;
  long LastViewDate;
  long LastViewTime;
  long Extra;
  long Extra2;
  long Extra3;
  char Category[9];
  long Key, Key2, Key3, Key4, Key5, Key6, Key7, Key8, Key9, Key10;

  WebTally();
  void TallyVisit(const DBWebVisit* visit, int mode, const DBWebView* view);
  void TallyAd(const DBWebAd* ad, int mode);
  void TallyError(const DBWebError* error);
  void TallyLink(const DBWebLink* link);
};

// The row as stored, and where it keeps what visits add to it.
inline constexpr TallyRowKind<WebTally> kWebTallyRow{{
    VS_TALLY_COUNTER(WebTally, Visits), VS_TALLY_COUNTER(WebTally, LastVisitDate),
    VS_TALLY_COUNTER(WebTally, LastVisitTime), VS_TALLY_COUNTER(WebTally, Views),
    VS_TALLY_COUNTER(WebTally, LastViewDate), VS_TALLY_COUNTER(WebTally, LastViewTime)}};

class DBWebResult : public KindTallyResult<kWebTallyRow> {
 public:
  long FirstDate = 0, LastDate = 0;  // set by the queries, as Count1 to Count4
  long TotalSeconds = 0;             // set by the queries

  DBWebResult(long rowLimit, const char* path, int keyCount, int sortMode, int stored, int readOnly,
              int slot);
};

// Lists of whole records picked by a query, oldest first.
class DBWebVisitResult : public UserRecords<DBWebVisit, kWebVisitLength> {
 public:
  DBWebVisitResult(long rowLimit, const char* path);
};

class DBWebViewResult : public UserRecords<DBWebView, kWebViewLength> {
 public:
  DBWebViewResult(long rowLimit, const char* path);
};

class DBWebErrorResult : public TrafficRecords<DBWebError, kWebErrorLength> {
 public:
  DBWebErrorResult(long rowLimit, const char* path);
};

class DBWebLinkResult : public TrafficRecords<DBWebLink, kWebLinkLength> {
 public:
  DBWebLinkResult(long rowLimit, const char* path);
};

class DBWebAdResult : public TrafficRecords<DBWebAd, kWebAdLength> {
 public:
  DBWebAdResult(long rowLimit, const char* path);
};
