// Random operation sequences on the indexed file store, checked step by step
// against an in-memory model (positions -> records) and, for the walks,
// against key orders computed here independently of the store's own code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "isam_simple_file.h"
#include "store/isam.h"
#include "store/le.h"
#include "support/tempdir.h"

namespace {

typedef std::string Bytes;

// One file definition under test, with its own key computation.
struct Variant {
  const char* name;
  bool var;    // variable-length records
  bool big;    // the 604-byte keys
  bool bulk = false;  // written with bulk writes (new unique keys above the highest held go in without a look)
};
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

// Record layout (fixed part):
//   0  4  id, unsigned LE           key 1: unique, mode 1
//   4 10  name                      key 2: duplicates, mode 2 (upper-cased)
//  14  4  group, unsigned LE        key 3: duplicates, mode 1, null key (0 not indexed)
//  18  2  zero
// small variants: key 4: group descending then id (unique)
// var variant:    key 5: the first NUL-ended field after the fixed part,
//                        8 bytes blank-padded, unique, null key of blanks
// big variant (fixed part 620):
//  20 600 identity                 key 4: identity + group (604, duplicates, so 608)
//                                   key 5: identity + id (604, unique)
constexpr int kSmallFixed = 20;
constexpr int kBigFixed = 620;

struct Model {
  std::map<uint32_t, Bytes> recs;
  uint32_t nextPos() const { return vtest::NextFreePosition(recs); }
};

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

Bytes be32(uint32_t v) {
  Bytes b(4, '\0');
  b[0] = char(v >> 24);
  b[1] = char(v >> 16);
  b[2] = char(v >> 8);
  b[3] = char(v);
  return b;
}

Bytes invert(Bytes b) {
  for (char& c : b) c = char(~static_cast<unsigned char>(c));
  return b;
}

class Fixture {
 public:
  Fixture(const Variant& v, const std::string& base) : v_(v), base_(base) {
    // key 1
    segs_.push_back({{0, 4, SEG_UNSIGNED}});
    idx_.push_back({4, 0, 0, 0, 0, 1, nullptr});
    // key 2
    segs_.push_back({{4, 10, SEG_UPPER}});
    idx_.push_back({14, 0, 1, 0, 0, 1, nullptr});
    // key 3
    segs_.push_back({{14, 4, SEG_UNSIGNED}});
    idx_.push_back({8, 0, 1, 1, 0, 1, nullptr});
    if (v.big) {
      segs_.push_back({{20, 600, SEG_BYTES}, {14, 4, SEG_UNSIGNED}});
      idx_.push_back({608, 0, 1, 0, 0, 2, nullptr});
      segs_.push_back({{20, 600, SEG_BYTES}, {0, 4, SEG_UNSIGNED}});
      idx_.push_back({604, 0, 0, 0, 0, 2, nullptr});
    } else {
      segs_.push_back({{14, 4, SEG_UNSIGNED + SEG_DESCENDING}, {0, 4, SEG_UNSIGNED}});
      idx_.push_back({8, 0, 0, 0, 0, 2, nullptr});
      if (v.var) {
        segs_.push_back({{1, 8, SEG_VARFIELD}});
        idx_.push_back({8, 0, 0, 1, ' ', 1, nullptr});
      }
    }
    for (size_t i = 0; i < idx_.size(); ++i) idx_[i].segments = segs_[i].data();
    ifil_.path = base_.c_str();
    ifil_.dataFileNo = -1;
    ifil_.recordLength = uint16_t(fixedLen());
    ifil_.dataExtent = 4096;
    ifil_.dataMode = v.var ? ISAM_VLENGTH : ISAM_EXCLUSIVE;
    ifil_.indexCount = int16_t(idx_.size());
    ifil_.indexExtent = 4096;
    ifil_.indexMode = ISAM_EXCLUSIVE;
    ifil_.indexes = idx_.data();
  }

  int fixedLen() const { return v_.big ? kBigFixed : kSmallFixed; }
  int indexCount() const { return int(idx_.size()); }
  IFIL* ifil() { return &ifil_; }
  int dataNo() const { return ifil_.dataFileNo; }

  // Key form of index i (0-based) for a record, or "" when not indexed.
  Bytes keyOf(int i, const Bytes& r) const {
    uint32_t id = leGetU32(r.data()), group = leGetU32(r.data() + 14);
    switch (i) {
      case 0: return be32(id);
      case 1: return upper(r.substr(4, 10));
      case 2: return group == 0 ? Bytes() : be32(group);
      case 3:
        if (v_.big) return r.substr(20, 600) + be32(group);
        return invert(be32(group)) + be32(id);
      case 4: {
        if (v_.big) return r.substr(20, 600) + be32(id);
        size_t end = r.find('\0', size_t(fixedLen()));
        Bytes t = r.substr(size_t(fixedLen()), (end == Bytes::npos ? r.size() : end) - size_t(fixedLen()));
        t = t.substr(0, 8);
        t.resize(8, ' ');
        return t == Bytes(8, ' ') ? Bytes() : t;
      }
    }
    return Bytes();
  }
  bool dupIndex(int i) const { return idx_[size_t(i)].duplicates != 0; }

  // Expected (key, position) order of index i.
  std::vector<uint32_t> order(int i, const Model& m) const {
    std::vector<std::pair<Bytes, uint32_t>> v;
    for (const auto& r : m.recs) {
      Bytes k = keyOf(i, r.second);
      if (!k.empty()) v.emplace_back(k, r.first);
    }
    std::sort(v.begin(), v.end());
    std::vector<uint32_t> out;
    for (auto& p : v) out.push_back(p.second);
    return out;
  }

  Bytes randomRecord(std::mt19937& rng, const Model& m) const {
    Bytes r(size_t(fixedLen()), '\0');
    uint32_t id = rng() % 400 + 1;
    lePut32(&r[0], id);
    static const char* names[] = {"alpha", "Alpha", "ALPHA", "beta", "Beta", "gamma", "delta", "al", "b", ""};
    std::string n = names[rng() % 10];
    memcpy(&r[4], n.data(), n.size());
    lePut32(&r[14], rng() % 4 == 0 ? 0 : rng() % 7 + (rng() % 2 ? 0 : 0x01000000u));
    if (v_.big) {
      // Identities share long prefixes, so their order is decided after byte 511.
      Bytes ident(600, 'x');
      int tail = int(rng() % 3);
      for (int j = 0; j < 4; ++j) ident[size_t(590 - tail * 100 + j)] = char('a' + rng() % 3);
      memcpy(&r[20], ident.data(), 600);
    }
    if (v_.var) {
      static const char* texts[] = {"", "one", "two", "three", "four-long-text", "   ", "One"};
      std::string t = texts[rng() % 7];
      if (rng() % 3 == 0) t += std::to_string(rng() % 50);
      r += t;
      r += '\0';
      if (rng() % 4 == 0) r += "second field";
    }
    (void)m;
    return r;
  }

 private:
  Variant v_;
  std::string base_;
  std::vector<std::vector<KeySegment>> segs_;
  std::vector<IndexDef> idx_;
  IFIL ifil_{};
};

class IsamModel : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override { ASSERT_EQ(INTISAM(10, 97, 4), 0); }
  void TearDown() override {
    CLISAM();
    ISAMBulkWrites(false);
  }
};

// The store's view of one record: its bytes through EQLREC (fixed part) and
// REDVREC (whole, for variable-length files).
Bytes readCurrent(Fixture& fx, const Bytes& fixedBuf) {
  if (!(fx.ifil()->dataMode & ISAM_VLENGTH)) return fixedBuf;
  int n = VRECLEN(fx.dataNo());
  Bytes all(size_t(n), '\0');
  EXPECT_EQ(REDVREC(fx.dataNo(), all.data(), n), 0);
  return all;
}

void checkAll(Fixture& fx, const Model& m, const char* when) {
  SCOPED_TRACE(when);
  int d = fx.dataNo();
  ASSERT_EQ(DATENT(d), long(m.recs.size()));
  Bytes buf(size_t(fx.fixedLen()), '\0');
  // Position order on the data-file number.
  std::vector<Bytes> got;
  for (int rc = FRSREC(d, buf.data()); rc == 0; rc = NXTREC(d, buf.data())) got.push_back(readCurrent(fx, buf));
  std::vector<Bytes> want;
  for (const auto& r : m.recs) want.push_back(r.second);
  ASSERT_EQ(got, want);
  // Key order on every index.
  for (int i = 0; i < fx.indexCount(); ++i) {
    SCOPED_TRACE("index " + std::to_string(i + 1));
    std::vector<Bytes> seen;
    int rc;
    for (rc = FRSREC(d + 1 + i, buf.data()); rc == 0; rc = NXTREC(d + 1 + i, buf.data()))
      seen.push_back(readCurrent(fx, buf));
    ASSERT_EQ(rc, ISAM_NO_RECORD);
    std::vector<Bytes> expect;
    for (uint32_t p : fx.order(i, m)) expect.push_back(m.recs.at(p));
    ASSERT_EQ(seen, expect);
  }
}

// Finds the record with this id through key 1 and makes it current.
int findById(Fixture& fx, uint32_t id, Bytes* buf) {
  Bytes key(4, '\0');
  lePut32(&key[0], id);
  TFRMKEY(fx.dataNo() + 1, key.data());
  return EQLREC(fx.dataNo() + 1, key.data(), buf->data());
}

bool uniqueClash(const Fixture& fx, const Model& m, const Bytes& r, uint32_t self) {
  for (int i = 0; i < fx.indexCount(); ++i) {
    if (fx.dupIndex(i)) continue;
    Bytes k = fx.keyOf(i, r);
    if (k.empty()) continue;
    for (const auto& o : m.recs)
      if (o.first != self && fx.keyOf(i, o.second) == k) return true;
  }
  return false;
}

int addOne(Fixture& fx, const Bytes& r) {
  if (fx.ifil()->dataMode & ISAM_VLENGTH) return ADDVREC(fx.dataNo(), r.data(), int(r.size()));
  return ADDREC(fx.dataNo(), r.data());
}
int rewriteOne(Fixture& fx, const Bytes& r) {
  if (fx.ifil()->dataMode & ISAM_VLENGTH) return RWTVREC(fx.dataNo(), r.data(), int(r.size()));
  return RWTREC(fx.dataNo(), r.data());
}

TEST_P(IsamModel, RandomOperationsMatchTheModel) {
  vtest::TempDir dir;
  Fixture fx(GetParam(), dir.file("model"));
  ISAMBulkWrites(GetParam().bulk);
  ASSERT_EQ(CREIFIL(fx.ifil()), 0);
  Model m;
  std::mt19937 rng(20240601u + unsigned(GetParam().big) * 7 + unsigned(GetParam().var) * 3);
  Bytes buf(size_t(fx.fixedLen()), '\0');
  const int steps = GetParam().big ? 700 : 1500;
  for (int step = 0; step < steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    int op = int(rng() % 100);
    int d = fx.dataNo();
    if (op < 40) {  // add
      Bytes r = fx.randomRecord(rng, m);
      bool clash = uniqueClash(fx, m, r, 0);
      uint32_t pos = m.nextPos();
      int rc = addOne(fx, r);
      if (clash) {
        ASSERT_EQ(rc, ISAM_DUPLICATE_KEY);
      } else {
        ASSERT_EQ(rc, 0);
        m.recs[pos] = r;
        // The new record is current.
        Bytes cur(r.size(), '\0');
        ASSERT_EQ(VRECLEN(d), int(r.size()));
        ASSERT_EQ(REDVREC(d, cur.data(), int(cur.size())), 0);
        ASSERT_EQ(cur, r);
      }
    } else if (op < 55) {  // rewrite a record found by id
      uint32_t id = rng() % 400 + 1;
      int rc = findById(fx, id, &buf);
      auto it = std::find_if(m.recs.begin(), m.recs.end(),
                             [&](const auto& p) { return leGetU32(p.second.data()) == id; });
      if (it == m.recs.end()) {
        ASSERT_EQ(rc, ISAM_NO_RECORD);
        continue;
      }
      ASSERT_EQ(rc, 0);
      ASSERT_EQ(readCurrent(fx, buf), it->second);
      Bytes r = fx.randomRecord(rng, m);
      if (rng() % 2) memcpy(&r[0], it->second.data(), 4);  // keep the id half the time
      bool clash = uniqueClash(fx, m, r, it->first);
      rc = rewriteOne(fx, r);
      if (clash) {
        ASSERT_EQ(rc, ISAM_DUPLICATE_KEY);
      } else {
        ASSERT_EQ(rc, 0);
        it->second = r;
      }
    } else if (op < 70) {  // delete a record found by id
      uint32_t id = rng() % 400 + 1;
      int rc = findById(fx, id, &buf);
      auto it = std::find_if(m.recs.begin(), m.recs.end(),
                             [&](const auto& p) { return leGetU32(p.second.data()) == id; });
      if (it == m.recs.end()) {
        ASSERT_EQ(rc, ISAM_NO_RECORD);
        continue;
      }
      ASSERT_EQ(rc, 0);
      ASSERT_EQ(DELREC(d), 0);
      ASSERT_EQ(DELREC(d), ISAM_NO_CURRENT);
      m.recs.erase(it);
    } else if (op < 78) {  // exact lookup on the name key: the first record of that name
      Bytes r = fx.randomRecord(rng, m);
      Bytes key = r.substr(4, 10) + Bytes(4, '\x7f');
      TFRMKEY(d + 2, key.data());
      ASSERT_EQ(key.substr(10), Bytes(4, '\0'));
      int rc = EQLREC(d + 2, key.data(), buf.data());
      std::vector<uint32_t> ord = fx.order(1, m);
      auto hit = std::find_if(ord.begin(), ord.end(),
                              [&](uint32_t p) { return fx.keyOf(1, m.recs.at(p)) == key.substr(0, 10); });
      if (hit == ord.end()) {
        ASSERT_EQ(rc, ISAM_NO_RECORD);
      } else {
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(readCurrent(fx, buf), m.recs.at(*hit));
      }
    } else if (op < 86) {  // prefix set on the name key
      static const char* prefixes[] = {"AL", "A", "B", "BETA", "GAMMA", "Z", "", "ALPHA\0\0\0\0\0"};
      int which = int(rng() % 8);
      Bytes prefix(prefixes[which], which == 7 ? 10 : strlen(prefixes[which]));
      std::vector<Bytes> seen, expect;
      int rc;
      for (rc = FRSSET(d + 2, prefix.data(), buf.data(), int(prefix.size())); rc == 0; rc = NXTSET(d + 2, buf.data()))
        seen.push_back(readCurrent(fx, buf));
      ASSERT_EQ(rc, ISAM_NO_RECORD);
      for (uint32_t p : fx.order(1, m))
        if (fx.keyOf(1, m.recs.at(p)).compare(0, prefix.size(), prefix) == 0) expect.push_back(m.recs.at(p));
      ASSERT_EQ(seen, expect);
      if (GetParam().big && !m.recs.empty()) {
        // A prefix longer than LMDB's keys: a whole identity, or most of it.
        auto it = m.recs.begin();
        std::advance(it, rng() % m.recs.size());
        Bytes longPrefix = fx.keyOf(4, it->second).substr(0, rng() % 2 ? 600 : 560);
        seen.clear();
        expect.clear();
        for (rc = FRSSET(d + 5, longPrefix.data(), buf.data(), int(longPrefix.size())); rc == 0;
             rc = NXTSET(d + 5, buf.data()))
          seen.push_back(readCurrent(fx, buf));
        ASSERT_EQ(rc, ISAM_NO_RECORD);
        for (uint32_t p : fx.order(4, m))
          if (fx.keyOf(4, m.recs.at(p)).compare(0, longPrefix.size(), longPrefix) == 0)
            expect.push_back(m.recs.at(p));
        ASSERT_FALSE(expect.empty());
        ASSERT_EQ(seen, expect);
      }
    } else if (op < 90) {  // walk the group key, deleting or rewriting as we go
      std::vector<uint32_t> ord = fx.order(2, m);
      std::vector<Bytes> seen;
      int rc, n = 0;
      for (rc = FRSREC(d + 3, buf.data()); rc == 0; rc = NXTREC(d + 3, buf.data()), ++n) {
        Bytes cur = readCurrent(fx, buf);
        seen.push_back(cur);
        auto it = std::find_if(m.recs.begin(), m.recs.end(), [&](const auto& p) { return p.second == cur; });
        ASSERT_NE(it, m.recs.end());
        if (n % 7 == 0) {
          ASSERT_EQ(DELREC(d), 0);
          m.recs.erase(it);
        } else if (n % 3 == 1) {
          // Moved back in this walk's key (or changed elsewhere): the walk goes
          // on from where the record stood and does not meet it again.
          Bytes r = cur;
          uint32_t g = leGetU32(r.data() + 14);
          if (g > 1) lePut32(&r[14], g - 1);
          else r[4] = 'z';
          if (!uniqueClash(fx, m, r, it->first)) {
            ASSERT_EQ(rewriteOne(fx, r), 0);
            it->second = r;
          }
        }
      }
      ASSERT_EQ(rc, ISAM_NO_RECORD);
      ASSERT_EQ(seen.size(), ord.size());  // every record once, from where each stood
    } else if (op < 93) {  // data-file walk deleting some records on the way
      int rc, n = 0, deleted = 0;
      size_t total = m.recs.size();
      for (rc = FRSREC(d, buf.data()); rc == 0; rc = NXTREC(d, buf.data()), ++n) {
        if (n % 5 || deleted == 4) continue;
        ++deleted;
        Bytes cur = readCurrent(fx, buf);
        auto it = std::find_if(m.recs.begin(), m.recs.end(), [&](const auto& p) { return p.second == cur; });
        ASSERT_NE(it, m.recs.end());
        ASSERT_EQ(DELREC(d), 0);
        m.recs.erase(it);
      }
      ASSERT_EQ(rc, ISAM_NO_RECORD);
      ASSERT_EQ(size_t(n), total);
    } else if (op < 96) {  // close and open again
      ASSERT_EQ(CLIFIL(fx.ifil()), 0);
      ASSERT_EQ(fx.dataNo(), -1);
      ASSERT_EQ(OPNIFIL(fx.ifil()), 0);
    } else if (op < 98) {  // rebuild
      ASSERT_EQ(CLIFIL(fx.ifil()), 0);
      ASSERT_EQ(RBLIFIL(fx.ifil()), 0);
      ASSERT_EQ(OPNIFIL(fx.ifil()), 0);
    } else {  // compact: positions become 1..n
      ASSERT_EQ(CLIFIL(fx.ifil()), 0);
      ASSERT_EQ(CMPIFIL(fx.ifil()), 0);
      ASSERT_EQ(OPNIFIL(fx.ifil()), 0);
      Model c;
      uint32_t p = 1;
      for (auto& r : m.recs) c.recs[p++] = r.second;
      m = c;
    }
    if (step % 97 == 0) checkAll(fx, m, "periodic");
    if (HasFatalFailure()) return;
  }
  checkAll(fx, m, "end");
  ASSERT_EQ(CLIFIL(fx.ifil()), 0);
  ASSERT_EQ(OPNIFIL(fx.ifil()), 0);
  checkAll(fx, m, "reopened");
  ASSERT_EQ(CLIFIL(fx.ifil()), 0);
  ASSERT_EQ(ISAMDeleteFile(dir.file("model").c_str()), 0);
  for (const char* ext : {".dat", ".idx", ".dat-lock", ".idx-lock"})
    EXPECT_FALSE(vtest::Exists(dir.file(std::string("model") + ext))) << ext;
}

INSTANTIATE_TEST_SUITE_P(Variants, IsamModel,
                         ::testing::Values(Variant{"fixed", false, false}, Variant{"variable", true, false},
                                           Variant{"longkeys", false, true}, Variant{"fixedbulk", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
