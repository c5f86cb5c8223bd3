// Dates (Julian day numbers, 1 January 2000 = 2451545, 0 = no date), times
// (seconds of the day), weeks, months, categories and their printed texts.
#pragma once

#include <ctime>

long lConvertToJulianDate(int day, int month, int year);
void ConvertFromJulianDate(long jd, int& day, int& month, int& year);
int iGetDayOfWeek(long jd);
int bIsWeekend(long jd);
void GetWeekBoundaries(long jd, const char* category, long& start, long& end);
void GetMonthBoundaries(const char* category, long& start, long& end);
int bInSameWeek(long a, long b, const char* category);
float fGetNumMonths(long first, long last);
void ConvertFromSeconds(long seconds, int& hours, int& minutes, int& secs);
// Hour key of a time of day, 1 to 24; a time outside the day is held to its
// first or last hour.
inline long HourKey(long seconds) {
  if (seconds < 0) return 1;
  if (seconds > 86399) return 24;
  return seconds / 3600 + 1;
}
long lGetDateDifference(long day1, long seconds1, long day2, long seconds2);
inline int iDateCompare(long day1, long seconds1, long day2, long seconds2) {
  // A time of 86400 or more is the next day (logs write midnight as 24:00).
  if (seconds1 > 86399) {
    seconds1 -= 86400;
    day1 += 1;
  }
  if (seconds2 > 86399) {
    seconds2 -= 86400;
    day2 += 1;
  }
  if (day1 != day2) return day1 < day2 ? -1 : 1;
  if (seconds1 != seconds2) return seconds1 < seconds2 ? -1 : 1;
  return 0;
}
int iClassifyDuration(long seconds);

// Texts. Functions without a length write at most 1000 characters with the
// NUL, like GetVSR; an index outside its table gives the empty text.
void GetPrintDate(long jd, long seconds, char* buffer, int length, int mode);
void GetCurrentPrintDate(char* buffer, int length, int mode);
void GetPrintSeconds(long seconds, char* buffer, int length);
void GetPrintHour(int hour, char* buffer);
void GetCategoryHeading(char* buffer, const char* category);
void GetPrintDayOfWeek(int day, char* buffer);
void GetLongMonthName(char* buffer, int month);
void GetPrintDuration(int bucket, char* buffer);
void GetPrintSpecialDate(char* buffer, int code);

// "Today": the current time as seconds since 1970. Tests set a fixed clock
// with SetClockForTesting; 0 returns to the system clock.
long long VSNow();
void SetClockForTesting(long long epochSeconds);
// The local date and time of VSNow(), and today's Julian day.
void GetLocalNow(struct tm& out);
long lGetToday();
