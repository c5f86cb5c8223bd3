// What a web query keeps in memory while it runs: its rows, the texts of
// views' ids, and the views of the visit being walked.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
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
// ... and of the hours and the days of the week, in front of those.
using WebSmallKeyRows = SmallKeyRows<WebRowCache, WebTally>;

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

// Whole visits added up per key in memory, for a query over the whole file
// that tallies every visit whole: a small sum per key in a table indexed by
// the key (ids are small and dense), instead of a full row copied out of
// the row cache and back for every visit. The sums go into the rows once
// per key, at Flush (and when more keys than kMaxSums came up); what they
// add is what the rows would have got visit by visit.
class WebVisitKeySums {
 public:
  static constexpr size_t kMaxSums = size_t{1} << 16;
  static constexpr long kMaxDense = long{1} << 24;
  explicit WebVisitKeySums(WebRowCache* rows, size_t maxSums = kMaxSums) : rows_(rows), maxSums_(maxSums) {}
  ~WebVisitKeySums() { Flush(); }
  WebVisitKeySums(const WebVisitKeySums&) = delete;
  WebVisitKeySums& operator=(const WebVisitKeySums&) = delete;
  // What a visit tallied whole adds to a row: itself, first seen at
  // firstDate and firstTime, and its views, the last at lastDate and
  // lastTime.
  struct WholeVisit {
    long views, firstDate, firstTime, lastDate, lastTime;
  };
  // The visit added whole (its views too) to the row of key. Inline, as
  // a scan adds every visit of the file: a key met before costs a look-up
  // in the table and a few sums.
  void Add(long key, const WholeVisit& v) {
    auto k = static_cast<size_t>(key);
    if (key >= 0 && k < slot_.size() && slot_[k] != 0) sums_[slot_[k] - 1].Take(v);
    else AddFirst(key, v);
  }
  void Add(long key, const DBWebVisit& v) {
    Add(key, WholeVisit{v.Views, v.FirstViewDate, v.FirstViewTime, v.LastViewDate, v.LastViewTime});
  }
  void Flush();

 private:
  struct Sum {
    long key;
    long visits, lastVisitDate, lastVisitTime;
    long views, lastViewDate, lastViewTime;
    void Take(const WholeVisit& v) {
      ++visits;
      TakeLater(lastVisitDate, lastVisitTime, v.firstDate, v.firstTime);
      views += v.views;
      TakeLater(lastViewDate, lastViewTime, v.lastDate, v.lastTime);
    }
  };
  // A key without a sum yet, or one beyond the table.
  void AddFirst(long key, const WholeVisit& v);
  void AddToRow(const Sum& s);
  WebRowCache* rows_;
  size_t maxSums_;
  std::vector<uint32_t> slot_;  // key -> index in sums_ + 1; 0: none
  std::vector<Sum> sums_;
};

// The views that a page filter can let through, found in one pass of the
// views file in position order: the filter's answer for each page (and
// page breakdown) is worked out once, and a view of a page it refuses is
// kept only as the link of its chain (its visit and previous view, eight
// bytes in a table by view id), never decoded. The visits are then read in
// position order too; each visit's chain is followed in the table exactly
// as a walk through the store would follow it (to a missing view, a view
// of another visit or an id that does not go down), and only a visit whose
// chain holds a kept view is handed out, with its kept views newest first
// as that pass found them. A view the page filter refuses cannot pass
// whatever its visit is, so a tally over these views adds what a walk of
// every chain adds. Held in memory: the table (up to kMaxViewID ids) and
// at most kMaxKept kept views; a file beyond them, or a view of no visit,
// is left to the walk of every chain, and Load says so.
//
// A large file is read in up to kMaxParts parts at once (ISAMScanParts),
// the views and then the visits; what the parts find is put together in
// position order, so that the scan yields what one pass yields. Only the
// calling thread may look a page up in the store: the other parts take
// the answers worked out before the scan for the ids of the page table,
// and keep a view whose page they cannot tell as a maybe, decided once
// the parts are done. Of two records of one view id (a damaged file) one
// pass takes the first in position order; a split scan that meets such a
// pair, more ids past the table than kMaxLate or more views to keep than
// it may hold is done again in one part.
//
// What a WebPageScan holds is kept by the database from one scan to the
// next (cleared, not freed): on a machine where the first touch of fresh
// memory costs a fault of its own, tens of megabytes made anew for every
// query cost more than the scan itself.
struct WebScanBuffers {
  // A view's visit and previous view in one word, so that the parts of a
  // split scan set and test it whole. visit 0: no such view; negative: a
  // kept view, raw[-visit - 1] of part 0.
  struct Link {
    uint64_t bits = 0;
    int32_t visit() const { return static_cast<int32_t>(static_cast<uint32_t>(bits)); }
    int32_t prev() const { return static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)); }
    static Link Of(int32_t visit, int32_t prev) {
      return Link{static_cast<uint64_t>(static_cast<uint32_t>(visit)) |
                  static_cast<uint64_t>(static_cast<uint32_t>(prev)) << 32};
    }
  };
  using ViewRecord = std::array<unsigned char, kWebViewLength>;
  using VisitRecord = std::array<unsigned char, kWebVisitLength>;
  // What one part of a scan found, in position order; part 0 holds the
  // whole once the parts are put together.
  struct Part {
    std::vector<ViewRecord> raw;      // kept views (and maybes)
    std::vector<uint32_t> maybe;      // indexes in raw of views whose page is not decided yet
    std::vector<ViewRecord> late;     // views whose id lies past the table
    std::vector<VisitRecord> visits;  // whose chains hold a kept view
    // The kept views of each of those visits' chains, newest first: index
    // in raw and place on the chain (0 the newest); visit i's are
    // chain[ends[i - 1] .. ends[i]).
    std::vector<std::pair<uint32_t, uint32_t>> chain;
    std::vector<uint32_t> ends;
    long written = 0;     // links set
    long duplicates = 0;  // views of an id whose link was set already
    long chainViews = 0;
    bool failed = false;
  };
  std::vector<Link> links;  // by view id
  std::vector<Part> parts;
  std::vector<int8_t> decided;  // by page id, what the parts past the first take: -1 unknown
};

class WebPageScan {
 public:
  static constexpr size_t kMaxKept = size_t{1} << 19;
  static constexpr long kMaxViewID = long{1} << 25;
  // A file is read in parts of at least this many records each.
  static constexpr long kMinPerPart = long{1} << 17;
  static constexpr int kMaxParts = 4;
  static constexpr size_t kMaxLate = size_t{1} << 16;
  WebPageScan(WebDB* db, const PageFilter* page, WebScanBuffers* buffers, size_t maxKept = kMaxKept,
              int parts = kMaxParts, long minPerPart = kMinPerPart);
  // Reads the views; false when the scan cannot stand for the chain walks.
  bool Load();
  // Views on the chains of every visit (what a walk of every chain
  // examines), once FirstVisit has read the visits.
  long ChainViews() const { return chainViews_; }
  // Every visit whose chain holds a kept view, in position order, a walk
  // step at a time: FirstVisit reads the visits file, in one pass.
  WalkResult FirstVisit(DBWebVisit* v);
  WalkResult NextVisit(DBWebVisit* v);
  // The kept views of v's chain, newest first, with their positions: as
  // the visits' pass found them for the visit NextVisit handed out last
  // (the one a tally asks for), walked again for any other.
  void Chain(const DBWebVisit& v, DBWebView* w, ChainVisitor<DBWebView> visit) const;
  // The parts the views and the visits were last read in.
  int ViewParts() const { return viewParts_; }
  int VisitParts() const { return visitParts_; }

 private:
  using Link = WebScanBuffers::Link;
  using Part = WebScanBuffers::Part;
  bool PagePasses(long pageID, long breakdownID);
  // Reads the views in up to `parts` parts; false to give up the scan.
  bool LoadParts(int parts);
  // One view record of the file, met by part p; false to give up the part.
  bool Take(Part& part, int p, const unsigned char* record);
  // A view taken by the calling thread alone (its id past the table).
  bool TakeLate(const unsigned char* record);
  // Puts the parts of a split scan together in part 0; false when they
  // cannot stand for one pass.
  bool Merge(int used);
  // Follows the chain of (visitID, lastViewID) through the table: fn(id,
  // link, k) for each view on it, k = 0 for the newest.
  template <class Fn>
  void Walk(long visitID, long lastViewID, Fn fn) const;
  WebDB* db_;
  const PageFilter* page_;
  size_t maxKept_;
  int maxParts_;
  long minPerPart_;
  int parts_ = 1;
  bool alone_ = true;
  int viewParts_ = 0, visitParts_ = 0;
  long chainViews_ = 0;
  size_t nextVisit_ = 0;
  std::atomic<size_t> keptCount_{0};
  std::vector<int8_t> pages_;  // by page id, no breakdown: -1 unknown, 0 refused, 1 passes
  std::unordered_map<uint64_t, bool> pairs_;  // (page id, breakdown id) with a breakdown
  WebScanBuffers& buf_;
};

// The web database as the shared tallies see it (traffic/chainquery.h): the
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

  WalkResult First(Visit* v, bool dirtyOnly);
  WalkResult Next(Visit* v);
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

// The Chain of a web query (KindQuery): the texts of its views, the views
// of the visit being walked (over the whole file, through the position-
// order window) and the operations over both.
struct WebChain {
  WebViewTexts texts;
  WebVisitViews views;
  WebChainOps ops;
  WebChain(WebDB* db, const char* category, const WebFilter* filter, const WebFilterUse& use,
           const QueryScope& scope, bool dirtyOnly);
  WebChain(const WebChain&) = delete;
  WebChain& operator=(const WebChain&) = delete;
};

// The web kind as KindQuery sees it.
struct WebQueryKind : QueryKindTypes<WebDB, DBWebResult, WebRowCache, WebFilter, WebIDMask> {
  static constexpr auto kViewLevel = &WebFilter::bHasViewLevelFilter;
  using Chain = WebChain;
};
using WebQuery = KindQuery<WebQueryKind>;

// The stored hours and days of the week of a run, tallied as each of its
// visits closes rather than by walking the visits it wrote, and their views,
// once more at the end; and those of the browsers and platforms when asked.
// The views of the visits under way are held as they were added (their
// numbers and period, the record's fields before its texts, which a view's
// record leaves empty until a filter asks for them) until their visit closes,
// copied rather than encoded and decoded again; the closed visit and its
// views then go through the refresh's own tallies, so the rows end as the
// refresh would leave them. A visit an earlier run left open and this one
// goes on with is tallied as the refresh tallies a dirty visit: its views so
// far, which the summaries already count, are read from the database once,
// when the run takes the visit up again, and held before its new ones.
// Bounded: past maxHeld views held at once the tally gives up (bKept()
// false), drops what it holds and writes nothing, and the run refreshes as
// before.
class WebRunTimes {
 public:
  static constexpr size_t kMaxHeld = size_t{1} << 18;
  // The summaries tallied besides the days of the week.
  struct Summaries {
    bool times = false, browsers = false, platforms = false;
  };
  // The views held for one visit under way; kept beside the visit.
  static constexpr size_t kRecent = 8;
  struct Held {
    int32_t newest = -1;  // its newest view's node, or -1
    int32_t period = -1;  // the period all its views lie in, or kMixed
    long count = 0;
    long counted = 0;  // its views the stored summaries count already
    // The nodes of its newest kRecent views, the view numbered n (from 0)
    // at n % kRecent: so that all of them are asked for at once before the
    // visit closes, where the walk of its chain waited for one after the
    // other.
    std::array<int32_t, kRecent> recent{};
  };
  static constexpr int32_t kMixed = -2;
  WebRunTimes(WebDB* db, Summaries which, size_t maxHeld = kMaxHeld);
  ~WebRunTimes();
  WebRunTimes(const WebRunTimes&) = delete;
  WebRunTimes& operator=(const WebRunTimes&) = delete;
  // A view of the visit of h, just added to the database.
  void Hold(Held& h, const DBWebView& w);
  // The visit of h, stored by an earlier run whose summaries count it as
  // it stands, taken up again: its stored views are held first.
  void HoldStored(Held& h, const DBWebVisit& v);
  // The visit of h as it is written, complete: tallied with its views,
  // which are then let go.
  void Close(Held& h, const DBWebVisit& v);
  bool bKept() const { return kept_; }
  // Writes the rows into the stored summaries.
  void Write();
  // Once written, the rows of a period in the browsers and platforms
  // summaries; false before, when neither was tallied, or for a period the
  // run saw no view of: no visit it tallied lies there, and the summaries
  // hold what earlier runs left of it.
  bool bRowCounts(const char* category, long& browsers, long& platforms) const;

  // A held view: the view's fields before its texts, the number of its
  // period, and the node of the view before it in its visit (-1 none). Free
  // nodes are chained the same way, so that a run reuses them instead of
  // allocating for each visit.
  static constexpr size_t kHeldBytes = offsetof(DBWebView, Page);
  struct Node {
    std::array<unsigned char, kHeldBytes> head;
    int32_t period;
    int32_t prev;
  };
  const Node& NodeAt(int32_t i) const { return chunks_[static_cast<size_t>(i) >> kChunkBits][i & (kChunk - 1)]; }
  // Asks the processor for a node ahead of its use. The nodes of a visit
  // are written as its views come and read once, when it closes, minutes
  // of log later: by then they have left the caches, and the walk of a
  // closing visit waited for each of them in turn.
  void Prefetch(int32_t i) const {
    // (A visit's node of before a Drop is no node any more.)
    if (i < 0 || i >= made_) return;
    // The address read as volatile: GCC 12 dropped these prefetches, of an
    // address that came from ordinary loads, from every caller.
    const Node* node = &NodeAt(i);
    const char* p = reinterpret_cast<const char*>(*static_cast<const Node* const volatile*>(&node));
    for (size_t at = 0; at < sizeof(Node); at += 64) __builtin_prefetch(p + at);
    __builtin_prefetch(p + sizeof(Node) - 1);
  }
  // The newest views held for the visit of h, asked for before the visit
  // is written, so that they are at hand when Close reads them.
  void Prefetch(const Held& h) const {
    for (size_t k = 0; k < kRecent && k < static_cast<size_t>(h.count); ++k) Prefetch(h.recent[k]);
  }

 private:
  struct Period;
  struct Scratch;
  Period& PeriodOf(const char* category);
  void Open();
  void Drop();

  WebDB* db_;
  Summaries which_;
  size_t maxHeld_;
  bool kept_ = true;
  size_t heldViews_ = 0;
  // The nodes, in chunks that stay where they are as more are needed: a
  // run's memory is neither copied nor touched twice as the nodes grow.
  static constexpr int kChunkBits = 12;
  static constexpr int32_t kChunk = int32_t{1} << kChunkBits;
  Node& NodeAt(int32_t i) { return chunks_[static_cast<size_t>(i) >> kChunkBits][i & (kChunk - 1)]; }
  std::vector<std::unique_ptr<Node[]>> chunks_;
  int32_t made_ = 0;  // nodes handed out at least once
  int32_t free_ = -1;
  WebFilter filter_;  // cleared, as the refresh's
  bool bySpider_ = false;  // filter_ passes a visit and its views by the visit's spider switch alone
  std::unique_ptr<WebFilterUse> use_;
  std::unique_ptr<WebViewTexts> texts_;
  std::unique_ptr<DBWebResult> hours_, days_, browsers_, platforms_;
  std::map<std::string, std::unique_ptr<Period>> periods_;
  bool written_ = false;
  std::map<std::string, std::pair<long, long>> rowCounts_;  // browsers, platforms
  std::vector<Period*> numbered_;     // the periods by number
  Period* last_ = nullptr;            // the period of a view looked up last
  Period* full_ = nullptr;
  std::unique_ptr<Scratch> scratch_;  // what a close fills, kept for the next
};

// The same over the visits and views a WebPageScan kept.
struct WebPageScanOps : WebChainOps {
  WebPageScan* scan;
  WalkResult First(Visit* v, bool) { return scan->FirstVisit(v); }  // never dirty-only
  WalkResult Next(Visit* v) { return scan->NextVisit(v); }
  void Chain(const Visit& v, View* w, ChainVisitor<View> visit) { scan->Chain(v, w, visit); }
};
