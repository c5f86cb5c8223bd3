// The settings of one web report and their configuration file: the report's
// title and site address, how visits and hosts are treated, the password and
// what it guards, the date range, the switches of the stored summaries, and
// the lists (log files, host, user and page rules, groups, ads, tracking
// addresses). Each report has "<report>.cfg" in its data directory; the
// defaults of new web reports are "web.cfg" in the administration data
// directory, in the same layout.
#pragma once

#include "install/reportkinds.h"
#include "options/reportsettings.h"
#include "web/db/webmask.h"

class CZarnCGI;

// The summary switches in the order of their form fields and of the stored
// mask text, with the form field of each ("HostSummary", ...).
using WebSummarySwitch = MaskSwitch<WebReportMask>;
extern const WebSummarySwitch kWebSummarySwitches[28];

// What only a web report stores, besides the block every kind has.
struct WebReportValues : ReportValues<WebReportMask> {
  int Reserved;  // kept on line 2 of the file; not used here
  char SiteUrl[300];
  char CookieLookup[300];
  int UseCookies;
  int Virtual;
  long VisitThreshold;
  int PathLen;
  int ResolveTitles;
  int ResolveHosts;
  int TitleLength;
  int ProtectEditTitles;  // the password guards the page titles too

  PosList<udtOptionPair> titles, inpage, expage, unexpage;
  PosList<udtOptionPair> indices;  // type always 0
  PosList<udtGroup> hostgrp;       // name, value (domain label), flag
  PosList<udtGroup> refgrp;
  int DepartmentHosts;
  PosList<udtGroup> depart;  // elements: kind 1 = user, else host
  PosList<udtOptionPair> lkey, redirect;
  PosList<udtGroup> spider;  // elements: kind 1 = user agent, else host
  PosList<udtAd> ads;
  char VSAdTrack[256];
  char VSLinkTrack[256];
  char LKeyParam[50];  // empty = the built-in set of search parameter names

  static constexpr long kKinds[] = {kWebReport};
  static constexpr const WebSummarySwitch (&kSummarySwitches)[28] = kWebSummarySwitches;

  // The file's lines after the kind line, in order; drives both load and save.
  template <class V>
  void Fields(V& v);
  template <class F>
  void OwnLists(F&& f) {
    f("titles", titles);
    f("inpage", inpage);
    f("expage", expage);
    f("unexpage", unexpage);
    f("indices", indices);
    f("lkey", lkey);
    f("redirect", redirect);
    f("hostgrp", hostgrp);
    f("refgrp", refgrp);
    f("depart", depart);
    f("spider", spider);
  }
  // The site address keeps its scheme and host only; a visit threshold of
  // 0 becomes 30.
  void NormaliseForSave();
};

extern template class ReportSettings<WebReportValues>;

class WebReportOptions : public ReportSettings<WebReportValues> {
 public:
  // Fill members from the fields of the kind's own option forms.
  void CGILoadGeneralOptions(CZarnCGI& request);
  void CGILoadAdvancedOptions(CZarnCGI& request);

  // out (256+) receives the name of the first ad whose file is file, else file.
  void GetAdDescription(char* out, const char* file);
  // For the first ad whose URL is url: out receives its file, result 1; else
  // out receives url, result 0.
  int bGetAdFile(char* out, const char* url);
  int bIsHostGroup(const char* name) { return bHasGroupNamed(hostgrp, name); }
};
