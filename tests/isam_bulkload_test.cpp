// A bulk writer's loads of the indexes of a file it made: the entries wait
// past its commits (in memory, or in sorted runs once small bounds are
// passed) and go in at the close. The files left must be those that
// ordinary writes leave, entry for entry (LMDB's own dump program reads
// both), the lookups in between must see every entry added, and a writer
// killed in the middle must leave a file that a rebuild makes whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "isam_simple_file.h"
#include "store/isam.h"
#include "store/le.h"
#include "support/mdbdump.h"

namespace {

constexpr int kText = 40;
constexpr int kLength = 4 + kText + 2;

// Records of an id (unique, its bytes as they are), a host-like text
// (unique, padded with blanks) and a category (duplicates).
struct LoadFile {
  KeySegment idSeg[1] = {{0, 4, SEG_BYTES}};
  KeySegment textSeg[1] = {{4, kText, SEG_BYTES}};
  KeySegment catSeg[1] = {{4 + kText, 2, SEG_BYTES}};
  IndexDef idx[3] = {{4, 0, 0, 0, 0, 1, idSeg}, {kText, 0, 0, 0, ' ', 1, textSeg}, {6, 0, 1, 0, 0, 1, catSeg}};
  std::string base;
  IFIL ifil{};
  explicit LoadFile(const std::string& path) : base(path) {
    ifil.path = base.c_str();
    ifil.dataFileNo = -1;
    ifil.recordLength = kLength;
    ifil.dataExtent = 4096;
    ifil.dataMode = ISAM_EXCLUSIVE;
    ifil.indexCount = 3;
    ifil.indexExtent = 4096;
    ifil.indexMode = ISAM_EXCLUSIVE;
    ifil.indexes = idx;
  }
  int no() const { return ifil.dataFileNo; }
};

// Texts that come in another order than their numbers.
std::string TextOf(uint32_t n) {
  return "host-" + std::to_string(n * 2654435761u % 1000003u) + "-" + std::to_string(n) + ".example.net";
}

void Record(uint32_t id, const std::string& text, uint16_t cat, unsigned char* r) {
  memset(r, 0, kLength);
  lePut32(r, id);
  memset(r + 4, ' ', kText);
  memcpy(r + 4, text.data(), std::min<size_t>(text.size(), kText));
  r[4 + kText] = uint8_t(cat >> 8);
  r[5 + kText] = uint8_t(cat);
}

// The id of the record whose text is text, 0 when none, -1 on a failure.
long IdOfText(const LoadFile& f, const std::string& text) {
  unsigned char key[kText], r[kLength];
  memset(key, ' ', kText);
  memcpy(key, text.data(), std::min<size_t>(text.size(), kText));
  int rc = EQLREC(f.no() + 2, key, r);
  if (rc == ISAM_NO_RECORD) return 0;
  return rc == 0 ? long(leGetU32(r)) : -1;
}

struct Plan {
  const char* name;
  size_t runBytes;     // ISAMBulkLoadRunBytes
  size_t commitBytes;  // ISAMBulkCommitBytes
  bool walkMidway;     // a walk of a category set in the middle of the adds
  bool lookUpAll;      // every text looked up at the end, before the close
  // Records an earlier writer left in the file (0: the file is made by the
  // writer under test); the writer under test then keeps the opened state,
  // as an update does, and loads into the trees it found.
  uint32_t heldBefore = 0;
};

// Adds records from..n whose ids and texts come in no order, with adds
// that clash (with records of the tree or of the runs) and lookups in
// between; the statuses of all of it, in order.
std::vector<int> Write(const LoadFile& f, uint32_t from, uint32_t n, const Plan& plan) {
  std::vector<int> said;
  unsigned char r[kLength];
  std::mt19937 rng(17 + from);
  for (uint32_t i = from; i <= n; ++i) {
    uint32_t id = i * 7919u % 100003u + 1;
    Record(id, TextOf(i), uint16_t(rng() % 40), r);
    said.push_back(ADDREC(f.no(), r));
    if (i % 97 == 0) {
      // A text and an id added long before (in a run, by then) are taken.
      Record(200000 + i, TextOf(i / 3), 1, r);
      said.push_back(ADDREC(f.no(), r));
      Record((i / 5) * 7919u % 100003u + 1, "never-" + std::to_string(i), 1, r);
      said.push_back(ADDREC(f.no(), r));
    }
    if (i % 131 == 0) {
      said.push_back(int(IdOfText(f, TextOf(i / 2))));
      said.push_back(int(IdOfText(f, "absent-" + std::to_string(i))));
    }
    if (plan.walkMidway && i == (from + n) / 2) {
      unsigned char key[6] = {0, 7, 0, 0, 0, 0};
      int count = 0;
      for (int rc = FRSSET(f.no() + 3, key, r, 2); rc == 0; rc = NXTSET(f.no() + 3, r)) ++count;
      said.push_back(count);
    }
  }
  if (plan.lookUpAll) {
    // Each entry of a run, the first and last of each of its blocks among
    // them, and texts below and above all of them.
    for (uint32_t i = 1; i <= n; ++i) said.push_back(int(IdOfText(f, TextOf(i))));
    said.push_back(int(IdOfText(f, "0")));
    said.push_back(int(IdOfText(f, "~")));
  }
  return said;
}

class IsamBulkLoad : public vtest::StoreTest {
 protected:
  void TearDown() override {
    ISAMBulkLoadRunBytes(0);
    ISAMBulkCommitBytes(0);
    ISAMBulkWrites(false);
    ISAMKeepOpenedState(false);
    vtest::StoreTest::TearDown();
  }
};

TEST_F(IsamBulkLoad, LoadsLeaveTheFilesOrdinaryWritesLeave) {
  const Plan plans[] = {
      {"entries in memory until the close", 0, 0, false, false},
      {"sorted runs, commits every few records", 4096, 8192, false, false},
      {"a walk midway ends the category's load", 4096, 8192, true, false},
      {"runs of many blocks, each entry looked up", 65536, 8192, false, true},
      {"an update: entries in memory until the close", 0, 0, false, true, 1500},
      {"an update: sorted runs over the trees held, in pieces", 4096, 8192, false, true, 1500},
      {"an update: a walk midway ends the category's load", 4096, 8192, true, false, 1500},
  };
  const uint32_t n = 3000;
  int no = 0;
  for (const Plan& plan : plans) {
    SCOPED_TRACE(plan.name);
    ++no;
    // What an earlier writer left: the same records in both files.
    auto makeFile = [&](LoadFile& f) {
      ASSERT_EQ(CREIFIL(&f.ifil), 0);
      if (plan.heldBefore == 0) return;
      (void)Write(f, 1, plan.heldBefore, Plan{"held", 0, 0, false, false});
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
      ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    };
    LoadFile ordinary(dir.file("ordinary" + std::to_string(no)));
    makeFile(ordinary);
    std::vector<int> saidOrdinary = Write(ordinary, plan.heldBefore + 1, n, plan);
    ASSERT_EQ(CLIFIL(&ordinary.ifil), 0);
    LoadFile bulk(dir.file("bulk" + std::to_string(no)));
    makeFile(bulk);
    if (plan.heldBefore) {
      // An update's writer: its file opened again with its opened state kept.
      ASSERT_EQ(CLIFIL(&bulk.ifil), 0);
      ISAMKeepOpenedState(true);
      ASSERT_EQ(OPNIFIL(&bulk.ifil), 0);
    }
    ISAMBulkWrites(true);
    ISAMBulkLoadRunBytes(plan.runBytes);
    ISAMBulkCommitBytes(plan.commitBytes);
    std::vector<int> said = Write(bulk, plan.heldBefore + 1, n, plan);
    ASSERT_EQ(CLIFIL(&bulk.ifil), 0);
    ASSERT_EQ(ISAMFlushWrites(), 0);
    ISAMBulkWrites(false);
    ISAMKeepOpenedState(false);
    EXPECT_EQ(said, saidOrdinary);
    for (const char* env : {".dat", ".idx"}) {
      std::string dumped = vtest::DumpEnvironment(bulk.base + env);
      EXPECT_NE(dumped.find("database="), std::string::npos) << dumped.substr(0, 200);
      EXPECT_EQ(dumped, vtest::DumpEnvironment(ordinary.base + env)) << env;
    }
    // Every record is found by each of its keys once closed.
    ASSERT_EQ(OPNIFIL(&bulk.ifil), 0);
    EXPECT_EQ(DATENT(bulk.no()), long(n));
    EXPECT_EQ(IdOfText(bulk, TextOf(n)), long(n * 7919u % 100003u + 1));
    ASSERT_EQ(CLIFIL(&bulk.ifil), 0);
  }
}

// A count that LMDB's own statistics program prints for an environment
// (options: what to print; line: the scanf form of the count's line); -1
// when it cannot say.
long MdbStatCount(const std::string& env, const std::string& options, const char* line) {
  FILE* p = popen(("mdb_stat -n " + options + " '" + env + "' 2>&1").c_str(), "r");
  if (!p) return -1;
  long count = -1;
  char text[256];
  while (std::fgets(text, sizeof text, p)) std::sscanf(text, line, &count);
  return pclose(p) == 0 ? count : -1;
}

// The leaf pages of a named database of an environment.
long LeafPages(const std::string& env, const char* db) {
  return MdbStatCount(env, "-s " + std::string(db), " Leaf pages: %ld");
}

// The pages an environment uses.
long PagesUsed(const std::string& env) { return MdbStatCount(env, "-e", " Number of pages used: %ld"); }

// Adds records from..to, each with the id i, the text TextOf(i) and the
// category i % 40; the first status that is not 0, or 0.
int AddTexts(const LoadFile& f, uint32_t from, uint32_t to) {
  unsigned char r[kLength];
  for (uint32_t i = from; i <= to; ++i) {
    Record(i, TextOf(i), uint16_t(i % 40), r);
    if (int rc = ADDREC(f.no(), r)) return rc;
  }
  return 0;
}

// A later writer adds texts all over a text index that a bulk writer
// loaded or a rebuild made (new hosts of an update): the pages were left
// with room, so they take a tenth more entries without splitting, where
// full pages would nearly all split and the index would double. The id
// index, whose new keys come in at its end, is left full.
TEST_F(IsamBulkLoad, AWrittenTextIndexTakesATenthMoreWithoutSplittingItsPages) {
  const uint32_t n = 20000;
  struct Way {
    const char* name;
    bool bulk;     // the records added by a bulk writer (a load)
    bool rebuilt;  // the indexes made again from the records
  };
  const Way ways[] = {{"loaded", true, false}, {"rebuilt", false, true}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    LoadFile f(dir.file(way.name));
    ISAMBulkWrites(way.bulk);
    ASSERT_EQ(CREIFIL(&f.ifil), 0);
    ASSERT_EQ(AddTexts(f, 1, n), 0);
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
    ASSERT_EQ(ISAMFlushWrites(), 0);
    ISAMBulkWrites(false);
    if (way.rebuilt) {
      ASSERT_EQ(RBLIFIL(&f.ifil), 0);
    }
    const std::string idx = f.base + ".idx";
    long idMade = LeafPages(idx, "i1"), textMade = LeafPages(idx, "i2");
    ASSERT_GT(idMade, 0);
    ASSERT_GT(textMade, 0);
    // 4-byte keys and 4-byte values take 22 bytes a node: a full page of
    // 4 KB holds 185 of them.
    EXPECT_LE(idMade, long(n / 185 + 2));

    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    ASSERT_EQ(AddTexts(f, n + 1, n + n / 10), 0);
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
    long textAfter = LeafPages(idx, "i2");
    EXPECT_LE(textAfter * 100, textMade * 110) << textMade << " pages became " << textAfter;
    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    EXPECT_EQ(DATENT(f.no()), long(n + n / 10));
    for (uint32_t i = 1; i <= n + n / 10; i += 37) ASSERT_EQ(IdOfText(f, TextOf(i)), long(i)) << i;
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
  }
}

// An update (a bulk writer that keeps the state it opened, so that none
// of the pages its commits leave is used again) adds a tenth more texts
// all over the trees it found, over many commits: each page of a tree is
// copied once, at the close, where a commit that put its own share of the
// texts copied most of the text index's pages again, each time.
TEST_F(IsamBulkLoad, AnUpdateCopiesThePagesOfItsScatteredKeysOnce) {
  const uint32_t n = 20000;
  LoadFile f(dir.file("updated"));
  ISAMBulkWrites(true);
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  ASSERT_EQ(AddTexts(f, 1, n), 0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  ASSERT_EQ(ISAMFlushWrites(), 0);
  const std::string idx = f.base + ".idx";
  long before = PagesUsed(idx), leaves = 0;
  for (const char* index : {"i1", "i2", "i3"}) {
    long held = LeafPages(idx, index);
    ASSERT_GT(held, 0) << index;
    leaves += held;
  }
  ASSERT_GT(before, 0);

  ISAMKeepOpenedState(true);
  // Commits every 32 KB: the tenth more (2000 records, some 300 KB of
  // records and entries) takes about ten.
  ISAMBulkCommitBytes(32 << 10);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  ASSERT_EQ(AddTexts(f, n + 1, n + n / 10), 0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  ASSERT_EQ(ISAMFlushWrites(), 0);
  long after = PagesUsed(idx);
  // Each leaf copied once, and split once at most (the id index's keys,
  // held in reverse, land all over its full pages); the upper levels of
  // the trees are the margin.
  EXPECT_LE(after - before, 2 * leaves + 50) << before << " pages became " << after << "; leaves " << leaves;
  ISAMKeepOpenedState(false);
  ISAMBulkWrites(false);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  EXPECT_EQ(DATENT(f.no()), long(n + n / 10));
  for (uint32_t i = 1; i <= n + n / 10; i += 37) ASSERT_EQ(IdOfText(f, TextOf(i)), long(i)) << i;
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
}

// A writer killed after its loads had committed records (and spilled
// runs) but before its close: the file reads as not closed, and a rebuild
// gives every committed record its entries in each index.
TEST_F(IsamBulkLoad, AWriterKilledMidLoadLeavesAFileARebuildMakesWhole) {
  LoadFile f(dir.file("killed"));
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (INTISAM(10, 97, 4) != 0) _exit(99);
    ISAMBulkWrites(true);
    ISAMBulkLoadRunBytes(4096);
    ISAMBulkCommitBytes(8192);
    if (CREIFIL(&f.ifil) != 0) _exit(1);
    unsigned char r[kLength];
    for (uint32_t i = 1; i <= 2000; ++i) {
      Record(i * 7919u % 100003u + 1, TextOf(i), uint16_t(i % 40), r);
      if (ADDREC(f.no(), r) != 0) _exit(2);
    }
    _exit(0);  // no close
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(OPNIFIL(&f.ifil), ISAM_NOT_CLOSED);
  ASSERT_EQ(RBLIFIL(&f.ifil), 0);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  long count = DATENT(f.no());
  EXPECT_GT(count, 1000);  // many commits went in before the kill
  unsigned char r[kLength];
  long byId = 0, byText = 0, byCat = 0;
  for (int rc = FRSREC(f.no() + 1, r); rc == 0; rc = NXTREC(f.no() + 1, r)) ++byId;
  for (int rc = FRSREC(f.no() + 2, r); rc == 0; rc = NXTREC(f.no() + 2, r)) ++byText;
  for (int rc = FRSREC(f.no() + 3, r); rc == 0; rc = NXTREC(f.no() + 3, r)) ++byCat;
  EXPECT_EQ(byId, count);
  EXPECT_EQ(byText, count);
  EXPECT_EQ(byCat, count);
  for (uint32_t i = 1; i <= uint32_t(count); ++i)
    ASSERT_EQ(IdOfText(f, TextOf(i)), long(i * 7919u % 100003u + 1)) << i;
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
}

}  // namespace
