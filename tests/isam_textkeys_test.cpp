// Unique indexes whose key is a long text padded to its full length, as the
// id tables key their texts (a NUL-ended field padded with blanks) and the
// host names file its addresses (a fixed field padded with NULs). However
// the store holds such keys, every answer must be that of the padded keys
// in bytewise order: exact lookups, walks of the whole index, walks of a
// set by any prefix (one that ends in padding too), a walk that goes on
// from a lookup, and the refusal of a key another record holds. Checked
// against a model whose order is std::map's over the padded keys, with
// texts that end in blanks, that are prefixes of one another, that are all
// blanks or empty, that fill or overflow the key, and that hold bytes
// below and above a blank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "isam_simple_file.h"
#include "support/damage.h"
#include "support/formerkeys.h"
#include "store/isam.h"
#include "store/le.h"

namespace {

typedef std::string Bytes;

class IsamTextKeys : public vtest::StoreTest {};

constexpr int kText = 24;   // key length of the text index
constexpr int kFixed = 8;   // id and serial before the text

// The two forms of text key: a NUL-ended field after the fixed part of a
// variable-length record, padded with blanks; and a fixed field of the
// record, its bytes as they are, padded with NULs.
struct KeyForm {
  const char* name;
  bool varField;
  char pad;
};

const KeyForm kForms[] = {
    {"a NUL-ended text padded with blanks", true, ' '},
    {"a fixed text field padded with NULs", false, '\0'},
};

struct TextFile {
  KeySegment idSeg[1] = {{0, 4, SEG_UNSIGNED}};
  KeySegment textSeg[1];
  IndexDef idx[2];
  std::string base;
  IFIL ifil{};
  TextFile(const KeyForm& form, const std::string& path) : base(path) {
    textSeg[0] = form.varField ? KeySegment{1, kText, SEG_VARFIELD} : KeySegment{kFixed, kText, SEG_BYTES};
    idx[0] = {4, 0, 0, 0, 0, 1, idSeg};
    idx[1] = {kText, 0, 0, 0, int16_t(uint8_t(form.pad)), 1, textSeg};
    ifil.path = base.c_str();
    ifil.dataFileNo = -1;
    ifil.recordLength = form.varField ? kFixed : kFixed + kText;
    ifil.dataMode = form.varField ? ISAM_VLENGTH : ISAM_EXCLUSIVE;
    ifil.indexCount = 2;
    ifil.indexes = idx;
  }
  int no() const { return ifil.dataFileNo; }
  int textKey() const { return no() + 2; }
};

struct Rec {
  Bytes text;
  uint32_t id = 0, serial = 0;
};

// The file's records by position (an add takes the lowest free one) and
// the key form of a text, computed apart from the store.
struct Model {
  KeyForm form;
  std::map<uint32_t, Rec> recs;
  uint32_t serial = 0, lastId = 0;
  uint32_t nextPos() const { return vtest::NextFreePosition(recs); }
  Bytes keyOf(const Bytes& text) const {
    Bytes k = text.substr(0, kText);
    k.resize(kText, form.pad);
    return k;
  }
  // The index's entries: serials by key, in bytewise order of the keys.
  std::map<Bytes, uint32_t> entries() const {
    std::map<Bytes, uint32_t> out;
    for (const auto& [pos, r] : recs) out.emplace(keyOf(r.text), r.serial);
    return out;
  }
  // The position of the record whose key is key, or 0.
  uint32_t holder(const Bytes& key) const {
    for (const auto& [pos, r] : recs)
      if (keyOf(r.text) == key) return pos;
    return 0;
  }
};

Bytes recordOf(const KeyForm& form, const Bytes& text, uint32_t id, uint32_t serial) {
  Bytes r(kFixed, '\0');
  lePut32(&r[0], id);
  lePut32(&r[4], serial);
  if (form.varField) {
    r += text;
    r += '\0';
  } else {
    Bytes t = text.substr(0, kText);
    t.resize(kText, '\0');
    r += t;
  }
  return r;
}

int writeRecord(const TextFile& f, const KeyForm& form, const Bytes& r, bool rewrite) {
  if (form.varField)
    return rewrite ? RWTVREC(f.no(), r.data(), int(r.size())) : ADDVREC(f.no(), r.data(), int(r.size()));
  return rewrite ? RWTREC(f.no(), r.data()) : ADDREC(f.no(), r.data());
}

// Texts that end in blanks or in bytes just below and above one, that are
// prefixes of one another, empty or all blanks, as long as the key or
// longer (cut to it); and random ones over the same bytes. The fixed field
// takes NULs inside a text too.
std::vector<Bytes> textPool(const KeyForm& form, std::mt19937& rng) {
  std::vector<Bytes> pool = {"",      " ",      "  ",    "\t",    "!",    "a",   "a ",  "a  b", "a\t",
                             "a!",    "a\x1f",  "a\x7f", "a\x80", "a\xff", "ab",  "ab ", "ab\t", "ab!",
                             "ab\xfe", " a",    "\x80", "\xff",  "ab c", "abc", "b",   "ba"};
  pool.push_back(Bytes(kText, ' '));
  pool.push_back(Bytes(kText, 'z'));
  pool.push_back(Bytes(kText - 1, 'z') + '\t');
  pool.push_back(Bytes(kText - 1, 'z') + ' ');
  pool.push_back(Bytes(kText - 1, 'z') + '!');
  pool.push_back(Bytes(kText + 5, 'y'));
  pool.push_back(Bytes(kText, 'y') + "tail");
  pool.push_back(Bytes(kText - 2, 'a') + "\xff\t");
  if (!form.varField) {
    pool.push_back(Bytes("a\0b", 3));
    pool.push_back(Bytes("a\0", 2));
    pool.push_back(Bytes("\0\0\x01", 3));
    pool.push_back(Bytes(kText - 1, '\0') + '\x01');
  }
  const char alphabet[] = {'\t', ' ', ' ', '!', 'a', 'b', '\x7f', '\x80', '\xff', '\0'};
  size_t letters = form.varField ? sizeof alphabet - 1 : sizeof alphabet;
  for (int i = 0; i < 120; ++i) {
    size_t len = rng() % 4 == 0 ? kText - rng() % 3 : rng() % 7;
    Bytes t;
    for (size_t j = 0; j < len; ++j) t += alphabet[rng() % letters];
    pool.push_back(t);
  }
  return pool;
}

uint32_t serialOf(const unsigned char* r) { return leGetU32(r + 4); }

// Everything the index answers, against the model: a lookup of every text
// of the pool (held or not) and what follows it in a walk, the whole walk,
// and the sets of prefixes of the pool's keys, of every length from 0 to
// the whole key.
void checkReads(const TextFile& f, const Model& m, const std::vector<Bytes>& pool) {
  std::map<Bytes, uint32_t> want = m.entries();
  unsigned char r[kFixed + kText + 8];
  int key = f.textKey();
  std::vector<uint32_t> walked, expected;
  for (const auto& e : want) expected.push_back(e.second);
  for (int rc = FRSREC(key, r); rc == 0; rc = NXTREC(key, r)) walked.push_back(serialOf(r));
  ASSERT_EQ(walked, expected) << "the walk of the whole index";
  for (const Bytes& text : pool) {
    Bytes k = m.keyOf(text);
    SCOPED_TRACE(testing::PrintToString(k));
    auto it = want.find(k);
    int rc = EQLREC(key, k.data(), r);
    if (it == want.end()) {
      EXPECT_EQ(rc, ISAM_NO_RECORD);
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(serialOf(r), it->second);
    auto next = std::next(it);
    rc = NXTREC(key, r);
    if (next == want.end()) {
      EXPECT_EQ(rc, ISAM_NO_RECORD) << "the walk goes on from the key looked up";
    } else {
      ASSERT_EQ(rc, 0) << "the walk goes on from the key looked up";
      EXPECT_EQ(serialOf(r), next->second);
    }
  }
  for (size_t i = 0; i < pool.size(); i += 3) {
    Bytes k = m.keyOf(pool[i]);
    for (int len : {0, 1, 2, 3, 5, kText / 2, kText - 1, kText}) {
      Bytes prefix = k.substr(0, size_t(len));
      std::vector<uint32_t> got, inSet;
      for (const auto& e : want)
        if (e.first.compare(0, prefix.size(), prefix) == 0) inSet.push_back(e.second);
      for (int rc = FRSSET(key, k.data(), r, len); rc == 0; rc = NXTSET(key, r)) got.push_back(serialOf(r));
      EXPECT_EQ(got, inSet) << "the set of " << testing::PrintToString(prefix);
    }
  }
}

// Adds, rewrites and deletes records of random texts of the pool (adds
// alone when addsOnly, so that many new keys wait for one commit, below
// and above those held), each add of a new text looked up first half of
// the time (as the id tables do), in a writer's session with or without
// bulk writes; refusals of a key held must match the model.
void changeRecords(const TextFile& f, const KeyForm& form, Model* m, const std::vector<Bytes>& pool,
                   std::mt19937& rng, int steps, bool addsOnly = false) {
  unsigned char r[kFixed + kText + 8];
  for (int step = 0; step < steps; ++step) {
    const Bytes& text = pool[rng() % pool.size()];
    Bytes k = m->keyOf(text);
    unsigned what = rng() % 10;
    if (what < 6 || addsOnly || m->recs.empty()) {
      if (rng() % 2) {
        int rc = EQLREC(f.textKey(), k.data(), r);
        ASSERT_EQ(rc, m->holder(k) ? 0 : ISAM_NO_RECORD);
      }
      uint32_t pos = m->nextPos(), id = ++m->lastId;
      bool taken = m->holder(k) != 0;
      ASSERT_EQ(writeRecord(f, form, recordOf(form, text, id, m->serial + 1), false),
                taken ? ISAM_DUPLICATE_KEY : 0)
          << testing::PrintToString(text);
      if (!taken) m->recs[pos] = Rec{text, id, ++m->serial};
      continue;
    }
    // A record by its own text: rewritten under another text, or deleted.
    auto it = std::next(m->recs.begin(), long(rng() % m->recs.size()));
    Bytes own = m->keyOf(it->second.text);
    ASSERT_EQ(EQLREC(f.textKey(), own.data(), r), 0);
    ASSERT_EQ(serialOf(r), it->second.serial);
    if (what < 8) {
      uint32_t other = m->holder(k);
      bool taken = other != 0 && other != it->first;
      ASSERT_EQ(writeRecord(f, form, recordOf(form, text, it->second.id, it->second.serial), true),
                taken ? ISAM_DUPLICATE_KEY : 0)
          << testing::PrintToString(text);
      if (!taken) it->second.text = text;
    } else {
      ASSERT_EQ(DELREC(f.no()), 0);
      m->recs.erase(it);
    }
  }
}

// A walk of the text index that deletes some of the records it steps on:
// each step goes on from where the deleted record's key stood, to the next
// key held in the model's order.
void walkDeleting(const TextFile& f, Model* m, std::mt19937& rng) {
  std::map<Bytes, uint32_t> want = m->entries();
  std::vector<uint32_t> walked, expected;
  for (const auto& e : want) expected.push_back(e.second);
  unsigned char r[kFixed + kText + 8];
  for (int rc = FRSREC(f.textKey(), r); rc == 0; rc = NXTREC(f.textKey(), r)) {
    uint32_t serial = serialOf(r);
    walked.push_back(serial);
    if (rng() % 3) continue;
    ASSERT_EQ(DELREC(f.no()), 0);
    for (auto it = m->recs.begin(); it != m->recs.end(); ++it)
      if (it->second.serial == serial) {
        m->recs.erase(it);
        break;
      }
  }
  EXPECT_EQ(walked, expected);
}

TEST_F(IsamTextKeys, LookupsSetsAndWalksAnswerInTheOrderOfThePaddedKeys) {
  for (const KeyForm& form : kForms) {
    SCOPED_TRACE(form.name);
    for (bool bulk : {false, true}) {
      SCOPED_TRACE(bulk ? "bulk writes" : "writes committed often");
      std::mt19937 rng(bulk ? 7 : 11);
      std::vector<Bytes> pool = textPool(form, rng);
      TextFile f(form, dir.file(std::string(form.varField ? "var" : "fixed") + (bulk ? "-bulk" : "")));
      Model m;
      m.form = form;
      ISAMBulkWrites(bulk);
      ASSERT_EQ(CREIFIL(&f.ifil), 0);
      for (int session = 0; session < 4; ++session) {
        SCOPED_TRACE(session);
        if (session > 0) {
          ASSERT_EQ(OPNIFIL(&f.ifil), 0);
        }
        changeRecords(f, form, &m, pool, rng, 150, session == 1);
        if (session == 2) {
          ASSERT_NO_FATAL_FAILURE(walkDeleting(f, &m, rng));
        }
        ASSERT_NO_FATAL_FAILURE(checkReads(f, m, pool)) << "in the writer's session";
        ASSERT_EQ(CLIFIL(&f.ifil), 0);
        ASSERT_EQ(OPNIFIL(&f.ifil), 0);
        ASSERT_NO_FATAL_FAILURE(checkReads(f, m, pool)) << "once committed";
        ASSERT_EQ(CLIFIL(&f.ifil), 0);
      }
      ASSERT_GT(m.recs.size(), 30u);
      ASSERT_EQ(RBLIFIL(&f.ifil), 0);
      f.ifil.dataMode = int16_t(f.ifil.dataMode | ISAM_READONLY);
      ASSERT_EQ(OPNIFIL(&f.ifil), 0);
      ASSERT_NO_FATAL_FAILURE(checkReads(f, m, pool)) << "rebuilt, read-only";
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
      ISAMBulkWrites(false);
    }
  }
}

// A file written before its text keys were held without their padding: a
// reader reads it as it is (its keys whole are in the order of the padded
// keys), every lookup, set and walk answering as in the new form, and
// writes nothing; to a writer it is one whose indexes were built
// otherwise: an empty one is made again at its opening, one with records
// needs a rebuild, after which everything reads as before.
TEST_F(IsamTextKeys, AFileWrittenWithItsTextKeysWholeIsReadAsItIsAndMadeAgainByAWriter) {
  for (const KeyForm& form : kForms) {
    SCOPED_TRACE(form.name);
    for (int steps : {0, 200}) {
      SCOPED_TRACE(steps);
      std::mt19937 rng(5);
      std::vector<Bytes> pool = textPool(form, rng);
      TextFile f(form, dir.file(std::string("former-") + (form.varField ? "var" : "fixed") + std::to_string(steps)));
      Model m;
      m.form = form;
      ASSERT_EQ(CREIFIL(&f.ifil), 0);
      changeRecords(f, form, &m, pool, rng, steps);
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
      ASSERT_EQ(vtest::WriteTextKeysWhole(f.base + ".idx"), 1);
      {
        const auto before = vtest::FilesBelow(dir.path());
        int16_t mode = f.ifil.dataMode;
        f.ifil.dataMode = int16_t(mode | ISAM_READONLY);
        ASSERT_EQ(OPNIFIL(&f.ifil), 0);
        ASSERT_NO_FATAL_FAILURE(checkReads(f, m, pool)) << "read-only, in the former form";
        ASSERT_EQ(CLIFIL(&f.ifil), 0);
        f.ifil.dataMode = mode;
        EXPECT_TRUE(vtest::FilesBelow(dir.path()) == before) << "the reader rewrote the file";
      }
      if (!m.recs.empty()) {
        EXPECT_EQ(OPNIFIL(&f.ifil), ISAM_NOT_CLOSED);
        ASSERT_EQ(RBLIFIL(&f.ifil), 0);
      }
      ASSERT_EQ(OPNIFIL(&f.ifil), 0);
      ASSERT_NO_FATAL_FAILURE(checkReads(f, m, pool));
      changeRecords(f, form, &m, pool, rng, 100);
      ASSERT_NO_FATAL_FAILURE(checkReads(f, m, pool));
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
    }
  }
}

}  // namespace
