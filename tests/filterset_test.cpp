// The filter set every kind's report filter is made of, tested on a set of
// the test's own: one element of each type, loaded from a request, cloned,
// cleared, and written back as URL parameters and hidden fields in an order
// the caller chooses, which must load back into the same elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cgi/cgi.h"
#include "traffic/filterset.h"

namespace {

// A filter of the test's own kind: a host text, a page, a status number
// and a date range, in that order.
struct TestFilter {
  FilterSet set;
  StringFilter* host = set.AddString("host", 0);
  PageFilter* page = set.AddPage("page");
  NumericFilter* status = set.AddNumeric("status");
  DateFilter* dates = set.AddDate("start", "end", "");

  std::string Encoded(const void* const* order, int n) const {
    char work[FilterSet::kWorkSize] = "";
    EncodeElements(work, set, order, n);
    char out[FilterSet::kWorkSize + 2] = "";
    FinishEncode(work, out, sizeof out);
    return out;
  }
  std::string Posted(const void* const* order, int n) const {
    char work[FilterSet::kWorkSize] = "";
    EncodePostElements(work, set, order, n);
    char out[FilterSet::kWorkSize] = "";
    FinishEncodePost(work, out, sizeof out);
    return out;
  }
  std::string EncodedAll() const {
    const void* order[] = {host, page, status, dates};
    return Encoded(order, 4);
  }
};

const char kRequest[] =
    "host_0=a%26b&_host_0=1&_hosttype_0=3&host_1=c&page_0=%2Findex.html&status_0=404&status_1=500"
    "&start_0=2460000&end_0=2460006";

TEST(FilterSet, LoadsEachElementFromItsOwnParameters) {
  TestFilter f;
  CZarnCGI request(kRequest);
  f.set.LoadAll(request);
  EXPECT_EQ(f.set.Count(), 4);
  ASSERT_EQ(f.host->count, 2);
  EXPECT_STREQ(f.host->elements[0].text, "a&b");
  EXPECT_EQ(f.host->elements[0].exclude, 1);
  EXPECT_EQ(f.host->elements[0].matchMode, 3);
  EXPECT_STREQ(f.host->elements[1].text, "c");
  EXPECT_EQ(f.host->elements[1].exclude, 0);
  ASSERT_EQ(f.page->count, 1);
  EXPECT_STREQ(f.page->elements[0].page, "/index.html");
  ASSERT_EQ(f.status->count, 2);
  EXPECT_EQ(f.status->values[0], 404);
  EXPECT_EQ(f.status->values[1], 500);
  ASSERT_EQ(f.dates->count, 1);
  EXPECT_EQ(f.dates->ranges[0].start, 2460000);
  EXPECT_EQ(f.dates->ranges[0].end, 2460006);
}

TEST(FilterSet, CloneCopiesEveryElementAndClearEmptiesThem) {
  TestFilter from;
  CZarnCGI request(kRequest);
  from.set.LoadAll(request);
  TestFilter to;
  to.status->Add(1);
  to.set.CloneAll(from.set);
  EXPECT_EQ(to.EncodedAll(), from.EncodedAll());
  EXPECT_EQ(to.status->count, 2);
  EXPECT_EQ(to.status->values[0], 404);

  to.set.ClearAll();
  EXPECT_EQ(to.EncodedAll(), "");
  for (int i = 0; i < to.set.Count(); ++i) EXPECT_EQ(to.set.At(i).iCount(), 0) << i;
  // The source keeps its elements.
  EXPECT_EQ(from.host->count, 2);
}

TEST(FilterSet, FindsOnlyItsOwnElements) {
  TestFilter f;
  ASSERT_NE(f.set.Find(f.status), nullptr);
  EXPECT_EQ(f.set.Find(f.status)->type, FilterElementRef::kNumeric);
  EXPECT_EQ(f.set.Find(f.dates)->type, FilterElementRef::kDate);
  TestFilter other;
  EXPECT_EQ(f.set.Find(other.status), nullptr);
}

TEST(FilterSet, EncodesInTheCallersOrderAndLoadsBack) {
  TestFilter f;
  f.host->Add("x y", 0, 0);
  f.status->Add(404);
  const void* statusFirst[] = {f.status, f.host};
  EXPECT_EQ(f.Encoded(statusFirst, 2), "&status_0=404&host_0=x+y&_host_0=0&_hosttype_0=0");
  // Elements left out of the order are not written; an empty set writes
  // nothing at all.
  const void* statusOnly[] = {f.status};
  EXPECT_EQ(f.Encoded(statusOnly, 1), "&status_0=404");
  TestFilter empty;
  EXPECT_EQ(empty.EncodedAll(), "");
  EXPECT_EQ(empty.Posted(statusFirst, 0), "");

  CZarnCGI request(kRequest);
  TestFilter loaded;
  loaded.set.LoadAll(request);
  std::string text = loaded.EncodedAll();
  ASSERT_EQ(text[0], '&');
  CZarnCGI again(text.c_str() + 1);
  TestFilter back;
  back.set.LoadAll(again);
  EXPECT_EQ(back.EncodedAll(), text);
  EXPECT_STREQ(back.host->elements[0].text, "a&b");
}

TEST(FilterSet, PostsHiddenFieldsOfTheChosenElements) {
  TestFilter f;
  f.status->Add(404);
  f.host->Add("a\"b", 1, 3);
  const void* order[] = {f.status, f.host};
  std::string posted = f.Posted(order, 2);
  EXPECT_NE(posted.find("NAME=\"status_0\" VALUE=\"404\""), std::string::npos) << posted;
  EXPECT_LT(posted.find("status_0"), posted.find("host_0")) << posted;
  // A quote in a value cannot end the field's markup.
  EXPECT_EQ(posted.find("a\"b"), std::string::npos) << posted;
}

// The numbers a filter keeps beside its elements: 0 is not written, any
// other value whole or, when the working text is full, not at all.
TEST(FilterSet, NumbersBesideTheElementsAreWrittenWholeOrNotAtAll) {
  struct Case {
    size_t used;  // characters already in the working text
    long value;
    const char* url;   // what the URL form appends
    const char* post;  // what the hidden field form appends
  } cases[] = {
      {0, 0, "", ""},
      {0, 12, "session=12&", "<INPUT TYPE=\"HIDDEN\" NAME=\"session\" VALUE=\"12\">\n"},
      {0, -3, "session=-3&", "<INPUT TYPE=\"HIDDEN\" NAME=\"session\" VALUE=\"-3\">\n"},
      {FilterSet::kWorkSize - 12, 12, "session=12&", ""},
      {FilterSet::kWorkSize - 11, 12, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    SCOPED_TRACE(c.used);
    std::string url(FilterSet::kWorkSize, '\0'), post(FilterSet::kWorkSize, '\0');
    std::fill_n(url.begin(), c.used, 'x');
    std::fill_n(post.begin(), c.used, 'x');
    EncodeNumber(url.data(), "session", c.value);
    EncodePostNumber(post.data(), "session", c.value);
    EXPECT_EQ(std::string(url.c_str() + c.used), c.url);
    EXPECT_EQ(std::string(post.c_str() + c.used), c.post);
  }
  CZarnCGI request("session=42x&aborted=&visit=-7");
  EXPECT_EQ(RequestNumber(request, "session"), 42);
  EXPECT_EQ(RequestNumber(request, "aborted"), 0);
  EXPECT_EQ(RequestNumber(request, "visit"), -7);
  EXPECT_EQ(RequestNumber(request, "absent"), 0);
}

}  // namespace
