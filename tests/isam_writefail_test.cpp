// The store after a write that fails: a record's put, the records' commit
// or the index entries' commit refused as by a full or failing disk. The
// file must never be left reading as closed with its indexes out of step
// with its records: either the writer's transaction is dropped whole and
// the file reads as its last commit (and the writer goes on), or the file
// is left as a killed writer's, for the rebuild that brings it in line.
#include <gtest/gtest.h>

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
    SimpleFile r(f.base, -1, true);
    EXPECT_EQ(OPNIFIL(&r.ifil), ISAM_NOT_CLOSED);
    EXPECT_EQ(OPNIFIL(&f.ifil), ISAM_NOT_CLOSED);
    ASSERT_EQ(RBLIFIL(&f.ifil), 0);
    ASSERT_EQ(OPNIFIL(&r.ifil), 0);
    EXPECT_EQ(r.consistentCount(), c.rebuilt);
    EXPECT_EQ(r.find(uint32_t(c.rebuilt)), 0);
    EXPECT_EQ(r.find(uint32_t(c.rebuilt + 1)), ISAM_NO_RECORD);
    EXPECT_EQ(r.groupCount(0), c.rebuilt / 4);
    ASSERT_EQ(CLIFIL(&r.ifil), 0);
  }
}

}  // namespace
