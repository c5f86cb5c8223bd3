// The tallies that the filtered queries of the traffic kinds share, over a
// kind's visits (sessions) and the chains of their views (downloads):
//
// - one row per visit key: a visit lying wholly in the category and a
//   filter with nothing to test on views adds the visit and all its views
//   at once; any other visit adds its passing views of the category, and
//   itself when it began in the category;
// - one row per view key: each passing view of the category, with the
//   seconds to the next passing view or the delivery times where a rule
//   asks, and for the time summaries the visit's own row.
//
// With dirty-only set only dirty visits are tallied, and what an earlier
// tally counted of a visit (its first Adjustment views and the visit
// itself) is not counted again, so that a refreshed summary equals one
// rebuilt from scratch.
//
// A kind supplies an Ops object: the types Visit, View and Tally, its
// ChainFields (its descriptions of its records and of its tally row), and
// the operations
//   WalkResult First(Visit*, bool dirtyOnly), Next(Visit*)
//                                            walk of the category (0 a visit); with
//                                            dirtyOnly it may leave out visits that
//                                            are not dirty (VisitWalkPass)
//   bool Dirty(const Visit&, long& adj, int& hasUser)
//   void ResolveVisit(Visit*), ResolveView(View*)
//   void Chain(const Visit&, View*, ChainVisitor<View>)     (WalkViewChain)
//   bool MatchView(View*, Visit*), MatchVisit(Visit*)
//   void Add(Tally&, const Visit*, int mode, const View*)    (1 visit, 2 view, 3 whole)
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "traffic/trafficquery.h"
#include "traffic/trafficresult.h"
#include "traffic/visitrecord.h"
#include "util/dates.h"

// A callable that a visit's views are handed to, newest first, with their
// position in the visit (1 its first view); false stops the walk.
template <class View>
class ChainVisitor {
 public:
  template <class Fn, class = std::enable_if_t<!std::is_same_v<std::decay_t<Fn>, ChainVisitor>>>
  ChainVisitor(Fn& fn)  // NOLINT: made from a lambda at each call
      : object_(&fn), call_([](void* o, View& w, long position) { return (*static_cast<Fn*>(o))(w, position); }) {}
  bool operator()(View& w, long position) const { return call_(object_, w, position); }

 private:
  void* object_;
  bool (*call_)(void*, View&, long);
};

// What the tallies read: the kind's description of its visit and view
// records and of its tally row.
template <class Visit, class View, class Tally>
struct ChainFields : VisitRecordFields<Visit, View>, TallyRowFields<Tally> {
  constexpr ChainFields(const VisitRecordFields<Visit, View>& record, const TallyRowFields<Tally>& row)
      : VisitRecordFields<Visit, View>(record), TallyRowFields<Tally>(row) {}
};

template <class Visit, class View, class Tally>
long ChainVisitSeconds(const ChainFields<Visit, View, Tally>& f, const Visit& v) {
  return VisitSeconds<Visit, View>(f, v);
}

struct ChainCounts {
  long visits = 0, views = 0;
};

// One row per visit key. key(v) gives the row; skip(v) leaves a visit out;
// takeBack(hasUser) says whether a dirty visit's earlier count is taken back.
// grow(t, v, earlier), where given, adds what grows with a passing visit
// besides its counts (its seconds), earlier being the views an earlier tally
// counted of it (0: new to the row); a visit that an earlier tally took and
// that still passes then keeps growing, and its row is written even when
// none of its new views pass.
template <class Ops, class Rows, class Key, class Skip, class TakeBackIf, class Grow = std::nullptr_t>
ChainCounts TallyByVisitKey(Ops& ops, const typename Ops::Fields& f, const QueryScope& scope, Rows& rows,
                            bool dirtyOnly, bool viewLevel, Key key, Skip skip, TakeBackIf takeBackIf,
                            Grow grow = nullptr) {
  constexpr bool grows = !std::is_null_pointer_v<Grow>;
  typename Ops::Visit v;
  typename Ops::View w;
  typename Ops::Tally t;
  ChainCounts n;
  for (WalkResult st = ops.First(&v, dirtyOnly); st == WalkResult::kRecord; st = ops.Next(&v)) {
    long adjustment = 0;
    int hasUser = 0;
    if (dirtyOnly && !ops.Dirty(v, adjustment, hasUser)) continue;
    if (!dirtyOnly) adjustment = 0;
    if (skip(v)) continue;
    bool inCategory = scope.Holds(v.*f.firstCategory);
    bool whole = scope.Whole(v.*f.lastCategory);
    long k = key(v);
    rows.Get(k, &t);
    ops.ResolveVisit(&v);
    bool matched = false, tallyWhole = false, counted = false;
    if (inCategory && whole && !viewLevel) {
      ++n.visits;
      n.views += v.*f.count;
      ops.Add(t, &v, 3, nullptr);
      matched = tallyWhole = true;
      // Without a view-level filter the earlier tally took the visit when
      // it passed, as now.
      counted = adjustment != 0;
    } else {
      auto visit = [&](typename Ops::View& x, long position) {
        if (!scope.Holds(x.*f.category)) return true;
        ops.ResolveView(&x);
        bool m = ops.MatchView(&x, &v);
        if (position <= adjustment) {
          if (m) counted = true;  // the earlier tally took this view, so the visit
          return true;
        }
        ++n.views;
        if (m) {
          ops.Add(t, &v, 2, &x);
          matched = true;
        }
        return true;
      };
      ops.Chain(v, &w, ChainVisitor<typename Ops::View>(visit));
      if (inCategory) {
        ++n.visits;
        ops.Add(t, &v, 1, nullptr);
      }
    }
    if (adjustment != 0 && inCategory && takeBackIf(hasUser)) {
      TakeBack(n.visits, 1);
      if (counted) TakeBack(t.*f.visits, 1);
      if (tallyWhole) {
        TakeBack(t.*f.views, adjustment);
        TakeBack(n.views, adjustment);
      }
    }
    const bool before = grows && counted && takeBackIf(hasUser);
    if (!(matched || before) || !ops.MatchVisit(&v)) continue;
    if constexpr (grows) grow(t, v, before ? adjustment : 0);
    rows.Set(k, &t);
  }
  return n;
}

// What a view-key tally does besides counting passing views.
struct ViewKeyRule {
  enum VisitRow { kNoVisitRow, kHourRow, kDayRow, kDateRow };
  VisitRow visitRow = kNoVisitRow;  // the time summaries: the visit's own row
  bool seconds = false;             // Extra: seconds to the next passing view
  bool secondsTotal = false;        // ... and their sum on the result
  bool delivery = false;            // Extra2: time taken, Extra its average; aborted views count as visits
  bool visitPerKey = false;         // each row a passing view adds to counts its visit once
};

struct ViewKeyCounts {
  long visits = 0, views = 0;
  long seconds = 0;         // the seconds added to rows
  long visitsTallied = 0;   // visits added to their own rows
  long viewsPassed = 0;
  long firstDate = 0, lastDate = 0;  // of the visits added to their own rows
};

// One summary of a view-key tally: its rows and rule, skip(w) leaving a
// view out, keys(w, key, key2) giving its row, after(t, w) adding what the
// kind keeps besides, the counts the tally leaves, and its category when
// that is not the walk's.
template <class Rows, class SkipView, class Keys, class After>
struct ViewKeyTarget {
  Rows* rows;
  ViewKeyRule rule;
  SkipView skip;
  Keys keys;
  After after;
  ViewKeyCounts n{};
  const QueryScope* scope = nullptr;
};

// Several view-key tallies in one walk of the visits and their chains (the
// summaries of the hours and of the days of the week of every period a run
// touched, refreshed together): each target gets exactly what a tally of
// its own would give it, but the visits and their views are read once. A
// target of another category than the walk's must lie within it (a month
// within "Full"): a visit the walk brings that has nothing in the target's
// category adds nothing to it, and the rows only add up and keep the
// latest, whatever order the visits come in.
template <class Ops, class Target>
void TallyByViewKeys(Ops& ops, const typename Ops::Fields& f, const QueryScope& scope, bool dirtyOnly,
                     Target* targets, size_t count) {
  typename Ops::Visit v;
  typename Ops::View w;
  typename Ops::Tally t;
  // What each target knows of the visit being walked.
  struct State {
    std::vector<std::pair<long, long>> visitRows;  // the rows that count the visit (visitPerKey)
    bool matched = false, matchedBefore = false, olderSettled = false;
    bool haveLater = false;
    long laterDate = 0, laterTime = 0;
    void Start() {
      visitRows.clear();
      matched = matchedBefore = olderSettled = haveLater = false;
      laterDate = laterTime = 0;
    }
  };
  // A few targets, as a close of one visit brings, need no allocation.
  std::array<State, 8> few;
  std::vector<State> many(count > few.size() ? count : 0);
  State* states = count > few.size() ? many.data() : few.data();
  auto ScopeOf = [&scope](const Target& g) -> const QueryScope& { return g.scope ? *g.scope : scope; };
  bool anyVisitPerKey = false;
  for (size_t i = 0; i < count; ++i) anyVisitPerKey = anyVisitPerKey || targets[i].rule.visitPerKey;
  // Adds the keys to the target's visitRows; false when they were there.
  auto firstInRow = [](State& s, long key, long key2) {
    std::pair<long, long> k{key, key2};
    if (std::find(s.visitRows.begin(), s.visitRows.end(), k) != s.visitRows.end()) return false;
    s.visitRows.push_back(k);
    return true;
  };
  for (WalkResult st = ops.First(&v, dirtyOnly); st == WalkResult::kRecord; st = ops.Next(&v)) {
    long adjustment = 0;
    int hasUser = 0;
    if (dirtyOnly && !ops.Dirty(v, adjustment, hasUser)) continue;
    if (!dirtyOnly) adjustment = 0;
    ops.ResolveVisit(&v);
    for (size_t i = 0; i < count; ++i) states[i].Start();
    if (anyVisitPerKey && adjustment != 0) {
      // The rows an earlier tally counted the visit in: those of its old
      // views that passed.
      auto earlier = [&](typename Ops::View& x, long position) {
        if (position > adjustment) return true;
        bool resolved = false;
        for (size_t i = 0; i < count; ++i) {
          auto& g = targets[i];
          if (!g.rule.visitPerKey || g.skip(x) || !ScopeOf(g).Holds(x.*f.category)) continue;
          if (!resolved) ops.ResolveView(&x), resolved = true;
          if (!ops.MatchView(&x, &v)) continue;
          long key, key2;
          g.keys(x, key, key2);
          firstInRow(states[i], key, key2);
        }
        return true;
      };
      ops.Chain(v, &w, ChainVisitor<typename Ops::View>(earlier));
    }
    long oldLastDate = v.*f.firstDate, oldLastTime = v.*f.firstTime;
    auto visit = [&](typename Ops::View& x, long position) {
      if (position == adjustment) {
        oldLastDate = x.*f.date;
        oldLastTime = x.*f.time;
      }
      // The filter's answer for the view is the same for every target:
      // asked once, when a target first needs it.
      int passes = -1;
      auto passing = [&]() {
        if (passes < 0) {
          ops.ResolveView(&x);
          passes = ops.MatchView(&x, &v) ? 1 : 0;
        }
        return passes == 1;
      };
      for (size_t i = 0; i < count; ++i) {
        auto& g = targets[i];
        State& s = states[i];
        ViewKeyCounts& n = g.n;
        const ViewKeyRule& rule = g.rule;
        if (g.skip(x) || !ScopeOf(g).Holds(x.*f.category)) continue;
        long key, key2;
        if (position <= adjustment) {
          // Counted by an earlier tally. Its newest view that passed had no
          // later view then: it gains its seconds now.
          if (s.olderSettled || (rule.visitRow == ViewKeyRule::kNoVisitRow && !rule.seconds)) continue;
          if (!passing()) continue;
          s.matchedBefore = s.olderSettled = true;
          if (rule.seconds && s.haveLater) {
            g.keys(x, key, key2);
            g.rows->Get(key, &t, key2);
            long secs = lGetDateDifference(x.*f.date, x.*f.time, s.laterDate, s.laterTime);
            t.Extra += secs;
            n.seconds += secs;
            g.rows->Set(key, &t, key2);
          }
          continue;
        }
        ++n.views;
        if (!passing()) continue;
        g.keys(x, key, key2);
        g.rows->Get(key, &t, key2);
        ops.Add(t, &v, 2, &x);
        if (rule.visitPerKey && firstInRow(s, key, key2)) ops.Add(t, &v, 1, nullptr);
        ++n.viewsPassed;
        if (rule.seconds) {
          if (s.haveLater) {
            long secs = lGetDateDifference(x.*f.date, x.*f.time, s.laterDate, s.laterTime);
            t.Extra += secs;
            n.seconds += secs;
          }
          s.haveLater = true;
          s.laterDate = x.*f.date;
          s.laterTime = x.*f.time;
        }
        if (rule.delivery) {
          if (x.*f.aborted) ops.Add(t, &v, 1, nullptr);
          t.Extra2 += x.*f.timeTaken;
          t.Extra = static_cast<long>(static_cast<double>(t.Extra2) / static_cast<double>(t.*f.views) + 0.5);
        }
        g.after(t, x);
        g.rows->Set(key, &t, key2);
        s.matched = true;
      }
      return true;
    };
    ops.Chain(v, &w, ChainVisitor<typename Ops::View>(visit));
    for (size_t i = 0; i < count; ++i) {
      auto& g = targets[i];
      const State& s = states[i];
      ViewKeyCounts& n = g.n;
      const ViewKeyRule& rule = g.rule;
      if (rule.visitRow == ViewKeyRule::kNoVisitRow || !ScopeOf(g).Holds(v.*f.firstCategory)) continue;
      long visitKey = rule.visitRow == ViewKeyRule::kHourRow
                          ? HourKey(v.*f.firstTime)
                          : (rule.visitRow == ViewKeyRule::kDayRow ? v.*f.firstDOW : v.*f.firstDate);
      if (adjustment != 0) {
        if (!ops.MatchVisit(&v)) continue;
        if (s.matchedBefore) {
          // Counted before: the hours summary's seconds grow with the visit.
          if (rule.visitRow == ViewKeyRule::kHourRow) {
            g.rows->Get(visitKey, &t);
            t.Extra += ChainVisitSeconds(f, v) -
                       lGetDateDifference(v.*f.firstDate, v.*f.firstTime, oldLastDate, oldLastTime);
            g.rows->Set(visitKey, &t);
          }
          continue;
        }
        if (!s.matched) continue;
        // Its first passing view is new: the visit is new to the summary.
      } else {
        ++n.visits;
        if (!s.matched || !ops.MatchVisit(&v)) continue;
      }
      g.rows->Get(visitKey, &t);
      ops.Add(t, &v, 1, nullptr);
      if (rule.visitRow == ViewKeyRule::kHourRow) t.Extra += ChainVisitSeconds(f, v);
      ++n.visitsTallied;
      if (n.firstDate == 0 || n.firstDate > v.*f.firstDate) n.firstDate = v.*f.firstDate;
      if (n.lastDate < v.*f.lastDate) n.lastDate = v.*f.lastDate;
      g.rows->Set(visitKey, &t);
    }
  }
}

// One row per view key. skipView(w) leaves a view out; keys(w, key, key2)
// gives its row; after(t, w) adds what the kind keeps besides.
template <class Ops, class Rows, class SkipView, class Keys, class After>
ViewKeyCounts TallyByViewKey(Ops& ops, const typename Ops::Fields& f, const QueryScope& scope, Rows& rows,
                             bool dirtyOnly, const ViewKeyRule& rule, SkipView skipView, Keys keys, After after) {
  ViewKeyTarget<Rows, SkipView, Keys, After> one{&rows, rule, skipView, keys, after};
  TallyByViewKeys(ops, f, scope, dirtyOnly, &one, 1);
  return one.n;
}

// The counts a view-key tally leaves on its result: visits and views
// examined, the seconds added when the rule totals them, and for the days
// of the week the visits and views tallied and the span of those visits.
template <class Result>
void StoreViewKeyCounts(Result* r, const ViewKeyCounts& n, const ViewKeyRule& rule) {
  r->Count1 = rule.visitRow != ViewKeyRule::kNoVisitRow ? n.visits : 0;
  r->Count2 = n.views;
  if (rule.secondsTotal) r->Count3 = n.seconds;
  if (rule.visitRow == ViewKeyRule::kDayRow) {
    r->Count3 = n.visitsTallied;
    r->Count4 = n.viewsPassed;
    r->FirstDate = n.firstDate;
    r->LastDate = n.lastDate;
  }
}

// The part of a description K that the kinds whose visits are sessions
// name alike, from the kind's own description D (its DB, Visit, View,
// Tally, Filter, IDMask and Result; its records kRecord and tally row
// kRow): the walks iGetFirstSession and iGetNextSession, the read
// GetSession and the resolve ResolveSession of the database, the filter's
// bMatchSession and the tally's TallySession, and a query's rows (Rows,
// over its Result: one key, or two for the shared tallies' view keys). A
// kind adds what names its views, its dirty marks and its Chain
// (KindChain).
template <class D>
struct SessionChainKind : QueryKindTypes<typename D::DB, typename D::Result,
                                         QueryRowCache<typename D::Result, typename D::Tally, 2>, typename D::Filter,
                                         typename D::IDMask> {
  using DB = typename D::DB;
  using Filter = typename D::Filter;
  using Visit = typename D::Visit;
  using View = typename D::View;
  using Tally = typename D::Tally;
  static constexpr const auto& kRecord = D::kRecord;
  static constexpr const auto& kRow = D::kRow;
  static constexpr auto kFirstVisit = &DB::iGetFirstSession;
  static constexpr auto kNextVisit = &DB::iGetNextSession;
  static constexpr auto kGetVisit = &DB::GetSession;
  static constexpr auto kResolveVisit = &DB::ResolveSession;
  static constexpr auto kMatchVisit = &Filter::bMatchSession;
  static constexpr auto kAdd = &Tally::TallySession;
};

// A kind's tallies and record lists from its description K, for the kinds
// whose views are read one by one through the visit's chain: the types DB,
// Visit, View, Tally, Filter and Mask; kRecord and kRow (its records and its
// tally row); the database's walks kFirstVisit, kNextVisit, kFirstView,
// kNextView, its reads kGetVisit, kGetView and resolves kResolveVisit,
// kResolveView; the filter's kMatchVisit, kMatchView and kViewLevel; the
// tally's kAdd; and Dirty(db, visit, adjustment, hasUser).
template <class K>
struct KindChainOps {
  using Visit = typename K::Visit;
  using View = typename K::View;
  using Tally = typename K::Tally;
  using Fields = ChainFields<Visit, View, Tally>;
  using Use = FilterUse<typename K::Filter, typename K::Mask, K::kViewLevel>;
  static constexpr Fields kFields{K::kRecord, K::kRow};

  typename K::DB* db;
  const char* category;
  const typename K::Filter* filter;
  const Use& use;

  // The views of a visit, newest first; visit(view, position) with
  // position 1 for the visit's first view, returning false to stop.
  template <class Fn>
  static void WalkViews(typename K::DB* db, const Visit& v, View* w, Fn visit) {
    WalkVisitViews(K::kRecord, v, w, [db](long id, View* x) { return (db->*K::kGetView)(id, x); },
                   [&](View& x, long k) { return visit(x, v.*K::kRecord.count - k); });
  }

  WalkResult First(Visit* v, bool dirtyOnly) { return (db->*K::kFirstVisit)(v, category, VisitWalkPass(2, dirtyOnly)); }
  WalkResult FirstBegun(Visit* v, bool dirtyOnly) {
    return (db->*K::kFirstVisit)(v, category, VisitWalkPass(0, dirtyOnly));
  }
  WalkResult Next(Visit* v) { return (db->*K::kNextVisit)(v); }
  bool Dirty(const Visit& v, long& adjustment, int& hasUser) { return K::Dirty(*db, v, adjustment, hasUser); }
  void ResolveVisit(Visit* v) {
    if (use.resolve) (db->*K::kResolveVisit)(v, const_cast<typename K::Mask*>(&use.mask));
  }
  void ResolveView(View* w) {
    if (use.resolve) (db->*K::kResolveView)(w, const_cast<typename K::Mask*>(&use.mask));
  }
  void Chain(const Visit& v, View* w, ChainVisitor<View> visit) { WalkViews(db, v, w, visit); }
  bool MatchView(View* w, Visit* v) { return (filter->*K::kMatchView)(w, v) != 0; }
  bool MatchVisit(Visit* v) { return (filter->*K::kMatchVisit)(v) != 0; }
  void Add(Tally& t, const Visit* v, int mode, const View* w) { (t.*K::kAdd)(v, mode, w); }
};

// The Chain of a KindQuery (traffic/trafficquery.h) for the kinds of
// KindChainOps: their operations over the category's visits and views.
template <class K>
struct KindChain {
  KindChainOps<K> ops;
  KindChain(typename K::DB* db, const char* category, const typename K::Filter* filter,
            const typename KindChainOps<K>::Use& use, const QueryScope&, bool)
      : ops{db, category, filter, use} {}
};

// The query of a kind's list of visits: a new list (named by stem in the
// database's directory, up to rowLimit records) of the visits that begin in
// the category and pass, each with its views of the category: its count is
// theirs. A visit passes with one of
// those views passing (or lying wholly in the category, where no filter
// tests views) and the visit's own tests. The list counts the visits walked
// (Count1), their views of the category (Count2), the visits listed (Count3)
// and their views (Count4); a list that keeps a flag of users sets it when
// a listed visit has one.
template <class K, class List>
std::unique_ptr<List> ListVisits(typename K::DB* db, const char* category, typename K::Filter* filter,
                                 const char* stem, long rowLimit) {
  auto r = NewRecordList<List>(db->DataDir, stem, rowLimit);
  typename KindChainOps<K>::Use use(filter);
  KindChainOps<K> ops{db, category, filter, use};
  const QueryScope scope(category);
  const auto& f = K::kRecord;
  typename K::Visit v;
  typename K::View w;
  for (WalkResult st = ops.FirstBegun(&v, false); st == WalkResult::kRecord; st = ops.Next(&v)) {
    ops.ResolveVisit(&v);
    bool matched = false;
    if ((scope.Whole(v.*f.lastCategory) || scope.Holds(v.*f.lastCategory)) && !ops.use.viewLevel) {
      r->Count2 += v.*f.count;
      matched = true;
    } else {
      const typename K::Visit walked = v;
      v.*f.count = 0;
      KindChainOps<K>::WalkViews(ops.db, walked, &w, [&](typename K::View& x, long) {
        if (!scope.Holds(x.*f.category)) return true;
        ++(v.*f.count);
        ++r->Count2;
        // Once one view passed, the others cannot change the answer.
        if (!matched) {
          ops.ResolveView(&x);
          matched = ops.MatchView(&x, &v);
        }
        return true;
      });
    }
    ++r->Count1;
    if (!matched || !ops.MatchVisit(&v)) continue;
    r->bAdd(&v);
    ++r->Count3;
    r->Count4 += v.*f.count;
    if constexpr (requires { r->UserFlag; })
      if (v.UserID != 0) r->UserFlag = 1;
  }
  return r;
}

// The query of a kind's list of views: a new list (as ListVisits makes it)
// of the views of the category that pass (of the one visit onlyVisit, where
// the filter names one, walked whatever its category), each tested with its
// visit. The list counts the views walked (Count1) and listed (Count2).
template <class K, class List>
std::unique_ptr<List> ListViews(typename K::DB* db, const char* category, typename K::Filter* filter,
                                long onlyVisit, const char* stem, long rowLimit) {
  auto r = NewRecordList<List>(db->DataDir, stem, rowLimit);
  typename KindChainOps<K>::Use use(filter);
  KindChainOps<K> ops{db, category, filter, use};
  const QueryScope scope(category);
  const auto& f = K::kRecord;
  typename K::Visit v{};
  typename K::View w;
  long visitOf = -1;
  for (WalkResult st = (ops.db->*K::kFirstView)(&w, ops.category, onlyVisit); st == WalkResult::kRecord;
       st = (ops.db->*K::kNextView)(&w)) {
    if (onlyVisit != 0 && !scope.Holds(w.*f.category)) continue;
    if (w.*f.visitID != visitOf) {
      // Reading the visit moves no walk of the views.
      (ops.db->*K::kGetVisit)(w.*f.visitID, &v);
      visitOf = w.*f.visitID;
      ops.ResolveVisit(&v);
    }
    ops.ResolveView(&w);
    ++r->Count1;
    if (!ops.MatchView(&w, &v)) continue;
    r->bAdd(&w);
    ++r->Count2;
    if constexpr (requires { r->UserFlag; })
      if (v.UserID != 0) r->UserFlag = 1;
  }
  return r;
}
