// The store under a writer that is killed: a forked writer keeps opening a
// file, adding records, closing it and now and then rebuilding or
// compacting it, until SIGKILL stops it at a random moment. After each kill
// the file must open cleanly or report ISAM_NOT_CLOSED, and after the
// documented recovery (RBLIFIL) the data and every index must agree, hold a
// prefix of what the writer wrote, and keep unique keys unique. The next
// writer then goes on from what is there, so kills land on files of every
// history: fresh, recovered, compacted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <string>

#include "isam_simple_file.h"
#include "store/isam.h"
#include "support/tempdir.h"

namespace {

using vtest::SimpleFile;

constexpr uint32_t kGroups = 13;

// What the writer tells the test on its progress pipe, one byte each.
constexpr char kClosing = 'c', kClosed = 'd', kRebuilding = 'r', kRebuilt = 'e';

// The writer: sessions of a few adds each, ids going on from the record
// count; after every few sessions a rebuild or a compaction. It announces
// each close and rebuild as it starts and ends, so that kills can be aimed
// at them however fast this machine syncs. Never returns.
[[noreturn]] void writeUntilKilled(const std::string& base, unsigned seed, int progress) {
  if (INTISAM(10, 97, 4) != 0) _exit(90);
  std::mt19937 rng(seed);
  auto say = [progress](char c) {
    if (write(progress, &c, 1) != 1) _exit(96);
  };
  for (;;) {
    SimpleFile w(base);
    int rc = OPNIFIL(&w.ifil);
    if (rc == ISAM_FILE_NOT_FOUND) rc = CREIFIL(&w.ifil);
    if (rc) _exit(91);
    uint32_t next = uint32_t(DATENT(w.no())) + 1;
    int adds = 1 + int(rng() % 12);
    for (int i = 0; i < adds; ++i, ++next)
      if (w.add(next, next % kGroups) != 0) _exit(92);
    say(kClosing);
    if (CLIFIL(&w.ifil) != 0) _exit(93);
    say(kClosed);
    unsigned step = rng() % 6;
    if (step < 2) {
      say(kRebuilding);
      if ((step == 0 ? RBLIFIL(&w.ifil) : CMPIFIL(&w.ifil)) != 0) _exit(94);
      say(kRebuilt);
    }
  }
}

// Checks an open file (read-only or not) against what the writer writes:
// ids 1..n in position order with their payload, the id index and the group
// index agreeing with the data. Returns n, or -1 after a failed expectation.
long checkContents(SimpleFile& f) {
  long n = f.consistentCount();  // the three walks agree, ids strictly rise
  EXPECT_GE(n, 0) << "data and indexes disagree";
  if (n < 0) return -1;
  unsigned char rec[16];
  uint32_t expect = 1;
  for (int rc = FRSREC(f.no(), rec); rc == 0; rc = NXTREC(f.no(), rec), ++expect) {
    EXPECT_EQ(leGetU32(rec), expect) << "not a prefix of what was written";
    EXPECT_EQ(leGetU32(rec + 4), expect % kGroups);
    EXPECT_EQ(leGetU32(rec + 8), expect * 7);
    if (leGetU32(rec) != expect) return -1;
  }
  // Each group's set holds exactly its ids.
  for (uint32_t g = 0; g < kGroups; ++g)
    EXPECT_EQ(f.groupCount(g), n / kGroups + (g != 0 && g <= uint32_t(n % kGroups) ? 1 : 0)) << "group " << g;
  if (n > 0) {
    EXPECT_EQ(f.find(uint32_t(n)), 0);
  }
  EXPECT_EQ(f.find(uint32_t(n + 1)), ISAM_NO_RECORD);
  return n;
}

TEST(IsamCrash, EveryKillLeavesACleanFileOrOneTheRebuildRestores) {
  ASSERT_EQ(INTISAM(10, 97, 4), 0);
  vtest::TempDir dir;
  std::string base = dir.file("crash");
  unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  long committed = 0;
  int notClosed = 0, rounds = 36;
  // How long a close and a rebuild take here, learnt from the writer's
  // announcements (microseconds).
  long closeMicros = 2000, rebuildMicros = 5000;
  auto micros = [](const struct timespec& a, const struct timespec& b) {
    return (b.tv_sec - a.tv_sec) * 1000000 + (b.tv_nsec - a.tv_nsec) / 1000;
  };
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    unsigned childSeed = unsigned(rng());
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      close(progress[0]);
      writeUntilKilled(base, childSeed, progress[1]);
    }
    ASSERT_GT(pid, 0);
    close(progress[1]);
    // A third of the kills land inside a close, a third inside a rebuild,
    // the others after 1 to 3 whole sessions, wherever the writer then is.
    int aim = int(rng() % 3);
    int sessions = int(rng() % 3);
    struct timespec began[128] = {};
    long wait = 0;
    for (char c; read(progress[0], &c, 1) == 1;) {  // a writer that died is reported below
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      began[uint8_t(c) & 127] = now;
      if (c == kClosed) closeMicros = (3 * closeMicros + micros(began[uint8_t(kClosing)], now)) / 4;
      if (c == kRebuilt) rebuildMicros = (3 * rebuildMicros + micros(began[uint8_t(kRebuilding)], now)) / 4;
      if (aim == 0 && c == kClosing) {
        wait = closeMicros;
        break;
      }
      if (aim == 1 && c == kRebuilding) {
        wait = rebuildMicros;
        break;
      }
      if (aim == 2 && c == kClosed && --sessions < 0) {
        wait = 2 * closeMicros;
        break;
      }
    }
    usleep(useconds_t(rng() % (uint64_t(wait) + 1)));
    kill(pid, SIGKILL);
    close(progress[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped by itself with " << WEXITSTATUS(status);

    // A reader first: a file that opens must be consistent.
    SimpleFile r(base, -1, true);
    int readRc = OPNIFIL(&r.ifil);
    if (readRc == ISAM_FILE_NOT_FOUND && committed == 0) continue;  // killed before it made the file
    ASSERT_TRUE(readRc == 0 || readRc == ISAM_NOT_CLOSED) << readRc;
    if (readRc == 0) {
      EXPECT_GE(checkContents(r), committed);
      ASSERT_EQ(CLIFIL(&r.ifil), 0);
    }
    // Then the next writer, recovering as documented. (A creation killed
    // before its first commit may read as unfinished to a reader while the
    // writer simply finishes it; either way the file is checked below.)
    SimpleFile w(base);
    int rc = OPNIFIL(&w.ifil);
    if (rc == ISAM_NOT_CLOSED) {
      ++notClosed;
      ASSERT_EQ(RBLIFIL(&w.ifil), 0);
      ASSERT_EQ(OPNIFIL(&w.ifil), 0);
    }
    ASSERT_EQ(rc == ISAM_NOT_CLOSED ? 0 : rc, 0);
    long n = checkContents(w);
    ASSERT_GE(n, committed) << "committed records lost";
    committed = n;
    ASSERT_EQ(CLIFIL(&w.ifil), 0);
    if (HasFailure()) break;
  }
  EXPECT_GT(committed, 0);
  // How many kills left work to recover depends on how long this machine
  // takes to sync: reported, not required.
  RecordProperty("kills_needing_rebuild", notClosed);
  std::printf("%d of %d kills left a file to rebuild\n", notClosed, rounds);
  CLISAM();
}

}  // namespace
