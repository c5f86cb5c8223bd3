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
      {"{\xe9}", "{\xe9}", "{\xe9}", "%7B%E9%7D", "\\{\\u233?\\}"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HtmlEscape(c.in), c.html) << c.in;
    EXPECT_EQ(ScriptEscape(c.in), c.script) << c.in;
    EXPECT_EQ(UrlEncode(c.in), c.url) << c.in;
    EXPECT_EQ(RtfEscape(c.in, 1), c.rtf) << c.in;
  }
  EXPECT_EQ(HtmlEscape(nullptr), "");
}

// RTF text is decoded from the report's character set and every character
// outside ASCII written as a Unicode escape: the signed 16-bit unit, and a
// surrogate pair above U+FFFF.
TEST(Escape, RtfWritesUnicodeEscapesFromEveryCharacterSet) {
  struct Case {
    int set;
    const char* in;
    const char* rtf;
  } cases[] = {
      {1, "caf\xe9 \x80", "caf\\u233? \\u8364?"},  // Western reads 0x80 as the euro sign
      {1, "\x81", "\\u129?"},                        // ... and a byte it leaves undefined as Latin-1
      {2, "\xb1\xe6", "\\u261?\\u263?"},            // ą ć
      {3, "\x93\xfa\x96\x7b\\", "\\u26085?\\u26412?\\\\"},  // 日本 in Shift-JIS; 0x5C stays a backslash
      {4, "\xc6\xfc\xcb\xdc", "\\u26085?\\u26412?"},              // 日本 in EUC-JP
      {5, "\xce\x95 \xe8\xaa\x9e", "\\u917? \\u-30050?"},         // Ε 語 (U+8A9E)
      {5, "\xef\xbc\xa1", "\\u-223?"},                     // U+FF21 is above 32767: negative
      {5, "\xf0\x9f\x98\x80!", "\\u-10179?\\u-8704?!"},  // U+1F600: D83D DE00
      {5, "a\xff" "b\xe8\xaa", "a\\u-3?b\\u-3?\\u-3?"},     // bytes that are no UTF-8: U+FFFD
      {0, "\xe8\xaa\x9e", "\\u-30050?"},  // no set named: UTF-8 when the text is that ...
      {0, "caf\xe9", "caf\\u233?"},        // ... else Western
      {5, "{plain} \\", "\\{plain\\} \\\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(RtfEscape(c.in, c.set), c.rtf) << c.set << " " << c.in;
  EXPECT_EQ(RtfEscape(nullptr, 5), "");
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
