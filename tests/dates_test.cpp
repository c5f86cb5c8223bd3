#include "util/dates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>

namespace {

using namespace std::chrono;

// 1 January 1970 is Julian day 2440588.
constexpr long kEpochJulian = 2440588;

long OracleJulian(int d, int m, int y) {
  return static_cast<long>(sys_days(year(y) / month(m) / day(d)).time_since_epoch().count()) + kEpochJulian;
}

TEST(Dates, JulianDaysAgreeWithChronoOverFourteenCenturies) {
  // Every day from 1 March 1600 to the end of 3000, in both directions, and
  // the day of the week on each.
  long first = OracleJulian(1, 3, 1600);
  long last = OracleJulian(31, 12, 3000);
  for (long jd = first; jd <= last; ++jd) {
    year_month_day ymd{sys_days{days{jd - kEpochJulian}}};
    int d = static_cast<int>(unsigned(ymd.day()));
    int m = static_cast<int>(unsigned(ymd.month()));
    int y = static_cast<int>(ymd.year());
    ASSERT_EQ(lConvertToJulianDate(d, m, y), jd) << y << "-" << m << "-" << d;
    int d2 = 0, m2 = 0, y2 = 0;
    ConvertFromJulianDate(jd, d2, m2, y2);
    ASSERT_EQ(d2, d);
    ASSERT_EQ(m2, m);
    ASSERT_EQ(y2, y);
    weekday wd{sys_days{days{jd - kEpochJulian}}};
    ASSERT_EQ(iGetDayOfWeek(jd), static_cast<int>(wd.c_encoding()) + 1) << jd;
    ASSERT_EQ(bIsWeekend(jd), wd == Saturday || wd == Sunday);
  }
}

TEST(Dates, KnownDaysAndCarries) {
  EXPECT_EQ(lConvertToJulianDate(1, 1, 2000), 2451545);
  EXPECT_EQ(iGetDayOfWeek(2451545), 7);
  int d, m, y;
  ConvertFromJulianDate(2451545, d, m, y);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(y, 2000);
  EXPECT_EQ(lConvertToJulianDate(29, 2, 2000) + 1, lConvertToJulianDate(1, 3, 2000));
  // Out-of-range days carry over instead of being refused.
  EXPECT_EQ(lConvertToJulianDate(29, 2, 1900), lConvertToJulianDate(1, 3, 1900));
  EXPECT_EQ(lConvertToJulianDate(30, 2, 2001), lConvertToJulianDate(2, 3, 2001));
  EXPECT_EQ(lConvertToJulianDate(0, 3, 2001), lConvertToJulianDate(28, 2, 2001));
}

TEST(Dates, WeeksAndMonths) {
  long sun = lConvertToJulianDate(2, 1, 2000);  // a Sunday
  long sat = lConvertToJulianDate(8, 1, 2000);
  long s, e;
  GetWeekBoundaries(sun, "Full", s, e);
  EXPECT_EQ(s, sun);
  EXPECT_EQ(e, sat);
  GetWeekBoundaries(sat, "Full", s, e);
  EXPECT_EQ(s, sun);
  EXPECT_EQ(e, sat);
  // A week that straddles the month is clipped to the category's month.
  long mar1 = lConvertToJulianDate(1, 3, 2001);
  GetWeekBoundaries(mar1, "200103", s, e);
  EXPECT_EQ(s, mar1);
  EXPECT_EQ(e, lConvertToJulianDate(3, 3, 2001));
  GetWeekBoundaries(lConvertToJulianDate(28, 2, 2001), "200102", s, e);
  EXPECT_EQ(s, lConvertToJulianDate(25, 2, 2001));
  EXPECT_EQ(e, lConvertToJulianDate(28, 2, 2001));

  GetMonthBoundaries("200112", s, e);
  EXPECT_EQ(s, lConvertToJulianDate(1, 12, 2001));
  EXPECT_EQ(e, lConvertToJulianDate(31, 12, 2001));
  GetMonthBoundaries("200002", s, e);
  EXPECT_EQ(e - s + 1, 29);
  GetMonthBoundaries("Full", s, e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 0);
  // Category texts from a request may be anything; they must not crash.
  for (const char* bad : {"", "20", "abcd", "2001", "20019999999999999999", "-999-99"}) {
    GetMonthBoundaries(bad, s, e);
    GetWeekBoundaries(2451545, bad, s, e);
  }

  EXPECT_EQ(bInSameWeek(sun, sat, "Full"), 1);
  EXPECT_EQ(bInSameWeek(sat, sat + 1, "Full"), 0);
  EXPECT_EQ(bInSameWeek(0, sat, "Full"), 0);
  EXPECT_EQ(bInSameWeek(sat, 0, "Full"), 0);
  EXPECT_EQ(bInSameWeek(mar1 - 1, mar1, "Full"), 1);
  EXPECT_EQ(bInSameWeek(mar1 - 1, mar1, "200103"), 1);
}

TEST(Dates, DayNumbersFromRequestsBeyondAnyCalendar) {
  // A date filter keeps whatever number a request gives, and its description
  // prints the day and its weekday.
  struct Case {
    long jd;
    bool calendarDate;  // far enough past year 0 to come out as a real date
  } cases[] = {
      {LONG_MAX, true}, {LONG_MAX - 1, true}, {1L << 61, true}, {LONG_MIN, false}, {LONG_MIN + 1, false},
  };
  for (const Case& c : cases) {
    int d = 0, m = 0, y = 0;
    ConvertFromJulianDate(c.jd, d, m, y);
    int dow = iGetDayOfWeek(c.jd);
    long s = 0, e = 0;
    GetWeekBoundaries(c.jd, "Full", s, e);
    bIsWeekend(c.jd);
    bInSameWeek(c.jd, c.jd, "Full");
    if (c.calendarDate) {
      EXPECT_TRUE(m >= 1 && m <= 12) << c.jd << ": month " << m;
      EXPECT_TRUE(d >= 1 && d <= 31) << c.jd << ": day " << d;
      EXPECT_TRUE(dow >= 1 && dow <= 7) << c.jd << ": weekday " << dow;
      EXPECT_EQ(e - s, 6) << c.jd;
    }
  }
}

TEST(Dates, NumberOfMonths) {
  struct Case {
    int d1, m1, y1, d2, m2, y2;
    double months;
  } cases[] = {
      {1, 1, 2001, 28, 2, 2001, 2.0},
      {10, 1, 2001, 20, 1, 2001, 11.0 / 31},
      {1, 1, 2000, 31, 12, 2000, 12.0},
      {16, 12, 2000, 15, 1, 2001, 16.0 / 31 + 15.0 / 31},
      {1, 2, 2000, 29, 2, 2000, 1.0},
  };
  for (const Case& c : cases) {
    float f = fGetNumMonths(lConvertToJulianDate(c.d1, c.m1, c.y1), lConvertToJulianDate(c.d2, c.m2, c.y2));
    EXPECT_NEAR(f, c.months, 1e-5) << c.d1 << "." << c.m1 << "." << c.y1;
  }
}

TEST(Dates, MomentsAndDurations) {
  int h, m, s;
  ConvertFromSeconds(90000, h, m, s);
  EXPECT_EQ(h, 25);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(s, 0);
  ConvertFromSeconds(3723, h, m, s);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(s, 3);

  EXPECT_EQ(lGetDateDifference(100, 86000, 101, 400), 800);
  EXPECT_EQ(lGetDateDifference(101, 400, 100, 86000), -800);

  struct Cmp {
    long d1, s1, d2, s2;
    int expect;
  } cmps[] = {
      {10, 86400, 11, 0, 0}, {11, 0, 10, 86400, 0}, {10, 5, 10, 6, -1}, {10, 6, 10, 5, 1},
      {9, 86399, 10, 0, -1}, {10, 0, 9, 90000, -1}, {10, 5, 10, 5, 0},  {11, 0, 10, 5, 1},
  };
  for (const Cmp& c : cmps) {
    EXPECT_EQ(iDateCompare(c.d1, c.s1, c.d2, c.s2), c.expect) << c.d1 << " " << c.s1 << " " << c.d2 << " " << c.s2;
  }

  struct Bucket {
    long seconds;
    int bucket;
  } buckets[] = {
      {0, 1},     {1, 2},     {59, 2},    {60, 3},     {119, 3},    {120, 4},    {179, 4},    {180, 5},
      {299, 5},   {300, 6},   {419, 6},   {420, 7},    {599, 7},    {600, 8},    {899, 8},    {900, 9},
      {1199, 9},  {1200, 10}, {1799, 10}, {1800, 11},  {2399, 11},  {2400, 12},  {2999, 12},  {3000, 13},
      {3599, 13}, {3600, 14}, {7199, 14}, {7200, 15},  {100000, 15}, {-1, 15},
  };
  for (const Bucket& b : buckets) EXPECT_EQ(iClassifyDuration(b.seconds), b.bucket) << b.seconds;
}

TEST(Dates, TestClockGivesToday) {
  setenv("TZ", "UTC", 1);
  tzset();
  // 2001-03-04 12:00:00 UTC.
  SetClockForTesting(983707200);
  EXPECT_EQ(VSNow(), 983707200);
  EXPECT_EQ(lGetToday(), lConvertToJulianDate(4, 3, 2001));
  struct tm now;
  GetLocalNow(now);
  EXPECT_EQ(now.tm_hour, 12);
  SetClockForTesting(0);
  EXPECT_GT(VSNow(), 983707200);
}

}  // namespace
