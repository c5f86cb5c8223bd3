// Printed dates, times, hours, durations, day and month names and period
// headings, in the words of the language file and the formats of the locale.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "install/langids.h"
#include "install/vsr.h"
#include "util/dates.h"

namespace {

// The size that the length-less text functions assume, as GetVSR does.
constexpr size_t kTextSize = 1000;
// Room for one language text.
constexpr size_t kWordSize = 1100;

// Language-string ids by month (1-12), day of the week (1 Sunday - 7) and
// duration bucket (1-15); index 0 is unused.
constexpr long kShortMonthName[] = {0, 665, 664, 668, 661, 669, 667, 666, 662, 672, 671, 670, 663};
// The ids do not rise with the month: 1 gives 441 but 4 gives 437. A month therefore has to go
// through the table and cannot be turned into an id by adding an offset.
constexpr long kLongMonthName[] = {0, 441, 440, 444, 437, 445, 443, 442, 438, 448, 447, 446, 439};
constexpr long kDayOfWeek[] = {0, 199, 196, 201, 202, 200, 193, 197};
// The ids come in three runs: buckets 1 and 2 give 203 and 204, buckets 3 to 10 give 210 to 217,
// and buckets 11 to 15 give 205 to 209.
constexpr long kDuration[] = {0, 203, 204, 210, 211, 212, 213, 214, 215, 216, 217, 205, 206, 207, 208, 209};
// Indexed by special-date code 1-4; index 0 is unused here too.
constexpr long kSpecialDate[] = {0, 804, 726, 407, 718};

constexpr long kFullHeading = 30;
constexpr long kAM = 33;
constexpr long kPM = 567;
constexpr long kDateTimeWord = 36;
constexpr long kNoDate = kTextNotAvailable;
constexpr long kHours = 364, kHour = 365;
constexpr long kMinutes = 453, kMinute = 454;
constexpr long kSeconds = 633, kSecond = 634;
// The same text as duration bucket 1.
constexpr long kNoTime = 203;

// Values from logs and requests can lie outside a table; they get id 0,
// which has no text.
template <size_t N>
long TableId(const long (&table)[N], long index) {
  // N counts the unused entry 0. A month table has 13 entries, so 12 is the last index that passes
  // and 13 gives id 0.
  if (index < 0 || index >= static_cast<long>(N)) return 0;
  return table[index];
}

// The text of id into word (kWordSize bytes).
const char* Word(long id, char* word) {
  // Emptied first, so that id 0 yields an empty text and not what an earlier call left in word.
  word[0] = 0;
  if (id == 0) return word;
  GetVSR(id, word);
  // GetVSR is given no size, so the last byte is set to end the text inside the array for the
  // formatting that follows.
  word[kWordSize - 1] = 0;
  return word;
}

// Copies the text of id into buffer of size bytes.
void CopyWord(long id, char* buffer, size_t size) {
  // The text is fetched into a full-size array because Word writes at index kWordSize - 1, while
  // buffer may be far smaller; snprintf then cuts the text to size.
  char word[kWordSize];
  std::snprintf(buffer, size, "%s", Word(id, word));
}

size_t Len(char* buffer, size_t size) { return strnlen(buffer, size); }

// Formats behind the text already in buffer and cuts at size. The buffer must hold a terminated
// text beforehand, which is why callers clear it. The attribute has the compiler check the
// arguments from the fourth on against the format.
void AppendF(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void AppendF(char* buffer, size_t size, const char* format, ...) {
  size_t used = Len(buffer, size);
  // Nothing fits when only the terminator's byte is left (9 characters in 10 bytes) or when no
  // terminator was found and used equals size.
  if (used + 1 >= size) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer + used, size - used, format, args);
  va_end(args);
}

// Writes the date part, " <word> " and the time part into buffer as the
// locale asks. Step 1 (clearing) is the caller's.
void WriteDateTime(int day, int month, int year, long seconds, char* buffer, size_t size, int mode) {
  VSLocale locale;
  // A format field that GetLocale leaves alone then reads 0, which selects the month-first date
  // and the 12-hour clock.
  std::memset(&locale, 0, sizeof locale);
  GetLocale(&locale);
  char word[kWordSize];
  // Mode 1 writes the date alone, mode 2 the time alone, and other values write both.
  if (mode != 2) {
    Word(TableId(kShortMonthName, month), word);
    // With English month texts, 7 March 2024 becomes "7 Mar, 2024" for format 2, "2024 Mar 7" for
    // format 3 and "Mar 7, 2024" otherwise.
    if (locale.DateFormat == 2) {
      AppendF(buffer, size, "%d %s, %d", day, word, year);
    } else if (locale.DateFormat == 3) {
      AppendF(buffer, size, "%d %s %d", year, word, day);
    } else {
      AppendF(buffer, size, "%s %d, %d", word, day, year);
    }
  }
  if (mode == 1) return;
  // The word array can be used again here because the month has already been formatted into
  // buffer.
  if (mode != 2) AppendF(buffer, size, " %s ", Word(kDateTimeWord, word));
  int hours, minutes, secs;
  ConvertFromSeconds(seconds, hours, minutes, secs);
  if (locale.TimeFormat == 2) {
    AppendF(buffer, size, "%2.2d:%2.2d", hours, minutes);
    return;
  }
  // On the 12-hour clock, hours 0 and 12 both print as 12 and differ only in the AM or PM text.
  // Later hours lose 12, so 13:05 prints as 1:05 with the PM text.
  if (hours == 0) {
    AppendF(buffer, size, "12:%2.2d %s", minutes, Word(kAM, word));
  } else if (hours < 12) {
    AppendF(buffer, size, "%d:%2.2d %s", hours, minutes, Word(kAM, word));
  } else if (hours == 12) {
    AppendF(buffer, size, "12:%2.2d %s", minutes, Word(kPM, word));
  } else {
    AppendF(buffer, size, "%d:%2.2d %s", hours - 12, minutes, Word(kPM, word));
  }
}

void ClearBuffer(char* buffer, int length) {
  if (length > 0) std::memset(buffer, 0, static_cast<size_t>(length));
}

}  // namespace

// A jd of 0 means no date and prints the not-available text whatever the mode, even when only the
// time was asked for.
void GetPrintDate(long jd, long seconds, char* buffer, int length, int mode) {
  if (!buffer || length <= 0) return;
  ClearBuffer(buffer, length);
  size_t size = static_cast<size_t>(length);
  if (jd == 0) {
    CopyWord(kNoDate, buffer, size);
    return;
  }
  int day, month, year;
  ConvertFromJulianDate(jd, day, month, year);
  WriteDateTime(day, month, year, seconds, buffer, size, mode);
}

void GetCurrentPrintDate(char* buffer, int length, int mode) {
  if (!buffer || length <= 0) return;
  ClearBuffer(buffer, length);
  struct tm now;
  GetLocalNow(now);
  // The time of day as seconds since midnight, the form WriteDateTime takes: 14:30:05 gives 50400
  // + 1800 + 5 = 52205.
  long seconds = now.tm_hour * 3600L + now.tm_min * 60L + now.tm_sec;
  // struct tm counts months from 0 and years from 1900, while the month tables start at 1.
  WriteDateTime(now.tm_mday, now.tm_mon + 1, now.tm_year + 1900, seconds, buffer, static_cast<size_t>(length),
                mode);
}

void GetPrintSeconds(long seconds, char* buffer, int length) {
  if (!buffer || length <= 0) return;
  ClearBuffer(buffer, length);
  size_t size = static_cast<size_t>(length);
  int h, m, s;
  ConvertFromSeconds(seconds, h, m, s);
  char word[kWordSize];
  // Units that are 0 are left out, and 1 takes the singular text. Hours and minutes bring their
  // own ", " along, so 3605 seconds give "1 hour, 5 seconds" in English.
  if (h == 1) AppendF(buffer, size, "%d %s, ", h, Word(kHour, word));
  if (h > 1) AppendF(buffer, size, "%d %s, ", h, Word(kHours, word));
  if (m == 1) AppendF(buffer, size, "%d %s, ", m, Word(kMinute, word));
  if (m > 1) AppendF(buffer, size, "%d %s, ", m, Word(kMinutes, word));
  if (s == 1) AppendF(buffer, size, "%d %s", s, Word(kSecond, word));
  if (s > 1) AppendF(buffer, size, "%d %s", s, Word(kSeconds, word));
  // Without seconds the text ends in the separator of the last unit, as in "1 hour, " for 3600, so
  // its two characters are cut off.
  if ((h != 0 || m != 0) && s == 0) {
    size_t used = Len(buffer, size);
    if (used >= 2) buffer[used - 2] = 0;
  }
  if (h == 0 && m == 0 && s == 0) CopyWord(kNoTime, buffer, size);
}

void GetPrintHour(int hour, char* buffer) {
  if (!buffer) return;
  VSLocale locale;
  std::memset(&locale, 0, sizeof locale);
  GetLocale(&locale);
  buffer[0] = 0;
  if (hour < 0 || hour > 23) return;  // no such hour: an empty text
  if (locale.TimeFormat == 2) {
    // The hour after 23 is written out, as hour + 1 would print 24:00.
    if (hour == 23) {
      std::snprintf(buffer, kTextSize, "%2.2d:00 - 00:00", hour);
    } else {
      std::snprintf(buffer, kTextSize, "%2.2d:00 - %2.2d:00", hour, hour + 1);
    }
    return;
  }
  // Two arrays, because the ranges that cross noon or midnight need both texts in one call.
  char am[kWordSize], pm[kWordSize];
  Word(kAM, am);
  Word(kPM, pm);
  if (hour == 0) {
    std::snprintf(buffer, kTextSize, "12 %s - 1 %s", am, am);
  } else if (hour >= 1 && hour <= 10) {
    std::snprintf(buffer, kTextSize, "%d %s - %d %s", hour, am, hour + 1, am);
  } else if (hour == 11) {
    std::snprintf(buffer, kTextSize, "11 %s - 12 %s", am, pm);
  } else if (hour == 12) {
    std::snprintf(buffer, kTextSize, "12 %s - 1 %s", pm, pm);
  } else if (hour >= 13 && hour <= 22) {
    // The end of the range is hour + 1 - 12, hence hour - 11: 22 prints as 10 to 11.
    std::snprintf(buffer, kTextSize, "%d %s - %d %s", hour - 12, pm, hour - 11, pm);
  } else if (hour == 23) {
    std::snprintf(buffer, kTextSize, "11 %s - 12 %s", pm, am);
  }
}

void GetCategoryHeading(char* buffer, const char* category) {
  if (!buffer) return;
  buffer[0] = 0;
  if (!category) return;
  if (std::strcmp(category, "Full") == 0) {
    CopyWord(kFullHeading, buffer, kTextSize);
    return;
  }
  char year[5] = {0, 0, 0, 0, 0};
  size_t n = 0;
  // Stops at the end of a short category; the fifth byte of year stays zero and terminates it.
  while (n < 4 && category[n]) {
    year[n] = category[n];
    ++n;
  }
  long month = 0;
  // Only with four characters read is category + 4 known to lie within the string. "202403" gives
  // the year "2024" and month 3.
  if (n == 4) {
    // At most a few digits: anything larger names no month anyway.
    const char* p = category + 4;
    for (int i = 0; i < 4 && *p >= '0' && *p <= '9'; ++i, ++p) month = month * 10 + (*p - '0');
  }
  char name[kWordSize];
  Word(TableId(kLongMonthName, month), name);
  VSLocale locale;
  std::memset(&locale, 0, sizeof locale);
  GetLocale(&locale);
  if (locale.DateFormat == 3) {
    std::snprintf(buffer, kTextSize, "%s %s", year, name);
  } else {
    std::snprintf(buffer, kTextSize, "%s %s", name, year);
  }
}

void GetPrintDayOfWeek(int day, char* buffer) {
  if (buffer) CopyWord(TableId(kDayOfWeek, day), buffer, kTextSize);
}

void GetLongMonthName(char* buffer, int month) {
  if (buffer) CopyWord(TableId(kLongMonthName, month), buffer, kTextSize);
}

void GetPrintDuration(int bucket, char* buffer) {
  if (buffer) CopyWord(TableId(kDuration, bucket), buffer, kTextSize);
}

void GetPrintSpecialDate(char* buffer, int code) {
  if (buffer) CopyWord(TableId(kSpecialDate, code), buffer, kTextSize);
}
