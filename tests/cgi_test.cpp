/*
 * Checks how a CGI request is read, split into names and values, decoded and encoded. Parsing is
 * tested from a given text and from the environment, where WithRequest sets the variables and puts
 * a pipe in place of standard input before it constructs the object. Requests at and just over the
 * length limit are tried both ways. The encoding tests compare lCGIEncode with a table, with
 * lCGIDecode and with bValidCGIChar.
 */
#include "cgi/cgi.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "util/escape.h"

namespace {

using Expect = std::vector<std::pair<const char*, const char*>>;

// A missing name reads as an empty string, so an expected "" does not tell an absent name from one
// with an empty value.
void Check(CZarnCGI& cgi, const Expect& expected, const std::string& what) {
  for (auto& [name, value] : expected) EXPECT_STREQ(cgi.GetValue(name), value) << what << " name " << name;
}

// Runs the environment-reading constructor with the given variables (null:
// unset) and body on standard input, fed in pieces.
struct Request {
  const char* method;
  const char* query;
  // Kept as text, as the environment holds it, so a case can give "-5" or leave it unset.
  const char* length;
  // Each piece is a separate write, which makes the reader cope with a body that arrives in parts.
  std::vector<std::string> bodyPieces;
};

// Changes the environment and standard input of the whole process for the time of one check, so
// calls must not overlap. A null unsets its variable, which keeps an inherited value out of the
// case.
void WithRequest(const Request& r, const std::function<void(CZarnCGI&)>& check) {
  auto set = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  set("REQUEST_METHOD", r.method);
  set("QUERY_STRING", r.query);
  set("CONTENT_LENGTH", r.length);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Keeps the real standard input so that it can be put back after the case.
  int savedStdin = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
  // The body is written from a second thread because the constructor reads while it is still
  // arriving.
  std::thread writer([&] {
    for (const std::string& piece : r.bodyPieces) {
      ssize_t ignored = write(fds[1], piece.data(), piece.size());
      (void)ignored;
      // The pause lets the reader take one piece before the next is there; without it the pieces
      // could merge in the pipe.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Closing the write end gives the reader its end of file. A body shorter than its stated
    // length would otherwise leave it waiting forever.
    close(fds[1]);
  });
  {
    CZarnCGI cgi;
    check(cgi);
  }
  // The join must come before standard input is restored. That restoring closes the last read end
  // of the pipe, and a write after it would raise SIGPIPE. It also discards unread bytes, so the
  // next case starts clean.
  writer.join();
  dup2(savedStdin, STDIN_FILENO);
  close(savedStdin);
  unsetenv("REQUEST_METHOD");
  unsetenv("QUERY_STRING");
  unsetenv("CONTENT_LENGTH");
}

}  // namespace

TEST(CGI, ParsingAndDecodingTable) {
  struct Case {
    const char* query;
    Expect expected;
  } cases[] = {
      {"a=1&b=2&a=3", {{"a", "3"}, {"b", "2"}, {"c", ""}}},
      {"x=1&&y=2&z", {{"x", "1"}, {"y", "2"}, {"z", ""}}},
      {"q=a%3Db%20c+d", {{"q", "a=b c d"}}},
      {"q=100%25", {{"q", "100%"}}},
      {"q=50%zz", {{"q", "50%zz"}}},
      {"q=%4a%4A%", {{"q", "JJ%"}}},
      {"q=%2", {{"q", "%2"}}},
      {"=v", {{"", "v"}}},
      {"n=a=b", {{"n", "a=b"}}},
      {"a%26b=c%26d", {{"a&b", "c&d"}, {"a", ""}}},
      {"&&&", {{"", ""}}},
      {"", {{"a", ""}}},
      {"Base=site", {{"base", ""}, {"Base", "site"}}},
  };
  // The text is split before it is decoded: in "a%26b=c%26d" the escaped ampersands end up inside
  // the name and the value. The first equals sign divides a pair, so "n=a=b" gives "a=b". An
  // incomplete or invalid escape stays as written: "%4a%4A%" becomes "JJ%".
  for (const Case& c : cases) {
    CZarnCGI cgi(c.query);
    Check(cgi, c.expected, c.query);
  }
}

// Lookups in between must not fix an earlier answer: "a" stays at its last value when asked twice,
// and a pair added later takes over.
TEST(CGI, LastOccurrenceWinsAfterOtherLookups) {
  CZarnCGI cgi("a=1&b=2&a=3");
  EXPECT_STREQ(cgi.GetValue("b"), "2");
  EXPECT_STREQ(cgi.GetValue("a"), "3");
  EXPECT_STREQ(cgi.GetValue("a"), "3");
  cgi.AddPair("a", "4");
  EXPECT_STREQ(cgi.GetValue("b"), "2");
  EXPECT_STREQ(cgi.GetValue("a"), "4");
}

TEST(CGI, TextOverTheLimitIsRefusedWhole) {
  // Up to 4999 characters are read whole; a longer text is not cut (a cut
  // request could act on a value it never sent) but refused.
  struct Case {
    // The length counts the whole text with its "v=", so 4999 characters leave a value of 4997.
    size_t length;
    int tooLong;
    size_t value;
  } cases[] = {{4999, 0, 4997}, {5000, 1, 0}, {6000, 1, 0}};
  for (const Case& c : cases) {
    std::string text = "v=" + std::string(c.length - 2, 'x');
    CZarnCGI cgi(text.c_str());
    EXPECT_EQ(cgi.bTooLong(), c.tooLong) << c.length;
    EXPECT_EQ(cgi.Whole().code(), c.tooLong ? Status::Code::kTooLong : Status::Code::kOk) << c.length;
    // A refused text leaves no value at all, not a shortened one.
    EXPECT_EQ(std::strlen(cgi.GetValue("v")), c.value) << c.length;
  }
}

TEST(CGI, RequestFromTheEnvironment) {
  struct Case {
    const char* what;
    Request request;
    Expect expected;
  } cases[] = {
      {"GET", {"GET", "a=1&b=x+y", nullptr, {}}, {{"a", "1"}, {"b", "x y"}}},
      {"GET without query string", {"GET", nullptr, nullptr, {}}, {{"a", ""}}},
      {"lower-case get", {"get", "a=1", nullptr, {}}, {{"a", ""}}},
      {"no method", {nullptr, "a=1", nullptr, {}}, {{"a", ""}}},
      {"HEAD", {"HEAD", "a=1", nullptr, {}}, {{"a", ""}}},
      {"POST", {"POST", "q=1", "7", {"a=1&b=2"}}, {{"a", "1"}, {"b", "2"}, {"q", ""}}},
      {"POST of length 0 ignores the query", {"POST", "a=1", "0", {"a=2"}}, {{"a", ""}}},
      {"POST without length", {"POST", "a=1", nullptr, {"a=2"}}, {{"a", ""}}},
      {"POST negative length", {"POST", nullptr, "-5", {"a=2"}}, {{"a", ""}}},
      {"POST stops at its length", {"POST", nullptr, "3", {"a=12345"}}, {{"a", "1"}}},
      {"POST body arriving in pieces", {"POST", nullptr, "17", {"first=1", "&second=22"}},
       {{"first", "1"}, {"second", "22"}}},
      {"POST shorter than its length", {"POST", nullptr, "50", {"a=1&", "b=2"}}, {{"a", "1"}, {"b", "2"}}},
  };
  // The method must match exactly: "get" and HEAD read nothing. A POST takes its pairs from the
  // body alone and stops at its length, so length 3 turns "a=12345" into "1".
  for (const Case& c : cases) {
    WithRequest(c.request, [&](CZarnCGI& cgi) { Check(cgi, c.expected, c.what); });
  }
}

TEST(CGI, RequestsAtAndOverTheLimit) {
  // "big=" with 4995 characters makes exactly 4999, and "q=" with 4997 does too; one more "y"
  // brings the query to 5000. The strings outlive the table, which holds pointers into the
  // queries.
  std::string atLimit = "big=" + std::string(4995, 'z'), over = "big=" + std::string(6000, 'z');
  std::string queryAtLimit = "q=" + std::string(4997, 'y'), queryOver = queryAtLimit + "y";
  struct Case {
    const char* what;
    Request request;
    int tooLong;
    size_t value;  // of "big", or of "q" for GET
  } cases[] = {
      {"POST at the limit, in pieces", {"POST", nullptr, "4999", {atLimit.substr(0, 1000), atLimit.substr(1000)}}, 0,
       4995},
      {"POST over the limit", {"POST", nullptr, "6004", {over.substr(0, 3000), over.substr(3000)}}, 1, 0},
      {"POST claiming more than the limit", {"POST", nullptr, "5000", {"big=1"}}, 1, 0},
      {"GET at the limit", {"GET", queryAtLimit.c_str(), nullptr, {}}, 0, 4997},
      {"GET over the limit", {"GET", queryOver.c_str(), nullptr, {}}, 1, 0},
  };
  // The stated length decides for a POST: one claiming 5000 is refused although its body has five
  // characters.
  for (const Case& c : cases) {
    WithRequest(c.request, [&](CZarnCGI& cgi) {
      EXPECT_EQ(cgi.bTooLong(), c.tooLong) << c.what;
      EXPECT_EQ(cgi.Whole().code(), c.tooLong ? Status::Code::kTooLong : Status::Code::kOk) << c.what;
      EXPECT_EQ(std::strlen(cgi.GetValue(c.request.method[0] == 'G' ? "q" : "big")), c.value) << c.what;
    });
  }
}

TEST(CGI, EncodingTable) {
  struct Case {
    const char* in;
    // Nonzero escapes every byte, letters included; zero escapes just those not kept, and turns a
    // space into a plus.
    int all;
    const char* out;
  } cases[] = {
      {"a b&c", 0, "a+b&c"},
      {"a b&c", 1, "%61%20%62%26%63"},
      {"\xe9", 0, "%E9"},
      {"x/y?z#w+", 0, "x%2Fy%3Fz%23w%2B"},
      {"%=@\\_-.", 0, "%=@\\_-."},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    char out[64];
    long n = lCGIEncode(out, c.in, c.all);
    EXPECT_STREQ(out, c.out) << c.in;
    EXPECT_EQ(n, static_cast<long>(std::strlen(c.out)));
  }
  const unsigned char lower[] = "ff", mixed[] = "3d";
  EXPECT_EQ(x2c(lower), 255);
  EXPECT_EQ(x2c(mixed), '=');
  // Decoding what encoding made gives the text back.
  const char* text = "name=a b&c%d/\xe9\x01";
  // Every byte is escaped here because the other mode leaves "%" alone, and a text holding "%41"
  // would then decode to "A". Fifteen bytes grow to 45 characters and a terminator, well within
  // the buffer.
  char encoded[128], decoded[128];
  lCGIEncode(encoded, text, 1);
  lCGIDecode(decoded, encoded);
  EXPECT_STREQ(decoded, text);
}

// The bytes kept as they are when not every byte is escaped are exactly the
// ones bValidCGIChar accepts, and those are the ASCII letters and digits and
// the nine characters below; every other byte is escaped.
TEST(CGI, KeptBytesAreTheValidOnes) {
  const std::string kept = " %&-.=@\\_";
  // Zero is tested apart at the end, since it would end the input string instead of being encoded.
  for (int c = 1; c < 256; ++c) {
    const bool expected = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          kept.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(bValidCGIChar(static_cast<unsigned char>(c)) != 0, expected) << c;
    const char in[2] = {static_cast<char>(c), 0};
    // Room for one escape of three characters and its terminator.
    char out[4];
    lCGIEncode(out, in, 0);
    if (expected)
      EXPECT_EQ(std::string(out), c == ' ' ? "+" : std::string(in)) << c;
    else
      EXPECT_EQ(out[0], '%') << c;
  }
  EXPECT_EQ(bValidCGIChar(0), 0);
}
