// The kind-neutral traffic database as a contract, tested on a kind of the
// test's own with the fewest files and fields the core allows: visits and
// views with only their ids, chain links, user and categories, totals with
// one count, open visits keyed by two numbers, one id table (users) and one
// dirty set. Its visit, view and totals records put their fields at offsets
// no real kind uses, so that the core must read every place from the kind.
// A fault of the core shows here once, whichever kind would meet it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "install/domains.h"
#include "store/isam.h"
#include "store/le.h"
#include "store/recordcodec.h"
#include "support/child.h"
#include "support/storeenv.h"
#include "support/damage.h"
#include "support/tempdir.h"
#include "traffic/trafficdb.h"
#include "traffic/traffictables.h"
#include "util/helpers.h"
#include "util/records.h"

namespace {

struct TestVisit {
  long _DeleteFlag, VisitID, LastViewID, UserID;
  char FirstCategory[11], LastCategory[11];
};
struct TestView {
  long _DeleteFlag, ViewID, VisitID, PrevViewID;
  char Category[11];
};
struct TestTotals {
  long _DeleteFlag, Visits;
  char Category[11];
};

constexpr RecordField kVisitFields[] = {
    VS_FIELD_I32(TestVisit, _DeleteFlag, 0),        VS_FIELD_I32(TestVisit, VisitID, 4),
    VS_FIELD_I32(TestVisit, LastViewID, 8),         VS_FIELD_I32(TestVisit, UserID, 12),
    VS_FIELD_TXT(TestVisit, FirstCategory, 16, 10), VS_FIELD_TXT(TestVisit, LastCategory, 26, 10)};
static_assert(LayoutIsSound(kVisitFields, std::size(kVisitFields), 36));
const RecordLayout kVisitLayout = {kVisitFields, static_cast<int>(std::size(kVisitFields)), 36};

constexpr RecordField kViewFields[] = {
    VS_FIELD_I32(TestView, _DeleteFlag, 0), VS_FIELD_I32(TestView, ViewID, 4),
    VS_FIELD_I32(TestView, VisitID, 8),     VS_FIELD_I32(TestView, PrevViewID, 12),
    VS_FIELD_TXT(TestView, Category, 16, 10), VS_FIELD_PAD(26, 2)};
static_assert(LayoutIsSound(kViewFields, std::size(kViewFields), 28));
const RecordLayout kViewLayout = {kViewFields, static_cast<int>(std::size(kViewFields)), 28};

constexpr RecordField kTotalFields[] = {VS_FIELD_I32(TestTotals, _DeleteFlag, 0), VS_FIELD_I32(TestTotals, Visits, 4),
                                        VS_FIELD_TXT(TestTotals, Category, 8, 10), VS_FIELD_PAD(18, 2)};
static_assert(LayoutIsSound(kTotalFields, std::size(kTotalFields), 20));
const RecordLayout kTotalLayout = {kTotalFields, static_cast<int>(std::size(kTotalFields)), 20};

constexpr RecordField kOpenFields[] = {VS_SCHEMA_I32("_DeleteFlag", 0), VS_SCHEMA_I32("VisitID", 4),
                                       VS_SCHEMA_I32("Date", 8),        VS_SCHEMA_I32("Time", 12),
                                       VS_SCHEMA_I32("Key1", 16),       VS_SCHEMA_I32("Key2", 20)};
static_assert(LayoutIsSound(kOpenFields, std::size(kOpenFields), 24));
const RecordLayout kOpenLayout = {kOpenFields, static_cast<int>(std::size(kOpenFields)), 24};

enum : int16_t {
  kVisitFile = 2, kVisitKey, kVisitFirstKey, kVisitLastKey,
  kViewFile = 6, kViewKey, kViewVisitKey, kViewCategoryKey,
  kTotalFile = 10, kTotalKey,
  kLogFile = 12, kLogKey,
  kCategoryFile = 14, kCategoryKey,
  kOpenFile = 16, kOpenTimeKey, kOpenVisitorKey,
  kMiscFile = 19, kMiscKey,
  kHostnameFile = 21, kHostnameKey,
  kUserFile = 23, kUserIdKey, kUserTextKey,
};

KeySegment segVisit[] = {{4, 4, SEG_BYTES}, {16, 10, SEG_BYTES}, {26, 10, SEG_BYTES}};
IndexDef idxVisit[] = {IndexDef{4, 0, 0, 0, 0, 1, &segVisit[0]}, IndexDef{14, 0, 1, 0, 0, 1, &segVisit[1]},
                       IndexDef{14, 0, 1, 0, 0, 1, &segVisit[2]}};
KeySegment segView[] = {{4, 4, SEG_BYTES}, {8, 4, SEG_BYTES}, {16, 10, SEG_BYTES}};
IndexDef idxView[] = {IndexDef{4, 0, 0, 0, 0, 1, &segView[0]}, IndexDef{8, 0, 1, 0, 0, 1, &segView[1]},
                      IndexDef{14, 0, 1, 0, 0, 1, &segView[2]}};
KeySegment segTotal[] = {{8, 10, SEG_BYTES}};
IndexDef idxTotal[] = {IndexDef{10, 0, 0, 0, 0, 1, segTotal}};
// Open visits by the moment of their latest view, and by the two numbers
// of the visitor key.
KeySegment segOpen[] = {{8, 4, SEG_UNSIGNED}, {12, 4, SEG_UNSIGNED}, {16, 4, SEG_UNSIGNED}, {20, 4, SEG_UNSIGNED}};
IndexDef idxOpen[] = {IndexDef{12, 0, 1, 0, 0, 2, &segOpen[0]}, IndexDef{8, 0, 0, 0, 0, 2, &segOpen[2]}};

IFIL datVisits = TRAFFIC_FIXED_FILE(kVisitFile, 36, 3, idxVisit);
IFIL datViews = TRAFFIC_FIXED_FILE(kViewFile, 28, 3, idxView);
IFIL datTotals = TRAFFIC_FIXED_FILE(kTotalFile, 20, 1, idxTotal);
IFIL datLogs = TRAFFIC_FIXED_FILE(kLogFile, kTrafficLogFixed, 1, idxTrafficLog);
IFIL datCategories = TRAFFIC_FIXED_FILE(kCategoryFile, 18, 1, idxTrafficCategory);
IFIL datOpen = TRAFFIC_FIXED_FILE(kOpenFile, 24, 2, idxOpen);
IFIL datMisc = TRAFFIC_FIXED_FILE(kMiscFile, 23, 1, idxTrafficMisc);
IFIL datHostnames = TRAFFIC_VAR_FILE(kHostnameFile, 120, 1, idxTrafficHostname);
TRAFFIC_ID_TABLE(Test, UserID, kUserFile, 30, "UserID", "User")
IFIL datDirty = TRAFFIC_FIXED_FILE(-1, 14, 1, idxTrafficDirty);

const TrafficIdTable userTable = {kUserFile, kUserIdKey, kUserTextKey, 30, "LastUserID"};

const TrafficFile kFiles[] = {
    {"visit", &datVisits, &kVisitLayout, nullptr},
    {"view", &datViews, &kViewLayout, nullptr},
    {"total", &datTotals, &kTotalLayout, nullptr},
    {"log", &datLogs, &trafficLogLayout, nullptr},
    {"category", &datCategories, &trafficCategoryLayout, nullptr},
    {"open", &datOpen, &kOpenLayout, nullptr},
    {"misc", &datMisc, &trafficMiscLayout, nullptr},
    {"hostname", &datHostnames, &trafficHostnameLayout, &trafficHostnameVar},
    {"userid", &datTestUserID, &schemaTestUserID, &varTestUserID},
};
const TrafficFile kDirtyFiles[] = {{"dirtyvisit", &datDirty, &trafficDirtyUserLayout, nullptr}};

const TrafficKind testKind = {
    kFiles, static_cast<int>(std::size(kFiles)), kDirtyFiles, 1,
    kMiscFile, kMiscKey, kLogFile, kLogKey, kHostnameFile, kHostnameKey, kCategoryFile, kCategoryKey,
    kTotalFile, kTotalKey, /*total length*/ 20, /*total category*/ 8,
    kOpenFile, kOpenTimeKey, kOpenVisitorKey, /*open length*/ 24, /*visitor key numbers*/ 2,
    kVisitFile, kVisitKey, kVisitFirstKey, kVisitLastKey,
    kViewFile, kViewKey, kViewVisitKey, kViewCategoryKey, /*visit length*/ 36, /*view length*/ 28,
    /*visit's last view*/ 8, /*view's previous view*/ 12, /*visit's user*/ 12, &userTable,
    /*visit's first and last categories*/ 16, 26};

// The database of the test kind, its operations open to the tests as a
// kind's typed wrappers would use them.
class TestDB : public TrafficDB {
 public:
  TestDB(const std::string& dir, int mode, int noOpen) : TrafficDB(&testKind, dir.c_str(), mode, noOpen) {}
  using TrafficDB::AddDirty;
  using TrafficDB::bIsDirty;
  using TrafficDB::ClearFiles;
  using TrafficDB::CloseOpen;
  using TrafficDB::CompactFiles;
  using TrafficDB::DeleteByID;
  using TrafficDB::FilterOpen;
  using TrafficDB::IDToText;
  using TrafficDB::lGetOpen;
  using TrafficDB::lTextToID;
  using TrafficDB::PutTyped;
  using TrafficDB::RebuildAll;
  using TrafficDB::RemoveTotalsOf;
  using TrafficDB::iFirstVisitRaw;
  using TrafficDB::iNextVisitRaw;
  using TrafficDB::RemoveVisitsOf;
  using TrafficDB::SetOpen;
  using TrafficDB::SwitchOpen;

  long User(const char* text) { return lTextToID(userTable, text); }
  std::string UserText(long id) {
    char out[64];
    std::memset(out, 0x7f, sizeof out);
    IDToText(userTable, out, id);
    EXPECT_EQ(out[31], 0x7f) << "the text of id " << id << " ran past its key's width";
    return out;
  }
  void Visit(long id, long lastView, const char* first, const char* last = "", long user = 0, bool fresh = false) {
    TestVisit v = {};
    v.VisitID = id, v.LastViewID = lastView, v.UserID = user;
    std::strcpy(v.FirstCategory, first);
    std::strcpy(v.LastCategory, last);
    PutTyped(kVisitFile, kVisitKey, id, kVisitLayout, &v, fresh);
  }
  int GetVisit(long id, TestVisit* v) { return GetTyped(kVisitKey, id, kVisitLayout, v); }
  void View(long id, long visit, long prev, const char* category = "202601") {
    TestView w = {};
    w.ViewID = id, w.VisitID = visit, w.PrevViewID = prev;
    std::strcpy(w.Category, category);
    PutTyped(kViewFile, kViewKey, id, kViewLayout, &w);
  }
  // The ids of a visit walk, in the order it yields them; its end status
  // must be the walk's end.
  std::vector<long> Visits(const char* category, int lastViewPass) {
    std::vector<long> ids;
    unsigned char buf[64];
    WalkResult st;
    for (st = iFirstVisitRaw(buf, category, lastViewPass); st == WalkResult::kRecord; st = iNextVisitRaw(buf))
      ids.push_back(leGet32(buf + 4));
    EXPECT_EQ(st, WalkResult::kEnd) << category << " pass " << lastViewPass;
    return ids;
  }
  // The visits a walk gives, each with what fn makes of it during the walk.
  template <class Fn>
  std::vector<std::string> VisitsWith(const char* category, int lastViewPass, Fn fn) {
    std::vector<std::string> out;
    unsigned char buf[64];
    WalkResult st;
    for (st = iFirstVisitRaw(buf, category, lastViewPass); st == WalkResult::kRecord; st = iNextVisitRaw(buf))
      out.push_back(fn(static_cast<long>(leGet32(buf + 4))));
    EXPECT_EQ(st, WalkResult::kEnd) << category << " pass " << lastViewPass;
    return out;
  }
  std::vector<long> Views(const char* category, long visit) {
    std::vector<long> ids;
    unsigned char buf[64];
    for (WalkResult st = iFirstViewRaw(buf, category, visit); st == WalkResult::kRecord; st = iNextViewRaw(buf))
      ids.push_back(leGet32(buf + 4));
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  std::vector<long> Chain(long lastView, int max = 16) {
    std::vector<long> ids(static_cast<size_t>(max) + 1, 0);
    ids.resize(static_cast<size_t>(iGetViewChain(lastView, ids.data(), max)));
    return ids;
  }
  void Totals(const char* category, long visits) {
    TestTotals t = {};
    t.Visits = visits;
    std::strcpy(t.Category, category);
    PutTotalsTyped(kTotalLayout, &t);
  }
  long TotalVisits(const char* category) {
    TestTotals t;
    t.Visits = -1;
    return GetTotalsTyped(category, kTotalLayout, &t) == 0 ? t.Visits : -1;
  }
};

class TrafficDBTest : public ::testing::Test {
 protected:
  std::string Dir() const { return dir_.dir(); }
  bool Has(const std::string& name) const { return dir_.exists(name); }
  vtest::TempDir dir_;
};

TEST_F(TrafficDBTest, AWriterMakesTheKindsFilesAReaderNoneAndOnlyAWriterHasItsDirtySet) {
  const char* const files[] = {"visit", "view", "total", "log", "category", "open", "misc", "hostname", "userid"};
  {
    TestDB none(Dir(), 0, 1);
    EXPECT_EQ(none.DirtyOpen, 0);
  }
  EXPECT_FALSE(Has("visit.dat")) << "an object built not to open makes nothing";
  {
    // A reader of a database not made yet makes nothing: it finds no file.
    TestDB reader(Dir(), 1, 0);
    for (const char* f : files) EXPECT_FALSE(Has(std::string(f) + ".dat")) << f;
    EXPECT_EQ(reader.FilesFound, 0);
    EXPECT_EQ(reader.OpenStatus.code(), ISAM_FILE_NOT_FOUND);
    EXPECT_FALSE(Has("dirtyvisit.dat"));
    EXPECT_EQ(reader.DirtyOpen, 0);
    EXPECT_EQ(reader.lOpenCount(), 0);
  }
  EXPECT_TRUE(vtest::FilesBelow(Dir()).empty()) << "the reader wrote";
  {
    TestDB writer(Dir(), 0, 0);
    for (const char* f : files) EXPECT_TRUE(Has(std::string(f) + ".dat")) << f;
    EXPECT_EQ(writer.DirtyOpen, 1);
    EXPECT_FALSE(Has("dirtyvisit.dat")) << "the set's file is made only for a mark written to it";
    long adjustment;
    int hasUser;
    EXPECT_EQ(writer.bIsDirty(0, 1, adjustment, hasUser), 0) << "a set without its file is empty";
    EXPECT_FALSE(Has("dirtyvisit.dat"));
    EXPECT_EQ(writer.AddDirty(0, 1, 0, 0), 0);
    EXPECT_TRUE(Has("dirtyvisit.dat"));
    EXPECT_GT(writer.DirtyFileNo[0], ISAM_MAX_FIXED_FILENO) << "the dirty set takes a free number";
    writer.Visit(1, 0, "202601");
  }
  EXPECT_TRUE(Has("dirtyvisit.dat")) << "kept unless the user asks";
  {
    TestDB writer(Dir(), 0, 0);
    TestVisit v;
    EXPECT_EQ(writer.GetVisit(1, &v), 0) << "what a writer stored is there when it opens again";
    writer.DeleteDirty = 1;
  }
  EXPECT_FALSE(Has("dirtyvisit.dat"));
  EXPECT_TRUE(Has("visit.dat"));
  // A directory whose file names do not fit opens nothing rather than
  // files of a cut name.
  TestDB deep(Dir() + std::string(400, 'd') + "/", 0, 1);
  EXPECT_NE(deep.Initialize(), 0);
  deep.Cleanup();
}

// A writer killed after some of its work was committed leaves files that
// report they were not closed: a reader reports them so and writes
// nothing; the next writer rebuilds them, and then a reader as a writer
// finds the committed visits whole and indexed.
TEST_F(TrafficDBTest, AWriterKilledAfterACommitLeavesFilesTheNextOpenRebuilds) {
  const std::string dir = Dir();
  vtest::ChildProcess writer([dir](vtest::ChildProcess&) {
    CLISAM();
    if (INTISAM(16, 97, 32) != 0) _exit(90);
    TestDB db(dir, 0, 0);
    db.Visit(1, 0, "202601");
    db.Visit(2, 0, "202601", "202602");
    db.Visit(3, 0, "202602");
    // The three visits are committed, as the store's commit interval would
    // at the next change; that change is lost with the process.
    if (ISAMCommitNow() != 0) _exit(91);
    db.Visit(4, 0, "202602");
    _exit(0);
    return 0;
  });
  ASSERT_EQ(writer.Wait(), 0);
  {
    const auto before = vtest::FilesBelow(dir);
    TestDB reader(dir, 1, 1);
    EXPECT_EQ(reader.Initialize(), ISAM_NOT_CLOSED);
    reader.Cleanup();
    EXPECT_TRUE(vtest::FilesBelow(dir) == before) << "the reader mended what it found";
  }
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    TestDB db(dir, mode, 1);
    ASSERT_EQ(db.Initialize(), 0);
    EXPECT_EQ(db.Visits("Full", 0), (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(db.Visits("202602", 1), (std::vector<long>{3, 2}));
    TestVisit v;
    EXPECT_EQ(db.GetVisit(2, &v), 0);
    EXPECT_STREQ(v.LastCategory, "202602");
    EXPECT_EQ(db.GetVisit(4, &v), ISAM_NO_RECORD);
    db.Cleanup();
  }
}

TEST_F(TrafficDBTest, TextsAreNumberedFromOneAndComparedWithinTheirKeysWidth) {
  const std::string longName(40, 'u');
  const std::string sameKey = longName.substr(0, 30) + "another tail";
  {
    TestDB db(Dir(), 0, 0);
    const struct {
      std::string text;
      long id;
    } cases[] = {
        {"", 0},       // no text has no id
        {"alice", 1},  // numbered from one
        {"alice  ", 1},  // trailing blanks do not count
        {"Alice", 2},  // case does
        {longName, 3},
        {sameKey, 3},  // equal within the key's 30 characters
        {"alice", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(db.User(c.text.c_str()), c.id) << "\"" << c.text << "\"";
    // What the writer's caches compare of a text tells two texts apart
    // exactly when the store does.
    for (const auto& a : cases)
      for (const auto& b : cases)
        if (a.id && b.id)
          EXPECT_EQ(IdTextKey(a.text.c_str(), 30) == IdTextKey(b.text.c_str(), 30), a.id == b.id)
              << "\"" << a.text << "\" \"" << b.text << "\"";
    EXPECT_EQ(db.UserText(1), "alice");
    EXPECT_EQ(db.UserText(3), longName.substr(0, 30)) << "kept as far as the key compares";
    EXPECT_EQ(db.UserText(0), "");
    EXPECT_EQ(db.UserText(99), "");
    EXPECT_EQ(db.lNextCounter("LastUserID"), 4) << "the table's counter went on from its ids";
  }
  {
    TestDB reader(Dir(), 1, 0);
    EXPECT_EQ(reader.User("Alice"), 2) << "known texts are found by a reader";
    EXPECT_EQ(reader.User("bob"), 0) << "a reader cannot number a new text";
  }
  // A writer's texts looked up before its files were cleared are not
  // taken from what it remembers: the cleared table numbers afresh.
  TestDB db(Dir(), 0, 0);
  EXPECT_EQ(db.User("Alice"), 2);
  const char* const data[] = {"userid", "misc"};
  db.ClearFiles(0, data, 2, nullptr, nullptr, 0, 0);
  EXPECT_EQ(db.User("Alice"), 1);
  EXPECT_EQ(db.UserText(1), "Alice");
}

// A writer that finds texts in a table reads the table whole at its first
// look and answers from there: the ids the store holds, texts compared
// within the key's width, new texts numbered after the stored ones, and a
// text put in the table since by someone else taken from the store.
TEST_F(TrafficDBTest, AWriterReadsAStoredTableWholeAndAnswersAsTheStoreWould) {
  const std::string longName(40, 'u');
  {
    TestDB db(Dir(), 0, 0);
    for (const char* text : {"alice", "Alice", longName.c_str(), "bob  "}) EXPECT_GT(db.User(text), 0) << text;
  }
  TestDB db(Dir(), 0, 0);
  const struct {
    std::string text;
    long id;
  } cases[] = {
      {"bob", 4},       // stored with its blanks, which do not count
      {"alice  ", 1},   // nor do those asked with
      {longName.substr(0, 30) + "another tail", 3},
      {"Alice", 2},
      {"carol", 5},     // new: numbered after the stored ones
      {"carol", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(db.User(c.text.c_str()), c.id) << "\"" << c.text << "\"";
  // A text put in the table behind the writer's back, as another writer
  // of the process would, with the id the writer's counter hands out next.
  unsigned char rec[] = {0, 0, 0, 0, 'd', 'a', 'v', 'e', 0};
  lePut32(rec, 6);
  ASSERT_EQ(ADDVREC(kUserFile, rec, sizeof rec), 0);
  EXPECT_EQ(db.User("dave"), 6) << "the store's id, not a second one";
  EXPECT_EQ(db.User("erin"), 7);
  EXPECT_EQ(db.User("dave"), 6);
  EXPECT_EQ(db.UserText(7), "erin");
}

// The stored value of a named counter, read raw from the "misc" file.
long StoredCounter(const char* name) {
  unsigned char key[15];
  PadKey(key, 15, name, ' ');
  TFRMKEY(kMiscKey, key);
  unsigned char rec[23];
  if (EQLREC(kMiscKey, key, rec) != 0) return -1;
  return leGet32(rec + 4);
}

// Sets the stored value of a named counter to zero behind the writer's back.
bool ZeroStoredCounter(const char* name) {
  unsigned char key[15];
  PadKey(key, 15, name, ' ');
  TFRMKEY(kMiscKey, key);
  unsigned char rec[23];
  if (EQLREC(kMiscKey, key, rec) != 0) return false;
  lePut32(rec + 4, 0);
  return RWTREC(kMiscFile, rec) == 0;
}

TEST_F(TrafficDBTest, CountersNeverHandOutAValueTwice) {
  {
    TestDB db(Dir(), 0, 0);
    EXPECT_EQ(db.lNextCounter("LastVisitID"), 1);
    EXPECT_EQ(db.lNextCounter("LastVisitID"), 2);
    EXPECT_EQ(db.lNextCounter("LastViewID"), 1) << "each name counts for itself";
    EXPECT_EQ(StoredCounter("LastVisitID"), 2);
    EXPECT_EQ(db.lGetReIndexCount(), 0);
    db.SetReIndexCount(7);
    EXPECT_EQ(db.lGetReIndexCount(), 7);
    // A stored value that went back does not make the writer repeat one.
    ASSERT_TRUE(ZeroStoredCounter("LastVisitID"));
    EXPECT_EQ(db.lNextCounter("LastVisitID"), 3);
  }
  TestDB reader(Dir(), 1, 0);
  EXPECT_EQ(reader.lNextCounter("LastVisitID"), 0) << "a value that cannot be stored is not handed out";
  EXPECT_EQ(reader.lGetReIndexCount(), 7);
}

// In a bulk run the counters are handed out from memory once read: each
// value once, in order, every name for itself, past a batch of write-backs;
// the record never goes back (not even when it was lowered under the
// writer), and the close leaves it at the last value handed out, from which
// the next writer goes on.
TEST_F(TrafficDBTest, CountersOfABulkRunComeFromMemoryAndTheCloseStoresThem) {
  struct Bulk {
    Bulk() { ISAMBulkWrites(true); }
    ~Bulk() { ISAMBulkWrites(false); }
  } bulk;
  const long views = 2 * 4096 + 37;
  long visits = 0;
  {
    TestDB db(Dir(), 0, 0);
    for (long i = 1; i <= views; ++i) {
      ASSERT_EQ(db.lNextCounter("LastViewID"), i);
      if (i % 5 == 0) ASSERT_EQ(db.lNextCounter("LastVisitID"), ++visits);
      if (i == 100) {
        // Lowered under the writer: what it handed out still counts.
        ASSERT_TRUE(ZeroStoredCounter("LastViewID"));
      }
    }
    EXPECT_EQ(db.WriteStatus.code(), 0);
  }
  TestDB db(Dir(), 0, 0);
  EXPECT_EQ(StoredCounter("LastViewID"), views);
  EXPECT_EQ(StoredCounter("LastVisitID"), visits);
  EXPECT_EQ(db.lNextCounter("LastViewID"), views + 1);
  EXPECT_EQ(db.lNextCounter("LastVisitID"), visits + 1);
}

// A counter is known by its name's text, not by where the caller keeps it:
// one buffer naming one counter and then another hands out each's own.
TEST_F(TrafficDBTest, CountersOfABulkRunAreToldByTheirNamesText) {
  ISAMBulkWrites(true);
  {
    TestDB db(Dir(), 0, 0);
    char name[16];
    struct Step {
      const char* name;
      long expect;
    } steps[] = {{"LastViewID", 1}, {"LastViewID", 2}, {"LastVisitID", 1}, {"LastViewID", 3}, {"LastVisitID", 2}};
    for (const Step& step : steps) {
      std::snprintf(name, sizeof name, "%s", step.name);
      EXPECT_EQ(db.lNextCounter(name), step.expect) << step.name;
    }
    EXPECT_EQ(db.lNextCounter("LastViewID"), 4) << "a constant name and the buffer are the same counter";
  }
  ISAMBulkWrites(false);
}

TEST_F(TrafficDBTest, TypedRecordsAreStoredAtTheKindsOffsetsAndReadBackOrZeroed) {
  TestDB db(Dir(), 0, 0);
  TestVisit v = {};
  v._DeleteFlag = 9;
  v.VisitID = 0x01020304, v.LastViewID = 5, v.UserID = 6;
  std::strcpy(v.FirstCategory, "202601");
  std::strcpy(v.LastCategory, "202602");
  db.PutTyped(kVisitFile, kVisitKey, v.VisitID, kVisitLayout, &v);
  EXPECT_EQ(v._DeleteFlag, 0) << "every writer stores 0";
  unsigned char raw[64];
  ASSERT_EQ(FRSREC(kVisitFile, raw), 0);
  EXPECT_EQ(raw[4], 0x04) << "little-endian";
  EXPECT_EQ(leGet32(raw + 8), 5);
  EXPECT_EQ(leGet32(raw + 12), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw + 16), 10), std::string("202601\0\0\0\0", 10));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw + 26), 6), "202602");

  // A second put of an id rewrites it; so does a fresh add whose id is
  // taken (a counter that fell behind its file).
  db.Visit(1, 10, "202601");
  db.Visit(1, 11, "202601");
  db.Visit(1, 12, "202601", "", 0, true);
  db.Visit(2, 20, "202601", "", 0, true);
  EXPECT_EQ(DATENT(kVisitFile), 3);
  TestVisit back;
  EXPECT_EQ(db.GetVisit(1, &back), 0);
  EXPECT_EQ(back.LastViewID, 12);
  EXPECT_EQ(db.GetVisit(2, &back), 0);
  EXPECT_EQ(back.LastViewID, 20);
  std::memset(&back, 0x55, sizeof back);
  EXPECT_EQ(db.GetVisit(3, &back), ISAM_NO_RECORD);
  EXPECT_EQ(back.VisitID + back.LastViewID + back.UserID, 0);
  EXPECT_STREQ(back.FirstCategory, "") << "a missing record zeroes the whole structure";
  EXPECT_EQ(db.DeleteByID(kVisitFile, kVisitKey, 2), 0);
  EXPECT_EQ(db.DeleteByID(kVisitFile, kVisitKey, 2), ISAM_NO_RECORD);
  EXPECT_EQ(DATENT(kVisitFile), 2);
}

struct Mixed {
  long Wide, Narrow;
  char Text[5];
  long Unstored;
};
constexpr RecordField kMixedFields[] = {VS_FIELD_I32(Mixed, Wide, 0), VS_FIELD_I16(Mixed, Narrow, 4),
                                        VS_FIELD_TXT(Mixed, Text, 6, 4), VS_FIELD_PAD(10, 2)};
static_assert(LayoutIsSound(kMixedFields, std::size(kMixedFields), 12));

// A number read straight from a stored record is the one the whole record
// decodes to, of either width and either sign; a text, or a member that no
// field stores, is not found.
TEST(StoredNumbers, ReadWhatTheDecodedRecordHolds) {
  const RecordLayout layout = {kMixedFields, static_cast<int>(std::size(kMixedFields)), 12};
  const StoredNumber wide(layout, offsetof(Mixed, Wide)), narrow(layout, offsetof(Mixed, Narrow));
  ASSERT_TRUE(wide.found());
  ASSERT_TRUE(narrow.found());
  EXPECT_FALSE(StoredNumber(layout, offsetof(Mixed, Text)).found());
  EXPECT_FALSE(StoredNumber(layout, offsetof(Mixed, Unstored)).found());
  const Mixed cases[] = {{0, 0, "", 0},
                         {-1, -1, "abcd", 0},
                         {2147483647, 32767, "x", 0},
                         {-2147483647 - 1, -32768, "", 0},
                         {0x01020304, 0x0506, "z", 0},
                         {-300, -2, "", 0}};
  for (const Mixed& c : cases) {
    unsigned char raw[12];
    EncodeRecord(layout, &c, raw);
    Mixed back = {};
    DecodeRecord(layout, raw, &back);
    EXPECT_EQ(back.Wide, c.Wide);
    EXPECT_EQ(back.Narrow, c.Narrow);
    EXPECT_EQ(wide(raw), back.Wide) << c.Wide;
    EXPECT_EQ(narrow(raw), back.Narrow) << c.Narrow;
  }
}

TEST_F(TrafficDBTest, ViewChainsAreFollowedNewestFirstAndEndAtDamage) {
  TestDB db(Dir(), 0, 0);
  // 3 -> 2 -> 1 -> -1; 13 -> 12 -> 13 (a loop); 23 -> a missing 22 -> 21;
  // 32 -> 0.
  db.View(1, 1, -1), db.View(2, 1, 1), db.View(3, 1, 2);
  db.View(12, 2, 13), db.View(13, 2, 12);
  db.View(21, 3, -1), db.View(23, 3, 22);
  db.View(31, 4, -1), db.View(32, 4, 0);
  const struct {
    long last;
    int max;
    std::vector<long> chain;
  } cases[] = {
      {3, 16, {3, 2, 1}}, {3, 2, {3, 2}}, {13, 16, {13, 12}}, {23, 16, {23}},
      {32, 16, {32}},     {0, 16, {}},    {-1, 16, {}},       {99, 16, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(db.Chain(c.last, c.max), c.chain) << c.last << " max " << c.max;

  db.Visit(1, 3, "202601");
  db.Visit(2, 13, "202601");
  db.Visit(3, 23, "202601");
  db.DeleteVisitWithViews(1);
  db.DeleteVisitWithViews(2);
  db.DeleteViewChain(23);
  TestVisit v;
  EXPECT_NE(db.GetVisit(1, &v), 0);
  EXPECT_NE(db.GetVisit(2, &v), 0);
  EXPECT_EQ(db.GetVisit(3, &v), 0) << "deleting a chain leaves its visit";
  EXPECT_EQ(db.Views("Full", 0), (std::vector<long>{21, 31, 32})) << "the views before a gap stay";
}

// Eight visits over three months with their categories in the category
// file: 1, 6, 7, 8 in January; 2 from January to February; 3 from January
// to March; 4 in February; 5 in March.
void EightVisits(TestDB& db) {
  db.Visit(1, 0, "202601");
  db.Visit(2, 0, "202601", "202602");
  db.Visit(3, 0, "202601", "202603");
  db.Visit(4, 0, "202602");
  db.Visit(5, 0, "202603");
  for (long id : {6, 7, 8}) db.Visit(id, 0, "202601");
  for (const char* c : {"202601", "202602", "202603"}) db.SetCategory(c, 1);
}

TEST_F(TrafficDBTest, VisitWalksTakeTheVisitsThatBeginEndOrSpanTheCategory) {
  TestDB db(Dir(), 0, 0);
  EXPECT_EQ(db.Visits("Full", 0), (std::vector<long>{}));
  EXPECT_EQ(db.Visits("202601", 2), (std::vector<long>{}));
  EightVisits(db);
  const struct {
    const char* category;
    int pass;
    std::vector<long> ids;
  } cases[] = {
      {"Full", 0, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"Full", 2, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"202601", 0, {1, 2, 3, 6, 7, 8}},
      {"202601", 2, {1, 2, 3, 6, 7, 8}},
      {"202602", 0, {4}},
      // Then those that end in it, then those that span it.
      {"202602", 1, {4, 2}},
      {"202602", 2, {4, 2, 3}},
      {"202603", 2, {5, 3}},
      {"202604", 2, {}},
      // A category is a prefix of the stored ones: a visit can come twice.
      {"2026", 1, {1, 2, 3, 6, 7, 8, 4, 5, 2, 3}},
      // Longer than any stored category.
      {"20260100000", 2, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(db.Visits(c.category, c.pass), c.ids) << c.category << " pass " << c.pass;
}

// A refresh walks only the dirty visits when they are few: it must yield
// each as often as the walk of the category yields it, and no other.
TEST_F(TrafficDBTest, AWalkOfTheDirtySetYieldsTheDirtyVisitsAsTheCategoryWalkWould) {
  TestDB db(Dir(), 0, 0);
  EightVisits(db);
  EXPECT_EQ(db.AddDirty(0, 3, 0, 0), 0);
  EXPECT_EQ(db.AddDirty(0, 4, 0, 0), 0);
  ASSERT_TRUE(db.bWalksDirtySet()) << "two dirty of eight";
  const struct {
    const char* category;
    int pass;
    std::vector<long> ids;  // as the dirty set gives them
  } cases[] = {
      {"Full", 2, {3, 4}},   {"202601", 2, {3}}, {"202602", 0, {4}},    {"202602", 1, {4}},
      {"202602", 2, {3, 4}}, {"202603", 1, {3}}, {"202603", 2, {3}},    {"2026", 1, {3, 3, 4}},
      {"202604", 2, {}},
  };
  for (const auto& c : cases) {
    std::string what = std::string(c.category) + " pass " + std::to_string(c.pass);
    std::vector<long> dirty = db.Visits(c.category, VisitWalkPass(c.pass, true));
    EXPECT_EQ(dirty, c.ids) << what;
    // The same visits as the category walk keeps of the dirty set.
    std::vector<long> kept;
    for (long id : db.Visits(c.category, c.pass))
      if (id == 3 || id == 4) kept.push_back(id);
    std::sort(dirty.begin(), dirty.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(dirty, kept) << what;
  }
  // A dirty visit deleted since is in no walk (a ninth visit keeps the
  // dirty set small enough to be walked).
  db.Visit(9, 0, "202601");
  db.DeleteVisitWithViews(4);
  ASSERT_TRUE(db.bWalksDirtySet());
  EXPECT_EQ(db.Visits("Full", VisitWalkPass(0, true)), (std::vector<long>{3}));
}

// The refresh walks the dirty set once per summary and period; the walks
// after the first may read what it kept, but never across a change: a
// visit rewritten, an entry added or a visit deleted between two walks
// shows in the next. During a walk each visit's own entry, and any other
// one asked for, give their adjustment and user.
TEST_F(TrafficDBTest, WalksOfTheDirtySetSeeWhatChangedBetweenThem) {
  TestDB db(Dir(), 0, 0);
  EightVisits(db);
  for (long id = 9; id <= 16; ++id) db.Visit(id, 0, "202605");
  ASSERT_EQ(db.AddDirty(0, 3, 2, 1), 0);
  ASSERT_EQ(db.AddDirty(0, 4, 5, 0), 0);
  const struct {
    const char* what;
    void (*change)(TestDB& db);
    std::vector<std::string> february;  // visit:adjustment:user, as the walk gives them
  } steps[] = {
      {"the first walk", [](TestDB&) {}, {"3:2:1", "4:5:0"}},
      {"the same again", [](TestDB&) {}, {"3:2:1", "4:5:0"}},
      {"visit 4 rewritten into March", [](TestDB& d) { d.Visit(4, 0, "202603"); }, {"3:2:1"}},
      {"visit 2 made dirty", [](TestDB& d) { EXPECT_EQ(d.AddDirty(0, 2, 1, 0), 0); }, {"3:2:1", "2:1:0"}},
      {"visit 3 deleted", [](TestDB& d) { d.DeleteVisitWithViews(3); }, {"2:1:0"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(db);
    ASSERT_TRUE(db.bWalksDirtySet());
    auto seen = db.VisitsWith("202602", VisitWalkPass(2, true), [&db](long id) {
      long adjustment = -1;
      int hasUser = -1;
      EXPECT_EQ(db.bIsDirty(0, id, adjustment, hasUser), 1);
      std::string entry = std::to_string(id) + ":" + std::to_string(adjustment) + ":" + std::to_string(hasUser);
      // Another visit's entry, asked in the middle of the walk.
      EXPECT_EQ(db.bIsDirty(0, 4, adjustment, hasUser), 1);
      EXPECT_EQ(adjustment, 5);
      EXPECT_EQ(db.bIsDirty(0, 7, adjustment, hasUser), 0);
      return entry;
    });
    EXPECT_EQ(seen, step.february);
  }
  db.DeleteDirty = 1;
}

TEST_F(TrafficDBTest, TheDirtySetIsWalkedOnlyByAWriterWhenItIsSmall) {
  {
    TestDB db(Dir(), 0, 0);
    EightVisits(db);
  }
  const struct {
    const char* what;
    int mode;
    int dirty;  // visits made dirty, from 1 up
    bool all;
    bool walks;
  } cases[] = {
      {"none dirty", 0, 0, false, true},   {"a quarter", 0, 2, false, true},
      {"over a quarter", 0, 3, false, false}, {"every visit counts as dirty", 0, 1, true, false},
      {"a reader", 1, 0, false, false},
  };
  for (const auto& c : cases) {
    TestDB db(Dir(), c.mode, 0);
    for (long id = 1; id <= c.dirty; ++id) db.AddDirty(0, id, 0, 0);
    db.AllDirty = c.all;
    EXPECT_EQ(db.bWalksDirtySet(), c.walks) << c.what;
    db.DeleteDirty = 1;
  }
}

TEST_F(TrafficDBTest, TheDirtySetKeepsTheFirstEntryOfAVisitWithItsAdjustmentAndUser) {
  {
    TestDB db(Dir(), 0, 0);
    EXPECT_EQ(db.AddDirty(0, 5, 2, 1), 0);
    EXPECT_EQ(db.AddDirty(0, 5, 7, 0), ISAM_DUPLICATE_KEY);
    EXPECT_EQ(db.AddDirty(1, 6, 0, 0), ISAM_NOT_OPEN) << "the kind has one set";
    long adjustment = -1;
    int hasUser = -1;
    EXPECT_EQ(db.bIsDirty(0, 5, adjustment, hasUser), 1);
    EXPECT_EQ(adjustment, 2);
    EXPECT_EQ(hasUser, 1);
    EXPECT_EQ(db.bIsDirty(0, 6, adjustment, hasUser), 0);
    EXPECT_EQ(adjustment + hasUser, 0);
  }
  TestDB reader(Dir(), 1, 0);
  long adjustment = -1;
  int hasUser = -1;
  EXPECT_EQ(reader.bIsDirty(0, 5, adjustment, hasUser), 0) << "a reader has no dirty set";
  EXPECT_EQ(adjustment + hasUser, 0);
  EXPECT_NE(reader.AddDirty(0, 8, 0, 0), 0);
  reader.AllDirty = 1;
  EXPECT_EQ(reader.bIsDirty(0, 12345, adjustment, hasUser), 1);
}

TEST_F(TrafficDBTest, ViewWalksTakeACategoryTheWholeFileOrOneVisit) {
  TestDB db(Dir(), 0, 0);
  db.View(1, 1, -1, "202601"), db.View(2, 1, 1, "202602"), db.View(3, 2, -1, "202602");
  const struct {
    const char* category;
    long visit;
    std::vector<long> ids;
  } cases[] = {
      {"Full", 0, {1, 2, 3}}, {"202602", 0, {2, 3}}, {"202603", 0, {}},
      // A visit's views whatever the category.
      {"199901", 1, {1, 2}},  {"Full", 2, {3}},      {"Full", 9, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(db.Views(c.category, c.visit), c.ids) << c.category << " " << c.visit;
}

// Open visits under a visitor key of two numbers; visits of the users a
// report leaves out go when their open entry goes.
class OpenVisits : public TrafficDBTest {
 protected:
  static constexpr long kDay = 2461042;
  void SetUp() override {
    db_ = std::make_unique<TestDB>(Dir(), 0, 0);
    robot_ = db_->User("robot-7");
    person_ = db_->User("ann");
    // Visit v: its one view is 100 + v.
    for (long v : {1, 2, 3, 4}) {
      db_->View(100 + v, v, -1);
      db_->Visit(v, 100 + v, "202601", "", v % 2 ? robot_ : person_);
    }
    std::strcpy(leftOut_[0].text, "robot");
    leftOut_[0].type = MatchModeStartsWith;
  }
  bool HasVisit(long id) {
    TestVisit v;
    return db_->GetVisit(id, &v) == 0 && db_->Views("Full", id) == std::vector<long>{100 + id};
  }
  std::unique_ptr<TestDB> db_;
  long robot_ = 0, person_ = 0;
  udtOptionPair leftOut_[1] = {};
};

TEST_F(OpenVisits, AreFoundByBothNumbersOfTheVisitorKey) {
  const long a[] = {7, 8}, b[] = {7, 9}, swapped[] = {8, 7}, moved[] = {5, 6};
  db_->SetOpen(a, 1, kDay, 100, 0, nullptr);
  EXPECT_EQ(db_->lGetOpen(a), 1);
  EXPECT_EQ(db_->lGetOpen(b), -1) << "the second number counts";
  EXPECT_EQ(db_->lGetOpen(swapped), -1);
  db_->SetOpen(b, 2, kDay, 200, 0, nullptr);
  EXPECT_EQ(db_->lOpenCount(), 2);
  db_->SwitchOpen(a, moved);
  EXPECT_EQ(db_->lGetOpen(a), -1);
  EXPECT_EQ(db_->lGetOpen(moved), 1);
  EXPECT_EQ(db_->lOpenCount(), 2);
  unsigned char raw[24];
  ASSERT_EQ(FRSREC(kOpenFile, raw), 0);
  EXPECT_EQ(leGet32(raw + 4), 1);
  EXPECT_EQ(leGet32(raw + 8), kDay);
  EXPECT_EQ(leGet32(raw + 12), 100);
  EXPECT_EQ(leGet32(raw + 16), 5);
  EXPECT_EQ(leGet32(raw + 20), 6);
}

TEST_F(OpenVisits, ANewVisitUnderAKeyDropsTheOldOneOnlyWhenItsUserIsLeftOut) {
  const long robotKey[] = {1, 1}, personKey[] = {2, 2};
  db_->SetOpen(robotKey, 1, kDay, 100, 1, leftOut_);
  db_->SetOpen(personKey, 2, kDay, 100, 1, leftOut_);
  db_->SetOpen(robotKey, 3, kDay, 200, 1, leftOut_);
  db_->SetOpen(personKey, 4, kDay, 200, 1, leftOut_);
  EXPECT_EQ(db_->lGetOpen(robotKey), 3);
  EXPECT_EQ(db_->lGetOpen(personKey), 4);
  EXPECT_EQ(db_->lOpenCount(), 2);
  EXPECT_FALSE(HasVisit(1)) << "a left-out user's visit goes with its views";
  EXPECT_TRUE(HasVisit(2));
  // The same visit set again is not dropped, whoever its user.
  db_->SetOpen(robotKey, 3, kDay, 300, 1, leftOut_);
  EXPECT_TRUE(HasVisit(3));
}

TEST_F(OpenVisits, CloseWhenIdleLongerThanTheThreshold) {
  const long k1[] = {1, 0}, k2[] = {2, 0}, k3[] = {3, 0}, k4[] = {4, 0};
  // Idle at kDay 00:10: visits 1 and 2 for 40 minutes, 3 for exactly 30, 4
  // for 5.
  db_->SetOpen(k1, 1, kDay - 1, 23 * 3600 + 30 * 60, 0, nullptr);
  db_->SetOpen(k2, 2, kDay - 1, 23 * 3600 + 30 * 60, 0, nullptr);
  db_->SetOpen(k3, 3, kDay - 1, 23 * 3600 + 40 * 60, 0, nullptr);
  db_->SetOpen(k4, 4, kDay, 5 * 60, 0, nullptr);
  EXPECT_EQ(db_->CloseOpen(kDay, 10 * 60, 1800, 1, leftOut_), 0) << "ends at a visit idle exactly as long";
  EXPECT_EQ(db_->lGetOpen(k1), -1);
  EXPECT_EQ(db_->lGetOpen(k2), -1);
  EXPECT_EQ(db_->lGetOpen(k3), 3);
  EXPECT_FALSE(HasVisit(1)) << "closed, and its user is left out";
  EXPECT_TRUE(HasVisit(2)) << "closed, but kept";
  EXPECT_EQ(db_->CloseOpen(kDay, 10 * 60 + 1, 1800, 0, nullptr), -1);
  EXPECT_EQ(db_->lGetOpen(k3), -1);
  EXPECT_TRUE(HasVisit(3)) << "no users left out: every visit stays";
  EXPECT_EQ(db_->CloseOpen(kDay + 1, 0, 1800, 0, nullptr), ISAM_NO_RECORD) << "all closed: the walk's end";
  EXPECT_EQ(db_->lOpenCount(), 0);
  EXPECT_EQ(db_->CloseOpen(kDay + 1, 0, 1800, 0, nullptr), ISAM_NO_RECORD) << "nothing open";
}

TEST_F(OpenVisits, AFilterDropsTheOpenVisitsOfLeftOutUsers) {
  const long keys[][2] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
  for (long v = 1; v <= 4; ++v) db_->SetOpen(keys[v - 1], v, kDay, v, 0, nullptr);
  db_->FilterOpen(0, leftOut_);
  EXPECT_EQ(db_->lOpenCount(), 4) << "no users left out";
  db_->FilterOpen(1, leftOut_);
  EXPECT_EQ(db_->lOpenCount(), 2);
  for (long v = 1; v <= 4; ++v) {
    EXPECT_EQ(db_->lGetOpen(keys[v - 1]), v % 2 ? -1 : v) << v;
    EXPECT_EQ(HasVisit(v), v % 2 == 0) << v;
  }
}

TEST_F(TrafficDBTest, TotalsAreKeyedByTheCategoryAtTheKindsOffset) {
  TestDB db(Dir(), 0, 0);
  EXPECT_EQ(db.TotalVisits("202601"), -1);
  db.Totals("202601", 3);
  db.Totals("202601", 4);
  db.Totals("Full", 9);
  EXPECT_EQ(DATENT(kTotalFile), 2);
  EXPECT_EQ(db.TotalVisits("202601"), 4);
  EXPECT_EQ(db.TotalVisits("Full"), 9);
  db.SetCategory("202601", 1);
  db.SetCategory("202602", 1);
  EXPECT_EQ(db.RemoveTotalsOf("202601"), 0);
  EXPECT_EQ(db.TotalVisits("202601"), -1);
  EXPECT_EQ(db.RemoveTotalsOf("202602"), 0) << "no totals, but its category goes";
  EXPECT_EQ(DATENT(kCategoryFile), 0);
  EXPECT_EQ(db.RemoveTotalsOf("202603"), ISAM_NO_RECORD);
  EXPECT_EQ(db.TotalVisits("Full"), 9);
}

TEST_F(TrafficDBTest, RemovingACategorysVisitsTakesThoseThatBeganOrEndedInIt) {
  TestDB db(Dir(), 0, 0);
  EightVisits(db);
  db.View(31, 3, -1, "202601"), db.View(32, 3, 31, "202603");
  db.Visit(3, 32, "202601", "202603");
  db.View(51, 5, -1, "202603");
  db.Visit(5, 51, "202603");
  EXPECT_EQ(db.RemoveVisitsOf("202603"), WalkResult::kEnd);
  EXPECT_EQ(db.Visits("Full", 0), (std::vector<long>{1, 2, 4, 6, 7, 8}));
  EXPECT_EQ(db.Views("Full", 0), (std::vector<long>{})) << "with the views of their chains";
}

// A read that fails partway through a walk ends it as a failure, never as
// its end: a removal that stopped there reports that it did not finish.
TEST_F(TrafficDBTest, AWalkWhoseReadFailsEndsAsAFailureNotAsItsEnd) {
  TestDB db(Dir(), 0, 0);
  EightVisits(db);
  unsigned char buf[64];
  ISAMFailNextWrite(ISAM_FAIL_NEXT_READ);
  EXPECT_EQ(db.iFirstVisitRaw(buf, "Full", 0), WalkResult::kRecord) << "the first step reads no further";
  EXPECT_EQ(db.iNextVisitRaw(buf), WalkResult::kFailed);
  ISAMFailNextWrite(ISAM_FAIL_NEXT_READ);
  EXPECT_EQ(db.RemoveVisitsOf("202601"), WalkResult::kFailed);
  ISAMFailNextWrite(0);
  EXPECT_EQ(db.Visits("202601", 0), (std::vector<long>{2, 3, 6, 7, 8})) << "the first visit went, the rest stay";
  EXPECT_EQ(db.RemoveVisitsOf("202601"), WalkResult::kEnd);
  EXPECT_EQ(db.Visits("202601", 0), (std::vector<long>{}));
}

TEST_F(TrafficDBTest, CategoryListsHoldTheWantedCategoriesThenFull) {
  TestDB db(Dir(), 0, 0);
  auto names = [](VSDBCategoryResult* list) {
    std::vector<std::string> out;
    char name[32];
    for (int st = list->bGetFirst(name); st == 0; st = list->bGetNext(name)) out.push_back(name);
    return out;
  };
  db.SetCategory("202602", 1);
  db.SetCategory("202601", 0);
  db.SetCategory("202603", 1);
  db.SetCategory("202601", 1);  // a second set changes the state
  db.SetCategory("202603", 0);
  std::unique_ptr<VSDBCategoryResult> wanted(db.pGetCategories(0, 3, 0));
  std::unique_ptr<VSDBCategoryResult> all(db.pGetCategories(1, 3, 0));
  EXPECT_EQ(names(wanted.get()), (std::vector<std::string>{"202601", "202602", "Full"}));
  EXPECT_EQ(names(all.get()), (std::vector<std::string>{"202601", "202602", "202603", "Full"}));
}

TEST_F(TrafficDBTest, LogPositionsAndHostNamesAreKeptByTheirText) {
  TestDB db(Dir(), 0, 0);
  int type = 42;
  long pos = 1, ref = 1, agent = 1;
  db.GetLog("access.log", type, pos, ref, agent);
  EXPECT_EQ(type, 42);
  EXPECT_EQ(pos + ref + agent, 0);
  db.SetLog("access.log", 3, 100, 200, 300);
  db.GetLog("access.log", type, pos, ref, agent);
  EXPECT_EQ((std::vector<long>{type, pos, ref, agent}), (std::vector<long>{3, 100, 200, 300}));
  // Positions of logs of any size, and none (-1); SetLog keeps the header
  // positions that SetLogPositions stored.
  for (long at : {0x7FFFFFFFL, 0x80000005L, 0x100000007L, (23L << 32) + 0xFFFFFFF0L, -1L}) {
    SCOPED_TRACE(at);
    TrafficDB::LogPositions p;
    p.position = at, p.referrer = -1, p.agent = at / 2, p.field = at, p.date = 7;
    db.SetLogPositions("big.log", 2, p);
    db.SetLog("big.log", 2, at, at, -1);
    TrafficDB::LogPositions got;
    ASSERT_EQ(db.iGetLogPositions("big.log", type, got), 0);
    EXPECT_TRUE(got.wide);
    EXPECT_EQ((std::vector<long>{got.position, got.referrer, got.agent, got.field, got.date}),
              (std::vector<long>{at, at, -1, at, 7}));
  }
  EXPECT_EQ(db.bDeleteLog("big.log"), 1);
  EXPECT_EQ(db.bDeleteLog("access.log"), 1);
  EXPECT_EQ(db.bDeleteLog("access.log"), 0);

  const std::string longAddress(150, '1');
  const struct {
    std::string ip;
    bool known;
    std::string name;
  } cases[] = {
      {"10.0.0.1", true, "a.example"},
      {"10.0.0.2", false, "10.0.0.2"},  // an unknown address stands for its name
      {longAddress.substr(0, 119) + "9", true, std::string(120, 'n')},  // the same first 119 characters
  };
  db.SetHostname("10.0.0.1", "old.example");
  db.SetHostname("10.0.0.1", "a.example");
  db.SetHostname(longAddress.c_str(), std::string(130, 'n').c_str());
  for (const auto& c : cases) {
    char name[200];
    EXPECT_EQ(db.bGetHostname(c.ip.c_str(), name), c.known ? 1 : 0) << c.ip;
    EXPECT_EQ(std::string(name), c.name) << c.ip;
  }
}

TEST_F(TrafficDBTest, ClearingDeletesTheDataAndTheSummariesNotKept) {
  TestDB db(Dir(), 0, 0);
  EightVisits(db);
  EXPECT_EQ(db.lNextCounter("LastVisitID"), 1);
  for (const char* f : {"pages.dat", "hours.dat", "custom.dat", "archive.dat", "regen.lck"})
    ASSERT_TRUE(dir_.write(f, "x")) << f;
  const TrafficSummary summaries[] = {{"pages", 1, 0}, {"hours", 1, 0}};
  const int keep[] = {1, 0};
  const char* const data[] = {"visit", "misc"};
  db.ClearFiles(1, data, 2, summaries, keep, 2, 0);
  EXPECT_TRUE(Has("pages.dat"));
  EXPECT_FALSE(Has("hours.dat"));
  EXPECT_TRUE(Has("regen.lck")) << "the data is kept";
  EXPECT_EQ(db.Visits("202602", 0), (std::vector<long>{4}));
  db.ClearFiles(0, data, 2, summaries, keep, 2, 1);
  EXPECT_FALSE(Has("regen.lck"));
  EXPECT_FALSE(Has("custom.dat"));
  EXPECT_FALSE(Has("archive.dat"));
  EXPECT_TRUE(Has("pages.dat"));
  EXPECT_EQ(db.Visits("Full", 0), (std::vector<long>{})) << "reopened on empty files";
  EXPECT_EQ(db.lNextCounter("LastVisitID"), 1) << "the counters start afresh";
  EXPECT_EQ(DATENT(kCategoryFile), 3) << "files not named stay";
}

TEST_F(TrafficDBTest, CompactingAndRebuildingKeepTheRecordsAndReopen) {
  TestDB db(Dir(), 0, 0);
  EightVisits(db);
  db.DeleteVisitWithViews(2);
  db.DeleteVisitWithViews(6);
  EXPECT_EQ(db.CompactFiles({"visit", "category"}), 0);
  EXPECT_EQ(db.Visits("Full", 0), (std::vector<long>{1, 3, 4, 5, 7, 8}));
  EXPECT_EQ(db.Visits("202602", 2), (std::vector<long>{4, 3}));
  EXPECT_EQ(db.RebuildAll(), 0);
  EXPECT_EQ(db.Visits("202601", 0), (std::vector<long>{1, 3, 7, 8}));
  db.Visit(9, 0, "202602");
  EXPECT_EQ(db.Visits("202602", 0), (std::vector<long>{4, 9})) << "open for writing again";
  EXPECT_EQ(db.CompactFiles({"visit", "nosuchfile"}), ISAM_FILE_NOT_FOUND);
  EXPECT_EQ(db.Initialize(), 0);
  EXPECT_EQ(db.Visits("202602", 0), (std::vector<long>{4, 9}));
}

}  // namespace
