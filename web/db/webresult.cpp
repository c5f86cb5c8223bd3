/*
 * Counts web records into tally rows and sets up the result lists the queries fill. A visit goes
 * through the shared TallyVisitRow, while ads, errors and links count straight into the row and
 * move its latest date and time. The result classes add no logic here: each constructor hands its
 * file, schema and limits to a shared base.
 */
#include "web/db/webresult.h"

#include <cstring>

#include "web/db/webtables.h"

// Key count and names come from kWebTallyRow, so the result kind follows the row's layout.
const TrafficResultKind kWebResultKind = {kWebTallyRow.kKeys, WEB_RESULT_SLOT_BASE, kSortByViews, 399,
                                          kWebTallyRow.names};

// ---------------------------------------------------------------- WebTally

WebTally::WebTally() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

static void Later(long& lastDate, long& lastTime, long date, long time) {
  TakeLater(lastDate, lastTime, date, time);
}

void WebTally::TallyVisit(const DBWebVisit* visit, int mode, const DBWebView* view) {
  TallyVisitRow(*this, kWebTallyRow, kWebVisitRecord, visit, mode, view);
}

// Mode 1 counts into Visits and any other mode into Views, each side with its own latest date and
// time.
void WebTally::TallyAd(const DBWebAd* ad, int mode) {
  if (mode == 1) {
    ++Visits;
    Later(LastVisitDate, LastVisitTime, ad->Date, ad->Time);
  } else {
    ++Views;
    Later(LastViewDate, LastViewTime, ad->Date, ad->Time);
  }
}

// An error has no view side: Views stays at the zero the constructor gave it.
void WebTally::TallyError(const DBWebError* error) {
  ++Visits;
  Later(LastVisitDate, LastVisitTime, error->Date, error->Time);
}

void WebTally::TallyLink(const DBWebLink* link) {
  ++Visits;
  Later(LastVisitDate, LastVisitTime, link->Date, link->Time);
}

// ---------------------------------------------------------------- DBWebResult

DBWebResult::DBWebResult(long rowLimit, const char* path, int keyCount, int sortMode, int stored,
                         int readOnly, int slot)
    : KindTallyResult(kWebResultKind, rowLimit, path, keyCount, sortMode, stored, readOnly, slot) {}

// ---------------------------------------------------------------- record lists

DBWebVisitResult::DBWebVisitResult(long rowLimit, const char* path)
    : UserRecords(&datWebVisitResult, &schemaWebVisit, rowLimit, path) {}

DBWebViewResult::DBWebViewResult(long rowLimit, const char* path)
    : UserRecords(&datWebViewResult, &schemaWebView, rowLimit, path) {}

DBWebErrorResult::DBWebErrorResult(long rowLimit, const char* path)
    : TrafficRecords(&datWebErrorResult, &schemaWebError, rowLimit, path) {}

DBWebLinkResult::DBWebLinkResult(long rowLimit, const char* path)
    : TrafficRecords(&datWebLinkResult, &schemaWebLink, rowLimit, path) {}

DBWebAdResult::DBWebAdResult(long rowLimit, const char* path)
    : TrafficRecords(&datWebAdResult, &schemaWebAd, rowLimit, path) {}
