/*
 * Describes how web traffic records are stored, entirely through constant tables and file
 * definitions with no run-time logic. Each record shape starts as a RecordField array that is
 * checked at compile time and wrapped in a RecordLayout, then paired with an IFIL giving its
 * length, file number and indexes. The pairs are collected in webFiles and webDirtyFiles, and
 * webKind joins both lists with the file numbers and byte offsets of the records. Many offsets and
 * lengths are repeated as plain numbers in the key segments and in webKind, so moving a field
 * means changing every place that repeats its position.
 */
#include "web/db/webtables.h"

#include <cstddef>
#include <iterator>

#include "traffic/traffictables.h"
#include "web/db/webrecords.h"

// ---------------------------------------------------------------- layouts of the exposed records

#define F32(T, n, o) VS_FIELD_I32(T, n, o)
// The fourth argument is the width in bytes. Text widths need not be multiples of four, so a pad
// entry usually follows to bring the next number back to a four-byte boundary.
#define FTX(T, n, o, w) VS_FIELD_TXT(T, n, o, w)

// Offsets are byte positions in the stored record. FirstViewCategory takes 10 bytes from 28 and
// ends at 38, so 2 pad bytes bring LastViewDate to 40; LastViewCategory does the same from 52 to
// 64. The last field starts at 132 and ends at 136, the length given to datWebVisit.
static constexpr RecordField fieldsVisit[] = {
    F32(DBWebVisit, _DeleteFlag, 0), F32(DBWebVisit, VisitID, 4), F32(DBWebVisit, Views, 8),
    F32(DBWebVisit, LastViewID, 12), F32(DBWebVisit, FirstViewDate, 16),
    F32(DBWebVisit, FirstViewTime, 20), F32(DBWebVisit, FirstViewDOW, 24),
    FTX(DBWebVisit, FirstViewCategory, 28, 10), VS_FIELD_PAD(38, 2),
    F32(DBWebVisit, LastViewDate, 40), F32(DBWebVisit, LastViewTime, 44),
    F32(DBWebVisit, LastViewDOW, 48), FTX(DBWebVisit, LastViewCategory, 52, 10), VS_FIELD_PAD(62, 2),
    F32(DBWebVisit, Duration, 64), F32(DBWebVisit, Spider, 68), F32(DBWebVisit, HostID, 72),
    F32(DBWebVisit, DomainID, 76), F32(DBWebVisit, UserID, 80), F32(DBWebVisit, DepartmentID, 84),
    F32(DBWebVisit, CookieID, 88), F32(DBWebVisit, BrowserID, 92), F32(DBWebVisit, PlatformID, 96),
    F32(DBWebVisit, BrowserBreakdownID, 100), F32(DBWebVisit, EntryPageID, 104),
    F32(DBWebVisit, EntryPageBreakdownID, 108), F32(DBWebVisit, ExitPageID, 112),
    F32(DBWebVisit, ExitPageBreakdownID, 116), F32(DBWebVisit, KeywordsID, 120),
    F32(DBWebVisit, ReferrerID, 124), F32(DBWebVisit, ReferrerBreakdownID, 128),
    F32(DBWebVisit, FirstVisit, 132)};
// Evaluated while compiling, so a layout that fails the check stops the build instead of producing
// misread records.
static_assert(LayoutIsSound(fieldsVisit, std::size(fieldsVisit), kWebVisitLength));
// The field is found by its name in the array, so renaming it there means renaming it here too.
// Its offset, 12, is also the first number of the chain pair in webKind.
static_assert(FieldOffset(fieldsVisit, std::size(fieldsVisit), "LastViewID") == kWebVisitLastViewOffset);
static_assert(FieldOffset(fieldsVisit, std::size(fieldsVisit), "VisitID") == kWebVisitIDOffset);
// This offset and the two category offsets below are written again as bare numbers in webKind (80,
// 28 and 52). If one of these asserts fails after a layout change, webKind has to change along
// with it.
static_assert(FieldOffset(fieldsVisit, std::size(fieldsVisit), "UserID") == 80);
static_assert(FieldOffset(fieldsVisit, std::size(fieldsVisit), "FirstViewCategory") == 28);
static_assert(FieldOffset(fieldsVisit, std::size(fieldsVisit), "LastViewCategory") == 52);
// A const object at namespace scope is private to its source file in C++ unless an earlier
// declaration says extern, so a new layout meant for use elsewhere needs such a declaration first.
const RecordLayout schemaWebVisit = {fieldsVisit, static_cast<int>(std::size(fieldsVisit)), kWebVisitLength};

// VisitID ties a view to its visit, and PrevViewID links views to one another. Starting from the
// visit's LastViewID and following PrevViewID therefore walks the views backwards, newest first.
static constexpr RecordField fieldsView[] = {
    F32(DBWebView, _DeleteFlag, 0), F32(DBWebView, ViewID, 4), F32(DBWebView, VisitID, 8),
    F32(DBWebView, Date, 12), F32(DBWebView, Time, 16), F32(DBWebView, DayOfWeek, 20),
    FTX(DBWebView, Category, 24, 10), VS_FIELD_PAD(34, 2), F32(DBWebView, PrevViewID, 36),
    F32(DBWebView, PageID, 40), F32(DBWebView, PageBreakdownID, 44),
    F32(DBWebView, ReferrerBreakdownID, 48), F32(DBWebView, KeywordsID, 52),
    F32(DBWebView, DirectoryID, 56), F32(DBWebView, TimeTaken, 60), F32(DBWebView, Aborted, 64)};
static_assert(LayoutIsSound(fieldsView, std::size(fieldsView), kWebViewLength));
// PrevViewID sits at 36, the second number of the chain pair in webKind. The remaining asserts tie
// further view fields to their shared offset constants in the same way.
static_assert(FieldOffset(fieldsView, std::size(fieldsView), "PrevViewID") == kWebViewPrevOffset);
static_assert(FieldOffset(fieldsView, std::size(fieldsView), "ViewID") == kWebViewIDOffset);
static_assert(FieldOffset(fieldsView, std::size(fieldsView), "VisitID") == kWebViewVisitOffset);
static_assert(FieldOffset(fieldsView, std::size(fieldsView), "PageID") == kWebViewPageOffset);
static_assert(FieldOffset(fieldsView, std::size(fieldsView), "PageBreakdownID") == kWebViewPageBreakdownOffset);
const RecordLayout schemaWebView = {fieldsView, static_cast<int>(std::size(fieldsView)), kWebViewLength};

// Status comes before the date here, which puts Date at 12, Time at 16 and Category at 24. The key
// segments of datWebError and datWebErrorResult use these positions as literals.
static constexpr RecordField fieldsError[] = {
    F32(DBWebError, _DeleteFlag, 0), F32(DBWebError, ErrorID, 4), F32(DBWebError, Status, 8),
    F32(DBWebError, Date, 12), F32(DBWebError, Time, 16), F32(DBWebError, DayOfWeek, 20),
    FTX(DBWebError, Category, 24, 10), VS_FIELD_PAD(34, 2), F32(DBWebError, HostID, 36),
    F32(DBWebError, DomainID, 40), F32(DBWebError, BrowserBreakdownID, 44),
    F32(DBWebError, BrowserID, 48), F32(DBWebError, PlatformID, 52), F32(DBWebError, PageID, 56),
    F32(DBWebError, PageBreakdownID, 60), F32(DBWebError, ReferrerID, 64),
    F32(DBWebError, ReferrerBreakdownID, 68), F32(DBWebError, KeywordsID, 72)};
static_assert(LayoutIsSound(fieldsError, std::size(fieldsError), kWebErrorLength));
const RecordLayout schemaWebError = {fieldsError, static_cast<int>(std::size(fieldsError)), kWebErrorLength};

// Impression holds the slot at 8, so Date, Time and Category land at the same offsets as in the
// error record, while the total length is 72 rather than 76.
static constexpr RecordField fieldsAd[] = {
    F32(DBWebAd, _DeleteFlag, 0), F32(DBWebAd, AdID, 4), F32(DBWebAd, Impression, 8),
    F32(DBWebAd, Date, 12), F32(DBWebAd, Time, 16), F32(DBWebAd, DayOfWeek, 20),
    FTX(DBWebAd, Category, 24, 10), VS_FIELD_PAD(34, 2), F32(DBWebAd, PageID, 36),
    F32(DBWebAd, HostID, 40), F32(DBWebAd, DomainID, 44), F32(DBWebAd, BrowserBreakdownID, 48),
    F32(DBWebAd, BrowserID, 52), F32(DBWebAd, PlatformID, 56), F32(DBWebAd, ReferrerID, 60),
    F32(DBWebAd, ReferrerBreakdownID, 64), F32(DBWebAd, KeywordsID, 68)};
static_assert(LayoutIsSound(fieldsAd, std::size(fieldsAd), kWebAdLength));
const RecordLayout schemaWebAd = {fieldsAd, static_cast<int>(std::size(fieldsAd)), kWebAdLength};

// Only LinkID stands between the delete flag and the date, so Date, Time and Category lie four
// bytes earlier than in errors and ads: 8, 12 and 20. Key segments copied from those tables would
// index the wrong bytes.
static constexpr RecordField fieldsLink[] = {
    F32(DBWebLink, _DeleteFlag, 0), F32(DBWebLink, LinkID, 4), F32(DBWebLink, Date, 8),
    F32(DBWebLink, Time, 12), F32(DBWebLink, DayOfWeek, 16), FTX(DBWebLink, Category, 20, 10),
    VS_FIELD_PAD(30, 2), F32(DBWebLink, HostID, 32), F32(DBWebLink, DomainID, 36),
    F32(DBWebLink, BrowserBreakdownID, 40), F32(DBWebLink, BrowserID, 44),
    F32(DBWebLink, PlatformID, 48), F32(DBWebLink, PageID, 52), F32(DBWebLink, ReferrerID, 56),
    F32(DBWebLink, ReferrerBreakdownID, 60), F32(DBWebLink, KeywordsID, 64)};
static_assert(LayoutIsSound(fieldsLink, std::size(fieldsLink), kWebLinkLength));
const RecordLayout schemaWebLink = {fieldsLink, static_cast<int>(std::size(fieldsLink)), kWebLinkLength};

#define TOT(n, o) F32(DBWebTotalResult, n, o)
// Category comes last, at 156, with no pad after it, so the record ends at 166, which is not a
// multiple of four. That offset also appears in segWebTotal and in webKind.
static constexpr RecordField fieldsTotal[] = {
    TOT(_DeleteFlag, 0), TOT(Ads, 4), TOT(Browsers, 8), TOT(Bytes, 12), TOT(Clickthroughs, 16),
    TOT(Cookies, 20), TOT(Departments, 24), TOT(Directories, 28), TOT(Domains, 32),
    TOT(EndDate, 36), TOT(EndTime, 40), TOT(EntryPages, 44), TOT(ErrorHits, 48), TOT(Errors, 52),
    TOT(ExitPages, 56), TOT(Hits, 60), TOT(Hosts, 64), TOT(Impressions, 68),
    TOT(InitReferrals, 72), TOT(InitReferrers, 76), TOT(Keywords, 80), TOT(LocalKeywords, 84),
    TOT(LinkClicks, 88), TOT(Links, 92), TOT(MB, 96), TOT(Pages, 100), TOT(Paths, 104),
    TOT(Platforms, 108), TOT(Referrers, 112), TOT(Spiders, 116), TOT(SpiderViews, 120),
    TOT(SpiderVisits, 124), TOT(StartDate, 128), TOT(StartTime, 132), TOT(Time, 136),
    TOT(Traversals, 140), TOT(Users, 144), TOT(Views, 148), TOT(Visits, 152),
    FTX(DBWebTotalResult, Category, 156, 10)};
static_assert(LayoutIsSound(fieldsTotal, std::size(fieldsTotal), kWebTotalLength));
const RecordLayout schemaWebTotal = {fieldsTotal, static_cast<int>(std::size(fieldsTotal)), kWebTotalLength};

// The named fields end at 20 and a 4-byte pad fills the record up to the 24 bytes declared for
// datWebTraffic.
static constexpr RecordField fieldsTraffic[] = {
    F32(DBWebTraffic, _DeleteFlag, 0), F32(DBWebTraffic, Date, 4), F32(DBWebTraffic, Hits, 8),
    F32(DBWebTraffic, MB, 12), F32(DBWebTraffic, Bytes, 16), VS_FIELD_PAD(20, 4)};
static_assert(LayoutIsSound(fieldsTraffic, std::size(fieldsTraffic), kWebTrafficLength));
const RecordLayout schemaWebTraffic = {fieldsTraffic, static_cast<int>(std::size(fieldsTraffic)), kWebTrafficLength};

// ---------------------------------------------------------------- layouts of internal records

static constexpr RecordField fieldsOpen[] = {
    VS_SCHEMA_I32("_DeleteFlag", 0), VS_SCHEMA_I32("VisitID", 4), VS_SCHEMA_I32("Date", 8),
    VS_SCHEMA_I32("Time", 12), VS_SCHEMA_I32("Type", 16), VS_SCHEMA_I32("ID1", 20),
    VS_SCHEMA_I32("ID2", 24), VS_FIELD_PAD(28, 2)};
// The last number ends at 28 and 2 pad bytes make 30. The same 30 is repeated in the layout, in
// datWebOpenVisit and in webKind.
static_assert(LayoutIsSound(fieldsOpen, std::size(fieldsOpen), 30));
static const RecordLayout schemaWebOpenVisit = {fieldsOpen, static_cast<int>(std::size(fieldsOpen)), 30};

// Only the fixed part is described here: 200 bytes of page text followed by the date, 204 in all.
// Unlike most records here it has no _DeleteFlag, so the page key starts at offset 0.
static constexpr RecordField fieldsTitle[] = {VS_SCHEMA_TXT("Page", 0, 200), VS_SCHEMA_I32("Date", 200)};
static_assert(LayoutIsSound(fieldsTitle, std::size(fieldsTitle), 204));
static const RecordLayout schemaWebTitle = {fieldsTitle, static_cast<int>(std::size(fieldsTitle)), 204};
// Describes the variable-length part that follows the 204 fixed bytes; webFiles passes it next to
// schemaWebTitle.
static const DODA varTitle = {"Title", DODA_VSTRING, 251};

static constexpr RecordField fieldsInitRef[] = {
    VS_SCHEMA_I32("_DeleteFlag", 0), VS_SCHEMA_I32("CookieID", 4),
    VS_SCHEMA_I32("InitialReferrerID", 8), VS_SCHEMA_I32("InitialReferrerBreakdownID", 12),
    VS_SCHEMA_I32("Date", 16), VS_SCHEMA_I32("Time", 20), VS_FIELD_PAD(24, 4)};
static_assert(LayoutIsSound(fieldsInitRef, std::size(fieldsInitRef), 28));
static const RecordLayout schemaWebInitRef = {fieldsInitRef, static_cast<int>(std::size(fieldsInitRef)), 28};

// ---------------------------------------------------------------- tables

constexpr uint16_t kExtent = 8192;
constexpr int16_t kBytes = SEG_BYTES;
// Used for segments holding numbers whose order matters, such as date and time, whereas kBytes
// segments take the bytes as they are stored.
constexpr int16_t kNum = SEG_UNSIGNED;

// The length covers the whole key. With dup set to 1 it must include four extra bytes that tell
// equal keys apart, so a 10-byte category needs 14 and a date with time needs 8 + 4 = 12. With dup
// 0 it is just the sum of the segments.
#define IDX(len, dup, segs, count) IndexDef{len, 0, dup, 0, 0, count, segs}
// The data file takes the given number and its indexes take the numbers right after it. A table
// with number 2 and 3 indexes occupies 2 to 5, so the next free number is 6; adding an index
// shifts every later table and the numbers in webKind.
#define FIXED(no, len, count, idx) TRAFFIC_FIXED_FILE(no, len, count, idx)

// The index definitions named idxTraffic are not defined here and carry their own key positions,
// so moving a keyed field in the visit or view layout also affects them.
IFIL datWebVisit = FIXED(2, 136, 3, idxTrafficVisit);
IFIL datWebView = FIXED(6, 68, 3, idxTrafficView);

// The key is the category text at 156 and duplicates are off, so there can be one total record per
// category.
static KeySegment segWebTotal[] = {{156, 10, kBytes}};
static IndexDef idxWebTotal[] = {IDX(10, 0, segWebTotal, 1)};
IFIL datWebTotal = FIXED(10, 166, 1, idxWebTotal);

IFIL datWebLog = FIXED(12, kTrafficLogFixed, 1, idxTrafficLog);

IFIL datWebCategory = FIXED(14, 18, 1, idxTrafficCategory);

// One segment array serves both indexes: the first two entries are Date and Time, the last three
// are Type, ID1 and ID2.
static KeySegment segWebOpenVisit[] = {{8, 4, kNum}, {12, 4, kNum}, {16, 4, kNum}, {20, 4, kNum}, {24, 4, kNum}};
// The first index orders open visits by date and time and allows ties, hence 8 + 4 = 12. The
// second is also 12 long, but as three numbers without duplicates, so a Type, ID1 and ID2
// combination occurs once. It is written out because it sets the fourth member to 1, which IDX
// fixes at 0.
static IndexDef idxWebOpenVisit[] = {IDX(12, 1, &segWebOpenVisit[0], 2),
                                     IndexDef{12, 0, 0, 1, 0, 3, &segWebOpenVisit[2]}};
IFIL datWebOpenVisit = FIXED(16, 30, 2, idxWebOpenVisit);

IFIL datWebMisc = FIXED(19, 23, 1, idxTrafficMisc);

// ErrorID is keyed as raw bytes, which suits exact lookup but not numeric order: on a
// little-endian machine 256 is stored as 0, 1, 0, 0 and sorts before 1.
static KeySegment segWebError[] = {{4, 4, kBytes}, {24, 10, kBytes}};
// One record per ErrorID, but many per category, so only the second index allows duplicates.
static IndexDef idxWebError[] = {IDX(4, 0, &segWebError[0], 1), IDX(14, 1, &segWebError[1], 1)};
IFIL datWebError = FIXED(21, 76, 2, idxWebError);

static KeySegment segWebAd[] = {{4, 4, kBytes}, {24, 10, kBytes}};
static IndexDef idxWebAd[] = {IDX(4, 0, &segWebAd[0], 1), IDX(14, 1, &segWebAd[1], 1)};
IFIL datWebAd = FIXED(24, 72, 2, idxWebAd);

// The category segment starts at 20 here, not 24 as for errors and ads, following the shorter
// start of the link record.
static KeySegment segWebLink[] = {{4, 4, kBytes}, {20, 10, kBytes}};
static IndexDef idxWebLink[] = {IDX(4, 0, &segWebLink[0], 1), IDX(14, 1, &segWebLink[1], 1)};
IFIL datWebLink = FIXED(27, 68, 2, idxWebLink);

static KeySegment segWebTitle[] = {{0, 200, kBytes}};
static IndexDef idxWebTitle[] = {IDX(200, 0, segWebTitle, 1)};
// Written out in full because the record has a variable-length part, marked by ISAM_VLENGTH; 204
// counts only the fixed bytes. Number 30 leaves 31 for the index, and the next table starts at 32.
IFIL datWebTitle = {nullptr, 30, 204, kExtent, ISAM_VLENGTH, 1, kExtent, ISAM_EXCLUSIVE, idxWebTitle};

IFIL datWebHostname = TRAFFIC_VAR_FILE(32, 120, 1, idxTrafficHostname);

static KeySegment segWebInitRef[] = {{4, 4, kNum}};
// CookieID is unique, so a cookie can have a single initial referrer record.
static IndexDef idxWebInitRef[] = {IDX(4, 0, segWebInitRef, 1)};
IFIL datWebInitRef = FIXED(76, 28, 1, idxWebInitRef);

IFIL datWebTraffic = FIXED(78, 24, 1, idxTrafficDate);

// The dirty tables carry -1 instead of a fixed number, so webKind lists no numbers for them.
// Visits need 14 bytes because their layout is trafficDirtyUserLayout; the other three use the
// plain 8-byte one. All four share one index definition.
IFIL datWebDirtyVisit = FIXED(-1, 14, 1, idxTrafficDirty);
IFIL datWebDirtyError = FIXED(-1, 8, 1, idxTrafficDirty);
IFIL datWebDirtyAd = FIXED(-1, 8, 1, idxTrafficDirty);
IFIL datWebDirtyLink = FIXED(-1, 8, 1, idxTrafficDirty);

// An expansion supplies the datWeb, schemaWeb and varWeb objects for its name, which webFiles then
// refers to.
#define WEB_ID_TABLE(Name, no, len, idField, textField, counter) \
  TRAFFIC_ID_TABLE(Web, Name, no, len, idField, textField)

// These tables use three numbers apiece, one for data and two for indexes, so the starting numbers
// rise by three from 34 to 73 and the last index is 75.
WEB_ID_TABLE(HostID, 34, 120, "HostID", "Host", "LastHostID")
WEB_ID_TABLE(PageID, 37, 200, "PageID", "Page", "LastPageID")
WEB_ID_TABLE(PageBreakdownID, 40, 250, "PageBreakdownID", "PageBreakdown", "LastPageBrID")
WEB_ID_TABLE(BrowserID, 43, 64, "BrowserID", "Browser", "LastBrowID")
WEB_ID_TABLE(BrowserBreakdownID, 46, 120, "BrowserBreakdownID", "BrowserBreakdown", "LastBrowBrID")
WEB_ID_TABLE(PlatformID, 49, 20, "PlatformID", "Platform", "LastPlatID")
WEB_ID_TABLE(ReferrerID, 52, 120, "ReferrerID", "Referrer", "LastRefID")
WEB_ID_TABLE(ReferrerBreakdownID, 55, 250, "ReferrerBreakdownID", "ReferrerBreakdown", "LastRefBrID")
WEB_ID_TABLE(UserID, 58, 75, "UserID", "User", "LastUserID")
WEB_ID_TABLE(DepartmentID, 61, 120, "DepartmentID", "Department", "LastDeptID")
WEB_ID_TABLE(DomainID, 64, 50, "DomainID", "Domain", "LastDomainID")
WEB_ID_TABLE(KeywordID, 67, 120, "KeywordsID", "Keywords", "LastKeyID")
WEB_ID_TABLE(DirectoryID, 70, 200, "DirectoryID", "Directory", "LastDirID")
WEB_ID_TABLE(CookieID, 73, 120, "CookieID", "Cookie", "LastCookieID")

const TrafficIdTable webHostTable = {34, 35, 36, 120, "LastHostID"};
// Number and text length must match the WEB_ID_TABLE line for the same table: pages use 37 and 200
// in both places, with 38 and 39 as the index numbers. The last member names the counter, which
// differs for each table.
const TrafficIdTable webPageTable = {37, 38, 39, 200, "LastPageID"};
const TrafficIdTable webPageBreakdownTable = {40, 41, 42, 250, "LastPageBrID"};
const TrafficIdTable webBrowserTable = {43, 44, 45, 64, "LastBrowID"};
const TrafficIdTable webBrowserBreakdownTable = {46, 47, 48, 120, "LastBrowBrID"};
const TrafficIdTable webPlatformTable = {49, 50, 51, 20, "LastPlatID"};
const TrafficIdTable webReferrerTable = {52, 53, 54, 120, "LastRefID"};
const TrafficIdTable webReferrerBreakdownTable = {55, 56, 57, 250, "LastRefBrID"};
const TrafficIdTable webUserTable = {58, 59, 60, 75, "LastUserID"};
const TrafficIdTable webDepartmentTable = {61, 62, 63, 120, "LastDeptID"};
const TrafficIdTable webDomainTable = {64, 65, 66, 50, "LastDomainID"};
const TrafficIdTable webKeywordsTable = {67, 68, 69, 120, "LastKeyID"};
const TrafficIdTable webDirectoryTable = {70, 71, 72, 200, "LastDirID"};
const TrafficIdTable webCookieTable = {73, 74, 75, 120, "LastCookieID"};

// Record lists: whole records ordered by date and time.
IFIL datWebVisitResult = FIXED(-1, 136, 1, idxTrafficVisitList);
// The result lists have the same record lengths as their source tables but carry -1 as number, and
// neither list in webKind includes them.
IFIL datWebViewResult = FIXED(-1, 68, 1, idxTrafficViewList);
static KeySegment segWebErrorResult[] = {{12, 4, kNum}, {16, 4, kNum}};
static IndexDef idxWebErrorResult[] = {IDX(12, 1, segWebErrorResult, 2)};
IFIL datWebErrorResult = FIXED(-1, 76, 1, idxWebErrorResult);
static KeySegment segWebLinkResult[] = {{8, 4, kNum}, {12, 4, kNum}};
// Date and time sit at 8 and 12 in a link record, against 12 and 16 for errors and ads. Duplicates
// are allowed because several records can share the same moment.
static IndexDef idxWebLinkResult[] = {IDX(12, 1, segWebLinkResult, 2)};
IFIL datWebLinkResult = FIXED(-1, 68, 1, idxWebLinkResult);
static KeySegment segWebAdResult[] = {{12, 4, kNum}, {16, 4, kNum}};
static IndexDef idxWebAdResult[] = {IDX(12, 1, segWebAdResult, 2)};
IFIL datWebAdResult = FIXED(-1, 72, 1, idxWebAdResult);

// ---------------------------------------------------------------- the kind

static const TrafficFile webFiles[] = {
    {"visit", &datWebVisit, &schemaWebVisit, nullptr},
    {"view", &datWebView, &schemaWebView, nullptr},
    {"total", &datWebTotal, &schemaWebTotal, nullptr},
    {"log", &datWebLog, &trafficLogLayout, nullptr},
    {"category", &datWebCategory, &trafficCategoryLayout, nullptr},
    {"openvis", &datWebOpenVisit, &schemaWebOpenVisit, nullptr},
    {"misc", &datWebMisc, &trafficMiscLayout, nullptr},
    {"error", &datWebError, &schemaWebError, nullptr},
    {"ad", &datWebAd, &schemaWebAd, nullptr},
    {"link", &datWebLink, &schemaWebLink, nullptr},
    {"title", &datWebTitle, &schemaWebTitle, &varTitle},
    {"hostname", &datWebHostname, &trafficHostnameLayout, &trafficHostnameVar},
    {"hostid", &datWebHostID, &schemaWebHostID, &varWebHostID},
    {"cookieid", &datWebCookieID, &schemaWebCookieID, &varWebCookieID},
    {"dirid", &datWebDirectoryID, &schemaWebDirectoryID, &varWebDirectoryID},
    {"pageid", &datWebPageID, &schemaWebPageID, &varWebPageID},
    {"pagebrid", &datWebPageBreakdownID, &schemaWebPageBreakdownID, &varWebPageBreakdownID},
    {"browserid", &datWebBrowserID, &schemaWebBrowserID, &varWebBrowserID},
    {"browbrid", &datWebBrowserBreakdownID, &schemaWebBrowserBreakdownID, &varWebBrowserBreakdownID},
    {"platformid", &datWebPlatformID, &schemaWebPlatformID, &varWebPlatformID},
    {"userid", &datWebUserID, &schemaWebUserID, &varWebUserID},
    {"deptid", &datWebDepartmentID, &schemaWebDepartmentID, &varWebDepartmentID},
    {"domainid", &datWebDomainID, &schemaWebDomainID, &varWebDomainID},
    {"keywordid", &datWebKeywordID, &schemaWebKeywordID, &varWebKeywordID},
    {"referrerid", &datWebReferrerID, &schemaWebReferrerID, &varWebReferrerID},
    {"refbrid", &datWebReferrerBreakdownID, &schemaWebReferrerBreakdownID, &varWebReferrerBreakdownID},
    {"initrefid", &datWebInitRef, &schemaWebInitRef, nullptr},
    {"traffic", &datWebTraffic, &schemaWebTraffic, nullptr},
};
// Guards the literal 28 in webKind: adding a file means changing both. The position in the array
// is not the file number; cookieid, for example, comes right after hostid although their numbers
// are 73 and 34.
static_assert(std::size(webFiles) == 28);

// The entry count is repeated as 4 in webKind and must be kept in step by hand.
static const TrafficFile webDirtyFiles[] = {
    {"dirtyvisit", &datWebDirtyVisit, &trafficDirtyUserLayout, nullptr},
    {"dirtyerror", &datWebDirtyError, &trafficDirtyLayout, nullptr},
    {"dirtyad", &datWebDirtyAd, &trafficDirtyLayout, nullptr},
    {"dirtylink", &datWebDirtyLink, &trafficDirtyLayout, nullptr},
};

// Initialised by position, so the order of values must follow the members of TrafficKind. In most
// groups the data file number comes first, then its indexes, then lengths or offsets: totals are
// file 10, index 11, the record length and the category offset 156. The chain pair is LastViewID
// at 12 in a visit and PrevViewID at 36 in a view, and 80 is UserID in a visit, paired with
// webUserTable.
const TrafficKind webKind = {
    webFiles, 28, webDirtyFiles, 4,
    /*misc*/ 19, 20, /*log*/ 12, 13, /*hostname*/ 32, 33, /*category*/ 14, 15,
    /*total*/ 10, 11, kWebTotalLength, 156,
    /*open visits*/ 16, 17, 18, 30, 3,
    /*visits*/ 2, 3, 4, 5, /*views*/ 6, 7, 8, 9, kWebVisitLength, kWebViewLength,
    /*chain*/ 12, 36, /*user*/ 80, &webUserTable,
    /*visit categories*/ 28, 52};
