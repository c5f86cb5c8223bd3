// The filter of a proxy report's queries: a fixed set of filter elements and
// a session id, each bound to its own request parameters. The viewing
// program reads it from the request, carries it in links and forms, and
// hands it to the queries, which test sessions, views and errors with the
// bMatch operations after resolving the ids bGetIDMask names.
#pragma once

#include <cstddef>

#include "proxy/proxymask.h"
#include "proxy/proxyrecords.h"
#include "traffic/filterset.h"

class CZarnCGI;
class ProgramOptions;

class ProxyFilter {
 public:
  long session;  // 0: every session
  NumericFilter* dow;
  NumericFilter* time;  // hour of the day plus 1
  NumericFilter* duration;
  NumericFilter* status;
  NumericFilter* sitecat;
  DateFilter* dates;
  DateFilter* times;
  StringFilter* host;
  StringFilter* user;
  StringFilter* dom;
  StringFilter* brow;
  StringFilter* browbr;
  StringFilter* plat;
  StringFilter* key;
  StringFilter* site;
  StringFilter* depart;
  PageFilter* page;
  PageFilter* entry;
  PageFilter* exit;
  int loaded;

  ProxyFilter();
  ~ProxyFilter();
  ProxyFilter(const ProxyFilter&) = delete;
  ProxyFilter& operator=(const ProxyFilter&) = delete;

  void Clear();
  // Copies the session id and every element; the loaded flag stays.
  void Clone(const ProxyFilter* source);
  void CGILoadFilters(CZarnCGI& request);

  int bMatchSession(const DBProxySession* s) const;
  int bMatchView(const DBProxyView* v, const DBProxySession* s) const;
  int bMatchError(const DBProxyError* e) const;

  // output holds size bytes; what does not fit is cut at a parameter (or
  // line) boundary.
  void Encode(char* output, size_t size) const;
  void EncodePost(char* output, size_t size) const;
  int bGetIDMask(ProxyIDMask* mask) const;

  // True when an element tests a view's own fields: a query must then walk
  // the views and cannot tally a session whole.
  int bNeedsViews() const;

  // Descriptions and menus: HTML lines or RTF paragraphs of the active
  // elements, the options of a list box of their values, and the options
  // of the elements a report can add. po names the domains file (none: a
  // domain is shown as its code). Each returns at most size - 1 characters,
  // cut at a line end.
  void Display(char* output, size_t size, ProgramOptions* po) const;
  void DisplayRTF(char* output, size_t size, ProgramOptions* po) const;
  int iDisplayListBox(char* output, size_t size, ProgramOptions* po) const;
  int iDisplayAvailableFilters(char* output, size_t size, const char* reportName) const;
  // One readable condition; returns its length.
  static int CreateFilterText(char* output, size_t size, const char* name, const char* phrase, int exclude,
                              int matchMode, const char* pattern);

 private:
  FilterSet set_;
};
