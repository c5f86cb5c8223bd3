// Language strings, locale and store start-up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "install/vsr.h"
#include "store/isam.h"
#include "store/le.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

// Starts the store subsystem for each test and shuts it down afterwards, so a test needs only to
// open its language file and may leave it open.
class VsrTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bInitDBSubsystem(10, 32)); }
  void TearDown() override {
    // The language store goes down first, as its files belong to the subsystem under it, whose own
    // shutdown must then succeed.
    ShutdownVSR();
    EXPECT_TRUE(bShutdownDBSubsystem());
  }
  std::string Dir() const { return tmp_.path() + "/"; }
  std::string Base() const { return tmp_.file("english"); }
  vtest::TempDir tmp_;
};

TEST(VsrLocale, DefaultsBeforeAnySetAndInitKeepsASetLocale) {
  // The nines differ from each default, so a field that GetLocale left untouched would show.
  VSLocale l{9, 9, 9, 9};
  GetLocale(&l);
  EXPECT_EQ(l.TimeFormat, 1);
  EXPECT_EQ(l.DateFormat, 1);
  EXPECT_EQ(l.AltDateFormat, 1);
  EXPECT_EQ(l.CharacterSet, 1);

  // The 0 must come back as 0 and not be replaced by the default of 1.
  VSLocale set{2, 3, 0, 4};
  SetLocale(&set);
  set.CharacterSet = 5;  // the store keeps its own copy
  ASSERT_TRUE(bInitDBSubsystem(10, 32));
  vtest::TempDir tmp;
  bInitVSR(0, (tmp.path() + "/").c_str(), "x");
  GetLocale(&l);
  EXPECT_EQ(l.TimeFormat, 2);
  EXPECT_EQ(l.DateFormat, 3);
  EXPECT_EQ(l.AltDateFormat, 0);
  EXPECT_EQ(l.CharacterSet, 4);
  ShutdownVSR();
  bShutdownDBSubsystem();
}

TEST_F(VsrTest, ReadOnlyOpenOfAMissingFileFailsAndCreatesNothing) {
  EXPECT_EQ(bInitVSR(1, Dir().c_str(), "english"), 0);
  EXPECT_FALSE(vtest::Exists(Base() + ".dat"));
  EXPECT_FALSE(vtest::Exists(Base() + ".idx"));
  // The old content shows that GetVSR empties the buffer even when no store is open.
  char buf[1000] = "junk";
  EXPECT_EQ(GetVSR(963, buf), buf);
  EXPECT_STREQ(buf, "");
  EXPECT_FALSE(bSetVSR(1, "text"));
}

TEST_F(VsrTest, WritableOpenCreatesAnEmptyStore) {
  ASSERT_EQ(bInitVSR(0, Dir().c_str(), "english"), 1);
  EXPECT_TRUE(vtest::Exists(Base() + ".dat"));
  char buf[1000] = "junk";
  EXPECT_EQ(GetVSR(1, buf), buf);
  EXPECT_STREQ(buf, "");
}

TEST_F(VsrTest, SetGetResetAndRefusals) {
  ASSERT_EQ(bInitVSR(0, Dir().c_str(), "english"), 1);
  EXPECT_TRUE(bSetVSR(5, "five"));
  EXPECT_TRUE(bSetVSR(6, "six"));
  EXPECT_FALSE(bSetVSR(5, "again"));  // id present
  EXPECT_FALSE(bSetVSR(7, ""));       // empty text
  // 1095 characters is the longest text taken: with a 4-byte id and the closing zero it makes a
  // record of 1100 bytes.
  EXPECT_FALSE(bSetVSR(8, std::string(1096, 'x').c_str()));
  EXPECT_TRUE(bSetVSR(9, std::string(1095, 'y').c_str()));

  char buf[1000];
  EXPECT_STREQ(GetVSR(5, buf), "five");
  EXPECT_STREQ(GetVSR(7, buf), "");
  EXPECT_STREQ(GetVSR(8, buf), "");

  // A reset changes only an id that is present; the read after it shows that the refusal added
  // nothing.
  EXPECT_FALSE(bResetVSR(10, "absent"));
  EXPECT_STREQ(GetVSR(10, buf), "");
  EXPECT_FALSE(bResetVSR(5, ""));
  EXPECT_TRUE(bResetVSR(5, "FIVE, longer than before"));
  EXPECT_STREQ(GetVSR(5, buf), "FIVE, longer than before");
  EXPECT_STREQ(GetVSR(6, buf), "six");
}

// Texts read once are kept, but never past a change of the file or of the
// language: an absent text added later, a text reset, another language
// opened, each reads as the file holds it now.
TEST_F(VsrTest, TextsReadBeforeFollowTheFileAndTheLanguage) {
  ASSERT_EQ(bInitVSR(0, Dir().c_str(), "french"), 1);
  ASSERT_TRUE(bSetVSR(1, "un"));
  // Opening another language needs no close of the one before.
  ASSERT_EQ(bInitVSR(0, Dir().c_str(), "english"), 1);
  ASSERT_TRUE(bSetVSR(1, "one"));
  char buf[1000];
  EXPECT_STREQ(GetVSR(1, buf), "one");
  // This miss is read before the text is added, so a remembered absence would fail the next read.
  EXPECT_STREQ(GetVSR(2, buf), "");
  ASSERT_TRUE(bSetVSR(2, "two"));
  EXPECT_STREQ(GetVSR(2, buf), "two");
  ASSERT_TRUE(bResetVSR(2, "TWO"));
  EXPECT_STREQ(GetVSR(2, buf), "TWO");
  ASSERT_EQ(bInitVSR(1, Dir().c_str(), "french"), 1);
  EXPECT_STREQ(GetVSR(1, buf), "un");
  EXPECT_STREQ(GetVSR(2, buf), "");
  ASSERT_EQ(bInitVSR(1, Dir().c_str(), "english"), 1);
  EXPECT_STREQ(GetVSR(1, buf), "one");
  EXPECT_STREQ(GetVSR(1, nullptr), "one");
}

TEST_F(VsrTest, StaticBufferIsSharedAndCallerBuffersAreCutTo999) {
  ASSERT_EQ(bInitVSR(0, Dir().c_str(), "english"), 1);
  ASSERT_TRUE(bSetVSR(1, "one"));
  ASSERT_TRUE(bSetVSR(2, "two"));
  ASSERT_TRUE(bSetVSR(3, std::string(1095, 'z').c_str()));
  // With a null buffer each call returns the same static one, so the second call overwrites the
  // text that a points to.
  char* a = GetVSR(1, nullptr);
  char* b = GetVSR(2, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_STREQ(a, "two");
  EXPECT_EQ(std::strlen(GetVSR(3, nullptr)), 1095u);

  char buf[1000];
  // The fill holds no zero byte, so a length of 999 proves that GetVSR wrote the terminator into
  // the last of the 1000 bytes.
  std::memset(buf, 'q', sizeof buf);
  GetVSR(3, buf);
  EXPECT_EQ(std::strlen(buf), 999u);
}

TEST_F(VsrTest, IdsAreLittleEndianAndIndexedInNumericOrder) {
  ASSERT_EQ(bInitVSR(0, Dir().c_str(), "english"), 1);
  // In bytes, 256 is 00 01 00 00 and 1 is 01 00 00 00. A bytewise index would put 256 first, so
  // the walk below tells numeric order from byte order.
  ASSERT_TRUE(bSetVSR(256, "b"));
  ASSERT_TRUE(bSetVSR(1, "a"));
  ASSERT_TRUE(bSetVSR(0x01020304L, "c"));
  // As a signed 32-bit number this id would be negative and come first; the walk must give it
  // last.
  ASSERT_TRUE(bSetVSR(4000000000L, "d"));  // unsigned 32-bit
  unsigned char rec[1100];
  ASSERT_EQ(FRSREC(1, rec), 0);
  EXPECT_EQ(leGetU32(rec), 1u);
  ASSERT_EQ(NXTREC(1, rec), 0);
  EXPECT_EQ(leGetU32(rec), 256u);
  ASSERT_EQ(NXTREC(1, rec), 0);
  ASSERT_EQ(REDVREC(0, rec, sizeof rec), 0);
  const unsigned char expect[] = {0x04, 0x03, 0x02, 0x01, 'c', 0};
  EXPECT_EQ(std::memcmp(rec, expect, sizeof expect), 0);
  ASSERT_EQ(NXTREC(1, rec), 0);
  EXPECT_EQ(leGetU32(rec), 4000000000u);
  EXPECT_EQ(NXTREC(1, rec), ISAM_NO_RECORD);
  char buf[1000];
  EXPECT_STREQ(GetVSR(4000000000L, buf), "d");
}

TEST_F(VsrTest, ClearLeavesAnEmptyOpenStoreAndReIndexKeepsTexts) {
  ASSERT_EQ(bInitVSR(0, Dir().c_str(), "english"), 1);
  ASSERT_TRUE(bSetVSR(1, "one"));
  char buf[1000];
  EXPECT_EQ(ReIndexVSR(), 0);
  EXPECT_STREQ(GetVSR(1, buf), "one");
  EXPECT_EQ(ClearVSR(), 0);
  EXPECT_STREQ(GetVSR(1, buf), "");
  // Adding id 1 again would be refused if its record or index entry had outlived the clear.
  EXPECT_TRUE(bSetVSR(1, "uno"));
  EXPECT_STREQ(GetVSR(1, buf), "uno");
}

TEST_F(VsrTest, ReadOnlyReopenReadsButDoesNotWrite) {
  ASSERT_EQ(bInitVSR(0, Dir().c_str(), "english"), 1);
  ASSERT_TRUE(bSetVSR(1, "one"));
  ASSERT_EQ(CloseVSR(), 0);
  EXPECT_EQ(CloseVSR(), 0);  // nothing open
  ASSERT_EQ(bInitVSR(1, Dir().c_str(), "english"), 1);
  char buf[1000];
  EXPECT_STREQ(GetVSR(1, buf), "one");
  EXPECT_FALSE(bSetVSR(2, "two"));
  EXPECT_FALSE(bResetVSR(1, "uno"));
  EXPECT_STREQ(GetVSR(1, buf), "one");
}

TEST_F(VsrTest, TooLongDirectoryLeavesTheStoreClosed) {
  std::string dir(400, 'd');
  EXPECT_EQ(bInitVSR(0, dir.c_str(), "english"), 0);
}

// A language file held for writing by another process: a second writable
// open fails, and the file keeps its texts.
TEST(VsrLock, HeldForWritingElsewhereStaysIntact) {
  vtest::TempDir tmp;
  std::string dir = tmp.path() + "/";
  // The exit codes 1 to 3 tell which step failed. Ready comes after both texts are set, so the
  // parent's open meets a file already held.
  vtest::ChildProcess holder([&](vtest::ChildProcess& self) {
    if (!bInitDBSubsystem(10, 32)) return 1;
    if (!bInitVSR(0, dir.c_str(), "english")) return 2;
    if (!bSetVSR(1, "one") || !bSetVSR(2, "two")) return 3;
    self.Ready();
    self.WaitForRelease();
    ShutdownVSR();
    bShutdownDBSubsystem();
    return 0;
  });
  ASSERT_TRUE(holder.WaitReady());
  ASSERT_TRUE(bInitDBSubsystem(10, 32));
  EXPECT_EQ(bInitVSR(0, dir.c_str(), "english"), 0);
  // The refused open must not delete or recreate the holder's file.
  EXPECT_TRUE(vtest::Exists(dir + "english.dat"));
  EXPECT_EQ(holder.Wait(), 0);

  // Opened only after the child has ended and closed its store, so both texts are read from the
  // finished file.
  ASSERT_EQ(bInitVSR(1, dir.c_str(), "english"), 1);
  char buf[1000];
  EXPECT_STREQ(GetVSR(1, buf), "one");
  EXPECT_STREQ(GetVSR(2, buf), "two");
  ShutdownVSR();
  bShutdownDBSubsystem();
}

}  // namespace
