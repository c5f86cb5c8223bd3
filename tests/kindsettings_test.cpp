// What every report kind's settings class does alike, tested once over the
// four kinds: a file of a kind it does not take and a missing file are
// refused with their fatal answer and nothing of the file read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/adminsettings.h"
#include "ftp/ftpsettings.h"
#include "proxy/proxysettings.h"
#include "support/settingstest.h"
#include "web/options/websettings.h"

namespace {

// The files each kind refuses, whole.
template <class Settings>
struct Refused;
template <>
struct Refused<WebReportOptions> {
  static std::vector<std::string> Files() { return {"2\nProxy\n30\n", "3\nTitle\n", "101\nTitle\n", "\nTitle\n", ""}; }
};
template <>
struct Refused<ProxyReportOptions> {
  static std::vector<std::string> Files() {
    return {"1\nTitle\n", "3\nTitle\n", "102\nTitle\n", "\nTitle\n", "x\nTitle\n", ""};
  }
};
template <>
struct Refused<FTPReportOptions> {
  static std::vector<std::string> Files() { return {"1\nTitle\n", "2\nTitle\n", "103\nTitle\n", "\nTitle\n"}; }
};
template <>
struct Refused<AdminReportOptions> {
  static std::vector<std::string> Files() {
    return {"1\nTitle\n", "2\nTitle\n", "3\nTitle\n", "100\nTitle\n", "104\nTitle\n", "\nTitle\n"};
  }
};

template <class Settings>
class KindSettings : public testing::Test {};
using Kinds = testing::Types<WebReportOptions, ProxyReportOptions, FTPReportOptions, AdminReportOptions>;
TYPED_TEST_SUITE(KindSettings, Kinds);

TYPED_TEST(KindSettings, FilesOfOtherKindsAreRefused) {
  for (const std::string& file : Refused<TypeParam>::Files())
    EXPECT_EQ(vtest::RefusedLoadOutput<TypeParam>(file.c_str()),
              "Content-type: text/plain\n\nFATAL ERROR: Invalid report configuration file.\n")
        << file;
}

TYPED_TEST(KindSettings, AMissingFileIsRefused) {
  std::string path;
  std::string out = vtest::RefusedLoadOutput<TypeParam>(nullptr, &path);
  // Outside the install directory a file is named by its last component.
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "x.cfg");
  EXPECT_EQ(out, "Content-type: text/plain\n\nFATAL ERROR: Cannot open: x.cfg [No such file or directory]\n");
}

}  // namespace
