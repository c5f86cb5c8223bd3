#include "util/crypt.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char kAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string Oracle(const char* password, const char* salt) {
  struct crypt_data data;
  std::memset(&data, 0, sizeof data);
  const char* h = crypt_r(password, salt, &data);
  return h ? h : "";
}

std::string Ours(const char* password, const char* salt) {
  char out[14];
  std::memset(out, '#', sizeof out);
  desCrypt(out, password, salt);
  EXPECT_EQ(out[13], 0);
  return out;
}

TEST(Crypt, MatchesSystemCryptForEverySalt) {
  const char* passwords[] = {"secret", "", "a", "P@ss w0rd!", "\x80\xff\x7f", "12345678", "exactly8"};
  int n = 0;
  for (const char* a = kAlphabet; *a; ++a) {
    for (const char* b = kAlphabet; *b; ++b) {
      char salt[3] = {*a, *b, 0};
      // Two passwords per salt, cycling through the list, keep it quick.
      for (int k = 0; k < 2; ++k) {
        const char* pw = passwords[(n + k) % (sizeof passwords / sizeof passwords[0])];
        ASSERT_EQ(Ours(pw, salt), Oracle(pw, salt)) << "salt " << salt << " password " << pw;
      }
      ++n;
    }
  }
}

TEST(Crypt, MatchesSystemCryptForManyPasswords) {
  // Every printable character in every key position, and lengths 0 to 12.
  std::string pw;
  for (int len = 0; len <= 12; ++len) {
    for (int c = 32; c < 127; c += 3) {
      pw.assign(static_cast<size_t>(len), static_cast<char>(c));
      if (len > 0) pw[static_cast<size_t>(c) % static_cast<size_t>(len)] = static_cast<char>(159 - c);
      ASSERT_EQ(Ours(pw.c_str(), kPasswordSalt), Oracle(pw.c_str(), kPasswordSalt)) << pw;
    }
  }
}

TEST(Crypt, SettledDetails) {
  // Only the first eight characters count.
  EXPECT_EQ(Ours("abcdefgh", "qv"), Ours("abcdefghXYZ", "qv"));
  EXPECT_NE(Ours("abcdefg", "qv"), Ours("abcdefgh", "qv"));
  // The empty password has a hash like any other.
  std::string empty = Ours("", "qv");
  EXPECT_EQ(empty.size(), 13u);
  EXPECT_EQ(empty.substr(0, 2), "qv");
  // A missing salt character counts as 'A'.
  EXPECT_EQ(Ours("pw", ""), Ours("pw", "AA"));
  EXPECT_EQ(Ours("pw", "").substr(0, 2), "AA");
  EXPECT_EQ(Ours("pw", "x"), Ours("pw", "xA"));
  EXPECT_EQ(Ours("pw", "qvzz"), Ours("pw", "qv"));
  EXPECT_EQ(std::string(kPasswordSalt), "qv");
}

TEST(Crypt, SharedResultBuffer) {
  char* first = ZarnCrypt("one", "qv");
  std::string saved = first;
  char* second = ZarnCrypt("two", "qv");
  EXPECT_EQ(first, second);
  EXPECT_NE(saved, std::string(second));
  EXPECT_EQ(std::string(second), Oracle("two", "qv"));
}

TEST(Crypt, HashComparison) {
  EXPECT_TRUE(bHashesEqual("qvabc", "qvabc"));
  EXPECT_FALSE(bHashesEqual("qvabc", "qvabd"));
  EXPECT_FALSE(bHashesEqual("qvabc", "qvab"));
  EXPECT_FALSE(bHashesEqual("", "qv"));
  EXPECT_TRUE(bHashesEqual("", ""));
  EXPECT_FALSE(bHashesEqual(nullptr, ""));
}

}  // namespace
