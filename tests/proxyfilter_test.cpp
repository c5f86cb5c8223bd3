// The proxy filter: loading from a request, the tests of sessions, views and
// errors, the id tables it asks for, and its travel in links and forms.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "cgi/cgi.h"
#include "proxy/proxyfilter.h"

namespace {

// The request is written without a leading "?" or "&". The reader is destroyed on return while the
// tests go on using the filter, so the filter must not depend on the reader's memory.
std::unique_ptr<ProxyFilter> Load(const std::string& request) {
  auto f = std::make_unique<ProxyFilter>();
  CZarnCGI cgi(request.c_str());
  f->CGILoadFilters(cgi);
  return f;
}

// The buffer is filled with 0x7f, not zeros, so the text ends only where Encode puts its own null.
// Returning through c_str() cuts the string there; a missing null would show up as trailing 0x7f
// bytes.
std::string Encoded(const ProxyFilter& f, size_t size = 16000) {
  std::string out(size, '\x7f');
  f.Encode(out.data(), size);
  return out.c_str();
}

// Does the same as Encoded for the form fields.
std::string Posted(const ProxyFilter& f, size_t size = 16000) {
  std::string out(size, '\x7f');
  f.EncodePost(out.data(), size);
  return out.c_str();
}

// Session 4, entered at /in and left at /out, first viewed at 09:00 (9 * 3600 seconds). Fields
// left at zero read as empty texts or 0.
DBProxySession Session() {
  DBProxySession s;
  std::memset(static_cast<void*>(&s), 0, sizeof s);
  s.SessionID = 4;
  s.Views = 2;
  s.FirstViewDate = 2451545;
  s.FirstViewTime = 9 * 3600;
  s.FirstViewDOW = 7;
  s.Duration = 3;
  std::strcpy(s.Host, "foo");
  std::strcpy(s.User, "alice");
  std::strcpy(s.EntryPage, "/in");
  std::strcpy(s.ExitPage, "/out");
  return s;
}

// Carries the same session id as the session record, so the two can be passed together to
// bMatchView. Time 1800 is 00:30, in the first hour of the day.
DBProxyView View() {
  DBProxyView v;
  std::memset(static_cast<void*>(&v), 0, sizeof v);
  v.SessionID = 4;
  v.Date = 2451545;
  v.Time = 1800;
  v.DayOfWeek = 7;
  v._SiteCategory = 2;
  std::strcpy(v.Page, "/a.html");
  std::strcpy(v.Site, "www.example.org");
  std::strcpy(v.Domain, "org");
  std::strcpy(v.Keywords, "foo");
  return v;
}

// Has a host, a page and search words but no domain, site or user, which decides several rows of
// the case table below.
DBProxyError Error() {
  DBProxyError e;
  std::memset(static_cast<void*>(&e), 0, sizeof e);
  e.Status = 404;
  e.Date = 2451545;
  e.Time = 100;
  e.DayOfWeek = 7;
  std::strcpy(e.Host, "foo");
  std::strcpy(e.Page, "/missing");
  std::strcpy(e.Keywords, "Foo Bar");
  return e;
}

TEST(ProxyFilter, AnEmptyFilterPassesEverythingAndEncodesToNothing) {
  ProxyFilter f;
  DBProxySession s = Session();
  DBProxyView v = View();
  DBProxyError e = Error();
  EXPECT_TRUE(f.bMatchSession(&s));
  EXPECT_TRUE(f.bMatchView(&v, &s));
  EXPECT_TRUE(f.bMatchError(&e));
  EXPECT_EQ(Encoded(f), "");
  EXPECT_EQ(Posted(f), "");
  ProxyIDMask m;
  // Switching everything on first proves that bGetIDMask clears the mask itself and does not only
  // add to it.
  m.AllOn();
  EXPECT_EQ(f.bGetIDMask(&m), 0);
  EXPECT_EQ(m.Host + m.Page + m.Keywords + m.Site, 0);
  EXPECT_FALSE(f.bNeedsViews());
}

TEST(ProxyFilter, ASessionIdRestrictsViewsOnlyAndTravelsInLinksNotForms) {
  auto f = Load("session=5");
  EXPECT_EQ(f->loaded, 1);
  EXPECT_EQ(Encoded(*f), "&session=5");
  EXPECT_EQ(Posted(*f), "");
  DBProxySession s = Session();
  DBProxyView v = View();
  // The session record has id 4, not 5, and still passes: the id is compared with views alone.
  EXPECT_TRUE(f->bMatchSession(&s));
  EXPECT_FALSE(f->bMatchView(&v, &s));
  v.SessionID = 5;
  EXPECT_TRUE(f->bMatchView(&v, &s));
  // Text that is not a number loads as 0.
  EXPECT_EQ(Load("session=x")->session, 0);
}

TEST(ProxyFilter, HostPatternEncodesInItsParameters) {
  // One text element travels as three parameters: the text, the exclude flag and the match mode,
  // here 3 for containing. The shared index 0 ties them together.
  auto f = Load("host_0=abc&_host_0=0&_hosttype_0=3");
  EXPECT_EQ(Encoded(*f), "&host_0=abc&_host_0=0&_hosttype_0=3");
  // Back through the request reader to the same filter.
  EXPECT_EQ(Encoded(*Load(Encoded(*f).substr(1))), Encoded(*f));
}

TEST(ProxyFilter, SearchWordsIgnoreCaseOtherTextsDoNot) {
  DBProxySession s = Session();
  DBProxyView v = View();
  DBProxyError e = Error();
  auto key = Load("key_0=Foo&_key_0=0&_keytype_0=0");
  EXPECT_TRUE(key->bMatchView(&v, &s));
  // Replaces "Foo Bar", since mode 0 compares the whole text and "Foo" would not equal it.
  std::strcpy(e.Keywords, "foo");
  EXPECT_TRUE(key->bMatchError(&e));
  EXPECT_TRUE(key->bMatchSession(&s)) << "search words are not a session's";
  auto host = Load("host_0=Foo&_host_0=0&_hosttype_0=0");
  EXPECT_FALSE(host->bMatchSession(&s));
  EXPECT_FALSE(host->bMatchView(&v, &s));
  EXPECT_FALSE(host->bMatchError(&e));
}

TEST(ProxyFilter, TheHourElementHoldsTheHourPlusOne) {
  // The value is the hour plus one, so 1 means hour 0. Time 1800 gives 1800 / 3600 = 0 and passes,
  // 3600 gives hour 1 and fails, and 86399 gives hour 23, which matches 24.
  auto f = Load("time_0=1");
  DBProxySession s = Session();
  DBProxyView v = View();
  EXPECT_TRUE(f->bMatchView(&v, &s));  // 00:30
  v.Time = 3600;
  EXPECT_FALSE(f->bMatchView(&v, &s));
  EXPECT_FALSE(f->bMatchSession(&s));  // first view at 09:00
  s.FirstViewTime = 0;
  EXPECT_TRUE(f->bMatchSession(&s));
  v.Time = 86399;
  EXPECT_TRUE(Load("time_0=24")->bMatchView(&v, &s));
}

TEST(ProxyFilter, EachRecordKindTestsOnlyItsOwnElements) {
  DBProxySession s = Session();
  DBProxyView v = View();
  DBProxyError e = Error();
  // The flags say whether each record passes. An element that a record kind does not test lets it
  // through: status 500 stops only the 404 error. A view is also tested on its session's fields,
  // so excluding entry page /in rejects both, and exit page /out is found although the view holds
  // none.
  struct Case {
    const char* request;
    bool session, view, error;
  } cases[] = {
      {"status_0=500", true, true, false},
      {"status_0=404", true, true, true},
      {"sitecat_0=1", true, false, true},
      {"sitecat_0=2", true, true, true},
      {"duration_0=9", false, false, true},
      {"user_0=bob&_user_0=0&_usertype_0=0", false, false, true},
      {"site_0=nothere&_site_0=0&_sitetype_0=3", true, false, false},
      {"dom_0=org&_dom_0=0&_domtype_0=0", true, true, false},
      {"page_0=/a.html&_page_0=0&_pagetype_0=0", true, true, false},
      {"entry_0=/in&_entry_0=1&_entrytype_0=0", false, false, true},
      {"exit_0=/out&_exit_0=0&_exittype_0=0", true, true, true},
      {"dow_0=1", false, false, false},
      {"depart_0=x&_depart_0=0&_departtype_0=3", false, false, true},
  };
  for (const Case& c : cases) {
    auto f = Load(c.request);
    EXPECT_EQ(f->bMatchSession(&s) != 0, c.session) << c.request;
    EXPECT_EQ(f->bMatchView(&v, &s) != 0, c.view) << c.request;
    EXPECT_EQ(f->bMatchError(&e) != 0, c.error) << c.request;
  }
}

TEST(ProxyFilter, TheIdMaskNamesWhatTheTextElementsNeed) {
  // The entry page needs two id tables, the page and its breakdown, and the site needs one. The
  // weekday is a plain number and needs none, which is why it returns 0 when loaded alone at the
  // end.
  auto f = Load("entry_0=/x&_entry_0=0&_entrytype_0=0&site_0=s&_site_0=0&_sitetype_0=0&dow_0=2");
  ProxyIDMask m;
  EXPECT_EQ(f->bGetIDMask(&m), 1);
  EXPECT_EQ(m.EntryPage, 1);
  EXPECT_EQ(m.EntryPageBreakdown, 1);
  EXPECT_EQ(m.Site, 1);
  EXPECT_EQ(m.Host + m.User + m.Page + m.ExitPage + m.Keywords + m.Domain, 0);
  EXPECT_TRUE(f->bNeedsViews());
  EXPECT_EQ(Load("dow_0=2")->bGetIDMask(&m), 0);
}

TEST(ProxyFilter, ClearCloneAndReloadLeaveNothingBehind) {
  auto f = Load("session=3&host_0=a&_host_0=1&_hosttype_0=3&dow_0=2&startdate_0=2451545&enddate_0=2451550");
  ProxyFilter copy;
  copy.Clone(f.get());
  // Clone copies the elements and the session id but not the loaded mark, although the source was
  // loaded from a request.
  EXPECT_EQ(copy.loaded, 0);
  EXPECT_EQ(Encoded(copy), Encoded(*f));
  EXPECT_EQ(Posted(copy), Posted(*f));
  CZarnCGI other("dow_0=5");
  // Loading into a filled filter replaces its contents: only the new weekday is left, with no
  // trace of session 3, the host or the dates.
  copy.CGILoadFilters(other);
  EXPECT_EQ(Encoded(copy), "&dow_0=5");
  copy.Clear();
  EXPECT_EQ(copy.loaded, 0);
  EXPECT_EQ(Encoded(copy), "");
}

TEST(ProxyFilter, HostileTextsComeBackUnchangedAndFormsStayInsideTheirFields) {
  // Each special character would change the meaning of a link if it were copied as is: "&" would
  // start a new parameter, "+" would become a space and "%41" would become "A".
  const std::string text = "a&b=c d+e%41\"<x>'";
  ProxyFilter f;
  f.user->Add(text.c_str(), 1, 2);
  f.page->Add("/p&q", 0, 0, 0, "?x=1&y", 1);
  std::string link = Encoded(f);
  auto back = Load(link.substr(1));
  ASSERT_EQ(back->user->count, 1);
  EXPECT_EQ(std::string(back->user->elements[0].text), text);
  EXPECT_EQ(back->user->elements[0].exclude, 1);
  EXPECT_EQ(back->user->elements[0].matchMode, 2);
  // Encoding the reloaded filter must give the same link, which also covers the page and its query
  // that are not compared one by one.
  EXPECT_EQ(Encoded(*back), link);
  std::string form = Posted(f);
  EXPECT_EQ(form.find("<x>"), std::string::npos);
  // A quote followed by "<" would mean that the text had closed the field's value and begun a tag.
  EXPECT_EQ(form.find("\"<"), std::string::npos);
}

TEST(ProxyFilter, SmallBuffersAreNeverOverrunAndCutAtABoundary) {
  ProxyFilter f;
  // One such pattern takes 37 characters in a link, for example
  // "&host_0=host0&_host_0=0&_hosttype_0=3", so forty of them overflow every size tried below.
  // Size 37 cannot hold even one with its null.
  for (int i = 0; i < 40; ++i) f.host->Add(("host" + std::to_string(i)).c_str(), 0, 3);
  f.session = 77;
  std::string whole = Encoded(f);
  for (size_t size : {1u, 2u, 10u, 37u, 200u}) {
    // The eight bytes past the given size are guards: they must still be 0x7f after the call.
    std::string buf(size + 8, '\x7f');
    f.Encode(buf.data(), size);
    std::string got = buf.c_str();
    EXPECT_LT(got.size(), size);
    EXPECT_EQ(buf.substr(size), std::string(8, '\x7f'));
    EXPECT_EQ(whole.compare(0, got.size(), got), 0) << size << " " << got << "\n" << whole.substr(0, 300);
    buf.assign(size + 8, '\x7f');
    f.EncodePost(buf.data(), size);
    got = buf.c_str();
    EXPECT_LT(got.size(), size);
    EXPECT_EQ(buf.substr(size), std::string(8, '\x7f'));
    // Form output may only be cut after a complete line, so what fits is either nothing or ends in
    // a newline.
    EXPECT_TRUE(got.empty() || got.back() == '\n');
  }
}

}  // namespace
