/*
 * Turns a web report's settings into the menu and page data that the shared frame writers need.
 * Each public function has Collect build this data afresh, passes it straight to one writer and
 * returns that writer's result unchanged. The index and month pages pass null for the custom
 * reports and the archive, while the top frame and the per-period page hand on both. Nothing is
 * kept between calls.
 */
#include "web/options/webframes.h"

#include "options/framepages.h"
#include "web/options/websettings.h"

namespace {

// s must not be null, as its mask and lists are read at once; the other pointers are just passed
// on.
FramePageData Collect(WebReportOptions* s, VSDBCategoryResult* periods, VSDBReports* custom, VSDBArchive* archive) {
  const WebReportMask& m = s->ReportMask;
  // A row holds the page, its label's text number, whether it is switched on, and a flag set for
  // the executive summary alone, which depends on no switch. Ads and departments need a configured
  // entry besides their switch: with m.Ad on and an empty ads list, the value is 0.
  const FrameMenuItem items[] = {
      {"ad.html", 29, m.Ad && s->ads.Count > 0, 0},
      {"browser.html", 70, m.Browser, 0},
      {"cookie.html", 824, m.Cookie, 0},
      {"date.html", 121, m.Date, 0},
      {"dow.html", 198, m.DOW, 0},
      {"depart.html", 131, m.Department && s->depart.Count > 0, 0},
      {"directory.html", 140, m.Directory, 0},
      {"domain.html", 190, m.Domain, 0},
      {"entry.html", 254, m.Entry, 0},
      {"error.html", 294, m.Error, 0},
      {"executive.html", 298, 1, 1},
      {"exit.html", 311, m.Exit, 0},
      {"host.html", 362, m.Host, 0},
      {"initref.html", 992, m.InitialReferrer, 0},
      {"keyword.html", 389, m.Keyword, 0},
      {"link.html", 416, m.Link, 0},
      {"lkey.html", 422, m.LocalKeyword, 0},
      {"page.html", 540, m.Page, 0},
      {"pagedeliv.html", 891, m.PageDelivery, 0},
      {"pageview.html", 913, m.PageView, 0},
      {"path.html", 550, m.Path, 0},
      {"platform.html", 565, m.Platform, 0},
      {"referrer.html", 596, m.Referrer, 0},
      {"spider.html", 693, m.Robot, 0},
      {"serverperf.html", 910, m.ServerPerformance, 0},
      {"time.html", 722, m.Time, 0},
      {"traffic.html", 1013, m.Traffic, 0},
      {"user.html", 765, m.User, 0},
      {"visit.html", 786, m.Visit, 0},
  };
  // The count is taken from the array, so a row can be added or removed without another change
  // here.
  return CollectFramePageData(s->Organization, s->Paths, items, static_cast<int>(sizeof items / sizeof items[0]),
                              periods, custom, archive);
}

}  // namespace

int CreateWebIndexHTML(const char* path, ProgramOptions* options, WebReportOptions* settings,
                       VSDBCategoryResult* periods, int bUpdate) {
  return WriteFrameIndexHTML(path, options, Collect(settings, periods, nullptr, nullptr), bUpdate);
}

int CreateWebReportTopHTML(const char* path, ProgramOptions* options, WebReportOptions* settings,
                           VSDBCategoryResult* periods, VSDBReports* custom, VSDBArchive* archive, int bUpdate) {
  return WriteFrameTopHTML(path, options, Collect(settings, periods, custom, archive), bUpdate);
}

int CreateWebNoFramesMonthHTML(const char* path, ProgramOptions* options, WebReportOptions* settings,
                               VSDBCategoryResult* periods) {
  return WriteFrameNoFramesMonthHTML(path, options, Collect(settings, periods, nullptr, nullptr));
}

int CreateWebNoFramesHTML(const char* path, const char* period, ProgramOptions* options, WebReportOptions* settings,
                          VSDBCategoryResult* periods, VSDBReports* custom, VSDBArchive* archive) {
  return WriteFrameNoFramesHTML(path, period, options, Collect(settings, periods, custom, archive));
}
