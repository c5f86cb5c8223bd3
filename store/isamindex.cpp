// The entries of a file's indexes: looked up, put, taken out, and those
// that wait for the commit.
#include "store/isamcore.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace isamcore {

namespace {

// A tree found holding keys is walked into the filter of keys held once
// the lookups that found nothing in it number one in this many of its
// keys (and at least the fewest): each such lookup descends to a leaf
// (1-2 us in a tree of 10^7 keys), and the walk takes about 0.1 us a key,
// so that it costs about what a dozen of those descents do, each.
constexpr size_t kEntriesPerMiss = 256;
constexpr size_t kFewestMissesToWalk = 64;
// The walk gives back the pages it read every so many bytes of entries.
constexpr size_t kWalkReleaseBytes = size_t(32) << 20;
// The keys of the walk go into the filter so many at a time.
constexpr size_t kWalkBatch = 64;
// The lookups that descend such a tree give back the pages they mapped
// every so many descents.
constexpr size_t kDescentsBetweenReleases = 1024;

}  // namespace

// An entry of index ix as the tree holds it (its LMDB key and value), as
// a key form.
void keyFormOf(const Index& ix, const MDB_val& k, const MDB_val& v, Bytes* out) {
  out->clear();
  appendHeldKey(out, k, ix.S, ix.trimPad);
  out->append(static_cast<const char*>(v.mv_data), v.mv_size);
  flipEntry(ix, reinterpret_cast<uint8_t*>(out->data()));
}

// Positions on the first entry >= target (K+4 bytes) and returns it; both
// are key forms. Of an index held in reverse this is the first entry at or
// past the target in bytewise order only when that entry has the target's
// key: callers look no further than the target's key there.
StoreStatus idxSeekGE(Store* s, const Index& ix, const uint8_t* key, Bytes* out, CursorSlot** slot) {
  uint8_t held[ISAM_MAX_KEY_LENGTH + 4];
  const uint8_t* target = key;
  if (ix.reversed) {
    memcpy(held, key, size_t(ix.K) + 4);
    flipEntry(ix, held);
    target = held;
  }
  StoreStatus opened;
  CursorSlot* cs = cursorFor(s, true, ix.dbi, &opened);
  if (!cs) return opened;
  cs->owner = nullptr;
  *slot = cs;
  MDB_cursor* c = cs->cursor;
  MDB_val k = heldKey(ix, target), v;
  size_t heldBytes = k.mv_size;
  int rc = mdb_cursor_get(c, &k, &v, MDB_SET_RANGE);
  if (rc == 0 && k.mv_size == heldBytes && memcmp(k.mv_data, target, heldBytes) == 0) {
    if (ix.plain) {
      if (memcmp(v.mv_data, target + ix.S, 4) < 0) rc = mdb_cursor_get(c, &k, &v, MDB_NEXT);
    } else {
      MDB_val k2{size_t(ix.S), const_cast<uint8_t*>(target)};
      MDB_val v2{size_t(ix.K - ix.S + 4), const_cast<uint8_t*>(target + ix.S)};
      rc = mdb_cursor_get(c, &k2, &v2, MDB_GET_BOTH_RANGE);
      if (rc == MDB_NOTFOUND) {
        k2 = MDB_val{size_t(ix.S), const_cast<uint8_t*>(target)};
        rc = mdb_cursor_get(c, &k2, &v2, MDB_SET_KEY);
        if (rc == 0) rc = mdb_cursor_get(c, &k2, &v2, MDB_NEXT_NODUP);
      }
      if (rc == 0) rc = mdb_cursor_get(c, &k, &v, MDB_GET_CURRENT);
    }
  }
  if (rc) return StoreStatus::Lmdb(rc);
  keyFormOf(ix, k, v, out);
  return StoreStatus::Ok();
}

// The entry after the cursor's in the tree, as a key form.
StoreStatus idxNextRaw(const Index& ix, CursorSlot* cs, Bytes* out) {
  MDB_val k, v;
  int rc = mdb_cursor_get(cs->cursor, &k, &v, MDB_NEXT);
  if (rc) return StoreStatus::Lmdb(rc);
  keyFormOf(ix, k, v, out);
  return StoreStatus::Ok();
}

Store::Deferred& deferredOf(Store* s, const Index& ix);

// The key's first S (at most eight) bytes as a little-endian and as a
// big-endian number.
void keyNumbers(const uint8_t* key, int S, uint64_t* le, uint64_t* be) {
  *le = *be = 0;
  for (int i = 0; i < S; ++i) {
    *le |= uint64_t(key[i]) << (8 * i);
    *be = *be << 8 | key[i];
  }
}

// A key that goes into the index: the highest keys known rise to it.
void raiseTop(Store::Deferred& d, const uint8_t* key) {
  if (!d.topKnown || d.S > 8) return;
  uint64_t le, be;
  keyNumbers(key, d.S, &le, &be);
  d.topLE = std::max(d.topLE, le);
  d.topBE = std::max(d.topBE, be);
}

// Where a commit notes the highest little-endian key of a unique index in
// the index environment's meta table: "top:" and the index's name. The
// value is the commit's sequence number and the key, eight bytes each; a
// value of another number than the state's own was left by an earlier
// commit, and any commit since (a writer that did not know the key, a
// rebuild) may have put a higher one.
std::string topName(const Store* s, MDB_dbi dbi) {
  for (const auto& p : s->dbis)
    if (p.second == dbi) return "top:" + p.first;
  return std::string();
}

// Notes the highest keys a writer knows in the commit about to be made.
StoreStatus putTops(Store* s) {
  for (const Store::Deferred& d : s->deferred) {
    if (!d.unique || !d.topKnown || d.S > 8) continue;
    std::string name = topName(s, d.dbi);
    if (name.empty()) continue;
    uint64_t value[2] = {s->seq, d.topLE};
    MDB_val k{name.size(), name.data()}, v{sizeof value, value};
    if (int rc = mdb_put(s->itx, s->imeta, &k, &v, 0)) return StoreStatus::Lmdb(rc);
  }
  return StoreStatus::Ok();
}

// The highest little-endian key of a unique index as the state's commit
// noted it; false when it did not.
bool notedTop(Store* s, const Store::Deferred& d, uint64_t* le) {
  std::string name = topName(s, d.dbi);
  uint64_t seq = 0, value[2];
  MDB_val k{name.size(), name.data()}, v;
  if (name.empty() || mdb_get(s->itx, s->imeta, &k, &v) != 0 || v.mv_size != sizeof value) return false;
  memcpy(value, v.mv_data, sizeof value);
  if (readSeq(s->itx, s->imeta, &seq) != 0 || seq != value[0]) return false;
  *le = value[1];
  return true;
}

// Finds the highest keys of a unique index and of its waiting entries: the
// big-endian one is the tree's last key, the little-endian one what the
// last commit noted, or else found by one walk of the tree.
StoreStatus findTop(Store* s, Store::Deferred& d) {
  if (d.topKnown) return StoreStatus::Ok();
  d.topLE = d.topBE = 0;
  d.topKnown = true;
  MDB_cursor* c;
  int rc = mdb_cursor_open(s->itx, d.dbi, &c);
  if (rc) {
    d.topKnown = false;
    return StoreStatus::Lmdb(rc);
  }
  MDB_val k, v;
  uint64_t noted = 0;
  if (notedTop(s, d, &noted)) {
    rc = mdb_cursor_get(c, &k, &v, MDB_LAST);
    if (rc == 0) {
      uint8_t key[8] = {};
      memcpy(key, k.mv_data, std::min(k.mv_size, size_t(d.S)));
      raiseTop(d, key);
      rc = MDB_NOTFOUND;
    }
    d.topLE = std::max(d.topLE, noted);
  } else {
    for (rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
      uint8_t key[8] = {};
      memcpy(key, k.mv_data, std::min(k.mv_size, size_t(d.S)));
      raiseTop(d, key);
    }
  }
  mdb_cursor_close(c);
  if (rc != MDB_NOTFOUND) {
    d.topKnown = false;
    return StoreStatus::Lmdb(rc);
  }
  for (size_t i = 0; i < d.count(); ++i) raiseTop(d, d.entries.data() + i * size_t(d.E));
  for (const LoadRun& r : d.runs)
    if (!r.last.empty()) raiseTop(d, r.last.data());  // a run's last is its highest
  return StoreStatus::Ok();
}

StoreStatus idxInsert(Store* s, const Index& ix, const uint8_t* entry) {
  if (StoreStatus st = putDeferred(s, ix.dbi, false); !st.ok()) return st;
  if (ix.plain) {
    Store::Deferred& d = deferredOf(s, ix);
    raiseTop(d, entry);
    if (d.heldState == 1) d.held.Add(heldHash(entry, d.S, d.trimPad));
  }
  MDB_val k = heldKey(ix, entry);
  MDB_val v{size_t(ix.K - ix.S + 4), const_cast<uint8_t*>(entry + ix.S)};
  int rc = faultAt(ISAM_FAIL_ENTRY_PUT);
  if (!rc) rc = mdb_put(s->itx, ix.dbi, &k, &v, ix.plain ? MDB_NOOVERWRITE : MDB_NODUPDATA);
  return StoreStatus::Lmdb(rc == MDB_KEYEXIST && !ix.plain ? 0 : rc);
}

// Enters pending entry number i of a unique index in its table by key.
void tableEnter(Store::Deferred& d, size_t i) {
  size_t mask = d.byKey.size() - 1;
  size_t h = keyHash(d.entries.data() + i * size_t(d.E), d.S) & mask;
  while (d.byKey[h]) h = (h + 1) & mask;
  d.byKey[h] = uint32_t(i + 1);
}

// Enters the pending entries not yet in the table by key, growing it so
// that it stays at most half full.
void tableCatchUp(Store::Deferred& d) {
  size_t n = d.count();
  if (d.tabled == n) return;
  if (2 * n > d.byKey.size()) {
    size_t size = std::max<size_t>(64, d.byKey.size());
    while (2 * n > size) size *= 2;
    d.byKey.assign(size, 0);
    d.tabled = 0;
  }
  for (; d.tabled < n; ++d.tabled) tableEnter(d, d.tabled);
}

// The pending entry that holds the key (the S bytes of an entry), or null.
const uint8_t* pendingEntry(Store::Deferred& d, const uint8_t* key) {
  tableCatchUp(d);
  if (d.byKey.empty()) return nullptr;
  size_t mask = d.byKey.size() - 1;
  for (size_t h = keyHash(key, d.S) & mask;; h = (h + 1) & mask) {
    uint32_t at = d.byKey[h];
    if (!at) return nullptr;
    const uint8_t* e = d.entries.data() + size_t(at - 1) * size_t(d.E);
    if (memcmp(e, key, size_t(d.S)) == 0) return e;
  }
}

bool pendingHolds(Store::Deferred& d, const uint8_t* key) { return pendingEntry(d, key) != nullptr; }

Store::Deferred& deferredOf(Store* s, const Index& ix) {
  for (Store::Deferred& d : s->deferred)
    if (d.dbi == ix.dbi) return d;
  Store::Deferred d;
  d.dbi = ix.dbi;
  d.S = ix.S;
  d.E = ix.K + 4;
  d.unique = !ix.dup;
  d.trimPad = ix.trimPad;
  s->deferred.push_back(std::move(d));
  return s->deferred.back();
}

// The keys a load has put in its runs are held as the tree's are; false
// when a run did not read back.
bool holdRunKeys(Store::Deferred& d) {
  size_t E = size_t(d.E);
  std::vector<uint8_t> piece;
  for (const LoadRun& r : d.runs)
    for (size_t i = 0, m; i < r.count; i += m) {
      m = std::min(r.count - i, std::max<size_t>(1, (size_t(64) << 10) / E));
      piece.resize(m * E);
      if (!readRun(r, E, i, m, piece.data()).ok()) return false;
      for (size_t j = 0; j < m; ++j) d.held.Add(heldHash(piece.data() + j * E, d.S, d.trimPad));
    }
  return true;
}

// Every key of the index's tree goes into the filter of keys held, so
// that from now on a key that is not there (a new host) is known absent
// without a descent of the tree: the descents of an update's new keys
// land on every leaf of a tree that holds the whole log, and map it all.
// The walk reads each leaf once, in order, and gives its pages back as it
// goes. False when it failed: nothing is kept.
bool holdTreeKeys(Store* s, Store::Deferred& d) {
  MDB_cursor* c = nullptr;
  if (mdb_cursor_open(s->itx, d.dbi, &c) != 0) return false;
  MDB_val k, v;
  uint64_t hashes[kWalkBatch];
  size_t batched = 0, walked = 0;
  int rc;
  for (rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
    // The key as the tree holds it is the key form without its padding.
    const uint8_t* held = static_cast<const uint8_t*>(k.mv_data);
    hashes[batched++] = heldHash(held, int(k.mv_size), d.trimPad);
    if (batched == kWalkBatch) {
      d.held.AddAll(hashes, batched);
      batched = 0;
    }
    walked += k.mv_size + v.mv_size + kNodeBytes;
    if (walked >= kWalkReleaseBytes) {
      releaseMappedPages(s->idx);
      walked = 0;
    }
  }
  d.held.AddAll(hashes, batched);
  mdb_cursor_close(c);
  releaseMappedPages(s->idx);
  return rc == MDB_NOTFOUND;
}

// Whether the key of an entry (its S bytes) of a plain unique index is
// surely not in the index's tree (Store::Deferred::heldState): decided at
// the session's first look. A tree found empty (a -clobber's files) keeps
// the filter of the keys put from the start. A tree found holding keys
// (an -update's) is walked into the filter once the lookups that found
// nothing there come to a share of its keys, so that the walk costs
// about a dozen of those descents each; an update of a few lines looks
// its keys up in the tree.
bool surelyAbsent(Store* s, Store::Deferred& d, const uint8_t* key) {
  if (d.heldState == 0) {
    d.heldState = -1;
    MDB_stat st;
    if (gBulk && d.unique && d.S > 8 && s->txWrite && mdb_stat(s->itx, d.dbi, &st) == 0) {
      d.treeMisses = d.descents = 0;
      d.missesToWalk = std::max<size_t>(kFewestMissesToWalk, st.ms_entries / kEntriesPerMiss);
      if (st.ms_entries > 0) {
        d.heldState = 2;
      } else {
        d.heldState = 1;
        if (!holdRunKeys(d)) {
          d.heldState = -1;
          d.held.Clear();
        }
      }
    }
  }
  return d.heldState == 1 && !d.held.MayHold(heldHash(key, d.S, d.trimPad));
}

// A lookup of a key in the tree of an index that keeps a filter of its
// keys, or counts towards one, descended to a leaf, and found nothing
// there when missed: the misses count towards the walk of the tree into
// the filter. A descent maps the pages around the leaf too (the system
// maps a file's cached pages in pieces), so that the lookups of scattered
// keys map the whole tree before long, whether they come before the walk
// or past the filter's wrong answers: every so many descents the pages
// mapped are given back.
void descended(Store* s, Store::Deferred& d, bool missed) {
  if (d.heldState != 1 && d.heldState != 2) return;
  if (++d.descents % kDescentsBetweenReleases == 0) releaseMappedPages(s->idx);
  if (!missed || d.heldState != 2 || ++d.treeMisses < d.missesToWalk) return;
  MDB_stat st;
  d.heldState = -1;
  if (mdb_stat(s->itx, d.dbi, &st) != 0) return;
  // Room for the tree's keys and a share more in one filter.
  d.held.Reserve(st.ms_entries + st.ms_entries / 4);
  if (holdTreeKeys(s, d) && holdRunKeys(d)) d.heldState = 1;
  else d.held.Clear();
}

// Whether the key of an entry (as the tree holds it) is the one the last
// lookup found absent, with nothing written since.
bool knownAbsent(const Store* s, const Index& ix, const uint8_t* entry) {
  return s->absentKnown && s->absentWrites == s->writes && s->absentDbi == ix.dbi &&
         s->absentKey.size() == size_t(ix.S) && memcmp(s->absentKey.data(), entry, size_t(ix.S)) == 0;
}

// Is the key of a new entry of a plain unique index taken, by an entry
// that waits to be put or by one in the tree? Looks without flushing the
// waiting ones, so that a run of adds keeps them for the commit.
StoreStatus uniqueTakenDeferred(Store* s, const Index& ix, const uint8_t* entry, bool* taken) {
  Store::Deferred& d = deferredOf(s, ix);
  *taken = false;
  if (knownAbsent(s, ix, entry)) return StoreStatus::Ok();
  if (gBulk && d.S <= 8) {
    if (StoreStatus st = findTop(s, d); !st.ok()) return st;
    uint64_t le, be;
    keyNumbers(entry, d.S, &le, &be);
    if (le > d.topLE || be > d.topBE) return StoreStatus::Ok();
  }
  *taken = pendingHolds(d, entry);
  if (*taken || surelyAbsent(s, d, entry)) return StoreStatus::Ok();
  if (!d.runs.empty()) {
    const uint8_t* w;
    if (StoreStatus st = loadedEntry(d, entry, &w); !st.ok()) return st;
    if (w) {
      *taken = true;
      return StoreStatus::Ok();
    }
  }
  MDB_val k = heldKey(ix, entry), v;
  int rc = mdb_get(s->itx, ix.dbi, &k, &v);
  *taken = rc == 0;
  descended(s, d, rc == MDB_NOTFOUND);
  return StoreStatus::Lmdb(rc == MDB_NOTFOUND ? 0 : rc);
}

// The waiting entries of an index in a writer's transaction, or null when
// none wait.
Store::Deferred* waitingIn(Store* s, const Index& ix) {
  if (!s->txWrite) return nullptr;
  for (Store::Deferred& d : s->deferred)
    if (d.dbi == ix.dbi) return d.entries.empty() && d.runs.empty() ? nullptr : &d;
  return nullptr;
}

// An exact lookup of a key (K bytes, key form) in a plain unique index
// whose entries d waits to put: answered from those entries and the tree,
// as the tree alone would answer once they were put, without putting them.
// A run that looks each text up before it adds it would otherwise put the
// text index's waiting entries at every lookup, one by one, each on a page
// of its own, instead of together and in key order at the commit. Nothing
// else can be waiting that changes the answer: a delete or rewrite of the
// index's entries puts the waiting ones first, and a waiting key was
// looked for in the tree when its record was added. Out: the entry found,
// as a key form.
StoreStatus findWaitingOrHeld(Store* s, const Index& ix, Store::Deferred& d, const uint8_t* key, Bytes* out) {
  uint8_t e[ISAM_MAX_KEY_LENGTH + 4];
  memcpy(e, key, size_t(ix.K));
  memset(e + ix.K, 0, 4);
  flipEntry(ix, e);
  if (d.topKnown && d.S <= 8) {
    // Above the highest key held, as an id just handed out is.
    uint64_t le, be;
    keyNumbers(e, d.S, &le, &be);
    if (le > d.topLE || be > d.topBE) return StoreStatus::Lmdb(MDB_NOTFOUND);
  }
  const uint8_t* w = pendingEntry(d, e);
  bool absent = !w && surelyAbsent(s, d, e);
  if (!w && !absent && !d.runs.empty())
    if (StoreStatus st = loadedEntry(d, e, &w); !st.ok()) return st;
  if (w) {
    out->assign(reinterpret_cast<const char*>(w), size_t(d.E));
  } else {
    MDB_val k = heldKey(ix, e), v;
    int rc = absent ? MDB_NOTFOUND : mdb_get(s->itx, ix.dbi, &k, &v);
    if (!absent) descended(s, d, rc == MDB_NOTFOUND);
    if (rc == MDB_NOTFOUND) {
      s->absentKnown = true;
      s->absentDbi = ix.dbi;
      s->absentWrites = s->writes;
      s->absentKey.assign(reinterpret_cast<const char*>(e), size_t(ix.S));
    }
    if (rc) return StoreStatus::Lmdb(rc);
    if (v.mv_size != 4) return StoreStatus::Lmdb(MDB_NOTFOUND);  // not an entry this layer wrote
    out->assign(reinterpret_cast<const char*>(e), size_t(ix.S));
    out->append(static_cast<const char*>(v.mv_data), 4);
  }
  flipEntry(ix, reinterpret_cast<uint8_t*>(out->data()));
  return StoreStatus::Ok();
}

// Keeps an added record's entry for putDeferred: any entry of a
// duplicate-key index, and one of a plain unique index whose key
// uniqueTakenDeferred found free.
void deferInsert(Store* s, const Index& ix, const uint8_t* entry) {
  Store::Deferred& d = deferredOf(s, ix);
  if (d.loadState == 0) decideLoad(s, d);
  if (d.loadState == 1 && d.inOrder && !d.entries.empty() &&
      memcmp(d.entries.data() + d.entries.size() - size_t(d.E), entry, size_t(d.E)) >= 0)
    d.inOrder = false;
  d.entries.insert(d.entries.end(), entry, entry + d.E);
  if (d.unique) raiseTop(d, entry);
}

StoreStatus idxDelete(Store* s, const Index& ix, const uint8_t* entry) {
  if (StoreStatus st = putDeferred(s, ix.dbi, false); !st.ok()) return st;
  MDB_val k = heldKey(ix, entry);
  MDB_val v{size_t(ix.K - ix.S + 4), const_cast<uint8_t*>(entry + ix.S)};
  int rc = mdb_del(s->itx, ix.dbi, &k, ix.plain ? nullptr : &v);
  return StoreStatus::Lmdb(rc == MDB_NOTFOUND ? 0 : rc);
}

// Is the key (K bytes) held by a record other than pos in a unique index
// whose key is longer than LMDB's (never one held in reverse, whose entries
// would come here in the tree's form)?
StoreStatus uniqueTaken(Store* s, const Index& ix, const uint8_t* key, uint32_t pos, bool* taken) {
  uint8_t t[ISAM_MAX_KEY_LENGTH + 4] = {};
  memcpy(t, key, size_t(ix.K));
  static thread_local Bytes e;
  CursorSlot* cs;
  StoreStatus st = idxSeekGE(s, ix, t, &e, &cs);
  *taken = false;
  if (st.lmdb() == MDB_NOTFOUND) return StoreStatus::Ok();
  if (!st.ok()) return st;
  if (memcmp(e.data(), key, size_t(ix.K)) == 0 &&
      getBE32(reinterpret_cast<const uint8_t*>(e.data()) + ix.K) != pos)
    *taken = true;
  return StoreStatus::Ok();
}

}  // namespace isamcore
