// The settings of one FTP report and their configuration file: the title, the
// address of the FTP site, the root directory of anonymous access, host and
// user lookup texts, the session threshold, name resolution and case
// switches, the password and what it guards, the date range, the switches of
// the stored summaries, the option lists and the host groups. Each report has
// "<report>.cfg" in its data directory; the defaults of new FTP reports are
// "ftp.cfg" in the administration data directory, in the same layout.
#pragma once

#include "ftp/ftpmask.h"
#include "install/vsr.h"
#include "options/formfields.h"
#include "options/posconfig.h"
#include "util/records.h"

class ProgramOptions;
class CZarnCGI;

class FTPReportOptions {
 public:
  char Organization[300];
  char SiteUrl[300];   // saved as "ftp://" and the host part only
  char AnonRoot[300];  // taken from the form without trailing '/' or '\'
  char UserLookup[300];
  char HostLookup[300];
  long SessionThreshold;  // 0 is saved as 30
  int ResolveHosts;
  int CaseSensitive;
  char Password[300];      // the stored hash; empty = no password
  char NewPassword[300];   // typed on the password form; never stored
  char NewPassword2[300];  // its confirmation; never stored
  int ProtectOptions;
  int ProtectUpdate;
  int ProtectRemove;
  int ProtectSaveCustom;
  long StartDate;  // Julian day; 0 = none
  long EndDate;
  FTPReportMask ReportMask;

  // The lists, named by the keys the option pages use for them.
  PosList<udtOptionPair> logs;  // type: log type; text: path or pattern
  PosList<udtOptionPair> exhost, inhost, inuser, exuser, infile, exfile;  // type: match mode
  PosList<udtGroup> hostgrp;  // name, value, elements of match mode and pattern

  char ReportName[300];
  ReportPaths Paths;
  VSLocale Locale;

  FTPReportOptions();
  ~FTPReportOptions();
  FTPReportOptions(const FTPReportOptions&) = delete;
  FTPReportOptions& operator=(const FTPReportOptions&) = delete;

  // Frees every list and sets every member back to zero.
  void Cleanup();
  // Replaces every setting by those of the file. With a report name, also
  // sets the name and derives the report's locations. A missing file or one
  // of another kind gets the plain-text fatal answer and false, nothing of
  // the file read: the program then ends with status -1.
  [[nodiscard]] bool LoadOptions(const char* path, const char* report, ProgramOptions* options);
  // Applies a new password, normalises the site address and the session
  // threshold, and writes the file. 1 written, 0 not writable, -2 the two
  // new passwords differ (nothing changed or written).
  int bSaveOptions(const char* path);

  // Fill members from the fields of one option form.
  void CGILoadGeneralOptions(CZarnCGI& request);
  void CGILoadAdvancedOptions(CZarnCGI& request);
  void CGILoadPasswordOptions(CZarnCGI& request);
  void CGILoadLocaleOptions(CZarnCGI& request);
  void CGILoadSummaryOptions(CZarnCGI& request);

  // 1 when a host group has exactly this name (letter case counts).
  int bIsHostGroup(const char* name);

  // The list of a key ("logs" ... "exfile"), or null for another key.
  PosList<udtOptionPair>* FindPairList(const char* key);
  PosList<udtGroup>* FindGroupList(const char* key);  // "hostgrp"

  // The file's lines after the kind line, in order; drives both load and save.
  template <class V>
  void Fields(V& v);

 private:
  void ZeroMembers();
};

// The summary switches in the order of the stored mask text, with the form
// field of each ("HostSummary", ...).
extern const MaskSwitch<FTPReportMask> kFTPSummarySwitches[12];
