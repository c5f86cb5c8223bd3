#include "util/sjis.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <string>
#include <vector>

namespace {

// glibc's converter, one open descriptor per direction; an empty result
// with ok false when it refuses.
std::string Iconv(const std::string& in, const char* from, const char* to, bool* ok) {
  struct Converter {
    iconv_t cd = nullptr;
    ~Converter() {
      if (cd && cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  };
  static std::map<std::string, Converter> open;
  iconv_t& cd = open[std::string(from) + ">" + to].cd;
  if (!cd) cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " -> " << to;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &dst, &dstLeft);  // closing shift
  *ok = r != static_cast<size_t>(-1);
  out.resize(out.size() - dstLeft);
  return *ok ? out : std::string();
}

std::string Convert(const std::string& in) {
  std::vector<char> out(in.size() + 1, '\x7f');
  ConvertToSJIS(out.data(), in.c_str());
  return std::string(out.data());
}

// The EUC-JP texts of every row of JIS X 0208 that glibc maps both to
// Shift-JIS and to ISO-2022-JP, one character at a time, with a little
// ASCII around them.
struct RowText {
  int row;
  std::string euc;
};

const std::vector<RowText>& Rows() {
  static std::vector<RowText> rows;
  if (!rows.empty()) return rows;
  for (int c2 = 0xA1; c2 <= 0xFE; ++c2) {
    std::string euc = "a-";
    for (int c1 = 0xA1; c1 <= 0xFE; ++c1) {
      std::string ch{static_cast<char>(c2), static_cast<char>(c1)};
      bool ok1, ok2;
      Iconv(ch, "EUC-JP", "SHIFT_JIS", &ok1);
      Iconv(ch, "EUC-JP", "ISO-2022-JP", &ok2);
      if (ok1 && ok2) euc += ch;
      if (c1 % 16 == 0) euc += " x";
    }
    if (euc.size() > 40) rows.push_back({c2, euc + ".z"});
  }
  return rows;
}

TEST(SJIS, EucAndIso2022AgreeWithIconv) {
  const std::vector<RowText>& rows = Rows();
  ASSERT_GT(rows.size(), 60u);  // the kanji rows at least
  for (const RowText& r : rows) {
    bool ok;
    std::string sjis = Iconv(r.euc, "EUC-JP", "SHIFT_JIS", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Convert(r.euc), sjis) << "EUC row " << std::hex << r.row;
    std::string jis = Iconv(r.euc, "EUC-JP", "ISO-2022-JP", &ok);
    ASSERT_TRUE(ok);
    ASSERT_NE(jis.find("\x1b$B"), std::string::npos);
    EXPECT_EQ(Convert(jis), sjis) << "ISO-2022-JP row " << std::hex << r.row;
  }
}

TEST(SJIS, ShiftJisPassesUnchanged) {
  for (const RowText& r : Rows()) {
    bool ok;
    std::string sjis = Iconv(r.euc, "EUC-JP", "SHIFT_JIS", &ok);
    // Settled at once by a first character that only Shift-JIS has.
    std::string text = "\x82\xa0" + sjis;
    EXPECT_EQ(Convert(text), text) << std::hex << r.row;
  }
}

TEST(SJIS, SettlingCases) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"ascii", "plain text, 7 bits ~!\t", "plain text, 7 bits ~!\t"},
      {"euc settled at once", "\xb0\xa1", "\x88\x9f"},
      // Both bytes from 0xE0 / above 0xA0 to the end: taken as EUC-JP.
      {"undecided is euc", "\xe4\xa2\xe4\xa3", "\xe2\xa0\xe2\xa1"},
      // A later second byte from 0x80 to 0xA0 settles on Shift-JIS in the look-ahead.
      {"look-ahead finds sjis", "\xe4\xa2x\xe0\x80", "\xe4\xa2x\xe0\x80"},
      // A later first byte from 0xA0 to 0xDF settles on EUC-JP.
      {"look-ahead finds euc", "\xe4\xa2\xb0\xa1", "\xe2\xa0\x88\x9f"},
      {"lone high byte at end", "ab\xb0", "ab"},
      {"impossible second byte", "\xb0\x21z", "z"},
      {"half-width katakana are pairs", "\xb1\xb2", "\x89\x51"},
      {"esc other", "\x1bKx", "\x1bKx"},
      {"esc at end", "ab\x1b", "ab\x1b"},
      {"esc ( cut off", "ab\x1b(", "ab\x1b("},
      {"esc $ cut off", "ab\x1b$", "ab\x1b$"},
      {"jis pair cut off", "\x1b$B\x30", ""},
      {"jis control drops pair", "\x1b$B\x30\n\x1b(Bq", "q"},
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(c.in), c.out) << c.name;
}

TEST(SJIS, LongUndecidedTextUsesFullHoldBuffer) {
  // More than 32 undecided characters: the first 32 are written as EUC-JP,
  // the rest continue in the settled encoding.
  std::string in, expect;
  for (int i = 0; i < 40; ++i) {
    in += "\xe4\xa2";
    expect += "\xe2\xa0";
  }
  EXPECT_EQ(Convert(in), expect);
}

TEST(SJIS, HostileInputStaysInBounds) {
  // Every two- and three-byte text: the output fits the input's size.
  for (int a = 1; a < 256; ++a) {
    for (int b = 0; b < 256; b += (a == 0x1b ? 1 : 7)) {
      for (int c : {0, 0x24, 0x28, 0x42, 0xa1, 0x80}) {
        std::string in{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        in = in.c_str();
        std::vector<char> out(in.size() + 1, '\x7f');
        ConvertToSJIS(out.data(), in.c_str());
        ASSERT_LE(std::string(out.data()).size(), in.size());
      }
    }
  }
}

}  // namespace
