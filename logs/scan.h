// The bounded scanner under every log reader. A line is a range [p, e);
// every search stops at e, every indexed read beyond e yields 0, every copy
// is cut to its limit, and numbers saturate instead of overflowing. Readers
// never index a line directly.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct LogEntry;

namespace logscan {

// The first byte in [p, e) equal to one of the given characters, or
// nullptr. Every field of every line is searched, mostly over a few dozen
// bytes, where a call to memchr per character costs more than the search
// itself: ranges of 16 bytes and more are searched sixteen bytes at a time
// with vector compares (the last block overlapping the one before, never
// reading past e), shorter ones eight at a time within a word.
template <class... C>
inline const char* FindAny(const char* p, const char* e, C... chars) {
#if defined(__SSE2__)
  if (e - p >= 16) {
    auto hits = [&](const char* at) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      __m128i any = _mm_setzero_si128();
      ((any = _mm_or_si128(any, _mm_cmpeq_epi8(block, _mm_set1_epi8(chars)))), ...);
      return static_cast<unsigned>(_mm_movemask_epi8(any));
    };
    for (; e - p > 16; p += 16) {
      if (unsigned m = hits(p)) return p + __builtin_ctz(m);
    }
    // The bytes this block shares with the one before hold no match.
    if (unsigned m = hits(e - 16)) return e - 16 + __builtin_ctz(m);
    return nullptr;
  }
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  const char* quick = e - p > 32 ? p + 32 : e;
  for (; quick - p >= 8; p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    uint64_t hits = 0;
    for (char c : {chars...}) {
      // A byte of x is zero where the word holds c; the lowest flagged byte
      // is always a true match.
      uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
      hits |= (x - kOnes) & ~x & kHighs;
    }
    if (hits) return p + (__builtin_ctzll(hits) >> 3);
  }
#else
  const char* quick = e - p > 32 ? p + 32 : e;
#endif
  for (; p < quick; ++p) {
    for (char c : {chars...}) {
      if (*p == c) return p;
    }
  }
  if (p >= e) return nullptr;
  const char* found = nullptr;
  const char* stop = e;
  for (char c : {chars...}) {
    if (const void* q = std::memchr(p, c, static_cast<size_t>(stop - p))) {
      found = static_cast<const char*>(q);
      stop = found;
    }
  }
  return found;
}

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
  const char* find(char c) const { return FindAny(b, e, c); }
  // Position of lit within the span, or nullptr.
  const char* find(const char* lit) const;
};

// A quoted field as servers of the common log family write it: a quote
// inside the field is logged as \" and a backslash as \\, so a quote after
// a backslash does not end the field. escaped tells whether the text holds
// a backslash, which CopyQuoted then takes away from those pairs.
struct Quoted {
  Span text;
  bool escaped = false;
};

// The closing quote of a quoted field whose text starts at p, or nullptr.
inline const char* ClosingQuote(const char* p, const char* e, bool& escaped) {
  for (;;) {
    const char* q = FindAny(p, e, '"', '\\');
    if (!q || *q == '"') return q;
    escaped = true;
    if (e - q <= 2) return nullptr;
    p = q + 2;
  }
}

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
    const char* q = FindAny(p, e, a, b, c);
    Span s(p, q ? q : e);
    p = s.e;
    return s;
  }
  Span untilAny(char a, char b) {
    const char* q = FindAny(p, e, a, b);
    Span s(p, q ? q : e);
    p = s.e;
    return s;
  }
  // A quoted field that starts at the cursor; moves past its closing quote.
  // On a missing quote the cursor is left where it was.
  bool quoted(Quoted& out) {
    if (p >= e || *p != '"') return false;
    bool escaped = false;
    const char* q = ClosingQuote(p + 1, e, escaped);
    if (!q) return false;
    out.text = Span(p + 1, q);
    out.escaped = escaped;
    p = q + 1;
    return true;
  }
  // The text up to a blank, a carriage return, a newline or the end.
  Span word() { return untilAny(' ', '\r', '\n'); }
  void skipAll(char c) {
    while (p < e && *p == c) ++p;
  }

 private:
  // The next c before the end, or nullptr.
  const char* find(char c) const { return FindAny(p, e, c); }
};

// The leading decimal number of s: leading blanks and one sign allowed, the
// conversion stops at the first other character; saturates at the limits
// of long instead of overflowing.
inline long Number(Span s) {
  const char* q = s.b;
  // Most fields are a few plain digits, which cannot overflow.
  if (s.size() <= 18) {
    long value = 0;
    for (; q < s.e && static_cast<unsigned char>(*q - '0') <= 9; ++q) value = value * 10 + (*q - '0');
    if (q == s.e || q != s.b) return value;
  }
  while (q < s.e && (*q == ' ' || *q == '\t')) ++q;
  bool negative = false;
  if (q < s.e && (*q == '-' || *q == '+')) {
    negative = *q == '-';
    ++q;
  }
  // Accumulated as a negative number, which reaches LONG_MIN too.
  long value = 0;
  for (; q < s.e && static_cast<unsigned char>(*q - '0') <= 9; ++q) {
    if (__builtin_mul_overflow(value, 10L, &value) || __builtin_sub_overflow(value, static_cast<long>(*q - '0'), &value))
      return negative ? LONG_MIN : LONG_MAX;
  }
  if (negative) return value;
  return value == LONG_MIN ? LONG_MAX : -value;
}
// The value of the leading digits among the n characters of s at pos
// (digits at fixed positions, not validated); 0 when there are none.
inline int Digits(Span s, size_t pos, size_t n) {
  int value = 0;
  for (size_t i = pos; i < pos + n && i < s.size(); ++i) {
    char c = s.b[i];
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}
// The same for the n characters at p, which the caller knows are there.
inline int DigitsAt(const char* p, int n) {
  int value = 0;
  for (int i = 0; i < n; ++i) {
    unsigned digit = static_cast<unsigned char>(p[i] - '0');
    if (digit > 9) break;
    value = value * 10 + static_cast<int>(digit);
  }
  return value;
}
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
// Copies n bytes. Fields are short: fixed-size moves (overlapping at the
// end) beat the string-move instructions a variable-size copy may become.
inline void CopyBytes(char* dest, const char* src, size_t n) {
  if (n >= 16) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) std::memcpy(dest + i, src + i, 16);
    if (i < n) std::memcpy(dest + n - 16, src + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(dest, src, 8);
    std::memcpy(dest + n - 8, src + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(dest, src, 4);
    std::memcpy(dest + n - 4, src + n - 4, 4);
  } else {
    for (size_t i = 0; i < n; ++i) dest[i] = src[i];
  }
}

// Where a text of size bytes is cut to at most limit bytes: at limit, or
// before a UTF-8 character that the limit would split, so that no stored
// text ends in half a character. Only a well-formed character moves the
// cut; bytes of other encodings are cut where the limit falls.
size_t CutAt(const char* text, size_t size, size_t limit);

inline size_t Kept(Span s, size_t limit) {
  return s.size() <= limit ? s.size() : CutAt(s.b, s.size(), limit);
}

// Copies s into dest, cut to at most limit bytes (see CutAt), and ends it
// with a zero; dest holds at least limit + 1 bytes.
inline void Copy(char* dest, Span s, size_t limit) {
  size_t n = Kept(s, limit);
  CopyBytes(dest, s.b, n);
  dest[n] = '\0';
}
// Appends at most limit characters of s to the text in dest (of size bytes),
// cut as Copy cuts.
void Append(char* dest, size_t size, Span s, size_t limit);

// Copies a quoted field's text as Copy does, \" and \\ read as the
// character after the backslash; other backslashes stay as logged.
void CopyQuoted(char* dest, const Quoted& q, size_t limit);

// The address of a request line "method address protocol" (the protocol
// may be missing): the text between the method and the protocol, blanks
// included, since servers log the address as the client sent it. False
// when no blank ends the method.
bool RequestAddress(Span request, Span& address);

}  // namespace logscan
