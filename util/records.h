// Records shared by the settings of every report kind (web, proxy, FTP and
// site-wide): configured list entries, groups and their patterns, ads and a
// report's derived locations.
#pragma once

// One configured list entry: a match mode (or, in log lists, a log type)
// and a text.
struct udtOptionPair {
  long type;
  char text[1024];
};

// One pattern of a group. kind 1 tests the "other" value (user agent for
// spider groups, user for departments); any other kind tests the host.
struct udtGroupElement {
  long kind;
  long matchMode;
  char pattern[128];
};

// A named group of patterns (host, referrer, department, spider and site
// groups).
struct udtGroup {
  char name[120];
  long flag;          // host groups only
  char value[120];    // host groups only: the domain label reported for a match
  long elementCount;
  udtGroupElement* elements;  // owned; null when elementCount < 1
};

struct udtAd {
  char name[256];
  char file[256];
  char url[256];
};

// The four locations of one report, derived from the main configuration and
// the report's name.
struct ReportPaths {
  char HTMLDir[500];
  char HTMLURL[500];
  char CGIDir[500];
  char CGIURL[500];
};
