// Changing a file: adds, rewrites, deletes, clears, the indexes in step.
#include "store/isamcore.h"

#include <cstring>
#include <vector>

namespace isamcore {

// Entries of a record in every index, as the tree holds them (empty: a
// null key, not indexed).
void buildEntries(const OpenFile& f, const uint8_t* rec, size_t len, uint32_t pos, std::vector<Bytes>* es) {
  es->resize(f.idx.size());
  for (size_t i = 0; i < f.idx.size(); ++i) {
    const Index& ix = f.idx[i];
    Bytes& e = (*es)[i];
    e.resize(size_t(ix.K) + 4);
    uint8_t* p = reinterpret_cast<uint8_t*>(e.data());
    if (!keyOfRecord(f, ix, rec, len, p)) {
      e.clear();
      continue;
    }
    putBE32(p + ix.K, pos);
    flipEntry(ix, p);
  }
}

void buildEntries(const OpenFile& f, const uint8_t* rec, size_t len, uint32_t pos, KeySet* ks) {
  buildEntries(f, rec, len, pos, &ks->entries);
}

// A failed write leaves the transaction unusable: drop it, so that records
// and indexes stay as the last commit left them.
StoreStatus writeFailed(Store* s, StoreStatus st) {
  if (st.lmdb() == MDB_MAP_FULL || st.lmdb() == MDB_TXN_FULL) s->growMap = true;
  endTxns(s);
  return st.is(ISAM_NO_RECORD) ? StoreStatus::IoError() : st;
}

// Moves every index from the old entries to the new ones (either may be
// null: an added or deleted record). A unique key that another record holds
// undoes what was done and gives ISAM_DUPLICATE_KEY; *failed is set when the
// transaction had to be dropped.
StoreStatus changeIndexes(OpenFile* f, const std::vector<Bytes>* olds, const std::vector<Bytes>* news, size_t* bytes) {
  Store* s = f->st;
  static const Bytes none;
  size_t n = f->idx.size(), done = 0;
  StoreStatus rc;
  bool clash = false;
  for (; done < n; ++done) {
    const Index& ix = f->idx[done];
    const Bytes& o = olds ? (*olds)[done] : none;
    const Bytes& w = news ? (*news)[done] : none;
    if (o == w) continue;
    if (!o.empty()) {
      rc = idxDelete(s, ix, reinterpret_cast<const uint8_t*>(o.data()));
      if (!rc.ok()) return writeFailed(s, rc);
    }
    if (!w.empty() && !olds && (ix.dup || ix.plain)) {
      // A new record's entry waits to go in with the others in key order: in
      // a duplicate-key index it cannot clash; in a unique one its key is
      // looked for first, among the waiting entries and in the tree.
      const uint8_t* e = reinterpret_cast<const uint8_t*>(w.data());
      if (!ix.dup) {
        bool taken;
        rc = uniqueTakenDeferred(s, ix, e, &taken);
        if (!rc.ok()) return writeFailed(s, rc);
        if (taken) {
          clash = true;
          break;
        }
      }
      deferInsert(s, ix, e);
    } else if (!w.empty()) {
      const uint8_t* e = reinterpret_cast<const uint8_t*>(w.data());
      if (!ix.dup && !ix.plain) {
        bool taken;
        rc = uniqueTaken(s, ix, e, getBE32(e + ix.K), &taken);
        if (!rc.ok()) return writeFailed(s, rc);
        if (taken) clash = true;
      }
      if (!clash) {
        rc = idxInsert(s, ix, e);
        if (rc.lmdb() == MDB_KEYEXIST) clash = true;
        else if (!rc.ok()) return writeFailed(s, rc);
      }
      if (clash) {
        if (!o.empty()) {
          rc = idxInsert(s, ix, reinterpret_cast<const uint8_t*>(o.data()));
          if (!rc.ok()) return writeFailed(s, rc);
        }
        break;
      }
    }
    *bytes += 2 * kPageEstimate;
    if (!w.empty()) s->grown += w.size() + kNodeBytes;
  }
  if (!clash) return StoreStatus::Ok();
  // Undo the indexes already moved.
  for (size_t i = 0; i < done; ++i) {
    const Index& ix = f->idx[i];
    const Bytes& o = olds ? (*olds)[i] : none;
    const Bytes& w = news ? (*news)[i] : none;
    if (o == w) continue;
    if (!w.empty() && !(rc = idxDelete(s, ix, reinterpret_cast<const uint8_t*>(w.data()))).ok())
      return writeFailed(s, rc);
    if (!o.empty() && !(rc = idxInsert(s, ix, reinterpret_cast<const uint8_t*>(o.data()))).ok())
      return writeFailed(s, rc);
  }
  ++s->gen;
  return StoreStatus::DuplicateKey();
}

// The start of every change of a writer: its transaction, and the file
// marked dirty before anything of it moves. Returns the store's status.
StoreStatus beginChange(Store* s) {
  StoreStatus st = ensureTxn(s);
  if (!st.ok()) return st;
  st = markDirty(s);
  return st.ok() ? st : writeFailed(s, st);
}

// What a record of len bytes adds to a transaction's pages at most: a
// record too large for a page's node takes overflow pages of its own.
size_t grownBy(size_t len) {
  return len + kNodeBytes + (len > 1024 ? 4096 : 0);
}

StoreStatus addRecord(OpenFile* f, const void* record, size_t len) {
  if (!f->writable) return StoreStatus::ReadOnly();
  if (len > size_t(ISAM_MAX_RECORD_LENGTH)) return StoreStatus::RecordTooLong();
  if (len < f->recLen) return StoreStatus::BadRecordLength();
  Store* s = f->st;
  if (StoreStatus st = beginChange(s); !st.ok()) return st;
  int rc;
  const uint8_t* rec = static_cast<const uint8_t*>(record);
  // Position: the lowest free slot, else one past the last record.
  uint32_t pos = 1;
  bool fromFree = false;
  MDB_cursor* atLast = nullptr;  // appends past the last record, pos is past it
  MDB_val k, v;
  CursorSlot* fc = nullptr;
  rc = MDB_NOTFOUND;
  if (!s->freeEmpty) {
    StoreStatus st;
    fc = cursorFor(s, false, s->freel, &st);
    if (!fc) return st;
    rc = mdb_cursor_get(fc->cursor, &k, &v, MDB_FIRST);
  }
  if (rc == 0) {
    memcpy(&pos, k.mv_data, sizeof pos);
    fromFree = true;
  } else if (rc == MDB_NOTFOUND) {
    s->freeEmpty = true;
    StoreStatus st;
    CursorSlot* rcs = cursorFor(s, false, s->rec, &st);
    if (!rcs) return st;
    if (s->nextPos != 0) {
      // An append through the cursor needs no look for the last record:
      // LMDB finds the end of the tree itself, and stays there.
      pos = s->nextPos;
    } else {
      rc = mdb_cursor_get(rcs->cursor, &k, &v, MDB_LAST);
      if (rc == 0) {
        memcpy(&pos, k.mv_data, sizeof pos);
        if (pos == UINT32_MAX) return StoreStatus::IoError();
        ++pos;
      } else if (rc != MDB_NOTFOUND) {
        return StoreStatus::Lmdb(rc);
      }
    }
    atLast = rcs->cursor;
  } else {
    return StoreStatus::Lmdb(rc);
  }
  buildEntries(*f, rec, len, pos, &f->newKeys);
  size_t bytes = kPageEstimate + len;
  s->grown += grownBy(len);
  if (StoreStatus st = changeIndexes(f, nullptr, &f->newKeys, &bytes); !st.ok()) return st;
  if (fromFree) {
    // The free list's cursor still stands on the slot taken: nothing but
    // the indexes was written since it was read.
    rc = mdb_cursor_del(fc->cursor, 0);
    if (rc) return writeFailed(s, StoreStatus::Lmdb(rc));
  }
  MDB_val rk{sizeof pos, &pos}, rv{len, const_cast<uint8_t*>(rec)};
  // A record past the last one goes in at the end through the cursor that
  // stands there, without a walk down the tree; pages it fills stay full.
  rc = faultAt(ISAM_FAIL_RECORD_WRITE);
  if (!rc) rc = atLast ? mdb_cursor_put(atLast, &rk, &rv, MDB_APPEND) : mdb_put(s->dtx, s->rec, &rk, &rv, 0);
  if (rc) return writeFailed(s, StoreStatus::Lmdb(rc));
  if (atLast) s->nextPos = pos == UINT32_MAX ? 0 : pos + 1;
  f->curPos = pos;
  f->curLive = true;
  f->curIdx = -1;
  f->curEntry.clear();
  StoreStatus written = afterWrite(s, bytes);
  cacheRecord(f, rec, len);
  return written;
}

StoreStatus rewriteRecord(OpenFile* f, const void* record, size_t len) {
  if (!f->writable) return StoreStatus::ReadOnly();
  if (len > size_t(ISAM_MAX_RECORD_LENGTH)) return StoreStatus::RecordTooLong();
  if (len < f->recLen) return StoreStatus::BadRecordLength();
  if (!f->curLive) return StoreStatus::NoCurrent();
  Store* s = f->st;
  if (StoreStatus st = beginChange(s); !st.ok()) return st;
  int rc;
  MDB_val ov;
  rc = currentRecord(f, &ov);
  if (rc == MDB_NOTFOUND) {
    f->curLive = false;
    return StoreStatus::NoCurrent();
  }
  if (rc) return StoreStatus::Lmdb(rc);
  uint32_t pos = f->curPos;
  buildEntries(*f, static_cast<uint8_t*>(ov.mv_data), ov.mv_size, pos, &f->oldKeys);
  const uint8_t* rec = static_cast<const uint8_t*>(record);
  buildEntries(*f, rec, len, pos, &f->newKeys);
  size_t bytes = kPageEstimate + len;
  s->grown += grownBy(len);
  if (StoreStatus st = changeIndexes(f, &f->oldKeys, &f->newKeys, &bytes); !st.ok()) return st;
  MDB_val rk{sizeof pos, &pos}, rv{len, const_cast<uint8_t*>(rec)};
  rc = faultAt(ISAM_FAIL_RECORD_WRITE);
  if (!rc) rc = mdb_put(s->dtx, s->rec, &rk, &rv, 0);
  if (rc) return writeFailed(s, StoreStatus::Lmdb(rc));
  StoreStatus written = afterWrite(s, bytes);
  cacheRecord(f, rec, len);
  return written;
}

StoreStatus deleteRecord(OpenFile* f) {
  if (!f->writable) return StoreStatus::ReadOnly();
  if (!f->curLive) return StoreStatus::NoCurrent();
  Store* s = f->st;
  if (StoreStatus st = beginChange(s); !st.ok()) return st;
  int rc;
  MDB_val ov;
  uint32_t pos = f->curPos;
  rc = currentRecord(f, &ov);
  if (rc == MDB_NOTFOUND) {
    f->curLive = false;
    return StoreStatus::NoCurrent();
  }
  if (rc) return StoreStatus::Lmdb(rc);
  buildEntries(*f, static_cast<uint8_t*>(ov.mv_data), ov.mv_size, pos, &f->oldKeys);
  size_t bytes = kPageEstimate;
  s->grown += kNodeBytes + sizeof pos;  // its slot in the free list
  if (StoreStatus st = changeIndexes(f, &f->oldKeys, nullptr, &bytes); !st.ok()) return st;
  MDB_val rk{sizeof pos, &pos};
  rc = faultAt(ISAM_FAIL_RECORD_WRITE);
  if (!rc) rc = mdb_del(s->dtx, s->rec, &rk, nullptr);
  if (rc) return writeFailed(s, StoreStatus::Lmdb(rc));
  MDB_val fk{sizeof pos, &pos}, fv{0, nullptr};
  rc = mdb_put(s->dtx, s->freel, &fk, &fv, 0);
  if (rc) return writeFailed(s, StoreStatus::Lmdb(rc));
  s->freeEmpty = false;
  // The walk keeps its place (curPos, curEntry); there is no current record.
  f->curLive = false;
  f->curRecValid = false;
  return afterWrite(s, bytes);
}

// Drops every record, every index entry and the free list of the file in
// the writer's transaction: one tree drop each, where deleting the records
// one by one changes every index once per record. What the store keeps of
// the file beside the trees goes with them: entries still waiting for the
// commit, the place of the next add (positions start again at 1), the
// current record of every opening of the file, and the positions of walks.
// The highest keys noted for the counters' indexes stay: they may lie
// above what is held, never below.
StoreStatus clearRecords(OpenFile* f) {
  if (!f->writable) return StoreStatus::ReadOnly();
  Store* s = f->st;
  if (StoreStatus st = beginChange(s); !st.ok()) return st;
  int rc;
  for (Store::Deferred& d : s->deferred) dropLoad(d);
  for (const Index& ix : f->idx)
    if ((rc = mdb_drop(s->itx, ix.dbi, 0)) != 0) return writeFailed(s, StoreStatus::Lmdb(rc));
  if ((rc = mdb_drop(s->dtx, s->rec, 0)) != 0 || (rc = mdb_drop(s->dtx, s->freel, 0)) != 0)
    return writeFailed(s, StoreStatus::Lmdb(rc));
  dropCursors(s);
  s->absentKnown = false;
  s->freeEmpty = true;
  s->nextPos = 0;
  for (const std::unique_ptr<OpenFile>& o : g.files) {
    if (!o || o->st != s) continue;
    o->curPos = 0;
    o->curLive = false;
    o->curIdx = -1;
    o->curEntry.clear();
    o->curRecValid = false;
  }
  return afterWrite(s, kPageEstimate * (f->idx.size() + 2));
}

}  // namespace isamcore
