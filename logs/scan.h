// The bounded scanner under every log reader. A line is a range [p, e);
// every search stops at e, every indexed read beyond e yields 0, every copy
// is cut to its limit, and numbers saturate instead of overflowing. Readers
// never index a line directly.
#pragma once

#include <climits>
#include <cstddef>
#include <cstring>

struct LogEntry;

namespace logscan {

// A piece of a line.
struct Span {
  const char* b = nullptr;
  const char* e = nullptr;

  Span() = default;
  Span(const char* begin, const char* end) : b(begin), e(end) {}
  size_t size() const { return e > b ? static_cast<size_t>(e - b) : 0; }
  bool empty() const { return b >= e; }
  // The character at i, or 0 beyond the end.
  char at(size_t i) const { return i < size() ? b[i] : '\0'; }
  bool startsWith(const char* lit) const {
    size_t n = std::strlen(lit);
    return n == 0 || (size() >= n && std::memcmp(b, lit, n) == 0);
  }
  bool equals(const char* lit) const {
    size_t n = std::strlen(lit);
    return size() == n && (n == 0 || std::memcmp(b, lit, n) == 0);
  }
  // The first n characters (or all of them).
  Span first(size_t n) const { return Span(b, b + (n < size() ? n : size())); }
  // Everything from i on (empty when i is beyond the end).
  Span from(size_t i) const { return Span(i < size() ? b + i : e, e); }
  const char* find(char c) const {
    return empty() ? nullptr : static_cast<const char*>(std::memchr(b, c, size()));
  }
  // Position of lit within the span, or nullptr.
  const char* find(const char* lit) const;
};

class Cursor {
 public:
  const char* p;
  const char* e;

  explicit Cursor(const char* line) : p(line), e(line + std::strlen(line)) {}
  Cursor(const char* begin, const char* end) : p(begin), e(end) {}
  explicit Cursor(Span s) : p(s.b), e(s.e) {}

  bool done() const { return p >= e; }
  size_t left() const { return p < e ? static_cast<size_t>(e - p) : 0; }
  char peek(size_t k = 0) const { return k < left() ? p[k] : '\0'; }
  Span rest() const { return Span(p, e); }
  void skip(size_t n) { p = n < left() ? p + n : e; }
  // Consumes c when it is next.
  bool take(char c) {
    if (p < e && *p == c) {
      ++p;
      return true;
    }
    return false;
  }
  // The text up to the next c, which must be there; moves past c. On a
  // missing c the cursor is left where it was.
  bool field(char c, Span& out) {
    const char* q = find(c);
    if (!q) return false;
    out = Span(p, q);
    p = q + 1;
    return true;
  }
  // The text up to the next c or the end; the cursor stops on c.
  Span until(char c) {
    const char* q = find(c);
    Span s(p, q ? q : e);
    p = s.e;
    return s;
  }
  // The text up to the first a, b or c (or the end); the cursor stops on
  // that character.
  Span untilAny(char a, char b, char c) {
    const char* q = p;
    while (q < e && *q != a && *q != b && *q != c) ++q;
    Span s(p, q);
    p = q;
    return s;
  }
  Span untilAny(char a, char b) { return untilAny(a, b, b); }
  // The text up to a blank, a carriage return, a newline or the end.
  Span word() { return untilAny(' ', '\r', '\n'); }
  void skipAll(char c) {
    while (p < e && *p == c) ++p;
  }

 private:
  // The next c before the end, or nullptr. Most fields are short: the first
  // bytes are looked at one by one before memchr takes over.
  const char* find(char c) const {
    const char* q = p;
    const char* quick = left() > 16 ? p + 16 : e;
    for (; q < quick; ++q) {
      if (*q == c) return q;
    }
    return q < e ? static_cast<const char*>(std::memchr(q, c, static_cast<size_t>(e - q))) : nullptr;
  }
};

// The leading decimal number of s: leading blanks and one sign allowed, the
// conversion stops at the first other character; saturates at the limits
// of long instead of overflowing.
long Number(Span s);
// The value of the leading digits among the n characters of s at pos
// (digits at fixed positions, not validated); 0 when there are none.
int Digits(Span s, size_t pos, size_t n);
// Month 1-12 from a three-letter English month name, judged by its second
// and third letters.
int MonthFromName(char second, char third);
// 80-99 → 1980-1999, below 80 → 2000 + value, 100 and more unchanged.
long TwoDigitYear(long year);
// True for a day that exists in the calendar, in years 1-9999.
bool ValidDate(long day, long month, long year);
// Fills Date, Time, DayOfWeek and Category of a local date and time.
// False (and the entry's date left alone) when the date does not exist or a
// time part is outside 0-99.
bool SetDate(LogEntry* entry, long day, long month, long year, long hour, long minute,
             long second);
// The same for a date and time given in Coordinated Universal Time, turned
// into the local time of the process; false when it cannot be converted.
bool SetDateFromUTC(LogEntry* entry, long day, long month, long year, long hour, long minute,
                    long second);
// The same for seconds since 1970 (UTC).
bool SetDateFromEpoch(LogEntry* entry, long seconds);
// Copies at most limit characters of s into dest and ends it with a zero;
// dest holds at least limit + 1 bytes.
void Copy(char* dest, Span s, size_t limit);
// Appends at most limit characters of s to the text in dest (of size bytes).
void Append(char* dest, size_t size, Span s, size_t limit);

}  // namespace logscan
