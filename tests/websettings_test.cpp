// What only the web settings class does: its full file member by member,
// odd files of its own, and its form loaders. What every traffic kind's
// settings class does alike is in kindsettings_test.cpp.
#include "web/options/websettings.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "cgi/cgi.h"
#include "install/config.h"
#include "support/settingskinds.h"
#include "support/settingstest.h"
#include "support/tempdir.h"

namespace {

using Kind = vtest::WebSettingsKind;
constexpr const char* kFreshFile = Kind::kFreshFile;
constexpr const char* kFullFile = Kind::kFullFile;
constexpr auto Dump = &Kind::Dump;

}  // namespace

// The expected values are those of kFullFile, so a change to that text needs the matching change
// here. The save at the end goes to a new file, and comparing it with the input also covers lines
// whose members have no check of their own.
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
  // ASSERT, not EXPECT: with a shorter list the test has to stop here, because Items[1] would lie
  // past its end.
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
  // A group may have no elements; its pointer is then null, so code that walks a group has to go
  // by elementCount.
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
  // The path is 14 characters long, so the line break after it stays. If kFullFile loses this
  // path, find fails and replace throws std::out_of_range.
  overlong.replace(overlong.find("/var/log/a.log"), 14, std::string(1200, 'p'));
  // The cut-off case ends just before the line "1" above "Partners". Without that text in
  // kFullFile, substr would keep the whole file and the case would merely repeat "full".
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
                                              // The comparison yields a bool that counts as 1 or
                                              // 0: a text holding "Bots" must come back with
                                              // exactly one spider group, a text cut off before it
                                              // with none.
                                              EXPECT_EQ(back.spider.Count, c.text.find("Bots") != std::string::npos)
                                                  << c.name;
                                            });
}

// A settings file is read line by line, so a line break kept inside a value would turn its tail
// into the next setting. The result is read into a second object, so that the checks see what the
// file says and not what the first object still holds.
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
  // The breaks (%0A, %0D) are dropped and the rest closes up: "Evil", break, "0", breaks becomes
  // "Evil0".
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
  // Trailing blanks are cut and leading ones kept, so a value of blanks alone ends up empty.
  EXPECT_STREQ(o.CookieLookup, "  word");
  EXPECT_STREQ(o.UserLookup, "");
  EXPECT_STREQ(o.HostLookup, "h");
  // "q= " loses its trailing blank first and then the "="; in the opposite order the "=" would not
  // yet be last and would stay.
  EXPECT_STREQ(o.LKeyParam, "q");
  EXPECT_EQ(o.UseCookies, 1);
  EXPECT_EQ(o.Virtual, 1);
  EXPECT_EQ(o.TitleLength, 40);

  CZarnCGI twoEquals("LKeyParam=term%3D%3D");
  o.CGILoadAdvancedOptions(twoEquals);
  // One "=" is removed, not a run of them.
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
  // Set by hand to show that this loader leaves the stored password alone. The typed values go to
  // NewPassword and NewPassword2, and both are kept although they differ.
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
  // Starting from all on, a 0 in the mask below must come from this loader.
  CZarnCGI summary("HostSummary=1&AdSummary=12&TrafficSummary=-1&PageDeliverySummary=1");
  o.CGILoadSummaryOptions(summary);
  char mask[512];
  o.ReportMask.Save(mask);
  // Four boxes were posted, so four digits are 1. AdSummary=12 gives the 18th digit as a single 1;
  // writing the number itself would push the later digits one place on. TrafficSummary=-1 counts
  // as on too.
  EXPECT_STREQ(mask, "1000000000000000010000001001");
}

// Both ads use a.gif, so the lookup by file must take the first in the list. A lookup without a
// match copies its key to the output, and bGetAdFile then returns 0.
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

