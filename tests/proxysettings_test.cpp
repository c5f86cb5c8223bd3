// What only the proxy settings class does: its full file member by member,
// odd files of its own, and its form loaders. What every traffic kind's
// settings class does alike is in kindsettings_test.cpp.
#include "proxy/proxysettings.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>

#include "cgi/cgi.h"
#include "support/settingskinds.h"
#include "support/settingstest.h"
#include "support/tempdir.h"

namespace {

using Kind = vtest::ProxySettingsKind;
constexpr const char* kFreshFile = Kind::kFreshFile;
constexpr const char* kFullFile = Kind::kFullFile;
// Turns a whole settings object into a value that can be compared, so one assertion covers members
// a test doesn't name.
constexpr auto Dump = &Kind::Dump;

// Fails the test on a refused load but doesn't end it, so the checks after the call still run and
// report on whatever the object then holds.
void Load(ProxyReportOptions& o, const vtest::TempDir& dir, const char* name) {
  EXPECT_TRUE(o.LoadOptions(dir.file(name).c_str(), nullptr, nullptr));
}

}  // namespace

TEST(ProxySettings, FullFileReadsIntoItsMembersAndIsWrittenBackByteForByte) {
  vtest::TempDir dir;
  dir.write("in.cfg", kFullFile);
  ProxyReportOptions o;
  Load(o, dir, "in.cfg");
  EXPECT_STREQ(o.Organization, "Cache & Co");
  EXPECT_EQ(o.SessionThreshold, 45);
  EXPECT_EQ(o.CaseSensitive, 1);
  EXPECT_EQ(o.ResolveClientHosts, 1);
  EXPECT_EQ(o.ResolveSiteHosts, 0);
  EXPECT_EQ(o.Locale.TimeFormat, 2);
  EXPECT_EQ(o.Locale.DateFormat, 3);
  EXPECT_EQ(o.Locale.AltDateFormat, 1);
  EXPECT_EQ(o.Locale.CharacterSet, 2);
  EXPECT_STREQ(o.UserLookup, "ident");
  EXPECT_STREQ(o.HostLookup, "nslookup");
  EXPECT_STREQ(o.Password, "qvAbCdEfGhIjK");
  EXPECT_EQ(o.ProtectOptions, 1);
  EXPECT_EQ(o.ProtectRemove, 0);
  EXPECT_EQ(o.ProtectUpdate, 1);
  EXPECT_EQ(o.ProtectSaveCustom, 1);
  EXPECT_EQ(o.StartDate, 2451545);
  EXPECT_EQ(o.EndDate, 2451910);
  EXPECT_EQ(o.ReportMask.Host, 1);
  EXPECT_EQ(o.ReportMask.User, 0);
  EXPECT_EQ(o.ReportMask.Unnamed, 0);
  EXPECT_EQ(o.ReportMask.Department, 1);
  EXPECT_EQ(o.ReportMask.Traffic, 1);
  // Counts of lists that are indexed are asserted, not expected: with fewer entries the test must
  // stop here, before it reads past the end of Items.
  ASSERT_EQ(o.logs.Count, 2);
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
  // A group without elements keeps a null pointer, not an empty array, so code walking elements
  // has to go by elementCount.
  EXPECT_EQ(o.sitegrp.Items[1].elementCount, 0);
  EXPECT_EQ(o.sitegrp.Items[1].elements, nullptr);
  EXPECT_EQ(o.DepartmentHosts, 1);
  ASSERT_EQ(o.depart.Count, 1);
  EXPECT_EQ(o.depart.Items[0].elements[0].kind, 1);
  EXPECT_EQ(o.depart.Items[0].elements[1].matchMode, 1);

  // Comparing the whole output also catches a member that no check above names, should it be lost
  // or reordered on the way through.
  ASSERT_EQ(o.bSaveOptions(dir.file("out.cfg").c_str()), 1);
  EXPECT_EQ(dir.read("out.cfg"), kFullFile);
}

TEST(ProxySettings, LoadSaveLoadGivesTheSameSettings) {
  std::string full = kFullFile;
  std::string overlong = full;
  // The 25 and the 14 below are the lengths of the texts replaced, and must change with them. If
  // kFullFile no longer holds a text, find gives npos and replace throws, so the case can't
  // quietly test an unchanged file.
  overlong.replace(overlong.find("/var/log/squid/access.log"), 25, std::string(1500, 'p'));
  std::string longGroup = full;
  longGroup.replace(longGroup.find("Search engines"), 14, std::string(300, 'g'));
  const vtest::SettingsFileCase cases[] = {
      {"fresh", kFreshFile},
      {"full", full},
      {"CR LF lines", vtest::WithCRLF(full)},
      {"over-long log path", overlong},
      {"over-long group name", longGroup},
      {"ends inside the site groups", full.substr(0, full.find("bing.com"))},
      {"kind line only", "2\n"},
      {"mask of other digits", "2\nT\n0\n7\n0\n0\n0\n0\n0\n0\n\n\n\n0\n0\n0\n0\n0\n0\n1x2\n"},
      {"negative counts", std::string(kFreshFile).substr(0, 58) + "-3\n"},
  };
  // Damaged lines never shift what follows them: the departments are found.
  vtest::ExpectRoundTrips<ProxyReportOptions>(
      cases, std::size(cases), Dump, [](const vtest::SettingsFileCase& c, ProxyReportOptions& back) {
        // The comparison turns into 1 or 0: exactly one department where the text still has
        // "Sales", none where the file was cut before it or never had it.
        EXPECT_EQ(back.depart.Count, c.text.find("Sales") != std::string::npos) << c.name;
      });
}

TEST(ProxySettings, FormLoaders) {
  vtest::TempDir dir;
  dir.write("a.cfg", kFullFile);
  ProxyReportOptions o;
  Load(o, dir, "a.cfg");

  // The organization carries an encoded line feed and carriage return. Written out raw they would
  // add lines to the file and shift each later setting; the reload at the end checks that only
  // "Evil0" is left.
  CZarnCGI general("Organization=Evil%0A0%0D%0A&SessionThreshold=15&ResolveSiteHosts=1");
  o.CGILoadGeneralOptions(general);
  EXPECT_EQ(o.SessionThreshold, 15);
  // An unticked box sends no field, so a missing one means off: this was 1 in the loaded file.
  EXPECT_EQ(o.CaseSensitive, 0);
  EXPECT_EQ(o.ResolveClientHosts, 0);
  EXPECT_EQ(o.ResolveSiteHosts, 1);

  // Trailing blanks go and leading ones stay, so a value of blanks alone ends up empty.
  CZarnCGI advanced("UserLookup=%20%20%20&HostLookup=%20host%20%20");
  o.CGILoadAdvancedOptions(advanced);
  EXPECT_STREQ(o.UserLookup, "");
  EXPECT_STREQ(o.HostLookup, " host");

  // The two new passwords differ and are only set aside; the stored hash stays. ProtectUpdate=9
  // shows that a switch takes a number other than 0 as 1.
  CZarnCGI password("NewPassword=a&NewPassword2=b&ProtectRemove=1&ProtectUpdate=9");
  o.CGILoadPasswordOptions(password);
  EXPECT_STREQ(o.NewPassword, "a");
  EXPECT_STREQ(o.NewPassword2, "b");
  EXPECT_STREQ(o.Password, "qvAbCdEfGhIjK");
  EXPECT_EQ(o.ProtectOptions, 0);
  EXPECT_EQ(o.ProtectRemove, 1);
  EXPECT_EQ(o.ProtectUpdate, 1);
  EXPECT_EQ(o.ProtectSaveCustom, 0);

  CZarnCGI locale("LocaleTime=1&LocaleDate=2&LocaleAltDate=3&LocaleCharSet=4");
  o.CGILoadLocaleOptions(locale);
  EXPECT_EQ(o.Locale.TimeFormat, 1);
  EXPECT_EQ(o.Locale.DateFormat, 2);
  EXPECT_EQ(o.Locale.AltDateFormat, 3);
  EXPECT_EQ(o.Locale.CharacterSet, 4);

  // No summary fields: the 17 named switches go off, the unnamed one stays.
  o.ReportMask.AllOn();
  CZarnCGI none("");
  o.CGILoadSummaryOptions(none);
  char mask[512];
  o.ReportMask.Save(mask);
  // Eighteen digits, one for each switch; the unnamed one is the sixteenth.
  EXPECT_STREQ(mask, "000000000000000100");
  // Ticked boxes with any number keep the mask at one digit a switch.
  CZarnCGI summary("HostSummary=1&SiteSummary=12&ExitSummary=-1&TrafficSummary=1");
  o.CGILoadSummaryOptions(summary);
  // Set directly, as no form field reaches it. The mask below has five ones: the four boxes sent,
  // 12 and -1 among them, and this 5.
  o.ReportMask.Unnamed = 5;
  // Drops the mismatched pair from the password form, so that the save has no new password
  // pending.
  o.NewPassword[0] = o.NewPassword2[0] = 0;
  ASSERT_EQ(o.bSaveOptions(dir.file("a.cfg").c_str()), 1);
  o.ReportMask.Save(mask);
  EXPECT_STREQ(mask, "100010000000001101");

  ProxyReportOptions back;
  Load(back, dir, "a.cfg");
  EXPECT_STREQ(back.Organization, "Evil0");
  EXPECT_EQ(back.logs.Count, 2);
  // Also covers what no form touched, such as the logs and groups, which must survive the save
  // over the file they were loaded from.
  EXPECT_EQ(Dump(back), Dump(o));
}

TEST(ProxySettings, AThresholdOfZeroIsSavedAsThirtyInItsLine) {
  vtest::TempDir dir;
  dir.write("a.cfg", kFullFile);
  ProxyReportOptions o;
  Load(o, dir, "a.cfg");
  // Set on the object itself, so that the save is what meets the zero.
  o.SessionThreshold = 0;
  EXPECT_EQ(o.bSaveOptions(dir.file("a.cfg").c_str()), 1);
  // The save corrects the object as well as the file, so the two agree afterwards.
  EXPECT_EQ(o.SessionThreshold, 30);
  std::string file = dir.read("a.cfg");
  // The text searched for is the three switches after the threshold (1, 1, 0 in the full file).
  // What precedes it must be just the kind, the organization and the threshold.
  EXPECT_EQ(file.substr(0, file.find("\n1\n1\n0\n")), "2\nCache & Co\n30");
}
