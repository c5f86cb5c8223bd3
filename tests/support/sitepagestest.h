// A fixture for the tests of the pages of site-wide reports: the frame-page
// fixture (scratch install directory, language texts of the test's own,
// fixed clock, main configuration, a site-wide report "shop" titled
// "Shop & <Co>") with the texts of the site-wide pages, result files made
// in the scratch directory, and a fixed tally of four reports.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "install/langids.h"
#include "sitewide/siteresult.h"
#include "sitewide/sitesettings.h"
#include "support/framestest.h"
#include "util/helpers.h"

namespace vtest {

inline const struct {
  long id;
  const char* text;
} kSitePageLanguage[] = {
    {199, "Sunday"}, {196, "Monday"}, {201, "Tuesday"}, {202, "Wednesday"}, {200, "Thursday"},
    {193, "Friday"}, {197, "Saturday"}, {kTextLabelJoin, ": "}, {332, "Updating the report"}, {708, "Progress"},
    {kTextUpdateStarting, "Starting the update..."}, {694, "Site-wide report: %s"}, {695, "70"}, {969, "Report"},
    {973, "Report name"}, {974, "Title"}, {451, "Megabytes"}, {350, "Hits"}, {766, "Page Views"},
    {776, "Visits"}, {650, "Sessions"}, {851, "Downloads"}, {62, "Bandwidth"}, {352, "Hits"},
    {772, "Page Views"}, {859, "Downloads"}, {192, "Day of the week"}, {191, "Day of the week"},
    {363, "Hour"}, {551, "Percent"}, {558, "Page Views %"}, {559, "Visits %"}, {556, "Sessions %"},
    {866, "Downloads %"}, {971, "Reports"}, {972, "reports"}, {63, "Browser"}, {65, "Browsers"},
    {66, "browsers"}, {560, "Platform"}, {561, "Platforms"}, {562, "platforms"}, {610, "shown:"},
    {kTextOf, "of"}, {482, "of"}, {620, "Page views shown:"}, {621, "Visits shown:"},
    {618, "Sessions shown:"}, {863, "Downloads shown:"}, {145, "Show all"}, {172, "Open the report"},
    {157, "Show the first"}, {162, "Show the last"}, {163, "Show the next"}, {168, "Show the previous"},
    {329, "First"}, {390, "Last"}, {461, "Next"}, {568, "Previous"}, {345, "Graph"}, {31, "All others"},
    {32, "AM"}, {566, "PM"}, {60, "Megabytes"}, {61, "Bandwidth by Report"}, {351, "Hits by Report"},
    {770, "Page Views by Report"}, {20, "Visits by Report"}, {19, "Sessions by Report"},
    {880, "Downloads by Report"}, {68, "Browsers by Visits"}, {563, "Platforms by Visits"},
    {194, "Traffic by Day of the Week"}, {721, "Traffic by Time of Day"}, {720, "Time of day"},
    {480, "Page Views"}, {481, "Visits"}, {474, "Sessions"}, {864, "Downloads"},
};

class SitePagesTest : public FramesTest<AdminReportOptions> {
 protected:
  SitePagesTest() : FramesTest("sitepages") {}

  void SetUp() override {
    FramesTest::SetUp();
    for (const auto& t : kSitePageLanguage) ASSERT_TRUE(bSetVSR(t.id, t.text)) << t.id;
    VSLocale locale{2, 1, 0, 1};  // 24-hour clock
    SetLocale(&locale);
    settings_.ReportType = 101;
    std::snprintf(options_.LineEnd, sizeof options_.LineEnd, "\n");
    specs_.SetPaths("page", dir_.dir().c_str(), "/reports/shop/Full/");
  }
  void TearDown() override {
    files_.clear();
    FramesTest::TearDown();
  }

  // A ranked result file (rank walk, row limit) or a file read by key.
  DBAdminResult* Ranked(const std::string& name, long rowLimit = 10) {
    files_.push_back(std::make_unique<DBAdminResult>(rowLimit, Out(name.c_str()).c_str(), 1, 300, 0, 0, -1));
    return files_.back().get();
  }
  DBAdminResult* Keyed(const std::string& name) {
    files_.push_back(std::make_unique<DBAdminResult>(0, Out(name.c_str()).c_str(), 0, 300, 0, 0, -1));
    return files_.back().get();
  }
  static void Tally(DBAdminResult* file, const char* category, const std::string& name, long count1, long count2,
                    long count4) {
    AdminTally t;
    t.Count1 = count1;
    t.Count2 = count2;
    t.Count4 = count4;
    file->SetResultKey(category, name.c_str(), &t);
  }
  static void Row(DBAdminResult* file, const char* category, const std::string& name, long count1,
                  long count2 = 0) {
    Tally(file, category, name, count1, count2, 0);
  }

  // The page, graph page and CSV companion of a kind in the scratch directory.
  ReportSpecs Specs(const char* name) {
    ReportSpecs specs;
    specs.SetPaths(name, dir_.dir().c_str(), "/reports/shop/Full/");
    return specs;
  }

  // Four reports in "Full" (one without a title, two months of one of
  // them), three browsers, and the days and hours of the period.
  void FillFixedTally() {
    DBAdminResult* bandwidth = Ranked("bandwidth");
    Row(bandwidth, "Full", "shop Shop & <Co> \"North\"", 5, 524288);
    Row(bandwidth, "Full", "blog My Blog", 3, 0);
    Row(bandwidth, "Full", "wiki ", 2, 1048000);
    Row(bandwidth, "Full", "docs =Docs", 1, 10000);
    Row(bandwidth, "200103", "shop Shop", 4, 0);
    DBAdminResult* browsers = Ranked("browser");
    Tally(browsers, "Full", "Mozilla/5.0 <Firefox>", 20, 0, 50);
    Tally(browsers, "Full", "Chrome", 15, 0, 40);
    Tally(browsers, "Full", "curl", 3, 0, 3);
    DBAdminResult* dow = Keyed("dow");
    for (int d = 1; d <= 7; ++d) Tally(dow, "Full", std::to_string(d), d * 2, 0, d == 2 ? 30 : d * 3);
    DBAdminResult* time = Keyed("time");
    for (int h = 1; h <= 24; h += 5) Tally(time, "Full", std::to_string(h), h, 0, h * 2);
  }
  DBAdminResult* File(const std::string& name) {
    std::string path = Out(name.c_str());
    for (auto& f : files_)
      if (path == f->Path) return f.get();
    return nullptr;
  }

  ReportSpecs specs_;
  std::vector<std::unique_ptr<DBAdminResult>> files_;
};

}  // namespace vtest
