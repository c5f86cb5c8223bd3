// Printed dates and times, with a scratch language store of short texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "install/langids.h"
#include "install/vsr.h"
#include "support/langstore.h"
#include "util/dates.h"

namespace {

class DateTexts : public ::testing::Test {
 protected:
  DateTexts()
      : lang_({{30, "ALL"}, {33, "am"}, {567, "pm"}, {36, "at"}, {kTextNotAvailable, "none"}, {364, "hrs"},
               {365, "hr"}, {453, "mins"}, {454, "min"}, {633, "secs"}, {634, "sec"}, {665, "Jan"}, {663, "Dec"},
               {441, "January"}, {439, "December"}, {199, "Sun"}, {197, "Sat"}, {203, "zero"},
               {204, "under a minute"}, {209, "long"}, {804, "yest"}, {726, "tod"}, {407, "lastw"}, {718, "thisw"}}) {}
  void SetUp() override {
    ASSERT_TRUE(lang_.ok());
    SetFormats(1, 1);
  }
  void TearDown() override { SetClockForTesting(0); }
  static void SetFormats(long time, long date) {
    VSLocale l{time, date, 1, 1};
    SetLocale(&l);
  }
  vtest::LangStore lang_;
};

std::string PrintDate(long jd, long seconds, int mode, int length = 100) {
  std::string buffer(static_cast<size_t>(length), 'x');
  GetPrintDate(jd, seconds, buffer.data(), length, mode);
  return buffer.c_str();
}

TEST_F(DateTexts, PrintDateByFormatAndMode) {
  long jd = lConvertToJulianDate(1, 1, 2000);
  struct Case {
    long timeFormat, dateFormat;
    long seconds;
    int mode;
    const char* text;
  } cases[] = {
      {1, 1, 13 * 3600 + 5 * 60, 0, "Jan 1, 2000 at 1:05 pm"},
      {1, 1, 13 * 3600 + 5 * 60 + 59, 1, "Jan 1, 2000"},
      {1, 2, 0, 1, "1 Jan, 2000"},
      {1, 3, 0, 1, "2000 Jan 1"},
      {1, 1, 0, 2, "12:00 am"},
      {1, 1, 9 * 3600 + 7 * 60, 2, "9:07 am"},
      {1, 1, 12 * 3600 + 30 * 60, 2, "12:30 pm"},
      {1, 1, 23 * 3600 + 59 * 60, 2, "11:59 pm"},
      {2, 1, 13 * 3600 + 5 * 60, 2, "13:05"},
      {2, 2, 5 * 60, 0, "1 Jan, 2000 at 00:05"},
  };
  for (const Case& c : cases) {
    SetFormats(c.timeFormat, c.dateFormat);
    EXPECT_EQ(PrintDate(jd, c.seconds, c.mode), c.text) << c.text;
  }
  // Day 0 is "no date", whatever the mode.
  for (int mode : {0, 1, 2}) EXPECT_EQ(PrintDate(0, 500, mode), "none");
  // A short buffer is cut, never overrun.
  SetFormats(1, 1);
  EXPECT_EQ(PrintDate(jd, 0, 0, 8), "Jan 1, ");
}

TEST_F(DateTexts, CurrentDateComesFromTheClock) {
  setenv("TZ", "UTC", 1);
  tzset();
  SetClockForTesting(946684800 + 13 * 3600 + 5 * 60);  // 2000-01-01 13:05 UTC
  char buffer[100];
  GetCurrentPrintDate(buffer, sizeof buffer, 0);
  EXPECT_STREQ(buffer, "Jan 1, 2000 at 1:05 pm");
  GetCurrentPrintDate(buffer, sizeof buffer, 2);
  EXPECT_STREQ(buffer, "1:05 pm");
}

TEST_F(DateTexts, Durations) {
  struct Case {
    long seconds;
    const char* text;
  } cases[] = {
      {3600, "1 hr"},
      {61, "1 min, 1 sec"},
      {0, "zero"},
      {7322, "2 hrs, 2 mins, 2 secs"},
      {120, "2 mins"},
      {3601, "1 hr, 1 sec"},
      {59, "59 secs"},
  };
  for (const Case& c : cases) {
    char buffer[100];
    GetPrintSeconds(c.seconds, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.text) << c.seconds;
  }
}

TEST_F(DateTexts, HourRanges) {
  struct Case {
    long timeFormat;
    int hour;
    const char* text;
  } cases[] = {
      {2, 23, "23:00 - 00:00"}, {2, 0, "00:00 - 01:00"}, {2, 9, "09:00 - 10:00"},
      {1, 0, "12 am - 1 am"},   {1, 1, "1 am - 2 am"},   {1, 10, "10 am - 11 am"},
      {1, 11, "11 am - 12 pm"}, {1, 12, "12 pm - 1 pm"}, {1, 13, "1 pm - 2 pm"},
      {1, 22, "10 pm - 11 pm"}, {1, 23, "11 pm - 12 am"}, {1, 24, ""},
  };
  for (const Case& c : cases) {
    SetFormats(c.timeFormat, 1);
    char buffer[1000] = "junk";
    GetPrintHour(c.hour, buffer);
    EXPECT_STREQ(buffer, c.text) << c.hour;
  }
}

TEST_F(DateTexts, NamesHeadingsAndOutOfRangeIndexes) {
  char buffer[1000];
  GetCategoryHeading(buffer, "Full");
  EXPECT_STREQ(buffer, "ALL");
  GetCategoryHeading(buffer, "200012");
  EXPECT_STREQ(buffer, "December 2000");
  SetFormats(1, 3);
  GetCategoryHeading(buffer, "200001");
  EXPECT_STREQ(buffer, "2000 January");

  GetPrintDayOfWeek(1, buffer);
  EXPECT_STREQ(buffer, "Sun");
  GetPrintDayOfWeek(7, buffer);
  EXPECT_STREQ(buffer, "Sat");
  GetLongMonthName(buffer, 12);
  EXPECT_STREQ(buffer, "December");
  GetPrintDuration(1, buffer);
  EXPECT_STREQ(buffer, "zero");
  GetPrintDuration(15, buffer);
  EXPECT_STREQ(buffer, "long");
  const char* special[] = {"", "yest", "tod", "lastw", "thisw", ""};
  for (int code = 0; code <= 5; ++code) {
    GetPrintSpecialDate(buffer, code);
    EXPECT_STREQ(buffer, special[code]) << code;
  }

  // Values from logs and requests outside the tables give empty texts.
  for (int bad : {-1, 0, 8, 13, 16, 1000, -100000}) {
    std::strcpy(buffer, "junk");
    GetPrintDayOfWeek(bad, buffer);
    EXPECT_STREQ(buffer, "") << bad;
    if (bad != 8) {
      GetLongMonthName(buffer, bad);
      EXPECT_STREQ(buffer, "") << bad;
    }
    if (bad != 8 && bad != 13) {
      GetPrintDuration(bad, buffer);
      EXPECT_STREQ(buffer, "") << bad;
    }
    GetPrintSpecialDate(buffer, bad);
    EXPECT_STREQ(buffer, "");
  }
  for (const char* category : {"200000", "200013", "2000999999999", "20", "", "abcdef"}) {
    GetCategoryHeading(buffer, category);
  }
  GetCategoryHeading(buffer, "200013");
  EXPECT_STREQ(buffer, "2000 ");
}

}  // namespace
