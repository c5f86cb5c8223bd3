// The filtered queries of the proxy database against an independent tally
// of the proxy generator's model: every row is worked out here from the
// model's sessions, views and errors (plain maps, own matching), never from
// the database. The database is made in two engine runs; after the first
// the stored summaries are built in full, after the second they are
// refreshed from the dirty sets, which must give what a full tally of the
// same data gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cgi/cgi.h"
#include "proxy/proxydb.h"
#include "proxy/proxyfilter.h"
#include "proxy/proxyresult.h"
#include "support/proxytraffic.h"
#include "support/queryoracle.h"
#include "support/storeenv.h"
#include "support/tempdir.h"
#include "support/webtraffic.h"

using proxygen::Model;
using proxygen::ModelError;
using proxygen::ModelSession;
using proxygen::ModelView;

namespace {

// ---------------------------------------------------------------- oracle

// Sessions count as the oracle row's visits.
using Row = vtest::OracleRow;
using Key = std::pair<long, long>;
using Rows = vtest::OracleRows<Key>;
using vtest::Contains;
using vtest::Later;
using vtest::Seconds;

// The tests compare this text with "", so an empty string stands for agreement and anything else
// appears in the failure message.
std::string Diff(const Rows& want, const Rows& got) { return vtest::DiffRows(want, got); }

// A filter as the oracle understands it, and the request that makes it.
struct Spec {
  // The request is what FilterOf parses for the database, and the fields below restate it for the
  // oracle, so the two must be changed together.
  std::string name, request;
  std::string page;  // page element, Contains
  // Turns the page test round: ViewPasses rejects a view when its containment result equals this
  // flag.
  bool pageExclude = false;
  std::string host;  // host element, Contains
  // Hours count from 1, as seconds / 3600 + 1, so 10 covers the seconds 32400 to 35999.
  std::set<long> hours;
  // Page and hour can differ from view to view, so such a filter must look at a session's views.
  // The host belongs to the session and can be settled without them.
  bool NeedsViews() const { return !page.empty() || !hours.empty(); }
};

// The tests index this array: 0 must stay the empty filter, 1 and 2 the including and excluding
// pair for the same page text, and 3 the host filter. Add new entries at the end.
const Spec kSpecs[] = {
    {"none", "", "", false, "", {}},
    {"page", "page_0=%2Fdir1&_page_0=0&_pagetype_0=3", "/dir1", false, "", {}},
    {"notpage", "page_0=%2Fdir1&_page_0=1&_pagetype_0=3", "/dir1", true, "", {}},
    {"host", "host_0=ws1&_host_0=0&_hosttype_0=3", "", false, "ws1", {}},
    {"hours", "time_0=10&time_1=11&time_2=15&time_3=20", "", false, "", {10, 11, 15, 20}},
};

// The records an oracle tallies.
struct Data {
  // Only used to turn ids into text; the records come from the maps below. Those are copies, so
  // that Summarised can add dropped sessions without touching the model.
  const Model* m;
  std::map<long, ModelSession> sessions;
  std::map<long, ModelView> views;
  std::map<long, ModelError> errors;
  std::string Text(proxygen::Table t, long id) const { return m->books[t].Text(id); }
};

using vtest::IsFull;

// Judges a session by its own first view: with hours {10, 11}, a session that begins at 36000
// seconds is in hour 11 and passes. A page filter is not looked at here; callers test that on the
// views.
bool SessionPasses(const Data& d, const ModelSession& s, const Spec& f) {
  if (!f.hours.empty() && !f.hours.count(s.firstTime / 3600 + 1)) return false;
  return f.host.empty() || Contains(d.Text(proxygen::kHost, s.host), f.host);
}

// Takes the hour and page from the view but the host from its session, so s must be the session
// that v belongs to. With "/dir1" excluded, a page containing it compares true with true and is
// rejected.
bool ViewPasses(const Data& d, const ModelView& v, const ModelSession& s, const Spec& f) {
  if (!f.hours.empty() && !f.hours.count(v.time / 3600 + 1)) return false;
  if (!f.page.empty() && Contains(d.Text(proxygen::kPage, v.page), f.page) == f.pageExclude) return false;
  return f.host.empty() || Contains(d.Text(proxygen::kHost, s.host), f.host);
}

// Keeps the order of s.views, which OraclePages needs to find the next view. The pointers lead
// into d.views, so d must outlive them. Since at() throws on an unknown id, a Data has to hold the
// views of each of its sessions.
std::vector<const ModelView*> ViewsIn(const Data& d, const ModelSession& s, const std::string& c) {
  std::vector<const ModelView*> out;
  for (long id : s.views) {
    const ModelView& v = d.views.at(id);
    if (IsFull(c) || v.category == c) out.push_back(&v);
  }
  return out;
}

long SessionSeconds(const ModelSession& s) { return Seconds(s.firstDate, s.firstTime, s.lastDate, s.lastTime); }

// A visit is dated by the session's first view, not its last, so a long session does not move the
// last visit forward.
void TallySession(Row& r, const ModelSession& s) {
  ++r.visits;
  Later(r.lastVisitDate, r.lastVisitTime, s.firstDate, s.firstTime);
}
void TallyView(Row& r, const ModelView& v) {
  ++r.views;
  Later(r.lastViewDate, r.lastViewTime, v.date, v.time);
}

// Sessions per session key: the views of the category that pass, and the
// session itself when it begins there.
Rows OracleSessionKey(const Data& d, const std::string& c, const Spec& f, long ModelSession::*key, bool users,
                      bool seconds) {
  // A session that began in January and went on into February gives February its views and, where
  // asked for, its length, but no visit. Each visit is thereby counted in a single month.
  Rows rows;
  for (const auto& [id, s] : d.sessions) {
    // User 0 means the session has no user, and the user query has no row for it.
    if (users && s.user == 0) continue;
    if (!SessionPasses(d, s, f)) continue;
    bool first = IsFull(c) || s.firstCategory == c;
    // Works on a copy of the row, because rows[...] would leave an empty row behind for a session
    // without a passing view. The copy is stored only after a match.
    Row r = rows.count({s.*key, 0}) ? rows[{s.*key, 0}] : Row{};
    bool matched = false;
    for (const ModelView* v : ViewsIn(d, s, c)) {
      if (!ViewPasses(d, *v, s, f)) continue;
      matched = true;
      TallyView(r, *v);
    }
    if (!matched) continue;
    if (first) TallySession(r, s);
    // Adds the length of the whole session, even if just some of its views pass or lie in the
    // category.
    if (seconds) r.extra += SessionSeconds(s);
    rows[{s.*key, 0}] = r;
  }
  return rows;
}

// Sessions per view id: every passing view, each session once per id.
Rows OracleViewKey(const Data& d, const std::string& c, const Spec& f, long ModelView::*key, bool skipZero) {
  // Unlike the session keys, a visit here does not depend on where the session began. Three views
  // of id 5 and one of id 7 in one session give id 5 three views and one visit, and id 7 one view
  // and one visit.
  Rows rows;
  for (const auto& [id, s] : d.sessions) {
    std::set<long> seen;
    for (const ModelView* v : ViewsIn(d, s, c)) {
      // Id 0 is dropped for keywords only; domains and sites keep it as a row of its own.
      if (skipZero && v->*key == 0) continue;
      if (!ViewPasses(d, *v, s, f)) continue;
      Row& r = rows[{v->*key, 0}];
      TallyView(r, *v);
      if (seen.insert(v->*key).second) TallySession(r, s);
    }
  }
  return rows;
}

// The model's dates are already day numbers, so a date serves as its own key.
long JulianOf(long d) { return d; }

// Views per hour, day or date, and each passing session under its first view's.
Rows OracleTime(const Data& d, const std::string& c, const Spec& f, int rule) {
  // A session that starts at 35990 seconds and has another view at 36010 puts one view in hour 10
  // and one in hour 11, but its visit only in hour 10. The rule selects the key: 0 for hours, 1
  // for days of the week, otherwise dates.
  Rows rows;
  auto viewKey = [rule](const ModelView& v) { return rule == 0 ? v.time / 3600 + 1 : (rule == 1 ? v.dow : JulianOf(v.date)); };
  for (const auto& [id, s] : d.sessions) {
    bool matched = false;
    for (const ModelView* v : ViewsIn(d, s, c)) {
      if (!ViewPasses(d, *v, s, f)) continue;
      TallyView(rows[{viewKey(*v), 0}], *v);
      matched = true;
    }
    // The session must pass by itself as well. With an hours filter, one that begins in hour 9 and
    // goes on into hour 10 adds its view to row 10 but gives no visit.
    if (!matched || !(IsFull(c) || s.firstCategory == c) || !SessionPasses(d, s, f)) continue;
    long key = rule == 0 ? s.firstTime / 3600 + 1 : (rule == 1 ? s.firstDow : s.firstDate);
    Row& r = rows[{key, 0}];
    TallySession(r, s);
    // Only the hour rows carry session seconds; day and date rows leave extra at 0.
    if (rule == 0) r.extra += SessionSeconds(s);
  }
  return rows;
}

// Sessions by a field of the session, those that begin in the category.
Rows OracleFirstView(const Data& d, const std::string& c, const Spec& f, long ModelSession::*key, long ModelSession::*breakdown) {
  // Tallies visits only, so the view fields of these rows stay at 0. The key and breakdown are
  // fields of the session, which lets entry pages, exit pages and durations share this code.
  Rows rows;
  for (const auto& [id, s] : d.sessions) {
    if (!(IsFull(c) || s.firstCategory == c) || !SessionPasses(d, s, f)) continue;
    if (f.NeedsViews()) {
      bool any = false;
      // Looks at the session's views in any month, not just those of the category, so a January
      // session may qualify through a page it opened in February.
      for (long v : s.views) any = any || ViewPasses(d, d.views.at(v), s, f);
      if (!any) continue;
    }
    Row& r = rows[{s.*key, 0}];
    TallySession(r, s);
    // A flag rather than a sum: one session with a breakdown id marks the row, and later sessions
    // without one do not clear it.
    if (breakdown && s.*breakdown) r.extra2 = 1;
  }
  return rows;
}

// Pages with the seconds to the session's next passing view.
Rows OraclePages(const Data& d, const std::string& c, const Spec& f, bool breakdown) {
  // Walks each session backwards so that the view that follows in time is already known. The last
  // passing view has no successor and adds no seconds.
  Rows rows;
  for (const auto& [id, s] : d.sessions) {
    const ModelView* later = nullptr;
    auto in = ViewsIn(d, s, c);
    for (auto it = in.rbegin(); it != in.rend(); ++it) {
      const ModelView& v = **it;
      // A rejected view leaves "later" untouched, so the time runs across it: with views at 0, 60
      // and 200 seconds and the middle one filtered out, the first is given 200 seconds.
      if (!ViewPasses(d, v, s, f)) continue;
      // The breakdown has a two-part key with the page second, which ReadAll reads from Key2.
      // Otherwise the second part is 0.
      Row& r = rows[breakdown ? Key{v.pageBreakdown, v.page} : Key{v.page, 0}];
      TallyView(r, v);
      if (later) r.extra += Seconds(v.date, v.time, later->date, later->time);
      if (!breakdown && v.pageBreakdown) r.extra2 = 1;
      later = &v;
    }
  }
  return rows;
}

// One row per page and status. Errors are counted in the visits field, and the host is the error's
// own, since an error is not looked up through a session here.
Rows OracleErrors(const Data& d, const std::string& c, const Spec& f) {
  Rows rows;
  for (const auto& [id, e] : d.errors) {
    if (!(IsFull(c) || e.category == c)) continue;
    if (!f.hours.empty()) continue;  // not an error's element; not used with errors
    if (!f.page.empty() && Contains(d.Text(proxygen::kPage, e.page), f.page) == f.pageExclude) continue;
    if (!f.host.empty() && !Contains(d.Text(proxygen::kHost, e.host), f.host)) continue;
    Row& r = rows[{e.page, e.status}];
    ++r.visits;
    Later(r.lastVisitDate, r.lastVisitTime, e.date, e.time);
  }
  return rows;
}

// ---------------------------------------------------------------- reading results

Rows ReadAll(DBProxyResult* r, const char* category) {
  // Rows is a map, so the order of the walk is not compared here;
  // ARowLimitedWalkIsAPrefixOfTheSortedWalk deals with order.
  Rows rows;
  ProxyTally t;
  long key = 0;
  for (int st = r->bGetFirst(category, key, &t); st == 0; st = r->bGetNext(key, &t)) {
    // Key2 is taken only from results with more than one key, as the oracles write 0 there. The
    // values must stand in the field order of the oracle row.
    rows[{t.Key, r->KeyCount() > 1 ? t.Key2 : 0}] = {t.Sessions, t.LastSessionDate, t.LastSessionTime, t.Views,
                                                      t.LastViewDate, t.LastViewTime, t.Extra, t.Extra2};
  }
  return rows;
}

// Rows by key for results whose walk is held to a few rows.
Rows ReadKeys(DBProxyResult* r, const char* category, long from, long to) {
  // Asks for each key in turn, both ends included. A tally equal to an empty row counts as no row,
  // because the oracles make no rows for keys without data.
  Rows rows;
  for (long k = from; k <= to; ++k) {
    ProxyTally t;
    r->GetResultKey(category, k, &t);
    Row row{t.Sessions, t.LastSessionDate, t.LastSessionTime, t.Views, t.LastViewDate, t.LastViewTime, t.Extra, t.Extra2};
    if (!(row == Row{})) rows[{k, 0}] = row;
  }
  return rows;
}

// Builds the filter from request text rather than setting its fields, so the reading of the
// request elements is tested together with the queries.
std::unique_ptr<ProxyFilter> FilterOf(const Spec& f) {
  auto p = std::make_unique<ProxyFilter>();
  CZarnCGI cgi(f.request.c_str());
  p->CGILoadFilters(cgi);
  return p;
}

// ---------------------------------------------------------------- the queries

const Model* gModel = nullptr;  // the model of the fixture
// A row limit meant to lie far beyond the fixture's row counts, so that a walk is not cut short
// and can be compared whole.
constexpr long kAll = 1000000;
constexpr long kFirstDay = 2451937;  // 2001-01-27
// The second batch starts 18 days after the first day, so the bound leaves room beyond it. A date
// outside the range read would be in the oracle's rows but not in those read.
constexpr long kLastDay = kFirstDay + 40;

// One query of the database and its oracle.
struct Query {
  const char* name;
  bool stored;  // has a stored summary that the engine refreshes
  // Queries without a stored summary leave the last two arguments unnamed and ignore them, so that
  // the tests can call each entry in the same way.
  std::function<std::unique_ptr<DBProxyResult>(ProxyDB&, const char*, ProxyFilter*, int dirtyOnly, int stored)> run;
  std::function<Rows(const Data&, const std::string&, const Spec&)> oracle;
  // Either walks the result with ReadAll or asks key by key, depending on whether the walk gives
  // the complete result.
  std::function<Rows(DBProxyResult*, const char*)> read;
};

// The table that drives most of the tests. A new entry is picked up by the fixture too, which
// builds and refreshes its summary if it is marked as stored.
std::vector<Query> Queries() {
  using S = ModelSession;
  using V = ModelView;
  auto all = [](DBProxyResult* r, const char* c) { return ReadAll(r, c); };
  std::vector<Query> q;
  // The inner lambdas outlive this function inside the returned vector, so they capture member,
  // key and flags by value. Only the helper itself, which is used up before the return, may
  // capture by reference.
  auto sessionKey = [&](const char* name, auto member, long S::*key, bool users, bool seconds, bool stored) {
    q.push_back({name, stored,
                 [member](ProxyDB& db, const char* c, ProxyFilter* f, int dirty, int st) {
                   // The 1 stands where other calls pass kSortBySessions. The order has no effect
                   // on the comparison, as the rows end up in a map.
                   return (db.*member)(kAll, c, f, 1, dirty, st);
                 },
                 [key, users, seconds](const Data& d, const std::string& c, const Spec& f) {
                   return OracleSessionKey(d, c, f, key, users, seconds);
                 },
                 all});
  };
  // The flags are, in turn: leave out id 0, add up session seconds, has a stored summary. Only
  // hosts and users carry seconds in extra.
  sessionKey("hosts", &ProxyDB::pGetFilteredHosts, &S::host, false, true, true);
  sessionKey("users", &ProxyDB::pGetFilteredUsers, &S::user, true, true, true);
  sessionKey("departments", &ProxyDB::pGetFilteredDepartments, &S::department, false, false, true);
  sessionKey("browsers", &ProxyDB::pGetFilteredBrowsers, &S::browser, false, false, true);
  sessionKey("platforms", &ProxyDB::pGetFilteredPlatforms, &S::platform, false, false, true);
  q.push_back({"browserbr", false,
               [](ProxyDB& db, const char* c, ProxyFilter* f, int, int) { return db.pGetFilteredBrowserBreakdown(kAll, c, f); },
               [](const Data& d, const std::string& c, const Spec& f) {
                 return OracleSessionKey(d, c, f, &S::browserBreakdown, false, false);
               },
               all});
  auto viewKey = [&](const char* name, auto member, long V::*key, bool skipZero) {
    q.push_back({name, true,
                 [member](ProxyDB& db, const char* c, ProxyFilter* f, int dirty, int st) {
                   return (db.*member)(kAll, c, f, 2, dirty, st);
                 },
                 [key, skipZero](const Data& d, const std::string& c, const Spec& f) {
                   return OracleViewKey(d, c, f, key, skipZero);
                 },
                 all});
  };
  // Only keywords leave out id 0, as most views need not come from a search.
  viewKey("keywords", &ProxyDB::pGetFilteredKeywords, &V::keywords, true);
  viewKey("domains", &ProxyDB::pGetFilteredDomains, &V::domain, false);
  viewKey("sites", &ProxyDB::pGetFilteredSites, &V::site, false);
  // Hours run from 1 to 24; reading 0 to 25 takes in one key beyond each end, so a row put in a
  // wrong place there shows up as a difference.
  q.push_back({"times", true,
               [](ProxyDB& db, const char* c, ProxyFilter* f, int dirty, int st) { return db.pGetFilteredTimes(c, f, dirty, st); },
               [](const Data& d, const std::string& c, const Spec& f) { return OracleTime(d, c, f, 0); },
               [](DBProxyResult* r, const char* c) { return ReadKeys(r, c, 0, 25); }});
  q.push_back({"dow", true,
               [](ProxyDB& db, const char* c, ProxyFilter* f, int dirty, int st) { return db.pGetFilteredDayOfWeek(c, f, dirty, st); },
               [](const Data& d, const std::string& c, const Spec& f) { return OracleTime(d, c, f, 1); },
               [](DBProxyResult* r, const char* c) { return ReadKeys(r, c, 0, 8); }});
  q.push_back({"dates", true,
               [](ProxyDB& db, const char* c, ProxyFilter* f, int dirty, int st) { return db.pGetFilteredDates(c, f, dirty, st); },
               [](const Data& d, const std::string& c, const Spec& f) {
                 // For the whole database the query is expected to have no date rows, so the
                 // reader must find each day empty; dates are compared month by month.
                 return IsFull(c) ? Rows{} : OracleTime(d, c, f, 2);
               },
               [](DBProxyResult* r, const char* c) { return ReadKeys(r, c, kFirstDay - 5, kLastDay); }});
  q.push_back({"durations", false,
               [](ProxyDB& db, const char* c, ProxyFilter* f, int, int) { return db.pGetFilteredDurations(c, f); },
               [](const Data& d, const std::string& c, const Spec& f) { return OracleFirstView(d, c, f, &S::duration, nullptr); },
               // Read by key: the walk of an unsorted result is held to 15 rows.
               [](DBProxyResult* r, const char* c) {
                 Rows rows;
                 std::set<long> keys;
                 // Sessions can share a duration, and the set makes sure that each one is read
                 // only once.
                 for (const auto& [id, s] : gModel->sessions) keys.insert(s.duration);
                 for (long k : keys) {
                   Rows one = ReadKeys(r, c, k, k);
                   rows.insert(one.begin(), one.end());
                 }
                 return rows;
               }});
  q.push_back({"entry", true,
               [](ProxyDB& db, const char* c, ProxyFilter* f, int dirty, int st) { return db.pGetFilteredEntryPages(kAll, c, f, dirty, st); },
               [](const Data& d, const std::string& c, const Spec& f) {
                 return OracleFirstView(d, c, f, &S::entryPage, &S::entryPageBreakdown);
               },
               all});
  q.push_back({"entrybr", false,
               [](ProxyDB& db, const char* c, ProxyFilter* f, int, int) { return db.pGetFilteredEntryPageBreakdown(kAll, c, f); },
               [](const Data& d, const std::string& c, const Spec& f) { return OracleFirstView(d, c, f, &S::entryPageBreakdown, nullptr); },
               all});
  // Exit pages also go through OracleFirstView: a session that begins in January and ends in
  // February counts its exit page under January.
  q.push_back({"exit", false,
               [](ProxyDB& db, const char* c, ProxyFilter* f, int, int) { return db.pGetFilteredExitPages(kAll, c, f); },
               [](const Data& d, const std::string& c, const Spec& f) {
                 return OracleFirstView(d, c, f, &S::exitPage, &S::exitPageBreakdown);
               },
               all});
  q.push_back({"exitbr", false,
               [](ProxyDB& db, const char* c, ProxyFilter* f, int, int) { return db.pGetFilteredExitPageBreakdown(kAll, c, f); },
               [](const Data& d, const std::string& c, const Spec& f) { return OracleFirstView(d, c, f, &S::exitPageBreakdown, nullptr); },
               all});
  q.push_back({"pages", true,
               [](ProxyDB& db, const char* c, ProxyFilter* f, int dirty, int st) { return db.pGetFilteredPages(kAll, c, f, dirty, st); },
               [](const Data& d, const std::string& c, const Spec& f) { return OraclePages(d, c, f, false); },
               all});
  // The only query here whose oracle uses both parts of the key for a page: the breakdown id
  // first, then the page.
  q.push_back({"pagebr", false,
               [](ProxyDB& db, const char* c, ProxyFilter* f, int, int) { return db.pGetFilteredPageBreakdown(kAll, c, f); },
               [](const Data& d, const std::string& c, const Spec& f) { return OraclePages(d, c, f, true); },
               all});
  q.push_back({"errors", true,
               [](ProxyDB& db, const char* c, ProxyFilter* f, int dirty, int st) { return db.pGetFilteredErrors(kAll, c, f, dirty, st); },
               [](const Data& d, const std::string& c, const Spec& f) { return OracleErrors(d, c, f); },
               all});
  return q;
}

// The data starts on 27 January, so the first month holds only its last five days and sessions can
// run over into February.
const char* const kCategories[] = {"Full", "200101", "200102", "200103"};

// ---------------------------------------------------------------- fixture

class ProxyQueries : public ::testing::Test {
 protected:
  // Runs once for the whole suite, as the batches are shared by the tests, which open the database
  // with 1 as second argument instead of 0. Each block closes its database before the next one
  // opens the same directory.
  static void SetUpTestSuite() {
    dir_ = new vtest::TempDir;
    model_ = new Model;
    // The duration reader is a plain lambda outside the fixture and cannot reach the protected
    // model_, so it goes through this pointer. It must be set before any query is read.
    gModel = model_;
    before_ = new Model;
    // The fixed seed gives the same traffic on each run. One generator serves both batches, so
    // that sessions left open by the first can go on in the second.
    proxygen::Generator gen(424242);
    long start = webgen::JulianDay(2001, 1, 27);
    ProxyFilter none;
    {
      ProxyDB db(Dir().c_str(), 0, 0);
      gen.RunBatch(db, *model_, {start, 18, 14});
      // The engine's summaries of the first run, built in full.
      for (const Query& q : Queries()) {
        if (!q.stored) continue;
        // Arguments 0 and 1 ask for a full build that is stored. The result itself is dropped;
        // only the summary left in the database matters.
        for (const char* c : kCategories) q.run(db, c, &none, 0, 1);
      }
      db.DeleteDirty = 1;
    }
    *before_ = *model_;
    {
      ProxyDB db(Dir().c_str(), 0, 0);
      // The batch changes the model in place, which is why before_ has to be copied ahead of it.
      gen.RunBatch(db, *model_, {start + 18, 18, 14});
    }
    {
      // ... and refreshed from the second run's dirty sets.
      ProxyDB db(Dir().c_str(), 0, 0);
      for (const Query& q : Queries()) {
        if (!q.stored) continue;
        // The same calls with the dirty-only argument set. They must come after the second batch,
        // or there would be nothing new to take in.
        for (const char* c : kCategories) q.run(db, c, &none, 1, 1);
      }
    }
    mismatches_ = gen.mismatches;
  }
  static void TearDownTestSuite() {
    delete model_;
    delete before_;
    delete dir_;
  }
  static std::string Dir() { return dir_->path() + "/"; }

  // Copies the maps, so a caller may change what it gets; Summarised relies on this.
  static Data Current() { return {model_, model_->sessions, model_->views, model_->errors}; }
  // What the refreshed summaries hold: the sessions of today, and those
  // that the first run's summaries took before the engine dropped them.
  static Data Summarised() {
    Data d = Current();
    for (const auto& [id, s] : before_->sessions) {
      // A session found in both models keeps its present form, which may have gained views since
      // the first run. Only the dropped ones are taken from the snapshot.
      if (d.sessions.count(id)) continue;
      d.sessions[id] = s;
      // The views of a dropped session are restored with it, because ViewsIn looks up each id with
      // at() and would throw otherwise.
      for (long v : s.views) d.views[v] = before_->views.at(v);
    }
    return d;
  }

  static vtest::TempDir* dir_;
  static Model* model_;
  // The model as it stood between the two batches, needed to tell which sessions grew and which
  // were dropped.
  static Model* before_;
  // What the generator itself found to disagree while it wrote; the first test expects none, since
  // the other tests trust the model.
  static std::vector<std::string> mismatches_;
};
vtest::TempDir* ProxyQueries::dir_ = nullptr;
Model* ProxyQueries::model_ = nullptr;
Model* ProxyQueries::before_ = nullptr;
std::vector<std::string> ProxyQueries::mismatches_;

// Guards the other tests: without sessions that cross a month or stay open between the runs, they
// could pass without meeting the hard cases.
TEST_F(ProxyQueries, TheFixtureHasWhatTheQueriesMustMeet) {
  EXPECT_TRUE(mismatches_.empty());
  const Model& m = *model_;
  EXPECT_GT(m.sessions.size(), 300u);
  bool spans = false, grew = false, dropped = false;
  for (const auto& [id, s] : m.sessions) {
    spans |= !s.lastCategory.empty();
    auto b = before_->sessions.find(id);
    // Compares the view counts of a session present in both models; more views now means that the
    // second run continued it.
    grew |= b != before_->sessions.end() && b->second.views.size() < s.views.size();
  }
  for (const auto& [id, s] : before_->sessions) dropped |= !m.sessions.count(id);
  EXPECT_TRUE(spans);
  EXPECT_TRUE(grew) << "sessions open across the two runs";
  (void)dropped;
}

// Both trailing arguments are 0 here, so the rows are worked out from the records and compared
// with the present model, not with the stored summaries.
TEST_F(ProxyQueries, EveryQueryGivesTheRowsOfAnIndependentTally) {
  ProxyDB db(Dir().c_str(), 1, 0);
  Data d = Current();
  for (const Query& q : Queries()) {
    for (const Spec& f : kSpecs) {
      if (std::string(q.name) == "errors" && !f.hours.empty()) continue;
      auto filter = FilterOf(f);
      for (const char* c : kCategories) {
        // Filters on the whole database and on a month with sessions across
        // both of its ends; the empty filter on every month.
        if (&f != &kSpecs[0] && std::string(c) != "Full" && std::string(c) != "200102") continue;
        std::unique_ptr<DBProxyResult> r(q.run(db, c, filter.get(), 0, 0));
        // The message names query, filter and category, as one failing combination is otherwise
        // hard to tell from the rest of the loop.
        EXPECT_EQ(Diff(q.oracle(d, c, f), q.read(r.get(), c)), "") << q.name << " " << f.name << " " << c;
      }
    }
  }
}

TEST_F(ProxyQueries, RefreshedSummariesEqualAFullTallyOfTheSameData) {
  ProxyDB db(Dir().c_str(), 1, 0);
  // Not Current(): a summary still counts sessions that have since been dropped, so the present
  // model alone would give too few.
  Data d = Summarised();
  Spec none = kSpecs[0];
  ProxyFilter empty;
  for (const Query& q : Queries()) {
    if (!q.stored) continue;
    // One stored result is fetched for "Full" and then read for each category, so the summary must
    // hold the months alongside the whole.
    std::unique_ptr<DBProxyResult> stored(q.run(db, "Full", &empty, 1, 1));
    // Makes sure that a summary is being read; a result tallied afresh would not test the refresh.
    ASSERT_TRUE(stored->IsStored());
    for (const char* c : kCategories)
      EXPECT_EQ(Diff(q.oracle(d, c, none), q.read(stored.get(), c)), "") << q.name << " " << c;
  }
}

TEST_F(ProxyQueries, ADirtyOnlyQueryOnAReadOnlyDatabaseLeavesTheSummaryAsItIs) {
  ProxyDB db(Dir().c_str(), 1, 0);
  ProxyFilter empty;
  std::unique_ptr<DBProxyResult> times(db.pGetFilteredTimes("200102", &empty, 1, 1));
  std::unique_ptr<DBProxyResult> dow(db.pGetFilteredDayOfWeek("200102", &empty, 1, 1));
  // The four counters together being 0 shows that the query itself took in no session or view,
  // while the rows below still come from the summary.
  EXPECT_EQ(times->SessionCount + times->ViewCount + dow->SessionCount + dow->ViewCount, 0);
  Rows want = OracleTime(Summarised(), "200102", kSpecs[0], 0);
  // Without this, an empty summary and an empty oracle would agree and the comparison would prove
  // nothing.
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(Diff(want, ReadKeys(times.get(), "200102", 0, 25)), "");
  EXPECT_EQ(Diff(OracleTime(Summarised(), "200102", kSpecs[0], 1), ReadKeys(dow.get(), "200102", 0, 8)), "");
}

TEST_F(ProxyQueries, TheMonthsAddUpToFull) {
  ProxyDB db(Dir().c_str(), 1, 0);
  ProxyFilter empty;
  // Adds the three months row by row and compares visits and views with "Full". This suits only
  // queries that count a visit in one month: a session that views the same domain in January and
  // February has 1 + 1 visits by month but 1 in full.
  auto sum = [&](const std::function<std::unique_ptr<DBProxyResult>(const char*)>& run) {
    std::map<Key, std::pair<long, long>> months, full;
    for (const char* c : {"200101", "200102", "200103"}) {
      std::unique_ptr<DBProxyResult> r(run(c));
      for (const auto& [k, row] : ReadAll(r.get(), c)) {
        months[k].first += row.visits;
        months[k].second += row.views;
      }
    }
    std::unique_ptr<DBProxyResult> r(run("Full"));
    for (const auto& [k, row] : ReadAll(r.get(), "Full")) full[k] = {row.visits, row.views};
    return months == full;
  };
  EXPECT_TRUE(sum([&](const char* c) { return db.pGetFilteredHosts(kAll, c, &empty, kSortBySessions, 0, 0); }));
  EXPECT_TRUE(sum([&](const char* c) { return db.pGetFilteredEntryPages(kAll, c, &empty, 0, 0); }));
  EXPECT_TRUE(sum([&](const char* c) { return db.pGetFilteredErrors(kAll, c, &empty, 0, 0); }));
  EXPECT_TRUE(sum([&](const char* c) { return db.pGetFilteredPages(kAll, c, &empty, 0, 0); }));
}

TEST_F(ProxyQueries, IncludingAndExcludingTheSamePagesAddUpToTheUnfilteredViews) {
  ProxyDB db(Dir().c_str(), 1, 0);
  auto in = FilterOf(kSpecs[1]), out = FilterOf(kSpecs[2]);
  ProxyFilter empty;
  for (const char* c : {"Full", "200102"}) {
    std::unique_ptr<DBProxyResult> a(db.pGetFilteredPages(kAll, c, in.get(), 0, 0));
    std::unique_ptr<DBProxyResult> b(db.pGetFilteredPages(kAll, c, out.get(), 0, 0));
    std::unique_ptr<DBProxyResult> all(db.pGetFilteredPages(kAll, c, &empty, 0, 0));
    std::map<Key, long> views, want;
    // Adds the including and excluding results into one map. A page matches one filter or the
    // other, so a page lost or counted by both shows as a wrong sum.
    for (auto* r : {a.get(), b.get()})
      for (const auto& [k, row] : ReadAll(r, c)) views[k] += row.views;
    for (const auto& [k, row] : ReadAll(all.get(), c)) want[k] = row.views;
    EXPECT_EQ(views, want) << c;
    // The result's own count covers the views of the category before the page filter, so it equals
    // that of the unfiltered query.
    EXPECT_EQ(a->ViewCount, all->ViewCount);
  }
}

// Keeps keys in walk order, unlike ReadAll. Rows with equal values must also come in the same
// order under both limits, or the prefix differs.
TEST_F(ProxyQueries, ARowLimitedWalkIsAPrefixOfTheSortedWalk) {
  ProxyDB db(Dir().c_str(), 1, 0);
  ProxyFilter empty;
  for (int sort : {kSortBySessions, kSortByViews, kSortByExtra}) {
    std::unique_ptr<DBProxyResult> full(db.pGetFilteredHosts(kAll, "Full", &empty, sort, 0, 0));
    std::unique_ptr<DBProxyResult> few(db.pGetFilteredHosts(5, "Full", &empty, sort, 0, 0));
    std::vector<long> a, b;
    ProxyTally t;
    long key;
    for (int st = full->bGetFirst("Full", key, &t); st == 0; st = full->bGetNext(key, &t)) a.push_back(key);
    for (int st = few->bGetFirst("Full", key, &t); st == 0; st = few->bGetNext(key, &t)) b.push_back(key);
    // More than five rows are needed for the limit to cut anything off.
    ASSERT_GT(a.size(), 5u);
    ASSERT_EQ(b.size(), 5u) << sort;
    EXPECT_TRUE(std::equal(b.begin(), b.end(), a.begin())) << sort;
  }
}

TEST_F(ProxyQueries, RecordListsHoldTheMatchingSessionsViewsAndErrors) {
  ProxyDB db(Dir().c_str(), 1, 0);
  Data d = Current();
  for (const Spec& f : {kSpecs[0], kSpecs[1], kSpecs[3]}) {
    auto filter = FilterOf(f);
    for (const char* c : {"Full", "200102"}) {
      std::map<long, long> want;  // session -> views in the category
      long counted = 0;
      for (const auto& [id, s] : d.sessions) {
        if (!(IsFull(c) || s.firstCategory == c)) continue;
        auto in = ViewsIn(d, s, c);
        // Counted before the filter is applied, as Count1 gives the sessions that begin in the
        // category whether or not they match.
        ++counted;
        bool any = !f.NeedsViews();
        // Only the views within the category can qualify a session here, whereas OracleFirstView
        // accepts a match in any month.
        for (const ModelView* v : in) any = any || ViewPasses(d, *v, s, f);
        // The value is the number of views in the category, not of those that pass: four views of
        // which one matches the page still give 4.
        if (any && SessionPasses(d, s, f)) want[id] = static_cast<long>(in.size());
      }
      std::unique_ptr<DBProxySessionResult> r(db.pGetFilteredSessions(kAll, c, filter.get()));
      std::map<long, long> got;
      DBProxySession s;
      for (int st = r->bGetFirst(&s); st == 0; st = r->bGetNext(&s)) got[s.SessionID] = s.Views;
      EXPECT_EQ(got, want) << f.name << " " << c;
      // Count1 is the number before the filter and Count3 the number that passed it.
      EXPECT_EQ(r->Count1, counted);
      EXPECT_EQ(r->Count3, static_cast<long>(want.size()));

      std::set<long> wantViews;
      // Starts from the views rather than the sessions, then fetches each view's session for its
      // host.
      for (const auto& [id, v] : d.views)
        if ((IsFull(c) || v.category == c) && ViewPasses(d, v, d.sessions.at(v.session), f)) wantViews.insert(id);
      std::unique_ptr<DBProxyViewResult> vr(db.pGetFilteredViews(kAll, c, filter.get()));
      std::set<long> gotViews;
      DBProxyView v;
      for (int st = vr->bGetFirst(&v); st == 0; st = vr->bGetNext(&v)) gotViews.insert(v.ViewID);
      EXPECT_EQ(gotViews, wantViews) << f.name << " " << c;

      // The same conditions as in OracleErrors, but collecting the ids of single errors instead of
      // tallying them by page and status.
      std::set<long> wantErrors;
      for (const auto& [id, e] : d.errors) {
        if (!(IsFull(c) || e.category == c)) continue;
        if (!f.page.empty() && Contains(d.Text(proxygen::kPage, e.page), f.page) == f.pageExclude) continue;
        if (!f.host.empty() && !Contains(d.Text(proxygen::kHost, e.host), f.host)) continue;
        wantErrors.insert(id);
      }
      std::unique_ptr<DBProxyErrorResult> er(db.pGetFilteredErrorBreakdown(kAll, c, filter.get()));
      std::set<long> gotErrors;
      DBProxyError e;
      for (int st = er->bGetFirst(&e); st == 0; st = er->bGetNext(&e)) gotErrors.insert(e.ErrorID);
      EXPECT_EQ(gotErrors, wantErrors) << f.name << " " << c;
      EXPECT_EQ(er->Count2, static_cast<long>(wantErrors.size()));
    }
  }
}

TEST_F(ProxyQueries, OneSessionsViewsAcrossEveryMonth) {
  ProxyDB db(Dir().c_str(), 1, 0);
  // The session with the most views is chosen because it gives the filter the most to find. The
  // reference leads into the model's map, which stays unchanged during the test.
  const ModelSession& s = std::max_element(model_->sessions.begin(), model_->sessions.end(), [](auto& a, auto& b) {
                            return a.second.views.size() < b.second.views.size();
                          })->second;
  ProxyFilter f;
  f.session = s.id;
  std::unique_ptr<DBProxyViewResult> r(db.pGetFilteredViews(kAll, "Full", &f));
  EXPECT_EQ(r->Count2, static_cast<long>(s.views.size()));
}

}  // namespace

namespace {

// A small database written by hand: one session of views at chosen moments.
class HandMade : public ::testing::Test {
 protected:
  struct At {
    long date, time;
    const char* page;
    const char* category;
  };
  // Writes session id with views at the moments given, oldest first.
  void Write(ProxyDB& db, long id, const std::vector<At>& views, long firstView) {
    // Each view points back to the one before it, and -1 marks the first. The session is written
    // last because it needs the id of the final view as the end of this chain.
    long prev = -1;
    for (size_t i = 0; i < views.size(); ++i) {
      DBProxyView v{};
      // Ids run on from firstView, so two sessions in one database need ranges that do not
      // overlap.
      v.ViewID = firstView + static_cast<long>(i);
      v.SessionID = id;
      v.Date = views[i].date;
      v.Time = views[i].time;
      v.DayOfWeek = 1;
      std::snprintf(v.Category, sizeof v.Category, "%s", views[i].category);
      v.PrevViewID = prev;
      v.PageID = db.lGetPageID(views[i].page);
      db.SetView(&v);
      db.SetCategory(v.Category, 1);
      prev = v.ViewID;
    }
    DBProxySession s{};
    s.SessionID = id;
    s.Views = static_cast<long>(views.size());
    s.LastViewID = prev;
    // Takes both ends of the list, so views must not be empty.
    s.FirstViewDate = views.front().date;
    s.FirstViewTime = views.front().time;
    s.FirstViewDOW = 1;
    s.LastViewDate = views.back().date;
    s.LastViewTime = views.back().time;
    s.LastViewDOW = 1;
    std::snprintf(s.FirstViewCategory, sizeof s.FirstViewCategory, "%s", views.front().category);
    // The last category is filled in only when the session ends in another month than it began;
    // otherwise it stays empty from the initialisation above.
    if (std::string(views.back().category) != s.FirstViewCategory)
      std::snprintf(s.LastViewCategory, sizeof s.LastViewCategory, "%s", views.back().category);
    s.HostID = db.lGetHostID("gate.example");
    db.SetSession(&s);
  }
  vtest::TempDir dir_;
  std::string Dir() const { return dir_.path() + "/"; }
};

TEST_F(HandMade, ASessionAcrossThreeMonthsIsFoundByTheMonthBetween) {
  const long jan31 = webgen::JulianDay(2001, 1, 31), feb15 = webgen::JulianDay(2001, 2, 15),
             mar2 = webgen::JulianDay(2001, 3, 2);
  {
    ProxyDB db(Dir().c_str(), 0, 0);
    // February is neither the first nor the last month of this session, so the session's own two
    // category fields do not name it. Its views there sit on the first and last second of a day.
    Write(db, 1, {{jan31, 100, "/a", "200101"}, {feb15, 0, "/b", "200102"}, {feb15, 86399, "/b", "200102"}, {mar2, 50, "/c", "200103"}}, 1);
  }
  ProxyDB db(Dir().c_str(), 1, 0);
  ProxyFilter none;
  std::unique_ptr<DBProxyResult> hosts(db.pGetFilteredHosts(kAll, "200102", &none, kSortBySessions, 0, 0));
  Rows rows = ReadAll(hosts.get(), "200102");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.begin()->second.views, 2);
  EXPECT_EQ(rows.begin()->second.visits, 0) << "it began in January";
  std::unique_ptr<DBProxyResult> times(db.pGetFilteredTimes("200102", &none, 0, 0));
  Rows hours = ReadKeys(times.get(), "200102", 0, 25);
  ASSERT_EQ(hours.size(), 2u);
  // 0 / 3600 + 1 is 1, and for the other view 86399 / 3600 + 1 is 24, the two ends of the range.
  EXPECT_EQ(hours.begin()->first.first, 1) << "a view at 0 seconds";
  EXPECT_EQ(hours.rbegin()->first.first, 24) << "a view at 86399 seconds";
  std::unique_ptr<DBProxyResult> pages(db.pGetFilteredPages(kAll, "200102", &none, 0, 0));
  EXPECT_EQ(pages->ViewCount, 2);
  // The first /b view runs from 0 to 86399 seconds, when the second begins. The second adds
  // nothing, since the view after it lies in March.
  EXPECT_EQ(pages->Count1, 86399);
}

TEST_F(HandMade, TimeOnAPageRunsToTheNextMatchingView) {
  const long day = webgen::JulianDay(2001, 2, 5);
  {
    ProxyDB db(Dir().c_str(), 0, 0);
    // The same page stands at both ends, so one row has to combine a view with a successor and one
    // without.
    Write(db, 1, {{day, 0, "/P", "200102"}, {day, 60, "/Q", "200102"}, {day, 200, "/P", "200102"}}, 1);
  }
  ProxyDB db(Dir().c_str(), 1, 0);
  ProxyFilter none;
  std::unique_ptr<DBProxyResult> pages(db.pGetFilteredPages(kAll, "200102", &none, 0, 0));
  ProxyTally p, q;
  pages->GetResultKey("200102", db.lGetPageID("/P"), &p);
  pages->GetResultKey("200102", db.lGetPageID("/Q"), &q);
  EXPECT_EQ(p.Views, 2);
  // The first /P view lasts from 0 to 60 seconds. The second is the last of the session and adds
  // nothing.
  EXPECT_EQ(p.Extra, 60);
  EXPECT_EQ(q.Views, 1);
  // From 60 to 200 seconds, when /P is opened again.
  EXPECT_EQ(q.Extra, 140);
}

}  // namespace
