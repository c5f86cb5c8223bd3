// What only a proxy report's frame pages do; the rest is in
// kindframes_test.cpp, run over every kind.
#include "proxy/proxyframes.h"

#include <gtest/gtest.h>

#include <string>

#include "install/domains.h"
#include "proxy/proxysettings.h"
#include "support/framestest.h"

namespace {

// Binds the shared frame page fixture to the options type of proxy reports.
class ProxyFramesTest : public vtest::FramesTest<ProxyReportOptions> {
 protected:
  ProxyFramesTest() : FramesTest("proxyframes") {}
};

}  // namespace

TEST_F(ProxyFramesTest, DepartmentsAreOfferedOnceOneIsDefined) {
  VSDBCategoryResult withData(Out("cats").c_str(), 3);
  for (const char* p : {"200103", "Full"}) ASSERT_EQ(withData.Add(p), 0) << p;
  // Writes the top page anew on each call and returns the pages it offers as one string, with a
  // space after each name.
  auto menu = [&]() {
    EXPECT_EQ(CreateProxyReportTopHTML(Out("top.html").c_str(), &options_, &settings_, &withData, nullptr, nullptr, 1),
              1);
    return vtest::OfferedPages(dir_.read("top.html"));
  };
  settings_.ReportMask.Exit = settings_.ReportMask.Entry = settings_.ReportMask.Site = 1;
  // The switch alone is not enough: with no department defined, depart.html is left out, and it
  // appears once one entry is added.
  settings_.ReportMask.Department = 1;
  EXPECT_EQ(menu(), "ending.html executive.html site.html starting.html ");
  AppendEntry(settings_.depart);
  EXPECT_EQ(menu(), "depart.html ending.html executive.html site.html starting.html ");
}
