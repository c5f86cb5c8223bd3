// What only a web report's frame pages do; the rest is in
// kindframes_test.cpp, run over every kind.
#include "web/options/webframes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "install/archive.h"
#include "install/domains.h"
#include "install/reports.h"
#include "support/framestest.h"
#include "web/options/websettings.h"

namespace {

// Writes the top frame and the page without frames for a web report that has no data, then reads
// the files back and checks what they offer. The fixture base supplies the settings, options and
// output directory.
class WebFramesTest : public vtest::FramesTest<WebReportOptions> {
 protected:
  WebFramesTest() : FramesTest("webframes") {}
};

}  // namespace

TEST_F(WebFramesTest, AReportWithoutDataOffersTheExecutiveSummaryAlone) {
  // All summaries are switched on, and an ad and a custom report are added, so the settings cannot
  // be why ad.html and sales.html stay out of the top frame.
  settings_.ReportMask.AllOn();
  udtAd* ad = AppendEntry(settings_.ads);
  std::snprintf(ad->name, sizeof ad->name, "Banner");
  VSDBCategoryResult periods(Out("cats").c_str(), 3);
  ASSERT_EQ(periods.Add("Full"), 0);
  VSDBReports custom(dir_.dir().c_str(), 0, 1);
  ASSERT_EQ(custom.AddReport("sales", "Sales", 1), 0);
  VSDBArchive archive(dir_.dir().c_str(), 0);
  ASSERT_EQ(archive.AddReport("shop-1", "2001-01-31", "January", 1), 0);

  EXPECT_EQ(CreateWebReportTopHTML(Out("top.html").c_str(), &options_, &settings_, &periods, &custom, &archive, 1), 1);
  std::string top = dir_.read("top.html");
  EXPECT_NE(top.find("<OPTION VALUE=\"executive.html\" SELECTED>Executive Summary\n"), std::string::npos);
  EXPECT_EQ(top.find("ad.html"), std::string::npos);
  EXPECT_EQ(top.find("sales.html"), std::string::npos);
  EXPECT_EQ(top.find("-archive-"), std::string::npos);  // every copy is of type 1
  EXPECT_NE(top.find("    var bUpdate = 1;\n"), std::string::npos);
  EXPECT_NE(top.find("<OPTION VALUE=\"Full\" SELECTED>All Dates\n</SELECT>"), std::string::npos);

  EXPECT_EQ(CreateWebNoFramesHTML(Out("full.html").c_str(), "Full", &options_, &settings_, &periods, &custom, nullptr),
            1);
  std::string full = dir_.read("full.html");
  // The list closing straight after this entry shows that nothing else is offered.
  EXPECT_NE(full.find("<LI><A HREF=\"executive.html\">Executive Summary</A>\n        </UL>"), std::string::npos);

  // Without a period set at all, the same.
  EXPECT_EQ(CreateWebNoFramesHTML(Out("none.html").c_str(), "Full", &options_, &settings_, nullptr, nullptr, nullptr),
            1);
  // Null period and custom sets are accepted, and the page comes out byte for byte the same as
  // with filled ones.
  EXPECT_EQ(dir_.read("none.html"), full);
}
