// Undoing a writer by its files' heads: the heads of a file are saved, a
// forked writer keeps the state it opened (ISAMKeepOpenedState) while it
// deletes, rewrites and adds enough records to commit many times, and is
// then killed or closes; putting the heads back must give exactly the file
// as it was, clean, with data and indexes agreeing.
#include <gtest/gtest.h>
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "isam_simple_file.h"
#include "store/isam.h"
#include "support/child.h"
#include "support/damage.h"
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
// changes. It says when it is done and waits to be killed, or closes. Under
// bulk writes its close leaves the flush of the file for later. A writer
// that clears the file first (ISAMClearFile) adds the records it kept
// back after the clear instead.
int Write(const std::string& base, bool close, bool bulk, vtest::ChildProcess& self, bool clear = false) {
  if (INTISAM(10, 97, 4) != 0) _exit(90);
  ISAMKeepOpenedState(true);
  ISAMBulkWrites(bulk);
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
  if (clear) {
    if (ISAMClearFile(w.no()) != 0) _exit(97);
    for (uint32_t id = 1; id <= kBefore; ++id)
      if (id % 3 != 0 && w.add(id, (id % kGroups + 5) % kGroups) != 0) _exit(98);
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
  for (uint32_t g = 0; g < kGroups; ++g)
    EXPECT_EQ(f.groupCount(g), long(kBefore / kGroups + (g != 0 && g <= kBefore % kGroups ? 1 : 0))) << "group " << g;
  EXPECT_EQ(CLIFIL(&f.ifil), 0);
}

// A killed writer's saved state as a reader finds it: reported, and every
// byte of the directory (the saved state's included) left as it was; then
// put back by the deliberate step of a program that took the dead writer's
// place.
void ReadThenPutBack(const std::string& dir, const std::string& name) {
  const auto before = vtest::FilesBelow(dir);
  {
    Layer layer;
    SimpleFile f(dir + "/" + name, -1, true);
    EXPECT_EQ(OPNIFIL(&f.ifil), ISAM_INTERRUPTED);
  }
  EXPECT_TRUE(vtest::FilesBelow(dir) == before) << "a reader changed the directory";
  EXPECT_EQ(ISAMRestoreSavedState((dir + "/").c_str()), 0);
}

TEST(IsamHeads, PuttingTheHeadsBackUndoesAWriterThatKeptTheOpenedState) {
  struct Case {
    const char* what;
    bool close;
    bool bulk;
    bool kill;
    bool clear = false;
  } cases[] = {{"killed after many commits", false, false, true},
               {"closed cleanly", true, false, false},
               {"closed under bulk writes, killed before its flush", true, true, true},
               {"cleared the file, killed after many commits", false, false, true, true},
               {"cleared the file under bulk writes, closed", true, true, false, true}};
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
    vtest::ChildProcess writer([&](vtest::ChildProcess& self) { return Write(base, c.close, c.bulk, self, c.clear); });
    ASSERT_TRUE(writer.WaitReady()) << "the writer failed";
    if (c.kill) {
      ASSERT_TRUE(writer.Kill());
    } else {
      ASSERT_EQ(writer.Wait(), 0);
    }
    // The writer's work is there and committed before the heads go back.
    {
      Layer layer;
      SimpleFile f(base, -1, true);
      int rc = OPNIFIL(&f.ifil);
      EXPECT_EQ(rc, c.close ? 0 : ISAM_NOT_CLOSED);
      if (rc == 0) {
        EXPECT_EQ(DATENT(f.no()), long(kBefore - kBefore / 3 + 20 * kBefore));
        EXPECT_EQ(CLIFIL(&f.ifil), 0);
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

// A directory's saved state as an analysis run makes it: each environment
// of the file saved in place (a second name and its head), the list of
// what was saved, and the list of what the writer makes.
void SaveInPlace(const std::string& dir, const std::string& name) {
  std::string saved = dir + "/" ISAM_SAVED_DIR;
  ASSERT_TRUE(mkdir(saved.c_str(), 0755) == 0 || errno == EEXIST);
  std::ofstream list(saved + "/" ISAM_SAVED_LIST, std::ios::app);
  for (const char* env : {".dat", ".idx"}) {
    std::string live = dir + "/" + name + env, copy = saved + "/" + name + env;
    ASSERT_EQ(link(live.c_str(), copy.c_str()), 0);
    ASSERT_EQ(ISAMSaveHead(live.c_str(), (copy + ISAM_SAVED_HEAD).c_str()), 0);
    list << name << env << "\n";
  }
  std::ofstream made(saved + "/" ISAM_SAVED_MADE, std::ios::app);
}

// The file f (the saved state) and an empty file "other" beside it, f
// saved in place.
void MakeSavedDirectory(const std::string& dir) {
  {
    Layer layer;
    Make(dir + "/f");
    SimpleFile other(dir + "/other");
    ASSERT_EQ(CREIFIL(&other.ifil), 0);
    ASSERT_EQ(CLIFIL(&other.ifil), 0);
  }
  SaveInPlace(dir, "f");
}

// The writer of a run: holds the saved list as a live run does, then
// writes as Write does and makes a file of its own; it waits to be
// killed, or undoes nothing and lets the parent see its saved state held.
int RunWriter(const std::string& dir, vtest::ChildProcess& self) {
  int owner = open((dir + "/" ISAM_SAVED_DIR "/" ISAM_SAVED_LIST).c_str(), O_RDONLY);
  if (owner < 0 || flock(owner, LOCK_EX | LOCK_NB) != 0) _exit(80);
  ISAMRecordMadeFiles((dir + "/").c_str());
  if (INTISAM(10, 97, 4) != 0) _exit(81);
  {
    SimpleFile made(dir + "/made");
    if (CREIFIL(&made.ifil) != 0 || made.add(1, 1) != 0 || CLIFIL(&made.ifil) != 0) _exit(82);
  }
  CLISAM();
  // The run's writes may close and open the file again: the state saved
  // must stay whole beneath the second opening's writes as well.
  if (INTISAM(10, 97, 4) != 0) _exit(83);
  ISAMKeepOpenedState(true);
  {
    SimpleFile f(dir + "/f");
    if (OPNIFIL(&f.ifil) != 0) _exit(84);
    unsigned char r[16];
    for (uint32_t id = 1; id <= kBefore; ++id) {
      uint32_t group;
      if (f.find(id, &group) != 0) _exit(85);
      lePut32(r, id);
      lePut32(r + 4, group);
      lePut32(r + 8, id * 13);
      if (RWTREC(f.no(), r) != 0) _exit(85);
    }
    if (CLIFIL(&f.ifil) != 0) _exit(86);
  }
  return Write(dir + "/f", false, false, self);
}

// A reader after the kill only reports the saved state, changing nothing;
// the first writer puts it back, or the program that took the dead
// writer's place does so itself.
TEST(IsamSavedState, TheFirstWriterAfterAKilledWriterPutsItBack) {
  // Each way a process first writes in the directory after the kill.
  struct Case {
    const char* what;
    int (*touch)(const std::string& dir);
  } cases[] = {
      {"the writer's successor puts it back",
       [](const std::string& dir) { return ISAMRestoreSavedState((dir + "/").c_str()); }},
      {"a writer opens another file",
       [](const std::string& dir) {
         SimpleFile other(dir + "/other");
         int rc = OPNIFIL(&other.ifil);
         if (rc == 0) rc = CLIFIL(&other.ifil);
         return rc;
       }},
      {"the file is rebuilt", [](const std::string& dir) {
         SimpleFile f(dir + "/f");
         return RBLIFIL(&f.ifil);
       }},
      {"a file is made", [](const std::string& dir) {
         SimpleFile g(dir + "/new");
         int rc = CREIFIL(&g.ifil);
         if (rc == 0) rc = CLIFIL(&g.ifil);
         return rc;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vtest::TempDir dir;
    MakeSavedDirectory(dir.path());
    vtest::ChildProcess writer([&](vtest::ChildProcess& self) { return RunWriter(dir.path(), self); });
    ASSERT_TRUE(writer.WaitReady()) << "the writer failed";
    {
      // While the writer lives, its work stands and its saved state stays.
      Layer layer;
      SimpleFile other(dir.path() + "/other", -1, true);
      ASSERT_EQ(OPNIFIL(&other.ifil), 0);
      EXPECT_EQ(CLIFIL(&other.ifil), 0);
      EXPECT_TRUE(vtest::Exists(dir.path() + "/" ISAM_SAVED_DIR));
      EXPECT_TRUE(vtest::Exists(dir.path() + "/made.dat"));
    }
    ASSERT_TRUE(writer.Kill());
    const auto killed = vtest::FilesBelow(dir.path());
    for (const char* name : {"f", "other", "made"}) {
      Layer layer;
      SimpleFile reader(dir.path() + "/" + name, -1, true);
      EXPECT_EQ(OPNIFIL(&reader.ifil), ISAM_INTERRUPTED) << name;
    }
    EXPECT_TRUE(vtest::FilesBelow(dir.path()) == killed) << "a reader changed the directory";
    {
      Layer layer;
      EXPECT_EQ(c.touch(dir.path()), 0);
    }
    EXPECT_FALSE(vtest::Exists(dir.path() + "/" ISAM_SAVED_DIR));
    EXPECT_FALSE(vtest::Exists(dir.path() + "/made.dat")) << "a file the killed writer made is left";
    EXPECT_FALSE(vtest::Exists(dir.path() + "/made.idx"));
    ExpectSavedState(dir.path() + "/f");
  }
}

TEST(IsamSavedState, AFileOpenElsewhereHoldsThePuttingBackUp) {
  vtest::TempDir dir;
  MakeSavedDirectory(dir.path());
  vtest::ChildProcess writer([&](vtest::ChildProcess& self) { return RunWriter(dir.path(), self); });
  ASSERT_TRUE(writer.WaitReady()) << "the writer failed";
  // A reader that opened the file while the writer lived still has it
  // open: the heads are not written beneath it.
  vtest::ChildProcess reader([&](vtest::ChildProcess& self) {
    if (INTISAM(10, 97, 4) != 0) _exit(70);
    SimpleFile f(dir.path() + "/f", -1, true);
    if (OPNIFIL(&f.ifil) != 0) _exit(71);
    self.Ready();
    self.WaitForRelease();
    return 0;
  });
  ASSERT_TRUE(reader.WaitReady()) << "the reader failed";
  ASSERT_TRUE(writer.Kill());
  {
    Layer layer;
    EXPECT_EQ(ISAMRestoreSavedState((dir.path() + "/").c_str()), ISAM_FILE_LOCKED);
    SimpleFile other(dir.path() + "/other", -1, true);
    EXPECT_EQ(OPNIFIL(&other.ifil), ISAM_INTERRUPTED);
    EXPECT_TRUE(vtest::Exists(dir.path() + "/" ISAM_SAVED_DIR));
  }
  ASSERT_EQ(reader.Wait(), 0);
  {
    Layer layer;
    EXPECT_EQ(ISAMRestoreSavedState((dir.path() + "/").c_str()), 0);
    SimpleFile other(dir.path() + "/other", -1, true);
    ASSERT_EQ(OPNIFIL(&other.ifil), 0);
    EXPECT_EQ(CLIFIL(&other.ifil), 0);
  }
  EXPECT_FALSE(vtest::Exists(dir.path() + "/" ISAM_SAVED_DIR));
  ExpectSavedState(dir.path() + "/f");
}

// A run that leaves its files to its exit (ISAMLeaveToExit) as the
// stand-in does: it writes f in bulk keeping the opened state, closes it
// and lets the kept state go; then either it fails and puts its saved
// state back itself, or it has committed and waits to exit while another
// process takes the file up.
int LeavingWriter(const std::string& dir, bool undo, vtest::ChildProcess& self) {
  int owner = open((dir + "/" ISAM_SAVED_DIR "/" ISAM_SAVED_LIST).c_str(), O_RDONLY);
  if (owner < 0 || flock(owner, LOCK_EX | LOCK_NB) != 0) _exit(60);
  ISAMRecordMadeFiles((dir + "/").c_str());
  if (INTISAM(10, 97, 4) != 0) _exit(61);
  ISAMLeaveToExit(true);
  ISAMKeepOpenedState(true);
  ISAMBulkWrites(true);
  {
    SimpleFile f(dir + "/f");
    if (OPNIFIL(&f.ifil) != 0) _exit(62);
    for (uint32_t id = kBefore + 1; id <= 3 * kBefore; ++id)
      if (f.add(id, id % kGroups) != 0) _exit(63);
    if (CLIFIL(&f.ifil) != 0) _exit(64);
  }
  if (ISAMFlushWrites() != 0) _exit(65);
  ISAMBulkWrites(false);
  ISAMKeepOpenedState(false);
  ISAMRecordMadeFiles(nullptr);
  close(owner);
  if (undo) {
    // The environments this process left open are no process's but its
    // own: they do not hold the putting back up.
    if (ISAMRestoreSavedState((dir + "/").c_str()) != 0) _exit(66);
  } else {
    std::string saved = dir + "/" ISAM_SAVED_DIR, gone = dir + "/" ISAM_SAVED_GONE;
    if (rename(saved.c_str(), gone.c_str()) != 0) _exit(67);
  }
  self.Ready();
  self.WaitForRelease();
  CLISAM();
  return 0;
}

TEST(IsamSavedState, AWriterThatLeavesItsFilesToTheExitIsUndoneOrTakenUp) {
  {
    vtest::TempDir dir;
    MakeSavedDirectory(dir.path());
    vtest::ChildProcess writer([&](vtest::ChildProcess& self) { return LeavingWriter(dir.path(), true, self); });
    ASSERT_TRUE(writer.WaitReady()) << "the writer failed";
    ASSERT_EQ(writer.Wait(), 0);
    EXPECT_FALSE(vtest::Exists(dir.path() + "/" ISAM_SAVED_DIR));
    ExpectSavedState(dir.path() + "/f");
  }
  vtest::TempDir dir;
  MakeSavedDirectory(dir.path());
  vtest::ChildProcess writer([&](vtest::ChildProcess& self) { return LeavingWriter(dir.path(), false, self); });
  ASSERT_TRUE(writer.WaitReady()) << "the writer failed";
  {
    // While the writer lives on with the file mapped, the file is closed,
    // clean and free for the next writer, which sees all of its work.
    Layer layer;
    SimpleFile f(dir.path() + "/f");
    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    EXPECT_EQ(DATENT(f.no()), long(3 * kBefore));
    EXPECT_EQ(f.add(3 * kBefore + 1, 1), 0);
    EXPECT_EQ(CLIFIL(&f.ifil), 0);
  }
  ASSERT_EQ(writer.Wait(), 0);
  Layer layer;
  SimpleFile f(dir.path() + "/f", -1, true);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  EXPECT_EQ(f.consistentCount(), long(3 * kBefore + 1));
  EXPECT_EQ(CLIFIL(&f.ifil), 0);
}

// What a process has open: its descriptors, or its threads.
size_t Entries(const char* dir) {
  size_t n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// A bulk writer's closes leave the flush of their files to ISAMFlushWrites
// and start the disk's writing of them beside the writer: once the flush
// is done, the process holds no descriptor or thread of that more than
// before, and it exits at once. A child forked between the closes and the
// flush goes on writing and flushing files of its own without the parent's
// writing. Every file then holds all that was added.
TEST(IsamBulkWrites, ClosesLeaveNothingBehindTheFlush) {
  vtest::TempDir dir;
  constexpr int kFiles = 4;
  constexpr uint32_t kRecords = 2000;
  auto base = [&](int i) { return dir.path() + "/f" + std::to_string(i); };
  vtest::ChildProcess writer([&](vtest::ChildProcess&) {
    size_t fds = Entries("/proc/self/fd"), threads = Entries("/proc/self/task");
    if (INTISAM(10, 97, 4) != 0) _exit(70);
    ISAMBulkWrites(true);
    for (int i = 0; i < kFiles - 1; ++i) {
      SimpleFile f(base(i));
      if (CREIFIL(&f.ifil) != 0) _exit(71);
      for (uint32_t id = 1; id <= kRecords; ++id)
        if (f.add(id, id % kGroups) != 0) _exit(72);
      if (CLIFIL(&f.ifil) != 0) _exit(73);
    }
    pid_t child = fork();
    if (child == 0) {
      SimpleFile f(base(kFiles - 1));
      bool ok = INTISAM(10, 97, 4) == 0 && CREIFIL(&f.ifil) == 0;
      for (uint32_t id = 1; ok && id <= kRecords; ++id) ok = f.add(id, id % kGroups) == 0;
      ok = ok && CLIFIL(&f.ifil) == 0 && ISAMFlushWrites() == 0;
      _exit(ok && Entries("/proc/self/task") == 1 ? 0 : 74);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) _exit(75);
    if (ISAMFlushWrites() != 0) _exit(76);
    ISAMBulkWrites(false);
    if (CLISAM() != 0) _exit(77);
    if (Entries("/proc/self/fd") != fds) _exit(78);
    if (Entries("/proc/self/task") != threads) _exit(79);
    return 0;
  });
  ASSERT_EQ(writer.Wait(), 0);
  Layer layer;
  for (int i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(i);
    SimpleFile f(base(i), -1, true);
    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    EXPECT_EQ(f.consistentCount(), long(kRecords));
    EXPECT_EQ(CLIFIL(&f.ifil), 0);
  }
}

// A run that saves each file only as it first changes it
// (ISAMSaveBeforeWriting): its saved state starts with nothing listed.
void MakeEmptySavedDirectory(const std::string& dir) {
  {
    Layer layer;
    Make(dir + "/f");
    Make(dir + "/doomed");
    SimpleFile other(dir + "/other");
    ASSERT_EQ(CREIFIL(&other.ifil), 0);
    ASSERT_EQ(other.add(1, 1), 0);
    ASSERT_EQ(CLIFIL(&other.ifil), 0);
  }
  std::string saved = dir + "/" ISAM_SAVED_DIR;
  ASSERT_EQ(mkdir(saved.c_str(), 0755), 0);
  ASSERT_TRUE(vtest::WriteFile(saved + "/" ISAM_SAVED_LIST, ""));
  ASSERT_TRUE(vtest::WriteFile(saved + "/" ISAM_SAVED_MADE, ""));
}

// Where the writer below stops to be killed: at a step of saving f
// (ISAMOnSavingStep), or once its writes were committed many times, or
// once it closed f and flushed it.
constexpr int kMidRun = 10, kClosed = 11;
vtest::ChildProcess* gStopping = nullptr;
int gStopAt = -1;

void StopAtStep(int step) {
  if (step != gStopAt) return;
  gStopping->Ready();
  gStopping->WaitForRelease();
}

// The writer of a run that saves each file at its first change: it holds
// the saved list as a live run does, opens "other" for writing and only
// reads it, makes a file, deletes "doomed", and then writes f as Write
// does, under bulk writes.
int SavingWriter(const std::string& dir, int stopAt, vtest::ChildProcess& self) {
  int owner = open((dir + "/" ISAM_SAVED_DIR "/" ISAM_SAVED_LIST).c_str(), O_RDONLY);
  if (owner < 0 || flock(owner, LOCK_EX | LOCK_NB) != 0) _exit(50);
  ISAMRecordMadeFiles((dir + "/").c_str());
  ISAMSaveBeforeWriting((dir + "/").c_str(), nullptr);
  if (INTISAM(10, 97, 4) != 0) _exit(51);
  ISAMKeepOpenedState(true);
  ISAMBulkWrites(true);
  ISAMBulkCommitBytes(size_t(256) << 10);  // commits every few thousand records
  SimpleFile other(dir + "/other");
  if (OPNIFIL(&other.ifil) != 0 || other.find(1) != 0) _exit(52);
  {
    SimpleFile made(dir + "/made");
    if (CREIFIL(&made.ifil) != 0 || made.add(1, 1) != 0 || CLIFIL(&made.ifil) != 0) _exit(53);
  }
  if (ISAMDeleteFile((dir + "/doomed").c_str()) != 0) _exit(54);
  gStopping = &self;
  gStopAt = stopAt;
  ISAMOnSavingStep(StopAtStep);
  SimpleFile f(dir + "/f");
  if (OPNIFIL(&f.ifil) != 0) _exit(55);
  for (uint32_t id = kBefore + 1; id <= 21 * kBefore; ++id)
    if (f.add(id, id % kGroups) != 0) _exit(56);
  if (stopAt == kClosed && (CLIFIL(&f.ifil) != 0 || ISAMFlushWrites() != 0)) _exit(57);
  if (stopAt < kMidRun) _exit(58);  // the step came and went
  self.Ready();
  self.WaitForRelease();
  return 0;
}

std::string Listed(const std::string& dir) { return vtest::ReadFile(dir + "/" ISAM_SAVED_DIR "/" ISAM_SAVED_LIST); }

TEST(IsamSavedState, AFileSavedAtItsFirstChangeIsPutBackFromWhereverItsWriterWasKilled) {
  // What the saved list holds when the writer is killed: "doomed" was saved
  // before its deletion; f only once its second names and heads are
  // durable; "other", opened for writing but never changed, never.
  const std::string doomed = "doomed.dat\ndoomed.idx\n", both = doomed + "f.dat\nf.idx\n";
  struct Case {
    const char* what;
    int stopAt;
    const char* listed;
    bool headsOfF;
  } cases[] = {
      {"as f's saving begins", 0, "doomed", false},
      {"f's heads durable, not listed yet", 1, "doomed", true},
      {"f listed, before its first commit", 2, "both", true},
      {"after many commits", kMidRun, "both", true},
      {"f closed and flushed, before the run's commit", kClosed, "both", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vtest::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(MakeEmptySavedDirectory(dir.path()));
    vtest::ChildProcess writer([&](vtest::ChildProcess& self) { return SavingWriter(dir.path(), c.stopAt, self); });
    ASSERT_TRUE(writer.WaitReady()) << "the writer failed";
    EXPECT_EQ(Listed(dir.path()), std::string(c.listed) == "both" ? both : doomed);
    std::string savedF = dir.path() + "/" ISAM_SAVED_DIR "/f.dat";
    EXPECT_EQ(vtest::Exists(savedF) && vtest::Exists(savedF + ISAM_SAVED_HEAD), c.headsOfF);
    EXPECT_FALSE(vtest::Exists(dir.path() + "/doomed.dat"));
    {
      // While the writer lives, its work stands: a reader opens what it
      // wrote, a second writer is refused while the file is open, and the
      // saved state stays.
      Layer layer;
      SimpleFile reader(dir.path() + "/f", -1, true);
      ASSERT_EQ(OPNIFIL(&reader.ifil), 0);
      EXPECT_EQ(CLIFIL(&reader.ifil), 0);
      SimpleFile second(dir.path() + "/f");
      int rc = OPNIFIL(&second.ifil);
      EXPECT_EQ(rc, c.stopAt == kClosed ? 0 : ISAM_FILE_LOCKED);
      if (rc == 0) EXPECT_EQ(CLIFIL(&second.ifil), 0);
      EXPECT_TRUE(vtest::Exists(dir.path() + "/" ISAM_SAVED_DIR));
    }
    ASSERT_TRUE(writer.Kill());
    ASSERT_NO_FATAL_FAILURE(ReadThenPutBack(dir.path(), "other"));
    {
      Layer layer;
      SimpleFile other(dir.path() + "/other", -1, true);
      ASSERT_EQ(OPNIFIL(&other.ifil), 0);
      EXPECT_EQ(DATENT(other.no()), 1);
      EXPECT_EQ(CLIFIL(&other.ifil), 0);
    }
    EXPECT_FALSE(vtest::Exists(dir.path() + "/" ISAM_SAVED_DIR));
    EXPECT_FALSE(vtest::Exists(dir.path() + "/made.dat")) << "a file the killed writer made is left";
    ExpectSavedState(dir.path() + "/f");
    ExpectSavedState(dir.path() + "/doomed");
  }
}

// The writer of a run that saves ahead the files it will surely change
// (ISAMSaveAhead): "other", which it then never changes, at once; then f,
// before it even opens it, which it writes as Write does. Stopped in the
// saving of "other" at a step (it alone is being saved then), once f
// committed many times, once f was closed and flushed, or once the run
// stopped saving (as it does before its commit).
constexpr int kStoppedSaving = 12;
std::atomic<bool> gStoppedOnce{false};

void StopOnceAtStep(int step) {
  if (step != gStopAt || gStoppedOnce.exchange(true)) return;
  gStopping->Ready();
  gStopping->WaitForRelease();
}

int AheadWriter(const std::string& dir, int stopAt, vtest::ChildProcess& self) {
  int owner = open((dir + "/" ISAM_SAVED_DIR "/" ISAM_SAVED_LIST).c_str(), O_RDONLY);
  if (owner < 0 || flock(owner, LOCK_EX | LOCK_NB) != 0) _exit(40);
  ISAMRecordMadeFiles((dir + "/").c_str());
  ISAMSaveBeforeWriting((dir + "/").c_str(), nullptr);
  if (INTISAM(10, 97, 4) != 0) _exit(41);
  ISAMKeepOpenedState(true);
  ISAMBulkWrites(true);
  ISAMBulkCommitBytes(size_t(256) << 10);  // commits every few thousand records
  gStopping = &self;
  gStopAt = stopAt;
  ISAMOnSavingStep(StopOnceAtStep);
  ISAMSaveAhead((dir + "/other").c_str());
  ISAMSaveAhead((dir + "/made").c_str());  // not there: nothing to save
  if (stopAt < kMidRun) {
    // The saving thread stops and tells the parent, which kills us long
    // before this ends; a saving that never came fails the wait instead.
    sleep(30);
    _exit(46);
  }
  ISAMSaveAhead((dir + "/f").c_str());
  SimpleFile f(dir + "/f");
  if (OPNIFIL(&f.ifil) != 0) _exit(42);
  for (uint32_t id = kBefore + 1; id <= 21 * kBefore; ++id)
    if (f.add(id, id % kGroups) != 0) _exit(43);
  if (stopAt >= kClosed && (CLIFIL(&f.ifil) != 0 || ISAMFlushWrites() != 0)) _exit(44);
  {
    // Made after its saving was asked ahead: noted as made, never saved.
    SimpleFile made(dir + "/made");
    if (CREIFIL(&made.ifil) != 0 || made.add(1, 1) != 0 || CLIFIL(&made.ifil) != 0) _exit(45);
  }
  if (stopAt == kStoppedSaving) ISAMSaveBeforeWriting(nullptr, nullptr);
  self.Ready();
  self.WaitForRelease();
  return 0;
}

TEST(IsamSavedState, AFileSavedAheadIsPutBackWhetherOrNotItsWriterChangedIt) {
  const std::string other = "other.dat\nother.idx\n";
  struct Case {
    const char* what;
    int stopAt;
    const char* listed;  // nullptr: not looked at (the savings go on beside)
  } cases[] = {
      {"as the saving of an unchanged file begins", 0, ""},
      {"its heads durable, not listed yet", 1, ""},
      {"listed", 2, "other"},
      {"f saved ahead and written many times", kMidRun, nullptr},
      {"f closed and flushed", kClosed, nullptr},
      {"the run stopped saving, before its commit", kStoppedSaving, "both"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vtest::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(MakeEmptySavedDirectory(dir.path()));
    vtest::ChildProcess writer([&](vtest::ChildProcess& self) { return AheadWriter(dir.path(), c.stopAt, self); });
    ASSERT_TRUE(writer.WaitReady()) << "the writer failed";
    if (c.listed) {
      // The list in the order of the names: the savings go side by side.
      std::string listed = Listed(dir.path()), sorted;
      std::vector<std::string> lines;
      for (size_t at = 0, end; (end = listed.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(listed.substr(at, end - at + 1));
      std::sort(lines.begin(), lines.end());
      for (const std::string& l : lines) sorted += l;
      std::string want = c.listed;
      EXPECT_EQ(sorted, want == "both" ? "f.dat\nf.idx\n" + other : want == "other" ? other : "");
    }
    ASSERT_TRUE(writer.Kill());
    ASSERT_NO_FATAL_FAILURE(ReadThenPutBack(dir.path(), "other"));
    {
      Layer layer;
      SimpleFile o(dir.path() + "/other", -1, true);
      ASSERT_EQ(OPNIFIL(&o.ifil), 0) << "the file saved ahead and left unchanged does not open";
      EXPECT_EQ(o.consistentCount(), 1);
      EXPECT_EQ(o.find(1), 0);
      EXPECT_EQ(CLIFIL(&o.ifil), 0);
    }
    EXPECT_FALSE(vtest::Exists(dir.path() + "/" ISAM_SAVED_DIR));
    EXPECT_FALSE(vtest::Exists(dir.path() + "/made.dat")) << "a file the killed writer made is left";
    ExpectSavedState(dir.path() + "/f");
    ExpectSavedState(dir.path() + "/doomed");
  }
}

// Files noted ahead of their making (ISAMNoteMaking) wait for the disk
// once for all of them, not once each, and a killed writer's are removed
// as any file it made. A name that is a file already (one the saved state
// keeps) is never noted, and one noted but never made is passed over.
TEST(IsamSavedState, FilesNotedAheadAreMadeWithoutWaitingAndUndoneLikeAnyMade) {
  vtest::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeEmptySavedDirectory(dir.path()));
  const std::vector<std::string> made = {"a", "b", "c"};
  vtest::ChildProcess writer([&](vtest::ChildProcess& self) {
    int owner = open((dir.path() + "/" ISAM_SAVED_DIR "/" ISAM_SAVED_LIST).c_str(), O_RDONLY);
    if (owner < 0 || flock(owner, LOCK_EX | LOCK_NB) != 0) _exit(70);
    ISAMRecordMadeFiles((dir.path() + "/").c_str());
    ISAMSaveBeforeWriting((dir.path() + "/").c_str(), nullptr);
    if (INTISAM(10, 97, 4) != 0) _exit(71);
    ISAMKeepOpenedState(true);
    ISAMBulkWrites(true);
    std::vector<std::string> bases;
    for (const char* n : {"a", "b", "c", "never", "other"}) bases.push_back(dir.path() + "/" + n);
    std::vector<const char*> names;
    for (const std::string& b : bases) names.push_back(b.c_str());
    long before = ISAMCountsSoFar().syncs;
    if (ISAMNoteMaking(names.data(), int(names.size())) != 0) _exit(72);
    if (ISAMCountsSoFar().syncs != before + 1) _exit(73);
    for (const std::string& n : made) {
      SimpleFile f(dir.path() + "/" + n);
      if (CREIFIL(&f.ifil) != 0 || f.add(1, 1) != 0 || CLIFIL(&f.ifil) != 0) _exit(74);
    }
    if (ISAMCountsSoFar().syncs != before + 1) _exit(75);
    self.Ready();
    self.WaitForRelease();
    return 0;
  });
  ASSERT_TRUE(writer.WaitReady()) << "the writer failed";
  EXPECT_EQ(vtest::ReadFile(dir.path() + "/" ISAM_SAVED_DIR "/" ISAM_SAVED_MADE), "a\nb\nc\nnever\n");
  ASSERT_TRUE(writer.Kill());
  ASSERT_NO_FATAL_FAILURE(ReadThenPutBack(dir.path(), "other"));
  for (const std::string& n : made) {
    EXPECT_FALSE(vtest::Exists(dir.path() + "/" + n + ".dat")) << n;
    EXPECT_FALSE(vtest::Exists(dir.path() + "/" + n + ".idx")) << n;
  }
  EXPECT_FALSE(vtest::Exists(dir.path() + "/" ISAM_SAVED_DIR));
  {
    Layer layer;
    SimpleFile o(dir.path() + "/other", -1, true);
    ASSERT_EQ(OPNIFIL(&o.ifil), 0);
    EXPECT_EQ(o.consistentCount(), 1);
    EXPECT_EQ(CLIFIL(&o.ifil), 0);
  }
  ExpectSavedState(dir.path() + "/f");
  ExpectSavedState(dir.path() + "/doomed");
}

// A file that cannot be saved is not written: its commit fails and the
// file holds what it held.
TEST(IsamSavedState, AFileThatCannotBeSavedIsNotWritten) {
  vtest::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeEmptySavedDirectory(dir.path()));
  std::string saved = dir.path() + "/" ISAM_SAVED_DIR;
  // Where its head would be written lies a directory.
  ASSERT_EQ(mkdir((saved + "/f.dat" ISAM_SAVED_HEAD ".part").c_str(), 0755), 0);
  ISAMRecordMadeFiles((dir.path() + "/").c_str());
  ISAMSaveBeforeWriting((dir.path() + "/").c_str(), nullptr);
  {
    Layer layer;
    ISAMKeepOpenedState(true);
    SimpleFile f(dir.path() + "/f");
    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    for (uint32_t id = kBefore + 1; id <= kBefore + 10; ++id) ASSERT_EQ(f.add(id, id % kGroups), 0);
    EXPECT_EQ(CLIFIL(&f.ifil), ISAM_IO_ERROR);
    ISAMKeepOpenedState(false);
  }
  ISAMSaveBeforeWriting(nullptr, nullptr);
  ISAMRecordMadeFiles(nullptr);
  EXPECT_EQ(Listed(dir.path()), "");
  rmdir((saved + "/f.dat" ISAM_SAVED_HEAD ".part").c_str());
  // Nothing listed: putting the state back leaves f as it was.
  ASSERT_NO_FATAL_FAILURE(ReadThenPutBack(dir.path(), "f"));
  ExpectSavedState(dir.path() + "/f");
}

// A bulk writer that keeps its opened state frees none of the pages its
// commits leave behind: new keys scattered over an index must not make it
// commit, and so copy the index, over and over. Adding half as many
// records again under random ids (each landing on a page of its own) grows
// the index file by about one copy of it, not by one for every few
// thousand records added (before, it grew threefold here, now by a
// third); and the file holds them all.
TEST(IsamBulkWrites, ScatteredAddsOfAWriterThatKeepsItsOpenedStateCopyAnIndexOnce) {
  vtest::TempDir dir;
  std::string base = dir.path() + "/f";
  constexpr uint32_t kHeld = 100000, kAdded = 50000;
  std::vector<uint32_t> ids;
  for (uint32_t i = 1; i <= kHeld + kAdded; ++i) ids.push_back(i * 2654435761u);  // distinct, scattered
  auto indexBytes = [&] {
    struct stat sb;
    return stat((base + ".idx").c_str(), &sb) == 0 ? long(sb.st_size) : -1L;
  };
  {
    Layer layer;
    SimpleFile f(base);
    ASSERT_EQ(CREIFIL(&f.ifil), 0);
    for (uint32_t i = 0; i < kHeld; ++i) ASSERT_EQ(f.add(ids[i], ids[i] % kGroups), 0);
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
  }
  long before = indexBytes();
  {
    Layer layer;
    ISAMBulkWrites(true);
    ISAMKeepOpenedState(true);
    SimpleFile f(base);
    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    for (uint32_t i = kHeld; i < kHeld + kAdded; ++i) ASSERT_EQ(f.add(ids[i], ids[i] % kGroups), 0);
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
    ASSERT_EQ(ISAMFlushWrites(), 0);
    ISAMKeepOpenedState(false);
    ISAMBulkWrites(false);
  }
  long after = indexBytes();
  EXPECT_LT(after, 2 * before) << "from " << before << " to " << after << " bytes";
  Layer layer;
  SimpleFile f(base, -1, true);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  EXPECT_EQ(f.consistentCount(), long(kHeld + kAdded));
  EXPECT_EQ(CLIFIL(&f.ifil), 0);
}

}  // namespace
