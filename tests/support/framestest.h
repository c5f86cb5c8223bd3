// A fixture for the tests of every kind's frame pages: a scratch install
// directory with a top-frame template, a language file built in the test (so
// the golden files do not follow changes of the shipped English texts), a
// fixed clock, and a main configuration; and the comparison of a written
// page with its golden file under tests/golden/<kind>/. With
// VISTREL_UPDATE_GOLDEN set in the environment the golden files are written
// instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "install/config.h"
#include "install/langids.h"
#include "install/vsr.h"
#include "options/pages.h"
#include "options/posconfig.h"
#include "support/tempdir.h"
#include "util/dates.h"

namespace vtest {

// The texts the frame pages of every kind use.
inline const struct {
  long id;
  const char* text;
} kFrameLanguage[] = {
    {963, "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">\n"},
    {30, "All Dates"},
    {437, "April"},
    {661, "Apr"},
    {33, "AM"},
    {567, "PM"},
    {441, "January"},
    {444, "March"},
    {611, "Generated on %s by "},
    {628, "Report: %s"},
    {629, "70"},
    {37, "Report Periods"},
    {38, "Report Summaries"},
    {29, "Ads"},
    {70, "Browsers"},
    {121, "Dates"},
    {131, "Departments"},
    {140, "Directories"},
    {190, "Domains"},
    {198, "Days of the Week"},
    {234, "Ending Pages"},
    {254, "Entry Pages"},
    {294, "Errors"},
    {298, "Executive Summary"},
    {311, "Exit Pages"},
    {362, "Hosts"},
    {389, "Search Words"},
    {416, "Links"},
    {422, "Local Search Words"},
    {540, "Pages"},
    {550, "Paths"},
    {565, "Platforms"},
    {596, "Referrers"},
    {660, "Sessions"},
    {685, "Sites"},
    {693, "Spiders"},
    {705, "Starting Pages"},
    {722, "Times of Day"},
    {765, "Users"},
    {786, "Visits"},
    {824, "Cookies"},
    {848, "Files"},
    {891, "Page Delivery"},
    {910, "Server Performance"},
    {913, "Page Views"},
    {935, "File Delivery"},
    {992, "Initial Referrers"},
    {1013, "Traffic"},
    {kTextArchivedReports, "Archived Reports"},
};

inline const char kFrameTemplate[] =
    "<HTML><HEAD>\n"
    "<SCRIPT LANGUAGE=\"JavaScript\">\n"
    "#CONFIG#\n"
    "#ORDER# web 1\n"
    "</SCRIPT></HEAD><BODY><FORM>\n"
    "<SELECT NAME=\"rpt\">\n"
    "#REPORTS#\n"
    "</SELECT><SELECT NAME=\"period\">\n"
    "#PERIODS#\n"
    "</SELECT></FORM></BODY>\n"
    "</HTML>\n";

// The pages a written top frame offers, in order, each followed by a blank.
inline std::string OfferedPages(const std::string& top) {
  std::string values;
  for (size_t at = 0; (at = top.find("<OPTION VALUE=\"", at)) != std::string::npos;) {
    at += 15;
    std::string v = top.substr(at, top.find('"', at) - at);
    if (v.find(".html") != std::string::npos || v == "-archive-") values += v + " ";
  }
  return values;
}

// Settings: a kind's settings class with Organization and Paths.
template <class Settings>
class FramesTest : public testing::Test {
 protected:
  explicit FramesTest(const char* goldenKind) : kind_(goldenKind) {}

  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    SetClockForTesting(986126400);  // 1 April 2001, 12:00:00 UTC
    ASSERT_TRUE(bInitDBSubsystem(10, 32));
    ASSERT_TRUE(bInitVSR(0, dir_.dir().c_str(), "english"));
    for (const auto& t : kFrameLanguage) ASSERT_TRUE(bSetVSR(t.id, t.text)) << t.id;
    VSLocale locale{1, 1, 0, 1};
    SetLocale(&locale);

    std::snprintf(options_.InstallDir, sizeof options_.InstallDir, "%s", dir_.dir().c_str());
    std::snprintf(options_.CGIExt, sizeof options_.CGIExt, "cgi");
    options_.PathSeparator = '/';
    std::snprintf(options_.HTMLDir, sizeof options_.HTMLDir, "%shtml/", dir_.dir().c_str());
    std::snprintf(options_.HTMLURL, sizeof options_.HTMLURL, "/reports/");
    std::snprintf(options_.CGIDir, sizeof options_.CGIDir, "%scgi/", dir_.dir().c_str());
    std::snprintf(options_.CGIURL, sizeof options_.CGIURL, "/cgi-bin/vs/");
    dir_.write("rpttop.html", kFrameTemplate);

    std::snprintf(settings_.Organization, sizeof settings_.Organization, "Shop & <Co>");
    SetReportPaths(settings_.Paths, options_.HTMLDir, options_.HTMLURL, options_.CGIDir, options_.CGIURL, '/',
                   "shop");
  }
  void TearDown() override {
    ShutdownVSR();
    bShutdownDBSubsystem();
    SetClockForTesting(0);
  }

  std::string Out(const char* name) { return dir_.file(name); }

  // Compares a written page with its golden file. The common footer stands
  // as a placeholder in the golden files, so they follow only what these
  // pages themselves write.
  void ExpectGolden(const std::string& written, const std::string& golden) {
    std::string path = std::string(VISTREL_SOURCE_DIR) + "/tests/golden/" + kind_ + "/" + golden;
    std::string actual = dir_.read(written);
    std::string footer = Footer(&options_);
    for (size_t at; !footer.empty() && (at = actual.find(footer)) != std::string::npos;)
      actual.replace(at, footer.size(), "<!-- footer -->\n");
    if (std::getenv("VISTREL_UPDATE_GOLDEN")) {
      std::ofstream(path, std::ios::binary) << actual;
      return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << golden;
    std::ostringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str()) << golden;
  }

  const char* kind_;
  TempDir dir_;
  ProgramOptions options_;
  Settings settings_;
};

}  // namespace vtest
