// Key segment modes, lookups on duplicates indexes, file numbers and the
// life of a file (create, open, rebuild, delete) in the indexed file store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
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

using vtest::SimpleFile;

class IsamTest : public vtest::StoreTest {};

// A one-index file over records of `len` bytes (variable-length when var).
struct OneKey {
  std::vector<KeySegment> segs;
  IndexDef idx{};
  IFIL ifil{};
  std::string base;
  OneKey(const std::string& path, uint16_t len, bool var, int16_t keyLength, bool dup,
         std::vector<KeySegment> s, int16_t empty = 0, bool nullKey = false)
      : segs(std::move(s)), base(path) {
    idx = IndexDef{keyLength, 0, int16_t(dup), int16_t(nullKey), empty, int16_t(segs.size()), segs.data()};
    ifil.path = base.c_str();
    ifil.dataFileNo = -1;
    ifil.recordLength = len;
    ifil.dataMode = var ? ISAM_VLENGTH : ISAM_EXCLUSIVE;
    ifil.indexCount = 1;
    ifil.indexes = &idx;
  }
  int no() const { return ifil.dataFileNo; }
};

// Walks key 1 and returns the records' bytes from `from` for `n` bytes.
std::vector<std::string> walk(int keyNo, size_t recLen, size_t from, size_t n) {
  std::vector<std::string> out;
  std::string buf(recLen, '\0');
  for (int rc = FRSREC(keyNo, buf.data()); rc == 0; rc = NXTREC(keyNo, buf.data()))
    out.push_back(std::string(buf.data() + from, strnlen(buf.data() + from, n)));
  return out;
}

struct ModeCase {
  const char* name;
  int16_t mode;
  std::vector<std::string> inserted;  // 8-byte field values, in insertion order
  std::vector<std::string> expected;  // walk order
  bool dup;
};

TEST_F(IsamTest, SegmentModesOrderKeys) {
  const std::vector<ModeCase> cases = {
      {"bytes", SEG_BYTES, {"b", "ab", "a", "B"}, {"B", "a", "ab", "b"}, false},
      {"upper-cased, equal keys by position", SEG_UPPER, {"beta", "Alpha", "ALPHA"}, {"Alpha", "ALPHA", "beta"}, true},
      {"descending bytes", SEG_BYTES + SEG_DESCENDING, {"199902", "Full", "199901"}, {"Full", "199902", "199901"},
       false},
  };
  int n = 0;
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    OneKey f(dir.file("mode" + std::to_string(n++)), 12, false, int16_t(8 + (c.dup ? 4 : 0)), c.dup,
             {{4, 8, c.mode}});
    ASSERT_EQ(CREIFIL(&f.ifil), 0);
    for (const std::string& v : c.inserted) {
      char rec[12] = {};
      memcpy(rec + 4, v.data(), v.size());
      ASSERT_EQ(ADDREC(f.no(), rec), 0);
    }
    EXPECT_EQ(walk(f.no() + 1, 12, 4, 8), c.expected);
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
  }
}

TEST_F(IsamTest, UnsignedSegmentsSortByValue) {
  OneKey f(dir.file("num"), 8, false, 4, false, {{4, 4, SEG_UNSIGNED}});
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  for (uint32_t v : {256u, 1u, 65536u, 255u, 0xFFFFFFFFu}) {
    char rec[8] = {};
    lePut32(rec + 4, v);
    ASSERT_EQ(ADDREC(f.no(), rec), 0);
  }
  std::vector<uint32_t> got;
  char rec[8];
  for (int rc = FRSREC(f.no() + 1, rec); rc == 0; rc = NXTREC(f.no() + 1, rec)) got.push_back(leGetU32(rec + 4));
  EXPECT_EQ(got, (std::vector<uint32_t>{1, 255, 256, 65536, 0xFFFFFFFFu}));
  // A search target in record byte order finds its record once transformed.
  char key[4];
  lePut32(key, 256);
  EXPECT_EQ(TFRMKEY(f.no() + 1, key), key);
  EXPECT_EQ(EQLREC(f.no() + 1, key, rec), 0);
  EXPECT_EQ(leGetU32(rec + 4), 256u);
}

TEST_F(IsamTest, VariableFieldKeysAndRecords) {
  // Like the id tables: 4-byte id, then the text; key 2 is the text,
  // blank-padded to 10.
  KeySegment idSeg[] = {{0, 4, SEG_UNSIGNED}};
  KeySegment textSeg[] = {{1, 10, SEG_VARFIELD}};
  KeySegment secondSeg[] = {{2, 6, SEG_VARFIELD}};
  IndexDef idx[] = {{4, 0, 0, 0, ' ', 1, idSeg}, {10, 0, 0, 0, ' ', 1, textSeg}, {10, 0, 1, 0, ' ', 1, secondSeg}};
  IFIL ifil{};
  std::string base = dir.file("ids");
  ifil.path = base.c_str();
  ifil.dataFileNo = -1;
  ifil.recordLength = 4;
  ifil.dataMode = ISAM_VLENGTH;
  ifil.indexCount = 3;
  ifil.indexes = idx;
  ASSERT_EQ(CREIFIL(&ifil), 0);
  int d = ifil.dataFileNo;
  auto add = [&](uint32_t id, const std::string& text, const std::string& second) {
    std::string r(4, '\0');
    lePut32(&r[0], id);
    r += text;
    r += '\0';
    r += second;
    r += '\0';
    return ADDVREC(d, r.data(), int(r.size()));
  };
  ASSERT_EQ(add(1, "www.example.org/a-long-page", "zz"), 0);
  ASSERT_EQ(add(2, "short", "aa"), 0);
  ASSERT_EQ(add(3, "short", "bb"), ISAM_DUPLICATE_KEY);  // text key is unique
  ASSERT_EQ(add(3, "shorter", "bb"), 0);
  EXPECT_EQ(ADDVREC(d, "ab", 2), ISAM_BAD_RECORD_LENGTH);
  // Looked up by text: NUL-padded target, made key form by TFRMKEY.
  char key[10] = {};
  memcpy(key, "short", 5);
  TFRMKEY(d + 2, key);
  EXPECT_EQ(std::string(key, 10), "short     ");
  char fixed[4] = {};
  ASSERT_EQ(EQLREC(d + 2, key, fixed), 0);
  EXPECT_EQ(leGetU32(fixed), 2u);
  EXPECT_EQ(VRECLEN(d), 4 + 6 + 3);
  // Whole record; a short buffer is filled and the rest left alone.
  char whole[32];
  memset(whole, '#', sizeof whole);
  ASSERT_EQ(REDVREC(d, whole, sizeof whole), 0);
  EXPECT_EQ(std::string(whole + 4, 5), "short");
  EXPECT_EQ(whole[13], '#');
  memset(whole, '#', sizeof whole);
  EXPECT_EQ(REDVREC(d, whole, 6), ISAM_RECORD_TOO_LONG);
  EXPECT_EQ(whole[6], '#');
  // A text longer than the key is keyed by its first 10 bytes.
  memcpy(key, "www.exampl", 10);
  ASSERT_EQ(EQLREC(d + 2, key, fixed), 0);
  EXPECT_EQ(leGetU32(fixed), 1u);
  // The second field orders key 3.
  std::vector<uint32_t> ids;
  for (int rc = FRSREC(d + 3, fixed); rc == 0; rc = NXTREC(d + 3, fixed)) ids.push_back(leGetU32(fixed));
  EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3, 1}));
  // Rewriting with another length.
  ASSERT_EQ(EQLREC(d + 2, key, fixed), 0);
  std::string r(4, '\0');
  lePut32(&r[0], 1);
  r += std::string("tiny") + '\0' + "a" + '\0';
  ASSERT_EQ(RWTVREC(d, r.data(), int(r.size())), 0);
  EXPECT_EQ(VRECLEN(d), int(r.size()));
  EXPECT_EQ(EQLREC(d + 2, key, fixed), ISAM_NO_RECORD);
  memcpy(key, "tiny\0\0\0\0\0\0", 10);
  EXPECT_EQ(EQLREC(d + 2, TFRMKEY(d + 2, key), fixed), 0);
  // A walk of the records whole hands out each with its own length, the
  // variable part included, as REDVREC reads it; and stops when told to.
  std::vector<std::string> walked, read;
  auto all = [&](const unsigned char* rec, size_t length) {
    walked.emplace_back(reinterpret_cast<const char*>(rec), length);
    return true;
  };
  EXPECT_EQ(ISAMScanWhole(d, all), 0);
  for (int rc = FRSREC(d, fixed); rc == 0; rc = NXTREC(d, fixed)) {
    std::string one(size_t(VRECLEN(d)), '\0');
    ASSERT_EQ(REDVREC(d, one.data(), int(one.size())), 0);
    read.push_back(one);
  }
  EXPECT_EQ(walked, read);
  ASSERT_EQ(walked.size(), 3u);
  EXPECT_EQ(walked[0], r);
  int seen = 0;
  auto one = [&](const unsigned char*, size_t) { return ++seen < 1; };
  EXPECT_EQ(ISAMScanWhole(d, one), 0);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(ISAMScanWhole(d + 1, all), ISAM_NOT_OPEN);
}

TEST_F(IsamTest, SchemaFieldSegmentsUseTheStoredSchema) {
  // Like the domain table: _DeleteFlag, Domain[50], Description[101].
  DODA schema[] = {{"_DeleteFlag", DODA_INT16, 2}, {"Domain", DODA_FSTRING, 50}, {"Description", DODA_FSTRING, 101}};
  KeySegment codeSeg[] = {{1, 50, SEG_SCHEMA}};
  KeySegment descSeg[] = {{2, 100, SEG_SCHEMA_PAD}};
  IndexDef idx[] = {{50, 0, 0, 0, ' ', 1, codeSeg}, {100, 0, 0, 0, ' ', 1, descSeg}};
  IFIL ifil{};
  std::string base = dir.file("domains");
  ifil.path = base.c_str();
  ifil.dataFileNo = -1;
  ifil.recordLength = 155;
  ifil.indexCount = 2;
  ifil.indexes = idx;
  ASSERT_EQ(CREIFIL(&ifil), 0);
  ASSERT_EQ(PUTDODA(ifil.dataFileNo, schema, 3), 0);
  auto add = [&](const char* code, const char* desc) {
    char rec[155] = {};
    strcpy(rec + 2, code);
    strcpy(rec + 52, desc);
    rec[52 + strlen(desc) + 1] = 'x';  // bytes after the NUL are not part of the padded key
    return ADDREC(ifil.dataFileNo, rec);
  };
  ASSERT_EQ(add("uk", "United Kingdom"), 0);
  ASSERT_EQ(add("de", "Germany"), 0);
  ASSERT_EQ(CLIFIL(&ifil), 0);
  // The schema stays with the file.
  ifil.dataMode = ifil.indexMode = ISAM_READONLY;
  ASSERT_EQ(OPNIFIL(&ifil), 0);
  char key[100] = {}, rec[155];
  strcpy(key, "uk");
  ASSERT_EQ(EQLREC(ifil.dataFileNo + 1, TFRMKEY(ifil.dataFileNo + 1, key), rec), 0);
  EXPECT_STREQ(rec + 52, "United Kingdom");
  memset(key, 0, sizeof key);
  strcpy(key, "Germany");
  ASSERT_EQ(EQLREC(ifil.dataFileNo + 2, TFRMKEY(ifil.dataFileNo + 2, key), rec), 0);
  EXPECT_STREQ(rec + 2, "de");
  memset(key, 0, sizeof key);
  strcpy(key, "germany");
  EXPECT_EQ(EQLREC(ifil.dataFileNo + 2, TFRMKEY(ifil.dataFileNo + 2, key), rec), ISAM_NO_RECORD);
}

TEST_F(IsamTest, SchemaIntegersAndVariableStrings) {
  // Fixed part: _DeleteFlag (2), Count (4); then Name, a NUL-ended field.
  DODA schema[] = {{"_DeleteFlag", DODA_INT16, 2}, {"Count", DODA_INT32, 4}, {"Name", DODA_VSTRING, 50}};
  KeySegment byCount[] = {{1, 4, SEG_SCHEMA}};
  KeySegment byName[] = {{2, 8, SEG_SCHEMA_PAD}};
  KeySegment byCountDown[] = {{1, 4, SEG_SCHEMA + SEG_DESCENDING}};
  IndexDef idx[] = {{8, 0, 1, 0, 0, 1, byCount}, {12, 0, 1, 0, 0, 1, byName}, {8, 0, 1, 0, 0, 1, byCountDown}};
  IFIL ifil{};
  std::string base = dir.file("schema2");
  ifil.path = base.c_str();
  ifil.dataFileNo = -1;
  ifil.recordLength = 6;
  ifil.dataMode = ISAM_VLENGTH;
  ifil.indexCount = 3;
  ifil.indexes = idx;
  ASSERT_EQ(CREIFIL(&ifil), 0);
  int d = ifil.dataFileNo;
  ASSERT_EQ(PUTDODA(d, schema, 3), 0);
  struct Row {
    uint32_t count;
    const char* name;
  };
  for (Row r : {Row{300, "pear"}, Row{2, "apple"}, Row{70000, "fig"}, Row{2, "a"}}) {
    std::string rec(6, '\0');
    lePut32(&rec[2], r.count);
    rec += r.name;
    rec += '\0';
    ASSERT_EQ(ADDVREC(d, rec.data(), int(rec.size())), 0);
  }
  auto names = [&](int keyNo) {
    std::vector<std::string> out;
    char whole[64];
    char fixed[6];
    for (int rc = FRSREC(keyNo, fixed); rc == 0; rc = NXTREC(keyNo, fixed)) {
      EXPECT_EQ(REDVREC(d, whole, sizeof whole), 0);
      out.push_back(whole + 6);
    }
    return out;
  };
  EXPECT_EQ(names(d + 1), (std::vector<std::string>{"apple", "a", "pear", "fig"}));
  EXPECT_EQ(names(d + 2), (std::vector<std::string>{"a", "apple", "fig", "pear"}));
  EXPECT_EQ(names(d + 3), (std::vector<std::string>{"fig", "pear", "apple", "a"}));
  // Targets in record form: the integer little-endian, the name NUL-ended.
  char key[12] = {};
  lePut32(key, 300);
  char fixed[6];
  ASSERT_EQ(EQLREC(d + 1, TFRMKEY(d + 1, key), fixed), 0);
  EXPECT_EQ(leGetU32(fixed + 2), 300u);
  memset(key, 0, sizeof key);
  strcpy(key, "fig");
  TFRMKEY(d + 2, key);
  EXPECT_EQ(std::string(key, 8), "fig     ");
  ASSERT_EQ(EQLREC(d + 2, key, fixed), 0);
  EXPECT_EQ(leGetU32(fixed + 2), 70000u);
}

TEST_F(IsamTest, SchemaGivenByAReadOnlyCreatorIsStored) {
  DODA schema[] = {{"_DeleteFlag", DODA_INT16, 2}, {"Pad", DODA_FSTRING, 2}, {"Value", DODA_INT32, 4},
                   {"Key", DODA_FSTRING, 15}};
  KeySegment seg[] = {{3, 15, SEG_SCHEMA_PAD}};
  IndexDef idx[] = {{15, 0, 0, 0, ' ', 1, seg}};
  IFIL ifil{};
  std::string base = dir.file("misc");
  ifil.path = base.c_str();
  ifil.dataFileNo = -1;
  ifil.recordLength = 23;
  ifil.dataMode = ifil.indexMode = ISAM_READONLY;
  ifil.indexCount = 1;
  ifil.indexes = idx;
  ASSERT_EQ(CREIFIL(&ifil), 0);
  ASSERT_EQ(PUTDODA(ifil.dataFileNo, schema, 4), 0);
  ASSERT_EQ(CLIFIL(&ifil), 0);
  ifil.dataMode = ifil.indexMode = ISAM_EXCLUSIVE;
  ASSERT_EQ(OPNIFIL(&ifil), 0);
  char rec[23] = {};
  lePut32(rec + 4, 41);
  strcpy(rec + 8, "LastVisitID");
  ASSERT_EQ(ADDREC(ifil.dataFileNo, rec), 0);
  char key[15];
  memset(key, ' ', sizeof key);
  memcpy(key, "LastVisitID", 11);
  memset(rec, 0, sizeof rec);
  ASSERT_EQ(EQLREC(ifil.dataFileNo + 1, TFRMKEY(ifil.dataFileNo + 1, key), rec), 0);
  EXPECT_EQ(leGet32(rec + 4), 41);
}

TEST_F(IsamTest, NullKeysAreNotIndexed) {
  // Like the open visits: a visitor key of three zeros is not indexed.
  OneKey f(dir.file("open"), 16, false, 12, false,
           {{4, 4, SEG_UNSIGNED}, {8, 4, SEG_UNSIGNED}, {12, 4, SEG_UNSIGNED}}, 0, true);
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  char rec[16] = {};
  ASSERT_EQ(ADDREC(f.no(), rec), 0);
  ASSERT_EQ(ADDREC(f.no(), rec), 0);  // not a duplicate: not in the index at all
  lePut32(rec + 8, 7);
  ASSERT_EQ(ADDREC(f.no(), rec), 0);
  EXPECT_EQ(DATENT(f.no()), 3);
  char key[12] = {};
  EXPECT_EQ(EQLREC(f.no() + 1, TFRMKEY(f.no() + 1, key), rec), ISAM_NO_RECORD);
  int n = 0;
  for (int rc = FRSREC(f.no() + 1, rec); rc == 0; rc = NXTREC(f.no() + 1, rec)) ++n;
  EXPECT_EQ(n, 1);
}

TEST_F(IsamTest, LookupOnADuplicatesIndex) {
  SimpleFile f(dir.file("dups"));
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  for (uint32_t id : {10u, 11u, 12u, 13u}) ASSERT_EQ(f.add(id, id == 11 ? 2 : 5), 0);
  // Zero suffix (as TFRMKEY leaves it): the first record of the key.
  unsigned char key[8], rec[16];
  lePut32(key, 5);
  lePut32(key + 4, 0x12345678);
  TFRMKEY(f.no() + 2, key);
  EXPECT_EQ(leGetU32(key + 4), 0u);
  ASSERT_EQ(EQLREC(f.no() + 2, key, rec), 0);
  EXPECT_EQ(leGetU32(rec), 10u);
  // NXTSET / NXTREC go on among the duplicates in position order.
  ASSERT_EQ(NXTREC(f.no() + 2, rec), 0);
  EXPECT_EQ(leGetU32(rec), 12u);
  // An exact suffix names one record (position 4 holds id 13).
  key[4] = key[5] = key[6] = 0;
  key[7] = 4;
  ASSERT_EQ(EQLREC(f.no() + 2, key, rec), 0);
  EXPECT_EQ(leGetU32(rec), 13u);
  key[7] = 2;  // position 2 holds group 2, not 5
  EXPECT_EQ(EQLREC(f.no() + 2, key, rec), ISAM_NO_RECORD);
  // Prefix sets on the key without its suffix.
  std::vector<uint32_t> ids;
  for (int rc = FRSSET(f.no() + 2, key, rec, 4); rc == 0; rc = NXTSET(f.no() + 2, rec)) ids.push_back(leGetU32(rec));
  EXPECT_EQ(ids, (std::vector<uint32_t>{10, 12, 13}));
}

TEST_F(IsamTest, WalksSurviveDeletingAndRewritingTheCurrentRecord) {
  SimpleFile f(dir.file("walk"));
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  for (uint32_t id = 1; id <= 9; ++id) ASSERT_EQ(f.add(id, id % 3), 0);
  unsigned char rec[16];
  // Deleting every record met on the group key: all nine are met once.
  std::vector<uint32_t> met;
  for (int rc = FRSREC(f.no() + 2, rec); rc == 0; rc = NXTREC(f.no() + 2, rec)) {
    met.push_back(leGetU32(rec));
    if (leGetU32(rec) % 2) {
      ASSERT_EQ(DELREC(f.no()), 0);
    }
  }
  EXPECT_EQ(met, (std::vector<uint32_t>{3, 6, 9, 1, 4, 7, 2, 5, 8}));
  EXPECT_EQ(DATENT(f.no()), 4);
  // Rewriting the walked key of the current record to an earlier group: the
  // walk goes on from where the record stood.
  met.clear();
  for (int rc = FRSREC(f.no() + 2, rec); rc == 0; rc = NXTREC(f.no() + 2, rec)) {
    met.push_back(leGetU32(rec));
    if (leGetU32(rec) == 4) {
      lePut32(rec + 4, 0);
      ASSERT_EQ(RWTREC(f.no(), rec), 0);
    }
  }
  EXPECT_EQ(met, (std::vector<uint32_t>{6, 4, 2, 8}));
  // A data-file walk deleting as it goes.
  met.clear();
  for (int rc = FRSREC(f.no(), rec); rc == 0; rc = NXTREC(f.no(), rec)) {
    met.push_back(leGetU32(rec));
    ASSERT_EQ(DELREC(f.no()), 0);
    EXPECT_EQ(RWTREC(f.no(), rec), ISAM_NO_CURRENT);
  }
  EXPECT_EQ(met, (std::vector<uint32_t>{2, 4, 6, 8}));
  EXPECT_EQ(DATENT(f.no()), 0);
  EXPECT_EQ(FRSREC(f.no(), rec), ISAM_NO_RECORD);
}

// The position walk keeps its own cursor: lookups, walks of the file's keys
// and writes between its steps neither move it nor are moved by it, and a
// walk may start from any position.
TEST_F(IsamTest, PositionWalkKeepsItsOwnPlace) {
  SimpleFile f(dir.file("scan"));
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  for (uint32_t id = 1; id <= 9; ++id) ASSERT_EQ(f.add(id, id % 3), 0);
  unsigned char rec[16];
  std::vector<uint32_t> ids;
  std::vector<long> positions;
  long pos = 0;
  unsigned char other[16];
  ASSERT_EQ(FRSREC(f.no() + 2, other), 0);
  for (int rc = ISAMScanNext(f.no(), &pos, rec); rc == 0; rc = ISAMScanNext(f.no(), &pos, rec)) {
    ids.push_back(leGetU32(rec));
    positions.push_back(pos);
    // Between steps: a lookup, a step of a key walk, and at 4 the delete
    // of a later record.
    uint32_t group;
    ASSERT_EQ(f.find(9 - leGetU32(rec) % 9, &group), 0);
    (void)NXTREC(f.no() + 2, other);  // moves the current record; what it reads is not the point
    if (leGetU32(rec) == 4) {
      ASSERT_EQ(f.find(6), 0);
      ASSERT_EQ(DELREC(f.no()), 0);
    }
  }
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4, 5, 7, 8, 9}));
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(ISAMScanNext(f.no(), &pos, rec), ISAM_NO_RECORD);
  // From a position of the middle, and from past the end.
  pos = positions[3];
  ASSERT_EQ(ISAMScanNext(f.no(), &pos, rec), 0);
  EXPECT_EQ(leGetU32(rec), 5u);
  pos = positions.back();
  EXPECT_EQ(ISAMScanNext(f.no(), &pos, rec), ISAM_NO_RECORD);
  pos = -1;
  EXPECT_EQ(ISAMScanNext(f.no(), &pos, rec), ISAM_NO_RECORD);
  // Only data-file numbers walk.
  pos = 0;
  EXPECT_EQ(ISAMScanNext(f.no() + 1, &pos, rec), ISAM_NOT_OPEN);
}

// The whole-file walk by callback hands out what the position walk reads,
// in the same order, with slots of deleted records reused; it stops when
// told to, moves no current record, and refuses what is not a data file.
TEST_F(IsamTest, WalkByCallbackReadsWhatThePositionWalkReads) {
  SimpleFile f(dir.file("each"));
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  for (uint32_t id = 1; id <= 40; ++id) ASSERT_EQ(f.add(id, id % 4), 0);
  for (uint32_t id : {3u, 17u, 18u, 40u}) {
    ASSERT_EQ(f.find(id), 0);
    ASSERT_EQ(DELREC(f.no()), 0);
  }
  for (uint32_t id = 41; id <= 43; ++id) ASSERT_EQ(f.add(id, 1), 0);  // into the freed slots
  std::vector<std::vector<unsigned char>> byPosition, byCallback;
  unsigned char rec[16];
  long pos = 0;
  while (ISAMScanNext(f.no(), &pos, rec) == 0) byPosition.emplace_back(rec, rec + 16);
  ASSERT_EQ(f.find(20), 0);
  auto all = [&](const unsigned char* r) {
    byCallback.emplace_back(r, r + 16);
    return true;
  };
  EXPECT_EQ(ISAMScanEach(f.no(), all), 0);
  EXPECT_EQ(byCallback, byPosition);
  EXPECT_EQ(byCallback.size(), 39u);
  // The lookup before the walk still holds the current record.
  unsigned char cur[16];
  ASSERT_EQ(NXTREC(f.no() + 1, cur), 0);
  EXPECT_EQ(leGetU32(cur), 21u);
  int seen = 0;
  auto three = [&](const unsigned char*) { return ++seen < 3; };
  EXPECT_EQ(ISAMScanEach(f.no(), three), 0);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(ISAMScanEach(f.no() + 1, all), ISAM_NOT_OPEN);
}

// A scan split by position hands out every record once, each part in
// position order and wholly before the next, so that the parts one after
// another are the one pass; a file open for writing in this process (whose
// uncommitted records only its own transaction holds), one too small for
// the parts asked, and a stop from any part.
TEST_F(IsamTest, AScanInPartsHandsOutWhatOnePassDoes) {
  auto scan = [](int no, int parts, long minPerPart, int* used) {
    std::vector<std::vector<uint32_t>> got(static_cast<size_t>(parts));
    auto each = [&](int p, const unsigned char* r) {
      got[size_t(p)].push_back(leGetU32(r));
      return true;
    };
    EXPECT_EQ(ISAMScanParts(no, parts, minPerPart, each, used), 0);
    return got;
  };
  auto onePass = [](int no) {
    std::vector<uint32_t> ids;
    auto all = [&](const unsigned char* r) {
      ids.push_back(leGetU32(r));
      return true;
    };
    EXPECT_EQ(ISAMScanEach(no, all), 0);
    return ids;
  };
  auto joined = [](const std::vector<std::vector<uint32_t>>& parts) {
    std::vector<uint32_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  SimpleFile f(dir.file("parts"));
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  for (uint32_t id = 1; id <= 2000; ++id) ASSERT_EQ(f.add(id, id % 7), 0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  // Holes, some of them filled again: ids no longer follow positions.
  for (uint32_t id = 100; id <= 1600; id += 3) {
    ASSERT_EQ(f.find(id), 0);
    ASSERT_EQ(DELREC(f.no()), 0);
  }
  for (uint32_t id = 3001; id <= 3300; ++id) ASSERT_EQ(f.add(id, 1), 0);
  int used = 0;
  auto got = scan(f.no(), 4, 10, &used);
  EXPECT_EQ(used, 1);
  std::vector<uint32_t> written = onePass(f.no());
  EXPECT_EQ(got[0], written);
  EXPECT_EQ(written.size(), 2000u - 501u + 300u);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);

  SimpleFile r(dir.file("parts"), -1, true);
  ASSERT_EQ(OPNIFIL(&r.ifil), 0);
  std::vector<uint32_t> whole = onePass(r.no());
  EXPECT_EQ(whole, written);
  got = scan(r.no(), 4, 10, &used);
  ASSERT_EQ(used, 4);
  EXPECT_EQ(joined(got), whole);
  for (const auto& part : got) EXPECT_GT(part.size(), 300u);
  got = scan(r.no(), 4, 1000, &used);
  EXPECT_EQ(used, 1);
  EXPECT_EQ(got[0], whole);
  // A part that stops stops them all, itself at once.
  std::vector<std::vector<uint32_t>> seen(4);
  uint32_t last = 0;
  auto stop = [&](int p, const unsigned char* rec) {
    seen[size_t(p)].push_back(leGetU32(rec));
    if (p == 2 && seen[2].size() == 5) {
      last = leGetU32(rec);
      return false;
    }
    return true;
  };
  EXPECT_EQ(ISAMScanParts(r.no(), 4, 10, stop, &used), 0);
  EXPECT_EQ(seen[2].size(), 5u);
  EXPECT_EQ(seen[2].back(), last);
  EXPECT_LT(joined(seen).size(), whole.size());
  EXPECT_EQ(ISAMScanParts(r.no() + 1, 4, 10, stop, &used), ISAM_NOT_OPEN);
  ASSERT_EQ(CLIFIL(&r.ifil), 0);
}

// A scratch file is never flushed, but while it is open, and reopened after
// its close, it reads as any other file.
TEST_F(IsamTest, AScratchFileReadsAsAnyOther) {
  SimpleFile f(dir.file("scratch"));
  f.ifil.dataMode |= ISAM_SCRATCH;
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  for (uint32_t id = 1; id <= 300; ++id) ASSERT_EQ(f.add(id, id % 5), 0);
  uint32_t group = 0;
  ASSERT_EQ(f.find(123, &group), 0);
  EXPECT_EQ(group, 3u);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  SimpleFile again(dir.file("scratch"));
  ASSERT_EQ(OPNIFIL(&again.ifil), 0);
  EXPECT_EQ(DATENT(again.no()), 300);
  ASSERT_EQ(again.find(299, &group), 0);
  EXPECT_EQ(group, 4u);
  ASSERT_EQ(CLIFIL(&again.ifil), 0);
}

TEST_F(IsamTest, FileNumbers) {
  // Fixed numbers 100 to 129 beside 97 "files", assigned ones apart from them.
  std::vector<std::unique_ptr<SimpleFile>> fixed;
  for (int n = 100; n <= 127; n += 3) {
    fixed.push_back(std::make_unique<SimpleFile>(dir.file("fixed" + std::to_string(n)), n));
    ASSERT_EQ(CREIFIL(&fixed.back()->ifil), 0) << n;
    ASSERT_EQ(fixed.back()->add(uint32_t(n), 0), 0);
  }
  SimpleFile top(dir.file("top"), ISAM_MAX_FIXED_FILENO - 2);
  EXPECT_EQ(CREIFIL(&top.ifil), 0);
  SimpleFile clash(dir.file("clash"), 101);  // 101 is key 1 of file 100
  EXPECT_EQ(CREIFIL(&clash.ifil), ISAM_FILENO_IN_USE);
  EXPECT_FALSE(vtest::Exists(dir.file("clash.dat")));
  SimpleFile same(dir.file("fixed100"), 100);
  EXPECT_EQ(OPNIFIL(&same.ifil), ISAM_FILENO_IN_USE);
  SimpleFile tooHigh(dir.file("high"), ISAM_MAX_FIXED_FILENO + 1);
  EXPECT_EQ(CREIFIL(&tooHigh.ifil), ISAM_BAD_FILENO);
  SimpleFile a(dir.file("a")), b(dir.file("b"));
  ASSERT_EQ(CREIFIL(&a.ifil), 0);
  ASSERT_EQ(CREIFIL(&b.ifil), 0);
  EXPECT_GT(a.no(), ISAM_MAX_FIXED_FILENO + 2);
  EXPECT_GT(b.no(), a.no() + 2);
  ASSERT_EQ(a.add(1, 1), 0);
  EXPECT_EQ(a.find(1), 0);
  EXPECT_EQ(b.find(1), ISAM_NO_RECORD);
  EXPECT_EQ(fixed[0]->find(100), 0);
  ASSERT_EQ(CLIFIL(&a.ifil), 0);
  EXPECT_EQ(a.no(), -1);
  EXPECT_EQ(CLIFIL(&a.ifil), ISAM_NOT_OPEN);
  ASSERT_EQ(CLIFIL(&fixed[0]->ifil), 0);
  EXPECT_EQ(fixed[0]->no(), 100);  // fixed numbers stay in the table
  EXPECT_EQ(ADDREC(100, "0123456789abcdef"), ISAM_NOT_OPEN);
}

TEST_F(IsamTest, OpeningCreatingAndDeleting) {
  std::string base = dir.file("life");
  SimpleFile f(base);
  EXPECT_EQ(OPNIFIL(&f.ifil), ISAM_FILE_NOT_FOUND);
  SimpleFile ro(base, -1, true);
  EXPECT_EQ(OPNIFIL(&ro.ifil), ISAM_FILE_NOT_FOUND);
  EXPECT_FALSE(vtest::Exists(base + ".dat"));
  EXPECT_FALSE(vtest::Exists(base + ".idx"));
  EXPECT_EQ(RBLIFIL(&f.ifil), ISAM_FILE_NOT_FOUND);
  // A read-only opener may create an empty file; it holds no lock on it.
  ASSERT_EQ(CREIFIL(&ro.ifil), 0);
  EXPECT_TRUE(vtest::Exists(base + ".dat"));
  EXPECT_TRUE(vtest::Exists(base + ".idx"));
  EXPECT_EQ(ro.add(1, 1), ISAM_READ_ONLY);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);  // the same file writable, in the same process
  ASSERT_EQ(f.add(1, 1), 0);
  EXPECT_EQ(ro.find(1), 0);  // this process sees its own uncommitted writes
  SimpleFile second(base);
  EXPECT_EQ(OPNIFIL(&second.ifil), ISAM_FILE_LOCKED);
  EXPECT_EQ(ISAMDeleteFile(base.c_str()), ISAM_FILE_LOCKED);
  ASSERT_EQ(CLIFIL(&ro.ifil), 0);
  ASSERT_EQ(f.add(2, 1), 0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  ASSERT_EQ(ISAMDeleteFile(base.c_str()), 0);
  for (const char* ext : {".dat", ".idx", ".dat-lock", ".idx-lock"})
    EXPECT_FALSE(vtest::Exists(base + ext)) << ext;
  EXPECT_EQ(ISAMDeleteFile(base.c_str()), 0);  // nothing left is success
  // Deleted by hand, as some callers do: the leftover lock files do not
  // disturb a new file of the same name.
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  ASSERT_EQ(f.add(5, 1), 0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  unlink((base + ".dat").c_str());
  unlink((base + ".idx").c_str());
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  EXPECT_EQ(f.consistentCount(), 0);
  EXPECT_EQ(f.find(5), ISAM_NO_RECORD);
}

TEST_F(IsamTest, RebuildDropsUniqueDuplicatesAndChangedDefinitionsNeedIt) {
  std::string base = dir.file("redef");
  SimpleFile f(base);
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  for (uint32_t id = 1; id <= 6; ++id) ASSERT_EQ(f.add(id, id % 2), 0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  // The group key becomes unique: the file must be rebuilt first, and then
  // holds the lowest position of each group.
  SimpleFile u(base);
  u.idx[1].keyLength = 4;
  u.idx[1].duplicates = 0;
  EXPECT_EQ(OPNIFIL(&u.ifil), ISAM_NOT_CLOSED);
  ASSERT_EQ(RBLIFIL(&u.ifil), 0);
  ASSERT_EQ(OPNIFIL(&u.ifil), 0);
  unsigned char rec[16];
  std::vector<uint32_t> ids;
  for (int rc = FRSREC(u.no() + 2, rec); rc == 0; rc = NXTREC(u.no() + 2, rec)) ids.push_back(leGetU32(rec));
  EXPECT_EQ(ids, (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(DATENT(u.no()), 6);
  EXPECT_EQ(u.add(7, 1), ISAM_DUPLICATE_KEY);
  ASSERT_EQ(CLIFIL(&u.ifil), 0);
  // An index file lost altogether is rebuilt from the records.
  unlink((base + ".idx").c_str());
  EXPECT_EQ(OPNIFIL(&f.ifil), ISAM_NOT_CLOSED);
  ASSERT_EQ(RBLIFIL(&f.ifil), 0);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  EXPECT_EQ(f.consistentCount(), 6);
}

TEST_F(IsamTest, CompactionRenumbersAndKeepsOrder) {
  SimpleFile f(dir.file("compact"));
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  for (uint32_t id = 1; id <= 100; ++id) ASSERT_EQ(f.add(id, id % 4), 0);
  for (uint32_t id = 1; id <= 100; id += 2) {
    ASSERT_EQ(f.find(id), 0);
    ASSERT_EQ(DELREC(f.no()), 0);
  }
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  ASSERT_EQ(CMPIFIL(&f.ifil), 0);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  EXPECT_EQ(f.consistentCount(), 50);
  // Equal groups still come in position order, which compaction kept.
  unsigned char rec[16], key[8] = {};
  lePut32(key, 2);
  std::vector<uint32_t> ids;
  for (int rc = FRSSET(f.no() + 2, TFRMKEY(f.no() + 2, key), rec, 4); rc == 0; rc = NXTSET(f.no() + 2, rec))
    ids.push_back(leGetU32(rec));
  ASSERT_EQ(ids.size(), 25u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // No free slots are left: a new record goes after the last.
  ASSERT_EQ(f.add(500, 9), 0);
  uint32_t last = 0;
  for (int rc = FRSREC(f.no(), rec); rc == 0; rc = NXTREC(f.no(), rec)) last = leGetU32(rec);
  EXPECT_EQ(last, 500u);
}

// A new record takes the lowest free position, else the one past the last
// record, whatever came between the adds: deletes (the last record's too),
// adds refused for a taken key, commits of a long run, a close and a
// reopening. The positions are checked against a model of the file's slots.
struct SlotStep {
  enum Kind { Add, AddTaken, Delete, Reopen } kind;
  uint32_t from, to;  // ids from..to (one id: to == from)
};

struct SlotCase {
  const char* name;
  std::vector<SlotStep> steps;
};

TEST_F(IsamTest, AddsTakeTheLowestFreePositionElseThePastTheLast) {
  typedef SlotStep S;
  // Past the commits that a bulk run makes by its budget of the map.
  const uint32_t many = 12000;
  const std::vector<SlotCase> cases = {
      {"appends", {{S::Add, 1, 5}}},
      {"the last deleted, then added again", {{S::Add, 1, 5}, {S::Delete, 5, 5}, {S::Add, 6, 7}}},
      {"free slots first, lowest first",
       {{S::Add, 1, 8}, {S::Delete, 6, 6}, {S::Delete, 2, 3}, {S::Add, 10, 14}}},
      {"a refused add takes no slot", {{S::Add, 1, 4}, {S::AddTaken, 2, 2}, {S::Add, 5, 5}, {S::Delete, 1, 1},
                                       {S::AddTaken, 3, 3}, {S::Add, 6, 7}}},
      {"every record deleted", {{S::Add, 1, 3}, {S::Delete, 1, 3}, {S::Add, 4, 6}}},
      {"reopened between", {{S::Add, 1, 4}, {S::Reopen, 0, 0}, {S::Add, 5, 6}, {S::Delete, 6, 6},
                            {S::Reopen, 0, 0}, {S::Add, 7, 8}}},
      {"across commits", {{S::Add, 1, many}, {S::Delete, 17, 17}, {S::Add, many + 1, many + 2},
                          {S::Delete, many + 2, many + 2}, {S::Add, many + 3, 2 * many}}},
  };
  for (bool bulk : {false, true}) {
    for (const SlotCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (bulk ? " (bulk)" : ""));
      ISAMBulkWrites(bulk);
      SimpleFile f(dir.file(std::string("slots") + (bulk ? "b" : "")));
      ASSERT_EQ(CREIFIL(&f.ifil), 0);
      // The model: the slots freed and not taken again, and the slot past
      // every one used so far.
      std::map<uint32_t, uint32_t> byPos, posOf;  // position -> id, id -> position
      std::set<uint32_t> freed;
      uint32_t past = 1;
      for (const SlotStep& st : c.steps) {
        for (uint32_t id = st.from; id <= st.to; ++id) {
          if (st.kind == S::Add) {
            ASSERT_EQ(f.add(id, id % 3), 0) << id;
            uint32_t p = past;
            if (!freed.empty()) {
              p = *freed.begin();
              freed.erase(freed.begin());
            } else {
              ++past;
            }
            byPos[p] = id;
            posOf[id] = p;
          } else if (st.kind == S::AddTaken) {
            ASSERT_EQ(f.add(id, 99), ISAM_DUPLICATE_KEY) << id;
          } else if (st.kind == S::Delete) {
            ASSERT_EQ(f.find(id), 0) << id;
            ASSERT_EQ(DELREC(f.no()), 0) << id;
            freed.insert(posOf[id]);
            byPos.erase(posOf[id]);
          }
        }
        if (st.kind == S::Reopen) {
          ASSERT_EQ(CLIFIL(&f.ifil), 0);
          ASSERT_EQ(OPNIFIL(&f.ifil), 0);
        }
      }
      std::map<uint32_t, uint32_t> got;
      long pos = 0;
      unsigned char rec[16];
      while (ISAMScanNext(f.no(), &pos, rec) == 0) got[uint32_t(pos)] = leGetU32(rec);
      EXPECT_EQ(got, byPos);
      EXPECT_EQ(f.consistentCount(), long(byPos.size()));
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
      ASSERT_EQ(ISAMDeleteFile(f.base.c_str()), 0);
    }
  }
  ISAMBulkWrites(false);
}

// The entries of added records wait to go into their indexes together; a
// unique key must still be refused at once when any record holds it, also
// one added a moment before, and every read must see what was added.
struct WaitStep {
  enum Kind { Add, Find, Delete, RewriteTo } kind;
  uint32_t id;
  uint32_t to;  // RewriteTo: the record of id gets this id
  int expect;
};

struct WaitCase {
  const char* name;
  std::vector<WaitStep> steps;
  std::vector<uint32_t> ids;  // the id index's walk afterwards
};

TEST_F(IsamTest, UniqueKeysOfWaitingEntriesAreRefusedAndRead) {
  typedef WaitStep S;
  const std::vector<WaitCase> cases = {
      {"taken by a committed record", {{S::Add, 2, 0, ISAM_DUPLICATE_KEY}}, {1, 2, 3}},
      {"taken by an add of this session",
       {{S::Add, 10, 0, 0}, {S::Add, 10, 0, ISAM_DUPLICATE_KEY}},
       {1, 2, 3, 10}},
      {"taken by an add a read has put in",
       {{S::Add, 10, 0, 0}, {S::Find, 10, 0, 0}, {S::Add, 10, 0, ISAM_DUPLICATE_KEY}},
       {1, 2, 3, 10}},
      {"waiting adds found by a lookup",
       {{S::Add, 10, 0, 0}, {S::Add, 4, 0, 0}, {S::Find, 4, 0, 0}, {S::Find, 10, 0, 0}, {S::Find, 5, 0, ISAM_NO_RECORD}},
       {1, 2, 3, 4, 10}},
      {"a rewrite onto a waiting key",
       {{S::Add, 10, 0, 0}, {S::RewriteTo, 1, 10, ISAM_DUPLICATE_KEY}, {S::RewriteTo, 1, 11, 0}},
       {2, 3, 10, 11}},
      {"a waiting add deleted and added again",
       {{S::Add, 10, 0, 0}, {S::Delete, 10, 0, 0}, {S::Add, 10, 0, 0}, {S::Add, 10, 0, ISAM_DUPLICATE_KEY}},
       {1, 2, 3, 10}},
      {"a committed record deleted and its id added again",
       {{S::Delete, 2, 0, 0}, {S::Add, 2, 0, 0}, {S::Add, 2, 0, ISAM_DUPLICATE_KEY}},
       {1, 2, 3}},
      // In a bulk run a key above the highest one held goes in without a
      // look; the highest one, and every key it was raised past, is taken.
      {"the highest key held", {{S::Add, 3, 0, ISAM_DUPLICATE_KEY}}, {1, 2, 3}},
      {"keys past the highest, then below the new highest",
       {{S::Add, 300, 0, 0}, {S::Add, 256, 0, 0}, {S::Add, 5, 0, 0}, {S::Add, 300, 0, ISAM_DUPLICATE_KEY},
        {S::Add, 256, 0, ISAM_DUPLICATE_KEY}, {S::Add, 5, 0, ISAM_DUPLICATE_KEY}},
       {1, 2, 3, 5, 256, 300}},
      {"a rewrite past the highest key, then an add of that key",
       {{S::Add, 10, 0, 0}, {S::RewriteTo, 1, 20, 0}, {S::Add, 20, 0, ISAM_DUPLICATE_KEY}, {S::Add, 21, 0, 0}},
       {2, 3, 10, 20, 21}},
      {"the highest record deleted and its id added twice",
       {{S::Delete, 3, 0, 0}, {S::Add, 3, 0, 0}, {S::Add, 3, 0, ISAM_DUPLICATE_KEY}},
       {1, 2, 3}},
  };
  int n = 0;
  for (bool bulk : {false, true}) {
    for (const WaitCase& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(bulk ? "bulk writes" : "plain writes");
      ISAMBulkWrites(bulk);
      SimpleFile f(dir.file("wait" + std::to_string(n++)));
      ASSERT_EQ(CREIFIL(&f.ifil), 0);
      for (uint32_t id = 1; id <= 3; ++id) ASSERT_EQ(f.add(id, id % 2), 0);
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
      ASSERT_EQ(OPNIFIL(&f.ifil), 0);
      for (const WaitStep& st : c.steps) {
        SCOPED_TRACE(st.id);
        unsigned char rec[16];
        switch (st.kind) {
          case S::Add:
            EXPECT_EQ(f.add(st.id, st.id % 2), st.expect);
            break;
          case S::Find:
            EXPECT_EQ(f.find(st.id), st.expect);
            break;
          case S::Delete:
            ASSERT_EQ(f.find(st.id), 0);
            EXPECT_EQ(DELREC(f.no()), st.expect);
            break;
          case S::RewriteTo:
            ASSERT_EQ(f.find(st.id), 0);
            memset(rec, 0, sizeof rec);
            lePut32(rec, st.to);
            lePut32(rec + 4, st.to % 2);
            lePut32(rec + 8, st.to * 7);
            EXPECT_EQ(RWTREC(f.no(), rec), st.expect);
            break;
        }
      }
      auto ids = [&] {
        std::vector<uint32_t> out;
        unsigned char rec[16];
        for (int rc = FRSREC(f.no() + 1, rec); rc == 0; rc = NXTREC(f.no() + 1, rec)) out.push_back(leGetU32(rec));
        return out;
      };
      EXPECT_EQ(ids(), c.ids);
      EXPECT_EQ(f.consistentCount(), long(c.ids.size()));
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
      ASSERT_EQ(OPNIFIL(&f.ifil), 0);
      EXPECT_EQ(ids(), c.ids) << "after the close";
      EXPECT_EQ(f.consistentCount(), long(c.ids.size()));
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
    }
  }
  ISAMBulkWrites(false);
}

// Ids kept as their little-endian bytes, as the traffic files keep them: in
// key order they do not rise with the id, so the highest key of the index is
// the highest id only as a little-endian number. A bulk run's adds of new
// ids skip the look; any id the index holds is still refused, whichever of
// the two orders puts it below the highest.
TEST_F(IsamTest, IdsAsLittleEndianBytesAreRefusedWhenTakenInABulkRun) {
  OneKey f(dir.file("lebytes"), 8, false, 4, false, {{0, 4, SEG_BYTES}});
  ASSERT_EQ(CREIFIL(&f.ifil), 0);
  auto add = [&](uint32_t id) {
    unsigned char r[8] = {};
    lePut32(r, id);
    lePut32(r + 4, id * 3);
    return ADDREC(f.no(), r);
  };
  for (uint32_t id = 1; id <= 600; ++id) ASSERT_EQ(add(id), 0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  ISAMBulkWrites(true);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  const struct {
    uint32_t id;
    int expect;
  } adds[] = {
      {600, ISAM_DUPLICATE_KEY},  // the highest id, bytes 58 02 00 00
      {255, ISAM_DUPLICATE_KEY},  // the last key in key order, bytes ff 00 00 00
      {256, ISAM_DUPLICATE_KEY},  {1, ISAM_DUPLICATE_KEY},
      {601, 0},                   {70000, 0},
      {601, ISAM_DUPLICATE_KEY},  {70000, ISAM_DUPLICATE_KEY},
      {65536, 0},                 {65536, ISAM_DUPLICATE_KEY},
  };
  for (const auto& a : adds) EXPECT_EQ(add(a.id), a.expect) << a.id;
  // A long run of new ids goes in without a look; one of them added again
  // is still found among the waiting entries, however many there are.
  for (uint32_t id = 70001; id <= 71000; ++id) ASSERT_EQ(add(id), 0) << id;
  for (uint32_t id : {70001u, 70500u, 71000u}) EXPECT_EQ(add(id), ISAM_DUPLICATE_KEY) << id;
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(DATENT(f.no()), 1603);
    for (uint32_t id : {1u, 255u, 256u, 600u, 601u, 65536u, 70000u, 70500u, 71000u}) {
      unsigned char k[4], r[8];
      lePut32(k, id);
      EXPECT_EQ(EQLREC(f.no() + 1, TFRMKEY(f.no() + 1, k), r), 0) << id;
      EXPECT_EQ(leGetU32(r + 4), id * 3) << id;
    }
  };
  check("before the commit");
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  ASSERT_EQ(OPNIFIL(&f.ifil), 0);
  check("after the close");
  EXPECT_EQ(add(70000), ISAM_DUPLICATE_KEY) << "in a new session";
  EXPECT_EQ(add(602), 0);
  ASSERT_EQ(CLIFIL(&f.ifil), 0);
  ISAMBulkWrites(false);
}

// A bulk session takes the highest little-endian key from what the last
// commit noted instead of walking the index. A commit by a writer that did
// not know it (plain writes, here an id added above it) leaves that note
// behind, and the next bulk session, which must not take it, still refuses
// the id that writer added.
TEST_F(IsamTest, TheHighestKeyNotedByACommitServesOnlyTheStateItWasNotedIn) {
  struct Case {
    const char* what;
    uint32_t addedPlainly;  // 0: none
  } cases[] = {{"bulk sessions one after another", 0},
               {"a plain session added an id far above", 5000},
               {"a plain session added the next id", 601}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OneKey f(dir.file("noted" + std::to_string(n++)), 8, false, 4, false, {{0, 4, SEG_BYTES}});
    auto add = [&](uint32_t id) {
      unsigned char r[8] = {};
      lePut32(r, id);
      lePut32(r + 4, id * 3);
      return ADDREC(f.no(), r);
    };
    ISAMBulkWrites(true);
    ASSERT_EQ(CREIFIL(&f.ifil), 0);
    for (uint32_t id = 1; id <= 600; ++id) ASSERT_EQ(add(id), 0);
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
    if (c.addedPlainly) {
      ISAMBulkWrites(false);
      ASSERT_EQ(OPNIFIL(&f.ifil), 0);
      ASSERT_EQ(add(c.addedPlainly), 0);
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
      ISAMBulkWrites(true);
    }
    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    EXPECT_EQ(add(600), ISAM_DUPLICATE_KEY);
    EXPECT_EQ(add(255), ISAM_DUPLICATE_KEY);
    if (c.addedPlainly) {
      EXPECT_EQ(add(c.addedPlainly), ISAM_DUPLICATE_KEY);
    }
    EXPECT_EQ(add(70000), 0);
    EXPECT_EQ(add(70000), ISAM_DUPLICATE_KEY);
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    EXPECT_EQ(DATENT(f.no()), c.addedPlainly ? 602 : 601);
    long keys = 0;
    unsigned char r[8];
    for (int rc = FRSREC(f.no() + 1, r); rc == 0; rc = NXTREC(f.no() + 1, r)) ++keys;
    EXPECT_EQ(keys, c.addedPlainly ? 602 : 601) << "data and index disagree";
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
    ISAMBulkWrites(false);
  }
}

// Many waiting entries go in at the commit in key order, some between the
// keys already held and some past the last of them; a read of one index in
// the middle puts in only that index's entries. A few hundred are sorted by
// compares, a few thousand by counting passes over their bytes.
TEST_F(IsamTest, ManyWaitingEntriesLandInKeyOrder) {
  for (uint32_t top : {600u, 6000u}) {
    SCOPED_TRACE(top);
    SimpleFile f(dir.file("many" + std::to_string(top)));
    ASSERT_EQ(CREIFIL(&f.ifil), 0);
    for (uint32_t id = 1; id <= 400; id += 2) ASSERT_EQ(f.add(id, id % 13), 0);
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    // The even ids below 400 fall between held keys; 401..top lie past them.
    std::vector<uint32_t> added;
    for (uint32_t id = 2; id <= 400; id += 2) added.push_back(id);
    for (uint32_t id = 401; id <= top; ++id) added.push_back(id);
    std::mt19937 rng(5);
    std::shuffle(added.begin(), added.end(), rng);
    for (size_t i = 0; i < added.size(); ++i) {
      ASSERT_EQ(f.add(added[i], added[i] % 13), 0);
      if (i == added.size() / 2) {
        uint32_t group = 99;
        ASSERT_EQ(f.find(added[0], &group), 0);
        EXPECT_EQ(group, added[0] % 13);
      }
    }
    EXPECT_EQ(f.add(added[7], 0), ISAM_DUPLICATE_KEY);
    auto check = [&](const char* when) {
      SCOPED_TRACE(when);
      EXPECT_EQ(f.consistentCount(), long(top));  // ids rise along the id index
      // Each group's set holds its ids in position order.
      for (uint32_t g = 0; g < 13; ++g) {
        unsigned char rec[16], key[8] = {};
        lePut32(key, g);
        long inSet = 0;
        for (int rc = FRSSET(f.no() + 2, TFRMKEY(f.no() + 2, key), rec, 4); rc == 0; rc = NXTSET(f.no() + 2, rec)) {
          EXPECT_EQ(leGetU32(rec) % 13, g);
          ++inSet;
        }
        EXPECT_EQ(inSet, long(top / 13 + (g >= 1 && g <= top % 13 ? 1 : 0))) << "group " << g;
      }
    };
    check("before the commit");
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    check("after the close");
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
  }
}

// Waiting entries of a duplicates index that share a key go in as one run
// under it: a run of one, runs long enough to outgrow the key's first page
// of values, runs under a key already held (past its values, or among them
// where deleted records free low positions), under new keys past the last,
// and all of these at once. The ids under each group must be exactly those
// the test added, read back by the group index before and after the commit.
TEST_F(IsamTest, RunsOfWaitingEntriesUnderOneKeyLandWhole) {
  struct Run {
    uint32_t count, group;
  };
  struct Case {
    const char* name;
    std::vector<Run> held;     // committed first
    uint32_t deleted;          // of the held ids, the lowest ones deleted and committed
    std::vector<Run> added;    // then added together, in shuffled order
  };
  const Case cases[] = {
      {"runs of one under new keys", {{5, 1}, {5, 2}}, 0, {{1, 10}, {1, 11}, {1, 12}, {1, 13}, {1, 14}, {1, 15}, {1, 16}, {1, 17}, {1, 18}, {1, 19}}},
      {"one long run under a new key", {{5, 1}}, 0, {{3000, 50}}},
      {"one long run into an empty file", {}, 0, {{3000, 4}}},
      {"a long run after the values of the last key", {{100, 7}}, 0, {{3000, 7}}},
      {"a long run under a key in the middle", {{20, 1}, {20, 3}, {20, 9}}, 0, {{500, 3}}},
      {"a run among held values", {{300, 7}}, 100, {{200, 7}}},
      {"a run among held values of a middle key", {{300, 7}, {10, 9}}, 100, {{200, 7}}},
      {"everything at once", {{40, 2}, {40, 5}, {300, 8}}, 60, {{1, 1}, {30, 2}, {700, 5}, {90, 8}, {1, 9}, {2000, 11}, {3, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimpleFile f(dir.file(std::string("runs") + std::to_string(&c - cases)));
    ASSERT_EQ(CREIFIL(&f.ifil), 0);
    std::map<uint32_t, uint32_t> groupOf;  // id -> group: the oracle
    uint32_t id = 0;
    for (const Run& r : c.held)
      for (uint32_t i = 0; i < r.count; ++i) {
        ASSERT_EQ(f.add(++id, r.group), 0);
        groupOf[id] = r.group;
      }
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    for (uint32_t d = 1; d <= c.deleted; ++d) {
      ASSERT_EQ(f.find(d), 0);
      ASSERT_EQ(DELREC(f.no()), 0);
      groupOf.erase(d);
    }
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    std::vector<std::pair<uint32_t, uint32_t>> adds;
    for (const Run& r : c.added)
      for (uint32_t i = 0; i < r.count; ++i) adds.push_back({++id, r.group});
    std::mt19937 rng(11);
    std::shuffle(adds.begin(), adds.end(), rng);
    for (const auto& [a, g] : adds) {
      ASSERT_EQ(f.add(a, g), 0);
      groupOf[a] = g;
    }
    auto check = [&](const char* when) {
      SCOPED_TRACE(when);
      EXPECT_EQ(f.consistentCount(), long(groupOf.size()));
      std::map<uint32_t, std::vector<uint32_t>> want, got;
      for (const auto& [i, g] : groupOf) want[g].push_back(i);
      unsigned char rec[16];
      uint32_t lastGroup = 0;
      for (int rc = FRSREC(f.no() + 2, rec); rc == 0; rc = NXTREC(f.no() + 2, rec)) {
        EXPECT_GE(leGetU32(rec + 4), lastGroup);
        lastGroup = leGetU32(rec + 4);
        got[lastGroup].push_back(leGetU32(rec));
      }
      for (auto& [g, ids] : got) std::sort(ids.begin(), ids.end());
      EXPECT_EQ(got, want);
    };
    check("before the commit");
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
    ASSERT_EQ(OPNIFIL(&f.ifil), 0);
    check("after the close");
    ASSERT_EQ(CLIFIL(&f.ifil), 0);
  }
}

TEST_F(IsamTest, NotInitialisedAndBadArguments) {
  CLISAM();
  SimpleFile f(dir.file("x"));
  EXPECT_EQ(CREIFIL(&f.ifil), ISAM_NOT_INITIALISED);
  ASSERT_EQ(INTISAM(10, 97, 4), 0);
  EXPECT_EQ(OPNIFIL(nullptr), ISAM_BAD_DEFINITION);
  SimpleFile bad(dir.file("bad"));
  bad.idx[0].keyLength = 2;  // shorter than its segment
  EXPECT_EQ(CREIFIL(&bad.ifil), ISAM_BAD_DEFINITION);
  EXPECT_FALSE(vtest::Exists(dir.file("bad.dat")));
  EXPECT_EQ(DATENT(77), -1);
  EXPECT_EQ(FRSREC(77, nullptr), ISAM_NOT_OPEN);
}

// A file opened for writing is mapped only as large as it is until its
// writer's first change: whatever that change is (or the opening's own,
// when it makes an index again or drops one), the writer goes on to write
// far more than the file held, in one session and across its commits, and
// everything reads back.
TEST_F(IsamTest, AWriterReopeningASmallFileWritesFarBeyondIt) {
  constexpr uint32_t kHeld = 50, kMore = 30000;
  struct FirstChange {
    const char* name;
    bool emptyFile;                           // nothing added before the reopening
    std::function<void(SimpleFile&)> before;  // the definition the file is reopened with
    std::function<int(SimpleFile&)> change;   // the first change after it
    long delta;                               // records it adds (or takes away)
  };
  const FirstChange cases[] = {
      {"an add", false, nullptr, [](SimpleFile& f) { return f.add(kHeld + 1, 1); }, 1},
      {"a rewrite", false, nullptr,
       [](SimpleFile& f) {
         unsigned char r[16] = {};
         lePut32(r, 7);
         lePut32(r + 4, 9);
         return f.find(7) != 0 ? -1 : RWTREC(f.no(), r);
       },
       0},
      {"a delete", false, nullptr, [](SimpleFile& f) { return f.find(7) != 0 ? -1 : DELREC(f.no()); }, -1},
      {"a clearing", false, nullptr, [](SimpleFile& f) { return ISAMClearFile(f.no()); }, -long(kHeld)},
      {"a schema", false, nullptr,
       [](SimpleFile& f) {
         DODA schema[] = {{"Id", DODA_INT32, 4}, {"Group", DODA_INT32, 4}};
         return PUTDODA(f.no(), schema, 2);
       },
       0},
      {"an index made again by the opening", true,
       [](SimpleFile& f) { f.idx[1].keyLength = 8 + 4; },  // the group's key padded by four bytes
       [](SimpleFile&) { return 0; }, 0},
      {"an index dropped by the opening", false, [](SimpleFile& f) { f.ifil.indexCount = 1; },
       [](SimpleFile&) { return 0; }, 0},
  };
  for (bool bulk : {false, true}) {
    for (const FirstChange& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (bulk ? " (bulk)" : ""));
      ISAMBulkWrites(bulk);
      std::string path = dir.file(std::string("small") + std::to_string(&c - cases) + (bulk ? "b" : ""));
      long expect = 0;
      {
        SimpleFile f(path);
        ASSERT_EQ(CREIFIL(&f.ifil), 0);
        for (uint32_t id = 1; !c.emptyFile && id <= kHeld; ++id, ++expect) ASSERT_EQ(f.add(id, id % 3), 0);
        ASSERT_EQ(CLIFIL(&f.ifil), 0);
      }
      SimpleFile f(path);
      if (c.before) c.before(f);
      ASSERT_EQ(OPNIFIL(&f.ifil), 0);
      ASSERT_EQ(c.change(f), 0);
      expect += c.delta;
      for (uint32_t id = 1000; id < 1000 + kMore; ++id, ++expect) ASSERT_EQ(f.add(id, id % 5), 0) << id;
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
      ASSERT_EQ(OPNIFIL(&f.ifil), 0);
      EXPECT_EQ(DATENT(f.no()), expect);
      uint32_t group = 0;
      EXPECT_EQ(f.find(1000 + kMore - 1, &group), 0);
      EXPECT_EQ(group, (1000 + kMore - 1) % 5);
      ASSERT_EQ(CLIFIL(&f.ifil), 0);
    }
  }
}

}  // namespace
