// The switches of a proxy report's stored summaries (ProxyReportMask: part
// of the report's settings, kept there and in "regen.lck" as a text of one
// digit per switch, consulted when the database clears or rebuilds its
// summaries) and the id switches of the resolve operations (ProxyIDMask).
#pragma once

class ProxyReportMask {
 public:
  int Host;
  int User;
  int Domain;
  int Page;
  int Site;
  int Keyword;
  int Error;
  int Browser;
  int Platform;
  int Date;
  int DOW;
  int Time;
  int Session;
  int Entry;
  int Exit;
  int Unnamed;  // no page shows it, but it is saved and loaded like the others
  int Department;
  int Traffic;

  static constexpr int kCount = 18;

  ProxyReportMask();
  void AllOff();
  void AllOn();
  // All off, then each switch on whose character of the text is exactly '1'.
  void Load(const char* text);
  // The switches as decimal numbers in order, nothing between them (18
  // digits for switches of 0 and 1); returns the number of characters.
  int Save(char* text) const;
};

// Which ids of a record the resolve operations turn into texts.
class ProxyIDMask {
 public:
  int Host, User, Browser, BrowserBreakdown, Platform, EntryPage, EntryPageBreakdown, ExitPage,
      ExitPageBreakdown, Department, Page, PageBreakdown, Domain, Site, Keywords;

  ProxyIDMask();
  void AllOff();
  void AllOn();
};
