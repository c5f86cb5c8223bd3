// The FTP database against the ground-truth model of the FTP traffic
// generator: two engine runs (the first drops its dirty set, the second
// leaves it) from the end of January to the start of March, with sessions
// across midnight and month ends, one session spanning three months,
// returning hosts and texts longer than their keys; then the maintenance
// operations, which must keep exactly what the model says stays.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ftp/ftpdb.h"
#include "ftp/ftpresult.h"
#include "install/domains.h"
#include "store/isam.h"
#include "support/ftptraffic.h"
#include "support/generatedsuite.h"
#include "support/storeenv.h"
#include "support/tempdir.h"

using ftpgen::Model;

namespace {

// Run 1 from 28 January 2001 (dirty set dropped at close), run 2 from
// 14 February to 3 March (dirty set kept).
void Generate(const std::string& dir, Model& model, std::vector<std::string>& mismatches, int perDay,
              uint32_t seed) {
  // One generator serves both runs, so what it remembers of the first, such as sessions still
  // open, carries into the second. The seed is fixed by the caller, which makes a failing id come
  // up again on the next run.
  ftpgen::Generator gen(seed);
  long start = ftpgen::JulianDay(2001, 1, 28);
  {
    // The block closes this database before the next one is opened, so the second run has to start
    // from what was stored on disk.
    FTPDB db(dir.c_str(), 0, 0);
    gen.RunBatch(db, model, {start, 17, perDay, false, true});
  }
  {
    FTPDB db(dir.c_str(), 0, 0);
    // 28 January plus 17 days is 14 February. The fourth value is what differs in kind between the
    // two runs: false drops the dirty set at close, true leaves it for the tests to look at.
    gen.RunBatch(db, model, {start + 17, 17, perDay, true, true});
  }
  // Handed back and not asserted here; the first Generated test and the SetUp of Maintenance check
  // that the list is empty.
  mismatches = gen.mismatches;
}

// The tests of this class reach the database through Dir() and the expected contents through
// model_. They leave the generated traffic as it is; tests that remove or rebuild belong in
// Maintenance.
class Generated : public vtest::GeneratedSuite<Generated, Model> {
 public:
  static void Make(const std::string& dir, Model& model, std::vector<std::string>& mismatches) {
    Generate(dir, model, mismatches, 16, 20010128);
  }
};

// Besides the writer's results, this checks that the traffic holds the awkward cases. Without them
// the tests below could pass and prove little, for instance after a change of seed.
TEST_F(Generated, WriterGotTheIdsAndOpenSessionsTheModelExpects) {
  EXPECT_TRUE(mismatches_.empty()) << vtest::JoinLines(mismatches_);
  const Model& m = *model_;
  EXPECT_GT(m.sessions.size(), 400u);
  bool threeMonths = false, crossesMidnight = false, adjusted = false;
  for (const auto& [id, s] : m.sessions) {
    // lastCategory is filled in when a session ends in another month than it began and is empty
    // otherwise. The midnight case therefore counts sessions that changed day within one month.
    threeMonths |= s.firstCategory == "200101" && s.lastCategory == "200103";
    crossesMidnight |= s.lastDate != s.firstDate && s.lastCategory.empty();
  }
  for (const auto& [id, adjustment] : m.dirty) adjusted |= adjustment > 0;
  EXPECT_TRUE(threeMonths);
  EXPECT_TRUE(crossesMidnight);
  EXPECT_TRUE(adjusted) << "a session went on from the first run into the second";
}

TEST_F(Generated, EverySessionAndDownloadReadsBackAsTheModelHasIt) {
  FTPDB db(Dir().c_str(), 1, 0);
  const Model& m = *model_;
  // The mask selects which ids are turned into texts when a record is resolved; here all of them
  // are.
  FTPIDMask all;
  all.AllOn();
  auto s = std::make_unique<DBFTPSession>();
  // Goes one past the last id given out, so the end of the range is tested as a miss too.
  for (long id = 1; id <= m.lastSessionID + 1; ++id) {
    // The filler shows what GetSession does to the text slots: a found record must leave the x's,
    // a miss must wipe them.
    std::memset(s->Host, 'x', sizeof s->Host);
    auto it = m.sessions.find(id);
    int st = db.GetSession(id, s.get());
    if (it == m.sessions.end()) {
      EXPECT_NE(st, 0) << id;
      EXPECT_EQ(s->SessionID + s->Host[0], 0) << "a miss zero-fills the whole record";
      continue;
    }
    ASSERT_EQ(st, 0) << id;
    EXPECT_EQ(s->Host[0], 'x') << "a found record keeps its text slots";
    // Reading takes two steps: GetSession brings the ids and ResolveSession looks up their texts.
    // The final true asks DiffSession to compare the texts as well, which makes sense only after
    // this call.
    db.ResolveSession(s.get(), &all);
    EXPECT_EQ(ftpgen::DiffSession(m, it->second, *s, true), "") << "session " << id;
  }
  auto d = std::make_unique<DBFTPDownload>();
  for (long id = 1; id <= m.lastDownloadID + 1; ++id) {
    auto it = m.downloads.find(id);
    int st = db.GetDownload(id, d.get());
    if (it == m.downloads.end()) {
      EXPECT_NE(st, 0) << id;
      continue;
    }
    ASSERT_EQ(st, 0) << id;
    db.ResolveDownload(d.get(), &all);
    EXPECT_EQ(ftpgen::DiffDownload(m, it->second, *d, true), "") << "download " << id;
  }
}

TEST_F(Generated, DownloadChainsRunFromTheNewestToTheFirst) {
  FTPDB db(Dir().c_str(), 1, 0);
  // Also the capacity handed to iGetViewChain; a session with more than 5000 downloads would need
  // a larger buffer.
  std::vector<long> ids(5000);
  for (const auto& [id, s] : model_->sessions) {
    // The chain starts at the session's last download and leads back, so the model's list is
    // reversed before it is compared.
    std::vector<long> expect(s.downloads.rbegin(), s.downloads.rend());
    int n = db.iGetViewChain(s.downloads.back(), ids.data(), static_cast<int>(ids.size()));
    EXPECT_EQ(std::vector<long>(ids.begin(), ids.begin() + n), expect) << "session " << id;
  }
}

TEST_F(Generated, SessionWalksGiveFirstTheSessionsThatBeganThenThoseThatEnded) {
  FTPDB db(Dir().c_str(), 1, 0);
  const Model& m = *model_;
  // Covers months, a year, the whole database and a year without traffic. "full" and "200102 " are
  // odd spellings: whatever they match, the database and the model must agree on it.
  for (const char* cat : {"200101", "200102", "200103", "2001", "Full", "full", "200102 ", "2002"}) {
    for (int pass : {0, 1}) {
      std::vector<long> got;
      auto s = std::make_unique<DBFTPSession>();
      WalkResult st;
      // The status is kept after the loop because a walk can stop for two reasons: kEnd means it
      // ran out of records, anything else that it broke off.
      for (st = db.iGetFirstSession(s.get(), cat, pass); st == WalkResult::kRecord; st = db.iGetNextSession(s.get()))
        got.push_back(s->SessionID);
      EXPECT_EQ(st, WalkResult::kEnd);
      // Within each of the two groups the order is left open, but a multiset still notices a
      // session returned twice.
      std::multiset<long> first = m.SessionsFirstIn(cat);
      std::multiset<long> last = pass ? m.SessionsLastIn(cat) : std::multiset<long>{};
      // Has to stop the test on failure: with fewer sessions than expected, the iterators built
      // below from first.size() would run past the end of got.
      ASSERT_EQ(got.size(), first.size() + last.size()) << "category '" << cat << "' pass " << pass;
      EXPECT_EQ(std::multiset<long>(got.begin(), got.begin() + static_cast<long>(first.size())), first) << cat;
      EXPECT_EQ(std::multiset<long>(got.begin() + static_cast<long>(first.size()), got.end()), last) << cat;
    }
  }
}

TEST_F(Generated, DownloadWalksMatchTheModel) {
  FTPDB db(Dir().c_str(), 1, 0);
  const Model& m = *model_;
  auto d = std::make_unique<DBFTPDownload>();
  for (const char* cat : {"200101", "200102", "200103", "2001", "Full", "199912"}) {
    std::multiset<long> got;
    // A session id of 0 walks by category; any other id walks the downloads of that session.
    for (WalkResult st = db.iGetFirstDownload(d.get(), cat, 0); st == WalkResult::kRecord; st = db.iGetNextDownload(d.get()))
      got.insert(d->DownloadID);
    EXPECT_EQ(got, m.DownloadsOf(cat)) << cat;
  }
  for (const auto& [id, s] : m.sessions) {
    std::multiset<long> got;
    // The traffic has nothing in "199912", so the downloads that come back show that the session
    // id overrules the category.
    for (WalkResult st = db.iGetFirstDownload(d.get(), "199912", id); st == WalkResult::kRecord; st = db.iGetNextDownload(d.get()))
      got.insert(d->DownloadID);
    EXPECT_EQ(got, std::multiset<long>(s.downloads.begin(), s.downloads.end())) << "session " << id;
  }
}

TEST_F(Generated, DirtySetHoldsWhatTheSecondRunChanged) {
  const Model& m = *model_;
  {
    // Opened for writing, because a database opened read-only answers 0 for dirty sessions, as the
    // last loop of this test shows.
    FTPDB db(Dir().c_str(), 0, 0);
    for (long id = 1; id <= m.lastSessionID; ++id) {
      // Starts at -1 so that the 0 expected for a clean session proves that the call sets it on a
      // miss as well.
      long adjustment = -1;
      auto it = m.dirty.find(id);
      EXPECT_EQ(db.bIsDirtySession(id, adjustment), it != m.dirty.end() ? 1 : 0) << id;
      EXPECT_EQ(adjustment, it != m.dirty.end() ? it->second : 0) << id;
    }
  }
  FTPDB ro(Dir().c_str(), 1, 0);
  long adjustment;
  for (const auto& [id, a] : m.dirty) EXPECT_EQ(ro.bIsDirtySession(id, adjustment), 0);
}

TEST_F(Generated, TrafficTotalsOpenSessionsHostNamesAndLogs) {
  FTPDB db(Dir().c_str(), 1, 0);
  const Model& m = *model_;
  // Begins a day before the traffic and runs past its end, so days without a record are asked for
  // too.
  for (long day = ftpgen::JulianDay(2001, 1, 27); day <= ftpgen::JulianDay(2001, 3, 5); ++day) {
    DBFTPTraffic t;
    auto it = m.traffic.find(day);
    // Compares found with found: a record the model lacks fails just as a missing one does.
    EXPECT_EQ(db.GetTraffic(day, &t) == 0, it != m.traffic.end()) << day;
    if (it == m.traffic.end()) continue;
    EXPECT_EQ(t.MB, it->second.mb);
    EXPECT_EQ(t.Bytes, it->second.bytes);
    EXPECT_EQ(t.Extra, it->second.extra);
  }
  for (const char* cat : {"200101", "200102", "200103", "200104"}) {
    DBFTPTotalResult t;
    auto it = m.totals.find(cat);
    EXPECT_EQ(db.GetTotals(cat, &t) == 0, it != m.totals.end()) << cat;
    if (it == m.totals.end()) continue;
    EXPECT_EQ(t.Sessions, it->second.sessions) << cat;
    EXPECT_EQ(t.Downloads, it->second.downloads) << cat;
    // The split into megabytes and bytes may differ between the two sides, so the full byte count
    // is compared: 1 MB and 0 bytes equals 0 MB and 1048576 bytes. The daily figures above are
    // compared field by field.
    EXPECT_EQ(t.MB * 1048576 + t.Bytes, it->second.mb * 1048576 + it->second.bytes) << cat;
    EXPECT_EQ(t.StartDate, it->second.startDate);
    EXPECT_EQ(t.EndDate, it->second.endDate);
    EXPECT_STREQ(t.Category, cat);
  }
  // Covers id 0 and one past the last host. A host without an open session gives -1.
  for (long host = 0; host <= m.tables[ftpgen::kHost].Last() + 1; ++host) {
    auto it = m.open.find(host);
    EXPECT_EQ(db.lGetOpenSession(host), it == m.open.end() ? -1 : it->second.session) << host;
  }
  char name[200];
  for (const auto& [ip, host] : m.hostnames) {
    EXPECT_EQ(db.bGetHostname(ip.c_str(), name), 1);
    EXPECT_EQ(name, host);
  }
  // An address without a stored name returns 0 and is copied out as its own name, so the caller
  // has something to show either way.
  EXPECT_EQ(db.bGetHostname("198.51.100.1", name), 0);
  EXPECT_STREQ(name, "198.51.100.1");
  ASSERT_EQ(m.logs.size(), 1u) << "the first run's shorter identity was replaced";
  for (const auto& [identity, state] : m.logs) {
    int type = 0;
    // The nines make sure that the zeros checked below were written by GetLog and were not there
    // before.
    long position = 0, referrer = 9, agent = 9;
    db.GetLog(identity.c_str(), type, position, referrer, agent);
    EXPECT_EQ(type, state.type);
    EXPECT_EQ(position, state.position);
    EXPECT_EQ(referrer + agent, 0);
  }
  EXPECT_EQ(DATENT(12), 1);
}

TEST_F(Generated, IdTablesGiveBackTheFirstTextCutToItsKey) {
  FTPDB db(Dir().c_str(), 1, 0);
  const Model& m = *model_;
  // The order follows ftpgen::Table, since one index picks the reader, the key length and the
  // model's texts. Swapping two entries would read one table and compare it with another.
  void (FTPDB::*readers[])(char*, long) = {&FTPDB::GetHostFromID, &FTPDB::GetFileFromID, &FTPDB::GetUserFromID,
                                           &FTPDB::GetDomainFromID, &FTPDB::GetDirectoryFromID};
  for (int t = 0; t < ftpgen::kTableCount; ++t) {
    bool sawCut = false;
    // One character more than the key, for the closing zero; the longest text that can come back
    // just fits.
    std::vector<char> slot(static_cast<size_t>(ftpgen::kKeyLength[t]) + 1);
    for (long id = 0; id <= m.tables[t].Last() + 1; ++id) {
      (db.*readers[t])(slot.data(), id);
      std::string want = m.Text(static_cast<ftpgen::Table>(t), id);
      EXPECT_EQ(std::string(slot.data()), want) << "table " << t << " id " << id;
      // A text as long as its key is taken as one that was cut. Seeing one shows that the traffic
      // did reach the limit; the directory table is excused from this.
      sawCut |= want.size() == static_cast<size_t>(ftpgen::kKeyLength[t]);
    }
    EXPECT_TRUE(sawCut || t == ftpgen::kDirectory) << "table " << t << " has a text cut to its key";
  }
}

TEST_F(Generated, CategoryListsHoldTheDirtyOrAllMonthsThenFull) {
  FTPDB db(Dir().c_str(), 1, 0);
  std::vector<std::string> dirty, all;
  // The model keeps its months in a map, so they come out in ascending order, and "Full" is
  // appended last as the database lists it.
  for (const auto& [name, state] : model_->categories) {
    all.push_back(name);
    if (state == 1) dirty.push_back(name);
  }
  dirty.push_back("Full");
  all.push_back("Full");
  auto read = [](VSDBCategoryResult* list) {
    std::vector<std::string> out;
    char name[32];
    // A status of 0 means a name was read, so the loop runs while it is 0, for all the "b" in the
    // method names.
    for (int st = list->bGetFirst(name); st == 0; st = list->bGetNext(name)) out.push_back(name);
    return out;
  };
  // The first argument picks the list: 0 the dirty months, 1 all of them. The caller owns the
  // result, hence the unique_ptr.
  std::unique_ptr<VSDBCategoryResult> a(db.pGetCategories(0, 3, 0));
  std::unique_ptr<VSDBCategoryResult> b(db.pGetCategories(1, 3, 0));
  EXPECT_EQ(read(a.get()), dirty);
  EXPECT_EQ(read(b.get()), all);
  EXPECT_EQ(all.size(), 4u);
}

// An independent tally: per user, the sessions that began in February and
// their downloads, summed from the model and tallied through the database
// (whole sessions of the walk into a result file).
TEST_F(Generated, TalliesMatchASecondComputationFromTheModel) {
  FTPDB db(Dir().c_str(), 1, 0);
  std::map<long, std::pair<long, long>> expect;
  for (const auto& [id, s] : model_->sessions)
    if (s.firstCategory == "200102") {
      // The pair holds the number of sessions first and the number of downloads second, matching
      // what is read back from the rows below.
      expect[s.user].first += 1;
      expect[s.user].second += static_cast<long>(s.downloads.size());
    }
  std::string path = Dir() + "usertally";
  DBFTPResult r(0, path.c_str(), 1, kSortBySessions, 0, 0, -1);
  auto s = std::make_unique<DBFTPSession>();
  FTPTally row;
  for (WalkResult st = db.iGetFirstSession(s.get(), "200102", 0); st == WalkResult::kRecord; st = db.iGetNextSession(s.get())) {
    // Read, add, write back, once for each session. The same row variable serves all users, so a
    // user not seen before must come back as an empty row, or the previous user's counts would be
    // added to the new one.
    r.GetResultKey("200102", s->UserID, &row);
    row.TallySession(s.get(), 3, nullptr);
    r.SetResultKey("200102", s->UserID, &row);
  }
  std::map<long, std::pair<long, long>> got;
  // Starts above any count this traffic can reach, so the first row passes the check for
  // descending order.
  long key, prev = 1L << 30;
  for (int st = r.bGetFirst("200102", key, &row); st == 0; st = r.bGetNext(key, &row)) {
    got[key] = {row.Sessions, row.Downloads};
    EXPECT_LE(row.Sessions, prev) << "sorted by sessions";
    prev = row.Sessions;
  }
  // The maps are ordered by user id, so this compares the figures alone; the order of the rows was
  // checked in the loop.
  EXPECT_EQ(got, expect);
}

// ---------------------------------------------------------------- maintenance

class Maintenance : public ::testing::Test {
 protected:
  // Each test gets a database of its own, because these tests remove records. With 6 a day instead
  // of 16 the repeated generation stays small. A test then drops from model_ what it removes from
  // the database, so the two can be compared again.
  void SetUp() override {
    Generate(dir_.path() + "/", model_, mismatches_, 6, 77);
    ASSERT_TRUE(mismatches_.empty()) << vtest::JoinLines(mismatches_);
  }
  std::string Dir() const { return dir_.path() + "/"; }

  // Every session and download the model holds is in the database as the
  // model has it, and nothing more.
  void ExpectMatchesModel(FTPDB& db) {
    auto s = std::make_unique<DBFTPSession>();
    size_t sessions = 0;
    // Each session found must be in the model, and the counts must then agree, so neither a
    // leftover nor a lost record gets by.
    for (WalkResult st = db.iGetFirstSession(s.get(), "Full", 0); st == WalkResult::kRecord; st = db.iGetNextSession(s.get())) {
      ++sessions;
      auto it = model_.sessions.find(s->SessionID);
      ASSERT_NE(it, model_.sessions.end()) << "session " << s->SessionID << " should be gone";
      // The last argument is false because the walk's records are not resolved here: their text
      // slots hold nothing to compare.
      EXPECT_EQ(ftpgen::DiffSession(model_, it->second, *s, false), "");
    }
    EXPECT_EQ(sessions, model_.sessions.size());
    auto d = std::make_unique<DBFTPDownload>();
    size_t downloads = 0;
    for (WalkResult st = db.iGetFirstDownload(d.get(), "Full", 0); st == WalkResult::kRecord; st = db.iGetNextDownload(d.get())) {
      ++downloads;
      auto it = model_.downloads.find(d->DownloadID);
      ASSERT_NE(it, model_.downloads.end()) << "download " << d->DownloadID << " should be gone";
      EXPECT_EQ(ftpgen::DiffDownload(model_, it->second, *d, false), "");
    }
    EXPECT_EQ(downloads, model_.downloads.size());
  }

  vtest::TempDir dir_;
  Model model_;
  std::vector<std::string> mismatches_;
};

TEST_F(Maintenance, RemovingAMonthTakesItsSessionsWithAllTheirDownloads) {
  FTPDB db(Dir().c_str(), 0, 0);
  std::vector<long> gone;
  for (const auto& [id, s] : model_.sessions)
    if (s.firstCategory == "200102" || s.lastCategory == "200102") gone.push_back(id);
  bool startedEarlier = false, downloadsElsewhere = false;
  // Checks that the month holds the hard cases: a session begun in January must go with February,
  // and downloads filed under another month must go with their session.
  for (long id : gone) {
    startedEarlier |= model_.sessions[id].firstCategory == "200101";
    for (long d : model_.sessions[id].downloads) downloadsElsewhere |= model_.downloads[d].category != "200102";
  }
  EXPECT_TRUE(startedEarlier) << "a session of January that ended in February";
  EXPECT_TRUE(downloadsElsewhere);
  // The ids were collected first because DropSession takes entries out of the map that the earlier
  // loop walks.
  for (long id : gone) model_.DropSession(id);
  char feb[] = "200102";
  // kEnd is the success here: the removal walked through to the last record. A month without
  // sessions, tried next, gives the same result.
  EXPECT_EQ(db.RemoveSessions(feb), WalkResult::kEnd);
  ExpectMatchesModel(db);
  char none[] = "199901";
  EXPECT_EQ(db.RemoveSessions(none), WalkResult::kEnd);
  ExpectMatchesModel(db);
  // The totals are removed in a step of their own, month by month; those of January must still be
  // there afterwards.
  EXPECT_EQ(db.RemoveTotals(feb), 0);
  DBFTPTotalResult t;
  EXPECT_NE(db.GetTotals(feb, &t), 0);
  EXPECT_EQ(db.GetTotals("200101", &t), 0);
}

TEST_F(Maintenance, CompactingAndRebuildingKeepEveryRecord) {
  FTPDB db(Dir().c_str(), 0, 0);
  // Walks a copy of the map, since DropSession erases from the original and would invalidate the
  // loop's iterator.
  for (const auto& [id, s] : std::map<long, ftpgen::ModelSession>(model_.sessions))
    if (s.firstCategory == "200103" || s.lastCategory == "200103") model_.DropSession(id);
  char mar[] = "200103";
  // Removing March first leaves gaps in the files, which gives the compaction something to close
  // up.
  db.RemoveSessions(mar);
  EXPECT_EQ(db.RemoveTotals(mar), 0);
  EXPECT_EQ(db.CompactSessions(), 0);
  EXPECT_EQ(db.CompactDownloads(), 0);
  EXPECT_EQ(db.CompactTotals(), 0);
  ExpectMatchesModel(db);
  // The records are compared once after compacting and again after this, so a failure shows which
  // of the two lost something.
  EXPECT_EQ(db.ReIndex(), 0);
  ExpectMatchesModel(db);
  long adjustment;
  // The dirty set, the open sessions and the totals are not covered by ExpectMatchesModel, so they
  // are checked one by one from here on.
  for (const auto& [id, a] : model_.dirty) {
    EXPECT_EQ(db.bIsDirtySession(id, adjustment), 1);
    EXPECT_EQ(adjustment, a);
  }
  for (const auto& [host, entry] : model_.open) EXPECT_EQ(db.lGetOpenSession(host), entry.session);
  DBFTPTotalResult t;
  EXPECT_EQ(db.GetTotals("200102", &t), 0);
  EXPECT_EQ(t.Sessions, model_.totals["200102"].sessions);
  EXPECT_NE(db.GetTotals("200103", &t), 0);
  std::unique_ptr<VSDBCategoryResult> cats(db.pGetCategories(1, 3, 0));
  EXPECT_EQ(cats->iCount, 3) << "January, February and Full";
  // The counters go on where they were.
  EXPECT_EQ(db.lGetNextSessionID(), model_.lastSessionID + 1);
  EXPECT_EQ(db.lGetNextDownloadID(), model_.lastDownloadID + 1);
  EXPECT_EQ(db.lGetNextFileID(), model_.tables[ftpgen::kFile].Last() + 1);
}

TEST_F(Maintenance, ClearingSummariesDeletesExactlyThoseSwitchedOff) {
  // Gives each summary a file with a single row under key 7, so that both deletion and survival
  // can be seen.
  for (const FTPSummary& s : kFTPSummaries) {
    DBFTPResult r(0, (Dir() + s.name).c_str(), s.keys, s.sort, 1, 0, -1);
    FTPTally t;
    t.Sessions = 1;
    r.SetResultKey("200102", 7, &t);
  }
  vtest::WriteFile(Dir() + "regen.lck", "111111111111\n");
  FTPReportMask keep;
  keep.Host = keep.File = keep.DOW = keep.Time = 1;
  {
    FTPDB db(Dir().c_str(), 1, 0);
    // A first argument of 1 clears the summaries and leaves sessions and downloads alone, as the
    // comparison that follows confirms. With 0, used in the next test, everything goes.
    db.Clear(1, &keep, 0);
    ExpectMatchesModel(db);
  }
  for (const FTPSummary& s : kFTPSummaries) {
    // The table holds a pointer to the switch that belongs to each summary, so the loop needs no
    // list of its own. Here host, file, dow and time stay.
    bool kept = keep.*(s.keep) != 0;
    EXPECT_EQ(vtest::Exists(Dir() + s.name + ".dat"), kept) << s.name;
    EXPECT_EQ(vtest::Exists(Dir() + s.name + ".idx"), kept) << s.name;
  }
  EXPECT_TRUE(vtest::Exists(Dir() + "regen.lck"));
  {
    // Opens the kept file again to show that its row survived, not just its name.
    DBFTPResult host(0, (Dir() + "host").c_str(), 1, kSortBySessions, 1, 1, -1);
    FTPTally t;
    EXPECT_EQ(host.GetResultKey("200102", 7, &t), 0);
    EXPECT_EQ(t.Sessions, 1);
  }
  // Every switch on: nothing goes.
  {
    FTPDB db(Dir().c_str(), 0, 0);
    FTPReportMask on;
    on.AllOn();
    db.Clear(1, &on, 0);
  }
  EXPECT_TRUE(vtest::Exists(Dir() + "host.dat"));
  // Rebuilding with every switch off makes "dow" only; the rows survive.
  std::remove((Dir() + "dow.dat").c_str());
  // The data file and the index both have to be gone, or finding dow.dat later would not prove
  // that the rebuild made it.
  ASSERT_EQ(ISAMDeleteFile((Dir() + "dow").c_str()), 0);
  {
    FTPDB db(Dir().c_str(), 0, 0);
    FTPReportMask none;
    db.ReIndexResults(&none);
    FTPReportMask hostOnly;
    hostOnly.Host = 1;
    // user.dat was deleted by the first Clear, and this second rebuild, with host alone switched
    // on, must not bring it back.
    db.ReIndexResults(&hostOnly);
  }
  EXPECT_TRUE(vtest::Exists(Dir() + "dow.dat"));
  EXPECT_FALSE(vtest::Exists(Dir() + "user.dat"));
  DBFTPResult host(0, (Dir() + "host").c_str(), 1, kSortBySessions, 1, 1, -1);
  long key;
  FTPTally t;
  // A walk uses the order kept in the index, so reaching key 7 shows that the rebuilt index leads
  // to the old row.
  EXPECT_EQ(host.bGetFirst("200102", key, &t), 0);
  EXPECT_EQ(key, 7);
}

TEST_F(Maintenance, ClearingEverythingLeavesAnEmptyDatabaseAndTheLists) {
  // Three files that are not traffic data. A full clear removes the lock but keeps custom.dat and
  // archive.dat; those two go when the third argument of Clear is 1, as at the end of this test.
  vtest::WriteFile(Dir() + "regen.lck", "1\n");
  vtest::WriteFile(Dir() + "custom.dat", "x");
  vtest::WriteFile(Dir() + "archive.dat", "x");
  { DBFTPResult r(0, (Dir() + "file").c_str(), 1, kSortByDownloads, 1, 0, -1); }
  {
    FTPDB db(Dir().c_str(), 0, 0);
    // Read before the clear to show that the counter was well advanced; afterwards it must begin
    // at 1 again.
    EXPECT_EQ(db.lGetNextSessionID(), model_.lastSessionID + 1);
    db.Clear(0, nullptr, 0);
    // An empty model makes the comparison demand that no session and no download is left. It runs
    // on the same open object, which must remain usable after the clear.
    model_ = Model();
    ExpectMatchesModel(db);
    EXPECT_EQ(db.lGetNextSessionID(), 1);
    long adjustment;
    EXPECT_EQ(db.bIsDirtySession(1, adjustment), 0);
    char host[200];
    db.GetHostFromID(host, 1);
    EXPECT_STREQ(host, "");
    std::unique_ptr<VSDBCategoryResult> cats(db.pGetCategories(1, 3, 0));
    // "Full" is listed even when there are no months.
    EXPECT_EQ(cats->iCount, 1);
  }
  EXPECT_FALSE(vtest::Exists(Dir() + "regen.lck"));
  EXPECT_FALSE(vtest::Exists(Dir() + "file.dat"));
  EXPECT_TRUE(vtest::Exists(Dir() + "custom.dat"));
  EXPECT_TRUE(vtest::Exists(Dir() + "archive.dat"));
  {
    FTPDB db(Dir().c_str(), 0, 1);  // no-open: deletes alike, opens nothing
    db.Clear(0, nullptr, 1);
  }
  EXPECT_FALSE(vtest::Exists(Dir() + "custom.dat"));
  EXPECT_FALSE(vtest::Exists(Dir() + "archive.dat"));
  EXPECT_FALSE(vtest::Exists(Dir() + "session.dat")) << "a no-open clear does not reopen";
}

}  // namespace
