// The store's interface (isam.h) over its parts (isamcore.h): the layer's
// start and end, the file numbers, and each call handed to its part.
#include "store/isamcore.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "util/sidebyside.h"

namespace isamcore {

bool gBulk = false;
size_t gBulkGrown = 0;
bool gKeep = false;
bool gLeave = false;
std::atomic<long> gEnvironments{0}, gCommits{0}, gSyncs{0};
int gFailNext = 0;
Layer g;

}  // namespace isamcore

using namespace isamcore;

namespace {

// ---------------------------------------------------------------- lookup

Slot* slotOf(int no) {
  // Null covers a layer that is not started, a number out of range and a slot with no file, so the
  // callers ask ready() again to tell the first case from the other two.
  if (!ready() || no < 0 || size_t(no) >= g.slots.size()) return nullptr;
  Slot* s = &g.slots[size_t(no)];
  return s->file ? s : nullptr;
}

// The file of a data file number, opened for its use (see openOnUse)
// unless `use` is false.
OpenFile* dataFile(int no, StoreStatus* status, bool use = true) {
  Slot* s = slotOf(no);
  // The chain settles on the first thing that is wrong and sets *status for that alone; on success
  // *status is left as it was. A data file's slot has which == -1, so a key number passed here is
  // answered as not open.
  if (!ready()) *status = StoreStatus::NotInitialised();
  else if (!s || s->which != -1) *status = StoreStatus::NotOpen();
  else if (StoreStatus st = use ? usable(s->file) : StoreStatus::Ok(); !st.ok()) *status = st;
  else return s->file;
  return nullptr;
}

// The counterpart of dataFile for key numbers: the slot's which is the place of the index in its
// file's idx, and a data file number (-1) is refused. *ix is set only when a file is returned, so
// callers test the file first.
OpenFile* keyFile(int no, Index** ix, StoreStatus* status) {
  Slot* s = slotOf(no);
  if (!ready()) *status = StoreStatus::NotInitialised();
  else if (!s || s->which < 0) *status = StoreStatus::NotOpen();
  else if (StoreStatus st = usable(s->file); !st.ok()) *status = st;
  else {
    *ix = &s->file->idx[size_t(s->which)];
    return s->file;
  }
  return nullptr;
}

// The slot of a data or key number, its file opened for its use.
Slot* usedSlot(int no, StoreStatus* status) {
  // Takes both sorts of number, for calls that walk in record order or in key order alike; the
  // caller looks at which to tell them apart.
  Slot* s = slotOf(no);
  if (!ready()) *status = StoreStatus::NotInitialised();
  else if (!s) *status = StoreStatus::NotOpen();
  else if (StoreStatus st = usable(s->file); !st.ok()) *status = st;
  else return s;
  return nullptr;
}

// Hands out the records of positions [from, to) (to 0: to the end) through
// a cursor of t to fn(record), until fn returns false.
template <class Fn>
StoreStatus scanRange(const OpenFile& f, MDB_txn* t, MDB_dbi rec, uint32_t from, uint32_t to, Fn&& fn) {
  MDB_cursor* cursor;
  int rc = mdb_cursor_open(t, rec, &cursor);
  if (rc) return StoreStatus::Lmdb(rc);
  std::vector<unsigned char> padded;
  MDB_val k{sizeof from, &from}, v;
  // The seek lands on the first stored position at or after from, so positions with no record are
  // stepped over and from itself need not exist.
  for (rc = mdb_cursor_get(cursor, &k, &v, MDB_SET_RANGE); rc == 0;
       rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
    if (to != 0) {
      uint32_t pos;
      memcpy(&pos, k.mv_data, sizeof pos);
      if (pos >= to) break;
    }
    const auto* record = static_cast<const unsigned char*>(v.mv_data);
    // A record stored shorter than the fixed length is handed out as a copy filled up with zeros,
    // so fn can read recLen bytes of it. The copy is reused for the next short record, so fn must
    // not keep the pointer after it returns.
    if (v.mv_size < f.recLen) {
      padded.assign(f.recLen, 0);
      memcpy(padded.data(), v.mv_data, v.mv_size);
      record = padded.data();
    }
    if (!fn(record)) break;
  }
  mdb_cursor_close(cursor);
  // Running off the end, reaching the bound and being stopped by fn are all success; what is left
  // is a real read error.
  return StoreStatus::Lmdb(rc == MDB_NOTFOUND ? 0 : rc);
}

}  // namespace

// ================================================================ API

void ISAMBulkWrites(bool on) {
  gBulk = on;
  if (!on) (void)ISAMFlushWrites();  // the caller that wanted the answer asked before
}

// Flushes and closes the descriptors gathered in gUnflushed. The answer covers the whole batch:
// one failed flush makes it ISAM_IO_ERROR, without telling which file it was.
int ISAMFlushWrites() {
  endWriteback();
  std::vector<int> fds;
  for (auto& [file, fd] : gUnflushed) fds.push_back(fd);
  // The list is emptied before the flushing starts, because the descriptors in fds are closed
  // below and a later call would otherwise use closed numbers.
  gUnflushed.clear();
  // Every file is flushed (or let go) whatever one of them answers: none is
  // left for a later call, which would report nothing of this one.
  const bool failFirst = !fds.empty() && faultAt(ISAM_FAIL_FLUSH) != 0;
  // Atomic because the function below may run for several files at the same time, and each may
  // report a failure.
  std::atomic<bool> failed{failFirst};
  ForEachSideBySide(fds.size(), 8, [&](size_t i) {
    // With a simulated failure the first file is not flushed but still closed, so its descriptor
    // does not leak.
    if (!(failFirst && i == 0) && flushFd(fds[i]) != 0) failed = true;
    close(fds[i]);
  });
  return failed ? ISAM_IO_ERROR : 0;
}

bool ISAMBulkWritesOn() { return gBulk; }

void ISAMBeforeCommit(int dataFileNo, void (*fn)(void* context), void* context) {
  StoreStatus status = StoreStatus::NotOpen();
  // Kept for the commits to come: no use of the file yet.
  OpenFile* f = dataFile(dataFileNo, &status, false);
  // A file that is not open, or open for reading, is passed over silently. The function is kept on
  // the store, so openings that share the store share one function, and the last one set replaces
  // the others. A null fn takes it away together with its context.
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
    // release() gives up the pointers without running destructors; clear() alone would destroy the
    // objects and with them state that belongs to the parent. The child accepts the lost memory
    // instead.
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
  // Handlers given to pthread_atfork and atexit cannot be taken back, so the two flags outlive
  // CLISAM and a later start does not register them again.
  if (!g.atforkDone) {
    pthread_atfork(beforeFork, nullptr, markForked);
    g.atforkDone = true;
  }
  // The table starts with empty slots, in which slotOf finds no file, so a number is refused until
  // an opening fills its slot.
  g.slots.assign(size_t(kAssignedBase + 64), Slot());
  if (!g.atexitDone) {
    atexit(closeAllAtExit);
    g.atexitDone = true;
  }
  return 0;
}

// Closes what is open and keeps the first failure as the answer; later files are still closed
// after it. The loop relies on closeFile taking the file out of g.files.
int CLISAM() {
  if (!ready()) return ISAM_NOT_INITIALISED;
  StoreStatus first;
  while (!g.files.empty()) {
    StoreStatus c = closeFile(g.files.back().get());
    if (!c.ok() && first.ok()) first = c;
  }
  // When the process is about to exit, the stores stay in the list and only what they kept is
  // released; otherwise they are dropped one by one from the end.
  if (gLeave) {
    for (auto& s : g.stores) releaseKept(s.get());
  } else {
    while (!g.stores.empty()) dropStore(g.stores.back().get());
  }
  g.slots.clear();
  g.init = false;
  return first.code();
}

int OPNIFIL(IFIL* file) { return openFile(file, false).code(); }

int CREIFIL(IFIL* file) { return openFile(file, true).code(); }

// Stores the field descriptions of a file. They take effect in memory first, for every opening of
// the same store, and are written to the file only if they changed and a writer's lock is held or
// can be had.
int PUTDODA(int dataFileNo, const DODA* fields, int fieldCount) {
  StoreStatus status = StoreStatus::NotOpen();
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status.code();
  if (fieldCount < 0 || (fieldCount > 0 && !fields)) return ISAM_BAD_DEFINITION;
  Store* s = f->st;
  std::vector<uint8_t> raw = packDoda(fields, fieldCount);
  bool same = raw == s->dodaRaw;
  s->dodaRaw = raw;
  // Each opening has its own var and recLen, so the shared raw description is laid out again for
  // each.
  for (auto& of : g.files)
    if (of->st == s) of->doda = locateDoda(s->dodaRaw, of->var, of->recLen);
  if (same) return 0;
  int lockFd = -1;
  if (s->writers == 0) {
    // A read-only opening (one that created the file, typically): the schema
    // is stored when no writer holds the file, else kept for this process.
    lockFd = openFd(f->base + ".dat", O_RDWR);
    // The lock is tried without waiting. If another holder has it the call still succeeds, and the
    // fields are known to this process alone.
    if (lockFd < 0 || flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
      if (lockFd >= 0) close(lockFd);
      return 0;
    }
    // The running transactions are ended and the store counts as having a writer for the length of
    // this one write; the block at the end undoes both.
    endTxns(s);
    s->writers = 1;
  }
  StoreStatus st = lockFd >= 0 ? fitForWriting(s) : StoreStatus::Ok();
  if (st.ok()) st = ensureTxn(s);
  if (st.ok() && lockFd >= 0) {
    // The data and index files each carry a sequence number. The larger is taken, so with 7 in one
    // and 9 in the other the store goes on from 9 and does not reuse a number.
    uint64_t a = 0, b = 0;
    st = StoreStatus::Lmdb(readSeq(s->dtx, s->dmeta, &a));
    if (st.ok()) st = StoreStatus::Lmdb(readSeq(s->itx, s->imeta, &b));
    s->seq = std::max(a, b);
  }
  if (st.ok() && lockFd < 0) st = markDirty(s);
  if (st.ok()) {
    MDB_val k{4, const_cast<char*>("doda")}, v{s->dodaRaw.size(), s->dodaRaw.data()};
    if (int rc = mdb_put(s->dtx, s->dmeta, &k, &v, 0)) {
      st = writeFailed(s, StoreStatus::Lmdb(rc));
    } else {
      // With the borrowed lock the change is committed now, since the lock is given up just below.
      // A regular writer leaves it in its running transaction, to be committed with its other
      // writes.
      st = lockFd >= 0 ? commitThenMarkClean(s) : afterWrite(s, kPageEstimate);
    }
  }
  if (lockFd >= 0) {
    // The transactions end before the descriptor is closed: closing it releases the lock, and
    // another process may then write.
    endTxns(s);
    s->writers = 0;
    close(lockFd);
  }
  return st.code();
}

int CLIFIL(IFIL* file) {
  if (!ready()) return ISAM_NOT_INITIALISED;
  if (!file) return ISAM_NOT_OPEN;
  Slot* s = slotOf(file->dataFileNo);
  if (!s || s->which != -1) return ISAM_NOT_OPEN;
  // Read before the close, since the file object may be gone after it. A number the layer handed
  // out is reset to -1 in the caller's structure; one the caller chose stays, ready for the next
  // opening.
  bool assigned = s->file->assigned;
  StoreStatus st = closeFile(s->file);
  if (assigned) file->dataFileNo = -1;
  return st.code();
}

int RBLIFIL(IFIL* file) { return rebuild(file, false).code(); }

int CMPIFIL(IFIL* file) { return rebuild(file, true).code(); }

// Turns a key built from plain field values into the stored form, in place, segment by segment, so
// that comparing bytes gives the key order. Use it once per key: a second pass would turn the
// unsigned segments back. For an index with duplicates the target needs four bytes beyond the key
// length.
void* TFRMKEY(int keyNo, void* target) {
  Index* ix;
  StoreStatus status = StoreStatus::NotOpen();
  OpenFile* f = keyFile(keyNo, &ix, &status);
  if (!f || !target) return target;
  uint8_t* t = static_cast<uint8_t*>(target);
  int p = 0;
  for (const KeySegment& s : ix->segs) {
    int L = s.length;
    uint8_t* o = t + p;
    int mode = s.mode & ~SEG_DESCENDING;
    if (mode == SEG_UNSIGNED) {
      // Little-endian to big-endian: 258 in four bytes goes from 02 01 00 00 to 00 00 01 02, which
      // now sorts after 255 (00 00 00 FF).
      std::reverse(o, o + L);
    } else if (mode == SEG_UPPER) {
      for (int i = 0; i < L; ++i)
        if (o[i] >= 'a' && o[i] <= 'z') o[i] = uint8_t(o[i] - 32);
    } else if (mode == SEG_VARFIELD || mode == SEG_SCHEMA_PAD) {
      uint8_t* z = static_cast<uint8_t*>(memchr(o, 0, size_t(L)));
      // Whatever follows the first zero byte is overwritten, that byte included, so leftovers in
      // the caller's buffer cannot make equal texts differ. In five bytes, "ab", a zero and "xy"
      // become "ab" and three fill bytes. A text without a zero is left whole.
      if (z) memset(z, mode == SEG_VARFIELD ? ix->empty : ' ', size_t(o + L - z));
    } else if (mode == SEG_SCHEMA) {
      // In this mode the segment's offset is not a byte offset but the number of a field in the
      // description, which is why it is checked against the size of doda.
      if (s.offset >= 0 && size_t(s.offset) < f->doda.size() && isIntType(f->doda[size_t(s.offset)].type)) {
        // the field's little-endian bytes, right-aligned in big-endian order
        size_t n = std::min(size_t(L), size_t(f->doda[size_t(s.offset)].length));
        // Copied out first, because the result is written over the same bytes.
        std::vector<uint8_t> tmp(o, o + n);
        reverseInto(o, L, tmp.data(), n);
      }
    }
    // Complementing the finished bytes turns the order round: 01 and 02 become FE and FD, so the
    // larger value sorts first. It has to come after the conversion above.
    if (s.mode & SEG_DESCENDING)
      for (int i = 0; i < L; ++i) o[i] = uint8_t(~o[i]);
    p += L;
  }
  // Zeros after the key make EQLREC look for the first of the duplicates instead of a particular
  // one.
  if (ix->dup) memset(t + ix->K, 0, 4);
  return target;
}

int EQLREC(int keyNo, const void* key, void* buffer) {
  Index* ix;
  StoreStatus status = StoreStatus::NotOpen();
  OpenFile* f = keyFile(keyNo, &ix, &status);
  if (!f) return status.code();
  if (!key) return ISAM_NO_RECORD;
  Store* s = f->st;
  StoreStatus st = ensureTxn(s);
  if (!st.ok()) return st.code();
  uint8_t t[ISAM_MAX_KEY_LENGTH + 4];
  memcpy(t, key, size_t(ix->K) + (ix->dup ? 4 : 0));
  if (!ix->dup) memset(t + ix->K, 0, 4);
  // The four bytes after the key tell duplicates apart. If they are not zero the caller wants
  // exactly that entry; if they are zero, the lowest entry with this key will do.
  bool exact = ix->dup && getBE32(t + ix->K) != 0;
  CursorSlot* cs = nullptr;
  Store::Deferred* waiting = ix->plain ? waitingIn(s, *ix) : nullptr;
  if (waiting) {
    st = findWaitingOrHeld(s, *ix, *waiting, t, &f->scratch);
    // No cursor of the index stands on the entry found: a walk from it
    // seeks it again, and so puts the waiting entries first.
    if (ix->dbi < s->icur.size()) s->icur[ix->dbi].owner = nullptr;
  } else {
    st = idxSeekGE(s, *ix, t, &f->scratch, &cs);
  }
  if (!st.ok()) return st.code();
  // The search answers with the first entry at or after the key, so a different key may have come
  // back. The suffix is compared only when a particular duplicate was asked for.
  if (memcmp(f->scratch.data(), t, size_t(ix->K) + (exact ? 4 : 0)) != 0) return ISAM_NO_RECORD;
  return takeEntry(f, *ix, cs, buffer).code();
}

int FRSREC(int keyNo, void* buffer) {
  StoreStatus status;
  Slot* sl = usedSlot(keyNo, &status);
  if (!sl) return status.code();
  // A data file number walks the records in their stored order, a key number in the order of that
  // index; the empty prefix lets the index walk start at its first entry.
  if (sl->which < 0) return dataStep(sl->file, true, buffer).code();
  return firstInIndex(sl->file, sl->file->idx[size_t(sl->which)], Bytes(), buffer).code();
}

int NXTREC(int keyNo, void* buffer) {
  StoreStatus status;
  Slot* sl = usedSlot(keyNo, &status);
  if (!sl) return status.code();
  if (faultAt(ISAM_FAIL_NEXT_READ)) return ISAM_IO_ERROR;
  if (sl->which < 0) return dataStep(sl->file, false, buffer).code();
  return nextInIndex(sl->file, sl->file->idx[size_t(sl->which)], buffer, nullptr).code();
}

int FRSSET(int keyNo, const void* target, void* buffer, int length) {
  Index* ix;
  StoreStatus status = StoreStatus::NotOpen();
  OpenFile* f = keyFile(keyNo, &ix, &status);
  if (!f) return status.code();
  if (length < 0) length = 0;
  // The prefix may reach into the four bytes that tell duplicates apart but not past them: with a
  // key of 10 bytes, a length of 20 is cut to 14.
  if (length > ix->K + 4) length = ix->K + 4;
  if (length > 0 && !target) return ISAM_NO_RECORD;
  // Kept in the index for NXTSET, which takes no prefix of its own. It is set before the search,
  // so it stays in force even if nothing matches, and the next FRSSET on this index replaces it.
  ix->setPrefix.assign(static_cast<const char*>(target), size_t(length));
  return firstInIndex(f, *ix, ix->setPrefix, buffer).code();
}

int NXTSET(int keyNo, void* buffer) {
  Index* ix;
  StoreStatus status = StoreStatus::NotOpen();
  OpenFile* f = keyFile(keyNo, &ix, &status);
  if (!f) return status.code();
  if (faultAt(ISAM_FAIL_NEXT_READ)) return ISAM_IO_ERROR;
  return nextInIndex(f, *ix, buffer, &ix->setPrefix).code();
}

int ADDREC(int dataFileNo, const void* record) {
  StoreStatus status = StoreStatus::NotOpen();
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status.code();
  return addRecord(f, record, f->recLen).code();
}

int RWTREC(int dataFileNo, const void* record) {
  StoreStatus status = StoreStatus::NotOpen();
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status.code();
  return rewriteRecord(f, record, f->recLen).code();
}

int DELREC(int dataFileNo) {
  StoreStatus status = StoreStatus::NotOpen();
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status.code();
  return deleteRecord(f).code();
}

int ISAMClearFile(int dataFileNo) {
  StoreStatus status = StoreStatus::NotOpen();
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status.code();
  return clearRecords(f).code();
}

int ADDVREC(int dataFileNo, const void* record, int length) {
  StoreStatus status = StoreStatus::NotOpen();
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status.code();
  // Checked before the conversion to size_t, where a negative length would become a huge one.
  if (length < 0) return ISAM_BAD_RECORD_LENGTH;
  return addRecord(f, record, size_t(length)).code();
}

int RWTVREC(int dataFileNo, const void* record, int length) {
  StoreStatus status = StoreStatus::NotOpen();
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status.code();
  if (length < 0) return ISAM_BAD_RECORD_LENGTH;
  return rewriteRecord(f, record, size_t(length)).code();
}

int REDVREC(int dataFileNo, void* buffer, int bufferSize) {
  StoreStatus status = StoreStatus::NotOpen();
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status.code();
  // The current record is whatever an earlier call on this opening left; without one there is
  // nothing to read.
  if (!f->curLive) return ISAM_NO_CURRENT;
  StoreStatus st = ensureTxn(f->st);
  if (!st.ok()) return st.code();
  MDB_val v;
  int rc = getRecord(f->st, f->curPos, &v);
  if (rc == MDB_NOTFOUND) return ISAM_NO_CURRENT;
  if (rc) return StoreStatus::Lmdb(rc).code();
  // As much as fits is copied even when the answer is an error: a record of 120 bytes read into a
  // buffer of 100 fills the buffer and returns ISAM_RECORD_TOO_LONG. VRECLEN gives the size needed
  // beforehand.
  size_t n = std::min(v.mv_size, size_t(bufferSize < 0 ? 0 : bufferSize));
  if (n) memcpy(buffer, v.mv_data, n);
  return n < v.mv_size ? ISAM_RECORD_TOO_LONG : 0;
}

// Zero stands for no current record and for a failed read as well as for an empty record, so
// callers cannot tell these apart here.
int VRECLEN(int dataFileNo) {
  StoreStatus status = StoreStatus::NotOpen();
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f || !f->curLive || !ensureTxn(f->st).ok()) return 0;
  MDB_val v;
  if (getRecord(f->st, f->curPos, &v)) return 0;
  return int(v.mv_size);
}

uint64_t ISAMWriteCount(int dataFileNo) {
  StoreStatus status = StoreStatus::NotOpen();
  OpenFile* f = dataFile(dataFileNo, &status);
  // The count belongs to the store, so writes made through another opening of the same file in
  // this process show in it too. Zero also means the file could not be used.
  return f ? f->st->writes : 0;
}

long DATENT(int dataFileNo) {
  StoreStatus status = StoreStatus::NotOpen();
  OpenFile* f = dataFile(dataFileNo, &status);
  // Counted in the store's own transaction, so a writer sees its uncommitted records included. An
  // error is -1, which keeps it apart from an empty file's 0.
  if (!f || !ensureTxn(f->st).ok()) return -1;
  MDB_stat st;
  if (mdb_stat(f->st->dtx, f->st->rec, &st)) return -1;
  return long(st.ms_entries);
}

int ISAMScanEach(int dataFileNo, bool (*fn)(void* context, const unsigned char* record), void* context) {
  StoreStatus status = StoreStatus::NotOpen();
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status.code();
  StoreStatus st = ensureTxn(f->st);
  if (!st.ok()) return st.code();
  return scanRange(*f, f->st->dtx, f->st->rec, 0, 0, [fn, context](const unsigned char* r) {
           return fn(context, r);
         }).code();
}

// Unlike ISAMScanEach, this hands out the bytes as stored with their true length: a short record
// is not filled up, so fn must go by length and not by the fixed record size.
int ISAMScanWhole(int dataFileNo, bool (*fn)(void* context, const unsigned char* record, size_t length),
                  void* context) {
  StoreStatus status = StoreStatus::NotOpen();
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status.code();
  StoreStatus st = ensureTxn(f->st);
  if (!st.ok()) return st.code();
  MDB_cursor* cursor;
  int rc = mdb_cursor_open(f->st->dtx, f->st->rec, &cursor);
  if (rc) return StoreStatus::Lmdb(rc).code();
  MDB_val k, v;
  for (rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT))
    if (!fn(context, static_cast<const unsigned char*>(v.mv_data), v.mv_size)) break;
  mdb_cursor_close(cursor);
  return StoreStatus::Lmdb(rc == MDB_NOTFOUND ? 0 : rc).code();
}

// Scans the file in up to parts ranges of positions side by side. fn may be called from several
// threads at once and gets the part number to keep its results apart; records come in order within
// a part, not across parts. *used tells how many parts there were, and is 1 when the scan was not
// split.
int ISAMScanParts(int dataFileNo, int parts, long minPerPart, bool (*fn)(void*, int, const unsigned char*),
                  void* context, int* used) {
  *used = 1;
  StoreStatus status = StoreStatus::NotOpen();
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status.code();
  Store* s = f->st;
  StoreStatus begun = ensureTxn(s);
  if (!begun.ok()) return begun.code();
  // A writer's own transaction holds what it has not committed, which no
  // other transaction can see.
  MDB_stat st;
  long n = 1;
  // As many parts as give each about minPerPart records, at least one and at most parts: 5500
  // records at 1000 per part make 5 parts even if 8 were asked for.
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
      // Too few positions to give each part one of its own.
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
    // The odd transaction is already in txns, so it is aborted with the others when the scan falls
    // back to one part.
    if (mdb_txn_id(t) != mdb_txn_id(s->dtx)) break;
  }
  // Checking the last one is enough: the loop went on only past transactions that matched the
  // caller's.
  if (n > 1 && (long(txns.size()) != n - 1 || mdb_txn_id(txns.back()) != mdb_txn_id(s->dtx))) n = 1;
  if (n == 1) {
    for (MDB_txn* t : txns) mdb_txn_abort(t);
    return scanRange(*f, s->dtx, s->rec, 0, 0, [&](const unsigned char* r) { return fn(context, 0, r); }).code();
  }
  std::atomic<bool> stop{false};
  // In 64 bits, because the span can be 2^32 and is multiplied by the part number.
  uint64_t span = uint64_t(last) - first + 1;
  // Cuts positions, not records, so gaps make parts uneven. With first 1, last 100 and 4 parts the
  // bounds are 26, 51 and 76, giving 1-25, 26-50, 51-75 and 76-100.
  auto bound = [&](long p) { return uint32_t(first + span * uint64_t(p) / uint64_t(n)); };
  std::vector<StoreStatus> results(static_cast<size_t>(n));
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
    // The first part starts at 0 and the last has no end, so the outer edges do not hang on the
    // rounding of bound. Each part writes its own element of results, which needs no lock.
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
  // The threads must be finished before their transactions are aborted, since the records they
  // read lie in those snapshots.
  for (std::thread& t : threads) t.join();
  for (MDB_txn* t : txns) mdb_txn_abort(t);
  *used = int(n);
  // The failure of the lowest part is the answer. A scan that fn stopped is no failure and returns
  // 0.
  for (StoreStatus r : results)
    if (!r.ok()) return r.code();
  return 0;
}

int ISAMScanNext(int dataFileNo, long* position, void* buffer) {
  StoreStatus status = StoreStatus::NotOpen();
  OpenFile* f = dataFile(dataFileNo, &status);
  if (!f) return status.code();
  // Position 0 means before the first record. The top value is refused because adding one to it
  // below would wrap round to 0.
  if (!position || *position < 0 || *position >= long(UINT32_MAX)) return ISAM_NO_RECORD;
  Store* s = f->st;
  StoreStatus st = ensureTxn(s);
  if (!st.ok()) return st.code();
  // The store has a single scan cursor for its openings. Owner, generation and scanPos together
  // tell whether it still stands where this caller left off; if not, the call seeks, so scans may
  // be interleaved or resumed at the cost of a seek.
  CursorSlot& cs = s->scan;
  int rc;
  if (!cs.cursor) {
    rc = mdb_cursor_open(s->dtx, s->rec, &cs.cursor);
    if (rc) {
      cs.cursor = nullptr;
      return StoreStatus::Lmdb(rc).code();
    }
    cs.owner = nullptr;
  }
  uint32_t from = uint32_t(*position);
  MDB_val k, v;
  if (cs.owner == f && cs.gen == s->gen && s->scanPos == from && from != 0) {
    // Still on the record the last step returned: one step on.
    rc = mdb_cursor_get(cs.cursor, &k, &v, MDB_NEXT);
  } else {
    // Goes by position and not by the record itself, so the scan carries on if that record was
    // deleted: from 7, with 8 gone, it lands on 9.
    uint32_t next = from + 1;
    k = MDB_val{sizeof next, &next};
    rc = mdb_cursor_get(cs.cursor, &k, &v, MDB_SET_RANGE);
  }
  if (rc) {
    // The cursor's place is unknown after a failure or at the end, so the next call must seek.
    // *position is unchanged.
    cs.owner = nullptr;
    return StoreStatus::Lmdb(rc).code();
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

void ISAMBulkCommitBytes(size_t bytes) { gBulkGrown = bytes; }
void ISAMBulkLoadRunBytes(size_t bytes) { gLoadRunBytes = bytes; }

ISAMCounts ISAMCountsSoFar() {
  ISAMCounts c;
  // The counters are read one after another, so counts taken while other threads work may not
  // belong to the same moment.
  c.environments = gEnvironments;
  c.commits = gCommits;
  c.syncs = gSyncs;
  return c;
}

void ISAMKeepOpenedState(bool on) {
  gKeep = on;
  if (on || !ready()) return;
  // Turning it off lets go of what was kept for stores that no opening uses; stores still in use
  // are not touched.
  for (auto& s : g.stores)
    if (s->refs == 0) releaseKept(s.get());
  dropUnheldStores();
}

void ISAMLeaveToExit(bool on) {
  gLeave = on;
  if (!on && ready()) dropUnheldStores();
}

int ISAMDeleteFile(const char* basePath) {
  if (!basePath || !*basePath) return ISAM_BAD_DEFINITION;
  std::string base = basePath;
  if (ready() && storeInTheWay(base)) return ISAM_FILE_LOCKED;
  if (StoreStatus st = guardSavedState(base); !st.ok()) return st.code();
  std::string dat = base + ".dat";
  if (fileExists(dat))
    if (StoreStatus st = saveBeforeWriting(base); !st.ok()) return st.code();
  // The data file's lock is tried, not waited for, and held until the names are gone. Without a
  // data file there is nothing to lock, and leftover index and lock files are still removed.
  int fd = openFd(dat, O_RDONLY);
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return ISAM_FILE_LOCKED;
  }
  // The data file goes last, so a deletion cut short still leaves it to be found and deleted
  // again.
  const std::string names[] = {base + ".idx", base + ".idx-lock", dat + "-lock", dat};
  for (const std::string& n : names) unlinkQuiet(n);
  if (fd >= 0) close(fd);
  // unlinkQuiet gives no answer, so what counts is whether the names are gone; a file that was not
  // there to begin with is no error.
  for (const std::string& n : names)
    if (fileExists(n)) return ISAM_IO_ERROR;
  return 0;
}

int ISAMReplaceFile(const char* fromBase, const char* toBase) {
  if (!fromBase || !*fromBase || !toBase || !*toBase) return ISAM_BAD_DEFINITION;
  std::string from = fromBase, to = toBase;
  // A replacement killed between its two renames left the index behind:
  // finished now, the data file in place being the new one.
  bool halfDone = !fileExists(from + ".dat") && fileExists(from + ".idx") && fileExists(to + ".dat");
  if (!halfDone && (!fileExists(from + ".dat") || !fileExists(from + ".idx"))) return ISAM_FILE_NOT_FOUND;
  if (ready() && (storeInTheWay(from) || storeInTheWay(to))) return ISAM_FILE_LOCKED;
  int fd = openFd(from + ".dat", O_RDONLY);
  // Only a test for a process still holding the source: the descriptor is closed again before the
  // renames.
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
    // Data file first, index second. The check for a half-done replacement depends on this order,
    // as it looks for a source whose index is left without its data file.
    if ((!halfDone && rename((from + ".dat").c_str(), (to + ".dat").c_str()) != 0) ||
        rename((from + ".idx").c_str(), (to + ".idx").c_str()) != 0)
      return ISAM_IO_ERROR;
  }
  unlinkQuiet(from + ".dat-lock");
  unlinkQuiet(from + ".idx-lock");
  // The renames are sure to outlast a power failure only once the directory itself is flushed, so
  // a failure here is reported although the new files are in place.
  return syncDir(dirOf(to)) ? 0 : ISAM_IO_ERROR;
}

int ISAMCommitNow() {
  if (!ready()) return ISAM_NOT_INITIALISED;
  StoreStatus first;
  for (auto& s : g.stores) {
    // As the interval's commit: only a writer's transaction that changed something.
    if (s->writers == 0 || !s->dtx || !s->txWrite || s->ops == 0) continue;
    // A failed commit does not keep the other stores from theirs; the first failure is returned.
    StoreStatus c = commitTxns(s.get(), false);
    if (!c.ok() && first.ok()) first = c;
  }
  return first.code();
}

void ISAMFailNextWrite(int step) { gFailNext = step; }
