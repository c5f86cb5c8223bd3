// Opening and closing files: their stores, environments and indexes.
#include "store/isamcore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace isamcore {

// What the definition of an index whose keys are held without their
// padding ends in.
constexpr char kTrimmedMark[] = ":trimmed";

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
  if (ix.trimPad >= 0) s += kTrimmedMark;
  return s;
}

StoreStatus validate(IFIL* ifil, OpenFile* f) {
  if (!ifil || !ifil->path || !*ifil->path) return StoreStatus::BadDefinition();
  if (ifil->indexCount < 0 || ifil->indexCount > ISAM_MAX_INDEXES) return StoreStatus::BadDefinition();
  if (ifil->indexCount > 0 && !ifil->indexes) return StoreStatus::BadDefinition();
  f->base = ifil->path;
  f->var = (ifil->dataMode & ISAM_VLENGTH) != 0;
  f->writable = !((ifil->dataMode & ISAM_READONLY) || (ifil->indexMode & ISAM_READONLY));
  f->recLen = ifil->recordLength;
  if (f->recLen == 0 && !f->var) return StoreStatus::BadDefinition();
  for (int i = 0; i < ifil->indexCount; ++i) {
    const IndexDef& d = ifil->indexes[i];
    Index ix;
    ix.keyLength = d.keyLength;
    ix.dup = d.duplicates != 0;
    ix.nullKey = d.nullKey != 0;
    ix.empty = uint8_t(d.emptyChar);
    ix.K = d.keyLength - (ix.dup ? 4 : 0);
    if (d.keyLength > ISAM_MAX_KEY_LENGTH || ix.K < 1 || d.segmentCount < 1 || !d.segments)
      return StoreStatus::BadDefinition();
    int sum = 0;
    for (int j = 0; j < d.segmentCount; ++j) {
      if (d.segments[j].length < 0) return StoreStatus::BadDefinition();
      sum += d.segments[j].length;
      ix.segs.push_back(d.segments[j]);
    }
    if (sum > ix.K) return StoreStatus::BadDefinition();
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
  return StoreStatus::Ok();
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
StoreStatus checkEnvHead(const std::string& path, const std::string& dat, bool reader) {
  int fd = openFd(path, O_RDONLY | O_NOFOLLOW);
  // A writer makes a missing environment; for a reader it is damage.
  if (fd < 0) return errno != ENOENT ? StoreStatus::IoError() : reader ? StoreStatus::NotClosed() : StoreStatus::Ok();
  struct stat sb;
  if (fstat(fd, &sb) != 0) {
    close(fd);
    return StoreStatus::IoError();
  }
  if (!S_ISREG(sb.st_mode)) {
    close(fd);
    return StoreStatus::Damaged();
  }
  if (sb.st_size == 0) {
    close(fd);
    if (!reader) return StoreStatus::Ok();
    return writerAlive(dat) ? StoreStatus::FileLocked() : StoreStatus::Damaged();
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
  if (!ok || uint64_t(sb.st_size) < need) return StoreStatus::Damaged();
  return StoreStatus::Ok();
}

// The entries of the small trees of an environment file (its main tree of
// sub-databases, a "meta" tree), read from the file as LMDB lays it out,
// without mapping it: whether a writer's opening may be left to the
// file's first use is decided from them (see openFile). LMDB's page: a
// 16-byte head (number, pad, flags, lower and upper bounds) and the
// offsets of its nodes; a node: its data size (or, in a branch, its child
// page) in 6 bytes, its flags, its key size, then key and data.
class TreeReader {
 public:
  explicit TreeReader(const std::string& path) : fd_(openFd(path, O_RDONLY | O_NOFOLLOW)) {}
  ~TreeReader() {
    if (fd_ >= 0) close(fd_);
  }
  TreeReader(const TreeReader&) = delete;
  TreeReader& operator=(const TreeReader&) = delete;

  // The root of the main tree named by the newer meta page; false when the
  // heads cannot be read.
  bool mainRoot(uint64_t* root) {
    unsigned char meta[2][kMetaBytes];
    if (fd_ < 0 || pread(fd_, meta[0], kMetaBytes, 0) != ssize_t(kMetaBytes)) return false;
    memcpy(&page_, meta[0] + kPageSizeAt, 4);
    if (page_ < 512 || page_ > 65536 || (page_ & (page_ - 1)) != 0) return false;
    if (pread(fd_, meta[1], kMetaBytes, off_t(page_)) != ssize_t(kMetaBytes)) return false;
    uint64_t a, b;
    memcpy(&a, meta[0] + kTxnAt, 8);
    memcpy(&b, meta[1] + kTxnAt, 8);
    memcpy(root, meta[a >= b ? 0 : 1] + kMainRootAt, 8);
    return true;
  }
  // Every entry of the tree at root, by key: its data, or for a
  // sub-database its record. False when the tree cannot be read whole or
  // holds more than a few pages.
  bool entries(uint64_t root, std::map<std::string, std::string>* out) {
    pages_ = 0;
    return root == kNoPage || walk(root, 0, out);
  }
  // The root and flags of a sub-database's record.
  static bool subRecord(const std::string& rec, uint64_t* root, uint16_t* flags) {
    if (rec.size() != kDbBytes) return false;
    memcpy(flags, rec.data() + 4, 2);
    memcpy(root, rec.data() + kDbRootAt, 8);
    return true;
  }
  static constexpr uint64_t kNoPage = ~uint64_t(0);

 private:
  static constexpr size_t kMetaBytes = 152, kTxnAt = 144, kMainRootAt = 128;
  static constexpr size_t kDbBytes = 48, kDbRootAt = 40;
  static constexpr size_t kPageHead = 16, kNodeHead = 8;
  static constexpr uint16_t kBranch = 0x01, kLeaf = 0x02, kBigData = 0x01, kSubData = 0x02;
  static constexpr int kMaxPages = 16, kMaxDepth = 4;

  bool walk(uint64_t no, int depth, std::map<std::string, std::string>* out) {
    if (depth > kMaxDepth || ++pages_ > kMaxPages) return false;
    std::vector<unsigned char> p(page_);
    if (pread(fd_, p.data(), page_, off_t(no * page_)) != ssize_t(page_)) return false;
    uint16_t flags, lower;
    memcpy(&flags, p.data() + 10, 2);
    memcpy(&lower, p.data() + 12, 2);
    if (lower < kPageHead || lower > page_ || !(flags & (kBranch | kLeaf))) return false;
    for (size_t i = kPageHead; i + 2 <= lower; i += 2) {
      uint16_t at;
      memcpy(&at, p.data() + i, 2);
      if (size_t(at) + kNodeHead > page_) return false;
      const unsigned char* n = p.data() + at;
      uint16_t lo, hi, nflags, ksize;
      memcpy(&lo, n, 2);
      memcpy(&hi, n + 2, 2);
      memcpy(&nflags, n + 4, 2);
      memcpy(&ksize, n + 6, 2);
      if (flags & kBranch) {
        uint64_t child = uint64_t(lo) | uint64_t(hi) << 16 | uint64_t(nflags) << 32;
        if (!walk(child, depth + 1, out)) return false;
        continue;
      }
      size_t size = size_t(lo) | size_t(hi) << 16;
      if ((nflags & kBigData) || size_t(at) + kNodeHead + ksize + size > page_) return false;
      std::string key(reinterpret_cast<const char*>(n + kNodeHead), ksize);
      (*out)[key].assign(reinterpret_cast<const char*>(n + kNodeHead + ksize), size);
      if ((nflags & kSubData) && size != kDbBytes) return false;
    }
    return true;
  }

  int fd_;
  uint32_t page_ = 0;
  int pages_ = 0;
};

// Whether a writer's opening of a file would change nothing, as read from
// its files before any environment is opened: the file was closed by its
// last writer, holds the sub-databases a writer's opening makes, and has
// each index built to the caller's definition and none beyond them. Only
// then is the opening left to the first use. False whenever anything of it
// cannot be read: the file is then opened at once.
bool openingChangesNothing(const OpenFile& f) {
  auto tree = [](TreeReader& r, std::map<std::string, std::string>* main) {
    uint64_t root;
    return r.mainRoot(&root) && r.entries(root, main);
  };
  auto sub = [](TreeReader& r, const std::map<std::string, std::string>& main, const char* name,
                std::map<std::string, std::string>* out) {
    auto it = main.find(name);
    uint64_t root;
    uint16_t flags;
    return it != main.end() && TreeReader::subRecord(it->second, &root, &flags) && r.entries(root, out);
  };
  std::map<std::string, std::string> main, meta;
  TreeReader dat(f.base + ".dat");
  if (!tree(dat, &main) || !main.count("rec") || !main.count("free") || !sub(dat, main, "meta", &meta)) return false;
  auto dirty = meta.find("dirty");
  if (dirty != meta.end() && dirty->second != std::string(1, '\0')) return false;
  main.clear();
  meta.clear();
  TreeReader idx(f.base + ".idx");
  if (!tree(idx, &main) || !sub(idx, main, "meta", &meta)) return false;
  size_t indexes = 0;
  for (const auto& [name, rec] : main)
    if (name.size() > 1 && name[0] == 'i' && name.find_first_not_of("0123456789", 1) == std::string::npos) ++indexes;
  if (indexes != f.idx.size()) return false;
  for (const Index& ix : f.idx) {
    auto it = main.find(ix.name);
    auto sig = meta.find("sig:" + ix.name);
    uint64_t root;
    uint16_t flags;
    if (it == main.end() || sig == meta.end() || sig->second != ix.sig ||
        !TreeReader::subRecord(it->second, &root, &flags) || bool(flags & MDB_DUPSORT) != !ix.plain)
      return false;
  }
  return true;
}

// Opens the two environments of a store and the record sub-databases. Only
// the holder of the writer's lock (write) begins write transactions here: a
// reader must never wait for a writer that keeps its transaction open.
// With fitted, the maps are made as large as the files (Store::fitted).
// Both environments' heads (checkEnvHead), as an opener for writing or
// for reading finds them.
StoreStatus checkHeads(const std::string& base, bool write) {
  std::string dat = base + ".dat", idx = base + ".idx";
  // A damaged data file is reported as such; a damaged index file is one a
  // writer's rebuild makes again from the data file.
  if (StoreStatus st = checkEnvHead(dat, dat, !write); !st.ok()) return st;
  if (StoreStatus st = checkEnvHead(idx, dat, !write); !st.ok()) return write ? StoreStatus::NotClosed() : st;
  return StoreStatus::Ok();
}

StoreStatus openEnvs(Store* s, bool write, bool fitted) {
  std::string dat = s->base + ".dat", idx = s->base + ".idx";
  if (StoreStatus st = checkHeads(s->base, write); !st.ok()) return st;
  bool ro = !write && access(dat.c_str(), W_OK) != 0;
  size_t map = fitted ? kFittedMapSize : kInitialMapSize;
  int rc = openEnv(dat, ro, &s->dat, map);
  if (rc) return rc == MDB_INVALID ? StoreStatus::NotClosed() : StoreStatus::IoError();
  rc = openEnv(idx, ro, &s->idx, map);
  if (rc) return rc == MDB_INVALID || rc == ENOENT ? StoreStatus::NotClosed() : StoreStatus::IoError();
  s->fitted = fitted;
  // Under bulk writes, the commits between open and close are left to the
  // kernel; the close flushes both environments before and after its clean
  // mark (a scratch file's not even then).
  if (write) setSyncMode(s);
  // Before anything is written, even the opening's own sub-databases.
  if (write && keepOpenedState(s) != 0) return StoreStatus::IoError();
  MDB_txn *dt = nullptr, *it = nullptr;
  ro = !write;
  // A writer makes the sub-databases a file lacks, which the opening's
  // commit writes: the file is saved first, as before any other change,
  // and its maps grown (the transaction asks for room and begins again).
  auto openDbi = [&](MDB_txn* t, const char* name, unsigned flags, MDB_dbi* out) {
    int rc = mdb_dbi_open(t, name, flags, out);
    if (rc != MDB_NOTFOUND || ro) return rc;
    if (s->fitted) return MDB_MAP_FULL;
    if (!saveBeforeWriting(s->base).ok()) return EIO;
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
    if (!rc) rc = ro ? mdb_txn_commit(dt) : commitWrite(dt);
    else if (dt) mdb_txn_abort(dt);
    if (rc) return rc;
    rc = ro ? beginRead(s->idx, &it) : mdb_txn_begin(s->idx, nullptr, 0, &it);
    if (!rc) rc = openDbi(it, "meta", 0, &s->imeta);
    if (!rc) rc = ro ? mdb_txn_commit(it) : commitWrite(it);
    else if (it) mdb_txn_abort(it);
    return rc;
  };
  rc = openDbis();
  if (rc == MDB_MAP_FULL && s->fitted && (rc = lmdbOf(fitForWriting(s))) == 0) rc = openDbis();
  if (rc) return rc == MDB_NOTFOUND ? StoreStatus::NotClosed() : StoreStatus::IoError();
  return StoreStatus::Ok();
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
StoreStatus prepareIndexesWriter(Store* s, OpenFile* f, bool* stale, bool* changed) {
  *stale = false;
  *changed = false;
  if (StoreStatus begun = ensureTxn(s); !begun.ok()) return begun;
  MDB_stat st;
  int rc = mdb_stat(s->dtx, s->rec, &st);
  if (rc) return StoreStatus::Lmdb(rc);
  bool empty = st.ms_entries == 0;
  for (Index& ix : f->idx) {
    std::string sig;
    rc = getSig(s->itx, s->imeta, ix.name, &sig);
    if (rc) return StoreStatus::Lmdb(rc);
    if (sig == ix.sig) {
      rc = indexDbi(s, s->itx, ix, false);
      if (rc == MDB_NOTFOUND) {
        // Noted but not there: made, as a change of the opening's.
        if (s->fitted) return StoreStatus::Lmdb(MDB_MAP_FULL);
        rc = indexDbi(s, s->itx, ix, true);
        if (rc == 0) *changed = true;
      }
      if (rc == 0) continue;
      if (rc != MDB_INCOMPATIBLE) return StoreStatus::Lmdb(rc);
    }
    if (!empty) {
      *stale = true;
      return StoreStatus::Ok();
    }
    if (s->fitted) return StoreStatus::Lmdb(MDB_MAP_FULL);
    // Remake the index sub-database with this definition.
    for (auto it = s->dbis.begin(); it != s->dbis.end(); ++it)
      if (it->first == ix.name) {
        s->dbis.erase(it);
        break;
      }
    MDB_dbi old;
    if (mdb_dbi_open(s->itx, ix.name.c_str(), 0, &old) == 0) {
      rc = mdb_drop(s->itx, old, 1);
      if (rc) return StoreStatus::Lmdb(rc);
    }
    rc = indexDbi(s, s->itx, ix, true);
    if (!rc) rc = putSig(s->itx, s->imeta, ix.name, ix.sig);
    if (rc) return StoreStatus::Lmdb(rc);
    *changed = true;
  }
  std::vector<std::string> names;
  rc = listIndexNames(s->itx, &names);
  if (rc) return StoreStatus::Lmdb(rc);
  for (const std::string& n : names) {
    if (atoi(n.c_str() + 1) <= int(f->idx.size())) continue;
    if (s->fitted) return StoreStatus::Lmdb(MDB_MAP_FULL);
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
  return StoreStatus::Ok();
}

StoreStatus prepareIndexesReader(Store* s, OpenFile* f, bool* stale) {
  *stale = false;
  MDB_txn* t;
  int rc = beginRead(s->idx, &t);
  if (rc) return StoreStatus::Lmdb(rc);
  for (Index& ix : f->idx) {
    std::string sig;
    rc = getSig(t, s->imeta, ix.name, &sig);
    if (rc) break;
    if (sig != ix.sig) {
      // Written before the texts ending its keys were held without their
      // padding: the keys are whole, in the tree's own bytewise order,
      // which is the order of the padded keys, so the index reads as it
      // is; only a writer has it made again.
      if (ix.trimPad >= 0 && sig + kTrimmedMark == ix.sig) {
        ix.trimPad = -1;
      } else {
        *stale = true;
        break;
      }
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
  return StoreStatus::Lmdb(rc ? rc : c);
}

void registerFile(std::unique_ptr<OpenFile> f) {
  OpenFile* p = f.get();
  g.slots[size_t(p->no)] = Slot{p, -1};
  for (size_t i = 0; i < p->idx.size(); ++i) g.slots[size_t(p->no) + 1 + i] = Slot{p, int(i)};
  g.files.push_back(std::move(f));
}

// The writer's part of opening a file whose environments are open and
// whose writer's lock is held: the file must have been closed by its last
// writer, and its indexes are made to the caller's definitions. On failure
// the store has no writer again and its cache of handles is as it was; the
// caller ends its transactions or closes it.
StoreStatus startWriter(Store* st, OpenFile* f, bool fresh) {
  // Reader slots left by processes that died would keep old pages from
  // being reused for as long as the writer runs.
  int dead = 0;
  mdb_reader_check(st->dat, &dead);
  mdb_reader_check(st->idx, &dead);
  endTxns(st);  // a reader's snapshot in this process gives way to the writer
  // Handles opened in a transaction that is then dropped are gone: the
  // cache goes back to what it was should this opening fail.
  auto savedDbis = st->dbis;
  auto failed = [&](StoreStatus why) {
    st->writers = 0;
    st->dbis = savedDbis;
    return why;
  };
  if (!fresh) setSyncMode(st);
  StoreStatus rc = StoreStatus::Lmdb(keepOpenedState(st));
  if (!rc.ok()) return failed(rc);
  st->writers = 1;
  // Another process may have written since this process last did.
  for (Store::Deferred& d : st->deferred) {
    d.topKnown = false;
    d.heldState = 0;
    d.held.Clear();
    d.loadState = 0;
    dropLoad(d);
  }
  rc = ensureTxn(st);
  bool dirty = false, stale = false;
  if (rc.ok()) rc = StoreStatus::Lmdb(getFlag(st->dtx, st->dmeta, "dirty", &dirty));
  if (rc.ok()) {
    // Go on from the latest commit's number, whoever made it.
    uint64_t a = 0, b = 0;
    rc = StoreStatus::Lmdb(readSeq(st->dtx, st->dmeta, &a));
    if (rc.ok()) rc = StoreStatus::Lmdb(readSeq(st->itx, st->imeta, &b));
    st->seq = std::max(a, b);
  }
  bool changed = false;
  if (rc.ok() && !dirty) rc = prepareIndexesWriter(st, f, &stale, &changed);
  if (rc.lmdb() == MDB_MAP_FULL && st->fitted) {
    // The indexes are to be made again or dropped: over maps grown for
    // it, in transactions begun again.
    rc = fitForWriting(st);
    if (rc.ok()) rc = prepareIndexesWriter(st, f, &stale, &changed);
  }
  if (!rc.ok() || dirty || stale) return failed(!rc.ok() ? rc : StoreStatus::NotClosed());
  st->marked = st->markCommitted = false;
  if (changed) rc = commitThenMarkClean(st);
  if (!rc.ok()) return failed(rc);
  return StoreStatus::Ok();
}

// The opening of a writer that asked for its environments on first use
// (ISAM_OPEN_ON_USE), done at that use: as openFile would have done it
// with the writer's lock it holds, and, where the file reads as not
// closed, once more after its indexes are rebuilt, as the file's opener
// would have rebuilt them. A failure stays: the store has no environment,
// and every later call of the file, and its close, answers it.
StoreStatus openOnUse(OpenFile* f) {
  Store* s = f->st;
  if (!s->pending) return s->openFailed;
  s->pending = false;
  auto open = [&] {
    // The heads were checked at the opening, and both files held pages.
    StoreStatus rc = openEnvs(s, true, true);
    if (rc.ok()) rc = startWriter(s, f, true);
    if (!rc.ok()) closeStoreEnvs(s);  // and the writer's lock with them
    return rc;
  };
  StoreStatus rc = open();
  if (rc.is(ISAM_NOT_CLOSED)) {
    rc = rebuild(f->ifil, false, s);
    if (rc.ok()) {
      int fd = openFd(s->base + ".dat", O_RDWR);
      if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        s->lockFd = fd;
        s->writers = 1;
        rc = open();
      } else {
        if (fd >= 0) close(fd);
        rc = StoreStatus::FileLocked();
      }
    }
  }
  if (!rc.ok()) {
    s->writers = 0;
    s->openFailed = rc;
    return rc;
  }
  f->doda = locateDoda(s->dodaRaw, f->var, f->recLen);
  return StoreStatus::Ok();
}

StoreStatus openFile(IFIL* ifil, bool create) {
  if (!ready()) return StoreStatus::NotInitialised();
  auto f = std::make_unique<OpenFile>();
  StoreStatus rc = validate(ifil, f.get());
  if (!rc.ok()) return rc;
  f->ifil = ifil;
  int k = int(f->idx.size());
  if (ifil->dataFileNo == -1) {
    f->no = assignNumber(k);
    f->assigned = true;
    if (f->no < 0) return StoreStatus::BadFileNo();
  } else {
    f->no = ifil->dataFileNo;
    if (f->no < 0 || f->no > ISAM_MAX_FIXED_FILENO) return StoreStatus::BadFileNo();
    if (!numbersFree(f->no, k)) return StoreStatus::FileNoInUse();
  }
  std::string dat = f->base + ".dat", idx = f->base + ".idx";
  // A reader puts nothing back: it reports a killed writer's saved state.
  rc = create || f->writable ? guardSavedState(f->base) : findSavedState(f->base);
  if (!rc.ok()) return rc;

  if (create) {
    // Noted before it exists, so that undoing the run removes it.
    if (!fileExists(dat) && !noteMade(f->base).ok()) return StoreStatus::IoError();
    int fd = openFd(dat, O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0) return errno == EEXIST ? StoreStatus::FileExists() : StoreStatus::IoError();
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return StoreStatus::FileLocked();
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
    if (rc.ok()) {
      st->writers = 1;
      bool stale, changed;
      rc = prepareIndexesWriter(st.get(), f.get(), &stale, &changed);
      if (rc.ok()) rc = commitThenMarkClean(st.get());
    }
    if (!rc.ok()) {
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
    return StoreStatus::Ok();
  }

  struct stat sb, si;
  if (stat(dat.c_str(), &sb) != 0) {
    if (errno != ENOENT) return StoreStatus::IoError();
    // An index without its data: to a reader, a file that lost its records.
    return !f->writable && fileExists(idx) ? StoreStatus::Damaged() : StoreStatus::FileNotFound();
  }
  // A missing index: a writer's rebuild makes it; a reader found damage.
  if (stat(idx.c_str(), &si) != 0) return f->writable ? StoreStatus::NotClosed() : StoreStatus::Damaged();
  // An emptied data file beside an index of records: not one being made
  // (its index is made after it), but records lost.
  if (sb.st_size == 0 && si.st_size > 0 && !writerAlive(dat)) return StoreStatus::Damaged();
  Store* st = findStore(sb.st_dev, sb.st_ino);
  // Opened by a writer that has not used it yet: another opening is a use.
  if (st && (st->pending || !st->openFailed.ok())) {
    for (auto& other : g.files)
      if (other->st == st) {
        if (rc = openOnUse(other.get()); !rc.ok()) return rc;
        break;
      }
  }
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
    if (st->writers > 0) return StoreStatus::FileLocked();
    lockFd = openFd(dat, O_RDWR);
    if (lockFd < 0) return errno == EACCES || errno == EROFS ? StoreStatus::ReadOnly() : StoreStatus::IoError();
    if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
      close(lockFd);
      return StoreStatus::FileLocked();
    }
  }
  auto fail = [&](StoreStatus code) {
    if (fresh) closeStoreEnvs(fresh.get());
    else endTxns(st);
    if (lockFd >= 0) close(lockFd);
    return code;
  };
  if (fresh && f->writable && (ifil->dataMode & ISAM_OPEN_ON_USE) && sb.st_size > 0 && si.st_size > 0 &&
      (rc = checkHeads(f->base, true)).ok() && openingChangesNothing(*f)) {
    // Its environments open at the first use (openOnUse). A file whose
    // heads are damaged is reported now, as by any opening, and one whose
    // opening would change it (left open by a writer that died, its
    // indexes built otherwise) is opened, and mended by its opener, now.
    fresh->pending = true;
    fresh->writers = 1;
    fresh->lockFd = lockFd;
    g.stores.push_back(std::move(fresh));
    st->refs++;
    f->st = st;
    if (f->assigned) ifil->dataFileNo = int16_t(f->no);
    registerFile(std::move(f));
    return StoreStatus::Ok();
  }
  if (fresh) {
    // A writer's maps are made as large as its files, and grow before its
    // first change: of the files a run opens for writing, most are only
    // read. A reader's are made as a writer's would be, so that another
    // process's writer rarely makes it map them again (an empty file is
    // one being made: its maps are a writer's from the start).
    rc = openEnvs(st, f->writable, f->writable && sb.st_size > 0 && si.st_size > 0);
    if (!rc.ok()) return fail(rc);
  }
  if (f->writable) {
    rc = startWriter(st, f.get(), fresh != nullptr);
    if (!rc.ok()) return fail(rc);
    st->lockFd = lockFd;
    lockFd = -1;
  } else {
    // A writer's store that this process kept after its writer closed it:
    // a reader's maps, since writers of other processes may grow the file.
    if (st->fitted && st->writers == 0) {
      endTxns(st);
      rc = fitForWriting(st);
      if (!rc.ok()) return fail(rc);
    }
    bool stale = false;
    rc = prepareIndexesReader(st, f.get(), &stale);
    if (!rc.ok()) return fail(rc);
    if (stale) return fail(StoreStatus::NotClosed());
    if (st->writers == 0) {
      endTxns(st);  // later snapshots know the handles just opened
      MDB_txn* t;
      bool dirty = false;
      int read = beginRead(st->dat, &t);
      if (!read) {
        read = getFlag(t, st->dmeta, "dirty", &dirty);
        mdb_txn_abort(t);
      }
      if (read) return fail(StoreStatus::Lmdb(read));
      if (dirty && !writerAlive(dat)) return fail(StoreStatus::NotClosed());
    }
  }
  if (fresh) g.stores.push_back(std::move(fresh));
  st->refs++;
  f->st = st;
  f->doda = locateDoda(st->dodaRaw, f->var, f->recLen);
  if (f->assigned) ifil->dataFileNo = int16_t(f->no);
  registerFile(std::move(f));
  return StoreStatus::Ok();
}

StoreStatus closeFile(OpenFile* f) {
  Store* s = f->st;
  StoreStatus rc;
  for (size_t i = 0; i <= f->idx.size(); ++i) g.slots[size_t(f->no) + i] = Slot();
  if (f->writable && s->writers > 0) {
    s->beforeCommit = nullptr;
    s->beforeCommitContext = nullptr;
    if (s->indexesBehind) {
      endTxns(s);  // no clean mark: the file reads as not closed
      rc = StoreStatus::IoError();
    } else if (!s->marked) {
      rc = endUnchanged(s);  // nothing was changed
    } else if (ensureTxn(s).ok()) {
      rc = commitThenMarkClean(s);
    } else {
      rc = StoreStatus::IoError();
    }
    s->indexesBehind = false;
    s->marked = s->markCommitted = false;
    s->writers = 0;
    if (s->lockFd >= 0) close(s->lockFd);
    s->lockFd = -1;
  }
  // Other opens of this file in the process read committed snapshots from now on,
  // through a reader's maps: writers of other processes may grow the file.
  if (s->writers == 0) endTxns(s);
  if (s->fitted && s->writers == 0 && s->refs > 1 && rc.ok()) rc = fitForWriting(s);
  if (!s->openFailed.ok() && rc.ok()) rc = s->openFailed;
  // A store whose environments were never opened is not kept: found
  // again, it would be taken for an open one.
  if (!s->dat && s->refs == 1) {
    dropStore(s);
  } else {
    releaseStore(s);
  }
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

// An environment held against every opener (see isamcore.h).
EnvHold::EnvHold(const std::string& env) {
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

EnvHold::~EnvHold() {
  if (fd_ >= 0) close(fd_);  // drops the lock
}

}  // namespace isamcore
