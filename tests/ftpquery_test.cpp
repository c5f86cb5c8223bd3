// The filtered queries of the FTP database against an independent tally of
// the FTP generator's model: every row of every query is worked out here
// from the model's sessions and downloads (plain maps, own matching), never
// from the database. A database is made in two engine runs; after the
// first the stored summaries are built in full, and after the second they
// are refreshed from the dirty set, which must give the rows a full
// rebuild gives.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cgi/cgi.h"
#include "ftp/ftpdb.h"
#include "ftp/ftpfilter.h"
#include "ftp/ftpresult.h"
#include "support/ftptraffic.h"
#include "support/queryoracle.h"
#include "support/storeenv.h"
#include "support/tempdir.h"

using ftpgen::Model;
using ftpgen::ModelDownload;
using ftpgen::ModelSession;

namespace {

// ---------------------------------------------------------------- oracle

// Sessions count as the oracle row's visits, downloads as its views.
using Row = vtest::OracleRow;
using Rows = vtest::OracleRows<long>;
using vtest::Contains;
using vtest::Later;
using vtest::Seconds;

// Gives an empty string when the rows agree and a readable difference otherwise, which is what
// EXPECT_ROWS relies on.
std::string Diff(const Rows& want, const Rows& got) { return vtest::DiffRows(want, got); }

// A filter as the oracle understands it, and the request that builds the
// same filter for the database.
struct Spec {
  // The request and the fields below must describe the same filter: the database sees only the
  // request, the oracle only the fields.
  std::string name, request;
  std::string dirContains, fileContains, hostContains;
  bool fileExclude = false;
  // Julian day numbers, both ends included; a dateStart of 0 means that dates are not filtered.
  long dateStart = 0, dateEnd = 0;
  // Hours count from 1, so 14 stands for 13:00:00 to 13:59:59. An empty set lets every hour
  // through.
  std::set<long> hours;
  int aborted = 0;
  // Tells whether single downloads have to be looked at. The host is left out because it belongs
  // to the session: all downloads of a session pass or fail it together.
  bool DownloadLevel() const {
    return !dirContains.empty() || !fileContains.empty() || dateStart || !hours.empty() || aborted;
  }
};

// Judges a session by the date and hour of its start and by its host. File, directory and aborted
// conditions are not asked here; callers settle those through the session's downloads.
bool SessionPasses(const Model& m, const ModelSession& s, const Spec& f) {
  if (f.dateStart && (s.firstDate < f.dateStart || s.firstDate > f.dateEnd)) return false;
  if (!f.hours.empty() && !f.hours.count(s.firstTime / 3600 + 1)) return false;
  if (!f.hostContains.empty() && !Contains(m.Text(ftpgen::kHost, s.host), f.hostContains)) return false;
  return true;
}

// Applies every condition to one download, with the download's own date and hour. A session that
// began before the date range can therefore fail SessionPasses while some of its downloads pass
// here.
bool DownloadPasses(const Model& m, const ModelDownload& d, const ModelSession& s, const Spec& f) {
  if (f.aborted && d.aborted != f.aborted) return false;
  if (f.dateStart && (d.date < f.dateStart || d.date > f.dateEnd)) return false;
  if (!f.hours.empty() && !f.hours.count(d.time / 3600 + 1)) return false;
  // Rejects when "contains" equals the exclude flag: a match is dropped when excluding, a miss is
  // dropped when including.
  if (!f.fileContains.empty() && Contains(m.Text(ftpgen::kFile, d.file), f.fileContains) == f.fileExclude)
    return false;
  if (!f.dirContains.empty() && !Contains(m.Text(ftpgen::kDirectory, d.directory), f.dirContains)) return false;
  if (!f.hostContains.empty() && !Contains(m.Text(ftpgen::kHost, s.host), f.hostContains)) return false;
  return true;
}

bool Full(const std::string& c) { return vtest::IsFull(c); }

// Keeps the order of the session's download list, which OracleDownloads needs for its backward
// walk. The pointers lead into the model, so they must not outlive it.
std::vector<const ModelDownload*> In(const Model& m, const ModelSession& s, const std::string& c) {
  std::vector<const ModelDownload*> out;
  for (long id : s.downloads) {
    const ModelDownload& d = m.downloads.at(id);
    if (Full(c) || d.category == c) out.push_back(&d);
  }
  return out;
}

// Sessions and their downloads per session attribute.
Rows OracleSessionKey(const Model& m, const std::string& c, const Spec& f,
                      const std::function<long(const ModelSession&)>& key, bool users) {
  Rows rows;
  for (const auto& [id, s] : m.sessions) {
    // User 0 means that no user is known; such sessions get no row. The host and domain queries
    // pass false and keep their key 0.
    if (users && s.user == 0) continue;
    // A session counts as a visit only in the category in which it began. One that runs from
    // January into February adds views to February but no visit there.
    bool inCat = Full(c) || s.firstCategory == c;
    auto in = In(m, s, c);
    if ((!inCat && in.empty()) || !SessionPasses(m, s, f)) continue;
    // Works on a copy, written back only after a match, so that a session without a matching
    // download leaves no empty row behind.
    Row r = rows.count(key(s)) ? rows[key(s)] : Row{};
    bool matched = false;
    // Without download conditions, a session lying wholly in the category is taken as one piece,
    // with its full download count and its own last date. An empty lastCategory marks a session
    // that never left its first category. All others are counted download by download.
    if (inCat && (Full(c) || s.lastCategory.empty()) && !f.DownloadLevel()) {
      matched = true;
      r.views += static_cast<long>(s.downloads.size());
      Later(r.lastViewDate, r.lastViewTime, s.lastDate, s.lastTime);
    } else {
      for (const ModelDownload* d : in) {
        if (!DownloadPasses(m, *d, s, f)) continue;
        matched = true;
        ++r.views;
        Later(r.lastViewDate, r.lastViewTime, d->date, d->time);
      }
    }
    if (!matched) continue;
    if (inCat) {
      ++r.visits;
      Later(r.lastVisitDate, r.lastVisitTime, s.firstDate, s.firstTime);
    }
    rows[key(s)] = r;
  }
  return rows;
}

// Groups sessions by their duration value and adds the span from first to last download to
// *seconds. The caller sets *seconds to 0 beforehand, as it is only added to.
Rows OracleDurations(const Model& m, const std::string& c, const Spec& f, long* seconds) {
  Rows rows;
  for (const auto& [id, s] : m.sessions) {
    if (!(Full(c) || s.firstCategory == c) || !SessionPasses(m, s, f)) continue;
    bool matched = !f.DownloadLevel();
    // Any download of the session may satisfy the filter, even one in a later month than the
    // category asked for; In() is deliberately not used here.
    for (long d : s.downloads) matched = matched || DownloadPasses(m, m.downloads.at(d), s, f);
    if (!matched) continue;
    Row& r = rows[s.duration];
    ++r.visits;
    Later(r.lastVisitDate, r.lastVisitTime, s.firstDate, s.firstTime);
    *seconds += Seconds(s.firstDate, s.firstTime, s.lastDate, s.lastTime);
  }
  return rows;
}

// The first three rules also count sessions, under a key taken from the session's start; the
// others count downloads only.
enum Rule { kTimes, kDayOfWeek, kDates, kServerPerf, kFileDelivery, kFiles, kDirectories };

// Totals over all rows of the day-of-week query, to be compared with Count3, Count4, FirstDate and
// LastDate of its result. A first of 0 means that no session has been counted yet.
struct DowSummary {
  long sessions = 0, downloads = 0, first = 0, last = 0;
};

// Tallies downloads per key, session by session. The seconds pointer must be set for kFiles, which
// writes through it without a check; dow is optional.
Rows OracleDownloads(const Model& m, const std::string& c, const Spec& f, Rule rule, long* seconds = nullptr,
                     DowSummary* dow = nullptr) {
  Rows rows;
  // Dates are tallied by month only, so "Full" has to come out empty.
  if (rule == kDates && Full(c)) return rows;
  for (const auto& [id, s] : m.sessions) {
    auto in = In(m, s, c);
    bool any = false;
    const ModelDownload* later = nullptr;
    // Runs from the newest download to the oldest, so that the one that followed is already known
    // when a gap is measured.
    for (auto it = in.rbegin(); it != in.rend(); ++it) {
      const ModelDownload& d = **it;
      if (!DownloadPasses(m, d, s, f)) continue;
      any = true;
      long key = 0;
      switch (rule) {
        case kTimes: case kServerPerf: key = d.time / 3600 + 1; break;
        case kDayOfWeek: key = d.dow; break;
        case kDates: key = d.date; break;
        case kFileDelivery: case kFiles: key = d.file; break;
        case kDirectories: key = d.directory; break;
      }
      Row& r = rows[key];
      ++r.views;
      Later(r.lastViewDate, r.lastViewTime, d.date, d.time);
      if (dow) ++dow->downloads;
      if (rule == kFiles) {
        // The time until the next matching download is credited to the earlier file. Matches at
        // 10:00:00 and 10:02:30 give the first file 150 seconds and the last one nothing.
        // Downloads that fail the filter are skipped, so a gap can reach across them.
        if (later) {
          long gap = Seconds(d.date, d.time, later->date, later->time);
          r.extra += gap;
          *seconds += gap;
        }
        later = &d;
      }
      if (rule == kServerPerf || rule == kFileDelivery) {
        // In these two rules the visits field counts aborted downloads, not sessions, yet its date
        // is that of the session's start.
        if (d.aborted) {
          ++r.visits;
          Later(r.lastVisitDate, r.lastVisitTime, s.firstDate, s.firstTime);
        }
        r.extra2 += d.timeTaken;
        // Recomputed after each download, so the final value is the average over all of them.
        // Dividing as double before adding 0.5 rounds halves up; an integer division would cut the
        // fraction off first.
        r.extra = static_cast<long>(static_cast<double>(r.extra2) / static_cast<double>(r.views) + 0.5);
      }
    }
    bool sessionPart = rule == kTimes || rule == kDayOfWeek || rule == kDates;
    // To be counted, a session must begin in the category, have at least one matching download
    // there, and pass the filter by its own start as well.
    if (!sessionPart || !(Full(c) || s.firstCategory == c) || !any || !SessionPasses(m, s, f)) continue;
    // The session's key can differ from that of its downloads: a session starting at 13:59 with a
    // download at 14:01 counts its visit in hour 14 and that view in hour 15.
    long key = rule == kTimes ? s.firstTime / 3600 + 1 : (rule == kDayOfWeek ? s.firstDow : s.firstDate);
    Row& r = rows[key];
    ++r.visits;
    Later(r.lastVisitDate, r.lastVisitTime, s.firstDate, s.firstTime);
    if (rule == kTimes) r.extra += Seconds(s.firstDate, s.firstTime, s.lastDate, s.lastTime);
    if (dow) {
      ++dow->sessions;
      // The earliest date comes from session starts, the latest from session ends, so the range
      // can reach beyond the category's month.
      if (dow->first == 0 || dow->first > s.firstDate) dow->first = s.firstDate;
      if (dow->last < s.lastDate) dow->last = s.lastDate;
    }
  }
  return rows;
}

// ---------------------------------------------------------------- reading results

Row RowOf(const FTPTally& t) {
  // Maps sessions to visits and downloads to views. For the delivery and server rows, Sessions
  // carries the aborted count, as the oracle's visits do.
  Row r;
  r.visits = t.Sessions, r.lastVisitDate = t.LastSessionDate, r.lastVisitTime = t.LastSessionTime;
  r.views = t.Downloads, r.lastViewDate = t.LastDownloadDate, r.lastViewTime = t.LastDownloadTime;
  r.extra = t.Extra, r.extra2 = t.Extra2;
  return r;
}

// Every row of a category, by walking the sort index.
Rows Walk(DBFTPResult* r, const std::string& c) {
  Rows rows;
  FTPTally t;
  long key;
  // A status of 0 means that a row was read. Rows under another category are left out of the map,
  // and since the map is ordered by key, the sort order is not compared here.
  for (int st = r->bGetFirst(c.c_str(), key, &t); st == 0; st = r->bGetNext(key, &t))
    if (std::string(t.Category) == c) rows[key] = RowOf(t);
  return rows;
}

// The rows of a result without a sort index, read key by key.
Rows Lookup(DBFTPResult* r, const std::string& c, const std::set<long>& keys) {
  Rows rows;
  for (long k : keys) {
    FTPTally t;
    r->GetResultKey(c.c_str(), k, &t);
    // The lookup status is not used; a row with nothing in it counts as absent, just as the oracle
    // has no row for such a key.
    if (!(RowOf(t) == Row{})) rows[k] = RowOf(t);
  }
  return rows;
}

// Lookup sees only the keys it is asked for, so callers can add further ones to probe for rows
// that the oracle does not expect.
std::set<long> KeysOf(const Rows& a, std::set<long> more = {}) {
  for (const auto& [k, r] : a) more.insert(k);
  return more;
}

// Both ends are included. For the hours 1 to 24 the tests ask for 0 to 25, so that a row just
// outside the valid range shows up as a difference.
std::set<long> Range(long from, long to) {
  std::set<long> s;
  for (long k = from; k <= to; ++k) s.insert(k);
  return s;
}

// The field is chosen by a member pointer, so one function serves both visits and views.
long Sum(const Rows& rows, long Row::*field) {
  long n = 0;
  for (const auto& [k, r] : rows) n += r.*field;
  return n;
}

// ---------------------------------------------------------------- fixture

const char* kMonths[] = {"200101", "200102", "200103"};
const char* kCategories[] = {"Full", "200101", "200102", "200103"};

// The filter is loaded through the CGI parser, as a request would do it, so the tests cover the
// reading of the filter fields too.
std::unique_ptr<FTPFilter> MakeFilter(const std::string& request) {
  auto f = std::make_unique<FTPFilter>();
  CZarnCGI cgi(request.c_str());
  f->CGILoadFilters(cgi);
  return f;
}

// The order matters: DirtyOnlyRefreshEqualsAFullRebuild pairs the first two specs with
// kStoredFilter by position, so their requests must stay the same as the ones there.
std::vector<Spec> Specs() {
  std::vector<Spec> s(7);
  s[0].name = "empty";
  s[1].name = "dir";
  s[1].request = "dir_0=area1&_dir_0=0&_dirtype_0=3";
  s[1].dirContains = "area1";
  s[2].name = "notfile";
  // A _file_0 of 1 excludes what matches, a 0 includes it; type 3 matches the text anywhere in the
  // name.
  s[2].request = "file_0=.tar&_file_0=1&_filetype_0=3";
  s[2].fileContains = ".tar";
  s[2].fileExclude = true;
  s[3].name = "host";
  s[3].request = "host_0=client1&_host_0=0&_hosttype_0=3";
  s[3].hostContains = "client1";
  s[4].name = "dates";
  // The range lies inside February, so the January and March queries are expected to return no
  // rows at all.
  s[4].dateStart = ftpgen::JulianDay(2001, 2, 10);
  s[4].dateEnd = ftpgen::JulianDay(2001, 2, 20);
  s[4].request = "startdate_0=" + std::to_string(s[4].dateStart) + "&enddate_0=" + std::to_string(s[4].dateEnd);
  s[5].name = "hours";
  s[5].request = "time_0=14&time_1=1";
  // The first hour after midnight and the one from 13:00; they are not adjacent, so the filter has
  // to hold a set and not a range.
  s[5].hours = {14, 1};
  s[6].name = "aborted";
  s[6].request = "aborted=1";
  s[6].aborted = 1;
  return s;
}

// The requests of the stored summaries of the two databases.
const char* kStoredFilter[] = {"", "dir_0=area1&_dir_0=0&_dirtype_0=3"};

// Two databases with the same traffic are made once for the whole suite and differ only in the
// filter of their stored summaries. The tests open them read-only, so they can run in any order.
class Queries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    model_ = new Model;
    for (int i = 0; i < 2; ++i) {
      dirs_[i] = new vtest::TempDir;
      Model model;
      // The same seed in both rounds gives both databases the same traffic, which is why a single
      // model can serve for the two.
      ftpgen::Generator gen(20010128);
      long start = ftpgen::JulianDay(2001, 1, 28);
      std::string dir = Dir(i);
      {
        // Each step has a database object in a scope of its own, so one is closed before the next
        // opens the same directory.
        FTPDB db(dir.c_str(), 0, 0);
        gen.RunBatch(db, model, {start, 17, 16, false, true});
      }
      {
        // The engine builds the stored summaries in full.
        FTPDB db(dir.c_str(), 0, 0);
        auto f = MakeFilter(kStoredFilter[i]);
        for (const char* c : kCategories) StoredQueries(db, c, *f, 0);
      }
      {
        FTPDB db(dir.c_str(), 0, 0);
        // The same generator and model go on from the first batch, which lets sessions begun there
        // continue here and become dirty.
        gen.RunBatch(db, model, {start + 17, 17, 16, true, true});
      }
      {
        // ... and refreshes them from the dirty set.
        FTPDB db(dir.c_str(), 0, 0);
        auto f = MakeFilter(kStoredFilter[i]);
        // The last argument turns from 0 to 1: only sessions in the dirty set are tallied again,
        // on top of the summaries stored above.
        for (const char* c : kCategories) StoredQueries(db, c, *f, 1);
      }
      *model_ = model;
      mismatches_ = gen.mismatches;
    }
  }
  static void TearDownTestSuite() {
    delete model_;
    delete dirs_[0];
    delete dirs_[1];
  }
  static std::string Dir(int i = 0) { return dirs_[i]->path() + "/"; }
  // Runs the queries for their effect on the stored summaries and drops the results. Each query
  // that the dirty-only test reads must be listed here, with the same sort order, or that test
  // would find nothing stored for it.
  static void StoredQueries(FTPDB& db, const char* c, FTPFilter& f, int dirty) {
    db.pGetFilteredHosts(0, c, &f, kSortBySessions, dirty, 1);
    db.pGetFilteredUsers(0, c, &f, kSortBySessions, dirty, 1);
    db.pGetFilteredDomains(0, c, &f, kSortBySessions, dirty, 1);
    db.pGetFilteredTimes(c, &f, dirty, 1);
    db.pGetFilteredDayOfWeek(c, &f, dirty, 1);
    db.pGetFilteredDates(c, &f, dirty, 1);
    db.pGetFilteredServerPerf(c, &f, dirty, 1);
    db.pGetFilteredFileDelivery(0, c, &f, kSortByDownloads, dirty, 1);
    db.pGetFilteredFiles(0, c, &f, dirty, 1);
    db.pGetFilteredDirectories(0, c, &f, dirty, 1);
  }
  // Static, because the suite's setup runs before any test object exists.
  static vtest::TempDir* dirs_[2];
  static Model* model_;
  static std::vector<std::string> mismatches_;
};

vtest::TempDir* Queries::dirs_[2] = {nullptr, nullptr};
Model* Queries::model_ = nullptr;
std::vector<std::string> Queries::mismatches_;

// Comparing strings makes a failure print the rows that differ. The last argument may be a sum of
// strings, since + binds tighter than <<.
#define EXPECT_ROWS(want, got, what) EXPECT_EQ(Diff(want, got), "") << what

long HostOf(const ModelSession& s) { return s.host; }
long UserOf(const ModelSession& s) { return s.user; }
long DomainOf(const ModelSession& s) { return s.domain; }

// Guards the other tests: without sessions that cross months or continue into the second run,
// their special cases would pass without being exercised.
TEST_F(Queries, TheGeneratedDatabaseHasWhatTheTestsNeed) {
  EXPECT_TRUE(mismatches_.empty());
  const Model& m = *model_;
  int spanning = 0, continued = 0, noDomain = 0, noUser = 0;
  for (const auto& [id, s] : m.sessions) {
    // Adds 0 or 1 per session. Such a session starts in January and ends in March, so it touches
    // more than one month boundary.
    spanning += s.firstCategory == "200101" && s.lastCategory == "200103";
    noDomain += s.domain == 0;
    noUser += s.user == 0;
  }
  for (const auto& [id, adjustment] : m.dirty) continued += adjustment > 0;
  EXPECT_GE(spanning, 1);
  EXPECT_GE(continued, 1);
  EXPECT_GE(noDomain, 1);
  EXPECT_GE(m.sessions.size(), 300u);
  // Only recorded, not required: the number of sessions without a user is no condition for the
  // tests.
  RecordProperty("noUser", noUser);
}

// Compares the three queries keyed by a session attribute. Each uses another sort order, which
// must not change the rows themselves.
TEST_F(Queries, SessionKeyQueriesMatchTheModel) {
  FTPDB db(Dir().c_str(), 1, 0);
  const Model& m = *model_;
  for (const Spec& s : Specs()) {
    auto f = MakeFilter(s.request);
    for (const char* c : kCategories) {
      std::string what = "filter " + s.name + " category " + c;
      std::unique_ptr<DBFTPResult> r(db.pGetFilteredHosts(0, c, f.get(), kSortBySessions, 0, 0));
      EXPECT_ROWS(OracleSessionKey(m, c, s, HostOf, false), Walk(r.get(), c), "hosts, " + what);
      long sessions = 0, downloads = 0;
      // Count1 and Count2 are expected to depend on the category alone, so these tallies leave the
      // filter out on purpose.
      for (const auto& [id, x] : m.sessions) sessions += Full(c) || x.firstCategory == c;
      for (const auto& [id, d] : m.downloads) downloads += Full(c) || d.category == c;
      EXPECT_EQ(r->Count1, sessions) << what;
      EXPECT_EQ(r->Count2, downloads) << what;
      r = db.pGetFilteredUsers(0, c, f.get(), kSortByDownloads, 0, 0);
      EXPECT_ROWS(OracleSessionKey(m, c, s, UserOf, true), Walk(r.get(), c), "users, " + what);
      r = db.pGetFilteredDomains(0, c, f.get(), kSortByExtra, 0, 0);
      EXPECT_ROWS(OracleSessionKey(m, c, s, DomainOf, false), Walk(r.get(), c), "domains, " + what);
    }
  }
}

// Results with a sort index are walked, which also reveals surplus rows; the others are read key
// by key over a range or over the oracle's keys.
TEST_F(Queries, DownloadQueriesMatchTheModel) {
  FTPDB db(Dir().c_str(), 1, 0);
  const Model& m = *model_;
  for (const Spec& s : Specs()) {
    auto f = MakeFilter(s.request);
    for (const char* c : kCategories) {
      std::string what = "filter " + s.name + " category " + c;
      std::unique_ptr<DBFTPResult> r(db.pGetFilteredTimes(c, f.get(), 0, 0));
      EXPECT_ROWS(OracleDownloads(m, c, s, kTimes), Lookup(r.get(), c, Range(0, 25)), "times, " + what);
      DowSummary dow;
      Rows want = OracleDownloads(m, c, s, kDayOfWeek, nullptr, &dow);
      r = db.pGetFilteredDayOfWeek(c, f.get(), 0, 0);
      EXPECT_ROWS(want, Lookup(r.get(), c, Range(0, 8)), "day of week, " + what);
      EXPECT_EQ(r->Count3, dow.sessions) << what;
      EXPECT_EQ(r->Count4, dow.downloads) << what;
      EXPECT_EQ(r->FirstDate, dow.first) << what;
      EXPECT_EQ(r->LastDate, dow.last) << what;
      want = OracleDownloads(m, c, s, kDates);
      r = db.pGetFilteredDates(c, f.get(), 0, 0);
      // February 1 is asked for in each case, so a row there that the oracle lacks is noticed even
      // when it expects no rows.
      EXPECT_ROWS(want, Lookup(r.get(), c, KeysOf(want, {ftpgen::JulianDay(2001, 2, 1)})), "dates, " + what);
      r = db.pGetFilteredServerPerf(c, f.get(), 0, 0);
      EXPECT_ROWS(OracleDownloads(m, c, s, kServerPerf), Lookup(r.get(), c, Range(0, 25)), "server, " + what);
      r = db.pGetFilteredFileDelivery(0, c, f.get(), kSortByDownloads, 0, 0);
      EXPECT_ROWS(OracleDownloads(m, c, s, kFileDelivery), Walk(r.get(), c), "file delivery, " + what);
      long seconds = 0;
      want = OracleDownloads(m, c, s, kFiles, &seconds);
      r = db.pGetFilteredFiles(0, c, f.get(), 0, 0);
      EXPECT_ROWS(want, Walk(r.get(), c), "files, " + what);
      // For the files query, Count3 is the sum of all gaps between matching downloads.
      EXPECT_EQ(r->Count3, seconds) << what;
      r = db.pGetFilteredDirectories(0, c, f.get(), 0, 0);
      EXPECT_ROWS(OracleDownloads(m, c, s, kDirectories), Walk(r.get(), c), "directories, " + what);
      // OracleDurations adds to the value it is given, so the total of the files query has to be
      // cleared first.
      seconds = 0;
      want = OracleDurations(m, c, s, &seconds);
      r = db.pGetFilteredDurations(c, f.get());
      EXPECT_ROWS(want, Lookup(r.get(), c, KeysOf(want)), "durations, " + what);
      EXPECT_EQ(r->TotalSeconds, seconds) << what;
    }
  }
}

TEST_F(Queries, SessionAndDownloadListsMatchTheModel) {
  FTPDB db(Dir().c_str(), 1, 0);
  const Model& m = *model_;
  for (const Spec& s : Specs()) {
    auto f = MakeFilter(s.request);
    for (const char* c : kCategories) {
      std::string what = "filter " + s.name + " category " + c;
      std::map<long, long> want;  // session -> its downloads in the category
      for (const auto& [id, x] : m.sessions) {
        if (!(Full(c) || x.firstCategory == c)) continue;
        auto in = In(m, x, c);
        // A session that lies wholly in the category matches as it is; one that crosses months
        // needs a matching download within the category.
        bool matched = !s.DownloadLevel() && (Full(c) || x.lastCategory.empty());
        for (const ModelDownload* d : in) matched = matched || DownloadPasses(m, *d, x, s);
        // The expected number is all of the session's downloads in the category, not just those
        // that pass the filter.
        if (matched && SessionPasses(m, x, s)) want[id] = static_cast<long>(in.size());
      }
      std::unique_ptr<DBFTPSessionResult> r(db.pGetFilteredSessions(0, c, f.get()));
      std::map<long, long> got;
      DBFTPSession x;
      for (int st = r->bGetFirst(&x); st == 0; st = r->bGetNext(&x)) got[x.SessionID] = x.Downloads;
      EXPECT_EQ(want, got) << "sessions, " + what;
      EXPECT_EQ(r->Count3, static_cast<long>(want.size())) << what;
      std::set<long> wantDownloads;
      for (long id : m.DownloadsOf(c)) {
        const ModelDownload& d = m.downloads.at(id);
        // The session is fetched as well because the host condition is answered from it.
        if (DownloadPasses(m, d, m.sessions.at(d.session), s)) wantDownloads.insert(id);
      }
      std::unique_ptr<DBFTPDownloadResult> dl(db.pGetFilteredDownloads(0, c, f.get()));
      std::set<long> gotDownloads;
      DBFTPDownload d;
      for (int st = dl->bGetFirst(&d); st == 0; st = dl->bGetNext(&d)) gotDownloads.insert(d.DownloadID);
      EXPECT_EQ(wantDownloads, gotDownloads) << "downloads, " + what;
      EXPECT_EQ(dl->Count2, static_cast<long>(wantDownloads.size())) << what;
    }
  }
  // One session's downloads: all of them, or those of one month.
  long spanning = 0;
  // The last such session wins; any of them would do, as the test only needs one whose downloads
  // fall into several months.
  for (const auto& [id, x] : m.sessions)
    if (x.firstCategory == "200101" && x.lastCategory == "200103") spanning = id;
  // Stops the test here, since the lookups below need an existing session.
  ASSERT_NE(spanning, 0);
  auto f = MakeFilter("session=" + std::to_string(spanning));
  for (const char* c : kCategories) {
    std::set<long> want;
    for (long id : m.sessions.at(spanning).downloads)
      if (Full(c) || m.downloads.at(id).category == c) want.insert(id);
    std::unique_ptr<DBFTPDownloadResult> dl(db.pGetFilteredDownloads(0, c, f.get()));
    std::set<long> got;
    DBFTPDownload d;
    for (int st = dl->bGetFirst(&d); st == 0; st = dl->bGetNext(&d)) got.insert(d.DownloadID);
    EXPECT_EQ(want, got) << c;
  }
}

// After a full tally of the first run, a dirty-only tally of the second
// gives what a full tally of both gives; the stored summaries are read on
// a read-only database, where dirty-only adds nothing.
TEST_F(Queries, DirtyOnlyRefreshEqualsAFullRebuild) {
  const Model& m = *model_;
  std::vector<Spec> specs = Specs();
  // Must run parallel to kStoredFilter: database i holds the summaries of the filter that
  // stored[i] describes.
  const Spec* stored[] = {&specs[0], &specs[1]};
  for (int i = 0; i < 2; ++i) {
    FTPDB db(Dir(i).c_str(), 1, 0);
    const Spec& s = *stored[i];
    auto f = MakeFilter(kStoredFilter[i]);
    for (const char* c : kCategories) {
      std::string what = "stored filter " + s.name + " category " + c;
      std::unique_ptr<DBFTPResult> r(db.pGetFilteredHosts(0, c, f.get(), kSortBySessions, 1, 1));
      EXPECT_ROWS(OracleSessionKey(m, c, s, HostOf, false), Walk(r.get(), c), "hosts, " + what);
      // No session or download is scanned again on the read-only database, so both counters stay 0
      // and the rows come from the stored summary.
      EXPECT_EQ(r->Count1, 0);
      EXPECT_EQ(r->Count2, 0);
      r = db.pGetFilteredUsers(0, c, f.get(), kSortBySessions, 1, 1);
      EXPECT_ROWS(OracleSessionKey(m, c, s, UserOf, true), Walk(r.get(), c), "users, " + what);
      r = db.pGetFilteredDomains(0, c, f.get(), kSortBySessions, 1, 1);
      EXPECT_ROWS(OracleSessionKey(m, c, s, DomainOf, false), Walk(r.get(), c), "domains, " + what);
      r = db.pGetFilteredTimes(c, f.get(), 1, 1);
      EXPECT_ROWS(OracleDownloads(m, c, s, kTimes), Lookup(r.get(), c, Range(0, 25)), "times, " + what);
      r = db.pGetFilteredDayOfWeek(c, f.get(), 1, 1);
      EXPECT_ROWS(OracleDownloads(m, c, s, kDayOfWeek), Lookup(r.get(), c, Range(0, 8)), "dow, " + what);
      Rows want = OracleDownloads(m, c, s, kDates);
      r = db.pGetFilteredDates(c, f.get(), 1, 1);
      EXPECT_ROWS(want, Lookup(r.get(), c, KeysOf(want)), "dates, " + what);
      r = db.pGetFilteredServerPerf(c, f.get(), 1, 1);
      EXPECT_ROWS(OracleDownloads(m, c, s, kServerPerf), Lookup(r.get(), c, Range(0, 25)), "server, " + what);
      r = db.pGetFilteredFileDelivery(0, c, f.get(), kSortByDownloads, 1, 1);
      EXPECT_ROWS(OracleDownloads(m, c, s, kFileDelivery), Walk(r.get(), c), "file delivery, " + what);
      // Passed only because the kFiles rule writes through the pointer; the total itself is not
      // compared here.
      long seconds = 0;
      r = db.pGetFilteredFiles(0, c, f.get(), 1, 1);
      EXPECT_ROWS(OracleDownloads(m, c, s, kFiles, &seconds), Walk(r.get(), c), "files, " + what);
      r = db.pGetFilteredDirectories(0, c, f.get(), 1, 1);
      EXPECT_ROWS(OracleDownloads(m, c, s, kDirectories), Walk(r.get(), c), "directories, " + what);
    }
  }
}

// Checks that hold without the oracle: a session counts in its starting month only and a download
// in its own month only, so the months must add up to "Full" exactly.
TEST_F(Queries, MonthsAddUpToFullAndIncludePlusExcludeIsEverything) {
  FTPDB db(Dir().c_str(), 1, 0);
  FTPFilter empty;
  std::unique_ptr<DBFTPResult> full(db.pGetFilteredHosts(0, "Full", &empty, kSortBySessions, 0, 0));
  Rows fullRows = Walk(full.get(), "Full");
  std::unique_ptr<DBFTPResult> fullFiles(db.pGetFilteredFiles(0, "Full", &empty, 0, 0));
  long sessions = 0, downloads = 0, fileDownloads = 0;
  for (const char* c : kMonths) {
    std::unique_ptr<DBFTPResult> r(db.pGetFilteredHosts(0, c, &empty, kSortBySessions, 0, 0));
    Rows rows = Walk(r.get(), c);
    sessions += Sum(rows, &Row::visits);
    downloads += Sum(rows, &Row::views);
    r = db.pGetFilteredFiles(0, c, &empty, 0, 0);
    fileDownloads += Sum(Walk(r.get(), c), &Row::views);
  }
  EXPECT_EQ(sessions, Sum(fullRows, &Row::visits));
  EXPECT_EQ(downloads, Sum(fullRows, &Row::views));
  EXPECT_EQ(fileDownloads, Sum(Walk(fullFiles.get(), "Full"), &Row::views));
  EXPECT_EQ(downloads, static_cast<long>(model_->downloads.size()));

  // The two filters differ only in the exclude flag, so each download passes exactly one of them.
  auto include = MakeFilter("file_0=.tar&_file_0=0&_filetype_0=3");
  auto exclude = MakeFilter("file_0=.tar&_file_0=1&_filetype_0=3");
  for (const char* c : kCategories) {
    using Query = std::unique_ptr<DBFTPResult> (*)(FTPDB&, const char*, FTPFilter*);
    // Lambdas without captures convert to plain function pointers, so queries with different
    // arguments fit into one array.
    Query queries[] = {
        [](FTPDB& d, const char* c, FTPFilter* f) { return d.pGetFilteredFiles(0, c, f, 0, 0); },
        [](FTPDB& d, const char* c, FTPFilter* f) { return d.pGetFilteredHosts(0, c, f, kSortBySessions, 0, 0); },
        [](FTPDB& d, const char* c, FTPFilter* f) { return d.pGetFilteredDirectories(0, c, f, 0, 0); },
    };
    for (Query q : queries) {
      std::unique_ptr<DBFTPResult> all(q(db, c, &empty)), in(q(db, c, include.get())), out(q(db, c, exclude.get()));
      // Only views are added up. A session with downloads of both kinds matches both filters, so
      // its visit would be counted twice.
      EXPECT_EQ(Sum(Walk(in.get(), c), &Row::views) + Sum(Walk(out.get(), c), &Row::views),
                Sum(Walk(all.get(), c), &Row::views))
          << c;
    }
  }
}

TEST_F(Queries, ARowLimitedWalkIsAPrefixOfTheSortedResult) {
  FTPDB db(Dir().c_str(), 1, 0);
  FTPFilter f;
  for (int sort : {kSortBySessions, kSortByDownloads, kSortByExtra}) {
    for (int files = 0; files < 2; ++files) {
      // A limit of 0 means no limit; the second query asks for the first five rows.
      auto query = [&](long limit) {
        return files ? db.pGetFilteredFileDelivery(limit, "Full", &f, sort, 0, 0)
                     : db.pGetFilteredHosts(limit, "Full", &f, sort, 0, 0);
      };
      std::unique_ptr<DBFTPResult> all(query(0)), some(query(5));
      std::vector<std::pair<long, long>> a, b;
      FTPTally t;
      long key;
      auto value = [&](const FTPTally& x) {
        return sort == kSortByDownloads ? x.Downloads : (sort == kSortByExtra ? x.Extra : x.Sessions);
      };
      for (int st = all->bGetFirst("Full", key, &t); st == 0; st = all->bGetNext(key, &t)) a.push_back({key, value(t)});
      for (int st = some->bGetFirst("Full", key, &t); st == 0; st = some->bGetNext(key, &t)) b.push_back({key, value(t)});
      // With five rows or fewer the limit would cut nothing off.
      ASSERT_GT(a.size(), 5u);
      ASSERT_EQ(b.size(), 5u);
      // Keys are compared along with values, so rows of equal value must come in the same order
      // with and without the limit.
      for (size_t i = 0; i < 5; ++i) EXPECT_EQ(a[i], b[i]) << i;
      for (size_t i = 1; i < a.size(); ++i) EXPECT_GE(a[i - 1].second, a[i].second) << i;
    }
  }
}

}  // namespace

namespace {

// A small database made by hand: one session of three downloads in one hour.
class HandMade : public ::testing::Test {
 protected:
  void SetUp() override {
    FTPDB db(Dir().c_str(), 0, 0);
    DBFTPSession s{};
    s.SessionID = 1;
    s.Downloads = 3;
    // The newest download is the head of the chain; the queries go back from it through
    // PrevDownloadID.
    s.LastDownloadID = 3;
    s.FirstDownloadDate = s.LastDownloadDate = 2451940;  // 2001-02-01
    s.FirstDownloadTime = 36000;
    s.LastDownloadTime = 36300;
    std::strcpy(s.FirstDownloadCategory, "200102");
    s.HostID = db.lGetHostID("h.example.net");
    db.SetSession(&s);
    // Download 1 is "/a" with 120, download 2 is "/a" with 31 and aborted, download 3 is "/b" with
    // 10.
    long taken[] = {120, 31, 10};
    long file[] = {db.lGetFileID("/a"), db.lGetFileID("/a"), db.lGetFileID("/b")};
    for (long i = 1; i <= 3; ++i) {
      DBFTPDownload d{};
      d.DownloadID = i;
      d.SessionID = 1;
      d.Date = 2451940;
      // Gives 36000, 36150 and 36300, which agrees with the first and last times of the session
      // above.
      d.Time = 36000 + (i - 1) * 150;
      std::strcpy(d.Category, "200102");
      // The oldest download has -1, which ends the chain.
      d.PrevDownloadID = i == 1 ? -1 : i - 1;
      d.FileID = file[i - 1];
      d.Aborted = i == 2;
      d.TimeTaken = taken[i - 1];
      db.SetDownload(&d);
    }
    db.SetCategory("200102", 1);
  }
  std::string Dir() const { return dir_.path() + "/"; }
  vtest::TempDir dir_;
};

TEST_F(HandMade, DeliveryRowsAverageTheTimeTakenAndCountAbortedTransfers) {
  FTPDB db(Dir().c_str(), 1, 0);
  FTPFilter f;
  std::unique_ptr<DBFTPResult> r(db.pGetFilteredFileDelivery(0, "200102", &f, kSortByDownloads, 0, 0));
  FTPTally t;
  ASSERT_EQ(r->GetResultKey("200102", db.lGetFileID("/a"), &t), 0);
  EXPECT_EQ(t.Downloads, 2);
  EXPECT_EQ(t.Extra2, 151);
  // (120 + 31) / 2 + 0.5 is 76 exactly; an average cut off without rounding would be 75.
  EXPECT_EQ(t.Extra, 76);
  EXPECT_EQ(t.Sessions, 1);  // the aborted one
  ASSERT_EQ(r->GetResultKey("200102", db.lGetFileID("/b"), &t), 0);
  EXPECT_EQ(t.Extra, 10);
  EXPECT_EQ(t.Sessions, 0);
  EXPECT_EQ(r->Count2, 3);
  r = db.pGetFilteredServerPerf("200102", &f, 0, 0);
  // 36000 / 3600 + 1 is 11, the row for the hour from 10:00, and all three downloads fall into it.
  ASSERT_EQ(r->GetResultKey("200102", 11, &t), 0);
  EXPECT_EQ(t.Downloads, 3);
  EXPECT_EQ(t.Extra, 54);  // 161 / 3 + 0.5
  // "Full" has no dates rows.
  r = db.pGetFilteredDates("Full", &f, 0, 0);
  EXPECT_NE(r->GetResultKey("Full", 2451940, &t), 0);
  EXPECT_EQ(r->Count1 + r->Count2, 0);
}

TEST_F(HandMade, ADamagedChainEndsTheWalkOfItsSession) {
  {
    FTPDB db(Dir().c_str(), 0, 0);
    DBFTPDownload d;
    db.GetDownload(2, &d);
    // The chain now runs 3, 2, 3 and so on, and download 1 can no longer be reached.
    d.PrevDownloadID = 3;  // a loop back to the newest
    db.SetDownload(&d);
  }
  FTPDB db(Dir().c_str(), 1, 0);
  FTPFilter f;
  f.dates->Add(2451940, 2451940, 0);  // a download-level element: the chain is walked
  std::unique_ptr<DBFTPResult> r(db.pGetFilteredHosts(0, "200102", &f, kSortBySessions, 0, 0));
  // Downloads 3 and 2 are counted once each, then the walk ends at the link that does not lead to
  // an older download.
  EXPECT_EQ(r->Count2, 2);
  std::unique_ptr<DBFTPSessionResult> s(db.pGetFilteredSessions(0, "200102", &f));
  DBFTPSession x;
  ASSERT_EQ(s->bGetFirst(&x), 0);
  // The session record still says 3; the list reports the number that the walk reached.
  EXPECT_EQ(x.Downloads, 2);
}

}  // namespace
