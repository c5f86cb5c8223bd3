// A small file definition shared by the store's tests: 16-byte records of an
// id (unique, numeric) and a group (duplicates, numeric), plus helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "store/isam.h"
#include "store/le.h"
#include "support/tempdir.h"

namespace vtest {

// The store started for each test, with a directory of its own, and bulk
// writes left off after it.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(INTISAM(10, 97, 4), 0); }
  void TearDown() override {
    CLISAM();
    ISAMBulkWrites(false);
  }
  TempDir dir;
};

// The position the store gives the next record added to a file whose
// records lie at the positions of recs: the lowest free one.
template <class Record>
uint32_t NextFreePosition(const std::map<uint32_t, Record>& recs) {
  uint32_t p = 1;
  for (const auto& r : recs) {
    if (r.first != p) break;
    ++p;
  }
  return p;
}

struct SimpleFile {
  KeySegment idSeg[1] = {{0, 4, SEG_UNSIGNED}};
  KeySegment grpSeg[1] = {{4, 4, SEG_UNSIGNED}};
  IndexDef idx[2] = {{4, 0, 0, 0, 0, 1, idSeg}, {8, 0, 1, 0, 0, 1, grpSeg}};
  std::string base;
  IFIL ifil{};

  explicit SimpleFile(const std::string& path, int number = -1, bool readOnly = false) : base(path) {
    ifil.path = base.c_str();
    ifil.dataFileNo = int16_t(number);
    ifil.recordLength = 16;
    ifil.dataExtent = 4096;
    ifil.dataMode = readOnly ? ISAM_READONLY : ISAM_EXCLUSIVE;
    ifil.indexCount = 2;
    ifil.indexExtent = 4096;
    ifil.indexMode = readOnly ? ISAM_READONLY : ISAM_EXCLUSIVE;
    ifil.indexes = idx;
  }
  int no() const { return ifil.dataFileNo; }

  int add(uint32_t id, uint32_t group) {
    unsigned char r[16] = {};
    lePut32(r, id);
    lePut32(r + 4, group);
    lePut32(r + 8, id * 7);
    return ADDREC(no(), r);
  }
  // Looks the id up; 0 and the group when found.
  int find(uint32_t id, uint32_t* group = nullptr) {
    unsigned char k[4], r[16];
    lePut32(k, id);
    TFRMKEY(no() + 1, k);
    int rc = EQLREC(no() + 1, k, r);
    if (rc == 0 && group) *group = leGetU32(r + 4);
    return rc;
  }
  // Walks the set of one group, expecting every record it gives to be of
  // that group; returns how many it gave.
  long groupCount(uint32_t group) {
    unsigned char key[8] = {}, r[16];
    lePut32(key, group);
    TFRMKEY(no() + 2, key);
    long n = 0;
    for (int rc = FRSSET(no() + 2, key, r, 4); rc == 0; rc = NXTSET(no() + 2, r), ++n)
      EXPECT_EQ(leGetU32(r + 4), group);
    return n;
  }
  // Checks that every index and the data file agree; returns the count, or
  // -1 when they disagree.
  long consistentCount() {
    unsigned char r[16];
    long byData = 0, byId = 0, byGroup = 0;
    for (int rc = FRSREC(no(), r); rc == 0; rc = NXTREC(no(), r)) ++byData;
    uint32_t last = 0;
    for (int rc = FRSREC(no() + 1, r); rc == 0; rc = NXTREC(no() + 1, r)) {
      if (byId && leGetU32(r) <= last) return -1;
      last = leGetU32(r);
      if (leGetU32(r + 8) != last * 7) return -1;
      ++byId;
    }
    for (int rc = FRSREC(no() + 2, r); rc == 0; rc = NXTREC(no() + 2, r)) ++byGroup;
    if (byData != byId || byId != byGroup || byData != DATENT(no())) return -1;
    return byData;
  }
};

}  // namespace vtest
