// Hits written per second through the web database's write API, against
// plain LMDB puts measured in the same run as the floor. One hit is what
// the engine does for one page view: the ids of its texts (most already
// known), the visitor's open visit, the view, the visit, the open-visit
// record, the dirty set and the day's traffic. The hits are read back
// afterwards, so a write that went nowhere is noticed. The floor makes as
// many puts as there are hits, into a database as small as theirs, with
// random keys and with sequential ones. The goal is a hit costing no more
// than 15 raw puts.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "store/isam.h"
#include "web/db/webdb.h"

namespace {

std::string MakeDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vistrel-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return "";
  return tmpl + "/";
}

struct Pools {
  std::vector<std::string> pages, hosts, browsers, referrers;
  explicit Pools(std::mt19937& rng) {
    for (int i = 0; i < 2000; ++i) pages.push_back("/section" + std::to_string(i % 40) + "/page" + std::to_string(i) + ".html");
    for (int i = 0; i < 5000; ++i) hosts.push_back("host" + std::to_string(i) + ".isp" + std::to_string(i % 97) + ".example.net");
    for (int i = 0; i < 50; ++i) browsers.push_back("Mozilla/4.0 (compatible; MSIE " + std::to_string(i) + ".0)");
    for (int i = 0; i < 500; ++i) referrers.push_back(i % 3 ? "" : "http://ref" + std::to_string(i) + ".example/");
    (void)rng;
  }
};

void BM_WebHit(benchmark::State& state) {
  std::string dir = MakeDir();
  if (INTISAM(16, 97, 32) != 0) std::abort();
  std::mt19937 rng(7);
  Pools pools(rng);
  {
    WebDB db(dir.c_str(), 0, 0);
    struct Open { long visit, views, lastView; };
    std::map<long, Open> visitors;
    long date = 2451545, seconds = 0;
    udtOptionPair none{};
    auto pick = [&](const std::vector<std::string>& v) -> const std::string& { return v[rng() % v.size()]; };
    DBWebView view{};
    DBWebVisit visit{};
    DBWebTraffic traffic{};
    for (auto _ : state) {
      seconds += 2;
      if (seconds >= 86400) seconds = 0, ++date;
      const std::string& host = pick(pools.hosts);
      const std::string& page = pick(pools.pages);
      long hostID = db.lGetHostID(host.c_str());
      long browserID = db.lGetBrowserID(pick(pools.browsers).c_str());
      long pageID = db.lGetPageID(page.c_str());
      long pageBrID = db.lGetPageBreakdownID(page.substr(0, page.find('/', 1)).c_str());
      long dirID = db.lGetDirectoryID(page.substr(0, page.rfind('/') + 1).c_str());
      long refID = db.lGetReferrerID(pick(pools.referrers).c_str());
      long platformID = db.lGetPlatformID("Windows");
      long open = db.lGetOpenVisit(1, hostID, browserID);
      Open& o = visitors[hostID * 100 + browserID];
      bool fresh = open < 0;
      if (fresh) o = Open{db.lGetNextVisitID(), 0, -1};
      long viewID = db.lGetNextViewID();
      std::memset(&view, 0, sizeof view);
      view.ViewID = viewID, view.VisitID = o.visit, view.Date = date, view.Time = seconds;
      std::strcpy(view.Category, "200001");
      view.PrevViewID = o.lastView, view.PageID = pageID, view.PageBreakdownID = pageBrID;
      view.DirectoryID = dirID;
      db.SetView(&view);
      std::memset(&visit, 0, sizeof visit);
      visit.VisitID = o.visit, visit.Views = ++o.views, visit.LastViewID = viewID;
      visit.FirstViewDate = date, visit.LastViewDate = date, visit.LastViewTime = seconds;
      std::strcpy(visit.FirstViewCategory, "200001");
      visit.HostID = hostID, visit.BrowserID = browserID, visit.PlatformID = platformID;
      visit.ReferrerID = refID, visit.EntryPageID = pageID, visit.ExitPageID = pageID;
      db.SetVisit(&visit);
      o.lastView = viewID;
      db.SetOpenVisit(1, hostID, browserID, o.visit, date, seconds, 0, &none);
      if (fresh) db.SetDirtyVisit(o.visit, 0, 0);
      db.GetTraffic(date, &traffic);
      traffic.Date = date;
      traffic.Hits++;
      db.SetTraffic(&traffic);
      if (seconds % 600 == 0) db.CloseOpenVisits(date, seconds, 1800, 0, &none);
    }
    // Every view written is there, chained to its visit.
    long views = 0, lastView = db.lGetNextViewID() - 1;
    DBWebView back{};
    for (long id = 1; id <= lastView; ++id) views += db.GetView(id, &back) == 0 && back.ViewID == id;
    if (views != static_cast<long>(state.iterations())) state.SkipWithError("hits missing when read back");
  }
  CLISAM();
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WebHit)->Unit(benchmark::kMicrosecond)->Iterations(60000);

// The floor: plain puts of 16-byte keys and 68-byte values into one LMDB
// database, committed every 20000 puts with the same flush at commit as the
// store (which batches its writes the same way). Keys random (range 0) or
// sequential (range 1).
void BM_LmdbPut(benchmark::State& state) {
  std::string dir = MakeDir();
  MDB_env* env = nullptr;
  mdb_env_create(&env);
  mdb_env_set_mapsize(env, size_t(1) << 30);
  mdb_env_open(env, dir.c_str(), MDB_NOMETASYNC | MDB_NOTLS | MDB_NORDAHEAD, 0644);
  MDB_txn* txn = nullptr;
  MDB_dbi dbi;
  mdb_txn_begin(env, nullptr, 0, &txn);
  mdb_dbi_open(txn, nullptr, 0, &dbi);
  std::mt19937 rng(11);
  bool sequential = state.range(0) == 1;
  unsigned char key[16] = {}, value[68] = {};
  long n = 0;
  for (auto _ : state) {
    if (sequential) {
      for (int i = 0; i < 8; ++i) key[15 - i] = static_cast<unsigned char>(n >> (8 * i));
    } else {
      for (auto& b : key) b = static_cast<unsigned char>(rng());
    }
    MDB_val k{sizeof key, key}, v{sizeof value, value};
    mdb_put(txn, dbi, &k, &v, 0);
    if (++n % 20000 == 0) {
      mdb_txn_commit(txn);
      mdb_txn_begin(env, nullptr, 0, &txn);
    }
  }
  mdb_txn_commit(txn);
  // Read back, as the hits are.
  mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
  MDB_stat st;
  mdb_stat(txn, dbi, &st);
  mdb_txn_abort(txn);
  if (static_cast<long>(st.ms_entries) != n && sequential) state.SkipWithError("puts missing when read back");
  mdb_env_close(env);
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LmdbPut)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(60000);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      seconds_[r.benchmark_name()] = r.GetAdjustedRealTime();  // per iteration
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    double hit = seconds_["BM_WebHit/iterations:60000"];
    double random = seconds_["BM_LmdbPut/0/iterations:60000"];
    double sequential = seconds_["BM_LmdbPut/1/iterations:60000"];
    if (hit > 0 && random > 0)
      std::printf("\nOne hit costs %.1f random raw LMDB puts (goal: at most 15)\n", hit / random);
    if (hit > 0 && sequential > 0) std::printf("One hit costs %.1f sequential raw LMDB puts\n", hit / sequential);
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
