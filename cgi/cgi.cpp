/*
 * Turns a request into name and value pairs and looks them up by name. The constructors fill raw_,
 * from the CGI environment and standard input or from a given text, and iParseQueryString then
 * cuts it at '&' and '=', decodes both halves and hands them to AddPair. The pairs form a list,
 * newest first, which GetValue and Pairs read. A request over the limit sets tooLong_ and leaves
 * no pairs. The file also holds the encoder for the other direction.
 */
#include "cgi/cgi.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/escape.h"

namespace {

// One byte more than the limit, for the closing zero: a request of exactly kCGIRequestLimit bytes
// still fits.
constexpr int kRawSize = kCGIRequestLimit + 1;

char* CopyText(const char* text) {
  size_t n = std::strlen(text);
  char* copy = new char[n + 1];
  std::memcpy(copy, text, n + 1);
  return copy;
}

}  // namespace

CZarnCGI::CZarnCGI() : head_(nullptr), cached_(nullptr) {
  if (iReadQueryString()) iParseQueryString();
}

CZarnCGI::CZarnCGI(const char* text) : head_(nullptr), cached_(nullptr) {
  if (text && std::strlen(text) > static_cast<size_t>(kRawSize - 1)) {
    tooLong_ = 1;
    raw_[0] = 0;
    return;
  }
  BoundedCopy(raw_, sizeof raw_, text);
  iParseQueryString();
}

CZarnCGI::~CZarnCGI() {
  while (head_) {
    Pair* next = head_->next;
    delete[] head_->name;
    delete[] head_->value;
    delete head_;
    head_ = next;
  }
}

// Returns 1 when raw_ may be parsed, which includes a POST of length zero, and 0 when there is no
// usable request. The buffer is cleared first, so it is an empty string on the early returns.
int CZarnCGI::iReadQueryString() {
  std::memset(raw_, 0, sizeof raw_);
  const char* method = std::getenv("REQUEST_METHOD");
  if (!method) return 0;
  if (std::strcmp(method, "POST") == 0) {
    const char* length = std::getenv("CONTENT_LENGTH");
    if (!length) return 0;
    long wanted = std::atol(length);
    if (wanted <= 0) return 1;
    if (wanted > kRawSize - 1) {
      tooLong_ = 1;
      return 0;
    }
    // A pipe can hand the body over in pieces: read until it is all here
    // or the input ends.
    long got = 0;
    while (got < wanted) {
      ssize_t n = read(STDIN_FILENO, raw_ + got, static_cast<size_t>(wanted - got));
      if (n > 0) {
        got += n;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    // got can be less than wanted if the input ended early; what did arrive is parsed.
    raw_[got] = 0;
    return 1;
  }
  if (std::strcmp(method, "GET") == 0) {
    const char* query = std::getenv("QUERY_STRING");
    if (query && std::strlen(query) > static_cast<size_t>(kRawSize - 1)) {
      tooLong_ = 1;
      return 0;
    }
    BoundedCopy(raw_, sizeof raw_, query);
    return 1;
  }
  return 0;
}

// Cuts at the first '&': "a=1&b=2" gives the pair "a=1" and leaves "b=2" in after. Returns 0 only
// once rest is empty. A leading '&' gives an empty pair and still returns 1, so the caller goes
// on.
int CZarnCGI::iGetNextPair(char* rest, char* pair, int pairSize, char* after, int afterSize) {
  if (!rest[0]) return 0;
  char* amp = std::strchr(rest, '&');
  if (amp) {
    size_t n = static_cast<size_t>(amp - rest);
    if (n > static_cast<size_t>(pairSize - 1)) n = static_cast<size_t>(pairSize - 1);
    std::memcpy(pair, rest, n);
    pair[n] = 0;
    BoundedCopy(after, static_cast<size_t>(afterSize), amp + 1);
  } else {
    BoundedCopy(pair, static_cast<size_t>(pairSize), rest);
    after[0] = 0;
  }
  return 1;
}

// Only the first '=' divides, so "a=b=c" is the name "a" with the value "b=c". Text without '=' is
// no pair.
int CZarnCGI::iSplitPair(char* pair, char* name, int nameSize, char* value, int valueSize) {
  char* eq = std::strchr(pair, '=');
  if (!eq) return 0;
  size_t n = static_cast<size_t>(eq - pair);
  if (n > static_cast<size_t>(nameSize - 1)) n = static_cast<size_t>(nameSize - 1);
  std::memcpy(name, pair, n);
  name[n] = 0;
  BoundedCopy(value, static_cast<size_t>(valueSize), eq + 1);
  return 1;
}

int CZarnCGI::iParseQueryString() {
  // Static, so that seven request-sized buffers stay off the stack, and one set per thread, so
  // that parses in different threads do not mix.
  static thread_local char rest[kRawSize], pair[kRawSize], after[kRawSize], name[kRawSize], value[kRawSize],
      decodedName[kRawSize], decodedValue[kRawSize];
  BoundedCopy(rest, sizeof rest, raw_);
  int added = 0;
  while (iGetNextPair(rest, pair, sizeof pair, after, sizeof after)) {
    if (pair[0] && iSplitPair(pair, name, sizeof name, value, sizeof value)) {
      // Decoding comes after the splitting, so an encoded '&' or '=' stays part of its name or
      // value.
      lCGIDecode(decodedName, name);
      lCGIDecode(decodedValue, value);
      AddPair(decodedName, decodedValue);
      ++added;
    }
    std::memcpy(rest, after, std::strlen(after) + 1);
  }
  return added;
}

// The list owns both copies until the destructor frees them. Pointing cached_ at the new pair
// keeps GetValue from returning an older value of the same name.
void CZarnCGI::AddPair(const char* name, const char* value) {
  Pair* p = new Pair{CopyText(name), CopyText(value), head_};
  head_ = p;
  cached_ = p;
}

std::vector<std::pair<std::string, std::string>> CZarnCGI::Pairs() const {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (Pair* p = head_; p; p = p->next) pairs.emplace_back(p->name, p->value);
  return {pairs.rbegin(), pairs.rend()};
}

// The newest pair of a name wins: "a=1&a=2" gives "2". A missing name gives "", never null. The
// pointer belongs to this object and dies with it.
const char* CZarnCGI::GetValue(const char* name) {
  if (!name) return "";
  if (cached_ && std::strcmp(cached_->name, name) == 0) return cached_->value;
  for (Pair* p = head_; p; p = p->next) {
    if (std::strcmp(p->name, name) == 0) {
      cached_ = p;
      return p->value;
    }
  }
  return "";
}

int bValidCGIChar(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return 1;
  switch (c) {
    case ' ':
    case '%':
    case '&':
    case '-':
    case '.':
    case '=':
    case '@':
    case '\\':
    case '_':
      return 1;
    default:
      return 0;
  }
}

// Returns the length without the closing zero. out needs room for three bytes per input byte plus
// one. With all set, a space becomes "%20", otherwise '+'.
long lCGIEncode(char* out, const char* in, int all) {
  static const char digits[] = "0123456789ABCDEF";
  long n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in); *p; ++p) {
    if (all || !bValidCGIChar(*p)) {
      out[n++] = '%';
      out[n++] = digits[*p >> 4];
      out[n++] = digits[*p & 15];
    } else {
      out[n++] = *p == ' ' ? '+' : static_cast<char>(*p);
    }
  }
  out[n] = 0;
  return n;
}
