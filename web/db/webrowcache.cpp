#include "web/db/webrowcache.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "store/isam.h"
#include "store/le.h"
#include "util/escape.h"
#include "web/db/webdb.h"
#include "web/db/webfilter.h"

WebViewTexts::WebViewTexts(WebDB* db, const WebIDMask* mask) : db_(db), mask_(mask) {}

void WebViewTexts::Text(int table, long id, char* out, size_t size, Lookup lookup) {
  auto& kept = texts_[table];
  auto it = kept.find(id);
  if (it != kept.end()) {
    BoundedCopy(out, size, it->second.c_str());
    return;
  }
  (db_->*lookup)(out, id);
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

void WebVisitViews::Add(long id, const unsigned char* record) {
  if (raw_.size() >= kMaxViews) return;
  raw_.emplace_back();
  std::memcpy(raw_.back().data(), record, kWebViewLength);
  ids_.emplace_back(id, raw_.size() - 1);
}

void WebVisitViews::Sort() { std::sort(ids_.begin(), ids_.end()); }

bool WebVisitViews::Get(long id, DBWebView* view) const {
  auto it = std::lower_bound(ids_.begin(), ids_.end(), std::make_pair(id, size_t{0}));
  if (it == ids_.end() || it->first != id) return false;
  DecodeRecord(schemaWebView, raw_[it->second].data(), view);
  return true;
}

void WebVisitViews::UseWindow(long views) {
  size_t n = 64;
  while (n < kStartWindow && static_cast<long>(n) < views) n <<= 1;
  maxSize_ = n;
  while (maxSize_ < kMaxWindow && static_cast<long>(maxSize_) < views) maxSize_ <<= 1;
  window_.clear();
  windowSize_ = n;
  mask_ = n - 1;
  scanPosition_ = newestRead_ = 0;
  scanDone_ = false;
  hits_ = misses_ = 0;
}

void WebVisitViews::Grow() {
  if (windowSize_ >= maxSize_ || window_.empty()) return;
  std::vector<Slot> old(windowSize_ * 2);
  old.swap(window_);
  windowSize_ *= 2;
  mask_ = windowSize_ - 1;
  for (const Slot& s : old) {
    if (s.id == 0) continue;
    window_[static_cast<size_t>(s.id < 0 ? -s.id : s.id) & mask_] = s;
  }
}

void WebDB::UseViewWindow(WebVisitViews* views, bool dirtyOnly) {
  // A walk of the dirty set reads few visits: each reads its own views
  // through the visit's index rather than the whole file through the window.
  if (dirtyOnly && bWalksDirtySet()) return;
  long n = DATENT(Kind()->viewFile);
  if (n > 0) views->UseWindow(n);
}

int WebDB::GetChainView(WebVisitViews* views, long id, DBWebView* view) {
  if (!views->Windowed()) return views->Get(id, view) ? 0 : GetView(id, view);
  if (id <= 0) return GetView(id, view);
  if (views->window_.empty()) views->window_.assign(views->windowSize_, WebVisitViews::Slot());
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
    if (got <= 0) continue;
    WebVisitViews::Slot& s = views->window_[static_cast<size_t>(got) & views->mask_];
    if (s.id == got || s.id == -got) {
      s.id = -got;  // two records of one id: the lookup by id decides
    } else {
      s.id = got;
      std::memcpy(s.raw, buf, kWebViewLength);
    }
    if (got > views->newestRead_) views->newestRead_ = got;
  }
  if (slot->id != id) {
    // Pushed out before its visit came: the views of a visit lie further
    // apart than the window reaches, so it grows for the visits to come.
    if (id < views->newestRead_) views->Grow();
    // Visits stored out of the order of their views (slots of deleted
    // visits reused) miss the window: back to each visit's index.
    if (++views->misses_ > 1000 && views->misses_ > views->hits_ / 4) {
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

void WebDB::LoadVisitViews(long visitID, WebVisitViews* views) {
  if (views->Windowed()) return;
  views->Clear();
  unsigned char buf[kWebViewLength];
  int st = iFirstViewRaw(buf, "", visitID);
  while (st == WALK_RECORD) {
    views->Add(leGet32(buf + 4), buf);
    st = iNextViewRaw(buf);
  }
  views->Sort();
}

const WebChainOps::Fields WebChainOps::kFields = {
    &DBWebVisit::Views,           &DBWebVisit::FirstViewDate,    &DBWebVisit::FirstViewTime,
    &DBWebVisit::FirstViewDOW,    &DBWebVisit::LastViewDate,     &DBWebVisit::LastViewTime,
    &DBWebVisit::FirstViewCategory, &DBWebVisit::LastViewCategory, &DBWebView::Category,
    &DBWebView::Date,             &DBWebView::Time,              &DBWebView::DayOfWeek,
    &DBWebView::Aborted,          &DBWebView::TimeTaken,         &WebTally::Visits,
    &WebTally::Views};

int WebChainOps::First(Visit* v, bool dirtyOnly) {
  return db->iGetFirstVisit(v, category, VisitWalkPass(pass, dirtyOnly));
}
int WebChainOps::Next(Visit* v) { return db->iGetNextVisit(v); }

bool WebChainOps::Dirty(const Visit& v, long& adjustment, int& hasUser) {
  return db->bIsDirtyVisit(v.VisitID, adjustment, hasUser) != 0;
}

void WebChainOps::ResolveVisit(Visit* v) {
  if (mask) db->ResolveVisit(v, const_cast<WebIDMask*>(mask));
}

void WebChainOps::ResolveView(View* w) {
  if (mask) texts->Resolve(w);
}

void WebChainOps::WalkViews(WebDB* db, WebVisitViews* views, const Visit& v, View* w, ChainVisitor<View> visit) {
  db->LoadVisitViews(v.VisitID, views);
  WalkViewChain(v.VisitID, v.LastViewID, w, &DBWebView::ViewID, &DBWebView::VisitID, &DBWebView::PrevViewID,
                [db, views](long id, DBWebView* x) { return db->GetChainView(views, id, x); }, visit);
}

void WebChainOps::Chain(const Visit& v, View* w, ChainVisitor<View> visit) {
  auto at = [&](DBWebView& x, long k) { return visit(x, v.Views - k); };
  WalkViews(db, views, v, w, ChainVisitor<View>(at));
}

bool WebChainOps::MatchView(View* w, Visit* v) { return filter->bMatchView(w, v) != 0; }
bool WebChainOps::MatchVisit(Visit* v) { return filter->bMatchVisit(v, nullptr) != 0; }

void WebVisitKeySums::Add(long key, const DBWebVisit& v) {
  if (key < 0 || key >= kMaxDense) {
    WebTally t;
    rows_->Get(key, &t);
    t.TallyVisit(&v, 3, nullptr);
    rows_->Set(key, &t);
    return;
  }
  auto k = static_cast<size_t>(key);
  if (k >= slot_.size()) slot_.resize(std::max(k + 1, slot_.size() * 2), 0);
  if (slot_[k] == 0) {
    if (sums_.size() >= maxSums_) Flush();
    sums_.push_back(Sum{key, 0, 0, 0, 0, 0, 0});
    slot_[k] = static_cast<uint32_t>(sums_.size());
  }
  Sum& s = sums_[slot_[k] - 1];
  ++s.visits;
  TakeLater(s.lastVisitDate, s.lastVisitTime, v.FirstViewDate, v.FirstViewTime);
  s.views += v.Views;
  TakeLater(s.lastViewDate, s.lastViewTime, v.LastViewDate, v.LastViewTime);
}

void WebVisitKeySums::Flush() {
  WebTally t;
  for (const Sum& s : sums_) {
    rows_->Get(s.key, &t);
    // The latest of each is the latest of the visits', whichever came first.
    t.Visits += s.visits;
    TakeLater(t.LastVisitDate, t.LastVisitTime, s.lastVisitDate, s.lastVisitTime);
    t.Views += s.views;
    TakeLater(t.LastViewDate, t.LastViewTime, s.lastViewDate, s.lastViewTime);
    rows_->Set(s.key, &t);
    slot_[static_cast<size_t>(s.key)] = 0;
  }
  sums_.clear();
}

bool WebPageScan::PagePasses(long pageID, long breakdownID) {
  auto decide = [&]() {
    DBWebView w;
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
  uint64_t k = (static_cast<uint64_t>(static_cast<uint32_t>(pageID)) << 32) | static_cast<uint32_t>(breakdownID);
  auto it = pairs_.find(k);
  if (it == pairs_.end()) it = pairs_.emplace(k, decide()).first;
  return it->second;
}

bool WebPageScan::Load() {
  const TrafficKind* kind = db_->Kind();
  long expected = DATENT(kind->viewFile);
  if (expected < 0) return false;
  // View ids are numbered from 1 as views are written: about as many ids
  // as views, more where views were deleted.
  links_.assign(static_cast<size_t>(std::min(expected + 1, kMaxViewID + 1)), Link{});
  kept_.clear();
  raw_.clear();
  bool whole = true;
  auto take = [&](const unsigned char* record) { return whole = Take(record); };
  if (ISAMScanEach(kind->viewFile, take) != 0 || !whole) return false;
  std::sort(kept_.begin(), kept_.end());
  return true;
}

bool WebPageScan::Take(const unsigned char* record) {
  long id = leGet32(record + kWebViewIDOffset), visit = leGet32(record + kWebViewVisitOffset);
  // A chain walk never asks for an id of 0 or less.
  if (id <= 0) return true;
  if (id > kMaxViewID || visit <= 0) return false;
  auto i = static_cast<size_t>(id);
  if (i >= links_.size()) links_.resize(std::min(std::max(i + 1, 2 * links_.size()), size_t{kMaxViewID} + 1));
  Link& l = links_[i];
  // Of two records of one id a lookup finds the first in position order.
  if (l.visit != 0) return true;
  l.visit = static_cast<int32_t>(visit);
  l.prev = leGet32(record + kWebViewPrevOffset);
  if (!PagePasses(leGet32(record + kWebViewPageOffset), leGet32(record + kWebViewPageBreakdownOffset)))
    return true;
  if (raw_.size() >= maxKept_) return false;
  l.visit = -l.visit;
  raw_.emplace_back();
  std::memcpy(raw_.back().data(), record, kWebViewLength);
  kept_.emplace_back(id, static_cast<uint32_t>(raw_.size() - 1));
  return true;
}

template <class Fn>
void WebPageScan::Walk(long visitID, long lastViewID, Fn fn) const {
  long id = lastViewID;
  long newer = LONG_MAX;
  for (long k = 0; id > 0 && id < newer && k < kMaxChain; ++k) {
    if (static_cast<size_t>(id) >= links_.size()) return;
    const Link& l = links_[static_cast<size_t>(id)];
    if (l.visit == 0 || (l.visit < 0 ? -l.visit : l.visit) != visitID) return;
    fn(id, l, k);
    newer = id;
    id = l.prev;
  }
}

int WebPageScan::FirstVisit(DBWebVisit* v) {
  chainViews_ = 0;
  nextVisit_ = 0;
  visits_.clear();
  auto take = [&](const unsigned char* record) {
    bool any = false;
    Walk(leGet32(record + kWebVisitIDOffset), leGet32(record + kWebVisitLastViewOffset),
         [&](long, const Link& l, long) {
           ++chainViews_;
           any = any || l.visit < 0;
         });
    if (any) {
      visits_.emplace_back();
      std::memcpy(visits_.back().data(), record, kWebVisitLength);
    }
    return true;
  };
  int st = ISAMScanEach(db_->Kind()->visitFile, take);
  if (st != 0) return WalkStatus(st);
  return NextVisit(v);
}

int WebPageScan::NextVisit(DBWebVisit* v) {
  if (nextVisit_ >= visits_.size()) return WALK_END;
  DecodeRecord(schemaWebVisit, visits_[nextVisit_++].data(), v);
  return WALK_RECORD;
}

void WebPageScan::Chain(const DBWebVisit& v, DBWebView* w, ChainVisitor<DBWebView> visit) const {
  bool go = true;
  Walk(v.VisitID, v.LastViewID, [&](long id, const Link& l, long k) {
    if (!go || l.visit > 0) return;
    auto it = std::lower_bound(kept_.begin(), kept_.end(), std::make_pair(id, uint32_t{0}));
    DecodeRecord(schemaWebView, raw_[it->second].data(), w);
    go = visit(*w, v.Views - k);
  });
}
