// What every report kind's settings class does alike, tested once over the
// four kinds: a file of a kind it does not take and a missing file are
// refused with their fatal answer and nothing of the file read. Then what
// the three traffic kinds do alike: the fresh and shipped files, the
// password rules, the report's name and locations, and (the web and FTP
// kinds) the site address a save normalises.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "admin/adminsettings.h"
#include "ftp/ftpsettings.h"
#include "proxy/proxysettings.h"
#include "support/kindname.h"
#include "support/settingskinds.h"
#include "support/settingstest.h"
#include "support/tempdir.h"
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

namespace {

// What the settings classes of the three traffic kinds do alike.
template <class Kind>
class TrafficKindSettings : public testing::Test {};
using TrafficKinds = testing::Types<vtest::WebSettingsKind, vtest::ProxySettingsKind, vtest::FTPSettingsKind>;
TYPED_TEST_SUITE(TrafficKindSettings, TrafficKinds, vtest::KindName);

TYPED_TEST(TrafficKindSettings, AFreshObjectSavesTheKindsFreshFile) {
  using K = TypeParam;
  vtest::TempDir dir;
  typename K::Settings o;
  ASSERT_EQ(o.bSaveOptions(dir.file("a.cfg").c_str()), 1);
  EXPECT_EQ(dir.read("a.cfg"), K::kFreshFile);
  EXPECT_EQ(o.*K::kThreshold, 30);
}

TYPED_TEST(TrafficKindSettings, ShippedDefaultsLoadAndSaveUnchanged) {
  using K = TypeParam;
  vtest::TempDir dir;
  std::string shipped = std::string(VISTREL_SOURCE_DIR) + "/data/templates/" + K::kTemplate;
  typename K::Settings defaults;
  EXPECT_TRUE(defaults.LoadOptions(shipped.c_str(), nullptr, nullptr));
  ASSERT_EQ(defaults.bSaveOptions(dir.file("again.cfg").c_str()), 1);
  std::string text = vtest::ReadFile(shipped);
  EXPECT_EQ(dir.read("again.cfg"), text);
  // The proxy and FTP defaults of new reports are the very file a fresh
  // object saves.
  if (K::kTemplateIsFresh) {
    EXPECT_EQ(text, K::kFreshFile);
    typename K::Settings fresh;
    ASSERT_EQ(fresh.bSaveOptions(dir.file("fresh.cfg").c_str()), 1);
    EXPECT_EQ(K::Dump(defaults), K::Dump(fresh));
  }
}

TYPED_TEST(TrafficKindSettings, PasswordRules) {
  using K = TypeParam;
  vtest::TempDir dir;
  dir.write("a.cfg", K::kFullFile);
  std::string path = dir.file("a.cfg");
  typename K::Settings o;
  EXPECT_TRUE(o.LoadOptions(path.c_str(), nullptr, nullptr));

  // Differing new passwords: -2, nothing normalised, changed or written.
  std::snprintf(o.NewPassword, sizeof o.NewPassword, "secret1");
  std::snprintf(o.NewPassword2, sizeof o.NewPassword2, "secret2");
  o.*K::kThreshold = 0;
  std::string before = K::Dump(o);
  EXPECT_EQ(o.bSaveOptions(path.c_str()), -2);
  EXPECT_EQ(K::Dump(o), before);
  EXPECT_STREQ(o.Password, "qvAbCdEfGhIjK");
  EXPECT_EQ(o.*K::kThreshold, 0);
  EXPECT_EQ(dir.read("a.cfg"), K::kFullFile);

  // An empty first box with the confirmation filled is a mismatch: the
  // person may have meant to set a password. Both empty keep the hash.
  o.NewPassword[0] = 0;
  EXPECT_EQ(o.bSaveOptions(path.c_str()), -2);
  EXPECT_EQ(dir.read("a.cfg"), K::kFullFile);
  o.NewPassword2[0] = 0;
  EXPECT_EQ(o.bSaveOptions(path.c_str()), 1);
  EXPECT_STREQ(o.Password, "qvAbCdEfGhIjK");
  EXPECT_EQ(o.*K::kThreshold, 30);

  // Equal passwords store a salted system crypt(3) hash in the password's
  // line; the typed text is written nowhere.
  std::snprintf(o.NewPassword, sizeof o.NewPassword, "s3cr3t!x");
  std::snprintf(o.NewPassword2, sizeof o.NewPassword2, "s3cr3t!x");
  EXPECT_EQ(o.bSaveOptions(path.c_str()), 1);
  std::string expected = o.Password;
  vtest::ExpectNewPasswordHash("s3cr3t!x", expected);
  std::string file = dir.read("a.cfg");
  EXPECT_NE(file.find(K::kBeforeHash + expected + K::kAfterHash), std::string::npos) << file;
  EXPECT_EQ(file.find("s3cr3t"), std::string::npos);

  EXPECT_EQ(o.bSaveOptions(dir.file("missing/a.cfg").c_str()), 0);
}

TYPED_TEST(TrafficKindSettings, ReportNameGivesPathsAndCleanupEmptiesEverything) {
  using K = TypeParam;
  vtest::ExpectNameAndCleanup<typename K::Settings>(K::kFullFile, &K::Dump);
}

// The kinds with a site address: what a save makes of it and of the
// threshold, with the addresses of a fresh object and the shipped defaults.
template <class Kind>
struct SiteCases;
struct SiteCase {
  const char* site;
  long threshold;
  const char* savedSite;
  long savedThreshold;
};
template <>
struct SiteCases<vtest::WebSettingsKind> {
  static constexpr const char* kFresh = "http://";
  static constexpr const char* kShipped = "http://www.example.com";
  static constexpr const char* kStored = "1\n0\nT\nexample.com/pub\n";
  static constexpr SiteCase kSaves[] = {
      {"www.example.com/shop/index.html", 0, "http://www.example.com", 30},
      {"https://secure.example.com/a/b", -5, "https://secure.example.com", -5},
      {"http://example.com:8080/", 20, "http://example.com:8080", 20},
      {"HTTP://Example.com/x", 1, "HTTP://Example.com", 1},  // the scheme is case-insensitive
      {"", 0, "http://", 30},
      {"a", 0, "http://a", 30},
  };
};
template <>
struct SiteCases<vtest::FTPSettingsKind> {
  static constexpr const char* kFresh = "ftp://";
  static constexpr const char* kShipped = "ftp://";
  static constexpr const char* kStored = "3\nT\nexample.com/pub\n";
  static constexpr SiteCase kSaves[] = {
      {"ftp.example.com/pub/linux", 0, "ftp://ftp.example.com", 30},
      {"ftp://ftp.example.com/pub/", -5, "ftp://ftp.example.com", -5},
      {"ftp://ftp.example.com:2121", 20, "ftp://ftp.example.com:2121", 20},
      {"FTP://Ftp.Example.com/x", 1, "FTP://Ftp.Example.com", 1},  // the scheme is case-insensitive
      {"", 0, "ftp://", 30},
      {"/pub", 0, "ftp://", 30},
  };
};

template <class Kind>
class SiteKindSettings : public testing::Test {};
using SiteKinds = testing::Types<vtest::WebSettingsKind, vtest::FTPSettingsKind>;
TYPED_TEST_SUITE(SiteKindSettings, SiteKinds, vtest::KindName);

TYPED_TEST(SiteKindSettings, SaveNormalisesSiteAddressAndThreshold) {
  using K = TypeParam;
  for (const SiteCase& c : SiteCases<K>::kSaves) {
    vtest::TempDir dir;
    typename K::Settings o;
    K::SetSite(o, c.site);
    o.*K::kThreshold = c.threshold;
    ASSERT_EQ(o.bSaveOptions(dir.file("a.cfg").c_str()), 1);
    EXPECT_STREQ(K::Site(o), c.savedSite) << c.site;
    EXPECT_EQ(o.*K::kThreshold, c.savedThreshold) << c.site;
    typename K::Settings back;
    EXPECT_TRUE(back.LoadOptions(dir.file("a.cfg").c_str(), nullptr, nullptr));
    EXPECT_STREQ(K::Site(back), c.savedSite);
    EXPECT_EQ(back.*K::kThreshold, c.savedThreshold);
  }
  // A file's address is taken as stored.
  vtest::TempDir dir;
  dir.write("a.cfg", SiteCases<K>::kStored);
  typename K::Settings o;
  EXPECT_TRUE(o.LoadOptions(dir.file("a.cfg").c_str(), nullptr, nullptr));
  EXPECT_STREQ(K::Site(o), "example.com/pub");
}

TYPED_TEST(SiteKindSettings, ARefusedSaveLeavesTheAddressAsTyped) {
  using K = TypeParam;
  vtest::TempDir dir;
  dir.write("a.cfg", K::kFullFile);
  typename K::Settings o;
  EXPECT_TRUE(o.LoadOptions(dir.file("a.cfg").c_str(), nullptr, nullptr));
  std::snprintf(o.NewPassword, sizeof o.NewPassword, "secret1");
  std::snprintf(o.NewPassword2, sizeof o.NewPassword2, "secret2");
  K::SetSite(o, "changed.example.com/x");
  EXPECT_EQ(o.bSaveOptions(dir.file("a.cfg").c_str()), -2);
  EXPECT_STREQ(K::Site(o), "changed.example.com/x");
  EXPECT_EQ(dir.read("a.cfg"), K::kFullFile);
}

TYPED_TEST(SiteKindSettings, FreshAndShippedAddresses) {
  using K = TypeParam;
  vtest::TempDir dir;
  typename K::Settings fresh;
  ASSERT_EQ(fresh.bSaveOptions(dir.file("a.cfg").c_str()), 1);
  EXPECT_STREQ(K::Site(fresh), SiteCases<K>::kFresh);
  typename K::Settings shipped;
  EXPECT_TRUE(
      shipped.LoadOptions((std::string(VISTREL_SOURCE_DIR) + "/data/templates/" + K::kTemplate).c_str(), nullptr, nullptr));
  EXPECT_STREQ(K::Site(shipped), SiteCases<K>::kShipped);
}

}  // namespace
