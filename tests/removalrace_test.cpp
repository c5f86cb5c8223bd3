// A report removed while a request writes into its directories: an update
// (its progress page and frames), a settings change (a save, the clearing
// of the data and its pages) or a page or export of a site-wide report's
// viewer. Each round forks the request as the web server would start it
// and removes the report meanwhile, at moments across the request. After
// each round the report is either whole (the removal refused, or done
// after the request) or nothing of it is left in any directory, and the
// name can be made again. For web, proxy and FTP reports and their
// site-wide reports.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/install.h"
#include "support/tempdir.h"

namespace {

using vtest::CGIResult;

struct Writer {
  const char* what;
  const char* request;  // the viewer's request
  bool post;
  bool siteWideOnly;    // a request of site-wide reports' viewer only
  bool trafficOnly;     // a request of reports analysed from logs only
};

const Writer kWriters[] = {
    {"update", "base=update", true, false, false},
    {"settings save", "base=options&action=save&type=general&Organization=Renamed", true, false, false},
    {"clearing the data", "base=options&action=cleardata", true, false, true},
    {"export", "base=export&type=bandwidth&format=1&category=Full", false, true, false},
    {"paged page", "base=drilldown&type=bandwidth&start=1&show=5&category=Full", false, true, false},
};

const int kKinds[] = {1, 2, 3, 101, 102, 103};
constexpr int kPages = 1500;

bool Removed(const std::string& answer) {
  return answer == "Location: http://127.0.0.1/cgi-bin/admin/vsadmin.cgi?base=site\n\n";
}
bool Refused(const std::string& answer) { return answer.find("Report not removed") != std::string::npos; }

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

class RemovalRace : public ::testing::TestWithParam<int> {
 protected:
  RemovalRace() {
    for (const char* file : {"web.cfg", "proxy.cfg", "ftp.cfg", "oweb.cfg", "oproxy.cfg", "oftp.cfg"})
      EXPECT_TRUE(vtest::WriteFile(tree_.adminDataDir() + file,
                                   vtest::ReadFile(vtest::SourceFile(std::string("data/templates/") + file))));
    // An engine that has nothing to do: the race here is the requests'.
    EXPECT_TRUE(vtest::WriteFile(tree_.root() + "vistrel", "#!/bin/sh\nexit 0\n"));
    chmod((tree_.root() + "vistrel").c_str(), 0755);
  }

  bool Listed() { return vtest::IsListed(tree_.dataDir(), "race"); }
  bool Whole() {
    return Listed() && vtest::Exists(tree_.dataDir() + "race/race.cfg") && vtest::Exists(tree_.htmlDir() + "race") &&
           vtest::Exists(tree_.cgiDir() + "race/vscgi.cfg");
  }
  void NothingLeft(const std::string& trace) {
    EXPECT_FALSE(Listed()) << trace;
    for (const std::string& dir : {tree_.dataDir(), tree_.htmlDir(), tree_.cgiDir()})
      for (const std::string& n : Names(dir)) EXPECT_NE(n.rfind("race", 0), 0u) << trace << " " << dir << n;
  }

  vtest::InstallTree tree_;
};

// One case per kind, so that each kind's rounds run beside the others'.
TEST_P(RemovalRace, ARemovalRacingAWriterLeavesTheReportWholeOrNothingOfIt) {
  const std::string viewer = vtest::BuiltProgram("vscgi"), cgi = tree_.cgiDir() + "race/";
  unsigned seed = 29u + static_cast<unsigned>(GetParam());
  int refused = 0, rounds = 0;
  const int kind = GetParam();
  for (const Writer& w : kWriters) {
    const bool siteWide = kind > 100;
    if ((w.siteWideOnly && !siteWide) || (w.trafficOnly && siteWide)) continue;
    // How long the request takes alone.
    CGIResult made = tree_.AdminPost("base=create&report=race&type=" + std::to_string(kind));
    ASSERT_TRUE(Whole()) << kind << " " << made.out;
    auto began = std::chrono::steady_clock::now();
    CGIResult alone = w.post ? vtest::PostCGI(viewer, cgi, w.request) : vtest::GetCGI(viewer, cgi, w.request);
    auto takes = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(alone.out.find("FATAL"), std::string::npos) << w.what << " " << kind << "\n" << alone.out;
    ASSERT_TRUE(Removed(tree_.AdminPost("base=remove&report=race").out));

    for (int round = 0; round < 6; ++round, ++rounds) {
      const std::string trace = std::string(w.what) + ", kind " + std::to_string(kind) + ", round " +
                                std::to_string(round);
      made = tree_.AdminPost("base=create&report=race&type=" + std::to_string(kind));
      ASSERT_TRUE(Whole()) << trace << " " << made.out;
      // The pages of a report that has run a while: the removal takes its
      // time over them, as it does on a real site.
      for (int i = 0; i < kPages; ++i)
        vtest::WriteFile(tree_.htmlDir() + "race/Full/page" + std::to_string(i) + ".html", "x");
      // The token is the report's page's, taken before the race.
      const std::string body = w.post ? vtest::WithToken(cgi, w.request) : w.request;
      std::fflush(nullptr);
      pid_t writer = fork();
      if (writer == 0) {
        if (w.post)
          vtest::PostCGI(viewer, cgi, body);
        else
          vtest::GetCGI(viewer, cgi, body);
        _exit(0);
      }
      seed = seed * 1103515245u + 12345u;
      std::this_thread::sleep_for(takes * static_cast<long>((seed >> 8) % 100) / 100);
      std::string answer = tree_.AdminPost("base=remove&report=race").out;
      int status = 0;
      waitpid(writer, &status, 0);
      if (Refused(answer)) {
        ++refused;
        EXPECT_TRUE(Whole()) << trace;
        answer = tree_.AdminPost("base=remove&report=race").out;
      }
      EXPECT_TRUE(Removed(answer)) << trace << "\n" << answer;
      NothingLeft(trace);
    }
  }
  RecordProperty("rounds", rounds);
  RecordProperty("refused", refused);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RemovalRace, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<int>& info) { return "type" + std::to_string(info.param); });

}  // namespace
