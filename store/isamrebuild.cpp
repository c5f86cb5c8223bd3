// Rebuilding a file's indexes from its records, and compacting it.
#include "store/isamcore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace isamcore {

// Rereads every record of a file to derive its index entries afresh, optionally renumbering the
// records without gaps. The file is validated, guarded and locked before its two LMDB environments
// open. One transaction on the data side collects sorted-to-be entries in memory and rewrites the
// free list, and with compaction the records too; a second one on the index side drops the old
// indexes and bulk-loads the new. Both stay open until the shared end, where a single result code
// decides between committing and ending them.
StoreStatus rebuild(IFIL* ifil, bool compact, const Store* own) {
  if (!ready()) return StoreStatus::NotInitialised();
  OpenFile f;
  StoreStatus begun = validate(ifil, &f);
  if (!begun.ok()) return begun;
  f.writable = true;
  std::string dat = f.base + ".dat", idx = f.base + ".idx";
  // Open in this process.
  if (!(own && findStoreByPath(f.base) == own) && storeInTheWay(f.base)) return StoreStatus::FileLocked();
  begun = guardSavedState(f.base);
  if (begun.ok()) begun = saveBeforeWriting(f.base);
  if (!begun.ok()) return begun;
  int fd = openFd(dat, O_RDWR);
  if (fd < 0) return errno == ENOENT ? StoreStatus::FileNotFound() : StoreStatus::IoError();
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return StoreStatus::FileLocked();
  }
  Store st;
  st.base = f.base;
  st.lockFd = fd;
  begun = openEnvs(&st, true);
  if (begun.is(ISAM_NOT_CLOSED)) {
    // The index file is unreadable: make it anew.
    closeStoreEnvs(&st);
    fd = openFd(dat, O_RDWR);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (fd >= 0) close(fd);
      return StoreStatus::FileLocked();
    }
    // The old index files are unlinked only once the lock is held again, since the descriptor was
    // reopened after the first attempt was closed.
    st.lockFd = fd;
    unlinkQuiet(idx);
    unlinkQuiet(idx + "-lock");
    begun = openEnvs(&st, true);
  }
  if (!begun.ok()) {
    closeStoreEnvs(&st);
    return begun;
  }
  f.doda = locateDoda(st.dodaRaw, f.var, f.recLen);
  st.writers = 1;
  {
    MDB_envinfo info;
    MDB_stat ms;
    // Pages freed by a transaction can't be reused within it, so old and new records need room
    // side by side. With last page 99 and 4096-byte pages this asks for 2 * 100 * 4096 = 819200
    // bytes. LMDB lets the map be resized only while no transaction is open, hence the place
    // before the begin.
    if (compact && mdb_env_info(st.dat, &info) == 0 && mdb_env_stat(st.dat, &ms) == 0)
      growMapFor(st.dat, 2 * (info.me_last_pgno + 1) * size_t(ms.ms_psize));
  }
  int rc = mdb_txn_begin(st.dat, nullptr, 0, &st.dtx);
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
        // Positions 2, 5 and 9 become 1, 2 and 3 under compaction. The entries must be built with
        // the new number, as they carry it into the indexes.
        uint32_t newPos = compact ? uint32_t(recs.size() + 1) : pos;
        // A copy is needed because LMDB's memory for the value doesn't outlast later writes in
        // this transaction, and compaction empties the table before putting the records back.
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
      // Positions 1, 2 and 5 put 3 and 4 on the free list, in the ascending order MDB_APPEND
      // demands. Nothing after the last record is added.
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
    // The larger counter wins: 7 in the data and 9 in the index give 9, so a newly made index
    // can't pull it down.
    rc = readSeq(st.itx, st.imeta, &b);
    st.seq = std::max(st.seq, b);
  }
  if (!rc) {
    // Indexes: every index sub-database goes, those of the definition come back.
    std::vector<std::string> names;
    // Names are gathered before the first drop, so the listing never walks a table that is being
    // changed.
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
      // Sorting serves both the append flags, which reject keys out of order, and the duplicate
      // check, which looks only at the last entry kept.
      std::sort(es.begin(), es.end());
      const Bytes* prev = nullptr;
      // A text index keeps room on its pages for the texts of later runs.
      std::unique_ptr<RoomyAppends> roomy;
      MDB_cursor* c = nullptr;
      if (!rc && ix.plain && !ix.dup && ix.trimPad >= 0 && (rc = mdb_cursor_open(st.itx, ix.dbi, &c)) == 0)
        roomy = std::make_unique<RoomyAppends>(st.itx, size_t(ix.K - ix.S + 4));
      for (size_t j = 0; !rc && j < es.size(); ++j) {
        // Of entries that would share a unique key, the lowest position stays.
        if (!ix.dup && prev && prev->compare(0, size_t(ix.K), es[j], 0, size_t(ix.K)) == 0) continue;
        const uint8_t* e = reinterpret_cast<const uint8_t*>(es[j].data());
        if (roomy) {
          rc = roomy->put(c, e, size_t(ix.S), ix.trimPad);
        } else {
          MDB_val k = heldKey(ix, e);
          MDB_val v{size_t(ix.K - ix.S + 4), const_cast<uint8_t*>(e + ix.S)};
          unsigned flags = MDB_APPEND;
          // A key equal to the previous one must go in with MDB_APPENDDUP, because MDB_APPEND
          // accepts only a greater key. With ix.S at 3, entries starting abc, abc, abd use APPEND,
          // APPENDDUP, APPEND.
          if (!ix.plain) flags = prev && prev->compare(0, size_t(ix.S), es[j], 0, size_t(ix.S)) == 0
                                     ? MDB_APPENDDUP
                                     : MDB_APPEND;
          rc = mdb_put(st.itx, ix.dbi, &k, &v, flags);
        }
        prev = &es[j];
      }
      if (c) mdb_cursor_close(c);
      // Each index's entries are released as soon as they are loaded, to keep memory from being
      // held through the remaining ones.
      es.clear();
      es.shrink_to_fit();
    }
  }
  StoreStatus done = StoreStatus::Lmdb(rc);
  if (done.ok()) done = commitThenMarkClean(&st);
  else endTxns(&st);
  st.writers = 0;
  closeStoreEnvs(&st);
  // A missing item here means the rebuild itself failed, so it is reported as an I/O error and not
  // as an ordinary lookup miss.
  return done.is(ISAM_NO_RECORD) ? StoreStatus::IoError() : done;
}

}  // namespace isamcore
