// Reading a file: its records, lookups and walks, the current record.
#include "store/isamcore.h"
#include "store/sortentries.h"

#include <algorithm>
#include <cstring>

namespace isamcore {

// ---------------------------------------------------------------- records

int getRecord(Store* s, uint32_t pos, MDB_val* v) {
  MDB_val k{sizeof pos, &pos};
  return mdb_get(s->dtx, s->rec, &k, v);
}

void copyFixed(const OpenFile& f, const MDB_val& v, void* buffer) {
  size_t n = std::min(v.mv_size, size_t(f.recLen));
  memcpy(buffer, v.mv_data, n);
  if (n < f.recLen) memset(static_cast<uint8_t*>(buffer) + n, 0, f.recLen - n);
}

// ---------------------------------------------------------------- walks

// Remembers the record just read or written as the current one's bytes.
void cacheRecord(OpenFile* f, const void* data, size_t len) {
  if (!f->writable) return;
  f->curRec.assign(static_cast<const char*>(data), len);
  f->curRecWrites = f->st->writes;
  f->curRecValid = true;
}

// The current record's bytes: the cached copy while nothing was written
// since, else from the store.
int currentRecord(OpenFile* f, MDB_val* v) {
  if (f->curRecValid && f->curRecWrites == f->st->writes) {
    v->mv_data = f->curRec.data();
    v->mv_size = f->curRec.size();
    return 0;
  }
  return getRecord(f->st, f->curPos, v);
}

StoreStatus readAt(OpenFile* f, uint32_t pos, void* buffer) {
  MDB_val v;
  int rc = getRecord(f->st, pos, &v);
  if (rc) return StoreStatus::IoError();  // an index entry without its record, or worse
  if (buffer) copyFixed(*f, v, buffer);
  cacheRecord(f, v.mv_data, v.mv_size);
  return StoreStatus::Ok();
}

// Makes the record of the index entry in f->scratch current and reads it.
StoreStatus takeEntry(OpenFile* f, Index& ix, CursorSlot* cs, void* buffer) {
  uint32_t pos = getBE32(reinterpret_cast<const uint8_t*>(f->scratch.data()) + ix.K);
  f->curRecValid = false;
  if (StoreStatus st = readAt(f, pos, buffer); !st.ok()) return st;
  f->curPos = pos;
  f->curLive = true;
  f->curIdx = int(&ix - f->idx.data());
  f->curEntry.swap(f->scratch);
  if (cs) {
    cs->owner = &ix;
    cs->gen = f->st->gen;
  }
  return StoreStatus::Ok();
}

// The entry of the current record in index ix, to go on from.
StoreStatus currentEntry(OpenFile* f, Index& ix, Bytes* out) {
  if (f->curIdx == int(&ix - f->idx.data())) {
    *out = f->curEntry;
    return StoreStatus::Ok();
  }
  if (!f->curLive) return StoreStatus::NoCurrent();
  MDB_val v;
  int rc = currentRecord(f, &v);
  if (rc) return StoreStatus::NoCurrent();
  out->assign(size_t(ix.K) + 4, '\0');
  uint8_t* e = reinterpret_cast<uint8_t*>(out->data());
  keyOfRecord(*f, ix, static_cast<uint8_t*>(v.mv_data), v.mv_size, e);
  putBE32(e + ix.K, f->curPos);
  return StoreStatus::Ok();
}

// The entries of an index held in reverse in bytewise order, made anew
// when the index may have changed since they were last made.
StoreStatus keyOrderOf(Store* s, const Index& ix, Store::KeyOrder** out) {
  StoreStatus st;
  CursorSlot* cs = cursorFor(s, true, ix.dbi, &st);  // the waiting entries go in first
  if (!cs) return st;
  Store::KeyOrder* o = nullptr;
  for (Store::KeyOrder& k : s->orders)
    if (k.dbi == ix.dbi) o = &k;
  if (!o) {
    s->orders.emplace_back();
    o = &s->orders.back();
    o->dbi = ix.dbi;
  }
  *out = o;
  size_t txnId = mdb_txn_id(s->itx);
  if (o->made && o->writes == s->writes && o->txnId == txnId) return StoreStatus::Ok();
  o->made = false;
  o->entries.clear();
  MDB_cursor* c;
  int rc = mdb_cursor_open(s->itx, ix.dbi, &c);
  if (rc) return StoreStatus::Lmdb(rc);
  size_t E = size_t(ix.K) + 4;
  MDB_val k, v;
  for (rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
    if (k.mv_size + v.mv_size != E) continue;  // not an entry of this layer's
    size_t at = o->entries.size();
    o->entries.resize(at + E);
    memcpy(o->entries.data() + at, k.mv_data, k.mv_size);
    memcpy(o->entries.data() + at + k.mv_size, v.mv_data, v.mv_size);
    flipEntry(ix, o->entries.data() + at);
  }
  mdb_cursor_close(c);
  if (rc != MDB_NOTFOUND) {
    o->entries.clear();
    return StoreStatus::Lmdb(rc);
  }
  SortEntries(o->entries.data(), o->entries.size() / E, E);
  o->made = true;
  o->writes = s->writes;
  o->txnId = txnId;
  return StoreStatus::Ok();
}

// A step of a walk of an index held in reverse that may cross from one key
// to another: to the first entry at (or past, when after) the key form
// `from` in bytewise order, if it begins with prefix.
StoreStatus stepInKeyOrder(OpenFile* f, Index& ix, const Bytes& from, bool after, const Bytes* prefix, void* buffer) {
  Store* s = f->st;
  Store::KeyOrder* o = nullptr;
  if (StoreStatus st = keyOrderOf(s, ix, &o); !st.ok()) return st;
  // No cursor of the index stands where this walk does.
  if (ix.dbi < s->icur.size()) s->icur[ix.dbi].owner = nullptr;
  size_t E = size_t(ix.K) + 4, n = o->entries.size() / E;
  uint8_t target[ISAM_MAX_KEY_LENGTH + 4] = {};
  memcpy(target, from.data(), std::min(from.size(), E));
  const uint8_t* b = o->entries.data();
  size_t lo = 0, hi = n;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int c = memcmp(b + mid * E, target, E);
    if (c < 0 || (after && c == 0)) lo = mid + 1;
    else hi = mid;
  }
  if (lo == n) return StoreStatus::NoRecord();
  f->scratch.assign(reinterpret_cast<const char*>(b + lo * E), E);
  if (prefix && f->scratch.compare(0, prefix->size(), *prefix) != 0) return StoreStatus::NoRecord();
  return takeEntry(f, ix, nullptr, buffer);
}

// Next entry after the current one in index ix (prefix: the set to stay in).
StoreStatus nextInIndex(OpenFile* f, Index& ix, void* buffer, const Bytes* prefix) {
  Store* s = f->st;
  StoreStatus st = ensureTxn(s);
  if (!st.ok()) return st;
  if (ix.reversed) {
    // Within one key the tree's order is the bytewise one; a step that may
    // go on to another key (no set of one whole key, or a current entry
    // outside the set) takes the bytewise order from the index's KeyOrder.
    Bytes from;
    st = currentEntry(f, ix, &from);
    if (!st.ok()) return st;
    size_t S = size_t(ix.S);
    if (!prefix || prefix->size() < S || from.compare(0, S, *prefix, 0, S) != 0)
      return stepInKeyOrder(f, ix, from, true, prefix, buffer);
  }
  CursorSlot* cs = cursorFor(s, true, ix.dbi, &st);
  if (!cs) return st;
  if (cs->owner == &ix && cs->gen == s->gen && f->curIdx == int(&ix - f->idx.data())) {
    // The cursor still stands on the current entry.
    st = idxNextRaw(ix, cs, &f->scratch);
  } else {
    Bytes from;
    st = currentEntry(f, ix, &from);
    if (!st.ok()) return st;
    st = idxSeekGE(s, ix, reinterpret_cast<const uint8_t*>(from.data()), &f->scratch, &cs);
    if (st.ok() && f->scratch == from) st = idxNextRaw(ix, cs, &f->scratch);
  }
  if (!st.ok()) return st;
  if (prefix && f->scratch.compare(0, prefix->size(), *prefix) != 0) return StoreStatus::NoRecord();
  return takeEntry(f, ix, cs, buffer);
}

StoreStatus firstInIndex(OpenFile* f, Index& ix, const Bytes& prefix, void* buffer) {
  Store* s = f->st;
  StoreStatus st = ensureTxn(s);
  if (!st.ok()) return st;
  // A set narrower than one whole key of an index held in reverse is
  // spread over the tree.
  if (ix.reversed && prefix.size() < size_t(ix.S)) return stepInKeyOrder(f, ix, prefix, false, &prefix, buffer);
  uint8_t t[ISAM_MAX_KEY_LENGTH + 4] = {};
  memcpy(t, prefix.data(), std::min(prefix.size(), size_t(ix.K) + 4));
  CursorSlot* cs;
  st = idxSeekGE(s, ix, t, &f->scratch, &cs);
  if (!st.ok()) return st;
  if (f->scratch.compare(0, prefix.size(), prefix) != 0) return StoreStatus::NoRecord();
  return takeEntry(f, ix, cs, buffer);
}

StoreStatus dataStep(OpenFile* f, bool first, void* buffer) {
  Store* s = f->st;
  StoreStatus st = ensureTxn(s);
  if (!st.ok()) return st;
  CursorSlot* cs = cursorFor(s, false, s->rec, &st);
  if (!cs) return st;
  MDB_val k, v;
  int rc;
  if (first) {
    rc = mdb_cursor_get(cs->cursor, &k, &v, MDB_FIRST);
  } else {
    if (f->curPos == 0) return StoreStatus::NoCurrent();
    if (cs->owner == f && cs->gen == s->gen && f->curIdx == -1 && f->curLive) {
      rc = mdb_cursor_get(cs->cursor, &k, &v, MDB_NEXT);
    } else {
      uint32_t next = f->curPos + 1;
      if (next == 0) return StoreStatus::NoRecord();
      k = MDB_val{sizeof next, &next};
      rc = mdb_cursor_get(cs->cursor, &k, &v, MDB_SET_RANGE);
    }
  }
  if (rc) return StoreStatus::Lmdb(rc);
  uint32_t pos;
  memcpy(&pos, k.mv_data, sizeof pos);
  if (buffer) copyFixed(*f, v, buffer);
  cacheRecord(f, v.mv_data, v.mv_size);
  f->curPos = pos;
  f->curLive = true;
  f->curIdx = -1;
  f->curEntry.clear();
  cs->owner = f;
  cs->gen = s->gen;
  return StoreStatus::Ok();
}

}  // namespace isamcore
