// The settings of one site-wide report (kind 101 web, 102 proxy, 103 FTP):
// its title, password and what the password guards, its locale, and the
// patterns of the report names it takes in and leaves out. Each site-wide
// report has "<report>.cfg" in its data directory; the defaults of new ones
// are "oweb.cfg", "oproxy.cfg" and "oftp.cfg" in the administration data
// directory, in the same layout.
#pragma once

#include "install/reportkinds.h"
#include "options/reportsettings.h"

class CZarnCGI;

// What only a site-wide report stores, besides the values every report's
// settings have.
struct AdminReportValues : SettingsValues {
  char ReportName[100];
  int ReportType;  // 101, 102 or 103: the kind line of the file
  // type: match mode; text: a pattern of report names ("inreport", "exreport")
  PosList<udtOptionPair> IncludeReports;
  PosList<udtOptionPair> ExcludeReports;
  // The alternate date format of the locale is not a site-wide setting.

  static constexpr long kKinds[] = {kSiteWebReport, kSiteProxyReport, kSiteFTPReport};

  // The file's lines after the kind line, in order; drives both load and save.
  template <class V>
  void Fields(V& v);
  template <class F>
  void OwnLists(F&& f) {
    f("inreport", IncludeReports);
    f("exreport", ExcludeReports);
  }
};

extern template class ReportSettings<AdminReportValues>;

// Loading refuses a file that is not of a site-wide kind; a save writes
// back the kind line it was loaded with.
class AdminReportOptions : public ReportSettings<AdminReportValues> {
 public:
  void CGILoadGeneralOptions(CZarnCGI& request);
};
