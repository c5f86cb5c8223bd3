#include "install/langids.h"
#include "proxy/proxysearch.h"

#include <gtest/gtest.h>

#include <string>

#include "install/vsr.h"
#include "options/posconfig.h"
#include "support/settingstest.h"
#include "support/tempdir.h"

namespace {

// The search words of a requested address: its query part goes in with its
// leading '?', as the proxy log reader splits it off.
std::string Keywords(const std::string& url) {
  char words[120] = "junk";
  size_t q = url.find('?');
  GetProxyKeywords(q == std::string::npos ? "" : url.c_str() + q, words);
  return words;
}

using vtest::AddGroup;

}  // namespace

TEST(ProxySearchWords, RequestsToSearchEngines) {
  std::string v200(200, 'v');
  struct Case {
    std::string url;
    std::string words;
  } cases[] = {
      {"https://www.google.com/search?q=red+shoes&ie=UTF-8&oe=UTF-8", "red shoes"},
      {"https://www.google.co.uk/url?sa=t&rct=j&q=&esrc=s&source=web&cd=1", ""},
      {"https://www.bing.com/search?q=red+boots&form=QBLH&sp=-1", "red boots"},
      {"https://search.yahoo.com/search?p=cheap+flights&fr=yfp-t&fp=1", "cheap flights"},
      {"https://duckduckgo.com/?q=privacy%20browser&t=h_&ia=web", "privacy browser"},
      {"http://search.aol.com/aol/search?s_it=topsearchbox&query=garden+tools", "garden tools"},
      {"http://www.excite.com/search.gw?search=travel+deals&lk=excite", "travel deals"},
      {"http://www.hotbot.com/?MT=Web+Servers&SM=MC", "Web Servers"},
      {"https://wordpress.example.org/?s=caching+proxy", "caching proxy"},
      {"https://www.baidu.com/s?wd=maps&rsv_spt=1", ""},
      {"https://www.example.com/about.html", ""},
      // Only '&' ends a value, and "kw" is no search parameter here.
      {"http://www.infoseek.com/Titles?qt=java+applets;col=WW", "java applets;col=WW"},
      {"http://find.example/?kw=much+longer+words&q=bar", "bar"},
      // "search" whose value begins with "Search" does not count.
      {"http://x.example/?search=Search&q=x", "x"},
      {"http://x.example/?search=search", "search"},
      // After a "p" an "r" no longer counts; before it, the longer wins.
      {"http://x.example/?p=a&r=bbbbbb", "a"},
      {"http://x.example/?r=bbbbbb&p=a", "bbbbbb"},
      {"http://x.example/?q=%22red+shoes%22", "red shoes"},
      {"http://x.example/?q=%22red%22+shoes%22", "\"red\" shoes\""},
      {"http://x.example/?q=%27red+shoes%27", "red shoes"},
      {"http://x.example/?q=" + v200, v200.substr(0, 119)},
      {"http://x.example/?q", ""},
      {"http://x.example/?", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Keywords(c.url), c.words) << c.url;
}

class ProxySiteTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bInitDBSubsystem(10, 32));
    ASSERT_TRUE(bInitVSR(0, dir_.dir().c_str(), "english"));
    bSetVSR(kTextNotAvailable, "No site");
    bSetVSR(527, "Unknown site");
  }
  void TearDown() override {
    FreeList(groups_);
    ShutdownVSR();
    bShutdownDBSubsystem();
  }
  std::string Site(const char* url) {
    char site[1000] = "junk";
    GetProxySite(url, site, groups_.Count, groups_.Items);
    return site;
  }
  vtest::TempDir dir_;
  PosList<udtGroup> groups_{};
};

TEST_F(ProxySiteTest, SiteNames) {
  struct Case {
    const char* url;
    const char* site;
  } cases[] = {
      {"http://www.google.com/search?q=shoes", "google.com"},
      {"http://User:Secret@WWW.Shop.Example.COM:8080/path/page.html?x=1#top", "example.com"},
      {"http://www.bbc.co.uk/news", "bbc.co.uk"},
      {"http://news.bbc.co.uk/sport", "bbc.co.uk"},
      {"http://www.asahi.co.jp/", "asahi.co.jp"},
      {"http://a.b.example.com", "example.com"},
      {"http://example.com?ref=1", "example.com"},
      {"https://example.org#frag", "example.org"},
      {"ftp://ftp.funet.fi/pub/", "funet.fi"},
      {"gopher://gopher.floodgap.com/1/world", "floodgap.com"},
      {"http://10.1.2.3/admin", "10.1.2.3"},
      {"http://localhost:8080/", "localhost"},
      {"http://example.com", "example.com"},
      // A CONNECT request names host and port only.
      {"www.paypal.com:443", "Unknown site"},
      {"-", "No site"},
      {"", "No site"},
      {"NONE", "No site"},
      {"http:///index.html", "No site"},
      {"http://user@:80/", "No site"},
  };
  for (const Case& c : cases) EXPECT_EQ(Site(c.url), c.site) << c.url;
}

TEST_F(ProxySiteTest, SiteGroups) {
  AddGroup(groups_, "Google", {{2, "google.com"}, {2, "google.co.uk"}});
  AddGroup(groups_, "Search engines", {{0, "Google"}, {3, "bing."}});
  AddGroup(groups_, "Empty", {});
  AddGroup(groups_, "Intranet", {{1, "10.1."}});
  EXPECT_EQ(Site("http://www.google.com/search?q=x"), "Search engines");  // later groups see the name set
  EXPECT_EQ(Site("http://maps.google.co.uk/"), "Search engines");
  EXPECT_EQ(Site("http://www.bing.com/search?q=x"), "Search engines");
  EXPECT_EQ(Site("http://www.yahoo.com/"), "yahoo.com");
  EXPECT_EQ(Site("http://10.1.2.3/wiki"), "Intranet");
  EXPECT_EQ(Site("http://192.168.1.10/"), "192.168.1.10");
}
