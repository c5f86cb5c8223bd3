// The filter of a web report's queries: a fixed set of filter elements and a
// few single values, each bound to its own request parameters. The viewing
// program builds it from the request, passes it on in links and forms, and
// hands it to the queries, which test every record with the bMatch
// operations after resolving the id tables bGetIDMask names.
#pragma once

#include <cstddef>

#include "traffic/filterset.h"
#include "web/db/webmask.h"
#include "web/db/webrecords.h"

class CZarnCGI;
class ProgramOptions;
class WebReportOptions;
class WebDB;

class WebFilter {
 public:
  static constexpr int kPathSteps = 10;
  static constexpr int kPathText = 200;

  int spider;
  int firstvisit;
  int aborted;
  long visit;
  char path[kPathSteps][kPathText];
  int pathlen;  // 0 to kPathSteps
  NumericFilter* dow;
  NumericFilter* time;
  NumericFilter* duration;
  NumericFilter* status;
  NumericFilter* pageviews;
  DateFilter* dates;
  DateFilter* times;
  StringFilter* host;
  StringFilter* cookie;
  StringFilter* user;
  StringFilter* dom;
  StringFilter* brow;
  StringFilter* browbr;
  StringFilter* plat;
  StringFilter* ref;
  StringFilter* refbr;
  StringFilter* key;
  StringFilter* ad;
  StringFilter* depart;
  StringFilter* lkey;
  StringFilter* dir;
  StringFilter* link;
  StringFilter* initref;
  StringFilter* initrefbr;
  PageFilter* page;
  PageFilter* entry;
  PageFilter* exit;
  int loaded;

  WebFilter();
  ~WebFilter();
  WebFilter(const WebFilter&) = delete;
  WebFilter& operator=(const WebFilter&) = delete;

  void Clear();
  void Clone(const WebFilter& other);
  void CGILoadFilters(CZarnCGI& request);
  // Sets path step i (1 to kPathSteps), cut to kPathText - 1 characters.
  void SetPathStep(int i, const char* text);

  // path: the pages of the visit's first views (step i in path[i - 1]), or
  // null when the query has none (the path steps are then not tested).
  int bMatchVisit(const DBWebVisit* visit, const char (*visitPath)[kPathText]) const;
  int bMatchView(const DBWebView* view, const DBWebVisit* visit) const;
  int bMatchError(const DBWebError* error) const;
  int bMatchAd(const DBWebAd* ad) const;
  int bMatchLink(const DBWebLink* link) const;

  // output holds size bytes; an encoding that does not fit is cut at a
  // parameter boundary.
  void Encode(char* output, size_t size) const;
  void EncodePost(char* output, size_t size) const;
  int bGetIDMask(WebIDMask* mask) const;

  // True when an element tests the view's own fields (page, local search
  // words, directory, aborted, visit, dates, times, hour, day of week): a
  // query must then look at the views, and cannot tally a visit whole.
  int bHasViewLevelFilter() const;
  // True when a visit passes by its spider switch alone (no element is
  // active and the first-visit switch is off): bMatchVisit without a path
  // then looks at nothing of a visit but Spider.
  bool bTestsVisitBySpiderAlone() const;
  // True when the page element is the only test of the view's own fields:
  // a view of a page it refuses then fails whatever its visit is.
  bool bPageIsOnlyViewTest() const;

  // Descriptions and menus.
  void Display(char* output, size_t size, ProgramOptions& po, WebReportOptions& wro, WebDB* db) const;
  void DisplayRTF(char* output, size_t size, ProgramOptions& po, WebReportOptions& wro, WebDB* db) const;
  int iDisplayListBox(char* output, size_t size, ProgramOptions& po, WebReportOptions& wro) const;
  int iDisplayAvailableFilters(char* output, size_t size, const char* reportPage) const;
  static void CreateFilterText(char* buffer, size_t size, const char* includeLabel, const char* label,
                               long exclude, long matchMode, const char* text);

 private:
  FilterSet set_;
};
