// The store after a write that fails: a record's put, the records' commit,
// the index entries' commit, the clean mark's commit or a flush to the disk
// refused as by a full or failing disk. The
// file must never be left reading as closed with its indexes out of step
// with its records: either the writer's transaction is dropped whole and
// the file reads as its last commit (and the writer goes on), or the file
// is left as a killed writer's, for the rebuild that brings it in line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

#include "isam_simple_file.h"
#include "store/isam.h"
#include "store/le.h"

namespace {

using vtest::SimpleFile;

class IsamWriteFailure : public vtest::StoreTest {
 protected:
  // Under bulk writes the store commits only when asked (ISAMCommitNow) or
  // at a close, never on a timer: what a failure drops is known exactly.
  void SetUp() override {
    vtest::StoreTest::SetUp();
    ISAMBulkWrites(true);
  }
  void TearDown() override {
    ISAMFailNextWrite(0);
    vtest::StoreTest::TearDown();
  }

  // A file whose ids 1..60 (group id % 4) are committed, with 61..70 added
  // since by the writer that has it open.
  void Prepare(SimpleFile& f) {
    ASSERT_EQ(CREIFIL(&f.ifil), 0);
    for (uint32_t i = 1; i <= 50; ++i) ASSERT_EQ(f.add(i, i % 4), 0);
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    for (uint32_t i = 51; i <= 60; ++i) ASSERT_EQ(f.add(i, i % 4), 0);
    ASSERT_EQ(ISAMCommitNow(), 0);
    for (uint32_t i = 61; i <= 70; ++i) ASSERT_EQ(f.add(i, i % 4), 0);
  }
};

int Rewrite(SimpleFile& f, uint32_t id, uint32_t group) {
  if (int rc = f.find(id)) return rc;
  unsigned char r[16] = {};
  lePut32(r, id);
  lePut32(r + 4, group);
  lePut32(r + 8, id * 7);
  return RWTREC(f.no(), r);
}

// Reopens a file that a failure left as a killed writer's: it reads as not
// closed until the rebuild, which finds every record committed, and each
// once in its indexes.
void ExpectLeftForARebuild(SimpleFile& f, long committed) {
  SimpleFile r(f.base, -1, true);
  EXPECT_EQ(OPNIFIL(&r.ifil), ISAM_NOT_CLOSED);
  EXPECT_EQ(OPNIFIL(&f.ifil), ISAM_NOT_CLOSED);
  ASSERT_EQ(RBLIFIL(&f.ifil), 0);
  ASSERT_EQ(OPNIFIL(&r.ifil), 0);
  EXPECT_EQ(r.consistentCount(), committed);
  EXPECT_EQ(r.find(uint32_t(committed)), 0);
  EXPECT_EQ(r.find(uint32_t(committed + 1)), ISAM_NO_RECORD);
  EXPECT_EQ(r.groupCount(0), committed / 4);
  ASSERT_EQ(CLIFIL(&r.ifil), 0);
}

TEST_F(IsamWriteFailure, AFailedWriteLeavesTheLastCommitAndTheWriterGoesOn) {
  struct Case {
    const char* what;
    int step;
    std::function<int(SimpleFile&)> op;
  };
  const Case cases[] = {
      {"an add", ISAM_FAIL_RECORD_WRITE, [](SimpleFile& f) { return f.add(71, 3); }},
      // The rewrite moves the record's group entry before its record fails.
      {"a rewrite", ISAM_FAIL_RECORD_WRITE, [](SimpleFile& f) { return Rewrite(f, 5, 9); }},
      {"a delete", ISAM_FAIL_RECORD_WRITE,
       [](SimpleFile& f) { return f.find(6) != 0 ? -1 : DELREC(f.no()); }},
      {"the records' commit", ISAM_FAIL_RECORDS_COMMIT, [](SimpleFile&) { return ISAMCommitNow(); }},
      // The entries of added records wait for the commit, which puts them
      // first: one that fails drops the transaction, records and all.
      {"the waiting entries' put", ISAM_FAIL_ENTRY_PUT, [](SimpleFile&) { return ISAMCommitNow(); }},
      {"a rewrite's entry put", ISAM_FAIL_ENTRY_PUT, [](SimpleFile& f) { return Rewrite(f, 5, 9); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimpleFile f(dir.file("f" + std::to_string(n++)));
    ASSERT_NO_FATAL_FAILURE(Prepare(f));
    uint64_t before = ISAMWriteCount(f.no());
    ISAMFailNextWrite(c.step);
    EXPECT_EQ(c.op(f), ISAM_IO_ERROR);
    // Everything since the last commit is gone, and the count says so.
    EXPECT_NE(ISAMWriteCount(f.no()), before);
    EXPECT_EQ(f.consistentCount(), 60);
    uint32_t group = 0;
    EXPECT_EQ(f.find(5, &group), 0);
    EXPECT_EQ(group, 1u);
    EXPECT_EQ(f.groupCount(9), 0);
    EXPECT_EQ(f.find(6), 0);
    EXPECT_EQ(f.find(60), 0);
    EXPECT_EQ(f.find(61), ISAM_NO_RECORD);
    EXPECT_EQ(f.find(71), ISAM_NO_RECORD);
    // The writer goes on, and its close leaves a clean file of what it did.
    EXPECT_EQ(f.add(61, 1), 0);
    EXPECT_EQ(f.add(80, 0), 0);
    EXPECT_EQ(Rewrite(f, 5, 9), 0);
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
    SimpleFile r(f.base, -1, true);
    ASSERT_EQ(OPNIFIL(&r.ifil), 0);
    EXPECT_EQ(r.consistentCount(), 62);
    EXPECT_EQ(r.find(61), 0);
    EXPECT_EQ(r.find(80), 0);
    EXPECT_EQ(r.groupCount(9), 1);
    ASSERT_EQ(CLIFIL(&r.ifil), 0);
  }
}

TEST_F(IsamWriteFailure, ACommitThatLeavesTheIndexesBehindLeavesTheFileForARebuild) {
  // The records' commit may go in while their entries' fails: then the
  // file's indexes lack entries of committed records, and must not be
  // marked clean. A close's own commit failing leaves the file to the
  // rebuild too, since an earlier commit marked it dirty.
  struct Case {
    const char* what;
    int step;
    bool atClose;
    long rebuilt;  // the records the rebuild finds committed
  };
  const Case cases[] = {
      {"the entries' commit, asked for", ISAM_FAIL_INDEX_COMMIT, false, 70},
      {"the entries' commit, at the close", ISAM_FAIL_INDEX_COMMIT, true, 70},
      {"the records' commit, at the close", ISAM_FAIL_RECORDS_COMMIT, true, 60},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimpleFile f(dir.file("g" + std::to_string(n++)));
    ASSERT_NO_FATAL_FAILURE(Prepare(f));
    ISAMFailNextWrite(c.step);
    if (!c.atClose) {
      EXPECT_EQ(ISAMCommitNow(), ISAM_IO_ERROR);
      // Nothing more goes into indexes that lack entries.
      EXPECT_EQ(f.add(90, 2), ISAM_IO_ERROR);
    }
    EXPECT_EQ(CLIFIL(&f.ifil), ISAM_IO_ERROR);
    ExpectLeftForARebuild(f, c.rebuilt);
  }
}

// The clean mark goes in by a commit of its own once all of the work is
// in: when that commit, or a flush that must come before it, fails, the
// close says so and the file is left marked dirty, never half-marked.
TEST_F(IsamWriteFailure, AFailedCleanMarkOrFlushAtACloseLeavesTheFileForARebuild) {
  struct Case {
    const char* what;
    int step;
    bool bulk;  // under bulk writes a close flushes nothing itself
  };
  const Case cases[] = {
      {"the clean mark's commit", ISAM_FAIL_CLEAN_COMMIT, true},
      {"the clean mark's commit, flushing", ISAM_FAIL_CLEAN_COMMIT, false},
      {"the flush of the work before the mark", ISAM_FAIL_FLUSH, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimpleFile f(dir.file("c" + std::to_string(n++)));
    ASSERT_NO_FATAL_FAILURE(Prepare(f));
    ISAMBulkWrites(c.bulk);
    ISAMFailNextWrite(c.step);
    EXPECT_EQ(CLIFIL(&f.ifil), ISAM_IO_ERROR);
    ISAMBulkWrites(true);
    ExpectLeftForARebuild(f, 70);
  }
}

// The same steps end a creation and a rebuild: a creation that fails there
// leaves no file, and a rebuild leaves the file to be rebuilt again.
TEST_F(IsamWriteFailure, AFailedCleanMarkEndsACreationWithoutAFileAndARebuildForAnother) {
  for (bool bulk : {true, false}) {
    SCOPED_TRACE(bulk ? "bulk writes" : "flushed writes");
    ISAMBulkWrites(bulk);
    SimpleFile made(dir.file(bulk ? "made-bulk" : "made"));
    for (int step : {ISAM_FAIL_CLEAN_COMMIT, ISAM_FAIL_FLUSH}) {
      if (bulk && step == ISAM_FAIL_FLUSH) continue;  // left to ISAMFlushWrites
      ISAMFailNextWrite(step);
      EXPECT_EQ(CREIFIL(&made.ifil), ISAM_IO_ERROR) << step;
      EXPECT_NE(access((made.base + ".dat").c_str(), F_OK), 0) << step;
      EXPECT_NE(access((made.base + ".idx").c_str(), F_OK), 0) << step;
    }
    ASSERT_EQ(CREIFIL(&made.ifil), 0);
    ASSERT_EQ(CLIFIL(&made.ifil), 0);

    ISAMBulkWrites(true);
    SimpleFile f(dir.file(bulk ? "rebuilt-bulk" : "rebuilt"));
    ASSERT_NO_FATAL_FAILURE(Prepare(f));
    ISAMFailNextWrite(ISAM_FAIL_CLEAN_COMMIT);
    EXPECT_EQ(CLIFIL(&f.ifil), ISAM_IO_ERROR);
    ISAMBulkWrites(bulk);
    for (int step : {ISAM_FAIL_CLEAN_COMMIT, ISAM_FAIL_FLUSH}) {
      if (bulk && step == ISAM_FAIL_FLUSH) continue;
      ISAMFailNextWrite(step);
      EXPECT_EQ(RBLIFIL(&f.ifil), ISAM_IO_ERROR) << step;
    }
    ISAMBulkWrites(true);
    ExpectLeftForARebuild(f, 70);
  }
}

// Under bulk writes the closes leave their flushes to ISAMFlushWrites,
// which flushes every file so left: one flush that fails makes the whole
// answer a failure (the caller's saved copy must undo the work), and no
// file is kept back for a later call that would answer success for it.
TEST_F(IsamWriteFailure, AFailedFlushOfTheClosedFilesIsReportedOnce) {
  SimpleFile a(dir.file("a")), b(dir.file("b"));
  ASSERT_NO_FATAL_FAILURE(Prepare(a));
  ASSERT_NO_FATAL_FAILURE(Prepare(b));
  ASSERT_EQ(CLIFIL(&a.ifil), 0);
  ASSERT_EQ(CLIFIL(&b.ifil), 0);
  const ISAMCounts before = ISAMCountsSoFar();
  ISAMFailNextWrite(ISAM_FAIL_FLUSH);
  EXPECT_EQ(ISAMFlushWrites(), ISAM_IO_ERROR);
  // The other environments (two a file) were flushed all the same.
  EXPECT_EQ(ISAMCountsSoFar().syncs - before.syncs, 3);
  EXPECT_EQ(ISAMFlushWrites(), 0);
  EXPECT_EQ(ISAMCountsSoFar().syncs - before.syncs, 3);
  // The files are what their writers closed: clean and whole.
  for (SimpleFile* f : {&a, &b}) {
    SimpleFile r(f->base, -1, true);
    ASSERT_EQ(OPNIFIL(&r.ifil), 0);
    EXPECT_EQ(r.consistentCount(), 70);
    ASSERT_EQ(CLIFIL(&r.ifil), 0);
  }
}

}  // namespace
