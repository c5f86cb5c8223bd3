// The pages of site-wide reports from a fixed tally: goldens of one page of
// each shape (ranked by report, ranked by name, day of week, time of day) in
// HTML, RTF and CSV, and tables of what the shapes promise: paging links,
// rank and graph numbering, shading, megabyte carries, empty periods and the
// escaping of outside texts.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "runs/progresspage.h"
#include "sitewide/sitepages.h"
#include "sitewide/siteresult.h"
#include "sitewide/sitesettings.h"
#include "sitewide/reportspecs.h"
#include "support/capture.h"
#include "support/framestest.h"
#include "support/sitepagestest.h"
#include "support/tempdir.h"
#include "util/helpers.h"

namespace {

using vtest::SitePagesTest;

// Occurrences of a text.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search goes on behind each match, so overlapping matches count once. The text looked for
  // must not be empty: the position would then never move on and the loop would not end.
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// Each HTML call writes a page, its graph page and its CSV file from the same tally, so they are
// compared together. The RTF and export calls write a single file to PagePath, which is why it is
// set anew before each of them.
TEST_F(SitePagesTest, OnePageOfEachShapeMatchesTheGoldenFiles) {
  FillFixedTally();
  DBAdminResult* bandwidth = File("bandwidth");
  ReportSpecs specs = Specs("bandwidth");
  // The page starts at rank 1 and holds up to 10 rows. The last numbers are totals given by the
  // caller, not sums of the rows: 5 reports, 14 whole megabytes and 0 bytes beyond them.
  AdminCreateBandwidthHTML(101, &specs, bandwidth, 1, 10, "Full", &options_, &settings_, 5, 14, 0);
  ExpectGolden("bandwidth.html", "bandwidth.html");
  ExpectGolden("grbandwidth.html", "grbandwidth.html");
  ExpectGolden("bandwidth.csv", "bandwidth.csv");

  specs = Specs("browser");
  // Here the totals are 3 browsers, 40 visits and 100 page views, visits before views although the
  // page shows the views first.
  AdminCreateWebBrowserHTML(&specs, File("browser"), 1, 10, "Full", &options_, &settings_, 3, 40, 100);
  ExpectGolden("browser.html", "browser.html");
  ExpectGolden("grbrowser.html", "grbrowser.html");
  ExpectGolden("browser.csv", "browser.csv");

  specs = Specs("dow");
  // Weekdays and hours form a fixed set, so these calls take neither a first row nor a page
  // length, just the totals of visits and views.
  AdminCreateWebDayOfWeekHTML(&specs, File("dow"), "Full", &options_, &settings_, 40, 90);
  ExpectGolden("dow.html", "dow.html");
  ExpectGolden("grdow.html", "grdow.html");
  ExpectGolden("dow.csv", "dow.csv");

  specs = Specs("time");
  AdminCreateWebTimeHTML(&specs, File("time"), "Full", &options_, &settings_, 40, 90);
  ExpectGolden("time.html", "time.html");
  ExpectGolden("grtime.html", "grtime.html");

  specs = Specs("export");
  std::snprintf(specs.PagePath, sizeof specs.PagePath, "%s", Out("bandwidth.rtf").c_str());
  // The RTF calls take a first rank but no page length: the table runs from that rank to the last
  // row.
  AdminCreateBandwidthRTF(&specs, bandwidth, 1, "Full", &settings_, 5, 14, 0);
  ExpectGolden("bandwidth.rtf", "bandwidth.rtf");
  std::snprintf(specs.PagePath, sizeof specs.PagePath, "%s", Out("browser.rtf").c_str());
  AdminCreateWebBrowserRTF(&specs, File("browser"), 1, "Full", &settings_, 3, 40, 100);
  ExpectGolden("browser.rtf", "browser.rtf");
  std::snprintf(specs.PagePath, sizeof specs.PagePath, "%s", Out("dow.rtf").c_str());
  AdminCreateWebDayOfWeekRTF(&specs, File("dow"), "Full", &settings_, 40, 90);
  ExpectGolden("dow.rtf", "dow.rtf");
  std::snprintf(specs.PagePath, sizeof specs.PagePath, "%s", Out("export.csv").c_str());
  // An export lists the whole period, so it has no first rank and no number of reports, only the
  // total that the percentages need.
  AdminExportBandwidthCSV(&specs, bandwidth, "Full", &options_, 14, 0);
  ExpectGolden("export.csv", "export-bandwidth.csv");
}

// The Part's paging cases: 35 reports, 10 a page.
TEST_F(SitePagesTest, PagingLinksFollowTheStartOfThePage) {
  struct Case {
    long start;
    const char* links;  // text of each link with the start of its address
  } cases[] = {
      {1, "Next 10 @11 | Last 10 @26"},
      {0, "Next 10 @11 | Last 10 @26"},
      {11, "First 10 @1 | Next 10 @21 | Last 10 @26"},
      {21, "First 10 @1 | Next 5 @31 | Previous 10 @11"},
      {26, "First 10 @1 | Previous 10 @16"},
  };
  // The last page starts at 35 - 10 + 1 = 26. From 11 the previous page would be the first one, so
  // just First is offered. From 21 the next page starts at 31 with the 5 rows that are left, and
  // as it already reaches the end, Last is not offered beside it.
  for (const Case& c : cases) {
    // A start below 1 counts as 1, so the case with 0 expects the same links as the one with 1.
    long first = c.start < 1 ? 1 : c.start;
    // The rank of the last row on the page, held at 35 for a page that would run past the end.
    long walked = std::min(first + 9, 35L);
    long shown = walked - first + 1;
    // The function is given no size, so the buffer must have room for the script and all its
    // links.
    std::vector<char> out(10000);
    CreateAdminNavigationScript(&specs_, out.data(), 1, 10, c.start, 35, 35, walked, shown, "hit", "Full", "reports",
                                "Reports", &options_, &settings_, 0);
    std::string text = out.data();
    std::string links;
    // The first group is the start in the address, the second the words the reader clicks. The
    // part between skips the rest of the address and the attributes up to the end of the tag. The
    // link on the total asks for 100 rows and so does not match show=10.
    std::regex link("start=(\\d+)&amp;show=10&amp;[^>]*>([A-Za-z]+ \\d+)</A>");
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it)
      links += std::string(links.empty() ? "" : " | ") + (*it)[2].str() + " @" + (*it)[1].str();
    EXPECT_EQ(links, c.links) << "start " << c.start;
    // The totals line names the shown rows of all 35, with a link to the first 100.
    EXPECT_NE(text.find("Reports shown: " + std::to_string(shown) + " of <A HREF="), std::string::npos) << text;
  }
}

// The start of 11 would offer First, Next and Last with frames, but without frames the totals line
// stands alone, with 10 / 35 given as 28.6%. With 0 as the third argument even that line goes and
// a single blank fills the place.
TEST_F(SitePagesTest, NavigationWithoutFramesOrPagingIsPlain) {
  std::vector<char> out(10000);
  specs_.Frames = 0;
  CreateAdminNavigationScript(&specs_, out.data(), 1, 10, 11, 35, 35, 20, 10, "hit", "Full", "reports", "Reports",
                              &options_, &settings_, 0);
  EXPECT_STREQ(out.data(), "Reports shown: 10 of 35 (28.6%)<BR>");
  CreateAdminNavigationScript(&specs_, out.data(), 0, 10, 1, 35, 35, 10, 10, "hit", "Full", "reports", "Reports",
                              &options_, &settings_, 0);
  EXPECT_STREQ(out.data(), "&nbsp;");
  // Frames are on again, so the missing links in the last case come from the numbers, 4 rows shown
  // of 4, and not from the setting.
  specs_.Frames = 1;
  // Every row shown: the total is plain text and no page link is offered.
  CreateAdminNavigationScript(&specs_, out.data(), 1, 10, 1, 4, 4, 4, 4, "hit", "Full", "reports", "Reports",
                              &options_, &settings_, 0);
  EXPECT_STREQ(out.data(), "Reports shown: 4 of 4 (100.0%)<BR>");
}

TEST_F(SitePagesTest, RanksCountSkippedRowsWhileGraphPointsCountShownRows) {
  DBAdminResult* hits = Ranked("hit", 20);
  // The hits fall by one from row to row, 99 down to 65, so report i has rank i and the hits 100 -
  // i. That lets the checks below tell a rank from a position on the page.
  for (long i = 1; i <= 35; ++i) Row(hits, "Full", "r" + std::to_string(i) + " Report " + std::to_string(i), 100 - i);
  ReportSpecs specs = Specs("hit");
  // The page shows ranks 11 to 20 with 89 down to 80 hits, 845 in all. The rest point is therefore
  // 3000 - 845 = 2155. It counts from the total passed in, which is more than the 2870 hits of all
  // 35 rows.
  AdminCreateHitHTML(101, &specs, hits, 11, 10, "Full", &options_, &settings_, 35, 3000);
  std::string page = dir_.read("hit.html"), graph = dir_.read("grhit.html"), csv = dir_.read("hit.csv");
  for (long rank = 11; rank <= 20; ++rank) {
    std::string cell = "<TD ALIGN=LEFT>" + std::to_string(rank) + ".</TD>";
    // Shading follows the rank, odd ranks grey, so it does not start anew with each page.
    EXPECT_NE(page.find((rank % 2 ? "<TR BGCOLOR=\"#EEEEEE\"> " : "<TR> ") + cell), std::string::npos) << rank;
  }
  // The ranks just before and just after the page make sure that it is neither one row early nor
  // one row long.
  EXPECT_EQ(page.find("<TD ALIGN=LEFT>10.</TD>"), std::string::npos);
  EXPECT_EQ(page.find("<TD ALIGN=LEFT>21.</TD>"), std::string::npos);
  EXPECT_NE(graph.find("NAME=\"1_1\" VALUE=\"89\""), std::string::npos);   // rank 11 is point 1
  EXPECT_NE(graph.find("NAME=\"1_10\" VALUE=\"80\""), std::string::npos);  // rank 20 is point 10
  // The rest of the total is one more point.
  EXPECT_NE(graph.find("NAME=\"1_11\" VALUE=\"2155\""), std::string::npos) << graph;
  // The extra point is marked as the sum of all others, so the graph can tell it from a report.
  EXPECT_NE(graph.find("NAME=\"1_11_allothers\" VALUE=\"1\""), std::string::npos);
  EXPECT_EQ(Count(csv, "\n"), 11u);  // header and the ten rows shown
}

TEST_F(SitePagesTest, BandwidthCarriesOnlyBytesBeyondAWholeMegabyte) {
  struct Case {
    long bytes1, bytes2;
    const char* shown;  // the totals cell's shown sum
    const char* value1; // the first row's value
  } cases[] = {
      // 524288 + 524288 = exactly 1048576: stays bytes, and prints as the
      // next megabyte.
      {524288, 524288, "Megabytes shown: 3.0 of 10.0 (30.0%)", "1.50"},
      // 1048000 bytes round to 100 hundredths: the next whole megabyte.
      {1048000, 0, "Megabytes shown: 3.0 of 10.0 (30.0%)", "2"},
      // 1100000 bytes: one megabyte carried, 51424 bytes left (3.05).
      {600000, 500000, "Megabytes shown: 3.0 of 10.0 (30.5%)", "1.57"},
  };
  // Each row has one whole megabyte and the bytes of the case. In the last case the bytes add up
  // to 1100000; 1048576 of them become a megabyte, and 2 + 1 + 51424 / 1048576 is about 3.05,
  // which is 30.5% of 10.
  for (const Case& c : cases) {
    // Each case has a tally file of its own, named after its first byte count, so rows do not add
    // up from case to case. The first counts must therefore stay different.
    DBAdminResult* bandwidth = Ranked("bw" + std::to_string(c.bytes1));
    Row(bandwidth, "Full", "a A", 1, c.bytes1);
    Row(bandwidth, "Full", "b B", 1, c.bytes2);
    ReportSpecs specs = Specs("bandwidth");
    AdminCreateBandwidthHTML(101, &specs, bandwidth, 1, 10, "Full", &options_, &settings_, 2, 10, 0);
    std::string page = dir_.read("bandwidth.html");
    EXPECT_NE(page.find(c.shown), std::string::npos) << c.bytes1 << "\n" << page;
    // The tag before and the blank with the bracket after enclose the whole number, so "2" does
    // not match "2.00" or "12". For 524288 bytes the row is 1.50, for 600000 it is 1.57.
    EXPECT_NE(page.find("<TD ALIGN=RIGHT>" + std::string(c.value1) + " ("), std::string::npos) << c.bytes1;
  }
}

TEST_F(SitePagesTest, AnEmptyPeriodShowsHeadsTotalsAndTheRestOnly) {
  DBAdminResult* views = Ranked("view");
  // The only row lies in April while the pages below ask for March, so the file has data but the
  // period has none.
  Row(views, "200104", "a A", 5);
  ReportSpecs specs = Specs("view");
  AdminCreateViewHTML(101, &specs, views, 1, 10, "200103", &options_, &settings_, 0, 0);
  std::string page = dir_.read("view.html");
  EXPECT_EQ(page.find("<TD ALIGN=LEFT>1.</TD>"), std::string::npos);
  // A total of 0 must give 0.0% and not a division by zero.
  EXPECT_NE(page.find("Page views shown: 0 of 0 (0.0%)"), std::string::npos) << page;
  // With nothing in total there is no rest either, so the graph gets no extra point.
  EXPECT_EQ(dir_.read("grview.html").find("allothers"), std::string::npos);
  EXPECT_EQ(Count(dir_.read("view.csv"), "\n"), 1u);

  // Totals but no rows: the whole total is the rest point.
  AdminCreateViewHTML(101, &specs, views, 1, 10, "200103", &options_, &settings_, 2, 70);
  // No row takes a point, so the rest is point 1 and holds the full 70.
  EXPECT_NE(dir_.read("grview.html").find("NAME=\"1_1\" VALUE=\"70\""), std::string::npos);

  specs = Specs("dow");
  AdminCreateProxyDayOfWeekHTML(&specs, Keyed("dow"), "200103", &options_, &settings_, 0, 0);
  page = dir_.read("dow.html");
  // The seven weekdays stand there even without data, each with two cells, hence 14.
  EXPECT_EQ(Count(page, "<TD ALIGN=RIGHT>0 (0.0%)</TD>"), 14u);
  EXPECT_NE(page.find("Page views shown: 0 of 0 (0.0%)<BR>Sessions shown: 0 of 0 (0.0%)"), std::string::npos);
}

// Each row's text is the report's name up to the first blank and its title after it. The same
// titles then go through the HTML page, the script in its links, the graph, the CSV and the RTF,
// and each of these needs other characters changed.
TEST_F(SitePagesTest, TitlesAndNamesAreEscapedWhereTheyLand) {
  DBAdminResult* hits = Ranked("hit");
  Row(hits, "Full", "evil <b>\"Bad\" 'one' & {co}\xE9", 9);
  Row(hits, "Full", "plain =HYPERLINK(\"x\")", 5);
  Row(hits, "Full", "notitle ", 1);
  ReportSpecs specs = Specs("hit");
  AdminCreateHitHTML(101, &specs, hits, 1, 10, "Full", &options_, &settings_, 3, 15);
  std::string page = dir_.read("hit.html");
  EXPECT_EQ(page.find("<b>\"Bad\""), std::string::npos);
  // Braces and the byte E9 mean nothing special in HTML and stay as they are. The RTF further down
  // has to change both.
  EXPECT_NE(page.find(">&lt;b&gt;&quot;Bad&quot; &#39;one&#39; &amp; {co}\xE9</A>"), std::string::npos) << page;
  // Inside the status script string no quote or markup survives.
  EXPECT_NE(page.find("self.status='Open the report \\x3Cb\\x3E\\x22Bad\\x22 \\x27one\\x27 \\x26 {co}\xE9 (evil)."),
            std::string::npos);
  // A report without a title shows its name.
  EXPECT_NE(page.find("\">notitle</A>"), std::string::npos);
  EXPECT_NE(dir_.read("grhit.html").find("VALUE=\"&lt;b&gt;&quot;Bad&quot; &#39;one&#39; &amp; {co}\xE9\""),
            std::string::npos);

  std::string csv = dir_.read("hit.csv");
  // Two rules meet in this cell: a text beginning with an equals sign gets an apostrophe before
  // it, and the quotes inside the field are doubled.
  EXPECT_NE(csv.find("\"plain\",\"'=HYPERLINK(\"\"x\"\")\",\"5\""), std::string::npos) << csv;
  // The CSV beside the page shows the name where the title is empty, as the page does. The export
  // below keeps the field empty.
  EXPECT_NE(csv.find("\"notitle\",\"notitle\""), std::string::npos);

  std::snprintf(specs.PagePath, sizeof specs.PagePath, "%s", Out("hits.rtf").c_str());
  AdminCreateHitRTF(&specs, hits, 1, "Full", &settings_, 3, 15);
  std::string rtf = dir_.read("hits.rtf");
  // RTF knows no HTML entities, so angle brackets, quotes and ampersand are written plainly.
  // Braces would open and close groups and get a backslash, and E9 becomes its decimal code 233
  // with a question mark for readers without Unicode.
  EXPECT_NE(rtf.find("<b>\"Bad\" 'one' & \\{co\\}\\u233?\\cell"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("{Shop & <Co> \\par }"), std::string::npos);

  std::snprintf(specs.PagePath, sizeof specs.PagePath, "%s", Out("hits.csv").c_str());
  // The total of 15 is the sum of 9, 5 and 1, so the single hit of the report without a title is
  // 6.7%.
  AdminExportHitsCSV(&specs, hits, "Full", &options_, 15);
  csv = dir_.read("hits.csv");
  EXPECT_NE(csv.find("\"notitle\",\"\",\"1\",\"6.7%\""), std::string::npos) << csv;  // the title as stored
}

TEST_F(SitePagesTest, NamePagesRankByVisitsAndShowViewsFirst) {
  DBAdminResult* browsers = Ranked("browser");
  // The first number is the visits, the last the page views. The two orders disagree on purpose:
  // ranked by views the rows would stand the other way round.
  Tally(browsers, "Full", "Many views", 2, 0, 50);
  Tally(browsers, "Full", "Many visits", 7, 0, 10);
  ReportSpecs specs = Specs("browser");
  AdminCreateWebBrowserHTML(&specs, browsers, 1, 10, "Full", &options_, &settings_, 2, 9, 60);
  std::string page = dir_.read("browser.html");
  size_t visits = page.find("Many visits"), views = page.find("Many views");
  ASSERT_NE(visits, std::string::npos);
  EXPECT_LT(visits, views);
  // The shares are 10 of 60 views and 7 of 9 visits.
  EXPECT_NE(page.find("<TD ALIGN=RIGHT>10 (16.7%)</TD> <TD ALIGN=RIGHT>7 (77.8%)</TD>"), std::string::npos);
  // Totals equal to the rows shown: no rest points.
  EXPECT_EQ(dir_.read("grbrowser.html").find("allothers"), std::string::npos);
}

TEST_F(SitePagesTest, TimePagesLabelHoursAndGroupTheirHalves) {
  DBAdminResult* time = Keyed("time");
  // Key "1" is the first hour of the day, 00:00 to 01:00, and the only one with data.
  Tally(time, "Full", "1", 4, 0, 8);
  ReportSpecs specs = Specs("time");
  AdminCreateFTPTimeHTML(&specs, time, "Full", &options_, &settings_, 4, 16);
  std::string graph = dir_.read("grtime.html");
  std::string shorts, groups;
  // Takes the short label of each graph point in the order in which the page lists them.
  std::regex shortParam("1_(\\d+)_short\" VALUE=\"(\\d+)\"");
  for (std::sregex_iterator it(graph.begin(), graph.end(), shortParam), end; it != end; ++it)
    shorts += (*it)[2].str() + " ";
  // There are 24 points, labelled by a twelve-hour clock that begins at 12 for midnight. The hours
  // without data need their labels as well.
  EXPECT_EQ(shorts, "12 1 2 3 4 5 6 7 8 9 10 11 12 1 2 3 4 5 6 7 8 9 10 11 ");
  // Each label occurs twice, so the group tells the halves apart: points 1 to 12 are the morning
  // and 13 to 24 the afternoon.
  EXPECT_NE(graph.find("1_12_group\" VALUE=\"1\""), std::string::npos);
  EXPECT_NE(graph.find("1_13_group\" VALUE=\"2\""), std::string::npos);
  EXPECT_NE(graph.find("\"shiftaxis\" VALUE=\"yes\""), std::string::npos);
  std::string page = dir_.read("time.html");
  EXPECT_NE(page.find("<TR BGCOLOR=\"#EEEEEE\"> <TD ALIGN=LEFT>00:00 - 01:00</TD><TD ALIGN=RIGHT>8 (50.0%)</TD> "
                      "<TD ALIGN=RIGHT>4 (100.0%)</TD>"),
            std::string::npos)
      << page;
  // The second hour has no data and still gets its row, unshaded because the shading alternates
  // from the first row.
  EXPECT_NE(page.find("<TR> <TD ALIGN=LEFT>01:00 - 02:00</TD>"), std::string::npos);
  // The FTP page must link to a help page of its own, though its layout is that of the other
  // kinds.
  EXPECT_NE(page.find("hlpoftime.html"), std::string::npos);
}

TEST_F(SitePagesTest, PagesWithoutFramesHaveNoScriptOrFooter) {
  FillFixedTally();
  ReportSpecs specs = Specs("dow");
  // All three are switched off together: no frames means no script and no footer, and the other
  // two mean no graph page and no CSV file.
  specs.Frames = specs.Graph = specs.CSV = 0;
  AdminCreateWebDayOfWeekHTML(&specs, File("dow"), "Full", &options_, &settings_, 40, 90);
  std::string page = dir_.read("dow.html");
  // Searching backwards from position 0 can only match at the very start, so this checks what the
  // page begins with.
  EXPECT_EQ(page.rfind("<HTML>\n<HEAD>\n<META", 0), 0u) << page;
  EXPECT_EQ(page.find("SCRIPT"), std::string::npos);
  EXPECT_EQ(page.find("Generated on"), std::string::npos);
  EXPECT_FALSE(dir_.exists("grdow.html"));
  EXPECT_FALSE(dir_.exists("dow.csv"));
  // Monday: 30 of 90 views.
  EXPECT_NE(page.find("<TD ALIGN=LEFT>Monday</TD><TD ALIGN=RIGHT>30 (33.3%)</TD>"), std::string::npos) << page;
}

TEST_F(SitePagesTest, APageThatCannotBeWrittenWritesNothing) {
  FillFixedTally();
  ReportSpecs specs = Specs("bandwidth");
  // Only the page's own path leads into a directory that does not exist. The paths of the graph
  // and the CSV still point to a writable place, so their absence shows that the call stopped at
  // the page.
  std::snprintf(specs.PagePath, sizeof specs.PagePath, "%s", Out("missing/bandwidth.html").c_str());
  AdminCreateBandwidthHTML(101, &specs, File("bandwidth"), 1, 10, "Full", &options_, &settings_, 4, 12, 0);
  EXPECT_FALSE(dir_.exists("grbandwidth.html"));
  EXPECT_FALSE(dir_.exists("bandwidth.csv"));
}

// What a site-wide type shows by mode: its own ranked pages in both modes,
// the hours and weekdays only when exported. A page it does not show is
// written nowhere, not even on standard output, and is not answered: the
// caller answers the usage page.
TEST_F(SitePagesTest, APageATypeDoesNotShowIsLeftToTheCaller) {
  // Mode 1 is the page and mode 2 the export. The table also holds a type below the known ones,
  // modes on either side of the valid two, an empty kind and one with a path in it; none of these
  // may be shown.
  struct Case {
    int type, mode;
    const char* kind;
    bool shown;
  } cases[] = {
      {101, 1, "hit", true},       {101, 2, "hit", true},       {101, 1, "time", false},
      {101, 2, "time", true},      {101, 2, "dayofweek", true}, {101, 1, "session", false},
      {102, 1, "session", true},   {103, 1, "download", true},  {103, 1, "view", false},
      {101, 0, "hit", false},      {101, 3, "hit", false},      {100, 1, "hit", false},
      {101, 1, "", false},         {101, 1, "../hit", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bSiteWidePageShown(c.type, c.mode, c.kind), c.shown) << c.type << " " << c.mode << " " << c.kind;
    // For a page that is shown the rule alone is tested. The call below is meant for refused ones,
    // where it must have no effect on the output.
    if (c.shown) continue;
    ReportSpecs specs = Specs("x");
    // The output must stay empty because the caller still has to print an answer, headers
    // included, and anything written before it would spoil them.
    EXPECT_EQ(vtest::CaptureStdout([&] {
                AdminShowSiteWideReport(c.type, &specs, "x", c.mode, &options_, 0, 1, 10, "Full", c.kind, 0);
              }),
              "")
        << c.kind;
    EXPECT_EQ(specs.NoRedirect, 1) << c.kind;
  }
}

}  // namespace

namespace {

// Runs a command and returns what it printed; status receives its exit code.
std::string RunCommand(const std::string& command, int* status = nullptr) {
  // If the command cannot be started, the result is empty and status is left as it was. The
  // callers set it to -1 beforehand, so they see that as a failure.
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  // Called after the output has been read to its end, so the command is not cut off while still
  // writing. A command ended by a signal has no exit code and gives -1.
  int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// Makes one shell word of a text, blanks and dollar signs included. The text must not contain a
// single quote, which would end the word early.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Each row of a CSV file as Python's csv module reads it: the fields joined
// by " | ", one row a line.
std::string PythonRows(const std::string& path) {
  const std::string script = path + ".py";
  // The stream is a temporary and closes at the end of the statement, so the script is complete on
  // disk before Python starts. Latin-1 gives every byte a character, so no title can fail to
  // decode; the empty newline setting leaves line ends to the csv module, and strict makes it
  // report bad quoting instead of guessing.
  std::ofstream(script) <<
      "import csv, sys\n"
      "with open(sys.argv[1], newline='', encoding='latin-1') as f:\n"
      "    for row in csv.reader(f, strict=True):\n"
      "        print(' | '.join(row))\n";
  int status = -1;
  // Error output is joined to the normal one, so a Python traceback appears in the message of the
  // failed check.
  std::string out = RunCommand("python3 " + Quote(script) + " " + Quote(path) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

// 1 when every group of an RTF text is closed (escaped braces aside).
bool BalancedGroups(const std::string& rtf) {
  long depth = 0;
  for (size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] == '\\') {
      ++i;
      continue;
    }
    if (rtf[i] == '{') ++depth;
    // A brace that closes more than was opened fails at once, since a later opening one could
    // bring the count back to zero.
    if (rtf[i] == '}' && --depth < 0) return false;
  }
  return depth == 0;
}

TEST_F(SitePagesTest, EveryCSVParsesBackWithPythonsCSVModule) {
  FillFixedTally();
  // The odd row goes into another period, so it does not show in the CSV of "Full" and is the
  // single row of the export below.
  Row(File("bandwidth"), "200104", "odd \"quoted, with comma\" -1+1 @x", 2, 0);
  ReportSpecs specs = Specs("bandwidth");
  AdminCreateBandwidthHTML(101, &specs, File("bandwidth"), 1, 10, "Full", &options_, &settings_, 5, 14, 0);
  // The percentages are shares of the 14 megabytes passed in, for example 5.50 / 14 = 39.3%. The
  // wiki has no title and shows its name, and the title that begins with an equals sign comes back
  // with its apostrophe.
  EXPECT_EQ(PythonRows(Out("bandwidth.csv")),
            "Report name | Title | Megabytes | Percent\n"
            "shop | Shop & <Co> \"North\" | 5.50 | 39.3%\n"
            "blog | My Blog | 3 | 21.4%\n"
            "wiki | wiki | 3 | 21.4%\n"
            "docs | '=Docs | 1.01 | 7.2%\n");

  // The option stays set for the rest of the test, so the browser and weekday files below are
  // written with these line ends too.
  std::snprintf(options_.LineEnd, sizeof options_.LineEnd, "\r\n");
  std::snprintf(specs.PagePath, sizeof specs.PagePath, "%s", Out("export.csv").c_str());
  AdminExportBandwidthCSV(&specs, File("bandwidth"), "200104", &options_, 2, 0);
  EXPECT_EQ(PythonRows(Out("export.csv")),
            "Report name | Title | Megabytes | Percent\n"
            "odd | \"quoted, with comma\" -1+1 @x | 2 | 100.0%\n");
  // Python takes either kind of line end, so the bytes themselves are searched for the CR LF
  // between the heading and the first row.
  EXPECT_NE(dir_.read("export.csv").find("\"Percent\"\r\n\"odd\""), std::string::npos);

  std::snprintf(specs.PagePath, sizeof specs.PagePath, "%s", Out("browsers.csv").c_str());
  AdminExportWebBrowserCSV(&specs, File("browser"), "Full", &options_, 40, 100);
  EXPECT_EQ(PythonRows(Out("browsers.csv")),
            "Browser | Page Views | Page Views % | Visits | Visits %\n"
            "Mozilla/5.0 <Firefox> | 50 | 50.0% | 20 | 50.0%\n"
            "Chrome | 40 | 40.0% | 15 | 37.5%\n"
            "curl | 3 | 3.0% | 3 | 7.5%\n");

  specs = Specs("dow");
  AdminCreateWebDayOfWeekHTML(&specs, File("dow"), "Full", &options_, &settings_, 56, 105);
  std::string rows = PythonRows(Out("dow.csv"));
  // The heading and seven weekdays.
  EXPECT_EQ(Count(rows, "\n"), 8u);
  EXPECT_NE(rows.find("Monday | 30 | 28.6% | 4 | 7.1%\n"), std::string::npos) << rows;
  // Goes through the rows one by one. Four separators mean five columns: the day, then views and
  // visits, each with its percentage.
  for (size_t at = 0, end; (end = rows.find('\n', at)) != std::string::npos; at = end + 1)
    EXPECT_EQ(Count(rows.substr(at, end - at), " | "), 4u) << rows.substr(at, end - at);
}

// A cell whose text a spreadsheet would run as a formula, also after the
// blanks, tabs, line ends and no-break spaces it passes over first, gets an
// apostrophe before it; any other text comes back as it was. Python's csv
// module reads the cells back.
TEST_F(SitePagesTest, CSVCellsThatASpreadsheetWouldRunAreNeutralised) {
  DBAdminResult* bandwidth = Ranked("bandwidth", 100);
  struct Case {
    const char* title;
    bool neutralised;
  } cases[] = {
      {"\t=cmd|' /C calc'!A0", true},
      {"\r=1+1", true},
      {"\n+1", true},
      {"\v@SUM(A1)", true},
      {"\f-2", true},
      {"  \t =HYPERLINK(\"x\")", true},
      {"\xA0=3", true},          // no-break space of a single-byte set
      {"\xC2\xA0=4", true},      // ... and of UTF-8
      {"=plain", true},
      {"plain =5", false},
      {"a\t=6", false},
      {"\xC2=7", false},         // a lone lead byte is no blank
      {"\t", false},
      {"\"quoted\", \r\n text", false},
  };
  // Counts the cases from 1. It is each report's number and its megabytes as well, so after the
  // loop the total is i * (i + 1) / 2, which makes 105 for the 14 cases.
  long i = 0;
  for (const Case& c : cases) {
    ++i;
    // The first blank ends the report's name, and whatever follows it, further blanks and tabs
    // included, belongs to the title under test.
    Row(bandwidth, "200105", "r" + std::to_string(i) + " " + c.title, i, 0);
  }
  ReportSpecs specs = Specs("x");
  std::snprintf(specs.PagePath, sizeof specs.PagePath, "%s", Out("cells.csv").c_str());
  AdminExportBandwidthCSV(&specs, bandwidth, "200105", &options_, i * (i + 1) / 2, 0);

  // Each data row's report name and its title cell in hexadecimal.
  const std::string script = Out("cells.py");
  // The titles hold tabs and line breaks, which would break the line-by-line reading below. In
  // hexadecimal each one is a single word. The heading row is skipped.
  std::ofstream(script) << "import csv, sys\n"
                           "with open(sys.argv[1], newline='', encoding='latin-1') as f:\n"
                           "    for row in list(csv.reader(f, strict=True))[1:]:\n"
                           "        print(row[0], row[1].encode('latin-1').hex())\n";
  int status = -1;
  std::string out = RunCommand("python3 " + Quote(script) + " " + Quote(Out("cells.csv")) + " 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  std::map<std::string, std::string> cells;
  std::istringstream lines(out);
  // Reads a name and a hex word at a time. An empty title would print no second word and shift all
  // that follow, so the table has none.
  for (std::string name, hex; lines >> name >> hex;) {
    std::string text;
    // Two digits make one byte, which brings back the title just as it stood in the CSV, high
    // bytes included.
    for (size_t at = 0; at + 1 < hex.size(); at += 2) text += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    cells[name] = text;
  }
  // Fewer or more rows than cases would mean that a line break inside a title had split its row,
  // or that a row was lost.
  ASSERT_EQ(cells.size(), std::size(cases)) << out;
  i = 0;
  for (const Case& c : cases) {
    std::string name = "r" + std::to_string(++i);
    // Looked up by name, since the export ranks the rows by megabytes and so lists them in another
    // order than the table.
    EXPECT_EQ(cells[name], (c.neutralised ? "'" : "") + std::string(c.title)) << name;
  }
}

TEST_F(SitePagesTest, EveryRTFConvertsWithLibreOfficeIntoItsRows) {
  FillFixedTally();
  // The title has the characters that are special in RTF and one outside ASCII, and it sits in a
  // period of its own, which the first document uses.
  Row(File("bandwidth"), "200104", "odd {Braces} back\\slash caf\xE9", 2, 0);
  ReportSpecs specs = Specs("x");
  std::snprintf(settings_.Organization, sizeof settings_.Organization, "Sites {all} \\ caf\xE9");
  struct Doc {
    const char* name;
    // The callbacks refer to the test and its files and run in the loop below while both still
    // exist. The browser document starts at rank 2, so it has ranks 2 and 3 and shows 43 of 100
    // views. The weekday rows add up to 108 against a total of 105, which must come out as 102.9%.
    std::function<void(ReportSpecs*)> write;
    std::vector<std::string> rows;  // the table's rows, cells joined by '|'
  } docs[] = {
      {"bandwidth",
       [&](ReportSpecs* s) { AdminCreateBandwidthRTF(s, File("bandwidth"), 1, "200104", &settings_, 1, 2, 0); },
       // (the empty first cell of the heading row comes back as no cell)
       {"Report|Megabytes|", "1.|{Braces} back\\slash caf\xC3\xA9|2 (100.0%)|",
        "Reports shown: 1 of 1 (100.0%)|Megabytes shown: 2.0 of 2.0 (100.0%)|"}},
      {"browser",
       [&](ReportSpecs* s) { AdminCreateWebBrowserRTF(s, File("browser"), 2, "Full", &settings_, 3, 40, 100); },
       {"Browser|Page Views|Visits|", "2.|Chrome|40 (40.0%)|15 (37.5%)|", "3.|curl|3 (3.0%)|3 (7.5%)|",
        "Browsers shown: 2 of 3 (66.7%)|Page views shown: 43 of 100 (43.0%)Visits shown: 18 of 40 (45.0%)|"}},
      {"dow",
       [&](ReportSpecs* s) { AdminCreateFTPDayOfWeekRTF(s, File("dow"), "Full", &settings_, 56, 105); },
       {"Day of the week|Downloads|Sessions|", "Sunday|3 (2.9%)|2 (3.6%)|", "Monday|30 (28.6%)|4 (7.1%)|",
        "Tuesday|9 (8.6%)|6 (10.7%)|", "Wednesday|12 (11.4%)|8 (14.3%)|", "Thursday|15 (14.3%)|10 (17.9%)|",
        "Friday|18 (17.1%)|12 (21.4%)|", "Saturday|21 (20.0%)|14 (25.0%)|",
        "Downloads shown: 108 of 105 (102.9%)Sessions shown: 56 of 56 (100.0%)|"}},
  };
  std::string files;
  for (Doc& d : docs) {
    std::snprintf(specs.PagePath, sizeof specs.PagePath, "%s", Out((std::string(d.name) + ".rtf").c_str()).c_str());
    d.write(&specs);
    std::string rtf = dir_.read(std::string(d.name) + ".rtf");
    // Checked before the conversion because a word processor may repair an open group quietly.
    EXPECT_TRUE(BalancedGroups(rtf)) << d.name;
    files += " " + Quote(Out((std::string(d.name) + ".rtf").c_str()));
  }
  int status = -1;
  // One run converts all the documents. LibreOffice gets a profile in the test's own directory, so
  // it neither depends on the user's settings nor hands the work to an instance that is already
  // open.
  std::string log = RunCommand("cd " + Quote(dir_.dir()) + " && soffice -env:UserInstallation=file://" + dir_.dir() +
                            "profile --headless --convert-to 'html:XHTML Writer File:UTF8' --outdir " +
                            Quote(Out("lo")) + files + " 2>&1",
                        &status);
  ASSERT_EQ(status, 0) << log;
  for (const Doc& d : docs) {
    std::string html = dir_.read("lo/" + std::string(d.name) + ".html");
    // A successful exit does not prove that each file was converted, so each one has to be there
    // and have content.
    ASSERT_FALSE(html.empty()) << d.name << "\n" << log;
    EXPECT_NE(html.find("Sites {all} \\ caf\xC3\xA9"), std::string::npos) << d.name;
    // The table rows, cell texts joined by '|'.
    std::vector<std::string> rows;
    // A dot does not match line breaks in this regex syntax, so [\s\S] is used for any character.
    // The short form of the repetition stops at the first closing tag instead of running on to the
    // last one in the document.
    std::regex row("<tr[^>]*>([\\s\\S]*?)</tr>"), cell("<td[^>]*>([\\s\\S]*?)</td>"), tag("<[^>]*>|\\n");
    for (std::sregex_iterator r(html.begin(), html.end(), row), end; r != end; ++r) {
      // The row's text is kept in a variable because the cell iterator below points into it. A
      // temporary would be gone while the loop still reads it.
      std::string text, inner = (*r)[1].str();
      for (std::sregex_iterator c(inner.begin(), inner.end(), cell); c != end; ++c)
        text += std::regex_replace((*c)[1].str(), tag, "") + "|";
      // The ampersand comes last. Done first, it would turn a text such as &amp;lt; into &lt; and
      // the next step would change it once more.
      for (auto [from, to] : {std::pair<const char*, const char*>{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::strlen(from), to);
      rows.push_back(text);
    }
    // The lists are compared whole, so a row too many, a missing one or a different order fails as
    // well.
    EXPECT_EQ(rows, d.rows) << d.name;
  }
}

// A title in the report's character set reads back, through LibreOffice,
// as the same characters: the RTF carries them as Unicode escapes, whatever
// the word processor's code page.
TEST_F(SitePagesTest, TitlesOfEveryCharacterSetReadBackThroughLibreOffice) {
  FillFixedTally();
  struct Doc {
    const char* name;
    int set;
    // Some Shift-JIS characters have a second byte that is a brace or a backslash in ASCII, so
    // copying the bytes would upset the RTF. The four-byte character lies beyond the 16 bits of
    // one RTF escape. The Latin-2 text is split into several literals because a hex escape would
    // otherwise swallow the letter d behind it. In the western set, byte 80 must come back as the
    // euro sign.
    const char* title;  // in the set
    const char* utf8;   // what LibreOffice must give back
  } docs[] = {
      {"utf8", 5, "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
       "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
      {"astral", 5, "clef \xf0\x9d\x84\x9e", "clef \xf0\x9d\x84\x9e"},
      {"sjis", 3, "\x93\xfa\x96{\x8c\xea\x82\xcc\x95\\",  // the last character's second byte is 0x5C
       "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe8\xa1\xa8"},
      {"eucjp", 4, "\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xc9\xbd",
       "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe8\xa1\xa8"},
      {"latin2", 2, "\xa3\xf3" "d\xbc \xbf\xf3\xb3\xe6", "\xc5\x81\xc3\xb3" "d\xc5\xba \xc5\xbc\xc3\xb3\xc5\x82\xc4\x87"},
      {"western", 1, "Caf\xe9 \x80 ok", "Caf\xc3\xa9 \xe2\x82\xac ok"},
  };
  ReportSpecs specs = Specs("x");
  std::string files;
  for (const Doc& d : docs) {
    VSLocale locale{2, 1, 0, d.set};
    // Neither the settings nor the specs name the character set to the RTF call, so it has to be
    // set before each document is written.
    SetLocale(&locale);
    std::snprintf(settings_.Organization, sizeof settings_.Organization, "%s", d.title);
    std::snprintf(specs.PagePath, sizeof specs.PagePath, "%s", Out((std::string(d.name) + ".rtf").c_str()).c_str());
    AdminCreateBandwidthRTF(&specs, File("bandwidth"), 1, "Full", &settings_, 5, 14, 0);
    std::string rtf = dir_.read(std::string(d.name) + ".rtf");
    EXPECT_TRUE(BalancedGroups(rtf)) << d.name;
    // The type matters here: as a signed char a byte above 7F would be negative and pass the
    // check.
    for (unsigned char c : rtf) ASSERT_LT(c, 0x80) << d.name << ": the file is ASCII";
    files += " " + Quote(Out((std::string(d.name) + ".rtf").c_str()));
  }
  int status = -1;
  // The target is plain text in UTF-8, which leaves the characters of the title to compare without
  // any markup.
  std::string log = RunCommand("cd " + Quote(dir_.dir()) + " && soffice -env:UserInstallation=file://" + dir_.dir() +
                                   "profile --headless --convert-to 'txt:Text (encoded):UTF8' --outdir " +
                                   Quote(Out("lo")) + files + " 2>&1",
                               &status);
  ASSERT_EQ(status, 0) << log;
  for (const Doc& d : docs) {
    std::string text = dir_.read("lo/" + std::string(d.name) + ".txt");
    ASSERT_FALSE(text.empty()) << d.name << "\n" << log;
    // The title is the document's first paragraph (with the blank the
    // writer puts before its end).
    if (text.rfind("\xef\xbb\xbf", 0) == 0) text.erase(0, 3);
    // The first line ends at whichever line end the converter writes. A byte order mark has been
    // taken off before, or it would count as part of the title.
    std::string first = text.substr(0, text.find_first_of("\r\n"));
    EXPECT_EQ(first, std::string(d.utf8) + " ") << d.name;
  }
}

}  // namespace

namespace {

TEST_F(SitePagesTest, APeriodGetsEveryPageOfItsKind) {
  struct Case {
    int type;
    const char* pages;
  } cases[] = {
      {101, "bandwidth hit view visit browser platform time dow"},
      {102, "bandwidth hit view session time dow"},
      {103, "bandwidth download session time dow"},
  };
  for (const Case& c : cases) {
    // Each kind writes into a directory of its own, so a page left by one kind cannot be counted
    // for the next.
    std::string dir = "k" + std::to_string(c.type) + "/";
    vtest::MakeDirs(Out(dir.c_str()));
    const AdminFileTable& table = c.type == 101 ? kAdminWebFiles : c.type == 102 ? kAdminProxyFiles : kAdminFTPFiles;
    AdminResultSet files(table, Out(dir.c_str()).c_str(), 10, 0, 0);
    ReportSpecs specs;
    AdminWritePeriodPages(c.type, &specs, &files, "Full", Out(dir.c_str()).c_str(), "/reports/x/Full/", &options_,
                          &settings_);
    std::string written;
    // All page names of the three kinds together, so a page that does not belong to the kind is
    // found too.
    for (const char* page : {"bandwidth", "hit", "view", "visit", "session", "download", "browser", "platform",
                             "time", "dow"}) {
      bool all = dir_.exists(dir + page + ".html") && dir_.exists(dir + "gr" + page + ".html") &&
                 dir_.exists(dir + page + ".csv");
      // A page must not come without its graph and its CSV file. Here a lone HTML file fails,
      // where the list below would merely leave it out.
      EXPECT_EQ(all, dir_.exists(dir + page + ".html")) << page;
      if (all) written += std::string(written.empty() ? "" : " ") + page;
    }
    std::string expected = c.pages;
    // Sorting a string orders its characters, so the two are compared without regard to the order
    // of the pages. The FTP kind needs this: its table names download before session, while the
    // loop above meets session first.
    std::sort(expected.begin(), expected.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected) << c.type;
  }
}

TEST_F(SitePagesTest, TheTopFrameOffersTheKindsPagesAndThePeriods) {
  // The template holds the cases that matter: a mark at the start of a line replaces that line
  // with the rest of its text, a mark further in is left alone, and a last line without a line end
  // is dropped.
  dir_.write("srvtop.html",
             "<SCRIPT>\n#CONFIG# anything\n  x #CONFIG#\n</SCRIPT>\n<SELECT>\n#REPORTS# more text\n</SELECT>\n"
             "<SELECT>\n#PERIODS#\n</SELECT>\nlast line without an end");
  // Periods by name descending, as the tally keeps them.
  DBAdminResult periods(0, Out("dirtcat").c_str(), 4, 300, 0, 0, -1);
  for (const char* p : {"Full", "200103", "200104"}) Row(&periods, "Ignore", p, 0);
  CreateOverallProxyReportTopHTML(Out("top.html").c_str(), &options_, &settings_.Paths, &periods, 0);
  // The page names stand in alphabetical order of their files, with bandwidth chosen. "Full" comes
  // first among the periods, then the months from the latest back.
  EXPECT_EQ(dir_.read("top.html"),
            "<SCRIPT>\n"
            "    var sExt = \"cgi\";\n"
            "    var sHTMLUrl = \"/reports/shop/\";\n"
            "    var sCGIUrl = \"/cgi-bin/vs/shop/\";\n"
            "    var sAdmin = \"/reports/admin/index.html\";\n"
            "    var bUpdate = 0\n"
            "  x #CONFIG#\n</SCRIPT>\n<SELECT>\n"
            "                        <OPTION VALUE=\"bandwidth.html\" SELECTED>Bandwidth\n"
            "                        <OPTION VALUE=\"dow.html\">Days of the Week\n"
            "                        <OPTION VALUE=\"hit.html\">Hits\n"
            "                        <OPTION VALUE=\"session.html\">Sessions\n"
            "                        <OPTION VALUE=\"time.html\">Times of Day\n"
            "                        <OPTION VALUE=\"view.html\">Page Views\n"
            "</SELECT>\n<SELECT>\n"
            "                        <OPTION VALUE=\"Full\" SELECTED>All Dates\n"
            "                        <OPTION VALUE=\"200104\">April 2001\n"
            "                        <OPTION VALUE=\"200103\">March 2001\n"
            "</SELECT>\n");
  // While updating there is no period file: the bandwidth page of "Full" alone.
  CreateOverallFTPReportTopHTML(Out("top.html").c_str(), &options_, &settings_.Paths, nullptr, 1);
  std::string top = dir_.read("top.html");
  // One page and one period, so both lists still have something to choose while the report is
  // being made.
  EXPECT_EQ(Count(top, "<OPTION"), 2u);
  EXPECT_NE(top.find("    var bUpdate = 1\n"), std::string::npos);
  // Without the template nothing is written and the old top frame stays.
  std::remove(Out("srvtop.html").c_str());
  CreateOverallWebReportTopHTML(Out("top.html").c_str(), &options_, &settings_.Paths, nullptr, 0);
  // Still the FTP page written above, byte for byte, although a web page was asked for.
  EXPECT_EQ(dir_.read("top.html"), top);
}

TEST_F(SitePagesTest, TheProgressPageShowsItsBarAndFinallySendsTheWindowOn) {
  // At 0 percent the bar has no coloured cell, only a blank. At 42 the table is that wide and the
  // page does not finish yet. When it is done, it no longer reloads itself, and a script moves the
  // window on after 2000 milliseconds.
  struct Case {
    int percent, done;
    const char* has;
    const char* hasNot;
  } cases[] = {
      {0, 0, "<TABLE BORDER=0 WIDTH=\"100%\" CELLSPACING=0 CELLPADDING=0><TR><TD>&nbsp</TD>", "#663366"},
      {42, 0, "<TABLE BORDER=0 WIDTH=\"42%\" CELLSPACING=0 CELLPADDING=0><TR><TD BGCOLOR=\"#663366\">", "FinishReport"},
      {100, 1, "setTimeout( 'FinishReport()', 2000 );", "REFRESH"},
  };
  for (const Case& c : cases) {
    CreateOverallUpdateHTML(Out("update.html").c_str(), "/cgi-bin/vs/shop/vscgi.cgi?base=status", &options_,
                            &settings_.Paths, 2, 1, c.done, c.percent, "Tallying <Shop>");
    std::string page = dir_.read("update.html");
    EXPECT_NE(page.find(c.has), std::string::npos) << c.percent << "\n" << page;
    EXPECT_EQ(page.find(c.hasNot), std::string::npos) << c.percent;
    // The progress text comes from outside the page and has to be escaped like any title.
    EXPECT_NE(page.find("Progress:  Tallying &lt;Shop&gt;<BR>"), std::string::npos) << page;
    EXPECT_NE(page.find("HideLoadingWindow"), std::string::npos);
  }
  CreateOverallUpdateHTML(Out("update.html").c_str(), "/cgi-bin/vs/shop/vscgi.cgi?base=status", &options_,
                          &settings_.Paths, 2, 0, 0, 5, "x");
  // The 2 passed above is the number of seconds before the page loads the status address again.
  EXPECT_NE(dir_.read("update.html").find("CONTENT=\"2; URL=/cgi-bin/vs/shop/vscgi.cgi?base=status\""),
            std::string::npos);

  CreateOverallIndexHTML(Out("index.html").c_str(), &options_, &settings_.Paths, &settings_, 0);
  std::string index = dir_.read("index.html");
  EXPECT_NE(index.find("<TITLE>Site-wide report: Shop &amp; &lt;Co&gt;</TITLE>"), std::string::npos) << index;
  // The last argument chooses what the body frame opens: with 0 the finished bandwidth page of all
  // dates, with 1, as checked below, the status address that shows the progress.
  EXPECT_NE(index.find("SRC=\"Full/bandwidth.html\" NAME=\"rptBody\""), std::string::npos);
  CreateOverallIndexHTML(Out("index.html").c_str(), &options_, &settings_.Paths, &settings_, 1);
  EXPECT_NE(dir_.read("index.html").find("SRC=\"/cgi-bin/vs/shop/vscgi.cgi?base=status\" NAME=\"rptBody\""),
            std::string::npos);
}

}  // namespace

TEST(ReportSpecs, PathsOfThePageAndItsCompanions) {
  ReportSpecs specs;
  EXPECT_EQ(specs.Frames, 1);
  EXPECT_EQ(specs.Graph, 1);
  EXPECT_EQ(specs.CSV, 1);
  EXPECT_EQ(specs.NoRedirect, 0);
  EXPECT_EQ(specs.Other, 0);
  // One call sets all six: the page, the graph with "gr" before its name and the CSV, first as
  // files and then as addresses. Directory and address are joined to the name as they are, so both
  // must end in a slash.
  specs.SetPaths("time", "/h/r/", "http://x/r/");
  EXPECT_STREQ(specs.PagePath, "/h/r/time.html");
  EXPECT_STREQ(specs.GraphPath, "/h/r/grtime.html");
  EXPECT_STREQ(specs.CSVPath, "/h/r/time.csv");
  EXPECT_STREQ(specs.PageURL, "http://x/r/time.html");
  EXPECT_STREQ(specs.GraphURL, "http://x/r/grtime.html");
  EXPECT_STREQ(specs.CSVURL, "http://x/r/time.csv");
  std::string longDir(600, 'd');
  specs.SetPaths("time", longDir.c_str(), "u/");
  // The 600 characters are cut to the 499 that fit beside the closing zero, so an overlong
  // directory takes the page's name with it and does not run over the field.
  EXPECT_EQ(std::strlen(specs.PagePath), 499u);
  specs.ClearPaths();
  // The first and the last of the six stand for the others.
  EXPECT_STREQ(specs.PagePath, "");
  EXPECT_STREQ(specs.CSVURL, "");
}
