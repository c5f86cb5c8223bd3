/*
 * Builds hits in memory, sorts them by time and replays them one by one into both the database and
 * an in-memory model. RunBatch schedules the hits, then closes timed-out visits at intervals and
 * hands each hit to Write, which stores the view, the visit and what hangs on them. Ids are worked
 * out by the model first and compared with the database's answer; a difference goes into
 * mismatches and the model's id is the one written. The random engine, the visitor pool and the
 * model's open visits carry over from batch to batch, so batches should be run in time order.
 * DiffVisit and DiffView later compare what was read back with the model.
 */
#include "webtraffic.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "categorymodel.h"
#include "fielddiff.h"
#include "schedule.h"
#include "util/helpers.h"
#include "web/db/webdb.h"

namespace webgen {

// Indexed by Table, so the order must follow the enum: kHost is 120, kPlatform 20,
// kReferrerBreakdown 250. A table added to the enum needs its length at the same position here.
const int kKeyLength[kTableCount] = {120, 120, 200, 200, 250, 64, 120, 20, 75, 120, 50, 120, 120, 250};

// Julian day of 1 January 1970.
constexpr long kUnixEpochJD = 2440588;

// Counts days from 1970 and shifts them by the epoch's Julian day. 1 January 2000 is day 10957
// since 1970, which gives 2440588 + 10957 = 2451545.
long JulianDay(int year, int month, int day) {
  using namespace std::chrono;
  sys_days d = year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
  return kUnixEpochJD + d.time_since_epoch().count();
}

// The inverse shift, then year and month as six digits: 2451545 gives "200001". The zero padding
// makes the names sort by time and lets a year such as "2000" be a prefix of its months.
std::string CategoryOf(long jd) {
  using namespace std::chrono;
  year_month_day ymd{sys_days{days{jd - kUnixEpochJD}}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()));
  return buf;
}

// c_encoding counts from 0 for Sunday, hence the + 1. 2451545, a Saturday, encodes as 6 and gives
// 7.
int DayOfWeek(long jd) {
  using namespace std::chrono;
  return static_cast<int>(weekday{sys_days{days{jd - kUnixEpochJD}}}.c_encoding()) + 1;
}

// ---------------------------------------------------------------- model

Model::Model() {
  // An array member cannot take a different length for each element by default, so the tables are
  // replaced here with ones that know their key length.
  for (int t = 0; t < kTableCount; ++t) tables[t] = trafficmodel::IdTableModel(kKeyLength[t]);
}

// Uses a throwaway table with the same key length, so a key can be worked out without a Model and
// without assigning an id.
std::string Model::KeyOf(Table t, const std::string& text) {
  return trafficmodel::IdTableModel(kKeyLength[t]).KeyOf(text);
}

// Not a plain lookup: a text seen for the first time takes the next id, so the order of calls
// decides the ids and must match the order in which the database is asked.
long Model::Id(Table t, const std::string& text) { return tables[t].Id(text); }

std::string Model::Text(Table t, long id) const { return tables[t].Text(id); }

void Model::DropVisit(long id) { trafficmodel::DropWithViews(visits, views, &ModelVisit::views, id); }

// A multiset keeps repeats, so a walk that gives the same visit twice does not compare equal to
// one that gives it once.
std::multiset<long> Model::VisitsFirstIn(const std::string& category) const {
  return trafficmodel::IdsIn(visits, category, &ModelVisit::firstCategory);
}

// Works on lastCategory, which Write leaves empty while a visit stays in its first month. A visit
// inside one month therefore has no later category to be found by.
std::multiset<long> Model::VisitsLastIn(const std::string& category) const {
  return trafficmodel::IdsEndingIn(visits, category, &ModelVisit::lastCategory);
}

std::multiset<long> Model::ViewsOfCategory(const std::string& category) const {
  return trafficmodel::IdsIn(views, category, &ModelView::category);
}

// ---------------------------------------------------------------- comparisons

std::string DiffVisit(const Model& m, const ModelVisit& v, const DBWebVisit& r, bool resolved) {
  trafficmodel::FieldDiff d;
  trafficmodel::DiffVisitFields(d, v, v.views, r, kWebVisitRecord);
  d.Num("spider", v.spider, r.Spider);
  d.Num("host", v.host, r.HostID);
  d.Num("domain", v.domain, r.DomainID);
  d.Num("user", v.user, r.UserID);
  d.Num("department", v.department, r.DepartmentID);
  d.Num("cookie", v.cookie, r.CookieID);
  d.Num("browser", v.browser, r.BrowserID);
  d.Num("platform", v.platform, r.PlatformID);
  d.Num("browserBreakdown", v.browserBreakdown, r.BrowserBreakdownID);
  d.Num("entryPage", v.entryPage, r.EntryPageID);
  d.Num("entryPageBreakdown", v.entryPageBreakdown, r.EntryPageBreakdownID);
  d.Num("exitPage", v.exitPage, r.ExitPageID);
  d.Num("exitPageBreakdown", v.exitPageBreakdown, r.ExitPageBreakdownID);
  d.Num("keywords", v.keywords, r.KeywordsID);
  d.Num("referrer", v.referrer, r.ReferrerID);
  d.Num("referrerBreakdown", v.referrerBreakdown, r.ReferrerBreakdownID);
  d.Num("firstVisit", v.firstVisit, r.FirstVisit);
  // The texts are compared only on request, since a record read without its lookups carries ids
  // alone. Expected texts come from the model's tables, so they are in the form the table gives
  // back, not the raw text of the visitor.
  if (resolved) {
    d.Text("Host", m.Text(kHost, v.host), r.Host);
    d.Text("User", m.Text(kUser, v.user), r.User);
    d.Text("Domain", m.Text(kDomain, v.domain), r.Domain);
    d.Text("Browser", m.Text(kBrowser, v.browser), r.Browser);
    d.Text("BrowserBreakdown", m.Text(kBrowserBreakdown, v.browserBreakdown), r.BrowserBreakdown);
    d.Text("Platform", m.Text(kPlatform, v.platform), r.Platform);
    d.Text("EntryPage", m.Text(kPage, v.entryPage), r.EntryPage);
    d.Text("EntryPageBreakdown", m.Text(kPageBreakdown, v.entryPageBreakdown), r.EntryPageBreakdown);
    d.Text("ExitPage", m.Text(kPage, v.exitPage), r.ExitPage);
    d.Text("ExitPageBreakdown", m.Text(kPageBreakdown, v.exitPageBreakdown), r.ExitPageBreakdown);
    d.Text("Referrer", m.Text(kReferrer, v.referrer), r.Referrer);
    d.Text("ReferrerBreakdown", m.Text(kReferrerBreakdown, v.referrerBreakdown), r.ReferrerBreakdown);
    d.Text("Keywords", m.Text(kKeywords, v.keywords), r.Keywords);
    d.Text("Department", m.Text(kDepartment, v.department), r.Department);
    d.Text("Cookie", m.Text(kCookie, v.cookie), r.Cookie);
    // The initial referrer belongs to the cookie, not to the visit, and may come from an earlier
    // visit. A cookie without an entry, or a visit with cookie id 0, is expected to show two empty
    // texts.
    auto ir = m.initialReferrers.find(v.cookie);
    std::string ref, refBr;
    if (ir != m.initialReferrers.end()) {
      ref = m.Text(kReferrer, std::get<0>(ir->second));
      refBr = m.Text(kReferrerBreakdown, std::get<1>(ir->second));
    }
    d.Text("InitialReferrer", ref, r.InitialReferrer);
    d.Text("InitialReferrerBreakdown", refBr, r.InitialReferrerBreakdown);
  }
  return d.out;
}

std::string DiffView(const Model& m, const ModelView& v, const DBWebView& r, bool resolved) {
  trafficmodel::FieldDiff d;
  trafficmodel::DiffViewFields(d, v, v.visit, r, kWebVisitRecord);
  d.Num("page", v.page, r.PageID);
  d.Num("pageBreakdown", v.pageBreakdown, r.PageBreakdownID);
  d.Num("referrerBreakdown", v.referrerBreakdown, r.ReferrerBreakdownID);
  d.Num("keywords", v.keywords, r.KeywordsID);
  d.Num("directory", v.directory, r.DirectoryID);
  d.Num("timeTaken", v.timeTaken, r.TimeTaken);
  d.Num("aborted", v.aborted, r.Aborted);
  // As in DiffVisit, texts are checked on top of the ids, so a wrong text shows up even when the
  // id agrees.
  if (resolved) {
    d.Text("Page", m.Text(kPage, v.page), r.Page);
    d.Text("PageBreakdown", m.Text(kPageBreakdown, v.pageBreakdown), r.PageBreakdown);
    d.Text("ReferrerBreakdown", m.Text(kReferrerBreakdown, v.referrerBreakdown), r.ReferrerBreakdown);
    d.Text("Keywords", m.Text(kKeywords, v.keywords), r.Keywords);
    d.Text("Directory", m.Text(kDirectory, v.directory), r.Directory);
  }
  return d.out;
}

// ---------------------------------------------------------------- generator

Generator::Generator(uint32_t seed) : rng_(seed) {
  // Thirty pages spread over five folders, so that page breakdowns repeat: page 8 becomes
  // "/section3/page8.html".
  for (int i = 0; i < 30; ++i) pages_.push_back("/section" + std::to_string(i % 5) + "/page" + std::to_string(i) + ".html");
  pages_.push_back("/index.html");
  pages_.push_back("/index.html ");  // the same page: trailing blanks do not count
  std::string longPage = "/long/" + std::string(294, 'p');  // longer than the page key
  pages_.push_back(longPage);
  // The first 200 characters equal those of longPage, which is the whole key length of kPage. The
  // two texts thus put the case of different pages falling on one key.
  pages_.push_back(longPage.substr(0, 200) + "-differs-only-after-the-key");
  pages_.push_back("/deep/" + std::string(190, 'd') + "/x.html");  // 202 characters

  for (int i = 0; i < 25; ++i) hosts_.push_back("host" + std::to_string(i) + ".example.net");
  hosts_.push_back(std::string(150, 'h') + ".example.org");  // longer than the host key

  // The last browser has 88 characters against a key of 64, and the last platform is longer than
  // its key of 20, so cut keys occur in these tables too.
  browsers_ = {"Mozilla/4.0 (compatible; MSIE 5.0)", "Mozilla/5.0 (X11)", "Lynx/2.8",
               "Opera/7.0", std::string(80, 'B') + " browser"};
  platforms_ = {"Windows 98", "Linux", "Macintosh", "a platform name longer than twenty"};
  // Repeating the empty text weights the pick: three of eight draws give no user. The two
  // "excluded-" names begin with ExcludedPrefix, so two of eight draws make a visitor whose visits
  // are dropped on closing.
  users_ = {"", "", "", "alice", "bob", "excluded-carol", "excluded-dave",
            std::string(90, 'u')};  // longer than the user key
  referrers_ = {"", "", "http://search.example/?q=web+logs", "http://friend.example/links.html",
                "http://" + std::string(300, 'r') + ".example/"};
  keywords_ = {"", "", "web logs", "log analysis", std::string(130, 'k')};
}

// The pool must not be empty, because size() - 1 would wrap around to a huge upper bound. A draw
// moves rng_ on, so adding or reordering picks changes the traffic that follows from a given seed.
std::string Generator::Pick(const std::vector<std::string>& pool) {
  std::uniform_int_distribution<size_t> d(0, pool.size() - 1);
  return pool[d(rng_)];
}

// Stops collecting at 50, so one early slip in the id sequence, which can make later ids differ as
// well, does not flood the test output.
void Generator::Expect(bool ok, const std::string& what) {
  if (!ok && mismatches.size() < 50) mismatches.push_back(what);
}

Generator::Visitor Generator::MakeVisitor(bool longVisit) {
  Visitor v;
  int serial = ++visitorSerial_;
  std::uniform_int_distribution<int> octet(1, 254);
  // The last part runs from 1 to 250 by serial number: visitor 1 gets 2, visitor 250 gets 1. The
  // two middle parts are random.
  v.ip = "10." + std::to_string(octet(rng_)) + "." + std::to_string(octet(rng_)) + "." + std::to_string(serial % 250 + 1);
  // About one visitor in four has no name and uses the address as host. The others share a small
  // pool, so two visitors with the same host and browser can fall on the same open visit.
  v.host = (rng_() % 4 == 0) ? v.ip : Pick(hosts_);
  v.browser = Pick(browsers_);
  v.agent = v.browser;
  v.browserBreakdown = v.browser.substr(0, 12) + " " + std::to_string(rng_() % 3);
  v.platform = Pick(platforms_);
  // The long visitor gets a fixed user that does not begin with the excluded prefix, so its visit
  // is not dropped when it closes.
  v.user = longVisit ? "robot" : Pick(users_);
  v.cookie = (rng_() % 3 == 0) ? "" : "cookie-" + std::to_string(serial);
  v.department = (rng_() % 2 == 0) ? "" : "dept" + std::to_string(rng_() % 4);
  // Takes what follows the last dot: "host3.example.net" gives "net".
  size_t dot = v.host.rfind('.');
  v.domain = dot == std::string::npos ? "" : v.host.substr(dot + 1);
  v.referrer = Pick(referrers_);
  v.referrerBreakdown = v.referrer.empty() ? "" : v.referrer.substr(0, v.referrer.find('/', 8));
  v.keywords = Pick(keywords_);
  v.longVisit = longVisit;
  return v;
}

// Asks model and database for the same text in one step, which keeps their id sequences aligned.
// Returning the model's id means that records are written with the expected value even after a
// mismatch. A new Table value needs a case here, or got stays 0.
long Generator::DbId(WebDB& db, Model& model, Table t, const std::string& text) {
  long expected = model.Id(t, text);
  long got = 0;
  const char* s = text.c_str();
  switch (t) {
    case kHost: got = db.lGetHostID(s); break;
    case kCookie: got = db.lGetCookieID(s); break;
    case kDirectory: got = db.lGetDirectoryID(s); break;
    case kPage: got = db.lGetPageID(s); break;
    case kPageBreakdown: got = db.lGetPageBreakdownID(s); break;
    case kBrowser: got = db.lGetBrowserID(s); break;
    case kBrowserBreakdown: got = db.lGetBrowserBreakdownID(s); break;
    case kPlatform: got = db.lGetPlatformID(s); break;
    case kUser: got = db.lGetUserID(s); break;
    case kDepartment: got = db.lGetDepartmentID(s); break;
    case kDomain: got = db.lGetDomainID(s); break;
    case kKeywords: got = db.lGetKeywordsID(s); break;
    case kReferrer: got = db.lGetReferrerID(s); break;
    case kReferrerBreakdown: got = db.lGetReferrerBreakdownID(s); break;
    default: break;
  }
  Expect(got == expected, "id of table " + std::to_string(t) + " text '" + text.substr(0, 40) +
                              "': model " + std::to_string(expected) + " db " + std::to_string(got));
  return expected;
}

static udtOptionPair ExcludedPattern() {
  udtOptionPair p{};
  p.type = MatchModeStartsWith;
  std::snprintf(p.text, sizeof p.text, "%s", Generator::ExcludedPrefix());
  return p;
}

// Puts day and time on one scale in seconds, so gaps across midnight come out right: 23:50 to
// 00:05 the next day is 900. Values are around 2.1e11, so long must have 64 bits.
static long Moment(long date, long time) { return date * 86400 + time; }

// Closes timed-out visits in the database, then repeats the effect on the model: the open entry
// goes, and an excluded visit goes with its views.
void Generator::CloseVisits(WebDB& db, Model& model, long date, long time) {
  udtOptionPair pattern = ExcludedPattern();
  db.CloseOpenVisits(date, time, kThreshold, 1, &pattern);
  for (auto it = model.open.begin(); it != model.open.end();) {
    // Strictly less, to agree with the <= in Write: after a hit at second 1000 the visit is still
    // open at 2800 and closed from 2801 on.
    if (Moment(it->second.date, it->second.time) + kThreshold < Moment(date, time)) {
      auto v = model.visits.find(it->second.visit);
      if (v != model.visits.end() && v->second.excluded) model.DropVisit(it->second.visit);
      // erase returns the next entry; advancing the erased iterator would be undefined.
      it = model.open.erase(it);
    } else {
      ++it;
    }
  }
}

// Adds an error, an ad or a link to about one hit in forty each; 37 of 40 rolls add nothing. In
// each branch the record's id is claimed from both sides first, then the texts get their ids, then
// the record and its dirty mark are written and mirrored.
void Generator::AddExtras(WebDB& db, Model& model, long date, long time, const Visitor& v) {
  unsigned roll = rng_() % 40;
  std::string cat = CategoryOf(date);
  if (roll == 0) {
    ModelError e;
    e.id = ++model.lastErrorID;
    Expect(db.lGetNextErrorID() == e.id, "error id");
    e.status = (rng_() % 2) ? 404 : 500;
    e.date = date, e.time = time, e.dow = DayOfWeek(date), e.category = cat;
    e.host = DbId(db, model, kHost, v.host);
    e.domain = DbId(db, model, kDomain, v.domain);
    e.browser = DbId(db, model, kBrowser, v.browser);
    e.browserBreakdown = DbId(db, model, kBrowserBreakdown, v.browserBreakdown);
    e.platform = DbId(db, model, kPlatform, v.platform);
    e.page = DbId(db, model, kPage, "/missing/" + std::to_string(rng_() % 7));
    e.referrer = DbId(db, model, kReferrer, v.referrer);
    e.referrerBreakdown = DbId(db, model, kReferrerBreakdown, v.referrerBreakdown);
    e.keywords = DbId(db, model, kKeywords, v.keywords);
    // Zeroed first, so fields not assigned below are 0 in the record, as the untouched ones are in
    // the model.
    DBWebError r{};
    r.ErrorID = e.id, r.Status = e.status, r.Date = e.date, r.Time = e.time, r.DayOfWeek = e.dow;
    std::snprintf(r.Category, sizeof r.Category, "%s", cat.c_str());
    r.HostID = e.host, r.DomainID = e.domain, r.BrowserBreakdownID = e.browserBreakdown;
    r.BrowserID = e.browser, r.PlatformID = e.platform, r.PageID = e.page;
    r.PageBreakdownID = e.pageBreakdown, r.ReferrerID = e.referrer;
    r.ReferrerBreakdownID = e.referrerBreakdown, r.KeywordsID = e.keywords;
    db.SetError(&r);
    model.errors[e.id] = e;
    db.SetDirtyError(e.id);
    model.dirtyErrors.insert(e.id);
  } else if (roll == 1) {
    // Only page, host and browser are filled in; the other ids of the ad stay 0 on both sides.
    ModelAd a;
    a.id = ++model.lastAdID;
    Expect(db.lGetNextAdID() == a.id, "ad id");
    a.impression = rng_() % 2;
    a.date = date, a.time = time, a.dow = DayOfWeek(date), a.category = cat;
    a.page = DbId(db, model, kPage, "banner" + std::to_string(rng_() % 3) + ".gif");
    a.host = DbId(db, model, kHost, v.host);
    a.browser = DbId(db, model, kBrowser, v.browser);
    DBWebAd r{};
    r.AdID = a.id, r.Impression = a.impression, r.Date = a.date, r.Time = a.time, r.DayOfWeek = a.dow;
    std::snprintf(r.Category, sizeof r.Category, "%s", cat.c_str());
    r.PageID = a.page, r.HostID = a.host, r.BrowserID = a.browser;
    db.SetAd(&r);
    model.ads[a.id] = a;
    db.SetDirtyAd(a.id);
    model.dirtyAds.insert(a.id);
  } else if (roll == 2) {
    ModelLink l;
    l.id = ++model.lastLinkID;
    Expect(db.lGetNextLinkID() == l.id, "link id");
    l.date = date, l.time = time, l.dow = DayOfWeek(date), l.category = cat;
    l.page = DbId(db, model, kPage, "http://outside.example/" + std::to_string(rng_() % 5));
    l.host = DbId(db, model, kHost, v.host);
    DBWebLink r{};
    r.LinkID = l.id, r.Date = l.date, r.Time = l.time, r.DayOfWeek = l.dow;
    std::snprintf(r.Category, sizeof r.Category, "%s", cat.c_str());
    r.PageID = l.page, r.HostID = l.host;
    db.SetLink(&r);
    model.links[l.id] = l;
    db.SetDirtyLink(l.id);
    model.dirtyLinks.insert(l.id);
  }
}

// Turns a model visit into the record to store. Clearing the record first leaves no stray bytes
// behind the short category texts. Without views the count is 0 and LastViewID is -1.
static void FillVisit(const ModelVisit& v, DBWebVisit* r) {
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->VisitID = v.id;
  r->Views = static_cast<long>(v.views.size());
  r->LastViewID = v.views.empty() ? -1 : v.views.back();
  r->FirstViewDate = v.firstDate, r->FirstViewTime = v.firstTime, r->FirstViewDOW = v.firstDow;
  std::snprintf(r->FirstViewCategory, sizeof r->FirstViewCategory, "%s", v.firstCategory.c_str());
  r->LastViewDate = v.lastDate, r->LastViewTime = v.lastTime, r->LastViewDOW = v.lastDow;
  std::snprintf(r->LastViewCategory, sizeof r->LastViewCategory, "%s", v.lastCategory.c_str());
  r->Duration = v.duration, r->Spider = v.spider, r->HostID = v.host, r->DomainID = v.domain;
  r->UserID = v.user, r->DepartmentID = v.department, r->CookieID = v.cookie;
  r->BrowserID = v.browser, r->PlatformID = v.platform, r->BrowserBreakdownID = v.browserBreakdown;
  r->EntryPageID = v.entryPage, r->EntryPageBreakdownID = v.entryPageBreakdown;
  r->ExitPageID = v.exitPage, r->ExitPageBreakdownID = v.exitPageBreakdown;
  r->KeywordsID = v.keywords, r->ReferrerID = v.referrer, r->ReferrerBreakdownID = v.referrerBreakdown;
  r->FirstVisit = v.firstVisit;
}

// Applies one hit to both sides. The texts get their ids before the visit is looked up, because
// the open visit is keyed by the host and browser ids. Hits must arrive in time order.
void Generator::Write(WebDB& db, Model& model, const Hit& hit, const Visitor& v, bool& firstInBatch) {
  (void)firstInBatch;
  std::string cat = CategoryOf(hit.date);
  long hostID = DbId(db, model, kHost, v.host);
  long browserID = DbId(db, model, kBrowser, v.browser);
  long pageID = DbId(db, model, kPage, hit.page);
  long pageBrID = DbId(db, model, kPageBreakdown, hit.pageBreakdown);
  long dirID = DbId(db, model, kDirectory, hit.directory);
  long localKeyID = DbId(db, model, kKeywords, hit.localKeywords);
  long viewRefBrID = DbId(db, model, kReferrerBreakdown, hit.referrerBreakdown);

  auto key = std::make_tuple(1L, hostID, browserID);
  auto open = model.open.find(key);
  // Compared before anything is written for this hit; -1 is the answer expected when no visit is
  // open for the key.
  long dbOpen = db.lGetOpenVisit(1, hostID, browserID);
  Expect(dbOpen == (open == model.open.end() ? -1 : open->second.visit),
         "open visit of host " + std::to_string(hostID) + ": db " + std::to_string(dbOpen));

  // An open entry may already be too old, since CloseVisits runs only at intervals, so the gap is
  // tested again here. A gap of 1800 seconds continues the visit, 1801 starts a new one. The count
  // check covers a visit no longer in the model.
  bool continues = open != model.open.end() && model.visits.count(open->second.visit) &&
                   Moment(hit.date, hit.time) - Moment(open->second.date, open->second.time) <= kThreshold;
  ModelVisit visit;
  if (continues) {
    // A working copy, changed below and put back once the new view has been added.
    visit = model.visits[open->second.visit];
  } else {
    visit.id = ++model.lastVisitID;
    Expect(db.lGetNextVisitID() == visit.id, "visit id " + std::to_string(visit.id));
    visit.firstDate = hit.date, visit.firstTime = hit.time, visit.firstDow = DayOfWeek(hit.date);
    visit.firstCategory = cat;
    visit.host = hostID;
    visit.browser = browserID;
    visit.domain = DbId(db, model, kDomain, v.domain);
    visit.user = DbId(db, model, kUser, v.user);
    visit.department = DbId(db, model, kDepartment, v.department);
    visit.cookie = DbId(db, model, kCookie, v.cookie);
    visit.platform = DbId(db, model, kPlatform, v.platform);
    visit.browserBreakdown = DbId(db, model, kBrowserBreakdown, v.browserBreakdown);
    visit.keywords = DbId(db, model, kKeywords, v.keywords);
    visit.referrer = DbId(db, model, kReferrer, v.referrer);
    visit.referrerBreakdown = DbId(db, model, kReferrerBreakdown, v.referrerBreakdown);
    // The entry page is set once, when the visit starts; the exit page below moves with each hit.
    visit.entryPage = pageID;
    visit.entryPageBreakdown = pageBrID;
    visit.spider = v.longVisit ? 1 : 0;
    visit.firstVisit = (rng_() % 2) ? 1 : 0;
    visit.excluded = v.user.rfind(ExcludedPrefix(), 0) == 0;
    // The first referrer of a cookie stays: later visits with that cookie find the entry and leave
    // it alone. Visits without a cookie or referrer, both id 0, record nothing.
    if (visit.cookie && visit.referrer && !model.initialReferrers.count(visit.cookie)) {
      db.SetInitialReferrer(visit.cookie, visit.referrer, visit.referrerBreakdown, hit.date, hit.time);
      model.initialReferrers[visit.cookie] = {visit.referrer, visit.referrerBreakdown, hit.date, hit.time};
    }
  }

  ModelView view;
  view.id = ++model.lastViewID;
  Expect(db.lGetNextViewID() == view.id, "view id " + std::to_string(view.id));
  view.visit = visit.id;
  view.date = hit.date, view.time = hit.time, view.dow = DayOfWeek(hit.date), view.category = cat;
  // Must be read before the new id is pushed onto visit.views, or the view would name itself as
  // its predecessor.
  view.prev = visit.views.empty() ? -1 : visit.views.back();
  view.page = pageID, view.pageBreakdown = pageBrID, view.referrerBreakdown = viewRefBrID;
  view.keywords = localKeyID, view.directory = dirID;
  view.timeTaken = static_cast<long>(rng_() % 5000);
  view.aborted = (rng_() % 17 == 0) ? 1 : 0;
  DBWebView vr{};
  vr.ViewID = view.id, vr.VisitID = view.visit, vr.Date = view.date, vr.Time = view.time;
  vr.DayOfWeek = view.dow;
  std::snprintf(vr.Category, sizeof vr.Category, "%s", cat.c_str());
  vr.PrevViewID = view.prev, vr.PageID = view.page, vr.PageBreakdownID = view.pageBreakdown;
  vr.ReferrerBreakdownID = view.referrerBreakdown, vr.KeywordsID = view.keywords;
  vr.DirectoryID = view.directory, vr.TimeTaken = view.timeTaken, vr.Aborted = view.aborted;
  db.SetView(&vr);
  model.views[view.id] = view;

  visit.views.push_back(view.id);
  visit.lastDate = hit.date, visit.lastTime = hit.time, visit.lastDow = DayOfWeek(hit.date);
  // Empty means still in the first month. A visit from 31 January 2000 23:50 to 00:05 the next day
  // has firstCategory "200001", lastCategory "200002" and a duration of 900.
  visit.lastCategory = cat == visit.firstCategory ? "" : cat;
  visit.exitPage = pageID, visit.exitPageBreakdown = pageBrID;
  visit.duration = Moment(visit.lastDate, visit.lastTime) - Moment(visit.firstDate, visit.firstTime);
  DBWebVisit r;
  FillVisit(visit, &r);
  db.SetVisit(&r);
  model.visits[visit.id] = visit;

  udtOptionPair pattern = ExcludedPattern();
  db.SetOpenVisit(1, hostID, browserID, visit.id, hit.date, hit.time, 1, &pattern);
  // The key is about to pass to a new visit, so the old one ends here without going through
  // CloseVisits. If it was excluded, the model drops it now. This has to happen before
  // model.open[key] is overwritten, as open points at that entry.
  if (open != model.open.end() && open->second.visit != visit.id) {
    auto old = model.visits.find(open->second.visit);
    if (old != model.visits.end() && old->second.excluded) model.DropVisit(open->second.visit);
  }
  model.open[key] = OpenEntry{visit.id, hit.date, hit.time};

  // Marks a visit once per batch, at its first hit. The adjustment is the number of views it had
  // when the batch began: a visit with 12 views that gains 3 more is marked with 12, a new one
  // with 0.
  if (!batchDirty_.count(visit.id)) {
    auto before = viewsBefore_.find(visit.id);
    long adjustment = before == viewsBefore_.end() ? 0 : before->second;
    int hasUser = visit.user != 0;
    db.SetDirtyVisit(visit.id, adjustment, hasUser);
    model.dirtyVisits[visit.id] = {adjustment, hasUser};
    batchDirty_.insert(visit.id);
  }

  ModelTraffic& t = model.traffic[hit.date];
  long bytes = 500 + static_cast<long>(rng_() % 300000);
  t.hits += 1;
  t.bytes += bytes;
  // Carries whole megabytes over before the remainder is taken: 900000 + 200000 bytes add 1 to mb
  // and leave 51424. Swapping the two lines would lose the carry.
  t.mb += t.bytes / (1024 * 1024);
  t.bytes %= 1024 * 1024;
  DBWebTraffic tr{};
  tr.Date = hit.date, tr.Hits = t.hits, tr.MB = t.mb, tr.Bytes = t.bytes;
  db.SetTraffic(&tr);

  // operator[] creates an unseen month with state 0, so the database is written to only when the
  // state changes to 1, not for each hit.
  if (model.categories[cat] != 1) {
    db.SetCategory(cat.c_str(), 1);
    model.categories[cat] = 1;
  }
  AddExtras(db, model, hit.date, hit.time, v);
}

void Generator::RunBatch(WebDB& db, Model& model, const BatchSpec& spec) {
  batchDirty_.clear();
  viewsBefore_.clear();
  // Taken before the first hit is written, since Write needs the counts from before this batch.
  for (const auto& [id, v] : model.visits) viewsBefore_[id] = static_cast<long>(v.views.size());

  // Visitors of this batch; the long-visit visitor is kept across batches.
  std::vector<int> batchVisitors;
  if (spec.longVisit) {
    int found = -1;
    // The long visitor is made once and found again in later batches, so its host and browser, and
    // with them its open visit, stay the same.
    for (size_t i = 0; i < visitors_.size(); ++i)
      if (visitors_[i].longVisit) found = static_cast<int>(i);
    if (found < 0) {
      visitors_.push_back(MakeVisitor(true));
      found = static_cast<int>(visitors_.size() - 1);
    }
    batchVisitors.push_back(found);
  }

  std::vector<Hit> hits;
  auto hitAt = [&](long seconds, int visitor) {
    Hit h;
    // seconds counts from the start of startDay and must not be negative: 90000 becomes the next
    // day at 3600.
    h.date = spec.startDay + seconds / 86400;
    h.time = seconds % 86400;
    // An index rather than a pointer, because visitors_ may still grow and move its elements while
    // hits are being scheduled.
    h.visitor = visitor;
    h.page = Pick(pages_);
    // The search starts at 1 to skip the leading slash: "/section3/page8.html" gives "/section3",
    // while "/index.html" has no second slash and is kept whole.
    h.pageBreakdown = h.page.substr(0, h.page.find('/', 1) == std::string::npos ? h.page.size() : h.page.find('/', 1));
    h.directory = h.pageBreakdown + "/";
    h.localKeywords = (rng_() % 10 == 0) ? "local " + std::to_string(rng_() % 4) : "";
    h.referrerBreakdown = (rng_() % 5 == 0) ? "http://inside.example" : "";
    hits.push_back(h);
  };

  if (spec.longVisit) trafficmodel::ScheduleSteady(spec.startDay, spec.days, 1500, batchVisitors[0], hitAt);
  // A returning visitor now and then (same visitor key, new visit).
  auto choose = [&]() {
    // About one choice in six reuses a visitor from this or an earlier batch. If it falls on the
    // long visitor the answer is -1, as that visitor's hits come from the steady schedule.
    if (!visitors_.empty() && rng_() % 6 == 0) {
      int idx = static_cast<int>(rng_() % visitors_.size());
      return visitors_[static_cast<size_t>(idx)].longVisit ? -1 : idx;
    }
    visitors_.push_back(MakeVisitor(false));
    return static_cast<int>(visitors_.size() - 1);
  };
  const trafficmodel::ScheduleShape shape = {12, 10, 900, 9, 200, 3000, 300};
  trafficmodel::ScheduleDays(rng_, spec.days, spec.visitorsPerDay, kThreshold, shape, choose, hitAt);
  // The schedules produce hits visitor by visitor, but writing needs them in time order for the
  // gap tests. A stable sort keeps hits of the same second in the order they were made, so a seed
  // gives a repeatable sequence.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return Moment(a.date, a.time) < Moment(b.date, b.time);
  });

  std::set<std::string> hostsNamed;
  bool first = true;
  long lastClose = -1;
  for (size_t i = 0; i < hits.size(); ++i) {
    const Hit& h = hits[i];
    long now = Moment(h.date, h.time);
    // Closes before the batch's first hit, which ends visits left over from an earlier batch, and
    // then when at least 600 seconds have passed since the last closing.
    if (lastClose < 0 || now - lastClose >= 600) {
      CloseVisits(db, model, h.date, h.time);
      lastClose = now;
    }
    const Visitor& v = visitors_[static_cast<size_t>(h.visitor)];
    Write(db, model, h, v, first);
    // Names an address at most once per batch, and not when the host is the address itself.
    if (hostsNamed.insert(v.ip).second && v.host != v.ip) {
      db.SetHostname(v.ip.c_str(), v.host.c_str());
      // Cut to 120 characters as stored, so the host of 150 h's and a suffix becomes 120 h's.
      model.hostnames[v.ip] = v.host.substr(0, 120);
    }
    // A visit without views now and then (a record the engine keeps for
    // a visitor whose every hit was filtered).
    if (rng_() % 97 == 0) {
      // Takes its id from the same counter as ordinary visits. It has a host but no other text
      // ids, is not entered among the open visits, and so gains no views later.
      ModelVisit empty;
      empty.id = ++model.lastVisitID;
      Expect(db.lGetNextVisitID() == empty.id, "empty visit id");
      empty.firstDate = empty.lastDate = h.date;
      empty.firstTime = empty.lastTime = h.time;
      empty.firstDow = empty.lastDow = DayOfWeek(h.date);
      empty.firstCategory = CategoryOf(h.date);
      empty.host = DbId(db, model, kHost, v.host);
      DBWebVisit r;
      FillVisit(empty, &r);
      db.SetVisit(&r);
      model.visits[empty.id] = empty;
      // Nothing precedes it and it has no user, so both values are 0.
      db.SetDirtyVisit(empty.id, 0, 0);
      model.dirtyVisits[empty.id] = {0, 0};
    }
  }

  if (!spec.keepDirty) {
    // The engine rebuilt its summaries: the dirty sets go at close and no
    // category is dirty any more.
    db.DeleteDirty = 1;
    // The model drops its sets at once while the database does so at close, so the two are
    // comparable only after the database has been closed.
    model.dirtyVisits.clear();
    model.dirtyErrors.clear();
    model.dirtyAds.clear();
    model.dirtyLinks.clear();
    for (auto& [name, state] : model.categories) {
      db.SetCategory(name.c_str(), 0);
      // Resetting the model's state as well makes the next hit in this month set the category to 1
      // again on both sides.
      state = 0;
    }
  }
}

}  // namespace webgen
