// The kind-neutral core of the traffic databases (web, proxy and FTP). The
// three kinds share one design: per report a set of indexed files in the
// report's data directory, string-to-id tables with counters, a host-name
// cache, log positions, a category file, dirty sets, open visits keyed by a
// visitor key, visits (sessions) whose views (downloads) form a chain, and
// per-category record walks. A kind describes its files in a TrafficKind;
// its database class derives from TrafficDB and adds its typed records.
//
// Failure policy shared by all kinds: a missing record zeroes the caller's
// record and reports non-zero; writers of plain records do not report, but
// the first write of any kind that failed stays in WriteStatus, for the
// program that must not take a run with a lost write as done.
//
// Adding a kind: define its file tables (IFIL, IndexDef, KeySegment) and the
// record layouts of its files (store/recordcodec.h), list them in a
// TrafficKind with the numbers of the shared files, derive the kind's
// database class from TrafficDB and give it typed operations over the raw
// ones below (PutByID/GetByID with EncodeRecord/DecodeRecord, the walks,
// AddDirty/bIsDirty, SetOpen...). Its result files wrap TrafficResultCore
// (traffic/trafficresult.h) with a TrafficResultKind, its record lists
// TrafficRecordList. Its filter owns its elements through a FilterSet
// (traffic/filterset.h); its queries start from the frame of
// traffic/trafficquery.h (KindQuery over QueryScope, QueryRowCache and
// FilterUse, with MakeResultName, WalkViewChain and TakeBack) and
// walk a month with lastViewPass 2, which needs the two category offsets of
// the kind's visit records.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/isam.h"
#include "store/recordcodec.h"
#include "store/storestatus.h"
#include "traffic/textids.h"
#include "traffic/visitrecord.h"
#include "util/records.h"

class VSDBCategoryResult;

// One database file of a kind, described by its process-wide table.
struct TrafficFile {
  const char* baseName;
  IFIL* table;                // dat... of the file (shared by the process)
  const RecordLayout* layout; // the fixed part's fields (schema source)
  const DODA* varField;       // the NUL-ended text field of variable-length files, or null
};

// One string-to-id table: a variable-length file of (id, text) with a numeric
// id key and a blank-padded text key, and the counter that numbers it.
struct TrafficIdTable {
  int16_t fileNo;
  int16_t idKey;
  int16_t textKey;
  int16_t keyLength;       // texts are stored and compared up to this many characters
  const char* counterKey;  // name of the counter in the "misc" file
};

// One text of a record that an id of it names, as the kind describes its
// records: the switch of the kind's id mask that asks for the text, the
// table of the id, the id field and the text field (TextField<&R::Text>).
// The resolve operations and the filters' masks read these lists.
template <class Record, class Mask>
struct IdText {
  int Mask::*on;
  const TrafficIdTable* table;
  long Record::*id;
  char* (*text)(Record&);
};
template <auto Field>
char* TextField(typename MemberOf<decltype(Field)>::Class& r) {
  return r.*Field;
}

struct TrafficKind {
  const TrafficFile* files;  // opened and closed in this order
  int fileCount;
  const TrafficFile* dirty;  // dirty-set files, on free numbers, writers only
  int dirtyCount;

  int16_t miscFile, miscKey;
  int16_t logFile, logKey;
  int16_t hostnameFile, hostnameKey;
  int16_t categoryFile, categoryKey;
  int16_t totalFile, totalKey;
  uint16_t totalLength, totalCategoryOffset;

  // Open visits: record length and the visitor key (1 to 3 integers at 16).
  int16_t openFile, openTimeKey, openVisitorKey;
  uint16_t openLength;
  int openKeyCount;

  // Visits and their views: file and key numbers, and where the chain lives.
  int16_t visitFile, visitKey, visitFirstCategoryKey, visitLastCategoryKey;
  int16_t viewFile, viewKey, viewParentKey, viewCategoryKey;
  uint16_t visitLength, viewLength;
  uint16_t visitLastViewOffset;  // newest view id in a visit record
  uint16_t viewPrevOffset;       // previous view id in a view record
  uint16_t visitUserOffset;      // user id in a visit record
  const TrafficIdTable* userTable;
  // Where a visit record keeps its first- and last-view categories (the
  // walk of visits that span a category reads them).
  uint16_t visitFirstCategoryOffset, visitLastCategoryOffset;
};

// What one step of a database walk gives: a record (read into the
// caller's), the end of the walk, or a failure of the store, after which
// the walk is over too. The numbers are those the walks have always
// answered with.
enum class WalkResult : int { kRecord = 0, kEnd = 1, kFailed = -1 };
// A store status as a walk step: a record, the end (no record), or a failure.
inline WalkResult WalkStatus(int st) {
  return st == 0 ? WalkResult::kRecord : (st == ISAM_NO_RECORD ? WalkResult::kEnd : WalkResult::kFailed);
}
// Whether every one of the walks went to its end (none failed partway).
inline bool AllWalksEnded(std::initializer_list<WalkResult> walks) {
  for (WalkResult w : walks)
    if (w != WalkResult::kEnd) return false;
  return true;
}

// A stored summary of a kind: its base name, key count and sort mode.
struct TrafficSummary {
  const char* name;
  int keys;
  int sort;
};
struct TrafficResultKind;
// A kind's table of stored summaries: each with the switch of the kind's
// report mask that keeps it.
template <class Mask>
struct KindSummary {
  const char* name;
  int Mask::*keep;
  int keys;
  int sort;
};

// The switches of a kind's mask with those of the summaries that every
// report keeps and its analysis refreshes whatever the person switched off:
// the hours and the days of the week, which the site-wide reports of the
// three kinds read. A report whose hours were kept only when switched on
// would show a site-wide report no hour at all beside its days.
template <class Mask>
Mask WithSiteWideSummaries(Mask mask) {
  mask.DOW = 1;
  mask.Time = 1;
  return mask;
}

// Added to a visit walk's lastViewPass: the walk may yield only the visits
// of the dirty set (each as often as the walk of the category would), which
// a refresh of the stored summaries after a run reads instead of every
// visit of the periods it touched. Visits that are not dirty may still come
// (see bWalksDirtySet), so the caller still asks each whether it is dirty.
constexpr int kWalkDirtyOnly = 8;
inline int VisitWalkPass(int lastViewPass, bool dirtyOnly) {
  return dirtyOnly ? lastViewPass | kWalkDirtyOnly : lastViewPass;
}
// The kWalkDirtyOnly part of a walk's lastViewPass (0 when it has none).
inline int DirtyOnlyPart(int lastViewPass) { return lastViewPass > 0 ? lastViewPass & kWalkDirtyOnly : 0; }

// Up to this many views are followed in one visit's chain; a longer chain
// is damaged data.
constexpr int kMaxChain = 1 << 20;

class TrafficDB {
 public:
  static constexpr int kMaxFiles = 40;
  static constexpr int kMaxDirty = 4;
  static constexpr int kPathSize = 300;
  static constexpr int kMaxRecordBytes = 1024;  // longest fixed record of any traffic file

  char DataDir[1000];   // the report's data directory, ending in the separator
  int NoOpen;           // construction opens nothing, destruction closes nothing
  int VisitWalkMode;    // 0 whole file, 1 first-view category, 2 last-view category,
                        // 3 spanning it, 4 the dirty set
  int LastViewPass;
  int ViewWalkMode;     // 0 whole file, 1 category, 2 one visit's views
  int RecordWalkMode[4];// the kind's further category walks (errors, ads, links)
  int Mode;             // 0 read-write, 1 read-only (no dirty sets)
  int DirtyOpen;        // the writer's dirty sets are in use (see DirtyFileNo)
  int DeleteDirty;      // Cleanup deletes the dirty-set files (set by the user)
  int AllDirty;         // every visit and record counts as dirty (set by the user)
  StoreStatus WriteStatus;  // the store's status of the first write or deletion that failed; ok none
                            // (read-only: of a stored summary found damaged)
  // What the opening found: the store's status of the first file that did
  // not open (ok: none) and that file's base name; the files that are there.
  // A read-only open of a database that is there makes no missing file and
  // opens no damaged one (each is reported here, and the other files stay
  // open); where none is there yet (a report never analysed) it makes none
  // either: FilesFound is 0 and OpenStatus ISAM_FILE_NOT_FOUND.
  StoreStatus OpenStatus;
  const char* OpenFailure = nullptr;
  int FilesFound = 0;
  char WalkCategory[50];
  // The files of the dirty sets, -1 for a set that has none: a set's file
  // is made only when a mark is written to it, and an absent one reads as
  // an empty set, so that a run whose marks are never written (its sets
  // deleted at the end) makes and deletes no file.
  int16_t DirtyFileNo[kMaxDirty];

  TrafficDB(const TrafficKind* kind, const char* dir, int mode, int noOpen);
  ~TrafficDB();
  TrafficDB(const TrafficDB&) = delete;
  TrafficDB& operator=(const TrafficDB&) = delete;

  int Initialize();
  int Cleanup();

  // Counters of the "misc" file.
  long lGetReIndexCount();
  void SetReIndexCount(long n);
  // The next value of a named counter; 0 when it cannot be advanced safely
  // (a value is only handed out once it is stored).
  long lNextCounter(const char* name);

  // Log positions, of logs of any size. SetLog keeps the header lines'
  // positions a record holds; SetLogPositions stores them too.
  void SetLog(const char* identity, int type, long position, long referrerPosition, long agentPosition);
  void GetLog(const char* identity, int& type, long& position, long& referrerPosition, long& agentPosition);
  // Where a reader goes on in a log: its place, its companions' places (-1
  // none) and the places of its last field and date header lines (-1 none).
  // wide is false for a record written before positions took 64 bits: its
  // positions are their stored low 32 bits, read as unsigned (-1 as -1),
  // which a log past 4 GiB may have outgrown.
  struct LogPositions {
    long position = 0;
    long referrer = 0;
    long agent = 0;
    long field = -1;
    long date = -1;
    bool wide = true;
  };
  // 0 found by the exact identity, 1 by a shorter stored one, -1 not found
  // (the positions are then a new log's: 0, 0, 0, -1, -1).
  int iGetLogPositions(const char* identity, int& type, LogPositions& p);
  void SetLogPositions(const char* identity, int type, const LogPositions& p);
  int bDeleteLog(const char* identity);

  // Host-name cache.
  void SetHostname(const char* ip, const char* hostname);
  int bGetHostname(const char* ip, char* hostname);

  // Categories.
  void SetCategory(const char* category, int state);
  VSDBCategoryResult* pGetCategories(int all, int order, int slot);

  // The ids of a visit's views, newest first, following the chain from
  // lastViewID; stops at -1, 0, a missing view, a repeated id or max ids.
  // Returns the number of ids written.
  int iGetViewChain(long lastViewID, long* ids, int max);
  // Deletes a visit record and every view of its chain.
  void DeleteVisitWithViews(long visitID);
  // Deletes the views of a chain, newest first, until -1, 0 or a view that
  // is missing (a damaged chain that loops meets a deleted view and ends).
  void DeleteViewChain(long lastViewID);

  // The kind of this database.
  const TrafficKind* Kind() const { return kind_; }
  // The number of open visits stored (-1 when the file is not open).
  long lOpenCount() const;
  // A stored open visit: its visitor key as lGetOpen compares it (the
  // kind's openKeyCount numbers of 32 bits, the rest 0), its visit and the
  // moment of its last view.
  struct StoredOpen {
    std::array<uint32_t, 3> key;
    long visitID;
    long date = 0, time = 0;
  };
  // Every stored open visit, in one walk of the file: a run that would
  // look up each new visitor among them asks a table of its own instead.
  // 0, or the status of the walk that failed.
  int iReadOpen(std::vector<StoredOpen>& out);
  static std::array<uint32_t, 3> OpenKeyOf(int keyCount, const long* key);
  // Stores the open visit of a visitor (key as SetOpen's) that the store
  // holds none for, as known from such a walk, without looking for one
  // first; should it hold one after all, it is set as SetOpen sets it.
  void AddOpen(const long* key, long visitID, long date, long time);
  // Drops every stored open visit at once (their visits stay), for a run
  // that closes most of them and writes back the rest: deleting them one
  // by one changes both indexes of the file once for each. 0 or the
  // store's status.
  int iClearOpen();
  // Whether a stored open visit whose last view came at (d, t) has timed
  // out by (date, time), as CloseOpen closes them.
  static bool bOpenCloses(long date, long time, int threshold, long d, long t);
  // True when a walk asked for dirty visits only reads the dirty set: a
  // writer's dirty set is open, not every visit counts as dirty, and the
  // dirty visits are few beside all of them (a walk of the whole category
  // reads a run that touched most visits faster, in key order).
  bool bWalksDirtySet() const;
  // A writer's entries of the dirty sets that are empty now wait in memory
  // until a set is first read (asked of a visit or walked), or Cleanup
  // keeps the sets: a run that deletes its dirty sets at the end and
  // refreshes without them (its summaries tallied as its visits close)
  // writes none, where each entry had been an add to the store. Entries go
  // in in the order they came, the first of an id kept as the store keeps
  // it.
  void HoldDirtySets();
  // A file of the database (its base name, or the number of one of the
  // kind's files) that the writer will surely change, but only later: where
  // the run saves each file before its first change, its saving begins now,
  // beside the run (ISAMSaveAhead), instead of at that change.
  void SaveAhead(const char* baseName);
  void SaveAhead(int16_t fileNo);

 protected:
  // Keeps st, a code of the store's calls, as WriteStatus when it is the
  // first failure; returns it.
  int Noted(int st) {
    if (st != 0 && WriteStatus.ok()) WriteStatus = StoreStatus::FromCode(st);
    return st;
  }

  // Id tables.
  long lTextToID(const TrafficIdTable& t, const char* text);
  // The first look of a writer into an id table: marks the table whole in
  // the cache when it is empty, else partial; one of at most
  // kMaxWholeIdTable texts is to be read whole after some lookups.
  static constexpr long kMaxWholeIdTable = 1L << 20;
  void SeeIdTable(const TrafficIdTable& t);
  // Reads every text of an id table into the cache; true when it is whole
  // there (the bound of the cache may drop it).
  bool ReadWholeIdTable(const TrafficIdTable& t);
  // The id the store holds for text, or -1; a writer caches it by cacheKey.
  long lStoredTextID(const TrafficIdTable& t, const char* text, std::string_view cacheKey);
  void IDToText(const TrafficIdTable& t, char* out, long id);
  // The texts of a record that the mask asks for, from their ids.
  template <class Record, class Mask, size_t N>
  void ResolveTexts(const IdText<Record, Mask> (&texts)[N], Record* r, const Mask& m) {
    for (const auto& t : texts)
      if (m.*t.on) IDToText(*t.table, t.text(*r), r->*t.id);
  }

  // Upsert of a fixed-length record by its unique key (key in store form
  // before TFRMKEY; keyBuf must have room for the key).
  int PutRecord(int fileNo, int keyNo, unsigned char* key, const unsigned char* record, int length);
  // Exact read; 0 when found.
  int GetRecord(int keyNo, unsigned char* key, unsigned char* buffer);
  // Reads a fixed record by a 4-byte id (key of bytes or numeric).
  int GetByID(int keyNo, long id, unsigned char* buffer);
  int PutByID(int fileNo, int keyNo, long id, const unsigned char* record, int length);
  // A record whose id a counter has just handed out: added without first
  // looking for it, unless (a counter behind its file) the id is taken,
  // when it is rewritten as PutByID would.
  int AddByID(int fileNo, int keyNo, long id, const unsigned char* record, int length);

  // Dirty sets (index into the kind's dirty files).
  int AddDirty(int set, long id, long adjustment, int hasUser);
  int bIsDirty(int set, long id, long& adjustment, int& hasUser);

  // Open visits: key holds the kind's openKeyCount integers.
  void SetOpen(const long* key, long visitID, long date, long time, long count, udtOptionPair* users);
  int CloseOpen(long date, long time, int threshold, long count, udtOptionPair* users);
  void FilterOpen(long count, udtOptionPair* users);
  long lGetOpen(const long* key);
  void SwitchOpen(const long* key, const long* newKey);

  // Walks over the visits and views (raw records). lastViewPass 1 adds the
  // visits that end in the category after those that begin in it; 2 adds
  // further the visits that begin before it and end after it.
  WalkResult iFirstVisitRaw(unsigned char* buf, const char* category, int lastViewPass);
  WalkResult iNextVisitRaw(unsigned char* buf);
  WalkResult iFirstViewRaw(unsigned char* buf, const char* category, long visitID);
  WalkResult iNextViewRaw(unsigned char* buf);
  // Category walks of further record files (which: 0..3).
  WalkResult iFirstCategoryRaw(int which, int fileNo, int categoryKey, unsigned char* buf, const char* category);
  WalkResult iNextCategoryRaw(int which, int fileNo, int categoryKey, unsigned char* buf);

  // Totals (raw, kind's layout).
  void PutTotalsRaw(unsigned char* record);
  int GetTotalsRaw(const char* category, unsigned char* buffer);
  int DeleteTotalsRaw(const char* category);

  // Typed records: the kind's in-memory structure T (with a long
  // _DeleteFlag) stored through its layout under a 4-byte id key (fresh:
  // an id a counter has just handed out, see AddByID). A read that finds
  // nothing zero-fills the whole structure.
  template <class T>
  void PutTyped(int fileNo, int keyNo, long id, const RecordLayout& layout, T* r, bool fresh = false) {
    r->_DeleteFlag = 0;
    unsigned char buf[kMaxRecordBytes];
    EncodeRecord(layout, r, buf);
    if (fresh)
      AddByID(fileNo, keyNo, id, buf, layout.length);
    else
      PutByID(fileNo, keyNo, id, buf, layout.length);
  }
  template <class T>
  int GetTyped(int keyNo, long id, const RecordLayout& layout, T* r) {
    unsigned char buf[kMaxRecordBytes];
    int st = GetByID(keyNo, id, buf);
    if (st == 0)
      DecodeRecord(layout, buf, r);
    else
      std::memset(static_cast<void*>(r), 0, sizeof *r);
    return st;
  }
  // A walk step: the status, and the record decoded when one was read.
  template <class T>
  static WalkResult Decoded(WalkResult st, const unsigned char* buf, const RecordLayout& layout, T* r) {
    if (st == WalkResult::kRecord) DecodeRecord(layout, buf, r);
    return st;
  }
  // Deletes the record of a 4-byte id key: DELREC's status, or the
  // lookup's when there is none.
  int DeleteByID(int fileNo, int keyNo, long id);
  // Totals through the kind's layout.
  template <class T>
  void PutTotalsTyped(const RecordLayout& layout, T* t) {
    t->_DeleteFlag = 0;
    unsigned char buf[kMaxRecordBytes];
    EncodeRecord(layout, t, buf);
    PutTotalsRaw(buf);
  }
  template <class T>
  int GetTotalsTyped(const char* category, const RecordLayout& layout, T* t) {
    unsigned char buf[kMaxRecordBytes];
    int st = GetTotalsRaw(category, buf);
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    if (st == 0) DecodeRecord(layout, buf, t);
    return st;
  }

  // Maintenance shared by the kinds.
  // Deletes the visits of a category (those that began in it, then those
  // that ended in it after beginning earlier) with the views of their
  // chains; kEnd when the walk ended normally, kFailed on a store error.
  WalkResult RemoveVisitsOf(const char* category);
  // Deletes a category's totals, then its entry in the category file:
  // DELREC's status, or the status that ended the search for the entry.
  int RemoveTotalsOf(const char* category);
  // Deletes the records of a further category walk (which: 0..3) of a
  // category; the walk's final result (kEnd, or kFailed on a store error).
  WalkResult RemoveRecordsOf(int which, int fileNo, int categoryKey, const char* category);
  // Closes the database, compacts the named files in order and reopens;
  // the first failure is returned and leaves the database closed.
  int CompactFiles(std::initializer_list<const char*> baseNames);
  // Deletes files and reopens: with keepData 0 the given data files (the
  // counters start afresh) and "regen.lck"; then each summary whose keep
  // flag is 0; with alsoLists the custom-report and archive lists. An
  // object built with no-open deletes alike but closes and opens nothing.
  void ClearFiles(int keepData, const char* const* dataFiles, int dataCount,
                  const TrafficSummary* summaries, const int* keep, int summaryCount, int alsoLists);
  // Rebuilds the indexes of the stored summaries: "dow" always, then each
  // other whose keep flag is set; a summary with 0 keys takes pathKeys.
  // Missing summaries are created empty.
  void ReIndexSummaries(const TrafficResultKind& kind, const TrafficSummary* summaries, const int* keep,
                        int summaryCount, int pathKeys);

  // A kind's summary table as the core knows it, with the keep flags of a mask.
  template <class Mask, size_t N>
  static void SplitSummaries(const KindSummary<Mask> (&table)[N], const Mask& mask, TrafficSummary* list,
                             int* keep) {
    for (size_t i = 0; i < N; ++i) {
      list[i] = TrafficSummary{table[i].name, table[i].keys, table[i].sort};
      keep[i] = mask.*(table[i].keep);
    }
  }
  // The same over a kind's summary table and report mask.
  template <class Mask, size_t N>
  void ClearFiles(int keepData, const char* const* dataFiles, int dataCount,
                  const KindSummary<Mask> (&table)[N], const Mask& mask, int alsoLists) {
    TrafficSummary list[N];
    int keep[N];
    SplitSummaries(table, mask, list, keep);
    ClearFiles(keepData, dataFiles, dataCount, list, keep, static_cast<int>(N), alsoLists);
  }
  template <class Mask, size_t N>
  void ReIndexSummaries(const TrafficResultKind& kind, const KindSummary<Mask> (&table)[N], const Mask& mask,
                        int pathKeys) {
    TrafficSummary list[N];
    int keep[N];
    SplitSummaries(table, mask, list, keep);
    ReIndexSummaries(kind, list, keep, static_cast<int>(N), pathKeys);
  }

  // Maintenance helpers.
  void DeleteDataFile(const char* baseName);
  // Forgets the counter values handed out, once the counters' file is gone.
  void ForgetCounters();
  int RebuildAll();
  int CompactFile(const char* baseName);

 private:
  // Opens a file of the kind, making it when it is not there unless make
  // is false (ISAM_FILE_NOT_FOUND then).
  int OpenFile(IFIL* table, const TrafficFile& f, char* path, bool make = true);
  // Notes the kind's files that a run will make, all at once (ISAMNoteMaking).
  void NoteFilesToMake();
  // Opens a dirty set's file, made when make is set; DirtyFileNo says
  // which are open.
  int OpenDirtySet(int set, bool make);
  // A set's file, made now when the set had none; 0 or the store's status.
  int MakeDirtySet(int set);
  bool VisitUserMatches(long visitID, long count, udtOptionPair* users);
  int FindLog(const char* identity, unsigned char* rec);

  // The spanning pass of the visit walk: the categories after the walked
  // one, in order, and the one being walked.
  int FirstSpanning(unsigned char* buf);
  int NextSpanning(unsigned char* buf);
  int SpanningOf(unsigned char* buf, int st);
  // Gathers the categories after the walked one into spanCategories_.
  int CollectSpanCategories();
  // The walk of the dirty set, and how often the category walk would
  // yield the visit in buf.
  int FirstDirty(unsigned char* buf);
  int NextDirty(unsigned char* buf);
  int TimesWalked(const unsigned char* buf) const;
  static constexpr int kMaxSpanCategories = 400;
  char spanCategories_[kMaxSpanCategories][11];
  int spanCount_ = 0;
  int spanIndex_ = 0;
  long dirtyPosition_ = 0;  // the dirty walk's place in the dirty set
  int dirtyRepeats_ = 0;    // further yields of dirtyVisit_
  unsigned char dirtyVisit_[kMaxRecordBytes];
  // The refresh walks the dirty set once for every summary and period: a
  // walk that went through it whole keeps its entries with their visits
  // (up to kMaxDirtyKept bytes: some 220,000 web visits), and the next
  // walks read them from here while neither the dirty set nor the visits
  // changed. The entry of the visit the walk stands on answers bIsDirty
  // for it.
  static constexpr size_t kMaxDirtyKept = size_t(32) << 20;
  std::pair<uint64_t, uint64_t> DirtyWrites() const;
  void ForgetDirtyWalks();
  std::vector<unsigned char> dirtyKept_;  // dirty entry (16 bytes) and visit, one after another
  size_t dirtyKeptCount_ = 0;
  bool dirtyKeeping_ = false;  // the walk under way is keeping what it reads
  bool dirtyKeptWhole_ = false;
  std::pair<uint64_t, uint64_t> dirtyKeptWrites_;
  size_t dirtyReplay_ = 0;  // the next kept entry, while a walk reads them
  bool dirtyReplaying_ = false;
  // The entries a set holds back (HoldDirtySets), and their ids in a flat
  // table probed in place (the id as the store keys it, plus one; 0 empty):
  // a run with a new visitor on every line holds one entry per line.
  struct HeldDirty {
    bool on = false;
    std::vector<std::array<unsigned char, 16>> entries;
    std::vector<uint64_t> slots;
    // Enters the id of the entry about to be added; false when it is there.
    bool bEnter(uint32_t id);
  };
  HeldDirty heldDirty_[kMaxDirty];
  // Writes what set holds back into it, which then holds nothing back.
  void PutHeldDirty(int set);
  unsigned char dirtyEntry_[16] = {};  // the entry of the visit the walk stands on
  bool dirtyEntryValid_ = false;
  uint64_t dirtyEntryWrites_ = 0;

  const TrafficKind* kind_;
  IFIL dirtyTables_[kMaxDirty];
  char paths_[kMaxFiles][kPathSize];
  char dirtyPaths_[kMaxDirty][kPathSize];
  // Texts a writer has looked up or added, by table; emptied at Cleanup.
  TextIdTables idCache_;
  long counterHigh_[32];            // highest value handed out per counter name (by slot)
  char counterNames_[32][16];
  // In a bulk run a counter, once read and stored, is handed out from
  // counterHigh_ alone: its record is written back every kCounterBatch
  // values, before each commit of the "misc" file and before its close, so
  // that each commit holds every value handed out until then.
  static constexpr int kCounterBatch = 4096;
  bool counterHeld_[32];            // counterHigh_ is the value, the record may lag
  // The text a caller last named each held counter by: callers name a
  // counter by the same constant each time, so that the name is compared
  // once rather than with every name before it.
  const char* counterAsked_[32];
  long counterStored_[32];          // the value the record was last given
  int counterUnstored_ = 0;         // values handed out since the records were written
  bool makeOnOpen_ = false;         // a read-only clearing makes the files again, empty
  bool counterHook_ = false;        // the write-back runs before the misc file's commits
  void StoreCounters();
  static void StoreCountersBeforeCommit(void* self);
};

// A unique name for a temporary file in dir: stem, slot, time, process id
// and a process-wide counter, so that two temporary files made in the same
// second, in one process or two, never share a name.
void MakeTempPath(char* out, int size, const char* dir, const char* stem, int slot);

// Bounded copy of a text into a key of width bytes, padded with pad.
void PadKey(unsigned char* key, int width, const char* text, unsigned char pad);
