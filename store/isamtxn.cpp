// A writer's transactions: the entries waiting for a commit, the commits,
// the clean mark, the flushes left to the end of a run.
#include "store/isamcore.h"
#include "store/sortentries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace isamcore {

namespace {

constexpr unsigned kCommitOps = 20000;          // commit a writer at least this often ...
constexpr long kCommitMillis = 500;             // ... or after this long
// With bulk writes (ISAMBulkWrites) a writer commits without flushing,
// and only when its transaction has grown by kBulkGrown bytes or could
// outgrow its map. The pages its transaction dirtied stay in memory until
// it commits, and LMDB keeps them for its next transactions until the
// file closes, so each file holds the pages of its largest commit for the
// whole run (at 10^6 lines with a new host on every line, 256 MB gave a
// peak of 575 MB resident, 32 MB one of 294 MB and 8 MB one of 221 MB).
// Fewer fresh pages are fewer page faults too: the 8 MB commits took less
// processor time than the 32 MB ones, and 4 MB saved nothing more. A
// writer that keeps its opened state (an update) frees none of the pages
// its commits leave, so that new keys scattered over a tree (a new host on
// every line), put at each commit, made each commit copy most of the tree
// again (a tenth more took a host index from 84 to 347 MB in 15 commits);
// its indexes load (isamload.cpp), and go into their trees once, at the
// end, so that it commits as often as any other. The bytes a transaction
// grew by bound the entries waiting for its commit in memory too.
constexpr unsigned kBulkCommitOps = ~0u;
constexpr long kBulkCommitMillis = 1L << 40;
constexpr size_t kBulkGrown = size_t(8) << 20;
// What a bulk transaction's pages can take of its maps at most: a copy of
// every page held when it began, and new pages for what it adds, each page
// at least half full (an entry or a record costing its bytes and a node
// header, kNodeBytes), with room to spare.
constexpr size_t kGrownPages = 3;
constexpr size_t kSlack = size_t(64) << 20;
constexpr size_t kFewDeferred = 8;              // pending entries put without a cursor of their own

unsigned commitOps() { return gBulk ? kBulkCommitOps : kCommitOps; }
long commitMillis() { return gBulk ? kBulkCommitMillis : kCommitMillis; }

}  // namespace

void dropCursors(Store* s) {
  for (auto* v : {&s->dcur, &s->icur})
    for (CursorSlot& c : *v) {
      if (c.cursor && !s->txWrite) mdb_cursor_close(c.cursor);
      c = CursorSlot();
    }
  if (s->scan.cursor && !s->txWrite) mdb_cursor_close(s->scan.cursor);
  s->scan = CursorSlot();
}

void endTxns(Store* s) {
  if (s->txWrite && s->dtx) {
    ++s->writes;  // what was not committed is gone
    s->marked = s->markCommitted;
  }
  dropCursors(s);
  for (Store::Deferred& d : s->deferred) dropUncommitted(d);
  s->absentKnown = false;
  s->freeEmpty = false;
  s->nextPos = 0;
  if (s->itx) mdb_txn_abort(s->itx);
  if (s->dtx) mdb_txn_abort(s->dtx);
  s->itx = s->dtx = nullptr;
  ++s->gen;
}

// Sorts the pending entries of an index in place. Entries of up to 16
// bytes (ids, positions, short categories) are sorted as big-endian
// numbers, whose order is the bytewise one, without a comparison call per
// step; longer ones through a table of entry numbers.

void sortDeferred(Store::Deferred& d) { SortEntries(d.entries.data(), d.count(), size_t(d.E)); }

// Puts `m` sorted entries of `E` bytes that share their first `S` (one
// entry, or a run of duplicates under one key) through cursor `c`. A run
// goes in through MDB_MULTIPLE, which stops at the first value it refuses
// and says how many went in before it: the refused one is put again the
// ordinary way and the rest of the run follows, so that no entry is lost.
int putRun(MDB_cursor* c, const uint8_t* e, size_t m, size_t S, size_t E, unsigned flags, bool unique, int pad) {
  MDB_val k{heldSize(e, int(S), pad), const_cast<uint8_t*>(e)};
  size_t done = 0;
  int rc = 0;
  while (done < m && !rc) {
    const uint8_t* at = e + done * E;
    size_t left = m - done;
    if (left > 1) {
      // LMDB reads the values as one array of fixed size, so the run's are
      // gathered without their keys first.
      thread_local std::vector<uint8_t> vals;
      size_t V = E - S;
      vals.resize(left * V);
      for (size_t i = 0; i < left; ++i) memcpy(vals.data() + i * V, at + i * E + S, V);
      MDB_val mv[2] = {MDB_val{V, vals.data()}, MDB_val{left, nullptr}};
      rc = mdb_cursor_put(c, &k, mv, flags | MDB_MULTIPLE);
      done += std::min(mv[1].mv_size, left);
      if (rc != MDB_KEYEXIST) continue;
      at = e + done * E;
    } else {
      MDB_val v{E - S, const_cast<uint8_t*>(at + S)};
      rc = mdb_cursor_put(c, &k, &v, flags);
    }
    // An append that LMDB refuses as out of order answers "key exists" too:
    // put it again the ordinary way, so that the entry is never dropped.
    if (rc == MDB_KEYEXIST && !unique && (flags & (MDB_APPEND | MDB_APPENDDUP))) {
      MDB_val v{E - S, const_cast<uint8_t*>(at + S)};
      rc = mdb_cursor_put(c, &k, &v, MDB_NODUPDATA);
      flags = MDB_NODUPDATA;  // the rest of the run is not past what is held either
    }
    // A duplicate-key index holds each entry once; a unique one was checked
    // when the entry was added, so a key found taken here is a fault.
    if (rc == MDB_KEYEXIST && !unique) rc = 0;
    ++done;
  }
  return rc;
}

// Puts the sorted pending entries of one index through one cursor: a put
// next to the one before stays on the page the cursor stands on instead of
// descending from the root, and the entries beyond the index's last one
// (new months, ids above every id held) are appended.
StoreStatus putSorted(Store* s, Store::Deferred& d) {
  sortDeferred(d);
  size_t n = d.count(), E = size_t(d.E), S = size_t(d.S);
  const uint8_t* b = d.entries.data();
  int rc = 0;
  if (d.heldState == 1)
    for (size_t i = 0; i < n; ++i) d.held.Add(heldHash(b + i * E, int(S), d.trimPad));
  if (n <= kFewDeferred) {
    // A few entries, flushed by a read of their index between adds: a cursor
    // of their own and a look at the last entry would cost more than they save.
    for (size_t i = 0; i < n && !rc; ++i) {
      MDB_val k{heldSize(b + i * E, int(S), d.trimPad), const_cast<uint8_t*>(b + i * E)};
      MDB_val v{E - S, const_cast<uint8_t*>(b + i * E + S)};
      rc = mdb_put(s->itx, d.dbi, &k, &v, d.unique ? MDB_NOOVERWRITE : MDB_NODUPDATA);
      if (rc == MDB_KEYEXIST && !d.unique) rc = 0;
    }
    return StoreStatus::Lmdb(rc);
  }
  MDB_cursor* c;
  rc = mdb_cursor_open(s->itx, d.dbi, &c);
  if (rc) return StoreStatus::Lmdb(rc);
  // The last entry held; in a unique index the key alone orders entries.
  uint8_t last[ISAM_MAX_KEY_LENGTH + 4];
  size_t cmpLen = d.unique ? S : E, from = 0;
  bool held = false;
  MDB_val k, v;
  rc = mdb_cursor_get(c, &k, &v, MDB_LAST);
  if (rc == 0 && (k.mv_size == S || (d.trimPad >= 0 && k.mv_size > 0 && k.mv_size < S)) && v.mv_size == E - S) {
    memcpy(last, k.mv_data, k.mv_size);
    if (k.mv_size < S) memset(last + k.mv_size, d.trimPad, S - k.mv_size);
    memcpy(last + S, v.mv_data, E - S);
    held = true;
    // The first entry past the last one held: every later one is past it too.
    size_t lo = 0, hi = n;
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (memcmp(b + mid * E, last, cmpLen) > 0) hi = mid;
      else lo = mid + 1;
    }
    from = lo;
  } else if (rc == 0) {
    from = n;  // not an entry this layer wrote: no appends
  } else if (rc != MDB_NOTFOUND) {
    mdb_cursor_close(c);
    return StoreStatus::Lmdb(rc);
  }
  rc = 0;
  for (size_t i = 0; i < n && !rc;) {
    const uint8_t* e = b + i * E;
    // A run of entries under one key in a duplicate-key index goes in as one
    // put of its values: LMDB finds the key once and adds the values within
    // its sub-page or sub-tree, instead of finding it again for each. The
    // run stops where appends begin, since the two are put differently.
    size_t j = i + 1;
    if (!d.unique)
      while (j < n && j != from && memcmp(b + j * E, e, S) == 0) ++j;
    unsigned flags;
    if (i < from) {
      flags = d.unique ? MDB_NOOVERWRITE : MDB_NODUPDATA;
    } else {
      const uint8_t* before = i > from ? e - E : held ? last : nullptr;
      flags = !d.unique && before && memcmp(before, e, S) == 0 ? MDB_APPENDDUP : MDB_APPEND;
      if (j - i > 1) flags |= MDB_APPENDDUP;  // the run's values follow its first
    }
    rc = putRun(c, e, j - i, S, E, flags, d.unique, d.trimPad);
    i = j;
  }
  mdb_cursor_close(c);
  return StoreStatus::Lmdb(rc);
}

// Puts the deferred entries of one index (dbi) or of all (dbi 0 and all
// set), in key order: entries of new records arrive in the order of their
// record ids, which for keys stored as little-endian bytes is scattered
// across the whole tree, so each put would land on a page of its own; in
// key order they walk the tree once. A put that fails drops the
// transaction, as any failed write does, so that records never commit
// without their entries (but those of a load, isamload.cpp, which the
// file's dirty mark covers until they are in).
StoreStatus putDeferred(Store* s, MDB_dbi dbi, bool all) {
  for (Store::Deferred& d : s->deferred) {
    if ((!all && d.dbi != dbi) || d.loadState == 2) continue;
    StoreStatus rc;
    if (d.loadState == 1 && all && s->keepLoads) {
      // A commit at the writer's own pace: the load's entries wait on.
      rc = keepLoad(s, d);
    } else if (d.loadState == 1) {
      // The load ends: at a commit that must hold every entry, or once
      // the index is read or changed otherwise than by adds.
      if (d.entries.empty() && d.runs.empty()) {
        d.loadState = -1;
        continue;
      }
      rc = StoreStatus::Lmdb(faultAt(ISAM_FAIL_ENTRY_PUT));
      if (rc.ok()) {
        rc = finishLoad(s, d, all);
      } else {
        if (d.kept > 0 || !d.runs.empty()) s->indexesBehind = true;
        d.loadState = -1;
        dropLoad(d);
      }
    } else {
      if (d.entries.empty()) continue;
      rc = StoreStatus::Lmdb(faultAt(ISAM_FAIL_ENTRY_PUT));
      if (rc.ok()) rc = putSorted(s, d);
      d.clear();
    }
    if (!rc.ok()) {
      if (rc.lmdb() == MDB_MAP_FULL || rc.lmdb() == MDB_TXN_FULL) s->growMap = true;
      endTxns(s);
      return rc;
    }
  }
  return StoreStatus::Ok();
}

int readSeq(MDB_txn* t, MDB_dbi meta, uint64_t* seq) {
  MDB_val k{3, const_cast<char*>("seq")}, v;
  int rc = mdb_get(t, meta, &k, &v);
  if (rc == MDB_NOTFOUND) {
    *seq = 0;
    return 0;
  }
  if (rc) return rc;
  if (v.mv_size != 8) return MDB_CORRUPTED;
  memcpy(seq, v.mv_data, 8);
  return 0;
}

int putSeq(MDB_txn* t, MDB_dbi meta, uint64_t seq) {
  MDB_val k{3, const_cast<char*>("seq")}, v{8, &seq};
  return mdb_put(t, meta, &k, &v, 0);
}

int beginRead(MDB_env* env, MDB_txn** t) {
  for (int i = 0; i < 3; ++i) {
    int rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, t);
    if (rc != MDB_MAP_RESIZED) return rc;
    mdb_env_set_mapsize(env, 0);  // another process grew the map
  }
  return MDB_MAP_RESIZED;
}

size_t usedBytes(MDB_env* env) {
  MDB_envinfo info;
  MDB_stat st;
  if (mdb_env_info(env, &info) || mdb_env_stat(env, &st)) return 0;
  return (info.me_last_pgno + 1) * size_t(st.ms_psize);
}

// Grows the map so that at least half of it, and at least `free` bytes,
// are free, and returns how many bytes a transaction may dirty before it
// must commit.
size_t prepareMap(MDB_env* env, size_t free) {
  MDB_envinfo info;
  MDB_stat st;
  if (mdb_env_info(env, &info) || mdb_env_stat(env, &st)) return 64u << 20;
  size_t used = (info.me_last_pgno + 1) * size_t(st.ms_psize);
  size_t map = info.me_mapsize;
  auto enough = [&](size_t m) { return used * 2 <= m && m - used >= free; };
  if (!enough(map)) {
    while (!enough(map)) map *= 2;
    if (mdb_env_set_mapsize(env, map) == 0) {
      mdb_env_info(env, &info);
      map = info.me_mapsize;
    }
  }
  return (map - std::min(map, used)) / 2;
}

// Makes room in an environment's map for `extra` more bytes.
void growMapFor(MDB_env* env, size_t extra) {
  MDB_envinfo info;
  MDB_stat st;
  if (mdb_env_info(env, &info) || mdb_env_stat(env, &st)) return;
  size_t used = (info.me_last_pgno + 1) * size_t(st.ms_psize);
  size_t want = used + extra + (size_t(64) << 20);
  if (want <= info.me_mapsize) return;
  size_t map = info.me_mapsize;
  while (map < want) map *= 2;
  mdb_env_set_mapsize(env, map);
}

StoreStatus ensureTxn(Store* s) {
  if (s->dtx) {
    if (!s->txWrite || s->ops == 0 || millisSince(s->started) < commitMillis()) return StoreStatus::Ok();
    StoreStatus st = commitTxns(s, false);
    if (!st.ok()) return st;
  }
  int rc;
  if (s->writers > 0) {
    if (s->growMap) {
      for (MDB_env* e : {s->dat, s->idx}) {
        MDB_envinfo info;
        if (mdb_env_info(e, &info) == 0) mdb_env_set_mapsize(e, info.me_mapsize * 2);
      }
      s->growMap = false;
    }
    // Fitted maps are left as they are until the first change, which
    // begins the transactions again over maps grown for writing.
    s->startUsed = usedBytes(s->dat) + usedBytes(s->idx);
    s->grown = 0;
    // A bulk transaction's maps leave room for it to copy every page held
    // and to grow by kBulkGrown (see afterWrite).
    size_t free = gBulk ? 2 * (s->startUsed + kGrownPages * kBulkGrown + kSlack) : 0;
    s->budget = s->fitted ? 0 : std::min(prepareMap(s->dat, free), prepareMap(s->idx, free));
    rc = mdb_txn_begin(s->dat, nullptr, 0, &s->dtx);
    if (rc) return StoreStatus::Lmdb(rc);
    rc = mdb_txn_begin(s->idx, nullptr, 0, &s->itx);
    if (rc) {
      mdb_txn_abort(s->dtx);
      s->dtx = nullptr;
      return StoreStatus::Lmdb(rc);
    }
    s->txWrite = true;
    s->ops = 0;
    s->dirtyBytes = 0;
    s->freeEmpty = false;
    s->nextPos = 0;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &s->started);
    ++s->gen;
    return StoreStatus::Ok();
  }
  s->txWrite = false;
  // A pair of snapshots of the same commit: the writer commits both
  // environments back to back, so a mismatch lasts only a moment.
  for (int attempt = 0; attempt < 4000; ++attempt) {
    rc = beginRead(s->dat, &s->dtx);
    if (rc) return StoreStatus::Lmdb(rc);
    rc = beginRead(s->idx, &s->itx);
    if (rc) {
      mdb_txn_abort(s->dtx);
      s->dtx = nullptr;
      return StoreStatus::Lmdb(rc);
    }
    uint64_t a = 0, b = 0;
    int r1 = readSeq(s->dtx, s->dmeta, &a), r2 = readSeq(s->itx, s->imeta, &b);
    if (r1 || r2 || a == b) {
      ++s->gen;
      if (r1 || r2) {
        endTxns(s);
        return StoreStatus::Lmdb(r1 ? r1 : r2);
      }
      return StoreStatus::Ok();
    }
    endTxns(s);
    usleep(500);
  }
  return StoreStatus::Lmdb(MDB_BAD_TXN);
}

// A commit that failed once the loads had taken its waiting entries as
// their own (a run may hold some): the file is left for a rebuild.
void loadsLost(Store* s) {
  for (const Store::Deferred& d : s->deferred)
    if (d.loadState == 1 && (d.count() > 0 || !d.runs.empty())) s->indexesBehind = true;
}

// Flushes both environments of a file, the records first; the first failure.
StoreStatus flushBoth(Store* s) {
  int records = flushEnv(s->dat);
  int entries = flushEnv(s->idx);
  return StoreStatus::Lmdb(records ? records : entries);
}

StoreStatus commitTxns(Store* s, bool sync) {
  if (!s->dtx) return StoreStatus::Ok();
  if (!s->txWrite) {
    endTxns(s);
    return StoreStatus::Ok();
  }
  // A commit is the first thing of a writer's that reaches the file: one
  // whose file could not be saved before writes nothing.
  if (!saveBeforeWriting(s->base).ok()) {
    endTxns(s);
    return StoreStatus::Lmdb(EIO);
  }
  if (s->beforeCommit && !s->inBeforeCommit) {
    runBeforeCommit(s);
    if (!s->dtx) {
      // The work's own writes committed the transaction (what they could
      // not do, they answered to the caller that registered the work).
      return sync && !s->scratch ? flushBoth(s) : StoreStatus::Ok();
    }
  }
  // The puts may commit pieces of their own (a load's appends), each with
  // a number of its own: this commit's comes after them.
  StoreStatus put = putDeferred(s, 0, true);
  if (!put.ok()) return put;
  ++s->seq;
  put = putTops(s);
  if (put.ok()) put = StoreStatus::Lmdb(putSeq(s->dtx, s->dmeta, s->seq));
  if (put.ok()) put = StoreStatus::Lmdb(putSeq(s->itx, s->imeta, s->seq));
  dropCursors(s);
  if (!put.ok()) {
    loadsLost(s);
    endTxns(s);
    return put;
  }
  int rc;
  rc = faultAt(ISAM_FAIL_RECORDS_COMMIT);
  if (rc) mdb_txn_abort(s->dtx);
  else rc = commitWrite(s->dtx);
  s->dtx = nullptr;
  if (rc) {
    loadsLost(s);
    mdb_txn_abort(s->itx);
    s->itx = nullptr;
    ++s->writes;
    s->marked = s->markCommitted;
    if (rc == MDB_MAP_FULL) s->growMap = true;
    return StoreStatus::Lmdb(rc);
  }
  rc = faultAt(ISAM_FAIL_INDEX_COMMIT);
  if (rc) mdb_txn_abort(s->itx);
  else rc = commitWrite(s->itx);
  s->itx = nullptr;
  ++s->gen;
  s->markCommitted = s->marked;
  // The entries the loads hold now are all of committed records.
  for (Store::Deferred& d : s->deferred)
    if (d.loadState == 1) d.kept = d.count();
  if (rc) {
    // The records went in without their entries, which are gone: the file
    // is left as a killed writer's, for a rebuild (see Store::indexesBehind).
    s->indexesBehind = true;
    ++s->writes;
  }
  // A commit that did not reach the disk is a failure too: the clean mark
  // must not follow it.
  StoreStatus done = StoreStatus::Lmdb(rc);
  if (sync && !s->scratch) {
    StoreStatus flushed = flushBoth(s);
    if (done.ok()) done = flushed;
  }
  return done;
}

// Under bulk writes, the disk's writing of a file that a close has left to
// ISAMFlushWrites is started at once, beside the run, by a thread of its
// own that takes the closed files one after another: the closes that follow
// and the end of the run then pass while the disk writes, and the flush
// finds less to wait for. Only started, never waited for: the flush still
// makes each file durable before the caller drops its saved copy, and the
// files hold what they held, so a killed process leaves what it left
// before. (Started after each commit of a run instead, it slowed the
// writer's own writes more than it saved.)
struct Writeback {
  std::mutex mutex;
  // A descriptor of each file's own, so that the writing started is that
  // of the file closed even once the store has let go of its own.
  std::vector<int> waiting;
  std::thread* worker = nullptr;
  bool running = false;  // the worker still takes files; false once it returns
};

Writeback& writeback() {
  // Never destroyed: a worker may still be starting a file's writing when
  // the process exits.
  static Writeback* w = new Writeback;
  return *w;
}

void writebackWork() {
  Writeback& w = writeback();
  for (;;) {
    int fd;
    {
      std::lock_guard<std::mutex> hold(w.mutex);
      if (w.waiting.empty()) {
        w.running = false;
        return;
      }
      fd = w.waiting.front();
      w.waiting.erase(w.waiting.begin());
    }
    // Every dirty page of the file goes to the disk; none is waited for.
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    close(fd);
  }
}

void startWriteback(Store* s) {
  Writeback& w = writeback();
  std::lock_guard<std::mutex> hold(w.mutex);
  for (MDB_env* env : {s->dat, s->idx}) {
    int fd = -1;
    if (mdb_env_get_fd(env, &fd) != 0) continue;
    int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own >= 0) w.waiting.push_back(own);
  }
  if (w.running || w.waiting.empty()) return;
  // The worker before has returned, or is about to (it let go of running
  // under the lock).
  if (w.worker) {
    w.worker->join();
    delete w.worker;
    w.worker = nullptr;
  }
  try {
    w.worker = new std::thread(writebackWork);
    w.running = true;
  } catch (const std::system_error&) {
    // No thread to be had: the flush writes it all.
    for (int fd : w.waiting) close(fd);
    w.waiting.clear();
  }
}

// Before the flush: what still waits is left to it, and the worker is
// ended (the writing it started, the flush waits for as for the rest).
void endWriteback() {
  Writeback& w = writeback();
  std::thread* worker;
  {
    std::lock_guard<std::mutex> hold(w.mutex);
    for (int fd : w.waiting) close(fd);
    w.waiting.clear();
    worker = w.worker;
    w.worker = nullptr;
  }
  if (worker) {
    worker->join();
    delete worker;
  }
}

// The worker returns once no file waits: it takes what waits to its end
// first (a few files, each only started).
void finishWriteback() {
  Writeback& w = writeback();
  std::thread* worker;
  {
    std::lock_guard<std::mutex> hold(w.mutex);
    worker = w.worker;
    w.worker = nullptr;
  }
  if (worker) {
    worker->join();
    delete worker;
  }
}

// A child has no writeback worker of its own: it forgets the parent's (the
// parent's to join) and closes its own copies of the descriptors that
// waited. The fork waited for the worker (beforeFork); should a fork have
// passed by that wait, the mutex is made afresh all the same.
void forgetWriteback() {
  Writeback& w = writeback();
  new (&w.mutex) std::mutex;
  for (int fd : w.waiting) close(fd);
  w.waiting.clear();
  w.worker = nullptr;
  w.running = false;
}

// Under bulk writes, the environments whose last commits a close left to
// ISAMFlushWrites: a descriptor of each file of its own, by file, so that a
// file closed and opened again is flushed once, and one renamed or deleted
// meanwhile is still the file flushed.
std::map<std::pair<dev_t, ino_t>, int> gUnflushed;

// Leaves an environment's flush to ISAMFlushWrites; flushes it now when it
// cannot be noted.
int flushLater(MDB_env* env) {
  int fd = -1;
  struct stat sb;
  if (mdb_env_get_fd(env, &fd) != 0 || fstat(fd, &sb) != 0) return flushEnv(env);
  auto key = std::make_pair(sb.st_dev, sb.st_ino);
  if (gUnflushed.count(key)) return 0;
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return flushEnv(env);
  gUnflushed.emplace(key, own);
  return 0;
}

// The last step of every piece of work that must leave the file clean
// (a close, a creation, a rebuild, a schema stored outside a writer's
// session): all of the work is committed in both environments, records
// first, while the file still reads as dirty, and only then does the clean
// mark go in, in a commit of its own. A process killed at any moment before
// that last commit leaves a file that reads ISAM_NOT_CLOSED, never one that
// opens cleanly with indexes lagging behind its records. Under bulk writes
// the flushes wait for ISAMFlushWrites: the process's saved copy covers a
// system crash until then, and a killed process leaves its writes to the
// kernel in the order made.
StoreStatus commitThenMarkClean(Store* s) {
  int rc = putFlag(s->dtx, s->dmeta, "dirty", true);
  if (rc) {
    endTxns(s);
    return StoreStatus::Lmdb(rc);
  }
  bool later = gBulk && !s->scratch;
  StoreStatus work = commitTxns(s, !later);
  if (!work.ok()) return work;
  MDB_txn* t;
  rc = mdb_txn_begin(s->dat, nullptr, 0, &t);
  if (rc) return StoreStatus::Lmdb(rc);
  rc = putFlag(t, s->dmeta, "dirty", false);
  if (rc) {
    mdb_txn_abort(t);
    return StoreStatus::Lmdb(rc);
  }
  rc = faultAt(ISAM_FAIL_CLEAN_COMMIT);
  if (rc) {
    mdb_txn_abort(t);
    return StoreStatus::Lmdb(rc);
  }
  rc = commitWrite(t);
  if (rc || s->scratch) return StoreStatus::Lmdb(rc);
  // The file reads as clean now; a flush that fails says that the mark, and
  // the work before it, may not survive a crash.
  if (!later) return StoreStatus::Lmdb(flushEnv(s->dat));
  rc = flushLater(s->dat);
  if (!rc) rc = flushLater(s->idx);
  if (!rc) startWriteback(s);
  return StoreStatus::Lmdb(rc);
}

// Ends a write operation: counts it and commits when the transaction has
// run long enough.
StoreStatus afterWrite(Store* s, size_t bytes) {
  ++s->gen;
  ++s->writes;
  ++s->ops;
  s->dirtyBytes += bytes;
  if (gBulk) {
    // The estimate of each write's pages, or the bound of what the
    // transaction can have dirtied at all, whichever is lower.
    size_t bound = std::min(s->dirtyBytes, s->startUsed + kGrownPages * s->grown + kSlack);
    size_t grown = gBulkGrown ? gBulkGrown : kBulkGrown;
    if (bound >= s->budget || s->grown >= grown) {
      s->keepLoads = true;
      StoreStatus st = commitTxns(s, false);
      s->keepLoads = false;
      return st;
    }
    return StoreStatus::Ok();
  }
  if (s->ops >= commitOps() || s->dirtyBytes >= s->budget ||
      ((s->ops & 31) == 0 && millisSince(s->started) >= commitMillis()))
    return commitTxns(s, false);
  return StoreStatus::Ok();
}

// Before a writer's first change: the dirty mark goes into the same
// transaction, so no change is ever committed without it.

// Ends the transactions of a writer that has changed nothing in them (it
// is not marked dirty; the opening commits what it changes itself). A
// write transaction is ended by a commit, which writes nothing then and
// keeps the index handles opened in it: an abort would close them under
// the other opens of the file in this process, which share them, and
// under its next opening here.
StoreStatus endUnchanged(Store* s) {
  dropCursors(s);
  int rc = 0;
  for (MDB_txn** t : {&s->dtx, &s->itx})
    if (*t) {
      int c = s->txWrite ? commitWrite(*t) : (mdb_txn_abort(*t), 0);
      if (!rc) rc = c;
      *t = nullptr;
    }
  s->absentKnown = false;
  s->freeEmpty = false;
  s->nextPos = 0;
  ++s->gen;
  return StoreStatus::Lmdb(rc);
}

// Gives a store whose maps were fitted to its files the maps a writer
// works in: as large as they would have been opened for writing (LMDB
// keeps them at least as large as the files), then grown by prepareMap as
// the writes ask. Called before anything is written under the fitted maps:
// the transactions begun over them are ended, and begun again when there
// were any.
StoreStatus fitForWriting(Store* s) {
  if (!s->fitted) return StoreStatus::Ok();
  bool began = s->dtx != nullptr;
  if (StoreStatus st = endUnchanged(s); !st.ok()) return st;
  for (MDB_env* e : {s->dat, s->idx})
    if (int rc = mdb_env_set_mapsize(e, kInitialMapSize)) return StoreStatus::Lmdb(rc);
  s->fitted = false;
  return began ? ensureTxn(s) : StoreStatus::Ok();
}

StoreStatus markDirty(Store* s) {
  if (s->indexesBehind) return StoreStatus::Lmdb(EIO);
  if (s->marked) return StoreStatus::Ok();
  if (StoreStatus st = fitForWriting(s); !st.ok()) return st;
  startSaving(s->base);
  int rc = putFlag(s->dtx, s->dmeta, "dirty", true);
  if (rc == 0) s->marked = true;
  return StoreStatus::Lmdb(rc);
}

CursorSlot* cursorFor(Store* s, bool idxEnv, MDB_dbi dbi, StoreStatus* st) {
  if (idxEnv && !s->deferred.empty() && s->txWrite && !(*st = putDeferred(s, dbi, false)).ok()) return nullptr;
  std::vector<CursorSlot>& v = idxEnv ? s->icur : s->dcur;
  if (v.size() <= dbi) v.resize(dbi + 1);
  CursorSlot& c = v[dbi];
  if (!c.cursor) {
    int rc = mdb_cursor_open(idxEnv ? s->itx : s->dtx, dbi, &c.cursor);
    if (rc) {
      c.cursor = nullptr;
      *st = StoreStatus::Lmdb(rc);
      return nullptr;
    }
    c.owner = nullptr;
  }
  *st = StoreStatus::Ok();
  return &c;
}

}  // namespace isamcore
