// The indexed file store on LMDB.
//
// Layout of one database file "<base>":
//   "<base>.dat"  an LMDB environment (MDB_NOSUBDIR) holding the records:
//                   "rec"   position (native uint32, MDB_INTEGERKEY) -> record bytes
//                   "free"  positions of deleted slots, reused lowest first
//                   "meta"  "dirty" (a writer has changed it and not closed it yet),
//                           "seq", "doda" (the schema)
//   "<base>.idx"  an LMDB environment holding every index of the file:
//                   "i1".."iN"  one sub-database per index
//                   "meta"      "seq", "sig:iN" (the definition each index was built with),
//                               "top:iN" (a unique index's highest key as held, read
//                               as a little-endian number, as a commit noted it,
//                               with that commit's "seq")
//   "<base>.dat-lock", "<base>.idx-lock"  LMDB's reader tables.
//
// An index entry is the key form (K bytes, the segments one after another)
// followed by the record position as 4 big-endian bytes. An index whose key
// is a single 4-byte segment of bytes (the ids of the traffic files, kept as
// their little-endian bytes) holds its entries with those 4 bytes in reverse
// (see Index::reversed). A unique index whose key ends in a long text padded
// with blanks or NULs (the text indexes of the id tables) holds its keys
// without that trailing padding, under a comparison that reads the missing
// bytes as padding (see Index::trimPad), so that the tree's order is still
// the bytewise order of the padded keys. Every other index holds the
// entries as they are. LMDB keys stop at
// 511 bytes, so the entry is split: its first S bytes (S = K when K fits)
// are the LMDB key, the rest is the value. Indexes whose whole key fits and
// that take no duplicates are plain sub-databases (value = position);
// the others are MDB_DUPSORT | MDB_DUPFIXED, whose values sort bytewise
// under each key. Since every key form of an index has the same length (a
// trimmed key compares as its padded form), (LMDB key, value) order is
// exactly the bytewise order of the entries, and equal keys come in
// position order. Everything above the tree (the waiting entries, their
// sorts, the walks) works on whole key forms: only the key handed to LMDB
// or read from it is trimmed, or padded again.
//
// A writer holds an exclusive flock on its own descriptor of "<base>.dat"
// for as long as the file is open. Its first change marks the file dirty, in
// the same transaction, and its close marks it clean again in a commit of
// its own, after both environments hold all of its work (so a kill in the
// middle of a close still reads as dirty); an opening that changes nothing
// writes nothing. A dirty file whose lock is free was
// left by a writer that died: open reports ISAM_NOT_CLOSED and RBLIFIL
// rebuilds the indexes from the committed records.
//
// Writers keep one write transaction open on each environment across many
// operations and commit both (records first) every so many operations or
// milliseconds and at close; the process's own reads go through that
// transaction and so see its uncommitted writes. Both environments carry the
// same commit sequence number, so a reader in another process takes a pair of
// snapshots whose numbers agree and thereby sees one committed state; it
// keeps that state for as long as it has the file open (or until a writer in
// its own process closes the file).
#include "store/isam.h"
#include "store/sortentries.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <lmdb.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "util/sidebyside.h"

namespace {

constexpr unsigned kLmdbMaxKey = 511;           // LMDB's compiled-in key limit
constexpr size_t kInitialMapSize = size_t(1) << 30;  // a writer's; sparse, grown when half used
// The map of a file opened for writing until its first change: LMDB makes
// it as large as the pages in use (see Store::fitted).
constexpr size_t kFittedMapSize = 1;
constexpr int kAssignedBase = 1024;             // numbers handed out at open start here
constexpr int kMaxFileNo = 32767;
constexpr unsigned kCommitOps = 20000;          // commit a writer at least this often ...
constexpr long kCommitMillis = 500;             // ... or after this long
// With bulk writes (ISAMBulkWrites) a writer commits without flushing,
// and only when its transaction has grown by kBulkGrown bytes (while it
// keeps its opened state, else kBulkGrownAfresh) or could outgrow its map: each commit copies every page its transaction touched,
// and a writer that keeps its opened state (ISAMKeepOpenedState) frees
// none of the pages it leaves, so that new keys scattered over a tree (a
// new host on every line) made each commit copy most of the tree again and
// the file grow by that copy (an -update over a tenth more took a host
// index from 84 to 347 MB in 15 commits). The bytes a transaction grew by
// bound the entries waiting for its commit in memory too.
constexpr unsigned kBulkCommitOps = ~0u;
constexpr long kBulkCommitMillis = 1L << 40;
constexpr size_t kBulkGrown = size_t(256) << 20;
// A writer that does not keep its opened state reuses the pages its
// commits free, and commits more often: the pages its transaction dirtied
// stay in memory until it commits (at 10^6 lines with a new host on every
// line, 32 MB gave a peak of 298 MB resident and 256 MB one of 575 MB).
constexpr size_t kBulkGrownAfresh = size_t(32) << 20;
size_t gBulkGrown = 0;  // ISAMBulkCommitBytes; 0: the two above
// What a bulk transaction's pages can take of its maps at most: a copy of
// every page held when it began, and new pages for what it adds, each page
// at least half full (an entry or a record costing its bytes and a node
// header), with room to spare.
constexpr size_t kNodeBytes = 16;
constexpr size_t kGrownPages = 3;
constexpr size_t kSlack = size_t(64) << 20;
bool gBulk = false;
bool gKeep = false;  // ISAMKeepOpenedState
bool gLeave = false;  // ISAMLeaveToExit

unsigned commitOps() { return gBulk ? kBulkCommitOps : kCommitOps; }
long commitMillis() { return gBulk ? kBulkCommitMillis : kCommitMillis; }
constexpr size_t kPageEstimate = 4096 * 4;      // pages an update may dirty per tree
constexpr size_t kFewDeferred = 8;              // pending entries put without a cursor of their own
constexpr int kTrimmedTextLength = 16;          // a key ending in a text this long is held trimmed

typedef std::string Bytes;

struct FieldLoc {
  uint16_t type = 0;
  uint16_t length = 0;
  int offset = -1;   // in the fixed part, or -1: a NUL-ended field after it
  int varIndex = 0;  // which NUL-ended field after the fixed part
};

struct CursorSlot {
  MDB_cursor* cursor = nullptr;
  const void* owner = nullptr;  // walk that positioned it, valid while gen matches
  uint64_t gen = 0;
};

struct Store {
  std::string base;
  dev_t dev = 0;
  ino_t ino = 0;
  int refs = 0;
  int writers = 0;
  int lockFd = -1;
  MDB_env* dat = nullptr;
  MDB_env* idx = nullptr;
  MDB_dbi rec = 0, freel = 0, dmeta = 0, imeta = 0;
  std::vector<std::pair<std::string, MDB_dbi>> dbis;
  MDB_txn* dtx = nullptr;
  MDB_txn* itx = nullptr;
  bool txWrite = false;
  uint64_t seq = 0;
  uint64_t gen = 1;  // changes with every write and every new transaction
  uint64_t writes = 0;  // changes with every write
  unsigned ops = 0;
  size_t dirtyBytes = 0;
  size_t budget = 0;
  size_t startUsed = 0;  // bytes of the pages of both environments when the transaction began
  size_t grown = 0;      // bytes the transaction added: records and entries, with their node headers
  struct timespec started {};
  std::vector<uint8_t> dodaRaw;
  std::vector<CursorSlot> dcur, icur;
  // The cursor of a position walk (ISAMScanNext) and the position it stands
  // on: apart from the others, so that lookups between its steps keep it.
  CursorSlot scan;
  uint32_t scanPos = 0;
  bool growMap = false;  // a transaction ran out of map: double it before the next
  // The maps were made as large as the files when they were opened, not
  // as a writer needs them: a file that the process only reads is mapped
  // with a few page tables instead of a gigabyte's, and a writer's maps
  // grow before its first change (fitForWriting). Write transactions begun
  // meanwhile may read but not write.
  bool fitted = false;
  // Entries of added records, not yet put: those of duplicate-key indexes,
  // and of unique indexes whose whole key is the LMDB key. They go in
  // together, in key order, before the transaction commits and before
  // anything else reads or changes their index (see deferInsert).
  struct Deferred {
    MDB_dbi dbi = 0;
    int S = 0;             // bytes of an entry in the LMDB key
    int E = 0;             // bytes of an entry (key form and position)
    bool unique = false;   // no two entries may share their S key bytes
    int trimPad = -1;      // the index's Index::trimPad
    std::vector<uint8_t> entries;  // E bytes each, one after another
    // For a unique index: the pending entries by key, as entry number + 1
    // in an open-addressed table (0: empty slot) that is at most half full,
    // so that an add finds a clash with a pending entry without a put. The
    // first `tabled` entries are in it: the others go in when a key is next
    // looked for, so that a bulk run whose new keys all lie above the
    // highest one held never builds it.
    std::vector<uint32_t> byKey;
    size_t tabled = 0;
    // For a unique index of keys of up to eight bytes in a bulk run: the
    // highest key held (tree and waiting entries), read as a little-endian
    // number and as a big-endian one, so that a key above either, such as
    // an id a counter has just handed out, is known to be free without a
    // look. Either number may lie above what is held (a delete, an undone
    // transaction), never below it; found at the first add of a writer's
    // session (from what the last commit noted, or by a walk of the index)
    // and raised by every entry put.
    bool topKnown = false;
    uint64_t topLE = 0, topBE = 0;
    size_t count() const { return entries.size() / size_t(E); }
    void clear() {
      entries.clear();
      byKey.clear();
      tabled = 0;
    }
  };
  std::vector<Deferred> deferred;
  // The key (an entry's S bytes, as the tree holds them) that the last
  // exact lookup in a plain unique index with waiting entries found neither
  // waiting nor in the tree, while the write count is still absentWrites:
  // the add that follows such a lookup, as a new text's does, takes it for
  // free without looking again.
  MDB_dbi absentDbi = 0;
  uint64_t absentWrites = 0;
  bool absentKnown = false;
  Bytes absentKey;
  // The entries of an index held in reverse (Index::reversed) in their
  // bytewise order, as key forms, for the walks whose steps cross from one
  // key to another. Made when such a walk first needs it, and made again
  // once the index may have changed: after any write of the store, and in
  // the transaction of another commit.
  struct KeyOrder {
    MDB_dbi dbi = 0;
    bool made = false;
    uint64_t writes = 0;
    size_t txnId = 0;
    std::vector<uint8_t> entries;  // K + 4 bytes each
  };
  std::vector<KeyOrder> orders;
  // Where the writer's next record goes while its transaction lasts, so
  // that a run of adds looks neither at the free list nor for the last
  // record at each: the free list was found empty (and nothing was deleted
  // since), and nextPos (0: not known) is one past the last record. Only
  // this writer changes either within its transaction; both are forgotten
  // when a transaction begins or is dropped.
  bool freeEmpty = false;
  uint32_t nextPos = 0;
  bool marked = false;          // the writer's transaction carries the dirty mark
  bool markCommitted = false;   // ... and a commit already did
  bool scratch = false;  // made with ISAM_SCRATCH: nothing is flushed
  // Reads of the state a writer opened, held until the store closes while
  // the opened state is kept (ISAMKeepOpenedState).
  MDB_txn* keptDat = nullptr;
  MDB_txn* keptIdx = nullptr;
  // ISAMBeforeCommit's work, and whether it is under way.
  void (*beforeCommit)(void*) = nullptr;
  void* beforeCommitContext = nullptr;
  bool inBeforeCommit = false;
};

struct Index {
  int keyLength = 0;
  bool dup = false;
  bool nullKey = false;
  uint8_t empty = 0;
  std::vector<KeySegment> segs;
  int K = 0;  // key form bytes without the position
  int S = 0;  // bytes of the entry in the LMDB key
  bool plain = false;
  // The key is one segment of 4 bytes taken as they are: ids kept as their
  // little-endian bytes. Its entries are held with those bytes in reverse,
  // so that the ids a run hands out one after another are neighbours in the
  // tree and a commit's new ones go in at its end, where in bytewise order
  // they would land on pages all over it. The bytes are reversed in the
  // entries themselves rather than by a comparison of LMDB's: the sort of
  // the waiting entries, their appends and the rebuild all compare entries
  // bytewise, and go on doing so. What the layer answers keeps bytewise
  // order: a lookup or a set of one whole key finds its entries side by side
  // in the tree in position order either way, and a walk that steps from one
  // key to the next goes through the index's KeyOrder.
  bool reversed = false;
  // A plain unique index whose key ends in a long segment of text, padded
  // with blanks (or NULs) to its full length: a host or a page in 120 or
  // 200 bytes, most of them padding. The tree holds each key without its
  // trailing padding (at least one byte of it), and compares keys as if the
  // missing bytes were padding: the order and every answer are those of the
  // padded keys, in a fraction of the pages. The byte trimmed (' ' or 0),
  // or -1 when the keys are held whole. With NULs, LMDB's own comparison
  // (bytewise, a shorter key first) already reads a key so.
  int trimPad = -1;
  MDB_dbi dbi = 0;
  std::string name;
  std::string sig;
  Bytes setPrefix;
};

struct OpenFile {
  IFIL* ifil = nullptr;
  std::string base;
  int no = -1;
  bool assigned = false;
  bool writable = false;
  bool var = false;
  uint16_t recLen = 0;
  std::vector<Index> idx;
  std::vector<FieldLoc> doda;
  Store* st = nullptr;
  uint32_t curPos = 0;   // 0: no current record
  bool curLive = false;  // the current record still exists
  int curIdx = -1;       // index whose entry curEntry is, -1 none
  Bytes curEntry;
  Bytes scratch;         // reused for entries, to spare allocations
  // A copy of the current record as last read or written (writers only),
  // valid while the store's write count is still curRecWrites.
  Bytes curRec;
  uint64_t curRecWrites = 0;
  bool curRecValid = false;
  std::vector<Bytes> oldKeys, newKeys;
};

struct Slot {
  OpenFile* file = nullptr;
  int which = -1;  // -1 the data file, else the index ordinal
};

struct Layer {
  bool init = false;
  bool forked = false;  // this is a child forked after INTISAM: the state is the parent's
  bool atforkDone = false;
  std::vector<Slot> slots;
  std::vector<std::unique_ptr<OpenFile>> files;
  std::vector<std::unique_ptr<Store>> stores;
  bool atexitDone = false;
};

Layer g;

// ---------------------------------------------------------------- helpers

bool ready() { return g.init && !g.forked; }

// A child forked while the parent had a writeback worker has none: it
// forgets the parent's (the parent's to join) and closes its own copies of
// the descriptors that waited.
void forgetWriteback();
void markForked() {
  g.forked = true;
  forgetWriteback();
}

void putBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
uint32_t getBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

long millisSince(const struct timespec& t) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return (now.tv_sec - t.tv_sec) * 1000 + (now.tv_nsec - t.tv_nsec) / 1000000;
}

// Raises the soft open-file limit towards the hard one; false when it
// cannot go higher.
bool raiseFileLimit() {
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return false;
  if (rl.rlim_max != RLIM_INFINITY && rl.rlim_cur >= rl.rlim_max) return false;
  rlim_t want = rl.rlim_cur < 512 ? 1024 : rl.rlim_cur * 2;
  if (rl.rlim_max != RLIM_INFINITY && want > rl.rlim_max) want = rl.rlim_max;
  rl.rlim_cur = want;
  return setrlimit(RLIMIT_NOFILE, &rl) == 0;
}

int openFd(const std::string& path, int flags, mode_t mode = 0666) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EMFILE || !raiseFileLimit()) return fd;
  }
  return -1;
}

int mapErr(int rc) {
  if (rc == 0) return ISAM_OK;
  if (rc == MDB_NOTFOUND) return ISAM_NO_RECORD;
  return ISAM_IO_ERROR;
}

// Opens one LMDB environment file (no subdirectory); raises the descriptor
// limit and retries when the process has run out of descriptors.
int openEnv(const std::string& path, bool readOnly, MDB_env** out, size_t mapSize = kInitialMapSize) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    MDB_env* env = nullptr;
    int rc = mdb_env_create(&env);
    if (rc) return rc;
    mdb_env_set_maxdbs(env, ISAM_MAX_INDEXES + 4);
    mdb_env_set_maxreaders(env, 254);
    mdb_env_set_mapsize(env, mapSize);
    // Data pages are flushed at every commit, the meta page lazily: a system
    // crash may undo the last commits but never leaves a broken file.
    unsigned flags = MDB_NOSUBDIR | MDB_NOMETASYNC | MDB_NOTLS | MDB_NORDAHEAD;
    if (readOnly) flags |= MDB_RDONLY;
    rc = mdb_env_open(env, path.c_str(), flags, 0666);
    if (rc == 0) {
      *out = env;
      return 0;
    }
    mdb_env_close(env);
    if (rc != EMFILE || !raiseFileLimit()) return rc;
  }
  return EMFILE;
}

bool fileExists(const std::string& p) {
  struct stat sb;
  return stat(p.c_str(), &sb) == 0;
}

void unlinkQuiet(const std::string& p) { unlink(p.c_str()); }

// ---------------------------------------------------------------- schema

std::vector<uint8_t> packDoda(const DODA* fields, int count) {
  std::vector<uint8_t> out;
  for (int i = 0; i < count; ++i) {
    const char* name = fields[i].name ? fields[i].name : "";
    size_t n = strlen(name);
    out.push_back(uint8_t(fields[i].type));
    out.push_back(uint8_t(fields[i].type >> 8));
    out.push_back(uint8_t(fields[i].length));
    out.push_back(uint8_t(fields[i].length >> 8));
    out.insert(out.end(), name, name + n);
    out.push_back(0);
  }
  return out;
}

// Field places: fixed-width fields one after another from offset 0; in a
// variable-length file, the string fields that begin at or after the end of
// the fixed part are the NUL-ended fields that follow it, in order.
std::vector<FieldLoc> locateDoda(const std::vector<uint8_t>& raw, bool var, int recLen) {
  std::vector<FieldLoc> out;
  size_t p = 0;
  int off = 0, varIndex = 0;
  while (p + 4 <= raw.size()) {
    FieldLoc f;
    f.type = uint16_t(raw[p] | (raw[p + 1] << 8));
    f.length = uint16_t(raw[p + 2] | (raw[p + 3] << 8));
    p += 4;
    while (p < raw.size() && raw[p]) ++p;
    ++p;
    if (f.type == DODA_INT32 && f.length == 0) f.length = 4;
    if (f.type == DODA_INT16 && f.length == 0) f.length = 2;
    if (var && off >= recLen && f.type == DODA_VSTRING) {
      f.offset = -1;
      f.varIndex = varIndex++;
    } else {
      f.offset = off;
      off += f.length;
    }
    out.push_back(f);
  }
  return out;
}

// ---------------------------------------------------------------- key forms

// The n-th NUL-ended field after the fixed part: [begin, end) in rec.
void varField(const uint8_t* rec, size_t len, size_t fixedLen, int n, size_t* b, size_t* e) {
  size_t p = std::min(fixedLen, len);
  for (int i = 0; i < n && p < len; ++i) {
    while (p < len && rec[p]) ++p;
    if (p < len) ++p;
  }
  size_t q = p;
  while (q < len && rec[q]) ++q;
  *b = p;
  *e = q;
}

void fillCut(uint8_t* out, int L, const uint8_t* src, size_t n, uint8_t pad) {
  size_t m = std::min(size_t(L), n);
  if (m) memcpy(out, src, m);
  if (size_t(L) > m) memset(out + m, pad, size_t(L) - m);
}

void reverseInto(uint8_t* out, int L, const uint8_t* src, size_t n) {
  // little-endian integer of n bytes into a big-endian field of L bytes
  memset(out, 0, size_t(L));
  for (size_t i = 0; i < n && i < size_t(L); ++i) out[L - 1 - i] = src[i];
}

bool isIntType(uint16_t t) { return t == DODA_INT32 || t == DODA_INT16; }

// Turns an entry of an index between its key form and the form the tree
// holds it in (the same step both ways).
void flipEntry(const Index& ix, uint8_t* entry) {
  if (ix.reversed) std::reverse(entry, entry + 4);
}

// The bytes of a key's first S that the tree holds: all of them, or for an
// index that trims its padding (pad >= 0) those before the trailing run of
// pad, but at least one, since LMDB takes no empty key.
size_t heldSize(const uint8_t* key, int S, int pad) {
  size_t n = size_t(S);
  if (pad < 0) return n;
  uint8_t p = uint8_t(pad);
  uint64_t padWord;
  memset(&padWord, p, sizeof padWord);
  for (uint64_t w; n > 8; n -= 8) {
    memcpy(&w, key + n - 8, sizeof w);
    if (w != padWord) break;
  }
  while (n > 1 && key[n - 1] == p) --n;
  return n;
}

// The LMDB key of an entry of index ix (its key form's first S bytes).
MDB_val heldKey(const Index& ix, const uint8_t* entry) {
  return MDB_val{heldSize(entry, ix.S, ix.trimPad), const_cast<uint8_t*>(entry)};
}

// Appends a key as the tree holds it to out, padded again to S bytes.
void appendHeldKey(Bytes* out, const MDB_val& k, int S, int pad) {
  out->append(static_cast<const char*>(k.mv_data), k.mv_size);
  if (pad >= 0 && k.mv_size < size_t(S)) out->append(size_t(S) - k.mv_size, char(pad));
}

// The order of the keys of an index that trims its trailing blanks: the
// bytewise order of the padded keys, the bytes a shorter key lacks read as
// blanks (so that "ab\t" comes before "ab", and "ab!" after it).
int compareBlankTrimmed(const MDB_val* a, const MDB_val* b) {
  size_t n = std::min(a->mv_size, b->mv_size);
  if (n >= 8) {
    // Most keys of a tree differ in their first eight bytes: compared as
    // big-endian numbers, without a call.
    uint64_t x, y;
    memcpy(&x, a->mv_data, 8);
    memcpy(&y, b->mv_data, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  int c = memcmp(a->mv_data, b->mv_data, n);
  if (c != 0 || a->mv_size == b->mv_size) return c;
  bool aLonger = a->mv_size > n;
  const uint8_t* rest = static_cast<const uint8_t*>(aLonger ? a->mv_data : b->mv_data);
  size_t end = aLonger ? a->mv_size : b->mv_size;
  for (size_t i = n; i < end; ++i)
    if (rest[i] != ' ') return (rest[i] > ' ') == aLonger ? 1 : -1;
  return 0;
}

// Builds the key form (ix.K bytes) of a record. Returns false when the key is
// a null key the index does not hold.
bool keyOfRecord(const OpenFile& f, const Index& ix, const uint8_t* rec, size_t len, uint8_t* out) {
  int p = 0;
  for (const KeySegment& s : ix.segs) {
    int L = s.length;
    uint8_t* o = out + p;
    int mode = s.mode & ~SEG_DESCENDING;
    size_t off = size_t(s.offset < 0 ? 0 : s.offset);
    size_t avail = off < len ? len - off : 0;
    switch (mode) {
      case SEG_UNSIGNED:
        reverseInto(o, L, rec + std::min(off, len), std::min(avail, size_t(L)));
        break;
      case SEG_UPPER:
        fillCut(o, L, rec + std::min(off, len), avail, ix.empty);
        for (int i = 0; i < L && size_t(i) < avail; ++i)
          if (o[i] >= 'a' && o[i] <= 'z') o[i] = uint8_t(o[i] - 32);
        break;
      case SEG_VARFIELD: {
        size_t b, e;
        varField(rec, len, f.recLen, s.offset > 0 ? s.offset - 1 : 0, &b, &e);
        fillCut(o, L, rec + b, e - b, ix.empty);
        break;
      }
      case SEG_SCHEMA:
      case SEG_SCHEMA_PAD: {
        size_t b = 0, e = 0;
        uint16_t type = 0;
        if (s.offset >= 0 && size_t(s.offset) < f.doda.size()) {
          const FieldLoc& fl = f.doda[size_t(s.offset)];
          type = fl.type;
          if (fl.offset >= 0) {
            b = std::min(size_t(fl.offset), len);
            e = std::min(size_t(fl.offset) + fl.length, len);
          } else {
            varField(rec, len, f.recLen, fl.varIndex, &b, &e);
          }
        }
        if (mode == SEG_SCHEMA && isIntType(type)) {
          reverseInto(o, L, rec + b, e - b);
        } else if (mode == SEG_SCHEMA_PAD) {
          const uint8_t* z = static_cast<const uint8_t*>(memchr(rec + b, 0, e - b));
          fillCut(o, L, rec + b, z ? size_t(z - (rec + b)) : e - b, ' ');
        } else {
          fillCut(o, L, rec + b, e - b, ix.empty);
        }
        break;
      }
      default:
        fillCut(o, L, rec + std::min(off, len), avail, ix.empty);
        break;
    }
    p += L;
  }
  if (p < ix.K) memset(out + p, ix.empty, size_t(ix.K - p));
  bool null = ix.nullKey;
  for (int i = 0; null && i < ix.K; ++i)
    if (out[i] != ix.empty) null = false;
  p = 0;
  for (const KeySegment& s : ix.segs) {
    if (s.mode & SEG_DESCENDING)
      for (int i = 0; i < s.length; ++i) out[p + i] = uint8_t(~out[p + i]);
    p += s.length;
  }
  return !null;
}

// ---------------------------------------------------------------- transactions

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
  for (Store::Deferred& d : s->deferred) d.clear();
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
int putSorted(Store* s, Store::Deferred& d) {
  sortDeferred(d);
  size_t n = d.count(), E = size_t(d.E), S = size_t(d.S);
  const uint8_t* b = d.entries.data();
  int rc = 0;
  if (n <= kFewDeferred) {
    // A few entries, flushed by a read of their index between adds: a cursor
    // of their own and a look at the last entry would cost more than they save.
    for (size_t i = 0; i < n && !rc; ++i) {
      MDB_val k{heldSize(b + i * E, int(S), d.trimPad), const_cast<uint8_t*>(b + i * E)};
      MDB_val v{E - S, const_cast<uint8_t*>(b + i * E + S)};
      rc = mdb_put(s->itx, d.dbi, &k, &v, d.unique ? MDB_NOOVERWRITE : MDB_NODUPDATA);
      if (rc == MDB_KEYEXIST && !d.unique) rc = 0;
    }
    return rc;
  }
  MDB_cursor* c;
  rc = mdb_cursor_open(s->itx, d.dbi, &c);
  if (rc) return rc;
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
    return rc;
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
  return rc;
}

// Puts the deferred entries of one index (dbi) or of all (dbi 0 and all
// set), in key order: entries of new records arrive in the order of their
// record ids, which for keys stored as little-endian bytes is scattered
// across the whole tree, so each put would land on a page of its own; in
// key order they walk the tree once. A put that fails drops the
// transaction, as any failed write does, so that records never commit
// without their entries.
int putDeferred(Store* s, MDB_dbi dbi, bool all) {
  for (Store::Deferred& d : s->deferred) {
    if ((!all && d.dbi != dbi) || d.entries.empty()) continue;
    int rc = putSorted(s, d);
    d.clear();
    if (rc) {
      if (rc == MDB_MAP_FULL || rc == MDB_TXN_FULL) s->growMap = true;
      endTxns(s);
      return rc;
    }
  }
  return 0;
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
size_t prepareMap(MDB_env* env, size_t free = 0) {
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

int commitTxns(Store* s, bool sync);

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

int ensureTxn(Store* s) {
  if (s->dtx) {
    if (!s->txWrite || s->ops == 0 || millisSince(s->started) < commitMillis()) return 0;
    int rc = commitTxns(s, false);
    if (rc) return rc;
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
    if (rc) return rc;
    rc = mdb_txn_begin(s->idx, nullptr, 0, &s->itx);
    if (rc) {
      mdb_txn_abort(s->dtx);
      s->dtx = nullptr;
      return rc;
    }
    s->txWrite = true;
    s->ops = 0;
    s->dirtyBytes = 0;
    s->freeEmpty = false;
    s->nextPos = 0;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &s->started);
    ++s->gen;
    return 0;
  }
  s->txWrite = false;
  // A pair of snapshots of the same commit: the writer commits both
  // environments back to back, so a mismatch lasts only a moment.
  for (int attempt = 0; attempt < 4000; ++attempt) {
    rc = beginRead(s->dat, &s->dtx);
    if (rc) return rc;
    rc = beginRead(s->idx, &s->itx);
    if (rc) {
      mdb_txn_abort(s->dtx);
      s->dtx = nullptr;
      return rc;
    }
    uint64_t a = 0, b = 0;
    int r1 = readSeq(s->dtx, s->dmeta, &a), r2 = readSeq(s->itx, s->imeta, &b);
    if (r1 || r2 || a == b) {
      ++s->gen;
      if (r1 || r2) {
        endTxns(s);
        return r1 ? r1 : r2;
      }
      return 0;
    }
    endTxns(s);
    usleep(500);
  }
  return MDB_BAD_TXN;
}

void runBeforeCommit(Store* s);
int putTops(Store* s);
int saveBeforeWriting(const std::string& base);

int commitTxns(Store* s, bool sync) {
  if (!s->dtx) return 0;
  if (!s->txWrite) {
    endTxns(s);
    return 0;
  }
  // A commit is the first thing of a writer's that reaches the file: one
  // whose file could not be saved before writes nothing.
  if (saveBeforeWriting(s->base) != 0) {
    endTxns(s);
    return EIO;
  }
  if (s->beforeCommit && !s->inBeforeCommit) {
    runBeforeCommit(s);
    if (!s->dtx) {
      // The work's own writes committed the transaction (what they could
      // not do, they answered to the caller that registered the work).
      if (sync && !s->scratch) {
        mdb_env_sync(s->dat, 1);
        mdb_env_sync(s->idx, 1);
      }
      return 0;
    }
  }
  ++s->seq;
  int rc = putDeferred(s, 0, true);
  if (rc) return rc;
  rc = putTops(s);
  if (!rc) rc = putSeq(s->dtx, s->dmeta, s->seq);
  if (!rc) rc = putSeq(s->itx, s->imeta, s->seq);
  dropCursors(s);
  if (rc) {
    endTxns(s);
    return rc;
  }
  rc = mdb_txn_commit(s->dtx);
  s->dtx = nullptr;
  if (rc) {
    mdb_txn_abort(s->itx);
    s->itx = nullptr;
    ++s->writes;
    s->marked = s->markCommitted;
    if (rc == MDB_MAP_FULL) s->growMap = true;
    return rc;
  }
  rc = mdb_txn_commit(s->itx);
  s->itx = nullptr;
  ++s->gen;
  s->markCommitted = s->marked;
  if (sync && !s->scratch) {
    mdb_env_sync(s->dat, 1);
    mdb_env_sync(s->idx, 1);
  }
  return rc;
}

int putFlag(MDB_txn* t, MDB_dbi meta, const char* name, bool set);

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

void forgetWriteback() {
  Writeback& w = writeback();
  new (&w.mutex) std::mutex;  // a parent's thread may have held it at the fork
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
  if (mdb_env_get_fd(env, &fd) != 0 || fstat(fd, &sb) != 0) return mdb_env_sync(env, 1);
  auto key = std::make_pair(sb.st_dev, sb.st_ino);
  if (gUnflushed.count(key)) return 0;
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return mdb_env_sync(env, 1);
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
int commitThenMarkClean(Store* s) {
  int rc = putFlag(s->dtx, s->dmeta, "dirty", true);
  if (rc) {
    endTxns(s);
    return rc;
  }
  bool later = gBulk && !s->scratch;
  rc = commitTxns(s, !later);
  if (rc) return rc;
  MDB_txn* t;
  rc = mdb_txn_begin(s->dat, nullptr, 0, &t);
  if (rc) return rc;
  rc = putFlag(t, s->dmeta, "dirty", false);
  if (rc) {
    mdb_txn_abort(t);
    return rc;
  }
  rc = mdb_txn_commit(t);
  if (rc || s->scratch) return rc;
  if (!later) {
    mdb_env_sync(s->dat, 1);
    return 0;
  }
  rc = flushLater(s->dat);
  if (!rc) rc = flushLater(s->idx);
  if (!rc) startWriteback(s);
  return rc;
}

// Ends a write operation: counts it and commits when the transaction has
// run long enough.
int afterWrite(Store* s, size_t bytes) {
  ++s->gen;
  ++s->writes;
  ++s->ops;
  s->dirtyBytes += bytes;
  if (gBulk) {
    // The estimate of each write's pages, or the bound of what the
    // transaction can have dirtied at all, whichever is lower.
    size_t bound = std::min(s->dirtyBytes, s->startUsed + kGrownPages * s->grown + kSlack);
    size_t grown = gBulkGrown ? gBulkGrown : gKeep ? kBulkGrown : kBulkGrownAfresh;
    if (bound >= s->budget || s->grown >= grown) return commitTxns(s, false);
    return 0;
  }
  if (s->ops >= commitOps() || s->dirtyBytes >= s->budget ||
      ((s->ops & 31) == 0 && millisSince(s->started) >= commitMillis()))
    return commitTxns(s, false);
  return 0;
}

// Before a writer's first change: the dirty mark goes into the same
// transaction, so no change is ever committed without it.
void startSaving(const std::string& base);

// Ends the transactions of a writer that has changed nothing in them (it
// is not marked dirty; the opening commits what it changes itself). A
// write transaction is ended by a commit, which writes nothing then and
// keeps the index handles opened in it: an abort would close them under
// the other opens of the file in this process, which share them, and
// under its next opening here.
int endUnchanged(Store* s) {
  dropCursors(s);
  int rc = 0;
  for (MDB_txn** t : {&s->dtx, &s->itx})
    if (*t) {
      int c = s->txWrite ? mdb_txn_commit(*t) : (mdb_txn_abort(*t), 0);
      if (!rc) rc = c;
      *t = nullptr;
    }
  s->absentKnown = false;
  s->freeEmpty = false;
  s->nextPos = 0;
  ++s->gen;
  return rc;
}

// Gives a store whose maps were fitted to its files the maps a writer
// works in: as large as they would have been opened for writing (LMDB
// keeps them at least as large as the files), then grown by prepareMap as
// the writes ask. Called before anything is written under the fitted maps:
// the transactions begun over them are ended, and begun again when there
// were any.
int fitForWriting(Store* s) {
  if (!s->fitted) return 0;
  bool began = s->dtx != nullptr;
  if (int rc = endUnchanged(s)) return rc;
  for (MDB_env* e : {s->dat, s->idx})
    if (int rc = mdb_env_set_mapsize(e, kInitialMapSize)) return rc;
  s->fitted = false;
  return began ? ensureTxn(s) : 0;
}

int markDirty(Store* s) {
  if (s->marked) return 0;
  if (int rc = fitForWriting(s)) return rc;
  startSaving(s->base);
  int rc = putFlag(s->dtx, s->dmeta, "dirty", true);
  if (rc == 0) s->marked = true;
  return rc;
}

CursorSlot* cursorFor(Store* s, bool idxEnv, MDB_dbi dbi, int* rc) {
  if (idxEnv && !s->deferred.empty() && s->txWrite && (*rc = putDeferred(s, dbi, false)) != 0) return nullptr;
  std::vector<CursorSlot>& v = idxEnv ? s->icur : s->dcur;
  if (v.size() <= dbi) v.resize(dbi + 1);
  CursorSlot& c = v[dbi];
  if (!c.cursor) {
    *rc = mdb_cursor_open(idxEnv ? s->itx : s->dtx, dbi, &c.cursor);
    if (*rc) {
      c.cursor = nullptr;
      return nullptr;
    }
    c.owner = nullptr;
  }
  *rc = 0;
  return &c;
}

// ---------------------------------------------------------------- index access

// Positions on the first entry >= target (K+4 bytes) and returns it; both
// are key forms. Of an index held in reverse this is the first entry at or
// past the target in bytewise order only when that entry has the target's
// key: callers look no further than the target's key there.
int idxSeekGE(Store* s, const Index& ix, const uint8_t* key, Bytes* out, CursorSlot** slot) {
  uint8_t held[ISAM_MAX_KEY_LENGTH + 4];
  const uint8_t* target = key;
  if (ix.reversed) {
    memcpy(held, key, size_t(ix.K) + 4);
    flipEntry(ix, held);
    target = held;
  }
  int rc;
  CursorSlot* cs = cursorFor(s, true, ix.dbi, &rc);
  if (!cs) return rc;
  cs->owner = nullptr;
  *slot = cs;
  MDB_cursor* c = cs->cursor;
  MDB_val k = heldKey(ix, target), v;
  size_t heldBytes = k.mv_size;
  rc = mdb_cursor_get(c, &k, &v, MDB_SET_RANGE);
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
  if (rc) return rc;
  out->clear();
  appendHeldKey(out, k, ix.S, ix.trimPad);
  out->append(static_cast<const char*>(v.mv_data), v.mv_size);
  flipEntry(ix, reinterpret_cast<uint8_t*>(out->data()));
  return 0;
}

// The entry after the cursor's in the tree, as a key form.
int idxNextRaw(const Index& ix, CursorSlot* cs, Bytes* out) {
  MDB_val k, v;
  int rc = mdb_cursor_get(cs->cursor, &k, &v, MDB_NEXT);
  if (rc) return rc;
  out->clear();
  appendHeldKey(out, k, ix.S, ix.trimPad);
  out->append(static_cast<const char*>(v.mv_data), v.mv_size);
  flipEntry(ix, reinterpret_cast<uint8_t*>(out->data()));
  return 0;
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
int putTops(Store* s) {
  for (const Store::Deferred& d : s->deferred) {
    if (!d.unique || !d.topKnown || d.S > 8) continue;
    std::string name = topName(s, d.dbi);
    if (name.empty()) continue;
    uint64_t value[2] = {s->seq, d.topLE};
    MDB_val k{name.size(), name.data()}, v{sizeof value, value};
    if (int rc = mdb_put(s->itx, s->imeta, &k, &v, 0)) return rc;
  }
  return 0;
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
int findTop(Store* s, Store::Deferred& d) {
  if (d.topKnown) return 0;
  d.topLE = d.topBE = 0;
  d.topKnown = true;
  MDB_cursor* c;
  int rc = mdb_cursor_open(s->itx, d.dbi, &c);
  if (rc) {
    d.topKnown = false;
    return rc;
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
    return rc;
  }
  for (size_t i = 0; i < d.count(); ++i) raiseTop(d, d.entries.data() + i * size_t(d.E));
  return 0;
}

int idxInsert(Store* s, const Index& ix, const uint8_t* entry) {
  if (int rc = putDeferred(s, ix.dbi, false)) return rc;
  if (ix.plain) raiseTop(deferredOf(s, ix), entry);
  MDB_val k = heldKey(ix, entry);
  MDB_val v{size_t(ix.K - ix.S + 4), const_cast<uint8_t*>(entry + ix.S)};
  int rc = mdb_put(s->itx, ix.dbi, &k, &v, ix.plain ? MDB_NOOVERWRITE : MDB_NODUPDATA);
  return rc == MDB_KEYEXIST && !ix.plain ? 0 : rc;
}

size_t keyHash(const uint8_t* key, int n) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(key), size_t(n)));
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

// Whether the key of an entry (as the tree holds it) is the one the last
// lookup found absent, with nothing written since.
bool knownAbsent(const Store* s, const Index& ix, const uint8_t* entry) {
  return s->absentKnown && s->absentWrites == s->writes && s->absentDbi == ix.dbi &&
         s->absentKey.size() == size_t(ix.S) && memcmp(s->absentKey.data(), entry, size_t(ix.S)) == 0;
}

// Is the key of a new entry of a plain unique index taken, by an entry
// that waits to be put or by one in the tree? Looks without flushing the
// waiting ones, so that a run of adds keeps them for the commit.
int uniqueTakenDeferred(Store* s, const Index& ix, const uint8_t* entry, bool* taken) {
  Store::Deferred& d = deferredOf(s, ix);
  *taken = false;
  if (knownAbsent(s, ix, entry)) return 0;
  if (gBulk && d.S <= 8) {
    if (int rc = findTop(s, d)) return rc;
    uint64_t le, be;
    keyNumbers(entry, d.S, &le, &be);
    if (le > d.topLE || be > d.topBE) return 0;
  }
  *taken = pendingHolds(d, entry);
  if (*taken) return 0;
  MDB_val k = heldKey(ix, entry), v;
  int rc = mdb_get(s->itx, ix.dbi, &k, &v);
  *taken = rc == 0;
  return rc == MDB_NOTFOUND ? 0 : rc;
}

// The waiting entries of an index in a writer's transaction, or null when
// none wait.
Store::Deferred* waitingIn(Store* s, const Index& ix) {
  if (!s->txWrite) return nullptr;
  for (Store::Deferred& d : s->deferred)
    if (d.dbi == ix.dbi) return d.entries.empty() ? nullptr : &d;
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
int findWaitingOrHeld(Store* s, const Index& ix, Store::Deferred& d, const uint8_t* key, Bytes* out) {
  uint8_t e[ISAM_MAX_KEY_LENGTH + 4];
  memcpy(e, key, size_t(ix.K));
  memset(e + ix.K, 0, 4);
  flipEntry(ix, e);
  if (d.topKnown && d.S <= 8) {
    // Above the highest key held, as an id just handed out is.
    uint64_t le, be;
    keyNumbers(e, d.S, &le, &be);
    if (le > d.topLE || be > d.topBE) return MDB_NOTFOUND;
  }
  if (const uint8_t* w = pendingEntry(d, e)) {
    out->assign(reinterpret_cast<const char*>(w), size_t(d.E));
  } else {
    MDB_val k = heldKey(ix, e), v;
    int rc = mdb_get(s->itx, ix.dbi, &k, &v);
    if (rc == MDB_NOTFOUND) {
      s->absentKnown = true;
      s->absentDbi = ix.dbi;
      s->absentWrites = s->writes;
      s->absentKey.assign(reinterpret_cast<const char*>(e), size_t(ix.S));
    }
    if (rc) return rc;
    if (v.mv_size != 4) return MDB_NOTFOUND;  // not an entry this layer wrote
    out->assign(reinterpret_cast<const char*>(e), size_t(ix.S));
    out->append(static_cast<const char*>(v.mv_data), 4);
  }
  flipEntry(ix, reinterpret_cast<uint8_t*>(out->data()));
  return 0;
}

// Keeps an added record's entry for putDeferred: any entry of a
// duplicate-key index, and one of a plain unique index whose key
// uniqueTakenDeferred found free.
void deferInsert(Store* s, const Index& ix, const uint8_t* entry) {
  Store::Deferred& d = deferredOf(s, ix);
  d.entries.insert(d.entries.end(), entry, entry + d.E);
  if (d.unique) raiseTop(d, entry);
}

int idxDelete(Store* s, const Index& ix, const uint8_t* entry) {
  if (int rc = putDeferred(s, ix.dbi, false)) return rc;
  MDB_val k = heldKey(ix, entry);
  MDB_val v{size_t(ix.K - ix.S + 4), const_cast<uint8_t*>(entry + ix.S)};
  int rc = mdb_del(s->itx, ix.dbi, &k, ix.plain ? nullptr : &v);
  return rc == MDB_NOTFOUND ? 0 : rc;
}

// Is the key (K bytes) held by a record other than pos in a unique index
// whose key is longer than LMDB's (never one held in reverse, whose entries
// would come here in the tree's form)?
int uniqueTaken(Store* s, const Index& ix, const uint8_t* key, uint32_t pos, bool* taken) {
  uint8_t t[ISAM_MAX_KEY_LENGTH + 4] = {};
  memcpy(t, key, size_t(ix.K));
  static thread_local Bytes e;
  CursorSlot* cs;
  int rc = idxSeekGE(s, ix, t, &e, &cs);
  *taken = false;
  if (rc == MDB_NOTFOUND) return 0;
  if (rc) return rc;
  if (memcmp(e.data(), key, size_t(ix.K)) == 0 &&
      getBE32(reinterpret_cast<const uint8_t*>(e.data()) + ix.K) != pos)
    *taken = true;
  return 0;
}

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

// ---------------------------------------------------------------- lookup

Slot* slotOf(int no) {
  if (!ready() || no < 0 || size_t(no) >= g.slots.size()) return nullptr;
  Slot* s = &g.slots[size_t(no)];
  return s->file ? s : nullptr;
}

OpenFile* dataFile(int no, int* status) {
  Slot* s = slotOf(no);
  if (!ready()) *status = ISAM_NOT_INITIALISED;
  else if (!s || s->which != -1) *status = ISAM_NOT_OPEN;
  else return s->file;
  return nullptr;
}

OpenFile* keyFile(int no, Index** ix, int* status) {
  Slot* s = slotOf(no);
  if (!ready()) *status = ISAM_NOT_INITIALISED;
  else if (!s || s->which < 0) *status = ISAM_NOT_OPEN;
  else {
    *ix = &s->file->idx[size_t(s->which)];
    return s->file;
  }
  return nullptr;
}

// ---------------------------------------------------------------- opening

std::string indexSig(const OpenFile& f, const Index& ix) {
  std::string s = "v1";
  auto add = [&](long v) { s += ':' + std::to_string(v); };
  add(ix.keyLength);
  add(ix.dup);
  add(ix.nullKey);
  add(ix.empty);
  add(f.recLen);
  add(f.var);
  for (const KeySegment& k : ix.segs) {
    add(k.offset);
    add(k.length);
    add(k.mode);
  }
  // How the entries are held: an index written before it was held in
  // reverse reads as built otherwise, and is made again.
  if (ix.reversed) s += ":reversed";
  // An index written before its keys were held without their padding is
  // made again too.
  if (ix.trimPad >= 0) s += ":trimmed";
  return s;
}

int validate(IFIL* ifil, OpenFile* f) {
  if (!ifil || !ifil->path || !*ifil->path) return ISAM_BAD_DEFINITION;
  if (ifil->indexCount < 0 || ifil->indexCount > ISAM_MAX_INDEXES) return ISAM_BAD_DEFINITION;
  if (ifil->indexCount > 0 && !ifil->indexes) return ISAM_BAD_DEFINITION;
  f->base = ifil->path;
  f->var = (ifil->dataMode & ISAM_VLENGTH) != 0;
  f->writable = !((ifil->dataMode & ISAM_READONLY) || (ifil->indexMode & ISAM_READONLY));
  f->recLen = ifil->recordLength;
  if (f->recLen == 0 && !f->var) return ISAM_BAD_DEFINITION;
  for (int i = 0; i < ifil->indexCount; ++i) {
    const IndexDef& d = ifil->indexes[i];
    Index ix;
    ix.keyLength = d.keyLength;
    ix.dup = d.duplicates != 0;
    ix.nullKey = d.nullKey != 0;
    ix.empty = uint8_t(d.emptyChar);
    ix.K = d.keyLength - (ix.dup ? 4 : 0);
    if (d.keyLength > ISAM_MAX_KEY_LENGTH || ix.K < 1 || d.segmentCount < 1 || !d.segments)
      return ISAM_BAD_DEFINITION;
    int sum = 0;
    for (int j = 0; j < d.segmentCount; ++j) {
      if (d.segments[j].length < 0) return ISAM_BAD_DEFINITION;
      sum += d.segments[j].length;
      ix.segs.push_back(d.segments[j]);
    }
    if (sum > ix.K) return ISAM_BAD_DEFINITION;
    ix.plain = !ix.dup && ix.K <= int(kLmdbMaxKey);
    ix.reversed = ix.K == 4 && ix.segs.size() == 1 && ix.segs[0].length == 4 && ix.segs[0].mode == SEG_BYTES;
    ix.S = std::min(ix.K, int(kLmdbMaxKey));
    // The padding a key ends in: its last segment's, or the index's empty
    // byte after the segments.
    const KeySegment& last = ix.segs.back();
    int lastMode = last.mode & ~SEG_DESCENDING;
    uint8_t pad = sum == ix.K && lastMode == SEG_SCHEMA_PAD ? uint8_t(' ') : ix.empty;
    if (ix.plain && !ix.reversed && last.length >= kTrimmedTextLength && !(last.mode & SEG_DESCENDING) &&
        lastMode != SEG_UNSIGNED && (pad == ' ' || pad == 0))
      ix.trimPad = pad;
    ix.name = "i" + std::to_string(i + 1);
    f->idx.push_back(std::move(ix));
  }
  for (Index& ix : f->idx) ix.sig = indexSig(*f, ix);
  return 0;
}

bool numbersFree(int d, int k) {
  if (d < 0 || d + k > kMaxFileNo) return false;
  if (g.slots.size() < size_t(d + k + 1)) g.slots.resize(size_t(d + k + 1));
  for (int i = d; i <= d + k; ++i)
    if (g.slots[size_t(i)].file) return false;
  return true;
}

int assignNumber(int k) {
  for (int d = kAssignedBase; d + k <= kMaxFileNo; ++d)
    if (numbersFree(d, k)) return d;
  return -1;
}

// The store this process has open on that data file (an inode stays
// taken while a store holds it, so the pair names one file).
Store* findStore(dev_t dev, ino_t ino) {
  for (auto& s : g.stores)
    if (s->dev == dev && s->ino == ino) return s.get();
  return nullptr;
}

Store* findStoreByPath(const std::string& base) {
  struct stat sb;
  if (stat((base + ".dat").c_str(), &sb) != 0) return nullptr;
  return findStore(sb.st_dev, sb.st_ino);
}

void releaseKept(Store* s) {
  if (s->keptIdx) mdb_txn_abort(s->keptIdx);
  if (s->keptDat) mdb_txn_abort(s->keptDat);
  s->keptIdx = s->keptDat = nullptr;
}

// LMDB hands a writer no page that a reader of any process may still see:
// a read of the opened state, held by the writer itself, keeps that state
// whole beneath everything it writes.
int keepOpenedState(Store* s) {
  if (!gKeep || s->keptDat) return 0;
  int rc = beginRead(s->dat, &s->keptDat);
  if (rc == 0) rc = beginRead(s->idx, &s->keptIdx);
  if (rc) releaseKept(s);
  return rc;
}

void closeStoreEnvs(Store* s) {
  endTxns(s);
  releaseKept(s);
  if (s->idx) mdb_env_close(s->idx);
  if (s->dat) mdb_env_close(s->dat);
  s->idx = s->dat = nullptr;
  if (s->lockFd >= 0) close(s->lockFd);  // closing drops the flock
  s->lockFd = -1;
}

void dropStore(Store* s) {
  closeStoreEnvs(s);
  for (auto it = g.stores.begin(); it != g.stores.end(); ++it)
    if (it->get() == s) {
      g.stores.erase(it);
      break;
    }
}

void releaseStore(Store* s) {
  if (--s->refs > 0) return;
  // A store that keeps the state it was first opened in stays open, with
  // no file of it open, until the opened states are let go: opened again,
  // it goes on from the same kept state rather than from its own work
  // since, whose pages would no longer be kept.
  if (gKeep && s->keptDat) {
    endTxns(s);
    return;
  }
  // Left to the process's exit (ISAMLeaveToExit): found again should the
  // file be opened again, dropped when it is rebuilt, deleted or put back.
  if (gLeave) {
    endTxns(s);
    releaseKept(s);
    return;
  }
  dropStore(s);
}

// The stores that no file of the process holds and that keep no opened
// state: closed, unless they are left to the exit.
void dropUnheldStores() {
  if (gLeave) return;
  for (size_t i = g.stores.size(); i-- > 0;) {
    Store* s = g.stores[i].get();
    if (s->refs == 0 && !(gKeep && s->keptDat)) dropStore(s);
  }
}

// A writer that takes up a store this process had opened before commits as
// the writes of now ask (bulk or not), not as those of the first opening.
void setSyncMode(Store* s) {
  int nosync = gBulk || s->scratch ? 1 : 0;
  mdb_env_set_flags(s->dat, MDB_NOSYNC, nosync);
  mdb_env_set_flags(s->idx, MDB_NOSYNC, nosync);
}

// The store of a file that no file of this process has open (one kept by
// releaseStore) is closed; one that a file holds is in the way.
bool storeInTheWay(const std::string& base) {
  Store* s = findStoreByPath(base);
  if (s && s->refs == 0) {
    dropStore(s);
    return false;
  }
  return s != nullptr;
}

// An environment file begins with LMDB's two meta pages, the newer of
// which names the committed state; the first gives the page size.
constexpr uint32_t kLmdbMagic = 0xBEEFC0DE;
constexpr size_t kMagicAt = 16, kPageSizeAt = 40;

// Is some process holding the writer's lock on this data file?
bool writerAlive(const std::string& dat) {
  int fd = openFd(dat, O_RDONLY);
  if (fd < 0) return false;
  bool alive = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return alive;
}

// An environment file checked against its own head before anything maps
// it: LMDB maps the file and trusts its meta pages, so a file cut shorter
// than the pages they name would end the process with a bus error at the
// first read past its end. Both meta pages must be LMDB's (magic, version,
// meta flag, one page size) and the file must hold every page up to the
// last one either names. An empty file is one being made while its maker
// holds the data file's lock; with nobody holding it, a reader finds it
// damaged (a writer makes it anew). 0 when the file may be mapped.
int checkEnvHead(const std::string& path, const std::string& dat, bool reader) {
  int fd = openFd(path, O_RDONLY | O_NOFOLLOW);
  // A writer makes a missing environment; for a reader it is damage.
  if (fd < 0) return errno != ENOENT ? ISAM_IO_ERROR : reader ? ISAM_NOT_CLOSED : 0;
  struct stat sb;
  if (fstat(fd, &sb) != 0) {
    close(fd);
    return ISAM_IO_ERROR;
  }
  if (!S_ISREG(sb.st_mode)) {
    close(fd);
    return ISAM_DAMAGED;
  }
  if (sb.st_size == 0) {
    close(fd);
    if (!reader) return 0;
    return writerAlive(dat) ? ISAM_FILE_LOCKED : ISAM_DAMAGED;
  }
  // Offsets in a meta page: the page's flags, then the meta's magic,
  // version, page size (the free list's pad), last page and transaction.
  constexpr size_t kFlagsAt = 10, kVersionAt = 20, kLastPageAt = 136, kMetaBytes = 144;
  constexpr uint16_t kMetaFlag = 0x08;
  unsigned char meta[2][kMetaBytes];
  bool ok = pread(fd, meta[0], kMetaBytes, 0) == ssize_t(kMetaBytes);
  uint32_t page = 0;
  if (ok) memcpy(&page, meta[0] + kPageSizeAt, 4);
  ok = ok && page >= 512 && page <= 65536 && (page & (page - 1)) == 0 && uint64_t(sb.st_size) >= 2 * uint64_t(page) &&
       pread(fd, meta[1], kMetaBytes, off_t(page)) == ssize_t(kMetaBytes);
  close(fd);
  uint64_t need = 0;
  for (int i = 0; ok && i < 2; ++i) {
    uint32_t magic, version, psize;
    uint16_t flags;
    uint64_t last;
    memcpy(&flags, meta[i] + kFlagsAt, 2);
    memcpy(&magic, meta[i] + kMagicAt, 4);
    memcpy(&version, meta[i] + kVersionAt, 4);
    memcpy(&psize, meta[i] + kPageSizeAt, 4);
    memcpy(&last, meta[i] + kLastPageAt, 8);
    ok = magic == kLmdbMagic && version == 1 && (flags & kMetaFlag) && psize == page && last < (uint64_t(1) << 40);
    if (ok) need = std::max(need, (last + 1) * page);
  }
  if (!ok || uint64_t(sb.st_size) < need) return ISAM_DAMAGED;
  return 0;
}

// Opens the two environments of a store and the record sub-databases. Only
// the holder of the writer's lock (write) begins write transactions here: a
// reader must never wait for a writer that keeps its transaction open.
// With fitted, the maps are made as large as the files (Store::fitted).
int openEnvs(Store* s, bool write, bool fitted = false) {
  std::string dat = s->base + ".dat", idx = s->base + ".idx";
  // A damaged data file is reported as such; a damaged index file is one a
  // writer's rebuild makes again from the data file.
  if (int rc = checkEnvHead(dat, dat, !write)) return rc;
  if (int rc = checkEnvHead(idx, dat, !write)) return write ? ISAM_NOT_CLOSED : rc;
  bool ro = !write && access(dat.c_str(), W_OK) != 0;
  size_t map = fitted ? kFittedMapSize : kInitialMapSize;
  int rc = openEnv(dat, ro, &s->dat, map);
  if (rc) return rc == MDB_INVALID ? ISAM_NOT_CLOSED : ISAM_IO_ERROR;
  rc = openEnv(idx, ro, &s->idx, map);
  if (rc) return rc == MDB_INVALID || rc == ENOENT ? ISAM_NOT_CLOSED : ISAM_IO_ERROR;
  s->fitted = fitted;
  // Under bulk writes, the commits between open and close are left to the
  // kernel; the close flushes both environments before and after its clean
  // mark (a scratch file's not even then).
  if (write) setSyncMode(s);
  // Before anything is written, even the opening's own sub-databases.
  if (write && keepOpenedState(s) != 0) return ISAM_IO_ERROR;
  MDB_txn *dt = nullptr, *it = nullptr;
  ro = !write;
  // A writer makes the sub-databases a file lacks, which the opening's
  // commit writes: the file is saved first, as before any other change,
  // and its maps grown (the transaction asks for room and begins again).
  auto openDbi = [&](MDB_txn* t, const char* name, unsigned flags, MDB_dbi* out) {
    int rc = mdb_dbi_open(t, name, flags, out);
    if (rc != MDB_NOTFOUND || ro) return rc;
    if (s->fitted) return MDB_MAP_FULL;
    if (saveBeforeWriting(s->base) != 0) return EIO;
    return mdb_dbi_open(t, name, flags | MDB_CREATE, out);
  };
  auto openDbis = [&] {
    int rc = ro ? beginRead(s->dat, &dt) : mdb_txn_begin(s->dat, nullptr, 0, &dt);
    if (!rc) rc = openDbi(dt, "rec", MDB_INTEGERKEY, &s->rec);
    if (!rc) rc = openDbi(dt, "free", MDB_INTEGERKEY, &s->freel);
    if (!rc) rc = openDbi(dt, "meta", 0, &s->dmeta);
    if (!rc) {
      MDB_val k{4, const_cast<char*>("doda")}, v;
      if (mdb_get(dt, s->dmeta, &k, &v) == 0)
        s->dodaRaw.assign(static_cast<uint8_t*>(v.mv_data), static_cast<uint8_t*>(v.mv_data) + v.mv_size);
      rc = readSeq(dt, s->dmeta, &s->seq);
    }
    if (!rc) rc = mdb_txn_commit(dt);
    else if (dt) mdb_txn_abort(dt);
    if (rc) return rc;
    rc = ro ? beginRead(s->idx, &it) : mdb_txn_begin(s->idx, nullptr, 0, &it);
    if (!rc) rc = openDbi(it, "meta", 0, &s->imeta);
    if (!rc) rc = mdb_txn_commit(it);
    else if (it) mdb_txn_abort(it);
    return rc;
  };
  rc = openDbis();
  if (rc == MDB_MAP_FULL && s->fitted && (rc = fitForWriting(s)) == 0) rc = openDbis();
  if (rc) return rc == MDB_NOTFOUND ? ISAM_NOT_CLOSED : ISAM_IO_ERROR;
  return 0;
}

int getFlag(MDB_txn* t, MDB_dbi meta, const char* name, bool* set) {
  MDB_val k{strlen(name), const_cast<char*>(name)}, v;
  int rc = mdb_get(t, meta, &k, &v);
  *set = rc == 0 && v.mv_size == 1 && *static_cast<char*>(v.mv_data) == 1;
  return rc == MDB_NOTFOUND ? 0 : rc;
}

int putFlag(MDB_txn* t, MDB_dbi meta, const char* name, bool set) {
  char c = set ? 1 : 0;
  MDB_val k{strlen(name), const_cast<char*>(name)}, v{1, &c};
  return mdb_put(t, meta, &k, &v, 0);
}

// The sub-database of an index, from the store's cache or the environment.
int indexDbi(Store* s, MDB_txn* t, Index& ix, bool create) {
  for (auto& p : s->dbis)
    if (p.first == ix.name) {
      ix.dbi = p.second;
      return 0;
    }
  unsigned flags = ix.plain ? 0 : (MDB_DUPSORT | MDB_DUPFIXED);
  int rc = mdb_dbi_open(t, ix.name.c_str(), flags | (create ? MDB_CREATE : 0), &ix.dbi);
  // Before anything reads the tree: its keys are in the order of this
  // comparison.
  if (rc == 0 && ix.trimPad == ' ') rc = mdb_set_compare(t, ix.dbi, compareBlankTrimmed);
  if (rc == 0) {
    unsigned got = 0;
    mdb_dbi_flags(t, ix.dbi, &got);
    if ((got & MDB_DUPSORT) != (flags & MDB_DUPSORT)) return MDB_INCOMPATIBLE;
    s->dbis.emplace_back(ix.name, ix.dbi);
  }
  return rc;
}

int getSig(MDB_txn* t, MDB_dbi meta, const std::string& name, std::string* sig) {
  std::string key = "sig:" + name;
  MDB_val k{key.size(), key.data()}, v;
  int rc = mdb_get(t, meta, &k, &v);
  if (rc == 0) sig->assign(static_cast<char*>(v.mv_data), v.mv_size);
  else sig->clear();
  return rc == MDB_NOTFOUND ? 0 : rc;
}

int putSig(MDB_txn* t, MDB_dbi meta, const std::string& name, const std::string& sig) {
  std::string key = "sig:" + name;
  MDB_val k{key.size(), key.data()}, v{sig.size(), const_cast<char*>(sig.data())};
  return mdb_put(t, meta, &k, &v, 0);
}

// Names of the index sub-databases present in an index environment.
int listIndexNames(MDB_txn* t, std::vector<std::string>* names) {
  MDB_dbi main;
  int rc = mdb_dbi_open(t, nullptr, 0, &main);
  if (rc) return rc;
  MDB_cursor* c;
  rc = mdb_cursor_open(t, main, &c);
  if (rc) return rc;
  MDB_val k, v;
  for (rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
    std::string n(static_cast<char*>(k.mv_data), k.mv_size);
    if (n.size() > 1 && n[0] == 'i' && n.find_first_not_of("0123456789", 1) == std::string::npos)
      names->push_back(n);
  }
  mdb_cursor_close(c);
  return rc == MDB_NOTFOUND ? 0 : rc;
}

// Writer side of opening: the indexes must have been built with the
// caller's definitions. An index missing or built otherwise on an empty
// file is simply (re)made; on a file with records it needs a rebuild.
// Index sub-databases beyond the caller's count are dropped, since this
// writer would not keep them in step. Under fitted maps, where nothing may
// be written, what would change anything answers MDB_MAP_FULL instead.
int prepareIndexesWriter(Store* s, OpenFile* f, bool* stale, bool* changed) {
  *stale = false;
  *changed = false;
  int rc = ensureTxn(s);
  if (rc) return rc;
  MDB_stat st;
  rc = mdb_stat(s->dtx, s->rec, &st);
  if (rc) return rc;
  bool empty = st.ms_entries == 0;
  for (Index& ix : f->idx) {
    std::string sig;
    rc = getSig(s->itx, s->imeta, ix.name, &sig);
    if (rc) return rc;
    if (sig == ix.sig) {
      rc = indexDbi(s, s->itx, ix, false);
      if (rc == MDB_NOTFOUND) {
        // Noted but not there: made, as a change of the opening's.
        if (s->fitted) return MDB_MAP_FULL;
        rc = indexDbi(s, s->itx, ix, true);
        if (rc == 0) *changed = true;
      }
      if (rc == 0) continue;
      if (rc != MDB_INCOMPATIBLE) return rc;
    }
    if (!empty) {
      *stale = true;
      return 0;
    }
    if (s->fitted) return MDB_MAP_FULL;
    // Remake the index sub-database with this definition.
    for (auto it = s->dbis.begin(); it != s->dbis.end(); ++it)
      if (it->first == ix.name) {
        s->dbis.erase(it);
        break;
      }
    MDB_dbi old;
    if (mdb_dbi_open(s->itx, ix.name.c_str(), 0, &old) == 0) {
      rc = mdb_drop(s->itx, old, 1);
      if (rc) return rc;
    }
    rc = indexDbi(s, s->itx, ix, true);
    if (!rc) rc = putSig(s->itx, s->imeta, ix.name, ix.sig);
    if (rc) return rc;
    *changed = true;
  }
  std::vector<std::string> names;
  rc = listIndexNames(s->itx, &names);
  if (rc) return rc;
  for (const std::string& n : names) {
    if (atoi(n.c_str() + 1) <= int(f->idx.size())) continue;
    if (s->fitted) return MDB_MAP_FULL;
    MDB_dbi old;
    if (mdb_dbi_open(s->itx, n.c_str(), 0, &old) == 0) mdb_drop(s->itx, old, 1);
    *changed = true;
    std::string key = "sig:" + n;
    MDB_val k{key.size(), key.data()};
    mdb_del(s->itx, s->imeta, &k, nullptr);
    for (auto it = s->dbis.begin(); it != s->dbis.end(); ++it)
      if (it->first == n) {
        s->dbis.erase(it);
        break;
      }
  }
  return 0;
}

int prepareIndexesReader(Store* s, OpenFile* f, bool* stale) {
  *stale = false;
  MDB_txn* t;
  int rc = beginRead(s->idx, &t);
  if (rc) return rc;
  for (Index& ix : f->idx) {
    std::string sig;
    rc = getSig(t, s->imeta, ix.name, &sig);
    if (rc) break;
    if (sig != ix.sig) {
      *stale = true;
      break;
    }
    rc = indexDbi(s, t, ix, false);
    if (rc) {
      if (rc == MDB_NOTFOUND || rc == MDB_INCOMPATIBLE) {
        *stale = true;
        rc = 0;
      }
      break;
    }
  }
  // Ending a read transaction by commit keeps the handles opened in it,
  // which the store's cache now holds.
  int c = mdb_txn_commit(t);
  return rc ? rc : c;
}

void registerFile(std::unique_ptr<OpenFile> f) {
  OpenFile* p = f.get();
  g.slots[size_t(p->no)] = Slot{p, -1};
  for (size_t i = 0; i < p->idx.size(); ++i) g.slots[size_t(p->no) + 1 + i] = Slot{p, int(i)};
  g.files.push_back(std::move(f));
}

int guardSavedState(const std::string& base);
int noteMade(const std::string& base);


int openFile(IFIL* ifil, bool create) {
  if (!ready()) return ISAM_NOT_INITIALISED;
  auto f = std::make_unique<OpenFile>();
  int rc = validate(ifil, f.get());
  if (rc) return rc;
  f->ifil = ifil;
  int k = int(f->idx.size());
  if (ifil->dataFileNo == -1) {
    f->no = assignNumber(k);
    f->assigned = true;
    if (f->no < 0) return ISAM_BAD_FILENO;
  } else {
    f->no = ifil->dataFileNo;
    if (f->no < 0 || f->no > ISAM_MAX_FIXED_FILENO) return ISAM_BAD_FILENO;
    if (!numbersFree(f->no, k)) return ISAM_FILENO_IN_USE;
  }
  std::string dat = f->base + ".dat", idx = f->base + ".idx";
  rc = guardSavedState(f->base);
  if (rc) return rc;

  if (create) {
    // Noted before it exists, so that undoing the run removes it.
    if (!fileExists(dat) && noteMade(f->base) != 0) return ISAM_IO_ERROR;
    int fd = openFd(dat, O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0) return errno == EEXIST ? ISAM_FILE_EXISTS : ISAM_IO_ERROR;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return ISAM_FILE_LOCKED;
    }
    // Whatever lies beside a data file we have just made is a leftover.
    unlinkQuiet(dat + "-lock");
    unlinkQuiet(idx);
    unlinkQuiet(idx + "-lock");
    struct stat sb;
    fstat(fd, &sb);
    auto st = std::make_unique<Store>();
    st->base = f->base;
    st->dev = sb.st_dev;
    st->ino = sb.st_ino;
    st->lockFd = fd;
    st->scratch = (ifil->dataMode & ISAM_SCRATCH) != 0;
    rc = openEnvs(st.get(), true);
    if (!rc) {
      st->writers = 1;
      bool stale, changed;
      rc = mapErr(prepareIndexesWriter(st.get(), f.get(), &stale, &changed));
      if (!rc) rc = mapErr(commitThenMarkClean(st.get()));
    }
    if (rc) {
      closeStoreEnvs(st.get());
      unlinkQuiet(dat);
      unlinkQuiet(dat + "-lock");
      unlinkQuiet(idx);
      unlinkQuiet(idx + "-lock");
      return rc;
    }
    if (!f->writable) {
      // Made on behalf of a read-only opener: nothing holds it.
      st->writers = 0;
      close(st->lockFd);
      st->lockFd = -1;
    }
    st->refs = 1;
    f->st = st.get();
    g.stores.push_back(std::move(st));
    if (f->assigned) ifil->dataFileNo = int16_t(f->no);
    registerFile(std::move(f));
    return 0;
  }

  struct stat sb, si;
  if (stat(dat.c_str(), &sb) != 0) {
    if (errno != ENOENT) return ISAM_IO_ERROR;
    // An index without its data: to a reader, a file that lost its records.
    return !f->writable && fileExists(idx) ? ISAM_DAMAGED : ISAM_FILE_NOT_FOUND;
  }
  // A missing index: a writer's rebuild makes it; a reader found damage.
  if (stat(idx.c_str(), &si) != 0) return f->writable ? ISAM_NOT_CLOSED : ISAM_DAMAGED;
  // An emptied data file beside an index of records: not one being made
  // (its index is made after it), but records lost.
  if (sb.st_size == 0 && si.st_size > 0 && !writerAlive(dat)) return ISAM_DAMAGED;
  Store* st = findStore(sb.st_dev, sb.st_ino);
  std::unique_ptr<Store> fresh;
  if (!st) {
    fresh = std::make_unique<Store>();
    fresh->base = f->base;
    fresh->dev = sb.st_dev;
    fresh->ino = sb.st_ino;
    st = fresh.get();
  }
  int lockFd = -1;
  if (f->writable) {
    if (st->writers > 0) return ISAM_FILE_LOCKED;
    lockFd = openFd(dat, O_RDWR);
    if (lockFd < 0) return errno == EACCES || errno == EROFS ? ISAM_READ_ONLY : ISAM_IO_ERROR;
    if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
      close(lockFd);
      return ISAM_FILE_LOCKED;
    }
  }
  auto fail = [&](int code) {
    if (fresh) closeStoreEnvs(fresh.get());
    else endTxns(st);
    if (lockFd >= 0) close(lockFd);
    return code;
  };
  if (fresh) {
    // A writer's maps are made as large as its files, and grow before its
    // first change: of the files a run opens for writing, most are only
    // read. A reader's are made as a writer's would be, so that another
    // process's writer rarely makes it map them again (an empty file is
    // one being made: its maps are a writer's from the start).
    rc = openEnvs(st, f->writable, f->writable && sb.st_size > 0 && si.st_size > 0);
    if (rc) return fail(rc);
  }
  if (f->writable) {
    // Reader slots left by processes that died would keep old pages from
    // being reused for as long as the writer runs.
    int dead = 0;
    mdb_reader_check(st->dat, &dead);
    mdb_reader_check(st->idx, &dead);
    endTxns(st);  // a reader's snapshot in this process gives way to the writer
    // Handles opened in a transaction that is then dropped are gone: the
    // cache goes back to what it was should this opening fail.
    auto savedDbis = st->dbis;
    if (!fresh) setSyncMode(st);
    rc = keepOpenedState(st);
    if (rc) return fail(mapErr(rc));
    st->writers = 1;
    // Another process may have written since this process last did.
    for (Store::Deferred& d : st->deferred) d.topKnown = false;
    rc = ensureTxn(st);
    bool dirty = false, stale = false;
    if (!rc) rc = getFlag(st->dtx, st->dmeta, "dirty", &dirty);
    if (!rc) {
      // Go on from the latest commit's number, whoever made it.
      uint64_t a = 0, b = 0;
      rc = readSeq(st->dtx, st->dmeta, &a);
      if (!rc) rc = readSeq(st->itx, st->imeta, &b);
      st->seq = std::max(a, b);
    }
    bool changed = false;
    if (!rc && !dirty) rc = prepareIndexesWriter(st, f.get(), &stale, &changed);
    if (rc == MDB_MAP_FULL && st->fitted) {
      // The indexes are to be made again or dropped: over maps grown for
      // it, in transactions begun again.
      rc = fitForWriting(st);
      if (!rc) rc = prepareIndexesWriter(st, f.get(), &stale, &changed);
    }
    if (rc || dirty || stale) {
      st->writers = 0;
      rc = fail(rc ? mapErr(rc) : ISAM_NOT_CLOSED);
      st->dbis = savedDbis;
      return rc;
    }
    st->marked = st->markCommitted = false;
    if (changed) rc = commitThenMarkClean(st);
    if (rc) {
      st->writers = 0;
      rc = fail(mapErr(rc));
      st->dbis = savedDbis;
      return rc;
    }
    st->lockFd = lockFd;
    lockFd = -1;
  } else {
    // A writer's store that this process kept after its writer closed it:
    // a reader's maps, since writers of other processes may grow the file.
    if (st->fitted && st->writers == 0) {
      endTxns(st);
      rc = fitForWriting(st);
      if (rc) return fail(mapErr(rc));
    }
    bool stale = false;
    rc = prepareIndexesReader(st, f.get(), &stale);
    if (rc) return fail(mapErr(rc));
    if (stale) return fail(ISAM_NOT_CLOSED);
    if (st->writers == 0) {
      endTxns(st);  // later snapshots know the handles just opened
      MDB_txn* t;
      bool dirty = false;
      rc = beginRead(st->dat, &t);
      if (!rc) {
        rc = getFlag(t, st->dmeta, "dirty", &dirty);
        mdb_txn_abort(t);
      }
      if (rc) return fail(mapErr(rc));
      if (dirty && !writerAlive(dat)) return fail(ISAM_NOT_CLOSED);
    }
  }
  if (fresh) g.stores.push_back(std::move(fresh));
  st->refs++;
  f->st = st;
  f->doda = locateDoda(st->dodaRaw, f->var, f->recLen);
  if (f->assigned) ifil->dataFileNo = int16_t(f->no);
  registerFile(std::move(f));
  return 0;
}

int closeFile(OpenFile* f) {
  Store* s = f->st;
  int rc = 0;
  for (size_t i = 0; i <= f->idx.size(); ++i) g.slots[size_t(f->no) + i] = Slot();
  if (f->writable && s->writers > 0) {
    s->beforeCommit = nullptr;
    s->beforeCommitContext = nullptr;
    if (!s->marked) {
      rc = mapErr(endUnchanged(s));  // nothing was changed
    } else if (ensureTxn(s) == 0) {
      rc = mapErr(commitThenMarkClean(s));
    } else {
      rc = ISAM_IO_ERROR;
    }
    s->marked = s->markCommitted = false;
    s->writers = 0;
    if (s->lockFd >= 0) close(s->lockFd);
    s->lockFd = -1;
  }
  // Other opens of this file in the process read committed snapshots from now on,
  // through a reader's maps: writers of other processes may grow the file.
  if (s->writers == 0) endTxns(s);
  if (s->fitted && s->writers == 0 && s->refs > 1) rc = rc ? rc : mapErr(fitForWriting(s));
  releaseStore(s);
  for (auto it = g.files.begin(); it != g.files.end(); ++it)
    if (it->get() == f) {
      g.files.erase(it);
      break;
    }
  return rc;
}

// Calls a store's work before a commit, keeping the current record of each
// of its files for the operation in whose middle the commit came.
void runBeforeCommit(Store* s) {
  struct Kept {
    OpenFile* file;
    uint32_t pos;
    bool live;
    int idx;
    Bytes entry;
  };
  std::vector<Kept> kept;
  for (auto& f : g.files)
    if (f->st == s) kept.push_back(Kept{f.get(), f->curPos, f->curLive, f->curIdx, f->curEntry});
  s->inBeforeCommit = true;
  s->beforeCommit(s->beforeCommitContext);
  s->inBeforeCommit = false;
  for (Kept& k : kept) {
    k.file->curPos = k.pos;
    k.file->curLive = k.live;
    k.file->curIdx = k.idx;
    k.file->curEntry.swap(k.entry);
    k.file->curRecValid = false;
  }
  ++s->gen;  // no cursor stands where a walk left it
}

void closeAllAtExit() {
  if (ready()) CLISAM();
  if (!gLeave) return;
  // The environments left to the exit stay reachable after the layer's own
  // tables are destroyed, as memory the exit drops rather than memory lost.
  static auto* left = new std::vector<std::unique_ptr<Store>>();
  for (auto& s : g.stores) left->push_back(std::move(s));
  g.stores.clear();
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

int readAt(OpenFile* f, uint32_t pos, void* buffer) {
  MDB_val v;
  int rc = getRecord(f->st, pos, &v);
  if (rc) return ISAM_IO_ERROR;  // an index entry without its record, or worse
  if (buffer) copyFixed(*f, v, buffer);
  cacheRecord(f, v.mv_data, v.mv_size);
  return 0;
}

// Makes the record of the index entry in f->scratch current and reads it.
int takeEntry(OpenFile* f, Index& ix, CursorSlot* cs, void* buffer) {
  uint32_t pos = getBE32(reinterpret_cast<const uint8_t*>(f->scratch.data()) + ix.K);
  f->curRecValid = false;
  int rc = readAt(f, pos, buffer);
  if (rc) return rc;
  f->curPos = pos;
  f->curLive = true;
  f->curIdx = int(&ix - f->idx.data());
  f->curEntry.swap(f->scratch);
  if (cs) {
    cs->owner = &ix;
    cs->gen = f->st->gen;
  }
  return 0;
}

// The entry of the current record in index ix, to go on from.
int currentEntry(OpenFile* f, Index& ix, Bytes* out) {
  if (f->curIdx == int(&ix - f->idx.data())) {
    *out = f->curEntry;
    return 0;
  }
  if (!f->curLive) return ISAM_NO_CURRENT;
  MDB_val v;
  int rc = currentRecord(f, &v);
  if (rc) return ISAM_NO_CURRENT;
  out->assign(size_t(ix.K) + 4, '\0');
  uint8_t* e = reinterpret_cast<uint8_t*>(out->data());
  keyOfRecord(*f, ix, static_cast<uint8_t*>(v.mv_data), v.mv_size, e);
  putBE32(e + ix.K, f->curPos);
  return 0;
}

// The entries of an index held in reverse in bytewise order, made anew
// when the index may have changed since they were last made.
int keyOrderOf(Store* s, const Index& ix, Store::KeyOrder** out) {
  int rc;
  CursorSlot* cs = cursorFor(s, true, ix.dbi, &rc);  // the waiting entries go in first
  if (!cs) return rc;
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
  if (o->made && o->writes == s->writes && o->txnId == txnId) return 0;
  o->made = false;
  o->entries.clear();
  MDB_cursor* c;
  rc = mdb_cursor_open(s->itx, ix.dbi, &c);
  if (rc) return rc;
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
    return rc;
  }
  SortEntries(o->entries.data(), o->entries.size() / E, E);
  o->made = true;
  o->writes = s->writes;
  o->txnId = txnId;
  return 0;
}

// A step of a walk of an index held in reverse that may cross from one key
// to another: to the first entry at (or past, when after) the key form
// `from` in bytewise order, if it begins with prefix.
int stepInKeyOrder(OpenFile* f, Index& ix, const Bytes& from, bool after, const Bytes* prefix, void* buffer) {
  Store* s = f->st;
  Store::KeyOrder* o = nullptr;
  int rc = keyOrderOf(s, ix, &o);
  if (rc) return mapErr(rc);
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
  if (lo == n) return ISAM_NO_RECORD;
  f->scratch.assign(reinterpret_cast<const char*>(b + lo * E), E);
  if (prefix && f->scratch.compare(0, prefix->size(), *prefix) != 0) return ISAM_NO_RECORD;
  return takeEntry(f, ix, nullptr, buffer);
}

// Next entry after the current one in index ix (prefix: the set to stay in).
int nextInIndex(OpenFile* f, Index& ix, void* buffer, const Bytes* prefix) {
  Store* s = f->st;
  int rc = ensureTxn(s);
  if (rc) return mapErr(rc);
  if (ix.reversed) {
    // Within one key the tree's order is the bytewise one; a step that may
    // go on to another key (no set of one whole key, or a current entry
    // outside the set) takes the bytewise order from the index's KeyOrder.
    Bytes from;
    rc = currentEntry(f, ix, &from);
    if (rc) return rc;
    size_t S = size_t(ix.S);
    if (!prefix || prefix->size() < S || from.compare(0, S, *prefix, 0, S) != 0)
      return stepInKeyOrder(f, ix, from, true, prefix, buffer);
  }
  CursorSlot* cs = cursorFor(s, true, ix.dbi, &rc);
  if (!cs) return mapErr(rc);
  if (cs->owner == &ix && cs->gen == s->gen && f->curIdx == int(&ix - f->idx.data())) {
    // The cursor still stands on the current entry.
    rc = idxNextRaw(ix, cs, &f->scratch);
  } else {
    Bytes from;
    rc = currentEntry(f, ix, &from);
    if (rc) return rc;
    rc = idxSeekGE(s, ix, reinterpret_cast<const uint8_t*>(from.data()), &f->scratch, &cs);
    if (rc == 0 && f->scratch == from) rc = idxNextRaw(ix, cs, &f->scratch);
  }
  if (rc) return mapErr(rc);
  if (prefix && f->scratch.compare(0, prefix->size(), *prefix) != 0) return ISAM_NO_RECORD;
  return takeEntry(f, ix, cs, buffer);
}

int firstInIndex(OpenFile* f, Index& ix, const Bytes& prefix, void* buffer) {
  Store* s = f->st;
  int rc = ensureTxn(s);
  if (rc) return mapErr(rc);
  // A set narrower than one whole key of an index held in reverse is
  // spread over the tree.
  if (ix.reversed && prefix.size() < size_t(ix.S)) return stepInKeyOrder(f, ix, prefix, false, &prefix, buffer);
  uint8_t t[ISAM_MAX_KEY_LENGTH + 4] = {};
  memcpy(t, prefix.data(), std::min(prefix.size(), size_t(ix.K) + 4));
  CursorSlot* cs;
  rc = idxSeekGE(s, ix, t, &f->scratch, &cs);
  if (rc) return mapErr(rc);
  if (f->scratch.compare(0, prefix.size(), prefix) != 0) return ISAM_NO_RECORD;
  return takeEntry(f, ix, cs, buffer);
}

int dataStep(OpenFile* f, bool first, void* buffer) {
  Store* s = f->st;
  int rc = ensureTxn(s);
  if (rc) return mapErr(rc);
  CursorSlot* cs = cursorFor(s, false, s->rec, &rc);
  if (!cs) return mapErr(rc);
  MDB_val k, v;
  if (first) {
    rc = mdb_cursor_get(cs->cursor, &k, &v, MDB_FIRST);
  } else {
    if (f->curPos == 0) return ISAM_NO_CURRENT;
    if (cs->owner == f && cs->gen == s->gen && f->curIdx == -1 && f->curLive) {
      rc = mdb_cursor_get(cs->cursor, &k, &v, MDB_NEXT);
    } else {
      uint32_t next = f->curPos + 1;
      if (next == 0) return ISAM_NO_RECORD;
      k = MDB_val{sizeof next, &next};
      rc = mdb_cursor_get(cs->cursor, &k, &v, MDB_SET_RANGE);
    }
  }
  if (rc) return mapErr(rc);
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
  return 0;
}

// ---------------------------------------------------------------- writes

struct KeySet {
  std::vector<Bytes> entries;  // per index, K+4 bytes; empty when not indexed
};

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
int writeFailed(Store* s, int rc) {
  if (rc == MDB_MAP_FULL || rc == MDB_TXN_FULL) s->growMap = true;
  endTxns(s);
  return mapErr(rc) == ISAM_NO_RECORD ? ISAM_IO_ERROR : mapErr(rc);
}

// Moves every index from the old entries to the new ones (either may be
// null: an added or deleted record). A unique key that another record holds
// undoes what was done and gives ISAM_DUPLICATE_KEY; *failed is set when the
// transaction had to be dropped.
int changeIndexes(OpenFile* f, const std::vector<Bytes>* olds, const std::vector<Bytes>* news, size_t* bytes) {
  Store* s = f->st;
  static const Bytes none;
  size_t n = f->idx.size(), done = 0;
  int rc = 0;
  bool clash = false;
  for (; done < n; ++done) {
    const Index& ix = f->idx[done];
    const Bytes& o = olds ? (*olds)[done] : none;
    const Bytes& w = news ? (*news)[done] : none;
    if (o == w) continue;
    if (!o.empty()) {
      rc = idxDelete(s, ix, reinterpret_cast<const uint8_t*>(o.data()));
      if (rc) return writeFailed(s, rc);
    }
    if (!w.empty() && !olds && (ix.dup || ix.plain)) {
      // A new record's entry waits to go in with the others in key order: in
      // a duplicate-key index it cannot clash; in a unique one its key is
      // looked for first, among the waiting entries and in the tree.
      const uint8_t* e = reinterpret_cast<const uint8_t*>(w.data());
      if (!ix.dup) {
        bool taken;
        rc = uniqueTakenDeferred(s, ix, e, &taken);
        if (rc) return writeFailed(s, rc);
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
        if (rc) return writeFailed(s, rc);
        if (taken) clash = true;
      }
      if (!clash) {
        rc = idxInsert(s, ix, e);
        if (rc == MDB_KEYEXIST) clash = true;
        else if (rc) return writeFailed(s, rc);
      }
      if (clash) {
        if (!o.empty()) {
          rc = idxInsert(s, ix, reinterpret_cast<const uint8_t*>(o.data()));
          if (rc) return writeFailed(s, rc);
        }
        break;
      }
    }
    *bytes += 2 * kPageEstimate;
    if (!w.empty()) s->grown += w.size() + kNodeBytes;
  }
  if (!clash) return 0;
  // Undo the indexes already moved.
  for (size_t i = 0; i < done; ++i) {
    const Index& ix = f->idx[i];
    const Bytes& o = olds ? (*olds)[i] : none;
    const Bytes& w = news ? (*news)[i] : none;
    if (o == w) continue;
    if (!w.empty() && (rc = idxDelete(s, ix, reinterpret_cast<const uint8_t*>(w.data())))) return writeFailed(s, rc);
    if (!o.empty() && (rc = idxInsert(s, ix, reinterpret_cast<const uint8_t*>(o.data())))) return writeFailed(s, rc);
  }
  ++s->gen;
  return ISAM_DUPLICATE_KEY;
}

// The start of every change of a writer: its transaction, and the file
// marked dirty before anything of it moves. Returns the store's status.
int beginChange(Store* s) {
  int rc = ensureTxn(s);
  if (rc) return mapErr(rc);
  rc = markDirty(s);
  return rc ? writeFailed(s, rc) : 0;
}

// What a record of len bytes adds to a transaction's pages at most: a
// record too large for a page's node takes overflow pages of its own.
size_t grownBy(size_t len) {
  return len + kNodeBytes + (len > 1024 ? 4096 : 0);
}

int addRecord(OpenFile* f, const void* record, size_t len) {
  if (!f->writable) return ISAM_READ_ONLY;
  if (len > size_t(ISAM_MAX_RECORD_LENGTH)) return ISAM_RECORD_TOO_LONG;
  if (len < f->recLen) return ISAM_BAD_RECORD_LENGTH;
  Store* s = f->st;
  int rc = beginChange(s);
  if (rc) return rc;
  const uint8_t* rec = static_cast<const uint8_t*>(record);
  // Position: the lowest free slot, else one past the last record.
  uint32_t pos = 1;
  bool fromFree = false;
  MDB_cursor* atLast = nullptr;  // appends past the last record, pos is past it
  MDB_val k, v;
  CursorSlot* fc = nullptr;
  rc = MDB_NOTFOUND;
  if (!s->freeEmpty) {
    fc = cursorFor(s, false, s->freel, &rc);
    if (!fc) return mapErr(rc);
    rc = mdb_cursor_get(fc->cursor, &k, &v, MDB_FIRST);
  }
  if (rc == 0) {
    memcpy(&pos, k.mv_data, sizeof pos);
    fromFree = true;
  } else if (rc == MDB_NOTFOUND) {
    s->freeEmpty = true;
    CursorSlot* rcs = cursorFor(s, false, s->rec, &rc);
    if (!rcs) return mapErr(rc);
    if (s->nextPos != 0) {
      // An append through the cursor needs no look for the last record:
      // LMDB finds the end of the tree itself, and stays there.
      pos = s->nextPos;
    } else {
      rc = mdb_cursor_get(rcs->cursor, &k, &v, MDB_LAST);
      if (rc == 0) {
        memcpy(&pos, k.mv_data, sizeof pos);
        if (pos == UINT32_MAX) return ISAM_IO_ERROR;
        ++pos;
      } else if (rc != MDB_NOTFOUND) {
        return mapErr(rc);
      }
    }
    atLast = rcs->cursor;
  } else {
    return mapErr(rc);
  }
  buildEntries(*f, rec, len, pos, &f->newKeys);
  size_t bytes = kPageEstimate + len;
  s->grown += grownBy(len);
  rc = changeIndexes(f, nullptr, &f->newKeys, &bytes);
  if (rc) return rc;
  if (fromFree) {
    // The free list's cursor still stands on the slot taken: nothing but
    // the indexes was written since it was read.
    rc = mdb_cursor_del(fc->cursor, 0);
    if (rc) return writeFailed(s, rc);
  }
  MDB_val rk{sizeof pos, &pos}, rv{len, const_cast<uint8_t*>(rec)};
  // A record past the last one goes in at the end through the cursor that
  // stands there, without a walk down the tree; pages it fills stay full.
  rc = atLast ? mdb_cursor_put(atLast, &rk, &rv, MDB_APPEND) : mdb_put(s->dtx, s->rec, &rk, &rv, 0);
  if (rc) return writeFailed(s, rc);
  if (atLast) s->nextPos = pos == UINT32_MAX ? 0 : pos + 1;
  f->curPos = pos;
  f->curLive = true;
  f->curIdx = -1;
  f->curEntry.clear();
  rc = afterWrite(s, bytes);
  cacheRecord(f, rec, len);
  return mapErr(rc);
}

int rewriteRecord(OpenFile* f, const void* record, size_t len) {
  if (!f->writable) return ISAM_READ_ONLY;
  if (len > size_t(ISAM_MAX_RECORD_LENGTH)) return ISAM_RECORD_TOO_LONG;
  if (len < f->recLen) return ISAM_BAD_RECORD_LENGTH;
  if (!f->curLive) return ISAM_NO_CURRENT;
  Store* s = f->st;
  int rc = beginChange(s);
  if (rc) return rc;
  MDB_val ov;
  rc = currentRecord(f, &ov);
  if (rc == MDB_NOTFOUND) {
    f->curLive = false;
    return ISAM_NO_CURRENT;
  }
  if (rc) return mapErr(rc);
  uint32_t pos = f->curPos;
  buildEntries(*f, static_cast<uint8_t*>(ov.mv_data), ov.mv_size, pos, &f->oldKeys);
  const uint8_t* rec = static_cast<const uint8_t*>(record);
  buildEntries(*f, rec, len, pos, &f->newKeys);
  size_t bytes = kPageEstimate + len;
  s->grown += grownBy(len);
  rc = changeIndexes(f, &f->oldKeys, &f->newKeys, &bytes);
  if (rc) return rc;
  MDB_val rk{sizeof pos, &pos}, rv{len, const_cast<uint8_t*>(rec)};
  rc = mdb_put(s->dtx, s->rec, &rk, &rv, 0);
  if (rc) return writeFailed(s, rc);
  rc = afterWrite(s, bytes);
  cacheRecord(f, rec, len);
  return mapErr(rc);
}

int deleteRecord(OpenFile* f) {
  if (!f->writable) return ISAM_READ_ONLY;
  if (!f->curLive) return ISAM_NO_CURRENT;
  Store* s = f->st;
  int rc = beginChange(s);
  if (rc) return rc;
  MDB_val ov;
  uint32_t pos = f->curPos;
  rc = currentRecord(f, &ov);
  if (rc == MDB_NOTFOUND) {
    f->curLive = false;
    return ISAM_NO_CURRENT;
  }
  if (rc) return mapErr(rc);
  buildEntries(*f, static_cast<uint8_t*>(ov.mv_data), ov.mv_size, pos, &f->oldKeys);
  size_t bytes = kPageEstimate;
  s->grown += kNodeBytes + sizeof pos;  // its slot in the free list
  rc = changeIndexes(f, &f->oldKeys, nullptr, &bytes);
  if (rc) return rc;
  MDB_val rk{sizeof pos, &pos};
  rc = mdb_del(s->dtx, s->rec, &rk, nullptr);
  if (rc) return writeFailed(s, rc);
  MDB_val fk{sizeof pos, &pos}, fv{0, nullptr};
  rc = mdb_put(s->dtx, s->freel, &fk, &fv, 0);
  if (rc) return writeFailed(s, rc);
  s->freeEmpty = false;
  // The walk keeps its place (curPos, curEntry); there is no current record.
  f->curLive = false;
  f->curRecValid = false;
  return mapErr(afterWrite(s, bytes));
}

// Drops every record, every index entry and the free list of the file in
// the writer's transaction: one tree drop each, where deleting the records
// one by one changes every index once per record. What the store keeps of
// the file beside the trees goes with them: entries still waiting for the
// commit, the place of the next add (positions start again at 1), the
// current record of every opening of the file, and the positions of walks.
// The highest keys noted for the counters' indexes stay: they may lie
// above what is held, never below.
int clearRecords(OpenFile* f) {
  if (!f->writable) return ISAM_READ_ONLY;
  Store* s = f->st;
  int rc = beginChange(s);
  if (rc) return rc;
  for (Store::Deferred& d : s->deferred) d.clear();
  for (const Index& ix : f->idx)
    if ((rc = mdb_drop(s->itx, ix.dbi, 0)) != 0) return writeFailed(s, rc);
  if ((rc = mdb_drop(s->dtx, s->rec, 0)) != 0 || (rc = mdb_drop(s->dtx, s->freel, 0)) != 0)
    return writeFailed(s, rc);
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
  return mapErr(afterWrite(s, kPageEstimate * (f->idx.size() + 2)));
}

// ---------------------------------------------------------------- rebuild

int rebuild(IFIL* ifil, bool compact) {
  if (!ready()) return ISAM_NOT_INITIALISED;
  OpenFile f;
  int rc = validate(ifil, &f);
  if (rc) return rc;
  f.writable = true;
  std::string dat = f.base + ".dat", idx = f.base + ".idx";
  if (storeInTheWay(f.base)) return ISAM_FILE_LOCKED;  // open in this process
  rc = guardSavedState(f.base);
  if (!rc) rc = saveBeforeWriting(f.base);
  if (rc) return rc;
  int fd = openFd(dat, O_RDWR);
  if (fd < 0) return errno == ENOENT ? ISAM_FILE_NOT_FOUND : ISAM_IO_ERROR;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return ISAM_FILE_LOCKED;
  }
  Store st;
  st.base = f.base;
  st.lockFd = fd;
  rc = openEnvs(&st, true);
  if (rc == ISAM_NOT_CLOSED) {
    // The index file is unreadable: make it anew.
    closeStoreEnvs(&st);
    fd = openFd(dat, O_RDWR);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (fd >= 0) close(fd);
      return ISAM_FILE_LOCKED;
    }
    st.lockFd = fd;
    unlinkQuiet(idx);
    unlinkQuiet(idx + "-lock");
    rc = openEnvs(&st, true);
  }
  if (rc) {
    closeStoreEnvs(&st);
    return rc;
  }
  f.doda = locateDoda(st.dodaRaw, f.var, f.recLen);
  st.writers = 1;
  {
    MDB_envinfo info;
    MDB_stat ms;
    if (compact && mdb_env_info(st.dat, &info) == 0 && mdb_env_stat(st.dat, &ms) == 0)
      growMapFor(st.dat, 2 * (info.me_last_pgno + 1) * size_t(ms.ms_psize));
  }
  rc = mdb_txn_begin(st.dat, nullptr, 0, &st.dtx);
  st.txWrite = true;
  std::vector<std::vector<Bytes>> entries(f.idx.size());
  if (!rc) {
    // Records in position order; compaction renumbers them 1..n.
    std::vector<std::pair<uint32_t, Bytes>> recs;
    MDB_cursor* c;
    rc = mdb_cursor_open(st.dtx, st.rec, &c);
    if (!rc) {
      MDB_val k, v;
      for (rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
        uint32_t pos;
        memcpy(&pos, k.mv_data, sizeof pos);
        uint32_t newPos = compact ? uint32_t(recs.size() + 1) : pos;
        Bytes r(static_cast<char*>(v.mv_data), v.mv_size);
        KeySet ks;
        buildEntries(f, reinterpret_cast<const uint8_t*>(r.data()), r.size(), newPos, &ks);
        for (size_t i = 0; i < f.idx.size(); ++i)
          if (!ks.entries[i].empty()) entries[i].push_back(std::move(ks.entries[i]));
        recs.emplace_back(newPos, compact ? std::move(r) : Bytes());
      }
      mdb_cursor_close(c);
      if (rc == MDB_NOTFOUND) rc = 0;
    }
    // The free list: compaction leaves none; a rebuild recomputes the gaps.
    if (!rc) rc = mdb_drop(st.dtx, st.freel, 0);
    if (!rc && compact) {
      rc = mdb_drop(st.dtx, st.rec, 0);
      for (size_t i = 0; !rc && i < recs.size(); ++i) {
        MDB_val k{sizeof recs[i].first, &recs[i].first};
        MDB_val v{recs[i].second.size(), recs[i].second.data()};
        rc = mdb_put(st.dtx, st.rec, &k, &v, MDB_APPEND);
      }
    } else if (!rc) {
      uint32_t expect = 1;
      for (size_t i = 0; !rc && i < recs.size(); ++i) {
        for (; !rc && expect < recs[i].first; ++expect) {
          MDB_val k{sizeof expect, &expect}, v{0, nullptr};
          rc = mdb_put(st.dtx, st.freel, &k, &v, MDB_APPEND);
        }
        expect = recs[i].first + 1;
      }
    }
    if (!rc) {
      uint64_t a = 0;
      rc = readSeq(st.dtx, st.dmeta, &a);
      st.seq = a;
    }
  }
  if (!rc) {
    // The index environment gets room for everything it is about to hold.
    size_t bytes = 0;
    for (const auto& es : entries)
      for (const Bytes& e : es) bytes += e.size() + 16;
    growMapFor(st.idx, 3 * bytes);
    rc = mdb_txn_begin(st.idx, nullptr, 0, &st.itx);
  }
  if (!rc) {
    uint64_t b = 0;
    rc = readSeq(st.itx, st.imeta, &b);
    st.seq = std::max(st.seq, b);
  }
  if (!rc) {
    // Indexes: every index sub-database goes, those of the definition come back.
    std::vector<std::string> names;
    rc = listIndexNames(st.itx, &names);
    for (size_t i = 0; !rc && i < names.size(); ++i) {
      MDB_dbi d;
      rc = mdb_dbi_open(st.itx, names[i].c_str(), 0, &d);
      if (!rc) rc = mdb_drop(st.itx, d, 1);
      std::string key = "sig:" + names[i];
      MDB_val k{key.size(), key.data()};
      if (!rc) mdb_del(st.itx, st.imeta, &k, nullptr);
    }
    for (size_t i = 0; !rc && i < f.idx.size(); ++i) {
      Index& ix = f.idx[i];
      rc = indexDbi(&st, st.itx, ix, true);
      if (!rc) rc = putSig(st.itx, st.imeta, ix.name, ix.sig);
      std::vector<Bytes>& es = entries[i];
      std::sort(es.begin(), es.end());
      const Bytes* prev = nullptr;
      for (size_t j = 0; !rc && j < es.size(); ++j) {
        // Of entries that would share a unique key, the lowest position stays.
        if (!ix.dup && prev && prev->compare(0, size_t(ix.K), es[j], 0, size_t(ix.K)) == 0) continue;
        const uint8_t* e = reinterpret_cast<const uint8_t*>(es[j].data());
        MDB_val k = heldKey(ix, e);
        MDB_val v{size_t(ix.K - ix.S + 4), const_cast<uint8_t*>(e + ix.S)};
        unsigned flags = MDB_APPEND;
        if (!ix.plain) flags = prev && prev->compare(0, size_t(ix.S), es[j], 0, size_t(ix.S)) == 0
                                   ? MDB_APPENDDUP
                                   : MDB_APPEND;
        rc = mdb_put(st.itx, ix.dbi, &k, &v, flags);
        prev = &es[j];
      }
      es.clear();
      es.shrink_to_fit();
    }
  }
  if (!rc) rc = commitThenMarkClean(&st);
  else endTxns(&st);
  st.writers = 0;
  closeStoreEnvs(&st);
  return mapErr(rc) == ISAM_NO_RECORD ? ISAM_IO_ERROR : mapErr(rc);
}

}  // namespace

// ================================================================ API

void ISAMBulkWrites(bool on) {
  gBulk = on;
  if (!on) (void)ISAMFlushWrites();  // the caller that wanted the answer asked before
}

int ISAMFlushWrites() {
  endWriteback();
  std::vector<int> fds;
  for (auto& [file, fd] : gUnflushed) fds.push_back(fd);
  gUnflushed.clear();
  std::atomic<bool> failed{false};
  ForEachSideBySide(fds.size(), 8, [&](size_t i) {
    if (fdatasync(fds[i]) != 0) failed = true;
    close(fds[i]);
  });
  return failed ? ISAM_IO_ERROR : 0;
}

bool ISAMBulkWritesOn() { return gBulk; }

void ISAMBeforeCommit(int dataFileNo, void (*fn)(void* context), void* context) {
  int status = ISAM_NOT_OPEN;
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f || !f->writable) return;
  f->st->beforeCommit = fn;
  f->st->beforeCommitContext = fn ? context : nullptr;
}

int INTISAM(int indexBuffers, int fileCount, int nodeSectors) {
  if (g.init && g.forked) {
    // A forked child: what the parent had open is the parent's. Forget it
    // without touching it; closing our copies of its lock descriptors does not
    // release the parent's locks.
    for (auto& s : g.stores)
      if (s->lockFd >= 0) close(s->lockFd);
    for (auto& s : g.stores) s.release();
    for (auto& f : g.files) f.release();
    g.stores.clear();
    g.files.clear();
    g.slots.clear();
    g.init = false;
  }
  g.forked = false;
  if (g.init) return 0;
  g.init = true;
  if (!g.atforkDone) {
    pthread_atfork(nullptr, nullptr, markForked);
    g.atforkDone = true;
  }
  g.slots.assign(size_t(kAssignedBase + 64), Slot());
  if (!g.atexitDone) {
    atexit(closeAllAtExit);
    g.atexitDone = true;
  }
  return 0;
}

int CLISAM() {
  if (!ready()) return ISAM_NOT_INITIALISED;
  int rc = 0;
  while (!g.files.empty()) {
    int c = closeFile(g.files.back().get());
    if (c && !rc) rc = c;
  }
  if (gLeave) {
    for (auto& s : g.stores) releaseKept(s.get());
  } else {
    while (!g.stores.empty()) dropStore(g.stores.back().get());
  }
  g.slots.clear();
  g.init = false;
  return rc;
}

int OPNIFIL(IFIL* file) { return openFile(file, false); }

int CREIFIL(IFIL* file) { return openFile(file, true); }

int PUTDODA(int dataFileNo, const DODA* fields, int fieldCount) {
  int status = ISAM_NOT_OPEN;
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status;
  if (fieldCount < 0 || (fieldCount > 0 && !fields)) return ISAM_BAD_DEFINITION;
  Store* s = f->st;
  std::vector<uint8_t> raw = packDoda(fields, fieldCount);
  bool same = raw == s->dodaRaw;
  s->dodaRaw = raw;
  for (auto& of : g.files)
    if (of->st == s) of->doda = locateDoda(s->dodaRaw, of->var, of->recLen);
  if (same) return 0;
  int lockFd = -1;
  if (s->writers == 0) {
    // A read-only opening (one that created the file, typically): the schema
    // is stored when no writer holds the file, else kept for this process.
    lockFd = openFd(f->base + ".dat", O_RDWR);
    if (lockFd < 0 || flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
      if (lockFd >= 0) close(lockFd);
      return 0;
    }
    endTxns(s);
    s->writers = 1;
  }
  int rc = lockFd >= 0 ? fitForWriting(s) : 0;
  if (!rc) rc = ensureTxn(s);
  if (!rc && lockFd >= 0) {
    uint64_t a = 0, b = 0;
    rc = readSeq(s->dtx, s->dmeta, &a);
    if (!rc) rc = readSeq(s->itx, s->imeta, &b);
    s->seq = std::max(a, b);
  }
  if (!rc && lockFd < 0) rc = markDirty(s);
  if (!rc) {
    MDB_val k{4, const_cast<char*>("doda")}, v{s->dodaRaw.size(), s->dodaRaw.data()};
    rc = mdb_put(s->dtx, s->dmeta, &k, &v, 0);
    if (rc) {
      rc = writeFailed(s, rc);
    } else {
      rc = mapErr(lockFd >= 0 ? commitThenMarkClean(s) : afterWrite(s, kPageEstimate));
    }
  } else {
    rc = mapErr(rc);
  }
  if (lockFd >= 0) {
    endTxns(s);
    s->writers = 0;
    close(lockFd);
  }
  return rc;
}

int CLIFIL(IFIL* file) {
  if (!ready()) return ISAM_NOT_INITIALISED;
  if (!file) return ISAM_NOT_OPEN;
  Slot* s = slotOf(file->dataFileNo);
  if (!s || s->which != -1) return ISAM_NOT_OPEN;
  bool assigned = s->file->assigned;
  int rc = closeFile(s->file);
  if (assigned) file->dataFileNo = -1;
  return rc;
}

int RBLIFIL(IFIL* file) { return rebuild(file, false); }

int CMPIFIL(IFIL* file) { return rebuild(file, true); }

void* TFRMKEY(int keyNo, void* target) {
  Index* ix;
  int status = ISAM_NOT_OPEN;
  OpenFile* f = keyFile(keyNo, &ix, &status);
  if (!f || !target) return target;
  uint8_t* t = static_cast<uint8_t*>(target);
  int p = 0;
  for (const KeySegment& s : ix->segs) {
    int L = s.length;
    uint8_t* o = t + p;
    int mode = s.mode & ~SEG_DESCENDING;
    if (mode == SEG_UNSIGNED) {
      std::reverse(o, o + L);
    } else if (mode == SEG_UPPER) {
      for (int i = 0; i < L; ++i)
        if (o[i] >= 'a' && o[i] <= 'z') o[i] = uint8_t(o[i] - 32);
    } else if (mode == SEG_VARFIELD || mode == SEG_SCHEMA_PAD) {
      uint8_t* z = static_cast<uint8_t*>(memchr(o, 0, size_t(L)));
      if (z) memset(z, mode == SEG_VARFIELD ? ix->empty : ' ', size_t(o + L - z));
    } else if (mode == SEG_SCHEMA) {
      if (s.offset >= 0 && size_t(s.offset) < f->doda.size() && isIntType(f->doda[size_t(s.offset)].type)) {
        // the field's little-endian bytes, right-aligned in big-endian order
        size_t n = std::min(size_t(L), size_t(f->doda[size_t(s.offset)].length));
        std::vector<uint8_t> tmp(o, o + n);
        reverseInto(o, L, tmp.data(), n);
      }
    }
    if (s.mode & SEG_DESCENDING)
      for (int i = 0; i < L; ++i) o[i] = uint8_t(~o[i]);
    p += L;
  }
  if (ix->dup) memset(t + ix->K, 0, 4);
  return target;
}

int EQLREC(int keyNo, const void* key, void* buffer) {
  Index* ix;
  int status = ISAM_NOT_OPEN;
  OpenFile* f = keyFile(keyNo, &ix, &status);
  if (!f) return status;
  if (!key) return ISAM_NO_RECORD;
  Store* s = f->st;
  int rc = ensureTxn(s);
  if (rc) return mapErr(rc);
  uint8_t t[ISAM_MAX_KEY_LENGTH + 4];
  memcpy(t, key, size_t(ix->K) + (ix->dup ? 4 : 0));
  if (!ix->dup) memset(t + ix->K, 0, 4);
  bool exact = ix->dup && getBE32(t + ix->K) != 0;
  CursorSlot* cs = nullptr;
  Store::Deferred* waiting = ix->plain ? waitingIn(s, *ix) : nullptr;
  if (waiting) {
    rc = findWaitingOrHeld(s, *ix, *waiting, t, &f->scratch);
    // No cursor of the index stands on the entry found: a walk from it
    // seeks it again, and so puts the waiting entries first.
    if (ix->dbi < s->icur.size()) s->icur[ix->dbi].owner = nullptr;
  } else {
    rc = idxSeekGE(s, *ix, t, &f->scratch, &cs);
  }
  if (rc) return mapErr(rc);
  if (memcmp(f->scratch.data(), t, size_t(ix->K) + (exact ? 4 : 0)) != 0) return ISAM_NO_RECORD;
  return takeEntry(f, *ix, cs, buffer);
}

int FRSREC(int keyNo, void* buffer) {
  Slot* sl = slotOf(keyNo);
  if (!ready()) return ISAM_NOT_INITIALISED;
  if (!sl) return ISAM_NOT_OPEN;
  if (sl->which < 0) return dataStep(sl->file, true, buffer);
  return firstInIndex(sl->file, sl->file->idx[size_t(sl->which)], Bytes(), buffer);
}

int NXTREC(int keyNo, void* buffer) {
  Slot* sl = slotOf(keyNo);
  if (!ready()) return ISAM_NOT_INITIALISED;
  if (!sl) return ISAM_NOT_OPEN;
  if (sl->which < 0) return dataStep(sl->file, false, buffer);
  return nextInIndex(sl->file, sl->file->idx[size_t(sl->which)], buffer, nullptr);
}

int FRSSET(int keyNo, const void* target, void* buffer, int length) {
  Index* ix;
  int status = ISAM_NOT_OPEN;
  OpenFile* f = keyFile(keyNo, &ix, &status);
  if (!f) return status;
  if (length < 0) length = 0;
  if (length > ix->K + 4) length = ix->K + 4;
  if (length > 0 && !target) return ISAM_NO_RECORD;
  ix->setPrefix.assign(static_cast<const char*>(target), size_t(length));
  return firstInIndex(f, *ix, ix->setPrefix, buffer);
}

int NXTSET(int keyNo, void* buffer) {
  Index* ix;
  int status = ISAM_NOT_OPEN;
  OpenFile* f = keyFile(keyNo, &ix, &status);
  if (!f) return status;
  return nextInIndex(f, *ix, buffer, &ix->setPrefix);
}

int ADDREC(int dataFileNo, const void* record) {
  int status = ISAM_NOT_OPEN;
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status;
  return addRecord(f, record, f->recLen);
}

int RWTREC(int dataFileNo, const void* record) {
  int status = ISAM_NOT_OPEN;
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status;
  return rewriteRecord(f, record, f->recLen);
}

int DELREC(int dataFileNo) {
  int status = ISAM_NOT_OPEN;
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status;
  return deleteRecord(f);
}

int ISAMClearFile(int dataFileNo) {
  int status = ISAM_NOT_OPEN;
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status;
  return clearRecords(f);
}

int ADDVREC(int dataFileNo, const void* record, int length) {
  int status = ISAM_NOT_OPEN;
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status;
  if (length < 0) return ISAM_BAD_RECORD_LENGTH;
  return addRecord(f, record, size_t(length));
}

int RWTVREC(int dataFileNo, const void* record, int length) {
  int status = ISAM_NOT_OPEN;
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status;
  if (length < 0) return ISAM_BAD_RECORD_LENGTH;
  return rewriteRecord(f, record, size_t(length));
}

int REDVREC(int dataFileNo, void* buffer, int bufferSize) {
  int status = ISAM_NOT_OPEN;
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status;
  if (!f->curLive) return ISAM_NO_CURRENT;
  int rc = ensureTxn(f->st);
  if (rc) return mapErr(rc);
  MDB_val v;
  rc = getRecord(f->st, f->curPos, &v);
  if (rc == MDB_NOTFOUND) return ISAM_NO_CURRENT;
  if (rc) return mapErr(rc);
  size_t n = std::min(v.mv_size, size_t(bufferSize < 0 ? 0 : bufferSize));
  if (n) memcpy(buffer, v.mv_data, n);
  return n < v.mv_size ? ISAM_RECORD_TOO_LONG : 0;
}

int VRECLEN(int dataFileNo) {
  int status = ISAM_NOT_OPEN;
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f || !f->curLive || ensureTxn(f->st)) return 0;
  MDB_val v;
  if (getRecord(f->st, f->curPos, &v)) return 0;
  return int(v.mv_size);
}

uint64_t ISAMWriteCount(int dataFileNo) {
  int status = ISAM_NOT_OPEN;
  OpenFile* f = dataFile(dataFileNo, &status);
  return f ? f->st->writes : 0;
}

long DATENT(int dataFileNo) {
  int status = ISAM_NOT_OPEN;
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f || ensureTxn(f->st)) return -1;
  MDB_stat st;
  if (mdb_stat(f->st->dtx, f->st->rec, &st)) return -1;
  return long(st.ms_entries);
}

namespace {

// Hands out the records of positions [from, to) (to 0: to the end) through
// a cursor of t to fn(record), until fn returns false.
template <class Fn>
int scanRange(const OpenFile& f, MDB_txn* t, MDB_dbi rec, uint32_t from, uint32_t to, Fn&& fn) {
  MDB_cursor* cursor;
  int rc = mdb_cursor_open(t, rec, &cursor);
  if (rc) return rc;
  std::vector<unsigned char> padded;
  MDB_val k{sizeof from, &from}, v;
  for (rc = mdb_cursor_get(cursor, &k, &v, MDB_SET_RANGE); rc == 0;
       rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
    if (to != 0) {
      uint32_t pos;
      memcpy(&pos, k.mv_data, sizeof pos);
      if (pos >= to) break;
    }
    const auto* record = static_cast<const unsigned char*>(v.mv_data);
    if (v.mv_size < f.recLen) {
      padded.assign(f.recLen, 0);
      memcpy(padded.data(), v.mv_data, v.mv_size);
      record = padded.data();
    }
    if (!fn(record)) break;
  }
  mdb_cursor_close(cursor);
  return rc == MDB_NOTFOUND ? 0 : rc;
}

}  // namespace

int ISAMScanEach(int dataFileNo, bool (*fn)(void* context, const unsigned char* record), void* context) {
  int status = ISAM_NOT_OPEN;
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status;
  int rc = ensureTxn(f->st);
  if (rc) return mapErr(rc);
  return mapErr(scanRange(*f, f->st->dtx, f->st->rec, 0, 0, [fn, context](const unsigned char* r) {
    return fn(context, r);
  }));
}

int ISAMScanWhole(int dataFileNo, bool (*fn)(void* context, const unsigned char* record, size_t length),
                  void* context) {
  int status = ISAM_NOT_OPEN;
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status;
  int rc = ensureTxn(f->st);
  if (rc) return mapErr(rc);
  MDB_cursor* cursor;
  rc = mdb_cursor_open(f->st->dtx, f->st->rec, &cursor);
  if (rc) return mapErr(rc);
  MDB_val k, v;
  for (rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT))
    if (!fn(context, static_cast<const unsigned char*>(v.mv_data), v.mv_size)) break;
  mdb_cursor_close(cursor);
  return mapErr(rc == MDB_NOTFOUND ? 0 : rc);
}

int ISAMScanParts(int dataFileNo, int parts, long minPerPart, bool (*fn)(void*, int, const unsigned char*),
                  void* context, int* used) {
  *used = 1;
  int status = ISAM_NOT_OPEN;
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status;
  Store* s = f->st;
  int rc = ensureTxn(s);
  if (rc) return mapErr(rc);
  // A writer's own transaction holds what it has not committed, which no
  // other transaction can see.
  MDB_stat st;
  long n = 1;
  if (parts > 1 && s->writers == 0 && !s->txWrite && mdb_stat(s->dtx, s->rec, &st) == 0)
    n = std::max(1L, std::min(long(parts), minPerPart > 0 ? long(st.ms_entries) / minPerPart : long(parts)));
  uint32_t first = 0, last = 0;
  if (n > 1) {
    MDB_cursor* c;
    MDB_val k, v;
    if (mdb_cursor_open(s->dtx, s->rec, &c) != 0) {
      n = 1;
    } else {
      if (mdb_cursor_get(c, &k, &v, MDB_FIRST) == 0) memcpy(&first, k.mv_data, sizeof first);
      if (mdb_cursor_get(c, &k, &v, MDB_LAST) == 0) memcpy(&last, k.mv_data, sizeof last);
      mdb_cursor_close(c);
      if (last - first < uint32_t(n)) n = 1;
    }
  }
  // The other parts' transactions, each on the caller's snapshot: a commit
  // since the caller's began leaves the scan to one part.
  std::vector<MDB_txn*> txns;
  for (long p = 1; p < n; ++p) {
    MDB_txn* t = nullptr;
    if (beginRead(s->dat, &t) != 0) break;
    txns.push_back(t);
    if (mdb_txn_id(t) != mdb_txn_id(s->dtx)) break;
  }
  if (n > 1 && (long(txns.size()) != n - 1 || mdb_txn_id(txns.back()) != mdb_txn_id(s->dtx))) n = 1;
  if (n == 1) {
    for (MDB_txn* t : txns) mdb_txn_abort(t);
    return mapErr(scanRange(*f, s->dtx, s->rec, 0, 0, [&](const unsigned char* r) { return fn(context, 0, r); }));
  }
  std::atomic<bool> stop{false};
  uint64_t span = uint64_t(last) - first + 1;
  auto bound = [&](long p) { return uint32_t(first + span * uint64_t(p) / uint64_t(n)); };
  std::vector<int> results(size_t(n), 0);
  std::vector<std::thread> threads;
  auto part = [&](long p) {
    // A part that stops stops the others at their next record.
    auto each = [&, p](const unsigned char* r) {
      if (stop.load(std::memory_order_relaxed)) return false;
      if (fn(context, int(p), r)) return true;
      stop.store(true, std::memory_order_relaxed);
      return false;
    };
    MDB_txn* t = p == 0 ? s->dtx : txns[size_t(p - 1)];
    results[size_t(p)] = scanRange(*f, t, s->rec, p == 0 ? 0 : bound(p), p + 1 < n ? bound(p + 1) : 0, each);
  };
  for (long p = 1; p < n; ++p) {
    auto run = [&part, p] { part(p); };
    try {
      threads.emplace_back(run);
    } catch (const std::system_error&) {
      run();  // no thread to be had: this part in turn, on this one
    }
  }
  part(0);
  for (std::thread& t : threads) t.join();
  for (MDB_txn* t : txns) mdb_txn_abort(t);
  *used = int(n);
  for (int r : results)
    if (r) return mapErr(r);
  return 0;
}

int ISAMScanNext(int dataFileNo, long* position, void* buffer) {
  int status = ISAM_NOT_OPEN;
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status;
  if (!position || *position < 0 || *position >= long(UINT32_MAX)) return ISAM_NO_RECORD;
  Store* s = f->st;
  int rc = ensureTxn(s);
  if (rc) return mapErr(rc);
  CursorSlot& cs = s->scan;
  if (!cs.cursor) {
    rc = mdb_cursor_open(s->dtx, s->rec, &cs.cursor);
    if (rc) {
      cs.cursor = nullptr;
      return mapErr(rc);
    }
    cs.owner = nullptr;
  }
  uint32_t from = uint32_t(*position);
  MDB_val k, v;
  if (cs.owner == f && cs.gen == s->gen && s->scanPos == from && from != 0) {
    // Still on the record the last step returned: one step on.
    rc = mdb_cursor_get(cs.cursor, &k, &v, MDB_NEXT);
  } else {
    uint32_t next = from + 1;
    k = MDB_val{sizeof next, &next};
    rc = mdb_cursor_get(cs.cursor, &k, &v, MDB_SET_RANGE);
  }
  if (rc) {
    cs.owner = nullptr;
    return mapErr(rc);
  }
  uint32_t pos;
  memcpy(&pos, k.mv_data, sizeof pos);
  if (buffer) copyFixed(*f, v, buffer);
  cs.owner = f;
  cs.gen = s->gen;
  s->scanPos = pos;
  *position = long(pos);
  return 0;
}

// ---------------------------------------------------------------- heads

namespace {


// The length of the head that begins with these bytes; 0 when they are not
// the beginning of an environment.
size_t headLength(const unsigned char* bytes, size_t n) {
  if (n < kPageSizeAt + 4) return 0;
  uint32_t magic, page;
  memcpy(&magic, bytes + kMagicAt, 4);
  memcpy(&page, bytes + kPageSizeAt, 4);
  if (magic != kLmdbMagic || page < 512 || page > 65536 || (page & (page - 1)) != 0) return 0;
  return 2 * size_t(page);
}

bool writeAll(int fd, const unsigned char* bytes, size_t n, off_t at) {
  for (size_t done = 0; done < n;) {
    ssize_t w = pwrite(fd, bytes + done, n - done, at + off_t(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += size_t(w);
  }
  return true;
}

}  // namespace

void ISAMBulkCommitBytes(size_t bytes) { gBulkGrown = bytes; }

void ISAMKeepOpenedState(bool on) {
  gKeep = on;
  if (on || !ready()) return;
  for (auto& s : g.stores)
    if (s->refs == 0) releaseKept(s.get());
  dropUnheldStores();
}

void ISAMLeaveToExit(bool on) {
  gLeave = on;
  if (!on && ready()) dropUnheldStores();
}

int ISAMSaveHead(const char* environmentPath, const char* headPath) {
  int fd = openFd(environmentPath, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? ISAM_FILE_NOT_FOUND : ISAM_IO_ERROR;
  unsigned char first[64];
  std::vector<unsigned char> head;
  int rc = 0;
  if (pread(fd, first, sizeof first, 0) != ssize_t(sizeof first)) rc = ISAM_BAD_DEFINITION;
  if (rc == 0) head.resize(headLength(first, sizeof first));
  if (rc == 0 && head.empty()) rc = ISAM_BAD_DEFINITION;
  // What the head names must be on the disk before the head is.
  if (rc == 0 && (fdatasync(fd) != 0 || pread(fd, head.data(), head.size(), 0) != ssize_t(head.size())))
    rc = ISAM_IO_ERROR;
  close(fd);
  if (rc) return rc;
  // Written whole beside its name and then given it, never over a head
  // that is there: a process killed meanwhile leaves no head cut short.
  if (fileExists(headPath)) return ISAM_IO_ERROR;
  std::string part = std::string(headPath) + ".part";
  int out = openFd(part, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  if (out < 0) return ISAM_IO_ERROR;
  bool ok = writeAll(out, head.data(), head.size(), 0) && fsync(out) == 0;
  ok = close(out) == 0 && ok;
  ok = ok && link(part.c_str(), headPath) == 0;
  unlinkQuiet(part);
  return ok ? 0 : ISAM_IO_ERROR;
}

int ISAMRestoreHead(const char* headPath, const char* environmentPath) {
  int in = openFd(headPath, O_RDONLY | O_NOFOLLOW);
  if (in < 0) return errno == ENOENT ? ISAM_FILE_NOT_FOUND : ISAM_IO_ERROR;
  std::vector<unsigned char> head(2 * 65536 + 1);
  ssize_t n = 0;
  for (ssize_t r; size_t(n) < head.size() && (r = read(in, head.data() + n, head.size() - size_t(n))) != 0;) {
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    n += r;
  }
  close(in);
  if (n <= 0 || headLength(head.data(), size_t(n)) != size_t(n)) return ISAM_BAD_DEFINITION;
  int fd = openFd(environmentPath, O_WRONLY | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? ISAM_FILE_NOT_FOUND : ISAM_IO_ERROR;
  bool ok = writeAll(fd, head.data(), size_t(n), 0) && fdatasync(fd) == 0;
  ok = close(fd) == 0 && ok;
  return ok ? 0 : ISAM_IO_ERROR;
}

// ---------------------------------------------------------------- saved states

namespace {

std::string gMadeList;  // ISAMRecordMadeFiles: where this process notes the files it makes
std::string gMadeDir;   // ... and the directory they are noted for

std::string gSaveDir;                          // ISAMSaveBeforeWriting: the directory saved file by file
bool (*gSaveWanted)(const char* name) = nullptr;  // ... which of its environments are saved
std::set<std::string> gSavedBases;             // ... the files saved, or made, by this writer
std::map<std::string, std::future<int>> gSaving;  // ... and those being saved meanwhile
std::mutex gSavedListMutex;                    // ... whose listings go one at a time
void (*gSavingStep)(int step) = nullptr;       // ISAMOnSavingStep

std::string dirOf(const std::string& base) {
  size_t slash = base.rfind('/');
  return slash == std::string::npos ? std::string("./") : base.substr(0, slash + 1);
}

std::vector<std::string> readLines(const std::string& path, bool* found) {
  std::vector<std::string> lines;
  FILE* f = fopen(path.c_str(), "re");
  *found = f != nullptr;
  if (!f) return lines;
  char line[1024];
  while (fgets(line, sizeof line, f)) {
    size_t n = strlen(line);
    if (n && line[n - 1] == '\n') line[--n] = 0;
    // Names only: nothing of a saved state reaches outside its directory.
    if (n && !strchr(line, '/') && line[0] != '.') lines.emplace_back(line);
  }
  fclose(f);
  return lines;
}

bool syncDir(const std::string& dir) {
  int fd = openFd(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

void removeDir(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) unlinkQuiet(dir + "/" + e->d_name);
    closedir(d);
  }
  rmdir(dir.c_str());
}

// Holds an environment so that no process has it open or opens it
// meanwhile: LMDB's lock file takes a shared lock on its first byte from
// every process that opens the environment, and an exclusive one while the
// first of them sets it up. Held here, an opener waits; refused, someone
// has the environment open. The process's own stores are looked at first:
// one that no file of the process holds (kept, or left for the exit) is
// closed; one that a file holds is in the way, and a second descriptor of
// the lock file would drop its locks on close.
class EnvHold {
 public:
  explicit EnvHold(const std::string& env) {
    std::string base = env.substr(0, env.size() - 4);
    if (ready() && storeInTheWay(base)) return;
    fd_ = openFd(env + "-lock", O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
    if (fd_ < 0) return;
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 1;
    int rc;
    while ((rc = fcntl(fd_, F_SETLK, &l)) != 0 && errno == EINTR) {
    }
    held_ = rc == 0;
  }
  ~EnvHold() {
    if (fd_ >= 0) close(fd_);  // drops the lock
  }
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Puts the saved state of a directory back (see ISAMRestoreSavedState);
// the caller holds the saved state's directory lock and has found its owner
// gone.
int putSavedBack(const std::string& dir, const std::string& saved) {
  bool found;
  // What the run made goes first: a saved file of the same name goes back
  // in its place below.
  for (const std::string& base : readLines(saved + "/" + ISAM_SAVED_MADE, &found)) {
    for (const char* env : {".dat", ".idx"}) {
      std::string path = dir + base + env;
      if (!fileExists(path)) continue;
      EnvHold hold(path);
      if (!hold.held()) return ISAM_FILE_LOCKED;
      unlinkQuiet(path);
    }
  }
  for (const std::string& name : readLines(saved + "/" + ISAM_SAVED_LIST, &found)) {
    std::string from = saved + "/" + name, to = dir + name;
    if (!fileExists(from)) continue;  // put back before an interruption
    std::string head = from + ISAM_SAVED_HEAD;
    if (fileExists(head)) {
      // Saved in place: the file the run wrote (or deleted, or replaced)
      // holds the saved state beneath the run's work, and its head names it
      // again.
      EnvHold hold(to);
      if (!hold.held()) return ISAM_FILE_LOCKED;
      int rc = ISAMRestoreHead(head.c_str(), from.c_str());
      if (rc) return rc;
      if (rename(from.c_str(), to.c_str()) != 0) return ISAM_IO_ERROR;
    } else if (rename(from.c_str(), to.c_str()) != 0) {
      return ISAM_IO_ERROR;
    }
  }
  if (!syncDir(dir)) return ISAM_IO_ERROR;
  // Only now is the saved state spent: renamed away in one step, then removed.
  std::string gone = dir + ISAM_SAVED_GONE;
  removeDir(gone);
  if (rename(saved.c_str(), gone.c_str()) != 0 || !syncDir(dir)) return ISAM_IO_ERROR;
  removeDir(gone);
  return 0;
}

// Before any file of a directory is opened, made, rebuilt or deleted: a
// saved state whose run is gone is put back first, so that nobody reads
// or builds on what a killed run left half-done. Costs one lstat when
// there is none.
int guardSavedState(const std::string& base) {
  std::string dir = dirOf(base);
  if (!gMadeDir.empty() && dir == gMadeDir) return 0;  // this process's own run
  struct stat sb;
  if (lstat((dir + ISAM_SAVED_DIR).c_str(), &sb) != 0) return 0;
  return ISAMRestoreSavedState(dir.c_str());
}

// Notes a file about to be made in the directory of this process's run.
int noteMade(const std::string& base) {
  if (gMadeList.empty() || dirOf(base) != gMadeDir) return 0;
  gSavedBases.insert(base);  // the undoing removes it: nothing of it to save
  int fd = openFd(gMadeList, O_WRONLY | O_APPEND | O_NOFOLLOW);
  if (fd < 0) return ISAM_IO_ERROR;
  std::string line = base.substr(gMadeDir.size()) + "\n";
  bool ok = write(fd, line.data(), line.size()) == ssize_t(line.size()) && fdatasync(fd) == 0;
  ok = close(fd) == 0 && ok;
  return ok ? 0 : ISAM_IO_ERROR;
}

bool appendLines(const std::string& path, const std::string& lines) {
  int fd = openFd(path, O_WRONLY | O_APPEND | O_NOFOLLOW);
  if (fd < 0) return false;
  bool ok = write(fd, lines.data(), lines.size()) == ssize_t(lines.size()) && fdatasync(fd) == 0;
  return close(fd) == 0 && ok;
}

// Saves a file of the directory saved file by file before this writer
// first changes it: each environment gets its second name and its head,
// both durable, and only then are their names listed. The list is what
// the putting back goes by, so a writer killed before the listing left
// the file as it was and nothing to put back; once listed, the file is put
// back whatever the writer did to it after. Runs beside the writer's
// thread (startSaving): it touches nothing of the store's.
int saveFile(const std::string& base) {
  if (gSavingStep) gSavingStep(0);
  std::string saved = gSaveDir + ISAM_SAVED_DIR + "/", name = base.substr(gSaveDir.size());
  // The two environments side by side: each head waits for the disk twice
  // (the state it names, then itself).
  const char* envs[2] = {".dat", ".idx"};
  int rcs[2] = {0, 0};
  bool kept[2] = {false, false};
  ForEachSideBySide(2, 2, [&](size_t i) {
    std::string n = name + envs[i], live = gSaveDir + n, second = saved + n, head = second + ISAM_SAVED_HEAD;
    if ((gSaveWanted && !gSaveWanted(n.c_str())) || !fileExists(live)) return;
    // Left by an attempt that failed before its listing.
    unlinkQuiet(second);
    unlinkQuiet(head);
    if (link(live.c_str(), second.c_str()) != 0) {
      rcs[i] = ISAM_IO_ERROR;
      return;
    }
    // What is no environment (an index a rebuild makes anew) is never
    // written in place: its second name alone keeps it, as a moved file.
    int rc = ISAMSaveHead(live.c_str(), head.c_str());
    if (rc && rc != ISAM_BAD_DEFINITION) rcs[i] = rc;
    kept[i] = true;
  });
  std::string listed;
  for (size_t i = 0; i < 2; ++i) {
    if (rcs[i]) return rcs[i];
    if (kept[i]) listed += name + envs[i] + "\n";
  }
  if (listed.empty()) return 0;
  if (!syncDir(saved)) return ISAM_IO_ERROR;
  if (gSavingStep) gSavingStep(1);
  {
    std::lock_guard<std::mutex> one(gSavedListMutex);
    if (!appendLines(saved + ISAM_SAVED_LIST, listed)) return ISAM_IO_ERROR;
  }
  if (gSavingStep) gSavingStep(2);
  return 0;
}

bool toBeSaved(const std::string& base) {
  return !gSaveDir.empty() && dirOf(base) == gSaveDir && !gSavedBases.count(base);
}

// A writer's first change to a file, long before the commit that takes it
// to the file: the saving starts beside the writer, so that its waits for
// the disk pass while the writer goes on.
void startSaving(const std::string& base) {
  if (!toBeSaved(base) || gSaving.count(base)) return;
  try {
    gSaving.emplace(base, std::async(std::launch::async, saveFile, base));
  } catch (const std::system_error&) {
    // No thread to be had: saveBeforeWriting saves it at the commit.
  }
}

// Before anything of a writer's reaches a file: the file's saving, begun
// at its first change or done now, must be done.
int saveBeforeWriting(const std::string& base) {
  if (!toBeSaved(base)) return 0;
  int rc;
  auto it = gSaving.find(base);
  if (it != gSaving.end()) {
    rc = it->second.get();
    gSaving.erase(it);
  } else {
    rc = saveFile(base);
  }
  if (rc == 0) gSavedBases.insert(base);
  return rc;
}

}  // namespace

void ISAMSaveBeforeWriting(const char* dir, bool (*wanted)(const char* name)) {
  for (auto& [base, saving] : gSaving) saving.wait();
  gSaving.clear();
  gSaveDir = dir ? dir : "";
  gSaveWanted = dir ? wanted : nullptr;
  gSavedBases.clear();
}

void ISAMSaveAhead(const char* basePath) {
  if (!basePath) return;
  std::string base = basePath;
  // Only a file that is there: one the writer makes is noted as made, and
  // a saving must never race its making.
  if (!toBeSaved(base) || !fileExists(base + ".dat")) return;
  startSaving(base);
}

void ISAMOnSavingStep(void (*fn)(int step)) { gSavingStep = fn; }

void ISAMRecordMadeFiles(const char* dir) {
  gMadeDir = dir ? dir : "";
  gMadeList = dir ? gMadeDir + ISAM_SAVED_DIR + "/" + ISAM_SAVED_MADE : "";
}

int ISAMRestoreSavedState(const char* dirPath) {
  std::string dir = dirPath, saved = dir + ISAM_SAVED_DIR;
  int dfd = openFd(saved, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (dfd < 0) return errno == ENOENT ? 0 : ISAM_IO_ERROR;
  // One restorer at a time; another waits and then finds it done.
  int rc;
  while ((rc = flock(dfd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  struct stat held, named;
  if (rc != 0 || fstat(dfd, &held) != 0) {
    close(dfd);
    return ISAM_IO_ERROR;
  }
  if (lstat(saved.c_str(), &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
    close(dfd);
    return 0;
  }
  int owner = openFd(saved + "/" + ISAM_SAVED_LIST, O_RDONLY | O_NOFOLLOW);
  if (owner >= 0 && flock(owner, LOCK_EX | LOCK_NB) != 0) {
    rc = errno == EWOULDBLOCK ? 0 : ISAM_IO_ERROR;  // its run is alive: its work stands
  } else {
    rc = putSavedBack(dir, saved);
  }
  if (owner >= 0) close(owner);
  close(dfd);
  return rc;
}

int ISAMDeleteFile(const char* basePath) {
  if (!basePath || !*basePath) return ISAM_BAD_DEFINITION;
  std::string base = basePath;
  if (ready() && storeInTheWay(base)) return ISAM_FILE_LOCKED;
  if (int rc = guardSavedState(base)) return rc;
  std::string dat = base + ".dat";
  if (fileExists(dat))
    if (int rc = saveBeforeWriting(base)) return rc;
  int fd = openFd(dat, O_RDONLY);
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return ISAM_FILE_LOCKED;
  }
  const std::string names[] = {base + ".idx", base + ".idx-lock", dat + "-lock", dat};
  for (const std::string& n : names) unlinkQuiet(n);
  if (fd >= 0) close(fd);
  for (const std::string& n : names)
    if (fileExists(n)) return ISAM_IO_ERROR;
  return 0;
}

int ISAMReplaceFile(const char* fromBase, const char* toBase) {
  if (!fromBase || !*fromBase || !toBase || !*toBase) return ISAM_BAD_DEFINITION;
  std::string from = fromBase, to = toBase;
  if (!fileExists(from + ".dat") || !fileExists(from + ".idx")) return ISAM_FILE_NOT_FOUND;
  if (ready() && (storeInTheWay(from) || storeInTheWay(to))) return ISAM_FILE_LOCKED;
  int fd = openFd(from + ".dat", O_RDONLY);
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return ISAM_FILE_LOCKED;
  }
  if (fd >= 0) close(fd);
  {
    // Both held at once: an opener takes the data file first and then the
    // index, and waits here for both.
    EnvHold dat(to + ".dat"), idx(to + ".idx");
    if (!dat.held() || !idx.held()) return ISAM_FILE_LOCKED;
    if (rename((from + ".dat").c_str(), (to + ".dat").c_str()) != 0 ||
        rename((from + ".idx").c_str(), (to + ".idx").c_str()) != 0)
      return ISAM_IO_ERROR;
  }
  unlinkQuiet(from + ".dat-lock");
  unlinkQuiet(from + ".idx-lock");
  return syncDir(dirOf(to)) ? 0 : ISAM_IO_ERROR;
}
