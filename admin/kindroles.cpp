#include "admin/kindroles.h"

#include "admin/admin.h"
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

const ReportKindRoles kRoles[] = {
    {kWebReport, TrafficOptions<DoWebReportOptions>, nullptr, nullptr},
    {kProxyReport, TrafficOptions<DoProxyReportOptions>, nullptr, nullptr},
    {kFTPReport, TrafficOptions<DoFTPReportOptions>, nullptr, nullptr},
    {kSiteWebReport, DoAdminReportOptions, &kAdminWebFiles, AdminProcessWebReports},
    {kSiteProxyReport, DoAdminReportOptions, &kAdminProxyFiles, AdminProcessProxyReports},
    {kSiteFTPReport, DoAdminReportOptions, &kAdminFTPFiles, AdminProcessFTPReports},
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
