// The list of reports (and of custom reports) and the archive list.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "install/archive.h"
#include "install/reports.h"
#include "store/isam.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

class ListsTest : public ::testing::Test {
 protected:
  // Runs before any list is opened. A failed ASSERT here makes GoogleTest skip the test body, so
  // no list is used without a working INTISAM.
  void SetUp() override { ASSERT_EQ(INTISAM(10, 97, 32), 0); }
  // The lists are locals of the test bodies, so they are destroyed before CLISAM runs.
  void TearDown() override { CLISAM(); }
  // Ends in a slash because the tests append file names such as reports.dat directly to it.
  std::string Dir() const { return tmp_.path() + "/"; }
  vtest::TempDir tmp_;
};

struct Entry {
  std::string name, title;
  int type;
};

// Collects the entries in the order the list hands them out, so a test can check order and content
// together.
std::vector<Entry> Walk(VSDBReports& list) {
  std::vector<Entry> out;
  // Sized for the longest accepted texts, a name of 99 and a title of 299 characters, each with
  // its closing null.
  char name[100], title[300];
  int type;
  // The two walking calls return 0 for an entry and 1 at the end, the reverse of bGetReport, which
  // is true on success.
  for (int s = list.bGetFirst(name, title, type); s == 0; s = list.bGetNext(name, title, type))
    out.push_back({name, title, type});
  return out;
}

// Joins date and title into one string, so a single comparison of vectors checks the order of
// both.
std::vector<std::string> Titles(VSDBArchive& list) {
  std::vector<std::string> out;
  char name[100], date[20], title[300];
  int type;
  for (int s = list.bGetFirst(name, date, title, type); s == 0; s = list.bGetNext(name, date, title, type))
    out.push_back(std::string(date) + " " + title);
  return out;
}

// ---- list of reports ---------------------------------------------------------

// A reader writes nothing: a missing list is read as an empty one and is
// not made; its first writer makes it.
TEST_F(ListsTest, ReadOnlyOpenOfAMissingListReadsItEmptyAndMakesNothing) {
  // The second argument asks for read-only, and the third picks the kind of list: 0 for reports, 1
  // for custom reports, 2 for unique titles.
  VSDBReports list(Dir().c_str(), 1, 0);
  EXPECT_EQ(list.bOpen, 0);
  EXPECT_FALSE(vtest::Exists(Dir() + "reports.dat"));
  EXPECT_EQ(list.lGetNumReports(), 0);
  EXPECT_EQ(list.bIsValidReport("a"), 0);
  EXPECT_NE(list.AddReport("a", "A", 1), 0);
  VSDBArchive archive(Dir().c_str(), 1);
  EXPECT_EQ(archive.bOpen, 0);
  // Filled beforehand so that the buffers hold valid text whatever the call does with them.
  char name[100] = "x", date[20] = "y", title[300] = "z";
  int type = 7;
  EXPECT_EQ(archive.bGetFirst(name, date, title, type), 1);
  EXPECT_FALSE(vtest::Exists(Dir() + "archive.dat"));
  // The read-only objects above are still alive here, and they must not keep the first writer from
  // making the file.
  VSDBReports writer(Dir().c_str(), 0, 0);
  EXPECT_EQ(writer.bOpen, 1);
  EXPECT_TRUE(vtest::Exists(Dir() + "reports.dat"));
}

TEST_F(ListsTest, ReportsEmptyList) {
  VSDBReports list(Dir().c_str(), 0, 0);
  ASSERT_EQ(list.bOpen, 1);
  EXPECT_TRUE(vtest::Exists(Dir() + "reports.dat"));
  // Junk values, so the checks below prove that bGetFirst clears its outputs when there is no
  // entry.
  char name[100] = "x", title[300] = "y";
  int type = 7;
  EXPECT_EQ(list.bGetFirst(name, title, type), 1);
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(title, "");
  EXPECT_EQ(type, 0);
  EXPECT_EQ(list.lGetNumReports(), 0);
}

TEST_F(ListsTest, ReportsAddLookUpAndDelete) {
  VSDBReports list(Dir().c_str(), 0, 0);
  ASSERT_EQ(list.bOpen, 1);
  EXPECT_EQ(list.AddReport("www", "Main site", 1), 0);
  // The name alone is the key: another title and type do not help, and the first entry stays as it
  // was, as the title read back below shows.
  EXPECT_EQ(list.AddReport("www", "Other title", 2), ISAM_DUPLICATE_KEY);
  EXPECT_EQ(list.AddReport("cache", "Proxy", 2), 0);
  EXPECT_EQ(list.lGetNumReports(), 2);

  char title[300] = "junk";
  EXPECT_TRUE(list.bGetReport("www", title));
  EXPECT_STREQ(title, "Main site");
  EXPECT_FALSE(list.bGetReport("nope", title));
  EXPECT_STREQ(title, "");
  EXPECT_EQ(list.iGetReportType("cache"), 2);
  // An unknown name gives type 0, not an error code.
  EXPECT_EQ(list.iGetReportType("nope"), 0);
  EXPECT_TRUE(list.bIsValidReport("www"));
  EXPECT_FALSE(list.bIsValidReport("WWW"));
  EXPECT_FALSE(list.bIsValidReport("ww"));

  EXPECT_EQ(list.DeleteReport("nope"), ISAM_NO_RECORD);
  EXPECT_EQ(list.lGetNumReports(), 2);
  EXPECT_EQ(list.DeleteReport("www"), 0);
  EXPECT_FALSE(list.bIsValidReport("www"));
  EXPECT_EQ(list.lGetNumReports(), 1);
}

TEST_F(ListsTest, ReportsComeInTitleOrderIgnoringCase) {
  {
    // The inner block ends the writer's life before the list is opened again, so the entries are
    // read back from the file.
    VSDBReports list(Dir().c_str(), 0, 0);
    ASSERT_EQ(list.AddReport("b", "beta", 1), 0);
    ASSERT_EQ(list.AddReport("a1", "Alpha", 101), 0);
    ASSERT_EQ(list.AddReport("a2", "ALPHA", 3), 0);
  }
  VSDBReports list(Dir().c_str(), 1, 0);  // and read back read-only
  ASSERT_EQ(list.bOpen, 1);
  std::vector<Entry> got = Walk(list);
  ASSERT_EQ(got.size(), 3u);
  // Alpha and ALPHA are equal when case is ignored, and the tie comes out as a1 before a2. With a
  // plain byte order ALPHA would come first.
  EXPECT_EQ(got[0].title, "Alpha");
  EXPECT_EQ(got[0].name, "a1");
  EXPECT_EQ(got[0].type, 101);
  EXPECT_EQ(got[1].title, "ALPHA");
  EXPECT_EQ(got[2].title, "beta");
  char name[100] = "x", title[300] = "y";
  int type = 5;
  // Walk has already reached the end. One more call must report the end again and clear the
  // outputs, not start over.
  EXPECT_EQ(list.bGetNext(name, title, type), 1);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(type, 0);
  EXPECT_NE(list.AddReport("c", "gamma", 1), 0);  // read-only
}

TEST_F(ListsTest, ReportsTextLimits) {
  VSDBReports list(Dir().c_str(), 0, 0);
  // One text at the limit and one just past it: 99 characters and a null fill a 100-byte name
  // buffer, and 100 characters do not fit.
  std::string name99(99, 'n'), name100(100, 'n');
  std::string title299(299, 't'), title300(300, 't');
  EXPECT_EQ(list.AddReport(name99.c_str(), title299.c_str(), 1), 0);
  EXPECT_NE(list.AddReport(name100.c_str(), "t", 1), 0);
  EXPECT_NE(list.AddReport("other", title300.c_str(), 1), 0);
  EXPECT_EQ(list.lGetNumReports(), 1);
  EXPECT_TRUE(list.bIsValidReport(name99.c_str()));
  // The first 99 characters of this name equal the stored one, so a lookup that cut long names
  // would wrongly find it.
  EXPECT_FALSE(list.bIsValidReport(name100.c_str()));
  char title[300];
  ASSERT_TRUE(list.bGetReport(name99.c_str(), title));
  EXPECT_EQ(std::string(title), title299);
}

TEST_F(ListsTest, CustomListIsAFileOfItsOwnAndKind2HasUniqueTitles) {
  VSDBReports main(Dir().c_str(), 0, 0);
  VSDBReports custom(Dir().c_str(), 0, 1);
  ASSERT_EQ(custom.bOpen, 1);
  EXPECT_TRUE(vtest::Exists(Dir() + "custom.dat"));
  EXPECT_EQ(custom.AddReport("c1", "Same", 1), 0);
  EXPECT_EQ(custom.AddReport("c2", "same", 1), 0);  // titles may repeat
  // Both lists are open for writing in one directory, and entries added to one must not show up in
  // the other.
  EXPECT_EQ(main.lGetNumReports(), 0);
  EXPECT_EQ(custom.lGetNumReports(), 2);
  main.Close();

  VSDBReports unique(Dir().c_str(), 0, 2);
  ASSERT_EQ(unique.bOpen, 1);
  EXPECT_EQ(unique.AddReport("a", "Weekly", 1), 0);
  // The name is new, so the clash comes from the title, compared without case. The code returned
  // is the same as for a repeated name.
  EXPECT_EQ(unique.AddReport("b", "WEEKLY", 1), ISAM_DUPLICATE_KEY);
  EXPECT_EQ(unique.lGetNumReports(), 1);
}

TEST_F(ListsTest, ListThatCannotOpenAnswersAsEmpty) {
  // The directory does not exist, so even a writer, which would normally make a missing list,
  // cannot open one.
  std::string missing = Dir() + "no/such/dir/";
  VSDBReports list(missing.c_str(), 0, 0);
  EXPECT_EQ(list.bOpen, 0);
  char name[100], title[300] = "x";
  int type = 3;
  EXPECT_NE(list.AddReport("a", "b", 1), 0);
  EXPECT_FALSE(list.bIsValidReport("a"));
  EXPECT_FALSE(list.bGetReport("a", title));
  EXPECT_STREQ(title, "");
  EXPECT_EQ(list.iGetReportType("a"), 0);
  EXPECT_NE(list.DeleteReport("a"), 0);
  EXPECT_EQ(list.lGetNumReports(), 0);
  EXPECT_EQ(list.bGetFirst(name, title, type), 1);
  EXPECT_EQ(type, 0);
  // Closing a list that never opened counts as success, so callers need not check bOpen first.
  EXPECT_EQ(list.Close(), 0);

  VSDBArchive archive(missing.c_str(), 1);
  EXPECT_EQ(archive.bOpen, 0);
  char date[20];
  EXPECT_NE(archive.AddReport("a", "2000", "t", 0), 0);
  EXPECT_EQ(archive.bGetFirst(name, date, title, type), 1);
  EXPECT_EQ(archive.lGetNumReports(), 0);
}

TEST_F(ListsTest, ReIndexKeepsEntries) {
  VSDBReports list(Dir().c_str(), 0, 0);
  ASSERT_EQ(list.AddReport("a", "A", 1), 0);
  // ReIndex has to leave the list open and usable, because the same object is queried next without
  // being opened again.
  list.ReIndex();
  ASSERT_EQ(list.bOpen, 1);
  EXPECT_TRUE(list.bIsValidReport("a"));
  VSDBArchive archive(Dir().c_str(), 0);
  ASSERT_EQ(archive.AddReport("a", "2001-01", "T", 0), 0);
  archive.ReIndex();
  ASSERT_EQ(archive.bOpen, 1);
  EXPECT_TRUE(archive.bIsValidReport("a"));
}

// ---- archive list -----------------------------------------------------------

TEST_F(ListsTest, ArchiveSuffixesRepeatedTitlesOfOneDate) {
  VSDBArchive list(Dir().c_str(), 0);
  ASSERT_EQ(list.bOpen, 1);
  EXPECT_TRUE(vtest::Exists(Dir() + "archive.dat"));
  EXPECT_EQ(list.AddReport("n1", "2000-01-31", "Weekly", 0), 0);
  // Matches n1's title when case is ignored, so it gets a suffix but keeps its own spelling:
  // "weekly (2)". For n3 both "Weekly" and that title are taken, which leads to "Weekly (3)".
  EXPECT_EQ(list.AddReport("n2", "2000-01-31", "weekly", 0), 0);
  EXPECT_EQ(list.AddReport("n3", "2000-01-31", "Weekly", 0), 0);
  EXPECT_EQ(list.AddReport("n4", "2000-02-07", "Weekly", 0), 0);  // other date: no suffix
  char date[20], title[300];
  ASSERT_TRUE(list.bGetReport("n2", date, title));
  EXPECT_STREQ(title, "weekly (2)");
  EXPECT_STREQ(date, "2000-01-31");
  ASSERT_TRUE(list.bGetReport("n3", date, title));
  EXPECT_STREQ(title, "Weekly (3)");
  ASSERT_TRUE(list.bGetReport("n4", date, title));
  EXPECT_STREQ(title, "Weekly");
  EXPECT_FALSE(list.bGetReport("n9", date, title));
  EXPECT_STREQ(date, "");
  EXPECT_STREQ(title, "");
  // Only titles get a suffix. A repeated name is refused, even with a new date and title.
  EXPECT_EQ(list.AddReport("n1", "1999", "Other", 0), ISAM_DUPLICATE_KEY);
  EXPECT_EQ(list.lGetNumReports(), 4);
}

TEST_F(ListsTest, ArchiveType1KeepsTheTitleAndRefusesARepeat) {
  VSDBArchive list(Dir().c_str(), 0);
  EXPECT_EQ(list.AddReport("h1", "2000-01-31", "Weekly", 1), 0);
  // With type 1 a repeated title on the same date is an error, where type 0 would have stored it
  // as "WEEKLY (2)".
  EXPECT_EQ(list.AddReport("h2", "2000-01-31", "WEEKLY", 1), ISAM_DUPLICATE_KEY);
  EXPECT_EQ(list.iGetReportType("h1"), 1);
  // The refused entry left nothing behind. Entries are also added with type 0, so this value alone
  // does not prove a name absent; the count below does.
  EXPECT_EQ(list.iGetReportType("h2"), 0);
  EXPECT_TRUE(list.bDupeTitle("2000-01-31", "weekly"));
  EXPECT_FALSE(list.bDupeTitle("2000-02-01", "weekly"));
  EXPECT_EQ(list.lGetNumReports(), 1);
}

TEST_F(ListsTest, ArchiveNewestDateFirstThenTitles) {
  VSDBArchive list(Dir().c_str(), 0);
  ASSERT_EQ(list.AddReport("a", "1999-12-01", "Zulu", 0), 0);
  ASSERT_EQ(list.AddReport("b", "2000-03-01", "beta", 0), 0);
  // Has another type than its neighbours, to show that type plays no part in the order: it still
  // sorts by title within its date.
  ASSERT_EQ(list.AddReport("c", "2000-03-01", "Alpha", 1), 0);
  ASSERT_EQ(list.AddReport("d", "2000-01-15", "Mid", 0), 0);
  std::vector<std::string> want = {"2000-03-01 Alpha", "2000-03-01 beta", "2000-01-15 Mid", "1999-12-01 Zulu"};
  EXPECT_EQ(Titles(list), want);
}

TEST_F(ListsTest, ArchiveTextLimits) {
  VSDBArchive list(Dir().c_str(), 0);
  std::string title299(299, 't');
  EXPECT_NE(list.AddReport(std::string(100, 'n').c_str(), "d", "t", 0), 0);
  // Dates have the tightest limit, 19 characters and a null in 20 bytes. The entry added below
  // uses exactly 19.
  EXPECT_NE(list.AddReport("n", std::string(20, 'd').c_str(), "t", 0), 0);
  EXPECT_NE(list.AddReport("n", "d", std::string(300, 't').c_str(), 0), 0);
  EXPECT_EQ(list.AddReport("n1", std::string(19, 'd').c_str(), title299.c_str(), 0), 0);
  // A repeat that cannot take a suffix within 299 characters fails.
  EXPECT_NE(list.AddReport("n2", std::string(19, 'd').c_str(), title299.c_str(), 0), 0);
  EXPECT_EQ(list.lGetNumReports(), 1);
}

// ---- a list held for writing by another process ---------------------------------

struct HeldCase {
  // Also becomes part of the test name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* label;
  const char* file;  // base name in the directory
  // Opens the list in this process; returns its open flag and, when open,
  // the number of entries.
  std::pair<int, long> (*open)(const std::string& dir, int readOnly);
};

// GoogleTest finds this function by its name and uses it to show the parameter, instead of dumping
// the bytes of the struct.
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.label; }

// HeldCase holds a plain function pointer with no room for a kind, so the kind is fixed at compile
// time and each instance has the same signature.
template <int Kind>
std::pair<int, long> OpenReports(const std::string& dir, int readOnly) {
  // The list lives just for this call. The result is built before it is destroyed, so the caller
  // holds plain numbers and no open list.
  VSDBReports l(dir.c_str(), readOnly, Kind);
  return {l.bOpen, l.lGetNumReports()};
}
std::pair<int, long> OpenArchive(const std::string& dir, int readOnly) {
  VSDBArchive l(dir.c_str(), readOnly);
  return {l.bOpen, l.lGetNumReports()};
}

// Has no SetUp of its own, because the child and the test process each call INTISAM for
// themselves, the latter only once the child is ready or gone.
class ListHeldElsewhere : public ::testing::TestWithParam<HeldCase> {};

TEST_P(ListHeldElsewhere, SecondWriterFailsAndTheListStaysIntact) {
  const HeldCase& c = GetParam();
  vtest::TempDir tmp;
  std::string dir = tmp.path() + "/";
  // The value returned here is what Wait reports: 1 when INTISAM fails, 2 when the list cannot be
  // opened or filled, 0 when all went well.
  vtest::ChildProcess holder([&](vtest::ChildProcess& self) {
    if (INTISAM(10, 97, 32) != 0) return 1;
    std::string kind = c.file;
    if (kind == "archive") {
      VSDBArchive l(dir.c_str(), 0);
      if (!l.bOpen || l.AddReport("a", "2000", "A", 0) || l.AddReport("b", "2000", "B", 0)) return 2;
      self.Ready();
      // Waits inside the scope of the list, which keeps it open for writing while the other
      // process tries its own opens.
      self.WaitForRelease();
    } else {
      VSDBReports l(dir.c_str(), 0, kind == "custom" ? 1 : 0);
      if (!l.bOpen || l.AddReport("a", "A", 1) || l.AddReport("b", "B", 2)) return 2;
      self.Ready();
      self.WaitForRelease();
    }
    CLISAM();
    return 0;
  });
  // Without this wait the test could open the list before the child does and become the first
  // writer itself.
  ASSERT_TRUE(holder.WaitReady());
  ASSERT_EQ(INTISAM(10, 97, 32), 0);
  std::pair<int, long> second = c.open(dir, 0);
  EXPECT_EQ(second.first, 0) << c.label;
  EXPECT_EQ(c.open(dir, 1).first, 1) << c.label;  // readers do not wait for the writer
  EXPECT_TRUE(vtest::Exists(dir + c.file + ".dat")) << c.label;
  // The holder must have closed the list and ended before the open below, which expects to succeed
  // as a writer.
  EXPECT_EQ(holder.Wait(), 0);

  std::pair<int, long> after = c.open(dir, 0);
  EXPECT_EQ(after.first, 1) << c.label;
  // Both of the holder's entries are there, so neither the refused writer nor the reader harmed
  // the list.
  EXPECT_EQ(after.second, 2) << c.label;
  CLISAM();
}

// A writer that died with the list open leaves it marked as not closed: the
// next open rebuilds it and keeps every entry that was written out.
TEST_P(ListHeldElsewhere, ListOfADeadWriterIsRepairedWithItsEntries) {
  const HeldCase& c = GetParam();
  vtest::TempDir tmp;
  std::string dir = tmp.path() + "/";
  vtest::ChildProcess writer([&](vtest::ChildProcess&) {
    if (INTISAM(10, 97, 32) != 0) return 1;
    std::string kind = c.file;
    if (kind == "archive") {
      {
        // This first list is closed at the end of the block, so both entries are written out
        // before the second open that is never closed.
        VSDBArchive l(dir.c_str(), 0);
        if (!l.bOpen || l.AddReport("a", "2000", "A", 0) || l.AddReport("b", "2000", "B", 0)) return 2;
      }
      new VSDBArchive(dir.c_str(), 0);  // open again, and die with it open
    } else {
      {
        VSDBReports l(dir.c_str(), 0, kind == "custom" ? 1 : 0);
        if (!l.bOpen || l.AddReport("a", "A", 1) || l.AddReport("b", "B", 2)) return 2;
      }
      // Never deleted, so no destructor closes the list, and the child returns without calling
      // CLISAM.
      new VSDBReports(dir.c_str(), 0, kind == "custom" ? 1 : 0);
    }
    return 0;
  });
  // The writer must be gone before the list is opened here; otherwise this would test a held list,
  // not an abandoned one.
  ASSERT_EQ(writer.Wait(), 0);
  ASSERT_EQ(INTISAM(10, 97, 32), 0);
  std::pair<int, long> after = c.open(dir, 0);
  EXPECT_EQ(after.first, 1) << c.label;
  EXPECT_EQ(after.second, 2) << c.label;
  CLISAM();
}

// Runs both tests above for each kind of list. The lambda turns the label into the last part of
// the test name, where a bare index would stand otherwise.
INSTANTIATE_TEST_SUITE_P(Lists, ListHeldElsewhere,
                         ::testing::Values(HeldCase{"reports", "reports", OpenReports<0>},
                                           HeldCase{"custom", "custom", OpenReports<1>},
                                           HeldCase{"archive", "archive", OpenArchive}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
