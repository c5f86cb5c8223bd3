// Undoing a writer by its files' heads: the heads of a file are saved, a
// forked writer keeps the state it opened (ISAMKeepOpenedState) while it
// deletes, rewrites and adds enough records to commit many times, and is
// then killed or closes; putting the heads back must give exactly the file
// as it was, clean, with data and indexes agreeing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "isam_simple_file.h"
#include "store/isam.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

using vtest::SimpleFile;

constexpr uint32_t kGroups = 13;
constexpr uint32_t kBefore = 3000;  // records of the saved state

struct Layer {
  Layer() { EXPECT_EQ(INTISAM(10, 97, 4), 0); }
  ~Layer() { CLISAM(); }
};

void Make(const std::string& base) {
  SimpleFile f(base);
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  for (uint32_t id = 1; id <= kBefore; ++id) ASSERT_EQ(f.add(id, id % kGroups), 0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
}

// The writer: every third record deleted, every other one moved to another
// group, then twenty times as many added, committing every so many
// changes. It says when it is done and waits to be killed, or closes.
int Write(const std::string& base, bool close, vtest::ChildProcess& self) {
  if (INTISAM(10, 97, 4) != 0) _exit(90);
  ISAMKeepOpenedState(true);
  SimpleFile w(base);
  if (OPNIFIL(&w.ifil) != 0) _exit(91);
  unsigned char r[16];
  for (uint32_t id = 1; id <= kBefore; ++id) {
    uint32_t group;
    if (w.find(id, &group) != 0) _exit(92);
    if (id % 3 == 0) {
      if (DELREC(w.no()) != 0) _exit(93);
      continue;
    }
    lePut32(r, id);
    lePut32(r + 4, (group + 5) % kGroups);
    lePut32(r + 8, id * 11);
    if (RWTREC(w.no(), r) != 0) _exit(94);
  }
  for (uint32_t id = kBefore + 1; id <= 21 * kBefore; ++id)
    if (w.add(id, id % kGroups) != 0) _exit(95);
  if (close && CLIFIL(&w.ifil) != 0) _exit(96);
  self.Ready();
  self.WaitForRelease();
  return 0;
}

// The file holds exactly the saved state: ids 1..kBefore with their
// payloads, and both indexes agree with the data.
void ExpectSavedState(const std::string& base) {
  Layer layer;
  SimpleFile f(base, -1, true);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0) << "the restored file does not open cleanly";
  EXPECT_EQ(f.consistentCount(), long(kBefore));
  unsigned char r[16];
  uint32_t expect = 1;
  for (int rc = FRSREC(f.no(), r); rc == 0; rc = NXTREC(f.no(), r), ++expect) {
    ASSERT_EQ(leGetU32(r), expect);
    EXPECT_EQ(leGetU32(r + 4), expect % kGroups);
    EXPECT_EQ(leGetU32(r + 8), expect * 7);
  }
  EXPECT_EQ(expect, kBefore + 1);
  for (uint32_t g = 0; g < kGroups; ++g) {
    unsigned char key[8] = {};
    lePut32(key, g);
    TFRMKEY(f.no() + 2, key);
    long n = 0;
    for (int rc = FRSSET(f.no() + 2, key, r, 4); rc == 0; rc = NXTSET(f.no() + 2, r), ++n)
      EXPECT_EQ(leGetU32(r + 4), g);
    EXPECT_EQ(n, long(kBefore / kGroups + (g != 0 && g <= kBefore % kGroups ? 1 : 0))) << "group " << g;
  }
  EXPECT_EQ(CLIFIL(&f.ifil), 0);
}

TEST(IsamHeads, PuttingTheHeadsBackUndoesAWriterThatKeptTheOpenedState) {
  struct Case {
    const char* what;
    bool close;
  } cases[] = {{"killed after many commits", false}, {"closed cleanly", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vtest::TempDir dir;
    std::string base = dir.path() + "/f";
    {
      Layer layer;
      Make(base);
    }
    for (const char* env : {".dat", ".idx"})
      ASSERT_EQ(ISAMSaveHead((base + env).c_str(), (base + env + ".head").c_str()), 0);
    vtest::ChildProcess writer([&](vtest::ChildProcess& self) { return Write(base, c.close, self); });
    ASSERT_TRUE(writer.WaitReady()) << "the writer failed";
    if (c.close) {
      ASSERT_EQ(writer.Wait(), 0);
    } else {
      ASSERT_TRUE(writer.Kill());
    }
    // The writer's work is there and committed before the heads go back.
    {
      Layer layer;
      SimpleFile f(base, -1, true);
      int rc = OPNIFIL(&f.ifil);
      EXPECT_EQ(rc, c.close ? 0 : ISAM_NOT_CLOSED);
      if (rc == 0) {
        EXPECT_EQ(DATENT(f.no()), long(kBefore - kBefore / 3 + 20 * kBefore));
        CLIFIL(&f.ifil);
      }
    }
    for (const char* env : {".dat", ".idx"}) {
      unlink((base + env + "-lock").c_str());
      ASSERT_EQ(ISAMRestoreHead((base + env + ".head").c_str(), (base + env).c_str()), 0);
    }
    ExpectSavedState(base);
  }
}

TEST(IsamHeads, OnlyTheHeadOfAnEnvironmentIsSavedOrPutBack) {
  vtest::TempDir dir;
  std::string base = dir.path() + "/f";
  {
    Layer layer;
    Make(base);
  }
  std::string text = dir.path() + "/text";
  ASSERT_TRUE(vtest::WriteFile(text, std::string(10000, 'x')));
  EXPECT_EQ(ISAMSaveHead(text.c_str(), (text + ".head").c_str()), ISAM_BAD_DEFINITION);
  EXPECT_FALSE(vtest::Exists(text + ".head"));
  EXPECT_EQ(ISAMSaveHead((dir.path() + "/none.dat").c_str(), (text + ".head").c_str()), ISAM_FILE_NOT_FOUND);
  // A head cut short, or one that is not a head, is refused and the
  // environment left as it is.
  std::string head = base + ".dat.head";
  ASSERT_EQ(ISAMSaveHead((base + ".dat").c_str(), head.c_str()), 0);
  std::string whole = vtest::ReadFile(head);
  EXPECT_EQ(whole.size(), 2 * size_t(sysconf(_SC_PAGESIZE)));
  for (const std::string& bad : {whole.substr(0, whole.size() - 1), std::string(whole.size(), 'x')}) {
    ASSERT_TRUE(vtest::WriteFile(head, bad));
    EXPECT_EQ(ISAMRestoreHead(head.c_str(), (base + ".dat").c_str()), ISAM_BAD_DEFINITION);
  }
  // A head is never written over an existing file.
  EXPECT_EQ(ISAMSaveHead((base + ".dat").c_str(), head.c_str()), ISAM_IO_ERROR);
  ExpectSavedState(base);
}

}  // namespace
