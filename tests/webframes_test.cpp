#include "web/options/webframes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "install/archive.h"
#include "install/config.h"
#include "install/domains.h"
#include "install/reports.h"
#include "install/vsr.h"
#include "options/pages.h"
#include "support/framestest.h"
#include "util/dates.h"
#include "web/options/websettings.h"

namespace {

class WebFramesTest : public vtest::FramesTest<WebReportOptions> {
 protected:
  WebFramesTest() : FramesTest("webframes") {}
};

}  // namespace

TEST_F(WebFramesTest, PagesOfAReportWithDataMatchTheGoldenFiles) {
  // Switches on: Ad (but no ads: not offered), Department (with one
  // department), Browser, Page, Traffic, Visit.
  WebReportMask& m = settings_.ReportMask;
  m.Ad = m.Department = m.Browser = m.Page = m.Traffic = m.Visit = 1;
  AppendEntry(settings_.depart);

  VSDBCategoryResult periods(Out("cats").c_str(), 3);
  for (const char* p : {"200103", "200104", "Full"}) ASSERT_EQ(periods.Add(p), 0) << p;
  VSDBReports custom(dir_.dir().c_str(), 0, 1);
  ASSERT_EQ(custom.AddReport("sales", "Sales & <Returns>", 1), 0);
  ASSERT_EQ(custom.AddReport("big spenders", "Big Spenders", 1), 0);
  VSDBArchive archive(dir_.dir().c_str(), 0);
  ASSERT_EQ(archive.AddReport("shop-1", "2001-01-31", "January", 1), 0);
  ASSERT_EQ(archive.AddReport("shop-2", "2001-02-28", "February", 2), 0);

  EXPECT_EQ(CreateWebIndexHTML(Out("index.html").c_str(), &options_, &settings_, &periods, 0), 1);
  EXPECT_EQ(CreateWebReportTopHTML(Out("rpttop.out").c_str(), &options_, &settings_, &periods, &custom, &archive, 0),
            1);
  EXPECT_EQ(CreateWebNoFramesMonthHTML(Out("noframes.html").c_str(), &options_, &settings_, &periods), 1);
  EXPECT_EQ(
      CreateWebNoFramesHTML(Out("period.html").c_str(), "200103", &options_, &settings_, &periods, &custom, &archive),
      1);

  ExpectGolden("index.html", "index.html");
  ExpectGolden("rpttop.out", "rpttop.html");
  ExpectGolden("noframes.html", "noframes.html");
  ExpectGolden("period.html", "noframes-200103.html");
}

TEST_F(WebFramesTest, AReportWithoutDataOffersTheExecutiveSummaryAlone) {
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
  EXPECT_NE(full.find("<LI><A HREF=\"executive.html\">Executive Summary</A>\n        </UL>"), std::string::npos);

  // Without a period set at all, the same.
  EXPECT_EQ(CreateWebNoFramesHTML(Out("none.html").c_str(), "Full", &options_, &settings_, nullptr, nullptr, nullptr),
            1);
  EXPECT_EQ(dir_.read("none.html"), full);
}

TEST_F(WebFramesTest, BodyFrameWhileUpdating) {
  EXPECT_EQ(CreateWebIndexHTML(Out("index.html").c_str(), &options_, &settings_, nullptr, 1), 1);
  std::string page = dir_.read("index.html");
  EXPECT_NE(page.find("SRC=\"/cgi-bin/vs/shop/vscgi.cgi?base=status\" NAME=\"rptBody\">\n"), std::string::npos);
  EXPECT_EQ(page.find("Full/executive.html"), std::string::npos);
  // A period set without "Full" still lists "Full" first, and only once.
  VSDBCategoryResult periods(Out("cats").c_str(), 3);
  ASSERT_EQ(periods.Add("200104"), 0);
  EXPECT_EQ(CreateWebNoFramesMonthHTML(Out("months.html").c_str(), &options_, &settings_, &periods), 1);
  std::string months = dir_.read("months.html");
  EXPECT_NE(months.find("<LI><A HREF=\"Full/noframes.html\">All Dates</A>\n"
                        "            <LI><A HREF=\"200104/noframes.html\">April 2001</A>\n"),
            std::string::npos);
}

TEST_F(WebFramesTest, TemplateMarkers) {
  struct Case {
    const char* name;
    const char* templ;
    const char* page;
  } cases[] = {
      {"marker with text after it is replaced whole", "a\n#CONFIG# and more\nb\n",
       "a\n    var sExt = \"cgi\";\n    var sHTMLUrl = \"/reports/shop/\";\n"
       "    var sCGIUrl = \"/cgi-bin/vs/shop/\";\n    var bUpdate = 0;\nb\n"},
      {"marker after other text is copied", "  #REPORTS#\nx#PERIODS#\n", "  #REPORTS#\nx#PERIODS#\n"},
      {"unhandled markers are dropped", "a\n#ORDER#\n#FOOTER# x\n#lower#\n#\n##\nb\n", "a\n#lower#\n#\n##\nb\n"},
      {"last line without a line end is kept", "a\n</HTML>", "a\n</HTML>\n"},
      {"CR LF template lines keep their CR", "a\r\n#PERIODS#\r\n",
       "a\r\n                        <OPTION VALUE=\"Full\" SELECTED>All Dates\n"},
      {"empty template", "", ""},
  };
  for (const Case& c : cases) {
    dir_.write("rpttop.html", c.templ);
    EXPECT_EQ(CreateWebReportTopHTML(Out("top.html").c_str(), &options_, &settings_, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(dir_.read("top.html"), c.page) << c.name;
  }
}

TEST_F(WebFramesTest, ConfiguredTextsCannotBreakOutOfThePage) {
  std::snprintf(options_.CGIExt, sizeof options_.CGIExt, "x\";a()//");
  std::snprintf(settings_.Paths.HTMLURL, sizeof settings_.Paths.HTMLURL, "/r/</SCRIPT>");
  dir_.write("rpttop.html", "#CONFIG#\n");
  EXPECT_EQ(CreateWebReportTopHTML(Out("top.html").c_str(), &options_, &settings_, nullptr, nullptr, nullptr, 0), 1);
  std::string top = dir_.read("top.html");
  EXPECT_EQ(top.find("\";a()"), std::string::npos);
  EXPECT_EQ(top.find("</SCRIPT>"), std::string::npos);

  std::snprintf(settings_.Organization, sizeof settings_.Organization, "</TITLE><SCRIPT>x()</SCRIPT>");
  EXPECT_EQ(CreateWebIndexHTML(Out("index.html").c_str(), &options_, &settings_, nullptr, 0), 1);
  std::string index = dir_.read("index.html");
  EXPECT_EQ(index.find("<SCRIPT>x()"), std::string::npos);
  EXPECT_NE(index.find("<TITLE>Report: &lt;/TITLE&gt;&lt;SCRIPT&gt;x()&lt;/SCRIPT&gt;</TITLE>"), std::string::npos);
}

TEST_F(WebFramesTest, MissingTemplateOrUnwritableFileWritesNothing) {
  std::remove(dir_.file("rpttop.html").c_str());
  dir_.write("top.html", "old page");
  EXPECT_EQ(CreateWebReportTopHTML(Out("top.html").c_str(), &options_, &settings_, nullptr, nullptr, nullptr, 0), 1);
  EXPECT_EQ(dir_.read("top.html"), "old page");
  EXPECT_EQ(CreateWebIndexHTML(Out("missing/index.html").c_str(), &options_, &settings_, nullptr, 0), 0);
  EXPECT_FALSE(dir_.exists("missing/index.html"));
}
