// A seeded generator of synthetic web traffic that writes through the web
// database's write API in the order the analysis engine does (ids for the
// texts, the open visit, the view, the visit, the dirty set, the day's
// traffic, the category), and keeps its own ground-truth model of what the
// database must hold. The model never reads the database: ids, categories,
// dates and the texts a lookup must give back are worked out on its own, so
// tests compare the database with the model, never with itself.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "idmodel.h"

class WebDB;
struct DBWebVisit;
struct DBWebView;

namespace webgen {

// The id tables as the model knows them.
enum Table {
  kHost, kCookie, kDirectory, kPage, kPageBreakdown, kBrowser, kBrowserBreakdown, kPlatform,
  kUser, kDepartment, kDomain, kKeywords, kReferrer, kReferrerBreakdown, kTableCount
};
extern const int kKeyLength[kTableCount];

// Calendar helpers of the model (std::chrono, independent of the package).
long JulianDay(int year, int month, int day);
std::string CategoryOf(long julianDay);  // "YYYYMM"
int DayOfWeek(long julianDay);           // 1 Sunday .. 7 Saturday

struct ModelView {
  long id = 0, visit = 0, date = 0, time = 0, dow = 0, prev = -1;
  std::string category;
  long page = 0, pageBreakdown = 0, referrerBreakdown = 0, keywords = 0, directory = 0;
  long timeTaken = 0, aborted = 0;
};

struct ModelVisit {
  long id = 0;
  std::vector<long> views;  // oldest first
  long firstDate = 0, firstTime = 0, firstDow = 0, lastDate = 0, lastTime = 0, lastDow = 0;
  std::string firstCategory, lastCategory;  // lastCategory empty when in the first category
  long duration = 0, spider = 0, firstVisit = 0;
  long host = 0, domain = 0, user = 0, department = 0, cookie = 0, browser = 0, platform = 0,
       browserBreakdown = 0, entryPage = 0, entryPageBreakdown = 0, exitPage = 0,
       exitPageBreakdown = 0, keywords = 0, referrer = 0, referrerBreakdown = 0;
  bool excluded = false;  // its user matches the excluded-user pattern
};

struct ModelError {
  long id = 0, status = 0, date = 0, time = 0, dow = 0;
  std::string category;
  long host = 0, domain = 0, browserBreakdown = 0, browser = 0, platform = 0, page = 0,
       pageBreakdown = 0, referrer = 0, referrerBreakdown = 0, keywords = 0;
};

struct ModelAd {
  long id = 0, impression = 0, date = 0, time = 0, dow = 0;
  std::string category;
  long page = 0, host = 0, domain = 0, browserBreakdown = 0, browser = 0, platform = 0,
       referrer = 0, referrerBreakdown = 0, keywords = 0;
};

struct ModelLink {
  long id = 0, date = 0, time = 0, dow = 0;
  std::string category;
  long host = 0, domain = 0, browserBreakdown = 0, browser = 0, platform = 0, page = 0,
       referrer = 0, referrerBreakdown = 0, keywords = 0;
};

struct ModelTraffic {
  long hits = 0, mb = 0, bytes = 0;
};

struct OpenEntry {
  long visit = 0, date = 0, time = 0;
};

class Model {
 public:
  Model();

  // Text tables: the text a lookup of id gives back.
  trafficmodel::IdTableModel tables[kTableCount];

  long lastVisitID = 0, lastViewID = 0, lastErrorID = 0, lastAdID = 0, lastLinkID = 0;
  std::map<long, ModelVisit> visits;
  std::map<long, ModelView> views;
  std::map<long, ModelError> errors;
  std::map<long, ModelAd> ads;
  std::map<long, ModelLink> links;
  std::map<long, ModelTraffic> traffic;
  std::map<std::string, int> categories;  // name -> state
  std::map<long, std::pair<long, int>> dirtyVisits;  // id -> (adjustment, hasUser)
  std::set<long> dirtyErrors, dirtyAds, dirtyLinks;
  std::map<std::tuple<long, long, long>, OpenEntry> open;
  std::map<long, std::tuple<long, long, long, long>> initialReferrers;  // cookie -> ref, refbr, date, time
  std::map<std::string, std::string> hostnames;  // ip -> name (as stored)

  // The id a text must get (0 for the empty text); assigns a new one on
  // first sight, as the database must.
  long Id(Table t, const std::string& text);
  // The text the database gives back for an id.
  std::string Text(Table t, long id) const;
  // The key under which a text is stored.
  static std::string KeyOf(Table t, const std::string& text);

  // Deletes a visit and its views from the model.
  void DropVisit(long id);
  // The visits a walk of a category gives: first those whose first view
  // lies in it, then (with the last-view pass) those whose last view lies in
  // a later category that begins with it. "Full" gives every visit.
  std::multiset<long> VisitsFirstIn(const std::string& category) const;
  std::multiset<long> VisitsLastIn(const std::string& category) const;
  std::multiset<long> ViewsOfCategory(const std::string& category) const;
};

// Field-by-field comparison of a database record (stored fields and, when
// resolved, texts) with the model; "" when they agree, else what differs.
std::string DiffVisit(const Model& m, const ModelVisit& v, const DBWebVisit& r, bool resolved);
std::string DiffView(const Model& m, const ModelView& v, const DBWebView& r, bool resolved);

struct BatchSpec {
  long startDay = 0;     // Julian day of the first hit
  int days = 0;          // how many days of traffic
  int visitorsPerDay = 0;
  bool keepDirty = true;  // leave the dirty sets at close (else the engine drops them)
  bool longVisit = false; // a visitor who never pauses long: one visit across months
};

// Writes traffic through the database and the model alike.
class Generator {
 public:
  explicit Generator(uint32_t seed);

  static constexpr int kThreshold = 1800;  // seconds of silence that end a visit

  // One engine run over a span of days, on an open read-write database.
  void RunBatch(WebDB& db, Model& model, const BatchSpec& spec);

  // Things the database answered differently from the model while writing
  // (ids handed out, open-visit lookups); tests expect none.
  std::vector<std::string> mismatches;

  // Pattern of users whose visits the engine drops when they close.
  static const char* ExcludedPrefix() { return "excluded"; }

 private:
  struct Visitor {
    std::string ip, host, agent, browser, browserBreakdown, platform, user, cookie, department,
        domain, referrer, referrerBreakdown, keywords;
    bool longVisit = false;
  };
  struct Hit {
    long date, time;
    int visitor;
    std::string page, pageBreakdown, directory, localKeywords, referrerBreakdown;
  };

  std::string Pick(const std::vector<std::string>& pool);
  Visitor MakeVisitor(bool longVisit);
  void Write(WebDB& db, Model& model, const Hit& hit, const Visitor& v, bool& firstInBatch);
  void CloseVisits(WebDB& db, Model& model, long date, long time);
  void AddExtras(WebDB& db, Model& model, long date, long time, const Visitor& v);
  long DbId(WebDB& db, Model& model, Table t, const std::string& text);
  void Expect(bool ok, const std::string& what);

  std::mt19937 rng_;
  std::vector<std::string> pages_, hosts_, browsers_, platforms_, users_, referrers_, keywords_;
  std::set<long> batchDirty_;
  std::map<long, long> viewsBefore_;  // visit -> views it had when the batch began
  std::vector<Visitor> visitors_;
  int visitorSerial_ = 0;
};

}  // namespace webgen
