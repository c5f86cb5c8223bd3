#include "web/db/webrowcache.h"

#include <algorithm>
#include <cstring>

#include "core/escape.h"
#include "core/le.h"
#include "web/db/webdb.h"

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
