// The file tables of the web database: one IFIL (dat...), its index
// definitions (idx...) and key segments (seg...) per file, and the record
// layouts (schema...) from which the stored schemas are made. The tables
// are process-wide; the files' fixed numbers overlap those of the proxy and
// FTP databases.
#pragma once

#include "store/isam.h"
#include "store/recordcodec.h"
#include "traffic/trafficdb.h"

extern IFIL datWebVisit, datWebView, datWebTotal, datWebLog, datWebCategory, datWebOpenVisit,
    datWebMisc, datWebError, datWebAd, datWebLink, datWebTitle, datWebHostname, datWebHostID,
    datWebCookieID, datWebDirectoryID, datWebPageID, datWebPageBreakdownID, datWebBrowserID,
    datWebBrowserBreakdownID, datWebPlatformID, datWebUserID, datWebDepartmentID, datWebDomainID,
    datWebKeywordID, datWebReferrerID, datWebReferrerBreakdownID, datWebInitRef, datWebTraffic,
    datWebDirtyVisit, datWebDirtyError, datWebDirtyAd, datWebDirtyLink;

// Record lists of whole records (one of each kind open at a time).
extern IFIL datWebVisitResult, datWebViewResult, datWebErrorResult, datWebLinkResult, datWebAdResult;

// The id tables, by kind.
extern const TrafficIdTable webHostTable, webCookieTable, webDirectoryTable, webPageTable,
    webPageBreakdownTable, webBrowserTable, webBrowserBreakdownTable, webPlatformTable, webUserTable,
    webDepartmentTable, webDomainTable, webKeywordsTable, webReferrerTable, webReferrerBreakdownTable;

extern const TrafficKind webKind;

// Fixed numbers used by the web operations themselves.
enum : int16_t {
  WEB_TITLE_FILE = 30, WEB_TITLE_KEY = 31,
  WEB_INITREF_FILE = 76, WEB_INITREF_KEY = 77,
  WEB_TRAFFIC_FILE = 78, WEB_TRAFFIC_KEY = 79,
  WEB_ERROR_FILE = 21, WEB_ERROR_KEY = 22, WEB_ERROR_CATEGORY_KEY = 23,
  WEB_AD_FILE = 24, WEB_AD_KEY = 25, WEB_AD_CATEGORY_KEY = 26,
  WEB_LINK_FILE = 27, WEB_LINK_KEY = 28, WEB_LINK_CATEGORY_KEY = 29,
  WEB_VISIT_FILE = 2, WEB_VISIT_KEY = 3, WEB_VIEW_FILE = 6, WEB_VIEW_KEY = 7,
  WEB_RESULT_SLOT_BASE = 80,
};
