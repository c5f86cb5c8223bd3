// The domain table and temporary category sets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "install/domains.h"
#include "store/isam.h"
#include "store/le.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

class DomainsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(INTISAM(10, 97, 32), 0); }
  void TearDown() override { CLISAM(); }
  std::string Dir() const { return tmp_.path() + "/"; }

  // Writes a domain table the way the installation builder does.
  void MakeTable(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::string base = Dir() + "domains";
    IFIL file = datDomains;
    file.path = base.c_str();
    file.dataFileNo = -1;
    file.dataMode = ISAM_EXCLUSIVE;
    file.indexMode = ISAM_EXCLUSIVE;
    ASSERT_EQ(CREIFIL(&file), 0);
    ASSERT_EQ(PUTDODA(file.dataFileNo, schemaDBDomains, 3), 0);
    for (const auto& [code, text] : rows) {
      unsigned char rec[kDomainRecordLength] = {};
      putText(rec + kDomainCodeOffset, kDomainCodeWidth, code.c_str());
      putText(rec + kDomainDescriptionOffset, kDomainDescriptionWidth, text.c_str());
      ASSERT_EQ(ADDREC(file.dataFileNo, rec), 0) << code;
    }
    ASSERT_EQ(CLIFIL(&file), 0);
  }
  vtest::TempDir tmp_;
};

TEST_F(DomainsTest, LookupsBothWays) {
  std::string longest(100, 'L');
  MakeTable({{"de", "Germany"}, {"com", "Commercial"}, {"x", longest}});
  VSDBDomain domains(Dir().c_str());
  ASSERT_EQ(domains.bOpen, 1);
  char out[102];
  struct Case {
    bool reverse;
    const char* in;
    std::string want;
  } cases[] = {
      {false, "de", "Germany"},
      {false, "com", "Commercial"},
      {false, "x", longest},
      {false, "DE", "DE"},        // codes compare byte by byte
      {false, "zz", "zz"},        // not in the table: the code itself
      {false, "", ""},
      {true, "Germany", "de"},
      {true, "germany", "germany"},  // case counts
      {true, "Nowhere", "Nowhere"},
      {true, longest.c_str(), "x"},
  };
  for (const Case& c : cases) {
    std::memset(out, '#', sizeof out);
    if (c.reverse)
      domains.GetReverseDomain(c.in, out);
    else
      domains.GetDomain(c.in, out);
    EXPECT_EQ(out, c.want) << (c.reverse ? "reverse " : "") << c.in;
  }
}

TEST_F(DomainsTest, TextsLongerThanTheKeyDoNotMatchAndAreCutToTheBuffer) {
  MakeTable({{"de", "Germany"}});
  VSDBDomain domains(Dir().c_str());
  ASSERT_EQ(domains.bOpen, 1);
  std::string code(60, 'd');
  char small[8];
  domains.GetDomain(code.c_str(), small, sizeof small);
  EXPECT_STREQ(small, "ddddddd");
  domains.GetDomain("de", small, sizeof small);
  EXPECT_STREQ(small, "Germany");
  domains.GetReverseDomain("Germany!", small, sizeof small);
  EXPECT_STREQ(small, "Germany");  // not found: the input, cut to fit
}

TEST_F(DomainsTest, MissingTableCopiesTheInputWithinTheBuffer) {
  VSDBDomain domains(Dir().c_str());
  EXPECT_EQ(domains.bOpen, 0);
  char out[102];
  domains.GetDomain("de", out);
  EXPECT_STREQ(out, "de");
  domains.GetReverseDomain("Germany", out);
  EXPECT_STREQ(out, "Germany");
  std::string hostile(5000, 'h');
  std::vector<char> guard(200, '#');
  domains.GetDomain(hostile.c_str(), guard.data());
  EXPECT_EQ(std::strlen(guard.data()), 101u);
  EXPECT_EQ(guard[102], '#');
  EXPECT_FALSE(vtest::Exists(Dir() + "domains.dat"));  // never created
}

TEST_F(DomainsTest, TwoTablesOpenAtOnce) {
  MakeTable({{"de", "Germany"}});
  VSDBDomain a(Dir().c_str());
  VSDBDomain b(Dir().c_str());
  ASSERT_EQ(a.bOpen, 1);
  ASSERT_EQ(b.bOpen, 1);
  char out[102];
  b.GetDomain("de", out);
  EXPECT_STREQ(out, "Germany");
  a.GetReverseDomain("Germany", out);
  EXPECT_STREQ(out, "de");
}

// ---- category sets -------------------------------------------------------------

std::vector<std::string> Names(VSDBCategoryResult& set) {
  std::vector<std::string> out;
  char name[20];
  for (int s = set.bGetFirst(name); s == 0; s = set.bGetNext(name)) out.push_back(name);
  return out;
}

TEST_F(DomainsTest, CategorySetOrderAndCount) {
  struct Case {
    int order;
    std::vector<std::string> want;
  } cases[] = {
      {3, {"199901", "199902", "Full"}},
      {0, {"199901", "199902", "Full"}},
      {4, {"Full", "199902", "199901"}},
  };
  for (const Case& c : cases) {
    std::string path = Dir() + "cats" + std::to_string(c.order);
    VSDBCategoryResult set(path.c_str(), c.order);
    EXPECT_EQ(set.Add("199902"), 0);
    EXPECT_EQ(set.Add("Full"), 0);
    EXPECT_EQ(set.Add("199901"), 0);
    EXPECT_EQ(set.Add("199902"), ISAM_DUPLICATE_KEY);
    EXPECT_EQ(set.iCount, 3);
    EXPECT_EQ(Names(set), c.want) << "order " << c.order;
  }
}

TEST_F(DomainsTest, CategorySetLimitsAndEmptyWalk) {
  VSDBCategoryResult set((Dir() + "cats").c_str(), 3);
  char name[20] = "x";
  EXPECT_EQ(set.bGetFirst(name), 1);
  EXPECT_STREQ(name, "");
  EXPECT_NE(set.Add(std::string(20, 'c').c_str()), 0);
  EXPECT_EQ(set.Add(std::string(19, 'c').c_str()), 0);
  EXPECT_EQ(set.iCount, 1);
  ASSERT_EQ(set.bGetFirst(name), 0);
  EXPECT_EQ(std::string(name), std::string(19, 'c'));
}

TEST_F(DomainsTest, DestroyedSetLeavesNoFiles) {
  std::string path = Dir() + "dirtcat0_1";
  {
    VSDBCategoryResult set(path.c_str(), 3);
    ASSERT_EQ(set.Add("Full"), 0);
    EXPECT_TRUE(vtest::Exists(path + ".dat"));
  }
  EXPECT_FALSE(vtest::Exists(path + ".dat"));
  EXPECT_FALSE(vtest::Exists(path + ".idx"));
}

// A set is deleted with its object: neither its making, its names nor its
// close wait for the disk. A set left behind (a killed process's) is read
// as before.
TEST_F(DomainsTest, ASetNeverWaitsForTheDisk) {
  long before = ISAMCountsSoFar().syncs;
  {
    VSDBCategoryResult set((Dir() + "dirtcat0_2").c_str(), 3);
    for (const char* name : {"199901", "199902", "Full"}) ASSERT_EQ(set.Add(name), 0);
    EXPECT_EQ(Names(set), (std::vector<std::string>{"199901", "199902", "Full"}));
  }
  EXPECT_EQ(ISAMCountsSoFar().syncs, before);
}

TEST_F(DomainsTest, SetThatCannotOpenAnswersEmpty) {
  VSDBCategoryResult set((Dir() + "no/such/dir/set").c_str(), 3);
  char name[20];
  EXPECT_NE(set.Add("Full"), 0);
  EXPECT_EQ(set.iCount, 0);
  EXPECT_EQ(set.bGetFirst(name), 1);
}

TEST(CategorySetPath, NamesAreUniqueWithinAndAcrossProcesses) {
  std::set<std::string> seen;
  char path[300];
  for (int i = 0; i < 100; ++i) {
    MakeCategorySetPath(path, sizeof path, "/d/", 0);
    EXPECT_TRUE(seen.insert(path).second) << path;
  }
  EXPECT_EQ(std::string(path).rfind("/d/dirtcat0_", 0), 0u) << path;
  EXPECT_NE(std::string(path).find("_" + std::to_string(getpid()) + "_"), std::string::npos) << path;

  // A child that makes a name in the same second gets another one.
  vtest::TempDir tmp;
  std::string out = tmp.file("child");
  vtest::ChildProcess child([&](vtest::ChildProcess&) {
    char p[300];
    MakeCategorySetPath(p, sizeof p, "/d/", 0);
    return vtest::WriteFile(out, p) ? 0 : 1;
  });
  ASSERT_EQ(child.Wait(), 0);
  EXPECT_EQ(seen.count(vtest::ReadFile(out)), 0u);

  char tiny[5];
  MakeCategorySetPath(tiny, sizeof tiny, "/d/", 0);
  EXPECT_EQ(std::strlen(tiny), 4u);
}

// Files left behind by a set that was never destroyed are opened again by a
// new set of the same path, with their names.
TEST_F(DomainsTest, LeftBehindSetIsReopenedWithItsNames) {
  std::string path = Dir() + "dirtcat0_7";
  IFIL file = datCategoryResult;
  file.path = path.c_str();
  ASSERT_EQ(CREIFIL(&file), 0);
  for (const char* name : {"199901", "Full"}) {
    unsigned char rec[24] = {};
    putText(rec + 4, 20, name);
    ASSERT_EQ(ADDREC(file.dataFileNo, rec), 0);
  }
  ASSERT_EQ(CLIFIL(&file), 0);
  {
    VSDBCategoryResult set(path.c_str(), 3);
    EXPECT_EQ(set.iCount, 0);
    EXPECT_EQ(Names(set), (std::vector<std::string>{"199901", "Full"}));
    EXPECT_EQ(set.Add("199902"), 0);
    EXPECT_EQ(set.iCount, 1);
  }
  EXPECT_FALSE(vtest::Exists(path + ".dat"));
}

// A set whose process died while it was open is repaired and used again.
TEST(CategorySetLeftBehind, ByADeadProcessIsRepairedAndUsable) {
  vtest::TempDir tmp;
  std::string path = tmp.file("dirtcat0_7");
  vtest::ChildProcess child([&](vtest::ChildProcess&) {
    if (INTISAM(10, 97, 32) != 0) return 1;
    auto* set = new VSDBCategoryResult(path.c_str(), 3);
    if (set->Add("199901") || set->Add("Full")) return 2;
    return 0;  // leaves without closing or deleting
  });
  ASSERT_EQ(child.Wait(), 0);
  ASSERT_TRUE(vtest::Exists(path + ".dat"));
  ASSERT_EQ(INTISAM(10, 97, 32), 0);
  {
    VSDBCategoryResult set(path.c_str(), 3);
    EXPECT_EQ(set.Add("199902"), 0);
    int status = set.Add("Full");  // whatever the dead writer had committed
    EXPECT_TRUE(status == 0 || status == ISAM_DUPLICATE_KEY) << status;
    std::vector<std::string> names = Names(set);
    EXPECT_NE(std::find(names.begin(), names.end(), "199902"), names.end());
  }
  EXPECT_FALSE(vtest::Exists(path + ".dat"));
  CLISAM();
}

// A set at a path that another process holds: this one stays closed, and
// destroying it leaves the other's files alone.
TEST(CategorySetHeldElsewhere, IsNeitherUsedNorDeleted) {
  vtest::TempDir tmp;
  std::string path = tmp.file("dirtcat0_9");
  vtest::ChildProcess holder([&](vtest::ChildProcess& self) {
    if (INTISAM(10, 97, 32) != 0) return 1;
    {
      VSDBCategoryResult set(path.c_str(), 3);
      if (set.Add("Full")) return 2;
      self.Ready();
      self.WaitForRelease();
    }
    CLISAM();
    return 0;
  });
  ASSERT_TRUE(holder.WaitReady());
  ASSERT_EQ(INTISAM(10, 97, 32), 0);
  {
    VSDBCategoryResult set(path.c_str(), 3);
    EXPECT_NE(set.Add("199901"), 0);
    char name[20];
    EXPECT_EQ(set.bGetFirst(name), 1);
  }
  EXPECT_TRUE(vtest::Exists(path + ".dat"));
  EXPECT_EQ(holder.Wait(), 0);
  CLISAM();
}

// The domain table built from the installation data.
TEST(DomainTableData, BuiltFromTheShippedTable) {
  vtest::TempDir tmp;
  std::string cmd = std::string("'") + VISTREL_BINARY_DIR + "/mkdomains' '" + tmp.path() + "' '" +
                    VISTREL_SOURCE_DIR + "/data/domains.txt' >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_EQ(INTISAM(10, 97, 32), 0);
  {
    VSDBDomain domains((tmp.path() + "/").c_str());
    ASSERT_EQ(domains.bOpen, 1);
    char out[102];
    struct {
      const char* code;
      const char* text;
    } cases[] = {{"de", "Germany"}, {"com", "Commercial"}, {"uk", "United Kingdom"},
                 {"jp", "Japan"},   {"edu", "Educational"}, {"us", "United States"}};
    for (const auto& c : cases) {
      domains.GetDomain(c.code, out);
      EXPECT_STREQ(out, c.text);
      domains.GetReverseDomain(c.text, out);
      EXPECT_STREQ(out, c.code);
    }
  }
  CLISAM();
}

}  // namespace
