/*
 * Supplies what the web kind of report adds to the shared settings scaffolding: the table of
 * summary switches, the field order of the configuration file, the clean-up of values before
 * saving, the loading of two option forms and two lookups in the ad list. Form loading writes
 * straight into the members that Fields later visits, so a value travels from the form through
 * NormaliseForSave to the file. The template instantiation at the end ties these pieces to the
 * shared code.
 */
#include "web/options/websettings.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "cgi/cgi.h"
#include "install/config.h"
#include "options/formfields.h"
#include "util/escape.h"

// Position carries meaning here, so moving an entry would make existing mask text switch the wrong
// summaries. A new entry also needs the array size raised here and at both places in the header.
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

// One visitor call per item fixes the layout for reading and writing alike. Inserting, removing or
// reordering a call shifts everything after it, and files already saved would then load into the
// wrong members.
template <class V>
void WebReportValues::Fields(V& v) {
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
  // The block common to all kinds sits in the middle of the layout, so a change to it also moves
  // the web lists that follow.
  ReportCommonFields(v, *this);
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

void WebReportValues::NormaliseForSave() {
  // The site address keeps its scheme and host only; one without "http://"
  // or "https://" gets "http://" in front. Schemes are case-insensitive, so
  // "HTTP://Example.com/x" keeps its scheme rather than gaining a second one.
  NormaliseSiteAddress(SiteUrl, sizeof SiteUrl, {"http://", "https://"}, 8);
  // Only an exact 0 is replaced; a negative threshold is kept as it is.
  if (VisitThreshold == 0) VisitThreshold = 30;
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

// The trimming at the end works on the members themselves, so it has to come after both texts are
// loaded.
void WebReportOptions::CGILoadAdvancedOptions(CZarnCGI& request) {
  UseCookies = FormSwitch(request, "UseCookies");
  FormText(request, "CookieLookup", CookieLookup);
  CGILoadLookups(request);
  FormText(request, "LKeyParam", LKeyParam);
  Virtual = FormSwitch(request, "Virtual");
  TitleLength = FormInt(request, "TitleLength");
  for (char* text : {CookieLookup, LKeyParam}) TrimTrailing(text, " ");
  size_t n = std::strlen(LKeyParam);
  // Spaces are gone by now, so "q= " has become "q=" and ends as "q". Just one equals sign is
  // dropped: "q==" leaves "q=". The length test keeps an empty text from being indexed at -1.
  if (n > 0 && LKeyParam[n - 1] == '=') LKeyParam[n - 1] = 0;
}

// The match is exact and case-sensitive, and with duplicate files the earliest ad wins.
void WebReportOptions::GetAdDescription(char* out, const char* file) {
  for (long i = 0; i < ads.Count; ++i) {
    if (std::strcmp(ads.Items[i].file, file) == 0) {
      BoundedCopy(out, sizeof ads.Items[i].name, ads.Items[i].name);
      return;
    }
  }
  // The fallback copies the whole text without a limit, so out must have room for all of file. The
  // two may overlap or be the same buffer.
  if (out != file) std::memmove(out, file, std::strlen(file) + 1);
}

// The file found here can be passed on to GetAdDescription to get from URL to ad name.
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

// Scaffolding shared by every kind, compiled here for the web kind.
template class ReportSettings<WebReportValues>;
