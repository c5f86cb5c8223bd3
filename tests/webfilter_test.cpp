// The web filter: loading from a request, the tests of each record kind,
// the id tables it asks for, and its travel in links and forms.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "cgi/cgi.h"
#include "web/db/webfilter.h"

namespace {

// Checks the web filter by turning request text into a WebFilter, trying it on sample records and
// writing it out again as a link or form. Load and Encoded are the two halves of the round trip:
// encoded text starts with '&', so tests drop that character with substr(1) before loading it
// again, and equal encoded texts stand for equal filters. Visit and View supply records that
// belong together.
std::unique_ptr<WebFilter> Load(const std::string& request) {
  auto f = std::make_unique<WebFilter>();
  CZarnCGI cgi(request.c_str());
  f->CGILoadFilters(cgi);
  return f;
}

std::string Encoded(const WebFilter& f) {
  char out[16000];
  f.Encode(out, sizeof out);
  return out;
}

// The zeroed record leaves unset texts empty and flags such as Spider at 0, so a test sees just
// the values below. The request cases depend on them: 13 * 3600 is 13:00:00, which time_0=14
// accepts and time_0=13 refuses.
DBWebVisit Visit() {
  DBWebVisit v;
  std::memset(static_cast<void*>(&v), 0, sizeof v);
  v.VisitID = 7;
  v.Views = 3;
  v.FirstViewDate = 2451545;
  v.FirstViewTime = 13 * 3600;
  v.FirstViewDOW = 7;
  v.Duration = 3;
  std::strcpy(v.Host, "gate7.example.net");
  std::strcpy(v.Keywords, "red shoes");
  return v;
}

// Shares VisitID 7 with Visit(), so visit=8 has something to turn away, and lies five seconds
// after the visit's start, in the same hour.
DBWebView View() {
  DBWebView w;
  std::memset(static_cast<void*>(&w), 0, sizeof w);
  w.VisitID = 7;
  w.Date = 2451545;
  w.Time = 13 * 3600 + 5;
  w.DayOfWeek = 7;
  std::strcpy(w.Page, "/a.html");
  return w;
}

TEST(WebFilter, AnEmptyFilterPassesEverythingButSpiders) {
  WebFilter f;
  DBWebVisit v = Visit();
  DBWebView w = View();
  DBWebError e{};
  DBWebAd a{};
  DBWebLink l{};
  EXPECT_TRUE(f.bMatchVisit(&v, nullptr));
  EXPECT_TRUE(f.bMatchView(&w, &v));
  EXPECT_TRUE(f.bMatchError(&e));
  EXPECT_TRUE(f.bMatchAd(&a));
  EXPECT_TRUE(f.bMatchLink(&l));
  v.Spider = 1;
  EXPECT_FALSE(f.bMatchVisit(&v, nullptr));
  // The view itself is unchanged; it is refused because the visit passed with it is a spider's.
  EXPECT_FALSE(f.bMatchView(&w, &v));
  f.spider = 1;
  EXPECT_TRUE(f.bMatchVisit(&v, nullptr));
  EXPECT_TRUE(f.bMatchView(&w, &v));
  WebIDMask m;
  EXPECT_FALSE(f.bGetIDMask(&m));
  EXPECT_FALSE(f.bHasViewLevelFilter());
  EXPECT_EQ(Encoded(f), "&spider=1");
  f.Clear();
  EXPECT_EQ(Encoded(f), "");
  EXPECT_EQ(f.loaded, 0);
}

TEST(WebFilter, ElementsTestTheirFields) {
  DBWebVisit v = Visit();
  DBWebView w = View();
  // Visits and views have separate expectations because page_0, visit and aborted refuse the view
  // here but let the visit pass.
  struct Case {
    const char* request;
    bool visit, view;
  } cases[] = {
      {"time_0=14", true, true},                       // 13:00:00 and 13:00:05
      {"time_0=13", false, false},
      {"duration_0=3", true, true},
      {"duration_0=4", false, false},
      {"dow_0=7", true, true},
      {"pageviews_0=3", true, true},
      {"pageviews_0=11", false, false},
      {"key_0=SHOES&_key_0=0&_keytype_0=3", true, true},  // search words in any case
      {"host_0=gate7&_host_0=0&_hosttype_0=1", true, true},
      {"host_0=gate7&_host_0=1&_hosttype_0=1", false, false},
      {"status_0=404", true, true},                    // not a test of visits or views
      {"page_0=/b.html&_page_0=0&_pagetype_0=0", true, false},  // views only
      {"visit=8", true, false},
      {"aborted=1", true, false},
      {"firstvisit=1", false, false},
      {"startdate_0=2451546&enddate_0=2451550", false, false},
  };
  // For host_0=gate7 with type 1, a match at the start, gate7.example.net passes while _host_0 is
  // 0 and fails when it is 1, which turns the test round.
  for (const Case& c : cases) {
    auto f = Load(c.request);
    WebIDMask m;
    f->bGetIDMask(&m);
    EXPECT_EQ(f->bMatchVisit(&v, nullptr) != 0, c.visit) << c.request;
    EXPECT_EQ(f->bMatchView(&w, &v) != 0, c.view) << c.request;
    EXPECT_EQ(f->loaded, 1);
  }
}

// A test on one record kind must leave the others passing: status 500 refuses the 404 error but
// not the ad, and banner2 refuses banner1.gif but not the error.
TEST(WebFilter, ErrorAdAndLinkTests) {
  DBWebError e{};
  e.Status = 404;
  std::strcpy(e.Page, "/gone.html");
  DBWebAd a{};
  std::strcpy(a.Ad, "banner1.gif");
  DBWebLink l{};
  std::strcpy(l.Link, "http://away.example/");
  auto f = Load("status_0=500");
  EXPECT_FALSE(f->bMatchError(&e));
  EXPECT_TRUE(f->bMatchAd(&a));
  f = Load("ad_0=banner2&_ad_0=0&_adtype_0=1");
  EXPECT_FALSE(f->bMatchAd(&a));
  EXPECT_TRUE(f->bMatchError(&e));
  // page_0 applies to errors too, here as an exact match with /gone.html, while type 3 finds away
  // anywhere in the link.
  f = Load("link_0=away&_link_0=0&_linktype_0=3&page_0=/gone.html&_page_0=0&_pagetype_0=0");
  EXPECT_TRUE(f->bMatchLink(&l));
  EXPECT_TRUE(f->bMatchError(&e));
}

TEST(WebFilter, PathLengthAndStepsAreHeldToTheirSlots) {
  std::string big(500, 'x');
  // 99 is cut to 10, the number of slots; a negative or non-numeric length becomes 0.
  for (const char* n : {"99", "-3", "abc", "10"}) {
    auto f = Load(std::string("_pathlen=") + n + "&path1=/a&path10=" + big);
    int want = std::string(n) == "99" || std::string(n) == "10" ? 10 : 0;
    EXPECT_EQ(f->pathlen, want) << n;
    if (want) {
      EXPECT_STREQ(f->path[0], "/a");
      // path10 in the request lands in path[9], and its 500 characters are cut to 199 so that the
      // closing zero fits the 200-byte slot.
      EXPECT_EQ(std::strlen(f->path[9]), 199u);
      // Encoding again gives the same cut filter back.
      std::string e = Encoded(*f);
      auto g = Load(e.substr(1));
      EXPECT_EQ(Encoded(*g), e);
    }
  }
  auto f = Load("_pathlen=2&path1=/&path2=/a.html");
  WebIDMask m;
  // Steps are pages, so a path filter asks for both page tables although no page_0 is set.
  EXPECT_TRUE(f->bGetIDMask(&m));
  EXPECT_TRUE(m.Page);
  EXPECT_TRUE(m.PageBreakdown);
  // Queries without a path do not test the steps; the visit list does.
  DBWebVisit v = Visit();
  EXPECT_TRUE(f->bMatchVisit(&v, nullptr));
  // Entries not named here are zero-filled and read as empty steps. Changing the second step alone
  // is enough to refuse the visit.
  char path[10][200] = {"/", "/a.html"};
  EXPECT_TRUE(f->bMatchVisit(&v, path));
  std::strcpy(path[1], "/b.html");
  EXPECT_FALSE(f->bMatchVisit(&v, path));
}

// The texts hold characters that must be escaped in a query string: a raw + would come back as a
// space, %41 as A, and x&spider=1 would split off a second parameter.
TEST(WebFilter, EncodeGivesBackTheSameFilterWhateverTheTextsHold) {
  const char* hostile[] = {"a b", "x&spider=1", "50%+off=#top", "\"quoted\" <b>", "caf\xC3\xA9", "a+b", "%41"};
  for (const char* t : hostile) {
    WebFilter f;
    f.host->Add(t, 0, 3);
    f.refbr->Add(t, 1, 0);
    f.page->Add(t, 0, 0, 0, "?q=1&r=2", 0);
    f.pathlen = 1;
    // Steps count from 1 here but are stored from 0, so this fills path[0].
    f.SetPathStep(1, t);
    f.visit = 12;
    f.dow->Add(2);
    f.dates->Add(2451545, 2451550, 0);
    std::string e = Encoded(f);
    ASSERT_EQ(e[0], '&');
    auto g = Load(e.substr(1));
    // Would be 1 if the & inside x&spider=1 had gone out unescaped.
    EXPECT_EQ(g->spider, 0) << t;
    ASSERT_EQ(g->host->count, 1) << e;
    EXPECT_STREQ(g->host->elements[0].text, t);
    ASSERT_EQ(g->refbr->count, 1);
    EXPECT_STREQ(g->refbr->elements[0].text, t);
    ASSERT_EQ(g->page->count, 1);
    EXPECT_STREQ(g->page->elements[0].page, t);
    EXPECT_STREQ(g->page->elements[0].query, "?q=1&r=2");
    EXPECT_EQ(g->pathlen, 1);
    EXPECT_STREQ(g->path[0], t);
    EXPECT_EQ(g->visit, 12);
    EXPECT_EQ(Encoded(*g), e);
    WebFilter h;
    h.Clone(*g);
    EXPECT_EQ(Encoded(h), e);
  }
}

TEST(WebFilter, EncodeOfAHostElement) {
  // The + is decoded to a space on loading and written as + again.
  auto f = Load("host_0=a+b&_host_0=0&_hosttype_0=0");
  EXPECT_EQ(Encoded(*f), "&host_0=a+b&_host_0=0&_hosttype_0=0");
}

TEST(WebFilter, EncodeIsCutAtAParameterWhenTheBufferIsSmall) {
  WebFilter f;
  // Encoded like the host above, one element takes at least 37 characters (13 + 10 + 14), so 40 of
  // them cannot fit in 100 bytes.
  for (int i = 0; i < 40; ++i) f.host->Add(("host" + std::to_string(i)).c_str(), 0, 0);
  char small[100];
  f.Encode(small, sizeof small);
  std::string s = small;
  EXPECT_LT(s.size(), sizeof small);
  auto g = Load(s.substr(1));
  EXPECT_GT(g->host->count, 0);
  EXPECT_NE(s.back(), '&');
}

TEST(WebFilter, EncodePostLeavesOutThePathAndTheVisit) {
  // %22 is decoded to a quote on loading, and written raw it would end the VALUE attribute early.
  auto f = Load("visit=12&_pathlen=1&path1=/a&spider=1&host_0=%22x%22&_host_0=0&_hosttype_0=0");
  char out[5000];
  f->EncodePost(out, sizeof out);
  std::string s = out;
  EXPECT_EQ(s.find("visit"), std::string::npos);
  EXPECT_EQ(s.find("path"), std::string::npos);
  EXPECT_NE(s.find("<INPUT TYPE=\"HIDDEN\" NAME=\"spider\" VALUE=\"1\">\n"), std::string::npos);
  EXPECT_EQ(s.find("\"x\""), std::string::npos);  // the text's quotes are escaped
  EXPECT_NE(s.find("NAME=\"host_0\""), std::string::npos);
}

TEST(WebFilter, IdMaskFollowsTheActiveElements) {
  struct Case {
    const char* request;
    int WebIDMask::*on;
  } cases[] = {
      {"host_0=a", &WebIDMask::Host},         {"initref_0=a", &WebIDMask::InitialReferrer},
      {"initrefbr_0=a", &WebIDMask::InitialReferrerBreakdown},
      {"cookie_0=a", &WebIDMask::Cookie},     {"dir_0=a", &WebIDMask::Directory},
      {"user_0=a", &WebIDMask::User},         {"brow_0=a", &WebIDMask::Browser},
      {"browbr_0=a", &WebIDMask::BrowserBreakdown},
      {"plat_0=a", &WebIDMask::Platform},     {"entry_0=a", &WebIDMask::EntryPageBreakdown},
      {"exit_0=a", &WebIDMask::ExitPage},     {"depart_0=a", &WebIDMask::Department},
      {"page_0=a", &WebIDMask::Page},         {"dom_0=a", &WebIDMask::Domain},
      {"key_0=a", &WebIDMask::Keywords},      {"lkey_0=a", &WebIDMask::LocalKeywords},
      {"ref_0=a", &WebIDMask::Referrer},      {"refbr_0=a", &WebIDMask::ReferrerBreakdown},
      {"ad_0=a", &WebIDMask::Ad},             {"link_0=a", &WebIDMask::Link},
  };
  for (const Case& c : cases) {
    auto f = Load(c.request);
    WebIDMask m;
    // Starting with all switches on shows that bGetIDMask also clears the ones a filter does not
    // need.
    m.AllOn();
    EXPECT_TRUE(f->bGetIDMask(&m)) << c.request;
    EXPECT_EQ(m.*(c.on), 1) << c.request;
    int on = 0;
    for (int WebIDMask::*sw : {&WebIDMask::Host, &WebIDMask::User, &WebIDMask::Browser, &WebIDMask::Ad,
                               &WebIDMask::Link, &WebIDMask::Cookie})
      on += m.*sw;
    EXPECT_LE(on, 1) << c.request;
  }
  // These filters compare plain values in the records, so no id table is wanted and the answer is
  // false.
  auto f = Load("dow_0=1&time_0=2&status_0=404&startdate_0=1&enddate_0=2&spider=1");
  WebIDMask m;
  EXPECT_FALSE(f->bGetIDMask(&m));
}

}  // namespace
