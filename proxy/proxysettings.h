// The settings of one proxy report and their configuration file: the title,
// the session threshold, name resolution and case switches, host and user
// lookup texts, the password and what it guards, the date range, the
// switches of the stored summaries, the option lists, the site groups and
// the departments. Each report has "<report>.cfg" in its data directory; the
// defaults of new proxy reports are "proxy.cfg" in the administration data
// directory, in the same layout.
#pragma once

#include "install/vsr.h"
#include "options/formfields.h"
#include "options/posconfig.h"
#include "proxy/proxymask.h"
#include "util/records.h"

class ProgramOptions;
class CZarnCGI;

class ProxyReportOptions {
 public:
  char Organization[300];
  char UserLookup[300];
  char HostLookup[300];
  long SessionThreshold;  // 0 is saved as 30
  int ResolveClientHosts;
  int ResolveSiteHosts;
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
  ProxyReportMask ReportMask;

  // The lists, named by the keys the option pages use for them.
  PosList<udtOptionPair> logs;  // type: log type; text: path or pattern
  PosList<udtOptionPair> exhost, inhost, inuser, exuser, expage, inpage;  // type: match mode
  PosList<udtGroup> sitegrp;  // name, value, elements of match mode and pattern
  int DepartmentHosts;
  PosList<udtGroup> depart;  // elements: kind 1 = user, else host

  char ReportName[300];
  ReportPaths Paths;
  VSLocale Locale;

  ProxyReportOptions();
  ~ProxyReportOptions();
  ProxyReportOptions(const ProxyReportOptions&) = delete;
  ProxyReportOptions& operator=(const ProxyReportOptions&) = delete;

  // Frees every list and sets every member back to zero.
  void Cleanup();
  // Replaces every setting by those of the file. With a report name, also
  // sets the name and derives the report's locations. A missing file or one
  // of another kind gets the plain-text fatal answer and false, nothing of
  // the file read: the program then ends with status -1.
  [[nodiscard]] bool LoadOptions(const char* path, const char* report, ProgramOptions* options);
  // Applies a new password and the session threshold's default, and writes
  // the file. 1 written, 0 not writable, -2 the two new passwords differ
  // (nothing changed or written).
  int bSaveOptions(const char* path);

  // Fill members from the fields of one option form.
  void CGILoadGeneralOptions(CZarnCGI& request);
  void CGILoadAdvancedOptions(CZarnCGI& request);
  void CGILoadPasswordOptions(CZarnCGI& request);
  void CGILoadLocaleOptions(CZarnCGI& request);
  // Every switch but the unnamed one, which no form shows and which keeps
  // its value.
  void CGILoadSummaryOptions(CZarnCGI& request);

  // The list of a key ("logs" ... "inpage"), or null for another key.
  PosList<udtOptionPair>* FindPairList(const char* key);
  PosList<udtGroup>* FindGroupList(const char* key);  // "sitegrp", "depart"

  // The file's lines after the kind line, in order; drives both load and save.
  template <class V>
  void Fields(V& v);

 private:
  void ZeroMembers();
};

// The summary switches that the summaries form sets, in the order of the
// stored mask text, with the form field of each ("HostSummary", ...).
extern const MaskSwitch<ProxyReportMask> kProxySummarySwitches[17];
