// The run's cache of text ids: each table answers for its own texts, and
// all of them together stay within the bound.
#include <gtest/gtest.h>

#include <string>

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

TEST(TextIdTables, AllTablesTogetherStayWithinTheBound) {
  TextIdTables t;
  const long n = static_cast<long>(TextIdTables::kMaxTexts);
  // Split over two tables: together they reach the bound.
  for (long i = 1; i <= n; ++i) t.Add(static_cast<int>(i % 2), "text" + std::to_string(i), i);
  EXPECT_EQ(t.Size(), TextIdTables::kMaxTexts);
  EXPECT_EQ(t.lFind(1, "text1"), 1);
  EXPECT_EQ(t.lFind(0, "text" + std::to_string(n)), n);
  t.SetSeen(0, true);
  t.SetSeen(1, false);
  EXPECT_TRUE(t.bWhole(0));
  EXPECT_TRUE(t.bSeen(1));
  EXPECT_FALSE(t.bWhole(1));
  // One more drops them all, then keeps the new one; no table holds every
  // text of its id table any more, nor was one looked at since.
  t.Add(1, "one more", n + 1);
  EXPECT_FALSE(t.bWhole(0));
  EXPECT_FALSE(t.bSeen(0));
  EXPECT_FALSE(t.bSeen(1));
  EXPECT_EQ(t.Size(), 1u);
  EXPECT_EQ(t.lFind(1, "text1"), -1);
  EXPECT_EQ(t.lFind(0, "text2"), -1);
  EXPECT_EQ(t.lFind(1, "one more"), n + 1);
}
