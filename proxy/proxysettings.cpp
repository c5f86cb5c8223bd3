/*
 * Ties the settings of a proxy report to their stored text and to the web forms that edit them.
 * Fields walks the values in file order, NormaliseForSave puts two of them into their stored
 * range, and the CGILoad methods copy form input into the members.
 */
#include "proxy/proxysettings.h"

#include <cstring>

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

// The order of these calls is the file format: moving one, or adding one in the middle, makes
// existing files read into the wrong members.
template <class V>
void ProxyReportValues::Fields(V& v) {
  v.Text(Organization);
  v.Long(SessionThreshold);
  v.Int(CaseSensitive);
  v.Int(ResolveClientHosts);
  v.Int(ResolveSiteHosts);
  LocaleFields(v, Locale);
  ReportCommonFields(v, *this);
  v.Pairs(expage);
  v.Pairs(inpage);
  v.Groups(sitegrp, kGroupValue);
  v.Int(DepartmentHosts);
  v.Groups(depart, kGroupElementKind);
}

void ProxyReportValues::NormaliseForSave() {
  if (SessionThreshold == 0) SessionThreshold = 30;
  // Any nonzero value, 5 for instance, becomes 1.
  ReportMask.Unnamed = (ReportMask.Unnamed != 0);
}

// Only these five members are assigned; the others, such as DepartmentHosts, keep what they held
// before the form arrived.
void ProxyReportOptions::CGILoadGeneralOptions(CZarnCGI& request) {
  FormText(request, "Organization", Organization);
  SessionThreshold = FormLong(request, "SessionThreshold");
  CaseSensitive = FormSwitch(request, "CaseSensitive");
  ResolveClientHosts = FormSwitch(request, "ResolveClientHosts");
  ResolveSiteHosts = FormSwitch(request, "ResolveSiteHosts");
}

void ProxyReportOptions::CGILoadAdvancedOptions(CZarnCGI& request) {
  CGILoadLookups(request);
}

// Scaffolding shared by every kind, compiled here for the proxy kind.
template class ReportSettings<ProxyReportValues>;
