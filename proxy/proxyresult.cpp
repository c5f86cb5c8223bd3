/*
 * Binds the shared tally and record-list templates to the proxy database: the result kind, the
 * row's field places, the schemas and the list files are passed in here, and the counting and
 * storing happen in the templates. A tally row starts as zero bytes, so its counters begin at 0
 * and its category empty before a session or error is added.
 */
#include "proxy/proxyresult.h"

#include <cstring>

#include "proxy/proxytables.h"

// Result paths are the store's file names: at most 255 characters.
const TrafficResultKind kProxyResultKind = {kProxyTallyRow.kKeys, PROXY_RESULT_SLOT_BASE, kSortByViews, 255, kProxyTallyRow.names};

// ---------------------------------------------------------------- ProxyTally

ProxyTally::ProxyTally() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

void ProxyTally::TallySession(const DBProxySession* s, int kind, const DBProxyView* v) {
  TallyVisitRow(*this, kProxyTallyRow, kProxyVisitRecord, s, kind, v);
}

// Views and the last-view fields stay as they are, so a row fed by errors alone keeps them 0.
void ProxyTally::TallyError(const DBProxyError* e) {
  ++Sessions;
  TakeLater(LastSessionDate, LastSessionTime, e->Date, e->Time);
}

// ---------------------------------------------------------------- DBProxyResult

DBProxyResult::DBProxyResult(long rowLimit, const char* path, int keyCount, int sort, int stored,
                             int readOnly, int slot)
    : KindTallyResult(kProxyResultKind, rowLimit, path, keyCount, sort, stored, readOnly,
                         slot < 0 ? -1 : slot) {}

// ---------------------------------------------------------------- record lists

DBProxySessionResult::DBProxySessionResult(long rowLimit, const char* path)
    : UserRecords(&datProxySessionResult, &schemaProxyDBSession, rowLimit, path) {}

DBProxyViewResult::DBProxyViewResult(long rowLimit, const char* path)
    : UserRecords(&datProxyViewResult, &schemaProxyDBView, rowLimit, path) {}

DBProxyErrorResult::DBProxyErrorResult(long rowLimit, const char* path)
    : TrafficRecords(&datProxyErrorResult, &schemaProxyDBError, rowLimit, path) {}
