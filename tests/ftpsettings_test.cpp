#include "ftp/ftpsettings.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>

#include "cgi/cgi.h"
#include "support/settingstest.h"
#include "support/tempdir.h"

namespace {

// Every member that the file carries, as one text.
std::string Dump(FTPReportOptions& o) {
  std::ostringstream s;
  char mask[512];
  o.ReportMask.Save(mask);
  s << o.Organization << '|' << o.SiteUrl << '|' << o.AnonRoot << '|' << o.UserLookup << '|' << o.HostLookup << '|'
    << o.SessionThreshold << '|' << o.ResolveHosts << o.CaseSensitive << '|' << o.Password << '|'
    << o.ProtectOptions << o.ProtectUpdate << o.ProtectRemove << o.ProtectSaveCustom << '|' << o.StartDate << '-'
    << o.EndDate << '|' << mask << '|' << o.Locale.TimeFormat << o.Locale.DateFormat << o.Locale.AltDateFormat
    << o.Locale.CharacterSet << '\n';
  for (const char* key : {"logs", "exhost", "inhost", "inuser", "exuser", "infile", "exfile"}) {
    PosList<udtOptionPair>* l = o.FindPairList(key);
    s << key << ':';
    for (long i = 0; i < l->Count; ++i) s << l->Items[i].type << '=' << l->Items[i].text << ';';
    s << '\n';
  }
  for (long i = 0; i < o.hostgrp.Count; ++i) {
    udtGroup& g = o.hostgrp.Items[i];
    s << g.name << '/' << g.value << '/' << g.flag << '[';
    for (long j = 0; j < g.elementCount; ++j)
      s << g.elements[j].kind << ',' << g.elements[j].matchMode << ',' << g.elements[j].pattern << ';';
    s << ']';
  }
  return s.str();
}

const char kFreshFile[] =
    "3\n\nftp://\n30\n0\n0\n0\n0\n0\n0\n"  // lines 1-10
    "\n\n\n\n0\n0\n0\n0\n0\n0\n"           // lines 11-20
    "000000000000\n"                       // line 21
    "0\n0\n0\n0\n0\n0\n0\n"                // seven lists
    "0\n";                                 // host groups

// A file with every list filled, as the writer lays it out.
const char kFullFile[] =
    "3\nFiles & Co\nftp://ftp.example.com\n20\n1\n1\n2\n3\n1\n2\n/home/ftp\nident\nnslookup\nqvAbCdEfGhIjK\n"
    "1\n0\n1\n1\n2451545\n2451910\n"
    "101010101011\n"
    "2\n11\n/var/log/xferlog\n12\n/var/log/ncftpd/xfer.*\n"  // logs
    "1\n3\nscanner\n"                                        // exhost
    "0\n1\n0\nanonymous\n0\n"                                // inhost inuser exuser
    "1\n1\n/pub/\n"                                          // infile
    "1\n2\n.tmp\n"                                           // exfile
    "2\nPartners\npartner\n2\n2\n.partner.com\n0\n10.0.0.1\nEmpty\n\n0\n";  // hostgrp

void Load(FTPReportOptions& o, const vtest::TempDir& dir, const char* name) {
  EXPECT_TRUE(o.LoadOptions(dir.file(name).c_str(), nullptr, nullptr));
}

}  // namespace

TEST(FTPSettings, FreshObjectSavesTheTwentyNineLineFile) {
  vtest::TempDir dir;
  FTPReportOptions o;
  ASSERT_EQ(o.bSaveOptions(dir.file("ftp.cfg").c_str()), 1);
  EXPECT_EQ(dir.read("ftp.cfg"), kFreshFile);
  EXPECT_STREQ(o.SiteUrl, "ftp://");
  EXPECT_EQ(o.SessionThreshold, 30);

  // The shipped defaults of new FTP reports are this very file, and load.
  std::string shipped = std::string(VISTREL_SOURCE_DIR) + "/data/templates/ftp.cfg";
  FTPReportOptions defaults;
  EXPECT_TRUE(defaults.LoadOptions(shipped.c_str(), nullptr, nullptr));
  EXPECT_EQ(Dump(defaults), Dump(o));
  ASSERT_EQ(defaults.bSaveOptions(dir.file("again.cfg").c_str()), 1);
  EXPECT_EQ(dir.read("again.cfg"), kFreshFile);
}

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
  EXPECT_EQ(o.hostgrp.Items[1].elementCount, 0);
  EXPECT_EQ(o.hostgrp.Items[1].elements, nullptr);
  EXPECT_TRUE(o.bIsHostGroup("Partners"));
  EXPECT_FALSE(o.bIsHostGroup("partners"));
  EXPECT_FALSE(o.bIsHostGroup(""));

  ASSERT_EQ(o.bSaveOptions(dir.file("out.cfg").c_str()), 1);
  EXPECT_EQ(dir.read("out.cfg"), kFullFile);

  FTPReportOptions none;
  EXPECT_FALSE(none.bIsHostGroup("Partners"));
}

TEST(FTPSettings, LoadSaveLoadGivesTheSameSettings) {
  std::string full = kFullFile;
  std::string overlong = full;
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
        EXPECT_EQ(back.hostgrp.Count > 0, c.text.find("Partners") != std::string::npos) << c.name;
      });
}

TEST(FTPSettings, SaveNormalisesSiteAddressAndThreshold) {
  struct Case {
    const char* site;
    long threshold;
    const char* savedSite;
    long savedThreshold;
  } cases[] = {
      {"ftp.example.com/pub/linux", 0, "ftp://ftp.example.com", 30},
      {"ftp://ftp.example.com/pub/", -5, "ftp://ftp.example.com", -5},
      {"ftp://ftp.example.com:2121", 20, "ftp://ftp.example.com:2121", 20},
      {"FTP://Ftp.Example.com/x", 1, "FTP://Ftp.Example.com", 1},  // the scheme is case-insensitive
      {"", 0, "ftp://", 30},
      {"/pub", 0, "ftp://", 30},
  };
  for (const Case& c : cases) {
    vtest::TempDir dir;
    FTPReportOptions o;
    std::snprintf(o.SiteUrl, sizeof o.SiteUrl, "%s", c.site);
    o.SessionThreshold = c.threshold;
    ASSERT_EQ(o.bSaveOptions(dir.file("a.cfg").c_str()), 1);
    EXPECT_STREQ(o.SiteUrl, c.savedSite) << c.site;
    EXPECT_EQ(o.SessionThreshold, c.savedThreshold) << c.site;
    FTPReportOptions back;
    EXPECT_TRUE(back.LoadOptions(dir.file("a.cfg").c_str(), nullptr, nullptr));
    EXPECT_STREQ(back.SiteUrl, c.savedSite);
    EXPECT_EQ(back.SessionThreshold, c.savedThreshold);
  }
  // A file's address is taken as stored.
  vtest::TempDir dir;
  dir.write("a.cfg", "3\nT\nexample.com/pub\n");
  FTPReportOptions o;
  EXPECT_TRUE(o.LoadOptions(dir.file("a.cfg").c_str(), nullptr, nullptr));
  EXPECT_STREQ(o.SiteUrl, "example.com/pub");
}

TEST(FTPSettings, PasswordRules) {
  vtest::TempDir dir;
  dir.write("a.cfg", kFullFile);
  std::string path = dir.file("a.cfg");
  FTPReportOptions o;
  Load(o, dir, "a.cfg");

  // Differing new passwords: -2, the file and the address untouched.
  std::snprintf(o.NewPassword, sizeof o.NewPassword, "secret1");
  std::snprintf(o.NewPassword2, sizeof o.NewPassword2, "secret2");
  std::snprintf(o.SiteUrl, sizeof o.SiteUrl, "changed.example.com/x");
  EXPECT_EQ(o.bSaveOptions(path.c_str()), -2);
  EXPECT_STREQ(o.Password, "qvAbCdEfGhIjK");
  EXPECT_STREQ(o.SiteUrl, "changed.example.com/x");
  EXPECT_EQ(dir.read("a.cfg"), kFullFile);

  o.NewPassword[0] = 0;  // an empty new password keeps the hash
  EXPECT_EQ(o.bSaveOptions(path.c_str()), 1);
  EXPECT_STREQ(o.Password, "qvAbCdEfGhIjK");

  std::snprintf(o.NewPassword, sizeof o.NewPassword, "s3cr3t!x");
  std::snprintf(o.NewPassword2, sizeof o.NewPassword2, "s3cr3t!x");
  EXPECT_EQ(o.bSaveOptions(path.c_str()), 1);
  std::string expected = o.Password;
  vtest::ExpectNewPasswordHash("s3cr3t!x", expected);
  std::string file = dir.read("a.cfg");
  EXPECT_NE(file.find("\nident\nnslookup\n" + expected + "\n1\n0\n1\n1\n"), std::string::npos);
  EXPECT_EQ(file.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(o.bSaveOptions(dir.file("missing/a.cfg").c_str()), 0);
}

TEST(FTPSettings, FormLoaders) {
  vtest::TempDir dir;
  dir.write("a.cfg", kFullFile);
  FTPReportOptions o;
  Load(o, dir, "a.cfg");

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

  o.ReportMask.AllOn();
  CZarnCGI summary("HostSummary=1&FileDeliverySummary=12&ServerPerformanceSummary=-1&TrafficSummary=1");
  o.CGILoadSummaryOptions(summary);
  o.NewPassword[0] = 0;
  ASSERT_EQ(o.bSaveOptions(dir.file("a.cfg").c_str()), 1);
  char mask[512];
  o.ReportMask.Save(mask);
  EXPECT_STREQ(mask, "100000000111");

  FTPReportOptions back;
  Load(back, dir, "a.cfg");
  EXPECT_STREQ(back.Organization, "Evil0");
  EXPECT_STREQ(back.SiteUrl, "ftp://ftp.example.org");
  EXPECT_EQ(back.hostgrp.Count, 2);
  EXPECT_EQ(Dump(back), Dump(o));
}

TEST(FTPSettings, ReportNameGivesPathsAndCleanupEmptiesEverything) {
  vtest::ExpectNameAndCleanup<FTPReportOptions>(kFullFile, Dump);
}

