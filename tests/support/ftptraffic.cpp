/*
 * Plans synthetic FTP transfers from a seed and applies each one twice, to the database through
 * its write calls and to the in-memory model, noting where ids or open sessions differ. RunBatch
 * schedules a run, sorts it by time and hands the transfers one by one to Write, which gets the
 * text ids first, then stores the download before the session that lists it. Clients, run count
 * and model carry over between runs, so one Generator belongs with one Model and one database.
 * DiffSession and DiffDownload compare database records with that model field by field.
 */
#include "ftptraffic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ftp/ftpdb.h"
#include "categorymodel.h"
#include "fielddiff.h"
#include "schedule.h"

namespace ftpgen {

// Indexed by Table, so the order must follow the enum: host 120, file 200, user 75, domain 50,
// directory 200.
const int kKeyLength[kTableCount] = {120, 200, 75, 50, 200};

// Puts day and second on one scale, so gaps across midnight come out right: 23:59:59 and the next
// 00:00:00 are 1 apart.
static long Moment(long date, long time) { return date * 86400 + time; }

// ---------------------------------------------------------------- model

Model::Model() {
  for (int t = 0; t < kTableCount; ++t) tables[t] = trafficmodel::IdTableModel(kKeyLength[t]);
}

void Model::DropSession(long id) {
  trafficmodel::DropWithViews(sessions, downloads, &ModelSession::downloads, id);
}

std::multiset<long> Model::SessionsFirstIn(const std::string& category) const {
  return trafficmodel::IdsIn(sessions, category, &ModelSession::firstCategory);
}

std::multiset<long> Model::SessionsLastIn(const std::string& category) const {
  return trafficmodel::IdsEndingIn(sessions, category, &ModelSession::lastCategory);
}

std::multiset<long> Model::DownloadsOf(const std::string& category) const {
  return trafficmodel::IdsIn(downloads, category, &ModelDownload::category);
}

// ---------------------------------------------------------------- comparisons

std::string DiffSession(const Model& m, const ModelSession& s, const DBFTPSession& r, bool resolved) {
  trafficmodel::FieldDiff d;
  trafficmodel::DiffVisitFields(d, s, s.downloads, r, kFTPVisitRecord);
  d.Num("HostID", s.host, r.HostID);
  d.Num("DomainID", s.domain, r.DomainID);
  d.Num("UserID", s.user, r.UserID);
  // The expected texts are already cut to the key length: the 162-character host from the
  // generator's pool must come back as its first 120 characters.
  if (resolved) {
    d.Text("Host", m.Text(kHost, s.host), r.Host);
    d.Text("Domain", m.Text(kDomain, s.domain), r.Domain);
    d.Text("User", m.Text(kUser, s.user), r.User);
  }
  return d.out;
}

std::string DiffDownload(const Model& m, const ModelDownload& x, const DBFTPDownload& r, bool resolved) {
  trafficmodel::FieldDiff d;
  trafficmodel::DiffViewFields(d, x, x.session, r, kFTPVisitRecord);
  d.Num("FileID", x.file, r.FileID);
  d.Num("DirectoryID", x.directory, r.DirectoryID);
  d.Num("Aborted", x.aborted, r.Aborted);
  d.Num("TimeTaken", x.timeTaken, r.TimeTaken);
  if (resolved) {
    d.Text("File", m.Text(kFile, x.file), r.File);
    d.Text("Directory", m.Text(kDirectory, x.directory), r.Directory);
  }
  return d.out;
}

// ---------------------------------------------------------------- generator

Generator::Generator(uint32_t seed) : rng_(seed) {
  for (int i = 0; i < 40; ++i)
    files_.push_back("/pub/area" + std::to_string(i % 6) + "/file" + std::to_string(i) + ".tar.gz");
  files_.push_back("/pub/readme.txt");
  files_.push_back("/pub/readme.txt  ");  // the same file: trailing blanks do not count
  std::string longFile = "/pub/long/" + std::string(290, 'f');  // longer than the file key
  files_.push_back(longFile);
  // Shares its first 200 characters with longFile, so both must get one file id.
  files_.push_back(longFile.substr(0, 200) + "-differs-only-after-the-key");
  for (int i = 0; i < 20; ++i) hosts_.push_back("client" + std::to_string(i) + ".example.net");
  hosts_.push_back(std::string(150, 'h') + ".example.org");  // longer than the host key
  hosts_.push_back("mirror.example." + std::string(60, 'd'));  // a domain longer than its key
  // "anonymous" stands twice and so is drawn for two picks in six; the 90-character name is longer
  // than the user key of 75.
  users_ = {"anonymous", "anonymous", "ftp", "alice", "bob", std::string(90, 'u')};
}

// The pool must not be empty, since size() - 1 would wrap around.
std::string Generator::Pick(const std::vector<std::string>& pool) {
  std::uniform_int_distribution<size_t> d(0, pool.size() - 1);
  return pool[d(rng_)];
}

// Keeps the first 50 mismatches and drops later ones, so one early slip does not flood the failure
// message.
void Generator::Expect(bool ok, const std::string& what) {
  if (!ok && mismatches.size() < 50) mismatches.push_back(what);
}

Generator::Client Generator::MakeClient(bool longSession) {
  Client c;
  int serial = ++serial_;
  std::uniform_int_distribution<int> octet(1, 254);
  c.ip = "192.0." + std::to_string(octet(rng_)) + "." + std::to_string(serial % 250 + 1);
  // About one ordinary client in four has no name and uses its address as host. Names come from a
  // small pool, so two clients can share a host and with it an open session.
  c.host = longSession ? "mirror-bot.example.com" : (rng_() % 4 == 0) ? c.ip : Pick(hosts_);
  c.user = longSession ? "mirror" : Pick(users_);
  // The domain is what follows the last dot: "client3.example.net" gives "net". A bare address
  // would give its last number, so an all-digit result is cleared, and the empty text has id 0.
  size_t dot = c.host.rfind('.');
  c.domain = dot == std::string::npos ? "" : c.host.substr(dot + 1);
  if (!c.domain.empty() && c.domain.find_first_not_of("0123456789") == std::string::npos) c.domain.clear();
  c.longSession = longSession;
  return c;
}

// Asks model and database for the same text and returns the model's id even when they differ, so
// that what is written afterwards still follows the model.
long Generator::DbId(FTPDB& db, Model& model, Table t, const std::string& text) {
  long expected = model.Id(t, text);
  const char* s = text.c_str();
  long got = 0;
  switch (t) {
    case kHost: got = db.lGetHostID(s); break;
    case kFile: got = db.lGetFileID(s); break;
    case kUser: got = db.lGetUserID(s); break;
    case kDomain: got = db.lGetDomainID(s); break;
    case kDirectory: got = db.lGetDirectoryID(s); break;
    default: break;
  }
  Expect(got == expected, "id of table " + std::to_string(t) + " text '" + text.substr(0, 40) + "': model " +
                              std::to_string(expected) + " db " + std::to_string(got));
  return expected;
}

void Generator::CloseSessions(FTPDB& db, Model& model, long date, long time) {
  db.CloseOpenSessions(date, time, kThreshold);
  for (auto it = model.open.begin(); it != model.open.end();) {
    // The comparison is strict: an entry last used at 1000 is kept at 2800, exactly 1800 seconds
    // later, and goes at 2801. Write uses the same limit when it decides whether a session
    // continues.
    if (Moment(it->second.date, it->second.time) + kThreshold < Moment(date, time))
      it = model.open.erase(it);
    else
      ++it;
  }
}

static void FillSession(const ModelSession& s, DBFTPSession* r) {
  // Clears the whole record first, so fields not set below hold zero rather than stack contents.
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->SessionID = s.id;
  r->Downloads = static_cast<long>(s.downloads.size());
  r->LastDownloadID = s.downloads.empty() ? -1 : s.downloads.back();
  r->FirstDownloadDate = s.firstDate, r->FirstDownloadTime = s.firstTime, r->FirstDownloadDOW = s.firstDow;
  std::snprintf(r->FirstDownloadCategory, sizeof r->FirstDownloadCategory, "%s", s.firstCategory.c_str());
  r->LastDownloadDate = s.lastDate, r->LastDownloadTime = s.lastTime, r->LastDownloadDOW = s.lastDow;
  std::snprintf(r->LastDownloadCategory, sizeof r->LastDownloadCategory, "%s", s.lastCategory.c_str());
  r->Duration = s.duration, r->HostID = s.host, r->DomainID = s.domain, r->UserID = s.user;
}

// Carries one transfer through database and model in step. Transfers must arrive in time order,
// because gaps, durations and end dates are taken from the latest one.
void Generator::Write(FTPDB& db, Model& model, const Transfer& t, const Client& c) {
  std::string cat = CategoryOf(t.date);
  long hostID = DbId(db, model, kHost, c.host);
  long fileID = DbId(db, model, kFile, t.file);
  long dirID = DbId(db, model, kDirectory, t.directory);

  auto open = model.open.find(hostID);
  long dbOpen = db.lGetOpenSession(hostID);
  Expect(dbOpen == (open == model.open.end() ? -1 : open->second.session),
         "open session of host " + std::to_string(hostID) + ": db " + std::to_string(dbOpen));
  // Checks the gap itself because CloseSessions runs only now and then, so a stale entry may still
  // be open. An entry whose session is gone from the model also starts a new session.
  bool continues = open != model.open.end() && model.sessions.count(open->second.session) &&
                   Moment(t.date, t.time) - Moment(open->second.date, open->second.time) <= kThreshold;
  ModelSession session;
  if (continues) {
    // Works on a copy, which goes back into the model once the download has been added.
    session = model.sessions[open->second.session];
  } else {
    session.id = ++model.lastSessionID;
    Expect(db.lGetNextSessionID() == session.id, "session id " + std::to_string(session.id));
    session.firstDate = t.date, session.firstTime = t.time, session.firstDow = DayOfWeek(t.date);
    session.firstCategory = cat;
    session.host = hostID;
    session.domain = DbId(db, model, kDomain, c.domain);
    session.user = DbId(db, model, kUser, c.user);
  }

  ModelDownload d;
  d.id = ++model.lastDownloadID;
  Expect(db.lGetNextDownloadID() == d.id, "download id " + std::to_string(d.id));
  d.session = session.id;
  d.date = t.date, d.time = t.time, d.dow = DayOfWeek(t.date), d.category = cat;
  // Must be read before the new id is appended below, or the download would point to itself.
  d.prev = session.downloads.empty() ? -1 : session.downloads.back();
  d.file = fileID, d.directory = dirID;
  d.timeTaken = static_cast<long>(rng_() % 600);
  d.aborted = (rng_() % 13 == 0) ? 1 : 0;
  DBFTPDownload dr{};
  dr.DownloadID = d.id, dr.SessionID = d.session, dr.Date = d.date, dr.Time = d.time, dr.DayOfWeek = d.dow;
  std::snprintf(dr.Category, sizeof dr.Category, "%s", cat.c_str());
  dr.PrevDownloadID = d.prev, dr.FileID = d.file, dr.DirectoryID = d.directory;
  dr.Aborted = d.aborted, dr.TimeTaken = d.timeTaken;
  db.SetDownload(&dr);
  model.downloads[d.id] = d;

  session.downloads.push_back(d.id);
  session.lastDate = t.date, session.lastTime = t.time, session.lastDow = DayOfWeek(t.date);
  session.lastCategory = cat == session.firstCategory ? "" : cat;
  session.duration = Moment(session.lastDate, session.lastTime) - Moment(session.firstDate, session.firstTime);
  DBFTPSession sr;
  FillSession(session, &sr);
  db.SetSession(&sr);
  model.sessions[session.id] = session;

  db.SetOpenSession(hostID, session.id, t.date, t.time);
  model.open[hostID] = OpenEntry{session.id, t.date, t.time};

  // Marks a session once per run. The adjustment is the number of downloads it had when the run
  // began: 4 for a session carried over with 4 downloads, 0 for a new one, however many follow.
  if (batchDirty_.insert(session.id).second) {
    auto before = downloadsBefore_.find(session.id);
    long adjustment = before == downloadsBefore_.end() ? 0 : before->second;
    Expect(db.SetDirtySession(session.id, adjustment) == 0, "dirty session " + std::to_string(session.id));
    model.dirty[session.id] = adjustment;
  }

  long bytes = 1000 + static_cast<long>(rng_() % 3000000);
  ModelTraffic& tr = model.traffic[t.date];
  // Carries whole megabytes over so that bytes stays below 1048576: 1000000 held plus 2000000 new
  // adds 2 to mb and leaves 902848.
  tr.bytes += bytes;
  tr.mb += tr.bytes / (1024 * 1024);
  tr.bytes %= 1024 * 1024;
  tr.extra = static_cast<long>(rng_() % 1000);
  DBFTPTraffic trr{0, t.date, tr.mb, tr.bytes, tr.extra, 0, 0};
  // Writes the day's running total after each transfer, not the increment.
  db.SetTraffic(&trr);

  ModelTotals& tot = model.totals[cat];
  tot.downloads += 1;
  // A session counts only in the category where it began; when it runs on into the next one, that
  // category gains downloads but no session.
  if (!continues) tot.sessions += 1;
  tot.bytes += bytes;
  tot.mb += tot.bytes / (1024 * 1024);
  tot.bytes %= 1024 * 1024;
  // Zero means no date yet.
  if (tot.startDate == 0) tot.startDate = t.date;
  tot.endDate = t.date;

  // A category not seen before reads as 0 here, so it is written too; one already at 1 is not
  // written again.
  if (model.categories[cat] != 1) {
    db.SetCategory(cat.c_str(), 1);
    model.categories[cat] = 1;
  }
}

void Generator::RunBatch(FTPDB& db, Model& model, const BatchSpec& spec) {
  ++batch_;
  batchDirty_.clear();
  downloadsBefore_.clear();
  // Taken before the first write, since Write needs the counts as they stood at the start of the
  // run.
  for (const auto& [id, s] : model.sessions) downloadsBefore_[id] = static_cast<long>(s.downloads.size());

  int longClient = -1;
  if (spec.longSession) {
    // Looks for the long-session client of an earlier run, so that its session can go on in this
    // one instead of a second such client appearing.
    for (size_t i = 0; i < clients_.size(); ++i)
      if (clients_[i].longSession) longClient = static_cast<int>(i);
    if (longClient < 0) {
      clients_.push_back(MakeClient(true));
      longClient = static_cast<int>(clients_.size() - 1);
    }
  }

  std::vector<Transfer> transfers;
  // Turns seconds counted from the start of startDay into a transfer: 90000 becomes the next day
  // at 3600.
  auto at = [&](long seconds, int client) {
    Transfer t;
    t.date = spec.startDay + seconds / 86400;
    t.time = seconds % 86400;
    t.client = client;
    t.file = Pick(files_);
    size_t slash = t.file.rfind('/');
    // Drops the slash and the name, so "/pub/readme.txt" gives "/pub", but keeps the slash of a
    // file in the root.
    t.directory = t.file.substr(0, slash == 0 ? 1 : slash);
    transfers.push_back(t);
  };
  if (longClient >= 0) trafficmodel::ScheduleSteady(spec.startDay, spec.days, 1500, longClient, at);
  // A returning client now and then: the same host, a new session.
  auto choose = [&]() {
    if (!clients_.empty() && rng_() % 5 == 0) {
      int idx = static_cast<int>(rng_() % clients_.size());
      // Never hands out the long-session client, whose transfers are scheduled separately above.
      return clients_[static_cast<size_t>(idx)].longSession ? -1 : idx;
    }
    clients_.push_back(MakeClient(false));
    return static_cast<int>(clients_.size() - 1);
  };
  const trafficmodel::ScheduleShape shape = {10, 5, 700, 8, 100, 4000, 200};
  trafficmodel::ScheduleDays(rng_, spec.days, spec.hostsPerDay, kThreshold, shape, choose, at);
  // The schedules are added one after another, so they must be merged by time before writing. The
  // stable sort keeps transfers of the same second in the order they were made.
  std::stable_sort(transfers.begin(), transfers.end(), [](const Transfer& a, const Transfer& b) {
    return Moment(a.date, a.time) < Moment(b.date, b.time);
  });

  std::set<std::string> named;
  long lastClose = -1;
  for (const Transfer& t : transfers) {
    long now = Moment(t.date, t.time);
    // The -1 forces a close before the first transfer; after that at least 600 seconds of log time
    // lie between closes.
    if (lastClose < 0 || now - lastClose >= 600) {
      CloseSessions(db, model, t.date, t.time);
      lastClose = now;
    }
    const Client& c = clients_[static_cast<size_t>(t.client)];
    Write(db, model, t, c);
    // Names each address once a run, and not at all when the host is the address itself.
    if (named.insert(c.ip).second && c.host != c.ip) {
      db.SetHostname(c.ip.c_str(), c.host.c_str());
      model.hostnames[c.ip] = c.host.substr(0, 120);
    }
  }

  // The totals of the categories this run touched, and where the log was
  // left: the identity grows by the run's first line, as the engine keeps it.
  for (const auto& [cat, tot] : model.totals) {
    // Running totals, written for every category in the model, those of earlier runs included.
    DBFTPTotalResult r;
    std::snprintf(r.Category, sizeof r.Category, "%s", cat.c_str());
    r.Sessions = tot.sessions, r.Downloads = tot.downloads, r.MB = tot.mb, r.Bytes = tot.bytes;
    r.StartDate = tot.startDate, r.EndDate = tot.endDate;
    db.SetTotals(&r);
  }
  std::string identity = "xferlog";
  for (int b = 1; b < batch_; ++b) identity += "|run" + std::to_string(b);
  // Run 3 has the identity "xferlog|run1|run2" and replaces the entry "xferlog|run1". Run 1 has no
  // '|' to cut at, hence the test of batch_.
  std::string shorter = identity.substr(0, identity.rfind('|'));
  if (batch_ > 1) model.logs.erase(shorter);
  // The position is 120 for each transfer of this run, so 50 transfers give 6000.
  LogState state{11, static_cast<long>(transfers.size()) * 120};
  db.SetLog(identity.c_str(), state.type, state.position, 0, 0);
  model.logs[identity] = state;

  if (!spec.keepDirty) {
    // The engine rebuilt its summaries: the dirty set goes at close and no
    // category is dirty any more.
    db.DeleteDirty = 1;
    model.dirty.clear();
    for (auto& [name, st] : model.categories) {
      db.SetCategory(name.c_str(), 0);
      st = 0;
    }
  }
}

}  // namespace ftpgen
