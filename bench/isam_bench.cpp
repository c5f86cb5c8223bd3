// The indexed file store against LMDB used directly, on the same data and
// the same layout: a record sub-database keyed by position, a unique numeric
// index (id -> position) and a duplicates index (category -> positions).
// Each operation is measured both ways in one run; the ratios printed at the
// end are layer time / raw LMDB time per operation (goal: at most 1.5).
//
// VISTREL_BENCH_RECORDS sets the number of records (default 1000000).
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "store/isam.h"
#include "store/le.h"

namespace {

constexpr int kRecLen = 64;
// Record: 0 id (u32 LE), 4 category (10 bytes, "YYYYMM"), 14 counter (u32), rest filler.
uint32_t gRecords = 1000000;
std::string gDir;

KeySegment gIdSeg[] = {{0, 4, SEG_UNSIGNED}};
KeySegment gCatSeg[] = {{4, 10, SEG_BYTES}};
// The order of the two entries matters: the benchmarks reach the id index as data file number + 1
// and the category index as + 2. The second key is 14 bytes long although its segment covers only
// 10.
IndexDef gIdx[] = {{4, 0, 0, 0, 0, 1, gIdSeg}, {14, 0, 1, 0, 0, 1, gCatSeg}};
IFIL gFile{};
std::string gBase;

void makeRecord(uint32_t id, unsigned char* r) {
  memset(r, 0, kRecLen);
  lePut32(r, id);
  char cat[11];
  // Gives 120 different months, 200001 to 200912. For id 125, 125 % 120 = 5 and 5 / 12 = 0 give
  // the year 2000, and 125 % 12 + 1 gives month 6, so "200006". Bytes 6 to 9 of the field stay
  // zero.
  snprintf(cat, sizeof cat, "%04u%02u", 2000 + (id % 120) / 12, (id % 12) + 1);
  memcpy(r + 4, cat, 6);
  lePut32(r + 14, id);
  memset(r + 20, 'x', 40);
}

// LMDB compares ordinary keys byte by byte from the front, so big-endian form makes byte order
// equal numeric order: 255 (00 00 00 FF) sorts before 256 (00 00 01 00).
void be32(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// ------------------------------------------------------------ raw LMDB side

struct Raw {
  MDB_env* dat = nullptr;
  MDB_env* idx = nullptr;
  MDB_dbi rec = 0, freel = 0, byId = 0, byCat = 0;
  MDB_txn* dtx = nullptr;
  MDB_txn* itx = nullptr;
  unsigned ops = 0;
  bool write = false;

  static MDB_env* env(const std::string& path) {
    MDB_env* e;
    mdb_env_create(&e);
    // The database limit has to be set before the environment is opened. The map size is the
    // ceiling for the file's growth, here 4 GiB.
    mdb_env_set_maxdbs(e, 8);
    mdb_env_set_mapsize(e, size_t(4) << 30);
    // With MDB_NOSUBDIR the path names the data file itself, and LMDB puts its lock file beside it
    // with "-lock" appended; main removes both by those names.
    if (mdb_env_open(e, path.c_str(), MDB_NOSUBDIR | MDB_NOMETASYNC | MDB_NOTLS | MDB_NORDAHEAD, 0644)) abort();
    return e;
  }
  void open(const std::string& base) {
    dat = env(base + ".dat");
    idx = env(base + ".idx");
    // Creating named databases needs a write transaction, and the handles stay valid for later
    // transactions only once this one commits.
    begin(true);
    // Integer keys are compared in native byte order, so positions are passed here as a plain
    // uint32_t, unlike the big-endian ones stored in the indexes.
    mdb_dbi_open(dtx, "rec", MDB_CREATE | MDB_INTEGERKEY, &rec);
    mdb_dbi_open(dtx, "free", MDB_CREATE | MDB_INTEGERKEY, &freel);
    mdb_dbi_open(itx, "id", MDB_CREATE, &byId);
    // MDB_DUPFIXED requires all duplicates to have one size, here the 4-byte position; in
    // big-endian form they sort by position within a category.
    mdb_dbi_open(itx, "cat", MDB_CREATE | MDB_DUPSORT | MDB_DUPFIXED, &byCat);
    commit();
  }
  void begin(bool w) {
    write = w;
    mdb_txn_begin(dat, nullptr, w ? 0 : MDB_RDONLY, &dtx);
    mdb_txn_begin(idx, nullptr, w ? 0 : MDB_RDONLY, &itx);
    ops = 0;
  }
  void commit() {
    mdb_txn_commit(dtx);
    mdb_txn_commit(itx);
    // Null marks that no transaction is open, which close() relies on to decide whether to commit.
    dtx = itx = nullptr;
  }
  // Same commit policy as the layer's writers.
  void counted() {
    // The restart ends both transactions, so cursors and LMDB data pointers taken before this call
    // must not be used after it.
    if (++ops >= 20000) {
      commit();
      begin(true);
    }
  }
  void close() {
    if (dtx) commit();
    mdb_env_close(dat);
    mdb_env_close(idx);
  }
  // Two lookups: id to position in the index, then position to record. A failure in either returns
  // false and leaves posOut untouched.
  bool read(uint32_t id, unsigned char* out, uint32_t* posOut) {
    unsigned char key[4];
    be32(key, id);
    MDB_val k{4, key}, v;
    if (mdb_get(itx, byId, &k, &v)) return false;
    const unsigned char* p = static_cast<const unsigned char*>(v.mv_data);
    uint32_t pos = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    MDB_val rk{4, &pos}, rv;
    if (mdb_get(dtx, rec, &rk, &rv)) return false;
    // LMDB returns a pointer into its map, valid only until the next write or the end of the
    // transaction, so the record is copied out.
    memcpy(out, rv.mv_data, kRecLen);
    *posOut = pos;
    return true;
  }
  void add(const unsigned char* r) {
    // Position 1 is used when both the free list and the record database are empty. Otherwise the
    // lowest free position is taken and removed from the list, or failing that, the last position
    // plus one: after record 41 comes 42.
    uint32_t pos = 1;
    MDB_cursor* c;
    MDB_val k, v;
    mdb_cursor_open(dtx, freel, &c);
    if (mdb_cursor_get(c, &k, &v, MDB_FIRST) == 0) {
      memcpy(&pos, k.mv_data, 4);
      mdb_cursor_del(c, 0);
    } else {
      MDB_cursor* rc;
      mdb_cursor_open(dtx, rec, &rc);
      if (mdb_cursor_get(rc, &k, &v, MDB_LAST) == 0) {
        memcpy(&pos, k.mv_data, 4);
        ++pos;
      }
      mdb_cursor_close(rc);
    }
    mdb_cursor_close(c);
    MDB_val rk{4, &pos}, rv{kRecLen, const_cast<unsigned char*>(r)};
    mdb_put(dtx, rec, &rk, &rv, 0);
    unsigned char pk[4], idk[4];
    be32(pk, pos);
    be32(idk, leGetU32(r));
    MDB_val ik{4, idk}, iv{4, pk};
    // MDB_NOOVERWRITE keeps an existing id entry as it is, which makes this index unique;
    // MDB_NODUPDATA below allows many positions per category but no pair twice.
    mdb_put(itx, byId, &ik, &iv, MDB_NOOVERWRITE);
    MDB_val ck{10, const_cast<unsigned char*>(r + 4)}, cv{4, pk};
    mdb_put(itx, byCat, &ck, &cv, MDB_NODUPDATA);
  }
  void rewrite(uint32_t pos, const unsigned char* r) {
    // Keys unchanged: only the record is written.
    MDB_val rk{4, &pos}, rv{kRecLen, const_cast<unsigned char*>(r)};
    mdb_put(dtx, rec, &rk, &rv, 0);
  }
};

Raw gRaw;

// ------------------------------------------------------------ set-up

void buildFiles() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "isam_bench_XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the string's writable buffer.
  if (!mkdtemp(tmpl.data())) abort();
  gDir = tmpl;
  gBase = gDir + "/layer";
  if (INTISAM(10, 97, 4) != 0) abort();
  // gFile keeps a pointer into gBase, so gBase must not be changed or destroyed while gFile is in
  // use.
  gFile.path = gBase.c_str();
  gFile.dataFileNo = -1;
  gFile.recordLength = kRecLen;
  gFile.indexCount = 2;
  gFile.indexes = gIdx;
  if (CREIFIL(&gFile)) abort();
  unsigned char r[kRecLen];
  // Ids run from 1 without gaps, which is why the point reads can treat a miss as fatal.
  for (uint32_t id = 1; id <= gRecords; ++id) {
    makeRecord(id, r);
    if (ADDREC(gFile.dataFileNo, r)) abort();
  }
  if (CLIFIL(&gFile) != 0) abort();
  gRaw.open(gDir + "/raw");
  gRaw.begin(true);
  for (uint32_t id = 1; id <= gRecords; ++id) {
    makeRecord(id, r);
    gRaw.add(r);
    gRaw.counted();
  }
  // counted() always leaves a write transaction open, so this commit is valid even when the record
  // count is a multiple of 20000.
  gRaw.commit();
}

void openLayer(bool readOnly) {
  gFile.dataMode = gFile.indexMode = readOnly ? ISAM_READONLY : ISAM_EXCLUSIVE;
  if (OPNIFIL(&gFile)) abort();
}

void closeLayer() {
  if (CLIFIL(&gFile) != 0) abort();
}

// ------------------------------------------------------------ point reads

void BM_PointRead_Layer(benchmark::State& state) {
  openLayer(true);
  // The raw benchmark uses the same seed, so both sides look up the same sequence of ids.
  std::mt19937 rng(1);
  unsigned char key[4], r[kRecLen];
  int d = gFile.dataFileNo;
  for (auto _ : state) {
    lePut32(key, rng() % gRecords + 1);
    TFRMKEY(d + 1, key);
    if (EQLREC(d + 1, key, r)) abort();
    benchmark::DoNotOptimize(r);
  }
  closeLayer();
}

void BM_PointRead_Raw(benchmark::State& state) {
  gRaw.begin(false);
  std::mt19937 rng(1);
  unsigned char r[kRecLen];
  uint32_t pos;
  for (auto _ : state) {
    if (!gRaw.read(rng() % gRecords + 1, r, &pos)) abort();
    benchmark::DoNotOptimize(r);
  }
  gRaw.commit();
}

// ------------------------------------------------------------ upserts

// Look up an id; rewrite its counter when present, else add the record.
// About one in ten ids is new.
void BM_Upsert_Layer(benchmark::State& state) {
  openLayer(false);
  std::mt19937 rng(2);
  unsigned char key[4], r[kRecLen];
  int d = gFile.dataFileNo;
  // With 1000000 records the span is 1100000, so ids above 1000000 start out absent. Added records
  // stay in the store, and the fixed seed repeats the ids, so a later run of this function
  // rewrites those that an earlier one added.
  uint32_t span = gRecords + gRecords / 10;
  for (auto _ : state) {
    uint32_t id = rng() % span + 1;
    lePut32(key, id);
    TFRMKEY(d + 1, key);
    if (EQLREC(d + 1, key, r) == 0) {
      lePut32(r + 14, leGetU32(r + 14) + 1);
      // RWTREC gets no position, unlike the raw rewrite; it depends on the EQLREC just before it
      // having found the record.
      if (RWTREC(d, r)) abort();
    } else {
      makeRecord(id, r);
      if (ADDREC(d, r)) abort();
    }
  }
  closeLayer();
}

void BM_Upsert_Raw(benchmark::State& state) {
  gRaw.begin(true);
  std::mt19937 rng(2);
  unsigned char r[kRecLen];
  uint32_t span = gRecords + gRecords / 10, pos;
  for (auto _ : state) {
    uint32_t id = rng() % span + 1;
    if (gRaw.read(id, r, &pos)) {
      lePut32(r + 14, leGetU32(r + 14) + 1);
      gRaw.rewrite(pos, r);
    } else {
      makeRecord(id, r);
      gRaw.add(r);
    }
    // Counts rewrites as well as additions, and comes last because it may end the transaction that
    // the read and write above share.
    gRaw.counted();
  }
  gRaw.commit();
}

// ------------------------------------------------------------ prefix walks

// Every record of one month (about 1/120 of the file) in key order.
void BM_PrefixWalk_Layer(benchmark::State& state) {
  openLayer(true);
  unsigned char r[kRecLen];
  int d = gFile.dataFileNo;
  int month = 0;
  size_t items = 0;
  for (auto _ : state) {
    char prefix[11];
    snprintf(prefix, sizeof prefix, "%04d%02d", 2000 + month / 12, month % 12 + 1);
    // 7 and 120 have no common factor, so the walk visits all 120 months before repeating: 0, 7,
    // ... 119, then 6.
    month = (month + 7) % 120;
    for (int rc = FRSSET(d + 2, prefix, r, 6); rc == 0; rc = NXTSET(d + 2, r)) {
      benchmark::DoNotOptimize(r);
      ++items;
    }
  }
  // Months can differ in size, so the reporter compares time per item, which it derives from this
  // count.
  state.SetItemsProcessed(int64_t(items));
  closeLayer();
}

void BM_PrefixWalk_Raw(benchmark::State& state) {
  gRaw.begin(false);
  unsigned char r[kRecLen];
  int month = 0;
  size_t items = 0;
  MDB_cursor* c;
  mdb_cursor_open(gRaw.itx, gRaw.byCat, &c);
  for (auto _ : state) {
    // The search key is the full 10 bytes, so those after the month must be zero, as in the stored
    // keys; larger bytes would start the search past the month's records.
    char prefix[11] = {};
    snprintf(prefix, sizeof prefix, "%04d%02d", 2000 + month / 12, month % 12 + 1);
    month = (month + 7) % 120;
    MDB_val k{10, prefix}, v;
    // MDB_NEXT steps through a key's duplicates and then on to the next key, so the prefix
    // comparison is what ends the walk at the month's end.
    for (int rc = mdb_cursor_get(c, &k, &v, MDB_SET_RANGE); rc == 0 && memcmp(k.mv_data, prefix, 6) == 0;
         rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
      const unsigned char* p = static_cast<const unsigned char*>(v.mv_data);
      uint32_t pos = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
      MDB_val rk{4, &pos}, rv;
      if (mdb_get(gRaw.dtx, gRaw.rec, &rk, &rv)) abort();
      memcpy(r, rv.mv_data, kRecLen);
      benchmark::DoNotOptimize(r);
      ++items;
    }
  }
  state.SetItemsProcessed(int64_t(items));
  // A cursor of a read-only transaction is not freed by the commit and has to be closed
  // explicitly.
  mdb_cursor_close(c);
  gRaw.commit();
}

// Benchmarks run in the order registered: point reads see the files as built, the walks see them
// after the upserts have added records.
BENCHMARK(BM_PointRead_Layer);
BENCHMARK(BM_PointRead_Raw);
BENCHMARK(BM_Upsert_Layer);
BENCHMARK(BM_Upsert_Raw);
BENCHMARK(BM_PrefixWalk_Layer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrefixWalk_Raw)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per operation (per item for the walks) to print ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> perOp;
  std::set<std::string> medianSeen;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With --benchmark_repetitions the median is taken.
    for (const Run& r : runs) {
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (!median && (r.run_type != Run::RT_Iteration || r.iterations == 0)) continue;
      double t = r.GetAdjustedRealTime();
      auto it = r.counters.find("items_per_second");
      // For example, 2000000 items per second become 500 ns. This also removes the walks'
      // microsecond unit from the figure.
      if (it != r.counters.end() && it->second.value > 0) t = 1e9 / it->second.value;  // ns per item
      std::string name = r.run_name.function_name;
      // Once a median is stored, single runs of that benchmark no longer replace it.
      if (median || !medianSeen.count(name)) perOp[name] = t;
      if (median) medianSeen.insert(name);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (const char* n = getenv("VISTREL_BENCH_RECORDS")) gRecords = uint32_t(strtoul(n, nullptr, 10));
  // Text that is not a number parses as 0 and is raised here too. The minimum keeps the modulo by
  // gRecords valid and gives every one of the 120 months some records.
  if (gRecords < 1000) gRecords = 1000;
  benchmark::Initialize(&argc, argv);
  fprintf(stderr, "building %u records in both stores...\n", gRecords);
  buildFiles();
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printf("\nlayer / raw LMDB per operation (goal <= 1.5):\n");
  for (const char* op : {"PointRead", "Upsert", "PrefixWalk"}) {
    auto a = rep.perOp.find(std::string("BM_") + op + "_Layer");
    auto b = rep.perOp.find(std::string("BM_") + op + "_Raw");
    // An operation left out by a benchmark filter has no entry, so its ratio is skipped.
    if (a == rep.perOp.end() || b == rep.perOp.end() || b->second <= 0) continue;
    printf("  %-11s %.2f  (%.0f ns vs %.0f ns)\n", op, a->second / b->second, a->second, b->second);
  }
  // Both stores are closed before their files are deleted; rmdir then succeeds only if the
  // directory is empty.
  gRaw.close();
  CLISAM();
  (void)ISAMDeleteFile(gBase.c_str());  // a scratch directory: what stays is left with it
  for (const char* f : {"/raw.dat", "/raw.idx", "/raw.dat-lock", "/raw.idx-lock"}) unlink((gDir + f).c_str());
  rmdir(gDir.c_str());
  return 0;
}
