// The machinery shared by the report filters of the three traffic kinds. A
// kind's filter owns a fixed set of filter elements, each bound to its own
// request parameters; the set clears, clones and loads them all alike, and
// writes chosen ones, in the kind's own order, as URL parameters or hidden
// form fields. Matching stays with the kind, which knows its records, but
// for the tests of a moment, which every kind makes of the fields its
// records' description names.
#pragma once

#include <cstddef>

#include "traffic/filterelements.h"
#include "traffic/visitrecord.h"
#include "util/dates.h"

class CZarnCGI;

// One element of a filter set.
struct FilterElementRef {
  enum Type { kString, kPage, kNumeric, kDate };
  Type type;
  void* element;

  int iCount() const;
  void Clear() const;
  void Clone(const FilterElementRef& other) const;  // same type expected
  void Load(CZarnCGI& request) const;
  void Encode(char* buffer, size_t size) const;
  void EncodePost(char* buffer, size_t size) const;
};

class FilterSet {
 public:
  static constexpr int kMaxElements = 40;
  // The working text of Encode and EncodePost.
  static constexpr size_t kWorkSize = 5000;

  FilterSet();
  ~FilterSet();
  FilterSet(const FilterSet&) = delete;
  FilterSet& operator=(const FilterSet&) = delete;

  // Create an element owned by the set (in the order of the calls).
  StringFilter* AddString(const char* name, int encode);
  PageFilter* AddPage(const char* name);
  NumericFilter* AddNumeric(const char* name);
  DateFilter* AddDate(const char* startName, const char* endName, const char* relativeName);

  void ClearAll();
  // Clones every element from the set of another filter of the same kind.
  void CloneAll(const FilterSet& other);
  void LoadAll(CZarnCGI& request);

  // The reference of an element of this set (null when it is not one).
  const FilterElementRef* Find(const void* element) const;

  int Count() const { return count_; }
  const FilterElementRef& At(int i) const { return refs_[i]; }

 private:
  FilterElementRef refs_[kMaxElements];
  int count_;
};

// Appends the URL parameters of the elements to work (kWorkSize bytes).
void EncodeElements(char* work, const FilterSet& set, const void* const* elements, int n);
void EncodePostElements(char* work, const FilterSet& set, const void* const* elements, int n);
// Appends "name=value&" with the value URL-encoded, whole or not at all.
void EncodeParam(char* work, size_t size, const char* name, const char* value);
// The switches and ids a filter keeps beside its elements (0: not set) as
// "name=value&" and as a hidden field, whole or not at all.
void EncodeNumber(char* work, const char* name, long value);
void EncodePostNumber(char* work, const char* name, long value);
// The leading decimal number of a request parameter: 0 when it is absent or
// not a number.
long RequestNumber(CZarnCGI& request, const char* name);
// The finished query text of a filter: empty when work is empty, else '&'
// followed by work without its trailing '&'. Every value in work is already
// URL-encoded, so the text decodes back to the same parameters.
void FinishEncode(const char* work, char* output, size_t outputSize);
// The finished hidden fields: work copied, cut at a line end when the
// caller's buffer is smaller.
void FinishEncodePost(const char* work, char* output, size_t outputSize);

// Switches on the id-mask switches that active elements need, and tells
// whether any was.
class IdMaskSwitches {
 public:
  void operator()(int& sw, int active) {
    if (!active) return;
    sw = 1;
    any_ = 1;
  }
  int Any() const { return any_; }

 private:
  int any_ = 0;
};

// One switch of a kind's id mask and the element of its filter whose tests
// compare that text (ElementActive<&Filter::element>): the kind's list,
// which its bGetIDMask reads.
template <class Filter, class Mask>
struct IdMaskSwitch {
  int Mask::*on;
  int (*active)(const Filter&);
};
template <auto Element>
int ElementActive(const typename MemberOf<decltype(Element)>::Class& f) {
  return (f.*Element)->count;
}
// The mask of the texts a filter's active elements compare: every switch
// off, then those of the list whose element is active; whether any was.
template <class Filter, class Mask, size_t N>
int SwitchIdMask(const IdMaskSwitch<Filter, Mask> (&switches)[N], const Filter& f, Mask* m) {
  m->AllOff();
  IdMaskSwitches on;
  for (const auto& s : switches) on(m->*s.on, s.active(f));
  return on.Any();
}

// The tests of a moment that every kind's filter makes (its elements dates
// and times of day in ranges, time the hour plus 1, dow the day of the
// week): a visit by its first view, a view by its own.
template <class Filter>
bool bMomentPasses(const Filter& f, long date, long time, long dayOfWeek) {
  return (!f.dates->count || f.dates->bInRange(date)) && (!f.times->count || f.times->bInRange(time)) &&
         (!f.time->count || f.time->bMatches(HourKey(time))) && (!f.dow->count || f.dow->bMatches(dayOfWeek));
}
// Whether any of them tests: a view is then tested by its own moment.
template <class Filter>
bool bMomentTested(const Filter& f) {
  return f.dates->count || f.times->count || f.time->count || f.dow->count;
}
template <class Filter, class Visit, class View>
bool bVisitMomentPasses(const Filter& f, const VisitRecordFields<Visit, View>& r, const Visit& v) {
  return bMomentPasses(f, v.*r.firstDate, v.*r.firstTime, v.*r.firstDOW);
}
template <class Filter, class Visit, class View>
bool bViewMomentPasses(const Filter& f, const VisitRecordFields<Visit, View>& r, const View& w) {
  return bMomentPasses(f, w.*r.date, w.*r.time, w.*r.dayOfWeek);
}
