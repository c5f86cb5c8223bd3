#include "sitewide/sitesettings.h"

#include <cstring>

#include "install/reportkinds.h"
#include "options/formfields.h"

namespace {

const long kAdminKinds[] = {kSiteWebReport, kSiteProxyReport, kSiteFTPReport};

}  // namespace

template <class V>
void AdminReportOptions::Fields(V& v) {
  v.Text(Organization);
  v.Long(Locale.TimeFormat);
  v.Long(Locale.DateFormat);
  v.Long(Locale.CharacterSet);
  v.Text(Password);
  v.Int(ProtectOptions);
  v.Int(ProtectUpdate);
  v.Pairs(IncludeReports);
  v.Pairs(ExcludeReports);
}

AdminReportOptions::AdminReportOptions() {
  IncludeReports = ExcludeReports = {};
  ZeroMembers();
}

AdminReportOptions::~AdminReportOptions() { Cleanup(); }

void AdminReportOptions::ZeroMembers() {
  std::memset(Organization, 0, sizeof Organization);
  std::memset(Password, 0, sizeof Password);
  std::memset(NewPassword, 0, sizeof NewPassword);
  std::memset(NewPassword2, 0, sizeof NewPassword2);
  ProtectOptions = ProtectUpdate = 0;
  std::memset(ReportName, 0, sizeof ReportName);
  ReportType = 0;
  std::memset(&Paths, 0, sizeof Paths);
  std::memset(&Locale, 0, sizeof Locale);
}

void AdminReportOptions::Cleanup() {
  FreeList(IncludeReports);
  FreeList(ExcludeReports);
  ZeroMembers();
}

Status AdminReportOptions::LoadOptions(const char* path, const char* report, ProgramOptions* options) {
  Cleanup();
  NameReport(ReportName, sizeof ReportName, Paths, report, options);
  long kind = 0;
  Status loaded = LoadSettingsFile(path, kAdminKinds, 3, [this](PosConfigReader& r) { Fields(r); }, &kind);
  ReportType = static_cast<int>(kind);
  return loaded;
}

int AdminReportOptions::bSaveOptions(const char* path) {
  int password = iApplyNewPassword(Password, sizeof Password, NewPassword, NewPassword2);
  if (password != 1) return password;
  return bWriteSettingsFile(path, ReportType, [this](PosConfigWriter& w) { Fields(w); });
}

void AdminReportOptions::CGILoadGeneralOptions(CZarnCGI& request) { FormText(request, "Organization", Organization); }

void AdminReportOptions::CGILoadPasswordOptions(CZarnCGI& request) { FormPasswordSettings(request, *this); }

void AdminReportOptions::CGILoadLocaleOptions(CZarnCGI& request) { FormLocale(request, Locale); }
