/*
 * Turns a seed into a time-ordered stream of proxy requests and applies each one twice, to the
 * database and to an in-memory model. RunBatch builds and sorts the requests, then Write carries
 * each through ids, session, view, traffic and category, with Close ending idle sessions in
 * between and WriteTotals counting at the end. Ids and open sessions are compared as they are
 * handed out, and differences collect in mismatches. The Diff functions serve later comparisons of
 * stored records with the model. Clients, the random state and the model carry over between
 * batches, so both sides must see the same calls in the same order.
 */
#include "proxytraffic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "proxy/proxydb.h"
#include "categorymodel.h"
#include "fielddiff.h"
#include "schedule.h"
#include "util/helpers.h"
#include "webtraffic.h"

namespace proxygen {

using webgen::CategoryOf;
using webgen::DayOfWeek;

// The key widths of the proxy's id tables, in Table order.
static const int kWidths[kTableCount] = {120, 200, 250, 64, 120, 20, 75, 120, 50, 120, 120};

// Puts day and second on one scale, so a gap over midnight is a plain subtraction: day 10 at 86390
// and day 11 at 20 are 30 seconds apart.
static long Moment(long date, long time) { return date * 86400 + time; }

// ---------------------------------------------------------------- model

Model::Model() {
  // Width and table are matched by position alone, so a new Table entry needs its width at the
  // same place in kWidths.
  for (int t = 0; t < kTableCount; ++t) books[t] = trafficmodel::IdTableModel(kWidths[t]);
}

// Touches only sessions and views. An open entry that names the session stays behind, so the
// caller has to erase or overwrite it.
void Model::DropSession(long id) {
  trafficmodel::DropWithViews(sessions, views, &ModelSession::views, id);
}

std::multiset<long> Model::SessionsFirstIn(const std::string& category) const {
  return trafficmodel::IdsIn(sessions, category, &ModelSession::firstCategory);
}

// Selects on lastCategory, which Write leaves empty while a session is still in the category it
// began in, so such a session is found through SessionsFirstIn instead.
std::multiset<long> Model::SessionsLastIn(const std::string& category) const {
  return trafficmodel::IdsEndingIn(sessions, category, &ModelSession::lastCategory);
}

std::multiset<long> Model::ViewsOf(const std::string& category) const {
  return trafficmodel::IdsIn(views, category, &ModelView::category);
}

std::multiset<long> Model::ErrorsOf(const std::string& category) const {
  return trafficmodel::IdsIn(errors, category, &ModelError::category);
}

// ---------------------------------------------------------------- comparisons

std::string DiffSession(const Model& m, const ModelSession& s, const DBProxySession& r, bool resolved) {
  trafficmodel::FieldDiff d;
  trafficmodel::DiffVisitFields(d, s, s.views, r, kProxyVisitRecord);
  d.Num("categorized", s.categorized, r.Categorized);
  // The four arrays below run in parallel: position i must mean the same field in each. Entry and
  // exit pages share the page tables, which is why kPage and kPageBreakdown appear twice.
  const long ids[] = {s.host, s.user, s.department, s.browser, s.platform, s.browserBreakdown,
                      s.entryPage, s.entryPageBreakdown, s.exitPage, s.exitPageBreakdown};
  const long got[] = {r.HostID, r.UserID, r.DepartmentID, r.BrowserID, r.PlatformID,
                      r.BrowserBreakdownID, r.EntryPageID, r.EntryPageBreakdownID, r.ExitPageID,
                      r.ExitPageBreakdownID};
  const Table tables[] = {kHost, kUser, kDepartment, kBrowser, kPlatform, kBrowserBreakdown,
                          kPage, kPageBreakdown, kPage, kPageBreakdown};
  const char* texts[] = {r.Host, r.User, r.Department, r.Browser, r.Platform, r.BrowserBreakdown,
                         r.EntryPage, r.EntryPageBreakdown, r.ExitPage, r.ExitPageBreakdown};
  for (int i = 0; i < 10; ++i) {
    d.Num("id field", ids[i], got[i]);
    // The expected text is looked up by the model's id, not the record's, so a wrong id and a
    // wrong text each show up on their own.
    if (resolved) d.Text("text", m.books[tables[i]].Text(ids[i]), texts[i]);
  }
  return d.out;
}

std::string DiffView(const Model& m, const ModelView& v, const DBProxyView& r, bool resolved) {
  trafficmodel::FieldDiff d;
  trafficmodel::DiffViewFields(d, v, v.session, r, kProxyVisitRecord);
  d.Num("siteCategory", v.siteCategory, r._SiteCategory);
  const long ids[] = {v.page, v.pageBreakdown, v.site, v.domain, v.keywords};
  const long got[] = {r.PageID, r.PageBreakdownID, r.SiteID, r.DomainID, r.KeywordsID};
  const Table tables[] = {kPage, kPageBreakdown, kSite, kDomain, kKeywords};
  const char* texts[] = {r.Page, r.PageBreakdown, r.Site, r.Domain, r.Keywords};
  // The bound must equal the length of the four parallel arrays above; a field added to them is
  // not compared until this is raised.
  for (int i = 0; i < 5; ++i) {
    d.Num("id field", ids[i], got[i]);
    if (resolved) d.Text("text", m.books[tables[i]].Text(ids[i]), texts[i]);
  }
  return d.out;
}

std::string DiffError(const Model& m, const ModelError& e, const DBProxyError& r, bool resolved) {
  trafficmodel::FieldDiff d;
  d.Num("id", e.id, r.ErrorID);
  d.Num("status", e.status, r.Status);
  d.Num("date", e.date, r.Date);
  d.Num("time", e.time, r.Time);
  d.Num("dow", e.dow, r.DayOfWeek);
  d.Text("category", e.category, r.Category);
  // MaybeError sets no domain, so for generated errors the expected domain id is the default 0.
  const long ids[] = {e.host, e.browserBreakdown, e.browser, e.platform, e.page, e.pageBreakdown,
                      e.site, e.domain, e.keywords};
  const long got[] = {r.HostID, r.BrowserBreakdownID, r.BrowserID, r.PlatformID, r.PageID,
                      r.PageBreakdownID, r.SiteID, r.DomainID, r.KeywordsID};
  const Table tables[] = {kHost, kBrowserBreakdown, kBrowser, kPlatform, kPage, kPageBreakdown,
                          kSite, kDomain, kKeywords};
  const char* texts[] = {r.Host, r.BrowserBreakdown, r.Browser, r.Platform, r.Page, r.PageBreakdown,
                         r.Site, r.Domain, r.Keywords};
  for (int i = 0; i < 9; ++i) {
    d.Num("id field", ids[i], got[i]);
    if (resolved) d.Text("text", m.books[tables[i]].Text(ids[i]), texts[i]);
  }
  return d.out;
}

// ---------------------------------------------------------------- generator

Generator::Generator(uint32_t seed) : rng_(seed) {
  for (int i = 0; i < 12; ++i) sites_.push_back("www.site" + std::to_string(i) + ".example");
  sites_.push_back(std::string(140, 's') + ".example");  // longer than the site key
  // Twenty pages fall into four directories (item0, item4 and item8 are all in /dir0), so many
  // pages share one breakdown.
  for (int i = 0; i < 20; ++i) pages_.push_back("/dir" + std::to_string(i % 4) + "/item" + std::to_string(i));
  pages_.push_back("/");
  pages_.push_back("/ ");  // the same page: trailing blanks do not count
  pages_.push_back("/long/" + std::string(260, 'q'));  // longer than the page key
  for (int i = 0; i < 15; ++i) hosts_.push_back("ws" + std::to_string(i) + ".lan.example");
  // At 130 characters this exceeds the host width of 120. The long browser (70 against 64),
  // platform, user (80 against 75) and keywords (125 against 120) below test their widths the same
  // way.
  hosts_.push_back(std::string(130, 'h'));
  browsers_ = {"Mozilla/4.0 (compatible; MSIE 6.0)", "Mozilla/5.0 (X11)", "Wget/1.8",
               std::string(70, 'B')};
  platforms_ = {"Windows NT", "Linux", "a platform name longer than twenty"};
  // Repeated empty strings weight the draw: two picks in six have no user, and three in five of
  // the keywords below are empty. One user begins with ExcludedPrefix, so its sessions get dropped
  // once they close.
  users_ = {"", "", "alice", "bob", "excluded-proxycheck", std::string(80, 'u')};
  keywords_ = {"", "", "", "proxy cache", std::string(125, 'k')};
}

// The pool must not be empty, since size() - 1 would wrap around. Each call advances rng_, so
// adding or moving a draw changes everything generated after it for the same seed.
std::string Generator::Pick(const std::vector<std::string>& pool) {
  return pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(rng_)];
}

// Keeps the first 50 differences and lets the run go on. One wrong id tends to cause many later
// ones, so the earliest entries tell the most.
void Generator::Expect(bool ok, const std::string& what) {
  if (!ok && mismatches.size() < 50) mismatches.push_back(what);
}

Generator::Client Generator::MakeClient() {
  Client c;
  int n = static_cast<int>(clients_.size());
  // The index n is taken before the client is added. Past 250 clients a further part keeps the
  // text unique: client 0 ends in .1 and client 250 in .1.1. It serves as a key, not as a real
  // address.
  c.ip = "192.0.2." + std::to_string(n % 250 + 1) + (n >= 250 ? "." + std::to_string(n / 250) : "");
  // About a third of the clients keep their address as host; RunBatch records no hostname for
  // those.
  c.host = (rng_() % 3 == 0) ? c.ip : Pick(hosts_);
  c.browser = Pick(browsers_);
  c.browserBreakdown = c.browser.substr(0, 10) + "/" + std::to_string(rng_() % 3);
  c.platform = Pick(platforms_);
  c.user = Pick(users_);
  c.department = (rng_() % 2) ? "" : "floor" + std::to_string(rng_() % 3);
  return c;
}

// Asks the model and the database for the same text on each call, so both see new texts in the
// same order. The model's id is returned even when they disagree, which keeps a wrong database
// answer out of the expected records.
long Generator::DbId(ProxyDB& db, Model& model, Table t, const std::string& text) {
  long expected = model.books[t].Id(text);
  const char* s = text.c_str();
  long got = 0;
  switch (t) {
    case kHost: got = db.lGetHostID(s); break;
    case kPage: got = db.lGetPageID(s); break;
    case kPageBreakdown: got = db.lGetPageBreakdownID(s); break;
    case kBrowser: got = db.lGetBrowserID(s); break;
    case kBrowserBreakdown: got = db.lGetBrowserBreakdownID(s); break;
    case kPlatform: got = db.lGetPlatformID(s); break;
    case kUser: got = db.lGetUserID(s); break;
    case kDepartment: got = db.lGetDepartmentID(s); break;
    case kDomain: got = db.lGetDomainID(s); break;
    case kSite: got = db.lGetSiteID(s); break;
    case kKeywords: got = db.lGetKeywordsID(s); break;
    default: break;
  }
  Expect(got == expected, "table " + std::to_string(t) + " '" + text.substr(0, 30) + "': model " +
                              std::to_string(expected) + " db " + std::to_string(got));
  return expected;
}

// The database gets this prefix pattern, while the model applies the same prefix test itself when
// Write starts a session. The two have to agree or dropped sessions will differ.
static udtOptionPair Excluded() {
  udtOptionPair p{};
  p.type = MatchModeStartsWith;
  std::snprintf(p.text, sizeof p.text, "%s", Generator::ExcludedPrefix());
  return p;
}

void Generator::Close(ProxyDB& db, Model& model, long date, long time) {
  udtOptionPair pattern = Excluded();
  db.CloseOpenSessions(date, time, kThreshold, 1, &pattern);
  for (auto it = model.open.begin(); it != model.open.end();) {
    // The comparison is strict, matching the test in Write: a client last seen at second 1000 is
    // still open at 2800 and closed at 2801.
    if (Moment(it->second.date, it->second.time) + kThreshold < Moment(date, time)) {
      auto s = model.sessions.find(it->second.session);
      // An excluded session stays in the model with its views until it closes, and only then
      // disappears.
      if (s != model.sessions.end() && s->second.excluded) model.DropSession(it->second.session);
      it = model.open.erase(it);
    } else {
      ++it;
    }
  }
}

static void Fill(const ModelSession& s, DBProxySession* r) {
  // Zeroing first leaves the resolved texts, such as Host and Browser, empty. Only ids, numbers
  // and the two categories are filled in.
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->SessionID = s.id;
  r->Views = static_cast<long>(s.views.size());
  // -1 stands for no view, as it does for the previous view of a session's first one.
  r->LastViewID = s.views.empty() ? -1 : s.views.back();
  r->FirstViewDate = s.firstDate, r->FirstViewTime = s.firstTime, r->FirstViewDOW = s.firstDow;
  std::snprintf(r->FirstViewCategory, sizeof r->FirstViewCategory, "%s", s.firstCategory.c_str());
  r->LastViewDate = s.lastDate, r->LastViewTime = s.lastTime, r->LastViewDOW = s.lastDow;
  std::snprintf(r->LastViewCategory, sizeof r->LastViewCategory, "%s", s.lastCategory.c_str());
  r->Duration = s.duration, r->Categorized = s.categorized;
  r->HostID = s.host, r->UserID = s.user, r->DepartmentID = s.department;
  r->BrowserID = s.browser, r->PlatformID = s.platform, r->BrowserBreakdownID = s.browserBreakdown;
  r->EntryPageID = s.entryPage, r->EntryPageBreakdownID = s.entryPageBreakdown;
  r->ExitPageID = s.exitPage, r->ExitPageBreakdownID = s.exitPageBreakdown;
}

void Generator::Write(ProxyDB& db, Model& model, const Request& req) {
  // Undoes Moment: 864030 becomes day 10, second 30.
  const long date = req.moment / 86400, time = req.moment % 86400;
  const std::string cat = CategoryOf(date);
  const Client& c = clients_[static_cast<size_t>(req.client)];
  long hostID = DbId(db, model, kHost, c.host);
  long agentID = DbId(db, model, kBrowser, c.browser);
  // The search starts at 1 to pass the leading slash: "/dir2/item6" gives "/dir2". With no second
  // slash, as in "/", the whole page is its own breakdown.
  std::string breakdown = req.page.substr(0, req.page.find('/', 1));
  long pageID = DbId(db, model, kPage, req.page);
  long pageBrID = DbId(db, model, kPageBreakdown, breakdown);
  long siteID = DbId(db, model, kSite, req.site);
  size_t dot = req.site.rfind('.');
  long domainID = DbId(db, model, kDomain, dot == std::string::npos ? "" : req.site.substr(dot + 1));
  long keywordsID = DbId(db, model, kKeywords, req.keywords);

  // A session belongs to a host and browser pair, not to a generated client. Two clients that drew
  // the same pair therefore share one open session.
  const auto client = std::make_pair(hostID, agentID);
  auto open = model.open.find(client);
  long dbOpen = db.lGetOpenSession(hostID, agentID);
  Expect(dbOpen == (open == model.open.end() ? -1 : open->second.session),
         "open session of client " + std::to_string(hostID) + "/" + std::to_string(agentID));

  ModelSession s;
  // An open entry alone is not enough. Close runs at most every 300 seconds of traffic, so an
  // entry silent for longer than kThreshold can still be here, and its client must start a new
  // session.
  bool continues = open != model.open.end() && model.sessions.count(open->second.session) &&
                   req.moment - Moment(open->second.date, open->second.time) <= kThreshold;
  if (continues) {
    s = model.sessions[open->second.session];
  } else {
    // User, department, platform, breakdown and entry page are settled once, when the session
    // starts. Their ids are asked for only in this branch, so later requests leave those tables
    // alone.
    s.id = ++model.lastSessionID;
    Expect(db.lGetNextSessionID() == s.id, "session id " + std::to_string(s.id));
    s.firstDate = date, s.firstTime = time, s.firstDow = DayOfWeek(date), s.firstCategory = cat;
    s.host = hostID, s.browser = agentID;
    s.user = DbId(db, model, kUser, c.user);
    s.department = DbId(db, model, kDepartment, c.department);
    s.platform = DbId(db, model, kPlatform, c.platform);
    s.browserBreakdown = DbId(db, model, kBrowserBreakdown, c.browserBreakdown);
    s.entryPage = pageID, s.entryPageBreakdown = pageBrID;
    s.categorized = static_cast<long>(rng_() % 2);
    s.excluded = c.user.rfind(ExcludedPrefix(), 0) == 0;
  }

  ModelView v;
  v.id = ++model.lastViewID;
  Expect(db.lGetNextViewID() == v.id, "view id " + std::to_string(v.id));
  v.session = s.id, v.date = date, v.time = time, v.dow = DayOfWeek(date), v.category = cat;
  // Has to be read before this view is appended to s.views below, or the view would name itself as
  // its predecessor.
  v.prev = s.views.empty() ? -1 : s.views.back();
  v.siteCategory = static_cast<long>(rng_() % 4);
  v.page = pageID, v.pageBreakdown = pageBrID, v.site = siteID, v.domain = domainID, v.keywords = keywordsID;
  DBProxyView vr{};
  vr.ViewID = v.id, vr.SessionID = v.session, vr.Date = date, vr.Time = time, vr.DayOfWeek = v.dow;
  std::snprintf(vr.Category, sizeof vr.Category, "%s", cat.c_str());
  vr.PrevViewID = v.prev, vr._SiteCategory = v.siteCategory, vr.PageID = pageID;
  vr.PageBreakdownID = pageBrID, vr.SiteID = siteID, vr.DomainID = domainID, vr.KeywordsID = keywordsID;
  db.SetView(&vr);
  model.views[v.id] = v;

  s.views.push_back(v.id);
  s.lastDate = date, s.lastTime = time, s.lastDow = DayOfWeek(date);
  s.lastCategory = cat == s.firstCategory ? "" : cat;
  s.exitPage = pageID, s.exitPageBreakdown = pageBrID;
  // Counts from the first request to the latest, so a session with one view has duration 0.
  s.duration = Moment(s.lastDate, s.lastTime) - Moment(s.firstDate, s.firstTime);
  DBProxySession sr;
  Fill(s, &sr);
  db.SetSession(&sr);
  // s is a copy even for a continued session, so without this assignment the new view and the
  // moved end would be lost.
  model.sessions[s.id] = s;

  udtOptionPair pattern = Excluded();
  db.SetOpenSession(hostID, agentID, s.id, date, time, 1, &pattern);
  // When a new session takes over the client's entry, the old one counts as closed, and an
  // excluded one is dropped just as in Close. This must come before the assignment below, which
  // overwrites the entry that open points to.
  if (open != model.open.end() && open->second.session != s.id) {
    auto old = model.sessions.find(open->second.session);
    if (old != model.sessions.end() && old->second.excluded) model.DropSession(open->second.session);
  }
  model.open[client] = OpenEntry{s.id, date, time};

  // Only the first request of a session in a batch marks it dirty. The adjustment is the number of
  // views it had before the batch: 7 for a session that already held 7, 0 for one begun now.
  if (batchDirty_.insert(s.id).second) {
    auto before = viewsBefore_.find(s.id);
    long adjustment = before == viewsBefore_.end() ? 0 : before->second;
    int hasUser = s.user != 0;
    Expect(db.SetDirtySession(s.id, adjustment, hasUser) == 0, "dirty session " + std::to_string(s.id));
    model.dirtySessions[s.id] = {adjustment, hasUser};
  }

  ModelTraffic& t = model.traffic[date];
  long bytes = 300 + static_cast<long>(rng_() % 400000);
  bool cached = rng_() % 3 == 0;
  t.hits += 1;
  t.bytes += bytes;
  // Carries whole megabytes over so that bytes stays below 1048576: 1000000 + 300000 becomes 1 MB
  // and 251424 bytes. The record written below holds the day's running totals, not this request's
  // share.
  t.mb += t.bytes / 1048576, t.bytes %= 1048576;
  if (cached) {
    t.cacheHits += 1;
    t.cacheBytes += bytes;
    t.cacheMB += t.cacheBytes / 1048576, t.cacheBytes %= 1048576;
  }
  DBProxyTraffic tr{};
  tr.Date = date, tr.Hits = t.hits, tr.MB = t.mb, tr.Bytes = t.bytes;
  tr.CacheHits = t.cacheHits, tr.CacheMB = t.cacheMB, tr.CacheBytes = t.cacheBytes;
  db.SetTraffic(&tr);

  // Indexing creates a missing category with state 0, so its first request writes it and later
  // ones skip the call.
  if (model.categories[cat] != 1) {
    db.SetCategory(cat.c_str(), 1);
    model.categories[cat] = 1;
  }
  touched_.insert(cat);
  MaybeError(db, model, req, date, time);
}

void Generator::MaybeError(ProxyDB& db, Model& model, const Request& r, long date, long time) {
  // About one request in 25 also yields an error, which adds nothing to sessions, views or
  // traffic. It falls on the request's own day, so its category is already in touched_.
  if (rng_() % 25 != 0) return;
  const Client& c = clients_[static_cast<size_t>(r.client)];
  ModelError e;
  e.id = ++model.lastErrorID;
  Expect(db.lGetNextErrorID() == e.id, "error id " + std::to_string(e.id));
  e.status = (rng_() % 2) ? 407 : 504;
  e.date = date, e.time = time, e.dow = DayOfWeek(date), e.category = CategoryOf(date);
  e.host = DbId(db, model, kHost, c.host);
  e.browser = DbId(db, model, kBrowser, c.browser);
  e.browserBreakdown = DbId(db, model, kBrowserBreakdown, c.browserBreakdown);
  e.platform = DbId(db, model, kPlatform, c.platform);
  // These pages are not in pages_, so they enter the page tables through errors alone.
  e.page = DbId(db, model, kPage, "/gone/" + std::to_string(rng_() % 5));
  e.pageBreakdown = DbId(db, model, kPageBreakdown, "/gone");
  e.site = DbId(db, model, kSite, r.site);
  e.keywords = DbId(db, model, kKeywords, r.keywords);
  DBProxyError er{};
  er.ErrorID = e.id, er.Status = e.status, er.Date = date, er.Time = time, er.DayOfWeek = e.dow;
  std::snprintf(er.Category, sizeof er.Category, "%s", e.category.c_str());
  er.HostID = e.host, er.BrowserID = e.browser, er.BrowserBreakdownID = e.browserBreakdown;
  er.PlatformID = e.platform, er.PageID = e.page, er.PageBreakdownID = e.pageBreakdown;
  er.SiteID = e.site, er.KeywordsID = e.keywords;
  db.SetError(&er);
  model.errors[e.id] = e;
  // Follows SetError, so the record is written before its id is marked dirty.
  Expect(db.SetDirtyError(e.id) == 0, "dirty error " + std::to_string(e.id));
  model.dirtyErrors.insert(e.id);
}

// The engine's totals of the categories it touched: counts taken from the
// records as they stand at the end of the run.
void Generator::WriteTotals(ProxyDB& db, Model& model) {
  // Counts afresh from the model rather than adding up during the run, because a dropped excluded
  // session takes its views out of the counts. It must therefore run after the last Write.
  for (const std::string& cat : touched_) {
    ModelTotals m;
    m.sessions = static_cast<long>(model.SessionsFirstIn(cat).size());
    m.views = static_cast<long>(model.ViewsOf(cat).size());
    m.errors = static_cast<long>(model.ErrorsOf(cat).size());
    long bytes = 0, cacheBytes = 0;
    for (const auto& [date, tr] : model.traffic) {
      if (CategoryOf(date) != cat) continue;
      m.hits += tr.hits, m.cacheHits += tr.cacheHits;
      // Days are summed in bytes and split afterwards, so that remainders carry: two days of 1 MB
      // and 600000 bytes make 3 MB and 151424 bytes, not 2 MB and 1200000.
      bytes += tr.mb * 1048576 + tr.bytes;
      cacheBytes += tr.cacheMB * 1048576 + tr.cacheBytes;
    }
    m.mb = bytes / 1048576, m.bytes = bytes % 1048576;
    m.cacheMB = cacheBytes / 1048576, m.cacheBytes = cacheBytes % 1048576;
    model.totals[cat] = m;
    DBProxyTotalResult t;
    std::snprintf(t.Category, sizeof t.Category, "%s", cat.c_str());
    t.Sessions = m.sessions, t.Views = m.views, t.Errors = m.errors, t.Hits = m.hits;
    t.MB = m.mb, t.Bytes = m.bytes, t.CacheHits = m.cacheHits, t.CacheMB = m.cacheMB;
    t.CacheBytes = m.cacheBytes;
    db.SetTotals(&t);
  }
}

void Generator::RunBatch(ProxyDB& db, Model& model, const BatchSpec& spec) {
  // These sets describe one batch and start empty each time. clients_, steady_ and rng_ are kept,
  // which lets a later batch bring back earlier clients and continue their sessions.
  batchDirty_.clear();
  touched_.clear();
  viewsBefore_.clear();
  model.dirtySessions.clear();
  model.dirtyErrors.clear();
  // Must be taken before the first Write, since the dirty adjustments depend on the counts as the
  // batch found them.
  for (const auto& [id, s] : model.sessions) viewsBefore_[id] = static_cast<long>(s.views.size());

  std::vector<Request> requests;
  const long from = spec.startDay * 86400L;
  auto at = [&](long seconds, int client) {
    std::string site = client == steady_ ? sites_[0] : Pick(sites_);
    requests.push_back({from + seconds, client, Pick(pages_), site, client == steady_ ? "" : Pick(keywords_)});
  };
  // A client that never pauses long: one session across every run and month.
  if (steady_ < 0) {
    // The client is remembered by index because clients_ keeps growing, and a pointer into it
    // could dangle. Its user is overwritten so that it can never match the excluded prefix.
    clients_.push_back(MakeClient());
    clients_.back().user = "steady";
    steady_ = static_cast<int>(clients_.size()) - 1;
  }
  trafficmodel::ScheduleSteady(spec.startDay, spec.days, 1500, steady_, at);
  // Now and then a client seen before: the same host and agent, a new session.
  auto choose = [&]() {
    if (!clients_.empty() && rng_() % 5 == 0) {
      int idx = static_cast<int>(rng_() % clients_.size());
      // The steady client has its own schedule, so drawing it here gives -1 instead of its index.
      return idx == steady_ ? -1 : idx;
    }
    clients_.push_back(MakeClient());
    return static_cast<int>(clients_.size()) - 1;
  };
  const trafficmodel::ScheduleShape shape = {10, 5, 600, 8, 60, 2000, 100};
  trafficmodel::ScheduleDays(rng_, spec.days, spec.clientsPerDay, kThreshold, shape, choose, at);
  // Requests are added client by client, but Write measures silence between successive requests
  // and needs them in time order. A stable sort keeps those of the same second in the order
  // generated, so a seed repeats the same run.
  std::stable_sort(requests.begin(), requests.end(),
                   [](const Request& a, const Request& b) { return a.moment < b.moment; });

  std::set<int> named;
  long lastClose = -1;
  for (const Request& r : requests) {
    // lastClose starts at -1, so each batch begins by closing sessions left idle by the one
    // before.
    if (lastClose < 0 || r.moment - lastClose >= 300) {
      Close(db, model, r.moment / 86400, r.moment % 86400);
      lastClose = r.moment;
    }
    Write(db, model, r);
    const Client& c = clients_[static_cast<size_t>(r.client)];
    // named is local to the batch, so a client's hostname is written once per batch, at its first
    // request.
    if (c.host != c.ip && named.insert(r.client).second) {
      db.SetHostname(c.ip.c_str(), c.host.c_str());
      // The model expects the name cut to 120 characters, which shortens the 130-character host.
      model.hostnames[c.ip] = c.host.substr(0, 120);
    }
  }
  WriteTotals(db, model);
}

}  // namespace proxygen
