// The file tables of the proxy database: one IFIL (dat...), its index
// definitions (idx...) and key segments (seg...) per file, and the record
// layouts from which the stored schemas are made. The tables are
// process-wide; the files' fixed numbers overlap those of the web and FTP
// databases, so one traffic database is open at a time.
#pragma once

#include "store/isam.h"
#include "store/recordcodec.h"
#include "traffic/trafficdb.h"

extern IFIL datProxySessions, datProxyViews, datProxyTotals, datProxyLogs, datProxyCategories,
    datProxyOpenSessions, datProxyMisc, datProxyErrors, datProxyHostnames, datProxyHostID,
    datProxyPageID, datProxyPageBreakdownID, datProxyBrowserID, datProxyBrowserBreakdownID,
    datProxyPlatformID, datProxyUserID, datProxyDepartmentID, datProxyDomainID, datProxySiteID,
    datProxyKeywordID, datProxyTraffic, datProxyDirtySession, datProxyDirtyError;

// Record lists of whole records (one of each kind open at a time).
extern IFIL datProxySessionResult, datProxyViewResult, datProxyErrorResult;

// The id tables, by kind.
extern const TrafficIdTable proxyHostTable, proxyPageTable, proxyPageBreakdownTable,
    proxyBrowserTable, proxyBrowserBreakdownTable, proxyPlatformTable, proxyUserTable,
    proxyDepartmentTable, proxyDomainTable, proxySiteTable, proxyKeywordsTable;

extern const TrafficKind proxyKind;

// Fixed numbers used by the proxy operations themselves.
enum : int16_t {
  PROXY_SESSION_FILE = 2, PROXY_SESSION_KEY = 3,
  PROXY_VIEW_FILE = 6, PROXY_VIEW_KEY = 7,
  PROXY_CATEGORY_FILE = 14,
  PROXY_ERROR_FILE = 21, PROXY_ERROR_KEY = 22, PROXY_ERROR_CATEGORY_KEY = 23,
  PROXY_TRAFFIC_FILE = 59, PROXY_TRAFFIC_KEY = 60,
  // Result files given a slot take 61 + slot; nothing fixed lies above 60.
  PROXY_RESULT_SLOT_BASE = 61,
};
