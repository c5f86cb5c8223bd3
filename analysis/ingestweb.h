// How the analysis reads a log into the web kind: visits of page views (images, style sheets and scripts are hits
// only), visitors by host and browser, and the hours, days, browsers and
// platforms tallied as visits close.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "analysis/ingestkind.h"
#include "web/db/webrowcache.h"
#include "web/db/webtables.h"
#include "web/options/webdescription.h"

namespace ingest {

// As in the proxy kind, the functions are static and a log line's findings travel in Line: Visitor
// sets the browser and robot, Texts the page fields, and only then can StartVisit and AddView use
// them. Unlike there, a run may keep tallies in RunTimes, which Refresh prefers to querying the
// database.
struct WebKind : WebDescription {
  using Description = WebDescription;
  using RunTimes = WebRunTimes;

  // The numbers start at 0, but the two texts hold nothing valid until Visitor and Texts have
  // filled them.
  struct Line {
    long page = 0, pageBreakdown = 0;
    int robot = 0;
    char browser[1000];
    char pageText[201];
  };

  static bool bIsView(const LogEntry& e) {
    if (e.Status >= 400) return false;
    // The page is the request up to its query, as PageOf cuts it.
    size_t n = static_cast<size_t>(strchrnul(e.Request, '?') - e.Request);
    // strchrnul answers the end of the text when there is no query, so n is then the whole length;
    // "/a.html?x=1" gives 7. The limit matches the buffer in Texts, so the text judged here is no
    // longer than the one stored.
    return IsPageRequest(e.Request, std::min(n, static_cast<size_t>(kRequestLimit)));
  }
  // The robot answer is kept in the line for StartVisit, and the settings' own spider list takes
  // part in finding it.
  static void Visitor(Settings& s, BrowserNames& names, LogEntry& e, Line& l, VisitorText& t) {
    int subscription = 0;
    names.Get(e.Agent, e.Host, l.robot, subscription, l.browser, s.spider.Count, s.spider.Items);
    t.Add(e.Host, webHostTable);
    t.Add(l.browser, webBrowserTable);
  }
  static VisitorKey VisitorIDs(DB& db, const LogEntry& e, const Line& l) {
    return {db.lGetHostID(e.Host), db.lGetBrowserID(l.browser)};
  }
  // Two ids come from one request: "/a.html?x=1" is looked up as "/a.html" for the page and whole
  // for the breakdown. The page's text is also kept, cut to 200 characters, for AddView to take
  // the directory from.
  static void Texts(DB& db, const LogEntry& e, Line& l) {
    char page[kRequestLimit + 1];
    PageOf(e.Request, page, sizeof page);
    Cut(l.pageText, sizeof l.pageText, page);
    l.page = db.lGetPageID(page);
    l.pageBreakdown = db.lGetPageBreakdownID(e.Request);
  }
  static long GetOpen(DB& db, const VisitorKey& k) { return db.lGetOpenVisit(1, k[0], k[1]); }
  // The leading 1 is the same constant that GetOpen and SetOpen pass; the three must agree for a
  // visit to be found again.
  static std::array<long, 3> OpenKey(const VisitorKey& k) { return {1, k[0], k[1]}; }
  static void SetOpen(DB& db, const VisitorKey& k, long id, long date, long time) {
    db.SetOpenVisit(1, k[0], k[1], id, date, time, 0, nullptr);
  }
  static void CloseOpen(DB& db, long date, long time, int threshold) {
    db.CloseOpenVisits(date, time, threshold, 0, nullptr);
  }
  static int Get(DB& db, long id, Visit* v) { return db.GetVisit(id, v); }
  static void Put(DB& db, Visit* v) { db.SetVisit(v); }
  static void Add(DB& db, Visit* v) { db.AddVisit(v); }
  static long NextVisitID(DB& db) { return db.lGetNextVisitID(); }
  // One buffer serves the domain, the platform and the referrer's site in turn, so each id must be
  // looked up before the next text overwrites it.
  static void StartVisit(DB& db, Settings& s, const LogEntry& e, const Line& l, const VisitorKey& k, Visit& v) {
    v.HostID = k[0];
    v.BrowserID = k[1];
    v.Spider = l.robot;
    char text[1000];
    GetDomain(e.Host, text, s.hostgrp.Count, s.hostgrp.Items);
    v.DomainID = db.lGetDomainID(text);
    v.UserID = db.lGetUserID(Value(e.User));
    v.CookieID = db.lGetCookieID(Value(e.Cookie));
    GetPlatform(e.Agent, text);
    v.PlatformID = db.lGetPlatformID(text);
    v.BrowserBreakdownID = db.lGetBrowserBreakdownID(Value(e.Agent));
    const char* referrer = Value(e.Referrer);
    // The limit is 121 although the buffer is larger, the same size as the proxy kind gives a
    // site; the breakdown below takes the referrer whole.
    SiteOf(referrer, text, 121);
    v.ReferrerID = db.lGetReferrerID(text);
    v.ReferrerBreakdownID = db.lGetReferrerBreakdownID(referrer);
    v.EntryPageID = l.page;
    v.EntryPageBreakdownID = l.pageBreakdown;
  }
  template <class Hold>
  static void AddView(DB& db, const LogEntry& e, const Line& l, long viewID, Visit& v, Hold hold) {
    DBWebView view;
    StartView(kRecord, e, viewID, v, view);
    view.PageID = l.page;
    view.PageBreakdownID = l.pageBreakdown;
    char dir[201];
    DirectoryOf(l.pageText, dir, sizeof dir);
    view.DirectoryID = db.lGetDirectoryID(dir);
    db.AddView(&view);
    // Called once the view has its ids, directory included, and has gone to the database, so the
    // holder receives it complete.
    hold(view);
    // Each view replaces the exit page and its breakdown, so those of the last view remain.
    v.ExitPageID = l.page;
    v.ExitPageBreakdownID = l.pageBreakdown;
  }
  static long NextViewID(DB& db) { return db.lGetNextViewID(); }
  static void SetDirty(DB& db, const Visit& v, long adjustment) {
    db.SetDirtyVisit(v.VisitID, adjustment, v.UserID != 0);
  }
  static void DayHit(Traffic& t, const LogEntry&) { ++t.Hits; }
  static void PeriodHit(Totals& t, const LogEntry& e) {
    if (e.Status >= 400) ++t.ErrorHits;
  }
  // What PeriodHit counted in one period, added to another's.
  static void AddPeriodHits(Totals& into, const Totals& from) { into.ErrorHits += from.ErrorHits; }
  // The stored summaries the end of a run writes once it has seen a view.
  static std::vector<const char*> EndSummaries(const Settings& s) {
    // Browsers and platforms are named only when their switches are on, matching what Refresh
    // counts.
    std::vector<const char*> names = TimesAndDays(s);
    if (s.ReportMask.Browser) names.push_back("browser");
    if (s.ReportMask.Platform) names.push_back("platform");
    return names;
  }
  static std::unique_ptr<RunTimes> NewRunTimes(DB& db, Settings& s) {
    // The time switch goes through WithSiteWideSummaries here and in RefreshTimes alike, so that
    // the tally and the stored summaries follow one decision.
    return std::make_unique<RunTimes>(&db, RunTimes::Summaries{WithSiteWideSummaries(s.ReportMask).Time != 0,
                                                               s.ReportMask.Browser != 0, s.ReportMask.Platform != 0});
  }
  // The hours and days of the week of every period in one walk of the views.
  static void RefreshTimes(DB& db, Settings& s, const std::vector<const char*>& categories) {
    WebFilter filter;
    filter.Clear();
    db.RefreshTimesAndDays(categories.data(), categories.size(), &filter, 1,
                           WithSiteWideSummaries(s.ReportMask).Time != 0);
  }
  static void Refresh(DB& db, Settings& s, const RunTimes* run, const char* category, Totals& totals) {
    // Tallied as the visits closed, when the run kept them.
    long browsers, platforms;
    // The two counts are uninitialised and may be read only after bRowCounts has answered true;
    // with no run, or when it answers false, the queries below count the rows instead. Either way
    // a total whose switch is off keeps its value.
    if (run && run->bRowCounts(category, browsers, platforms)) {
      if (s.ReportMask.Browser) totals.Browsers = browsers;
      if (s.ReportMask.Platform) totals.Platforms = platforms;
      return;
    }
    WebFilter filter;
    filter.Clear();
    if (s.ReportMask.Browser) {
      // The result is owned here and freed at the end of the block, once its rows are counted.
      std::unique_ptr<DBWebResult> r(db.pGetFilteredBrowsers(0, category, &filter, kSortByVisits, 1, 1));
      totals.Browsers = r->lCountRows(category);
    }
    if (s.ReportMask.Platform) {
      std::unique_ptr<DBWebResult> r(db.pGetFilteredPlatforms(0, category, &filter, kSortByVisits, 1, 1));
      totals.Platforms = r->lCountRows(category);
    }
  }
};

}  // namespace ingest
