// The machinery shared by the report filters of the three traffic kinds. A
// kind's filter owns a fixed set of filter elements, each bound to its own
// request parameters; the set clears, clones and loads them all alike, and
// writes chosen ones, in the kind's own order, as URL parameters or hidden
// form fields. Each kind matches its own records, but the tests it shares
// with other kinds are written here once: those of a moment, made of the
// fields its records' description names, and those of the text elements
// that several kinds have, each named after the record field it tests.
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

// The elements every kind's filter has, made in its set: those of a visit's
// moments and length (dow, time, duration, dates, times) and of the visitor
// (host, user, dom). Each is read and written under its own parameters, so
// the order they are made in is only that of the set.
template <class Filter>
void AddVisitorElements(Filter& f, FilterSet& set) {
  f.dow = set.AddNumeric("dow");
  f.time = set.AddNumeric("time");
  f.duration = set.AddNumeric("duration");
  f.dates = set.AddDate("startdate", "enddate", "specialdate");
  f.times = set.AddDate("starttime", "endtime", "");
  f.host = set.AddString("host", 0);
  f.user = set.AddString("user", 0);
  f.dom = set.AddString("dom", 0);
}
// Those the kinds that log pages viewed through a browser add: the status
// of an error, the client, the search words, the department and the pages.
template <class Filter>
void AddBrowsingElements(Filter& f, FilterSet& set) {
  AddVisitorElements(f, set);
  f.status = set.AddNumeric("status");
  f.brow = set.AddString("brow", 0);
  f.browbr = set.AddString("browbr", 0);
  f.plat = set.AddString("plat", 0);
  f.key = set.AddString("key", 0);
  f.depart = set.AddString("depart", 0);
  f.page = set.AddPage("page");
  f.entry = set.AddPage("entry");
  f.exit = set.AddPage("exit");
}

// One switch of a kind's id mask and the element of its filter whose tests
// compare that text (ElementActive<&Filter::element>): the kind's list of
// the elements only it has, which its bGetIDMask reads.
template <class Filter, class Mask>
struct IdMaskSwitch {
  int Mask::*on;
  int (*active)(const Filter&);
};
template <auto Element>
int ElementActive(const typename MemberOf<decltype(Element)>::Class& f) {
  return (f.*Element)->count;
}

// The text elements that the kinds share, each named after the record field
// it tests and the id-mask switch of that field's text. Every kind's visits
// know who the visitor is (host, user: Host, User), and every kind's records
// the visitor's domain (dom: Domain), a proxy's on its views.
template <class Filter, class Record>
bool bVisitorPasses(const Filter& f, const Record& r) {
  return f.host->bMatches(r.Host, 0) && f.user->bMatches(r.User, 0);
}
template <class Filter, class Mask>
void SwitchVisitorMask(const Filter& f, Mask& m, IdMaskSwitches& on) {
  on(m.Host, f.host->count);
  on(m.User, f.user->count);
  on(m.Domain, f.dom->count);
}
// The kinds that log pages viewed through a browser also know the client
// (brow, browbr, plat), the visitor's department (depart) and the pages a
// visit came in and left by (entry, exit).
template <class Filter, class Record>
bool bClientPasses(const Filter& f, const Record& r) {
  return f.brow->bMatches(r.Browser, 0) && f.browbr->bMatches(r.BrowserBreakdown, 0) &&
         f.plat->bMatches(r.Platform, 0);
}
template <class Filter, class Visit>
bool bBrowsingVisitPasses(const Filter& f, const Visit& v) {
  return bVisitorPasses(f, v) && bClientPasses(f, v) && f.depart->bMatches(v.Department, 0) &&
         f.entry->bMatches(v.EntryPage, v.EntryPageBreakdown) && f.exit->bMatches(v.ExitPage, v.ExitPageBreakdown);
}
// Their id masks switch those texts, and the page (page) and the search
// words (key) that their views and hits carry.
template <class Filter, class Mask>
void SwitchBrowsingMask(const Filter& f, Mask& m, IdMaskSwitches& on) {
  SwitchVisitorMask(f, m, on);
  on(m.Browser, f.brow->count);
  on(m.BrowserBreakdown, f.browbr->count);
  on(m.Platform, f.plat->count);
  on(m.EntryPage, f.entry->count);
  on(m.EntryPageBreakdown, f.entry->count);
  on(m.ExitPage, f.exit->count);
  on(m.ExitPageBreakdown, f.exit->count);
  on(m.Department, f.depart->count);
  on(m.Page, f.page->count);
  on(m.PageBreakdown, f.page->count);
  on(m.Keywords, f.key->count);
}
// A hit kept apart from the visits (an error, an ad, a link) is tested by
// its own date and time ranges and day of the week (not its hour), and by
// the client and the search words it came with.
template <class Filter, class Hit>
bool bHitPasses(const Filter& f, const Hit& h) {
  return f.dates->bInRange(h.Date) && f.times->bInRange(h.Time) && f.dow->bMatches(h.DayOfWeek) &&
         f.host->bMatches(h.Host, 0) && f.dom->bMatches(h.Domain, 0) && bClientPasses(f, h) &&
         f.key->bMatches(h.Keywords, 1);
}

// The mask of the texts a filter's active elements compare: every switch
// off, then those of the shared elements the kind has (SwitchVisitorMask or
// SwitchBrowsingMask) and those of its own list whose element is active;
// whether any was.
template <class Filter, class Mask, size_t N>
int SwitchIdMask(void (*shared)(const Filter&, Mask&, IdMaskSwitches&), const IdMaskSwitch<Filter, Mask> (&own)[N],
                 const Filter& f, Mask* m) {
  m->AllOff();
  IdMaskSwitches on;
  shared(f, *m, on);
  for (const auto& s : own) on(m->*s.on, s.active(f));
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
