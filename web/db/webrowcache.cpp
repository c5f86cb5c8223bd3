/*
 * Serves the views behind a query's visits from memory and sums up what they tally. In a chain
 * walk, WebChainOps follows each visit's chain through GetChainView, which falls back to a single
 * lookup for a view not at hand. In a page scan, Load must succeed first, then FirstVisit, then
 * Chain and NextVisit in turn; the link table and kept records in the shared buffers carry the
 * result from step to step. WebVisitKeySums collects whole visits per key until Flush adds them to
 * the rows.
 */
#include "web/db/webrowcache.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

#include "store/isam.h"
#include "store/le.h"
#include "util/escape.h"
#include "web/db/webdb.h"
#include "web/db/webfilter.h"
#include "web/db/webtables.h"

WebViewTexts::WebViewTexts(WebDB* db, const WebIDMask* mask) : db_(db), mask_(mask) {}

// The table number picks the map, so equal ids of different tables stay apart; lookup is the WebDB
// method that answers a miss.
void WebViewTexts::Text(int table, long id, char* out, size_t size, Lookup lookup) {
  auto& kept = texts_[table];
  auto it = kept.find(id);
  if (it != kept.end()) {
    BoundedCopy(out, size, it->second.c_str());
    return;
  }
  (db_->*lookup)(out, id);
  // A full map takes no new ids; those are looked up again each time, so the answer stays the same
  // and just costs more.
  if (kept.size() < kMaxKept) kept.emplace(id, out);
}

void WebViewTexts::Resolve(DBWebView* v) {
  if (mask_->Page) Text(0, v->PageID, v->Page, sizeof v->Page, &WebDB::GetPageFromID);
  if (mask_->PageBreakdown)
    Text(1, v->PageBreakdownID, v->PageBreakdown, sizeof v->PageBreakdown, &WebDB::GetPageBreakdownFromID);
  if (mask_->LocalKeywords) Text(2, v->KeywordsID, v->Keywords, sizeof v->Keywords, &WebDB::GetKeywordsFromID);
  if (mask_->ReferrerBreakdown)
    Text(3, v->ReferrerBreakdownID, v->ReferrerBreakdown, sizeof v->ReferrerBreakdown,
         &WebDB::GetReferrerBreakdownFromID);
  if (mask_->Directory) Text(4, v->DirectoryID, v->Directory, sizeof v->Directory, &WebDB::GetDirectoryFromID);
}

// Views past the limit are dropped without notice, which is harmless to a chain walk: GetChainView
// reads them one by one. The index is kept rather than a pointer because raw_ may move as it
// grows.
void WebVisitViews::Add(long id, const unsigned char* record) {
  if (raw_.size() >= kMaxViews) return;
  raw_.emplace_back();
  std::memcpy(raw_.back().data(), record, kWebViewLength);
  ids_.emplace_back(id, raw_.size() - 1);
}

// Must run after the last Add and before Get, which searches by halves. Equal ids sort by index,
// so Get finds the one added first.
void WebVisitViews::Sort() { std::sort(ids_.begin(), ids_.end()); }

bool WebVisitViews::Get(long id, DBWebView* view) const {
  auto it = std::lower_bound(ids_.begin(), ids_.end(), std::make_pair(id, size_t{0}));
  if (it == ids_.end() || it->first != id) return false;
  DecodeRecord(schemaWebView, raw_[it->second].data(), view);
  return true;
}

// Sizes are powers of two so that mask_ can stand in for the modulo. For 100 views the window gets
// 128 slots and may not grow; for 1,000,000 it starts at 16,384 and may grow to 262,144.
void WebVisitViews::UseWindow(long views) {
  size_t n = 64;
  while (n < kStartWindow && static_cast<long>(n) < views) n <<= 1;
  maxSize_ = n;
  while (maxSize_ < kMaxWindow && static_cast<long>(maxSize_) < views) maxSize_ <<= 1;
  window_.clear();
  windowSize_ = n;
  mask_ = n - 1;
  // A new window reads the views file from the start again, so everything the scan remembers is
  // reset with it.
  scanPosition_ = newestRead_ = 0;
  scanDone_ = false;
  hits_ = misses_ = 0;
}

// Doubles the window and moves the held views to their new slots. Views that had separate slots
// keep separate slots, since one more bit of the id now counts: ids 5 and 69 shared slot 5 of 64
// but get slots 5 and 69 of 128. Views already pushed out do not come back.
void WebVisitViews::Grow() {
  if (windowSize_ >= maxSize_ || window_.empty()) return;
  std::vector<Slot> old(windowSize_ * 2);
  old.swap(window_);
  windowSize_ *= 2;
  mask_ = windowSize_ - 1;
  for (const Slot& s : old) {
    if (s.id == 0) continue;
    // The slot is found from the positive id, but the sign is copied along, so an id carried by
    // two records stays marked.
    window_[static_cast<size_t>(s.id < 0 ? -s.id : s.id) & mask_] = s;
  }
}

// The operations hold pointers to this object's own texts and views, which is why a WebChain can't
// be copied.
WebChain::WebChain(WebDB* db, const char* category, const WebFilter* filter, const WebFilterUse& use,
                   const QueryScope& scope, bool dirtyOnly)
    : texts(db, &use.mask), ops{db, category, 2, filter, use.resolve ? &use.mask : nullptr, &texts, &views} {
  if (scope.Full()) db->UseViewWindow(&views, dirtyOnly);
}

void WebDB::UseViewWindow(WebVisitViews* views, bool dirtyOnly) {
  // A walk of the dirty set reads few visits: each reads its own views
  // through the visit's index rather than the whole file through the window.
  if (dirtyOnly && bWalksDirtySet()) return;
  // An empty or unreadable count leaves the window off, and each visit's views are then loaded
  // through its index.
  long n = DATENT(Kind()->viewFile);
  if (n > 0) views->UseWindow(n);
}

// Returns 0 when the view was decoded, otherwise what GetView returns. With a window, it reads the
// file forward until the id has come by, then answers from the slot or by a lookup on its own.
int WebDB::GetChainView(WebVisitViews* views, long id, DBWebView* view) {
  if (!views->Windowed()) return views->Get(id, view) ? 0 : GetView(id, view);
  if (id <= 0) return GetView(id, view);
  if (views->window_.empty()) views->window_.assign(views->windowSize_, WebVisitViews::Slot());
  // This pointer holds through the loop, which never resizes the window. Grow replaces the
  // storage, so the slot must not be used after it.
  WebVisitViews::Slot* slot = &views->window_[static_cast<size_t>(id) & views->mask_];
  // Views come in about the order of their ids: read on until this one
  // (or a newer one) has come by.
  while (slot->id != id && !views->scanDone_ && views->newestRead_ < id) {
    unsigned char buf[kWebViewLength];
    if (ISAMScanNext(Kind()->viewFile, &views->scanPosition_, buf) != 0) {
      views->scanDone_ = true;
      break;
    }
    long got = leGet32(buf + 4);
    // Ids of 0 or less can't go into a slot, where 0 means empty and a negative id marks a
    // duplicate.
    if (got <= 0) continue;
    WebVisitViews::Slot& s = views->window_[static_cast<size_t>(got) & views->mask_];
    if (s.id == got || s.id == -got) {
      // A negative id never equals the positive one asked for, so each request for it ends in
      // GetView.
      s.id = -got;  // two records of one id: the lookup by id decides
    } else {
      s.id = got;
      std::memcpy(s.raw, buf, kWebViewLength);
    }
    // Ends the reading: with 150 as the highest id read, a request for 120 reads no further,
    // whether its slot still holds it or not.
    if (got > views->newestRead_) views->newestRead_ = got;
  }
  if (slot->id != id) {
    // Pushed out before its visit came: the views of a visit lie further
    // apart than the window reaches, so it grows for the visits to come.
    if (id < views->newestRead_) views->Grow();
    // Visits stored out of the order of their views (slots of deleted
    // visits reused) miss the window: back to each visit's index.
    if (++views->misses_ > 1000 && views->misses_ > views->hits_ / 4) {
      // With 1,001 misses the window goes at 4,000 hits, as 1,001 is above 1,000, but stays at
      // 8,000, where the bar is 2,000. A size of 0 makes Windowed() false, so LoadVisitViews works
      // again from the next visit on; the rest of this visit's views are read singly.
      views->window_.clear();
      views->window_.shrink_to_fit();
      views->windowSize_ = 0;
    }
    return GetView(id, view);
  }
  ++views->hits_;
  DecodeRecord(schemaWebView, slot->raw, view);
  return 0;
}

// Replaces the views held with those of this visit, as stored bytes; Get decodes one when it is
// asked for. With a window there is nothing to load, as GetChainView fills it on demand.
void WebDB::LoadVisitViews(long visitID, WebVisitViews* views) {
  if (views->Windowed()) return;
  views->Clear();
  unsigned char buf[kWebViewLength];
  WalkResult st = iFirstViewRaw(buf, "", visitID);
  while (st == WalkResult::kRecord) {
    views->Add(leGet32(buf + 4), buf);
    st = iNextViewRaw(buf);
  }
  views->Sort();
}

const WebChainOps::Fields WebChainOps::kFields{kWebVisitRecord, kWebTallyRow};

WalkResult WebChainOps::First(Visit* v, bool dirtyOnly) {
  return db->iGetFirstVisit(v, category, VisitWalkPass(pass, dirtyOnly));
}
WalkResult WebChainOps::Next(Visit* v) { return db->iGetNextVisit(v); }

bool WebChainOps::Dirty(const Visit& v, long& adjustment, int& hasUser) {
  return db->bIsDirtyVisit(v.VisitID, adjustment, hasUser) != 0;
}

// ResolveVisit takes its mask as non-const, hence the cast.
void WebChainOps::ResolveVisit(Visit* v) {
  if (mask) db->ResolveVisit(v, const_cast<WebIDMask*>(mask));
}

void WebChainOps::ResolveView(View* w) {
  if (mask) texts->Resolve(w);
}

// The views are loaded before the walk starts, so that its lookups find them in memory.
void WebChainOps::WalkViews(WebDB* db, WebVisitViews* views, const Visit& v, View* w, ChainVisitor<View> visit) {
  db->LoadVisitViews(v.VisitID, views);
  WalkVisitViews(kWebVisitRecord, v, w, [db, views](long id, DBWebView* x) { return db->GetChainView(views, id, x); }, visit);
}

// Turns the place on the chain into the view's position in the visit: of 5 views the newest is
// given 5, the next 4.
void WebChainOps::Chain(const Visit& v, View* w, ChainVisitor<View> visit) {
  auto at = [&](DBWebView& x, long k) { return visit(x, v.Views - k); };
  WalkViews(db, views, v, w, ChainVisitor<View>(at));
}

bool WebChainOps::MatchView(View* w, Visit* v) { return filter->bMatchView(w, v) != 0; }
bool WebChainOps::MatchVisit(Visit* v) { return filter->bMatchVisit(v, nullptr) != 0; }

// A key that can't index the table goes straight to its row, at the price of a row read and write
// per visit. Any other key gets a sum, which later visits reach through the inline Add.
void WebVisitKeySums::AddFirst(long key, const WholeVisit& v) {
  if (key < 0 || key >= kMaxDense) {
    Sum one{key, 0, 0, 0, 0, 0, 0};
    one.Take(v);
    AddToRow(one);
    return;
  }
  auto k = static_cast<size_t>(key);
  // At least doubles, so rising keys don't resize it each time: key 10 in a table of 8 gives 16
  // entries.
  if (k >= slot_.size()) slot_.resize(std::max(k + 1, slot_.size() * 2), 0);
  if (slot_[k] == 0) {
    // Makes room by emptying all sums into the rows. A key that comes up again starts a new sum,
    // and AddToRow adds it to what the row already has.
    if (sums_.size() >= maxSums_) Flush();
    sums_.push_back(Sum{key, 0, 0, 0, 0, 0, 0});
    // Taken after the push, so the first sum is stored as 1 and 0 stays free for "none".
    slot_[k] = static_cast<uint32_t>(sums_.size());
  }
  sums_[slot_[k] - 1].Take(v);
}

// Adds to the row rather than replacing it, since one key may be flushed several times.
void WebVisitKeySums::AddToRow(const Sum& s) {
  WebTally t;
  rows_->Get(s.key, &t);
  // The latest of each is the latest of the visits', whichever came first.
  t.Visits += s.visits;
  TakeLater(t.LastVisitDate, t.LastVisitTime, s.lastVisitDate, s.lastVisitTime);
  t.Views += s.views;
  TakeLater(t.LastViewDate, t.LastViewTime, s.lastViewDate, s.lastViewTime);
  rows_->Set(s.key, &t);
}

// Resets the slots of the summed keys alone instead of clearing the whole table, which can have
// millions of entries. The destructor calls this too, so the row cache must outlive this object.
void WebVisitKeySums::Flush() {
  for (const Sum& s : sums_) {
    AddToRow(s);
    slot_[static_cast<size_t>(s.key)] = 0;
  }
  sums_.clear();
}

// Works out the filter's answer once per page, or per pair of page and breakdown. It changes both
// caches and reads the store, so just the calling thread may use it.
bool WebPageScan::PagePasses(long pageID, long breakdownID) {
  auto decide = [&]() {
    DBWebView w;
    // An id of 0 is not looked up; its text is compared as empty.
    w.Page[0] = w.PageBreakdown[0] = 0;
    if (pageID != 0) db_->GetPageFromID(w.Page, pageID);
    if (breakdownID != 0) db_->GetPageBreakdownFromID(w.PageBreakdown, breakdownID);
    return page_->bMatches(w.Page, w.PageBreakdown) != 0;
  };
  if (breakdownID == 0 && pageID >= 0 && pageID < WebVisitKeySums::kMaxDense) {
    auto i = static_cast<size_t>(pageID);
    if (i >= pages_.size()) pages_.resize(std::max(i + 1, pages_.size() * 2), -1);
    if (pages_[i] < 0) pages_[i] = decide() ? 1 : 0;
    return pages_[i] != 0;
  }
  // Page 3 with breakdown 5 becomes 3 in the upper half and 5 in the lower. The casts to 32 bits
  // keep a negative breakdown from spilling into the page's half.
  uint64_t k = (static_cast<uint64_t>(static_cast<uint32_t>(pageID)) << 32) | static_cast<uint32_t>(breakdownID);
  auto it = pairs_.find(k);
  if (it == pairs_.end()) it = pairs_.emplace(k, decide()).first;
  return it->second;
}

WebPageScan::WebPageScan(WebDB* db, const PageFilter* page, WebScanBuffers* buffers, size_t maxKept, int parts,
                         long minPerPart)
    : db_(db), page_(page), maxKept_(maxKept), maxParts_(std::max(1, parts)), minPerPart_(minPerPart),
      buf_(*buffers) {}

bool WebPageScan::Load() {
  long expected = DATENT(db_->Kind()->viewFile);
  if (expected < 0) return false;
  int parts = maxParts_;
  if (parts > 1) {
    // The library may answer 0 when it can't tell the number of cores; the limit then stands as
    // given.
    unsigned cores = std::thread::hardware_concurrency();
    if (cores > 0) parts = std::min(parts, static_cast<int>(cores));
  }
  parts_ = parts;
  // Splits if there is enough for two full parts: by default from 262,144 views on.
  if (parts > 1 && expected >= 2 * minPerPart_) {
    // The answers the other parts take: every page of the table, when
    // looking them up costs little beside the scan; the pages the parts
    // meet beyond them come back as maybes.
    long pages = DATENT(webPageTable.fileNo);
    // At 262,144 views, up to 4,096 pages are decided ahead. With more, the other parts simply
    // return more maybes.
    if (pages > 0 && pages <= expected / 64)
      for (long id = 1; id <= pages; ++id) PagePasses(id, 0);
    // A copy, because part 0 goes on filling and resizing pages_ while the other parts read these
    // answers.
    buf_.decided = pages_;
    if (LoadParts(parts)) return true;
    // Two records of one id, many ids past the table or more views to keep
    // than the parts could tell: one pass decides as the walk through the
    // store would.
  }
  return LoadParts(1);
}

bool WebPageScan::LoadParts(int parts) {
  long expected = DATENT(db_->Kind()->viewFile);
  if (expected < 0) return false;
  // View ids are numbered from 1 as views are written: about as many ids
  // as views, more where views were deleted.
  buf_.links.assign(static_cast<size_t>(std::min(expected + 1, kMaxViewID + 1)), Link{});
  // The buffers may hold more parts than this scan uses, left from an earlier one. All are
  // cleared, and the loops below stop at the number used.
  if (buf_.parts.size() < static_cast<size_t>(parts)) buf_.parts.resize(static_cast<size_t>(parts));
  alone_ = parts == 1;
  for (Part& part : buf_.parts) {
    part.raw.clear();
    part.maybe.clear();
    part.late.clear();
    part.written = part.duplicates = 0;
    part.failed = false;
  }
  keptCount_ = 0;
  auto take = [&](int p, const unsigned char* record) { return Take(buf_.parts[static_cast<size_t>(p)], p, record); };
  int used = 1;
  int st = ISAMScanParts(db_->Kind()->viewFile, parts, minPerPart_, take, &used);
  viewParts_ = used;
  if (st != 0) return false;
  for (int p = 0; p < used; ++p)
    if (buf_.parts[static_cast<size_t>(p)].failed) return false;
  // Merge has to come before the late views: TakeLate sets links without counting them in written,
  // and Merge compares the two numbers.
  if (used > 1 && !Merge(used)) return false;
  // The views past the table, in position order, as one pass meets them.
  for (int p = 0; p < used; ++p)
    for (const auto& record : buf_.parts[static_cast<size_t>(p)].late)
      if (!TakeLate(record.data())) return false;
  return true;
}

bool WebPageScan::Merge(int used) {
  auto& links = buf_.links;
  long written = 0;
  for (int p = 0; p < used; ++p) {
    const Part& part = buf_.parts[static_cast<size_t>(p)];
    if (part.duplicates != 0) return false;
    written += part.written;
  }
  // Two parts that set the link of one id without seeing each other's
  // leave fewer links set than were written.
  long set = 0;
  for (const Link& l : links) set += l.bits != 0;
  // If two parts both found id 700 unset and wrote it, written is one higher than the links set,
  // and the file must be read in one part.
  if (set != written) return false;
  Part& whole = buf_.parts[0];
  std::vector<size_t> offsets(static_cast<size_t>(used), 0);
  for (int p = 1; p < used; ++p) {
    Part& part = buf_.parts[static_cast<size_t>(p)];
    // A kept view's link holds its index in its own part and must be moved by what lies before it.
    // With 300 records already in the whole, the part's first view changes from -1 to -301.
    auto offset = static_cast<int32_t>(whole.raw.size());
    offsets[static_cast<size_t>(p)] = whole.raw.size();
    for (const auto& record : part.raw) {
      Link& l = links[static_cast<size_t>(leGet32(record.data() + kWebViewIDOffset))];
      l = Link::Of(l.visit() - offset, l.prev());
    }
    whole.raw.insert(whole.raw.end(), part.raw.begin(), part.raw.end());
  }
  // The views whose page only the calling thread could look up.
  for (int p = 1; p < used; ++p)
    for (uint32_t i : buf_.parts[static_cast<size_t>(p)].maybe) {
      const unsigned char* record = whole.raw[offsets[static_cast<size_t>(p)] + i].data();
      if (PagePasses(leGet32(record + kWebViewPageOffset), leGet32(record + kWebViewPageBreakdownOffset))) continue;
      // A refused maybe gets its visit number back in the link. Its record stays in raw, but no
      // link leads to it any more.
      Link& l = links[static_cast<size_t>(leGet32(record + kWebViewIDOffset))];
      l = Link::Of(static_cast<int32_t>(leGet32(record + kWebViewVisitOffset)), l.prev());
    }
  return true;
}

// Sets the view's link, and keeps the record if its page passes or can't be told yet. Several
// parts run this at once: each writes its own lists, and they share just the links and the count
// of kept views.
bool WebPageScan::Take(Part& part, int p, const unsigned char* record) {
  long id = leGet32(record + kWebViewIDOffset), visit = leGet32(record + kWebViewVisitOffset);
  // A chain walk never asks for an id of 0 or less.
  if (id <= 0) return true;
  // Sets failed and returns false in one step. A visit of 0 or less can't be stored in a link,
  // where those values have other meanings.
  if (id > kMaxViewID || visit <= 0) return !(part.failed = true);
  auto i = static_cast<size_t>(id);
  if (i >= buf_.links.size()) {
    // Alone, the table grows; a part leaves the view to the calling thread,
    // a few of them (a file with more deleted views is read in one part).
    if (alone_) return TakeLate(record);
    if (part.late.size() >= kMaxLate) return !(part.failed = true);
    part.late.emplace_back();
    std::memcpy(part.late.back().data(), record, kWebViewLength);
    return true;
  }
  // Relaxed order is enough, as nothing but the word itself passes between parts here. The test
  // and the later store are separate steps, so two parts can both pass the test; Merge finds that
  // by counting.
  std::atomic_ref<uint64_t> bits(buf_.links[i].bits);
  // Of two records of one id a lookup finds the first in position order.
  if (bits.load(std::memory_order_relaxed) != 0) {
    // Harmless in a single part, where the first record has already won. Merge turns down a split
    // scan over it, since parts running side by side don't show which came first.
    ++part.duplicates;
    return true;
  }
  auto prev = static_cast<int32_t>(leGet32(record + kWebViewPrevOffset));
  long pageID = leGet32(record + kWebViewPageOffset), breakdownID = leGet32(record + kWebViewPageBreakdownOffset);
  ++part.written;
  bool maybe = false;
  if (p == 0) {
    if (!PagePasses(pageID, breakdownID)) {
      bits.store(Link::Of(static_cast<int32_t>(visit), prev).bits, std::memory_order_relaxed);
      return true;
    }
  } else {
    const auto& decided = buf_.decided;
    // A page with a breakdown, or one past the answers, is unknown and becomes a maybe.
    int8_t d = breakdownID == 0 && pageID >= 0 && static_cast<size_t>(pageID) < decided.size()
                   ? decided[static_cast<size_t>(pageID)]
                   : -1;
    if (d == 0) {
      bits.store(Link::Of(static_cast<int32_t>(visit), prev).bits, std::memory_order_relaxed);
      return true;
    }
    maybe = d < 0;
  }
  // Counts over all parts, maybes included, so a split scan can reach the limit where a single
  // part, which has no maybes, would not.
  if (keptCount_.fetch_add(1, std::memory_order_relaxed) >= maxKept_) return !(part.failed = true);
  if (maybe) part.maybe.push_back(static_cast<uint32_t>(part.raw.size()));
  part.raw.emplace_back();
  std::memcpy(part.raw.back().data(), record, kWebViewLength);
  // The size after the push is the index plus one, so even record 0 gets a negative link, -1.
  bits.store(Link::Of(-static_cast<int32_t>(part.raw.size()), prev).bits, std::memory_order_relaxed);
  return true;
}

bool WebPageScan::TakeLate(const unsigned char* record) {
  auto& links = buf_.links;
  auto i = static_cast<size_t>(leGet32(record + kWebViewIDOffset));
  // With 1,001 links, id 1,500 gives 2,002. The cap is large enough for the id because Take has
  // turned down any above kMaxViewID.
  if (i >= links.size()) links.resize(std::min(std::max(i + 1, 2 * links.size()), size_t{kMaxViewID} + 1));
  Link& l = links[i];
  if (l.bits != 0) return true;
  auto visit = static_cast<int32_t>(leGet32(record + kWebViewVisitOffset));
  auto prev = static_cast<int32_t>(leGet32(record + kWebViewPrevOffset));
  // Set before the page is judged: a refused view is still needed as a step to the older views of
  // its chain.
  l = Link::Of(visit, prev);
  if (!PagePasses(leGet32(record + kWebViewPageOffset), leGet32(record + kWebViewPageBreakdownOffset)))
    return true;
  auto& raw = buf_.parts[0].raw;
  if (raw.size() >= maxKept_) return false;
  raw.emplace_back();
  std::memcpy(raw.back().data(), record, kWebViewLength);
  l = Link::Of(-static_cast<int32_t>(raw.size()), prev);
  return true;
}

// Ids must go down at every step, so a damaged chain can't run in circles. It also ends at an id
// past the table, an unset link or a view of another visit.
template <class Fn>
void WebPageScan::Walk(long visitID, long lastViewID, Fn fn) const {
  const auto& links = buf_.links;
  const auto& raw = buf_.parts[0].raw;
  long id = lastViewID;
  long newer = LONG_MAX;
  for (long k = 0; id > 0 && id < newer && k < kMaxChain; ++k) {
    if (static_cast<size_t>(id) >= links.size()) return;
    Link l = links[static_cast<size_t>(id)];
    long visit = l.visit();
    // The link of a kept view has its index where the visit would be, so the visit is read from
    // the record.
    if (visit < 0) visit = leGet32(raw[static_cast<size_t>(-visit - 1)].data() + kWebViewVisitOffset);
    if (visit == 0 || visit != visitID) return;
    fn(id, l, k);
    newer = id;
    id = l.prev();
  }
}

// Reads the whole visits file at once, following each visit's chain. The parts share the links and
// part 0's kept views, which no one changes now, and write to their own lists.
WalkResult WebPageScan::FirstVisit(DBWebVisit* v) {
  chainViews_ = 0;
  nextVisit_ = 0;
  int parts = parts_;
  if (buf_.parts.size() < static_cast<size_t>(parts)) buf_.parts.resize(static_cast<size_t>(parts));
  for (Part& part : buf_.parts) {
    part.visits.clear();
    part.chain.clear();
    part.ends.clear();
    part.chainViews = 0;
  }
  auto take = [&](int p, const unsigned char* record) {
    Part& part = buf_.parts[static_cast<size_t>(p)];
    size_t before = part.chain.size();
    Walk(leGet32(record + kWebVisitIDOffset), leGet32(record + kWebVisitLastViewOffset),
         [&](long, const Link& l, long k) {
           ++part.chainViews;
           if (l.visit() < 0) part.chain.emplace_back(static_cast<uint32_t>(-l.visit() - 1), static_cast<uint32_t>(k));
         });
    // A visit whose chain added nothing is left out, though its views still count in chainViews.
    if (part.chain.size() != before) {
      part.visits.emplace_back();
      std::memcpy(part.visits.back().data(), record, kWebVisitLength);
      part.ends.push_back(static_cast<uint32_t>(part.chain.size()));
    }
    return true;
  };
  int used = 1;
  int st = ISAMScanParts(db_->Kind()->visitFile, std::max(1, parts), minPerPart_, take, &used);
  visitParts_ = used;
  if (st != 0) return WalkStatus(st);
  Part& whole = buf_.parts[0];
  chainViews_ = whole.chainViews;
  for (int p = 1; p < used; ++p) {
    const Part& part = buf_.parts[static_cast<size_t>(p)];
    auto offset = static_cast<uint32_t>(whole.chain.size());
    whole.visits.insert(whole.visits.end(), part.visits.begin(), part.visits.end());
    whole.chain.insert(whole.chain.end(), part.chain.begin(), part.chain.end());
    // Ends count from the start of their own part's chain: an end of 2 becomes 9 when 7 entries
    // come before it.
    for (uint32_t end : part.ends) whole.ends.push_back(end + offset);
    chainViews_ += part.chainViews;
  }
  return NextVisit(v);
}

// Leaves nextVisit_ one past the visit handed out, which Chain relies on to find it.
WalkResult WebPageScan::NextVisit(DBWebVisit* v) {
  const auto& visits = buf_.parts[0].visits;
  if (nextVisit_ >= visits.size()) return WalkResult::kEnd;
  DecodeRecord(schemaWebVisit, visits[nextVisit_++].data(), v);
  return WalkResult::kRecord;
}

// Gives the kept views from the lists of FirstVisit when v is the visit handed out last, and
// otherwise follows the links again. Either way it stops calling visit once that returns false.
void WebPageScan::Chain(const DBWebVisit& v, DBWebView* w, ChainVisitor<DBWebView> visit) const {
  const Part& whole = buf_.parts[0];
  // The visit last handed out: its kept views as the visits' pass found
  // them on its chain.
  size_t i = nextVisit_ - 1;
  if (nextVisit_ == 0 || leGet32(whole.visits[i].data() + kWebVisitIDOffset) != v.VisitID) {
    bool go = true;
    Walk(v.VisitID, v.LastViewID, [&](long, const Link& l, long k) {
      // Walk can't be stopped from here, so after a false answer the remaining steps do nothing.
      // Positive links are views the page filter refused.
      if (!go || l.visit() > 0) return;
      DecodeRecord(schemaWebView, whole.raw[static_cast<size_t>(-l.visit() - 1)].data(), w);
      go = visit(*w, v.Views - k);
    });
    return;
  }
  // With ends of 2 and 5, the second visit has entries 2, 3 and 4.
  for (size_t c = i == 0 ? 0 : whole.ends[i - 1]; c < whole.ends[i]; ++c) {
    DecodeRecord(schemaWebView, whole.raw[whole.chain[c].first].data(), w);
    // The stored place counts refused views too, so positions have gaps: in a visit of 6 views,
    // place 2 is position 4.
    if (!visit(*w, v.Views - static_cast<long>(whole.chain[c].second))) return;
  }
}
