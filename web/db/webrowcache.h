// What a web query keeps in memory while it runs: its rows, the texts of
// views' ids, and the views of the visit being walked.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "traffic/chainquery.h"
#include "traffic/trafficquery.h"
#include "web/db/webfilter.h"
#include "web/db/webresult.h"

// What a web query needs to know of its filter.
using WebFilterUse = FilterUse<WebFilter, WebIDMask, &WebFilter::bHasViewLevelFilter>;

// The rows of a web query (ten keys).
using WebRowCache = QueryRowCache<DBWebResult, WebTally, 10>;

class WebDB;

// The texts of views' ids, kept for the length of one query: a query that
// compares page texts meets the same few thousand pages over and over.
class WebViewTexts {
 public:
  WebViewTexts(WebDB* db, const WebIDMask* mask);
  void Resolve(DBWebView* view);

 private:
  static constexpr size_t kMaxKept = 100000;  // per table
  using Lookup = void (WebDB::*)(char*, long);
  void Text(int table, long id, char* out, size_t size, Lookup lookup);

  WebDB* db_;
  const WebIDMask* mask_;
  std::unordered_map<long, std::string> texts_[5];
};

// The stored views of one visit, read together through the visit's index
// (one seek, then the next entries) so that a walk of its chain needs no
// lookup per view. A view that is not among them is read on its own.
//
// A query over the whole file reads the views instead in position order,
// once, into a window keyed by view id (slot = id modulo the window's size):
// views are written as they happen, so a visit's views lie near each other
// and near the views of the visits walked just before it, and the walk of
// the visits meets them in about the order the window reads them. A view
// the window does not hold (pushed out, read out of order, or an id that
// two records carry) is read on its own, so what a chain yields is the
// same either way.
class WebVisitViews {
 public:
  static constexpr size_t kMaxViews = 100000;
  // The window starts small enough to stay in the processor's cache and
  // doubles, up to kMaxWindow, when a view was pushed out before its visit
  // was walked.
  static constexpr size_t kStartWindow = size_t{1} << 14;
  static constexpr size_t kMaxWindow = size_t{1} << 18;
  void Clear() {
    raw_.clear();
    ids_.clear();
  }
  void Add(long id, const unsigned char* record);
  void Sort();
  // Decodes the view of id into view; false when it is not held.
  bool Get(long id, DBWebView* view) const;

  // Switches to the position-order window, of at least `views` slots (up
  // to kMaxWindow). The window is made at the first view asked for: a
  // query that tallies whole visits never reads a view, and should not
  // pay for tens of megabytes it leaves untouched.
  void UseWindow(long views);
  bool Windowed() const { return windowSize_ != 0; }
  void Grow();

 private:
  friend class WebDB;
  struct Slot {
    long id = 0;  // 0 empty; -id: an id that two records carry
    unsigned char raw[kWebViewLength];
  };
  std::vector<std::array<unsigned char, kWebViewLength>> raw_;
  std::vector<std::pair<long, size_t>> ids_;
  std::vector<Slot> window_;
  size_t mask_ = 0;
  size_t windowSize_ = 0;  // slots wanted; 0 when the window is not used
  size_t maxSize_ = 0;     // the most it may grow to
  long scanPosition_ = 0;  // data position of the last view read
  long newestRead_ = 0;    // highest view id read so far
  bool scanDone_ = false;
  long hits_ = 0, misses_ = 0;
};

// The web database as the shared tallies see it (core/chainquery.h): the
// visits of a category, with lastViewPass, and their views read through
// the visit's index (over the whole file, the position-order window of
// WebVisitViews); resolved texts as the filter's mask asks.
struct WebChainOps {
  using Visit = DBWebVisit;
  using View = DBWebView;
  using Tally = WebTally;
  using Fields = ChainFields<Visit, View, Tally>;
  static const Fields kFields;

  WebDB* db;
  const char* category;
  int pass;
  const WebFilter* filter;
  const WebIDMask* mask;  // null: nothing to resolve
  WebViewTexts* texts;
  WebVisitViews* views;

  int First(Visit* v);
  int Next(Visit* v);
  bool Dirty(const Visit& v, long& adjustment, int& hasUser);
  void ResolveVisit(Visit* v);
  void ResolveView(View* w);
  void Chain(const Visit& v, View* w, ChainVisitor<View> visit);
  // The views of a visit read through its index into views, newest first:
  // visit(view, k) with k = 0 for the newest.
  static void WalkViews(WebDB* db, WebVisitViews* views, const Visit& v, View* w, ChainVisitor<View> visit);
  bool MatchView(View* w, Visit* v);
  bool MatchVisit(Visit* v);
  void Add(Tally& t, const Visit* v, int mode, const View* w) { t.TallyVisit(v, mode, w); }
};
