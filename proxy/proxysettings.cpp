#include "proxy/proxysettings.h"

#include <cstring>

#include "install/reportkinds.h"
#include "util/escape.h"

const MaskSwitch<ProxyReportMask> kProxySummarySwitches[17] = {
    {"HostSummary", &ProxyReportMask::Host},
    {"UserSummary", &ProxyReportMask::User},
    {"DomainSummary", &ProxyReportMask::Domain},
    {"PageSummary", &ProxyReportMask::Page},
    {"SiteSummary", &ProxyReportMask::Site},
    {"KeywordSummary", &ProxyReportMask::Keyword},
    {"ErrorSummary", &ProxyReportMask::Error},
    {"BrowserSummary", &ProxyReportMask::Browser},
    {"PlatformSummary", &ProxyReportMask::Platform},
    {"DateSummary", &ProxyReportMask::Date},
    {"DOWSummary", &ProxyReportMask::DOW},
    {"TimeSummary", &ProxyReportMask::Time},
    {"SessionSummary", &ProxyReportMask::Session},
    {"EntrySummary", &ProxyReportMask::Entry},
    {"ExitSummary", &ProxyReportMask::Exit},
    {"DepartmentSummary", &ProxyReportMask::Department},
    {"TrafficSummary", &ProxyReportMask::Traffic},
};

namespace {

const long kProxyKind = kProxyReport;

}  // namespace

template <class V>
void ProxyReportOptions::Fields(V& v) {
  v.Text(Organization);
  v.Long(SessionThreshold);
  v.Int(CaseSensitive);
  v.Int(ResolveClientHosts);
  v.Int(ResolveSiteHosts);
  LocaleFields(v, Locale);
  v.Text(UserLookup);
  v.Text(HostLookup);
  v.Text(Password);
  v.Int(ProtectOptions);
  v.Int(ProtectRemove);
  v.Int(ProtectUpdate);
  v.Int(ProtectSaveCustom);
  v.Long(StartDate);
  v.Long(EndDate);
  v.MaskText(ReportMask);
  v.Pairs(logs);
  v.Pairs(exhost);
  v.Pairs(inhost);
  v.Pairs(inuser);
  v.Pairs(exuser);
  v.Pairs(expage);
  v.Pairs(inpage);
  v.Groups(sitegrp, kGroupValue);
  v.Int(DepartmentHosts);
  v.Groups(depart, kGroupElementKind);
}

ProxyReportOptions::ProxyReportOptions() {
  logs = exhost = inhost = inuser = exuser = expage = inpage = {};
  sitegrp = depart = {};
  ZeroMembers();
}

ProxyReportOptions::~ProxyReportOptions() { Cleanup(); }

void ProxyReportOptions::ZeroMembers() {
  Organization[0] = UserLookup[0] = HostLookup[0] = 0;
  SessionThreshold = 0;
  ResolveClientHosts = ResolveSiteHosts = CaseSensitive = 0;
  std::memset(Password, 0, sizeof Password);
  std::memset(NewPassword, 0, sizeof NewPassword);
  std::memset(NewPassword2, 0, sizeof NewPassword2);
  ProtectOptions = ProtectUpdate = ProtectRemove = ProtectSaveCustom = 0;
  StartDate = EndDate = 0;
  ReportMask.AllOff();
  DepartmentHosts = 0;
  ReportName[0] = 0;
  std::memset(&Paths, 0, sizeof Paths);
  std::memset(&Locale, 0, sizeof Locale);
}

void ProxyReportOptions::Cleanup() {
  for (auto* l : {&logs, &exhost, &inhost, &inuser, &exuser, &expage, &inpage}) FreeList(*l);
  FreeList(sitegrp);
  FreeList(depart);
  ZeroMembers();
}

bool ProxyReportOptions::LoadOptions(const char* path, const char* report, ProgramOptions* options) {
  Cleanup();
  NameReport(ReportName, sizeof ReportName, Paths, report, options);
  return LoadSettingsFile(path, &kProxyKind, 1, [this](PosConfigReader& r) { Fields(r); }) != 0;
}

int ProxyReportOptions::bSaveOptions(const char* path) {
  int password = iApplyNewPassword(Password, sizeof Password, NewPassword, NewPassword2);
  if (password != 1) return password;
  if (SessionThreshold == 0) SessionThreshold = 30;
  // Switches are kept as 0 or 1, so the stored mask keeps its 18 digits.
  NormaliseSwitches(ReportMask, kProxySummarySwitches);
  ReportMask.Unnamed = (ReportMask.Unnamed != 0);
  return bWriteSettingsFile(path, kProxyKind, [this](PosConfigWriter& w) { Fields(w); });
}

void ProxyReportOptions::CGILoadGeneralOptions(CZarnCGI& request) {
  FormText(request, "Organization", Organization);
  SessionThreshold = FormLong(request, "SessionThreshold");
  CaseSensitive = FormSwitch(request, "CaseSensitive");
  ResolveClientHosts = FormSwitch(request, "ResolveClientHosts");
  ResolveSiteHosts = FormSwitch(request, "ResolveSiteHosts");
}

void ProxyReportOptions::CGILoadAdvancedOptions(CZarnCGI& request) {
  FormText(request, "UserLookup", UserLookup);
  FormText(request, "HostLookup", HostLookup);
  TrimTrailing(UserLookup, " ");
  TrimTrailing(HostLookup, " ");
}

void ProxyReportOptions::CGILoadPasswordOptions(CZarnCGI& request) { FormPasswordSettings(request, *this); }

void ProxyReportOptions::CGILoadLocaleOptions(CZarnCGI& request) { FormLocale(request, Locale); }

void ProxyReportOptions::CGILoadSummaryOptions(CZarnCGI& request) {
  FormSwitches(request, ReportMask, kProxySummarySwitches);
}

PosList<udtOptionPair>* ProxyReportOptions::FindPairList(const char* key) {
  const struct {
    const char* key;
    PosList<udtOptionPair>* list;
  } table[] = {{"logs", &logs},     {"exhost", &exhost}, {"inhost", &inhost}, {"inuser", &inuser},
               {"exuser", &exuser}, {"expage", &expage}, {"inpage", &inpage}};
  for (auto& e : table)
    if (key && std::strcmp(key, e.key) == 0) return e.list;
  return nullptr;
}

PosList<udtGroup>* ProxyReportOptions::FindGroupList(const char* key) {
  if (!key) return nullptr;
  if (std::strcmp(key, "sitegrp") == 0) return &sitegrp;
  if (std::strcmp(key, "depart") == 0) return &depart;
  return nullptr;
}
