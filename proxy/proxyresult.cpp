#include "proxy/proxyresult.h"

#include <cstring>
#include <iterator>

#include "proxy/proxytables.h"

static const char* const kProxyResultFields[] = {
    "_DeleteFlag", "Sessions", "LastSessionDate", "LastSessionTime", "Views", "LastViewDate",
    "LastViewTime", "Extra", "Extra2", "Extra3", "Category", "Key", "Key2", "Key3", "Key4", "Key5"};

// Result paths are the store's file names: at most 255 characters.
const TrafficResultKind kProxyResultKind = {5, PROXY_RESULT_SLOT_BASE, kSortByViews, 255, kProxyResultFields};

// A row as stored: ten counters, the category and the five keys.
#define ROW(n, o) VS_FIELD_I32(ProxyTally, n, o)
static constexpr RecordField fieldsTally[] = {
    ROW(_DeleteFlag, 0), ROW(Sessions, 4), ROW(LastSessionDate, 8), ROW(LastSessionTime, 12),
    ROW(Views, 16), ROW(LastViewDate, 20), ROW(LastViewTime, 24), ROW(Extra, 28), ROW(Extra2, 32),
    ROW(Extra3, 36), VS_FIELD_TXT(ProxyTally, Category, kResultCategoryOffset, kResultCategory),
    ROW(Key, 48), ROW(Key2, 52), ROW(Key3, 56), ROW(Key4, 60), ROW(Key5, 64)};
static_assert(LayoutIsSound(fieldsTally, std::size(fieldsTally), kResultHeader + 4 * 5));
static_assert(FieldOffset(fieldsTally, std::size(fieldsTally), "Views") == 16);
static const RecordLayout kTallyLayout = {fieldsTally, static_cast<int>(std::size(fieldsTally)),
                                          kResultHeader + 4 * 5};

// ---------------------------------------------------------------- ProxyTally

ProxyTally::ProxyTally() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

void ProxyTally::TallySession(const DBProxySession* s, int kind, const DBProxyView* v) {
  TallyVisitRow(*this, kProxyTallyRow, kProxyVisitRecord, s, kind, v);
}

void ProxyTally::TallyError(const DBProxyError* e) {
  ++Sessions;
  TakeLater(LastSessionDate, LastSessionTime, e->Date, e->Time);
}

// ---------------------------------------------------------------- DBProxyResult

DBProxyResult::DBProxyResult(long rowLimit, const char* path, int keyCount, int sort, int stored,
                             int readOnly, int slot)
    : LaidOutTallyResult(kProxyResultKind, kTallyLayout, rowLimit, path, keyCount, sort, stored, readOnly,
                         slot < 0 ? -1 : slot) {}

// ---------------------------------------------------------------- record lists

DBProxySessionResult::DBProxySessionResult(long rowLimit, const char* path)
    : UserRecords(&datProxySessionResult, &schemaProxyDBSession, rowLimit, path) {}

DBProxyViewResult::DBProxyViewResult(long rowLimit, const char* path)
    : UserRecords(&datProxyViewResult, &schemaProxyDBView, rowLimit, path) {}

DBProxyErrorResult::DBProxyErrorResult(long rowLimit, const char* path)
    : TrafficRecords(&datProxyErrorResult, &schemaProxyDBError, rowLimit, path) {}
