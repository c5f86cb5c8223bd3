// Exact lookups by a unique key in a writer whose new entries wait to be
// put at the commit: the answer, and the record made current, must be what
// the store gives once the waiting entries are in the tree. Checked against
// an in-memory model of the file and against the same lookup made again
// after a walk of the index has put every waiting entry, with adds,
// rewrites and deletes between the lookups, for the kinds of unique keys
// the traffic files use (a number, an id kept as its bytes, a blank-padded
// text), with and without bulk writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "isam_simple_file.h"
#include "store/isam.h"
#include "store/le.h"

namespace {

typedef std::string Bytes;

class IsamLookup : public vtest::StoreTest {};

// 32-byte records: the unique key (4 bytes at 0, or a 20-byte text at 8),
// a group (duplicates) and a serial number that tells the records apart.
constexpr int kRecord = 32;
constexpr int kText = 20;

struct KeyKind {
  const char* name;
  KeySegment seg;
  int length;
};

const KeyKind kKinds[] = {
    {"a number", {0, 4, SEG_UNSIGNED}, 4},
    {"an id kept as its bytes", {0, 4, SEG_BYTES}, 4},
    {"a blank-padded text", {8, kText, SEG_BYTES}, kText},
};

struct File {
  KeySegment keySeg[1];
  KeySegment groupSeg[1] = {{4, 4, SEG_UNSIGNED}};
  IndexDef idx[2];
  std::string base;
  IFIL ifil{};
  File(const KeyKind& k, const std::string& path) : keySeg{k.seg}, base(path) {
    idx[0] = {int16_t(k.length), 0, 0, 0, 0, 1, keySeg};
    idx[1] = {8, 0, 1, 0, 0, 1, groupSeg};
    ifil.path = base.c_str();
    ifil.dataFileNo = -1;
    ifil.recordLength = kRecord;
    ifil.dataMode = ISAM_EXCLUSIVE;
    ifil.indexCount = 2;
    ifil.indexes = idx;
  }
  int no() const { return ifil.dataFileNo; }
  int key() const { return no() + 1; }
};

// The record of key number k: the number itself, or a text of it whose
// order differs from the number's.
Bytes recordOf(const KeyKind& kind, uint32_t k, uint32_t group, uint32_t serial) {
  Bytes r(kRecord, '\0');
  if (kind.length == 4) {
    lePut32(&r[0], k);
  } else {
    std::string t = "host" + std::to_string(k * 7919 % 1000) + "." + std::to_string(k);
    t.resize(kText, ' ');
    memcpy(&r[8], t.data(), kText);
  }
  lePut32(&r[4], group);
  lePut32(&r[28], serial);
  return r;
}

// The key of key number k, in the form EQLREC takes.
Bytes keyOf(const File& f, const KeyKind& kind, uint32_t k) {
  Bytes r = recordOf(kind, k, 0, 0);
  Bytes key = kind.length == 4 ? r.substr(0, 4) : r.substr(8, kText);
  TFRMKEY(f.key(), key.data());
  return key;
}

uint32_t serialOf(const unsigned char* r) { return leGetU32(r + 28); }

// What the model holds: key number -> serial of its record.
typedef std::map<uint32_t, uint32_t> Model;

// Looks key number k up and, when found, checks that its record is current:
// it reads back whole and can be rewritten in place. Returns the serial, or
// 0 when not found.
uint32_t lookUp(const File& f, const KeyKind& kind, uint32_t k) {
  Bytes key = keyOf(f, kind, k);
  unsigned char r[kRecord];
  int rc = EQLREC(f.key(), key.data(), r);
  if (rc == ISAM_NO_RECORD) return 0;
  EXPECT_EQ(rc, 0);
  return rc == 0 ? serialOf(r) : 0;
}

// The serials of the whole index in key order; the walk puts the waiting
// entries in first.
std::vector<uint32_t> walk(const File& f) {
  std::vector<uint32_t> out;
  unsigned char r[kRecord];
  for (int rc = FRSREC(f.key(), r); rc == 0; rc = NXTREC(f.key(), r)) out.push_back(serialOf(r));
  return out;
}

std::vector<uint32_t> expectedWalk(const File& f, const KeyKind& kind, const Model& m) {
  std::vector<std::pair<Bytes, uint32_t>> v;
  for (const auto& [k, serial] : m) v.emplace_back(keyOf(f, kind, k), serial);
  std::sort(v.begin(), v.end());
  std::vector<uint32_t> out;
  for (const auto& e : v) out.push_back(e.second);
  return out;
}

TEST_F(IsamLookup, AnExactLookupAnswersAsTheTreeWouldWithTheWaitingEntriesPut) {
  for (bool bulk : {false, true})
    for (const KeyKind& kind : kKinds) {
      SCOPED_TRACE(kind.name);
      SCOPED_TRACE(bulk ? "bulk writes" : "plain writes");
      ISAMBulkWrites(bulk);
      File f(kind, dir.file(std::string("lookup") + (bulk ? "b" : "p") + std::to_string(&kind - kKinds)));
      ASSERT_EQ(CREIFIL(&f.ifil), 0);
      Model m;
      uint32_t serial = 0;
      // A first lot committed, so that lookups meet keys in the tree as
      // well as waiting ones.
      for (uint32_t k = 1; k <= 300; k += 2) {
        Bytes r = recordOf(kind, k, k % 5, ++serial);
        ASSERT_EQ(ADDREC(f.no(), r.data()), 0);
        m[k] = serial;
      }
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
      ASSERT_EQ(OPNIFIL(&f.ifil), 0);
      std::mt19937 rng(7 + unsigned(bulk));
      for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        uint32_t k = rng() % 700 + 1;
        int op = int(rng() % 100);
        auto held = m.find(k);
        if (op < 35) {
          // Add: refused when the key is held, waiting or in the tree.
          Bytes r = recordOf(kind, k, k % 5, serial + 1);
          int rc = ADDREC(f.no(), r.data());
          ASSERT_EQ(rc, held == m.end() ? 0 : ISAM_DUPLICATE_KEY);
          if (rc == 0) m[k] = ++serial;
        } else if (op < 75) {
          // Lookup; then, now and then, a step on from it, or a change of
          // the record found.
          uint32_t got = lookUp(f, kind, k);
          ASSERT_EQ(got, held == m.end() ? 0 : held->second);
          if (!got && rng() % 2) {
            // A key found absent is added at once, as a new text is: it
            // goes in once, and a second add of it is refused.
            Bytes r = recordOf(kind, k, k % 5, serial + 1);
            ASSERT_EQ(ADDREC(f.no(), r.data()), 0);
            m[k] = ++serial;
            ASSERT_EQ(ADDREC(f.no(), r.data()), ISAM_DUPLICATE_KEY);
            continue;
          }
          if (!got) continue;
          int then = int(rng() % 6);
          unsigned char r[kRecord];
          if (then == 0) {
            std::vector<uint32_t> order = expectedWalk(f, kind, m);
            auto at = std::find(order.begin(), order.end(), got);
            int rc = NXTREC(f.key(), r);
            if (at + 1 == order.end()) {
              ASSERT_EQ(rc, ISAM_NO_RECORD);
            } else {
              ASSERT_EQ(rc, 0);
              ASSERT_EQ(serialOf(r), *(at + 1));
            }
          } else if (then == 1) {
            ASSERT_EQ(DELREC(f.no()), 0);
            m.erase(held);
          } else if (then == 2) {
            // The key moves to another number (when that one is free).
            uint32_t to = rng() % 700 + 1;
            Bytes w = recordOf(kind, to, to % 5, serial + 1);
            int rc = RWTREC(f.no(), w.data());
            ASSERT_EQ(rc, m.count(to) && to != k ? ISAM_DUPLICATE_KEY : 0);
            if (rc == 0) {
              m.erase(k);
              m[to] = ++serial;
            }
          } else if (then == 3) {
            // The same key, another group: rewritten in place.
            Bytes w = recordOf(kind, k, k % 5 + 1, serial + 1);
            ASSERT_EQ(RWTREC(f.no(), w.data()), 0);
            m[k] = ++serial;
          }
        } else if (op < 80) {
          // The flushed oracle: a walk puts every waiting entry, and the
          // same lookup after it answers alike.
          uint32_t before = lookUp(f, kind, k);
          ASSERT_EQ(walk(f), expectedWalk(f, kind, m));
          ASSERT_EQ(lookUp(f, kind, k), before);
        } else if (op < 82) {
          ASSERT_EQ(CLIFIL(&f.ifil), 0);
          ASSERT_EQ(OPNIFIL(&f.ifil), 0);
        }
        if (HasFatalFailure()) return;
      }
      EXPECT_EQ(walk(f), expectedWalk(f, kind, m));
      for (uint32_t k = 1; k <= 700; ++k) {
        auto held = m.find(k);
        ASSERT_EQ(lookUp(f, kind, k), held == m.end() ? 0 : held->second) << k;
      }
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
    }
}

}  // namespace
