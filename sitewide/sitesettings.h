// The settings of one site-wide report (kind 101 web, 102 proxy, 103 FTP):
// its title, password and what the password guards, its locale, and the
// patterns of the report names it takes in and leaves out. Each site-wide
// report has "<report>.cfg" in its data directory; the defaults of new ones
// are "oweb.cfg", "oproxy.cfg" and "oftp.cfg" in the administration data
// directory, in the same layout.
#pragma once

#include "install/vsr.h"
#include "options/posconfig.h"
#include "util/records.h"

class ProgramOptions;
class CZarnCGI;

class AdminReportOptions {
 public:
  char Organization[300];
  char Password[300];      // the stored hash; empty = no password
  char NewPassword[300];   // typed on the password form; never stored
  char NewPassword2[300];  // its confirmation; never stored
  int ProtectOptions;
  int ProtectUpdate;
  char ReportName[100];
  int ReportType;  // 101, 102 or 103: the kind line of the file
  // type: match mode; text: a pattern of report names ("inreport", "exreport")
  PosList<udtOptionPair> IncludeReports;
  PosList<udtOptionPair> ExcludeReports;
  ReportPaths Paths;
  VSLocale Locale;  // the alternate date format is not a site-wide setting

  AdminReportOptions();
  ~AdminReportOptions();
  AdminReportOptions(const AdminReportOptions&) = delete;
  AdminReportOptions& operator=(const AdminReportOptions&) = delete;

  // Frees both lists and sets every member back to zero.
  void Cleanup();
  // Replaces every setting by those of the file. With a report name, also
  // sets the name and derives the report's locations. A missing file is
  // CannotOpen, one that is not of a site-wide kind InvalidSettings, nothing
  // of the file read: the program then gives its fatal answer and ends with
  // status -1.
  Status LoadOptions(const char* path, const char* report, ProgramOptions* options);
  // Applies a new password and writes the file. 1 written, 0 not writable,
  // -2 the two new passwords differ (nothing changed or written).
  int bSaveOptions(const char* path);

  void CGILoadGeneralOptions(CZarnCGI& request);
  void CGILoadPasswordOptions(CZarnCGI& request);
  void CGILoadLocaleOptions(CZarnCGI& request);

  // The file's lines after the kind line, in order; drives both load and save.
  template <class V>
  void Fields(V& v);

 private:
  void ZeroMembers();
};
