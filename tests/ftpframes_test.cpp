/*
 * Writes the index, menu and no-frames pages of an FTP report into a test directory and checks
 * them in two ways: whole pages against golden files, and the menu as a list of page names.
 * Period, custom report and archive lists are filled before a writer is called, because the pages
 * are built from them. Each test gets a fresh fixture, so switches set in one do not reach the
 * other.
 */
#include "ftp/ftpframes.h"

#include <gtest/gtest.h>

#include <string>

#include "ftp/ftpsettings.h"
#include "install/archive.h"
#include "install/domains.h"
#include "install/reports.h"
#include "support/framestest.h"

namespace {

class FTPFramesTest : public vtest::FramesTest<FTPReportOptions> {
 protected:
  FTPFramesTest() : FramesTest("ftpframes") {}

  // The page names the top frame offers, in order.
  std::string Menu(VSDBCategoryResult* periods, VSDBArchive* archive) {
    // The custom report list may be null. In the list returned, each page name is followed by a
    // space, which is why the expected strings end in one.
    EXPECT_EQ(CreateFTPReportTopHTML(Out("top.html").c_str(), &options_, &settings_, periods, nullptr, archive, 0), 1);
    return vtest::OfferedPages(dir_.read("top.html"));
  }
};

}  // namespace

TEST_F(FTPFramesTest, PagesOfAReportWithDataMatchTheGoldenFiles) {
  settings_.ReportMask.AllOn();
  // One month and the full period together make up a report with data.
  VSDBCategoryResult periods(Out("cats").c_str(), 3);
  for (const char* p : {"200103", "Full"}) ASSERT_EQ(periods.Add(p), 0) << p;
  VSDBReports custom(dir_.dir().c_str(), 0, 1);
  ASSERT_EQ(custom.AddReport("mirrors", "Mirror <sites>", 3), 0);
  VSDBArchive archive(dir_.dir().c_str(), 0);
  ASSERT_EQ(archive.AddReport("shop-2", "2001-02-28", "February", 3), 0);

  EXPECT_EQ(CreateFTPIndexHTML(Out("index.html").c_str(), &options_, &settings_, &periods, 1), 1);
  EXPECT_EQ(CreateFTPReportTopHTML(Out("rpttop.out").c_str(), &options_, &settings_, &periods, &custom, &archive, 0),
            1);
  EXPECT_EQ(CreateFTPNoFramesMonthHTML(Out("noframes.html").c_str(), &options_, &settings_, &periods), 1);
  EXPECT_EQ(
      CreateFTPNoFramesHTML(Out("period.html").c_str(), "Full", &options_, &settings_, &periods, &custom, &archive), 1);

  ExpectGolden("index.html", "index-updating.html");
  ExpectGolden("rpttop.out", "rpttop.html");
  ExpectGolden("noframes.html", "noframes.html");
  ExpectGolden("period.html", "noframes-Full.html");
}

TEST_F(FTPFramesTest, MenuFollowsTheSwitchesAndTheData) {
  VSDBCategoryResult withData(Out("cats").c_str(), 3);
  for (const char* p : {"200103", "Full"}) ASSERT_EQ(withData.Add(p), 0) << p;
  VSDBCategoryResult onlyFull(Out("full").c_str(), 3);
  ASSERT_EQ(onlyFull.Add("Full"), 0);
  VSDBArchive archive(dir_.dir().c_str(), 0);
  ASSERT_EQ(archive.AddReport("shop-1", "2001-01-31", "January", 1), 0);

  // Only four switches are set, yet executive.html is expected as well: it does not depend on
  // them.
  settings_.ReportMask.File = settings_.ReportMask.FileDelivery = settings_.ReportMask.ServerPerformance = 1;
  settings_.ReportMask.Session = 1;
  EXPECT_EQ(Menu(&withData, &archive), "executive.html file.html filedeliv.html serverperf.html session.html ");
  // With no period but Full, the switched pages disappear although their switches are still on.
  EXPECT_EQ(Menu(&onlyFull, &archive), "executive.html ");
  ASSERT_EQ(archive.AddReport("shop-2", "2001-02-28", "February", 3), 0);
  EXPECT_EQ(Menu(&onlyFull, &archive), "executive.html -archive- ");
}
