/*
 * Checks what the proxy side reads out of a requested address: the search words in its query part,
 * and the site name it is counted under, with and without site groups. The word cases call a plain
 * helper, while the site cases use a fixture that starts the database subsystem and the text table
 * and supplies the list of groups. Both parts run a table of local cases followed by a list shared
 * through the support headers.
 */
#include "install/langids.h"
#include "proxy/proxysearch.h"

#include <gtest/gtest.h>

#include <string>

#include "install/vsr.h"
#include "options/posconfig.h"
#include "support/addresscases.h"
#include "support/settingstest.h"
#include "support/tempdir.h"

namespace {

// The search words of a requested address: its query part goes in with its
// leading '?', as the proxy log reader splits it off.
std::string Keywords(const std::string& url) {
  // Starts as junk so that an empty answer has to be written by the call. The size matters too:
  // 120 bytes hold 119 characters and the closing zero, which is why the case with 200 letters
  // expects 119.
  char words[120] = "junk";
  size_t q = url.find('?');
  // An address without '?' is passed as an empty string; otherwise the '?' itself goes along.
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
      {"https://wordpress.example.org/?s=caching+proxy", "caching proxy"},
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
  for (const vtest::AddressCase& c : vtest::kSearchEngineWords) EXPECT_EQ(Keywords(c.url), c.answer) << c.url;
}

class ProxySiteTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bInitDBSubsystem(10, 32));
    ASSERT_TRUE(bInitVSR(0, dir_.dir().c_str(), "english"));
    // Sets both fallback texts here, so that the expected answers do not depend on the wording of
    // the language loaded above.
    bSetVSR(kTextNotAvailable, "No site");
    bSetVSR(527, "Unknown site");
  }
  // Takes things down in the reverse order of SetUp.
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
  // Stays empty unless a test adds groups, so SiteNames sees plain site names.
  PosList<udtGroup> groups_{};
};

TEST_F(ProxySiteTest, SiteNames) {
  struct Case {
    const char* url;
    const char* site;
  } cases[] = {
      {"gopher://gopher.floodgap.com/1/world", "floodgap.com"},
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
  for (const vtest::AddressCase& c : vtest::kSiteNames) EXPECT_EQ(Site(c.url), c.answer) << c.url;
}

TEST_F(ProxySiteTest, SiteGroups) {
  AddGroup(groups_, "Google", {{2, "google.com"}, {2, "google.co.uk"}});
  // Its first member is the name of the group added above, so one group is listed inside another.
  AddGroup(groups_, "Search engines", {{0, "Google"}, {3, "bing."}});
  // A group without members must not catch any address.
  AddGroup(groups_, "Empty", {});
  AddGroup(groups_, "Intranet", {{1, "10.1."}});
  for (const vtest::AddressCase& c : vtest::kGroupedSites) EXPECT_EQ(Site(c.url), c.answer) << c.url;
  EXPECT_EQ(Site("http://www.bing.com/search?q=x"), "Search engines");
  // No group covers this address, so the site's own name is the answer.
  EXPECT_EQ(Site("http://www.yahoo.com/"), "yahoo.com");
  EXPECT_EQ(Site("http://10.1.2.3/wiki"), "Intranet");
}
