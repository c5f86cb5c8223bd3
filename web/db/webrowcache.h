// The rows a web query adds to, held in memory for the length of the query
// and written to the result file once at its end. A row is read from the
// file the first time its keys come up (a query adds to what the file
// holds), and only rows that a passing record changed are written back, so
// the file ends as it would if every record read and wrote its row there.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "web/db/webresult.h"

class WebRowCache {
 public:
  WebRowCache(DBWebResult* result, const char* category) : result_(result), category_(category) {}
  ~WebRowCache() { Flush(); }
  WebRowCache(const WebRowCache&) = delete;
  WebRowCache& operator=(const WebRowCache&) = delete;

  // Copies the row of the keys into t.
  void Get(long key, WebTally* t, long key2 = 0, long key3 = 0, long key4 = 0, long key5 = 0, long key6 = 0,
           long key7 = 0, long key8 = 0, long key9 = 0, long key10 = 0) {
    Keys k = {key, key2, key3, key4, key5, key6, key7, key8, key9, key10};
    auto it = rows_.find(k);
    if (it == rows_.end()) {
      Entry e;
      result_->GetResultKey(category_, key, &e.row, key2, key3, key4, key5, key6, key7, key8, key9, key10);
      it = rows_.emplace(k, e).first;
    }
    *t = it->second.row;
  }

  // Stores t as the row of the keys, to be written at the end.
  void Set(long key, WebTally* t, long key2 = 0, long key3 = 0, long key4 = 0, long key5 = 0, long key6 = 0,
           long key7 = 0, long key8 = 0, long key9 = 0, long key10 = 0) {
    Keys k = {key, key2, key3, key4, key5, key6, key7, key8, key9, key10};
    Entry& e = rows_[k];
    e.row = *t;
    e.changed = true;
  }

  void Flush() {
    for (auto& [k, e] : rows_) {
      if (!e.changed) continue;
      result_->SetResultKey(category_, k[0], &e.row, k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9]);
      e.changed = false;
    }
  }

 private:
  using Keys = std::array<long, 10>;
  struct Hash {
    size_t operator()(const Keys& k) const {
      size_t h = 1469598103934665603ull;
      for (long x : k) h = (h ^ static_cast<size_t>(x)) * 1099511628211ull;
      return h;
    }
  };
  struct Entry {
    WebTally row;
    bool changed = false;
  };

  DBWebResult* result_;
  const char* category_;
  std::unordered_map<Keys, Entry, Hash> rows_;
};

class WebDB;
class WebIDMask;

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
class WebVisitViews {
 public:
  static constexpr size_t kMaxViews = 100000;
  void Clear() {
    raw_.clear();
    ids_.clear();
  }
  void Add(long id, const unsigned char* record);
  void Sort();
  // Decodes the view of id into view; false when it is not held.
  bool Get(long id, DBWebView* view) const;

 private:
  std::vector<std::array<unsigned char, kWebViewLength>> raw_;
  std::vector<std::pair<long, size_t>> ids_;
};
