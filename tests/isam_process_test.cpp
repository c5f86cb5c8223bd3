// The store across processes: the writer's lock, readers beside a writer,
// a writer that dies, and the open-file limit. Each case forks children that
// report through their exit status.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <random>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "isam_simple_file.h"
#include "store/isam.h"
#include "support/tempdir.h"

namespace {

using vtest::SimpleFile;

// Runs body in a child process with a fresh store; returns its result
// (the child's exit status), or -1 when it did not end normally.
int inChild(const std::function<int()>& body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int rc = INTISAM(10, 97, 4) == 0 ? body() : 99;
    _exit(rc);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Exit code for "the check at step n failed".
#define CHILD_CHECK(n, cond) \
  do {                       \
    if (!(cond)) return n;   \
  } while (0)

// Another process opens the file, adds the ids from..to with the given
// category and closes it; returns the child's status (0 when all went well).
int addInChild(const std::string& path, uint32_t from, uint32_t to, uint32_t category) {
  return inChild([&] {
    SimpleFile w(path);
    CHILD_CHECK(1, OPNIFIL(&w.ifil) == 0);
    for (uint32_t i = from; i <= to; ++i) CHILD_CHECK(2, w.add(i, category) == 0);
    CHILD_CHECK(3, CLIFIL(&w.ifil) == 0);
    return 0;
  });
}

class IsamProcess : public vtest::StoreTest {};

TEST_F(IsamProcess, SecondWriterFailsAndChangesNothing) {
  SimpleFile f(dir.file("locked"));
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  for (uint32_t i = 1; i <= 10; ++i) ASSERT_EQ(f.add(i, i % 3), 0);
  int child = inChild([&] {
    SimpleFile w(dir.file("locked"));
    CHILD_CHECK(1, OPNIFIL(&w.ifil) == ISAM_FILE_LOCKED);
    CHILD_CHECK(2, CREIFIL(&w.ifil) == ISAM_FILE_EXISTS);
    CHILD_CHECK(3, RBLIFIL(&w.ifil) == ISAM_FILE_LOCKED);
    CHILD_CHECK(4, CMPIFIL(&w.ifil) == ISAM_FILE_LOCKED);
    CHILD_CHECK(5, ISAMDeleteFile(dir.file("locked").c_str()) == ISAM_FILE_LOCKED);
    // A reader is welcome; it sees what was committed: the empty new file.
    SimpleFile r(dir.file("locked"), -1, true);
    CHILD_CHECK(6, OPNIFIL(&r.ifil) == 0);
    CHILD_CHECK(7, r.consistentCount() == 0);
    CHILD_CHECK(8, CLIFIL(&r.ifil) == 0);
    return 0;
  });
  EXPECT_EQ(child, 0);
  // The writer goes on undisturbed.
  for (uint32_t i = 11; i <= 20; ++i) ASSERT_EQ(f.add(i, i % 3), 0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  EXPECT_EQ(f.consistentCount(), 20);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  // Once closed, another process may write it.
  EXPECT_EQ(addInChild(dir.file("locked"), 100, 100, 1), 0);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  EXPECT_EQ(f.consistentCount(), 21);
}

TEST_F(IsamProcess, CreateNeverTruncates) {
  SimpleFile f(dir.file("keep"));
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  for (uint32_t i = 1; i <= 5; ++i) ASSERT_EQ(f.add(i, 1), 0);
  // While held by this writer, and after it closed.
  EXPECT_EQ(inChild([&] {
              SimpleFile w(dir.file("keep"));
              return CREIFIL(&w.ifil) == ISAM_FILE_EXISTS ? 0 : 1;
            }),
            0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  EXPECT_EQ(CREIFIL(&f.ifil), ISAM_FILE_EXISTS);
  EXPECT_EQ(f.no(), -1);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  EXPECT_EQ(f.consistentCount(), 5);
}

// A bulk run knows the highest key of a unique index for as long as it
// holds the file; another process may add above it between two of this
// process's writing sessions (here while a read-only open keeps the file's
// state in this process), and the next session must see those keys taken.
TEST_F(IsamProcess, KeysAnotherWriterAddedBetweenSessionsAreTaken) {
  SimpleFile f(dir.file("between"));
  SimpleFile reader(dir.file("between"), -1, true);
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  ASSERT_EQ(OPNIFIL(&reader.ifil), 0);
  ISAMBulkWrites(true);
  for (uint32_t i = 1; i <= 5; ++i) ASSERT_EQ(f.add(i, 1), 0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  EXPECT_EQ(addInChild(dir.file("between"), 6, 9, 2), 0);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  for (uint32_t i : {9u, 6u}) EXPECT_EQ(f.add(i, 1), ISAM_DUPLICATE_KEY) << i;
  EXPECT_EQ(f.add(10, 1), 0);
  EXPECT_EQ(f.consistentCount(), 10);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  ISAMBulkWrites(false);
}

// Work registered before a file's commits writes into each of them, in the
// middle of whichever operation brought the commit, and leaves that
// operation's current record as it was; the close does not call it.
TEST_F(IsamProcess, WorkBeforeACommitGoesIntoItAndKeepsTheCurrentRecord) {
  SimpleFile f(dir.file("before"));
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  ASSERT_EQ(f.add(1, 0), 0);
  struct Work {
    SimpleFile* file;
    uint32_t calls = 0;
    int status = 0;
  } work{&f};
  // Counts its calls in the group of record 1.
  ISAMBeforeCommit(
      f.no(),
      [](void* c) {
        Work& w = *static_cast<Work*>(c);
        unsigned char r[16] = {};
        lePut32(r, 1);
        lePut32(r + 4, ++w.calls);
        lePut32(r + 8, 7);
        if (w.status == 0) w.status = w.file->find(1);
        if (w.status == 0) w.status = RWTREC(w.file->no(), r);
      },
      &work);
  uint32_t id = 2;
  for (; id <= 20001 && work.calls == 0; ++id) ASSERT_EQ(f.add(id, 5), 0);
  ASSERT_EQ(work.calls, 1u) << "some add of the 20000 brought a commit";
  ASSERT_EQ(work.status, 0);
  // The add that brought the commit still has its record current.
  const uint32_t last = id - 1;
  unsigned char r[16] = {};
  lePut32(r, last);
  lePut32(r + 4, 9);
  lePut32(r + 8, last * 7);
  ASSERT_EQ(RWTREC(f.no(), r), 0);
  uint32_t group = 0;
  ASSERT_EQ(f.find(last, &group), 0);
  EXPECT_EQ(group, 9u);
  ASSERT_EQ(f.find(1, &group), 0);
  EXPECT_EQ(group, 1u);
  // Another process sees the work's write in the commit.
  EXPECT_EQ(inChild([&] {
              SimpleFile reader(dir.file("before"), -1, true);
              CHILD_CHECK(1, OPNIFIL(&reader.ifil) == 0);
              uint32_t g = 0;
              CHILD_CHECK(2, reader.find(1, &g) == 0 && g == 1);
              CHILD_CHECK(3, reader.find(last, &g) == 0 && g == 5);
              return 0;
            }),
            0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  EXPECT_EQ(work.calls, 1u) << "the close does not call it";
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  EXPECT_EQ(f.consistentCount(), long(last));
  ASSERT_EQ(f.find(last, &group), 0);
  EXPECT_EQ(group, 9u);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
}

TEST_F(IsamProcess, ReaderSeesTheCommittedStateWhileAWriterWorks) {
  SimpleFile f(dir.file("snap"));
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  for (uint32_t i = 1; i <= 100; ++i) ASSERT_EQ(f.add(i, i % 5), 0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);  // committed: 100 records
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  for (uint32_t i = 101; i <= 150; ++i) ASSERT_EQ(f.add(i, i % 5), 0);
  for (uint32_t i = 1; i <= 10; ++i) {
    ASSERT_EQ(f.find(i), 0);
    ASSERT_EQ(DELREC(f.no()), 0);
  }
  // This process sees its own uncommitted work.
  EXPECT_EQ(f.consistentCount(), 140);
  EXPECT_EQ(inChild([&] {
              SimpleFile r(dir.file("snap"), -1, true);
              CHILD_CHECK(1, OPNIFIL(&r.ifil) == 0);
              CHILD_CHECK(2, r.consistentCount() == 100);
              CHILD_CHECK(3, r.find(5) == 0);
              CHILD_CHECK(4, r.find(120) == ISAM_NO_RECORD);
              unsigned char rec[16] = {};
              CHILD_CHECK(5, ADDREC(r.no(), rec) == ISAM_READ_ONLY);
              return 0;
            }),
            0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  EXPECT_EQ(inChild([&] {
              SimpleFile r(dir.file("snap"), -1, true);
              CHILD_CHECK(1, OPNIFIL(&r.ifil) == 0);
              CHILD_CHECK(2, r.consistentCount() == 140);
              return 0;
            }),
            0);
}

// A reader's scan in parts reads the state its reads began on: once another
// process has committed since, the parts could not all see that state, and
// the scan is one pass over it.
TEST_F(IsamProcess, AScanInPartsKeepsToTheReadersStateAfterAnotherCommit) {
  SimpleFile f(dir.file("split"));
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  for (uint32_t i = 1; i <= 400; ++i) ASSERT_EQ(f.add(i, i % 5), 0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  SimpleFile r(dir.file("split"), -1, true);
  ASSERT_EQ(OPNIFIL(&r.ifil), 0);
  auto count = [&](int* used) {
    std::vector<long> n(4, 0);
    auto each = [&](int p, const unsigned char*) {
      ++n[size_t(p)];
      return true;
    };
    EXPECT_EQ(ISAMScanParts(r.no(), 4, 10, each, used), 0);
    return n[0] + n[1] + n[2] + n[3];
  };
  int used = 0;
  EXPECT_EQ(count(&used), 400);
  EXPECT_EQ(used, 4);
  EXPECT_EQ(addInChild(dir.file("split"), 401, 500, 0), 0);
  EXPECT_EQ(count(&used), 400);
  EXPECT_EQ(used, 1);
  ASSERT_EQ(CLIFIL(&r.ifil), 0);
}

TEST_F(IsamProcess, ReadersStayConsistentAcrossTheWritersCommits) {
  SimpleFile f(dir.file("busy"));
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  fflush(nullptr);
  pid_t reader = fork();
  if (reader == 0) {
    close(go[1]);
    if (INTISAM(10, 97, 4) != 0) _exit(91);
    char c;
    if (read(go[0], &c, 1) != 1) _exit(90);
    // Read snapshots until the writer has finished (the pipe closes).
    int rounds = 0;
    time_t give_up = time(nullptr) + 60;  // should the writer side fail
    while (time(nullptr) < give_up) {
      SimpleFile r(dir.file("busy"), -1, true);
      if (OPNIFIL(&r.ifil) != 0) _exit(1);
      long n = r.consistentCount();
      if (n < 0) _exit(2);
      if (CLIFIL(&r.ifil) != 0) _exit(3);
      ++rounds;
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(go[0], &fds);
      struct timeval tv = {0, 0};
      if (select(go[0] + 1, &fds, nullptr, nullptr, &tv) == 1) break;
    }
    _exit(rounds > 0 ? 0 : 4);
  }
  close(go[0]);
  ASSERT_EQ(write(go[1], "x", 1), 1);
  for (uint32_t i = 1; i <= 30000; ++i) {
    ASSERT_EQ(f.add(i, i % 11), 0);
    if (i % 3 == 0) {
      ASSERT_EQ(f.find(i - 1), 0);
      ASSERT_EQ(DELREC(f.no()), 0);
    }
  }
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  close(go[1]);
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(IsamProcess, DeadWritersFileIsReportedAndRebuiltToWhatItCommitted) {
  std::string base = dir.file("crash");
  int child = inChild([&] {
    SimpleFile w(base);
    CHILD_CHECK(1, CREIFIL(&w.ifil) == 0);
    for (uint32_t i = 1; i <= 50; ++i) CHILD_CHECK(2, w.add(i, i % 4) == 0);
    CHILD_CHECK(3, CLIFIL(&w.ifil) == 0);
    CHILD_CHECK(4, OPNIFIL(&w.ifil) == 0);
    for (uint32_t i = 51; i <= 60; ++i) CHILD_CHECK(5, w.add(i, i % 4) == 0);
    CHILD_CHECK(6, w.find(3) == 0 && DELREC(w.no()) == 0);
    CHILD_CHECK(10, ISAMCommitNow() == 0);  // what the commit interval would do at the next add
    CHILD_CHECK(7, w.add(61, 1) == 0);
    for (uint32_t i = 62; i <= 70; ++i) CHILD_CHECK(8, w.add(i, i % 4) == 0);
    CHILD_CHECK(9, w.find(4) == 0 && DELREC(w.no()) == 0);
    _exit(0);  // dies without closing
  });
  ASSERT_EQ(child, 0);
  SimpleFile f(base);
  EXPECT_EQ(OPNIFIL(&f.ifil), ISAM_NOT_CLOSED);
  EXPECT_EQ(f.no(), -1);
  SimpleFile r(base, -1, true);
  EXPECT_EQ(OPNIFIL(&r.ifil), ISAM_NOT_CLOSED);
  EXPECT_EQ(CREIFIL(&f.ifil), ISAM_FILE_EXISTS);
  ASSERT_EQ(RBLIFIL(&f.ifil), 0);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  EXPECT_EQ(f.consistentCount(), 59);  // 1..60 without 3
  EXPECT_EQ(f.find(3), ISAM_NO_RECORD);
  EXPECT_EQ(f.find(4), 0);
  EXPECT_EQ(f.find(60), 0);
  EXPECT_EQ(f.find(61), ISAM_NO_RECORD);
  // The slot of record 3 is reused by the next add.
  ASSERT_EQ(f.add(200, 0), 0);
  unsigned char rec[16];
  ASSERT_EQ(FRSREC(f.no(), rec), 0);
  ASSERT_EQ(NXTREC(f.no(), rec), 0);
  ASSERT_EQ(NXTREC(f.no(), rec), 0);
  EXPECT_EQ(leGetU32(rec), 200u);
}

TEST_F(IsamProcess, DeadWriterWithNothingCommittedLeavesACleanFile) {
  std::string base = dir.file("idle");
  SimpleFile f(base);
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  ASSERT_EQ(f.add(1, 1), 0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  ASSERT_EQ(inChild([&] {
              SimpleFile w(base);
              CHILD_CHECK(1, OPNIFIL(&w.ifil) == 0);
              CHILD_CHECK(2, w.find(1) == 0);
              CHILD_CHECK(3, w.add(2, 1) == 0);
              _exit(0);
            }),
            0);
  // The child's one add was never committed: nothing it did reached the file.
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  EXPECT_EQ(f.consistentCount(), 1);
}

TEST_F(IsamProcess, AFileMadeAnewIsNotTakenForTheOldOne) {
  std::string base = dir.file("anew");
  SimpleFile w(base);
  ASSERT_EQ(CREIFIL(&w.ifil), 0);
  for (uint32_t i = 1; i <= 5; ++i) ASSERT_EQ(w.add(i, 0), 0);
  ASSERT_EQ(CLIFIL(&w.ifil), 0);
  SimpleFile old(base, -1, true);
  ASSERT_EQ(OPNIFIL(&old.ifil), 0);
  // Another process deletes the file and makes a new one of the same name.
  ASSERT_EQ(inChild([&] {
              SimpleFile c(base);
              CHILD_CHECK(1, ISAMDeleteFile(base.c_str()) == 0);
              CHILD_CHECK(2, CREIFIL(&c.ifil) == 0);
              for (uint32_t i = 1; i <= 3; ++i) CHILD_CHECK(3, c.add(i + 10, 0) == 0);
              CHILD_CHECK(4, CLIFIL(&c.ifil) == 0);
              return 0;
            }),
            0);
  SimpleFile now(base, -1, true);
  ASSERT_EQ(OPNIFIL(&now.ifil), 0);
  EXPECT_EQ(now.consistentCount(), 3);
  EXPECT_EQ(now.find(11), 0);
  EXPECT_EQ(old.consistentCount(), 5);  // the old opening keeps what it had
}

TEST_F(IsamProcess, KilledWriterLeavesACommittedPrefix) {
  // A writer adding ids 1, 2, 3 ... is killed at some moment; whatever it
  // had committed comes back whole, records and indexes agreeing.
  for (int delayMs : {30, 150, 400}) {
    SCOPED_TRACE(delayMs);
    std::string base = dir.file("killed" + std::to_string(delayMs));
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      if (INTISAM(10, 97, 4) != 0) _exit(91);
      SimpleFile w(base);
      if (CREIFIL(&w.ifil) != 0) _exit(1);
      for (uint32_t i = 1;; ++i)
        if (w.add(i, i % 13) != 0) _exit(2);
    }
    usleep(useconds_t(delayMs) * 1000);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    SimpleFile f(base);
    int rc = OPNIFIL(&f.ifil);
    if (rc == ISAM_FILE_NOT_FOUND) continue;  // killed before it made the file
    if (rc == 0) {
      // Killed before its first commit: the file is as created.
      EXPECT_EQ(f.consistentCount(), 0);
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
      continue;
    }
    EXPECT_EQ(rc, ISAM_NOT_CLOSED);
    ASSERT_EQ(RBLIFIL(&f.ifil), 0);
    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    long n = f.consistentCount();
    ASSERT_GE(n, 0);
    unsigned char rec[16];
    uint32_t expect = 1;
    for (int r = FRSREC(f.no(), rec); r == 0; r = NXTREC(f.no(), rec)) ASSERT_EQ(leGetU32(rec), expect++);
    EXPECT_EQ(long(expect - 1), n);
    if (n > 0) {
      EXPECT_EQ(f.find(uint32_t(n)), 0);
    }
    EXPECT_EQ(f.find(uint32_t(n + 1)), ISAM_NO_RECORD);
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
  }
}

TEST_F(IsamProcess, WriterKilledWithEntriesWaitingComesBackToItsLastCommit) {
  // The entries of added records wait in the writer's memory for the
  // commit: a writer killed while many wait, in the unique index and in the
  // duplicate-key one, leaves what it last committed, every index agreeing.
  std::string base = dir.file("waiting");
  std::vector<uint32_t> order;
  for (uint32_t id = 1; id <= 150; ++id) order.push_back(id);
  std::mt19937 rng(11);
  std::shuffle(order.begin() + 40, order.begin() + 80, rng);
  std::shuffle(order.begin() + 81, order.end(), rng);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    if (INTISAM(10, 97, 4) != 0) _exit(1);
    SimpleFile w(base);
    if (CREIFIL(&w.ifil) != 0) _exit(2);
    for (size_t i = 0; i < 40; ++i)
      if (w.add(order[i], order[i] % 7) != 0) _exit(3);
    if (CLIFIL(&w.ifil) != 0 || OPNIFIL(&w.ifil) != 0) _exit(4);
    for (size_t i = 40; i < 80; ++i) {
      if (w.add(order[i], order[i] % 7) != 0) _exit(5);
      if (i == 60 && w.find(order[50]) != 0) _exit(6);  // a read puts the id index's entries in
    }
    if (ISAMCommitNow() != 0) _exit(10);  // 1..80, as the commit interval would at the next add
    for (size_t i = 80; i < order.size(); ++i)
      if (w.add(order[i], order[i] % 7) != 0) _exit(7);
    if (w.add(order[100], 0) != ISAM_DUPLICATE_KEY) _exit(8);
    char c = 'w';
    if (write(ready[1], &c, 1) != 1) _exit(9);
    for (;;) pause();
  }
  ASSERT_GT(pid, 0);
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1) << "the writer failed before it was killed";
  close(ready[0]);
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  SimpleFile f(base);
  ASSERT_EQ(OPNIFIL(&f.ifil), ISAM_NOT_CLOSED);
  ASSERT_EQ(RBLIFIL(&f.ifil), 0);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  EXPECT_EQ(f.consistentCount(), 80);
  for (uint32_t id : {1u, 40u, 41u, 80u}) EXPECT_EQ(f.find(id), 0) << id;
  for (uint32_t id : {81u, 82u, 150u}) EXPECT_EQ(f.find(id), ISAM_NO_RECORD) << id;
  unsigned char rec[16], key[8] = {};
  lePut32(key, 3);
  long inGroup = 0;
  for (int rc = FRSSET(f.no() + 2, TFRMKEY(f.no() + 2, key), rec, 4); rc == 0; rc = NXTSET(f.no() + 2, rec)) {
    EXPECT_EQ(leGetU32(rec) % 7, 3u);
    ++inGroup;
  }
  EXPECT_EQ(inGroup, 12);  // 3, 10, ..., 80
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
}

// A lock that the saving of a file, begun beside the writer, holds a
// while (ISAMOnSavingStep), as one of the store's threads may hold the
// allocator's lock or its own.
std::mutex gSavingHolds;
std::atomic<bool> gSavingHasIt{false};
void HoldALockWhileSaving(int step) {
  if (step != 0) return;
  std::lock_guard<std::mutex> hold(gSavingHolds);
  gSavingHasIt = true;
  usleep(100 * 1000);
}

// A fork waits for the store's own threads, so that the child never starts
// with a lock one of them held (its first use of it would wait for ever).
// The parent forks while the saving thread holds its lock; the child finds
// the lock free.
TEST_F(IsamProcess, AForkWaitsForTheStoresThreadsSoTheChildInheritsNoHeldLock) {
  const std::string base = dir.file("saved");
  {
    SimpleFile f(base);
    ASSERT_EQ(CREIFIL(&f.ifil), 0);
    ASSERT_EQ(f.add(1, 1), 0);
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
  }
  ISAMSaveBeforeWriting(base.substr(0, base.rfind('/') + 1).c_str(), nullptr);
  ISAMOnSavingStep(HoldALockWhileSaving);
  ISAMSaveAhead(base.c_str());
  while (!gSavingHasIt) usleep(1000);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(gSavingHolds.try_lock() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ISAMOnSavingStep(nullptr);
  ISAMSaveBeforeWriting(nullptr, nullptr);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child started with the saving thread's lock held";
}

TEST_F(IsamProcess, RaisesTheOpenFileLimitRatherThanFailing) {
  int child = inChild([&] {
    struct rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < 400) return 0;  // nothing to raise into
    rl.rlim_cur = 48;
    CHILD_CHECK(1, setrlimit(RLIMIT_NOFILE, &rl) == 0);
    std::vector<std::unique_ptr<SimpleFile>> files;
    for (int i = 0; i < 40; ++i) {
      files.push_back(std::make_unique<SimpleFile>(dir.file("many" + std::to_string(i))));
      CHILD_CHECK(2, CREIFIL(&files.back()->ifil) == 0);
      CHILD_CHECK(3, files.back()->add(uint32_t(i + 1), 0) == 0);
    }
    for (auto& f : files) CHILD_CHECK(4, f->consistentCount() == 1);
    CHILD_CHECK(5, CLISAM() == 0);
    return 0;
  });
  EXPECT_EQ(child, 0);
}

// A file this process opened for writing and closed without a change,
// while a reader of the same process has it open: the reader's indexes,
// whose handles the writer's opening made, read on, and once another
// process's writer has grown the file far beyond its size, the reader's
// scan reads its own state, its walk goes on where it stood, and a new
// opening reads all of the grown file.
TEST_F(IsamProcess, AReaderBesideAWriterThatChangedNothingFollowsTheFileAsItGrows) {
  std::string path = dir.file("grown");
  SimpleFile f(path);
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  for (uint32_t i = 1; i <= 200; ++i) ASSERT_EQ(f.add(i, i % 3), 0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  SimpleFile r(path, -1, true);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  ASSERT_EQ(OPNIFIL(&r.ifil), 0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  unsigned char rec[16];
  ASSERT_EQ(FRSREC(r.no() + 1, rec), 0);
  EXPECT_EQ(leGetU32(rec), 1u);
  ASSERT_EQ(addInChild(path, 201, 40000, 1), 0);
  long scanned = 0;
  auto each = [&](int, const unsigned char*) {
    ++scanned;
    return true;
  };
  int used = 0;
  EXPECT_EQ(ISAMScanParts(r.no(), 4, 10, each, &used), 0);
  EXPECT_EQ(scanned, 200);
  for (uint32_t id = 2; id <= 200; ++id) {
    ASSERT_EQ(NXTREC(r.no() + 1, rec), 0) << id;
    ASSERT_EQ(leGetU32(rec), id);
  }
  EXPECT_EQ(NXTREC(r.no() + 1, rec), ISAM_NO_RECORD);
  ASSERT_EQ(CLIFIL(&r.ifil), 0);
  ASSERT_EQ(OPNIFIL(&r.ifil), 0);
  EXPECT_EQ(r.consistentCount(), 40000);
}

// A file put in the place of another (ISAMReplaceFile) is seen whole, old
// or new, by an opener racing the replacements: never the data of one with
// the index of the other. The two versions hold different numbers of
// records, so a mixed opening shows in the count of either side.
TEST_F(IsamProcess, AnOpenerRacingAReplacementSeesTheOldFileOrTheNewNeverOneOfEach) {
  constexpr long kSmall = 1000, kLarge = 1500;
  const std::string small = dir.file("small"), large = dir.file("large"), to = dir.file("to"),
                    from = dir.file("from"), stop = dir.file("stop"), opened = dir.file("opened");
  for (const auto& [base, count] : {std::pair{small, kSmall}, std::pair{large, kLarge}, std::pair{to, kSmall}}) {
    SimpleFile f(base);
    ASSERT_EQ(CREIFIL(&f.ifil), 0);
    for (uint32_t id = 1; id <= uint32_t(count); ++id) ASSERT_EQ(f.add(id, id % 5), 0);
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
  }
  const std::string bytes[2][2] = {{vtest::ReadFile(small + ".dat"), vtest::ReadFile(small + ".idx")},
                                   {vtest::ReadFile(large + ".dat"), vtest::ReadFile(large + ".idx")}};
  fflush(nullptr);
  pid_t opener = fork();
  if (opener == 0) {
    if (INTISAM(10, 97, 4) != 0) _exit(99);
    long opens = 0;
    int rc = 0;
    while (rc == 0 && !vtest::Exists(stop)) {
      SimpleFile f(to, -1, true);
      if (OPNIFIL(&f.ifil) != 0) {
        rc = 2;
        break;
      }
      long n = f.consistentCount();
      if (n != kSmall && n != kLarge) rc = 1;
      if (CLIFIL(&f.ifil) != 0) rc = 3;
      ++opens;
    }
    vtest::WriteFile(opened, std::to_string(opens));
    _exit(rc);
  }
  int refused = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string(&version)[2] = bytes[i % 2 == 0 ? 1 : 0];
    ASSERT_TRUE(vtest::WriteFile(from + ".dat", version[0]));
    ASSERT_TRUE(vtest::WriteFile(from + ".idx", version[1]));
    // An opener that has the file open holds the replacement off a while.
    int rc;
    while ((rc = ISAMReplaceFile(from.c_str(), to.c_str())) == ISAM_FILE_LOCKED) ++refused;
    ASSERT_EQ(rc, 0);
  }
  ASSERT_TRUE(vtest::WriteFile(stop, ""));
  int status = 0;
  ASSERT_EQ(waitpid(opener, &status, 0), opener);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: one environment of each; 2: an opening failed";
  EXPECT_GT(std::stol(vtest::ReadFile(opened)), 100) << "the opener hardly raced the replacements";

  // A replacement killed between its two renames (the data file renamed,
  // the index not) is finished by the next call: the file is the new one
  // whole, not the new records under the old index.
  ASSERT_TRUE(vtest::WriteFile(from + ".dat", bytes[1][0]));
  ASSERT_TRUE(vtest::WriteFile(from + ".idx", bytes[1][1]));
  ASSERT_EQ(rename((from + ".dat").c_str(), (to + ".dat").c_str()), 0);
  EXPECT_EQ(ISAMReplaceFile(from.c_str(), to.c_str()), 0);
  EXPECT_FALSE(vtest::Exists(from + ".idx"));
  SimpleFile f(to, -1, true);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  EXPECT_EQ(f.consistentCount(), kLarge);
  EXPECT_EQ(CLIFIL(&f.ifil), 0);
  // With nothing of it left, there is nothing to put in place.
  EXPECT_EQ(ISAMReplaceFile(from.c_str(), to.c_str()), ISAM_FILE_NOT_FOUND);
}

}  // namespace
