// The filtered queries of the web database that tally page views one by
// one, those that tally errors, ads and links, and the record lists.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "traffic/trafficquery.h"
#include "util/dates.h"
#include "util/escape.h"
#include "web/db/webdb.h"
#include "web/db/webfilter.h"
#include "web/db/webresult.h"
#include "web/db/webrowcache.h"

namespace {

enum ViewRule { kLocalKeywords, kPages, kPageBreakdown, kDirectories, kPageDelivery, kServerPerf, kTimes,
                kDayOfWeek, kDates };

enum RecordRule { kErrors, kLinks, kAds };

// The keys of a view's row.
void ViewKeys(int rule, const DBWebView& w, long& key, long& key2) {
  key2 = 0;
  switch (rule) {
    case kLocalKeywords: key = w.KeywordsID; break;
    case kPages: key = w.PageID; break;
    case kPageBreakdown: key = w.PageBreakdownID, key2 = w.PageID; break;
    case kDirectories: key = w.DirectoryID; break;
    case kPageDelivery: key = w.PageID; break;
    case kServerPerf:
    case kTimes: key = HourKey(w.Time); break;
    case kDayOfWeek: key = w.DayOfWeek; break;
    default: key = w.Date; break;
  }
}

// What a rule adds besides the keys, and the views it leaves out.
ViewKeyRule RuleOf(int rule) {
  ViewKeyRule how;
  how.visitRow = rule == kTimes ? ViewKeyRule::kHourRow
                 : rule == kDayOfWeek ? ViewKeyRule::kDayRow
                 : rule == kDates ? ViewKeyRule::kDateRow : ViewKeyRule::kNoVisitRow;
  how.seconds = rule == kPages || rule == kPageBreakdown;
  how.secondsTotal = rule == kPages;
  how.delivery = rule == kPageDelivery || rule == kServerPerf;
  return how;
}
auto SkipOf(int rule) {
  return [rule](const DBWebView& w) { return rule == kLocalKeywords && w.KeywordsID == 0; };
}
auto KeysOf(int rule) {
  return [rule](const DBWebView& w, long& key, long& key2) { ViewKeys(rule, w, key, key2); };
}
auto AfterOf(int rule) {
  return [rule](WebTally& t, const DBWebView& w) {
    if (rule == kPages && w.PageBreakdownID) t.Extra2 = 1;
  };
}
using WebViewTarget = ViewKeyTarget<WebRowCache, decltype(SkipOf(0)), decltype(KeysOf(0)), decltype(AfterOf(0))>;
using WebTimesTarget =
    ViewKeyTarget<WebSmallKeyRows, decltype(SkipOf(0)), decltype(KeysOf(0)), decltype(AfterOf(0))>;

// The targets of a period's stored days of the week and hours (without
// hours, none), in the order the refresh fills them.
void AddTimesTargets(std::vector<WebTimesTarget>& targets, WebSmallKeyRows* days, WebSmallKeyRows* hours,
                     const QueryScope* scope) {
  for (int rule : {kDayOfWeek, kTimes}) {
    WebSmallKeyRows* rows = rule == kTimes ? hours : days;
    if (!rows) continue;
    targets.push_back({rows, RuleOf(rule), SkipOf(rule), KeysOf(rule), AfterOf(rule)});
    targets.back().scope = scope;
  }
}

// One closed visit of a run, and the views held for it, as the walk of the
// database would bring them: the visit once, its views newest first.
struct WebHeldVisitOps : WebChainOps {
  const DBWebVisit* visit;
  const WebRunTimes* times;
  int32_t newest;
  long counted;  // views the summaries count already, as the dirty set has them
  // The visit's fields before its texts, as its views are held: the run's
  // tallies, with their cleared filter, neither resolve nor read a text,
  // and the whole record is ten times as long as what they read.
  static constexpr size_t kVisitHeadBytes = offsetof(DBWebVisit, Host);
  WalkResult First(Visit* v, bool) {
    std::memcpy(static_cast<void*>(v), visit, kVisitHeadBytes);
    return WalkResult::kRecord;
  }
  WalkResult Next(Visit*) { return WalkResult::kEnd; }
  // The run's filter is cleared: a visit and each of its views pass by the
  // visit's spider switch alone, which is all the filter would look at
  // (some hundred instructions a visit and a view otherwise).
  bool bySpider;
  bool MatchVisit(Visit* v) { return bySpider ? v->Spider == filter->spider : WebChainOps::MatchVisit(v); }
  bool MatchView(View* w, Visit* v) {
    return bySpider ? v->Spider == filter->spider : WebChainOps::MatchView(w, v);
  }
  bool Dirty(const Visit&, long& adjustment, int& hasUser) {
    adjustment = counted;
    hasUser = visit->UserID != 0;
    return true;
  }
  void Chain(const Visit& v, View* w, ChainVisitor<View> fn) {
    long k = 0;
    for (int32_t i = newest; i >= 0; i = times->NodeAt(i).prev, ++k) {
      times->Prefetch(times->NodeAt(i).prev);  // read while this view is tallied
      std::memcpy(static_cast<void*>(w), times->NodeAt(i).head.data(), WebRunTimes::kHeldBytes);
      if (!fn(*w, v.Views - k)) return;
    }
  }
};

}  // namespace

std::unique_ptr<DBWebResult> WebDB::pViewQuery(long rowLimit, const char* category, WebFilter* filter, int sortMode,
                                               int dirtyOnly, int stored, const char* stem, int nameSort, int rule) {
  int keyCount = rule == kPageBreakdown ? 2 : 1;
  auto r = WebQuery::NewResult(this, rowLimit, stem, nameSort, keyCount, sortMode, stored);
  if (rule == kDates && QueryScope(category).Full()) return r;
  if (WebQuery::NothingDirty(this, dirtyOnly)) return r;
  WebQuery q(this, r.get(), category, filter, dirtyOnly);
  WebChainOps& ops = q.chain.ops;
  ViewKeyRule how = RuleOf(rule);
  auto tally = [&](auto& o) {
    return TallyByViewKey(o, WebChainOps::kFields, q.scope, q.rows, dirtyOnly != 0, how, SkipOf(rule),
                          KeysOf(rule), AfterOf(rule));
  };
  if (q.scope.Full() && !dirtyOnly && how.visitRow == ViewKeyRule::kNoVisitRow && filter->bPageIsOnlyViewTest()) {
    // Only the views of the pages the filter lets through can add to a
    // row: those are read in one pass of the views file, and only their
    // visits are read.
    WebPageScan scan(this, filter->page, ScanBuffers());
    if (scan.Load()) {
      WebPageScanOps scanOps{ops, &scan};
      ViewKeyCounts n = tally(scanOps);
      n.views = scan.ChainViews();
      StoreViewKeyCounts(r.get(), n, how);
      return r;
    }
  }
  ViewKeyCounts n = tally(ops);
  StoreViewKeyCounts(r.get(), n, how);
  return r;
}

void WebDB::RefreshTimesAndDays(const char* const* categories, size_t count, WebFilter* filter, int dirtyOnly,
                                bool times) {
  // The rows of every category go into the one stored summary of each
  // kind, under their category; the rows are written before it closes.
  std::unique_ptr<DBWebResult> hours(times ? WebQuery::NewResult(this, 7, "time", -1, 1, kSortNone, 1) : nullptr);
  std::unique_ptr<DBWebResult> days(WebQuery::NewResult(this, 7, "dow", -1, 1, kSortNone, 1));
  if (count == 0 || WebQuery::NothingDirty(this, dirtyOnly)) return;
  // One category is walked as its own query walks it; several through the
  // whole file, each taking what lies in its own.
  const char* walked = count == 1 ? categories[0] : "Full";
  QueryScope scope(walked);
  std::vector<QueryScope> scopes;
  std::vector<std::unique_ptr<WebRowCache>> rows;
  // In front of the caches, so that they flush into them first.
  std::vector<std::unique_ptr<WebSmallKeyRows>> smallRows;
  std::vector<WebTimesTarget> targets;
  scopes.reserve(count);
  auto add = [&](DBWebResult* result, const char* category) {
    rows.push_back(std::make_unique<WebRowCache>(result, category));
    smallRows.push_back(std::make_unique<WebSmallKeyRows>(rows.back().get()));
    return smallRows.back().get();
  };
  for (size_t c = 0; c < count; ++c) {
    scopes.emplace_back(categories[c]);
    WebSmallKeyRows* dayRows = add(days.get(), scopes[c].Category());
    WebSmallKeyRows* hourRows = times ? add(hours.get(), scopes[c].Category()) : nullptr;
    AddTimesTargets(targets, dayRows, hourRows, &scopes[c]);
  }
  WebFilterUse use(filter);
  WebChain chain(this, walked, filter, use, scope, dirtyOnly != 0);
  TallyByViewKeys(chain.ops, WebChainOps::kFields, scope, dirtyOnly != 0, targets.data(), targets.size());
}

// ---------------------------------------------------------------- a run's hours and days

struct WebRunTimes::Period {
  Period(const char* category, int32_t n) : name(category), scope(name.c_str()), number(n) {}
  std::string name;
  QueryScope scope;
  int32_t number;  // its place in numbered_
  std::unique_ptr<WebRowCache> dayCache, hourCache, browsers, platforms;
  std::unique_ptr<WebSmallKeyRows> days, hours;  // flushed into the caches first
  void Discard() {
    for (auto* rows : {days.get(), hours.get()})
      if (rows) rows->Discard();
    for (auto* cache : {dayCache.get(), hourCache.get(), browsers.get(), platforms.get()})
      if (cache) cache->Discard();
  }
};

// The targets and periods of the visit being closed, kept from one close
// to the next so that a close allocates nothing.
struct WebRunTimes::Scratch {
  std::vector<WebTimesTarget> targets;
  std::vector<const Period*> periods;
  std::vector<DBWebView> stored;  // the views of a visit taken up again, newest first
};

WebRunTimes::WebRunTimes(WebDB* db, Summaries which, size_t maxHeld)
    : db_(db), which_(which), maxHeld_(maxHeld), scratch_(std::make_unique<Scratch>()) {
  filter_.Clear();
  bySpider_ = filter_.bTestsVisitBySpiderAlone() && !filter_.bHasViewLevelFilter();
  use_ = std::make_unique<WebFilterUse>(&filter_);
  texts_ = std::make_unique<WebViewTexts>(db_, &use_->mask);
}

WebRunTimes::~WebRunTimes() { Drop(); }

void WebRunTimes::Hold(Held& h, const DBWebView& w) {
  if (!kept_) return;
  if (heldViews_ >= maxHeld_) {
    Drop();
    return;
  }
  // Each view's period is found as it comes, mostly the period of the view
  // before: a close then need not look at the views for their periods
  // when they all lie in one.
  Open();
  int32_t period = PeriodOf(w.Category).number;
  int32_t i = free_;
  if (i >= 0) {
    free_ = NodeAt(i).prev;
  } else {
    i = made_++;
    if (static_cast<size_t>(i >> kChunkBits) == chunks_.size())
      chunks_.push_back(std::make_unique_for_overwrite<Node[]>(kChunk));
  }
  Node& n = NodeAt(i);
  std::memcpy(n.head.data(), static_cast<const void*>(&w), kHeldBytes);
  n.period = period;
  n.prev = h.newest;
  h.period = h.count == 0 || h.period == period ? period : kMixed;
  h.newest = i;
  h.recent[static_cast<size_t>(h.count) % kRecent] = i;
  ++h.count;
  ++heldViews_;
}

void WebRunTimes::HoldStored(Held& h, const DBWebVisit& v) {
  if (!kept_ || v.Views <= 0) return;
  std::vector<DBWebView>& views = scratch_->stored;
  views.clear();
  DBWebView w;
  auto take = [&views](DBWebView& x, long) {
    views.push_back(x);
    return true;
  };
  // Each view by its id, as the refresh's walk takes a view its visit's
  // index did not bring: the index of views by visit would first put every
  // entry the run's adds left waiting for the commit, at each visit taken
  // up, where the index by id answers beside them.
  WalkVisitViews(kWebVisitRecord, v, &w, [this](long id, DBWebView* x) { return db_->GetView(id, x); }, take);
  for (auto it = views.rbegin(); it != views.rend(); ++it) Hold(h, *it);
  h.counted = v.Views;
}

void WebRunTimes::Close(Held& h, const DBWebVisit& v) {
  Held held = h;
  h = Held();
  // A visit without views adds nothing to these summaries.
  if (!kept_ || held.count == 0) return;
  Open();
  std::vector<WebTimesTarget>& targets = scratch_->targets;
  std::vector<const Period*>& periods = scratch_->periods;
  targets.clear();
  periods.clear();
  if (!full_) full_ = &PeriodOf("Full");
  Period& full = *full_;
  AddTimesTargets(targets, full.days.get(), full.hours.get(), &full.scope);
  // The periods of its views, each once.
  auto add = [&](int32_t number) {
    const Period& p = *numbered_[static_cast<size_t>(number)];
    if (&p == &full || std::find(periods.begin(), periods.end(), &p) != periods.end()) return;
    periods.push_back(&p);
    AddTimesTargets(targets, p.days.get(), p.hours.get(), &p.scope);
  };
  if (held.period != kMixed)
    add(held.period);
  else
    for (int32_t i = held.newest; i >= 0; i = NodeAt(i).prev) add(NodeAt(i).period);
  WebHeldVisitOps ops{{db_, "Full", 2, &filter_, use_->resolve ? &use_->mask : nullptr, texts_.get(), nullptr},
                      &v,
                      this,
                      held.newest,
                      held.counted,
                      bySpider_};
  // A visit of an earlier run adds only what its new views change.
  TallyByViewKeys(ops, WebChainOps::kFields, full.scope, held.counted != 0, targets.data(), targets.size());
  // The browsers and platforms: in each period the visit has views in, as
  // the refresh's walk of that period brings it.
  auto byVisit = [&](const Period& p) {
    for (auto each : {std::pair{p.browsers.get(), &DBWebVisit::BrowserID},
                      std::pair{p.platforms.get(), &DBWebVisit::PlatformID}}) {
      // Named, not bound: a lambda takes no structured binding before
      // clang 16, and the fuzz build uses the clang of the distribution.
      auto* rows = each.first;
      auto field = each.second;
      if (!rows) continue;
      TallyByVisitKey(
          ops, WebChainOps::kFields, p.scope, *rows, held.counted != 0, use_->viewLevel,
          [field](const DBWebVisit& x) { return x.*field; }, [](const DBWebVisit&) { return false; },
          [](int) { return true; });
    }
  };
  byVisit(full);
  for (const Period* p : periods) byVisit(*p);
  // Its nodes go to the free chain.
  int32_t oldest = held.newest;
  while (NodeAt(oldest).prev >= 0) oldest = NodeAt(oldest).prev;
  NodeAt(oldest).prev = free_;
  free_ = held.newest;
  heldViews_ -= static_cast<size_t>(held.count);
}

// The stored summaries, made as the refresh makes them: the hours first.
void WebRunTimes::Open() {
  if (days_) return;
  if (which_.times) hours_ = WebQuery::NewResult(db_, 7, "time", -1, 1, kSortNone, 1);
  days_ = WebQuery::NewResult(db_, 7, "dow", -1, 1, kSortNone, 1);
  // Made as the refresh's queries make them: unlimited, by visits.
  if (which_.browsers) browsers_ = WebQuery::NewResult(db_, 0, "browser", 1, 1, kSortByVisits, 1);
  if (which_.platforms) platforms_ = WebQuery::NewResult(db_, 0, "platform", 1, 1, kSortByVisits, 1);
}

WebRunTimes::Period& WebRunTimes::PeriodOf(const char* category) {
  // Mostly the period asked for last, or "Full". A view's period is what
  // its record keeps of its category: at most ten characters.
  size_t length = strnlen(category, 10);
  if (last_ && last_->name.size() == length && std::memcmp(last_->name.data(), category, length) == 0) return *last_;
  std::string name(category, length);
  auto it = periods_.find(name);
  if (it == periods_.end()) {
    auto p = std::make_unique<Period>(name.c_str(), static_cast<int32_t>(numbered_.size()));
    p->dayCache = std::make_unique<WebRowCache>(days_.get(), p->name.c_str());
    p->days = std::make_unique<WebSmallKeyRows>(p->dayCache.get());
    if (hours_) {
      p->hourCache = std::make_unique<WebRowCache>(hours_.get(), p->name.c_str());
      p->hours = std::make_unique<WebSmallKeyRows>(p->hourCache.get());
    }
    if (browsers_) p->browsers = std::make_unique<WebRowCache>(browsers_.get(), p->name.c_str());
    if (platforms_) p->platforms = std::make_unique<WebRowCache>(platforms_.get(), p->name.c_str());
    numbered_.push_back(p.get());
    it = periods_.emplace(name, std::move(p)).first;
  }
  if (it->first != "Full") last_ = it->second.get();
  return *it->second;
}

void WebRunTimes::Write() {
  if (!kept_) return;
  Open();
  std::vector<std::string> names;
  for (const auto& [name, p] : periods_) names.push_back(name);
  // The rows go in as their caches close, then the summaries close.
  last_ = full_ = nullptr;
  periods_.clear();
  numbered_.clear();
  // What the totals of each period say of the summaries: their rows.
  auto rowsOf = [](DBWebResult* r, const std::string& category) { return r ? r->lCountRows(category.c_str()) : 0; };
  for (const std::string& name : names) rowCounts_[name] = {rowsOf(browsers_.get(), name), rowsOf(platforms_.get(), name)};
  written_ = true;
  days_.reset();
  hours_.reset();
  browsers_.reset();
  platforms_.reset();
  kept_ = false;
  chunks_.clear();
  made_ = 0;
  free_ = -1;
}

bool WebRunTimes::bRowCounts(const char* category, long& browsers, long& platforms) const {
  browsers = platforms = 0;
  if (!written_ || !(which_.browsers || which_.platforms)) return false;
  auto it = rowCounts_.find(std::string(category, strnlen(category, 10)));
  if (it == rowCounts_.end()) return false;
  std::tie(browsers, platforms) = it->second;
  return true;
}

void WebRunTimes::Drop() {
  kept_ = false;
  for (auto& [name, p] : periods_) p->Discard();
  last_ = full_ = nullptr;
  periods_.clear();
  numbered_.clear();
  days_.reset();
  hours_.reset();
  browsers_.reset();
  platforms_.reset();
  chunks_.clear();
  made_ = 0;
  free_ = -1;
  heldViews_ = 0;
}

std::unique_ptr<DBWebResult> WebDB::pGetFilteredLocalKeywords(long rowLimit, const char* category, WebFilter* filter,
                                                              int dirtyOnly, int stored) {
  return pViewQuery(rowLimit, category, filter, kSortByViews, dirtyOnly, stored, "lkey", -1, kLocalKeywords);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredPages(long rowLimit, const char* category, WebFilter* filter,
                                                      int dirtyOnly, int stored) {
  return pViewQuery(rowLimit, category, filter, kSortByViews, dirtyOnly, stored, "page", -1, kPages);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredPageBreakdown(long rowLimit, const char* category, WebFilter* filter) {
  return pViewQuery(rowLimit, category, filter, kSortByViews, 0, 0, "pagebr", -1, kPageBreakdown);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredDirectories(long rowLimit, const char* category, WebFilter* filter,
                                                            int dirtyOnly, int stored) {
  return pViewQuery(rowLimit, category, filter, kSortByViews, dirtyOnly, stored, "dir", -1, kDirectories);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredPageDelivery(long rowLimit, const char* category, WebFilter* filter,
                                                             int sortMode, int dirtyOnly, int stored) {
  return pViewQuery(rowLimit, category, filter, sortMode, dirtyOnly, stored, "pagedeliv", -1, kPageDelivery);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredServerPerf(const char* category, WebFilter* filter, int dirtyOnly,
                                                           int stored) {
  return pViewQuery(7, category, filter, kSortNone, dirtyOnly, stored, "serverperf", -1, kServerPerf);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredTimes(const char* category, WebFilter* filter, int dirtyOnly,
                                                      int stored) {
  return pViewQuery(7, category, filter, kSortNone, dirtyOnly, stored, "time", -1, kTimes);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredDayOfWeek(const char* category, WebFilter* filter, int dirtyOnly,
                                                          int stored) {
  return pViewQuery(7, category, filter, kSortNone, dirtyOnly, stored, "dow", -1, kDayOfWeek);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredDates(const char* category, WebFilter* filter, int dirtyOnly,
                                                      int stored) {
  return pViewQuery(31, category, filter, kSortNone, dirtyOnly, stored, "date", -1, kDates);
}

// ---------------------------------------------------------------- errors, ads, links

std::unique_ptr<DBWebResult> WebDB::pRecordTallyQuery(long rowLimit, const char* category, WebFilter* filter,
                                                      int sortMode, int dirtyOnly, int stored, const char* stem,
                                                      int nameSort, int rule) {
  auto r = WebQuery::NewResult(this, rowLimit, stem, nameSort, rule == kErrors ? 2 : 1, sortMode, stored);
  if (WebQuery::NothingDirty(this, dirtyOnly)) return r;
  WebQuery q(this, r.get(), category, filter, dirtyOnly);
  auto& rows = q.rows;
  auto& use = q.use;
  WebTally t;
  long count[5] = {};
  long firstDate = 0, lastDate = 0;
  auto span = [&](long date) {
    if (firstDate == 0 || firstDate > date) firstDate = date;
    if (lastDate < date) lastDate = date;
  };
  if (rule == kErrors) {
    DBWebError e;
    for (WalkResult st = iGetFirstError(&e, category); st == WalkResult::kRecord; st = iGetNextError(&e)) {
      if (dirtyOnly && !bIsDirtyError(e.ErrorID)) continue;
      rows.Get(e.PageID, &t, e.Status);
      if (use.resolve) ResolveError(&e, &use.mask);
      ++count[1];
      if (!filter->bMatchError(&e)) continue;
      t.TallyError(&e);
      rows.Set(e.PageID, &t, e.Status);
      span(e.Date);
      ++count[3];
    }
  } else if (rule == kLinks) {
    DBWebLink l;
    for (WalkResult st = iGetFirstLink(&l, category); st == WalkResult::kRecord; st = iGetNextLink(&l)) {
      if (dirtyOnly && !bIsDirtyLink(l.LinkID)) continue;
      rows.Get(l.PageID, &t);
      if (use.resolve) ResolveLink(&l, &use.mask);
      ++count[1];
      if (!filter->bMatchLink(&l)) continue;
      t.TallyLink(&l);
      rows.Set(l.PageID, &t);
      span(l.Date);
      ++count[3];
    }
  } else {
    DBWebAd a;
    for (WalkResult st = iGetFirstAd(&a, category); st == WalkResult::kRecord; st = iGetNextAd(&a)) {
      if (dirtyOnly && !bIsDirtyAd(a.AdID)) continue;
      rows.Get(a.PageID, &t);
      if (use.resolve) ResolveAd(&a, &use.mask);
      bool impression = a.Impression != 0;
      ++count[impression ? 2 : 1];
      t.TallyAd(&a, impression ? 2 : 1);
      if (!filter->bMatchAd(&a)) continue;
      rows.Set(a.PageID, &t);
      ++count[impression ? 4 : 3];
    }
    r->Count2 = count[2];
    r->Count4 = count[4];
  }
  r->Count1 = count[1];
  r->Count3 = count[3];
  if (rule != kAds) {
    r->FirstDate = firstDate;
    r->LastDate = lastDate;
  }
  return r;
}

std::unique_ptr<DBWebResult> WebDB::pGetFilteredErrors(long rowLimit, const char* category, WebFilter* filter,
                                                       int dirtyOnly, int stored) {
  return pRecordTallyQuery(rowLimit, category, filter, kSortByVisits, dirtyOnly, stored, "errorsum", -1, kErrors);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredLinks(long rowLimit, const char* category, WebFilter* filter,
                                                      int dirtyOnly, int stored) {
  return pRecordTallyQuery(rowLimit, category, filter, kSortByVisits, dirtyOnly, stored, "linksum", -1, kLinks);
}
std::unique_ptr<DBWebResult> WebDB::pGetFilteredAds(long rowLimit, const char* category, WebFilter* filter,
                                                    int sortMode, int dirtyOnly, int stored) {
  return pRecordTallyQuery(rowLimit, category, filter, sortMode, dirtyOnly, stored, "adsum", sortMode, kAds);
}

// ---------------------------------------------------------------- record lists

#define WEB_RECORD_LIST(Name, ResultType, Record, stem, First, Next, Resolve, Match, take)                    \
  std::unique_ptr<ResultType> WebDB::Name(long rowLimit, const char* category, WebFilter* filter EXTRA_ARG) { \
    auto r = NewRecordList<ResultType>(DataDir, stem, rowLimit);                                              \
    WebFilterUse use(filter);                                                                                 \
    Record rec;                                                                                               \
    for (WalkResult st = First(&rec, category); st == WalkResult::kRecord; st = Next(&rec)) {                                \
      if (!(take)) continue;                                                                                  \
      ++r->Count1;                                                                                            \
      if (use.resolve) Resolve(&rec, &use.mask);                                                              \
      if (!filter->Match(&rec)) continue;                                                                     \
      r->bAdd(&rec);                                                                                          \
      ++r->Count2;                                                                                            \
    }                                                                                                         \
    return r;                                                                                                 \
  }

#define EXTRA_ARG , int impression
WEB_RECORD_LIST(pGetFilteredAdBreakdown, DBWebAdResult, DBWebAd, "adbr", iGetFirstAd, iGetNextAd, ResolveAd,
                bMatchAd, (rec.Impression != 0) == (impression != 0))
#undef EXTRA_ARG
#define EXTRA_ARG
WEB_RECORD_LIST(pGetFilteredErrorBreakdown, DBWebErrorResult, DBWebError, "errorbr", iGetFirstError,
                iGetNextError, ResolveError, bMatchError, true)
WEB_RECORD_LIST(pGetFilteredLinkBreakdown, DBWebLinkResult, DBWebLink, "linkbr", iGetFirstLink, iGetNextLink,
                ResolveLink, bMatchLink, true)
#undef EXTRA_ARG

std::unique_ptr<DBWebVisitResult> WebDB::pGetFilteredVisits(long rowLimit, const char* category, WebFilter* filter) {
  auto r = NewRecordList<DBWebVisitResult>(DataDir, "visits", rowLimit);
  QueryScope scope(category);
  WebFilterUse use(filter);
  WebViewTexts viewTexts(this, &use.mask);
  WebVisitViews chainViews;
  WebIDMask pageMask;
  pageMask.AllOff();
  pageMask.Page = 1;
  int pathLength = filter->pathlen < 0 ? 0 : (filter->pathlen > WebFilter::kPathSteps ? WebFilter::kPathSteps
                                                                                       : filter->pathlen);
  bool needViews = pathLength != 0 || filter->bHasViewLevelFilter();
  if (scope.Full() && needViews) UseViewWindow(&chainViews, false);
  DBWebVisit v;
  DBWebView w;
  char visitPath[WebFilter::kPathSteps][WebFilter::kPathText];
  for (WalkResult st = iGetFirstVisit(&v, category, 0); st == WalkResult::kRecord; st = iGetNextVisit(&v)) {
    if (v.Spider != filter->spider) continue;
    bool whole = scope.Full() || scope.Holds(v.LastViewCategory) || v.LastViewCategory[0] == 0;
    if (use.resolve) ResolveVisit(&v, &use.mask);
    bool matched = false;
    std::memset(visitPath, 0, sizeof visitPath);
    if (!needViews && whole) {
      ++r->Count1;
      r->Count2 += v.Views;
      matched = true;
    } else {
      long views = v.Views;
      v.Views = 0;
      auto visit = [&](DBWebView& view, long k) {
        long position = views - k;
        bool inPath = views >= pathLength && position >= 1 && position <= pathLength;
        if (scope.Holds(view.Category)) {
          ++r->Count2;
          ++v.Views;
          if (use.resolve) viewTexts.Resolve(&view);
          if (filter->bMatchView(&view, &v)) matched = true;
        } else if (inPath) {
          // A path step outside the category is compared all the same.
          ResolveView(&view, &pageMask);
        }
        if (inPath) BoundedCopy(visitPath[position - 1], WebFilter::kPathText, view.Page);
        return true;
      };
      WebChainOps::WalkViews(this, &chainViews, v, &w, visit);
      ++r->Count1;
    }
    if (!matched || !filter->bMatchVisit(&v, pathLength ? visitPath : nullptr)) continue;
    r->bAdd(&v);
    ++r->Count3;
    r->Count4 += v.Views;
    if (v.UserID) r->UserFlag = 1;
  }
  return r;
}

std::unique_ptr<DBWebViewResult> WebDB::pGetFilteredViews(long rowLimit, const char* category, WebFilter* filter) {
  auto r = NewRecordList<DBWebViewResult>(DataDir, "views", rowLimit);
  QueryScope scope(category);
  WebFilterUse use(filter);
  WebViewTexts viewTexts(this, &use.mask);
  WebVisitViews chainViews;
  DBWebVisit v;
  DBWebView w;
  long lastVisit = -1;
  bool haveVisit = false;
  for (WalkResult st = iGetFirstView(&w, category, filter->visit); st == WalkResult::kRecord; st = iGetNextView(&w)) {
    if (filter->visit != 0 && !scope.Holds(w.Category)) continue;
    if (!haveVisit || w.VisitID != lastVisit) {
      // Reading the visit moves no walk of the views.
      GetVisit(w.VisitID, &v);
      lastVisit = w.VisitID;
      haveVisit = true;
      if (use.resolve) ResolveVisit(&v, &use.mask);
    }
    if (v.Spider != filter->spider) continue;
    if (use.resolve) viewTexts.Resolve(&w);
    ++r->Count1;
    if (!filter->bMatchView(&w, &v)) continue;
    r->bAdd(&w);
    ++r->Count2;
    if (v.UserID) r->UserFlag = 1;
  }
  return r;
}
