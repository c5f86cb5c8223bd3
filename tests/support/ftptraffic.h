// A seeded generator of synthetic FTP traffic that writes through the FTP
// database's write API in the order the analysis engine does (ids for the
// texts, the host's open session, the download, the session, the dirty set,
// the day's traffic, the category; totals and log positions at the end of
// a run), and keeps its own ground-truth model of what the database must
// hold. The model never reads the database: ids, categories, dates, chains
// and the texts a lookup must give back are worked out on its own, so
// tests compare the database with the model, never with itself. The
// calendar helpers are the web generator's.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "idmodel.h"
#include "webtraffic.h"

class FTPDB;
struct DBFTPSession;
struct DBFTPDownload;

namespace ftpgen {

using webgen::CategoryOf;
using webgen::DayOfWeek;
using webgen::JulianDay;

enum Table { kHost, kFile, kUser, kDomain, kDirectory, kTableCount };
extern const int kKeyLength[kTableCount];

struct ModelDownload {
  long id = 0, session = 0, date = 0, time = 0, dow = 0, prev = -1;
  std::string category;
  long file = 0, directory = 0, aborted = 0, timeTaken = 0;
};

struct ModelSession {
  long id = 0;
  std::vector<long> downloads;  // oldest first
  long firstDate = 0, firstTime = 0, firstDow = 0, lastDate = 0, lastTime = 0, lastDow = 0;
  std::string firstCategory, lastCategory;  // lastCategory empty when in the first category
  long duration = 0, host = 0, domain = 0, user = 0;
};

struct ModelTraffic {
  long mb = 0, bytes = 0, extra = 0;
};

struct ModelTotals {
  long sessions = 0, downloads = 0, mb = 0, bytes = 0, startDate = 0, endDate = 0;
};

struct OpenEntry {
  long session = 0, date = 0, time = 0;
};

struct LogState {
  int type = 0;
  long position = 0;
};

class Model {
 public:
  Model();

  trafficmodel::IdTableModel tables[kTableCount];
  long lastSessionID = 0, lastDownloadID = 0;
  std::map<long, ModelSession> sessions;
  std::map<long, ModelDownload> downloads;
  std::map<long, ModelTraffic> traffic;
  std::map<std::string, ModelTotals> totals;
  std::map<std::string, int> categories;  // name -> state
  std::map<long, long> dirty;             // session -> adjustment
  std::map<long, OpenEntry> open;         // host id -> entry
  std::map<std::string, std::string> hostnames;
  std::map<std::string, LogState> logs;   // identity -> state

  long Id(Table t, const std::string& text) { return tables[t].Id(text); }
  std::string Text(Table t, long id) const { return tables[t].Text(id); }

  void DropSession(long id);
  // The sessions a walk of a category gives: those whose first download
  // lies in it, and (last-download pass) those whose last download does.
  std::multiset<long> SessionsFirstIn(const std::string& category) const;
  std::multiset<long> SessionsLastIn(const std::string& category) const;
  std::multiset<long> DownloadsOf(const std::string& category) const;
};

// Field-by-field comparison of a database record (stored fields and, when
// resolved, texts) with the model; "" when they agree, else what differs.
std::string DiffSession(const Model& m, const ModelSession& s, const DBFTPSession& r, bool resolved);
std::string DiffDownload(const Model& m, const ModelDownload& d, const DBFTPDownload& r, bool resolved);

struct BatchSpec {
  long startDay = 0;      // Julian day of the first transfer
  int days = 0;
  int hostsPerDay = 0;
  bool keepDirty = true;  // leave the dirty set at close (else the engine drops it)
  bool longSession = false;  // a host that never pauses long: one session across months
};

class Generator {
 public:
  explicit Generator(uint32_t seed);

  static constexpr int kThreshold = 1800;  // seconds of silence that end a session

  // One engine run over a span of days, on an open read-write database.
  void RunBatch(FTPDB& db, Model& model, const BatchSpec& spec);

  // What the database answered differently from the model while writing
  // (ids handed out, open-session lookups); tests expect none.
  std::vector<std::string> mismatches;

 private:
  struct Client {
    std::string ip, host, user, domain;
    bool longSession = false;
  };
  struct Transfer {
    long date, time;
    int client;
    std::string file, directory;
  };

  std::string Pick(const std::vector<std::string>& pool);
  Client MakeClient(bool longSession);
  void Write(FTPDB& db, Model& model, const Transfer& t, const Client& c);
  void CloseSessions(FTPDB& db, Model& model, long date, long time);
  long DbId(FTPDB& db, Model& model, Table t, const std::string& text);
  void Expect(bool ok, const std::string& what);

  std::mt19937 rng_;
  std::vector<std::string> files_, hosts_, users_;
  std::set<long> batchDirty_;
  std::map<long, long> downloadsBefore_;
  std::vector<Client> clients_;
  int serial_ = 0;
  int batch_ = 0;
};

}  // namespace ftpgen
