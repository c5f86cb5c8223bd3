#include "web/options/websettings.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "cgi/cgi.h"
#include "install/config.h"
#include "support/settingstest.h"
#include "support/tempdir.h"

namespace {

// Every member that the file carries, as one text, so two objects can be
// compared whole.
std::string Dump(WebReportOptions& o) {
  std::ostringstream s;
  char mask[512];
  o.ReportMask.Save(mask);
  s << o.Reserved << '|' << o.Organization << '|' << o.SiteUrl << '|' << o.CookieLookup << '|' << o.UserLookup
    << '|' << o.HostLookup << '|' << o.UseCookies << o.Virtual << '|' << o.VisitThreshold << '|' << o.PathLen
    << o.ResolveTitles << o.ResolveHosts << o.CaseSensitive << '|' << o.TitleLength << '|' << o.Password << '|'
    << o.ProtectOptions << o.ProtectUpdate << o.ProtectRemove << o.ProtectEditTitles << o.ProtectSaveCustom << '|'
    << o.StartDate << '-' << o.EndDate << '|' << mask << '|' << o.Locale.TimeFormat << o.Locale.DateFormat
    << o.Locale.AltDateFormat << o.Locale.CharacterSet << '|' << o.DepartmentHosts << '|' << o.VSAdTrack << '|'
    << o.VSLinkTrack << '|' << o.LKeyParam << '\n';
  for (const char* key : {"logs", "exhost", "inhost", "inuser", "exuser", "titles", "inpage", "expage", "unexpage",
                          "indices", "lkey", "redirect"}) {
    PosList<udtOptionPair>* l = o.FindPairList(key);
    s << key << ':';
    for (long i = 0; i < l->Count; ++i) s << l->Items[i].type << '=' << l->Items[i].text << ';';
    s << '\n';
  }
  for (const char* key : {"hostgrp", "refgrp", "depart", "spider"}) {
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
  s << "ads:";
  for (long i = 0; i < o.ads.Count; ++i)
    s << o.ads.Items[i].name << ',' << o.ads.Items[i].file << ',' << o.ads.Items[i].url << ';';
  return s.str();
}

const char kFreshFile[] =
    "1\n0\n\nhttp://\n0\n30\n0\n0\n0\n0\n"   // lines 1-10
    "0\n0\n0\n0\n0\n0\n\n\n\n\n"              // lines 11-20
    "0\n0\n0\n0\n0\n0\n0\n"                   // lines 21-27
    "0000000000000000000000000000\n"          // line 28
    "0\n0\n0\n0\n0\n0\n0\n0\n0\n"             // nine pair lists
    "0\n0\n0\n0\n0\n0\n0\n0\n"                // indices, hostgrp, refgrp, DepartmentHosts, depart, lkey, redirect, ads
    "\n\n"                                    // tracking addresses
    "0\n"                                     // spider
    "\n";                                     // LKeyParam

// A file with every list filled, as the writer lays it out.
const char kFullFile[] =
    "1\n7\nShop & Co\nhttp://www.example.com\n1\n45\n1\n4\n1\n0\n"
    "2\n3\n1\n2\n40\n1\n  cookie\nuser\nhost\nqvAbCdEfGhIjK\n"
    "1\n0\n1\n0\n1\n2451545\n2451910\n"
    "1010101010101010101010101011\n"
    "2\n1\n/var/log/a.log\n0\n/var/log/b*.gz\n"  // logs
    "1\n3\ncrawler\n"                            // exhost
    "0\n0\n0\n"                                  // inhost inuser exuser
    "1\n1\n/index\n"                             // titles
    "0\n0\n0\n"                                  // inpage expage unexpage
    "2\nindex.html\ndefault.htm\n"               // indices
    "1\nPartners\npartner\n1\n2\n2\n.partner.com\n0\n10.0.0.1\n"  // hostgrp
    "2\nSearch\n1\n3\ngoogle\nEmpty\n0\n"        // refgrp
    "1\n"                                        // DepartmentHosts
    "1\nSales\n2\n1\n0\nbob\n0\n1\n10.1.\n"      // depart
    "1\n1\n/search\n"                            // lkey
    "0\n"                                        // redirect
    "1\nSpring\nspring.gif\nhttp://ads.example.com/spring\n"  // ads
    "http://www.example.com/cgi/ad\nhttp://www.example.com/cgi/vslinktrack\n"
    "1\nBots\n2\n1\n3\nbot\n0\n2\n.crawl.net\n"  // spider
    "term\n";

}  // namespace

TEST(WebSettings, FreshObjectSavesTheDefaultFile) {
  vtest::TempDir dir;
  WebReportOptions o;
  ASSERT_EQ(o.bSaveOptions(dir.file("web.cfg").c_str()), 1);
  EXPECT_EQ(dir.read("web.cfg"), kFreshFile);
}

TEST(WebSettings, ShippedDefaultsLoadAndSaveUnchanged) {
  vtest::TempDir dir;
  std::string shipped = std::string(VISTREL_SOURCE_DIR) + "/data/templates/web.cfg";
  WebReportOptions o;
  EXPECT_TRUE(o.LoadOptions(shipped.c_str(), nullptr, nullptr));
  EXPECT_STREQ(o.SiteUrl, "http://www.example.com");
  ASSERT_EQ(o.bSaveOptions(dir.file("web.cfg").c_str()), 1);
  std::ifstream in(shipped, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(dir.read("web.cfg"), text.str());
}

TEST(WebSettings, FullFileReadsIntoItsMembersAndIsWrittenBackByteForByte) {
  vtest::TempDir dir;
  dir.write("in.cfg", kFullFile);
  WebReportOptions o;
  EXPECT_TRUE(o.LoadOptions(dir.file("in.cfg").c_str(), nullptr, nullptr));
  EXPECT_EQ(o.Reserved, 7);
  EXPECT_STREQ(o.Organization, "Shop & Co");
  EXPECT_EQ(o.Virtual, 1);
  EXPECT_EQ(o.VisitThreshold, 45);
  EXPECT_EQ(o.PathLen, 4);
  EXPECT_EQ(o.Locale.TimeFormat, 2);
  EXPECT_EQ(o.Locale.CharacterSet, 2);
  EXPECT_EQ(o.TitleLength, 40);
  EXPECT_STREQ(o.CookieLookup, "  cookie");
  EXPECT_STREQ(o.Password, "qvAbCdEfGhIjK");
  EXPECT_EQ(o.ProtectOptions, 1);
  EXPECT_EQ(o.ProtectRemove, 0);
  EXPECT_EQ(o.ProtectUpdate, 1);
  EXPECT_EQ(o.ProtectSaveCustom, 1);
  EXPECT_EQ(o.EndDate, 2451910);
  EXPECT_EQ(o.ReportMask.Host, 1);
  EXPECT_EQ(o.ReportMask.Traffic, 1);
  EXPECT_EQ(o.ReportMask.InitialReferrer, 1);
  EXPECT_EQ(o.ReportMask.Ad, 0);  // 18th character
  ASSERT_EQ(o.logs.Count, 2);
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
  EXPECT_TRUE(o.bIsHostGroup("Partners"));
  EXPECT_FALSE(o.bIsHostGroup("partners"));

  ASSERT_EQ(o.bSaveOptions(dir.file("out.cfg").c_str()), 1);
  EXPECT_EQ(dir.read("out.cfg"), kFullFile);
}

TEST(WebSettings, LoadSaveLoadGivesTheSameSettings) {
  std::string full = kFullFile;
  std::string overlong = full;
  overlong.replace(overlong.find("/var/log/a.log"), 14, std::string(1200, 'p'));
  const vtest::SettingsFileCase cases[] = {
      {"fresh", kFreshFile},
      {"full", full},
      {"CR LF lines", vtest::WithCRLF(full)},
      {"over-long log path", overlong},
      {"ends inside the lists", full.substr(0, full.find("1\nPartners"))},
      {"kind line only", "1\n"},
      {"scheme in capitals, no threshold", "1\n0\nT\nHTTP://Example.com/x\n0\n0\n"},
  };
  // Over-long and CR LF lines never shift what follows them.
  vtest::ExpectRoundTrips<WebReportOptions>(cases, std::size(cases), Dump,
                                            [](const vtest::SettingsFileCase& c, WebReportOptions& back) {
                                              EXPECT_EQ(back.spider.Count, c.text.find("Bots") != std::string::npos)
                                                  << c.name;
                                            });
}

TEST(WebSettings, SaveNormalisesSiteAddressAndThreshold) {
  struct Case {
    const char* site;
    long threshold;
    const char* savedSite;
    long savedThreshold;
  } cases[] = {
      {"www.example.com/shop/index.html", 0, "http://www.example.com", 30},
      {"https://secure.example.com/a/b", -5, "https://secure.example.com", -5},
      {"http://example.com:8080/", 20, "http://example.com:8080", 20},
      {"HTTP://Example.com/x", 1, "HTTP://Example.com", 1},  // the scheme is case-insensitive
      {"", 0, "http://", 30},
      {"a", 0, "http://a", 30},
  };
  for (const Case& c : cases) {
    vtest::TempDir dir;
    WebReportOptions o;
    std::snprintf(o.SiteUrl, sizeof o.SiteUrl, "%s", c.site);
    o.VisitThreshold = c.threshold;
    ASSERT_EQ(o.bSaveOptions(dir.file("a.cfg").c_str()), 1);
    EXPECT_STREQ(o.SiteUrl, c.savedSite) << c.site;
    EXPECT_EQ(o.VisitThreshold, c.savedThreshold) << c.site;
    WebReportOptions back;
    EXPECT_TRUE(back.LoadOptions(dir.file("a.cfg").c_str(), nullptr, nullptr));
    EXPECT_STREQ(back.SiteUrl, c.savedSite);
    EXPECT_EQ(back.VisitThreshold, c.savedThreshold);
  }
}

TEST(WebSettings, PasswordRules) {
  vtest::TempDir dir;
  dir.write("a.cfg", kFullFile);
  std::string path = dir.file("a.cfg");

  WebReportOptions o;
  EXPECT_TRUE(o.LoadOptions(path.c_str(), nullptr, nullptr));
  std::snprintf(o.NewPassword, sizeof o.NewPassword, "secret1");
  std::snprintf(o.NewPassword2, sizeof o.NewPassword2, "secret2");
  std::snprintf(o.SiteUrl, sizeof o.SiteUrl, "changed.example.com/x");
  EXPECT_EQ(o.bSaveOptions(path.c_str()), -2);
  EXPECT_STREQ(o.Password, "qvAbCdEfGhIjK");
  EXPECT_STREQ(o.SiteUrl, "changed.example.com/x");
  EXPECT_EQ(dir.read("a.cfg"), kFullFile);

  // An empty new password keeps the stored hash, whatever the confirmation.
  o.NewPassword[0] = 0;
  EXPECT_EQ(o.bSaveOptions(path.c_str()), 1);
  EXPECT_STREQ(o.Password, "qvAbCdEfGhIjK");

  // Equal passwords store a salted system crypt(3) hash; the typed text is written
  // nowhere.
  std::snprintf(o.NewPassword, sizeof o.NewPassword, "s3cr3t!x");
  std::snprintf(o.NewPassword2, sizeof o.NewPassword2, "s3cr3t!x");
  EXPECT_EQ(o.bSaveOptions(path.c_str()), 1);
  std::string expected = o.Password;
  vtest::ExpectNewPasswordHash("s3cr3t!x", expected);
  std::string file = dir.read("a.cfg");
  EXPECT_NE(file.find("\n" + expected + "\n"), std::string::npos);
  EXPECT_EQ(file.find("s3cr3t"), std::string::npos);
}

TEST(WebSettings, PostedValuesCannotShiftTheLinesAfterThem) {
  vtest::TempDir dir;
  dir.write("a.cfg", kFullFile);
  std::string path = dir.file("a.cfg");
  WebReportOptions o;
  EXPECT_TRUE(o.LoadOptions(path.c_str(), nullptr, nullptr));
  // A title and lookups that try to write an empty password and switch the
  // protections off.
  CZarnCGI general("Organization=Evil%0A0%0A%0D%0A&SiteUrl=www.example.com&VisitThreshold=30&PathLen=3");
  o.CGILoadGeneralOptions(general);
  CZarnCGI advanced("HostLookup=x%0A%0A0%0A0&CookieLookup=%0D&UserLookup=u&LKeyParam=k%0A");
  o.CGILoadAdvancedOptions(advanced);
  ASSERT_EQ(o.bSaveOptions(path.c_str()), 1);
  WebReportOptions back;
  EXPECT_TRUE(back.LoadOptions(path.c_str(), nullptr, nullptr));
  EXPECT_STREQ(back.Organization, "Evil0");
  EXPECT_STREQ(back.HostLookup, "x00");
  EXPECT_STREQ(back.Password, "qvAbCdEfGhIjK");
  EXPECT_EQ(back.ProtectOptions, 1);
  EXPECT_EQ(back.ProtectUpdate, 1);
  EXPECT_EQ(back.logs.Count, 2);
  EXPECT_STREQ(back.LKeyParam, "k");
  EXPECT_STREQ(back.CookieLookup, "");
  EXPECT_EQ(Dump(back), Dump(o));
}

TEST(WebSettings, FormLoaders) {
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

  CZarnCGI password("NewPassword=a&NewPassword2=b&ProtectOptions=1&ProtectEditTitles=7");
  std::snprintf(o.Password, sizeof o.Password, "qvAbCdEfGhIjK");
  o.CGILoadPasswordOptions(password);
  EXPECT_STREQ(o.NewPassword, "a");
  EXPECT_STREQ(o.NewPassword2, "b");
  EXPECT_STREQ(o.Password, "qvAbCdEfGhIjK");
  EXPECT_EQ(o.ProtectOptions, 1);
  EXPECT_EQ(o.ProtectEditTitles, 1);
  EXPECT_EQ(o.ProtectRemove, 0);

  CZarnCGI locale("LocaleTime=2&LocaleDate=3&LocaleAltDate=1&LocaleCharSet=5");
  o.CGILoadLocaleOptions(locale);
  EXPECT_EQ(o.Locale.TimeFormat, 2);
  EXPECT_EQ(o.Locale.DateFormat, 3);
  EXPECT_EQ(o.Locale.AltDateFormat, 1);
  EXPECT_EQ(o.Locale.CharacterSet, 5);

  // Checked boxes may arrive with any number; the stored mask stays one digit
  // a switch. Unchecked boxes are absent and switch off.
  o.ReportMask.AllOn();
  CZarnCGI summary("HostSummary=1&AdSummary=12&TrafficSummary=-1&PageDeliverySummary=1");
  o.CGILoadSummaryOptions(summary);
  char mask[512];
  o.ReportMask.Save(mask);
  EXPECT_STREQ(mask, "1000000000000000010000001001");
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

TEST(WebSettings, ReportNameGivesPathsAndCleanupEmptiesEverything) {
  vtest::ExpectNameAndCleanup<WebReportOptions>(kFullFile, Dump);
}

