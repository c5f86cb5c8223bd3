// The list of archived copies of one report ("archive" in the report's data
// directory): one record per copy with its name (the base name of its
// pages), a date text, a title and a type. The newest date text comes first,
// and within one date the titles in alphabetical order, case ignored.
//
// Record (430 bytes, little-endian):
//   0   4    zero (the store marks deleted records in the leading bytes)
//   4   4    type; the archive pages do not list records of type 1
//   8   100  name, NUL-padded (at most 99 characters)        key 1, unique
//   108 20   date text, NUL-padded (at most 19 characters)   key 2: date
//   128 300  title, NUL-padded (at most 299 characters)      descending, then
//                                                            title upper-cased
//   428 2    zero
#pragma once

#include "store/isam.h"

extern IFIL datArchive;
extern IndexDef idxArchive[2];
extern KeySegment segArchive[3];

class VSDBArchive {
 public:
  int bOpen;
  int bReadOnly;
  short nDataFile;
  char szDir[1000];

  // dir is a report's data directory, ending with the path separator.
  VSDBArchive(const char* dir, int readOnly);
  ~VSDBArchive();
  VSDBArchive(const VSDBArchive&) = delete;
  VSDBArchive& operator=(const VSDBArchive&) = delete;

  int Open();
  int Close();
  int ReIndex();

  // Adds a copy. Other types than 1 get "Title (2)", "Title (3)", ... when
  // the date already holds the title (case ignored). 0 added, 2 duplicate.
  int AddReport(const char* name, const char* date, const char* title, int type);
  int bDupeTitle(const char* date, const char* title);
  int bIsValidReport(const char* name);
  int bGetReport(const char* name, char* date, char* title);
  int iGetReportType(const char* name);
  int DeleteReport(const char* name);
  long lGetNumReports();
  // Newest date first. 0 with name (100), date (20), title (300) and type;
  // 1 at the end with the texts empty and type 0.
  int bGetFirst(char* name, char* date, char* title, int& type);
  int bGetNext(char* name, char* date, char* title, int& type);

 private:
  IFIL fil_;
  KeySegment seg_[3];
  IndexDef idx_[2];
  char basePath_[1010];

  int Lookup(const char* name, unsigned char* record);
  int LookupDateTitle(const char* date, const char* title, unsigned char* record);
  int Walk(int first, char* name, char* date, char* title, int& type);
};
