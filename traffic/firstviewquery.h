// One row per visit (session) that begins in a category, keyed by what the
// visit itself holds: its duration, its entry or exit page. A visit counts
// once, when one of its views passes the filter (any view, where the filter
// tests none) and the visit itself passes.
//
// The Ops object is that of the chain tallies (traffic/chainquery.h), with
// one more walk:
//   WalkResult FirstBegun(Visit*, bool dirtyOnly)   the visits that begin in the
//                                            category (0 a visit)
#pragma once

#include "traffic/chainquery.h"

// key(v) gives a visit's row; added(t, v) adds what the kind keeps besides
// the visit's count. With dirtyOnly only the visits that are new since the
// last refresh (dirty, nothing of them counted before) are added. Returns
// the visits walked.
template <class Ops, class Rows, class Key, class Added>
long TallyByFirstView(Ops& ops, Rows& rows, bool dirtyOnly, bool viewLevel, Key key, Added added) {
  typename Ops::Visit v;
  typename Ops::View w;
  typename Ops::Tally t;
  long visits = 0;
  for (WalkResult st = ops.FirstBegun(&v, dirtyOnly); st == WalkResult::kRecord; st = ops.Next(&v)) {
    long adjustment = 0;
    int hasUser = 0;
    if (dirtyOnly && (!ops.Dirty(v, adjustment, hasUser) || adjustment != 0)) continue;
    const long k = key(v);
    rows.Get(k, &t);
    ++visits;
    ops.ResolveVisit(&v);
    bool matched = !viewLevel;
    if (viewLevel) {
      auto visit = [&](typename Ops::View& x, long) {
        ops.ResolveView(&x);
        matched = ops.MatchView(&x, &v);
        return !matched;
      };
      ops.Chain(v, &w, ChainVisitor<typename Ops::View>(visit));
    }
    if (!matched || !ops.MatchVisit(&v)) continue;
    ops.Add(t, &v, 1, nullptr);
    added(t, v);
    rows.Set(k, &t);
  }
  return visits;
}
