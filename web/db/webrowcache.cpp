#include "web/db/webrowcache.h"

#include <algorithm>
#include <cstring>

#include "core/escape.h"
#include "core/le.h"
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

void WebDB::LoadVisitViews(long visitID, WebVisitViews* views) {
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

int WebChainOps::First(Visit* v) { return db->iGetFirstVisit(v, category, pass); }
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

void WebChainOps::Chain(const Visit& v, View* w, ChainVisitor<View> visit) {
  db->LoadVisitViews(v.VisitID, views);
  WalkViewChain(v.VisitID, v.LastViewID, w, &DBWebView::ViewID, &DBWebView::VisitID, &DBWebView::PrevViewID,
                [this](long id, DBWebView* x) { return views->Get(id, x) ? 0 : db->GetView(id, x); },
                [&](DBWebView& x, long k) { return visit(x, v.Views - k); });
}

bool WebChainOps::MatchView(View* w, Visit* v) { return filter->bMatchView(w, v) != 0; }
bool WebChainOps::MatchVisit(Visit* v) { return filter->bMatchVisit(v, nullptr) != 0; }
