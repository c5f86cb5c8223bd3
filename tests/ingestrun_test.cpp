// The backup of an analysis run that goes on from the database: its files
// are saved in place (a second name and a head each, no copy), and a run
// killed after writing to one file, deleting a second, putting a new file
// over a third and making a fourth is undone by the next run's recovery.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "admin/ingestrun.h"
#include "isam_simple_file.h"
#include "store/isam.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

using vtest::SimpleFile;

struct Layer {
  Layer() { EXPECT_EQ(INTISAM(10, 97, 4), 0); }
  ~Layer() { CLISAM(); }
};

// A file of ids first..last, each in group id % 7.
void Make(const std::string& base, uint32_t first, uint32_t last) {
  SimpleFile f(base);
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  for (uint32_t id = first; id <= last; ++id) ASSERT_EQ(f.add(id, id % 7), 0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
}

// The ids of a file in position order, after checking that it opens cleanly
// and that its indexes agree with its records; "missing" when it does not
// exist.
std::string Ids(const std::string& base) {
  if (!vtest::Exists(base + ".dat")) return "missing";
  Layer layer;
  SimpleFile f(base, -1, true);
  int rc = OPNIFIL(&f.ifil);
  if (rc != 0) return "status " + std::to_string(rc);
  std::string ids = f.consistentCount() < 0 ? "indexes disagree:" : "";
  unsigned char r[16];
  uint32_t from = 0, to = 0;
  for (int st = FRSREC(f.no(), r); st == 0; st = NXTREC(f.no(), r)) {
    uint32_t id = leGetU32(r);
    if (from && id == to + 1) {
      to = id;
      continue;
    }
    if (from) ids += " " + std::to_string(from) + "-" + std::to_string(to);
    from = to = id;
  }
  if (from) ids += " " + std::to_string(from) + "-" + std::to_string(to);
  CLIFIL(&f.ifil);
  return ids;
}

// The run: keeps the opened state as the engine stand-in does, then writes
// enough to commit many times, deletes, replaces and makes files, says so
// and waits to be killed.
int RunUntilKilled(const std::string& dir, vtest::ChildProcess& self) {
  if (INTISAM(10, 97, 4) != 0) _exit(90);
  ISAMKeepOpenedState(true);
  {
    SimpleFile a(dir + "written");
    if (OPNIFIL(&a.ifil) != 0) _exit(91);
    for (uint32_t id = 1; id <= 1000; id += 2) {
      if (a.find(id) != 0 || DELREC(a.no()) != 0) _exit(92);
    }
    for (uint32_t id = 1001; id <= 80000; ++id)
      if (a.add(id, id % 7) != 0) _exit(93);
    if (CLIFIL(&a.ifil) != 0) _exit(94);
  }
  if (ISAMDeleteFile((dir + "deleted").c_str()) != 0) _exit(95);
  {
    SimpleFile n(dir + "new.tmp");
    if (CREIFIL(&n.ifil) != 0 || n.add(7, 0) != 0 || CLIFIL(&n.ifil) != 0) _exit(96);
  }
  for (const char* env : {".dat", ".idx"})
    if (rename((dir + "new.tmp" + env).c_str(), (dir + "replaced" + env).c_str()) != 0) _exit(97);
  {
    SimpleFile m(dir + "made");
    if (CREIFIL(&m.ifil) != 0 || m.add(1, 1) != 0) _exit(98);
  }
  self.Ready();
  self.WaitForRelease();
  return 0;
}

TEST(RunBackup, AnUpdateSavedInPlaceIsUndoneByTheNextRun) {
  vtest::TempDir tmp;
  std::string dir = tmp.dir();
  {
    Layer layer;
    Make(dir + "written", 1, 1000);
    Make(dir + "deleted", 1, 300);
    Make(dir + "replaced", 1, 200);
  }
  struct Want {
    const char* base;
    const char* ids;
  } const want[] = {{"written", " 1-1000"}, {"deleted", " 1-300"}, {"replaced", " 1-200"}, {"made", "missing"}};

  RunBackup backup(dir);
  ASSERT_TRUE(backup.bRecover());
  ASSERT_TRUE(backup.bSave(false));
  // Saved in place: the saved file is the live one under a second name.
  struct stat live, saved;
  ASSERT_EQ(stat((dir + "written.dat").c_str(), &live), 0);
  ASSERT_EQ(stat((dir + "run.old/written.dat").c_str(), &saved), 0);
  EXPECT_EQ(live.st_ino, saved.st_ino);
  EXPECT_TRUE(vtest::Exists(dir + "run.old/written.idx.head"));

  vtest::ChildProcess run([&](vtest::ChildProcess& self) { return RunUntilKilled(dir, self); });
  ASSERT_TRUE(run.WaitReady()) << "the run failed";
  ASSERT_TRUE(run.Kill());
  EXPECT_EQ(Ids(dir + "deleted"), "missing");
  EXPECT_EQ(Ids(dir + "replaced"), " 7-7");

  RunBackup next(dir);
  ASSERT_TRUE(next.bRecover());
  for (const Want& w : want) EXPECT_EQ(Ids(dir + w.base), w.ids) << w.base;
  EXPECT_FALSE(vtest::Exists(dir + "run.old"));
  // Recovering again changes nothing.
  ASSERT_TRUE(next.bRecover());
  for (const Want& w : want) EXPECT_EQ(Ids(dir + w.base), w.ids) << w.base;
}

}  // namespace
