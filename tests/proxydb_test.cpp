// Edge cases of the proxy database on small fixtures: record layouts, the error
// and site counters, open sessions, tallies, masks and maintenance. Opening its
// files, the dirty sets, the walks, the errors, the counters, the id tables,
// the damaged view chains, totals, traffic, category lists, log positions, host
// names, result files and record lists that every kind shares are tested over
// the kinds in kinddb_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "install/domains.h"
#include "proxy/proxydb.h"
#include "proxy/proxyresult.h"
#include "proxy/proxytables.h"
#include "store/isam.h"
#include "store/le.h"
#include "support/storeenv.h"
#include "support/tempdir.h"

namespace {

// Base names without extension. The clearing test makes a summary under each name and then looks
// for the name plus ".dat", so a summary missing from this list would go unchecked there.
const char* const kSummaries[] = {"host", "user", "domain", "page", "site", "keyword", "errorsum",
                                  "browser", "platform", "date", "dow", "time", "entry", "depart"};

// Builds a session record on the heap. Zeroing it first makes each field that is not set here read
// as 0 rather than leftover memory, and snprintf cuts an overlong category to its field and still
// ends it with a null.
std::unique_ptr<DBProxySession> Session(long id, long lastView, const char* first, const char* last) {
  auto s = std::make_unique<DBProxySession>();
  std::memset(s.get(), 0, sizeof *s);
  s->SessionID = id;
  s->LastViewID = lastView;
  std::snprintf(s->FirstViewCategory, sizeof s->FirstViewCategory, "%s", first);
  std::snprintf(s->LastViewCategory, sizeof s->LastViewCategory, "%s", last);
  return s;
}

// Stores one view in the database. The prev argument links it to the view before it in the same
// session; the tests pass -1 for the first view, which ends the chain.
void View(ProxyDB& db, long id, long session, long prev, const char* category) {
  auto v = std::make_unique<DBProxyView>();
  std::memset(v.get(), 0, sizeof *v);
  v->ViewID = id;
  v->SessionID = session;
  v->PrevViewID = prev;
  std::snprintf(v->Category, sizeof v->Category, "%s", category);
  db.SetView(v.get());
}

class ProxyDBTest : public ::testing::Test {
 protected:
  // The trailing slash matters: file names are appended straight to this string, as in Dir() +
  // "host".
  std::string Dir() const { return dir_.path() + "/"; }
  bool Has(const std::string& name) const { return vtest::Exists(dir_.file(name)); }
  vtest::TempDir dir_;
};

// ---------------------------------------------------------------- files and layouts

// Every stored field lands at its offset, little-endian, whatever the
// machine's long: the layouts are encoded field by field.
TEST(ProxyLayout, FieldsAtTheirOffsets) {
  auto s = std::make_unique<DBProxySession>();
  std::memset(s.get(), 0, sizeof *s);
  // All four bytes differ, so the byte order can be read off: little-endian puts 0x04 at offset 4
  // and 0x01 at offset 7. A value such as 1 could not tell a swapped middle from a right one.
  s->SessionID = 0x01020304;
  s->LastViewID = -1;
  std::strcpy(s->FirstViewCategory, "200102");
  std::strcpy(s->LastViewCategory, "200103");
  s->Categorized = 7;
  s->UserID = 0x0a0b;
  s->ExitPageBreakdownID = 99;
  unsigned char buf[kProxySessionLength];
  EncodeRecord(schemaProxyDBSession, s.get(), buf);
  EXPECT_EQ(buf[4], 0x04);
  EXPECT_EQ(buf[7], 0x01);
  EXPECT_EQ(leGet32(buf + 12), -1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 28), 6), "200102");
  // The OR is 0 only if all four bytes are. They lie ten bytes past the start of each category
  // text (28 + 10 and 52 + 10), and buf was never initialised, so the encoder itself has to write
  // these zeros.
  EXPECT_EQ(buf[38] | buf[39] | buf[62] | buf[63], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 52), 6), "200103");
  EXPECT_EQ(leGet32(buf + 68), 7);
  EXPECT_EQ(leGet32(buf + 76), 0x0a0b);
  EXPECT_EQ(leGet32(buf + 108), 99);

  auto v = std::make_unique<DBProxyView>();
  std::memset(v.get(), 0, sizeof *v);
  // A different number in each field makes two swapped offsets show up as a wrong value.
  v->PrevViewID = 5, v->_SiteCategory = 6, v->PageID = 7, v->KeywordsID = 8;
  unsigned char vb[kProxyViewLength];
  EncodeRecord(schemaProxyDBView, v.get(), vb);
  EXPECT_EQ(leGet32(vb + 36), 5);
  EXPECT_EQ(leGet32(vb + 40), 6);
  EXPECT_EQ(leGet32(vb + 44), 7);
  EXPECT_EQ(leGet32(vb + 60), 8);

  DBProxyTotalResult t;
  t.Browsers = 1, t.CacheMB = 2, t.Sites = 3, t.Sessions = 4;
  std::strcpy(t.Category, "200101");
  unsigned char tb[kProxyTotalLength];
  EncodeRecord(schemaProxyDBTotal, &t, tb);
  EXPECT_EQ(leGet32(tb + 4), 1);
  EXPECT_EQ(leGet32(tb + 20), 2);
  EXPECT_EQ(leGet32(tb + 80), 3);
  EXPECT_EQ(leGet32(tb + 104), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(tb + 108)), "200101");

  DBProxyTraffic tr{};
  tr.CacheBytes = 9, tr.Spare = 10, tr.Extra1 = 11;
  // Four bytes more than a stored record, all zero beforehand. An encoder that ran on past the
  // stored fields into the in-memory ones would leave something other than 0 at offset 36.
  unsigned char rb[kProxyTrafficLength + 4] = {};
  EncodeRecord(layoutProxyTrafficStored, &tr, rb);
  EXPECT_EQ(leGet32(rb + 28), 9);
  EXPECT_EQ(leGet32(rb + 32), 10);
  EXPECT_EQ(leGet32(rb + 36), 0) << "the in-memory values are not stored";
  EXPECT_EQ(schemaProxyDBTraffic.count, 8);
}

// ---------------------------------------------------------------- counters

// The counters every kind keeps are tested in kinddb_test.cpp; errors and
// sites are the proxy's own.
TEST_F(ProxyDBTest, ErrorsAndSitesAreNumberedApartAndSitesShareTheirCounter) {
  ProxyDB db(Dir().c_str(), 0, 0);
  EXPECT_EQ(db.lGetNextSessionID(), 1);
  EXPECT_EQ(db.lGetNextViewID(), 1);
  EXPECT_EQ(db.lGetNextErrorID(), 1);
  // Takes number 1 from the site counter without adding a site, so the first name entered in the
  // site table below gets 2. Sessions, views and errors each still began at 1 because their
  // counters are separate.
  EXPECT_EQ(db.lGetNextSiteID(), 1);
  EXPECT_EQ(db.lGetSiteID("s"), 2) << "the site table draws on the same counter";
}

// ---------------------------------------------------------------- totals, traffic, categories

// ---------------------------------------------------------------- results and tallies

// What every kind's row counts is tested over the three kinds in
// kinddb_test.cpp; an error counts as a session of its moment.
TEST(ProxyTallyTest, AnErrorCountsAsASessionAndMovesTheLatest) {
  auto s = std::make_unique<DBProxySession>();
  std::memset(s.get(), 0, sizeof *s);
  s->FirstViewDate = 100, s->FirstViewTime = 50;
  ProxyTally t;
  t.TallySession(s.get(), 1, nullptr);
  auto e = std::make_unique<DBProxyError>();
  std::memset(e.get(), 0, sizeof *e);
  // The date decides before the time: 200 is later than the session's 100, so the latest moment
  // becomes 200 at 1 even though time 1 is lower than 50.
  e->Date = 200, e->Time = 1;
  t.TallyError(e.get());
  EXPECT_EQ(t.Sessions, 2);
  EXPECT_EQ(t.LastSessionDate, 200);
  EXPECT_EQ(t.LastSessionTime, 1);
  // The same record is reused with a date between the two. It still raises the count to 3, but 150
  // is less than 200, so the latest date stays.
  e->Date = 150;
  t.TallyError(e.get());
  EXPECT_EQ(t.Sessions, 3);
  EXPECT_EQ(t.LastSessionDate, 200) << "an earlier error does not move the latest";
}

// ---------------------------------------------------------------- masks

TEST(ProxyMaskTest, LoadAndSaveTable) {
  // Each character sets the switch at its position, and only '1' turns one on. "2Y1 1" therefore
  // gives 0, 0, 1, 0, 1; the positions a short text does not reach are off, and whatever follows
  // the eighteenth character is dropped.
  struct Case {
    const char* text;
    const char* saved;
  } cases[] = {
      {"111111111111111111", "111111111111111111"},
      {"", "000000000000000000"},
      {"1", "100000000000000000"},
      {"2Y1 1", "001010000000000000"},
      {"000000000000000100", "000000000000000100"},  // the unnamed switch survives
      {"1111111111111111111111", "111111111111111111"},
  };
  for (const Case& c : cases) {
    ProxyReportMask m;
    m.Load(c.text);
    char out[40];
    EXPECT_EQ(m.Save(out), 18);
    EXPECT_STREQ(out, c.saved) << c.text;
  }
  ProxyReportMask m;
  // The first position is Host, so a single "1" switches on that report and leaves User off.
  m.Load("1");
  EXPECT_EQ(m.Host, 1);
  EXPECT_EQ(m.User, 0);
  m.AllOn();
  EXPECT_EQ(m.Traffic + m.Department + m.Unnamed, 3);
  // A new id mask starts with these switches off, without a call to AllOff.
  ProxyIDMask id;
  EXPECT_EQ(id.Keywords + id.Host, 0);
  id.AllOn();
  EXPECT_EQ(id.Keywords + id.Host + id.Site, 3);
  id.AllOff();
  EXPECT_EQ(id.Site, 0);
}

// ---------------------------------------------------------------- maintenance

TEST_F(ProxyDBTest, ClearDeletesWhatItShouldAndReopens) {
  // Each result object lives for one turn of the loop, so only its files remain afterwards. It is
  // a lambda because the summaries must be made again after each clearing that removes them.
  auto makeSummaries = [&] {
    for (const char* s : kSummaries) {
      DBProxyResult r(0, (Dir() + s).c_str(), 1, kSortNone, 1, 0, -1);
    }
  };
  {
    ProxyDB db(Dir().c_str(), 0, 0);
    db.lGetHostID("x");
    makeSummaries();
    vtest::WriteFile(dir_.file("regen.lck"), "1");
    vtest::WriteFile(dir_.file("custom.dat"), "");
    vtest::WriteFile(dir_.file("archive.dat"), "");
    ProxyReportMask keep;
    keep.AllOn();
    // With a first argument of 1 the records stay, and a summary stays if its switch in the mask
    // is on. A null mask, used further down, keeps no summary. The last argument decides whether
    // custom.dat and archive.dat go as well.
    db.Clear(1, &keep, 0);
    for (const char* s : kSummaries) EXPECT_TRUE(Has(std::string(s) + ".dat")) << s;
    EXPECT_TRUE(Has("regen.lck"));
    // Only the positions 10 and 11, counted from 0, are on; the six positions the text leaves out
    // count as off.
    keep.Load("000000000011");  // DOW and Time
    db.Clear(1, &keep, 0);
    EXPECT_TRUE(Has("dow.dat"));
    EXPECT_TRUE(Has("time.dat"));
    EXPECT_FALSE(Has("host.dat"));
    EXPECT_FALSE(Has("errorsum.dat"));
    EXPECT_FALSE(Has("depart.idx"));
    EXPECT_EQ(db.lGetHostID("x"), 1) << "the data stayed";

    makeSummaries();
    db.Clear(0, nullptr, 0);
    for (const char* s : kSummaries) EXPECT_FALSE(Has(std::string(s) + ".dat")) << s;
    EXPECT_FALSE(Has("regen.lck"));
    EXPECT_TRUE(Has("custom.dat"));
    EXPECT_TRUE(Has("archive.dat"));
    EXPECT_TRUE(Has("session.dat")) << "reopened, empty";
    // The old table had "x" as 1, so a table that survived would give "y" the number 2. Getting 1
    // shows that the table and its counter both started over.
    EXPECT_EQ(db.lGetHostID("y"), 1);
    EXPECT_EQ(db.lGetNextSessionID(), 1);
    db.Clear(1, nullptr, 1);
    EXPECT_FALSE(Has("custom.dat"));
    EXPECT_FALSE(Has("archive.dat"));
  }
  // Without opening, the same files go and nothing is opened again.
  {
    ProxyDB db(Dir().c_str(), 0, 1);
    makeSummaries();
    db.Clear(0, nullptr, 0);
  }
  // The block above left a session file on disk, so its absence shows that it was deleted and that
  // Clear did not create it again.
  EXPECT_FALSE(Has("session.dat"));
  EXPECT_FALSE(Has("dow.dat"));
}

TEST_F(ProxyDBTest, RebuildsAndCompactionsKeepTheRecords) {
  ProxyDB db(Dir().c_str(), 0, 0);
  // The session's last view is 2, and the two views below link 2 to 1 and 1 to -1, which gives a
  // chain of two. The temporary record lives until the end of the statement, long enough for the
  // call.
  db.SetSession(Session(1, 2, "200101", "").get());
  View(db, 1, 1, -1, "200101");
  View(db, 2, 1, 1, "200101");
  db.lGetPageID("/a");
  ProxyReportMask mask;
  db.ReIndexResults(&mask);
  EXPECT_TRUE(Has("dow.dat")) << "rebuilt, and so made, even when switched off";
  EXPECT_FALSE(Has("host.dat"));
  mask.Host = 1;
  db.ReIndexResults(&mask);
  EXPECT_TRUE(Has("host.dat"));

  EXPECT_EQ(db.ReIndex(), 0);
  EXPECT_EQ(db.CompactSessions(), 0);
  EXPECT_EQ(db.CompactViews(), 0);
  EXPECT_EQ(db.CompactErrors(), 0);
  EXPECT_EQ(db.CompactTotals(), 0);
  auto s = std::make_unique<DBProxySession>();
  EXPECT_EQ(db.GetSession(1, s.get()), 0);
  EXPECT_EQ(s->LastViewID, 2);
  long ids[4];
  // The walk starts at the last view and follows the previous ids: 2, then 1, then the end at -1.
  // A count of 2 shows that rebuilding and compacting broke no link.
  EXPECT_EQ(db.iGetViewChain(2, ids, 4), 2);
  // The known page keeps its id and a new one gets the next, so both the table and its counter
  // came through.
  EXPECT_EQ(db.lGetPageID("/a"), 1);
  EXPECT_EQ(db.lGetPageID("/b"), 2);
}

}  // namespace
