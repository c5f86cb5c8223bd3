/*
 * Describes the files of the proxy database to the shared store and traffic code. Field tables
 * give the byte offsets of each record, IFIL entries give file numbers, record lengths and
 * indexes, and proxyKind gathers both for the code that works on any kind of traffic. The same
 * numbers appear in several of these tables and in the enum of the header, so a changed offset,
 * length or file number has to be carried through all of them.
 */
#include "proxy/proxytables.h"

#include <cstddef>
#include <iterator>

#include "proxy/proxyrecords.h"
#include "traffic/traffictables.h"

// ---------------------------------------------------------------- layouts of the exposed records

#define F32(T, n, o) VS_FIELD_I32(T, n, o)
// Here w is the width on disk; the char array in memory has to be larger, to leave room for the
// NUL.
#define FTX(T, n, o, w) VS_FIELD_TXT(T, n, o, w)

// The two pad bytes after each category bring the next number back to a multiple of four: 28 + 10
// = 38, and 38 + 2 = 40 for LastViewDate. Host, User and the other resolved texts are not listed,
// so they are not stored with the session.
static constexpr RecordField fieldsSession[] = {
    F32(DBProxySession, _DeleteFlag, 0), F32(DBProxySession, SessionID, 4),
    F32(DBProxySession, Views, 8), F32(DBProxySession, LastViewID, 12),
    F32(DBProxySession, FirstViewDate, 16), F32(DBProxySession, FirstViewTime, 20),
    F32(DBProxySession, FirstViewDOW, 24), FTX(DBProxySession, FirstViewCategory, 28, 10),
    VS_FIELD_PAD(38, 2), F32(DBProxySession, LastViewDate, 40),
    F32(DBProxySession, LastViewTime, 44), F32(DBProxySession, LastViewDOW, 48),
    FTX(DBProxySession, LastViewCategory, 52, 10), VS_FIELD_PAD(62, 2),
    F32(DBProxySession, Duration, 64), F32(DBProxySession, Categorized, 68),
    F32(DBProxySession, HostID, 72), F32(DBProxySession, UserID, 76),
    F32(DBProxySession, DepartmentID, 80), F32(DBProxySession, BrowserID, 84),
    F32(DBProxySession, PlatformID, 88), F32(DBProxySession, BrowserBreakdownID, 92),
    F32(DBProxySession, EntryPageID, 96), F32(DBProxySession, EntryPageBreakdownID, 100),
    F32(DBProxySession, ExitPageID, 104), F32(DBProxySession, ExitPageBreakdownID, 108)};
static_assert(LayoutIsSound(fieldsSession, std::size(fieldsSession), kProxySessionLength));
// The offsets checked here and in the next lines are written as bare numbers in proxyKind: 12 for
// the view chain, 28 and 52 for the categories, 76 for the user. If a field moves, the build stops
// instead of the shared code reading the wrong bytes.
static_assert(FieldOffset(fieldsSession, std::size(fieldsSession), "LastViewID") == 12);
static_assert(FieldOffset(fieldsSession, std::size(fieldsSession), "FirstViewCategory") == 28);
static_assert(FieldOffset(fieldsSession, std::size(fieldsSession), "LastViewCategory") == 52);
static_assert(FieldOffset(fieldsSession, std::size(fieldsSession), "UserID") == 76);
// The last field ends the record: 108 + 4 = 112, which is kProxySessionLength.
static_assert(FieldOffset(fieldsSession, std::size(fieldsSession), "ExitPageBreakdownID") == 108);
const RecordLayout schemaProxyDBSession = {fieldsSession, static_cast<int>(std::size(fieldsSession)),
                                          kProxySessionLength};

// Category ends at 34 and two pad bytes put PrevViewID at 36; the last id, at 60, ends the record
// at 64.
static constexpr RecordField fieldsView[] = {
    F32(DBProxyView, _DeleteFlag, 0), F32(DBProxyView, ViewID, 4), F32(DBProxyView, SessionID, 8),
    F32(DBProxyView, Date, 12), F32(DBProxyView, Time, 16), F32(DBProxyView, DayOfWeek, 20),
    FTX(DBProxyView, Category, 24, 10), VS_FIELD_PAD(34, 2), F32(DBProxyView, PrevViewID, 36),
    F32(DBProxyView, _SiteCategory, 40), F32(DBProxyView, PageID, 44),
    F32(DBProxyView, PageBreakdownID, 48), F32(DBProxyView, SiteID, 52),
    F32(DBProxyView, DomainID, 56), F32(DBProxyView, KeywordsID, 60)};
static_assert(LayoutIsSound(fieldsView, std::size(fieldsView), kProxyViewLength));
// This is the second number of the chain entry in proxyKind, the link from a view to the one
// before it.
static_assert(FieldOffset(fieldsView, std::size(fieldsView), "PrevViewID") == 36);
static_assert(FieldOffset(fieldsView, std::size(fieldsView), "SessionID") == 8);
const RecordLayout schemaProxyDBView = {fieldsView, static_cast<int>(std::size(fieldsView)), kProxyViewLength};

// The offsets of ErrorID (4) and Category (24) are repeated in segProxyError, which builds the two
// keys of this file from them.
static constexpr RecordField fieldsError[] = {
    F32(DBProxyError, _DeleteFlag, 0), F32(DBProxyError, ErrorID, 4), F32(DBProxyError, Status, 8),
    F32(DBProxyError, Date, 12), F32(DBProxyError, Time, 16), F32(DBProxyError, DayOfWeek, 20),
    FTX(DBProxyError, Category, 24, 10), VS_FIELD_PAD(34, 2), F32(DBProxyError, HostID, 36),
    F32(DBProxyError, BrowserBreakdownID, 40), F32(DBProxyError, BrowserID, 44),
    F32(DBProxyError, PlatformID, 48), F32(DBProxyError, PageID, 52),
    F32(DBProxyError, PageBreakdownID, 56), F32(DBProxyError, SiteID, 60),
    F32(DBProxyError, DomainID, 64), F32(DBProxyError, KeywordsID, 68)};
static_assert(LayoutIsSound(fieldsError, std::size(fieldsError), kProxyErrorLength));
static_assert(FieldOffset(fieldsError, std::size(fieldsError), "Category") == 24);
const RecordLayout schemaProxyDBError = {fieldsError, static_cast<int>(std::size(fieldsError)), kProxyErrorLength};

#define TOT(n, o) F32(DBProxyTotalResult, n, o)
// Twenty-seven numbers of four bytes take 108 bytes, then the ten of Category make 118. No padding
// follows, as nothing comes after the text. The order here is that of the disk and need not match
// the order of the members in the class.
static constexpr RecordField fieldsTotal[] = {
    TOT(_DeleteFlag, 0), TOT(Browsers, 4), TOT(Bytes, 8), TOT(CacheBytes, 12), TOT(CacheHits, 16),
    TOT(CacheMB, 20), TOT(Departments, 24), TOT(Domains, 28), TOT(EndDate, 32), TOT(EndTime, 36),
    TOT(EntryPages, 40), TOT(ErrorHits, 44), TOT(Errors, 48), TOT(ExitPages, 52), TOT(Hits, 56),
    TOT(Hosts, 60), TOT(Keywords, 64), TOT(MB, 68), TOT(Pages, 72), TOT(Platforms, 76),
    TOT(Sites, 80), TOT(StartDate, 84), TOT(StartTime, 88), TOT(Time, 92), TOT(Users, 96),
    TOT(Views, 100), TOT(Sessions, 104), FTX(DBProxyTotalResult, Category, 108, 10)};
static_assert(LayoutIsSound(fieldsTotal, std::size(fieldsTotal), kProxyTotalLength));
// Both segProxyTotal and proxyKind use 108 as a bare number to find the category.
static_assert(FieldOffset(fieldsTotal, std::size(fieldsTotal), "Category") == 108);
const RecordLayout schemaProxyDBTotal = {fieldsTotal, static_cast<int>(std::size(fieldsTotal)), kProxyTotalLength};

// Nine numbers of four bytes make 36. Extra1 and Extra2 are missing from the table, which is what
// keeps them off the disk.
static constexpr RecordField fieldsTraffic[] = {
    F32(DBProxyTraffic, _DeleteFlag, 0), F32(DBProxyTraffic, Date, 4), F32(DBProxyTraffic, Hits, 8),
    F32(DBProxyTraffic, MB, 12), F32(DBProxyTraffic, Bytes, 16), F32(DBProxyTraffic, CacheHits, 20),
    F32(DBProxyTraffic, CacheMB, 24), F32(DBProxyTraffic, CacheBytes, 28),
    F32(DBProxyTraffic, Spare, 32)};
static_assert(LayoutIsSound(fieldsTraffic, std::size(fieldsTraffic), kProxyTrafficLength));
// The schema names the first eight values; the ninth is stored all the same.
const RecordLayout schemaProxyDBTraffic = {fieldsTraffic, 8, kProxyTrafficLength};
// Built on the same array and length as the schema above, but counting all nine fields, so Spare
// is included.
const RecordLayout layoutProxyTrafficStored = {fieldsTraffic, static_cast<int>(std::size(fieldsTraffic)),
                                               kProxyTrafficLength};

// ---------------------------------------------------------------- layouts of internal records

static constexpr RecordField fieldsOpen[] = {
    VS_SCHEMA_I32("_DeleteFlag", 0), VS_SCHEMA_I32("SessionID", 4), VS_SCHEMA_I32("Date", 8),
    VS_SCHEMA_I32("Time", 12), VS_SCHEMA_I32("HostID", 16), VS_SCHEMA_I32("AgentID", 20),
    VS_FIELD_PAD(24, 2)};
static_assert(LayoutIsSound(fieldsOpen, std::size(fieldsOpen), 26));
// Six numbers take 24 bytes and the two pad bytes bring the record to 26, the length repeated in
// datProxyOpenSessions and proxyKind.
static const RecordLayout schemaProxyDBOpenSession = {fieldsOpen, static_cast<int>(std::size(fieldsOpen)), 26};

// ---------------------------------------------------------------- tables

#define FIXED(no, len, count, idx) TRAFFIC_FIXED_FILE(no, len, count, idx)

// A file's number is followed by one number for each of its indexes. Sessions are file 2 with
// three indexes, which take 3, 4 and 5, so the next file is 6. An index added to any file would
// therefore run into the number of the file after it.
IFIL datProxySessions = FIXED(2, kProxySessionLength, 3, idxTrafficVisit);
IFIL datProxyViews = FIXED(6, kProxyViewLength, 3, idxTrafficView);

// The key is the stored category text: ten bytes from offset 108 of the total record.
static KeySegment segProxyTotal[] = {{108, 10, SEG_BYTES}};
static IndexDef idxProxyTotal[] = {IndexDef{10, 0, 0, 0, 0, 1, segProxyTotal}};
IFIL datProxyTotals = FIXED(10, kProxyTotalLength, 1, idxProxyTotal);

// Logs, categories and misc records use index definitions shared with other kinds of traffic, so
// their layouts come from the shared tables too and are not described here.
IFIL datProxyLogs = FIXED(12, kTrafficLogFixed, 1, idxTrafficLog);
IFIL datProxyCategories = FIXED(14, 18, 1, idxTrafficCategory);

// open sessions: latest request (date, time); the client (host, agent),
// whose all-zero key is left out of the index
static KeySegment segProxyOpen[] = {{8, 4, SEG_UNSIGNED}, {12, 4, SEG_UNSIGNED}, {16, 4, SEG_UNSIGNED},
                                    {20, 4, SEG_UNSIGNED}};
// The first value is the key length. Where the third value is 1 it is four more than the segments
// add up to: date and time take 8, the length is 12. Where it is 0 the two agree, as with the 8
// bytes of host and agent below.
static IndexDef idxProxyOpen[] = {IndexDef{12, 0, 1, 0, 0, 2, &segProxyOpen[0]},
                                  IndexDef{8, 0, 0, 1, 0, 2, &segProxyOpen[2]}};
IFIL datProxyOpenSessions = FIXED(16, 26, 2, idxProxyOpen);

IFIL datProxyMisc = FIXED(19, 23, 1, idxTrafficMisc);

// Key 22 is the error's id, four bytes at offset 4; key 23 is its category, ten bytes at offset
// 24. The second has a length of 14 for its ten bytes, by the same rule as the open-session time
// key.
static KeySegment segProxyError[] = {{4, 4, SEG_BYTES}, {24, 10, SEG_BYTES}};
static IndexDef idxProxyError[] = {IndexDef{4, 0, 0, 0, 0, 1, &segProxyError[0]},
                                   IndexDef{14, 0, 1, 0, 0, 1, &segProxyError[1]}};
IFIL datProxyErrors = FIXED(21, kProxyErrorLength, 2, idxProxyError);

IFIL datProxyHostnames = TRAFFIC_VAR_FILE(24, 120, 1, idxTrafficHostname);

// Each line defines the dat, schema and var objects that proxyFiles lists for one id table. The
// numbers go up by three, since a table takes its file number and two more for its keys: HostID
// has 26 to 28, PageID starts at 29. The text length must stay one below the matching char array,
// as 75 for User[76].
TRAFFIC_ID_TABLE(Proxy, HostID, 26, 120, "HostID", "Host")
TRAFFIC_ID_TABLE(Proxy, PageID, 29, 200, "PageID", "Page")
TRAFFIC_ID_TABLE(Proxy, PageBreakdownID, 32, 250, "PageBreakdownID", "PageBreakdown")
TRAFFIC_ID_TABLE(Proxy, BrowserID, 35, 64, "BrowserID", "Browser")
TRAFFIC_ID_TABLE(Proxy, BrowserBreakdownID, 38, 120, "BrowserBreakdownID", "BrowserBreakdown")
TRAFFIC_ID_TABLE(Proxy, PlatformID, 41, 20, "PlatformID", "Platform")
TRAFFIC_ID_TABLE(Proxy, UserID, 44, 75, "UserID", "User")
TRAFFIC_ID_TABLE(Proxy, DepartmentID, 47, 120, "DepartmentID", "Department")
TRAFFIC_ID_TABLE(Proxy, DomainID, 50, 50, "DomainID", "Domain")
TRAFFIC_ID_TABLE(Proxy, SiteID, 53, 120, "SiteID", "Site")
TRAFFIC_ID_TABLE(Proxy, KeywordID, 56, 120, "KeywordsID", "Keywords")

const TrafficIdTable proxyHostTable = {26, 27, 28, 120, "LastHostID"};
// These entries repeat the file number and text length of the macro lines above, 29 and 200 for
// pages, and spell out the two key numbers. Both places have to change together.
const TrafficIdTable proxyPageTable = {29, 30, 31, 200, "LastPageID"};
const TrafficIdTable proxyPageBreakdownTable = {32, 33, 34, 250, "LastPageBrID"};
const TrafficIdTable proxyBrowserTable = {35, 36, 37, 64, "LastBrowID"};
const TrafficIdTable proxyBrowserBreakdownTable = {38, 39, 40, 120, "LastBrowBrID"};
const TrafficIdTable proxyPlatformTable = {41, 42, 43, 20, "LastPlatID"};
// proxyKind points at this table, next to the offset 76 of UserID in the session record.
const TrafficIdTable proxyUserTable = {44, 45, 46, 75, "LastUserID"};
const TrafficIdTable proxyDepartmentTable = {47, 48, 49, 120, "LastDeptID"};
const TrafficIdTable proxyDomainTable = {50, 51, 52, 50, "LastDomainID"};
const TrafficIdTable proxySiteTable = {53, 54, 55, 120, "LastSiteID"};
// The id tables end at 58, directly below the traffic file.
const TrafficIdTable proxyKeywordsTable = {56, 57, 58, 120, "LastKeyID"};

// File 59 and its key 60 are the last fixed numbers. PROXY_RESULT_SLOT_BASE is 61, so another
// fixed file placed after this one needs that base raised.
IFIL datProxyTraffic = FIXED(59, kProxyTrafficLength, 1, idxTrafficDate);
// With -1 these files hold no fixed number and stay outside the range 2 to 60. The two lengths
// differ because the records do: proxyDirtyFiles pairs sessions with the layout that has a user
// and errors with the plain one.
IFIL datProxyDirtySession = FIXED(-1, 14, 1, idxTrafficDirty);
IFIL datProxyDirtyError = FIXED(-1, 8, 1, idxTrafficDirty);

// Record lists: whole records ordered by date and time.
IFIL datProxySessionResult = FIXED(-1, kProxySessionLength, 1, idxTrafficVisitList);
IFIL datProxyViewResult = FIXED(-1, kProxyViewLength, 1, idxTrafficViewList);
// Views and errors can share one list index because both records keep Date at 12 and Time at 16;
// sessions have them at 16 and 20 and use their own.
IFIL datProxyErrorResult = FIXED(-1, kProxyErrorLength, 1, idxTrafficViewList);

// ---------------------------------------------------------------- the kind

static const TrafficFile proxyFiles[] = {
    {"session", &datProxySessions, &schemaProxyDBSession, nullptr},
    {"view", &datProxyViews, &schemaProxyDBView, nullptr},
    {"total", &datProxyTotals, &schemaProxyDBTotal, nullptr},
    {"log", &datProxyLogs, &trafficLogLayout, nullptr},
    {"category", &datProxyCategories, &trafficCategoryLayout, nullptr},
    {"openses", &datProxyOpenSessions, &schemaProxyDBOpenSession, nullptr},
    {"misc", &datProxyMisc, &trafficMiscLayout, nullptr},
    {"error", &datProxyErrors, &schemaProxyDBError, nullptr},
    {"hostname", &datProxyHostnames, &trafficHostnameLayout, &trafficHostnameVar},
    {"hostid", &datProxyHostID, &schemaProxyHostID, &varProxyHostID},
    {"pageid", &datProxyPageID, &schemaProxyPageID, &varProxyPageID},
    {"pagebrid", &datProxyPageBreakdownID, &schemaProxyPageBreakdownID, &varProxyPageBreakdownID},
    {"browserid", &datProxyBrowserID, &schemaProxyBrowserID, &varProxyBrowserID},
    {"browbrid", &datProxyBrowserBreakdownID, &schemaProxyBrowserBreakdownID, &varProxyBrowserBreakdownID},
    {"platformid", &datProxyPlatformID, &schemaProxyPlatformID, &varProxyPlatformID},
    {"userid", &datProxyUserID, &schemaProxyUserID, &varProxyUserID},
    {"deptid", &datProxyDepartmentID, &schemaProxyDepartmentID, &varProxyDepartmentID},
    {"domainid", &datProxyDomainID, &schemaProxyDomainID, &varProxyDomainID},
    {"siteid", &datProxySiteID, &schemaProxySiteID, &varProxySiteID},
    {"keywordid", &datProxyKeywordID, &schemaProxyKeywordID, &varProxyKeywordID},
    {"traffic", &datProxyTraffic, &schemaProxyDBTraffic, nullptr},
};
// proxyKind gives the count as a plain 21, so a row added to the table fails here until both
// numbers are raised.
static_assert(std::size(proxyFiles) == 21);

// The count of this table is also a plain number in proxyKind, 2, but no check guards it.
static const TrafficFile proxyDirtyFiles[] = {
    {"dirtysession", &datProxyDirtySession, &trafficDirtyUserLayout, nullptr},
    {"dirtyerror", &datProxyDirtyError, &trafficDirtyLayout, nullptr},
};

const TrafficKind proxyKind = {
    proxyFiles, 21, proxyDirtyFiles, 2,
    /*misc*/ 19, 20, /*log*/ 12, 13, /*hostname*/ 24, 25, /*category*/ 14, 15,
    /*total*/ 10, 11, kProxyTotalLength, 108,
    /*open sessions*/ 16, 17, 18, 26, 2,
    /*sessions*/ 2, 3, 4, 5, /*views*/ 6, 7, 8, 9, kProxySessionLength, kProxyViewLength,
    /*chain*/ 12, 36, /*user*/ 76, &proxyUserTable,
    /*session categories*/ 28, 52};
