// mksamplelog: writes the sample log of a report kind that the demo
// analyses: a small made-up site, shop or file archive visited over two
// months, always the same lines.
//
//   mksamplelog web|proxy|ftp <output file> [lines]
//
// web: NCSA combined (visits of a few pages with their images, a few
// missing pages, search-engine referrers, a robot); proxy: Squid's native
// format (a cache in front of a handful of users); ftp: wu-ftpd's transfer
// log (anonymous and named downloads).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "util/safefile.h"

namespace {

const char* const kPages[] = {"/",
                              "/index.html",
                              "/products/",
                              "/products/widget.html",
                              "/products/gadget.html",
                              "/products/gizmo.html?colour=blue",
                              "/support/faq.html",
                              "/support/contact.html",
                              "/news/2001/spring-sale.html",
                              "/about.html",
                              "/search.cgi?q=widget+price"};
const char* const kImages[] = {"/images/logo.gif", "/images/widget.jpg", "/style.css"};
const char* const kAgents[] = {"Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)",
                               "Mozilla/4.0 (compatible; MSIE 6.0; Windows 98)",
                               "Mozilla/5.0 (X11; U; Linux i686; en-US; rv:0.9.8) Gecko/20020204",
                               "Mozilla/4.77 [en] (X11; U; SunOS 5.8 sun4u)",
                               "Mozilla/5.0 (Macintosh; U; PPC Mac OS X; en-us) AppleWebKit/85.7"};
const char* const kRobot = "Googlebot/2.1 (+http://www.googlebot.com/bot.html)";
const char* const kReferrers[] = {"-", "-", "-", "http://www.example.org/links.html",
                                  "http://search.example.com/find?q=blue+widgets",
                                  "http://search.example.net/results?query=gadget+shop"};
const char* const kSites[] = {"http://www.example.com", "http://news.example.org", "http://mail.example.net",
                              "http://cdn.example.com", "http://weather.example.org"};
const char* const kFiles[] = {"/pub/vistrel/vistrel-3.1.tar.gz", "/pub/vistrel/README", "/pub/docs/manual.pdf",
                              "/pub/images/screenshot.png", "/incoming/report.txt", "/pub/mirror/debian/ls-lR.gz"};
const char* const kUsers[] = {"anna", "bert", "carla", "dev"};

std::mt19937 rng(2001);
unsigned Pick(unsigned n) { return static_cast<unsigned>(rng() % n); }
template <class T, size_t N>
const T& Any(const T (&a)[N]) {
  return a[Pick(N)];
}

// Local broken-down time of a moment counted from 1 March 2001, 00:00.
struct tm At(long seconds) {
  struct tm t = {};
  t.tm_year = 101, t.tm_mon = 2, t.tm_mday = 1;
  t.tm_sec = static_cast<int>(seconds);
  timegm(&t);  // normalises the fields
  return t;
}

struct Visitor {
  int host;
  int agent;
  int left;
  const char* referrer;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mksamplelog web|proxy|ftp <output file> [lines]\n");
    return 2;
  }
  std::string kind = argv[1];
  long lines = argc > 3 ? std::atol(argv[3]) : (kind == "web" ? 1500 : kind == "proxy" ? 1000 : 400);
  // Written beside the log and renamed over it: a report may already hold
  // positions in the old one, and a killed run must not leave it cut short.
  AtomicFile out(argv[2], 0644);
  FILE* f = out.file();
  if (!f || (kind != "web" && kind != "proxy" && kind != "ftp")) {
    std::fprintf(stderr, "mksamplelog: cannot write %s\n", argv[2]);
    return 1;
  }
  // Two months of traffic: visits start at random moments, quieter at
  // night, and their requests come seconds to minutes apart.
  struct Request {
    long when;
    Visitor v;
  };
  std::vector<Request> requests;
  while (static_cast<long>(requests.size()) < lines) {
    Visitor v;
    v.host = static_cast<int>(Pick(400));
    v.agent = v.host % 17 == 0 ? -1 : static_cast<int>(v.host % 5);
    v.left = 2 + static_cast<int>(Pick(12));
    v.referrer = Any(kReferrers);
    long when = Pick(61 * 86400);
    if (At(when).tm_hour < 7 && Pick(3)) continue;
    for (int i = 0; i < v.left && static_cast<long>(requests.size()) < lines; ++i) {
      requests.push_back(Request{when, v});
      when += 5 + Pick(120);
    }
  }
  std::stable_sort(requests.begin(), requests.end(),
                   [](const Request& a, const Request& b) { return a.when < b.when; });
  char when[64];
  for (const Request& r : requests) {
    const Visitor& v = r.v;
    struct tm t = At(r.when);
    unsigned host = static_cast<unsigned>(v.host);
    if (kind == "web") {
      std::strftime(when, sizeof when, "%d/%b/%Y:%H:%M:%S +0000", &t);
      bool image = Pick(3) == 0;
      const char* page = image ? Any(kImages) : Any(kPages);
      int status = Pick(40) == 0 ? 404 : (Pick(12) == 0 ? 304 : 200);
      if (status == 404) page = "/products/old-catalogue.html";
      std::fprintf(f, "192.0.2.%u - %s [%s] \"GET %s HTTP/1.1\" %d %u \"%s\" \"%s\"\n", host % 250 + 1,
                   host % 23 == 0 ? Any(kUsers) : "-", when, page, status, status == 304 ? 0 : 500 + Pick(40000),
                   v.referrer, v.agent < 0 ? kRobot : kAgents[v.agent]);
    } else if (kind == "proxy") {
      struct tm start = {};
      start.tm_year = 101, start.tm_mon = 2, start.tm_mday = 1;
      long epoch = static_cast<long>(timegm(&start)) + r.when;
      bool hit = Pick(3) == 0;
      std::fprintf(f, "%ld.%03u %6u 10.0.%u.%u %s/%d %u GET %s%s - %s text/html\n", epoch, Pick(1000), Pick(3000),
                   host % 3, host % 20 + 10, hit ? "TCP_HIT" : "TCP_MISS", Pick(30) ? 200 : 404, 300 + Pick(60000),
                   kSites[host % 5], Any(kPages), hit ? "NONE/-" : "DIRECT/192.0.2.80");
    } else {
      std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &t);
      bool anonymous = host % 4 != 0;
      std::fprintf(f, "%s %u 198.51.100.%u %u %s b _ o %c %s ftp 0 * %c\n", when, 1 + Pick(90), host % 60 + 1,
                   1000 + Pick(3000000), Any(kFiles), anonymous ? 'a' : 'r',
                   anonymous ? "guest@example.org" : kUsers[host % 4], Pick(15) ? 'c' : 'i');
    }
  }
  if (!out.bCommit()) {
    std::fprintf(stderr, "mksamplelog: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
