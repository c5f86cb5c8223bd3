// Browser, platform, department and domain naming, as tables of real
// user-agent strings and hosts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "install/vsr.h"
#include "support/langstore.h"
#include "traffic/classify.h"
#include "util/helpers.h"

namespace {

// The naming functions take their texts for unnamed things from the language store, so the fixture
// supplies one with just the three texts expected below. gtest builds a new fixture for each test,
// hence the store and the locale are set up afresh before a test body runs.
class Classify : public ::testing::Test {
 protected:
  // The question marks keep these texts apart from real names. 749 is expected where an agent,
  // platform or department has no name, 751 for a host written as a number, and 527 for a host
  // without a domain.
  Classify() : lang_({{749, "?unknown?"}, {751, "?numeric?"}, {527, "?nodomain?"}}) {}
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so nothing is named without its
    // texts.
    ASSERT_TRUE(lang_.ok());
    VSLocale l{1, 1, 1, 1};
    SetLocale(&l);
  }
  vtest::LangStore lang_;
};

// Group helpers: the elements live in the vector that the test keeps.
struct Groups {
  // Owns the elements, one inner vector per group at the same index as in groups; a udtGroup
  // itself holds a raw pointer and a count.
  std::vector<std::vector<udtGroupElement>> elements;
  std::vector<udtGroup> groups;
  // Appends a group, and the order of the calls matters because the first matching group wins. A
  // group without elements gets a count of 0 and a null pointer. The value is given only in the
  // domain test, where it is the text that a host is named by.
  void Add(const char* name, std::vector<udtGroupElement> list, const char* value = "") {
    // The list is moved from here, so the count and the pointer below have to come from
    // elements.back() and not from list.
    elements.push_back(std::move(list));
    udtGroup g;
    std::memset(&g, 0, sizeof g);
    // strncpy writes no terminator when it cuts a text. The minus one spares the last byte, which
    // the memset has zeroed, so a cut name still ends.
    std::strncpy(g.name, name, sizeof g.name - 1);
    std::strncpy(g.value, value, sizeof g.value - 1);
    g.elementCount = static_cast<long>(elements.back().size());
    g.elements = elements.back().empty() ? nullptr : elements.back().data();
    groups.push_back(g);
  }
  // Pointers into elements move when it grows: fix them once all are added.
  udtGroup* data() {
    // Index i pairs a group with its elements, which holds because Add appends once to both
    // vectors.
    for (size_t i = 0; i < groups.size(); ++i) {
      groups[i].elements = elements[i].empty() ? nullptr : elements[i].data();
    }
    // The result points into the groups vector, so a later Add can leave it dangling. Callers
    // fetch it anew for the call they need it in.
    return groups.data();
  }
  long size() const { return static_cast<long>(groups.size()); }
};

// Builds one matching rule. Kind 0 tests the host; kind 1 tests the agent in spider groups and the
// user in departments. The pattern is cut to its field, and the zeroed last byte ends it.
udtGroupElement Element(long kind, long mode, const char* pattern) {
  udtGroupElement e;
  std::memset(&e, 0, sizeof e);
  e.kind = kind;
  e.matchMode = mode;
  std::strncpy(e.pattern, pattern, sizeof e.pattern - 1);
  return e;
}

// Real agents with the browser and the platform they are named.
struct AgentCase {
  const char* agent;
  // Known browsers mostly keep just the major version, so MSIE 5.01 and MSIE 5.5 both give 5.x,
  // and a missing version counts as 0. More specific products win over the general markers beside
  // them: the WebTV agent also has Mozilla and MSIE 2.0, yet it is named WebTV.
  const char* browser;
  // NT with a version number stays Windows NT, as in Windows NT 5.0, while the words Windows 2000
  // give a name of their own. An agent without a known marker expects text 749.
  const char* platform;
} const kRealAgents[] = {
    {"Mozilla/4.0 (compatible; MSIE 5.01; Windows NT)", "Microsoft Internet Explorer 5.x", "Windows NT"},
    {"Mozilla/4.7 [en] (X11; I; Linux 2.2.12 i686)", "Netscape Navigator 4.x", "X-Windows"},
    {"Lynx/2.8.1rel.2 libwww-FM/2.14", "Lynx", "?unknown?"},
    {"Mozilla", "Netscape Navigator 0.x", "?unknown?"},
    {"Mozilla/3.0 (Win16; I)", "Netscape Navigator 3.x", "Windows 3.x"},
    {"Mozilla/2.0 (compatible; MSIE 2.0; Windows CE)", "Microsoft Internet Explorer 2.x", "Windows CE"},
    {"Mozilla/4.0 (compatible; MSIE 5.0; Windows NT 5.0)", "Microsoft Internet Explorer 5.x", "Windows NT"},
    {"Mozilla/4.0 (compatible; MSIE 5.5; Windows 98; Win 9x 4.90)", "Microsoft Internet Explorer 5.x",
     "Windows 95 / 98"},
    {"Mozilla/4.0 (compatible; MSIE 5.01; Windows 2000)", "Microsoft Internet Explorer 5.x", "Windows 2000"},
    {"Mozilla/4.0 (compatible; MSIE 4.01; Win32)", "Microsoft Internet Explorer 4.x", "Windows (32-bit)"},
    {"Mozilla/3.01 (WinNT; I)", "Netscape Navigator 3.x", "Windows NT"},
    {"Mozilla/2.0 (Windows 3.1)", "Netscape Navigator 2.x", "Windows 3.x"},
    {"Mozilla/4.0 (compatible; MSPIE 2.0; Windows CE)", "Microsoft Pocket Internet Explorer 2.x", "Windows CE"},
    {"Mozilla/3.0 (compatible; Opera 3.60; Windows 95)", "Opera 3.x", "Windows 95 / 98"},
    {"Mozilla/3.0 WebTV/1.2 (compatible; MSIE 2.0)", "WebTV", "WebTV"},
    {"Mozilla/4.0 (compatible; MSIE 4.01; AOL-IWENG 3.0; Windows 95)", "America Online", "Windows 95 / 98"},
    {"Mozilla/2.0 (compatible; WildCat)", "Wildcat", "?unknown?"},
    {"Mozilla/4.5 (Macintosh; I; PPC)", "Netscape Navigator 4.x", "Macintosh"},
    {"Mozilla/4.05 (OS/2; U)", "Netscape Navigator 4.x", "OS/2"},
    {"Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.7)", "Netscape Navigator 5.x", "Windows NT"},
    // What follows " via " or "http://" is not the browser's.
    {"Mozilla/4.0 (compatible; MSIE 5.0) via Squid (X11)", "Microsoft Internet Explorer 5.x", "?unknown?"},
    {"Mozilla/3.0 (compatible) http://example.com/ MSIE 4.0", "Netscape Navigator 3.x", "?unknown?"},
    // A version that the agent cuts off right after its marker.
    {"Mozilla/4.0 (compatible; MSIE", "Microsoft Internet Explorer 0.x", "?unknown?"},
    {"Mozilla/4.0 (compatible; Opera", "Opera 0.x", "?unknown?"},
    {"Java1.1.8", "Java", "?unknown?"},
    {"Lotus-Notes/4.5 ( Windows-NT )", "Lotus Notes 4.x", "Windows NT"},
    {"SPRY_Mosaic/v7.36 (Windows 16-bit) SPRY_package/v4.00", "SPRY Mosaic 7.x", "Windows 3.x"},
    {"Enhanced_Mosaic/2.10.4 Windows/16-bit", "Enhanced Mosaic 2.x", "Windows 3.x"},
    {"Spyglass_Mosaic/2.11 Windows/16-bit", "Spyglass Mosaic 2.x", "Windows 3.x"},
    {"Quarterdeck/1.0 Mosaic Version 2.00", "Quarterdeck Mosaic 2.x", "?unknown?"},
    {"Quarterdeck/1.0 Mosaic", "Quarterdeck Mosaic", "?unknown?"},
    {"IBM WebExplorer /v0.94", "IBM WebExplorer 0.x", "?unknown?"},
    {"MSProxy/2.0", "Microsoft Proxy Server", "?unknown?"},
    {"Netscape-Proxy/3.5", "Netscape Proxy Server", "?unknown?"},
    {"AOLBrowser/2.5 (Windows 3.1)", "America Online", "Windows 3.x"},
    {"IWENG/1.2.003", "America Online", "?unknown?"},
    {"Prodigy-WB/3.2d", "Prodigy", "?unknown?"},
    {"Microsoft/2.0 URL Control", "Microsoft URL Control", "?unknown?"},
    {"Microsoft/1.1 Interpreter for Java", "Microsoft Interpreter for Java", "?unknown?"},
    {"Microsoft/3.0 Other", "Microsoft/3.0 Other", "?unknown?"},
    {"NCSA/1.0 Mosaic", "NCSA/1.0 Mosaic", "?unknown?"},
    // Anything else: the product in the agent's own case, with its version.
    {"Wget/1.5.3", "Wget 1.5.3", "?unknown?"},
    {"NCSA Mosaic/2.0 (Windows x86)", "NCSA Mosaic 2.0", "Windows 3.x"},
    {"ArchitextSpider", "ArchitextSpider", "?unknown?"},
    {"Fetch: /1.0", "Fetch 1.0", "?unknown?"},
    {"", "?unknown?", "?unknown?"},
    {"-", "?unknown?", "?unknown?"},
    {"unknown", "?unknown?", "?unknown?"},
    {"UNKNOWN", "?unknown?", "?unknown?"},
};

TEST_F(Classify, BrowsersAndPlatformsOfRealAgents) {
  for (const AgentCase& c : kRealAgents) {
    // GetBrowser takes a writable agent because it may cut it, so it works on a copy; a table
    // entry must stay below 1000 characters.
    char agent[1000];
    std::strcpy(agent, c.agent);
    char host[] = "client.example.com";
    char browser[1000] = "junk";
    // The 9s and the junk text are values no case expects, so an output that is not written shows
    // up as a failure.
    int robot = 9, subscription = 9;
    GetBrowser(agent, host, robot, subscription, browser, 0, nullptr);
    EXPECT_STREQ(browser, c.browser) << c.agent;
    EXPECT_EQ(robot, 0);
    EXPECT_EQ(subscription, 0) << c.agent;
    EXPECT_STREQ(agent, c.agent) << "the agent is left alone";
    char platform[1000] = "junk";
    // GetPlatform gets the table's own constant string, as it does not need a writable agent.
    GetPlatform(c.agent, platform);
    EXPECT_STREQ(platform, c.platform) << c.agent;
  }
}

// The platform of an agent met before is the one its rules give, whatever
// came between: agents that differ only in case or past the first thousand
// characters, and more agents than are remembered.
TEST_F(Classify, RememberedPlatformsAreWhatTheRulesGive) {
  // Starts from junk on each call, so an answer that was not written cannot pass for the one
  // before it.
  auto platformOf = [](const std::string& agent) {
    char platform[1000] = "junk";
    GetPlatform(agent.c_str(), platform);
    return std::string(platform);
  };
  // Runs the whole table again; the word passed in tells in a failure message which round went
  // wrong.
  auto checkAll = [&](const char* when) {
    for (const AgentCase& c : kRealAgents) EXPECT_EQ(platformOf(c.agent), c.platform) << c.agent << " " << when;
  };
  checkAll("first");
  // These agents have just been met, so this round compares remembered answers with the same
  // expectations.
  checkAll("again");
  // "Win" is looked for in the agent as it stands, the rest in lower case.
  EXPECT_EQ(platformOf("Mozilla/3.01 (WinNT; I)"), "Windows NT");
  // In lower case this agent equals the one before it, yet its platform differs. A memory keyed by
  // the lowered text would answer Windows NT here, and asking for the first agent again checks the
  // opposite mix-up.
  EXPECT_EQ(platformOf("Mozilla/3.01 (WINNT; I)"), "?unknown?");
  EXPECT_EQ(platformOf("Mozilla/3.01 (WinNT; I)"), "Windows NT");
  // The prefix has 13 + 1200 = 1213 characters, so both agents below are alike in their first
  // thousand and differ only after it. A memory that compared a cut copy would give the second the
  // answer of the first.
  std::string longAgent = "Mozilla/4.0 (" + std::string(1200, 'q');
  EXPECT_EQ(platformOf(longAgent + " X11)"), "?unknown?") << "past the lowered copy";
  EXPECT_EQ(platformOf(longAgent + " Mac)"), "Macintosh") << "the whole agent";
  // Brings 5000 distinct agents, odd numbers with X11 and even ones with Win32. Numbers 7 and 8,
  // asked for next, therefore need different answers, whether they are still remembered or worked
  // out anew.
  for (int i = 0; i < 5000; ++i) platformOf("Browser/" + std::to_string(i) + (i % 2 ? " (X11)" : " (Win32)"));
  EXPECT_EQ(platformOf("Browser/7 (X11)"), "X-Windows");
  EXPECT_EQ(platformOf("Browser/8 (Win32)"), "Windows (32-bit)");
  checkAll("after many others");
}

TEST_F(Classify, SubscriptionCrawlerLosesItsMarker) {
  char agent[1000] = "Mozilla/4.0 (compatible; MSIE 4.01; Windows 98; MSIECrawler)";
  char host[] = "h";
  char browser[1000];
  // Left unset on purpose of the test's needs: GetBrowser has to write both before they are read
  // below.
  int robot, subscription;
  GetBrowser(agent, host, robot, subscription, browser, 0, nullptr);
  EXPECT_STREQ(browser, "Microsoft Internet Explorer 4.x Subscription");
  EXPECT_EQ(subscription, 1);
  EXPECT_EQ(robot, 0);
  // The agent is cut where Crawler begins, so the closing bracket after it goes too, while the
  // MSIE written directly before it stays.
  EXPECT_STREQ(agent, "Mozilla/4.0 (compatible; MSIE 4.01; Windows 98; MSIE");

  // Here the marker stands alone at the very end, without MSIE joined to it. It still counts, and
  // the space before it is kept.
  char atEnd[100] = "Mozilla/4.0 (compatible; MSIE 5.0; Crawler";
  GetBrowser(atEnd, host, robot, subscription, browser, 0, nullptr);
  EXPECT_STREQ(atEnd, "Mozilla/4.0 (compatible; MSIE 5.0; ");
  EXPECT_EQ(subscription, 1);
  // Only the Internet Explorer rules know subscriptions.
  char netscape[100] = "Mozilla/4.0 (Crawler)";
  GetBrowser(netscape, host, robot, subscription, browser, 0, nullptr);
  EXPECT_STREQ(netscape, "Mozilla/4.0 (Crawler)");
  EXPECT_EQ(subscription, 0);
}

// Groups are tried in order before the built-in browser rules, and one matching element is enough.
// The group that claims an agent sets robot to 1 and gives its own name as the browser.
TEST_F(Classify, SpiderGroupsClaimFirst) {
  Groups g;
  // A group with no elements must match nothing and must not stop the search, though it stands
  // first and its pointer is null.
  g.Add("Empty", {});
  g.Add("Search Robots", {Element(1, MatchModeContains, "bot"), Element(0, MatchModeEndsWith, ".crawl.net")});
  // Matches the MSIE agent from any host. From a.crawl.net the group before it claims the agent by
  // its host, so this name appears only for a.example.com.
  g.Add("Late", {Element(1, MatchModeContains, "Mozilla")});
  struct Case {
    const char* agent;
    const char* host;
    // 1 when a group claims the line and 0 when the built-in rules name it, as for Lynx. An empty
    // agent can still be a robot through its host.
    int robot;
    const char* browser;
  } cases[] = {
      {"Googlebot/2.1", "66.249.1.1", 1, "Search Robots"},
      {"Mozilla/4.0 (compatible; MSIE 5.0)", "a.crawl.net", 1, "Search Robots"},
      {"Mozilla/4.0 (compatible; MSIE 5.0)", "a.example.com", 1, "Late"},
      {"Lynx/2.8", "a.example.com", 0, "Lynx"},
      {"", "x.crawl.net", 1, "Search Robots"},
  };
  for (const Case& c : cases) {
    char agent[1000], host[1000], browser[1000];
    std::strcpy(agent, c.agent);
    std::strcpy(host, c.host);
    int robot = 9, subscription = 9;
    GetBrowser(agent, host, robot, subscription, browser, g.size(), g.data());
    EXPECT_EQ(robot, c.robot) << c.agent;
    EXPECT_EQ(subscription, 0);
    EXPECT_STREQ(browser, c.browser) << c.agent;
  }
}

TEST_F(Classify, Departments) {
  Groups g;
  g.Add("Sales", {Element(0, MatchModeStartsWith, "10.1.")});
  g.Add("Admins", {Element(1, MatchModeMatches, "root"), Element(0, MatchModeMatches, "10.9.9.9")});
  struct Case {
    const char* host;
    const char* user;
    const char* department;
  } cases[] = {
      {"10.1.2.3", "root", "Sales"},
      {"10.2.2.3", "root", "Admins"},
      {"10.9.9.9", "-", "Admins"},
      {"10.2.2.3", "Root", "?unknown?"},
  };
  for (const Case& c : cases) {
    char department[1000];
    GetDepartment(c.host, c.user, department, g.size(), g.data());
    EXPECT_STREQ(department, c.department) << c.host << " " << c.user;
  }
  char department[1000];
  // Without groups the count is 0 and the pointer null, which has to give the unknown text as
  // well.
  GetDepartment("10.1.1.1", "x", department, 0, nullptr);
  EXPECT_STREQ(department, "?unknown?");
}

// For domains a group's name is compared with the whole host and its value is the answer, so the
// groups have no elements. That is why x.intranet.local gives local and not Intranet. Otherwise
// the text after the last dot is taken in its own case, and an empty one counts as no domain.
TEST_F(Classify, Domains) {
  Groups g;
  g.Add("intranet.local", {}, "Intranet");
  // The value is longer than a domain may be, so the expected answer is its first 50 characters.
  g.Add("long.example", {}, std::string(119, 'v').c_str());
  struct Case {
    const char* host;
    std::string domain;
  } cases[] = {
      {"192.168.1.20", "?numeric?"},
      {"localhost", "?nodomain?"},
      {"www.example.DE", "DE"},
      {"host.", "?nodomain?"},
      {"", "?nodomain?"},
      {"intranet.local", "Intranet"},
      {"x.intranet.local", "local"},
      {"long.example", std::string(50, 'v')},
      {"a.b.c.d.edu", "edu"},
      {"www.example.", "?nodomain?"},
  };
  // The last label has 80 characters, which tests the same limit for a domain taken from the host
  // itself.
  std::string longHost = "a." + std::string(80, 't');
  for (const Case& c : cases) {
    // Room for 50 characters and the terminator, the longest answer the tests expect.
    char domain[51];
    GetDomain(c.host, domain, g.size(), g.data());
    EXPECT_EQ(std::string(domain), c.domain) << c.host;
  }
  char domain[51];
  GetDomain(longHost.c_str(), domain, g.size(), g.data());
  EXPECT_EQ(std::string(domain), std::string(50, 't'));
}

TEST_F(Classify, LongTextsStayInTheirBuffers) {
  std::string agent = "Mozilla/4.0 (compatible; MSIE 5.0; " + std::string(3000, 'W') + ")";
  // GetBrowser needs a writable, terminated text, and the copied characters bring no terminator,
  // so a zero is added by hand.
  std::vector<char> mutableAgent(agent.begin(), agent.end());
  mutableAgent.push_back(0);
  char host[] = "h";
  char browser[1000], platform[1000];
  int robot, subscription;
  GetBrowser(mutableAgent.data(), host, robot, subscription, browser, 0, nullptr);
  EXPECT_STREQ(browser, "Microsoft Internet Explorer 5.x");
  // No browser rule knows this product, so its own name would be the answer: 3000 characters for a
  // buffer of 1000. The expected length of 999 leaves one byte for the terminator.
  std::string other = std::string(3000, 'Z') + "/1.0";
  std::vector<char> otherAgent(other.begin(), other.end());
  otherAgent.push_back(0);
  GetBrowser(otherAgent.data(), host, robot, subscription, browser, 0, nullptr);
  EXPECT_EQ(std::strlen(browser), 999u);
  GetPlatform(agent.c_str(), platform);
  // The long run of W holds no platform marker, so the length alone must not produce a name.
  EXPECT_STREQ(platform, "?unknown?");
}

// A run's remembered names answer every line as GetBrowser would, the
// agent left as GetBrowser leaves it, also for agents seen before, with
// spider groups that test the host, once more agents came than it keeps,
// and after the groups changed.
TEST_F(Classify, RememberedNamesAreWhatGetBrowserGives) {
  Groups byAgent;
  // These rules look at the agent alone, so one agent gets the same answer from any host, and msie
  // from a.crawl.net is no robot.
  byAgent.Add("Robots", {Element(1, MatchModeContains, "bot")});
  Groups byHost;
  // With a host rule among the groups, an agent alone no longer decides the answer, so what was
  // remembered for one host must not be given for another.
  byHost.Add("Crawl farm", {Element(1, MatchModeContains, "bot"), Element(0, MatchModeEndsWith, ".crawl.net")});
  const char* const crawler = "Mozilla/4.0 (compatible; MSIE 4.01; Windows 98; MSIECrawler)";
  const char* const msie = "Mozilla/4.0 (compatible; MSIE 5.0; Windows NT 5.0)";
  struct Line {
    const char* agent;
    const char* host;
    // Null stands for no groups and becomes a count of 0 with a null pointer below.
    Groups* groups;
  };
  const struct {
    const char* what;
    // The order matters, as the earlier lines are what the later ones may be answered from.
    std::vector<Line> lines;
  } cases[] = {
      {"agents again", {{msie, "a.example.com", nullptr}, {"Lynx/2.8", "b", nullptr}, {msie, "c", nullptr},
                        {"Lynx/2.8", "b", nullptr}, {"", "d", nullptr}, {"", "e", nullptr}}},
      {"a subscription crawler twice", {{crawler, "a", nullptr}, {crawler, "b", nullptr}}},
      {"spiders by agent", {{"Googlebot/2.1", "a", &byAgent}, {msie, "a.crawl.net", &byAgent},
                            {"Googlebot/2.1", "b", &byAgent}, {msie, "b.crawl.net", &byAgent}}},
      // The same agent is a robot from one host and a browser from another.
      {"spiders by host", {{msie, "a.crawl.net", &byHost}, {msie, "a.example.com", &byHost},
                           {msie, "b.crawl.net", &byHost}}},
      {"groups changed", {{"Googlebot/2.1", "a", nullptr}, {"Googlebot/2.1", "a", &byAgent},
                          {"Googlebot/2.1", "a", nullptr}}},
  };
  for (const auto& c : cases) {
    // A new object per case, so that nothing remembered in one case helps or spoils the next.
    BrowserNames names;
    for (const Line& l : c.lines) {
      long count = l.groups ? l.groups->size() : 0;
      udtGroup* groups = l.groups ? l.groups->data() : nullptr;
      char want[1000], got[1000], agent[1000], agentWanted[1000], host[1000];
      std::strcpy(agentWanted, l.agent);
      std::strcpy(agent, l.agent);
      std::strcpy(host, l.host);
      int robot = 9, subscription = 9, robotWanted = 9, subscriptionWanted = 9;
      // The plain call gives the expected values, on its own copy of the agent, since either call
      // may cut the text it gets.
      GetBrowser(agentWanted, host, robotWanted, subscriptionWanted, want, count, groups);
      names.Get(agent, host, robot, subscription, got, count, groups);
      std::string what = std::string(c.what) + ": " + l.agent + " from " + l.host;
      EXPECT_STREQ(got, want) << what;
      EXPECT_STREQ(agent, agentWanted) << what;
      EXPECT_EQ(robot, robotWanted) << what;
      EXPECT_EQ(subscription, subscriptionWanted) << what;
    }
  }
  // More agents than are kept: the first is named again all the same.
  BrowserNames names;
  // Runs through kMaxKept + 2 distinct agents, two more than are kept. ASSERT ends the test at the
  // first wrong name instead of reporting thousands.
  for (size_t i = 0; i <= BrowserNames::kMaxKept + 1; ++i) {
    char agent[100], host[] = "h", browser[1000];
    std::snprintf(agent, sizeof agent, "Agent%zu/1.%zu", i, i);
    int robot, subscription;
    names.Get(agent, host, robot, subscription, browser, 0, nullptr);
    ASSERT_EQ(browser, "Agent" + std::to_string(i) + " 1." + std::to_string(i));
  }
  char agent[100] = "Agent0/1.0", host[] = "h", browser[1000];
  int robot, subscription;
  // Agent0 was the first to be met, and the limit has been passed since; its name must be right
  // whether or not it was kept.
  names.Get(agent, host, robot, subscription, browser, 0, nullptr);
  EXPECT_STREQ(browser, "Agent0 1.0");
}

}  // namespace
