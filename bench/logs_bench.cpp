// Log reader speed on generated logs of a million lines each (NCSA
// combined, W3C extended, Squid, wu-ftpd), plain and gzip-compressed,
// against floors timed in the same run: `wc -l` on the plain file, and for
// the compressed one `zcat` to /dev/null and zlib's own gzread of the whole
// file into a buffer (GNU gzip inflates more slowly than zlib, so zcat
// alone would flatter the reader). Every figure is the median of repeated
// runs.
//
// Goals: a full parse of NCSA combined runs at no less than a quarter of
// wc -l's speed; reading the compressed file costs at most 1.3 times zcat.
//
//   build-bench/bench/logs_bench [--lines=N] [benchmark options]
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "logs/logfile.h"
#include "logs/logtypes.h"

namespace {

long gLines = 1000000;
int gRepetitions = 5;
std::string gDir;

struct Format {
  const char* name;
  int type;
  int mode;
};

const Format kFormats[] = {
    {"ncsa", LogTypeNCSA, 1},
    {"w3c", LogTypeW3CExtended, 1},
    {"squid", LogTypeSquid, 2},
    {"wuftpd", LogTypeWuftpd, 3},
};

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kPages[] = {"/index.html", "/products/widget-2000.html", "/images/logo.gif",
                              "/cgi-bin/search?q=log+analysis&page=2", "/about/team.html",
                              "/downloads/vistrel-3.1.tar.gz", "/news/2001/03/15/release.html"};
const char* const kAgents[] = {
    "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)",
    "Mozilla/5.0 (X11; U; Linux i686; en-US; rv:0.9.8) Gecko/20020204",
    "Mozilla/4.77 [en] (X11; U; SunOS 5.8 sun4u)",
    "Googlebot/2.1 (+http://www.googlebot.com/bot.html)"};
const char* const kReferrers[] = {"-", "http://www.example.com/", "http://search.example.org/find?q=widgets",
                                  "http://partner.example.net/links.html"};

std::string Path(const Format& f, bool gz) { return gDir + f.name + (gz ? ".log.gz" : ".log"); }

// One generated line of the format; n numbers the line.
int MakeLine(const Format& f, long n, std::mt19937& rng, char* out, size_t size) {
  long t = 978307200 + n * 3;  // from 1 January 2001, a line every 3 seconds
  long day = t / 86400, secs = t % 86400;
  // Civil date of the day number (days since 1970).
  long z = day + 719468, era = z / 146097, doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  int y = static_cast<int>(yoe + era * 400 + (m <= 2));
  int hh = static_cast<int>(secs / 3600), mm = static_cast<int>(secs / 60 % 60), ss = static_cast<int>(secs % 60);
  unsigned host = rng();
  const char* page = kPages[rng() % 7];
  const char* agent = kAgents[rng() % 4];
  const char* referrer = kReferrers[rng() % 4];
  long bytes = static_cast<long>(rng() % 100000);
  switch (f.type) {
    case LogTypeNCSA:
      return std::snprintf(out, size,
                           "10.%u.%u.%u - - [%02d/%s/%d:%02d:%02d:%02d -0500] \"GET %s HTTP/1.1\" 200 %ld "
                           "\"%s\" \"%s\"\n",
                           host >> 16 & 255, host >> 8 & 255, host & 255, d, kMonths[m - 1], y, hh, mm, ss, page,
                           bytes, referrer, agent);
    case LogTypeW3CExtended: {
      // User agents are logged with '+' for blanks.
      char a[200];
      std::snprintf(a, sizeof a, "%s", agent);
      for (char* p = a; *p; ++p) {
        if (*p == ' ') *p = '+';
      }
      return std::snprintf(out, size, "%d-%02d-%02d %02d:%02d:%02d 10.%u.%u.%u - GET %s - 200 %ld %ld %s %s\n", y, m,
                           d, hh, mm, ss, host >> 16 & 255, host >> 8 & 255, host & 255, page, bytes,
                           static_cast<long>(rng() % 5000), a, referrer);
    }
    case LogTypeSquid:
      return std::snprintf(out, size,
                           "%ld.%03u %6u 10.%u.%u.%u %s/200 %ld GET http://www.example.com%s - DIRECT/192.0.2.1 "
                           "text/html\n",
                           t, static_cast<unsigned>(rng() % 1000), static_cast<unsigned>(rng() % 5000),
                           host >> 16 & 255, host >> 8 & 255, host & 255, rng() % 3 ? "TCP_MISS" : "TCP_HIT",
                           bytes, page);
    default: {
      long wd = (day + 4) % 7;  // 1 January 1970 was a Thursday
      return std::snprintf(out, size,
                           "%s %s %2d %02d:%02d:%02d %d %u 10.%u.%u.%u %ld /pub%s b _ o a user%u ftp 0 * c\n",
                           kDays[wd], kMonths[m - 1], d, hh, mm, ss, y, static_cast<unsigned>(rng() % 60),
                           host >> 16 & 255, host >> 8 & 255, host & 255, bytes, page, host % 1000);
    }
  }
}

void Generate() {
  char line[2000];
  for (const Format& f : kFormats) {
    FILE* plain = std::fopen(Path(f, false).c_str(), "w");
    gzFile packed = gzopen(Path(f, true).c_str(), "wb6");
    if (!plain || !packed) {
      std::fprintf(stderr, "cannot write the test logs in %s\n", gDir.c_str());
      std::exit(1);
    }
    std::mt19937 rng(42);
    if (f.type == LogTypeW3CExtended) {
      const char* header =
          "#Version: 1.0\n#Date: 2001-01-01 00:00:00\n"
          "#Fields: date time c-ip cs-username cs-method cs-uri-stem cs-uri-query sc-status sc-bytes "
          "time-taken cs(User-Agent) cs(Referer)\n";
      std::fputs(header, plain);
      gzputs(packed, header);
    }
    for (long n = 0; n < gLines; ++n) {
      int len = MakeLine(f, n, rng, line, sizeof line);
      std::fwrite(line, 1, static_cast<size_t>(len), plain);
      gzwrite(packed, line, static_cast<unsigned>(len));
    }
    std::fclose(plain);
    gzclose(packed);
  }
}

// Processor time (user and system) of this process or of its finished
// children. On a machine shared with other work, wall times swing with the
// load; processor times much less, so both are reported.
double CpuSeconds(int who) {
  rusage u;
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counts the processor time of a benchmark's iterations (of the commands it
// starts, for the floors run as commands).
class CpuClock {
 public:
  CpuClock(benchmark::State& state, int who) : state_(state), who_(who), start_(CpuSeconds(who)) {}
  ~CpuClock() {
    state_.counters["cpu_ms"] =
        benchmark::Counter((CpuSeconds(who_) - start_) * 1e3, benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  int who_;
  double start_;
};

void Shell(benchmark::State& state, const std::string& command) {
  CpuClock clock(state, RUSAGE_CHILDREN);
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("command failed");
  }
}

void WcLines(benchmark::State& state, const Format* f) { Shell(state, "wc -l " + Path(*f, false) + " >/dev/null"); }

void Zcat(benchmark::State& state, const Format* f) { Shell(state, "zcat " + Path(*f, true) + " >/dev/null"); }

// The whole compressed file through gzread, in blocks of the reader's size.
void GzRead(benchmark::State& state, const Format* f) {
  std::vector<char> block(1 << 17);
  CpuClock clock(state, RUSAGE_SELF);
  for (auto _ : state) {
    gzFile in = gzopen(Path(*f, true).c_str(), "rb");
    if (!in) {
      state.SkipWithError("cannot open");
      return;
    }
    gzbuffer(in, 1 << 17);
    long total = 0;
    int n;
    while ((n = gzread(in, block.data(), static_cast<unsigned>(block.size()))) > 0) total += n;
    gzclose(in);
    benchmark::DoNotOptimize(total);
  }
}

void Parse(benchmark::State& state, const Format* f, bool gz) {
  long entries = 0;
  CpuClock clock(state, RUSAGE_SELF);
  for (auto _ : state) {
    char name[32];
    std::unique_ptr<LogFile> log(pGetNewLogPointer(name, f->type));
    log->SetMode(f->mode);
    if (!log->bOpen(Path(*f, gz).c_str(), '/', 0)) {
      state.SkipWithError("cannot open");
      return;
    }
    LogEntry entry;
    entries = 0;
    while (!log->bEOF()) entries += log->bParseLine(&entry);
  }
  if (entries != gLines) state.SkipWithError("not every line parsed");
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsIterationInvariantRate);
}

// Reading lines only, without parsing them.
void ReadLines(benchmark::State& state, const Format* f, bool gz) {
  CpuClock clock(state, RUSAGE_SELF);
  for (auto _ : state) {
    DummyLogFile log;
    if (!log.bOpen(Path(*f, gz).c_str(), '/', 1)) {
      state.SkipWithError("cannot open");
      return;
    }
    char line[kLogLineSize];
    long n = 0;
    while (log.bNextLine(line)) ++n;
    benchmark::DoNotOptimize(n);
  }
}

// Collects the median real and processor times of every benchmark for the
// ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds, cpuSeconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        seconds[r.run_name.function_name] = r.GetAdjustedRealTime() / 1e3;  // reported in ms
        auto cpu = r.counters.find("cpu_ms");
        if (cpu != r.counters.end()) cpuSeconds[r.run_name.function_name] = cpu->second.value / 1e3;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--lines=", 8) == 0) {
      gLines = std::atol(argv[i] + 8);
    } else if (std::strncmp(argv[i], "--repetitions=", 14) == 0) {
      gRepetitions = std::atoi(argv[i] + 14);
    } else {
      args.push_back(argv[i]);
    }
  }
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vistrel-bench-XXXXXX";
  if (!mkdtemp(tmpl.data())) return 1;
  gDir = tmpl + "/";
  std::fprintf(stderr, "generating %ld lines per format in %s\n", gLines, gDir.c_str());
  Generate();

  // Repeated, and the floors and the readers of a format one after the
  // other, so that a change in the machine's load touches both sides alike.
  for (const Format& f : kFormats) {
    std::string n = f.name;
    auto add = [&](benchmark::internal::Benchmark* b) {
      b->Unit(benchmark::kMillisecond)->Repetitions(gRepetitions)->ReportAggregatesOnly(true);
    };
    add(benchmark::RegisterBenchmark(("floor_wc_l/" + n).c_str(), WcLines, &f));
    add(benchmark::RegisterBenchmark(("parse_plain/" + n).c_str(), Parse, &f, false));
    add(benchmark::RegisterBenchmark(("floor_zcat/" + n).c_str(), Zcat, &f));
    add(benchmark::RegisterBenchmark(("floor_gzread/" + n).c_str(), GzRead, &f));
    add(benchmark::RegisterBenchmark(("parse_gzip/" + n).c_str(), Parse, &f, true));
    add(benchmark::RegisterBenchmark(("read_gzip/" + n).c_str(), ReadLines, &f, true));
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  for (bool cpu : {false, true}) {
    std::printf("\nRatios (from the median %s times of this run, %d repetitions):\n", cpu ? "processor" : "real",
                gRepetitions);
    auto time = [&](const std::string& name) {
      const auto& times = cpu ? reporter.cpuSeconds : reporter.seconds;
      auto it = times.find(name);
      return it == times.end() ? 0.0 : it->second;
    };
    for (const Format& f : kFormats) {
      std::string n = f.name;
      double wc = time("floor_wc_l/" + n), zcat = time("floor_zcat/" + n), gzread = time("floor_gzread/" + n);
      double plain = time("parse_plain/" + n), gz = time("parse_gzip/" + n), read = time("read_gzip/" + n);
      if (wc > 0 && plain > 0) {
        std::printf("%-7s parse speed / wc -l speed      = %.3f%s\n", f.name, wc / plain,
                    f.type == LogTypeNCSA ? "  (goal >= 0.25)" : "");
      }
      if (zcat > 0 && read > 0) {
        std::printf("%-7s gzip read time / zcat time     = %.3f  (goal <= 1.3)\n", f.name, read / zcat);
      }
      if (gzread > 0 && read > 0) std::printf("%-7s gzip read time / gzread time   = %.3f\n", f.name, read / gzread);
      if (zcat > 0 && gz > 0) std::printf("%-7s gzip parse time / zcat time    = %.3f\n", f.name, gz / zcat);
      if (gzread > 0 && gz > 0) std::printf("%-7s gzip parse time / gzread time  = %.3f\n", f.name, gz / gzread);
    }
  }
  for (const Format& f : kFormats) {
    unlink(Path(f, false).c_str());
    unlink(Path(f, true).c_str());
  }
  rmdir(gDir.c_str());
  return 0;
}
