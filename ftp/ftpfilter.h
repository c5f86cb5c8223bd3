// The filter of an FTP report's queries: ten filter elements and two single
// values, each bound to its own request parameters. The viewing program
// builds it from the request, passes it on in links and forms, and hands it
// to the queries, which test sessions and downloads with the bMatch
// operations after resolving the id tables bGetIDMask names.
#pragma once

#include <cstddef>

#include "ftp/ftpmask.h"
#include "ftp/ftprecords.h"
#include "traffic/filterset.h"

class CZarnCGI;
class ProgramOptions;

class FTPFilter {
 public:
  int aborted;   // 0 no restriction, else the Aborted value a download must have
  long session;  // 0 no restriction, else the one session whose downloads pass
  NumericFilter* dow;
  NumericFilter* time;  // hour of the day plus 1
  NumericFilter* duration;
  DateFilter* dates;
  DateFilter* times;
  StringFilter* host;
  StringFilter* user;
  StringFilter* dom;
  StringFilter* dir;
  StringFilter* file;
  int loaded;

  FTPFilter();
  ~FTPFilter();
  FTPFilter(const FTPFilter&) = delete;
  FTPFilter& operator=(const FTPFilter&) = delete;

  void Clear();
  void Clone(const FTPFilter& other);
  void CGILoadFilters(CZarnCGI& request);

  int bMatchSession(const DBFTPSession* s) const;
  int bMatchDownload(const DBFTPDownload* d, const DBFTPSession* s) const;

  // output holds size bytes; an encoding that does not fit is cut at a
  // parameter (or field) boundary.
  void Encode(char* output, size_t size) const;
  void EncodePost(char* output, size_t size) const;
  int bGetIDMask(FTPIDMask* mask) const;

  // True when an element tests a download's own fields (file, directory,
  // aborted, session, dates, times, hour, day of week): a query must then
  // look at the downloads, and cannot tally a session whole.
  int bHasDownloadLevelFilter() const;

  // Descriptions and menus; po names the domains file (null: codes shown
  // as they are).
  void Display(char* output, size_t size, const ProgramOptions* po) const;
  void DisplayRTF(char* output, size_t size, const ProgramOptions* po) const;
  int iDisplayListBox(char* output, size_t size, const ProgramOptions* po) const;
  int iDisplayAvailableFilters(char* output, size_t size) const;
  static int CreateFilterText(char* buffer, size_t size, const char* includeLabel, const char* label, long exclude,
                              long matchMode, const char* text);

 private:
  FilterSet set_;
};
