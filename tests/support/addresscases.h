// Addresses that the proxy's reading of requested addresses and the web's
// reading of referrers take apart alike: the search words of the search
// engines both know, the site of an address (its registered domain, under
// a two-level country domain where there is one; an address or a bare host
// as it stands), and the site groups that name a site by its members.
#pragma once

namespace vtest {

struct AddressCase {
  const char* url;
  const char* answer;
};

// The search words of an address.
inline constexpr AddressCase kSearchEngineWords[] = {
    {"https://www.google.com/search?q=red+shoes&ie=UTF-8&oe=UTF-8", "red shoes"},
    {"https://www.google.com/search?q=blue+shoes&ie=UTF-8&oe=UTF-8", "blue shoes"},
    {"https://www.google.co.uk/url?sa=t&rct=j&q=&esrc=s&source=web&cd=1", ""},
    {"https://www.bing.com/search?q=red+boots&form=QBLH&sp=-1", "red boots"},
    {"https://search.yahoo.com/search?p=cheap+flights&fr=yfp-t&fp=1", "cheap flights"},
    {"https://duckduckgo.com/?q=privacy%20browser&t=h_&ia=web", "privacy browser"},
    {"http://search.aol.com/aol/search?s_it=topsearchbox&query=garden+tools", "garden tools"},
    {"http://www.excite.com/search.gw?search=travel+deals&lk=excite", "travel deals"},
    {"https://www.baidu.com/s?wd=maps&rsv_spt=1", ""},
    {"https://www.example.com/about.html", ""},
    // Parameter names are compared lower-cased.
    {"http://www.hotbot.com/?MT=Web+Servers&SM=MC", "Web Servers"},
};

// The site of an address.
inline constexpr AddressCase kSiteNames[] = {
    {"http://www.google.com/search?q=shoes", "google.com"},
    {"https://www.google.com/search?q=shoes", "google.com"},
    {"http://User:Secret@WWW.Shop.Example.COM:8080/path/page.html?x=1#top", "example.com"},
    {"http://user:secret@www.Shop.Example.com:8080/path/page.html?x=1#top", "example.com"},
    {"http://www.bbc.co.uk/news", "bbc.co.uk"},
    {"http://news.bbc.co.uk/sport", "bbc.co.uk"},
    {"http://www.asahi.co.jp/", "asahi.co.jp"},
    {"http://a.b.example.com", "example.com"},
    {"http://example.com?ref=1", "example.com"},
    {"https://example.org#frag", "example.org"},
    {"ftp://ftp.funet.fi/pub/", "funet.fi"},
    {"http://10.1.2.3/admin", "10.1.2.3"},
    {"http://localhost:8080/", "localhost"},
};

// The site of an address under the groups "Google" (members ending in
// "google.com" or "google.co.uk"), then "Search engines" (the group
// "Google" by name, or a site beginning with "bing."), then "Empty".
inline constexpr AddressCase kGroupedSites[] = {
    {"https://www.google.com/search?q=x", "Search engines"},  // later groups see the name set
    {"http://www.google.com/search?q=x", "Search engines"},
    {"https://www.google.co.uk/", "Search engines"},
    {"http://maps.google.co.uk/", "Search engines"},
    {"https://www.bing.com/search?q=x", "Search engines"},
    {"https://www.yahoo.com/", "yahoo.com"},
    {"http://192.168.1.10/", "192.168.1.10"},
};

}  // namespace vtest
