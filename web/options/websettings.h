// The settings of one web report and their configuration file: the report's
// title and site address, how visits and hosts are treated, the password and
// what it guards, the date range, the switches of the stored summaries, and
// the lists (log files, host, user and page rules, groups, ads, tracking
// addresses). Each report has "<report>.cfg" in its data directory; the
// defaults of new web reports are "web.cfg" in the administration data
// directory, in the same layout.
#pragma once

#include "install/vsr.h"
#include "options/formfields.h"
#include "options/posconfig.h"
#include "util/records.h"
#include "web/db/webmask.h"

class ProgramOptions;
class CZarnCGI;

class WebReportOptions {
 public:
  int Reserved;  // kept on line 2 of the file; not used here
  char Organization[300];
  char SiteUrl[300];
  char CookieLookup[300];
  char UserLookup[300];
  char HostLookup[300];
  int UseCookies;
  int Virtual;
  long VisitThreshold;
  int PathLen;
  int ResolveTitles;
  int ResolveHosts;
  int CaseSensitive;
  int TitleLength;
  char Password[300];  // the stored hash; empty = no password
  char NewPassword[300];   // typed on the password form; never stored
  char NewPassword2[300];  // its confirmation; never stored
  int ProtectOptions;
  int ProtectUpdate;
  int ProtectRemove;
  int ProtectEditTitles;
  int ProtectSaveCustom;
  long StartDate;  // Julian day; 0 = none
  long EndDate;
  WebReportMask ReportMask;

  // The lists, named by the keys the option pages use for them.
  PosList<udtOptionPair> logs;  // type: log type; text: path or pattern
  PosList<udtOptionPair> exhost, inhost, inuser, exuser, titles, inpage, expage, unexpage;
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

  char ReportName[300];
  ReportPaths Paths;
  VSLocale Locale;

  WebReportOptions();
  ~WebReportOptions();
  WebReportOptions(const WebReportOptions&) = delete;
  WebReportOptions& operator=(const WebReportOptions&) = delete;

  // Frees every list and sets every member back to zero.
  void Cleanup();
  // Replaces every setting by those of the file. With a report name, also
  // sets the name and derives the report's locations. A missing file or one
  // of another kind gets the plain-text fatal answer and false, nothing of
  // the file read: the program then ends with status -1.
  [[nodiscard]] bool LoadOptions(const char* path, const char* report, ProgramOptions* options);
  // Applies a new password, normalises the site address and the visit
  // threshold, and writes the file. 1 written, 0 not writable, -2 the two
  // new passwords differ (nothing changed or written).
  int bSaveOptions(const char* path);

  // Fill members from the fields of one option form.
  void CGILoadGeneralOptions(CZarnCGI& request);
  void CGILoadAdvancedOptions(CZarnCGI& request);
  void CGILoadPasswordOptions(CZarnCGI& request);
  void CGILoadLocaleOptions(CZarnCGI& request);
  void CGILoadSummaryOptions(CZarnCGI& request);

  // out (256+) receives the name of the first ad whose file is file, else file.
  void GetAdDescription(char* out, const char* file);
  // For the first ad whose URL is url: out receives its file, result 1; else
  // out receives url, result 0.
  int bGetAdFile(char* out, const char* url);
  int bIsHostGroup(const char* name);

  // The list of a key ("logs" ... "redirect"), or null for another key.
  PosList<udtOptionPair>* FindPairList(const char* key);
  PosList<udtGroup>* FindGroupList(const char* key);  // "hostgrp", "refgrp", "depart", "spider"

  // The file's lines after the kind line, in order; drives both load and save.
  template <class V>
  void Fields(V& v);

 private:
  void ZeroMembers();
};

// The summary switches in the order of their form fields and of the stored
// mask text, with the form field of each ("HostSummary", ...).
using WebSummarySwitch = MaskSwitch<WebReportMask>;
extern const WebSummarySwitch kWebSummarySwitches[28];
