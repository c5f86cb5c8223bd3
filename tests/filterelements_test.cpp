// Filter elements: loading from requests, matching, and the round trip
// through Encode / EncodePost.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cgi/cgi.h"
#include "traffic/filterelements.h"
#include "util/dates.h"
#include "util/helpers.h"

namespace {

// One row of a StringFilter table, in the argument order of Add. The fields exclude and mode are
// plain ints rather than flags or an enum because the tables also pass values such as exclude 2
// and modes 7 and -1.
struct Elem {
  const char* text;
  int exclude;
  int mode;
};

// Encode appends to the text already in the buffer, so the buffer has to start as an empty string.
// 5000 bytes is ample for the short lists passed here; an element that did not fit would be
// missing from the result.
std::string Encoded(const StringFilter& f) {
  char buffer[5000] = "";
  f.Encode(buffer, sizeof buffer);
  return buffer;
}

// A filter without elements restricts nothing: even an empty text passes, no parameters are
// written and the column stays.
TEST(StringFilterTest, EmptyListPassesEverything) {
  StringFilter f("host", 0);
  EXPECT_EQ(f.bMatches("anything", 0), 1);
  EXPECT_EQ(f.bMatches("", 1), 1);
  EXPECT_EQ(Encoded(f), "");
  EXPECT_EQ(f.bExcludeColumn(), 0);
}

// Mode 0 asks for equality; the rows use mode 1 for a leading part, 2 for a trailing part and 3
// for text anywhere. Within a mode the order of elements matters. With exclude "b" and then
// include "a", "xaby" fails the first but the OR with the second lets it pass. With include "ab"
// and then exclude "b", the same text passes the first and the AND turns it down.
TEST(StringFilterTest, MatchingFoldsByMatchMode) {
  struct Case {
    std::vector<Elem> elements;
    const char* text;
    int lowerCase;
    int passes;
  } cases[] = {
      // Within one mode: includes OR, excludes AND, left to right.
      {{{"a", 0, 0}, {"b", 0, 0}}, "a", 0, 1},
      {{{"a", 0, 0}, {"b", 0, 0}}, "b", 0, 1},
      {{{"a", 0, 0}, {"b", 0, 0}}, "c", 0, 0},
      {{{"a", 1, 0}, {"b", 1, 0}}, "c", 0, 1},
      {{{"a", 1, 0}, {"b", 1, 0}}, "a", 0, 0},
      {{{"a", 1, 0}, {"b", 1, 0}}, "b", 0, 0},
      {{{"ab", 0, 3}, {"b", 1, 3}}, "xaby", 0, 0},
      {{{"a", 0, 3}, {"b", 1, 3}}, "xay", 0, 1},
      {{{"b", 1, 3}, {"a", 0, 3}}, "xaby", 0, 1},
      {{{"b", 1, 3}, {"a", 0, 3}}, "xy", 0, 1},
      {{{"b", 1, 3}, {"a", 0, 3}}, "xby", 0, 0},
      // Different modes must all pass.
      {{{"abc", 0, 0}, {"z", 0, 3}}, "abc", 0, 0},
      {{{"abc", 0, 0}, {"b", 0, 3}}, "abc", 0, 1},
      {{{"www.", 0, 1}, {".com", 0, 2}}, "www.x.com", 0, 1},
      {{{"www.", 0, 1}, {".com", 0, 2}}, "www.x.org", 0, 0},
      // Lower-casing both sides.
      {{{"abc", 0, 0}}, "ABC", 1, 1},
      {{{"abc", 0, 0}}, "ABC", 0, 0},
      {{{"ABC", 0, 0}}, "abc", 1, 1},
      // An exclude value of 2 never fails its element and combines by AND.
      {{{"a", 2, 0}}, "a", 0, 1},
      {{{"a", 2, 0}}, "b", 0, 1},
      {{{"x", 0, 0}, {"a", 2, 0}}, "b", 0, 0},
      // Elements with a mode outside 0 to 3 take no part.
      {{{"a", 0, 7}}, "b", 0, 1},
      {{{"a", 0, -1}, {"b", 0, 0}}, "b", 0, 1},
      {{{"", 0, 0}}, "", 0, 1},
      {{{"", 0, 0}}, "x", 0, 0},
  };
  for (const Case& c : cases) {
    StringFilter f("host", 0);
    std::string what;
    for (const Elem& e : c.elements) {
      f.Add(e.text, e.exclude, e.mode);
      // The label shows any nonzero exclude as "-", so a value of 2 looks like 1 in a failure
      // message.
      what += std::string(e.exclude ? "-" : "+") + e.text + "/" + std::to_string(e.mode) + " ";
    }
    EXPECT_EQ(f.bMatches(c.text, c.lowerCase), c.passes) << what << "vs " << c.text;
  }
}

// Elements are read from index 0 upwards until an index has no text. An empty value counts as a
// gap just like an absent parameter, so host_1 is not reached here.
TEST(StringFilterTest, LoadingStopsAtTheFirstGap) {
  CZarnCGI gap("host_0=&host_1=b");
  StringFilter f("host", 0);
  f.CGILoadElements(gap);
  EXPECT_EQ(f.count, 0);

  // The missing host_2 ends the load, which leaves host_3 unread. Index 1 has no _host_1 and a
  // type that is not a number, and both fall back to 0.
  CZarnCGI request("host_0=a%20b&_host_0=1&_hosttype_0=3&host_1=c&_hosttype_1=zz&host_3=d");
  f.CGILoadElements(request);
  ASSERT_EQ(f.count, 2);
  EXPECT_STREQ(f.elements[0].text, "a b");
  EXPECT_EQ(f.elements[0].exclude, 1);
  EXPECT_EQ(f.elements[0].matchMode, 3);
  EXPECT_STREQ(f.elements[1].text, "c");
  EXPECT_EQ(f.elements[1].exclude, 0);
  EXPECT_EQ(f.elements[1].matchMode, 0);

  // A hand-made match mode is refused; the next index still loads.
  CZarnCGI bad("host_0=a&_hosttype_0=9&host_1=b&_hosttype_1=2");
  // The filter still holds two elements from the request before. A count of 1 afterwards shows
  // that loading replaces the old list instead of adding to it.
  f.CGILoadElements(bad);
  ASSERT_EQ(f.count, 1);
  EXPECT_STREQ(f.elements[0].text, "b");
  EXPECT_EQ(f.elements[0].matchMode, 2);
}

// Delete ignores an index outside the list and otherwise closes the gap, so later elements move
// down by one. Code that deletes while walking the list has to allow for that shift.
TEST(StringFilterTest, EditingAndCloning) {
  StringFilter f("user", 0);
  f.Add("a", 0, 0);
  f.Add("b", 1, 1);
  f.Add("c", 0, 2);
  f.Delete(5);
  f.Delete(-1);
  EXPECT_EQ(f.count, 3);
  f.Delete(0);
  ASSERT_EQ(f.count, 2);
  EXPECT_STREQ(f.elements[0].text, "b");
  EXPECT_STREQ(f.elements[1].text, "c");

  StringFilter copy("other", 1);
  copy.Add("zzz", 0, 0);
  // Clone drops the target's own elements ("zzz" here) and takes over those of the source, but the
  // target keeps its name and encode flag. A copy therefore still writes its parameters under its
  // own name.
  copy.Clone(f);
  ASSERT_EQ(copy.count, 2);
  EXPECT_STREQ(copy.elements[0].text, "b");
  EXPECT_EQ(copy.elements[0].exclude, 1);
  EXPECT_STREQ(copy.name, "other");
  EXPECT_EQ(copy.encode, 1);

  // Texts are cut at 300 characters and, below, names at 99, without any error. After Clear the
  // elements pointer is null, so it must be indexed only below count.
  f.Add(std::string(350, 'x').c_str(), 0, 0);
  EXPECT_EQ(std::strlen(f.elements[2].text), 300u);
  f.Clear();
  EXPECT_EQ(f.count, 0);
  EXPECT_EQ(f.elements, nullptr);

  StringFilter longName(std::string(150, 'n').c_str(), 0);
  EXPECT_EQ(std::strlen(longName.name), 99u);
}

// The answer is 1 only when the filter leaves a single possible value: one element, included,
// compared for equality and not empty. An exclude, a partial match or a second element lets
// several values through, so the column still tells rows apart.
TEST(StringFilterTest, ExcludeColumn) {
  struct Case {
    std::vector<Elem> elements;
    int answer;
  } cases[] = {
      {{{"a", 0, 0}}, 1},
      {{{"a", 1, 0}}, 0},
      {{{"a", 0, 3}}, 0},
      {{{"", 0, 0}}, 0},
      {{{"a", 0, 0}, {"b", 0, 0}}, 0},
  };
  for (const Case& c : cases) {
    StringFilter f("host", 0);
    for (const Elem& e : c.elements) f.Add(e.text, e.exclude, e.mode);
    EXPECT_EQ(f.bExcludeColumn(), c.answer);
  }
}

// The second constructor argument chooses how the text is written. With 1 every byte becomes a
// percent code, so "a b" gives %61%20%62; with 0 harmless characters such as letters and dots stay
// as they are. Each parameter ends in "&", which lets further calls append directly.
TEST(StringFilterTest, EncodeFormats) {
  StringFilter all("refbr", 1);
  all.Add("a b", 0, 3);
  EXPECT_EQ(Encoded(all), "refbr_0=%61%20%62&_refbr_0=0&_refbrtype_0=3&");

  StringFilter plain("host", 0);
  plain.Add("www.example.com", 1, 2);
  plain.Add("b", 0, 0);
  EXPECT_EQ(Encoded(plain), "host_0=www.example.com&_host_0=1&_hosttype_0=2&host_1=b&_host_1=0&_hosttype_1=0&");

  // Starting from "<FORM>\n" shows that EncodePost appends as well. Quotes, angle brackets and
  // ampersands become entities, because a bare quote would end the VALUE attribute early.
  char post[5000] = "<FORM>\n";
  StringFilter quoted("host", 0);
  quoted.Add("a\"b<c>&d", 1, 3);
  quoted.EncodePost(post, sizeof post);
  EXPECT_STREQ(post,
               "<FORM>\n"
               "<INPUT TYPE=\"HIDDEN\" NAME=\"host_0\" VALUE=\"a&quot;b&lt;c&gt;&amp;d\">\n"
               "<INPUT TYPE=\"HIDDEN\" NAME=\"_host_0\" VALUE=\"1\">\n"
               "<INPUT TYPE=\"HIDDEN\" NAME=\"_hosttype_0\" VALUE=\"3\">\n");
}

// The texts contain characters that have a meaning in a query string (&, =, %, #, +, ?) as well as
// bytes outside ASCII. Both encode flags must bring them back unchanged, since a loader cannot
// tell which flag wrote the request.
TEST(StringFilterTest, EveryTextSurvivesEncodeAndLoad) {
  const char* texts[] = {"a&b=c", "100%", "x#y", "a+b c", "?q=1&r=2", "\xe9t\xe9", "'\"<>", "/a/b.html;x"};
  for (int flag : {0, 1}) {
    StringFilter f("ref", flag);
    int mode = 0;
    // The increment follows the comma operator, so both arguments see the same value of mode. The
    // eight texts run through modes 0 to 3 twice, with modes 1 and 3 as excludes.
    for (const char* t : texts) f.Add(t, mode % 2, mode % 4), ++mode;
    std::string query = Encoded(f);
    CZarnCGI request(query.c_str());
    StringFilter back("ref", flag);
    back.CGILoadElements(request);
    // This has to be an ASSERT: with fewer elements loaded, the loop below would index past the
    // end of back.elements.
    ASSERT_EQ(back.count, f.count) << query;
    for (int i = 0; i < f.count; ++i) {
      EXPECT_STREQ(back.elements[i].text, f.elements[i].text) << query;
      EXPECT_EQ(back.elements[i].exclude, f.elements[i].exclude);
      EXPECT_EQ(back.elements[i].matchMode, f.elements[i].matchMode);
    }
  }
}

TEST(StringFilterTest, AppendsNeverOverrunTheBuffer) {
  // Many elements, as a long request could carry, into a small buffer
  // followed by a guard area.
  StringFilter f("host", 1);
  for (int i = 0; i < 500; ++i) f.Add(("element" + std::to_string(i)).c_str(), 0, 0);
  // The sizes run from 1, which has room for the terminator alone, to 5000, which is still too
  // small for all 500 elements. Every pass therefore reaches the point where an element no longer
  // fits.
  for (size_t size : {1u, 10u, 100u, 1000u, 5000u}) {
    // The 64 bytes past the stated size are filled with '#', and any change to them means a write
    // beyond the limit. Clearing the first byte makes the buffer an empty string to append to.
    std::vector<char> memory(size + 64, '#');
    memory[0] = 0;
    f.Encode(memory.data(), size);
    size_t length = std::strlen(memory.data());
    EXPECT_LT(length, size);
    for (size_t i = size; i < memory.size(); ++i) ASSERT_EQ(memory[i], '#') << size;
    // The text ends after a whole element.
    if (length > 0) {
      EXPECT_EQ(memory[length - 1], '&');
    }
    memory[0] = 0;
    // For the hidden fields only the length and the guard bytes are checked, not where the text
    // ends.
    f.EncodePost(memory.data(), size);
    EXPECT_LT(std::strlen(memory.data()), size);
    for (size_t i = size; i < memory.size(); ++i) ASSERT_EQ(memory[i], '#') << size;
  }
  // A buffer already full is left alone.
  char full[4] = {'a', 'b', 'c', 0};
  f.Encode(full, sizeof full);
  EXPECT_STREQ(full, "abc");
}

// One row of the page table. The query field is the breakdown query, which is separate from a
// query part written after the "?" inside page. The expand value has no field, as it plays no part
// in this table.
struct PageElem {
  const char* page;
  int exclude;
  int mode;
  const char* query;
  int forcebr;
};

// A pattern such as "/a.html?x=1" is split at the "?", and its two parts are tested against the
// page and the query separately. In mode 1 it accepts "/a.html2" with "?x=12", although the joined
// text "/a.html2?x=12" does not begin with the pattern.
TEST(PageFilterTest, Matching) {
  struct Case {
    std::vector<PageElem> elements;
    const char* page;
    const char* query;
    int passes;
  } cases[] = {
      {{{"/a.html?x=1", 0, 0, "", 0}}, "/a.html", "?x=1", 1},
      {{{"/a.html?x=1", 0, 0, "", 0}}, "/a.html", "?x=2", 0},
      {{{"/a.html?x=1", 0, 0, "", 0}}, "/a.html", "", 0},
      {{{"/a.html?x=1", 0, 0, "", 0}}, "/b.html", "?x=1", 0},
      {{{"/a.html?x=1", 0, 1, "", 0}}, "/a.html2", "?x=12", 1},
      {{{"/a.html?x=1", 0, 1, "", 0}}, "/a.html2", "?y", 0},
      // An exclude element's query part is not inverted.
      {{{"/a.html?x=1", 1, 0, "", 0}}, "/b.html", "?x=1", 1},
      {{{"/a.html?x=1", 1, 0, "", 0}}, "/b.html", "?y", 0},
      {{{"/a.html?x=1", 1, 0, "", 0}}, "/a.html", "?x=1", 0},
      // A breakdown query must be equal; forcebr asks the same of an empty one.
      {{{"/a.html", 0, 0, "?id=3", 0}}, "/a.html", "?id=3", 1},
      {{{"/a.html", 0, 0, "?id=3", 0}}, "/a.html", "?id=33", 0},
      {{{"/a.html", 0, 0, "", 1}}, "/a.html", "", 1},
      {{{"/a.html", 0, 0, "", 1}}, "/a.html", "?x", 0},
      {{{"/a.html", 0, 0, "", 0}}, "/a.html", "?x", 1},
      // An element from a breakdown query alone: empty page pattern.
      {{{"", 0, 0, "?q", 0}}, "", "?q", 1},
      {{{"", 0, 0, "?q", 0}}, "/x", "?q", 0},
      {{{"", 0, 3, "?q", 0}}, "/x", "?q", 1},
      {{{"", 0, 1, "?q", 0}}, "/x", "?r", 0},
      // Modes combine by AND, elements of a mode fold as for text elements.
      {{{"/a", 0, 1, "", 0}, {".gif", 1, 2, "", 0}}, "/a/b.gif", "", 0},
      {{{"/a", 0, 1, "", 0}, {".gif", 1, 2, "", 0}}, "/a/b.html", "", 1},
      {{{"/a", 0, 0, "", 0}, {"/b", 0, 0, "", 0}}, "/b", "", 1},
  };
  for (const Case& c : cases) {
    PageFilter f("page");
    // The literal 0 is expand, which Add takes between the mode and the breakdown query.
    for (const PageElem& e : c.elements) f.Add(e.page, e.exclude, e.mode, 0, e.query, e.forcebr);
    EXPECT_EQ(f.bMatches(c.page, c.query), c.passes)
        << c.elements[0].page << " " << c.elements[0].query << " vs " << c.page << " " << c.query;
  }
  PageFilter empty("page");
  EXPECT_EQ(empty.bMatches("", ""), 1);
}

// A breakdown query alone is enough to make an element, so index 0 loads with an empty page
// instead of ending the list. When written back, the breakdown query has every byte percent coded,
// and it, the expand value and the forcebr value are left out when empty or 0; page, exclude and
// mode are always present.
TEST(PageFilterTest, LoadEncodeAndRoundTrip) {
  CZarnCGI request("pagebr_0=%3Fq%3D1&page_1=%2Fa.html&_page_1=1&_pagetype_1=3&_expandpage_1=1&_forcebrpage_1=1");
  PageFilter f("page");
  f.CGILoadElements(request);
  ASSERT_EQ(f.count, 2);
  EXPECT_STREQ(f.elements[0].page, "");
  EXPECT_STREQ(f.elements[0].query, "?q=1");
  EXPECT_STREQ(f.elements[1].page, "/a.html");
  EXPECT_EQ(f.elements[1].exclude, 1);
  EXPECT_EQ(f.elements[1].matchMode, 3);
  EXPECT_EQ(f.elements[1].expand, 1);
  EXPECT_EQ(f.elements[1].forcebr, 1);

  char buffer[5000] = "";
  f.Encode(buffer, sizeof buffer);
  EXPECT_STREQ(buffer,
               "pagebr_0=%3F%71%3D%31&page_0=&_page_0=0&_pagetype_0=0&"
               "page_1=%2Fa.html&_page_1=1&_pagetype_1=3&_expandpage_1=1&_forcebrpage_1=1&");

  PageFilter tricky("page");
  tricky.Add("/cgi-bin/a b&c=d%#.cgi?x=1&y=2", 0, 1, 0, "?z=&#%", 0);
  // Both texts are cut to 300 characters. The query then grows to 900 when each byte becomes three
  // characters, which still fits the 5000 byte buffer, so the count of 2 after loading shows that
  // the long element was written too.
  tricky.Add(std::string(400, 'p').c_str(), 0, 0, 0, std::string(400, 'q').c_str(), 0);
  EXPECT_EQ(std::strlen(tricky.elements[1].page), 300u);
  EXPECT_EQ(std::strlen(tricky.elements[1].query), 300u);
  buffer[0] = 0;
  tricky.Encode(buffer, sizeof buffer);
  CZarnCGI back(buffer);
  PageFilter loaded("page");
  loaded.CGILoadElements(back);
  ASSERT_EQ(loaded.count, 2);
  EXPECT_STREQ(loaded.elements[0].page, tricky.elements[0].page);
  EXPECT_STREQ(loaded.elements[0].query, tricky.elements[0].query);
  EXPECT_EQ(loaded.elements[0].matchMode, 1);

  char post[5000] = "";
  PageFilter one("file");
  // The values 2 and 3 for expand and forcebr show that these numbers travel as given and are not
  // reduced to 0 or 1.
  one.Add("/a\"b", 0, 0, 2, "?x<y", 3);
  one.EncodePost(post, sizeof post);
  EXPECT_STREQ(post,
               "<INPUT TYPE=\"HIDDEN\" NAME=\"filebr_0\" VALUE=\"?x&lt;y\">\n"
               "<INPUT TYPE=\"HIDDEN\" NAME=\"file_0\" VALUE=\"/a&quot;b\">\n"
               "<INPUT TYPE=\"HIDDEN\" NAME=\"_file_0\" VALUE=\"0\">\n"
               "<INPUT TYPE=\"HIDDEN\" NAME=\"_filetype_0\" VALUE=\"0\">\n"
               "<INPUT TYPE=\"HIDDEN\" NAME=\"_expandfile_0\" VALUE=\"2\">\n"
               "<INPUT TYPE=\"HIDDEN\" NAME=\"_forcebrfile_0\" VALUE=\"3\">\n");
  EXPECT_EQ(one.bExcludeColumn(), 0);  // expanded
  // Like the element above, this one is a single exact include with a breakdown query and a
  // nonzero forcebr. Its expand value is 0, and so the column can go.
  PageFilter pinned("file");
  pinned.Add("/a", 0, 0, 0, "?ignored", 1);
  EXPECT_EQ(pinned.bExcludeColumn(), 1);
  PageFilter copy("file");
  copy.Clone(one);
  ASSERT_EQ(copy.count, 1);
  EXPECT_EQ(copy.elements[0].forcebr, 3);
  EXPECT_STREQ(copy.elements[0].query, "?x<y");
  copy.Delete(0);
  EXPECT_EQ(copy.count, 0);
}

// A value that is not a number loads as 0 and still takes up its index, so "abc" does not end the
// list. The missing dow_3 does, which is why 1 from dow_4 does not match.
TEST(NumericFilterTest, LoadMatchEncode) {
  NumericFilter f("dow");
  EXPECT_EQ(f.bMatches(3), 1);
  CZarnCGI request("dow_0=abc&dow_1=7&dow_2=-5&dow_4=1");
  f.CGILoadElements(request);
  ASSERT_EQ(f.count, 3);
  EXPECT_EQ(f.values[0], 0);
  EXPECT_EQ(f.values[1], 7);
  EXPECT_EQ(f.values[2], -5);
  EXPECT_EQ(f.bMatches(7), 1);
  EXPECT_EQ(f.bMatches(1), 0);
  EXPECT_EQ(f.bExcludeColumn(), 0);
  char buffer[200] = "x=1&";
  f.Encode(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "x=1&dow_0=0&dow_1=7&dow_2=-5&");
  char post[1000] = "";
  // The first call leaves 7 and -5, so index 1 in the second call removes -5. The remaining 7 is
  // then written as dow_0: indexes come from the current position, not from the request.
  f.Delete(0);
  f.Delete(1);
  f.EncodePost(post, sizeof post);
  EXPECT_STREQ(post, "<INPUT TYPE=\"HIDDEN\" NAME=\"dow_0\" VALUE=\"7\">\n");
  EXPECT_EQ(f.bExcludeColumn(), 1);
  NumericFilter copy("hour");
  copy.Clone(f);
  ASSERT_EQ(copy.count, 1);
  EXPECT_EQ(copy.values[0], 7);
  // A number too large for long is held at LONG_MAX instead of wrapping round.
  CZarnCGI huge("dow_0=99999999999999999999999");
  f.CGILoadElements(huge);
  EXPECT_EQ(f.values[0], LONG_MAX);
}

// Relative periods depend on the current day, so these tests fix both the time zone and the clock.
class DateFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // A changed TZ is sure to reach the C library's local time functions only after tzset, so the
    // order of these two calls matters.
    tzset();
  }
  // Resets the clock after each test, so that a day chosen in one does not carry over into the
  // next.
  void TearDown() override { SetClockForTesting(0); }
  // Noon UTC of the given day.
  static void SetToday(int d, int m, int y) {
    // Subtracting the day number of 1 January 1970 gives days since the Unix epoch. For 1 January
    // 2000 that is 2451545 - 2440588 = 10957 days, or 946684800 seconds, plus 43200 to reach noon.
    // The LL suffix keeps the product from overflowing where long has 32 bits.
    long jd = lConvertToJulianDate(d, m, y);
    SetClockForTesting((jd - 2440588) * 86400LL + 12 * 3600);
  }
};

// An end of 0 stands for a single day, so the end is set to the start, and a reversed pair is
// swapped. Both ends belong to the range, and a value passes if it lies in any one of the ranges.
TEST_F(DateFilterTest, AddKeepsRangesOrdered) {
  DateFilter f("startdate", "enddate", "specialdate");
  EXPECT_EQ(f.bInRange(12345), 1);
  f.Add(2451545, 0, 0);
  f.Add(20, 10, 0);
  EXPECT_EQ(f.ranges[0].start, 2451545);
  EXPECT_EQ(f.ranges[0].end, 2451545);
  EXPECT_EQ(f.ranges[1].start, 10);
  EXPECT_EQ(f.ranges[1].end, 20);
  for (long v : {10L, 15L, 20L, 2451545L}) EXPECT_EQ(f.bInRange(v), 1) << v;
  for (long v : {9L, 21L, 2451544L, 2451546L}) EXPECT_EQ(f.bInRange(v), 0) << v;
}

// Code 1 is yesterday, 2 today, 3 the week before and 4 the current week, with weeks running from
// Sunday to Saturday. On Sunday 2 January code 4 starts that same day and reaches six days ahead,
// while code 3 covers the week that ended on Saturday. The last row crosses a leap day.
TEST_F(DateFilterTest, RelativePeriodsComeFromTodaysDate) {
  long sat = lConvertToJulianDate(1, 1, 2000);  // a Saturday
  struct Case {
    int d, m, y;
    int code;
    long start, end;
  } cases[] = {
      {1, 1, 2000, 1, sat - 1, sat - 1},
      {1, 1, 2000, 2, sat, sat},
      {1, 1, 2000, 4, sat - 6, sat},
      {1, 1, 2000, 3, sat - 13, sat - 7},
      {2, 1, 2000, 4, sat + 1, sat + 7},  // a Sunday
      {2, 1, 2000, 3, sat - 6, sat},
      {1, 3, 2000, 1, lConvertToJulianDate(29, 2, 2000), lConvertToJulianDate(29, 2, 2000)},
  };
  for (const Case& c : cases) {
    // The day must be set before the request is loaded, because loading is what turns the code
    // into start and end dates.
    SetToday(c.d, c.m, c.y);
    std::string q = "specialdate_0=" + std::to_string(c.code);
    CZarnCGI request(q.c_str());
    DateFilter f("startdate", "enddate", "specialdate");
    f.CGILoadElements(request);
    ASSERT_EQ(f.count, 1) << q;
    EXPECT_EQ(f.ranges[0].start, c.start) << q << " on " << c.d << "." << c.m;
    EXPECT_EQ(f.ranges[0].end, c.end) << q << " on " << c.d << "." << c.m;
    EXPECT_EQ(f.ranges[0].code, c.code);
    char buffer[200] = "";
    f.Encode(buffer, sizeof buffer);
    // The code is written instead of the dates worked out from it, so a request built from this
    // text is resolved again on the day it is loaded.
    EXPECT_EQ(std::string(buffer), q + "&");
    char post[200] = "";
    f.EncodePost(post, sizeof post);
    EXPECT_EQ(std::string(post),
              "<INPUT TYPE=\"HIDDEN\" NAME=\"specialdate_0\" VALUE=\"" + std::to_string(c.code) + "\">\n");
  }
}

TEST_F(DateFilterTest, CustomRangesAndFixedRanges) {
  SetToday(15, 6, 2001);
  // Code -1 takes the range from separate date fields. The year comes in two parts, 20 and 1
  // giving 2001, and 30 February rolls over to 2 March because that month has 28 days. The result
  // is stored with code 0 and so written back as plain dates, while the element at index 1 keeps
  // its code.
  CZarnCGI custom(
      "specialdate_0=-1&_startmonth=2&_startday=30&_startyear1=20&_startyear2=1&"
      "_endmonth=3&_endday=31&_endyear1=20&_endyear2=1&specialdate_1=2");
  DateFilter f("startdate", "enddate", "specialdate");
  f.CGILoadElements(custom);
  ASSERT_EQ(f.count, 2);
  EXPECT_EQ(f.ranges[0].start, lConvertToJulianDate(2, 3, 2001));
  EXPECT_EQ(f.ranges[0].end, lConvertToJulianDate(31, 3, 2001));
  EXPECT_EQ(f.ranges[0].code, 0);
  EXPECT_EQ(f.ranges[1].start, lConvertToJulianDate(15, 6, 2001));
  EXPECT_EQ(f.ranges[1].code, 2);
  char buffer[300] = "";
  f.Encode(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), "startdate_0=" + std::to_string(lConvertToJulianDate(2, 3, 2001)) +
                                     "&enddate_0=" + std::to_string(lConvertToJulianDate(31, 3, 2001)) +
                                     "&specialdate_1=2&");

  // All rows load into the same filter, relying on each load to replace the last. A start of 0 is
  // valid as long as an end is given, but 0 for both ends the list, so startdate_1 is not read in
  // that row.
  struct Case {
    const char* query;
    std::vector<std::pair<long, long>> ranges;
  } cases[] = {
      {"startdate_0=2451545", {{2451545, 2451545}}},
      {"startdate_0=0&enddate_0=2451545", {{0, 2451545}}},
      {"startdate_0=0&enddate_0=0&startdate_1=5", {}},
      {"startdate_0=9&enddate_0=3&startdate_1=4&enddate_1=4", {{3, 9}, {4, 4}}},
      // A code that names no period is dropped; the next index still loads.
      {"specialdate_0=7&startdate_1=5", {{5, 5}}},
      {"specialdate_0=7&specialdate_1=99", {}},
      // Absurd custom dates stay within the arithmetic.
      {"specialdate_0=-1&_startyear1=99999999999999999999&_startyear2=-99999999999&_startday=2147483647", {}},
  };
  for (const Case& c : cases) {
    CZarnCGI request(c.query);
    f.CGILoadElements(request);
    // The row with absurd dates is picked out by its parameter name. Only the number of elements
    // is checked for it, so its empty range list is not an expected result.
    if (std::string(c.query).find("_startyear1") != std::string::npos) {
      EXPECT_EQ(f.count, 1);
      continue;
    }
    ASSERT_EQ(f.count, static_cast<int>(c.ranges.size())) << c.query;
    for (size_t i = 0; i < c.ranges.size(); ++i) {
      EXPECT_EQ(f.ranges[i].start, c.ranges[i].first) << c.query;
      EXPECT_EQ(f.ranges[i].end, c.ranges[i].second) << c.query;
    }
  }

  // Without a relative name, codes are not read at all.
  DateFilter times("starttime", "endtime", "");
  CZarnCGI t("_specialdate_0=3&starttime_0=3600&endtime_0=7199");
  times.CGILoadElements(t);
  ASSERT_EQ(times.count, 1);
  EXPECT_EQ(times.ranges[0].end, 7199);
  times.Add(10, 20, 4);  // a code without a relative name travels as numbers
  char post[1000] = "";
  times.EncodePost(post, sizeof post);
  EXPECT_STREQ(post,
               "<INPUT TYPE=\"HIDDEN\" NAME=\"starttime_0\" VALUE=\"3600\">\n"
               "<INPUT TYPE=\"HIDDEN\" NAME=\"endtime_0\" VALUE=\"7199\">\n"
               "<INPUT TYPE=\"HIDDEN\" NAME=\"starttime_1\" VALUE=\"10\">\n"
               "<INPUT TYPE=\"HIDDEN\" NAME=\"endtime_1\" VALUE=\"20\">\n");
}

// A single range allows the column to go only if it covers one actual day: 0 to 0 does not count,
// and neither does a list of two ranges. Clone carries the codes along with the dates.
TEST_F(DateFilterTest, ExcludeColumnAndCloning) {
  DateFilter f("startdate", "enddate", "specialdate");
  f.Add(0, 0, 0);
  EXPECT_EQ(f.bExcludeColumn(), 0);
  f.Clear();
  f.Add(2451545, 2451545, 2);
  EXPECT_EQ(f.bExcludeColumn(), 1);
  f.Add(5, 9, 0);
  EXPECT_EQ(f.bExcludeColumn(), 0);
  DateFilter copy("a", "b", "c");
  copy.Clone(f);
  ASSERT_EQ(copy.count, 2);
  EXPECT_EQ(copy.ranges[0].code, 2);
  EXPECT_EQ(copy.ranges[1].end, 9);
  copy.Delete(0);
  ASSERT_EQ(copy.count, 1);
  EXPECT_EQ(copy.ranges[0].start, 5);
}

}  // namespace
