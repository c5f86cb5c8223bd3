/*
 * Decides which visits, views, errors, ads and links a report counts, and moves the criteria from
 * request parameters into memory and back out as links and forms. The criteria sit partly in plain
 * fields and partly in elements registered in set_, so clearing, copying, loading and encoding
 * each have to handle both. The record tests compare resolved texts, which is why bGetIDMask must
 * be asked first which ids need resolving. Tests are joined by "and": the first that refuses a
 * record ends the check.
 */
#include "web/db/webfilter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cgi/cgi.h"
#include "util/dates.h"
#include "util/escape.h"

// The element pointers refer to elements registered in set_, which is how ClearAll, CloneAll and
// LoadAll reach them. A new element has to be registered here before anything uses its pointer.
WebFilter::WebFilter() : spider(0), firstvisit(0), aborted(0), visit(0), path{}, pathlen(0), loaded(0) {
  AddBrowsingElements(*this, set_);
  pageviews = set_.AddNumeric("pageviews");
  cookie = set_.AddString("cookie", 0);
  ref = set_.AddString("ref", 0);
  refbr = set_.AddString("refbr", 1);
  ad = set_.AddString("ad", 0);
  lkey = set_.AddString("lkey", 0);
  dir = set_.AddString("dir", 0);
  link = set_.AddString("link", 0);
  initref = set_.AddString("initref", 0);
  initrefbr = set_.AddString("initrefbr", 1);
}

WebFilter::~WebFilter() = default;

void WebFilter::Clear() {
  spider = firstvisit = aborted = 0;
  visit = 0;
  pathlen = 0;
  loaded = 0;
  std::memset(path, 0, sizeof path);
  set_.ClearAll();
}

// Values are copied and the element pointers left alone, since each filter's pointers must keep
// leading into its own set_. The self test also keeps memcpy from running on overlapping memory.
void WebFilter::Clone(const WebFilter& o) {
  if (&o == this) return;
  spider = o.spider;
  firstvisit = o.firstvisit;
  aborted = o.aborted;
  visit = o.visit;
  pathlen = o.pathlen;
  loaded = o.loaded;
  std::memcpy(path, o.path, sizeof path);
  set_.CloneAll(o.set_);
}

void WebFilter::SetPathStep(int i, const char* text) {
  // Steps count from 1 while slots count from 0, so step 1 lands in path[0] and step 10 in
  // path[9]. A number outside that range changes nothing, and a null text is stored as an empty
  // step.
  if (i < 1 || i > kPathSteps) return;
  BoundedCopy(path[i - 1], kPathText, text ? text : "");
}

void WebFilter::CGILoadFilters(CZarnCGI& request) {
  // Clearing first leaves the path slots beyond the new length zeroed instead of holding steps of
  // an earlier request.
  Clear();
  spider = static_cast<int>(RequestNumber(request, "spider"));
  firstvisit = static_cast<int>(RequestNumber(request, "firstvisit"));
  aborted = static_cast<int>(RequestNumber(request, "aborted"));
  visit = RequestNumber(request, "visit");
  // A path longer than the slots, or a negative one, is cut to what fits.
  long n = RequestNumber(request, "_pathlen");
  // A _pathlen of 14 becomes 10 and one of -3 becomes 0, so the loop below asks just for path1 up
  // to the last slot.
  if (n < 0) n = 0;
  if (n > kPathSteps) n = kPathSteps;
  pathlen = static_cast<int>(n);
  for (int i = 1; i <= pathlen; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "path%d", i);
    SetPathStep(i, request.GetValue(name));
  }
  set_.LoadAll(request);
  loaded = 1;
}

namespace {

// A referrer, as the breakdown or the page itself.
template <class Record>
bool ReferrerPasses(const WebFilter& f, const Record& r) {
  return f.ref->bMatches(r.Referrer, 0) && f.refbr->bMatches(r.ReferrerBreakdown, 0);
}

// The tests of a visit that hold for its views too: all but those of its
// moment and its path, which a view replaces with its own moment.
bool VisitPasses(const WebFilter& f, const DBWebVisit& v) {
  // This test has no off position: spider 0 accepts only visits whose Spider is 0. For firstvisit,
  // in contrast, 0 means that the test is not made.
  if (v.Spider != f.spider) return false;
  if (f.firstvisit != 0 && v.FirstVisit != f.firstvisit) return false;
  // The element holds classes of view counts, not the counts themselves, so Views goes through
  // iClassifyViews before the comparison.
  if (f.pageviews->count && !f.pageviews->bMatches(iClassifyViews(v.Views))) return false;
  return f.duration->bMatches(v.Duration) && bBrowsingVisitPasses(f, v) && f.dom->bMatches(v.Domain, 0) &&
         f.cookie->bMatches(v.Cookie, 0) &&
         ReferrerPasses(f, v) && f.initref->bMatches(v.InitialReferrer, 0) &&
         f.initrefbr->bMatches(v.InitialReferrerBreakdown, 0) && f.key->bMatches(v.Keywords, 1);
}

}  // namespace

int WebFilter::bMatchVisit(const DBWebVisit* v, const char (*visitPath)[kPathText]) const {
  if (!bVisitMomentPasses(*this, kWebVisitRecord, *v)) return 0;
  if (!VisitPasses(*this, *v)) return 0;
  if (visitPath) {
    // pathlen is a public field that callers can set directly, so it is limited again before it
    // indexes the slots.
    int n = pathlen < 0 ? 0 : (pathlen > kPathSteps ? kPathSteps : pathlen);
    for (int i = 0; i < n; ++i)
      if (std::strncmp(visitPath[i], path[i], kPathText) != 0) return 0;
  }
  return 1;
}

int WebFilter::bMatchView(const DBWebView* w, const DBWebVisit* v) const {
  // The cheap tests of the view itself come first. The visit must be filled in as well, because
  // its attributes are tested at the end; its own moment and the path steps are not.
  if (visit != 0 && w->VisitID != visit) return 0;
  if (!bViewMomentPasses(*this, kWebVisitRecord, *w)) return 0;
  if (aborted != 0 && w->Aborted != aborted) return 0;
  return page->bMatches(w->Page, w->PageBreakdown) && lkey->bMatches(w->Keywords, 1) &&
         dir->bMatches(w->Directory, 0) && VisitPasses(*this, *v);
}

int WebFilter::bMatchError(const DBWebError* e) const {
  return bHitPasses(*this, *e) && status->bMatches(e->Status) && ReferrerPasses(*this, *e) &&
         page->bMatches(e->Page, e->PageBreakdown);
}

int WebFilter::bMatchAd(const DBWebAd* a) const {
  return bHitPasses(*this, *a) && ad->bMatches(a->Ad, 0) && ReferrerPasses(*this, *a);
}

int WebFilter::bMatchLink(const DBWebLink* l) const {
  return bHitPasses(*this, *l) && ReferrerPasses(*this, *l) && link->bMatches(l->Link, 0);
}

void WebFilter::Encode(char* output, size_t size) const {
  char work[FilterSet::kWorkSize];
  work[0] = 0;
  // The arrays set the order in which elements are written. The length 6 passed for head is typed
  // by hand, so it has to change with the array; that of tail is computed.
  const void* head[] = {dates, times, dow, time, duration, pageviews};
  EncodeElements(work, set_, head, 6);
  EncodeNumber(work, "spider", spider);
  EncodeNumber(work, "firstvisit", firstvisit);
  EncodeNumber(work, "aborted", aborted);
  int n = pathlen < 0 ? 0 : (pathlen > kPathSteps ? kPathSteps : pathlen);
  if (n) {
    EncodeNumber(work, "_pathlen", n);
    for (int i = 1; i <= n; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "path%d", i);
      EncodeParam(work, sizeof work, name, path[i - 1]);
    }
  }
  EncodeNumber(work, "visit", visit);
  const void* tail[] = {status, host,  initref, initrefbr, cookie, dir,  depart, user,  dom,   brow, browbr,
                        plat,   ref,   refbr,   key,       lkey,   ad,   page,   entry, exit, link};
  EncodeElements(work, set_, tail, static_cast<int>(sizeof tail / sizeof tail[0]));
  // A cut in the middle of a parameter never reaches the output: the
  // appends above add whole parameters or nothing.
  FinishEncode(work, output, size);
}

void WebFilter::EncodePost(char* output, size_t size) const {
  char work[FilterSet::kWorkSize];
  work[0] = 0;
  EncodePostNumber(work, "spider", spider);
  EncodePostNumber(work, "firstvisit", firstvisit);
  EncodePostNumber(work, "aborted", aborted);
  const void* order[] = {dow,   time,   duration, pageviews, status, dates, times, host, initref,
                         initrefbr, cookie, dir, user,  dom,   brow,  browbr, plat,  ref,
                         refbr, key,   ad,    depart, lkey, page,  entry, exit, link};
  EncodePostElements(work, set_, order, static_cast<int>(sizeof order / sizeof order[0]));
  FinishEncodePost(work, output, size);
}

namespace {

// The switches of the id mask that the elements only web filters have need.
using F = WebFilter;
using M = WebIDMask;
// Each row ties a field of the id mask to a check whether one element is active, so a text is
// resolved only if some test will read it.
const IdMaskSwitch<F, M> kWebIdSwitches[] = {
    {&M::InitialReferrer, ElementActive<&F::initref>},
    {&M::InitialReferrerBreakdown, ElementActive<&F::initrefbr>},
    {&M::Cookie, ElementActive<&F::cookie>},
    {&M::Directory, ElementActive<&F::dir>},
    {&M::LocalKeywords, ElementActive<&F::lkey>},
    {&M::Referrer, ElementActive<&F::ref>},
    {&M::ReferrerBreakdown, ElementActive<&F::refbr>},
    {&M::Ad, ElementActive<&F::ad>},
    {&M::Link, ElementActive<&F::link>},
};

}  // namespace

int WebFilter::bGetIDMask(WebIDMask* m) const {
  int any = SwitchIdMask(SwitchBrowsingMask<F, M>, kWebIdSwitches, *this, m);
  // A path compares the pages of the visit's first views.
  if (pathlen == 0) return any;
  // Path steps are stored as page texts, so the pages have to be resolved even when no page
  // element is active.
  m->Page = m->PageBreakdown = 1;
  return 1;
}

int WebFilter::bHasViewLevelFilter() const {
  // This list and the one in bPageIsOnlyViewTest name the same tests of a view's own fields, so a
  // new one belongs in both.
  return page->count || lkey->count || dir->count || aborted != 0 || visit != 0 || bMomentTested(*this);
}

bool WebFilter::bTestsVisitBySpiderAlone() const {
  if (firstvisit != 0) return false;
  // Walking the whole set covers newly registered elements without a change here. The path is left
  // out because the answer holds for matching without one.
  for (int i = 0; i < set_.Count(); ++i)
    if (set_.At(i).iCount() != 0) return false;
  return true;
}

bool WebFilter::bPageIsOnlyViewTest() const {
  return page->count && !lkey->count && !dir->count && aborted == 0 && visit == 0 && !bMomentTested(*this);
}
