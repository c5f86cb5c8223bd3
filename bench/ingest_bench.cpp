// The engine stand-in analysing a generated NCSA combined log into a web
// report's database (-clobber), against floors measured in the same run on
// the same file: `wc -l`, the log reader alone, and the free log analyzers
// Analog and Webalizer building their full reports (when installed; the
// script bench/ingest-peers.sh installs them from Debian). Then -update
// after the log grew by a tenth.
//
// Two logs: returning visitors (a visitor makes 5-20 requests in a visit,
// many visits at once, visitors coming back) and the worst case of a new
// visitor on every line.
//
//   build-bench/bench/ingest_bench [--lines=N] [--repeats=R] [--no-webalizer]
//
// The commands alternate round by round: each round runs every one of them
// once, in an order that turns from one round to the next, and a ratio is
// taken within each round, so that a swing of the machine's load touches
// both sides of it alike. Every figure is the median over R rounds
// (default 5); the load average is printed before and after. Goal:
// -clobber takes no longer than Analog's full report of the same file and
// its peak resident size is no larger than Analog's; -update over +10%
// costs at most a tenth of -clobber.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "logs/logfile.h"
#include "web/options/websettings.h"

namespace {

long gLines = 1000000;
int gRepeats = 5;
bool gWebalizer = true;  // --no-webalizer leaves it out (a minute a round for a new visitor every line)
std::string gDir;

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// ------------------------------------------------------------------ logs

struct Pools {
  std::vector<std::string> pages, agents, referrers;
  Pools() {
    for (int i = 0; i < 2000; ++i)
      pages.push_back("/section" + std::to_string(i % 40) + "/page" + std::to_string(i) + ".html");
    for (int i = 0; i < 600; ++i) pages.push_back("/images/pic" + std::to_string(i) + ".gif");
    for (int i = 0; i < 40; ++i)
      agents.push_back("Mozilla/4.0 (compatible; MSIE " + std::to_string(4 + i % 3) + "." + std::to_string(i) +
                       "; Windows NT 5.0)");
    for (int i = 0; i < 10; ++i)
      agents.push_back("Mozilla/5.0 (X11; U; Linux i686; en-US; rv:1." + std::to_string(i) + ") Gecko/20020204");
    referrers.push_back("-");
    for (int i = 0; i < 300; ++i) referrers.push_back("http://search" + std::to_string(i % 7) + ".example.org/find?q=w" +
                                                      std::to_string(i));
  }
};

// Writes one NCSA combined line at moment t (seconds from 1 March 2001)
// from the IPv4 address ip.
void WriteLine(FILE* f, uint32_t ip, long t, const std::string& page, long bytes, const std::string& referrer,
               const std::string& agent) {
  long day = t / 86400, s = t % 86400;
  int d = static_cast<int>(1 + day % 28), m = static_cast<int>(2 + day / 28 % 10);
  std::fprintf(f, "%u.%u.%u.%u - - [%02d/%s/2001:%02ld:%02ld:%02ld +0000] \"GET %s HTTP/1.1\" 200 %ld \"%s\" \"%s\"\n",
               ip >> 24, ip >> 16 & 255, ip >> 8 & 255, ip & 255, d, kMonths[m], s / 3600, s / 60 % 60, s % 60, page.c_str(),
               bytes, referrer.c_str(), agent.c_str());
}

// Returning visitors: 300 visits under way at once; a visit is 5-20
// requests of one of 60000 visitors, who come back in later visits.
void ReturningLog(const std::string& path, long from, long count, std::mt19937& rng, const Pools& p) {
  FILE* f = std::fopen(path.c_str(), from ? "a" : "w");
  struct Visit {
    unsigned ip;
    int agent, left, referrer;
  };
  std::vector<Visit> visits(300);
  auto fresh = [&](Visit& v) {
    v.ip = static_cast<unsigned>(rng() % 60000);
    v.agent = static_cast<int>(v.ip % p.agents.size());
    v.left = 5 + static_cast<int>(rng() % 16);
    v.referrer = static_cast<int>(rng() % p.referrers.size());
  };
  for (Visit& v : visits) fresh(v);
  for (long n = from; n < from + count; ++n) {
    Visit& v = visits[rng() % visits.size()];
    WriteLine(f, 10u << 24 | v.ip, n / 12, p.pages[rng() % p.pages.size()], static_cast<long>(rng() % 60000), p.referrers[v.referrer],
              p.agents[v.agent]);
    if (--v.left == 0) fresh(v);
  }
  std::fclose(f);
}

// A new visitor on every line, from addresses scattered over the whole
// range as the world's are (line n's address is n times an odd number,
// modulo 2^32: no two lines share one), so that the new hosts of an
// update land all over the hosts held before.
void NewVisitorLog(const std::string& path, long from, long count, std::mt19937& rng, const Pools& p) {
  FILE* f = std::fopen(path.c_str(), from ? "a" : "w");
  for (long n = from; n < from + count; ++n)
    WriteLine(f, static_cast<uint32_t>(n) * 2654435761u + 12345u, n / 12, p.pages[rng() % p.pages.size()], static_cast<long>(rng() % 60000),
              p.referrers[rng() % p.referrers.size()], p.agents[rng() % p.agents.size()]);
  std::fclose(f);
}

// ---------------------------------------------------------------- timing

double Seconds(const std::function<void()>& work) {
  auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs a program with its output sent to /dev/null (its errors to
// errors, a new file, when named); its exit status. Its peak resident
// size (kB) goes to *peak when asked for.
int Run(const std::vector<std::string>& args, long* peak = nullptr, const std::string& errors = std::string()) {
  pid_t pid = fork();
  if (pid == 0) {
    FILE* null = std::fopen("/dev/null", "w");
    dup2(fileno(null), 1);
    FILE* err = errors.empty() ? null : std::fopen(errors.c_str(), "w");
    dup2(fileno(err ? err : null), 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage use = {};
  wait4(pid, &status, 0, &use);
  if (peak) *peak = use.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Installed(const char* program) {
  return Run({"sh", "-c", std::string("command -v ") + program}) == 0;
}

long ReadAll(const std::string& path) {
  NCSALogFile log;
  log.SetMode(1);
  if (!log.bOpen(path.c_str(), '/', 0)) return 0;
  LogEntry e;
  long n = 0;
  while (!log.bEOF()) n += log.bParseLine(&e) == 1;
  return n;
}

// ------------------------------------------------------------ the install

void WriteConfig() {
  FILE* f = std::fopen((gDir + "Vistrel.cfg").c_str(), "w");
  std::fprintf(f, "bench\n0\nenglish\n2\n1\n1\n0\n10\n32\n0\n1\n%s\n%shtml/\nhttp://127.0.0.1/vistrel/\n%scgi-bin/\n"
               "http://127.0.0.1/cgi-bin/\n/\ncgi\n1\n", gDir.c_str(), gDir.c_str(), gDir.c_str());
  std::fclose(f);
  // The stand-in reads its texts from the install's language file.
  std::string lang = "'" VISTREL_BINARY_DIR "/mklang' '" + gDir + "data/' english '" VISTREL_SOURCE_DIR "'/data/lang/en/*.txt";
  if (Run({"sh", "-c", lang}) != 0) {
    std::fprintf(stderr, "the language file could not be built\n");
    std::exit(1);
  }
}

void MakeReport(const std::string& name, const std::string& log) {
  std::filesystem::create_directories(gDir + "data/" + name);
  std::filesystem::create_directories(gDir + "html/" + name + "/Full");
  WebReportOptions s;
  if (!s.LoadOptions(VISTREL_SOURCE_DIR "/data/templates/web.cfg", nullptr, nullptr)) std::exit(1);
  udtOptionPair* entry = AppendEntry(s.logs);
  entry->type = 2;
  std::snprintf(entry->text, sizeof entry->text, "%s", log.c_str());
  s.bSaveOptions((gDir + "data/" + name + "/" + name + ".cfg").c_str());
}

// The store's counts of the stand-in's runs (environments opened, commits,
// flushes to the disk), by command, which it prints when
// VISTREL_STORE_COUNTS is 1.
struct Counts {
  std::vector<long> environments, commits, syncs;
};
std::map<std::string, Counts> gCounts;

// A run of the stand-in; one that fails ends the benchmark, whose figures
// would otherwise time a run that did nothing.
void Engine(const std::string& report, const char* mode, long* peak = nullptr) {
  std::string counts = gDir + "store-counts";
  std::filesystem::remove(counts);
  setenv("VISTREL_STORE_COUNTS", "1", 1);
  int status = Run({VISTREL_BINARY_DIR "/vistrel_standin", report, mode, "-quiet", "-dir", gDir}, peak, counts);
  unsetenv("VISTREL_STORE_COUNTS");
  if (status != 0) {
    std::fprintf(stderr, "the stand-in's %s of %s failed (status %d)\n", mode, report.c_str(), status);
    std::exit(1);
  }
  long e = 0, c = 0, s = 0;
  if (FILE* f = std::fopen(counts.c_str(), "r")) {
    if (std::fscanf(f, "store: environments %ld commits %ld syncs %ld", &e, &c, &s) == 3) {
      Counts& k = gCounts[mode];
      k.environments.push_back(e);
      k.commits.push_back(c);
      k.syncs.push_back(s);
    }
    std::fclose(f);
  }
}

std::string Load() {
  double l[3] = {};
  if (getloadavg(l, 3) != 3) return "unknown";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f %.1f %.1f", l[0], l[1], l[2]);
  return buf;
}

bool gPrepareOnly = false;  // --prepare: write the install and the logs, measure nothing, keep them

// One command of a round: its seconds and peak resident sizes, round by round.
struct Command {
  std::string what;
  long lines;
  std::function<void(long*)> run;
  std::vector<double> seconds;
  std::vector<long> peaks;  // kB; empty for work done in this process
};

void Measure(const char* title, const std::string& name,
             void (*writeLog)(const std::string&, long, long, std::mt19937&, const Pools&), const Pools& pools) {
  std::string log = gDir + name + ".log", tail = gDir + name + "-tail.log";
  std::mt19937 rng(17);
  writeLog(log, 0, gLines, rng, pools);
  // The tenth the log grows by, kept apart and appended before each -update.
  writeLog(tail, gLines, gLines / 10, rng, pools);
  std::filesystem::copy_file(log, log + ".base", std::filesystem::copy_options::overwrite_existing);
  MakeReport(name, log);
  if (gPrepareOnly) return;
  gCounts.clear();

  bool hasWebalizer = gWebalizer && Installed("webalizer"), hasAnalog = Installed("analog");
  std::string out = gDir + name + "-peers/";
  std::filesystem::create_directories(out);
  {
    FILE* f = std::fopen((out + "webalizer.conf").c_str(), "w");
    std::fprintf(f, "LogFile %s\nLogType clf\nOutputDir %s\nIncremental no\nQuiet yes\nReallyQuiet yes\n", log.c_str(),
                 out.c_str());
    std::fclose(f);
    f = std::fopen((out + "analog.cfg").c_str(), "w");
    std::fprintf(f, "LOGFILE %s\nOUTFILE %sanalog.html\n", log.c_str(), out.c_str());
    std::fclose(f);
  }
  // The commands that read the log as it is; -update follows them once the
  // log has grown.
  std::vector<Command> cmds;
  cmds.push_back({"wc -l", gLines, [&](long* peak) { Run({"wc", "-l", log}, peak); }, {}, {}});
  cmds.push_back({"log reader alone", gLines, [&](long*) { ReadAll(log); }, {}, {}});
  cmds.push_back({"stand-in -clobber", gLines, [&](long* peak) { Engine(name, "-clobber", peak); }, {}, {}});
  const size_t kClobber = 2;
  size_t analog = 0, webalizer = 0;
  if (hasAnalog) {
    analog = cmds.size();
    cmds.push_back({"Analog, full report", gLines,
                    [&](long* peak) { Run({"analog", "-G", "+g" + out + "analog.cfg"}, peak); }, {}, {}});
  }
  if (hasWebalizer) {
    webalizer = cmds.size();
    cmds.push_back({"Webalizer, full report", gLines,
                    [&](long* peak) { Run({"webalizer", "-c", out + "webalizer.conf"}, peak); }, {}, {}});
  }
  Command update{"stand-in -update (+10%)", gLines / 10, [&](long* peak) { Engine(name, "-update", peak); }, {}, {}};
  std::vector<double> toAnalog, toWebalizer, updateShare;
  std::vector<long> peakToAnalog;
  std::printf("\n%s (%ld lines), load average before: %s\n", title, gLines, Load().c_str());
  for (int r = 0; r < gRepeats; ++r) {
    std::filesystem::copy_file(log + ".base", log, std::filesystem::copy_options::overwrite_existing);
    // Round r starts at command r (modulo their number) and takes them in turn.
    for (size_t i = 0; i < cmds.size(); ++i) {
      Command& c = cmds[(i + static_cast<size_t>(r)) % cmds.size()];
      long peak = 0;
      c.seconds.push_back(Seconds([&] { c.run(&peak); }));
      c.peaks.push_back(peak);
    }
    // The log grows by a tenth; only that is read, into the database the
    // round's -clobber left.
    Run({"sh", "-c", "cat '" + tail + "' >> '" + log + "'"});
    long peak = 0;
    update.seconds.push_back(Seconds([&] { update.run(&peak); }));
    update.peaks.push_back(peak);
    double c = cmds[kClobber].seconds.back();
    updateShare.push_back(update.seconds.back() / c);
    if (hasAnalog) {
      toAnalog.push_back(c / cmds[analog].seconds.back());
      peakToAnalog.push_back(cmds[kClobber].peaks.back() * 100 / std::max(1L, cmds[analog].peaks.back()));
    }
    if (hasWebalizer) toWebalizer.push_back(c / cmds[webalizer].seconds.back());
  }
  cmds.push_back(std::move(update));
  double c = Median(cmds[kClobber].seconds);
  std::printf("  %-28s %10s %12s %16s %12s\n", "", "seconds", "lines/s", "stand-in/this", "peak MB");
  for (const Command& x : cmds) {
    double t = Median(x.seconds);
    std::vector<double> peaks(x.peaks.begin(), x.peaks.end());
    double mb = Median(peaks) / 1024;
    char peak[32] = "-";
    if (mb > 0.1) std::snprintf(peak, sizeof peak, "%.0f", mb);
    std::printf("  %-28s %10.3f %12.0f %16.2f %12s\n", x.what.c_str(), t, x.lines / t, c / t, peak);
  }
  std::printf("  load average after: %s\n", Load().c_str());
  std::printf("  Ratios taken within each round, their medians:\n");
  if (hasAnalog) {
    std::printf("  -clobber takes %.2f times Analog's full report (goal: at most 1)\n", Median(toAnalog));
    std::vector<double> p(peakToAnalog.begin(), peakToAnalog.end());
    std::printf("  -clobber's peak resident size is %.2f of Analog's (goal: at most 1)\n", Median(p) / 100);
  } else {
    std::printf("  Analog is not installed: run bench/ingest-peers.sh\n");
  }
  std::printf("  -update over +10%% costs %.2f of -clobber (goal: at most 0.1)\n", Median(updateShare));
  for (auto& [mode, k] : gCounts) {
    auto median = [](const std::vector<long>& v) { return Median(std::vector<double>(v.begin(), v.end())); };
    std::printf("  the store in a %s (medians): %.0f environments opened, %.0f commits, %.0f flushes to the disk\n",
                mode.c_str(), median(k.environments), median(k.commits), median(k.syncs));
  }
  if (hasWebalizer)
    std::printf("  -clobber takes %.2f times Webalizer's full report (the goal before: at most 1)\n", Median(toWebalizer));
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure shows as soon as it is measured
  if (const char* env = std::getenv("VISTREL_BENCH_LINES")) gLines = std::atol(env);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--lines=", 8) == 0) gLines = std::atol(argv[i] + 8);
    if (std::strncmp(argv[i], "--repeats=", 10) == 0) gRepeats = std::max(1, std::atoi(argv[i] + 10));
    if (std::strcmp(argv[i], "--prepare") == 0) gPrepareOnly = true;
    if (std::strcmp(argv[i], "--no-webalizer") == 0) gWebalizer = false;
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "vistrel-ingest-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  gDir = tmpl + "/";
  std::filesystem::create_directories(gDir + "data");
  WriteConfig();
  Pools pools;
  Measure("Returning visitors", "returning", ReturningLog, pools);
  Measure("A new visitor on every line", "newvisitor", NewVisitorLog, pools);
  if (gPrepareOnly) {
    // For profiling the stand-in by hand: the install stays, and its place is printed.
    std::printf("%s\n", gDir.c_str());
    return 0;
  }
  std::filesystem::remove_all(gDir);
  return 0;
}
