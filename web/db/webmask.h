// The switches of a web report's stored summaries: part of the report's
// settings (kept there as a text of one digit per switch), written to
// "regen.lck", and consulted when the database clears or rebuilds summaries.
#pragma once

class WebReportMask {
 public:
  int Host;
  int User;
  int Domain;
  int Page;
  int Path;
  int Referrer;
  int Keyword;
  int Error;
  int Browser;
  int Platform;
  int Date;
  int DOW;
  int Time;
  int Visit;
  int Entry;
  int Exit;
  int Robot;
  int Department;
  int LocalKeyword;
  int Ad;
  int Directory;
  int Link;
  int Cookie;
  int PageView;
  int ServerPerformance;
  int PageDelivery;
  int InitialReferrer;
  int Traffic;

  WebReportMask();
  void AllOff();
  void AllOn();
  // All off, then each switch on whose character of the text is '1'; the
  // text's order differs from the members' from Ad on (Ad, Department,
  // LocalKeyword, ..., PageView, PageDelivery, ServerPerformance, ...).
  void Load(const char* text);
  // The switch values as decimal numbers in the text's order, nothing
  // between them (28 digits when every switch is 0 or 1); text holds 29+
  // characters for such a mask.
  void Save(char* text) const;
};

// Which id tables a query resolves into texts.
class WebIDMask {
 public:
  int Host, User, Browser, BrowserBreakdown, Platform, EntryPage, EntryPageBreakdown, ExitPage,
      ExitPageBreakdown, Department, Page, PageBreakdown, Domain, Keywords, LocalKeywords, Referrer,
      ReferrerBreakdown, Ad, Directory, Link, Cookie, InitialReferrer, InitialReferrerBreakdown;

  WebIDMask();
  void AllOff();
  void AllOn();
};

// A title shortened to length characters: its head, "..." and its tail.
// out holds at least length + 1 characters, or the whole title when the
// title is not longer than length (or length is below 4).
void FixWebTitle(char* out, const char* title, int length);
// The bucket (1 to 11) of a visit's number of page views.
int iClassifyViews(long views);
// The language text of a bucket (0 to 11) into out (1000+ characters).
void GetPrintPagesViewed(int bucket, char* out);
extern const long lPagesViewed[12];
