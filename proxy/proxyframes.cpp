/*
 * Writes the top frame, the frameset and the two frameless pages of a proxy report. Each public
 * function has Collect turn the report's settings and results into page data, hands that to the
 * shared writer of its page and returns the writer's result unchanged. Nothing is kept between
 * calls, so a changed summary switch shows only in pages written afterwards.
 */
#include "proxy/proxyframes.h"

#include "options/framepages.h"
#include "proxy/proxysettings.h"

namespace {

FramePageData Collect(ProxyReportOptions* s, VSDBCategoryResult* periods, VSDBReports* custom, VSDBArchive* archive) {
  const ProxyReportMask& m = s->ReportMask;
  // The third value switches the entry on. Departments need their summary switch and at least one
  // defined department: with the switch on and a Count of 0 the value is 0. The executive summary
  // has no switch and is fixed at 1, so it is on even when the others are off.
  const FrameMenuItem items[] = {
      {"browser.html", 70, m.Browser, 0},   {"date.html", 121, m.Date, 0},
      {"dow.html", 198, m.DOW, 0},          {"depart.html", 131, m.Department && s->depart.Count > 0, 0},
      {"domain.html", 190, m.Domain, 0},    {"ending.html", 234, m.Exit, 0},
      {"error.html", 294, m.Error, 0},      {"executive.html", 298, 1, 1},
      {"host.html", 362, m.Host, 0},        {"keyword.html", 389, m.Keyword, 0},
      {"page.html", 540, m.Page, 0},        {"platform.html", 565, m.Platform, 0},
      {"session.html", 660, m.Session, 0},  {"site.html", 685, m.Site, 0},
      {"starting.html", 705, m.Entry, 0},   {"time.html", 722, m.Time, 0},
      {"traffic.html", 1013, m.Traffic, 0}, {"user.html", 765, m.User, 0},
  };
  return CollectFramePageData(s->Organization, s->Paths, items, static_cast<int>(sizeof items / sizeof items[0]),
                              periods, custom, archive);
}

}  // namespace

int CreateProxyReportTopHTML(const char* path, ProgramOptions* options, ProxyReportOptions* settings,
                             VSDBCategoryResult* categories, VSDBReports* custom, VSDBArchive* archive, int bUpdate) {
  return WriteFrameTopHTML(path, options, Collect(settings, categories, custom, archive), bUpdate);
}

int CreateProxyIndexHTML(const char* path, ProgramOptions* options, ProxyReportOptions* settings,
                         VSDBCategoryResult* categories, int updating) {
  // The frameset receives no custom reports or archive, so Collect passes null for both, as it
  // does for the month page below.
  return WriteFrameIndexHTML(path, options, Collect(settings, categories, nullptr, nullptr), updating);
}

int CreateProxyNoFramesHTML(const char* path, const char* category, ProgramOptions* options,
                            ProxyReportOptions* settings, VSDBCategoryResult* categories, VSDBReports* custom,
                            VSDBArchive* archive) {
  return WriteFrameNoFramesHTML(path, category, options, Collect(settings, categories, custom, archive));
}

int CreateProxyNoFramesMonthHTML(const char* path, ProgramOptions* options, ProxyReportOptions* settings,
                                 VSDBCategoryResult* categories) {
  return WriteFrameNoFramesMonthHTML(path, options, Collect(settings, categories, nullptr, nullptr));
}
