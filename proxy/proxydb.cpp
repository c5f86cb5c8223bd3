/*
 * Gives the proxy reports' database its typed methods over the shared TrafficDB base, which does
 * the storing, indexing and walking. What is added here is mostly a choice: which file, key,
 * schema, id table or counter a call means. Records are written under the number or date they
 * carry and read back by it, or met one after another in a walk that fills a raw buffer and
 * decodes it into a struct. Long texts such as hosts and pages stand in records as ids, and the
 * Resolve methods fill in the texts for the ids the caller's mask names. A walk has to be begun
 * with its First method before its Next method is called.
 */
#include "proxy/proxydb.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "proxy/proxyresult.h"
#include "proxy/proxytables.h"
#include "store/le.h"

// Every byte is zeroed, so a new total starts with all its counts at 0 and its texts empty. This
// holds only while the struct is plain data: a std::string member or a virtual function would be
// overwritten after it had been set up.
DBProxyTotalResult::DBProxyTotalResult() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

// Clear and ReIndexResults both work from this table, so a row added here reaches both. Each row
// ties a summary's name to the ProxyReportMask member that selects it. The size is written out:
// with fewer than 14 rows the rest would be zero-filled, with a null name, and with more the file
// would not compile.
const ProxySummary kProxySummaries[14] = {
    {"entry", &ProxyReportMask::Entry, 1, kSortBySessions},
    {"errorsum", &ProxyReportMask::Error, 2, kSortBySessions},
    {"user", &ProxyReportMask::User, 1, kSortBySessions},
    {"host", &ProxyReportMask::Host, 1, kSortBySessions},
    {"time", &ProxyReportMask::Time, 1, kSortNone},
    {"dow", &ProxyReportMask::DOW, 1, kSortNone},
    {"browser", &ProxyReportMask::Browser, 1, kSortBySessions},
    {"date", &ProxyReportMask::Date, 1, kSortNone},
    {"platform", &ProxyReportMask::Platform, 1, kSortBySessions},
    {"domain", &ProxyReportMask::Domain, 1, kSortBySessions},
    {"site", &ProxyReportMask::Site, 1, kSortBySessions},
    {"keyword", &ProxyReportMask::Keyword, 1, kSortBySessions},
    {"page", &ProxyReportMask::Page, 1, kSortByViews},
    {"depart", &ProxyReportMask::Department, 1, kSortBySessions},
};

// What makes this a proxy database reaches the base through proxyKind; the caller's three
// arguments pass through unchanged.
ProxyDB::ProxyDB(const char* dir, int mode, int noOpen) : TrafficDB(&proxyKind, dir, mode, noOpen) {}
ProxyDB::~ProxyDB() = default;

// ---------------------------------------------------------------- maintenance

void ProxyDB::Clear(int summariesOnly, ProxyReportMask* keep, int alsoCustom) {
  // The count handed to ClearFiles is taken from the array itself, so a name can be added without
  // changing a number elsewhere. The summaries are not in this list; they go in separately through
  // kProxySummaries.
  static const char* const kDataFiles[] = {
      "session", "view", "openses", "misc", "total", "category", "error", "log", "hostname",
      "dirtysession", "dirtyerror", "hostid", "pageid", "pagebrid", "browserid", "browbrid",
      "platformid", "userid", "deptid", "domainid", "siteid", "keywordid", "traffic"};
  // A null keep leaves the mask as its default constructor sets it. Otherwise a copy is handed on,
  // so the caller's mask stays as it was.
  ProxyReportMask mask;
  if (keep) mask = *keep;
  ClearFiles(summariesOnly, kDataFiles, static_cast<int>(std::size(kDataFiles)), kProxySummaries, mask,
             alsoCustom);
}

int ProxyDB::ReIndex() { return RebuildAll(); }

void ProxyDB::ReIndexResults(ProxyReportMask* mask) {
  // As in Clear, a null mask stands for the default-constructed one, so callers may pass null
  // here.
  ProxyReportMask m;
  if (mask) m = *mask;
  ReIndexSummaries(kProxyResultKind, kProxySummaries, m, 1);
}

WalkResult ProxyDB::RemoveSessions(const char* category) { return RemoveVisitsOf(category); }
// Errors are removed as plain records found through their category key, while sessions go through
// the base's removal of visits.
WalkResult ProxyDB::RemoveErrors(const char* category) {
  return RemoveRecordsOf(0, PROXY_ERROR_FILE, PROXY_ERROR_CATEGORY_KEY, category);
}
int ProxyDB::RemoveTotals(const char* category) { return RemoveTotalsOf(category); }
int ProxyDB::CompactSessions() { return CompactFiles({"session"}); }
int ProxyDB::CompactViews() { return CompactFiles({"view"}); }
int ProxyDB::CompactErrors() { return CompactFiles({"error"}); }
// The category file is compacted together with the totals; no other compaction method here names
// it.
int ProxyDB::CompactTotals() { return CompactFiles({"total", "category"}); }

// ---------------------------------------------------------------- id tables

#define PROXY_ID_OPS(Kind, table)                                                     \
  long ProxyDB::lGet##Kind##ID(const char* text) { return lTextToID(table, text); }  \
  void ProxyDB::Get##Kind##FromID(char* text, long id) { IDToText(table, text, id); }

// Each use defines a pair of methods: this one makes lGetHostID and GetHostFromID. The first
// argument is pasted into both names, so it must match the class declaration exactly, as with
// Keywords and its final s. The FromID methods take no buffer size, so the caller's buffer must
// have room for the longest text of that table.
PROXY_ID_OPS(Host, proxyHostTable)
PROXY_ID_OPS(Page, proxyPageTable)
PROXY_ID_OPS(PageBreakdown, proxyPageBreakdownTable)
PROXY_ID_OPS(Browser, proxyBrowserTable)
PROXY_ID_OPS(BrowserBreakdown, proxyBrowserBreakdownTable)
PROXY_ID_OPS(Platform, proxyPlatformTable)
PROXY_ID_OPS(User, proxyUserTable)
PROXY_ID_OPS(Department, proxyDepartmentTable)
PROXY_ID_OPS(Domain, proxyDomainTable)
PROXY_ID_OPS(Site, proxySiteTable)
PROXY_ID_OPS(Keywords, proxyKeywordsTable)

namespace {

// The texts of the records that their ids name.
using M = ProxyIDMask;
using S = DBProxySession;
// A row reads: mask member that asks for the text, table that holds it, id field to look up, text
// field to fill. Entry and exit pages share proxyPageTable, so the same id gives the same text in
// either field. A row pairing an id with another table would bring up an unrelated text.
const IdText<S, M> kProxySessionTexts[] = {
    {&M::Host, &proxyHostTable, &S::HostID, TextField<&S::Host>},
    {&M::User, &proxyUserTable, &S::UserID, TextField<&S::User>},
    {&M::Browser, &proxyBrowserTable, &S::BrowserID, TextField<&S::Browser>},
    {&M::BrowserBreakdown, &proxyBrowserBreakdownTable, &S::BrowserBreakdownID, TextField<&S::BrowserBreakdown>},
    {&M::Platform, &proxyPlatformTable, &S::PlatformID, TextField<&S::Platform>},
    {&M::EntryPage, &proxyPageTable, &S::EntryPageID, TextField<&S::EntryPage>},
    {&M::EntryPageBreakdown, &proxyPageBreakdownTable, &S::EntryPageBreakdownID, TextField<&S::EntryPageBreakdown>},
    {&M::ExitPage, &proxyPageTable, &S::ExitPageID, TextField<&S::ExitPage>},
    {&M::ExitPageBreakdown, &proxyPageBreakdownTable, &S::ExitPageBreakdownID, TextField<&S::ExitPageBreakdown>},
    {&M::Department, &proxyDepartmentTable, &S::DepartmentID, TextField<&S::Department>},
};
using V = DBProxyView;
// Host, user and browser have no row here, so asking for them in the mask fills nothing in a view;
// they are resolved on the session.
const IdText<V, M> kProxyViewTexts[] = {
    {&M::Page, &proxyPageTable, &V::PageID, TextField<&V::Page>},
    {&M::PageBreakdown, &proxyPageBreakdownTable, &V::PageBreakdownID, TextField<&V::PageBreakdown>},
    {&M::Domain, &proxyDomainTable, &V::DomainID, TextField<&V::Domain>},
    {&M::Site, &proxySiteTable, &V::SiteID, TextField<&V::Site>},
    {&M::Keywords, &proxyKeywordsTable, &V::KeywordsID, TextField<&V::Keywords>},
};
using E = DBProxyError;
// An error has rows for its host and browser as well as its page and site, so it can be shown
// without looking up a session. User and Department have no row and are not filled.
const IdText<E, M> kProxyErrorTexts[] = {
    {&M::Host, &proxyHostTable, &E::HostID, TextField<&E::Host>},
    {&M::Browser, &proxyBrowserTable, &E::BrowserID, TextField<&E::Browser>},
    {&M::BrowserBreakdown, &proxyBrowserBreakdownTable, &E::BrowserBreakdownID, TextField<&E::BrowserBreakdown>},
    {&M::Platform, &proxyPlatformTable, &E::PlatformID, TextField<&E::Platform>},
    {&M::Page, &proxyPageTable, &E::PageID, TextField<&E::Page>},
    {&M::PageBreakdown, &proxyPageBreakdownTable, &E::PageBreakdownID, TextField<&E::PageBreakdown>},
    {&M::Domain, &proxyDomainTable, &E::DomainID, TextField<&E::Domain>},
    {&M::Site, &proxySiteTable, &E::SiteID, TextField<&E::Site>},
    {&M::Keywords, &proxyKeywordsTable, &E::KeywordsID, TextField<&E::Keywords>},
};

}  // namespace

// The mask is dereferenced at once, so unlike the masks of Clear and ReIndexResults it must not be
// null. The same goes for the two methods below.
void ProxyDB::ResolveSession(DBProxySession* s, ProxyIDMask* m) { ResolveTexts(kProxySessionTexts, s, *m); }

void ProxyDB::ResolveView(DBProxyView* v, ProxyIDMask* m) { ResolveTexts(kProxyViewTexts, v, *m); }

void ProxyDB::ResolveError(DBProxyError* e, ProxyIDMask* m) { ResolveTexts(kProxyErrorTexts, e, *m); }

// ---------------------------------------------------------------- records

void ProxyDB::SetSession(DBProxySession* s) {
  // The key is read from the record itself, so SessionID must be set before the call, for instance
  // from lGetNextSessionID.
  PutTyped(PROXY_SESSION_FILE, PROXY_SESSION_KEY, s->SessionID, schemaProxyDBSession, s);
}
void ProxyDB::AddSession(DBProxySession* s) {
  // Only the final true differs from SetSession. No number is drawn here either: the id must
  // already be in the record.
  PutTyped(PROXY_SESSION_FILE, PROXY_SESSION_KEY, s->SessionID, schemaProxyDBSession, s, true);
}
void ProxyDB::SetView(DBProxyView* v) { PutTyped(PROXY_VIEW_FILE, PROXY_VIEW_KEY, v->ViewID, schemaProxyDBView, v); }
void ProxyDB::AddView(DBProxyView* v) {
  PutTyped(PROXY_VIEW_FILE, PROXY_VIEW_KEY, v->ViewID, schemaProxyDBView, v, true);
}
void ProxyDB::SetError(DBProxyError* e) {
  PutTyped(PROXY_ERROR_FILE, PROXY_ERROR_KEY, e->ErrorID, schemaProxyDBError, e);
}
void ProxyDB::SetTraffic(DBProxyTraffic* t) {
  // Traffic is keyed by date instead of a drawn number. GetTraffic must name the same layout, or
  // the stored bytes would be read into the wrong fields.
  PutTyped(PROXY_TRAFFIC_FILE, PROXY_TRAFFIC_KEY, t->Date, layoutProxyTrafficStored, t);
}
int ProxyDB::GetSession(long id, DBProxySession* s) { return GetTyped(PROXY_SESSION_KEY, id, schemaProxyDBSession, s); }
int ProxyDB::GetView(long id, DBProxyView* v) { return GetTyped(PROXY_VIEW_KEY, id, schemaProxyDBView, v); }
int ProxyDB::GetError(long id, DBProxyError* e) { return GetTyped(PROXY_ERROR_KEY, id, schemaProxyDBError, e); }
int ProxyDB::GetTraffic(long date, DBProxyTraffic* t) {
  return GetTyped(PROXY_TRAFFIC_KEY, date, layoutProxyTrafficStored, t);
}

int ProxyDB::DeleteTraffic(long date) { return DeleteByID(PROXY_TRAFFIC_FILE, PROXY_TRAFFIC_KEY, date); }

// ---------------------------------------------------------------- dirty sets

int ProxyDB::SetDirtySession(long id, long adjustment, int hasUser) {
  // The adjustment and the user flag are kept with the id, and bIsDirtySession hands them back
  // through its reference parameters.
  return AddDirty(PROXY_DIRTY_SESSION, id, adjustment, hasUser);
}
// An error has no adjustment or user to remember, so zeros fill those places.
int ProxyDB::SetDirtyError(long id) { return AddDirty(PROXY_DIRTY_ERROR, id, 0, 0); }
int ProxyDB::bIsDirtySession(long id, long& adjustment, int& hasUser) {
  return bIsDirty(PROXY_DIRTY_SESSION, id, adjustment, hasUser);
}
int ProxyDB::bIsDirtyError(long id) {
  // These two only give bIsDirty somewhere to write; their values are dropped, and the caller
  // learns just the yes or no.
  long adjustment;
  int hasUser;
  return bIsDirty(PROXY_DIRTY_ERROR, id, adjustment, hasUser);
}

// ---------------------------------------------------------------- open sessions

void ProxyDB::SetOpenSession(long hostID, long agentID, long sessionID, long date, long time,
                             long patternCount, udtOptionPair* userPatterns) {
  // The host comes first and the agent second, and lGetOpenSession must build its key in the same
  // order. Host 12 with agent 7 is stored as {12, 7}; a search for {7, 12} would mean another
  // visitor.
  const long key[2] = {hostID, agentID};
  SetOpen(key, sessionID, date, time, patternCount, userPatterns);
}
int ProxyDB::CloseOpenSessions(long date, long time, int threshold, long patternCount,
                               udtOptionPair* userPatterns) {
  return CloseOpen(date, time, threshold, patternCount, userPatterns);
}
void ProxyDB::FilterOpenUsers(long patternCount, udtOptionPair* userPatterns) {
  FilterOpen(patternCount, userPatterns);
}
long ProxyDB::lGetOpenSession(long hostID, long agentID) {
  const long key[2] = {hostID, agentID};
  return lGetOpen(key);
}

// ---------------------------------------------------------------- counters

long ProxyDB::lGetNextSessionID() { return lNextCounter("LastSesID"); }
// Sessions, views and errors have no id table, so their counter names are spelled out. A changed
// string would count under another name and lose touch with the numbers already given out.
long ProxyDB::lGetNextViewID() { return lNextCounter("LastViewID"); }
long ProxyDB::lGetNextErrorID() { return lNextCounter("LastErrorID"); }
// From here on the counter's name comes from the id table, so it is written in one place only.
long ProxyDB::lGetNextHostID() { return lNextCounter(proxyHostTable.counterKey); }
long ProxyDB::lGetNextPageID() { return lNextCounter(proxyPageTable.counterKey); }
long ProxyDB::lGetNextPageBreakdownID() { return lNextCounter(proxyPageBreakdownTable.counterKey); }
long ProxyDB::lGetNextBrowserID() { return lNextCounter(proxyBrowserTable.counterKey); }
long ProxyDB::lGetNextBrowserBreakdownID() { return lNextCounter(proxyBrowserBreakdownTable.counterKey); }
long ProxyDB::lGetNextPlatformID() { return lNextCounter(proxyPlatformTable.counterKey); }
long ProxyDB::lGetNextUserID() { return lNextCounter(proxyUserTable.counterKey); }
long ProxyDB::lGetNextDepartmentID() { return lNextCounter(proxyDepartmentTable.counterKey); }
long ProxyDB::lGetNextDomainID() { return lNextCounter(proxyDomainTable.counterKey); }
long ProxyDB::lGetNextSiteID() { return lNextCounter(proxySiteTable.counterKey); }
long ProxyDB::lGetNextKeywordsID() { return lNextCounter(proxyKeywordsTable.counterKey); }

// ---------------------------------------------------------------- totals

void ProxyDB::SetTotals(DBProxyTotalResult* t) { PutTotalsTyped(schemaProxyDBTotal, t); }
// The category is an argument only when reading; SetTotals passes on nothing but the record.
int ProxyDB::GetTotals(const char* category, DBProxyTotalResult* t) {
  return GetTotalsTyped(category, schemaProxyDBTotal, t);
}

// ---------------------------------------------------------------- walks

WalkResult ProxyDB::iGetFirstSession(DBProxySession* s, const char* category, int lastViewPass) {
  unsigned char buf[kProxySessionLength];
  // The argument carries a pass number and a dirty-only flag in one int. The flag is taken out
  // first, as the limiting below would otherwise cut it away.
  int dirtyOnly = DirtyOnlyPart(lastViewPass);
  lastViewPass -= dirtyOnly;
  // The pass is held to 0 through 2: without the flag, 5 becomes 2 and -3 becomes 0. The flag is
  // then put back with an OR, which works only while it shares no bits with those pass numbers.
  int pass = lastViewPass < 0 ? 0 : (lastViewPass > 2 ? 2 : lastViewPass);
  // The raw walk is an argument, so it has finished filling buf before Decoded looks at it. The
  // buffer lives only for this call; what the caller keeps is in s.
  return Decoded(iFirstVisitRaw(buf, category, pass | dirtyOnly), buf, schemaProxyDBSession, s);
}
WalkResult ProxyDB::iGetNextSession(DBProxySession* s) {
  unsigned char buf[kProxySessionLength];
  // No category or pass is given, so the walk goes on from where iGetFirstSession, or the last
  // call here, left it.
  return Decoded(iNextVisitRaw(buf), buf, schemaProxyDBSession, s);
}
WalkResult ProxyDB::iGetFirstView(DBProxyView* v, const char* category, long sessionID) {
  // Both the category and the session narrow this walk; iGetNextView takes neither and relies on
  // what was set here.
  unsigned char buf[kProxyViewLength];
  return Decoded(iFirstViewRaw(buf, category, sessionID), buf, schemaProxyDBView, v);
}
WalkResult ProxyDB::iGetNextView(DBProxyView* v) {
  unsigned char buf[kProxyViewLength];
  return Decoded(iNextViewRaw(buf), buf, schemaProxyDBView, v);
}
WalkResult ProxyDB::iGetFirstError(DBProxyError* e, const char* category) {
  unsigned char buf[kProxyErrorLength];
  // The 0, the file and the key must be the same as in iGetNextError, or the next call would not
  // go on with the walk begun here.
  return Decoded(iFirstCategoryRaw(0, PROXY_ERROR_FILE, PROXY_ERROR_CATEGORY_KEY, buf, category), buf,
                   schemaProxyDBError, e);
}
WalkResult ProxyDB::iGetNextError(DBProxyError* e) {
  unsigned char buf[kProxyErrorLength];
  return Decoded(iNextCategoryRaw(0, PROXY_ERROR_FILE, PROXY_ERROR_CATEGORY_KEY, buf), buf,
                   schemaProxyDBError, e);
}
