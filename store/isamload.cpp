// Bulk loads: the entries of an index whose tree was empty when a bulk
// writer began to add (every index of a file a -clobber makes) wait past
// the writer's commits, in memory up to a bound and then in sorted runs
// on the disk, and go into the tree all at once at the end, merged in key
// order and appended, so that each page of the tree is written once and
// full. Put at each commit instead, a commit's new keys (new hosts, say)
// land all over a tree that grows with the file, and every commit copies
// most of its pages again.
//
// A load of a text index (hosts, pages) leaves room on its pages for the
// texts of later runs (RoomyAppends).
//
// A writer that keeps its opened state (an -update) loads the indexes of
// the files it adds to as well, into the trees it found: their entries
// go in once, in key order, each page of the tree copied once.
//
// While an index loads, its tree is left as the load found it: whatever
// else touches the index (a walk, a delete, a rewrite of an entry) puts
// the load's entries first and ends the load; a lookup of a key looks in
// the waiting entries, the runs and the tree. Its records are committed
// without their entries, which the file's dirty mark covers: a writer
// killed before its close leaves a file that a rebuild makes whole from
// the records (and an update's run is put back from its saved state).
#include "store/isamcore.h"
#include "store/sortentries.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace isamcore {

size_t gLoadRunBytes = 0;

namespace {

// The waiting entries of a load kept in memory before they go to a run:
// a run is a sort of them and one write, and each run costs a lookup that
// the filter of keys held lets through a search more.
constexpr size_t kLoadRunBytes = size_t(4) << 20;
// A lookup in a run reads one block of it: the first key of every block
// is kept in memory (a thirtieth of the run for keys of 120 bytes).
constexpr size_t kBlockBytes = size_t(4) << 10;
// A load put at a commit commits its appends every so many bytes, so that
// the pages of its transaction stay few whatever the index's size.
constexpr size_t kLoadCommitBytes = size_t(32) << 20;
// The most of a key's duplicates gathered for one put at the load's end.
constexpr size_t kGroupBytes = size_t(1) << 20;

size_t runBytes() { return gLoadRunBytes ? gLoadRunBytes : kLoadRunBytes; }
// (The tests' small commits make small pieces too.)
size_t pieceBytes() { return gBulkGrown ? gBulkGrown : kLoadCommitBytes; }

// An unnamed file in the database's directory, for a run: nothing of it
// is left should the process end before it is closed.
int unnamedFile(const std::string& dir) {
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = dir + ".load-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, std::min(n, size_t(1) << 30));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// The waiting entries in memory, sorted, go to a run of their own.
StoreStatus spill(Store* s, Store::Deferred& d) {
  size_t n = d.count(), E = size_t(d.E);
  SortEntries(d.entries.data(), n, E);
  LoadRun run;
  run.fd = unnamedFile(dirOf(s->base));
  if (run.fd < 0) return StoreStatus::Lmdb(EIO);
  run.bytes = d.entries.size();
  run.count = n;
  if (!writeAll(run.fd, d.entries.data(), run.bytes)) return StoreStatus::Lmdb(EIO);
  const uint8_t* b = d.entries.data();
  size_t S = size_t(d.S);
  run.block = std::max<size_t>(1, kBlockBytes / E);
  run.fences.reserve((n + run.block - 1) / run.block * S);
  for (size_t i = 0; i < n; i += run.block) run.fences.insert(run.fences.end(), b + i * E, b + i * E + S);
  if (n) run.last.assign(b + (n - 1) * E, b + n * E);
  if (d.unique) run.keys.Reserve(n);
  if (d.unique || d.heldState == 1)
    for (size_t i = 0; i < n; ++i) {
      size_t h = heldHash(b + i * E, d.S, d.trimPad);
      if (d.unique) run.keys.Add(h);
      if (d.heldState == 1) d.held.Add(h);
    }
  d.runs.push_back(std::move(run));
  d.entries.clear();
  d.byKey.clear();
  d.tabled = 0;
  return StoreStatus::Ok();
}

// One source of the merge: a sorted array of entries, the waiting ones
// or a run's, read a piece at a time into a buffer of its own.
struct Source {
  const uint8_t* at = nullptr;
  const uint8_t* end = nullptr;
  const LoadRun* run = nullptr;  // null: the entries in memory
  size_t next = 0;     // a run's first entry not read yet
  std::vector<uint8_t> buffer;
};
// What a merge reads of a run at once: all the runs are read side by
// side, each through a buffer this large.
constexpr size_t kPieceBytes = size_t(64) << 10;

// Reads the next piece of a run into its source; false at its end, or
// with st set when the read failed.
bool refill(Source& src, size_t E, StoreStatus* st) {
  const LoadRun& r = *src.run;
  size_t m = std::min(r.count - src.next, std::max<size_t>(1, kPieceBytes / E));
  if (m == 0) return false;
  src.buffer.resize(m * E);
  if (!(*st = readRun(r, E, src.next, m, src.buffer.data())).ok()) return false;
  src.next += m;
  src.at = src.buffer.data();
  src.end = src.at + m * E;
  return true;
}

// The load's appends so far are committed, and its transaction begun
// again: a piece of the commit under way, so the work before a commit
// is not done again, and the other loads keep their entries.
StoreStatus commitPiece(Store* s) {
  bool inWork = s->inBeforeCommit, keep = s->keepLoads;
  s->inBeforeCommit = true;
  s->keepLoads = true;
  StoreStatus st = commitTxns(s, false);
  s->inBeforeCommit = inWork;
  s->keepLoads = keep;
  // The load has passed the leaves it read so far, and reads no page of
  // them again: an update's entries go in all over a tree that holds the
  // whole log, and would otherwise map every page of it.
  releaseMappedPages(s->idx);
  return st.ok() ? ensureTxn(s) : st;
}

}  // namespace

LoadRun::LoadRun(LoadRun&& o) noexcept
    : fd(o.fd),
      bytes(o.bytes),
      count(o.count),
      block(o.block),
      fences(std::move(o.fences)),
      last(std::move(o.last)),
      keys(std::move(o.keys)) {
  o.fd = -1;
  o.bytes = o.count = o.block = 0;
}

LoadRun& LoadRun::operator=(LoadRun&& o) noexcept {
  if (this != &o) {
    this->~LoadRun();
    new (this) LoadRun(std::move(o));
  }
  return *this;
}

LoadRun::~LoadRun() {
  if (fd >= 0) close(fd);
}

RoomyAppends::RoomyAppends(MDB_txn* t, size_t valueBytes) : value_(valueBytes) {
  MDB_stat st;
  if (mdb_env_stat(mdb_txn_env(t), &st) != 0) return;
  usable_ = st.ms_psize - kPageHead;
  limit_ = usable_ * kFill / 100;
  // A value this large still stays on the page (beyond about half a page
  // it would go to a page of its own).
  if (usable_ > 4 * kSlack) filler_.assign((usable_ / 2 & ~size_t(1)) - kSlack, 0);
}

int RoomyAppends::put(MDB_cursor* c, const uint8_t* e, size_t S, int pad) {
  MDB_val k{heldSize(e, int(S), pad), const_cast<uint8_t*>(e)};
  MDB_val v{value_, const_cast<uint8_t*>(e + S)};
  size_t node = nodeBytes(k.mv_size + v.mv_size);
  // Closed only where the widest value surely does not fit in what is
  // left; otherwise the page fills up as LMDB would fill it.
  bool close = filled_ > 0 && filled_ + node > limit_ && filled_ < usable_ && filler_.size() > k.mv_size + kNodeHead &&
               nodeBytes(filler_.size() - kNodeHead) > usable_ - filled_;
  if (!close) {
    filled_ += node;
    return mdb_cursor_put(c, &k, &v, MDB_APPEND);
  }
  MDB_val wide{filler_.size() - k.mv_size - kNodeHead, filler_.data()};
  int rc = mdb_cursor_put(c, &k, &wide, MDB_APPEND);
  if (rc == 0) rc = mdb_cursor_put(c, &k, &v, MDB_CURRENT);
  filled_ = node;
  return rc;
}

void decideLoad(Store* s, Store::Deferred& d) {
  d.loadState = -1;
  MDB_stat st;
  // A writer that keeps its opened state (an -update) loads into the tree
  // it found too: each of its commits would otherwise put its share of new
  // keys all over the tree, copying most of its pages again each time
  // (nothing the commits free is reused while the opened state is kept),
  // and a single commit holds all of them in memory at once (999 MB at
  // 10^7 lines with a new host on every line). Loaded, the entries wait in
  // sorted runs and go in once, in key order and in pieces, at the end.
  if (gBulk && s->txWrite && d.entries.empty() &&
      (gKeep || (mdb_stat(s->itx, d.dbi, &st) == 0 && st.ms_entries == 0))) {
    d.loadState = 1;
    d.kept = 0;
    d.inOrder = true;
  }
}

StoreStatus keepLoad(Store* s, Store::Deferred& d) {
  if (d.inOrder && d.runs.empty()) return finishLoad(s, d, false);
  if (d.entries.size() < runBytes()) return StoreStatus::Ok();
  return spill(s, d);
}

StoreStatus readRun(const LoadRun& r, size_t E, size_t from, size_t count, uint8_t* out) {
  size_t n = count * E;
  off_t at = off_t(from * E);
  while (n > 0) {
    ssize_t got = pread(r.fd, out, n, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return StoreStatus::Lmdb(EIO);
    out += got;
    at += got;
    n -= size_t(got);
  }
  return StoreStatus::Ok();
}

StoreStatus loadedEntry(const Store::Deferred& d, const uint8_t* key, const uint8_t** found) {
  size_t E = size_t(d.E), S = size_t(d.S);
  *found = nullptr;
  thread_local std::vector<uint8_t> block;
  size_t hash = d.unique ? heldHash(key, d.S, d.trimPad) : 0;
  for (const LoadRun& r : d.runs) {
    if (d.unique && !r.keys.MayHold(hash)) continue;
    // The last block whose first key is not above the key.
    size_t blocks = r.fences.size() / S, lo = 0, hi = blocks;
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (memcmp(r.fences.data() + mid * S, key, S) <= 0) lo = mid + 1;
      else hi = mid;
    }
    if (lo == 0) continue;  // below the run's first key
    size_t first = (lo - 1) * r.block, m = std::min(r.block, r.count - first);
    block.resize(m * E);
    if (StoreStatus st = readRun(r, E, first, m, block.data()); !st.ok()) return st;
    size_t a = 0, b = m;
    while (a < b) {
      size_t mid = (a + b) / 2;
      if (memcmp(block.data() + mid * E, key, S) < 0) a = mid + 1;
      else b = mid;
    }
    if (a < m && memcmp(block.data() + a * E, key, S) == 0) {
      *found = block.data() + a * E;
      return StoreStatus::Ok();
    }
  }
  return StoreStatus::Ok();
}

void dropUncommitted(Store::Deferred& d) {
  if (d.loadState != 1) {
    d.clear();
    return;
  }
  d.entries.resize(std::min(d.entries.size(), d.kept * size_t(d.E)));
  d.byKey.clear();
  d.tabled = 0;
}

void dropLoad(Store::Deferred& d) {
  d.clear();
  d.runs.clear();
  d.kept = 0;
}

StoreStatus finishLoad(Store* s, Store::Deferred& d, bool atCommit) {
  size_t n = d.count(), E = size_t(d.E), S = size_t(d.S);
  SortEntries(d.entries.data(), n, E);
  if (d.heldState == 1)
    for (size_t i = 0; i < n; ++i) d.held.Add(heldHash(d.entries.data() + i * E, int(S), d.trimPad));
  std::vector<Source> from;
  if (n) {
    Source mem;
    mem.at = d.entries.data();
    mem.end = mem.at + n * E;
    from.push_back(std::move(mem));
  }
  StoreStatus rc;
  for (const LoadRun& r : d.runs) {
    Source src;
    src.run = &r;
    if (refill(src, E, &rc)) from.push_back(std::move(src));
    if (!rc.ok()) break;
  }
  // Meanwhile the pieces of the commit pass over this index.
  d.loadState = 2;
  MDB_cursor* c = nullptr;
  if (rc.ok()) rc = StoreStatus::Lmdb(mdb_cursor_open(s->itx, d.dbi, &c));
  // A made file's tree is empty while the index loads, so every put is an
  // append; an update's holds entries, which its entries go in among, the
  // ordinary way, through one cursor.
  MDB_stat st;
  bool stated = rc.ok() && mdb_stat(s->itx, d.dbi, &st) == 0;
  bool append = stated && st.ms_entries == 0;
  bool committed = false;
  size_t sinceCommit = 0;
  // What a put costs the pieces' pages beside its bytes: an append fills
  // the page it is on, but a put into a tree that holds entries lands on a
  // page of its own, or, once the entries outnumber the tree's leaves, on
  // the leaves' share of one.
  size_t pagePerEntry = 0;
  if (!append) {
    size_t total = n;
    for (const LoadRun& r : d.runs) total += r.count;
    size_t leaves = stated ? st.ms_leaf_pages + st.ms_overflow_pages : total;
    size_t page = stated ? st.ms_psize : 4096;
    pagePerEntry = total <= leaves ? page : page * leaves / total;
  }
  std::unique_ptr<RoomyAppends> roomy;
  if (append && d.unique && d.trimPad >= 0) roomy = std::make_unique<RoomyAppends>(s->itx, E - S);
  std::vector<uint8_t> group;
  bool sameKey = false;  // the group goes on the key of the one before
  // A min-heap of the sources by their next entry.
  auto later = [E](const Source& a, const Source& b) { return memcmp(a.at, b.at, E) > 0; };
  std::make_heap(from.begin(), from.end(), later);
  auto putGroup = [&]() {
    size_t m = group.size() / E;
    unsigned flags = d.unique ? MDB_NOOVERWRITE : MDB_NODUPDATA;
    if (append) flags = sameKey ? MDB_APPENDDUP : m > 1 ? MDB_APPEND | MDB_APPENDDUP : MDB_APPEND;
    int r = roomy ? roomy->put(c, group.data(), S, d.trimPad) : putRun(c, group.data(), m, S, E, flags, d.unique, d.trimPad);
    sinceCommit += group.size() + m * (kNodeBytes + pagePerEntry);
    return StoreStatus::Lmdb(r);
  };
  while (rc.ok() && !from.empty()) {
    std::pop_heap(from.begin(), from.end(), later);
    Source& top = from.back();
    const uint8_t* e = top.at;
    if (!group.empty() && (d.unique || memcmp(group.data(), e, S) != 0 || group.size() >= kGroupBytes)) {
      bool nextSame = !d.unique && memcmp(group.data(), e, S) == 0;
      rc = putGroup();
      group.clear();
      sameKey = nextSame;
      if (!rc.ok()) break;
      if (atCommit && sinceCommit >= pieceBytes()) {
        mdb_cursor_close(c);
        c = nullptr;
        rc = commitPiece(s);
        committed = true;
        sinceCommit = 0;
        if (rc.ok()) rc = StoreStatus::Lmdb(mdb_cursor_open(s->itx, d.dbi, &c));
        if (!rc.ok()) break;
      }
    }
    group.insert(group.end(), e, e + E);
    top.at += E;
    if (top.at == top.end && !(top.run && refill(top, E, &rc))) from.pop_back();
    else std::push_heap(from.begin(), from.end(), later);
  }
  if (rc.ok() && !group.empty()) rc = putGroup();
  if (c) mdb_cursor_close(c);
  // Entries of committed records that did not go in are lost with the
  // load: the file is left for a rebuild.
  if (!rc.ok() && (committed || d.kept > 0 || !d.runs.empty())) s->indexesBehind = true;
  d.loadState = -1;
  dropLoad(d);
  return rc;
}

}  // namespace isamcore
