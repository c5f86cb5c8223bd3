// Indexes whose key is one 4-byte segment taken as it is, as the traffic
// files key their records by ids kept as little-endian bytes. However the
// store holds such an index, lookups, sets and walks answer in the bytewise
// order of the keys (equal keys by position): checked here against orders
// computed with std::sort from a model of the file's records.
#include <gtest/gtest.h>
#include <lmdb.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "isam_simple_file.h"
#include "store/isam.h"
#include "store/le.h"
#include "support/tempdir.h"

namespace {

typedef std::string Bytes;

class IsamIdKeys : public vtest::StoreTest {};

// 16-byte records: the id (key 1, unique), a group (key 2, duplicates),
// both as 4 bytes taken as they are, and a serial number that tells the
// records apart.
struct IdFile {
  KeySegment idSeg[1] = {{0, 4, SEG_BYTES}};
  KeySegment groupSeg[1] = {{4, 4, SEG_BYTES}};
  IndexDef idx[2] = {{4, 0, 0, 0, 0, 1, idSeg}, {8, 0, 1, 0, 0, 1, groupSeg}};
  std::string base;
  IFIL ifil{};
  explicit IdFile(const std::string& path) : base(path) {
    ifil.path = base.c_str();
    ifil.dataFileNo = -1;
    ifil.recordLength = 16;
    ifil.dataMode = ISAM_EXCLUSIVE;
    ifil.indexCount = 2;
    ifil.indexes = idx;
  }
  int no() const { return ifil.dataFileNo; }
  int idKey() const { return no() + 1; }
  int groupKey() const { return no() + 2; }
};

struct Rec {
  uint32_t id = 0, group = 0, serial = 0;
};

Bytes le4(uint32_t v) {
  Bytes b(4, '\0');
  lePut32(b.data(), v);
  return b;
}

Bytes be4(uint32_t v) {
  Bytes b(4, '\0');
  for (int i = 0; i < 4; ++i) b[size_t(i)] = char(v >> (24 - 8 * i));
  return b;
}

uint32_t fromText(const char* t) {
  unsigned char b[4] = {};
  memcpy(b, t, strnlen(t, 4));
  return leGetU32(b);
}

// The file's records by position, kept the way the store places them: an
// add takes the lowest free position.
struct Model {
  std::map<uint32_t, Rec> recs;
  uint32_t serial = 0;
  uint32_t nextPos() const { return vtest::NextFreePosition(recs); }
  bool holdsId(uint32_t id) const {
    for (const auto& r : recs)
      if (r.second.id == id) return true;
    return false;
  }
  // An index's entries (key bytes, then the position big-endian) in
  // bytewise order, each with its record's serial.
  std::vector<std::pair<Bytes, uint32_t>> entries(bool byGroup) const {
    std::vector<std::pair<Bytes, uint32_t>> out;
    for (const auto& [pos, r] : recs) out.emplace_back(le4(byGroup ? r.group : r.id) + be4(pos), r.serial);
    std::sort(out.begin(), out.end());
    return out;
  }
  // The serials of the entries that begin with prefix, in order.
  std::vector<uint32_t> set(bool byGroup, const Bytes& prefix) const {
    std::vector<uint32_t> out;
    for (const auto& e : entries(byGroup))
      if (e.first.compare(0, prefix.size(), prefix) == 0) out.push_back(e.second);
    return out;
  }
};

uint32_t getBE32(const Bytes& e) {
  const auto* p = reinterpret_cast<const unsigned char*>(e.data()) + e.size() - 4;
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Adds a record to the file and the model; *at is its position.
int addRecord(const IdFile& f, Model* m, uint32_t id, uint32_t group, uint32_t* at = nullptr) {
  unsigned char r[16] = {};
  lePut32(r, id);
  lePut32(r + 4, group);
  lePut32(r + 8, m->serial + 1);
  uint32_t pos = m->nextPos();
  int rc = ADDREC(f.no(), r);
  if (rc == 0) m->recs[pos] = Rec{id, group, ++m->serial};
  if (at) *at = pos;
  return rc;
}

std::vector<uint32_t> walkAll(int keyNo) {
  std::vector<uint32_t> out;
  unsigned char r[16];
  for (int rc = FRSREC(keyNo, r); rc == 0; rc = NXTREC(keyNo, r)) out.push_back(leGetU32(r + 8));
  return out;
}

std::vector<uint32_t> walkSet(int keyNo, const Bytes& prefix) {
  std::vector<uint32_t> out;
  unsigned char r[16], target[8] = {};
  memcpy(target, prefix.data(), prefix.size());
  for (int rc = FRSSET(keyNo, target, r, int(prefix.size())); rc == 0; rc = NXTSET(keyNo, r))
    out.push_back(leGetU32(r + 8));
  return out;
}

std::vector<uint32_t> serials(const std::vector<std::pair<Bytes, uint32_t>>& es) {
  std::vector<uint32_t> out;
  for (const auto& e : es) out.push_back(e.second);
  return out;
}

// Every way of reading the file agrees with the model: whole walks of both
// indexes, sets of 1 to 4 key bytes (and into the positions of the
// duplicates index), lookups of each id, of each group's first record and
// of each record by group and position, and lookups of ids not held.
void checkReads(const IdFile& f, const Model& m, const std::vector<uint32_t>& absent) {
  EXPECT_EQ(walkAll(f.idKey()), serials(m.entries(false))) << "walk of the ids";
  EXPECT_EQ(walkAll(f.groupKey()), serials(m.entries(true))) << "walk of the groups";
  std::vector<Bytes> targets;
  size_t step = std::max<size_t>(1, m.recs.size() / 7);
  size_t i = 0;
  for (const auto& [pos, r] : m.recs)
    if (i++ % step == 0) {
      targets.push_back(le4(r.id) + be4(pos));
      targets.push_back(le4(r.group) + be4(pos));
    }
  for (uint32_t a : absent) targets.push_back(le4(a) + be4(0));
  for (const Bytes& t : targets)
    for (size_t n = 1; n <= 8; ++n) {
      SCOPED_TRACE(::testing::Message() << "prefix of " << n << " bytes");
      if (n <= 4) {
        EXPECT_EQ(walkSet(f.idKey(), t.substr(0, n)), m.set(false, t.substr(0, n)));
      }
      EXPECT_EQ(walkSet(f.groupKey(), t.substr(0, n)), m.set(true, t.substr(0, n)));
    }
  std::map<uint32_t, uint32_t> firstOfGroup;  // group -> serial of its lowest position
  unsigned char r[16];
  for (const auto& [pos, rec] : m.recs) {
    firstOfGroup.emplace(rec.group, rec.serial);
    Bytes k = le4(rec.id);
    ASSERT_EQ(EQLREC(f.idKey(), k.data(), r), 0) << rec.id;
    EXPECT_EQ(leGetU32(r + 8), rec.serial);
    Bytes g = le4(rec.group) + be4(pos);
    ASSERT_EQ(EQLREC(f.groupKey(), g.data(), r), 0) << rec.group << " at " << pos;
    EXPECT_EQ(leGetU32(r + 8), rec.serial);
  }
  for (const auto& [group, serial] : firstOfGroup) {
    Bytes g = le4(group) + be4(0);
    ASSERT_EQ(EQLREC(f.groupKey(), g.data(), r), 0) << group;
    EXPECT_EQ(leGetU32(r + 8), serial) << group;
  }
  for (uint32_t a : absent) {
    Bytes k = le4(a), g = le4(a) + be4(0);
    EXPECT_EQ(EQLREC(f.idKey(), k.data(), r), ISAM_NO_RECORD) << a;
    if (!firstOfGroup.count(a)) {
      EXPECT_EQ(EQLREC(f.groupKey(), g.data(), r), ISAM_NO_RECORD) << a;
    }
  }
  Bytes g = le4(m.recs.begin()->second.group) + be4(uint32_t(m.recs.size()) + 5);
  EXPECT_EQ(EQLREC(f.groupKey(), g.data(), r), ISAM_NO_RECORD) << "a position no record holds";
}

struct IdSet {
  const char* name;
  std::vector<uint32_t> ids;      // in the order they are added
  std::vector<uint32_t> absent;   // looked up, not held
};

std::vector<IdSet> idSets() {
  std::vector<IdSet> sets;
  IdSet rising{"ids counted up from 0 across several byte carries", {}, {2500, 65536, 0x01000000}};
  for (uint32_t id = 0; id < 2100; ++id) rising.ids.push_back(id);
  sets.push_back(rising);
  IdSet high{"ids at and above 2^24", {}, {0x00FFF000, 0x02000000, 3}};
  for (uint32_t id = 0x01000000 - 300; id < 0x01000000 + 900; ++id) high.ids.push_back(id);
  for (uint32_t id : {0xFFFFFFFFu, 0xFF000000u, 0x80000000u, 0x7FFFFFFFu, 0x00010000u}) high.ids.push_back(id);
  sets.push_back(high);
  IdSet negative{"negative int32s and 0", {}, {uint32_t(-2000), 2000}};
  for (int32_t v = -800; v <= 800; ++v) negative.ids.push_back(uint32_t(v));
  negative.ids.push_back(uint32_t(INT32_MIN));
  sets.push_back(negative);
  IdSet text{"text-like bytes", {}, {fromText("abcd"), fromText("zzzx"), fromText("c")}};
  const char letters[] = "ab\0yz";
  for (int a = 0; a < 5; ++a)
    for (int b = 0; b < 5; ++b)
      for (int c = 0; c < 5; ++c)
        for (int d = 0; d < 5; ++d) {
          unsigned char t[4] = {uint8_t(letters[a]), uint8_t(letters[b]), uint8_t(letters[c]), uint8_t(letters[d])};
          text.ids.push_back(leGetU32(t));
        }
  sets.push_back(text);
  IdSet random{"random ids, shuffled", {}, {}};
  std::mt19937 rng(11);
  while (random.ids.size() < 1500) {
    uint32_t v = rng();
    if (std::find(random.ids.begin(), random.ids.end(), v) == random.ids.end()) random.ids.push_back(v);
  }
  for (int i = 0; i < 5; ++i) {
    uint32_t v = rng();
    if (std::find(random.ids.begin(), random.ids.end(), v) == random.ids.end()) random.absent.push_back(v);
  }
  sets.push_back(random);
  // Ids added out of order: the commit's waiting entries land between held ones.
  IdSet shuffled = rising;
  shuffled.name = "ids counted up, added shuffled";
  std::shuffle(shuffled.ids.begin(), shuffled.ids.end(), rng);
  sets.push_back(shuffled);
  return sets;
}

// Groups whose bytes differ in every place, a few records each.
uint32_t groupOf(uint32_t i) {
  static const uint32_t groups[] = {0,          1,          255,        256,        0x01000000, 0xFFFFFFFF,
                                    0x80000000, 0x00FF00FF, 0x12345678, 0x78563412, 0x00000100, 0xFF};
  return groups[(i * 7) % (sizeof groups / sizeof groups[0])];
}

TEST_F(IsamIdKeys, LookupsSetsAndWalksFollowTheBytesOfTheKeys) {
  int n = 0;
  for (bool bulk : {false, true})
    for (const IdSet& set : idSets()) {
      SCOPED_TRACE(set.name);
      SCOPED_TRACE(bulk ? "bulk writes" : "plain writes");
      ISAMBulkWrites(bulk);
      IdFile f(dir.file("ids" + std::to_string(n++)));
      Model m;
      ASSERT_EQ(CREIFIL(&f.ifil), 0);
      // Half in a first session, the rest in a second one among them.
      size_t half = set.ids.size() / 2;
      for (size_t i = 0; i < half; ++i) ASSERT_EQ(addRecord(f, &m, set.ids[i], groupOf(uint32_t(i))), 0);
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
      ASSERT_EQ(OPNIFIL(&f.ifil), 0);
      for (size_t i = half; i < set.ids.size(); ++i)
        ASSERT_EQ(addRecord(f, &m, set.ids[i], groupOf(uint32_t(i))), 0);
      for (uint32_t id : {set.ids.front(), set.ids[half / 2], set.ids[half], set.ids.back()})
        EXPECT_EQ(addRecord(f, &m, id, 0), ISAM_DUPLICATE_KEY) << id;
      {
        SCOPED_TRACE("before the commit");
        checkReads(f, m, set.absent);
      }
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
      ASSERT_EQ(OPNIFIL(&f.ifil), 0);
      {
        SCOPED_TRACE("after the close");
        checkReads(f, m, set.absent);
      }
      for (uint32_t id : {set.ids.front(), set.ids.back()}) EXPECT_EQ(addRecord(f, &m, id, 0), ISAM_DUPLICATE_KEY);
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
      ISAMBulkWrites(false);
    }
}

// A walk goes on from where its current entry stood, in bytewise order,
// whatever changed between its steps: records added just before or after
// it (the walk's record looked up again, as an add makes the new record
// current), the current record deleted or rewritten under another key (the
// walk keeps its place), another record made current by a lookup or by an
// add just before the set walked (the walk goes on from that record's
// entry). Checked step by step: the next record is the one of the lowest
// entry past where the walk stands, if it lies in the set walked.
TEST_F(IsamIdKeys, AWalkGoesOnFromWhereItStoodWhateverChangedBetweenItsSteps) {
  enum Change { None, AddAfter, AddBefore, AddSameGroup, AddBeforeTheSet, DeleteCurrent, RewriteCurrent, LookUpAnother };
  struct WalkCase {
    const char* name;
    bool byGroup;
    size_t prefix;                // bytes of the set walked (0: a whole walk)
    std::vector<Change> changes;  // one after each step, in turn
  };
  const std::vector<WalkCase> cases = {
      {"whole walk of the ids", false, 0, {None, AddAfter, DeleteCurrent, AddBefore, RewriteCurrent, LookUpAnother}},
      {"set of the ids' first byte", false, 1, {AddAfter, DeleteCurrent, None, RewriteCurrent, AddBefore}},
      {"set of the ids' first two bytes", false, 2, {RewriteCurrent, AddAfter, AddBeforeTheSet, DeleteCurrent}},
      {"whole walk of the groups", true, 0, {AddSameGroup, DeleteCurrent, AddAfter, RewriteCurrent, None}},
      {"set of one whole group", true, 4,
       {AddSameGroup, None, DeleteCurrent, LookUpAnother, RewriteCurrent, AddBeforeTheSet, AddAfter}},
      {"set of one group's first three bytes", true, 3, {AddSameGroup, DeleteCurrent, AddBefore, LookUpAnother}},
  };
  int n = 0;
  for (bool bulk : {false, true})
    for (const WalkCase& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(bulk ? "bulk writes" : "plain writes");
      ISAMBulkWrites(bulk);
      IdFile f(dir.file("walk" + std::to_string(n++)));
      Model m;
      ASSERT_EQ(CREIFIL(&f.ifil), 0);
      // Ids whose first bytes repeat (i % 5, then i % 3), distinct in their
      // first three bytes; four groups 01 00 ab 00 .. 04 00 ab 00.
      std::vector<uint32_t> ids;
      for (uint32_t i = 0; i < 400; ++i) ids.push_back((i % 5) | (i % 3) << 8 | (i / 15) << 16 | 0x01000000u * (i % 2));
      for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(addRecord(f, &m, ids[i], 0x00AB0001u + i % 4), 0);
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
      ASSERT_EQ(OPNIFIL(&f.ifil), 0);
      const int keyNo = c.byGroup ? f.groupKey() : f.idKey();
      auto entryOf = [&](uint32_t pos) { return le4(c.byGroup ? m.recs[pos].group : m.recs[pos].id) + be4(pos); };
      Bytes prefix = (c.byGroup ? le4(0x00AB0002u) : le4(ids[7])).substr(0, c.prefix);
      // The first entry at or past where the walk stands, in the set.
      auto expectAt = [&](const Bytes& at, bool after) -> std::pair<bool, uint32_t> {
        for (const auto& e : m.entries(c.byGroup)) {
          int cmp = e.first.compare(at);
          if (cmp > 0 || (cmp == 0 && !after))
            return {e.first.compare(0, prefix.size(), prefix) == 0, uint32_t(getBE32(e.first))};
        }
        return {false, 0};
      };
      // An id not held, near `id` by steps of `delta` in its last byte.
      auto freeId = [&](uint32_t id, uint32_t delta) {
        do id += delta;
        while (m.holdsId(id));
        return id;
      };
      std::mt19937 rng(3);
      unsigned char r[16], target[8] = {};
      memcpy(target, prefix.data(), prefix.size());
      int rc = c.prefix ? FRSSET(keyNo, target, r, int(c.prefix)) : FRSREC(keyNo, r);
      auto want = expectAt(Bytes(reinterpret_cast<char*>(target), 8), false);
      uint32_t fresh = 0x00C00000;  // ids of none of the shapes above
      for (size_t step = 0; step < 150; ++step) {
        SCOPED_TRACE(step);
        if (!want.first) {
          EXPECT_EQ(rc, ISAM_NO_RECORD);
          break;
        }
        ASSERT_EQ(rc, 0);
        uint32_t pos = want.second;
        ASSERT_EQ(leGetU32(r + 8), m.recs[pos].serial);
        Bytes from = entryOf(pos);
        Rec cur = m.recs[pos];
        uint32_t added = 0;
        // After an add, the walk's own record is made current again.
        auto lookUpAgain = [&] {
          Bytes e = entryOf(pos);
          ASSERT_EQ(EQLREC(keyNo, e.data(), r), 0);
        };
        switch (c.changes[step % c.changes.size()]) {
          case None:
            break;
          case AddAfter:  // the last byte one up: the next key in bytewise order
            if (c.byGroup) ASSERT_EQ(addRecord(f, &m, fresh++, cur.group + 0x01000000u, &added), 0);
            else ASSERT_EQ(addRecord(f, &m, freeId(cur.id, 0x01000000u), cur.group, &added), 0);
            lookUpAgain();
            break;
          case AddBefore:  // the last byte of an id one down, the third of a group
            if (c.byGroup) ASSERT_EQ(addRecord(f, &m, fresh++, cur.group - 0x00010000u, &added), 0);
            else ASSERT_EQ(addRecord(f, &m, freeId(cur.id, 0xFF000000u), cur.group, &added), 0);
            lookUpAgain();
            break;
          case AddSameGroup:
            ASSERT_EQ(addRecord(f, &m, fresh++, cur.group, &added), 0);
            lookUpAgain();
            break;
          case AddBeforeTheSet: {
            // The key just before the set's first one in bytewise order
            // (the set's bytes, then zeros, less one), which stays current.
            Bytes k = prefix + Bytes(4 - prefix.size(), '\0');
            uint32_t be = getBE32(k) - 1;
            uint32_t key = leGetU32(be4(be).data());
            if (c.byGroup) ASSERT_EQ(addRecord(f, &m, fresh++, key, &added), 0);
            else ASSERT_EQ(addRecord(f, &m, m.holdsId(key) ? freeId(key, 0xFF000000u) : key, cur.group, &added), 0);
            from = entryOf(added);
            break;
          }
          case DeleteCurrent:
            ASSERT_EQ(DELREC(f.no()), 0);
            m.recs.erase(pos);
            break;
          case RewriteCurrent: {
            unsigned char w[16] = {};
            Rec moved{fresh++, cur.group ^ 0x00000100u, cur.serial};
            lePut32(w, moved.id);
            lePut32(w + 4, moved.group);
            lePut32(w + 8, moved.serial);
            ASSERT_EQ(RWTREC(f.no(), w), 0);
            m.recs[pos] = moved;
            break;
          }
          case LookUpAnother: {
            // Another record of the set, looked up by the other index.
            std::vector<uint32_t> inSet;
            for (const auto& [p, rec] : m.recs)
              if (entryOf(p).compare(0, prefix.size(), prefix) == 0) inSet.push_back(p);
            uint32_t p = inSet[rng() % inSet.size()];
            Bytes k = c.byGroup ? le4(m.recs[p].id) : le4(m.recs[p].group) + be4(p);
            ASSERT_EQ(EQLREC(c.byGroup ? f.idKey() : f.groupKey(), k.data(), r), 0);
            from = entryOf(p);
            break;
          }
        }
        want = expectAt(from, true);
        rc = c.prefix ? NXTSET(keyNo, r) : NXTREC(keyNo, r);
      }
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
      ISAMBulkWrites(false);
    }
}

// Rewrites the index file of an IdFile as it was written before its ids
// were held in reverse: the entries in the bytewise order of the ids' bytes,
// the definitions noted without the form they are held in, and the highest
// id noted as such a commit noted it.
void writeFormerForm(const std::string& base) {
  MDB_env* env = nullptr;
  ASSERT_EQ(mdb_env_create(&env), 0);
  mdb_env_set_maxdbs(env, 16);
  mdb_env_set_mapsize(env, size_t(1) << 30);
  ASSERT_EQ(mdb_env_open(env, (base + ".idx").c_str(), MDB_NOSUBDIR, 0644), 0);
  MDB_txn* t = nullptr;
  ASSERT_EQ(mdb_txn_begin(env, nullptr, 0, &t), 0);
  MDB_dbi meta;
  ASSERT_EQ(mdb_dbi_open(t, "meta", 0, &meta), 0);
  auto get = [&](const std::string& key) {
    MDB_val k{key.size(), const_cast<char*>(key.data())}, v;
    return mdb_get(t, meta, &k, &v) == 0 ? Bytes(static_cast<char*>(v.mv_data), v.mv_size) : Bytes();
  };
  auto put = [&](const std::string& key, const Bytes& value) {
    MDB_val k{key.size(), const_cast<char*>(key.data())}, v{value.size(), const_cast<char*>(value.data())};
    ASSERT_EQ(mdb_put(t, meta, &k, &v, 0), 0);
  };
  for (const char* name : {"i1", "i2"}) {
    SCOPED_TRACE(name);
    const std::string mark = ":reversed";
    Bytes sig = get(std::string("sig:") + name);
    ASSERT_GT(sig.size(), mark.size());
    ASSERT_EQ(sig.substr(sig.size() - mark.size()), mark) << "the id index is not held in reverse";
    put(std::string("sig:") + name, sig.substr(0, sig.size() - mark.size()));
    bool dup = name[1] == '2';
    MDB_dbi dbi;
    ASSERT_EQ(mdb_dbi_open(t, name, dup ? MDB_DUPSORT | MDB_DUPFIXED : 0, &dbi), 0);
    std::vector<Bytes> entries;
    MDB_cursor* c;
    ASSERT_EQ(mdb_cursor_open(t, dbi, &c), 0);
    MDB_val k, v;
    for (int rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
      Bytes e = Bytes(static_cast<char*>(k.mv_data), k.mv_size) + Bytes(static_cast<char*>(v.mv_data), v.mv_size);
      std::reverse(e.begin(), e.begin() + 4);
      entries.push_back(e);
    }
    mdb_cursor_close(c);
    ASSERT_EQ(mdb_drop(t, dbi, 0), 0);
    std::sort(entries.begin(), entries.end());
    uint32_t top = 0;
    for (const Bytes& e : entries) {
      MDB_val ek{4, const_cast<char*>(e.data())}, ev{4, const_cast<char*>(e.data() + 4)};
      ASSERT_EQ(mdb_put(t, dbi, &ek, &ev, 0), 0);
      top = std::max(top, leGetU32(e.data()));
    }
    Bytes seq = get("seq");
    if (!dup && seq.size() == 8) {
      uint64_t value[2] = {0, top};
      memcpy(&value[0], seq.data(), 8);
      put(std::string("top:") + name, Bytes(reinterpret_cast<char*>(value), sizeof value));
    }
  }
  ASSERT_EQ(mdb_txn_commit(t), 0);
  mdb_env_close(env);
}

// A file written before its id indexes were held in reverse reads as one
// whose indexes were built otherwise: an empty one is made again at its
// opening, one with records needs a rebuild, after which everything reads
// as before; the highest id its last commit noted is not taken for the
// new form.
TEST_F(IsamIdKeys, AFileWrittenBeforeItsIdsWereHeldInReverseIsMadeAgain) {
  for (size_t count : {size_t(0), size_t(600)}) {
    SCOPED_TRACE(count);
    IdFile f(dir.file("former" + std::to_string(count)));
    Model m;
    ASSERT_EQ(CREIFIL(&f.ifil), 0);
    for (uint32_t id = 1; id <= count; ++id) ASSERT_EQ(addRecord(f, &m, id, groupOf(id)), 0);
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
    writeFormerForm(f.base);
    if (count) {
      EXPECT_EQ(OPNIFIL(&f.ifil), ISAM_NOT_CLOSED);
      f.ifil.dataMode = ISAM_READONLY;
      EXPECT_EQ(OPNIFIL(&f.ifil), ISAM_NOT_CLOSED);
      f.ifil.dataMode = ISAM_EXCLUSIVE;
      ASSERT_EQ(RBLIFIL(&f.ifil), 0);
      ASSERT_EQ(OPNIFIL(&f.ifil), 0);
      checkReads(f, m, {0, 601, 0x01000000});
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
    } else {
      ASSERT_EQ(OPNIFIL(&f.ifil), 0);
      for (uint32_t id = 1; id <= 600; ++id) ASSERT_EQ(addRecord(f, &m, id, groupOf(id)), 0);
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
    }
    ISAMBulkWrites(true);
    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    for (uint32_t id : {1u, 2u, 255u, 256u, 600u}) EXPECT_EQ(addRecord(f, &m, id, 0), ISAM_DUPLICATE_KEY) << id;
    EXPECT_EQ(addRecord(f, &m, 601, 0), 0);
    checkReads(f, m, {0, 602, 0x01000000});
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
    ISAMBulkWrites(false);
  }
}

}  // namespace
