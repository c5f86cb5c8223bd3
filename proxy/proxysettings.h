// The settings of one proxy report and their configuration file: the title,
// the session threshold, name resolution and case switches, host and user
// lookup texts, the password and what it guards, the date range, the
// switches of the stored summaries, the option lists, the site groups and
// the departments. Each report has "<report>.cfg" in its data directory; the
// defaults of new proxy reports are "proxy.cfg" in the administration data
// directory, in the same layout.
#pragma once

#include "install/reportkinds.h"
#include "options/reportsettings.h"
#include "proxy/proxymask.h"

class CZarnCGI;

// The summary switches that the summaries form sets, in the order of the
// stored mask text, with the form field of each ("HostSummary", ...).
extern const MaskSwitch<ProxyReportMask> kProxySummarySwitches[17];

// What only a proxy report stores, besides the block every kind has.
struct ProxyReportValues : ReportValues<ProxyReportMask> {
  long SessionThreshold;  // 0 is saved as 30
  int ResolveClientHosts;
  int ResolveSiteHosts;

  PosList<udtOptionPair> expage, inpage;  // type: match mode
  PosList<udtGroup> sitegrp;  // name, value, elements of match mode and pattern
  int DepartmentHosts;
  PosList<udtGroup> depart;  // elements: kind 1 = user, else host

  static constexpr long kKinds[] = {kProxyReport};
  // The unnamed switch is in no form and not in this table.
  static constexpr const MaskSwitch<ProxyReportMask> (&kSummarySwitches)[17] = kProxySummarySwitches;

  // The file's lines after the kind line, in order; drives both load and save.
  template <class V>
  void Fields(V& v);
  template <class F>
  void OwnLists(F&& f) {
    f("expage", expage);
    f("inpage", inpage);
    f("sitegrp", sitegrp);
    f("depart", depart);
  }
  // A session threshold of 0 becomes 30; the unnamed switch, which no form
  // sets, is kept at 0 or 1 like the others.
  void NormaliseForSave();
};

extern template class ReportSettings<ProxyReportValues>;

class ProxyReportOptions : public ReportSettings<ProxyReportValues> {
 public:
  // Fill members from the fields of the kind's own option forms.
  void CGILoadGeneralOptions(CZarnCGI& request);
  void CGILoadAdvancedOptions(CZarnCGI& request);
};
