#include "web/options/websettings.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "cgi/cgi.h"
#include "install/config.h"
#include "install/reportkinds.h"
#include "options/formfields.h"
#include "util/escape.h"

const WebSummarySwitch kWebSummarySwitches[28] = {
    {"HostSummary", &WebReportMask::Host},
    {"UserSummary", &WebReportMask::User},
    {"DomainSummary", &WebReportMask::Domain},
    {"PageSummary", &WebReportMask::Page},
    {"PathSummary", &WebReportMask::Path},
    {"ReferrerSummary", &WebReportMask::Referrer},
    {"KeywordSummary", &WebReportMask::Keyword},
    {"ErrorSummary", &WebReportMask::Error},
    {"BrowserSummary", &WebReportMask::Browser},
    {"PlatformSummary", &WebReportMask::Platform},
    {"DateSummary", &WebReportMask::Date},
    {"DOWSummary", &WebReportMask::DOW},
    {"TimeSummary", &WebReportMask::Time},
    {"VisitSummary", &WebReportMask::Visit},
    {"EntrySummary", &WebReportMask::Entry},
    {"ExitSummary", &WebReportMask::Exit},
    {"RobotSummary", &WebReportMask::Robot},
    {"AdSummary", &WebReportMask::Ad},
    {"DepartmentSummary", &WebReportMask::Department},
    {"LocalKeywordSummary", &WebReportMask::LocalKeyword},
    {"DirectorySummary", &WebReportMask::Directory},
    {"LinkSummary", &WebReportMask::Link},
    {"CookieSummary", &WebReportMask::Cookie},
    {"PageViewSummary", &WebReportMask::PageView},
    {"PageDeliverySummary", &WebReportMask::PageDelivery},
    {"ServerPerformanceSummary", &WebReportMask::ServerPerformance},
    {"InitialReferrerSummary", &WebReportMask::InitialReferrer},
    {"TrafficSummary", &WebReportMask::Traffic},
};

namespace {

const long kWebKind = kWebReport;

}  // namespace

template <class V>
void WebReportOptions::Fields(V& v) {
  v.Int(Reserved);
  v.Text(Organization);
  v.Text(SiteUrl);
  v.Int(Virtual);
  v.Long(VisitThreshold);
  v.Int(CaseSensitive);
  v.Int(PathLen);
  v.Int(ResolveTitles);
  v.Int(ResolveHosts);
  LocaleFields(v, Locale);
  v.Int(TitleLength);
  v.Int(UseCookies);
  v.Text(CookieLookup);
  v.Text(UserLookup);
  v.Text(HostLookup);
  v.Text(Password);
  v.Int(ProtectOptions);
  v.Int(ProtectRemove);
  v.Int(ProtectUpdate);
  v.Int(ProtectEditTitles);
  v.Int(ProtectSaveCustom);
  v.Long(StartDate);
  v.Long(EndDate);
  v.MaskText(ReportMask);
  v.Pairs(logs);
  v.Pairs(exhost);
  v.Pairs(inhost);
  v.Pairs(inuser);
  v.Pairs(exuser);
  v.Pairs(titles);
  v.Pairs(inpage);
  v.Pairs(expage);
  v.Pairs(unexpage);
  v.Pairs(indices, 0);
  v.Groups(hostgrp, kGroupValue | kGroupFlag);
  v.Groups(refgrp, kGroupPlain);
  v.Int(DepartmentHosts);
  v.Groups(depart, kGroupElementKind);
  v.Pairs(lkey);
  v.Pairs(redirect);
  v.Ads(ads);
  v.Text(VSAdTrack);
  v.Text(VSLinkTrack);
  v.Groups(spider, kGroupElementKind);
  v.Text(LKeyParam);
}

WebReportOptions::WebReportOptions() {
  logs = exhost = inhost = inuser = exuser = titles = inpage = expage = unexpage = indices = lkey = redirect = {};
  hostgrp = refgrp = depart = spider = {};
  ads = {};
  ZeroMembers();
}

WebReportOptions::~WebReportOptions() { Cleanup(); }

void WebReportOptions::ZeroMembers() {
  Reserved = 0;
  Organization[0] = SiteUrl[0] = CookieLookup[0] = UserLookup[0] = HostLookup[0] = 0;
  UseCookies = Virtual = 0;
  VisitThreshold = 0;
  PathLen = ResolveTitles = ResolveHosts = CaseSensitive = TitleLength = 0;
  std::memset(Password, 0, sizeof Password);
  std::memset(NewPassword, 0, sizeof NewPassword);
  std::memset(NewPassword2, 0, sizeof NewPassword2);
  ProtectOptions = ProtectUpdate = ProtectRemove = ProtectEditTitles = ProtectSaveCustom = 0;
  StartDate = EndDate = 0;
  ReportMask.AllOff();
  DepartmentHosts = 0;
  VSAdTrack[0] = VSLinkTrack[0] = LKeyParam[0] = 0;
  ReportName[0] = 0;
  std::memset(&Paths, 0, sizeof Paths);
  std::memset(&Locale, 0, sizeof Locale);
}

void WebReportOptions::Cleanup() {
  for (auto* l : {&logs, &exhost, &inhost, &inuser, &exuser, &titles, &inpage, &expage, &unexpage, &indices,
                  &lkey, &redirect})
    FreeList(*l);
  for (auto* g : {&hostgrp, &refgrp, &depart, &spider}) FreeList(*g);
  FreeList(ads);
  ZeroMembers();
}

bool WebReportOptions::LoadOptions(const char* path, const char* report, ProgramOptions* options) {
  Cleanup();
  NameReport(ReportName, sizeof ReportName, Paths, report, options);
  return LoadSettingsFile(path, &kWebKind, 1, [this](PosConfigReader& r) { Fields(r); }) != 0;
}

int WebReportOptions::bSaveOptions(const char* path) {
  int password = iApplyNewPassword(Password, sizeof Password, NewPassword, NewPassword2);
  if (password != 1) return password;

  // The site address keeps its scheme and host only; one without "http://"
  // or "https://" gets "http://" in front. Schemes are case-insensitive, so
  // "HTTP://Example.com/x" keeps its scheme rather than gaining a second one.
  NormaliseSiteAddress(SiteUrl, sizeof SiteUrl, {"http://", "https://"}, 8);
  if (VisitThreshold == 0) VisitThreshold = 30;

  // Summary switches are kept as 0 or 1, so the stored mask keeps its length.
  NormaliseSwitches(ReportMask, kWebSummarySwitches);

  return bWriteSettingsFile(path, kWebKind, [this](PosConfigWriter& w) { Fields(w); });
}

void WebReportOptions::CGILoadGeneralOptions(CZarnCGI& request) {
  FormText(request, "Organization", Organization);
  FormText(request, "SiteUrl", SiteUrl);
  VisitThreshold = FormLong(request, "VisitThreshold");
  CaseSensitive = FormSwitch(request, "CaseSensitive");
  PathLen = FormInt(request, "PathLen");
  ResolveTitles = FormSwitch(request, "ResolveTitles");
  ResolveHosts = FormSwitch(request, "ResolveHosts");
}

void WebReportOptions::CGILoadAdvancedOptions(CZarnCGI& request) {
  UseCookies = FormSwitch(request, "UseCookies");
  FormText(request, "CookieLookup", CookieLookup);
  FormText(request, "UserLookup", UserLookup);
  FormText(request, "HostLookup", HostLookup);
  FormText(request, "LKeyParam", LKeyParam);
  Virtual = FormSwitch(request, "Virtual");
  TitleLength = FormInt(request, "TitleLength");
  for (char* text : {CookieLookup, UserLookup, HostLookup, LKeyParam}) TrimTrailing(text, " ");
  size_t n = std::strlen(LKeyParam);
  if (n > 0 && LKeyParam[n - 1] == '=') LKeyParam[n - 1] = 0;
}

void WebReportOptions::CGILoadPasswordOptions(CZarnCGI& request) { FormPasswordSettings(request, *this); }

void WebReportOptions::CGILoadLocaleOptions(CZarnCGI& request) {
  FormLocale(request, Locale);
}

void WebReportOptions::CGILoadSummaryOptions(CZarnCGI& request) {
  FormSwitches(request, ReportMask, kWebSummarySwitches);
}

void WebReportOptions::GetAdDescription(char* out, const char* file) {
  for (long i = 0; i < ads.Count; ++i) {
    if (std::strcmp(ads.Items[i].file, file) == 0) {
      BoundedCopy(out, sizeof ads.Items[i].name, ads.Items[i].name);
      return;
    }
  }
  if (out != file) std::memmove(out, file, std::strlen(file) + 1);
}

int WebReportOptions::bGetAdFile(char* out, const char* url) {
  for (long i = 0; i < ads.Count; ++i) {
    if (std::strcmp(ads.Items[i].url, url) == 0) {
      BoundedCopy(out, sizeof ads.Items[i].file, ads.Items[i].file);
      return 1;
    }
  }
  if (out != url) std::memmove(out, url, std::strlen(url) + 1);
  return 0;
}

int WebReportOptions::bIsHostGroup(const char* name) {
  for (long i = 0; i < hostgrp.Count; ++i)
    if (std::strcmp(hostgrp.Items[i].name, name) == 0) return 1;
  return 0;
}

PosList<udtOptionPair>* WebReportOptions::FindPairList(const char* key) {
  struct {
    const char* key;
    PosList<udtOptionPair>* list;
  } table[] = {{"logs", &logs},       {"exhost", &exhost},     {"inhost", &inhost},     {"inuser", &inuser},
               {"exuser", &exuser},   {"titles", &titles},     {"inpage", &inpage},     {"expage", &expage},
               {"unexpage", &unexpage}, {"indices", &indices}, {"lkey", &lkey},         {"redirect", &redirect}};
  for (auto& e : table)
    if (key && std::strcmp(key, e.key) == 0) return e.list;
  return nullptr;
}

PosList<udtGroup>* WebReportOptions::FindGroupList(const char* key) {
  if (!key) return nullptr;
  if (std::strcmp(key, "hostgrp") == 0) return &hostgrp;
  if (std::strcmp(key, "refgrp") == 0) return &refgrp;
  if (std::strcmp(key, "depart") == 0) return &depart;
  if (std::strcmp(key, "spider") == 0) return &spider;
  return nullptr;
}
