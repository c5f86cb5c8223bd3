// The settings of one FTP report and their configuration file: the title, the
// address of the FTP site, the root directory of anonymous access, host and
// user lookup texts, the session threshold, name resolution and case
// switches, the password and what it guards, the date range, the switches of
// the stored summaries, the option lists and the host groups. Each report has
// "<report>.cfg" in its data directory; the defaults of new FTP reports are
// "ftp.cfg" in the administration data directory, in the same layout.
#pragma once

#include "ftp/ftpmask.h"
#include "install/reportkinds.h"
#include "options/reportsettings.h"

class CZarnCGI;

// The summary switches in the order of the stored mask text, with the form
// field of each ("HostSummary", ...).
extern const MaskSwitch<FTPReportMask> kFTPSummarySwitches[12];

// What only an FTP report stores, besides the block every kind has.
struct FTPReportValues : ReportValues<FTPReportMask> {
  char SiteUrl[300];   // saved as "ftp://" and the host part only
  char AnonRoot[300];  // taken from the form without trailing '/' or '\'
  long SessionThreshold;  // 0 is saved as 30
  int ResolveHosts;

  PosList<udtOptionPair> infile, exfile;  // type: match mode
  PosList<udtGroup> hostgrp;  // name, value, elements of match mode and pattern

  static constexpr long kKinds[] = {kFTPReport};
  static constexpr const MaskSwitch<FTPReportMask> (&kSummarySwitches)[12] = kFTPSummarySwitches;

  // The file's lines after the kind line, in order; drives both load and save.
  template <class V>
  void Fields(V& v);
  template <class F>
  void OwnLists(F&& f) {
    f("infile", infile);
    f("exfile", exfile);
    f("hostgrp", hostgrp);
  }
  // The site address becomes "ftp://" and the host only; a session
  // threshold of 0 becomes 30.
  void NormaliseForSave();
};

extern template class ReportSettings<FTPReportValues>;

class FTPReportOptions : public ReportSettings<FTPReportValues> {
 public:
  // Fill members from the fields of the kind's own option forms.
  void CGILoadGeneralOptions(CZarnCGI& request);
  void CGILoadAdvancedOptions(CZarnCGI& request);

  // 1 when a host group has exactly this name (letter case counts).
  int bIsHostGroup(const char* name) { return bHasGroupNamed(hostgrp, name); }
};
