// How the analysis reads a log into the FTP kind: sessions of downloads, visitors by host
// alone, and the transfers of the traffic.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "analysis/ingestkind.h"
#include "ftp/ftpdescription.h"
#include "ftp/ftptables.h"

namespace ingest {

// Supplies the FTP side of the steps the analysis takes for a log line, as static functions that
// keep no state of their own. The host alone makes the visitor key, which finds or records the
// open session; each line counts as a view and is stored as a download under its session.
// Transfers are counted in the day traffic only, as the period hooks do nothing.
struct FTPKind : FTPDescription {
  using Description = FTPDescription;
  using RunTimes = NoRunTimes;

  struct Line {};

  static bool bIsView(const LogEntry&) { return true; }
  static void Visitor(Settings&, BrowserNames&, LogEntry& e, Line&, VisitorText& t) { t.Add(e.Host, ftpHostTable); }
  // The second id stays 0. The key must rest on the same field as Visitor, whose texts have to be
  // equal exactly when these ids are.
  static VisitorKey VisitorIDs(DB& db, const LogEntry& e, const Line&) { return {db.lGetHostID(e.Host), 0}; }
  static void Texts(DB&, const LogEntry&, Line&) {}
  static long GetOpen(DB& db, const VisitorKey& k) { return db.lGetOpenSession(k[0]); }
  static std::array<long, 3> OpenKey(const VisitorKey& k) { return {k[0], 0, 0}; }
  static void SetOpen(DB& db, const VisitorKey& k, long id, long date, long time) {
    db.SetOpenSession(k[0], id, date, time);
  }
  static void CloseOpen(DB& db, long date, long time, int threshold) { db.CloseOpenSessions(date, time, threshold); }
  static int Get(DB& db, long id, Visit* v) { return db.GetSession(id, v); }
  static void Put(DB& db, Visit* v) { db.SetSession(v); }
  static void Add(DB& db, Visit* v) { db.AddSession(v); }
  static long NextVisitID(DB& db) { return db.lGetNextSessionID(); }
  static void StartVisit(DB& db, Settings& s, const LogEntry& e, const Line&, const VisitorKey& k, Visit& v) {
    v.HostID = k[0];
    // A user logged as "-" is looked up as an empty text.
    v.UserID = db.lGetUserID(Value(e.User));
    char domain[1000];
    GetDomain(e.Host, domain, s.hostgrp.Count, s.hostgrp.Items);
    v.DomainID = db.lGetDomainID(domain);
  }
  template <class Hold>
  static void AddView(DB& db, const LogEntry& e, const Line&, long viewID, Visit& v, Hold) {
    DBFTPDownload d;
    // StartView zeroes the whole record, so the file and directory ids must be set after it.
    StartView(kRecord, e, viewID, v, d);
    d.FileID = db.lGetFileID(e.Request);
    // Keeps at most 200 characters: "/pub/a/x.zip" gives "/pub/a/", a path without a slash an
    // empty text.
    char dir[201];
    DirectoryOf(e.Request, dir, sizeof dir);
    d.DirectoryID = db.lGetDirectoryID(dir);
    db.AddDownload(&d);
  }
  static long NextViewID(DB& db) { return db.lGetNextDownloadID(); }
  static void SetDirty(DB& db, const Visit& v, long adjustment) { db.SetDirtySession(v.SessionID, adjustment); }
  // The day record of FTP traffic keeps its transfers in Extra.
  static void DayHit(Traffic& t, const LogEntry&) { ++t.Extra; }
  static void PeriodHit(Totals&, const LogEntry&) {}
  static void AddPeriodHits(Totals&, const Totals&) {}
  static std::vector<const char*> EndSummaries(const Settings& s) { return TimesAndDays(s); }
  // Null because hours and weekdays are not gathered during the run; RefreshTimes queries them
  // instead.
  static std::unique_ptr<RunTimes> NewRunTimes(DB&, Settings&) { return nullptr; }
  static void RefreshTimes(DB& db, Settings& s, const std::vector<const char*>& categories) {
    RefreshTimesOneByOne<FTPFilter>(db, s, categories);
  }
  static void Refresh(DB&, Settings&, const RunTimes*, const char*, Totals&) {}
};

}  // namespace ingest
