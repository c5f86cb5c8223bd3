// Clearing a file in one step: whatever the file held before (deleted
// records on the free list, entries of its adds still waiting for the
// commit, committed records), afterwards it holds exactly what was added
// after the clear, in data and both indexes, before and after a reopen.
// The model is a plain map of id to group.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "isam_simple_file.h"
#include "store/isam.h"
#include "store/le.h"
#include "support/tempdir.h"

namespace {

using vtest::SimpleFile;

// The file agrees with the model: every record in id order and by group,
// each id found by lookup, the count, and ids outside the model not found.
void ExpectModel(SimpleFile& f, const std::map<uint32_t, uint32_t>& model, uint32_t highestEver) {
  ASSERT_EQ(f.consistentCount(), long(model.size()));
  unsigned char r[16];
  auto it = model.begin();
  for (int rc = FRSREC(f.no() + 1, r); rc == 0; rc = NXTREC(f.no() + 1, r), ++it) {
    ASSERT_NE(it, model.end());
    EXPECT_EQ(leGetU32(r), it->first);
    EXPECT_EQ(leGetU32(r + 4), it->second);
  }
  EXPECT_EQ(it, model.end());
  std::map<uint32_t, long> byGroup;
  for (const auto& [id, g] : model) ++byGroup[g];
  for (uint32_t g = 0; g < 8; ++g) EXPECT_EQ(f.groupCount(g), byGroup[g]) << "group " << g;
  for (uint32_t id = 1; id <= highestEver; ++id) {
    uint32_t group = 99;
    int rc = f.find(id, &group);
    auto m = model.find(id);
    if (m == model.end()) {
      EXPECT_EQ(rc, ISAM_NO_RECORD) << "id " << id << " came back";
    } else {
      EXPECT_EQ(rc, 0) << "id " << id;
      EXPECT_EQ(group, m->second) << "id " << id;
    }
  }
}

class IsamClear : public vtest::StoreTest {};

TEST_F(IsamClear, LeavesExactlyWhatIsAddedAfterIt) {
  struct Case {
    const char* what;
    bool bulk;           // entries of adds wait for the commit
    uint32_t committed;  // records committed before (a close and reopen)
    uint32_t deleted;    // every n-th of them deleted (0: none), filling the free list
    uint32_t pending;    // records added, not committed, just before the clear
    uint32_t after;      // records added after the clear, among them ids held before
  } cases[] = {
      {"an empty file", false, 0, 0, 0, 5},
      {"committed records", false, 500, 0, 0, 40},
      {"committed records with deleted ones", false, 500, 3, 0, 40},
      {"entries of adds still waiting", true, 0, 0, 300, 20},
      {"all of it, under bulk writes", true, 2000, 4, 700, 1500},
      {"nothing added after it", true, 800, 2, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vtest::TempDir dir;
    ISAMBulkWrites(c.bulk);
    SimpleFile f(dir.path() + "/f");
    ASSERT_EQ(CREIFIL(&f.ifil), 0);
    uint32_t id = 0;
    for (uint32_t i = 0; i < c.committed; ++i, ++id) ASSERT_EQ(f.add(id + 1, (id + 1) % 7), 0);
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    if (c.deleted)
      for (uint32_t i = c.deleted; i <= c.committed; i += c.deleted) {
        ASSERT_EQ(f.find(i), 0);
        ASSERT_EQ(DELREC(f.no()), 0);
      }
    for (uint32_t i = 0; i < c.pending; ++i, ++id) ASSERT_EQ(f.add(id + 1, (id + 1) % 5), 0);
    ASSERT_EQ(f.find(id ? id : 1), id ? 0 : ISAM_NO_RECORD);
    uint32_t highest = id;
    ASSERT_EQ(ISAMClearFile(f.no()), 0);
    unsigned char r[16] = {};
    EXPECT_EQ(RWTREC(f.no(), r), ISAM_NO_CURRENT) << "a record stayed current";
    EXPECT_EQ(DELREC(f.no()), ISAM_NO_CURRENT);
    EXPECT_EQ(DATENT(f.no()), 0);
    EXPECT_EQ(FRSREC(f.no() + 2, r), ISAM_NO_RECORD);
    // Ids from the start again (they were held before), then new ones,
    // with a walk and a lookup between the adds.
    std::map<uint32_t, uint32_t> model;
    for (uint32_t i = 1; i <= c.after; ++i) {
      uint32_t nid = i % 2 ? i : highest + i;
      ASSERT_EQ(f.add(nid, (nid * 3) % 8), 0) << nid;
      model[nid] = (nid * 3) % 8;
      if (i == c.after / 2) ASSERT_NO_FATAL_FAILURE(ExpectModel(f, model, highest + c.after));
    }
    // The first record added after a clear takes the first position.
    long pos = 0;
    if (!model.empty()) {
      ASSERT_EQ(ISAMScanNext(f.no(), &pos, r), 0);
      EXPECT_EQ(pos, 1);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectModel(f, model, highest + c.after));
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
    ISAMBulkWrites(false);
    SimpleFile again(dir.path() + "/f", -1, true);
    ASSERT_EQ(OPNIFIL(&again.ifil), 0) << "the cleared file does not open cleanly";
    ASSERT_NO_FATAL_FAILURE(ExpectModel(again, model, highest + c.after));
    ASSERT_EQ(CLIFIL(&again.ifil), 0);
  }
}

TEST_F(IsamClear, IsRefusedForAReader) {
  SimpleFile w(dir.path() + "/f");
  ASSERT_EQ(CREIFIL(&w.ifil), 0);
  ASSERT_EQ(w.add(1, 1), 0);
  ASSERT_EQ(CLIFIL(&w.ifil), 0);
  SimpleFile r(dir.path() + "/f", -1, true);
  ASSERT_EQ(OPNIFIL(&r.ifil), 0);
  EXPECT_EQ(ISAMClearFile(r.no()), ISAM_READ_ONLY);
  EXPECT_EQ(DATENT(r.no()), 1);
  EXPECT_EQ(CLIFIL(&r.ifil), 0);
}

}  // namespace
