// Edge cases of the FTP database on small fixtures: the byte layouts of its
// files, the names of its counters, open sessions and masks. Stored bytes are
// read back raw and checked at the offsets the format fixes, independently of
// the record codec. Opening its files, the dirty set, the walks, the counters,
// the id tables, the damaged download chains, totals, traffic, category lists,
// log positions, host names, the first write that failed, result files, tally
// rows and record lists that every kind shares are tested over the three kinds
// in kinddb_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ftp/ftpdb.h"
#include "ftp/ftpresult.h"
#include "ftp/ftptables.h"
#include "install/domains.h"
#include "store/isam.h"
#include "store/le.h"
#include "support/storeenv.h"
#include "support/tempdir.h"

namespace {

void Session(FTPDB& db, long id, long lastDownload, const char* first, const char* last = "") {
  auto s = std::make_unique<DBFTPSession>();
  std::memset(s.get(), 0, sizeof *s);
  s->SessionID = id;
  s->LastDownloadID = lastDownload;
  std::strcpy(s->FirstDownloadCategory, first);
  std::strcpy(s->LastDownloadCategory, last);
  db.SetSession(s.get());
}

// The raw bytes of the first record of a data file, in file order.
std::vector<unsigned char> Raw(int fileNo, size_t length) {
  std::vector<unsigned char> rec(length + 64, 0xEE);
  EXPECT_EQ(FRSREC(fileNo, rec.data()), 0);
  rec.resize(length);
  return rec;
}

class FTPDBTest : public ::testing::Test {
 protected:
  std::string Dir() const { return dir_.path() + "/"; }
  bool Has(const std::string& name) const { return vtest::Exists(dir_.file(name)); }
  vtest::TempDir dir_;
};

TEST_F(FTPDBTest, RecordsAreStoredAtTheirFixedOffsets) {
  FTPDB db(Dir().c_str(), 0, 0);
  auto s = std::make_unique<DBFTPSession>();
  std::memset(s.get(), 0, sizeof *s);
  s->_DeleteFlag = 77;  // every writer stores 0
  s->SessionID = 0x01020304, s->Downloads = 5, s->LastDownloadID = 6;
  s->FirstDownloadDate = 2451545, s->FirstDownloadTime = 86399, s->FirstDownloadDOW = 7;
  std::strcpy(s->FirstDownloadCategory, "200001");
  s->LastDownloadDate = 2451576, s->LastDownloadTime = 1, s->LastDownloadDOW = 2;
  std::strcpy(s->LastDownloadCategory, "200002");
  s->Duration = 3600, s->HostID = 11, s->DomainID = 12, s->UserID = -1;
  db.SetSession(s.get());
  auto r = Raw(FTP_SESSION_FILE, kFTPSessionLength);
  EXPECT_EQ(leGet32(&r[0]), 0);
  EXPECT_EQ(leGet32(&r[4]), 0x01020304);
  EXPECT_EQ(r[4], 0x04) << "little-endian";
  EXPECT_EQ(leGet32(&r[8]), 5);
  EXPECT_EQ(leGet32(&r[12]), 6);
  EXPECT_EQ(leGet32(&r[16]), 2451545);
  EXPECT_EQ(leGet32(&r[20]), 86399);
  EXPECT_EQ(leGet32(&r[24]), 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&r[28]), 10), std::string("200001\0\0\0\0", 10));
  EXPECT_EQ(r[38] | r[39], 0);
  EXPECT_EQ(leGet32(&r[40]), 2451576);
  EXPECT_EQ(leGet32(&r[44]), 1);
  EXPECT_EQ(leGet32(&r[48]), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&r[52]), 6), "200002");
  EXPECT_EQ(r[62] | r[63], 0);
  EXPECT_EQ(leGet32(&r[64]), 3600);
  EXPECT_EQ(leGet32(&r[68]), 11);
  EXPECT_EQ(leGet32(&r[72]), 12);
  EXPECT_EQ(leGet32(&r[76]), -1);
  EXPECT_EQ(s->_DeleteFlag, 0);

  auto d = std::make_unique<DBFTPDownload>();
  std::memset(d.get(), 0, sizeof *d);
  d->DownloadID = 21, d->SessionID = 22, d->Date = 23, d->Time = 24, d->DayOfWeek = 25;
  std::strcpy(d->Category, "0123456789");
  d->PrevDownloadID = -1, d->FileID = 26, d->DirectoryID = 27, d->Aborted = 1, d->TimeTaken = 28;
  db.SetDownload(d.get());
  r = Raw(FTP_DOWNLOAD_FILE, kFTPDownloadLength);
  const long expect[][2] = {{4, 21}, {8, 22}, {12, 23}, {16, 24}, {20, 25}, {36, -1},
                            {40, 26}, {44, 27}, {48, 1},  {52, 28}};
  for (const auto& e : expect) EXPECT_EQ(leGet32(&r[static_cast<size_t>(e[0])]), e[1]) << "offset " << e[0];
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&r[24]), 10), "0123456789");
  EXPECT_EQ(r[34] | r[35], 0);

  DBFTPTotalResult t;
  t.Bytes = 1, t.Directories = 2, t.Domains = 3, t.EndDate = 4, t.EndTime = 5, t.Hits = 6;
  t.Hosts = 7, t.MB = 8, t.Files = 9, t.StartDate = 10, t.StartTime = 11, t.Time = 12;
  t.Users = 13, t.Downloads = 14, t.Sessions = 15;
  std::strcpy(t.Category, "200001");
  db.SetTotals(&t);
  r = Raw(10, kFTPTotalLength);
  for (int i = 1; i <= 15; ++i) EXPECT_EQ(leGet32(&r[static_cast<size_t>(4 * i)]), i) << "counter " << i;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&r[64])), "200001");

  DBFTPTraffic tr{0, 2451545, 3, 4, 99, 123, 456};
  db.SetTraffic(&tr);
  r = Raw(FTP_TRAFFIC_FILE, kFTPTrafficLength);
  EXPECT_EQ(leGet32(&r[4]), 2451545);
  EXPECT_EQ(leGet32(&r[8]), 3);
  EXPECT_EQ(leGet32(&r[12]), 4);
  EXPECT_EQ(leGet32(&r[16]), 99) << "the value outside the schema is stored as given";
  DBFTPTraffic back{9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(db.GetTraffic(2451545, &back), 0);
  EXPECT_EQ(back.Extra, 99);
  EXPECT_EQ(back.Extra2, 9) << "values after the stored record are not read";

  db.SetOpenSession(0x0A0B0C0D, 31, 32, 33);
  r = Raw(16, 22);
  EXPECT_EQ(leGet32(&r[4]), 31);
  EXPECT_EQ(leGet32(&r[8]), 32);
  EXPECT_EQ(leGet32(&r[12]), 33);
  EXPECT_EQ(leGet32(&r[16]), 0x0A0B0C0D);
  EXPECT_EQ(r[20] | r[21], 0);

  EXPECT_EQ(db.SetDirtySession(41, 42), 0);
  r = Raw(db.DirtyFileNo[0], 12);
  EXPECT_EQ(leGet32(&r[4]), 41);
  EXPECT_EQ(leGet32(&r[8]), 42);

  db.SetCategory("200001", 1);
  r = Raw(14, 18);
  EXPECT_EQ(leGet16(&r[2]), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&r[4])), "200001");
}

// The stored value of a named counter, read raw from "misc".
long CounterValue(const char* name) {
  unsigned char key[15];
  PadKey(key, 15, name, ' ');
  TFRMKEY(20, key);
  unsigned char rec[23];
  if (EQLREC(20, key, rec) != 0) return -1;
  return leGet32(rec + 4);
}

// How the counters every kind keeps hand out ids is tested in
// kinddb_test.cpp; here the names the id tables' counters are stored under.
TEST_F(FTPDBTest, IdTableCountersKeepTheirNames) {
  FTPDB db(Dir().c_str(), 0, 0);
  db.lGetHostID("h");
  db.lGetFileID("f");
  db.lGetUserID("u");
  db.lGetDomainID("d");
  db.lGetDirectoryID("/d");
  for (const char* name : {"LastHostID", "LastFileID", "LastUserID", "LastDomainID", "LastDirID"})
    EXPECT_EQ(CounterValue(name), 1) << name;
}

TEST_F(FTPDBTest, OpenSessionsCloseWhenIdleLongerThanTheThreshold) {
  FTPDB db(Dir().c_str(), 0, 0);
  const long day = 2451545;
  db.SetOpenSession(7, 1, day - 1, 23 * 3600 + 30 * 60);
  db.SetOpenSession(8, 2, day - 1, 23 * 3600 + 45 * 60);
  db.SetOpenSession(9, 3, day, 5);
  EXPECT_EQ(db.lGetOpenSession(7), 1);
  EXPECT_EQ(db.CloseOpenSessions(day, 10 * 60, 1800), -1);
  EXPECT_EQ(db.lGetOpenSession(7), -1) << "idle 40 minutes";
  EXPECT_EQ(db.lGetOpenSession(8), 2) << "idle 25 minutes";
  // A later transfer of another session of the host replaces the entry;
  // the sessions themselves stay.
  Session(db, 2, -1, "200001");
  db.SetOpenSession(8, 4, day, 20 * 60);
  EXPECT_EQ(db.lGetOpenSession(8), 4);
  auto s = std::make_unique<DBFTPSession>();
  EXPECT_EQ(db.GetSession(2, s.get()), 0);
  EXPECT_EQ(DATENT(16), 2);
}

TEST_F(FTPDBTest, ResolvingFollowsTheMask) {
  FTPDB db(Dir().c_str(), 0, 0);
  auto s = std::make_unique<DBFTPSession>();
  std::memset(s.get(), 0, sizeof *s);
  s->HostID = db.lGetHostID("ftp.example");
  s->UserID = db.lGetUserID("anonymous");
  s->DomainID = 0;
  std::strcpy(s->Domain, "stale");
  std::strcpy(s->User, "untouched");
  FTPIDMask mask;
  mask.Host = mask.Domain = 1;
  db.ResolveSession(s.get(), &mask);
  EXPECT_STREQ(s->Host, "ftp.example");
  EXPECT_STREQ(s->Domain, "") << "id 0 gives the empty text";
  EXPECT_STREQ(s->User, "untouched");
  auto d = std::make_unique<DBFTPDownload>();
  std::memset(d.get(), 0, sizeof *d);
  d->FileID = db.lGetFileID("/pub/a.tar.gz");
  d->DirectoryID = db.lGetDirectoryID("/pub");
  FTPIDMask all;
  all.AllOn();
  db.ResolveDownload(d.get(), &all);
  EXPECT_STREQ(d->File, "/pub/a.tar.gz");
  EXPECT_STREQ(d->Directory, "/pub");
  all.AllOff();
  EXPECT_EQ(all.Host + all.User + all.File + all.Domain + all.Directory, 0);
}

// ---------------------------------------------------------------- masks

TEST(FTPReportMaskTest, TextsSetExactlyTheSwitchesMarkedOne) {
  struct Case {
    const char* text;
    const char* saved;
  };
  const Case cases[] = {
      {"111111111111", "111111111111"}, {"", "000000000000"},
      {"1", "100000000000"},            {"2Y1 10\n11111", "001010011111"},
      {"0000000000011111", "000000000001"},
  };
  for (const Case& c : cases) {
    FTPReportMask m;
    m.AllOn();
    m.Load(c.text);
    char out[32];
    EXPECT_EQ(m.Save(out), 12);
    EXPECT_STREQ(out, c.saved) << "'" << c.text << "'";
  }
  FTPReportMask m;
  m.Load("000100000010");
  EXPECT_EQ(m.File, 1);
  EXPECT_EQ(m.ServerPerformance, 1);
  EXPECT_EQ(m.FileDelivery + m.Directory + m.Traffic, 0);
  m.AllOff();
  char out[32];
  m.Save(out);
  EXPECT_STREQ(out, "000000000000");
}

}  // namespace
