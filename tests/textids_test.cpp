// The run's cache of text ids: each table answers for its own texts, and
// all of them together stay within the bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "traffic/textids.h"

TEST(TextIdTables, EachTableAnswersForItsOwnTexts) {
  TextIdTables t;
  t.Add(34, "/index.html", 7);
  t.Add(37, "/index.html", 9);
  t.Add(37, "/index.htm", 10);
  struct Case {
    int table;
    const char* text;
    long id;
  } cases[] = {
      {34, "/index.html", 7}, {37, "/index.html", 9}, {37, "/index.htm", 10},
      {34, "/index.htm", -1}, {40, "/index.html", -1}, {-1, "/index.html", -1},
      {5000, "/index.html", -1}, {37, "/INDEX.HTML", -1}, {37, "", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(t.lFind(c.table, c.text), c.id) << c.table << " " << c.text;
  EXPECT_EQ(t.Size(), 3u);
  t.Add(37, "", 11);  // an empty text is a text like any other here
  EXPECT_EQ(t.lFind(37, ""), 11);
  t.Add(37, "/none", 0);  // no id, nothing kept
  EXPECT_EQ(t.lFind(37, "/none"), -1);
  EXPECT_EQ(t.Size(), 4u);
}

TEST(TextIdTables, ATableGrowingPastItsFirstSlotsKeepsEveryText) {
  // Enough texts for the slots to double several times, with ids up to the
  // store's 32 bits; those that do not fit them are not kept.
  TextIdTables t;
  const long n = 20000;
  for (long i = 1; i <= n; ++i) t.Add(3, "/page" + std::to_string(i), i + 4000000000L - n);
  t.Add(3, "/too far", 4294967296L);
  EXPECT_EQ(t.Size(), static_cast<size_t>(n));
  for (long i = 1; i <= n; ++i) ASSERT_EQ(t.lFind(3, "/page" + std::to_string(i)), i + 4000000000L - n) << i;
  EXPECT_EQ(t.lFind(3, "/page0"), -1);
  EXPECT_EQ(t.lFind(3, "/too far"), -1);
}

TEST(TextIdTables, PassingTheBoundDropsTheLargestTableOnly) {
  TextIdTables t;
  t.Add(1, "/index.html", 1);
  t.Add(1, "/about.html", 2);
  t.SetSeen(1, true);
  t.SetSeen(0, true);
  // Hosts in table 0 until the bound is passed; each host is about 30
  // bytes of text and two slots.
  long i = 0;
  while (t.bWhole(0)) {
    ++i;
    t.Add(0, "host-" + std::to_string(i) + ".clients.example.net", i);
    ASSERT_LE(t.Bytes(), TextIdTables::kMaxBytes);
  }
  EXPECT_GT(i, 500000) << "the bound holds half a million hosts";
  // The hosts are gone, and their table is no longer whole but still seen:
  // nobody reads it whole again.
  EXPECT_TRUE(t.bSeen(0));
  EXPECT_EQ(t.lFind(0, "host-1.clients.example.net"), -1);
  EXPECT_EQ(t.lFind(0, "host-" + std::to_string(i) + ".clients.example.net"), -1);
  // The pages, asked for on every line, stay and stay whole.
  EXPECT_TRUE(t.bWhole(1));
  EXPECT_EQ(t.lFind(1, "/about.html"), 2);
  EXPECT_EQ(t.Size(), 2u);
  // The hosts' table fills again from nothing.
  t.Add(0, "again.example.net", i + 1);
  EXPECT_EQ(t.lFind(0, "again.example.net"), i + 1);
  EXPECT_FALSE(t.bWhole(0));
  // Clearing the cache forgets what was seen.
  t.Clear();
  EXPECT_FALSE(t.bSeen(0));
  EXPECT_FALSE(t.bSeen(1));
  EXPECT_EQ(t.Size(), 0u);
  EXPECT_EQ(t.Bytes(), 0u);
}

TEST(TextIdTables, ATableIsReadWholeAtTheLookupThatReachesItsCount) {
  TextIdTables t;
  t.SetReadWholeAfter(5, 3);
  t.SetReadWholeAfter(6, 0);  // at the first lookup
  EXPECT_TRUE(t.bSeen(5));
  EXPECT_FALSE(t.bWhole(5));
  std::vector<bool> asked;
  for (int i = 0; i < 4; ++i) asked.push_back(t.bTimeToReadWhole(5));
  EXPECT_EQ(asked, (std::vector<bool>{false, false, true, false})) << "once, at the third";
  EXPECT_TRUE(t.bTimeToReadWhole(6));
  EXPECT_FALSE(t.bTimeToReadWhole(7)) << "a table not seen";
  // Marking a table, or dropping it, ends its count.
  t.SetReadWholeAfter(5, 2);
  t.SetReadWholeAfter(6, 2);
  t.SetSeen(5, true);
  t.Add(6, "/", 1);
  t.Drop(6);
  EXPECT_FALSE(t.bTimeToReadWhole(5));
  EXPECT_FALSE(t.bTimeToReadWhole(5));
  EXPECT_FALSE(t.bTimeToReadWhole(6));
  EXPECT_FALSE(t.bTimeToReadWhole(6));
}
