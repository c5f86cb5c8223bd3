// The helpers that read the locale or the language strings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "install/vsr.h"
#include "support/capture.h"
#include "support/tempdir.h"
#include "util/helpers.h"

// ToLower takes no locale argument and goes by the one last given to SetLocale. In sets 3 and 4
// the byte after a lead byte must stay as it is, since changing it would make another character.
// Which bytes lead depends on the set: 0xA1 does in 4 but not in 3. A lead byte at the very end
// has no partner, and the text must still end there.
TEST(HelpersLang, ToLowerKeepsTwoByteCharacters) {
  struct Case {
    long characterSet;
    const char* in;
    const char* out;
  } cases[] = {
      {1, "Index.HTML", "index.html"},
      {1, "\x82" "A" "B", "\x82" "a" "b"},
      // Shift-JIS: 0x82 opens a two-byte character whose second byte is 'A'.
      {3, "X\x82" "AB", "x\x82" "Ab"},
      {3, "\xE0" "Z" "Q", "\xE0" "Z" "q"},
      {3, "\xA1" "Z", "\xA1" "z"},
      {4, "\xA1" "Z" "Z", "\xA1" "Z" "z"},
      {4, "\xFA" "Z", "\xFA" "z"},
      {3, "AB\x82", "ab\x82"},
      {3, "", ""},
  };
  for (const Case& c : cases) {
    VSLocale locale{1, 1, 0, c.characterSet};
    SetLocale(&locale);
    char text[32];
    std::strcpy(text, c.in);
    ToLower(text);
    EXPECT_STREQ(text, c.out) << c.characterSet << " " << c.in;
  }
  // The last case leaves set 3 active, which would change how later tests in this process lower
  // their text.
  VSLocale plain{1, 1, 0, 1};
  SetLocale(&plain);
}

TEST(HelpersLang, HTTPErrorMessages) {
  vtest::TempDir dir;
  std::string error;
  // The messages come from the language strings, so without an open language the cases below mean
  // nothing.
  ASSERT_TRUE(vtest::OpenLanguage(dir.path(), &error)) << error;
  struct Case {
    long code;
    const char* text;
  } cases[] = {
      {400, "Bad Request"},         {404, "Not Found"},          {415, "Unsupported Media Type"},
      {500, "Internal Server Error"}, {505, "HTTP Version Not Supported"}, {10060, "Connection timed out"},
      {10061, "Connection refused"}, {10065, "Host unreachable"}, {11001, "Host not found"},
      {200, "Unknown error"},       {416, "Unknown error"},      {506, "Unknown error"},
      {-1, "Unknown error"},
  };
  // Codes just past a known range, such as 416 and 506, get the general text, as do 200 and
  // negative ones.
  for (const Case& c : cases) {
    char buffer[1100];
    EXPECT_EQ(GetHTTPErrorMessage(c.code, buffer), buffer);
    EXPECT_STREQ(buffer, c.text) << c.code;
  }
  vtest::CloseLanguage();
}
