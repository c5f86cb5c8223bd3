/*
 * Checks how search words and site names are taken from addresses, mostly by tables of an address
 * and its expected answer. Small helpers give each call a buffer filled with "junk" and return it
 * as a string, so a function that writes nothing is caught. Words from search engines need no
 * set-up, while words from a site's own search pages depend on the options passed in. Referrer
 * names also need the database and text resources, which a fixture starts before each test and
 * shuts down after it. The character set comes from a shared locale, which the test that changes
 * it must put back.
 */
#include "install/langids.h"
#include "web/options/searchwords.h"

#include <gtest/gtest.h>

#include <string>

#include "install/vsr.h"
#include "support/addresscases.h"
#include "support/settingstest.h"
#include "support/tempdir.h"
#include "web/options/websettings.h"

namespace {

// The buffer holds 119 characters and the terminator, which sets the longest answer a case can
// expect.
std::string Keywords(const std::string& url) {
  char words[120] = "junk";
  GetWebKeywords(url.c_str(), words);
  return words;
}

void AddPair(PosList<udtOptionPair>& list, long type, const char* text) {
  udtOptionPair* p = AppendEntry(list);
  p->type = type;
  std::snprintf(p->text, sizeof p->text, "%s", text);
}

using vtest::AddGroup;

}  // namespace

TEST(SearchWords, ReferrersOfSearchEngines) {
  struct Case {
    const char* url;
    const char* words;
  } cases[] = {
      {"https://www.ask.com/web?q=how+to+bake+bread&qsrc=0&o=0&l=dir", "how to bake bread"},
      {"http://www.altavista.com/cgi-bin/query?pg=q&kl=XX&q=%22log+analysis%22", "log analysis"},
      {"http://search.lycos.com/default.asp?lpv=1&loc=searchhp&query=mp3+players", "mp3 players"},
      {"http://www.infoseek.com/Titles?qt=java+applets;col=WW", "java applets"},
      // A ';' ends a value only when no '&' follows.
      {"http://www.infoseek.com/Titles?qt=java+applets;col=WW&sv=IS", "java applets;col=WW"},
      {"http://www.infoseek.com/Titles;qt=java+applets;col=WW", "java applets"},
      {"https://yandex.ru/search/?text=weather&lr=213", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Keywords(c.url), c.words) << c.url;
  for (const vtest::AddressCase& c : vtest::kSearchEngineWords) EXPECT_EQ(Keywords(c.url), c.answer) << c.url;
}

// The longest value wins, so "red shoes" (9) beats "shoes" (5), and parameter names ignore case. A
// "search" value starting with a capital "Search" is passed over even when longer than its rival.
// Enclosing quotes come off only if no double quote is left inside.
TEST(SearchWords, ChoosingAmongParameters) {
  // Longer than the buffer in Keywords: the answer must be cut to 119 characters, not run over the
  // end.
  std::string v200(200, 'v');
  struct Case {
    std::string query;
    std::string words;
  } cases[] = {
      {"query=blue+shoes&start=10", "blue shoes"},
      {"q=shoes&p=red+shoes", "red shoes"},
      {"q=aaa&p=bbb", "aaa"},  // equally long: the first stays
      {"p=a&r=bbbbbb", "a"},   // an "r" after a "p" does not count
      {"r=bbbbbb&p=a", "bbbbbb"},
      {"P=a&r=bbbbbb", "a"},
      {"search=Search&q=x", "x"},
      {"search=Search+the+web", ""},
      {"search=boots", "boots"},
      {"search=search+boots", "search boots"},
      {"q=%22red+shoes%22", "red shoes"},
      {"q=%22red%22+shoes%22", "\"red\" shoes\""},
      {"q=%27red+shoes%27", "red shoes"},
      {"q=%27say+%22hi%22%27", "'say \"hi\"'"},
      {"q=+++padded+words+++", "padded words"},
      {"q=" + v200, v200.substr(0, 119)},
      {"q=a%00bcdef&kw=xyz", "xyz"},
      {"q", ""},
      {"=x&q=y", "y"},
  };
  // In the case with %00 the value counts only up to the zero byte: "a" is one character, so "xyz"
  // wins although "bcdef" follows.
  for (const Case& c : cases)
    EXPECT_EQ(Keywords("http://engine.example/find?" + c.query), c.words) << c.query;
}

TEST(SearchWords, LocalSearchPages) {
  WebReportOptions o;
  char words[120];
  GetWebLocalKeywords("/search.cgi", "?q=bar", words, &o);
  EXPECT_STREQ(words, "");  // no search pages configured

  // This entry lets "/search.cgi" through and leaves "/index.html" out, whatever its query holds.
  AddPair(o.lkey, 1, "/search");
  struct Case {
    const char* param;
    const char* page;
    const char* query;
    const char* words;
  } cases[] = {
      {"term", "/search.cgi", "?term=foo&q=bar", "foo"},
      {"", "/search.cgi", "?term=foo&q=bar", "bar"},
      {"", "/index.html", "?q=bar", ""},
      {"", "/search.cgi", "?kw=longer+words&q=bar", "bar"},
      {"", "/search.cgi", "?q=bar;p=much+longer", "bar;p=much longer"},
      {"", "/search.cgi", "", ""},
      {"Term", "/search.cgi", "?TERM=foo&q=bar", "foo"},
      {"term", "/search.cgi", "?p=a&term=x&r=longer", "x"},
  };
  // A configured parameter wins over longer values and ignores case. With none configured "q" is
  // taken, even beside a longer "kw". Here a ';' stays in the value though no '&' follows, unlike
  // in the engines' addresses.
  for (const Case& c : cases) {
    std::snprintf(o.LKeyParam, sizeof o.LKeyParam, "%s", c.param);
    GetWebLocalKeywords(c.page, c.query, words, &o);
    EXPECT_STREQ(words, c.words) << c.param << ' ' << c.page << c.query;
  }
}

TEST(SearchWords, JapaneseWordsBecomeShiftJIS) {
  VSLocale saved;
  // Keywords takes no locale, so the change below acts through shared state and would reach later
  // tests if it weren't undone.
  GetLocale(&saved);
  VSLocale sjis = saved;
  sjis.CharacterSet = 3;
  SetLocale(&sjis);
  // "\u3042" in ISO-2022-JP, as a browser sent it.
  EXPECT_EQ(Keywords("http://search.example/?q=%1B%24B%24%22%1B%28B"), "\x82\xa0");
  // Restored before the last check, which shows that without character set 3 the escape sequences
  // come through as they were sent.
  SetLocale(&saved);
  EXPECT_EQ(Keywords("http://search.example/?q=%1B%24B%24%22%1B%28B"), "\x1b$B$\"\x1b(B");
}

class ReferrerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The database comes up before the texts and goes down after them. If a start fails, the test
    // body is skipped but TearDown still runs.
    ASSERT_TRUE(bInitDBSubsystem(10, 32));
    ASSERT_TRUE(bInitVSR(0, dir_.dir().c_str(), "english"));
    // Fixed texts, so the expected answers don't hang on the wording of the language's own.
    bSetVSR(kTextNotAvailable, "No referrer");
    bSetVSR(844, "Local file");
    bSetVSR(459, "Newsgroup");
  }
  void TearDown() override {
    ShutdownVSR();
    bShutdownDBSubsystem();
  }
  std::string Site(const char* url) {
    char site[1000] = "junk";
    GetWebReferrer(url, site, &options_);
    return site;
  }
  vtest::TempDir dir_;
  // New for each test, so groups added in one never change the site names in another.
  WebReportOptions options_;
};

TEST_F(ReferrerTest, SiteNames) {
  struct Case {
    const char* url;
    const char* site;
  } cases[] = {
      {"http://abc.us", "abc.us"},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
      {"android-app://com.google.android.gm/", "android-app://com.google.android.gm/"},
      {"-", "No referrer"},
      {"", "No referrer"},
      {"NONE", "No referrer"},
      {"file:///C:/pages/index.html", "Local file"},
      {"news:comp.lang.c", "Newsgroup"},
      {"snews://secure.news/x", "Newsgroup"},
  };
  for (const Case& c : cases) EXPECT_EQ(Site(c.url), c.site) << c.url;
  for (const vtest::AddressCase& c : vtest::kSiteNames) EXPECT_EQ(Site(c.url), c.answer) << c.url;
}

TEST_F(ReferrerTest, ReferrerGroups) {
  // The answers in kGroupedSites belong to these groups and must change with them. "Google" is
  // both a group's name and an element of the next one, and the last group has no elements at all.
  AddGroup(options_.refgrp, "Google", {{2, "google.com"}, {2, "google.co.uk"}});
  AddGroup(options_.refgrp, "Search engines", {{0, "Google"}, {3, "bing."}});
  AddGroup(options_.refgrp, "Empty", {});
  for (const vtest::AddressCase& c : vtest::kGroupedSites) EXPECT_EQ(Site(c.url), c.answer) << c.url;
}
