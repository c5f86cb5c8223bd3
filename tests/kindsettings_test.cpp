// What every report kind's settings class does alike, tested once over the
// four kinds (the site-wide kinds share one class): a file of a kind it does
// not take and a missing file are refused with their fatal answer and
// nothing of the file read; the password rules and the password form; the
// report's name and locations. Then what the three traffic kinds do alike:
// the full, fresh and shipped files, odd files through load and save, the
// locale and summary forms, and (the web and FTP kinds) the site address a
// save normalises. Last, what one kind alone does: its own forms, the web
// kind's ads, the proxy kind's unnamed summary switch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "cgi/cgi.h"
#include "ftp/ftpsettings.h"
#include "proxy/proxysettings.h"
#include "sitewide/sitesettings.h"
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

// What the settings classes of every kind do alike, the site-wide kinds'
// one class among them.
template <class Kind>
class EveryKindSettings : public testing::Test {};
using EveryKind =
    testing::Types<vtest::WebSettingsKind, vtest::ProxySettingsKind, vtest::FTPSettingsKind, vtest::SiteWideSettingsKind>;
TYPED_TEST_SUITE(EveryKindSettings, EveryKind, vtest::KindName);

TYPED_TEST(EveryKindSettings, FilesOfOtherKindsAreRefused) {
  using Settings = typename TypeParam::Settings;
  for (const std::string& file : Refused<Settings>::Files())
    EXPECT_EQ(vtest::RefusedLoadOutput<Settings>(file.c_str()),
              "Content-type: text/plain\n\nFATAL ERROR: Invalid report configuration file.\n")
        << file;
}

TYPED_TEST(EveryKindSettings, AMissingFileIsRefused) {
  std::string path;
  std::string out = vtest::RefusedLoadOutput<typename TypeParam::Settings>(nullptr, &path);
  // Outside the install directory a file is named by its last component.
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "x.cfg");
  EXPECT_EQ(out, "Content-type: text/plain\n\nFATAL ERROR: Cannot open: x.cfg [No such file or directory]\n");
}

// The kinds whose save gives an idle time of 0 its default.
template <class Kind>
constexpr bool kThreshold = requires { Kind::kThreshold; };

TYPED_TEST(EveryKindSettings, PasswordRules) {
  using K = TypeParam;
  vtest::TempDir dir;
  dir.write("a.cfg", K::kFullFile);
  std::string path = dir.file("a.cfg");
  typename K::Settings o;
  EXPECT_TRUE(o.LoadOptions(path.c_str(), nullptr, nullptr));

  // Differing new passwords: -2, nothing normalised, changed or written.
  std::snprintf(o.NewPassword, sizeof o.NewPassword, "secret1");
  std::snprintf(o.NewPassword2, sizeof o.NewPassword2, "secret2");
  if constexpr (kThreshold<K>) o.*K::kThreshold = 0;
  std::string before = K::Dump(o);
  EXPECT_EQ(o.bSaveOptions(path.c_str()), SaveResult::kPasswordsDiffer);
  EXPECT_EQ(K::Dump(o), before);
  EXPECT_STREQ(o.Password, "qvAbCdEfGhIjK");
  if constexpr (kThreshold<K>) {
    EXPECT_EQ(o.*K::kThreshold, 0);
  }
  EXPECT_EQ(dir.read("a.cfg"), K::kFullFile);

  // An empty first box with the confirmation filled is a mismatch: the
  // person may have meant to set a password. Both empty keep the hash.
  o.NewPassword[0] = 0;
  EXPECT_EQ(o.bSaveOptions(path.c_str()), SaveResult::kPasswordsDiffer);
  EXPECT_EQ(dir.read("a.cfg"), K::kFullFile);
  o.NewPassword2[0] = 0;
  EXPECT_EQ(o.bSaveOptions(path.c_str()), SaveResult::kSaved);
  EXPECT_STREQ(o.Password, "qvAbCdEfGhIjK");
  if constexpr (kThreshold<K>) {
    EXPECT_EQ(o.*K::kThreshold, 30);
  } else {
    EXPECT_EQ(dir.read("a.cfg"), K::kFullFile);
  }

  // Equal passwords store a salted system crypt(3) hash in the password's
  // line; the typed text is written nowhere.
  std::snprintf(o.NewPassword, sizeof o.NewPassword, "s3cr3t!x");
  std::snprintf(o.NewPassword2, sizeof o.NewPassword2, "s3cr3t!x");
  EXPECT_EQ(o.bSaveOptions(path.c_str()), SaveResult::kSaved);
  std::string expected = o.Password;
  vtest::ExpectNewPasswordHash("s3cr3t!x", expected);
  std::string file = dir.read("a.cfg");
  EXPECT_NE(file.find(K::kBeforeHash + expected + K::kAfterHash), std::string::npos) << file;
  EXPECT_EQ(file.find("s3cr3t"), std::string::npos);

  EXPECT_EQ(o.bSaveOptions(dir.file("missing/a.cfg").c_str()), SaveResult::kNotWritable);
}

TYPED_TEST(EveryKindSettings, ReportNameGivesPathsAndCleanupEmptiesEverything) {
  using K = TypeParam;
  vtest::ExpectNameAndCleanup<typename K::Settings>(K::kFullFile, &K::Dump);
}

// The password form over every kind: the new password typed twice is taken
// as typed (the hash changes only when a save applies it), and each
// protection switch the kind has is set from its box, any number meaning on;
// only web reports protect page titles, and site-wide reports guard only
// their options and their update.
TYPED_TEST(EveryKindSettings, PasswordForm) {
  using K = TypeParam;
  using Settings = typename K::Settings;
  constexpr bool kTitles = requires(Settings& s) { s.ProtectEditTitles; };
  constexpr bool kTraffic = requires(Settings& s) { s.ProtectRemove; };
  // ProtectionsOn: 1 options, 2 update, 4 removal, 8 titles, 16 custom reports
  constexpr int kHas = 1 | 2 | (kTraffic ? 4 | 16 : 0) | (kTitles ? 8 : 0);
  const struct {
    const char* query;
    int ticked;  // the boxes the query ticks
  } cases[] = {
      {"NewPassword=a&NewPassword2=b&ProtectOptions=1&ProtectEditTitles=7", 1 | 8},
      {"NewPassword=a&NewPassword2=b&ProtectRemove=1&ProtectUpdate=9", 2 | 4},
      {"NewPassword=a&NewPassword2=b&ProtectOptions=1&ProtectSaveCustom=3", 1 | 16},
      {"NewPassword=a&NewPassword2=b&ProtectOptions=1&ProtectUpdate=1&ProtectRemove=1&ProtectEditTitles=1"
       "&ProtectSaveCustom=1",
       31},
  };
  for (const auto& c : cases) {
    Settings o;
    o.ProtectOptions = o.ProtectUpdate = 1;
    if constexpr (kTraffic) o.ProtectRemove = o.ProtectSaveCustom = 1;
    std::snprintf(o.Password, sizeof o.Password, "qvAbCdEfGhIjK");
    CZarnCGI request(c.query);
    o.CGILoadPasswordOptions(request);
    EXPECT_STREQ(o.NewPassword, "a");
    EXPECT_STREQ(o.NewPassword2, "b");
    EXPECT_STREQ(o.Password, "qvAbCdEfGhIjK");
    EXPECT_EQ(ProtectionsOn(o), c.ticked & kHas) << c.query;
  }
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
  ASSERT_EQ(o.bSaveOptions(dir.file("a.cfg").c_str()), SaveResult::kSaved);
  EXPECT_EQ(dir.read("a.cfg"), K::kFreshFile);
  EXPECT_EQ(o.*K::kThreshold, 30);
}

TYPED_TEST(TrafficKindSettings, ShippedDefaultsLoadAndSaveUnchanged) {
  using K = TypeParam;
  vtest::TempDir dir;
  std::string shipped = std::string(VISTREL_SOURCE_DIR) + "/data/templates/" + K::kTemplate;
  typename K::Settings defaults;
  EXPECT_TRUE(defaults.LoadOptions(shipped.c_str(), nullptr, nullptr));
  ASSERT_EQ(defaults.bSaveOptions(dir.file("again.cfg").c_str()), SaveResult::kSaved);
  std::string text = vtest::ReadFile(shipped);
  EXPECT_EQ(dir.read("again.cfg"), text);
  // The proxy and FTP defaults of new reports are the very file a fresh
  // object saves.
  if (K::kTemplateIsFresh) {
    EXPECT_EQ(text, K::kFreshFile);
    typename K::Settings fresh;
    ASSERT_EQ(fresh.bSaveOptions(dir.file("fresh.cfg").c_str()), SaveResult::kSaved);
    EXPECT_EQ(K::Dump(defaults), K::Dump(fresh));
  }
}

// What each kind's full file holds beyond the block every kind's full file
// fills alike, the odd files of its own that load and save unchanged (and
// what the reloaded object must still have found), and its summary form.
template <class Kind>
struct Own;

template <>
struct Own<vtest::WebSettingsKind> {
  static void ExpectFullMembers(WebReportOptions& o) {
    EXPECT_EQ(o.Reserved, 7);
    EXPECT_STREQ(o.Organization, "Shop & Co");
    EXPECT_EQ(o.Virtual, 1);
    EXPECT_EQ(o.VisitThreshold, 45);
    EXPECT_EQ(o.PathLen, 4);
    EXPECT_EQ(o.TitleLength, 40);
    EXPECT_STREQ(o.CookieLookup, "  cookie");
    EXPECT_EQ(o.ProtectEditTitles, 0);
    EXPECT_EQ(o.ReportMask.InitialReferrer, 1);
    EXPECT_EQ(o.ReportMask.Ad, 0);  // 18th character
    EXPECT_EQ(o.logs.Items[1].type, 0);
    EXPECT_STREQ(o.logs.Items[1].text, "/var/log/b*.gz");
    ASSERT_EQ(o.indices.Count, 2);
    EXPECT_EQ(o.indices.Items[1].type, 0);
    ASSERT_EQ(o.hostgrp.Count, 1);
    EXPECT_STREQ(o.hostgrp.Items[0].value, "partner");
    EXPECT_EQ(o.hostgrp.Items[0].flag, 1);
    EXPECT_EQ(o.hostgrp.Items[0].elements[1].kind, 0);
    ASSERT_EQ(o.refgrp.Count, 2);
    EXPECT_EQ(o.refgrp.Items[1].elementCount, 0);
    EXPECT_EQ(o.refgrp.Items[1].elements, nullptr);
    EXPECT_EQ(o.DepartmentHosts, 1);
    EXPECT_EQ(o.depart.Items[0].elements[0].kind, 1);
    EXPECT_STREQ(o.ads.Items[0].url, "http://ads.example.com/spring");
    EXPECT_STREQ(o.VSLinkTrack, "http://www.example.com/cgi/vslinktrack");
    EXPECT_EQ(o.spider.Items[0].elements[1].matchMode, 2);
    EXPECT_STREQ(o.LKeyParam, "term");
  }
  static constexpr const char* kFirstLog = "/var/log/a.log";
  static std::vector<vtest::SettingsFileCase> OddFiles() {
    std::string full = vtest::WebSettingsKind::kFullFile;
    return {
        {"ends inside the lists", full.substr(0, full.find("1\nPartners"))},
        {"scheme in capitals, no threshold", "1\n0\nT\nHTTP://Example.com/x\n0\n0\n"},
    };
  }
  // The spider groups, the last list, are found.
  static void CheckReloaded(const vtest::SettingsFileCase& c, WebReportOptions& back) {
    EXPECT_EQ(back.spider.Count, c.text.find("Bots") != std::string::npos) << c.name;
  }
  // Checked boxes may arrive with any number; unchecked boxes are absent
  // and switch off.
  static constexpr const char* kSummaryQuery = "HostSummary=1&AdSummary=12&TrafficSummary=-1&PageDeliverySummary=1";
  static constexpr const char* kSummaryMask = "1000000000000000010000001001";
};

template <>
struct Own<vtest::ProxySettingsKind> {
  static void ExpectFullMembers(ProxyReportOptions& o) {
    EXPECT_STREQ(o.Organization, "Cache & Co");
    EXPECT_EQ(o.SessionThreshold, 45);
    EXPECT_EQ(o.ResolveClientHosts, 1);
    EXPECT_EQ(o.ResolveSiteHosts, 0);
    EXPECT_STREQ(o.UserLookup, "ident");
    EXPECT_STREQ(o.HostLookup, "nslookup");
    EXPECT_EQ(o.ReportMask.Unnamed, 0);
    EXPECT_EQ(o.ReportMask.Department, 1);
    EXPECT_EQ(o.logs.Items[0].type, 14);
    EXPECT_STREQ(o.logs.Items[1].text, "/var/log/proxy*.gz");
    ASSERT_EQ(o.inuser.Count, 1);
    EXPECT_STREQ(o.inuser.Items[0].text, "bob");
    ASSERT_EQ(o.expage.Count, 1);
    EXPECT_EQ(o.expage.Items[0].type, 2);
    ASSERT_EQ(o.sitegrp.Count, 2);
    EXPECT_STREQ(o.sitegrp.Items[0].value, "search");
    EXPECT_EQ(o.sitegrp.Items[0].elements[1].kind, 0);
    EXPECT_STREQ(o.sitegrp.Items[0].elements[1].pattern, "bing.com");
    EXPECT_EQ(o.sitegrp.Items[1].elementCount, 0);
    EXPECT_EQ(o.sitegrp.Items[1].elements, nullptr);
    EXPECT_EQ(o.DepartmentHosts, 1);
    ASSERT_EQ(o.depart.Count, 1);
    EXPECT_EQ(o.depart.Items[0].elements[0].kind, 1);
    EXPECT_EQ(o.depart.Items[0].elements[1].matchMode, 1);
  }
  static constexpr const char* kFirstLog = "/var/log/squid/access.log";
  static std::vector<vtest::SettingsFileCase> OddFiles() {
    std::string full = vtest::ProxySettingsKind::kFullFile;
    std::string longGroup = full;
    longGroup.replace(longGroup.find("Search engines"), 14, std::string(300, 'g'));
    return {
        {"over-long group name", longGroup},
        {"ends inside the site groups", full.substr(0, full.find("bing.com"))},
        {"mask of other digits", "2\nT\n0\n7\n0\n0\n0\n0\n0\n0\n\n\n\n0\n0\n0\n0\n0\n0\n1x2\n"},
        {"negative counts", std::string(vtest::ProxySettingsKind::kFreshFile).substr(0, 58) + "-3\n"},
    };
  }
  // The departments, the last list, are found.
  static void CheckReloaded(const vtest::SettingsFileCase& c, ProxyReportOptions& back) {
    EXPECT_EQ(back.depart.Count, c.text.find("Sales") != std::string::npos) << c.name;
  }
  // The unnamed switch is on no form: it keeps its value.
  static constexpr const char* kSummaryQuery = "HostSummary=1&SiteSummary=12&ExitSummary=-1&TrafficSummary=1";
  static constexpr const char* kSummaryMask = "100010000000001101";
};

template <>
struct Own<vtest::FTPSettingsKind> {
  static void ExpectFullMembers(FTPReportOptions& o) {
    EXPECT_STREQ(o.Organization, "Files & Co");
    EXPECT_STREQ(o.SiteUrl, "ftp://ftp.example.com");
    EXPECT_EQ(o.SessionThreshold, 20);
    EXPECT_EQ(o.ResolveHosts, 1);
    EXPECT_STREQ(o.AnonRoot, "/home/ftp");
    EXPECT_STREQ(o.UserLookup, "ident");
    EXPECT_STREQ(o.HostLookup, "nslookup");
    EXPECT_EQ(o.ReportMask.ServerPerformance, 1);
    EXPECT_EQ(o.logs.Items[1].type, 12);
    ASSERT_EQ(o.infile.Count, 1);
    EXPECT_STREQ(o.infile.Items[0].text, "/pub/");
    ASSERT_EQ(o.exfile.Count, 1);
    EXPECT_EQ(o.exfile.Items[0].type, 2);
    ASSERT_EQ(o.hostgrp.Count, 2);
    EXPECT_STREQ(o.hostgrp.Items[0].value, "partner");
    EXPECT_EQ(o.hostgrp.Items[0].flag, 0);
    EXPECT_EQ(o.hostgrp.Items[0].elements[1].matchMode, 0);
    EXPECT_EQ(o.hostgrp.Items[1].elementCount, 0);
    EXPECT_EQ(o.hostgrp.Items[1].elements, nullptr);
  }
  static constexpr const char* kFirstLog = "/var/log/xferlog";
  static std::vector<vtest::SettingsFileCase> OddFiles() {
    std::string full = vtest::FTPSettingsKind::kFullFile;
    return {
        {"ends inside the host groups", full.substr(0, full.find("10.0.0.1"))},
        {"address with a path, no threshold", "3\nT\nFTP://Ftp.Example.com/pub/x\n0\n"},
    };
  }
  // The host groups, the last list, are found.
  static void CheckReloaded(const vtest::SettingsFileCase& c, FTPReportOptions& back) {
    EXPECT_EQ(back.hostgrp.Count > 0, c.text.find("Partners") != std::string::npos) << c.name;
  }
  static constexpr const char* kSummaryQuery =
      "HostSummary=1&FileDeliverySummary=12&ServerPerformanceSummary=-1&TrafficSummary=1";
  static constexpr const char* kSummaryMask = "100000000111";
};

TYPED_TEST(TrafficKindSettings, FullFileReadsIntoItsMembersAndIsWrittenBackByteForByte) {
  using K = TypeParam;
  vtest::TempDir dir;
  dir.write("in.cfg", K::kFullFile);
  typename K::Settings o;
  EXPECT_TRUE(o.LoadOptions(dir.file("in.cfg").c_str(), nullptr, nullptr));
  // The block every kind's full file fills alike.
  EXPECT_EQ(o.CaseSensitive, 1);
  EXPECT_EQ(o.Locale.TimeFormat, 2);
  EXPECT_EQ(o.Locale.DateFormat, 3);
  EXPECT_EQ(o.Locale.AltDateFormat, 1);
  EXPECT_EQ(o.Locale.CharacterSet, 2);
  EXPECT_STREQ(o.Password, "qvAbCdEfGhIjK");
  EXPECT_EQ(o.ProtectOptions, 1);
  EXPECT_EQ(o.ProtectRemove, 0);
  EXPECT_EQ(o.ProtectUpdate, 1);
  EXPECT_EQ(o.ProtectSaveCustom, 1);
  EXPECT_EQ(o.StartDate, 2451545);
  EXPECT_EQ(o.EndDate, 2451910);
  EXPECT_EQ(o.ReportMask.Host, 1);
  EXPECT_EQ(o.ReportMask.User, 0);
  EXPECT_EQ(o.ReportMask.Traffic, 1);
  ASSERT_EQ(o.logs.Count, 2);
  EXPECT_EQ(o.exhost.Count, 1);
  Own<K>::ExpectFullMembers(o);
  // The kinds with host groups find one by its exact name.
  if constexpr (requires { o.bIsHostGroup(""); }) {
    EXPECT_TRUE(o.bIsHostGroup("Partners"));
    EXPECT_FALSE(o.bIsHostGroup("partners"));
    EXPECT_FALSE(o.bIsHostGroup(""));
    typename K::Settings none;
    EXPECT_FALSE(none.bIsHostGroup("Partners"));
  }

  ASSERT_EQ(o.bSaveOptions(dir.file("out.cfg").c_str()), SaveResult::kSaved);
  EXPECT_EQ(dir.read("out.cfg"), K::kFullFile);
}

TYPED_TEST(TrafficKindSettings, LoadSaveLoadGivesTheSameSettings) {
  using K = TypeParam;
  using Settings = typename K::Settings;
  std::string full = K::kFullFile;
  std::string overlong = full;
  overlong.replace(overlong.find(Own<K>::kFirstLog), std::strlen(Own<K>::kFirstLog), std::string(1500, 'p'));
  std::string fresh = K::kFreshFile;
  std::vector<vtest::SettingsFileCase> cases = {
      {"fresh", fresh},
      {"full", full},
      {"CR LF lines", vtest::WithCRLF(full)},
      {"over-long log path", overlong},
      {"kind line only", fresh.substr(0, fresh.find('\n') + 1)},
  };
  for (vtest::SettingsFileCase& c : Own<K>::OddFiles()) cases.push_back(c);
  // Over-long, damaged and CR LF lines never shift what follows them.
  vtest::ExpectRoundTrips<Settings>(cases.data(), cases.size(), &K::Dump, &Own<K>::CheckReloaded);
}

TYPED_TEST(TrafficKindSettings, PostedValuesCannotShiftTheLinesAfterThem) {
  using K = TypeParam;
  vtest::TempDir dir;
  dir.write("a.cfg", K::kFullFile);
  std::string path = dir.file("a.cfg");
  typename K::Settings o;
  EXPECT_TRUE(o.LoadOptions(path.c_str(), nullptr, nullptr));
  // A title and lookups that try to write an empty password and switch the
  // protections off (each kind takes the fields it has).
  CZarnCGI general(
      "Organization=Evil%0A0%0A%0D%0A&SiteUrl=www.example.com&VisitThreshold=30&SessionThreshold=15&PathLen=3"
      "&ResolveSiteHosts=1");
  o.CGILoadGeneralOptions(general);
  CZarnCGI advanced("HostLookup=x%0A%0A0%0A0&CookieLookup=%0D&UserLookup=u&LKeyParam=k%0A");
  o.CGILoadAdvancedOptions(advanced);
  ASSERT_EQ(o.bSaveOptions(path.c_str()), SaveResult::kSaved);
  typename K::Settings back;
  EXPECT_TRUE(back.LoadOptions(path.c_str(), nullptr, nullptr));
  EXPECT_STREQ(back.Organization, "Evil0");
  EXPECT_STREQ(back.HostLookup, "x00");
  EXPECT_STREQ(back.UserLookup, "u");
  EXPECT_STREQ(back.Password, "qvAbCdEfGhIjK");
  EXPECT_EQ(back.ProtectOptions, 1);
  EXPECT_EQ(back.ProtectUpdate, 1);
  EXPECT_EQ(back.logs.Count, 2);
  if constexpr (requires { back.LKeyParam; }) {
    EXPECT_STREQ(back.LKeyParam, "k");
    EXPECT_STREQ(back.CookieLookup, "");
  }
  EXPECT_EQ(K::Dump(back), K::Dump(o));
}

TYPED_TEST(TrafficKindSettings, LocaleAndSummaryForms) {
  using K = TypeParam;
  typename K::Settings o;
  const struct {
    const char* query;
    long time, date, altDate, charSet;
  } locales[] = {
      {"LocaleTime=2&LocaleDate=3&LocaleAltDate=1&LocaleCharSet=5", 2, 3, 1, 5},
      {"LocaleTime=1&LocaleDate=2&LocaleAltDate=3&LocaleCharSet=4", 1, 2, 3, 4},
  };
  for (const auto& c : locales) {
    CZarnCGI locale(c.query);
    o.CGILoadLocaleOptions(locale);
    EXPECT_EQ(o.Locale.TimeFormat, c.time) << c.query;
    EXPECT_EQ(o.Locale.DateFormat, c.date) << c.query;
    EXPECT_EQ(o.Locale.AltDateFormat, c.altDate) << c.query;
    EXPECT_EQ(o.Locale.CharacterSet, c.charSet) << c.query;
  }

  // The stored mask stays one digit a switch, whatever number a ticked box
  // sends, and keeps it through a save and a load.
  o.ReportMask.AllOn();
  CZarnCGI summary(Own<K>::kSummaryQuery);
  o.CGILoadSummaryOptions(summary);
  char mask[512];
  o.ReportMask.Save(mask);
  EXPECT_STREQ(mask, Own<K>::kSummaryMask);
  vtest::TempDir dir;
  ASSERT_EQ(o.bSaveOptions(dir.file("a.cfg").c_str()), SaveResult::kSaved);
  typename K::Settings back;
  EXPECT_TRUE(back.LoadOptions(dir.file("a.cfg").c_str(), nullptr, nullptr));
  back.ReportMask.Save(mask);
  EXPECT_STREQ(mask, Own<K>::kSummaryMask);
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
    ASSERT_EQ(o.bSaveOptions(dir.file("a.cfg").c_str()), SaveResult::kSaved);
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
  EXPECT_EQ(o.bSaveOptions(dir.file("a.cfg").c_str()), SaveResult::kPasswordsDiffer);
  EXPECT_STREQ(K::Site(o), "changed.example.com/x");
  EXPECT_EQ(dir.read("a.cfg"), K::kFullFile);
}

TYPED_TEST(SiteKindSettings, FreshAndShippedAddresses) {
  using K = TypeParam;
  vtest::TempDir dir;
  typename K::Settings fresh;
  ASSERT_EQ(fresh.bSaveOptions(dir.file("a.cfg").c_str()), SaveResult::kSaved);
  EXPECT_STREQ(K::Site(fresh), SiteCases<K>::kFresh);
  typename K::Settings shipped;
  EXPECT_TRUE(
      shipped.LoadOptions((std::string(VISTREL_SOURCE_DIR) + "/data/templates/" + K::kTemplate).c_str(), nullptr, nullptr));
  EXPECT_STREQ(K::Site(shipped), SiteCases<K>::kShipped);
}

}  // namespace

// What one kind alone does: the forms of its own values.

TEST(WebSettings, GeneralAndAdvancedForms) {
  WebReportOptions o;
  CZarnCGI advanced(
      "UseCookies=1&CookieLookup=%20%20word%20%20&UserLookup=%20%20%20&HostLookup=h%20&LKeyParam=q%3D%20"
      "&Virtual=2&TitleLength=40");
  o.CGILoadAdvancedOptions(advanced);
  EXPECT_STREQ(o.CookieLookup, "  word");
  EXPECT_STREQ(o.UserLookup, "");
  EXPECT_STREQ(o.HostLookup, "h");
  EXPECT_STREQ(o.LKeyParam, "q");
  EXPECT_EQ(o.UseCookies, 1);
  EXPECT_EQ(o.Virtual, 1);
  EXPECT_EQ(o.TitleLength, 40);

  CZarnCGI twoEquals("LKeyParam=term%3D%3D");
  o.CGILoadAdvancedOptions(twoEquals);
  EXPECT_STREQ(o.LKeyParam, "term=");
  CZarnCGI longName(("LKeyParam=" + std::string(80, 'n')).c_str());
  o.CGILoadAdvancedOptions(longName);
  EXPECT_EQ(std::strlen(o.LKeyParam), 49u);

  CZarnCGI general("Organization=My+Site&SiteUrl=example.com&VisitThreshold=45&CaseSensitive=1&PathLen=5"
                   "&ResolveHosts=1");
  o.CGILoadGeneralOptions(general);
  EXPECT_STREQ(o.Organization, "My Site");
  EXPECT_EQ(o.VisitThreshold, 45);
  EXPECT_EQ(o.CaseSensitive, 1);
  EXPECT_EQ(o.PathLen, 5);
  EXPECT_EQ(o.ResolveTitles, 0);
  EXPECT_EQ(o.ResolveHosts, 1);
}

TEST(WebSettings, AdLookups) {
  WebReportOptions o;
  const char* rows[][3] = {{"First", "a.gif", "http://x/1"}, {"Second", "a.gif", "http://x/2"}};
  for (auto& r : rows) {
    udtAd* ad = AppendEntry(o.ads);
    std::snprintf(ad->name, sizeof ad->name, "%s", r[0]);
    std::snprintf(ad->file, sizeof ad->file, "%s", r[1]);
    std::snprintf(ad->url, sizeof ad->url, "%s", r[2]);
  }
  char out[300];
  o.GetAdDescription(out, "a.gif");
  EXPECT_STREQ(out, "First");
  o.GetAdDescription(out, "b.gif");
  EXPECT_STREQ(out, "b.gif");
  EXPECT_EQ(o.bGetAdFile(out, "http://x/2"), 1);
  EXPECT_STREQ(out, "a.gif");
  EXPECT_EQ(o.bGetAdFile(out, "http://x/3"), 0);
  EXPECT_STREQ(out, "http://x/3");
}

TEST(ProxySettings, GeneralAndAdvancedForms) {
  vtest::TempDir dir;
  dir.write("a.cfg", vtest::ProxySettingsKind::kFullFile);
  ProxyReportOptions o;
  EXPECT_TRUE(o.LoadOptions(dir.file("a.cfg").c_str(), nullptr, nullptr));
  CZarnCGI general("Organization=Evil%0A0%0D%0A&SessionThreshold=15&ResolveSiteHosts=1");
  o.CGILoadGeneralOptions(general);
  EXPECT_EQ(o.SessionThreshold, 15);
  EXPECT_EQ(o.CaseSensitive, 0);
  EXPECT_EQ(o.ResolveClientHosts, 0);
  EXPECT_EQ(o.ResolveSiteHosts, 1);

  CZarnCGI advanced("UserLookup=%20%20%20&HostLookup=%20host%20%20");
  o.CGILoadAdvancedOptions(advanced);
  EXPECT_STREQ(o.UserLookup, "");
  EXPECT_STREQ(o.HostLookup, " host");
}

// The unnamed switch is on no form: a summary form leaves it as it is, and
// a save keeps it at 0 or 1 like the others.
TEST(ProxySettings, TheUnnamedSwitchKeepsItsValue) {
  vtest::TempDir dir;
  dir.write("a.cfg", vtest::ProxySettingsKind::kFullFile);
  ProxyReportOptions o;
  EXPECT_TRUE(o.LoadOptions(dir.file("a.cfg").c_str(), nullptr, nullptr));
  o.ReportMask.AllOn();
  CZarnCGI none("");
  o.CGILoadSummaryOptions(none);
  char mask[512];
  o.ReportMask.Save(mask);
  EXPECT_STREQ(mask, "000000000000000100");
  CZarnCGI summary("HostSummary=1&SiteSummary=12&ExitSummary=-1&TrafficSummary=1");
  o.CGILoadSummaryOptions(summary);
  o.ReportMask.Unnamed = 5;
  ASSERT_EQ(o.bSaveOptions(dir.file("a.cfg").c_str()), SaveResult::kSaved);
  o.ReportMask.Save(mask);
  EXPECT_STREQ(mask, "100010000000001101");
  ProxyReportOptions back;
  EXPECT_TRUE(back.LoadOptions(dir.file("a.cfg").c_str(), nullptr, nullptr));
  EXPECT_EQ(back.logs.Count, 2);
  EXPECT_EQ(vtest::ProxySettingsKind::Dump(back), vtest::ProxySettingsKind::Dump(o));
}

TEST(ProxySettings, AThresholdOfZeroIsSavedAsThirtyInItsLine) {
  vtest::TempDir dir;
  dir.write("a.cfg", vtest::ProxySettingsKind::kFullFile);
  ProxyReportOptions o;
  EXPECT_TRUE(o.LoadOptions(dir.file("a.cfg").c_str(), nullptr, nullptr));
  o.SessionThreshold = 0;
  EXPECT_EQ(o.bSaveOptions(dir.file("a.cfg").c_str()), SaveResult::kSaved);
  EXPECT_EQ(o.SessionThreshold, 30);
  std::string file = dir.read("a.cfg");
  EXPECT_EQ(file.substr(0, file.find("\n1\n1\n0\n")), "2\nCache & Co\n30");
}

TEST(FTPSettings, GeneralAndAdvancedForms) {
  vtest::TempDir dir;
  dir.write("a.cfg", vtest::FTPSettingsKind::kFullFile);
  FTPReportOptions o;
  EXPECT_TRUE(o.LoadOptions(dir.file("a.cfg").c_str(), nullptr, nullptr));

  CZarnCGI general("Organization=Evil%0A0%0D%0A&SiteUrl=ftp.example.org%2Fpub&SessionThreshold=15&ResolveHosts=1");
  o.CGILoadGeneralOptions(general);
  EXPECT_STREQ(o.SiteUrl, "ftp.example.org/pub");
  EXPECT_EQ(o.SessionThreshold, 15);
  EXPECT_EQ(o.CaseSensitive, 0);
  EXPECT_EQ(o.ResolveHosts, 1);

  struct Case {
    const char* query;
    const char* anon;
    const char* user;
    const char* host;
  } advanced[] = {
      {"AnonRoot=%2Fhome%2Fftp%2F%5C%2F%2F&UserLookup=u%20%20&HostLookup=h%2F%20", "/home/ftp", "u", "h/"},
      {"AnonRoot=%2F%2F%5C&UserLookup=%20%20&HostLookup=", "", "", ""},
      {"AnonRoot=%2Fpub%20%2F&UserLookup=%20u", "/pub ", " u", ""},
  };
  for (const Case& c : advanced) {
    CZarnCGI q(c.query);
    o.CGILoadAdvancedOptions(q);
    EXPECT_STREQ(o.AnonRoot, c.anon) << c.query;
    EXPECT_STREQ(o.UserLookup, c.user) << c.query;
    EXPECT_STREQ(o.HostLookup, c.host) << c.query;
  }

  ASSERT_EQ(o.bSaveOptions(dir.file("a.cfg").c_str()), SaveResult::kSaved);
  FTPReportOptions back;
  EXPECT_TRUE(back.LoadOptions(dir.file("a.cfg").c_str(), nullptr, nullptr));
  EXPECT_STREQ(back.Organization, "Evil0");
  EXPECT_STREQ(back.SiteUrl, "ftp://ftp.example.org");
  EXPECT_EQ(back.hostgrp.Count, 2);
  EXPECT_EQ(vtest::FTPSettingsKind::Dump(back), vtest::FTPSettingsKind::Dump(o));
}
