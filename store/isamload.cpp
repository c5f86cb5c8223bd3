// Bulk loads: the entries of an index whose tree was empty when a bulk
// writer began to add (every index of a file a -clobber makes) wait past
// the writer's commits, in memory up to a bound and then in sorted runs
// on the disk, and go into the tree all at once at the end, merged in key
// order and appended, so that each page of the tree is written once and
// full. Put at each commit instead, a commit's new keys (new hosts, say)
// land all over a tree that grows with the file, and every commit copies
// most of its pages again.
//
// While an index loads, its tree stays empty: whatever else touches the
// index (a walk, a delete, a rewrite of an entry) puts the load's entries
// first and ends the load. Its records are committed without their
// entries, which the file's dirty mark covers: a writer killed before its
// close leaves a file that a rebuild makes whole from the records.
#include "store/isamcore.h"
#include "store/sortentries.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace isamcore {

size_t gLoadRunBytes = 0;

namespace {

// The waiting entries of a load kept in memory before they go to a run:
// a run is a sort of them and one write, and each run costs a lookup that
// the filter of keys held lets through a search more.
constexpr size_t kLoadRunBytes = size_t(4) << 20;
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
int spill(Store* s, Store::Deferred& d) {
  size_t n = d.count(), E = size_t(d.E);
  SortEntries(d.entries.data(), n, E);
  LoadRun run;
  run.fd = unnamedFile(dirOf(s->base));
  if (run.fd < 0) return EIO;
  run.bytes = d.entries.size();
  run.count = n;
  if (!writeAll(run.fd, d.entries.data(), run.bytes)) return EIO;
  void* m = mmap(nullptr, run.bytes, PROT_READ, MAP_SHARED, run.fd, 0);
  if (m == MAP_FAILED) return EIO;
  run.map = static_cast<const uint8_t*>(m);
  if (d.heldState == 1)
    for (size_t i = 0; i < n; ++i) d.held.Add(keyHash(run.map + i * E, d.S));
  d.runs.push_back(std::move(run));
  d.entries.clear();
  d.byKey.clear();
  d.tabled = 0;
  return 0;
}

// One source of the merge: a sorted array of entries, and for a run the
// start of the part of its map still to be let go.
struct Source {
  const uint8_t* at;
  const uint8_t* end;
  const uint8_t* held;
};
// What a merge reads of a run before it lets that part of the map go:
// the pages read would otherwise stay in the process's resident size.
constexpr size_t kReleaseBytes = size_t(4) << 20;

// The load's appends so far are committed, and its transaction begun
// again: a piece of the commit under way, so the work before a commit
// is not done again, and the other loads keep their entries.
int commitPiece(Store* s) {
  bool inWork = s->inBeforeCommit, keep = s->keepLoads;
  s->inBeforeCommit = true;
  s->keepLoads = true;
  int rc = commitTxns(s, false);
  s->inBeforeCommit = inWork;
  s->keepLoads = keep;
  return rc ? rc : ensureTxn(s);
}

}  // namespace

LoadRun::LoadRun(LoadRun&& o) noexcept : fd(o.fd), map(o.map), bytes(o.bytes), count(o.count) {
  o.fd = -1;
  o.map = nullptr;
  o.bytes = o.count = 0;
}

LoadRun& LoadRun::operator=(LoadRun&& o) noexcept {
  if (this != &o) {
    this->~LoadRun();
    new (this) LoadRun(std::move(o));
  }
  return *this;
}

LoadRun::~LoadRun() {
  if (map) munmap(const_cast<uint8_t*>(map), bytes);
  if (fd >= 0) close(fd);
}

void decideLoad(Store* s, Store::Deferred& d) {
  d.loadState = -1;
  MDB_stat st;
  if (gBulk && s->txWrite && d.entries.empty() && mdb_stat(s->itx, d.dbi, &st) == 0 && st.ms_entries == 0) {
    d.loadState = 1;
    d.kept = 0;
    d.inOrder = true;
  }
}

int keepLoad(Store* s, Store::Deferred& d) {
  if (d.inOrder && d.runs.empty()) return finishLoad(s, d, false);
  if (d.entries.size() < runBytes()) return 0;
  return spill(s, d);
}

const uint8_t* loadedEntry(const Store::Deferred& d, const uint8_t* key) {
  size_t E = size_t(d.E), S = size_t(d.S);
  for (const LoadRun& r : d.runs) {
    size_t lo = 0, hi = r.count;
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (memcmp(r.map + mid * E, key, S) < 0) lo = mid + 1;
      else hi = mid;
    }
    if (lo < r.count && memcmp(r.map + lo * E, key, S) == 0) return r.map + lo * E;
  }
  return nullptr;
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

int finishLoad(Store* s, Store::Deferred& d, bool atCommit) {
  size_t n = d.count(), E = size_t(d.E), S = size_t(d.S);
  SortEntries(d.entries.data(), n, E);
  if (d.heldState == 1)
    for (size_t i = 0; i < n; ++i) d.held.Add(keyHash(d.entries.data() + i * E, int(S)));
  std::vector<Source> from;
  if (n) from.push_back(Source{d.entries.data(), d.entries.data() + n * E, nullptr});
  for (const LoadRun& r : d.runs) {
    madvise(const_cast<uint8_t*>(r.map), r.bytes, MADV_SEQUENTIAL);
    from.push_back(Source{r.map, r.map + r.bytes, r.map});
  }
  // Meanwhile the pieces of the commit pass over this index.
  d.loadState = 2;
  MDB_cursor* c = nullptr;
  int rc = mdb_cursor_open(s->itx, d.dbi, &c);
  // The tree is empty while the index loads, so every put is an append;
  // should it not be, the entries go in the ordinary way.
  MDB_stat st;
  bool append = rc == 0 && mdb_stat(s->itx, d.dbi, &st) == 0 && st.ms_entries == 0;
  bool committed = false;
  size_t sinceCommit = 0;
  std::vector<uint8_t> group;
  bool sameKey = false;  // the group goes on the key of the one before
  // A min-heap of the sources by their next entry.
  auto later = [E](const Source& a, const Source& b) { return memcmp(a.at, b.at, E) > 0; };
  std::make_heap(from.begin(), from.end(), later);
  auto putGroup = [&]() {
    size_t m = group.size() / E;
    unsigned flags = d.unique ? MDB_NOOVERWRITE : MDB_NODUPDATA;
    if (append) flags = sameKey ? MDB_APPENDDUP : m > 1 ? MDB_APPEND | MDB_APPENDDUP : MDB_APPEND;
    int r = putRun(c, group.data(), m, S, E, flags, d.unique, d.trimPad);
    sinceCommit += group.size() + m * kNodeBytes;
    return r;
  };
  while (rc == 0 && !from.empty()) {
    std::pop_heap(from.begin(), from.end(), later);
    Source& top = from.back();
    const uint8_t* e = top.at;
    if (!group.empty() && (d.unique || memcmp(group.data(), e, S) != 0 || group.size() >= kGroupBytes)) {
      bool nextSame = !d.unique && memcmp(group.data(), e, S) == 0;
      rc = putGroup();
      group.clear();
      sameKey = nextSame;
      if (rc) break;
      if (atCommit && sinceCommit >= pieceBytes()) {
        mdb_cursor_close(c);
        c = nullptr;
        rc = commitPiece(s);
        committed = true;
        sinceCommit = 0;
        if (!rc) rc = mdb_cursor_open(s->itx, d.dbi, &c);
        if (rc) break;
      }
    }
    group.insert(group.end(), e, e + E);
    top.at += E;
    if (top.held && size_t(top.at - top.held) >= kReleaseBytes + E) {
      madvise(const_cast<uint8_t*>(top.held), kReleaseBytes, MADV_DONTNEED);
      top.held += kReleaseBytes;
    }
    if (top.at == top.end) from.pop_back();
    else std::push_heap(from.begin(), from.end(), later);
  }
  if (rc == 0 && !group.empty()) rc = putGroup();
  if (c) mdb_cursor_close(c);
  // Entries of committed records that did not go in are lost with the
  // load: the file is left for a rebuild.
  if (rc && (committed || d.kept > 0 || !d.runs.empty())) s->indexesBehind = true;
  d.loadState = -1;
  dropLoad(d);
  return rc;
}

}  // namespace isamcore
