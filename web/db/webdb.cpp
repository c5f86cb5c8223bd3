/*
 * Fits the general traffic database code to web traffic: most methods add a file, a key, a schema
 * or a counter name and pass the call to shared helpers, while page titles and initial referrers
 * are packed and unpacked here byte by byte. Macros define methods in pairs, so that both work on
 * the same table or schema. Records hold ids for their texts, and the Resolve methods fill in the
 * texts that a WebIDMask asks for. A walk needs its First call before the Next calls, which go on
 * from there.
 */
#include "web/db/webdb.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "store/le.h"
#include "web/db/webresult.h"
#include "web/db/webrowcache.h"
#include "web/db/webtables.h"

namespace {

// A title record is the 200-byte page key, a 4-byte date at offset 200 and up to 250 title bytes
// from offset 204, at most 454 bytes. Stored records depend on these values.
constexpr int kPageKey = 200;
constexpr int kTitleMax = 250;
constexpr int kTitleFixed = 204;

// A page is keyed by its first 199 characters and a blank.
void PageKey(unsigned char* key, const char* page) {
  // Pages that agree in their first 199 characters share one key and so one title. SetTitle and
  // bGetTitle both build the key here; built differently, a stored title would not be found.
  PadKey(key, kPageKey, page, ' ');
  key[kPageKey - 1] = ' ';
}

}  // namespace

// Clears the object as raw bytes, which is right only while the members are plain data: a
// std::string member or a virtual method would be overwritten. The cast to void* avoids the
// compiler warning about memset on a class.
DBWebTotalResult::DBWebTotalResult() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

// Each row gives a summary's name, its switch in WebReportMask, a number and its sort order. Clear
// and ReIndexResults both work from this table. The size is fixed: a 25th row does not compile,
// and a row taken out without lowering it leaves an entry with a null name.
const WebSummary kWebSummaries[24] = {
    {"spider", &WebReportMask::Robot, 1, kSortByVisits},
    {"dir", &WebReportMask::Directory, 1, kSortByViews},
    {"entry", &WebReportMask::Entry, 1, kSortByVisits},
    {"adsum", &WebReportMask::Ad, 1, kSortByVisits},
    {"errorsum", &WebReportMask::Error, 2, kSortByVisits},
    {"linksum", &WebReportMask::Link, 1, kSortByVisits},
    {"user", &WebReportMask::User, 1, kSortByVisits},
    {"host", &WebReportMask::Host, 1, kSortByVisits},
    {"initref", &WebReportMask::InitialReferrer, 1, kSortByVisits},
    {"cookie", &WebReportMask::Cookie, 1, kSortByVisits},
    {"time", &WebReportMask::Time, 1, kSortNone},
    {"dow", &WebReportMask::DOW, 1, kSortNone},
    {"browser", &WebReportMask::Browser, 1, kSortByVisits},
    {"date", &WebReportMask::Date, 1, kSortNone},
    {"platform", &WebReportMask::Platform, 1, kSortByVisits},
    {"domain", &WebReportMask::Domain, 1, kSortByVisits},
    {"referrer", &WebReportMask::Referrer, 1, kSortByVisits},
    {"keyword", &WebReportMask::Keyword, 1, kSortByVisits},
    {"page", &WebReportMask::Page, 1, kSortByViews},
    {"path", &WebReportMask::Path, 0, kSortByVisits},
    {"depart", &WebReportMask::Department, 1, kSortByVisits},
    {"lkey", &WebReportMask::LocalKeyword, 1, kSortByViews},
    {"serverperf", &WebReportMask::ServerPerformance, 1, kSortNone},
    {"pagedeliv", &WebReportMask::PageDelivery, 1, kSortByViews},
};

WebDB::WebDB(const char* dir, int mode, int noOpen) : TrafficDB(&webKind, dir, mode, noOpen) {}
// Defined in this file, where WebScanBuffers is a complete type, as deleting it through
// scanBuffers_ requires.
WebDB::~WebDB() = default;

// Made at the first call and reused afterwards. The WebDB keeps ownership, so callers must not
// delete the pointer or use it after the WebDB is gone.
WebScanBuffers* WebDB::ScanBuffers() {
  if (!scanBuffers_) scanBuffers_ = std::make_unique<WebScanBuffers>();
  return scanBuffers_.get();
}

// ---------------------------------------------------------------- maintenance

void WebDB::Clear(int keepData, WebReportMask* keep, int alsoLists) {
  static const char* const kDataFiles[] = {
      "visit", "view", "openvis", "misc", "total", "category", "error", "log", "ad", "link",
      "title", "hostname", "dirtyvisit", "dirtyerror", "dirtyad", "dirtylink", "hostid",
      "cookieid", "pageid", "pagebrid", "browserid", "browbrid", "platformid", "userid", "deptid",
      "domainid", "keywordid", "dirid", "referrerid", "refbrid", "initrefid", "traffic"};
  // Without keep, the mask is what WebReportMask's default constructor sets. The copy keeps the
  // caller's mask from being changed.
  WebReportMask mask;
  if (keep) mask = *keep;
  ClearFiles(keepData, kDataFiles, static_cast<int>(std::size(kDataFiles)), kWebSummaries, mask, alsoLists);
}

int WebDB::ReIndex() { return RebuildAll(); }

void WebDB::ReIndexResults(long pathKeys, WebReportMask* mask) {
  WebReportMask m;
  if (mask) m = *mask;
  ReIndexSummaries(kWebResultKind, kWebSummaries, m, static_cast<int>(pathKeys));
}

WalkResult WebDB::RemoveVisits(char* category) { return RemoveVisitsOf(category); }

// The first argument is 0 for errors, 1 for ads and 2 for links, the same numbers that the
// category walks at the end pass for these files.
WalkResult WebDB::RemoveErrors(char* category) {
  return RemoveRecordsOf(0, WEB_ERROR_FILE, WEB_ERROR_CATEGORY_KEY, category);
}
WalkResult WebDB::RemoveAds(char* category) { return RemoveRecordsOf(1, WEB_AD_FILE, WEB_AD_CATEGORY_KEY, category); }
WalkResult WebDB::RemoveLinks(char* category) {
  return RemoveRecordsOf(2, WEB_LINK_FILE, WEB_LINK_CATEGORY_KEY, category);
}

int WebDB::RemoveTotals(char* category) { return RemoveTotalsOf(category); }

int WebDB::CompactVisits() { return CompactFiles({"visit"}); }
int WebDB::CompactViews() { return CompactFiles({"view"}); }
int WebDB::CompactErrors() { return CompactFiles({"error"}); }
int WebDB::CompactAds() { return CompactFiles({"ad"}); }
int WebDB::CompactLinks() { return CompactFiles({"link"}); }
int WebDB::CompactTotals() { return CompactFiles({"total", "category"}); }

// ---------------------------------------------------------------- page titles

void WebDB::SetTitle(const char* page, long date, const char* title) {
  unsigned char rec[kTitleFixed + kTitleMax];
  PageKey(rec, page);
  lePut32(rec + kPageKey, date);
  // Cuts the title at 250 bytes and leaves out its NUL, as the record length marks the end: "Home"
  // gives n = 4 and a record of 208 bytes.
  size_t n = strnlen(title, kTitleMax);
  std::memcpy(rec + kTitleFixed, title, n);
  // TFRMKEY changes the key in place, so it gets a copy; the record keeps the plain page name,
  // which PageTitleRow reads back.
  unsigned char key[kPageKey];
  std::memcpy(key, rec, kPageKey);
  TFRMKEY(WEB_TITLE_KEY, key);
  // Receives the fixed part of a record found and is not used further. The lookup tells whether
  // the page has a record and makes it the current one, which RWTVREC then replaces.
  unsigned char scratch[kTitleFixed];
  int length = static_cast<int>(kTitleFixed + n);
  if (EQLREC(WEB_TITLE_KEY, key, scratch) == 0)
    Noted(RWTVREC(WEB_TITLE_FILE, rec, length));
  else
    Noted(ADDVREC(WEB_TITLE_FILE, rec, length));
}

// Reads the current record of the title file, so a lookup or walk step must have succeeded just
// before. title needs 251 bytes, for 250 characters and the NUL.
static void ReadTitle(long& date, char* title) {
  unsigned char buf[kTitleFixed + kTitleMax + 1];
  // A short record leaves the rest of the buffer untouched; the zeros there end the title, so no
  // stray bytes are taken for text.
  std::memset(buf, 0, sizeof buf);
  // A title that cannot be read is shown as none (no date, no text).
  if (int read = REDVREC(WEB_TITLE_FILE, buf, kTitleFixed + kTitleMax); read != 0 && read != ISAM_RECORD_TOO_LONG)
    std::memset(buf, 0, sizeof buf);
  date = leGet32(buf + kPageKey);
  size_t n = strnlen(reinterpret_cast<char*>(buf + kTitleFixed), kTitleMax);
  std::memcpy(title, buf + kTitleFixed, n);
  title[n] = 0;
}

// Returns 1 with the stored title and date, or 0 with date 0 and the page name as title, cut at
// 250 bytes. An unknown "/a.html" is thus titled "/a.html".
int WebDB::bGetTitle(const char* page, long& date, char* title) {
  unsigned char key[kPageKey];
  PageKey(key, page);
  TFRMKEY(WEB_TITLE_KEY, key);
  unsigned char scratch[kTitleFixed];
  if (EQLREC(WEB_TITLE_KEY, key, scratch) != 0) {
    date = 0;
    size_t n = strnlen(page, kTitleMax);
    std::memcpy(title, page, n);
    title[n] = 0;
    return 0;
  }
  ReadTitle(date, title);
  return 1;
}

// Shared by both walk steps: st is the result of the call that moved to the row. On a failure
// page, date and title stay unchanged.
static WalkResult PageTitleRow(int st, char* page, long& date, char* title) {
  if (st != 0) return WalkStatus(st);
  unsigned char buf[kTitleFixed + kTitleMax + 1];
  std::memset(buf, 0, sizeof buf);
  // A record cut to the buffer still names its page.
  if (int read = REDVREC(WEB_TITLE_FILE, buf, kTitleFixed + kTitleMax); read != 0 && read != ISAM_RECORD_TOO_LONG)
    return WalkStatus(read);
  // The name ends at the first blank or NUL. PageKey puts a blank in byte 199, so n is at most 199
  // and page needs 200 bytes with its NUL.
  int n = 0;
  while (n < kPageKey && buf[n] != ' ' && buf[n] != 0) ++n;
  std::memcpy(page, buf, static_cast<size_t>(n));
  page[n] = 0;
  ReadTitle(date, title);
  return WalkResult::kRecord;
}

WalkResult WebDB::iGetFirstPageTitle(char* page, long& date, char* title) {
  unsigned char buf[kTitleFixed];
  return PageTitleRow(FRSREC(WEB_TITLE_KEY, buf), page, date, title);
}

// Goes on from the current title record. bGetTitle and SetTitle move that position too, so a call
// to them between two steps changes where the walk continues.
WalkResult WebDB::iGetNextPageTitle(char* page, long& date, char* title) {
  unsigned char buf[kTitleFixed];
  return PageTitleRow(NXTREC(WEB_TITLE_KEY, buf), page, date, title);
}

// ---------------------------------------------------------------- id tables

#define WEB_ID_OPS(Kind, table)                                                       \
  long WebDB::lGet##Kind##ID(const char* text) { return lTextToID(table, text); }    \
  void WebDB::Get##Kind##FromID(char* text, long id) { IDToText(table, text, id); }

// Each line defines two methods over one table: Host gives lGetHostID, from text to id, and
// GetHostFromID, from id to text. An id has meaning only with its own table, so page ids and page
// breakdown ids must not be mixed.
WEB_ID_OPS(Host, webHostTable)
WEB_ID_OPS(Cookie, webCookieTable)
WEB_ID_OPS(Directory, webDirectoryTable)
WEB_ID_OPS(Page, webPageTable)
WEB_ID_OPS(PageBreakdown, webPageBreakdownTable)
WEB_ID_OPS(Browser, webBrowserTable)
WEB_ID_OPS(BrowserBreakdown, webBrowserBreakdownTable)
WEB_ID_OPS(Platform, webPlatformTable)
WEB_ID_OPS(User, webUserTable)
WEB_ID_OPS(Department, webDepartmentTable)
WEB_ID_OPS(Domain, webDomainTable)
WEB_ID_OPS(Keywords, webKeywordsTable)
WEB_ID_OPS(Referrer, webReferrerTable)
WEB_ID_OPS(ReferrerBreakdown, webReferrerBreakdownTable)

void WebDB::SetInitialReferrer(long cookieID, long referrerID, long referrerBreakdownID, long date,
                               long time) {
  // The ids, the date and the time take 4 bytes each from offset 4 on; bytes 0-3 and 24-27 stay
  // zero. bGetInitialReferrer reads by the same offsets.
  unsigned char rec[28] = {};
  lePut32(rec + 4, cookieID);
  lePut32(rec + 8, referrerID);
  lePut32(rec + 12, referrerBreakdownID);
  lePut32(rec + 16, date);
  lePut32(rec + 20, time);
  PutByID(WEB_INITREF_FILE, WEB_INITREF_KEY, cookieID, rec, 28);
}

int WebDB::bGetInitialReferrer(long cookieID, long& referrerID, long& referrerBreakdownID, long& date,
                               long& time) {
  unsigned char rec[28];
  // With no record for the cookie, the outputs are zeroed, so they are defined even if the caller
  // ignores the result.
  if (GetByID(WEB_INITREF_KEY, cookieID, rec) != 0) {
    referrerID = referrerBreakdownID = date = time = 0;
    return 0;
  }
  referrerID = leGet32(rec + 8);
  referrerBreakdownID = leGet32(rec + 12);
  date = leGet32(rec + 16);
  time = leGet32(rec + 20);
  return 1;
}

namespace {

// The texts of the records that their ids name.
using M = WebIDMask;
using V = DBWebVisit;
// Each row ties a mask switch to a table, the id member to look up and the text member to fill.
// Entry and exit pages share the page tables. The initial referrer has no row, as ResolveVisit
// finds it by cookie.
const IdText<V, M> kWebVisitTexts[] = {
    {&M::Host, &webHostTable, &V::HostID, TextField<&V::Host>},
    {&M::Cookie, &webCookieTable, &V::CookieID, TextField<&V::Cookie>},
    {&M::Domain, &webDomainTable, &V::DomainID, TextField<&V::Domain>},
    {&M::User, &webUserTable, &V::UserID, TextField<&V::User>},
    {&M::Department, &webDepartmentTable, &V::DepartmentID, TextField<&V::Department>},
    {&M::Browser, &webBrowserTable, &V::BrowserID, TextField<&V::Browser>},
    {&M::Platform, &webPlatformTable, &V::PlatformID, TextField<&V::Platform>},
    {&M::BrowserBreakdown, &webBrowserBreakdownTable, &V::BrowserBreakdownID, TextField<&V::BrowserBreakdown>},
    {&M::EntryPage, &webPageTable, &V::EntryPageID, TextField<&V::EntryPage>},
    {&M::EntryPageBreakdown, &webPageBreakdownTable, &V::EntryPageBreakdownID, TextField<&V::EntryPageBreakdown>},
    {&M::ExitPage, &webPageTable, &V::ExitPageID, TextField<&V::ExitPage>},
    {&M::ExitPageBreakdown, &webPageBreakdownTable, &V::ExitPageBreakdownID, TextField<&V::ExitPageBreakdown>},
    {&M::Keywords, &webKeywordsTable, &V::KeywordsID, TextField<&V::Keywords>},
    {&M::Referrer, &webReferrerTable, &V::ReferrerID, TextField<&V::Referrer>},
    {&M::ReferrerBreakdown, &webReferrerBreakdownTable, &V::ReferrerBreakdownID, TextField<&V::ReferrerBreakdown>},
};
using W = DBWebView;
// The keywords of a view answer to the LocalKeywords switch and those of a visit to Keywords, so
// one mask can ask for them separately, though both use webKeywordsTable.
const IdText<W, M> kWebViewTexts[] = {
    {&M::Page, &webPageTable, &W::PageID, TextField<&W::Page>},
    {&M::PageBreakdown, &webPageBreakdownTable, &W::PageBreakdownID, TextField<&W::PageBreakdown>},
    {&M::LocalKeywords, &webKeywordsTable, &W::KeywordsID, TextField<&W::Keywords>},
    {&M::ReferrerBreakdown, &webReferrerBreakdownTable, &W::ReferrerBreakdownID, TextField<&W::ReferrerBreakdown>},
    {&M::Directory, &webDirectoryTable, &W::DirectoryID, TextField<&W::Directory>},
};
using E = DBWebError;
const IdText<E, M> kWebErrorTexts[] = {
    {&M::Host, &webHostTable, &E::HostID, TextField<&E::Host>},
    {&M::Domain, &webDomainTable, &E::DomainID, TextField<&E::Domain>},
    {&M::Browser, &webBrowserTable, &E::BrowserID, TextField<&E::Browser>},
    {&M::Platform, &webPlatformTable, &E::PlatformID, TextField<&E::Platform>},
    {&M::BrowserBreakdown, &webBrowserBreakdownTable, &E::BrowserBreakdownID, TextField<&E::BrowserBreakdown>},
    {&M::Page, &webPageTable, &E::PageID, TextField<&E::Page>},
    {&M::PageBreakdown, &webPageBreakdownTable, &E::PageBreakdownID, TextField<&E::PageBreakdown>},
    {&M::Keywords, &webKeywordsTable, &E::KeywordsID, TextField<&E::Keywords>},
    {&M::Referrer, &webReferrerTable, &E::ReferrerID, TextField<&E::Referrer>},
    {&M::ReferrerBreakdown, &webReferrerBreakdownTable, &E::ReferrerBreakdownID, TextField<&E::ReferrerBreakdown>},
};
using A = DBWebAd;
// The text of an ad is kept in the page table: PageID is looked up there and the result goes to
// Ad, under the switch M::Ad. The Page switch has no effect here.
const IdText<A, M> kWebAdTexts[] = {
    {&M::Ad, &webPageTable, &A::PageID, TextField<&A::Ad>},
    {&M::Host, &webHostTable, &A::HostID, TextField<&A::Host>},
    {&M::Domain, &webDomainTable, &A::DomainID, TextField<&A::Domain>},
    {&M::Browser, &webBrowserTable, &A::BrowserID, TextField<&A::Browser>},
    {&M::Platform, &webPlatformTable, &A::PlatformID, TextField<&A::Platform>},
    {&M::BrowserBreakdown, &webBrowserBreakdownTable, &A::BrowserBreakdownID, TextField<&A::BrowserBreakdown>},
    {&M::Keywords, &webKeywordsTable, &A::KeywordsID, TextField<&A::Keywords>},
    {&M::Referrer, &webReferrerTable, &A::ReferrerID, TextField<&A::Referrer>},
    {&M::ReferrerBreakdown, &webReferrerBreakdownTable, &A::ReferrerBreakdownID, TextField<&A::ReferrerBreakdown>},
};
using L = DBWebLink;
const IdText<L, M> kWebLinkTexts[] = {
    {&M::Link, &webPageTable, &L::PageID, TextField<&L::Link>},
    {&M::Host, &webHostTable, &L::HostID, TextField<&L::Host>},
    {&M::Domain, &webDomainTable, &L::DomainID, TextField<&L::Domain>},
    {&M::Browser, &webBrowserTable, &L::BrowserID, TextField<&L::Browser>},
    {&M::Platform, &webPlatformTable, &L::PlatformID, TextField<&L::Platform>},
    {&M::BrowserBreakdown, &webBrowserBreakdownTable, &L::BrowserBreakdownID, TextField<&L::BrowserBreakdown>},
    {&M::Keywords, &webKeywordsTable, &L::KeywordsID, TextField<&L::Keywords>},
    {&M::Referrer, &webReferrerTable, &L::ReferrerID, TextField<&L::Referrer>},
    {&M::ReferrerBreakdown, &webReferrerBreakdownTable, &L::ReferrerBreakdownID, TextField<&L::ReferrerBreakdown>},
};

}  // namespace

// The initial referrer is not reached through kWebVisitTexts but through a second record, keyed by
// cookie. So v->CookieID must be filled in even when the Cookie switch is off.
void WebDB::ResolveVisit(DBWebVisit* v, WebIDMask* m) {
  ResolveTexts(kWebVisitTexts, v, *m);
  if (m->InitialReferrer || m->InitialReferrerBreakdown) {
    long ref, refBr, date, time;
    if (bGetInitialReferrer(v->CookieID, ref, refBr, date, time)) {
      if (m->InitialReferrer) GetReferrerFromID(v->InitialReferrer, ref);
      if (m->InitialReferrerBreakdown) GetReferrerBreakdownFromID(v->InitialReferrerBreakdown, refBr);
    } else {
      // Both texts are emptied, even if only one was asked for, so a reused v does not keep the
      // referrer of an earlier visit.
      v->InitialReferrer[0] = 0;
      v->InitialReferrerBreakdown[0] = 0;
    }
  }
}

void WebDB::ResolveView(DBWebView* v, WebIDMask* m) { ResolveTexts(kWebViewTexts, v, *m); }

void WebDB::ResolveError(DBWebError* e, WebIDMask* m) { ResolveTexts(kWebErrorTexts, e, *m); }

void WebDB::ResolveAd(DBWebAd* a, WebIDMask* m) { ResolveTexts(kWebAdTexts, a, *m); }

void WebDB::ResolveLink(DBWebLink* l, WebIDMask* m) { ResolveTexts(kWebLinkTexts, l, *m); }

// ---------------------------------------------------------------- records

#define WEB_RECORD_OPS(Name, Type, layout, length, file, key, idField)                           \
  void WebDB::Set##Name(Type* r) { PutTyped(file, key, r->idField, layout, r); }                \
  int WebDB::Get##Name(long id, Type* r) { return GetTyped(key, id, layout, r); }

// Each line defines a Set and a Get with the same key and schema: Visit gives SetVisit, which
// takes the id from r->VisitID, and GetVisit, which gets it as an argument. The id member must
// therefore be filled in before a Set. Traffic has its Date in place of an id.
WEB_RECORD_OPS(Visit, DBWebVisit, schemaWebVisit, kWebVisitLength, WEB_VISIT_FILE, WEB_VISIT_KEY, VisitID)
WEB_RECORD_OPS(View, DBWebView, schemaWebView, kWebViewLength, WEB_VIEW_FILE, WEB_VIEW_KEY, ViewID)
WEB_RECORD_OPS(Traffic, DBWebTraffic, schemaWebTraffic, kWebTrafficLength, WEB_TRAFFIC_FILE, WEB_TRAFFIC_KEY, Date)
WEB_RECORD_OPS(Error, DBWebError, schemaWebError, kWebErrorLength, WEB_ERROR_FILE, WEB_ERROR_KEY, ErrorID)
WEB_RECORD_OPS(Ad, DBWebAd, schemaWebAd, kWebAdLength, WEB_AD_FILE, WEB_AD_KEY, AdID)
WEB_RECORD_OPS(Link, DBWebLink, schemaWebLink, kWebLinkLength, WEB_LINK_FILE, WEB_LINK_KEY, LinkID)

void WebDB::AddView(DBWebView* v) { PutTyped(WEB_VIEW_FILE, WEB_VIEW_KEY, v->ViewID, schemaWebView, v, true); }
void WebDB::AddVisit(DBWebVisit* v) {
  PutTyped(WEB_VISIT_FILE, WEB_VISIT_KEY, v->VisitID, schemaWebVisit, v, true);
}

int WebDB::DeleteTraffic(long date) { return DeleteByID(WEB_TRAFFIC_FILE, WEB_TRAFFIC_KEY, date); }

// ---------------------------------------------------------------- dirty sets

int WebDB::SetDirtyVisit(long visitID, long adjustment, int hasUser) {
  return AddDirty(WEB_DIRTY_VISIT, visitID, adjustment, hasUser);
}
// Errors, ads and links pass zeros where a visit passes its adjustment and user flag.
int WebDB::SetDirtyError(long id) { return AddDirty(WEB_DIRTY_ERROR, id, 0, 0); }
int WebDB::SetDirtyAd(long id) { return AddDirty(WEB_DIRTY_AD, id, 0, 0); }
int WebDB::SetDirtyLink(long id) { return AddDirty(WEB_DIRTY_LINK, id, 0, 0); }
int WebDB::bIsDirtyVisit(long visitID, long& adjustment, int& hasUser) {
  return bIsDirty(WEB_DIRTY_VISIT, visitID, adjustment, hasUser);
}
int WebDB::bIsDirtyError(long id) {
  // bIsDirty returns two more values through references. They matter for visits; here, and for ads
  // and links, they are dropped.
  long a;
  int h;
  return bIsDirty(WEB_DIRTY_ERROR, id, a, h);
}
int WebDB::bIsDirtyAd(long id) {
  long a;
  int h;
  return bIsDirty(WEB_DIRTY_AD, id, a, h);
}
int WebDB::bIsDirtyLink(long id) {
  long a;
  int h;
  return bIsDirty(WEB_DIRTY_LINK, id, a, h);
}

// ---------------------------------------------------------------- open visits

void WebDB::SetOpenVisit(long type, long id1, long id2, long visitID, long date, long time,
                         long count, udtOptionPair* users) {
  // The three numbers form one key. lGetOpenVisit and SwitchOpenVisit build it in the same order;
  // another order would name a different visit.
  const long key[3] = {type, id1, id2};
  SetOpen(key, visitID, date, time, count, users);
}
int WebDB::CloseOpenVisits(long date, long time, int threshold, long count, udtOptionPair* users) {
  return CloseOpen(date, time, threshold, count, users);
}
void WebDB::FilterOpenUsers(long count, udtOptionPair* users) { FilterOpen(count, users); }
long WebDB::lGetOpenVisit(long type, long id1, long id2) {
  const long key[3] = {type, id1, id2};
  return lGetOpen(key);
}
void WebDB::SwitchOpenVisit(long type, long id1, long id2, long newType, long newID1, long newID2) {
  const long key[3] = {type, id1, id2};
  const long newKey[3] = {newType, newID1, newID2};
  SwitchOpen(key, newKey);
}

// ---------------------------------------------------------------- counters

long WebDB::lGetNextVisitID() { return lNextCounter("LastVisitID"); }
// Each kind of id counts under its own name, so a visit and a view may have the same number, and
// an id means nothing without its kind. A changed name would select a different counter.
long WebDB::lGetNextViewID() { return lNextCounter("LastViewID"); }
long WebDB::lGetNextHostID() { return lNextCounter("LastHostID"); }
long WebDB::lGetNextCookieID() { return lNextCounter("LastCookieID"); }
long WebDB::lGetNextDirectoryID() { return lNextCounter("LastDirID"); }
long WebDB::lGetNextPageID() { return lNextCounter("LastPageID"); }
long WebDB::lGetNextPageBreakdownID() { return lNextCounter("LastPageBrID"); }
long WebDB::lGetNextBrowserID() { return lNextCounter("LastBrowID"); }
long WebDB::lGetNextBrowserBreakdownID() { return lNextCounter("LastBrowBrID"); }
long WebDB::lGetNextPlatformID() { return lNextCounter("LastPlatID"); }
long WebDB::lGetNextUserID() { return lNextCounter("LastUserID"); }
long WebDB::lGetNextDepartmentID() { return lNextCounter("LastDeptID"); }
long WebDB::lGetNextDomainID() { return lNextCounter("LastDomainID"); }
long WebDB::lGetNextKeywordsID() { return lNextCounter("LastKeyID"); }
long WebDB::lGetNextReferrerID() { return lNextCounter("LastRefID"); }
long WebDB::lGetNextReferrerBreakdownID() { return lNextCounter("LastRefBrID"); }
long WebDB::lGetNextErrorID() { return lNextCounter("LastErrorID"); }
long WebDB::lGetNextAdID() { return lNextCounter("LastAdID"); }
long WebDB::lGetNextLinkID() { return lNextCounter("LastLinkID"); }

// ---------------------------------------------------------------- totals

void WebDB::SetTotals(DBWebTotalResult* t) { PutTotalsTyped(schemaWebTotal, t); }

// Shares schemaWebTotal with SetTotals, so a change to that schema affects both reading and
// writing.
int WebDB::GetTotals(const char* category, DBWebTotalResult* t) {
  return GetTotalsTyped(category, schemaWebTotal, t);
}

// ---------------------------------------------------------------- walks

#define WEB_WALK(First, Next, Type, layout, length, firstCall, nextCall) \
  WalkResult WebDB::First {                                                     \
    unsigned char buf[length];                                           \
    return Decoded(firstCall, buf, layout, r);                           \
  }                                                                      \
  WalkResult WebDB::Next(Type* r) {                                             \
    unsigned char buf[length];                                           \
    return Decoded(nextCall, buf, layout, r);                            \
  }

// Each use defines the First and Next of one walk. The first argument is the whole signature of
// First; its record parameter must be called r and the calls must use buf, as the macro body has
// these names. buf holds one raw record until Decoded turns it into r, so no walk position is kept
// in it. For errors, ads and links, First and Next must pass the same number, file and key to stay
// on the same walk.
WEB_WALK(iGetFirstVisit(DBWebVisit* r, const char* category, int lastViewPass), iGetNextVisit,
         DBWebVisit, schemaWebVisit, kWebVisitLength, iFirstVisitRaw(buf, category, lastViewPass),
         iNextVisitRaw(buf))
WEB_WALK(iGetFirstView(DBWebView* r, const char* category, long visitID), iGetNextView, DBWebView,
         schemaWebView, kWebViewLength, iFirstViewRaw(buf, category, visitID), iNextViewRaw(buf))
WEB_WALK(iGetFirstError(DBWebError* r, const char* category), iGetNextError, DBWebError,
         schemaWebError, kWebErrorLength,
         iFirstCategoryRaw(0, WEB_ERROR_FILE, WEB_ERROR_CATEGORY_KEY, buf, category),
         iNextCategoryRaw(0, WEB_ERROR_FILE, WEB_ERROR_CATEGORY_KEY, buf))
WEB_WALK(iGetFirstAd(DBWebAd* r, const char* category), iGetNextAd, DBWebAd, schemaWebAd,
         kWebAdLength, iFirstCategoryRaw(1, WEB_AD_FILE, WEB_AD_CATEGORY_KEY, buf, category),
         iNextCategoryRaw(1, WEB_AD_FILE, WEB_AD_CATEGORY_KEY, buf))
WEB_WALK(iGetFirstLink(DBWebLink* r, const char* category), iGetNextLink, DBWebLink, schemaWebLink,
         kWebLinkLength, iFirstCategoryRaw(2, WEB_LINK_FILE, WEB_LINK_CATEGORY_KEY, buf, category),
         iNextCategoryRaw(2, WEB_LINK_FILE, WEB_LINK_CATEGORY_KEY, buf))
