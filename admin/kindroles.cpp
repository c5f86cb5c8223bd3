#include "admin/kindroles.h"

#include <cstring>
#include <memory>
#include <string>

#include "admin/admin.h"
#include "admin/adminpages.h"
#include "admin/adminsettings.h"
#include "admin/kindframes.h"
#include "admin/reportupdate.h"
#include "ftp/ftphandler.h"
#include "install/reportkinds.h"
#include "proxy/proxyhandler.h"
#include "web/options/webhandler.h"

namespace {

// The traffic kinds' handlers know their own kind.
template <bool (*Handler)(ProgramOptions&, const char*, CZarnCGI&)>
bool TrafficOptions(ProgramOptions& options, const char* report, int, CZarnCGI& request) {
  return Handler(options, report, request);
}

// The settings of a report as the update reads them, with the locale they
// set; null when they cannot be used (their fatal answer given).
template <class Settings>
std::unique_ptr<Settings> pUpdateSettings(ProgramOptions& options, const char* report) {
  auto settings = std::make_unique<Settings>();
  std::string config = options.ReportDataDir(report) + report + ".cfg";
  if (!settings->LoadOptions(config.c_str(), report, &options)) return nullptr;
  SetLocale(&settings->Locale);
  return settings;
}

// A kind analysed from logs: while the engine runs, its top frame offers the
// executive summary of all dates, and its frameset shows the status page.
template <class Settings>
bool TrafficUpdate(ProgramOptions& options, const char* report, CZarnCGI& request) {
  std::unique_ptr<Settings> settings = pUpdateSettings<Settings>(options, report);
  if (!settings) return false;
  Settings* s = settings.get();
  AnswerUpdateRequest(options, UpdateTargetOf(report, *s, [&options, s] {
                        using Frames = KindFrames<Settings>;
                        const std::string html = s->Paths.HTMLDir;
                        (void)Frames::Top((html + "rpttop.html").c_str(), &options, s, nullptr, nullptr, nullptr, 1);
                        (void)Frames::Index((html + "index.html").c_str(), &options, s, nullptr, 1);
                      }),
                      request);
  return true;
}

bool SiteWideUpdate(ProgramOptions& options, const char* report, CZarnCGI& request) {
  std::unique_ptr<AdminReportOptions> settings = pUpdateSettings<AdminReportOptions>(options, report);
  if (!settings) return false;
  if (std::strcmp(request.GetValue("base"), "status") == 0)
    ShowReportUpdateStatus(options, report, settings->Paths, "Full/bandwidth.html");
  else
    DoOverallUpdate(options, *settings, report, request);
  return true;
}

const ReportKindRoles kRoles[] = {
    {kWebReport, TrafficOptions<DoWebReportOptions>, nullptr, nullptr, TrafficUpdate<WebReportOptions>},
    {kProxyReport, TrafficOptions<DoProxyReportOptions>, nullptr, nullptr, TrafficUpdate<ProxyReportOptions>},
    {kFTPReport, TrafficOptions<DoFTPReportOptions>, nullptr, nullptr, TrafficUpdate<FTPReportOptions>},
    {kSiteWebReport, DoAdminReportOptions, &kAdminWebFiles, AdminProcessWebReports, SiteWideUpdate},
    {kSiteProxyReport, DoAdminReportOptions, &kAdminProxyFiles, AdminProcessProxyReports, SiteWideUpdate},
    {kSiteFTPReport, DoAdminReportOptions, &kAdminFTPFiles, AdminProcessFTPReports, SiteWideUpdate},
};

}  // namespace

const ReportKindRoles* pReportKindRoles(int type) {
  for (const ReportKindRoles& r : kRoles)
    if (r.type == type) return &r;
  return nullptr;
}

OptionsAnswer DoReportOptions(ProgramOptions& options, const char* report, int type, CZarnCGI& request) {
  const ReportKindRoles* roles = pReportKindRoles(type);
  if (!roles) return OptionsAnswer::kNoSuchKind;
  return roles->DoOptions(options, report, type, request) ? OptionsAnswer::kAnswered
                                                          : OptionsAnswer::kSettingsUnusable;
}
