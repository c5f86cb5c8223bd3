// A seeded generator of synthetic proxy traffic that writes through the
// proxy database's write API in the order the analysis engine does (ids for
// the texts, the client's open session, the view, the session, the dirty
// set, the day's traffic, the category; errors and totals beside them), and
// keeps its own ground-truth model of what the database must hold. The
// model never reads the database: ids, categories, chains and the texts a
// lookup must give back are worked out on its own, so tests compare the
// database with the model, never with itself. Calendar helpers come from
// the web generator.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "idmodel.h"

class ProxyDB;
struct DBProxySession;
struct DBProxyView;
struct DBProxyError;

namespace proxygen {

enum Table {
  kHost, kPage, kPageBreakdown, kBrowser, kBrowserBreakdown, kPlatform, kUser, kDepartment,
  kDomain, kSite, kKeywords, kTableCount
};

struct ModelView {
  long id = 0, session = 0, date = 0, time = 0, dow = 0, prev = -1, siteCategory = 0;
  std::string category;
  long page = 0, pageBreakdown = 0, site = 0, domain = 0, keywords = 0;
};

struct ModelSession {
  long id = 0;
  std::vector<long> views;  // oldest first
  long firstDate = 0, firstTime = 0, firstDow = 0, lastDate = 0, lastTime = 0, lastDow = 0;
  std::string firstCategory, lastCategory;  // lastCategory empty while in the first category
  long duration = 0, categorized = 0;
  long host = 0, user = 0, department = 0, browser = 0, platform = 0, browserBreakdown = 0,
       entryPage = 0, entryPageBreakdown = 0, exitPage = 0, exitPageBreakdown = 0;
  bool excluded = false;  // its user matches the excluded-user pattern
};

struct ModelError {
  long id = 0, status = 0, date = 0, time = 0, dow = 0;
  std::string category;
  long host = 0, browserBreakdown = 0, browser = 0, platform = 0, page = 0, pageBreakdown = 0,
       site = 0, domain = 0, keywords = 0;
};

struct ModelTraffic {
  long hits = 0, mb = 0, bytes = 0, cacheHits = 0, cacheMB = 0, cacheBytes = 0;
};

struct ModelTotals {
  long sessions = 0, views = 0, errors = 0, hits = 0, mb = 0, bytes = 0, cacheHits = 0, cacheMB = 0,
       cacheBytes = 0;
};

struct OpenEntry {
  long session = 0, date = 0, time = 0;
};

class Model {
 public:
  Model();

  trafficmodel::IdTableModel books[kTableCount];
  long lastSessionID = 0, lastViewID = 0, lastErrorID = 0;
  std::map<long, ModelSession> sessions;
  std::map<long, ModelView> views;
  std::map<long, ModelError> errors;
  std::map<long, ModelTraffic> traffic;
  std::map<std::string, int> categories;  // name -> state
  std::map<long, std::pair<long, int>> dirtySessions;  // id -> (adjustment, hasUser)
  std::set<long> dirtyErrors;
  std::map<std::pair<long, long>, OpenEntry> open;  // (host, agent) -> session
  std::map<std::string, std::string> hostnames;
  std::map<std::string, ModelTotals> totals;  // as the engine last wrote them

  // Deletes a session and its views.
  void DropSession(long id);
  // Sessions that begin in a category ("Full": all), and those that end in
  // it after beginning earlier.
  std::multiset<long> SessionsFirstIn(const std::string& category) const;
  std::multiset<long> SessionsLastIn(const std::string& category) const;
  std::multiset<long> ViewsOf(const std::string& category) const;
  std::multiset<long> ErrorsOf(const std::string& category) const;
};

// Field-by-field comparisons of database records with the model ("" when
// they agree); with resolved set the texts too.
std::string DiffSession(const Model& m, const ModelSession& s, const DBProxySession& r, bool resolved);
std::string DiffView(const Model& m, const ModelView& v, const DBProxyView& r, bool resolved);
std::string DiffError(const Model& m, const ModelError& e, const DBProxyError& r, bool resolved);

struct BatchSpec {
  long startDay = 0;  // Julian day of the first request
  int days = 0;
  int clientsPerDay = 0;
};

class Generator {
 public:
  explicit Generator(uint32_t seed);

  static constexpr int kThreshold = 1800;  // seconds of silence that end a session
  static const char* ExcludedPrefix() { return "excluded"; }

  // One engine run over a span of days on an open read-write database
  // whose dirty sets are empty; the model's dirty sets start empty too.
  void RunBatch(ProxyDB& db, Model& model, const BatchSpec& spec);

  // What the database answered differently from the model while writing.
  std::vector<std::string> mismatches;

 private:
  struct Client {
    std::string ip, host, browser, browserBreakdown, platform, user, department;
  };
  struct Request {
    long moment;
    int client;
    std::string page, site, keywords;
  };

  std::string Pick(const std::vector<std::string>& pool);
  Client MakeClient();
  long DbId(ProxyDB& db, Model& model, Table t, const std::string& text);
  void Expect(bool ok, const std::string& what);
  void Close(ProxyDB& db, Model& model, long date, long time);
  void Write(ProxyDB& db, Model& model, const Request& r);
  void MaybeError(ProxyDB& db, Model& model, const Request& r, long date, long time);
  void WriteTotals(ProxyDB& db, Model& model);

  std::mt19937 rng_;
  std::vector<std::string> pages_, sites_, hosts_, browsers_, platforms_, users_, keywords_;
  std::vector<Client> clients_;
  int steady_ = -1;  // the client that never pauses long
  std::set<long> batchDirty_;
  std::map<long, long> viewsBefore_;
  std::set<std::string> touched_;  // categories this batch wrote
};

}  // namespace proxygen
