/*
 * Sets up one page's output set: all zero except three switches, with paths and addresses then
 * built from a name.
 */
#include "sitewide/reportspecs.h"

#include <cstdio>
#include <cstring>

ReportSpecs::ReportSpecs() {
  std::memset(this, 0, sizeof *this);
  Frames = 1;
  Graph = 1;
  CSV = 1;
}

void ReportSpecs::SetPaths(const char* name, const char* dir, const char* url) {
  // dir and url are joined on unchanged, so both must bring their trailing separator; a longer
  // result is cut to 499 characters.
  std::snprintf(PagePath, sizeof PagePath, "%s%s.html", dir, name);
  std::snprintf(GraphPath, sizeof GraphPath, "%sgr%s.html", dir, name);
  std::snprintf(CSVPath, sizeof CSVPath, "%s%s.csv", dir, name);
  std::snprintf(PageURL, sizeof PageURL, "%s%s.html", url, name);
  std::snprintf(GraphURL, sizeof GraphURL, "%sgr%s.html", url, name);
  std::snprintf(CSVURL, sizeof CSVURL, "%s%s.csv", url, name);
}

void ReportSpecs::ClearPaths() {
  PagePath[0] = PageURL[0] = GraphPath[0] = GraphURL[0] = CSVPath[0] = CSVURL[0] = 0;
}
