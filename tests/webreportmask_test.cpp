/*
 * Checks how a report mask and its text form of 28 ones and zeros convert into each other. A text
 * goes in through Load, members are checked by name, and Save must give the expected text back.
 */
#include "web/db/webmask.h"

#include <gtest/gtest.h>

#include <string>

TEST(WebReportMask, TextOrderDiffersFromMemberOrderFromAdOn) {
  WebReportMask m;
  char text[512];
  m.Save(text);
  EXPECT_STREQ(text, std::string(28, '0').c_str());

  std::string seventeen = std::string(17, '1') + std::string(11, '0');
  m.Load(seventeen.c_str());
  m.Save(text);
  EXPECT_EQ(text, seventeen);
  EXPECT_EQ(m.Robot, 1);
  EXPECT_EQ(m.Ad, 0);

  // Character 18 is Ad, 19 Department, 20 LocalKeyword; 25 PageDelivery,
  // 26 ServerPerformance.
  std::string t(28, '0');
  t[17] = '1';
  t[24] = '1';
  m.Load(t.c_str());
  EXPECT_EQ(m.Ad, 1);
  EXPECT_EQ(m.Department, 0);
  EXPECT_EQ(m.PageDelivery, 1);
  EXPECT_EQ(m.ServerPerformance, 0);
  m.Save(text);
  EXPECT_EQ(text, t);
}

TEST(WebReportMask, LoadTakesOnlyOnesAndToleratesShortTexts) {
  WebReportMask m;
  m.AllOn();
  // Of these five characters the '1' at indexes 0 and 4 counts, giving 10001. The other 23
  // members, on since AllOn, must go off.
  m.Load("1x2 1");
  char text[512];
  m.Save(text);
  EXPECT_EQ(std::string(text), "10001" + std::string(23, '0'));
  m.Load(nullptr);
  m.Save(text);
  EXPECT_EQ(std::string(text), std::string(28, '0'));
  m.AllOn();
  m.Save(text);
  EXPECT_EQ(std::string(text), std::string(28, '1'));
}
