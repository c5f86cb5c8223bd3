// The descriptions and menus of the proxy filter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "install/langids.h"
#include "install/vsr.h"
#include "proxy/proxyfilter.h"
#include "support/langstore.h"

namespace {

// Gives the display code a small table of texts by number, so the tests can compare whole lines
// literally. Most labels have a singular and a plural entry, and the match phrases such as
// "containing" are entries too.
class ProxyDisplay : public ::testing::Test {
 protected:
  ProxyDisplay()
      : lang_({{kTextLabelJoin, ":"},        {115, "Date"},       {120, "Dates"},   {353, "Host"},     {357, "Hosts"},
               {674, "Site"},    {677, "Sites"},      {63, "Browser"},  {65, "Browsers"},  {532, "Page"},
               {534, "Pages"},   {623, "Missing"},    {624, "Missings"}, {288, "Error"},   {701, "Entry"},
               {702, "Entries"}, {230, "Exit"},       {231, "Exits"},   {384, "Words"},    {385, "Search"},
               {191, "Day"},     {363, "Hour"},       {655, "Length"},  {720, "Time"},     {560, "Platform"},
               {126, "Depart"},  {185, "Domain"},     {758, "User"},    {463, "other than"},
               {707, "starting with"}, {236, "ending with"}, {90, "containing"}, {715, "including"},
               {716, "excluding"}}) {}
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so a broken text store is reported
    // once and not as a series of wrong labels.
    ASSERT_TRUE(lang_.ok());
    VSLocale l{1, 1, 1, 1};
    SetLocale(&l);
  }
  // Each call also checks the eight guard bytes behind the given size, so every test that uses
  // this helper tests the buffer limit too.
  static std::string Html(const ProxyFilter& f, size_t size = 6000) {
    std::string out(size + 8, '\x7f');
    f.Display(out.data(), size, nullptr);
    EXPECT_EQ(out.substr(size), std::string(8, '\x7f'));
    return out.c_str();
  }
  static std::string Rtf(const ProxyFilter& f) {
    std::string out(6000, '\0');
    f.DisplayRTF(out.data(), out.size(), nullptr);
    return out.c_str();
  }
  vtest::LangStore lang_;
};

TEST_F(ProxyDisplay, AnEmptyFilterDescribesNothing) {
  ProxyFilter f;
  char out[100];
  EXPECT_EQ(Html(f), "");
  EXPECT_EQ(Rtf(f), "");
  EXPECT_EQ(f.iDisplayListBox(out, sizeof out, nullptr), 0);
  // The buffer was not initialised, so the empty string shows that a null is written even when
  // there is nothing to list.
  EXPECT_STREQ(out, "");
}

TEST_F(ProxyDisplay, MissingPagesShowThePageAloneThenTheStatus) {
  ProxyFilter f;
  f.page->Add("/a", 0, 0, 0, "?q=1", 0);
  std::string plain = Html(f);
  EXPECT_EQ(plain, "        <FONT SIZE=\"+1\">Page: /a?q=1</FONT><BR>\n");
  // Adding status 404 turns the label "Page" into "Missing" and drops the query from the page. The
  // status then gets its own line after it.
  f.status->Add(404);
  std::string missing = Html(f);
  EXPECT_EQ(missing.find("        <FONT SIZE=\"+1\">Missing: /a</FONT><BR>\n"), 0u) << missing;
  EXPECT_NE(missing.find("<FONT SIZE=\"+1\">Error: "), std::string::npos);
  EXPECT_EQ(missing.find("?q=1"), std::string::npos);
}

TEST_F(ProxyDisplay, BrowserBreakdownsStandForTheBrowsersInTheDescriptionOnly) {
  ProxyFilter f;
  f.brow->Add("Mozilla", 0, 0);
  f.browbr->Add("Mozilla 4", 0, 0);
  std::string html = Html(f);
  EXPECT_NE(html.find("Browser: Mozilla 4"), std::string::npos);
  // The "<" belongs to the closing tag. It tells the bare "Mozilla" from "Mozilla 4", which
  // contains the same word.
  EXPECT_EQ(html.find("Browser: Mozilla<"), std::string::npos);
  char out[2000];
  EXPECT_EQ(f.iDisplayListBox(out, sizeof out, nullptr), 1);
  EXPECT_STREQ(out, "           <OPTION VALUE=\"brow_0\">Browser: Mozilla\n");
}

TEST_F(ProxyDisplay, LinesComeInTheirOrderWithOutsideTextsEscaped) {
  ProxyFilter f;
  // The elements are added in a mixed order on purpose: the description must follow the filter's
  // own order, with the host before the site and the exit page after the search words, although
  // the exit page was added first.
  f.exit->Add("/x", 0, 0, 0, "", 0);
  f.key->Add("a<b", 1, 3);
  f.site->Add("s{1}\\", 0, 1);
  f.host->Add("<h>&", 0, 0);
  f.time->Add(1);
  f.session = 9;
  f.sitecat->Add(2);
  std::string html = Html(f);
  EXPECT_NE(html.find("Host: &lt;h&gt;&amp;"), std::string::npos) << html;
  EXPECT_EQ(html.find("<h>"), std::string::npos);
  EXPECT_LT(html.find("Host:"), html.find("Sites including starting with"));
  EXPECT_LT(html.find("Hour:"), html.find("Search excluding containing a&lt;b"));
  EXPECT_LT(html.find("Search"), html.find("Exit: /x"));
  std::string rtf = Rtf(f);
  // Braces and backslashes are control characters in RTF and get a backslash each. The angle
  // brackets and "&" of the host have no meaning there and stay as they are.
  EXPECT_NE(rtf.find("s\\{1\\}\\\\"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\pard\\plain \\s1\\qc \\b\\fs32 {Host: <h>& \\par }\n"), std::string::npos) << rtf;
  // Three characters too few for the whole text, so the last line no longer fits and is left out
  // entirely: the result is a prefix that still ends in a newline.
  std::string cut = Html(f, html.size() - 3);
  EXPECT_EQ(html.compare(0, cut.size(), cut), 0);
  EXPECT_EQ(cut.back(), '\n');
  char text[200];
  // The return value is the length of the text without its null, here 18.
  EXPECT_EQ(ProxyFilter::CreateFilterText(text, sizeof text, "Host", "Hosts", 1, 0, "z"),
            static_cast<int>(std::strlen("Hosts other than z")));
  EXPECT_STREQ(text, "Hosts other than z");
}

TEST_F(ProxyDisplay, TheElementMenuDependsOnTheReport) {
  ProxyFilter f;
  char out[4000];
  EXPECT_EQ(f.iDisplayAvailableFilters(out, sizeof out, "error"), 11);
  EXPECT_NE(std::string(out).find("\"status_0\""), std::string::npos);
  EXPECT_EQ(f.iDisplayAvailableFilters(out, sizeof out, "errorbreakdown"), 11);
  // The "errors" report gets a longer menu than "error", but without the status element.
  EXPECT_EQ(f.iDisplayAvailableFilters(out, sizeof out, "errors"), 15);
  std::string menu = out;
  EXPECT_EQ(menu.find("status"), std::string::npos);
  EXPECT_EQ(menu.substr(0, menu.find('\n') + 1), "        <OPTION VALUE=\"brow_0\">Browser\n");
  // The number in a menu value is the next free index. User 0 is taken now, so the menu offers
  // user_1.
  f.user->Add("u", 0, 0);
  f.iDisplayAvailableFilters(out, sizeof out, "host");
  EXPECT_NE(std::string(out).find("<OPTION VALUE=\"user_1\">User\n"), std::string::npos);
}

}  // namespace
