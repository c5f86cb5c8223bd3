#include "proxy/proxysettings.h"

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
std::string Dump(ProxyReportOptions& o) {
  std::ostringstream s;
  char mask[512];
  o.ReportMask.Save(mask);
  s << o.Organization << '|' << o.UserLookup << '|' << o.HostLookup << '|' << o.SessionThreshold << '|'
    << o.ResolveClientHosts << o.ResolveSiteHosts << o.CaseSensitive << '|' << o.Password << '|' << o.ProtectOptions
    << o.ProtectUpdate << o.ProtectRemove << o.ProtectSaveCustom << '|' << o.StartDate << '-' << o.EndDate << '|'
    << mask << '|' << o.Locale.TimeFormat << o.Locale.DateFormat << o.Locale.AltDateFormat << o.Locale.CharacterSet
    << '|' << o.DepartmentHosts << '\n';
  for (const char* key : {"logs", "exhost", "inhost", "inuser", "exuser", "expage", "inpage"}) {
    PosList<udtOptionPair>* l = o.FindPairList(key);
    s << key << ':';
    for (long i = 0; i < l->Count; ++i) s << l->Items[i].type << '=' << l->Items[i].text << ';';
    s << '\n';
  }
  for (const char* key : {"sitegrp", "depart"}) {
    PosList<udtGroup>* l = o.FindGroupList(key);
    s << key << ':';
    for (long i = 0; i < l->Count; ++i) {
      udtGroup& g = l->Items[i];
      s << g.name << '/' << g.value << '/' << g.flag << '[';
      for (long j = 0; j < g.elementCount; ++j)
        s << g.elements[j].kind << ',' << g.elements[j].matchMode << ',' << g.elements[j].pattern << ';';
      s << ']';
    }
    s << '\n';
  }
  return s.str();
}

const char kFreshFile[] =
    "2\n\n30\n0\n0\n0\n0\n0\n0\n0\n"  // lines 1-10
    "\n\n\n0\n0\n0\n0\n0\n0\n"         // lines 11-19
    "000000000000000000\n"             // line 20
    "0\n0\n0\n0\n0\n0\n0\n"            // seven lists
    "0\n0\n0\n";                       // site groups, DepartmentHosts, departments

// A file with every list filled, as the writer lays it out.
const char kFullFile[] =
    "2\nCache & Co\n45\n1\n1\n0\n2\n3\n1\n2\nident\nnslookup\nqvAbCdEfGhIjK\n"
    "1\n0\n1\n1\n2451545\n2451910\n"
    "101010101010101011\n"
    "2\n14\n/var/log/squid/access.log\n0\n/var/log/proxy*.gz\n"  // logs
    "1\n3\ncrawler\n"                                            // exhost
    "0\n1\n0\nbob\n0\n"                                          // inhost inuser exuser
    "1\n2\n.gif\n"                                               // expage
    "0\n"                                                        // inpage
    "2\nSearch engines\nsearch\n2\n2\ngoogle.com\n2\nbing.com\nEmpty\n\n0\n"  // sitegrp
    "1\n"                                                        // DepartmentHosts
    "1\nSales\n2\n1\n0\nbob\n0\n1\n10.1.\n";                     // depart

void Load(ProxyReportOptions& o, const vtest::TempDir& dir, const char* name) {
  EXPECT_TRUE(o.LoadOptions(dir.file(name).c_str(), nullptr, nullptr));
}

}  // namespace

TEST(ProxySettings, FreshObjectSavesTheThirtyLineFile) {
  vtest::TempDir dir;
  ProxyReportOptions o;
  ASSERT_EQ(o.bSaveOptions(dir.file("proxy.cfg").c_str()), 1);
  EXPECT_EQ(dir.read("proxy.cfg"), kFreshFile);
  EXPECT_EQ(o.SessionThreshold, 30);

  // The shipped defaults of new proxy reports are this very file, and load.
  std::string shipped = std::string(VISTREL_SOURCE_DIR) + "/data/templates/proxy.cfg";
  ProxyReportOptions defaults;
  EXPECT_TRUE(defaults.LoadOptions(shipped.c_str(), nullptr, nullptr));
  EXPECT_EQ(Dump(defaults), Dump(o));
  ASSERT_EQ(defaults.bSaveOptions(dir.file("again.cfg").c_str()), 1);
  EXPECT_EQ(dir.read("again.cfg"), kFreshFile);
}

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
  EXPECT_EQ(o.sitegrp.Items[1].elementCount, 0);
  EXPECT_EQ(o.sitegrp.Items[1].elements, nullptr);
  EXPECT_EQ(o.DepartmentHosts, 1);
  ASSERT_EQ(o.depart.Count, 1);
  EXPECT_EQ(o.depart.Items[0].elements[0].kind, 1);
  EXPECT_EQ(o.depart.Items[0].elements[1].matchMode, 1);

  ASSERT_EQ(o.bSaveOptions(dir.file("out.cfg").c_str()), 1);
  EXPECT_EQ(dir.read("out.cfg"), kFullFile);
}

TEST(ProxySettings, LoadSaveLoadGivesTheSameSettings) {
  std::string full = kFullFile;
  std::string overlong = full;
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
        EXPECT_EQ(back.depart.Count, c.text.find("Sales") != std::string::npos) << c.name;
      });
}

TEST(ProxySettings, SaveRules) {
  vtest::TempDir dir;
  dir.write("a.cfg", kFullFile);
  std::string path = dir.file("a.cfg");
  ProxyReportOptions o;
  Load(o, dir, "a.cfg");

  // Differing new passwords: -2, nothing changed or written.
  std::snprintf(o.NewPassword, sizeof o.NewPassword, "secret1");
  std::snprintf(o.NewPassword2, sizeof o.NewPassword2, "secret2");
  o.SessionThreshold = 0;
  EXPECT_EQ(o.bSaveOptions(path.c_str()), -2);
  EXPECT_STREQ(o.Password, "qvAbCdEfGhIjK");
  EXPECT_EQ(o.SessionThreshold, 0);
  EXPECT_EQ(dir.read("a.cfg"), kFullFile);

  // An empty new password keeps the hash; a threshold of 0 is saved as 30.
  o.NewPassword[0] = 0;
  EXPECT_EQ(o.bSaveOptions(path.c_str()), 1);
  EXPECT_STREQ(o.Password, "qvAbCdEfGhIjK");
  EXPECT_EQ(o.SessionThreshold, 30);
  std::string file = dir.read("a.cfg");
  EXPECT_EQ(file.substr(0, file.find("\n1\n1\n0\n")), "2\nCache & Co\n30");

  // Equal passwords store a salted system crypt(3) hash on line 13.
  std::snprintf(o.NewPassword, sizeof o.NewPassword, "s3cr3t!x");
  std::snprintf(o.NewPassword2, sizeof o.NewPassword2, "s3cr3t!x");
  EXPECT_EQ(o.bSaveOptions(path.c_str()), 1);
  std::string expected = o.Password;
  vtest::ExpectNewPasswordHash("s3cr3t!x", expected);
  file = dir.read("a.cfg");
  EXPECT_NE(file.find("\nident\nnslookup\n" + expected + "\n1\n0\n1\n1\n"), std::string::npos);
  EXPECT_EQ(file.find("s3cr3t"), std::string::npos);

  EXPECT_EQ(o.bSaveOptions(dir.file("missing/a.cfg").c_str()), 0);
}

TEST(ProxySettings, FormLoaders) {
  vtest::TempDir dir;
  dir.write("a.cfg", kFullFile);
  ProxyReportOptions o;
  Load(o, dir, "a.cfg");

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
  EXPECT_STREQ(mask, "000000000000000100");
  // Ticked boxes with any number keep the mask at one digit a switch.
  CZarnCGI summary("HostSummary=1&SiteSummary=12&ExitSummary=-1&TrafficSummary=1");
  o.CGILoadSummaryOptions(summary);
  o.ReportMask.Unnamed = 5;
  o.NewPassword[0] = 0;
  ASSERT_EQ(o.bSaveOptions(dir.file("a.cfg").c_str()), 1);
  o.ReportMask.Save(mask);
  EXPECT_STREQ(mask, "100010000000001101");

  ProxyReportOptions back;
  Load(back, dir, "a.cfg");
  EXPECT_STREQ(back.Organization, "Evil0");
  EXPECT_EQ(back.logs.Count, 2);
  EXPECT_EQ(Dump(back), Dump(o));
}

TEST(ProxySettings, ReportNameGivesPathsAndCleanupEmptiesEverything) {
  vtest::ExpectNameAndCleanup<ProxyReportOptions>(kFullFile, Dump);
}

