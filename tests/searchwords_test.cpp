#include "install/langids.h"
#include "web/options/searchwords.h"

#include <gtest/gtest.h>

#include <string>

#include "install/vsr.h"
#include "support/settingstest.h"
#include "support/tempdir.h"
#include "web/options/websettings.h"

namespace {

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
      {"https://www.google.com/search?q=blue+shoes&ie=UTF-8&oe=UTF-8", "blue shoes"},
      {"https://www.google.co.uk/url?sa=t&rct=j&q=&esrc=s&source=web&cd=1", ""},
      {"https://www.bing.com/search?q=red+boots&form=QBLH&sp=-1", "red boots"},
      {"https://search.yahoo.com/search?p=cheap+flights&fr=yfp-t&fp=1", "cheap flights"},
      {"https://duckduckgo.com/?q=privacy%20browser&t=h_&ia=web", "privacy browser"},
      {"https://www.ask.com/web?q=how+to+bake+bread&qsrc=0&o=0&l=dir", "how to bake bread"},
      {"http://search.aol.com/aol/search?s_it=topsearchbox&query=garden+tools", "garden tools"},
      {"http://www.altavista.com/cgi-bin/query?pg=q&kl=XX&q=%22log+analysis%22", "log analysis"},
      {"http://search.lycos.com/default.asp?lpv=1&loc=searchhp&query=mp3+players", "mp3 players"},
      {"http://www.excite.com/search.gw?search=travel+deals&lk=excite", "travel deals"},
      {"http://www.infoseek.com/Titles?qt=java+applets;col=WW", "java applets"},
      // A ';' ends a value only when no '&' follows.
      {"http://www.infoseek.com/Titles?qt=java+applets;col=WW&sv=IS", "java applets;col=WW"},
      {"http://www.infoseek.com/Titles;qt=java+applets;col=WW", "java applets"},
      {"https://yandex.ru/search/?text=weather&lr=213", ""},
      {"https://www.baidu.com/s?wd=maps&rsv_spt=1", ""},
      {"https://www.example.com/about.html", ""},
      // Parameter names are compared lower-cased.
      {"http://www.hotbot.com/?MT=Web+Servers&SM=MC", "Web Servers"},
  };
  for (const Case& c : cases) EXPECT_EQ(Keywords(c.url), c.words) << c.url;
}

TEST(SearchWords, ChoosingAmongParameters) {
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
  for (const Case& c : cases)
    EXPECT_EQ(Keywords("http://engine.example/find?" + c.query), c.words) << c.query;
}

TEST(SearchWords, LocalSearchPages) {
  WebReportOptions o;
  char words[120];
  GetWebLocalKeywords("/search.cgi", "?q=bar", words, &o);
  EXPECT_STREQ(words, "");  // no search pages configured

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
  for (const Case& c : cases) {
    std::snprintf(o.LKeyParam, sizeof o.LKeyParam, "%s", c.param);
    GetWebLocalKeywords(c.page, c.query, words, &o);
    EXPECT_STREQ(words, c.words) << c.param << ' ' << c.page << c.query;
  }
}

TEST(SearchWords, JapaneseWordsBecomeShiftJIS) {
  VSLocale saved;
  GetLocale(&saved);
  VSLocale sjis = saved;
  sjis.CharacterSet = 3;
  SetLocale(&sjis);
  // "\u3042" in ISO-2022-JP, as a browser sent it.
  EXPECT_EQ(Keywords("http://search.example/?q=%1B%24B%24%22%1B%28B"), "\x82\xa0");
  SetLocale(&saved);
  EXPECT_EQ(Keywords("http://search.example/?q=%1B%24B%24%22%1B%28B"), "\x1b$B$\"\x1b(B");
}

class ReferrerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bInitDBSubsystem(10, 32));
    ASSERT_TRUE(bInitVSR(0, dir_.dir().c_str(), "english"));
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
  WebReportOptions options_;
};

TEST_F(ReferrerTest, SiteNames) {
  struct Case {
    const char* url;
    const char* site;
  } cases[] = {
      {"https://www.google.com/search?q=shoes", "google.com"},
      {"http://user:secret@www.Shop.Example.com:8080/path/page.html?x=1#top", "example.com"},
      {"http://www.bbc.co.uk/news", "bbc.co.uk"},
      {"http://news.bbc.co.uk/sport", "bbc.co.uk"},
      {"http://www.asahi.co.jp/", "asahi.co.jp"},
      {"http://a.b.example.com", "example.com"},
      {"http://example.com?ref=1", "example.com"},
      {"https://example.org#frag", "example.org"},
      {"ftp://ftp.funet.fi/pub/", "funet.fi"},
      {"http://10.1.2.3/admin", "10.1.2.3"},
      {"http://localhost:8080/", "localhost"},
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
}

TEST_F(ReferrerTest, ReferrerGroups) {
  AddGroup(options_.refgrp, "Google", {{2, "google.com"}, {2, "google.co.uk"}});
  AddGroup(options_.refgrp, "Search engines", {{0, "Google"}, {3, "bing."}});
  AddGroup(options_.refgrp, "Empty", {});
  EXPECT_EQ(Site("https://www.google.com/search?q=x"), "Search engines");  // later groups see the name set
  EXPECT_EQ(Site("https://www.google.co.uk/"), "Search engines");
  EXPECT_EQ(Site("https://www.bing.com/search?q=x"), "Search engines");
  EXPECT_EQ(Site("https://www.yahoo.com/"), "yahoo.com");
  EXPECT_EQ(Site("http://192.168.1.10/"), "192.168.1.10");
}
