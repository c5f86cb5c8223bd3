// Filtered queries of the web database against the same GROUP BY in SQLite
// over the same rows, in the same run: the hosts query over the visits and
// the pages query over the views, with and without a page filter. SQLite
// gets its best form: covering indexes on the columns each query groups
// by, the page filter as a subquery of page ids, and the file mapped into
// memory as the store's files are. Each query runs five
// times and the median counts. Goal: no slower than SQLite.
//
// Size: VISTREL_BENCH_VISITS visits (default 10^6) of five views each.
// VISTREL_BENCH_KEEP=DIR writes both databases into DIR and keeps them, or
// reads them from there when an earlier run wrote them, so that a query can
// be profiled or compared again without writing five million views anew.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cgi/cgi.h"
#include "store/isam.h"
#include "web/db/webdb.h"
#include "web/db/webfilter.h"
#include "web/db/webresult.h"

namespace {

constexpr int kViewsPerVisit = 5;
constexpr int kPages = 2000;
constexpr int kHosts = 5000;

long Visits() {
  const char* e = std::getenv("VISTREL_BENCH_VISITS");
  long n = e ? std::atol(e) : 0;
  return n > 0 ? n : 1000000;
}

std::string PageText(long id) { return "/section" + std::to_string(id % 40) + "/page" + std::to_string(id) + ".html"; }

struct Data {
  std::string dir;
  bool kept = false;  // the directory outlives the run
  sqlite3* sql = nullptr;
  WebDB* db = nullptr;  // opened read-only once, as SQLite's connection is
};

void Open(Data& data);
void Write(Data& data);

Data& Build() {
  static Data data;
  if (!data.dir.empty()) return data;
  if (INTISAM(16, 97, 32) != 0) std::abort();
  if (const char* keep = std::getenv("VISTREL_BENCH_KEEP"); keep && *keep) {
    data.kept = true;
    data.dir = std::string(keep) + "/";
    std::filesystem::create_directories(data.dir);
    // The mark says how many visits the kept databases hold; it is written
    // once both are complete.
    std::string done = data.dir + "written";
    if (std::FILE* f = std::fopen(done.c_str(), "r")) {
      long written = 0;
      bool read = std::fscanf(f, "%ld", &written) == 1;
      std::fclose(f);
      if (!read || written != Visits()) {
        std::fprintf(stderr, "%s holds %ld visits, not %ld\n", data.dir.c_str(), written, Visits());
        std::exit(2);
      }
      sqlite3_open((data.dir + "oracle.sqlite").c_str(), &data.sql);
      Open(data);
      return data;
    }
    std::filesystem::remove(data.dir + "oracle.sqlite");
    Write(data);
    if (std::FILE* f = std::fopen(done.c_str(), "w")) {
      std::fprintf(f, "%ld\n", Visits());
      std::fclose(f);
    }
    return data;
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "vistrel-query-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  data.dir = tmpl + "/";
  Write(data);
  return data;
}

// Writes the same visits and views into a web database and into SQLite.
void Write(Data& data) {
  long visits = Visits();
  std::mt19937 rng(11);

  sqlite3_open((data.dir + "oracle.sqlite").c_str(), &data.sql);
  sqlite3_exec(data.sql,
               "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
               "CREATE TABLE visit(id INTEGER PRIMARY KEY, host INTEGER, views INTEGER, spider INTEGER,"
               " first INTEGER, last INTEGER);"
               "CREATE TABLE view(id INTEGER PRIMARY KEY, visit INTEGER, page INTEGER, moment INTEGER);"
               "CREATE TABLE page(id INTEGER PRIMARY KEY, text TEXT);"
               "BEGIN;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt *insVisit, *insView, *insPage;
  sqlite3_prepare_v2(data.sql, "INSERT INTO visit VALUES(?,?,?,?,?,?)", -1, &insVisit, nullptr);
  sqlite3_prepare_v2(data.sql, "INSERT INTO view VALUES(?,?,?,?)", -1, &insView, nullptr);
  sqlite3_prepare_v2(data.sql, "INSERT INTO page VALUES(?,?)", -1, &insPage, nullptr);
  {
    WebDB db(data.dir.c_str(), 0, 0);
    for (long p = 1; p <= kPages; ++p) {
      std::string text = PageText(p);
      db.lGetPageID(text.c_str());
      sqlite3_bind_int64(insPage, 1, p);
      sqlite3_bind_text(insPage, 2, text.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insPage);
      sqlite3_reset(insPage);
    }
    long viewID = 0;
    long date = 2451545, seconds = 0;
    DBWebVisit v{};
    DBWebView w{};
    for (long id = 1; id <= visits; ++id) {
      seconds += 7;
      if (seconds > 80000) seconds = 0, ++date;
      char category[16];
      std::snprintf(category, sizeof category, "2000%02ld", 1 + (date - 2451545) / 31 % 12);
      std::memset(static_cast<void*>(&v), 0, sizeof v);
      v.VisitID = id;
      v.Views = kViewsPerVisit;
      v.FirstViewDate = v.LastViewDate = date;
      v.FirstViewTime = seconds;
      v.LastViewTime = seconds + 60 * (kViewsPerVisit - 1);
      v.FirstViewDOW = v.LastViewDOW = 1;
      std::strcpy(v.FirstViewCategory, category);
      v.Spider = rng() % 20 == 0 ? 1 : 0;
      v.HostID = 1 + static_cast<long>(rng() % kHosts);
      long prev = -1;
      for (int k = 0; k < kViewsPerVisit; ++k) {
        std::memset(static_cast<void*>(&w), 0, sizeof w);
        w.ViewID = ++viewID;
        w.VisitID = id;
        w.Date = date;
        w.Time = seconds + 60 * k;
        w.DayOfWeek = 1;
        std::strcpy(w.Category, category);
        w.PrevViewID = prev;
        w.PageID = 1 + static_cast<long>(rng() % kPages);
        prev = w.ViewID;
        db.SetView(&w);
        sqlite3_bind_int64(insView, 1, w.ViewID);
        sqlite3_bind_int64(insView, 2, id);
        sqlite3_bind_int64(insView, 3, w.PageID);
        sqlite3_bind_int64(insView, 4, w.Date * 86400 + w.Time);
        sqlite3_step(insView);
        sqlite3_reset(insView);
      }
      v.LastViewID = prev;
      db.SetVisit(&v);
      sqlite3_bind_int64(insVisit, 1, id);
      sqlite3_bind_int64(insVisit, 2, v.HostID);
      sqlite3_bind_int64(insVisit, 3, v.Views);
      sqlite3_bind_int64(insVisit, 4, v.Spider);
      sqlite3_bind_int64(insVisit, 5, v.FirstViewDate * 86400 + v.FirstViewTime);
      sqlite3_bind_int64(insVisit, 6, v.LastViewDate * 86400 + v.LastViewTime);
      sqlite3_step(insVisit);
      sqlite3_reset(insVisit);
    }
  }
  sqlite3_finalize(insVisit);
  sqlite3_finalize(insView);
  sqlite3_finalize(insPage);
  // Covering indexes: the hosts query reads (spider, host, views, first,
  // last) alone, the pages queries (page, visit, moment) and the visits'
  // spider switch by id.
  sqlite3_exec(data.sql,
               "COMMIT; CREATE INDEX view_visit ON view(visit);"
               "CREATE INDEX visit_host ON visit(spider, host, views, first, last);"
               "CREATE INDEX view_page ON view(page, visit, moment);"
               "CREATE INDEX visit_spider ON visit(id, spider);"
               "ANALYZE;",
               nullptr, nullptr, nullptr);
  Open(data);
}

void Open(Data& data) {
  // The store reads its files through a memory map; SQLite gets the same,
  // and a page cache large enough to hold the file, instead of its default
  // of two megabytes, which at 10^6 visits sends every lookup of a join
  // through a read call.
  sqlite3_exec(data.sql, "PRAGMA mmap_size=8589934592; PRAGMA cache_size=-2097152;", nullptr, nullptr,
               nullptr);
  // Both sides stay open from one repetition to the next, so that each
  // reads through a map (and SQLite a page cache) that earlier runs warmed:
  // the first touch of each page of a new map costs a fault of its own,
  // which the median of five leaves out on both sides alike.
  data.db = new WebDB(data.dir.c_str(), 1, 0);
}

long SqliteRows(sqlite3* db, const char* query) {
  sqlite3_stmt* st;
  sqlite3_prepare_v2(db, query, -1, &st, nullptr);
  long rows = 0, sum = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++rows;
    sum += sqlite3_column_int64(st, 1);
  }
  sqlite3_finalize(st);
  benchmark::DoNotOptimize(sum);
  return rows;
}

// Reads every row of a result, as a report page does.
long ResultRows(DBWebResult* r) {
  long rows = 0, key;
  WebTally t;
  for (int st = r->bGetFirst("Full", key, &t); st == 0; st = r->bGetNext(key, &t)) ++rows;
  return rows;
}

const char* kPageFilter = "page_0=section1/&_page_0=0&_pagetype_0=3";

void BM_HostsQuery(benchmark::State& state) {
  Data& d = Build();
  WebFilter f;
  for (auto _ : state) {
    auto r = d.db->pGetFilteredHosts(0, "Full", &f, kSortByVisits, 0, 0);
    state.counters["rows"] = static_cast<double>(ResultRows(r.get()));
  }
}
BENCHMARK(BM_HostsQuery)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_HostsSQLite(benchmark::State& state) {
  Data& d = Build();
  for (auto _ : state)
    state.counters["rows"] = static_cast<double>(SqliteRows(
        d.sql,
        "SELECT host, COUNT(*) AS visits, SUM(views), MAX(first), MAX(last) FROM visit WHERE spider = 0 "
        "GROUP BY host ORDER BY visits DESC"));
}
BENCHMARK(BM_HostsSQLite)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void PagesQuery(benchmark::State& state, const char* request) {
  Data& d = Build();
  WebFilter f;
  CZarnCGI cgi(request);
  f.CGILoadFilters(cgi);
  for (auto _ : state) {
    auto r = d.db->pGetFilteredPages(0, "Full", &f, 0, 0);
    state.counters["rows"] = static_cast<double>(ResultRows(r.get()));
  }
}

void BM_PagesQuery(benchmark::State& state) { PagesQuery(state, ""); }
BENCHMARK(BM_PagesQuery)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_PagesSQLite(benchmark::State& state) {
  Data& d = Build();
  for (auto _ : state)
    state.counters["rows"] = static_cast<double>(SqliteRows(
        d.sql,
        "SELECT view.page, COUNT(*) AS views, MAX(view.moment) FROM view JOIN visit ON visit.id = view.visit "
        "WHERE visit.spider = 0 GROUP BY view.page ORDER BY views DESC"));
}
BENCHMARK(BM_PagesSQLite)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_PagesFilteredQuery(benchmark::State& state) { PagesQuery(state, kPageFilter); }
BENCHMARK(BM_PagesFilteredQuery)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_PagesFilteredSQLite(benchmark::State& state) {
  Data& d = Build();
  for (auto _ : state)
    state.counters["rows"] = static_cast<double>(SqliteRows(
        d.sql,
        "SELECT view.page, COUNT(*) AS views, MAX(view.moment) FROM view JOIN visit ON visit.id = view.visit "
        "WHERE visit.spider = 0 AND view.page IN (SELECT id FROM page WHERE instr(text, 'section1/') > 0) "
        "GROUP BY view.page ORDER BY views DESC"));
}
BENCHMARK(BM_PagesFilteredSQLite)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The median of the repetitions.
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
      std::string name = r.benchmark_name();
      seconds_[name.substr(0, name.find('/'))] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%ld visits, %ld views\n", Visits(), Visits() * kViewsPerVisit);
    for (const char* q : {"Hosts", "Pages", "PagesFiltered"}) {
      double ours = seconds_[std::string("BM_") + q + "Query"];
      double floor = seconds_[std::string("BM_") + q + "SQLite"];
      if (ours > 0 && floor > 0)
        std::printf("%-14s query / SQLite = %.2f, medians of 5 (goal: at most 1)\n", q, ours / floor);
    }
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
  Data& d = Build();
  sqlite3_close(d.sql);
  delete d.db;
  CLISAM();
  if (!d.kept) std::filesystem::remove_all(d.dir);
  return 0;
}
