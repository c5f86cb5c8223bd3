// A writer's opening left to the file's first use (ISAM_OPEN_ON_USE): a
// file the writer never touches is never mapped, committed or flushed, and
// stays as it was byte for byte, yet is held against other writers from the
// opening on; the first use opens it as an ordinary opening would; a file
// the opening would mend is opened, and reported, at once; an opening that
// fails at the first use is answered by every later call and by the close.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "isam_simple_file.h"
#include "store/isam.h"
#include "support/child.h"
#include "support/damage.h"
#include "support/tempdir.h"

namespace {

using vtest::SimpleFile;
using vtest::StoreTest;

class IsamOpenOnUse : public StoreTest {
 protected:
  // A closed file of records 1..n (group id % 5), as a writer left it.
  void Make(const std::string& base, uint32_t n) {
    SimpleFile w(base);
    ASSERT_EQ(CREIFIL(&w.ifil), 0);
    for (uint32_t id = 1; id <= n; ++id) ASSERT_EQ(w.add(id, id % 5), 0);
    ASSERT_EQ(CLIFIL(&w.ifil), 0);
  }
  static void OnUse(SimpleFile& f) { f.ifil.dataMode |= ISAM_OPEN_ON_USE; }
  // Whether another writer could take the file's lock now.
  static bool LockFree(const std::string& base) {
    int fd = open((base + ".dat").c_str(), O_RDONLY | O_CLOEXEC);
    bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) close(fd);
    return free;
  }
  // What the store asked of LMDB and the disk since `before`.
  static long Asked(const ISAMCounts& before) {
    ISAMCounts now = ISAMCountsSoFar();
    return (now.environments - before.environments) + (now.commits - before.commits) + (now.syncs - before.syncs);
  }
};

TEST_F(IsamOpenOnUse, AFileNeverUsedIsHeldButNeitherOpenedNorWritten) {
  std::string base = dir.path() + "/f";
  Make(base, 20);
  const auto before = vtest::FilesBelow(dir.path());
  // Whether the file is left to the exit or dropped at its close.
  for (bool leave : {false, true}) {
    SCOPED_TRACE(leave ? "left to the exit" : "dropped at the close");
    ISAMLeaveToExit(leave);
    SimpleFile f(base);
    OnUse(f);
    ISAMCounts counts = ISAMCountsSoFar();
    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    EXPECT_FALSE(LockFree(base)) << "another writer could take the file";
    ISAMBeforeCommit(f.no(), nullptr, nullptr);
    EXPECT_EQ(CLIFIL(&f.ifil), 0);
    EXPECT_EQ(Asked(counts), 0) << "environments opened, commits or flushes of a file never used";
    EXPECT_TRUE(vtest::FilesBelow(dir.path()) == before) << "a file never used was changed";
    EXPECT_TRUE(LockFree(base)) << "the close kept the writer's lock";
  }
  ISAMLeaveToExit(false);
  // Opened again in the same process, ordinarily, it reads as it was.
  SimpleFile again(base);
  ASSERT_EQ(OPNIFIL(&again.ifil), 0);
  EXPECT_EQ(again.consistentCount(), 20);
  EXPECT_EQ(CLIFIL(&again.ifil), 0);
}

TEST_F(IsamOpenOnUse, TheFirstUseOpensTheFileAsAnOrdinaryOpeningWould) {
  // Each kind of first use: a lookup, a walk by position, a walk of an
  // index, a count, an add, and another opening of the file in the process.
  struct Case {
    const char* what;
    void (*use)(SimpleFile& f);
  } cases[] = {
      {"a lookup", [](SimpleFile& f) { EXPECT_EQ(f.find(7), 0); }},
      {"a walk of the records",
       [](SimpleFile& f) {
         unsigned char r[16];
         EXPECT_EQ(FRSREC(f.no(), r), 0);
       }},
      {"a walk of an index",
       [](SimpleFile& f) {
         unsigned char r[16];
         EXPECT_EQ(FRSREC(f.no() + 2, r), 0);
         EXPECT_EQ(NXTREC(f.no() + 2, r), 0);
       }},
      {"a count", [](SimpleFile& f) { EXPECT_EQ(DATENT(f.no()), 12); }},
      {"an add", [](SimpleFile& f) { EXPECT_EQ(f.add(13, 3), 0); }},
      {"a reader of the same file", [](SimpleFile& f) {
         SimpleFile reader(f.base, -1, true);
         ASSERT_EQ(OPNIFIL(&reader.ifil), 0);
         EXPECT_EQ(reader.find(12), 0);
         EXPECT_EQ(CLIFIL(&reader.ifil), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vtest::TempDir here;
    std::string base = here.path() + "/f";
    Make(base, 12);
    SimpleFile f(base);
    OnUse(f);
    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    c.use(f);
    EXPECT_EQ(f.add(100, 1), 0);
    EXPECT_EQ(f.find(100), 0);
    EXPECT_EQ(CLIFIL(&f.ifil), 0);
    SimpleFile check(base);
    ASSERT_EQ(OPNIFIL(&check.ifil), 0) << "the close left the file open";
    EXPECT_EQ(check.find(100), 0);
    EXPECT_EQ(check.consistentCount(), DATENT(check.no()));
    EXPECT_EQ(check.groupCount(1), 4);
    EXPECT_EQ(CLIFIL(&check.ifil), 0);
  }
}

TEST_F(IsamOpenOnUse, AnOpeningThatWouldMendTheFileIsDoneAtOnce) {
  // What an opening for writing changes: it is opened and answered at
  // once, as an ordinary opening answers it, so that its opener mends it
  // whether or not the file is used afterwards.
  struct Case {
    const char* what;
    void (*harm)(const std::string& base);
  } cases[] = {
      {"a writer died with the file open",
       [](const std::string& base) {
         vtest::ChildProcess writer([&](vtest::ChildProcess&) {
           if (INTISAM(10, 97, 4) != 0) return 90;
           SimpleFile w(base);
           if (OPNIFIL(&w.ifil) != 0) return 91;
           for (uint32_t id = 31; id <= 40; ++id)
             if (w.add(id, id % 5) != 0) return 92;
           return ISAMCommitNow() != 0 ? 93 : 0;
         });
         ASSERT_EQ(writer.Wait(), 0);
       }},
      {"an index built to another definition",
       [](const std::string& base) {
         SimpleFile other(base);
         other.grpSeg[0] = {8, 4, SEG_UNSIGNED};
         ASSERT_EQ(OPNIFIL(&other.ifil), ISAM_NOT_CLOSED);
         ASSERT_EQ(RBLIFIL(&other.ifil), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vtest::TempDir here;
    std::string base = here.path() + "/f";
    Make(base, 30);
    c.harm(base);
    ISAMCounts counts = ISAMCountsSoFar();
    SimpleFile f(base);
    OnUse(f);
    ASSERT_EQ(OPNIFIL(&f.ifil), ISAM_NOT_CLOSED);
    EXPECT_GT(Asked(counts), 0) << "the opening did not look into the file";
    ASSERT_EQ(RBLIFIL(&f.ifil), 0);
    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    EXPECT_EQ(f.consistentCount(), DATENT(f.no()));
    EXPECT_EQ(f.groupCount(1), (DATENT(f.no()) + 4) / 5);
    EXPECT_EQ(CLIFIL(&f.ifil), 0);
  }
}

TEST_F(IsamOpenOnUse, AnOpeningThatFailsAtTheFirstUseIsAnsweredToTheEnd) {
  std::string base = dir.path() + "/f";
  Make(base, 10);
  SimpleFile f(base);
    OnUse(f);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  // The data file's head is overwritten after the opening looked at it.
  ASSERT_TRUE(vtest::Harm(base + ".dat", vtest::Damage::kHeadOverwritten));
  unsigned char r[16];
  EXPECT_EQ(f.find(3), ISAM_DAMAGED);
  EXPECT_EQ(FRSREC(f.no(), r), ISAM_DAMAGED);
  EXPECT_EQ(f.add(11, 1), ISAM_DAMAGED);
  EXPECT_EQ(DATENT(f.no()), -1);
  EXPECT_EQ(CLIFIL(&f.ifil), ISAM_DAMAGED) << "a close that hides the failure takes the run as done";
  // Nothing of the failed opening stays in the process.
  SimpleFile again(base);
  EXPECT_EQ(OPNIFIL(&again.ifil), ISAM_DAMAGED);
}

TEST_F(IsamOpenOnUse, TheHeadsAreCheckedAtTheOpening) {
  for (const vtest::NamedDamage& d : vtest::kDamages) {
    SCOPED_TRACE(d.name);
    vtest::TempDir here;
    std::string base = here.path() + "/f";
    Make(base, 10);
    ASSERT_TRUE(vtest::Harm(base + ".dat", d.damage));
    SimpleFile plain(base), onUse(base);
    OnUse(onUse);
    int expected = OPNIFIL(&plain.ifil);
    if (expected == 0) (void)CLIFIL(&plain.ifil);
    ASSERT_NE(expected, 0);
    EXPECT_EQ(OPNIFIL(&onUse.ifil), expected);
  }
}

}  // namespace
