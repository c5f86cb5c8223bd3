// The frame that the filtered queries of the traffic kinds share: the
// category a query walks, the names of its results, the walk of a visit's
// view chain, and the take-back of what an earlier tally counted. The
// kinds' queries differ in their records, keys and tally rules only.
#pragma once

#include <climits>
#include <cstring>

#include "core/trafficdb.h"

// The category of one query: "Full" (every record) or a period prefix.
class QueryScope {
 public:
  explicit QueryScope(const char* category)
      : category_(category ? category : ""), full_(std::strcmp(category_, "Full") == 0) {}
  const char* Category() const { return category_; }
  bool Full() const { return full_; }
  // A record's own category field lies in the scope.
  bool Holds(const char* recordCategory) const { return full_ || std::strcmp(recordCategory, category_) == 0; }
  // A visit lies wholly in its first category (an empty last category).
  bool Whole(const char* lastCategory) const { return full_ || lastCategory[0] == 0; }

 private:
  const char* category_;
  bool full_;
};

// The path of a temporary result: the data directory, the stem, the sort
// mode when the name carries one (nameSort >= 0), then the time, the
// process and a counter, so that two results made in one second differ.
void MakeResultName(char* out, int size, const char* dir, const char* stem, int nameSort, int stored);

// Walks a visit's views from the newest (lastViewID) through each view's
// previous id. get(id, view) reads a view (0 when found); visit(view, k)
// gets the views with k = 0 for the newest and returns false to stop. The
// walk ends at -1 or 0, at a view that cannot be read, at a view of another
// visit, or at a previous id that is not older than the view's own (a
// damaged chain that would loop).
template <class View, class Get, class Fn>
void WalkViewChain(long visitID, long lastViewID, View* view, long View::*idField, long View::*parentField,
                   long View::*prevField, Get get, Fn visit) {
  long id = lastViewID;
  long newer = LONG_MAX;
  for (long k = 0; id > 0 && id < newer && k < kMaxChain; ++k) {
    if (get(id, view) != 0) return;
    if (view->*parentField != visitID || view->*idField != id) return;
    if (!visit(*view, k)) return;
    newer = id;
    id = view->*prevField;
  }
}

// Lowers a counter by n, never below 0.
inline void TakeBack(long& counter, long n) { counter = counter > n ? counter - n : 0; }
