// What only the FTP settings class does: its full file member by member,
// odd files of its own, and its form loaders. What every traffic kind's
// settings class does alike is in kindsettings_test.cpp.
#include "ftp/ftpsettings.h"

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

using Kind = vtest::FTPSettingsKind;
constexpr const char* kFreshFile = Kind::kFreshFile;
constexpr const char* kFullFile = Kind::kFullFile;
// Both round-trip checks compare two settings objects through this function, so a member that
// differs shows up only if the dump covers it.
constexpr auto Dump = &Kind::Dump;

// A load that fails is recorded but does not stop the calling test, whose later checks then run on
// whatever the object holds.
void Load(FTPReportOptions& o, const vtest::TempDir& dir, const char* name) {
  EXPECT_TRUE(o.LoadOptions(dir.file(name).c_str(), nullptr, nullptr));
}

}  // namespace

TEST(FTPSettings, FullFileReadsIntoItsMembersAndIsWrittenBackByteForByte) {
  vtest::TempDir dir;
  dir.write("in.cfg", kFullFile);
  FTPReportOptions o;
  Load(o, dir, "in.cfg");
  EXPECT_STREQ(o.Organization, "Files & Co");
  EXPECT_STREQ(o.SiteUrl, "ftp://ftp.example.com");
  EXPECT_EQ(o.SessionThreshold, 20);
  EXPECT_EQ(o.CaseSensitive, 1);
  EXPECT_EQ(o.ResolveHosts, 1);
  EXPECT_EQ(o.Locale.TimeFormat, 2);
  EXPECT_EQ(o.Locale.DateFormat, 3);
  EXPECT_EQ(o.Locale.AltDateFormat, 1);
  EXPECT_EQ(o.Locale.CharacterSet, 2);
  EXPECT_STREQ(o.AnonRoot, "/home/ftp");
  EXPECT_STREQ(o.UserLookup, "ident");
  EXPECT_STREQ(o.HostLookup, "nslookup");
  EXPECT_STREQ(o.Password, "qvAbCdEfGhIjK");
  EXPECT_EQ(o.ProtectOptions, 1);
  EXPECT_EQ(o.ProtectRemove, 0);
  EXPECT_EQ(o.ProtectUpdate, 1);
  EXPECT_EQ(o.ProtectSaveCustom, 1);
  EXPECT_EQ(o.EndDate, 2451910);
  EXPECT_EQ(o.ReportMask.Host, 1);
  EXPECT_EQ(o.ReportMask.User, 0);
  EXPECT_EQ(o.ReportMask.ServerPerformance, 1);
  EXPECT_EQ(o.ReportMask.Traffic, 1);
  // The counts are asserted, not just expected: the lines after each one index into Items, and
  // with a shorter list they would read entries that are not there.
  ASSERT_EQ(o.logs.Count, 2);
  EXPECT_EQ(o.logs.Items[1].type, 12);
  ASSERT_EQ(o.infile.Count, 1);
  EXPECT_STREQ(o.infile.Items[0].text, "/pub/");
  ASSERT_EQ(o.exfile.Count, 1);
  EXPECT_EQ(o.exfile.Items[0].type, 2);
  ASSERT_EQ(o.hostgrp.Count, 2);
  EXPECT_STREQ(o.hostgrp.Items[0].value, "partner");
  EXPECT_EQ(o.hostgrp.Items[0].flag, 0);
  EXPECT_EQ(o.hostgrp.Items[0].elements[1].matchMode, 0);
  // A group without elements must load as count 0 with a null pointer, so code walking the
  // elements has to go by the count.
  EXPECT_EQ(o.hostgrp.Items[1].elementCount, 0);
  EXPECT_EQ(o.hostgrp.Items[1].elements, nullptr);
  // Group names match whole and by exact case, and an empty name is no group.
  EXPECT_TRUE(o.bIsHostGroup("Partners"));
  EXPECT_FALSE(o.bIsHostGroup("partners"));
  EXPECT_FALSE(o.bIsHostGroup(""));

  // The writer must reproduce the text exactly, so the full file has to be kept in the very form
  // the writer gives it.
  ASSERT_EQ(o.bSaveOptions(dir.file("out.cfg").c_str()), 1);
  EXPECT_EQ(dir.read("out.cfg"), kFullFile);

  // With nothing loaded the lookup must answer false.
  FTPReportOptions none;
  EXPECT_FALSE(none.bIsHostGroup("Partners"));
}

TEST(FTPSettings, LoadSaveLoadGivesTheSameSettings) {
  std::string full = kFullFile;
  std::string overlong = full;
  // 16 is the length of "/var/log/xferlog". If the full file lost that path, find would give npos
  // and replace would throw.
  overlong.replace(overlong.find("/var/log/xferlog"), 16, std::string(1500, 'x'));
  const vtest::SettingsFileCase cases[] = {
      {"fresh", kFreshFile},
      {"full", full},
      {"CR LF lines", vtest::WithCRLF(full)},
      {"over-long log path", overlong},
      {"ends inside the host groups", full.substr(0, full.find("10.0.0.1"))},
      {"kind line only", "3\n"},
      {"address with a path, no threshold", "3\nT\nFTP://Ftp.Example.com/pub/x\n0\n"},
  };
  // Damaged lines never shift what follows them: the host groups are found.
  vtest::ExpectRoundTrips<FTPReportOptions>(
      cases, std::size(cases), Dump, [](const vtest::SettingsFileCase& c, FTPReportOptions& back) {
        // Groups must be present exactly when the case's text names "Partners". The kind line
        // alone must give none, while the 1500-character path must not cost the groups that follow
        // it.
        EXPECT_EQ(back.hostgrp.Count > 0, c.text.find("Partners") != std::string::npos) << c.name;
      });
}

TEST(FTPSettings, FormLoaders) {
  vtest::TempDir dir;
  dir.write("a.cfg", kFullFile);
  FTPReportOptions o;
  Load(o, dir, "a.cfg");

  // The encoded line breaks in Organization would, if written to the file, put the "0" on a line
  // of its own and shift every later setting. The load at the end of this test shows that they are
  // gone.
  CZarnCGI general("Organization=Evil%0A0%0D%0A&SiteUrl=ftp.example.org%2Fpub&SessionThreshold=15&ResolveHosts=1");
  o.CGILoadGeneralOptions(general);
  EXPECT_STREQ(o.SiteUrl, "ftp.example.org/pub");
  EXPECT_EQ(o.SessionThreshold, 15);
  // The file had set this to 1. The form does not send it, as browsers leave out unticked boxes,
  // so it must become 0 and not keep its old value.
  EXPECT_EQ(o.CaseSensitive, 0);
  EXPECT_EQ(o.ResolveHosts, 1);

  // Trailing slashes and backslashes are cut from AnonRoot and trailing blanks from the two
  // lookups, but nothing else: "/pub /" keeps its blank, " u" its leading one and "h/ " its slash.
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
  // One object takes the forms in turn, so the second case also proves that "u" and "h/" from the
  // first are cleared.
  for (const Case& c : advanced) {
    CZarnCGI q(c.query);
    o.CGILoadAdvancedOptions(q);
    EXPECT_STREQ(o.AnonRoot, c.anon) << c.query;
    EXPECT_STREQ(o.UserLookup, c.user) << c.query;
    EXPECT_STREQ(o.HostLookup, c.host) << c.query;
  }

  // Switches become 0 or 1: the 3 is stored as 1, and ProtectUpdate, which the file had set, falls
  // to 0 because it is missing here.
  CZarnCGI password("NewPassword=a&NewPassword2=b&ProtectOptions=1&ProtectSaveCustom=3");
  o.CGILoadPasswordOptions(password);
  EXPECT_STREQ(o.NewPassword, "a");
  EXPECT_STREQ(o.NewPassword2, "b");
  EXPECT_EQ(o.ProtectOptions, 1);
  EXPECT_EQ(o.ProtectRemove, 0);
  EXPECT_EQ(o.ProtectUpdate, 0);
  EXPECT_EQ(o.ProtectSaveCustom, 1);

  CZarnCGI locale("LocaleTime=1&LocaleDate=2&LocaleAltDate=3&LocaleCharSet=4");
  o.CGILoadLocaleOptions(locale);
  EXPECT_EQ(o.Locale.AltDateFormat, 3);
  EXPECT_EQ(o.Locale.CharacterSet, 4);

  // Every flag starts on, so each 0 in the mask below was cleared by the form. The values 12 and
  // -1 count as on, just like 1.
  o.ReportMask.AllOn();
  CZarnCGI summary("HostSummary=1&FileDeliverySummary=12&ServerPerformanceSummary=-1&TrafficSummary=1");
  o.CGILoadSummaryOptions(summary);
  // The password form left the differing "a" and "b" here; the save below runs with both fields
  // empty.
  o.NewPassword[0] = o.NewPassword2[0] = 0;
  ASSERT_EQ(o.bSaveOptions(dir.file("a.cfg").c_str()), 1);
  char mask[512];
  o.ReportMask.Save(mask);
  EXPECT_STREQ(mask, "100000000111");

  FTPReportOptions back;
  Load(back, dir, "a.cfg");
  // What was sent as "Evil", a line feed, "0" and CR LF comes back as one line.
  EXPECT_STREQ(back.Organization, "Evil0");
  // The form loader kept the address as typed; after saving and loading it has gained its scheme
  // and lost the path.
  EXPECT_STREQ(back.SiteUrl, "ftp://ftp.example.org");
  EXPECT_EQ(back.hostgrp.Count, 2);
  EXPECT_EQ(Dump(back), Dump(o));
}

