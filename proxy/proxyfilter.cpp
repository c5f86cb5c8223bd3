/*
 * Tests sessions, views and errors against the conditions of one query, and moves those conditions
 * between a request, links and forms. The elements live in set_ and the named pointers lead to
 * them, so clearing, cloning and loading go through set_ while matching goes through the pointers.
 * The session id and the loaded flag lie outside set_, so Clear and CGILoadFilters set them
 * separately.
 */
#include "proxy/proxyfilter.h"

#include <cstdio>
#include <cstdlib>

#include "cgi/cgi.h"
#include "util/dates.h"
#include "util/escape.h"

namespace {

// The tests shared by sessions, alone and as the session of a view.
bool SessionPasses(const ProxyFilter& f, const DBProxySession* s) {
  return bBrowsingVisitPasses(f, *s) && f.duration->bMatches(s->Duration);
}

}  // namespace

ProxyFilter::ProxyFilter() : session(0), loaded(0) {
  AddBrowsingElements(*this, set_);
  sitecat = set_.AddNumeric("sitecat");
  site = set_.AddString("site", 0);
}

ProxyFilter::~ProxyFilter() = default;

void ProxyFilter::Clear() {
  session = 0;
  loaded = 0;
  set_.ClearAll();
}

// A null source or the filter itself changes nothing. Only values are copied, so the pointers here
// go on naming this filter's own elements.
void ProxyFilter::Clone(const ProxyFilter* source) {
  if (!source || source == this) return;
  session = source->session;
  set_.CloneAll(source->set_);
}

void ProxyFilter::CGILoadFilters(CZarnCGI& request) {
  Clear();
  session = RequestNumber(request, "session");
  set_.LoadAll(request);
  loaded = 1;
}

int ProxyFilter::bMatchSession(const DBProxySession* s) const {
  if (!bVisitMomentPasses(*this, kProxyVisitRecord, *s)) return 0;
  return SessionPasses(*this, s);
}

// The moment tested is the view's own, not the start of its session: with a date filter on the
// 2nd, a view at 00:10 that day can pass although its session began at 23:50 on the 1st.
int ProxyFilter::bMatchView(const DBProxyView* v, const DBProxySession* s) const {
  if (session != 0 && v->SessionID != session) return 0;
  if (!bViewMomentPasses(*this, kProxyVisitRecord, *v) || !sitecat->bMatches(v->_SiteCategory)) return 0;
  if (!page->bMatches(v->Page, v->PageBreakdown) || !dom->bMatches(v->Domain, 0) ||
      !site->bMatches(v->Site, 0) || !key->bMatches(v->Keywords, 1))
    return 0;
  return SessionPasses(*this, s);
}

int ProxyFilter::bMatchError(const DBProxyError* e) const {
  return bHitPasses(*this, *e) && status->bMatches(e->Status) && site->bMatches(e->Site, 0) &&
         page->bMatches(e->Page, e->PageBreakdown);
}

void ProxyFilter::Encode(char* output, size_t size) const {
  char work[FilterSet::kWorkSize];
  work[0] = 0;
  const void* order[] = {dates, times, host, depart, user, dom,      site, page,  sitecat, brow,
                         browbr, plat, dow,  time,   duration, key, entry, exit, status};
  EncodeElements(work, set_, order, static_cast<int>(sizeof order / sizeof order[0]));
  // The session id is no element of set_, so the order array cannot carry it.
  EncodeNumber(work, "session", session);
  FinishEncode(work, output, size);
}

void ProxyFilter::EncodePost(char* output, size_t size) const {
  char work[FilterSet::kWorkSize];
  work[0] = 0;
  const void* order[] = {dow,  time,   duration, status, sitecat, dates, times, host,  user, dom,
                         brow, browbr, plat,     key,    site,    depart, page, entry, exit};
  EncodePostElements(work, set_, order, static_cast<int>(sizeof order / sizeof order[0]));
  FinishEncodePost(work, output, size);
}

namespace {

// The switches of the id mask that the elements only proxy filters have need.
using F = ProxyFilter;
using M = ProxyIDMask;
const IdMaskSwitch<F, M> kProxyIdSwitches[] = {
    {&M::Site, ElementActive<&F::site>},
};

}  // namespace

int ProxyFilter::bGetIDMask(ProxyIDMask* m) const {
  return SwitchIdMask(SwitchBrowsingMask<F, M>, kProxyIdSwitches, *this, m);
}

// A session id also forces the walk over views, because bMatchView compares it and bMatchSession
// does not.
int ProxyFilter::bNeedsViews() const {
  // Besides the view texts, the elements that bMatchView tests against the
  // view's own date, time and day: a session tallied whole would count
  // views those elements refuse.
  return page->count || key->count || dom->count || site->count || sitecat->count || bMomentTested(*this) ||
         session != 0;
}
