/*
 * Turns pieces of a log line into the dates and texts of a log entry. Times given in UTC or as
 * seconds since 1970 are first converted to local parts, and all of them end in SetDate, which
 * checks and stores them. SetDate remembers the last day it worked out, separately for each
 * thread, so threads do not disturb one another. The copying functions find their cut through
 * CutAt, while RequestAddress only narrows a range and copies nothing.
 */
#include "logs/scan.h"

#include <ctime>

#include "logs/logfile.h"
#include "util/dates.h"

namespace logscan {

const char* Span::find(const char* lit) const {
  size_t n = std::strlen(lit);
  if (n == 0) return b;
  if (size() < n) return nullptr;
  // The last place where lit still fits; memchr looks no further, so memcmp stays inside the span.
  const char* last = e - n;
  for (const char* q = b; q <= last; ++q) {
    q = static_cast<const char*>(std::memchr(q, lit[0], static_cast<size_t>(last - q) + 1));
    if (!q) return nullptr;
    if (std::memcmp(q, lit, n) == 0) return q;
  }
  return nullptr;
}

// No value reports failure: letters that fit no month fall to the last return of their case, so
// "xyz" gives 11.
int MonthFromName(char second, char third) {
  switch (second) {
    case 'a':
    case 'A':
      if (third == 'n' || third == 'N') return 1;
      if (third == 'y' || third == 'Y') return 5;
      return 3;
    case 'e':
    case 'E':
      if (third == 'b' || third == 'B') return 2;
      if (third == 'p' || third == 'P') return 9;
      return 12;
    case 'u':
    case 'U':
      if (third == 'l' || third == 'L') return 7;
      if (third == 'n' || third == 'N') return 6;
      return 8;
    default:
      if (third == 'r' || third == 'R') return 4;
      if (third == 't' || third == 'T') return 10;
      return 11;
  }
}

long TwoDigitYear(long year) {
  if (year >= 80 && year <= 99) return 1900 + year;
  if (year < 80) return 2000 + year;
  return year;
}

bool ValidDate(long day, long month, long year) {
  // The month is checked before it indexes the table, whose 29 for February is narrowed by the
  // leap year test: 2000 has the day, 1900 does not.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day > kDays[month]) return false;
  if (month == 2 && day == 29) {
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (!leap) return false;
  }
  return true;
}

bool SetDate(LogEntry* entry, long day, long month, long year, long hour, long minute,
             long second) {
  // The lines of a log come in time order, so most share their day with the
  // line before: its day number and month key are kept.
  struct Day {
    long day = 0, month = 0, year = 0;
    long date = 0;
    char category[7] = "";
  };
  static thread_local Day last;
  if (day != last.day || month != last.month || year != last.year) {
    // The kept day changes only after this check, so a rejected date leaves its parts and derived
    // values in agreement.
    if (!ValidDate(day, month, year)) return false;
    last.day = day;
    last.month = month;
    last.year = year;
    last.date = lConvertToJulianDate(static_cast<int>(day), static_cast<int>(month), static_cast<int>(year));
    char* c = last.category;
    // Builds year and month as six digits, "199803" for March 1998. ValidDate has limited the year
    // to 9999, so four digits suffice.
    c[0] = static_cast<char>('0' + year / 1000);
    c[1] = static_cast<char>('0' + year / 100 % 10);
    c[2] = static_cast<char>('0' + year / 10 % 10);
    c[3] = static_cast<char>('0' + year % 10);
    c[4] = static_cast<char>('0' + month / 10);
    c[5] = static_cast<char>('0' + month % 10);
    c[6] = '\0';
  }
  // Checked before the entry is touched. Hours above 23 pass, so 24:00:00 is stored as 86400 with
  // Date unchanged.
  if (hour < 0 || hour > 99 || minute < 0 || minute > 99 || second < 0 || second > 99) return false;
  entry->Date = last.date;
  entry->Time = hour * 3600 + minute * 60 + second;
  entry->DayOfWeek = (entry->Date + 1) % 7 + 1;
  std::memcpy(entry->Category, last.category, sizeof last.category);
  return true;
}

namespace {

bool SetFromLocal(LogEntry* entry, time_t instant) {
  // localtime_r fills this local struct, not a shared one. Its months count from 0 and its years
  // from 1900, hence the additions below.
  struct tm local;
  if (!localtime_r(&instant, &local)) return false;
  return SetDate(entry, local.tm_mday, local.tm_mon + 1, local.tm_year + 1900L, local.tm_hour,
                 local.tm_min, local.tm_sec);
}

}  // namespace

bool SetDateFromUTC(LogEntry* entry, long day, long month, long year, long hour, long minute,
                    long second) {
  // The arithmetic below would quietly turn 31 February into a day in March, so the date must be
  // checked first.
  if (!ValidDate(day, month, year)) return false;
  if (hour < 0 || hour > 99 || minute < 0 || minute > 99 || second < 0 || second > 99) return false;
  // Days since 1 January 1970 of the (proleptic Gregorian) date: the same
  // instant timegm would give, without its cost on every line.
  long y = month <= 2 ? year - 1 : year;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yearOfEra = y - era * 400;
  // Years are counted from March, which puts the leap day last. The formula gives the days before
  // each month: 0 for March, 31 for April, 61 for May.
  long dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 1 January 1970 has era 4, yearOfEra 369 and dayOfYear 306, so dayOfEra is 135080; 584388 +
  // 135080 - 719468 = 0.
  long days = era * 146097 + dayOfEra - 719468;
  return SetFromLocal(entry, static_cast<time_t>(days * 86400 + hour * 3600 + minute * 60 + second));
}

bool SetDateFromEpoch(LogEntry* entry, long seconds) {
  // Far beyond the years a date can hold; also keeps time_t conversions in
  // the C library away from its overflow paths.
  constexpr long kLimit = 400000000000L;
  // Also rejects values that Number saturated at the limits of long.
  if (seconds < -kLimit || seconds > kLimit) return false;
  return SetFromLocal(entry, static_cast<time_t>(seconds));
}

size_t CutAt(const char* text, size_t size, size_t limit) {
  if (size <= limit) return size;
  auto continuation = [&](size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
  // The byte at limit is the first one dropped; if it does not continue a character, nothing is
  // split.
  if (!continuation(limit)) return limit;
  // The lead byte of the character the byte at the limit continues lies
  // at most three bytes back.
  for (size_t back = 1; back <= 3 && back <= limit; ++back) {
    size_t at = limit - back;
    if (continuation(at)) continue;
    auto lead = static_cast<unsigned char>(text[at]);
    size_t length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    // The character found ends before the limit, so the byte at the limit is a stray one and the
    // cut stays. An ASCII byte has length 0 and ends here too.
    if (length <= back) return limit;
    for (size_t i = limit + 1; i < at + length && i < size; ++i) {
      if (!continuation(i)) return limit;
    }
    // For the bytes C3 A9 and limit 1, the lead lies at 0 with length 2, so the cut moves to 0 and
    // nothing is kept.
    return at;
  }
  return limit;
}

void Append(char* dest, size_t size, Span s, size_t limit) {
  size_t have = std::strlen(dest);
  if (have + 1 >= size) return;
  // One byte is reserved for the ending zero: size 10 with 6 characters present leaves room for 3.
  if (limit > size - 1 - have) limit = size - 1 - have;
  size_t n = Kept(s, limit);
  // An empty span may hold null pointers, which memcpy must not be given even for 0 bytes.
  if (n) std::memcpy(dest + have, s.b, n);
  dest[have + n] = '\0';
}

void CopyQuoted(char* dest, const Quoted& q, size_t limit) {
  if (!q.escaped) {
    Copy(dest, q.text, limit);
    return;
  }
  // Taken out of the line first, so that the cut falls on the text as the
  // client sent it.
  char plain[kLogLineSize];
  size_t n = 0;
  for (const char* p = q.text.b; p < q.text.e && n < sizeof plain; ++p) {
    // Pairs are taken from left to right, so in \\" the two backslashes become one and the quote
    // is then read on its own.
    if (*p == '\\' && p + 1 < q.text.e && (p[1] == '"' || p[1] == '\\')) ++p;
    plain[n++] = *p;
  }
  Copy(dest, Span(plain, plain + n), limit);
}

namespace {

// "HTTP/1.1" and the like: letters, a slash, then digits and dots.
bool IsProtocol(Span word) {
  const char* p = word.b;
  while (p < word.e && ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))) ++p;
  // Needs a letter, a slash and something after it, so "HTTP/" fails. The length test also keeps
  // *p from being read at the end.
  if (p == word.b || p + 1 >= word.e || *p != '/') return false;
  for (++p; p < word.e; ++p) {
    if ((*p < '0' || *p > '9') && *p != '.') return false;
  }
  return true;
}

}  // namespace

bool RequestAddress(Span request, Span& address) {
  const char* blank = request.find(' ');
  if (!blank) return false;
  Span rest(blank + 1, request.e);
  while (!rest.empty() && (rest.e[-1] == '\n' || rest.e[-1] == '\r')) --rest.e;
  // Set before the protocol is looked for, so without one the whole rest remains the address.
  address = rest;
  // Most requests end in " HTTP/1.1" or " HTTP/1.0".
  if (rest.size() >= 9 && std::memcmp(rest.e - 9, " HTTP/1.", 8) == 0 &&
      static_cast<unsigned char>(rest.e[-1] - '0') <= 9) {
    address.e -= 9;
    return true;
  }
  // Only the word after the last blank can be the protocol: "GET /a b HTTP/2" gives "/a b", and
  // "GET /a b" gives the same.
  for (const char* p = rest.e; p > rest.b;) {
    --p;
    if (*p == ' ') {
      if (IsProtocol(Span(p + 1, rest.e))) address.e = p;
      break;
    }
  }
  return true;
}

}  // namespace logscan
