// The pages that hold a report window together, shared by the web, proxy and
// FTP reports: the frameset "index.html" (top frame "rptTop" over the body
// frame "rptBody", with a period list for browsers without scripts), the
// top frame "rpttop.html" copied from the installation's template with its
// marker lines filled in, and the two pages for browsers without frames
// (the list of periods, and per period the list of its summary pages).
//
// A kind describes its summary menu as a table (page, language text, whether
// its switch and any further condition hold); everything else is common.
// Texts from settings, lists and databases are escaped for where they land;
// language texts are the pages' own markup and go in as they are.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "util/records.h"

class ProgramOptions;
class VSDBCategoryResult;
class VSDBReports;
class VSDBArchive;

// The four frame writers of a kind, by name, as its description names them.
template <auto TopWriter, auto IndexWriter, auto PeriodsWriter, auto SummariesWriter>
struct FrameWriters {
  static constexpr auto Top = TopWriter;              // "rpttop.html"
  static constexpr auto Index = IndexWriter;          // the frameset "index.html"
  static constexpr auto Periods = PeriodsWriter;      // the periods without frames
  static constexpr auto Summaries = SummariesWriter;  // one period's pages without frames
};

// One summary page of a kind's menu, in menu order.
struct FrameMenuItem {
  const char* page;  // e.g. "browser.html"
  long textId;       // its language text
  int on;            // its switch (and any further condition) holds
  int always;        // offered even when the report has no data yet
};

// What the writers show, gathered once from the settings and the lists.
struct FramePageData {
  std::string title;  // the report's title, as stored
  ReportPaths paths{};
  struct Entry {
    std::string page;  // a page name relative to the period's directory
    std::string text;  // the text shown, ready for the page
  };
  std::vector<Entry> menu;           // summaries and custom reports offered
  bool archive = false;              // the archive entry is offered
  std::vector<std::string> periods;  // the periods other than "Full", in set order
};

// Gathers the menu and the periods: summaries other than the always-offered
// ones, and the custom reports, only when the period set holds more than
// "Full" alone; the archive entry when the archive holds a copy of a type
// other than 1. Any of the three lists may be null.
FramePageData CollectFramePageData(const char* title, const ReportPaths& paths, const FrameMenuItem* items,
                                   int itemCount, VSDBCategoryResult* periods, VSDBReports* custom,
                                   VSDBArchive* archive);

// The four writers. Each writes its file whole beside it and puts it in
// place: 1 when it is there, 0 when it could not be written whole (the page
// before it stays). The top frame is not written at all while the
// installation has no template "rpttop.html": nothing to write is 1.
[[nodiscard]] int WriteFrameIndexHTML(const char* path, ProgramOptions* options, const FramePageData& data,
                                      int bUpdate);
[[nodiscard]] int WriteFrameTopHTML(const char* path, ProgramOptions* options, const FramePageData& data, int bUpdate);
[[nodiscard]] int WriteFrameNoFramesMonthHTML(const char* path, ProgramOptions* options, const FramePageData& data);
[[nodiscard]] int WriteFrameNoFramesHTML(const char* path, const char* period, ProgramOptions* options,
                                         const FramePageData& data);
