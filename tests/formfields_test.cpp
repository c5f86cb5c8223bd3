// Numbers read from option forms: held to a range before any arithmetic.
#include "options/formfields.h"

#include <gtest/gtest.h>

#include <string>

#include "cgi/cgi.h"
#include "options/optionkit.h"

TEST(FormFields, NumbersAreHeldBeforeArithmetic) {
  struct Case {
    const char* value;
    long held;
  } cases[] = {
      {"42", 42},
      {"-7", -7},
      {"1000000000", 1000000000},
      {"1000000001", 1000000000},
      {"2147483647", 1000000000},
      {"99999999999999999999", 1000000000},
      {"-99999999999999999999", -1000000000},
      {"12abc", 12},
      {"", 0},
  };
  for (const Case& c : cases) {
    CZarnCGI q(("n=" + std::string(c.value)).c_str());
    EXPECT_EQ(FormLong(q, "n"), c.held) << c.value;
    EXPECT_EQ(FormInt(q, "n"), c.held) << c.value;
  }
}

TEST(FormFields, DatesRuleWithAbsurdYears) {
  // 1 January 2000 is Julian day 2451545. A year typed as 2147483647 once
  // overflowed the year arithmetic and wrapped into the distant past.
  long farFuture = 0;
  {
    CZarnCGI q("StartDate=1&_startday=31&_startmonth=12&_startyear1=99&_startyear2=99");
    long start = 0, end = 0;
    ApplyDatesRule(q, start, end);
    farFuture = start;
    EXPECT_EQ(end, 0);
  }
  struct Case {
    const char* query;
    long start;  // 0: only checked to lie beyond the year 9999
    long end;
  } cases[] = {
      {"StartDate=1&_startday=1&_startmonth=1&_startyear1=20&_startyear2=0", 2451545, 0},
      {"EndDate=1&_endday=31&_endmonth=12&_endyear1=19&_endyear2=99", 0, 2451544},
      {"StartDate=1&EndDate=1&_startday=1&_startmonth=1&_startyear1=20&_startyear2=0"
       "&_endday=31&_endmonth=12&_endyear1=19&_endyear2=99",
       2451544, 2451545},  // swapped into order
      {"StartDate=1&_startday=1&_startmonth=1&_startyear1=2147483647&_startyear2=2147483647", -1, 0},
      {"StartDate=1&_startday=2147483647&_startmonth=2147483647&_startyear1=99999999999999999999&_startyear2=0",
       -1, 0},
  };
  for (const Case& c : cases) {
    CZarnCGI q(c.query);
    long start = 0, end = 0;
    ApplyDatesRule(q, start, end);
    if (c.start == -1) {
      EXPECT_GT(start, farFuture) << c.query;
    } else {
      EXPECT_EQ(start, c.start) << c.query;
    }
    EXPECT_EQ(end, c.end) << c.query;
  }
}
