// The engine stand-in analysing a generated NCSA combined log into a web
// report's database (-clobber), against floors measured in the same run on
// the same file: `wc -l`, the log reader alone, and the free log analyzers
// Webalizer and Analog building their full reports (when installed; the
// script bench/ingest-peers.sh installs them from Debian). Then -update
// after the log grew by a tenth.
//
// Two logs: returning visitors (a visitor makes 5-20 requests in a visit,
// many visits at once, visitors coming back) and the worst case of a new
// visitor on every line.
//
//   build-bench/bench/ingest_bench [--lines=N] [--repeats=R]
//
// Every figure is the median of R runs (default 3). Goal: -clobber takes no
// longer than Webalizer's full report of the same file; -update over +10%
// costs about a tenth of -clobber.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "logs/logfile.h"
#include "web/options/websettings.h"

namespace {

long gLines = 1000000;
int gRepeats = 3;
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

// Writes one NCSA combined line at moment t (seconds from 1 March 2001).
void WriteLine(FILE* f, unsigned ip, long t, const std::string& page, long bytes, const std::string& referrer,
               const std::string& agent) {
  long day = t / 86400, s = t % 86400;
  int d = static_cast<int>(1 + day % 28), m = static_cast<int>(2 + day / 28 % 10);
  std::fprintf(f, "10.%u.%u.%u - - [%02d/%s/2001:%02ld:%02ld:%02ld +0000] \"GET %s HTTP/1.1\" 200 %ld \"%s\" \"%s\"\n",
               ip >> 16 & 255, ip >> 8 & 255, ip & 255, d, kMonths[m], s / 3600, s / 60 % 60, s % 60, page.c_str(),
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
    WriteLine(f, v.ip, n / 12, p.pages[rng() % p.pages.size()], static_cast<long>(rng() % 60000), p.referrers[v.referrer],
              p.agents[v.agent]);
    if (--v.left == 0) fresh(v);
  }
  std::fclose(f);
}

// A new visitor on every line.
void NewVisitorLog(const std::string& path, long from, long count, std::mt19937& rng, const Pools& p) {
  FILE* f = std::fopen(path.c_str(), from ? "a" : "w");
  for (long n = from; n < from + count; ++n)
    WriteLine(f, static_cast<unsigned>(n), n / 12, p.pages[rng() % p.pages.size()], static_cast<long>(rng() % 60000),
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

// Runs a program with its output sent to /dev/null; its exit status.
int Run(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    FILE* null = std::fopen("/dev/null", "w");
    dup2(fileno(null), 1);
    dup2(fileno(null), 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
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

int Engine(const std::string& report, const char* mode) {
  return Run({VISTREL_BINARY_DIR "/vistrel_standin", report, mode, "-quiet", "-dir", gDir});
}

struct Row {
  std::string what;
  double seconds;
  long lines;
};

void Report(const char* title, const std::vector<Row>& rows, double clobber) {
  std::printf("\n%s (%ld lines)\n", title, gLines);
  std::printf("  %-34s %10s %14s %14s\n", "", "seconds", "lines/s", "stand-in/this");
  for (const Row& r : rows)
    std::printf("  %-34s %10.3f %14.0f %14.2f\n", r.what.c_str(), r.seconds, r.lines / r.seconds, clobber / r.seconds);
}

bool gPrepareOnly = false;  // --prepare: write the install and the logs, measure nothing, keep them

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

  std::vector<double> wc, reader, clobber, update, webalizer, analog;
  bool hasWebalizer = Installed("webalizer"), hasAnalog = Installed("analog");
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
  for (int r = 0; r < gRepeats; ++r) {
    std::filesystem::copy_file(log + ".base", log, std::filesystem::copy_options::overwrite_existing);
    wc.push_back(Seconds([&] { Run({"wc", "-l", log}); }));
    reader.push_back(Seconds([&] { ReadAll(log); }));
    if (hasWebalizer) webalizer.push_back(Seconds([&] { Run({"webalizer", "-c", out + "webalizer.conf"}); }));
    if (hasAnalog) analog.push_back(Seconds([&] { Run({"analog", "-G", "+g" + out + "analog.cfg"}); }));
    clobber.push_back(Seconds([&] { Engine(name, "-clobber"); }));
    // The log grows by a tenth; only that is read.
    Run({"sh", "-c", "cat '" + tail + "' >> '" + log + "'"});
    update.push_back(Seconds([&] { Engine(name, "-update"); }));
  }
  double c = Median(clobber);
  std::vector<Row> rows = {{"wc -l", Median(wc), gLines},
                           {"log reader alone", Median(reader), gLines},
                           {"stand-in -clobber", c, gLines},
                           {"stand-in -update (+10%)", Median(update), gLines / 10}};
  if (hasWebalizer) rows.push_back({"Webalizer, full report", Median(webalizer), gLines});
  if (hasAnalog) rows.push_back({"Analog, full report", Median(analog), gLines});
  Report(title, rows, c);
  std::printf("  -update over +10%% costs %.2f of -clobber (goal: about 0.1)\n", Median(update) / c);
  if (hasWebalizer)
    std::printf("  -clobber takes %.2f times Webalizer's full report (goal: at most 1)\n", c / Median(webalizer));
  else
    std::printf("  Webalizer is not installed: run bench/ingest-peers.sh\n");
  if (hasAnalog) std::printf("  -clobber takes %.2f times Analog's full report (next goal: at most 1)\n", c / Median(analog));
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure shows as soon as it is measured
  if (const char* env = std::getenv("VISTREL_BENCH_LINES")) gLines = std::atol(env);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--lines=", 8) == 0) gLines = std::atol(argv[i] + 8);
    if (std::strncmp(argv[i], "--repeats=", 10) == 0) gRepeats = std::max(1, std::atoi(argv[i] + 10));
    if (std::strcmp(argv[i], "--prepare") == 0) gPrepareOnly = true;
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
