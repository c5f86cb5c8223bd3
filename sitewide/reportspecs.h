// The output set of one page of a site-wide report: the paths and
// addresses of the page and of its graph and CSV companions, and the
// switches of what is written.
#pragma once

class ReportSpecs {
 public:
  char PagePath[500];
  char PageURL[500];
  char GraphPath[500];
  char GraphURL[500];
  char CSVPath[500];
  char CSVURL[500];
  char Extra[1000];
  int Frames;
  int Graph;
  int CSV;
  int NoRedirect;  // the page is not answered: not asked for, or none was written
  int Other;

  ReportSpecs();
  void SetPaths(const char* name, const char* dir, const char* url);
  void ClearPaths();
};
