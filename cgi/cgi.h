// The parameters of one CGI request (GET query string or POST body) and the
// URL coding functions that the page writers use.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "util/status.h"

// The longest request text (query string or body) the reader takes.
constexpr int kCGIRequestLimit = 4999;

class CZarnCGI {
 public:
  // Reads the request from the environment (REQUEST_METHOD, QUERY_STRING,
  // CONTENT_LENGTH) and standard input, then parses it.
  CZarnCGI();
  // Parses the given text instead (a text over 4999 characters is not
  // parsed: bTooLong).
  explicit CZarnCGI(const char* text);
  ~CZarnCGI();
  CZarnCGI(const CZarnCGI&) = delete;
  CZarnCGI& operator=(const CZarnCGI&) = delete;

  // The value of the last occurrence of name in the request; the empty
  // string (never null) when it is absent. The text belongs to the object.
  const char* GetValue(const char* name);
  // 1 when the request text (query string or body) was longer than the
  // kCGIRequestLimit characters the reader keeps. Nothing of such a request is
  // parsed: a cut request could name another report or lose a field, so the
  // program refuses it whole instead of acting on it.
  int bTooLong() const { return tooLong_; }
  // The same as a status: TooLong for such a request, else Ok.
  Status Whole() const { return tooLong_ ? Status::TooLong() : Status::Ok(); }
  void AddPair(const char* name, const char* value);
  // Every pair of the request in the order it came, repeated names included.
  std::vector<std::pair<std::string, std::string>> Pairs() const;

  // The steps of construction.
  int iReadQueryString();   // 1 when there is raw text to parse
  int iParseQueryString();  // the number of pairs added
  // Splits rest at its first '&' into pair and after; 0 when rest is empty.
  int iGetNextPair(char* rest, char* pair, int pairSize, char* after, int afterSize);
  // Splits pair at its first '=' into name and value; 0 when it has none.
  int iSplitPair(char* pair, char* name, int nameSize, char* value, int valueSize);

 private:
  struct Pair {
    char* name;
    char* value;
    Pair* next;  // the older pair
  };

  char raw_[5000];
  int tooLong_ = 0;
  Pair* head_;    // newest first
  Pair* cached_;  // the pair added last or found last
};

// The URL decoding of names and values (lCGIDecode, x2c) is util/escape.h's.
// URL-encodes in into out (room for 3 * strlen(in) + 1): every byte when all
// is set, else those bValidCGIChar refuses, as %XX; blanks then become '+'.
// Returns the length of out. It keeps '&', '=' and '%' when all is 0: a text
// that must not add parameters to an address goes through UrlEncode. The
// package's report viewer and engine build their links with it too.
long lCGIEncode(char* out, const char* in, int all);
// 1 for the bytes lCGIEncode keeps when all is 0: letters, digits and
// blank % & - . = @ \ _.
int bValidCGIChar(unsigned char c);
