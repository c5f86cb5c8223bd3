#include "proxy/proxyframes.h"

#include <gtest/gtest.h>

#include <string>

#include "install/archive.h"
#include "install/domains.h"
#include "install/reports.h"
#include "proxy/proxysettings.h"
#include "support/framestest.h"

namespace {

class ProxyFramesTest : public vtest::FramesTest<ProxyReportOptions> {
 protected:
  ProxyFramesTest() : FramesTest("proxyframes") {}
};

}  // namespace

TEST_F(ProxyFramesTest, PagesOfAReportWithDataMatchTheGoldenFiles) {
  // Every switch on, one department: the whole menu in its order.
  settings_.ReportMask.AllOn();
  AppendEntry(settings_.depart);

  VSDBCategoryResult periods(Out("cats").c_str(), 3);
  for (const char* p : {"200103", "200104", "Full"}) ASSERT_EQ(periods.Add(p), 0) << p;
  VSDBReports custom(dir_.dir().c_str(), 0, 1);
  ASSERT_EQ(custom.AddReport("staff", "Staff & <Guests>", 2), 0);
  VSDBArchive archive(dir_.dir().c_str(), 0);
  ASSERT_EQ(archive.AddReport("shop-1", "2001-01-31", "January", 1), 0);
  ASSERT_EQ(archive.AddReport("shop-2", "2001-02-28", "February", 2), 0);

  EXPECT_EQ(CreateProxyIndexHTML(Out("index.html").c_str(), &options_, &settings_, &periods, 0), 1);
  EXPECT_EQ(CreateProxyReportTopHTML(Out("rpttop.out").c_str(), &options_, &settings_, &periods, &custom, &archive, 0),
            1);
  EXPECT_EQ(CreateProxyNoFramesMonthHTML(Out("noframes.html").c_str(), &options_, &settings_, &periods), 1);
  EXPECT_EQ(
      CreateProxyNoFramesHTML(Out("period.html").c_str(), "200104", &options_, &settings_, &periods, &custom, &archive),
      1);

  ExpectGolden("index.html", "index.html");
  ExpectGolden("rpttop.out", "rpttop.html");
  ExpectGolden("noframes.html", "noframes.html");
  ExpectGolden("period.html", "noframes-200104.html");
}

TEST_F(ProxyFramesTest, MenuFollowsTheSwitchesAndTheData) {
  VSDBCategoryResult withData(Out("cats").c_str(), 3);
  for (const char* p : {"200103", "Full"}) ASSERT_EQ(withData.Add(p), 0) << p;
  VSDBCategoryResult onlyFull(Out("full").c_str(), 3);
  ASSERT_EQ(onlyFull.Add("Full"), 0);
  VSDBArchive typeOne(dir_.dir().c_str(), 0);
  ASSERT_EQ(typeOne.AddReport("shop-1", "2001-01-31", "January", 1), 0);

  auto menu = [&](VSDBCategoryResult* periods) {
    EXPECT_EQ(CreateProxyReportTopHTML(Out("top.html").c_str(), &options_, &settings_, periods, nullptr, &typeOne, 1),
              1);
    return vtest::OfferedPages(dir_.read("top.html"));
  };
  settings_.ReportMask.Exit = settings_.ReportMask.Entry = settings_.ReportMask.Site = 1;
  settings_.ReportMask.Department = 1;  // no departments: not offered
  EXPECT_EQ(menu(&withData), "ending.html executive.html site.html starting.html ");
  EXPECT_EQ(menu(&onlyFull), "executive.html ");
  EXPECT_EQ(menu(nullptr), "executive.html ");
  AppendEntry(settings_.depart);
  EXPECT_EQ(menu(&withData), "depart.html ending.html executive.html site.html starting.html ");
  EXPECT_NE(dir_.read("top.html").find("    var bUpdate = 1;\n"), std::string::npos);
}

TEST_F(ProxyFramesTest, BodyFrameWhileUpdating) {
  EXPECT_EQ(CreateProxyIndexHTML(Out("index.html").c_str(), &options_, &settings_, nullptr, 1), 1);
  std::string page = dir_.read("index.html");
  EXPECT_NE(page.find("SRC=\"/cgi-bin/vs/shop/vscgi.cgi?base=status\" NAME=\"rptBody\">\n"), std::string::npos);
  EXPECT_EQ(page.find("Full/executive.html"), std::string::npos);
}

TEST_F(ProxyFramesTest, TemplateWithoutPeriodsAndWithIndentedMarker) {
  dir_.write("rpttop.html", "<SELECT>\n #REPORTS#\n#REPORTS#\n</SELECT>\n");
  EXPECT_EQ(CreateProxyReportTopHTML(Out("top.html").c_str(), &options_, &settings_, nullptr, nullptr, nullptr, 0), 1);
  EXPECT_EQ(dir_.read("top.html"),
            "<SELECT>\n #REPORTS#\n"
            "                        <OPTION VALUE=\"executive.html\" SELECTED>Executive Summary\n</SELECT>\n");
}
