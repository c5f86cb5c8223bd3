// The indexed file store on LMDB: what its parts share. isam.h is the
// interface; this header is for the store's own files only.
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
//
// The parts, one concern each:
//   isamfiles.cpp    descriptors, environments, flushes, counts
//   isamkeys.cpp     the schema and the key forms of records
//   isamtxn.cpp      transactions: waiting entries, commits, the clean mark
//   isamindex.cpp    entries of the indexes, looked up, put and taken out
//   isamopen.cpp     opening and closing files, their stores and environments
//   isamwalks.cpp    lookups and walks: the current record
//   isamwrites.cpp   adds, rewrites, deletes, clears
//   isamload.cpp     bulk loads of empty indexes: sorted runs, appends
//   isamrebuild.cpp  rebuilding the indexes from the records, compaction
//   savedstate.cpp   a directory's saved state: heads, saving, putting back
//   isam.cpp         the interface of isam.h over those
#pragma once

#include "store/isam.h"
#include "store/keyfilter.h"
#include "store/storestatus.h"

#include <lmdb.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace isamcore {

constexpr unsigned kLmdbMaxKey = 511;           // LMDB's compiled-in key limit
constexpr size_t kInitialMapSize = size_t(1) << 30;  // a writer's; sparse, grown when half used
// The map of a file opened for writing until its first change: LMDB makes
// it as large as the pages in use (see Store::fitted).
constexpr size_t kFittedMapSize = 1;
constexpr int kAssignedBase = 1024;             // numbers handed out at open start here
constexpr int kMaxFileNo = 32767;
// What an entry or a record costs a page beside its bytes: a node header.
constexpr size_t kNodeBytes = 16;
constexpr size_t kPageEstimate = 4096 * 4;      // pages an update may dirty per tree
constexpr int kTrimmedTextLength = 16;          // a key ending in a text this long is held trimmed
// An environment file begins with LMDB's two meta pages, the newer of
// which names the committed state; the first gives the page size.
constexpr uint32_t kLmdbMagic = 0xBEEFC0DE;
constexpr size_t kMagicAt = 16, kPageSizeAt = 40;

extern bool gBulk;         // ISAMBulkWrites
extern size_t gBulkGrown;  // ISAMBulkCommitBytes; 0: the store's own
extern bool gKeep;         // ISAMKeepOpenedState
extern bool gLeave;        // ISAMLeaveToExit
// What the process asked of LMDB and of the disk (ISAMCounts).
extern std::atomic<long> gEnvironments, gCommits, gSyncs;

typedef std::string Bytes;

struct FieldLoc {
  uint16_t type = 0;
  uint16_t length = 0;
  int offset = -1;   // in the fixed part, or -1: a NUL-ended field after it
  int varIndex = 0;  // which NUL-ended field after the fixed part
};

// A sorted run of a bulk load's entries, written out of memory to an
// unnamed file beside the database (gone with the process however it
// ends) and read back with reads of its own, never mapped: a mapped run
// stayed resident once a lookup had touched it (the system maps a file's
// pages in large pieces), a run's worth for every run the log makes.
// Lookups search the first key of every block of it, kept in memory, and
// read the one block that may hold the key; the load's end merges it with
// the others.
struct LoadRun {
  int fd = -1;
  size_t bytes = 0;
  size_t count = 0;  // entries
  size_t block = 0;  // entries of a block
  std::vector<uint8_t> fences;  // the first S bytes of each block's first entry
  std::vector<uint8_t> last;    // the run's last (highest) entry
  // The keys of a unique index's run: a lookup reads a block only of the
  // runs that may hold its key. A key that the filter of all the load's
  // keys lets through was otherwise looked for in every run, a block read
  // each, so that with a new host on every line the reads grew with the
  // square of the log.
  KeyFilter keys;
  LoadRun() = default;
  LoadRun(LoadRun&& o) noexcept;
  LoadRun& operator=(LoadRun&& o) noexcept;
  LoadRun(const LoadRun&) = delete;
  LoadRun& operator=(const LoadRun&) = delete;
  ~LoadRun();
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
    // For a unique index of longer keys (texts) in a bulk writer's
    // session: a filter of every key in its tree (heldState 1), so that a
    // key never put, such as a new host, is known to be absent without a
    // descent of the tree, which grows with the index; the waiting entries
    // are looked at apart. A tree found empty at the session's first look
    // (a -clobber's files) holds only the keys put since; one found
    // holding keys (an -update's) is walked into the filter once
    // treeMisses, the lookups that found nothing in it, reach
    // missesToWalk (heldState 2 meanwhile). 0: not decided yet this
    // session; -1: not kept. Kept from one commit to the next.
    int heldState = 0;
    KeyFilter held;
    size_t treeMisses = 0, missesToWalk = 0, descents = 0;
    // A bulk load (isamload.cpp): a bulk writer whose session found the
    // index's tree empty at its first waiting entry (a -clobber's files),
    // or that keeps its opened state (an -update's), keeps the entries of
    // every record added past its commits, and puts them all at once, in
    // key order (by appends to an empty tree), where each commit would
    // otherwise put its share over the pages of a tree that grows with the
    // file. 0: not decided this session; 1: loading; -1: not (or no more:
    // the entries went in). While loading, the tree stays as the load
    // found it, the first `kept` waiting entries are those of records
    // committed (the rest go with a dropped transaction), and the entries
    // beyond a bound are in sorted runs.
    int loadState = 0;
    size_t kept = 0;
    // Every entry of the load so far came after the one before, as the
    // ids a counter hands out do: the appends of each commit put them as
    // cheaply, so the first commit puts them and ends the load, which
    // then holds nothing in memory.
    bool inOrder = true;
    std::vector<LoadRun> runs;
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
  // Opened by a writer with ISAM_OPEN_ON_USE and not used yet: the
  // writer's lock is held (lockFd, writers 1), the environments are not
  // open. openFailed: the opening at the first use failed, and no
  // environment is open.
  bool pending = false;
  StoreStatus openFailed;
  // Reads of the state a writer opened, held until the store closes while
  // the opened state is kept (ISAMKeepOpenedState).
  MDB_txn* keptDat = nullptr;
  MDB_txn* keptIdx = nullptr;
  // A commit of the records went in and that of their index entries failed:
  // the file's indexes lack entries of committed records. The writer
  // changes nothing more, and its close leaves the file marked dirty (an
  // error to the caller), so that the next opener finds it not closed and
  // a rebuild makes the indexes again from the records.
  bool indexesBehind = false;
  // ISAMBeforeCommit's work, and whether it is under way.
  void (*beforeCommit)(void*) = nullptr;
  void* beforeCommitContext = nullptr;
  bool inBeforeCommit = false;
  // A commit of the bulk writer's own pace (afterWrite): the indexes
  // loading keep their entries waiting.
  bool keepLoads = false;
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

extern Layer g;

// The entries of a record in every index (see buildEntries).
struct KeySet {
  std::vector<Bytes> entries;  // per index, K+4 bytes; empty when not indexed
};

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
  explicit EnvHold(const std::string& env);
  ~EnvHold();
  EnvHold(const EnvHold&) = delete;
  EnvHold& operator=(const EnvHold&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

inline bool ready() { return g.init && !g.forked; }

inline void putBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline uint32_t getBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline long millisSince(const struct timespec& t) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return (now.tv_sec - t.tv_sec) * 1000 + (now.tv_nsec - t.tv_nsec) / 1000000;
}

static_assert(StoreStatus::Lmdb(MDB_NOTFOUND).is(ISAM_NO_RECORD), "LMDB's \"not found\" is the end of a walk");

// LMDB's number of a status that came from LMDB or the system, for the
// steps that go on in LMDB's terms; EIO for any other failure.
inline int lmdbOf(StoreStatus st) { return st.ok() ? 0 : st.lmdb() != 0 ? st.lmdb() : EIO; }

// ISAMFailNextWrite: the step armed to fail, 0 none.
extern int gFailNext;
// EIO when the step is the one armed to fail (which disarms it), else 0.
inline int faultAt(int step) {
  if (gFailNext != step) return 0;
  gFailNext = 0;
  return EIO;
}

inline size_t keyHash(const uint8_t* key, int n) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(key), size_t(n)));
}

// How the parts fail. A step of the store answers a StoreStatus
// (storestatus.h): the code its caller will see and, for a failure that
// came from LMDB or the system, their number, which is what the handling of
// a full map or a taken key looks at (st.lmdb() == MDB_MAP_FULL). Only the
// thin wrappers of one LMDB or system call below (openEnv, commitWrite,
// the flushes, readSeq, putFlag and their like) answer as the call they
// wrap does, an int that is 0 on success: the step that calls them takes
// it in with StoreStatus::Lmdb; the appends of a load or a rebuild
// (putRun, RoomyAppends::put) are such wrappers of LMDB's puts. The calls
// of isam.h hand out code().

// ---------------------------------------------------------------- isamfiles.cpp
// Before a fork: the store's own threads are done, so that the child
// inherits no lock one of them held (its mutexes, the allocator's) and no
// half-made state.
void beforeFork();
// This process is a child forked after INTISAM: the state is the parent's.
void markForked();
// A descriptor (O_CLOEXEC); raises the descriptor limit and retries when
// the process has run out of descriptors.
int openFd(const std::string& path, int flags, mode_t mode = 0666);
int openEnv(const std::string& path, bool readOnly, MDB_env** out, size_t mapSize = kInitialMapSize);
int commitWrite(MDB_txn* t);
int flushEnv(MDB_env* env);
// The pages of an environment's map that this process has read go from
// its resident set (they stay in the system's cache, and a later read maps
// them again): what a walk or a load reads once, in key order, over a whole
// tree is not held for the rest of the run.
void releaseMappedPages(MDB_env* env);
int flushFd(int fd);
int flushWhole(int fd);
bool fileExists(const std::string& p);
void unlinkQuiet(const std::string& p);
// The directory of a file's base path, ending with '/'.
std::string dirOf(const std::string& base);
// Flushes a directory's entries to the disk.
bool syncDir(const std::string& dir);

// ---------------------------------------------------------------- isamkeys.cpp
std::vector<uint8_t> packDoda(const DODA* fields, int count);
std::vector<FieldLoc> locateDoda(const std::vector<uint8_t>& raw, bool var, int recLen);
void reverseInto(uint8_t* out, int L, const uint8_t* src, size_t n);
bool isIntType(uint16_t t);
void flipEntry(const Index& ix, uint8_t* entry);
size_t heldSize(const uint8_t* key, int S, int pad);
// The hash of an entry's key (its S bytes) for the filters of the keys an
// index holds: of the bytes the tree holds, without a trimmed index's
// padding, so that a walk of the tree hashes its keys as they stand, and
// a host of 15 bytes is not hashed as 120.
inline size_t heldHash(const uint8_t* key, int S, int pad) { return keyHash(key, int(heldSize(key, S, pad))); }
MDB_val heldKey(const Index& ix, const uint8_t* entry);
void appendHeldKey(Bytes* out, const MDB_val& k, int S, int pad);
int compareBlankTrimmed(const MDB_val* a, const MDB_val* b);
bool keyOfRecord(const OpenFile& f, const Index& ix, const uint8_t* rec, size_t len, uint8_t* out);

// ---------------------------------------------------------------- isamtxn.cpp
void dropCursors(Store* s);
void endTxns(Store* s);
StoreStatus putDeferred(Store* s, MDB_dbi dbi, bool all);
int putRun(MDB_cursor* c, const uint8_t* e, size_t m, size_t S, size_t E, unsigned flags, bool unique, int pad);
int readSeq(MDB_txn* t, MDB_dbi meta, uint64_t* seq);
int beginRead(MDB_env* env, MDB_txn** t);
void growMapFor(MDB_env* env, size_t extra);
StoreStatus ensureTxn(Store* s);
StoreStatus commitTxns(Store* s, bool sync);
void endWriteback();
// The worker's files taken to their end and the worker joined.
void finishWriteback();
void forgetWriteback();
// The environments whose flush a close under bulk writes left to
// ISAMFlushWrites: a descriptor of each of its own, by file.
extern std::map<std::pair<dev_t, ino_t>, int> gUnflushed;
StoreStatus commitThenMarkClean(Store* s);
StoreStatus afterWrite(Store* s, size_t bytes);
StoreStatus endUnchanged(Store* s);
StoreStatus fitForWriting(Store* s);
StoreStatus markDirty(Store* s);
CursorSlot* cursorFor(Store* s, bool idxEnv, MDB_dbi dbi, StoreStatus* st);

// ---------------------------------------------------------------- isamindex.cpp
StoreStatus idxSeekGE(Store* s, const Index& ix, const uint8_t* key, Bytes* out, CursorSlot** slot);
StoreStatus idxNextRaw(const Index& ix, CursorSlot* cs, Bytes* out);
StoreStatus putTops(Store* s);
StoreStatus idxInsert(Store* s, const Index& ix, const uint8_t* entry);
StoreStatus uniqueTakenDeferred(Store* s, const Index& ix, const uint8_t* entry, bool* taken);
Store::Deferred* waitingIn(Store* s, const Index& ix);
StoreStatus findWaitingOrHeld(Store* s, const Index& ix, Store::Deferred& d, const uint8_t* key, Bytes* out);
void deferInsert(Store* s, const Index& ix, const uint8_t* entry);
StoreStatus idxDelete(Store* s, const Index& ix, const uint8_t* entry);
StoreStatus uniqueTaken(Store* s, const Index& ix, const uint8_t* key, uint32_t pos, bool* taken);

// ---------------------------------------------------------------- isamopen.cpp
StoreStatus validate(IFIL* ifil, OpenFile* f);
void releaseKept(Store* s);
void closeStoreEnvs(Store* s);
void dropStore(Store* s);
void dropUnheldStores();
bool storeInTheWay(const std::string& base);
Store* findStoreByPath(const std::string& base);
StoreStatus openEnvs(Store* s, bool write, bool fitted = false);
int putFlag(MDB_txn* t, MDB_dbi meta, const char* name, bool set);
int indexDbi(Store* s, MDB_txn* t, Index& ix, bool create);
int putSig(MDB_txn* t, MDB_dbi meta, const std::string& name, const std::string& sig);
int listIndexNames(MDB_txn* t, std::vector<std::string>* names);
StoreStatus openFile(IFIL* ifil, bool create);
// A file is about to be read or written: a writer's opening left to its
// first use (ISAM_OPEN_ON_USE) is done now. Its status, or the failure of
// that opening.
StoreStatus openOnUse(OpenFile* f);
inline StoreStatus usable(OpenFile* f) {
  return f->st->pending || !f->st->openFailed.ok() ? openOnUse(f) : StoreStatus::Ok();
}
StoreStatus closeFile(OpenFile* f);
void runBeforeCommit(Store* s);
void closeAllAtExit();

// ---------------------------------------------------------------- isamwalks.cpp
int getRecord(Store* s, uint32_t pos, MDB_val* v);
void copyFixed(const OpenFile& f, const MDB_val& v, void* buffer);
void cacheRecord(OpenFile* f, const void* data, size_t len);
int currentRecord(OpenFile* f, MDB_val* v);
StoreStatus takeEntry(OpenFile* f, Index& ix, CursorSlot* cs, void* buffer);
StoreStatus nextInIndex(OpenFile* f, Index& ix, void* buffer, const Bytes* prefix);
StoreStatus firstInIndex(OpenFile* f, Index& ix, const Bytes& prefix, void* buffer);
StoreStatus dataStep(OpenFile* f, bool first, void* buffer);

// ---------------------------------------------------------------- isamwrites.cpp
void buildEntries(const OpenFile& f, const uint8_t* rec, size_t len, uint32_t pos, KeySet* ks);
StoreStatus writeFailed(Store* s, StoreStatus st);
StoreStatus addRecord(OpenFile* f, const void* record, size_t len);
StoreStatus rewriteRecord(OpenFile* f, const void* record, size_t len);
StoreStatus deleteRecord(OpenFile* f);
StoreStatus clearRecords(OpenFile* f);

// ---------------------------------------------------------------- isamload.cpp
// Whether the index of d, whose first entry waits now, is to be loaded.
void decideLoad(Store* s, Store::Deferred& d);
// A commit that keeps a load's entries waiting: the entries beyond the
// bound go to a sorted run, and those waiting become the committed ones.
StoreStatus keepLoad(Store* s, Store::Deferred& d);
// Puts every entry of a load into the index's empty tree, in key order,
// and ends the load; atCommit: called at the start of a commit's puts,
// where the load may commit its appends as it goes.
StoreStatus finishLoad(Store* s, Store::Deferred& d, bool atCommit);
// The entry of a load's runs whose first S bytes are key (*found, null
// when none, valid until the next call); a read that failed is an error.
StoreStatus loadedEntry(const Store::Deferred& d, const uint8_t* key, const uint8_t** found);
// Reads `count` entries of a run from entry `from` on into out.
StoreStatus readRun(const LoadRun& r, size_t E, size_t from, size_t count, uint8_t* out);
// A dropped transaction: the entries of the records it added go.
void dropUncommitted(Store::Deferred& d);
// Forgets a load's entries and runs (the tree was emptied, or the writer
// has gone).
void dropLoad(Store::Deferred& d);
// For tests: the bytes of a load's waiting entries that go to a run.
extern size_t gLoadRunBytes;

// Appends to the empty tree of a plain unique text index (a load, a
// rebuild): later writers add their new texts (hosts, pages) all over such
// a tree, and into full pages nearly every one would split a page, so that
// an update of a tenth more hosts would double the index. Each page is
// closed once its nodes fill kFill of it. LMDB has no fill factor, and its
// splits of ordered puts leave pages full whether they append or not, so a
// page is closed by hand: the first key of the next page goes in with a
// value too large for what is left of the page, which makes LMDB start a
// new one, and is at once given its own value, which stays on the new page.
class RoomyAppends {
 public:
  RoomyAppends(MDB_txn* t, size_t valueBytes);
  // Appends the entry e (the key's S bytes, then the value) at the cursor.
  int put(MDB_cursor* c, const uint8_t* e, size_t S, int pad);

 private:
  // The share of a page filled, in hundredths: a tenth more texts
  // scattered over the tree find room on nearly every page.
  static constexpr size_t kFill = 80;
  // LMDB's page header and node header; the filler's margin below the
  // largest value that stays on the page.
  static constexpr size_t kPageHead = 16, kNodeHead = 8, kSlack = 32;
  // The bytes of a node: header, key and value rounded up to even, and 2
  // for its place in the page's table.
  static size_t nodeBytes(size_t keyAndValue) { return ((kNodeHead + keyAndValue + 1) & ~size_t(1)) + 2; }
  size_t value_;
  size_t usable_ = 0;
  size_t limit_ = 0;
  size_t filled_ = 0;
  std::vector<uint8_t> filler_;  // empty: pages too small to close early
};

// ---------------------------------------------------------------- isamrebuild.cpp
// own: the process's store of the file, which its writer closed for the
// rebuild (an opening at first use), and which is not in the way.
StoreStatus rebuild(IFIL* ifil, bool compact, const Store* own = nullptr);

// ---------------------------------------------------------------- savedstate.cpp
// Before a file of a directory is opened for writing, made, rebuilt or
// deleted: a killed writer's saved state is put back.
StoreStatus guardSavedState(const std::string& base);
// For a read-only opening: ISAM_INTERRUPTED for a killed writer's saved state.
StoreStatus findSavedState(const std::string& base);
// Notes a file about to be made in the directory of this process's run.
StoreStatus noteMade(const std::string& base);
// A writer's first change to a file: its saving starts beside the writer.
void startSaving(const std::string& base);
// Waits for the savings begun beside the writer (their results are kept
// for saveBeforeWriting).
void finishSavings();
// Before anything of a writer's reaches a file: its saving is done.
StoreStatus saveBeforeWriting(const std::string& base);

}  // namespace isamcore
