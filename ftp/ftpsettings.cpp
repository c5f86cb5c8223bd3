#include "ftp/ftpsettings.h"

#include <cstring>

#include "install/reportkinds.h"
#include "util/escape.h"

const MaskSwitch<FTPReportMask> kFTPSummarySwitches[12] = {
    {"HostSummary", &FTPReportMask::Host},
    {"UserSummary", &FTPReportMask::User},
    {"DomainSummary", &FTPReportMask::Domain},
    {"FileSummary", &FTPReportMask::File},
    {"DateSummary", &FTPReportMask::Date},
    {"DOWSummary", &FTPReportMask::DOW},
    {"TimeSummary", &FTPReportMask::Time},
    {"SessionSummary", &FTPReportMask::Session},
    {"DirectorySummary", &FTPReportMask::Directory},
    {"FileDeliverySummary", &FTPReportMask::FileDelivery},
    {"ServerPerformanceSummary", &FTPReportMask::ServerPerformance},
    {"TrafficSummary", &FTPReportMask::Traffic},
};

namespace {

const long kFTPKind = kFTPReport;

}  // namespace

template <class V>
void FTPReportOptions::Fields(V& v) {
  v.Text(Organization);
  v.Text(SiteUrl);
  v.Long(SessionThreshold);
  v.Int(CaseSensitive);
  v.Int(ResolveHosts);
  LocaleFields(v, Locale);
  v.Text(AnonRoot);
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
  v.Pairs(infile);
  v.Pairs(exfile);
  v.Groups(hostgrp, kGroupValue);
}

FTPReportOptions::FTPReportOptions() {
  logs = exhost = inhost = inuser = exuser = infile = exfile = {};
  hostgrp = {};
  ZeroMembers();
}

FTPReportOptions::~FTPReportOptions() { Cleanup(); }

void FTPReportOptions::ZeroMembers() {
  Organization[0] = SiteUrl[0] = AnonRoot[0] = UserLookup[0] = HostLookup[0] = 0;
  SessionThreshold = 0;
  ResolveHosts = CaseSensitive = 0;
  std::memset(Password, 0, sizeof Password);
  std::memset(NewPassword, 0, sizeof NewPassword);
  std::memset(NewPassword2, 0, sizeof NewPassword2);
  ProtectOptions = ProtectUpdate = ProtectRemove = ProtectSaveCustom = 0;
  StartDate = EndDate = 0;
  ReportMask.AllOff();
  ReportName[0] = 0;
  std::memset(&Paths, 0, sizeof Paths);
  std::memset(&Locale, 0, sizeof Locale);
}

void FTPReportOptions::Cleanup() {
  for (auto* l : {&logs, &exhost, &inhost, &inuser, &exuser, &infile, &exfile}) FreeList(*l);
  FreeList(hostgrp);
  ZeroMembers();
}

bool FTPReportOptions::LoadOptions(const char* path, const char* report, ProgramOptions* options) {
  Cleanup();
  NameReport(ReportName, sizeof ReportName, Paths, report, options);
  return LoadSettingsFile(path, &kFTPKind, 1, [this](PosConfigReader& r) { Fields(r); }) != 0;
}

int FTPReportOptions::bSaveOptions(const char* path) {
  int password = iApplyNewPassword(Password, sizeof Password, NewPassword, NewPassword2);
  if (password != 1) return password;
  // "ftp://" and the host only. The scheme is case-insensitive, so
  // "FTP://ftp.example.com/pub" keeps its scheme rather than gaining a second.
  NormaliseSiteAddress(SiteUrl, sizeof SiteUrl, {"ftp://"}, 6);
  if (SessionThreshold == 0) SessionThreshold = 30;
  // Switches are kept as 0 or 1, so the stored mask keeps its 12 digits.
  NormaliseSwitches(ReportMask, kFTPSummarySwitches);
  return bWriteSettingsFile(path, kFTPKind, [this](PosConfigWriter& w) { Fields(w); });
}

void FTPReportOptions::CGILoadGeneralOptions(CZarnCGI& request) {
  FormText(request, "Organization", Organization);
  FormText(request, "SiteUrl", SiteUrl);
  SessionThreshold = FormLong(request, "SessionThreshold");
  CaseSensitive = FormSwitch(request, "CaseSensitive");
  ResolveHosts = FormSwitch(request, "ResolveHosts");
}

void FTPReportOptions::CGILoadAdvancedOptions(CZarnCGI& request) {
  FormText(request, "AnonRoot", AnonRoot);
  FormText(request, "UserLookup", UserLookup);
  FormText(request, "HostLookup", HostLookup);
  TrimTrailing(UserLookup, " ");
  TrimTrailing(HostLookup, " ");
  TrimTrailing(AnonRoot, "/\\");
}

void FTPReportOptions::CGILoadPasswordOptions(CZarnCGI& request) { FormPasswordSettings(request, *this); }

void FTPReportOptions::CGILoadLocaleOptions(CZarnCGI& request) { FormLocale(request, Locale); }

void FTPReportOptions::CGILoadSummaryOptions(CZarnCGI& request) {
  FormSwitches(request, ReportMask, kFTPSummarySwitches);
}

int FTPReportOptions::bIsHostGroup(const char* name) {
  for (long i = 0; i < hostgrp.Count; ++i)
    if (std::strcmp(hostgrp.Items[i].name, name) == 0) return 1;
  return 0;
}

PosList<udtOptionPair>* FTPReportOptions::FindPairList(const char* key) {
  const struct {
    const char* key;
    PosList<udtOptionPair>* list;
  } table[] = {{"logs", &logs},     {"exhost", &exhost}, {"inhost", &inhost}, {"inuser", &inuser},
               {"exuser", &exuser}, {"infile", &infile}, {"exfile", &exfile}};
  for (auto& e : table)
    if (key && std::strcmp(key, e.key) == 0) return e.list;
  return nullptr;
}

PosList<udtGroup>* FTPReportOptions::FindGroupList(const char* key) {
  return key && std::strcmp(key, "hostgrp") == 0 ? &hostgrp : nullptr;
}
