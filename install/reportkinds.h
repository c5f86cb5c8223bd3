// The six kinds of report and what each means to every part of the system:
// the type number stored in the list of reports and on the first line of a
// report's settings file, the file of default settings a new report starts
// from, the side menu and help pages of its options, the language texts
// that name it, and for a site-wide kind the kind of report it is made of.
// Everything here is kind-neutral; what names a kind's options handler or
// database lives where those are visible (admin/kindroles.h).
#pragma once

enum ReportType : int {
  kWebReport = 1,
  kProxyReport = 2,
  kFTPReport = 3,
  kSiteWebReport = 101,
  kSiteProxyReport = 102,
  kSiteFTPReport = 103,
};

struct ReportKind {
  int type;
  const char* defaultsFile;  // in the administration data directory
  const char* sideMenu;      // the side frame of its option pages
  const char* optionsHelp;   // prefix of the help pages of its options
  int titleLine;             // line of its settings file holding the title
  int memberType;            // a site-wide kind: the type it is made of; else 0
  long listName;             // language text naming it in the list of reports
  long choiceName;           // language text offering it for a new report
  long defaultsHeading;      // site-wide: heading of its default settings
};

// In the order the list of reports and the new-report form offer them.
extern const ReportKind kReportKinds[6];

// The kind of the type; null for a number that is no kind.
const ReportKind* pReportKind(int type);

// A web, proxy or FTP report: one analysed from logs.
bool bIsTrafficType(int type);

// A site-wide report: one tallied from other reports.
bool bIsSiteWideType(int type);
