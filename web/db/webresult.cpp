#include "web/db/webresult.h"

#include <cstring>

#include "store/le.h"
#include "web/db/webtables.h"

static const char* const kWebResultFields[] = {
    "_DeleteFlag", "Visits", "LastVisitDate", "LastVisitTime", "Views", "LastViewDate",
    "LastViewTime", "Extra", "Extra2", "Extra3", "Category", "Key", "Key2", "Key3", "Key4",
    "Key5", "Key6", "Key7", "Key8", "Key9", "Key10"};

const TrafficResultKind kWebResultKind = {kResultMaxKeys, WEB_RESULT_SLOT_BASE, kSortByViews, 399,
                                                 kWebResultFields};

// ---------------------------------------------------------------- WebTally

WebTally::WebTally() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

void WebTally::Pack(unsigned char* row) const {
  const long head[10] = {_DeleteFlag, Visits, LastVisitDate, LastVisitTime, Views,
                         LastViewDate, LastViewTime, Extra, Extra2, Extra3};
  for (int i = 0; i < 10; ++i) lePut32(row + 4 * i, head[i]);
  putText(row + kResultCategoryOffset, kResultCategory, Category);
  const long keys[10] = {Key, Key2, Key3, Key4, Key5, Key6, Key7, Key8, Key9, Key10};
  for (int i = 0; i < 10; ++i) lePut32(row + kResultHeader + 4 * i, keys[i]);
}

void WebTally::Unpack(const unsigned char* row) {
  long* head[10] = {&_DeleteFlag, &Visits, &LastVisitDate, &LastVisitTime, &Views,
                    &LastViewDate, &LastViewTime, &Extra, &Extra2, &Extra3};
  for (int i = 0; i < 10; ++i) *head[i] = leGet32(row + 4 * i);
  std::memset(Category, 0, sizeof Category);
  std::memcpy(Category, row + kResultCategoryOffset, kResultCategory);
  long* keys[10] = {&Key, &Key2, &Key3, &Key4, &Key5, &Key6, &Key7, &Key8, &Key9, &Key10};
  for (int i = 0; i < 10; ++i) *keys[i] = leGet32(row + kResultHeader + 4 * i);
}

static void Later(long& lastDate, long& lastTime, long date, long time) {
  TakeLater(lastDate, lastTime, date, time);
}

void WebTally::TallyVisit(const DBWebVisit* visit, int mode, const DBWebView* view) {
  TallyVisitRow(*this, kWebTallyRow, kWebVisitRecord, visit, mode, view);
}

void WebTally::TallyAd(const DBWebAd* ad, int mode) {
  if (mode == 1) {
    ++Visits;
    Later(LastVisitDate, LastVisitTime, ad->Date, ad->Time);
  } else {
    ++Views;
    Later(LastViewDate, LastViewTime, ad->Date, ad->Time);
  }
}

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
    : TallyResultFile(kWebResultKind, rowLimit, path, keyCount, sortMode, stored, readOnly, slot) {}

int DBWebResult::bGetFirst(const char* category, long& key, WebTally* row) {
  unsigned char buf[kResultRowBytes];
  int st = core_.First(category, buf);
  if (st == 0) {
    row->Unpack(buf);
    key = row->Key;
  } else {
    key = 0;
  }
  return st;
}

int DBWebResult::bGetNext(long& key, WebTally* row) {
  unsigned char buf[kResultRowBytes];
  int st = core_.Next(buf);
  if (st == 0) {
    row->Unpack(buf);
    key = row->Key;
  } else {
    key = 0;
  }
  return st;
}

long DBWebResult::lCountRows(const char* category) {
  long n = 0, key;
  WebTally row;
  for (int st = bGetFirst(category, key, &row); st == 0; st = bGetNext(key, &row)) ++n;
  return n;
}

void DBWebResult::SetResultKey(const char* category, long key, WebTally* row, long key2, long key3,
                               long key4, long key5, long key6, long key7, long key8, long key9,
                               long key10) {
  const long keys[10] = {key, key2, key3, key4, key5, key6, key7, key8, key9, key10};
  row->_DeleteFlag = 0;
  std::memset(row->Category, 0, sizeof row->Category);
  std::strncpy(row->Category, category, kResultCategory);
  row->Key = key;
  if (core_.KeyCount > 1) {
    long* dst[9] = {&row->Key2, &row->Key3, &row->Key4, &row->Key5, &row->Key6,
                    &row->Key7, &row->Key8, &row->Key9, &row->Key10};
    for (int i = 0; i < 9; ++i) *dst[i] = keys[i + 1];
  }
  unsigned char buf[kResultRowBytes];
  row->Pack(buf);
  core_.Set(category, keys, buf);
  RowsAdded = core_.RowsAdded;
}

int DBWebResult::GetResultKey(const char* category, long key, WebTally* row, long key2, long key3,
                              long key4, long key5, long key6, long key7, long key8, long key9,
                              long key10) {
  const long keys[10] = {key, key2, key3, key4, key5, key6, key7, key8, key9, key10};
  unsigned char buf[kResultRowBytes];
  int st = core_.Get(category, keys, buf);
  row->Unpack(buf);
  return st;
}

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
