// Result files of site-wide reports: the packed row, keyed rows, the walk
// orders against an in-memory sort, row limits, the file sets, and an
// instance whose files are held by another process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "sitewide/siteresult.h"
#include "support/storeenv.h"
#include "support/tempdir.h"

namespace {

// One walk step copied out. The strings own their text, so a row stays valid after Walk's shared
// name buffer is overwritten; c[0] to c[5] hold Count1 to Count6.
struct Row {
  std::string category, name;
  long c[6];
};

// Any nonzero status ends the loop, so an unopened file and an exhausted walk both come back as a
// shorter or empty vector. bGetNext is given no category: the instance remembers the walk, and a
// new bGetFirst starts it over.
std::vector<Row> Walk(DBAdminResult& f, const char* category) {
  std::vector<Row> rows;
  char name[kAdminNameBuffer];
  AdminTally t;
  for (int st = f.bGetFirst(category, name, &t); st == 0; st = f.bGetNext(name, &t))
    rows.push_back(Row{t.Category, name, {t.Count1, t.Count2, t.Count3, t.Count4, t.Count5, t.Count6}});
  return rows;
}

// Category and name go in as key arguments and are not set in the tally; the keyed read tests
// expect them back in the stored row. A failed store is not reported here, which lets tests call
// this on an unopened instance and look at WriteStatus later.
void Put(DBAdminResult& f, const char* category, const std::string& name, long c1, long c2 = 0, long c3 = 0,
         long c4 = 0) {
  AdminTally t;
  t.Count1 = c1;
  t.Count2 = c2;
  t.Count3 = c3;
  t.Count4 = c4;
  f.SetResultKey(category, name.c_str(), &t);
}

// Keeps walk order, so comparing the result with a list checks both the order and the number of
// rows.
std::vector<std::string> Names(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(r.name);
  return out;
}

// True only when both halves are there; false therefore also covers a pair with one half left.
bool PairExists(const std::string& base) {
  return access((base + ".dat").c_str(), F_OK) == 0 && access((base + ".idx").c_str(), F_OK) == 0;
}

// Counters are four bytes each from offset 0, so Count1 sits at 4, Count2 at 8 and Count6 at 24.
// The category field starts at 40 and the name at 68.
TEST(AdminTallyPacking, ExplicitLittleEndianLayout) {
  AdminTally t;
  t.Reserved = 77;  // never stored
  // Four different bytes make the byte order visible: they must land as 4, 3, 2, 1.
  t.Count1 = 0x01020304;
  // Packs as four 0xff bytes and must come back as -1, which needs sign extension where long is
  // wider than 32 bits.
  t.Count2 = -1;
  t.Count6 = 0x7f000001;
  // Copies no NUL, so the text ends properly only because a fresh tally has a zeroed Category.
  std::memcpy(t.Category, "202612", 6);
  std::strcpy(t.Name, "Full");
  unsigned char buf[kAdminRecordBytes];
  // A nonzero fill exposes any byte the packer leaves alone; gaps and tail must be zeroed by the
  // packer itself.
  std::memset(buf, 0xAA, sizeof buf);
  // The length counts the name's NUL: 68 + 4 + 1 = 73. The rest of the buffer is zeroed too, but
  // not counted.
  EXPECT_EQ(lPackAdminResult(buf, &t), 73);
  const unsigned char fixed[] = {0, 0, 0, 0, 4, 3, 2, 1, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(std::memcmp(buf, fixed, sizeof fixed), 0);
  EXPECT_EQ(std::memcmp(buf + 24, "\x01\x00\x00\x7f", 4), 0);
  EXPECT_EQ(std::memcmp(buf + 40, "202612\0\0", 8), 0);
  EXPECT_EQ(std::memcmp(buf + 68, "Full\0", 5), 0);
  // First and last bytes of the two gaps: 28 to 39 between counters and category, 48 to 67 between
  // category and name.
  for (int i : {28, 39, 48, 67}) EXPECT_EQ(buf[i], 0) << i;
  for (int i = 73; i < kAdminRecordBytes; ++i) ASSERT_EQ(buf[i], 0) << i;

  AdminTally back;
  // Stale bytes in the target must not survive unpacking, including those after the name's NUL.
  std::memset(&back, 0x55, sizeof back);
  UnpackAdminResult(buf, &back);
  EXPECT_EQ(back.Reserved, 0);
  EXPECT_EQ(back.Count1, 0x01020304);
  EXPECT_EQ(back.Count2, -1);
  EXPECT_EQ(back.Count6, 0x7f000001);
  EXPECT_STREQ(back.Category, "202612");
  EXPECT_STREQ(back.Name, "Full");
  for (size_t i = 5; i < sizeof back.Name; ++i) ASSERT_EQ(back.Name[i], 0);
}

TEST(AdminTallyPacking, EightCharacterCategoryAndOverlongName) {
  AdminTally t;
  std::memcpy(t.Category, "ABCDEFGH", 8);
  std::string longName(1500, 'x');
  // The source is merely long enough; the copy stops at kAdminNameMax characters, and the NUL
  // after them comes from the zeroed tally.
  std::memcpy(t.Name, longName.data(), kAdminNameMax);
  unsigned char buf[kAdminRecordBytes];
  EXPECT_EQ(lPackAdminResult(buf, &t), kAdminFixedPart + kAdminNameMax + 1);
  EXPECT_EQ(std::memcmp(buf + 40, "ABCDEFGH", 8), 0);
  EXPECT_EQ(buf[48], 0);  // no terminating NUL in the field; the reserved block follows
  AdminTally back;
  UnpackAdminResult(buf, &back);
  // A full field carries no NUL, so unpacking has to end the string after the eighth character.
  EXPECT_STREQ(back.Category, "ABCDEFGH");
  EXPECT_EQ(std::strlen(back.Name), static_cast<size_t>(kAdminNameMax));
}

// The limit is the number of the last row wanted, start + show - 1: 11 and 10 give 20. A start
// below 1 counts as 1, so -5 and 10 give 10. Showing 0 rows from row 1 gives 1, since a limit of 0
// would mean no limit to a walk. Sums past LONG_MAX stay at LONG_MAX.
TEST(AdminRowLimit, StartBelowOneIsTheFirstRow) {
  struct Case {
    long start, show, limit;
  };
  const Case cases[] = {{1, 10, 10},  {11, 10, 20},           {0, 10, 10},           {-5, 10, 10},
                        {1, 0, 1},    {LONG_MIN, 10, 10},     {LONG_MAX, 10, LONG_MAX}, {5, LONG_MAX, LONG_MAX}};
  for (const Case& c : cases) EXPECT_EQ(lAdminRowLimit(c.start, c.show), c.limit) << c.start << " " << c.show;
}

class AdminResultFile : public ::testing::Test {
 protected:
  // Googletest builds a new fixture for each test, so base names may repeat between tests without
  // sharing files.
  vtest::TempDir dir;
  std::string path(const char* name) { return dir.file(name); }
};

// The Part's list of behaviours of one file, each case on a fresh file.
TEST_F(AdminResultFile, Cases) {
  // The first fields are constructor arguments; check gets the open file and captures nothing. A
  // failed ASSERT inside check leaves just that lambda, so later cases still run.
  struct Case {
    const char* what;
    int walkType;
    int nameLength;
    long rowLimit;
    std::function<void(DBAdminResult&)> check;
  };
  const Case cases[] = {
      {"a key never stored reads as zeros with an empty name", kAdminWalkNone, 300, 0,
       [](DBAdminResult& f) {
         Put(f, "Full", "Hit", 5);
         AdminTally t;
         // Leftovers from an earlier read must be cleared by a miss, or a caller adding to the
         // tally would count them again.
         t.Count1 = 9;
         std::strcpy(t.Name, "junk");
         EXPECT_EQ(f.GetResultKey("Full", "Visit", &t), 1);
         EXPECT_EQ(t.Count1, 0);
         EXPECT_STREQ(t.Name, "");
         // The category is part of the key: "Hit" stored under "Full" is not found under a month.
         f.GetResultKey("202601", "Hit", &t);
         EXPECT_EQ(t.Count1, 0);
       }},
      {"storing a key twice leaves one row with the second tally", kAdminWalkRank, 300, 0,
       [](DBAdminResult& f) {
         Put(f, "Full", "a b", 5, 1);
         Put(f, "Full", "a b", 7, 2);
         // DATENT counts the records in the data file, so a second store that added instead of
         // replacing would give 2.
         EXPECT_EQ(DATENT(f.FileNo), 1);
         AdminTally t;
         EXPECT_EQ(f.GetResultKey("Full", "a b", &t), 0);
         EXPECT_EQ(t.Count1, 7);
         EXPECT_EQ(t.Count2, 2);
         EXPECT_STREQ(t.Category, "Full");
         EXPECT_STREQ(t.Name, "a b");
         auto rows = Walk(f, "Full");
         ASSERT_EQ(rows.size(), 1u);
         EXPECT_EQ(rows[0].c[0], 7);
       }},
      {"a rank walk orders by the counters, larger first", kAdminWalkRank, 300, 0,
       [](DBAdminResult& f) {
         // q leads with 7; p and r tie at 5, and the second counter, 3 against 0, puts r ahead.
         Put(f, "Full", "p", 5, 0);
         Put(f, "Full", "q", 7, 0);
         Put(f, "Full", "r", 5, 3);
         EXPECT_EQ(Names(Walk(f, "Full")), (std::vector<std::string>{"q", "r", "p"}));
       }},
      {"counters read as unsigned in the rank order", kAdminWalkRank, 300, 0,
       [](DBAdminResult& f) {
         Put(f, "Full", "big", 0x7fffffff);
         // As 32 unsigned bits -1 is 0xffffffff, above 0x7fffffff, so this row ranks first.
         Put(f, "Full", "neg", -1);
         Put(f, "Full", "one", 1);
         EXPECT_EQ(Names(Walk(f, "Full")), (std::vector<std::string>{"neg", "big", "one"}));
       }},
      {"a row limit of 10 returns 10 of 25 rows", kAdminWalkRank, 300, 10,
       [](DBAdminResult& f) {
         // The counters run from 0 to 24, so the ten largest are 24 down to 15.
         for (int i = 0; i < 25; ++i) Put(f, "Full", "r" + std::to_string(i), i);
         auto rows = Walk(f, "Full");
         ASSERT_EQ(rows.size(), 10u);
         EXPECT_EQ(rows[0].c[0], 24);
         EXPECT_EQ(rows[9].c[0], 15);
         EXPECT_EQ(Walk(f, "Full").size(), 10u) << "a new first read starts the count again";
       }},
      {"no row limit returns all 25 rows", kAdminWalkRank, 300, 0,
       [](DBAdminResult& f) {
         for (int i = 0; i < 25; ++i) Put(f, "Full", "r" + std::to_string(i), i);
         EXPECT_EQ(Walk(f, "Full").size(), 25u);
       }},
      {"periods walk with Full first, then the months newest first", kAdminWalkNamesDown, 300, 0,
       [](DBAdminResult& f) {
         // Here the periods are the names. Descending character order is enough to put Full first,
         // because letters sort above digits in ASCII.
         for (const char* c : {"202611", "Full", "202701", "202612"}) Put(f, "Ignore", c, 0);
         EXPECT_EQ(Names(Walk(f, "Ignore")), (std::vector<std::string>{"Full", "202701", "202612", "202611"}));
       }},
      {"a month walk stays in its month", kAdminWalkRank, 300, 0,
       [](DBAdminResult& f) {
         Put(f, "202611", "a", 1);
         Put(f, "202612", "b", 9);
         Put(f, "202612", "c", 3);
         Put(f, "202701", "d", 5);
         Put(f, "Full", "e", 7);
         EXPECT_EQ(Names(Walk(f, "202612")), (std::vector<std::string>{"b", "c"}));
         // "Ignore" lifts the category filter, so the walk crosses all the months and Full.
         EXPECT_EQ(Names(Walk(f, "Ignore")).size(), 5u);
         EXPECT_TRUE(Walk(f, "202610").empty());
         // Ten characters do not fit the eight-byte category field; such a category matches no
         // row.
         EXPECT_TRUE(Walk(f, "TooLongCat").empty());
       }},
      {"names that agree in the name length share a row", kAdminWalkRank, 64, 0,
       [](DBAdminResult& f) {
         // With a name length of 64 both keys are the same 64 characters. The second read
         // therefore finds 3, and adding 4 gives 7 in one row; separate rows would hold 3 and 4.
         std::string a = std::string(64, 'M') + " one";
         std::string b = std::string(64, 'M') + " two";
         AdminTally t;
         f.GetResultKey("Full", a.c_str(), &t);
         t.Count1 += 3;
         f.SetResultKey("Full", a.c_str(), &t);
         f.GetResultKey("Full", b.c_str(), &t);
         t.Count1 += 4;
         f.SetResultKey("Full", b.c_str(), &t);
         auto rows = Walk(f, "Full");
         ASSERT_EQ(rows.size(), 1u);
         EXPECT_EQ(rows[0].c[0], 7);
       }},
      {"a file without a walk finds no row", kAdminWalkNone, 300, 0,
       [](DBAdminResult& f) {
         Put(f, "Full", "Hit", 5);
         EXPECT_TRUE(Walk(f, "Full").empty());
         EXPECT_TRUE(Walk(f, "Ignore").empty());
         AdminTally t;
         // Keyed reads do not depend on a walk order, so the row is still reachable by its key.
         f.GetResultKey("Full", "Hit", &t);
         EXPECT_EQ(t.Count1, 5);
       }},
      {"walk type 2 ranks on the fourth to sixth counters", kAdminWalkRankViews, 300, 0,
       [](DBAdminResult& f) {
         // Ranking on the first counter would put few ahead, 100 against 1; the fourth counter, 1
         // against 50, reverses that.
         Put(f, "Full", "few", 100, 0, 0, 1);
         Put(f, "Full", "many", 1, 0, 0, 50);
         EXPECT_EQ(Names(Walk(f, "Full")), (std::vector<std::string>{"many", "few"}));
       }},
      {"a long name is kept whole beyond the key length", kAdminWalkNames, 20, 0,
       [](DBAdminResult& f) {
         // The key sees 20 characters, while the record holds all 900, and the walk must return
         // the name from the record.
         std::string name(900, 'n');
         Put(f, "Full", name, 1);
         auto rows = Walk(f, "Full");
         ASSERT_EQ(rows.size(), 1u);
         EXPECT_EQ(rows[0].name, name);
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string p = path(("f" + std::to_string(n++)).c_str());
    // Lives for one loop pass, with keep-files 0, so its pair is closed and removed before the
    // next case opens.
    DBAdminResult f(c.rowLimit, p.c_str(), c.walkType, c.nameLength, 0, 0, -1);
    ASSERT_TRUE(f.Opened);
    c.check(f);
  }
}

TEST_F(AdminResultFile, KeepFilesDecidesWhetherThePairOutlivesTheObject) {
  std::string temp = path("temp"), kept = path("kept");
  {
    DBAdminResult a(0, temp.c_str(), kAdminWalkRank, 300, 0, 0, -1);
    DBAdminResult b(0, kept.c_str(), kAdminWalkRank, 300, 1, 0, -1);
    Put(a, "Full", "x", 1);
    Put(b, "Full", "x", 1);
    // Shows that the pair existed while open, so its absence after the block is the destructor's
    // doing.
    EXPECT_TRUE(PairExists(temp));
  }
  EXPECT_FALSE(PairExists(temp));
  EXPECT_TRUE(PairExists(kept));
  // Read-only, the kept pair gives its rows back; a missing pair stays missing.
  DBAdminResult r(0, kept.c_str(), kAdminWalkRank, 300, 1, 1, -1);
  EXPECT_EQ(Walk(r, "Full").size(), 1u);
  std::string none = path("none");
  // Opening read-only must not create files, or a viewer would leave empty pairs behind.
  DBAdminResult m(0, none.c_str(), kAdminWalkRank, 300, 1, 1, -1);
  EXPECT_TRUE(Walk(m, "Full").empty());
  EXPECT_FALSE(PairExists(none));
}

TEST_F(AdminResultFile, ReIndexRebuildsTheIndexesFromTheRows) {
  std::string p = path("reindex");
  {
    DBAdminResult f(0, p.c_str(), kAdminWalkRank, 300, 1, 0, -1);
    Put(f, "Full", "a", 1);
    Put(f, "Full", "b", 2);
    // Closes the pair when done, so the rebuilt order can be checked only through a new instance
    // on the same path.
    f.ReIndex();
    EXPECT_TRUE(Walk(f, "Full").empty()) << "the pair stays closed";
  }
  DBAdminResult f(0, p.c_str(), kAdminWalkRank, 300, 1, 0, -1);
  EXPECT_EQ(Names(Walk(f, "Full")), (std::vector<std::string>{"b", "a"}));
}

// An instance that could not open its files answers zeros and no rows and
// drops writes; it must not touch any other open file through its number.
TEST_F(AdminResultFile, UnopenedInstanceAnswersNothingAndDropsWrites) {
  std::string other = path("other");
  // Holds the same key as the writes below: a 9 stored through the wrong file number would replace
  // this 4.
  DBAdminResult keep(0, other.c_str(), kAdminWalkRank, 300, 0, 0, -1);
  Put(keep, "Full", "x", 4);

  // The 600 extra characters make a path that cannot be opened.
  std::string tooLong = dir.dir() + std::string(600, 'p');
  DBAdminResult f(0, tooLong.c_str(), kAdminWalkRank, 300, 0, 0, -1);
  EXPECT_FALSE(f.Opened);
  Put(f, "Full", "x", 9);
  AdminTally t;
  f.GetResultKey("Full", "x", &t);
  EXPECT_EQ(t.Count1, 0);
  EXPECT_TRUE(Walk(f, "Full").empty());
  EXPECT_TRUE(Walk(f, "Ignore").empty());
  f.ReIndex();
  keep.GetResultKey("Full", "x", &t);
  EXPECT_EQ(t.Count1, 4);
  // The dropped row is not lost unseen: the instance says it was not stored.
  EXPECT_EQ(keep.WriteStatus.code(), 0);
  EXPECT_EQ(f.WriteStatus.code(), ISAM_NOT_OPEN);
}

// Rows written in random order, with rewrites, walk as a stable sort of a
// model of the rows does: equal keys keep the order the rows were first added.
TEST_F(AdminResultFile, WalkOrdersMatchAnInMemorySort) {
  // Counters are unsigned to match the rank order. added is the row's place in order of first
  // insertion and breaks ties.
  struct Model {
    std::string category, name;
    unsigned long c[6];
    int added;
  };
  for (int type : {kAdminWalkRank, kAdminWalkRankViews, kAdminWalkNames, kAdminWalkNamesDown}) {
    SCOPED_TRACE(type);
    std::string p = path(("model" + std::to_string(type)).c_str());
    DBAdminResult f(0, p.c_str(), type, 300, 0, 0, -1);
    // A fixed seed per walk type makes a failure repeatable.
    std::mt19937 rng(1234 + type);
    std::vector<Model> model;
    const char* cats[] = {"Full", "202611", "202612"};
    // At most 3 * 150 = 450 different keys exist, so 600 writes are sure to include rewrites.
    for (int i = 0; i < 600; ++i) {
      Model m{cats[rng() % 3], "n" + std::to_string(rng() % 150), {}, 0};
      for (unsigned long& c : m.c) c = rng() % 4;  // small values: many equal keys
      // Values with the top bit set are negative as 32-bit numbers and catch a signed comparison.
      if (rng() % 10 == 0) m.c[0] = 0xF0000000u + rng() % 4;
      AdminTally t;
      long* counts[] = {&t.Count1, &t.Count2, &t.Count3, &t.Count4, &t.Count5, &t.Count6};
      // Going through int32_t gives the tally the signed form: 0xF0000001 becomes -268435455 even
      // where long has 64 bits.
      for (int k = 0; k < 6; ++k) *counts[k] = static_cast<long>(static_cast<int32_t>(m.c[k]));
      f.SetResultKey(m.category.c_str(), m.name.c_str(), &t);
      auto it = std::find_if(model.begin(), model.end(),
                             [&](const Model& x) { return x.category == m.category && x.name == m.name; });
      if (it != model.end()) {
        // A rewrite replaces the counters but leaves added alone, so the row keeps its place among
        // equal keys.
        std::copy(m.c, m.c + 6, it->c);
      } else {
        m.added = static_cast<int>(model.size());
        model.push_back(m);
      }
    }
    for (const char* cat : cats) {
      std::vector<Model> want;
      for (const Model& m : model)
        if (m.category == cat) want.push_back(m);
      // Index of the first of three ranking counters: the fourth to sixth for kAdminWalkRankViews,
      // otherwise the first to third.
      int first = type == kAdminWalkRankViews ? 3 : 0;
      // Names are unique within a category, so the two name orders have no ties; the rank orders
      // fall back on added.
      std::stable_sort(want.begin(), want.end(), [&](const Model& a, const Model& b) {
        if (type == kAdminWalkNames) return a.name < b.name;
        if (type == kAdminWalkNamesDown) return a.name > b.name;
        auto ka = std::make_tuple(a.c[first], a.c[first + 1], a.c[first + 2]);
        auto kb = std::make_tuple(b.c[first], b.c[first + 1], b.c[first + 2]);
        if (ka != kb) return ka > kb;
        return a.added < b.added;
      });
      auto got = Walk(f, cat);
      ASSERT_EQ(got.size(), want.size()) << cat;
      for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i].name, want[i].name) << cat << " row " << i;
        // Brings the signed counter back to its 32-bit unsigned value before comparing; -1 becomes
        // 0xffffffff, not a 64-bit value.
        for (int k = 0; k < 6; ++k)
          ASSERT_EQ(static_cast<unsigned long>(static_cast<uint32_t>(got[i].c[k])), want[i].c[k]);
      }
    }
  }
}

class AdminResultSets : public ::testing::Test {
 protected:
  vtest::TempDir dir;
};

// Numbers step by three in table order, so a name's number depends on its set: session is 115 for
// proxy and 112 for FTP.
TEST_F(AdminResultSets, EachKindOpensItsFilesOnTheirFixedNumbers) {
  struct Case {
    const AdminFileTable* table;
    std::vector<std::tuple<std::string, int>> files;  // name, data file number
  };
  const Case cases[] = {
      {&kAdminWebFiles,
       {{"dirtcat", 100}, {"total", 103}, {"bandwidth", 106}, {"hit", 109}, {"view", 112}, {"visit", 115},
        {"time", 118}, {"dow", 121}, {"browser", 124}, {"platform", 127}}},
      {&kAdminProxyFiles,
       {{"dirtcat", 100}, {"total", 103}, {"bandwidth", 106}, {"hit", 109}, {"view", 112}, {"session", 115},
        {"time", 118}, {"dow", 121}}},
      {&kAdminFTPFiles,
       {{"dirtcat", 100}, {"total", 103}, {"bandwidth", 106}, {"download", 109}, {"session", 112},
        {"time", 115}, {"dow", 118}}},
  };
  for (const Case& c : cases) {
    // All three tables start at 100, so each set must be destroyed at the end of its pass before
    // the next one takes the same numbers.
    AdminResultSet set(*c.table, dir.dir().c_str(), 10, 1, 0);
    ASSERT_EQ(set.Table().count, static_cast<int>(c.files.size()));
    for (size_t i = 0; i < c.files.size(); ++i) {
      const auto& [name, number] = c.files[i];
      DBAdminResult* f = set.pFile(name.c_str());
      ASSERT_NE(f, nullptr) << name;
      EXPECT_EQ(f, set.Files[i]);
      EXPECT_TRUE(f->Opened) << name;
      EXPECT_EQ(f->FileNo, number) << name;
      // The row limit reaches rank walks alone; files with another walk type get 0, which means no
      // limit.
      EXPECT_EQ(f->RowLimit, f->WalkType == kAdminWalkRank ? 10 : 0) << name;
      EXPECT_TRUE(PairExists(dir.file(name))) << name;
    }
    EXPECT_EQ(set.pFile("nosuch"), nullptr);
  }
  AdminWebDB web(dir.dir().c_str(), 10, 1, 0);
  EXPECT_EQ(web.DirtCat()->WalkType, kAdminWalkNamesDown);
  EXPECT_EQ(web.Browser()->FileNo, 124);
  EXPECT_EQ(web.Platform()->FileNo, 127);
}

TEST_F(AdminResultSets, ClearLeavesEveryFilePresentAndEmpty) {
  {
    AdminFTPDB set(dir.dir().c_str(), 10, 1, 0);
    for (DBAdminResult* f : set.Files)
      if (f) Put(*f, "Full", "row", 3);
    set.Clear();
    for (int i = 0; i < set.Table().count; ++i) {
      ASSERT_NE(set.Files[i], nullptr);
      EXPECT_EQ(DATENT(set.Files[i]->FileNo), 0) << set.Table().files[i].name;
    }
    // The files must still be open and writable after Clear; this is the one row the viewer may
    // find later.
    Put(*set.Session(), "Full", "after", 1);
  }
  for (int i = 0; i < kAdminFTPFiles.count; ++i) EXPECT_TRUE(PairExists(dir.file(kAdminFTPFiles.files[i].name)));
  // Opened read-only once the writer's block has closed the files, so it shows what really reached
  // the disk.
  AdminFTPDB viewer(dir.dir().c_str(), 20, 1, 1);
  EXPECT_EQ(Names(Walk(*viewer.Session(), "Full")), (std::vector<std::string>{"after"}));
  EXPECT_TRUE(Walk(*viewer.Download(), "Full").empty());
}

// A second writer of the same set (another process) cannot open the files:
// it finds no rows, reads zeros and its writes and its Clear change nothing.
TEST_F(AdminResultSets, SecondWriterInAnotherProcessChangesNothing) {
  AdminProxyDB first(dir.dir().c_str(), 10, 1, 0);
  Put(*first.Hit(), "Full", "mine", 8);
  // fork copies unflushed stdio buffers, so emptying them first keeps pending output from
  // appearing twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int rc = 0;
    // The child sets up its own ISAM state; exit code 90 keeps a failure here apart from the
    // checks, which use 1 to 3.
    if (INTISAM(16, 97, 32) != 0) _exit(90);
    {
      // The inner block destroys the set, and so closes its files, before CLISAM shuts the library
      // down.
      AdminProxyDB second(dir.dir().c_str(), 10, 1, 0);
      second.Clear();
      DBAdminResult* hit = second.Hit();
      // The child reports through its exit code, as a gtest failure recorded there would not reach
      // the parent. A later failed check overwrites an earlier one.
      if (hit->Opened) rc = 1;
      AdminTally t;
      hit->GetResultKey("Full", "mine", &t);
      if (t.Count1 != 0) rc = 2;
      Put(*hit, "Full", "theirs", 5);
      if (!Walk(*hit, "Full").empty()) rc = 3;
    }
    CLISAM();
    // Returning instead would run the inherited destructors of first and dir in the child, on
    // files the parent still uses.
    _exit(rc);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit status has meaning only after a normal exit, so a child killed by a signal must fail
  // here first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Read through the parent's open instance: the row must have survived the child's Clear, and
  // "theirs" must not have been added.
  EXPECT_EQ(Names(Walk(*first.Hit(), "Full")), (std::vector<std::string>{"mine"}));
}

}  // namespace
