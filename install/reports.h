// The installation's list of reports ("reports" in the data directory), and
// with kind 1 a report's list of custom reports ("custom" in its data
// directory): one record per report with its name, title and type.
//
// Record (410 bytes, little-endian):
//   0   4    zero (the store marks deleted records in the leading bytes)
//   4   4    type: 1 web, 2 proxy, 3 FTP, 101..103 site-wide
//   8   100  name, NUL-padded (at most 99 characters)   key 1, unique
//   108 300  title, NUL-padded (at most 299 characters) key 2, upper-cased,
//            equal titles in record-position order (kind 2: unique)
//   408 2    zero
#pragma once

#include "store/isam.h"

extern IFIL datReports;
extern IndexDef idxReports[2];
extern KeySegment segReports[2];

class VSDBReports {
 public:
  int bOpen;        // 1 while the list is open
  int bReadOnly;
  int iKind;        // 0 "reports", 1 "custom", 2 "reports" with unique titles
  short nDataFile;
  char szDir[1000];

  // dir ends with the path separator. Opening for writing fails while another
  // process holds the list for writing; the object then stays closed.
  VSDBReports(const char* dir, int readOnly, int kind);
  ~VSDBReports();
  VSDBReports(const VSDBReports&) = delete;
  VSDBReports& operator=(const VSDBReports&) = delete;

  int Open();
  int Close();
  int ReIndex();

  // 0 added; 2 the name (kind 2: also the title) is there already; other
  // non-zero values when the list is closed or a text is too long.
  int AddReport(const char* name, const char* title, int type);
  int bIsValidReport(const char* name);
  int bGetReport(const char* name, char* title);
  int iGetReportType(const char* name);
  int DeleteReport(const char* name);
  long lGetNumReports();
  // In title order (case ignored). 0 with name (100), title (300) and type;
  // 1 at the end with both texts empty and type 0.
  int bGetFirst(char* name, char* title, int& type);
  int bGetNext(char* name, char* title, int& type);

 private:
  IFIL fil_;
  KeySegment seg_[2];
  IndexDef idx_[2];
  char basePath_[1010];

  int Lookup(const char* name, unsigned char* record);
  int Walk(int first, char* name, char* title, int& type);
};

class ProgramOptions;

// The report-name rule for names a request proposes (already lower-cased):
// 1 to 99 characters of letters, digits, '-' and '.', not beginning with '-'
// (it would reach the engine's argument list as an option) or '.', and none
// of the reserved names (java, admin, help, data, all, and default, which
// the option handlers use for the default settings).
int bIsGoodReportName(const char* name);

// The whole check of a new report's name. Returns 0 when the name may be
// used, kReportNameBad (language string of the reason) when it breaks the
// rule, kReportNameInUse when the list of reports already holds it.
enum : long { kReportNameInUse = 292, kReportNameBad = 293 };
long lCheckNewReportName(const ProgramOptions& options, const char* name);

// The report types a report can be created with: 1, 2, 3, 101, 102, 103.
int bIsReportType(int type);
