#include "util/escape.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Escape, HtmlScriptUrlRtfTable) {
  struct Case {
    const char* in;
    const char* html;
    const char* script;
    const char* url;
    const char* rtf;
  } cases[] = {
      {"plain text", "plain text", "plain text", "plain%20text", "plain text"},
      {"<b>\"a\"&'b'", "&lt;b&gt;&quot;a&quot;&amp;&#39;b&#39;", "\\x3Cb\\x3E\\x22a\\x22\\x26\\x27b\\x27",
       "%3Cb%3E%22a%22%26%27b%27", "<b>\"a\"&'b'"},
      {"a=1&b#c%", "a=1&amp;b#c%", "a=1\\x26b#c%", "a%3D1%26b%23c%25", "a=1&b#c%"},
      {"line\r\nnext\\", "line\r\nnext\\", "line\\x0D\\x0Anext\\x5C", "line%0D%0Anext%5C", "line\r\nnext\\\\"},
      {"{\xe9}", "{\xe9}", "{\xe9}", "%7B%E9%7D", "\\{\\'e9\\}"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HtmlEscape(c.in), c.html) << c.in;
    EXPECT_EQ(ScriptEscape(c.in), c.script) << c.in;
    EXPECT_EQ(UrlEncode(c.in), c.url) << c.in;
    EXPECT_EQ(RtfEscape(c.in), c.rtf) << c.in;
  }
  EXPECT_EQ(HtmlEscape(nullptr), "");
}

TEST(Escape, BoundedAppendNeverOverruns) {
  char buf[8] = "";
  EXPECT_EQ(BoundedAppend(buf, sizeof buf, "abc"), 3u);
  EXPECT_EQ(BoundedAppendf(buf, sizeof buf, "%d%s", 12, "xyz"), 7u);
  EXPECT_STREQ(buf, "abc12xy");
  EXPECT_EQ(BoundedAppend(buf, sizeof buf, "more"), 7u);
  EXPECT_STREQ(buf, "abc12xy");
  char small[4];
  EXPECT_EQ(BoundedCopy(small, sizeof small, "abcdef"), 3u);
  EXPECT_STREQ(small, "abc");
}
