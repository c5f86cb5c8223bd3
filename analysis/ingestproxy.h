// How the analysis reads a log into the proxy kind: sessions of every answered request,
// visitors by host and browser, and the cache hits of the traffic.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "analysis/ingestkind.h"
#include "proxy/proxydescription.h"
#include "proxy/proxytables.h"

namespace ingest {

// The functions are static and keep nothing between calls: what one learns of a log line reaches
// the next through Line. Visitor must fill the browser before VisitorIDs looks it up, and Texts
// must set the page and site before StartVisit or AddView copies them.
struct ProxyKind : ProxyDescription {
  using Description = ProxyDescription;
  using RunTimes = NoRunTimes;

  // The ids are 0 until Texts has run, while browser holds no valid text until Visitor has.
  struct Line {
    long page = 0, site = 0;
    char browser[1000];
  };

  // Redirects and "not modified" answers count too: 304 is a view, 404 is not.
  static bool bIsView(const LogEntry& e) { return e.Status < 400; }
  // The robot and subscription answers are dropped here, and no spider list is passed, unlike in
  // the web kind.
  static void Visitor(Settings&, BrowserNames& names, LogEntry& e, Line& l, VisitorText& t) {
    int robot = 0, subscription = 0;
    names.Get(e.Agent, e.Host, robot, subscription, l.browser, 0, nullptr);
    t.Add(e.Host, proxyHostTable);
    t.Add(l.browser, proxyBrowserTable);
  }
  // The order is fixed, host in k[0] and browser in k[1]; the functions below index the key by it.
  static VisitorKey VisitorIDs(DB& db, const LogEntry& e, const Line& l) {
    return {db.lGetHostID(e.Host), db.lGetBrowserID(l.browser)};
  }
  static void Texts(DB& db, const LogEntry& e, Line& l) {
    char site[121];
    l.page = db.lGetPageID(e.Request);
    SiteOf(e.Request, site, sizeof site);
    l.site = db.lGetSiteID(site);
  }
  static long GetOpen(DB& db, const VisitorKey& k) { return db.lGetOpenSession(k[0], k[1]); }
  // The two ids fill the first places and 0 pads the third.
  static std::array<long, 3> OpenKey(const VisitorKey& k) { return {k[0], k[1], 0}; }
  static void SetOpen(DB& db, const VisitorKey& k, long id, long date, long time) {
    db.SetOpenSession(k[0], k[1], id, date, time, 0, nullptr);
  }
  static void CloseOpen(DB& db, long date, long time, int threshold) {
    db.CloseOpenSessions(date, time, threshold, 0, nullptr);
  }
  static int Get(DB& db, long id, Visit* v) { return db.GetSession(id, v); }
  static void Put(DB& db, Visit* v) { db.SetSession(v); }
  static void Add(DB& db, Visit* v) { db.AddSession(v); }
  static long NextVisitID(DB& db) { return db.lGetNextSessionID(); }
  static void StartVisit(DB& db, Settings&, const LogEntry& e, const Line& l, const VisitorKey& k, Visit& v) {
    v.HostID = k[0];
    v.BrowserID = k[1];
    v.UserID = db.lGetUserID(Value(e.User));
    char text[1000];
    GetPlatform(e.Agent, text);
    v.PlatformID = db.lGetPlatformID(text);
    v.BrowserBreakdownID = db.lGetBrowserBreakdownID(Value(e.Agent));
    v.EntryPageID = l.page;
  }
  // The last argument is unnamed because this kind keeps no views for a tally; it is there so that
  // the call has the web kind's form.
  template <class Hold>
  static void AddView(DB& db, const LogEntry& e, const Line& l, long viewID, Visit& v, Hold) {
    DBProxyView view;
    StartView(kRecord, e, viewID, v, view);
    view.PageID = l.page;
    view.SiteID = l.site;
    db.AddView(&view);
    // Overwritten by each view, so the last one added leaves its page as the exit page, while the
    // entry page stays as StartVisit set it.
    v.ExitPageID = l.page;
  }
  static long NextViewID(DB& db) { return db.lGetNextViewID(); }
  static void SetDirty(DB& db, const Visit& v, long adjustment) {
    db.SetDirtySession(v.SessionID, adjustment, v.UserID != 0);
  }
  static void DayHit(Traffic& t, const LogEntry& e) {
    ++t.Hits;
    // The comma keeps both steps under the condition, so bytes are added here for cache hits
    // alone.
    if (e.CacheHit) ++t.CacheHits, AddBytes(t.CacheMB, t.CacheBytes, e.Bytes);
  }
  // The two tests are independent: an error answered from the cache counts in both.
  static void PeriodHit(Totals& t, const LogEntry& e) {
    if (e.CacheHit) ++t.CacheHits, AddBytes(t.CacheMB, t.CacheBytes, e.Bytes);
    if (e.Status >= 400) ++t.ErrorHits;
  }
  static void AddPeriodHits(Totals& into, const Totals& from) {
    into.CacheHits += from.CacheHits;
    // The pair is made one byte count again before it is added: 2 in CacheMB and 10 in CacheBytes
    // go in as 2 * kMiB + 10.
    AddBytes(into.CacheMB, into.CacheBytes, from.CacheMB * kMiB + from.CacheBytes);
    into.ErrorHits += from.ErrorHits;
  }
  static std::vector<const char*> EndSummaries(const Settings& s) { return TimesAndDays(s); }
  static std::unique_ptr<RunTimes> NewRunTimes(DB&, Settings&) { return nullptr; }
  static void RefreshTimes(DB& db, Settings& s, const std::vector<const char*>& categories) {
    RefreshTimesOneByOne<ProxyFilter>(db, s, categories);
  }
  // Nothing is tallied during a run (NewRunTimes answers null), and the totals are left as they
  // came.
  static void Refresh(DB&, Settings&, const RunTimes*, const char*, Totals&) {}
};

}  // namespace ingest
