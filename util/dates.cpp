// Calendar arithmetic on Julian day numbers, moments as (day, seconds of the
// day) pairs, duration classes and the clock that "today" is read from.
#include "util/dates.h"

#include <cctype>
#include <cstring>
#include <ctime>

namespace {

// The clock that tests can pin; 0 means the system clock.
long long gFixedClock = 0;

// Day numbers from requests can be anything a long holds. Those far beyond
// any calendar date are held at +-2^60, where the day arithmetic below still
// fits in a long.
constexpr long kDayLimit = 1L << 60;
long HeldDay(long jd) { return jd > kDayLimit ? kDayLimit : (jd < -kDayLimit ? -kDayLimit : jd); }

// Reads at most maxDigits leading decimal digits (after an optional sign) of
// text, so that a hostile category cannot overflow the arithmetic.
long ParseBoundedNumber(const char* text, int maxDigits) {
  long value = 0;
  int sign = 1;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '-' || *p == '+') {
    if (*p == '-') sign = -1;
    ++p;
  }
  for (int n = 0; n < maxDigits && std::isdigit(static_cast<unsigned char>(*p)); ++n, ++p) {
    value = value * 10 + (*p - '0');
  }
  return sign * value;
}

// The year is the number in the first four characters of the category and
// the month the number in the rest.
void ParseCategory(const char* category, long& year, long& month) {
  char head[5] = {0, 0, 0, 0, 0};
  size_t n = 0;
  while (n < 4 && category[n]) {
    head[n] = category[n];
    ++n;
  }
  year = ParseBoundedNumber(head, 4);
  month = n == 4 ? ParseBoundedNumber(category + 4, 6) : 0;
}

long DaysInMonthOf(long jd) {
  int day, month, year;
  ConvertFromJulianDate(jd, day, month, year);
  long first = lConvertToJulianDate(1, month, year);
  long next = month == 12 ? lConvertToJulianDate(1, 1, year + 1) : lConvertToJulianDate(1, month + 1, year);
  return next - first;
}

}  // namespace

long lConvertToJulianDate(int day, int month, int year) {
  long m = month;
  long y = year;
  if (m > 2) {
    m -= 3;
  } else {
    m += 9;
    y -= 1;
  }
  long c = y / 100;
  long ya = y - 100 * c;
  return (146097 * c) / 4 + (1461 * ya) / 4 + (153 * m + 2) / 5 + day + 1721119;
}

void ConvertFromJulianDate(long jd, int& day, int& month, int& year) {
  jd = HeldDay(jd);
  long j = 4 * (jd - 1721119) - 1;
  long y = j / 146097;
  j = j - 146097 * y;
  long d = j / 4;
  j = (4 * d + 3) / 1461;
  d = 4 * d + 3 - 1461 * j;
  d = (d + 4) / 4;
  long m = (5 * d - 3) / 153;
  d = (5 * d - 3 - 153 * m + 5) / 5;
  y = 100 * y + j;
  if (m < 10) {
    m += 3;
  } else {
    m -= 9;
    y += 1;
  }
  day = static_cast<int>(d);
  month = static_cast<int>(m);
  year = static_cast<int>(y);
}

int iGetDayOfWeek(long jd) { return static_cast<int>((HeldDay(jd) + 1) % 7 + 1); }

int bIsWeekend(long jd) {
  long r = (HeldDay(jd) + 1) % 7;
  return r == 0 || r == 6;
}

void GetMonthBoundaries(const char* category, long& start, long& end) {
  if (!category || std::strcmp(category, "Full") == 0) {
    start = 0;
    end = 0;
    return;
  }
  long year, month;
  ParseCategory(category, year, month);
  start = lConvertToJulianDate(1, static_cast<int>(month), static_cast<int>(year));
  if (month == 12) {
    end = lConvertToJulianDate(1, 1, static_cast<int>(year + 1)) - 1;
  } else {
    end = lConvertToJulianDate(1, static_cast<int>(month + 1), static_cast<int>(year)) - 1;
  }
}

void GetWeekBoundaries(long jd, const char* category, long& start, long& end) {
  jd = HeldDay(jd);
  start = jd - (jd + 1) % 7;
  end = start + 6;
  if (category && std::strcmp(category, "Full") != 0) {
    long monthStart, monthEnd;
    GetMonthBoundaries(category, monthStart, monthEnd);
    if (start < monthStart) start = monthStart;
    if (end > monthEnd) end = monthEnd;
  }
}

int bInSameWeek(long a, long b, const char* category) {
  if (a == 0 || b == 0) return 0;
  long startA, endA, startB, endB;
  GetWeekBoundaries(a, category, startA, endA);
  GetWeekBoundaries(b, category, startB, endB);
  return startA == startB;
}

float fGetNumMonths(long first, long last) {
  int d1, m1, y1, d2, m2, y2;
  ConvertFromJulianDate(first, d1, m1, y1);
  ConvertFromJulianDate(last, d2, m2, y2);
  double len1 = static_cast<double>(DaysInMonthOf(first));
  double len2 = static_cast<double>(DaysInMonthOf(last));
  double months = (len1 - d1 + 1) / len1 + d2 / len2 +
                  (12.0 * (static_cast<double>(y2) - y1) + m2 - m1 + 1) - 2;
  return static_cast<float>(months);
}

void ConvertFromSeconds(long seconds, int& hours, int& minutes, int& secs) {
  hours = static_cast<int>(seconds / 3600);
  long rest = seconds % 3600;
  minutes = static_cast<int>(rest / 60);
  secs = static_cast<int>(rest % 60);
}

long lGetDateDifference(long day1, long seconds1, long day2, long seconds2) {
  return (day2 - day1) * 86400 + seconds2 - seconds1;
}

int iClassifyDuration(long seconds) {
  // Upper bounds (exclusive) of buckets 2 to 14; bucket 1 is exactly 0 and
  // bucket 15 everything from two hours on and any negative value.
  static const long kUpper[] = {60, 120, 180, 300, 420, 600, 900, 1200, 1800, 2400, 3000, 3600, 7200};
  if (seconds == 0) return 1;
  if (seconds < 0) return 15;
  for (int i = 0; i < static_cast<int>(sizeof kUpper / sizeof kUpper[0]); ++i) {
    if (seconds < kUpper[i]) return i + 2;
  }
  return 15;
}

long long VSNow() {
  if (gFixedClock != 0) return gFixedClock;
  return static_cast<long long>(std::time(nullptr));
}

void SetClockForTesting(long long epochSeconds) { gFixedClock = epochSeconds; }

void GetLocalNow(struct tm& out) {
  std::time_t now = static_cast<std::time_t>(VSNow());
  std::memset(&out, 0, sizeof out);
  localtime_r(&now, &out);
}

long lGetToday() {
  struct tm now;
  GetLocalNow(now);
  return lConvertToJulianDate(now.tm_mday, now.tm_mon + 1, now.tm_year + 1900);
}
