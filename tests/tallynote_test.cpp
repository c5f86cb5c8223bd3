// The members a site-wide tally left out are named on every page of its
// results while they stand: the pages the tally writes, and those the
// viewer writes later (paging, the graph page and its CSV companion, the
// HTML, RTF and CSV exports, the day and hour exports), for web, proxy and
// FTP reports alike. A clean tally takes the note away everywhere.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <regex>
#include <string>

#include "install/reports.h"
#include "sitewide/sitesettings.h"
#include "support/kindtree.h"
#include "support/storeenv.h"
#include "support/tempdir.h"

namespace {

using vtest::Contains;
using vtest::ReadFile;

struct Kind {
  int type;               // the site-wide report's type
  const char* defaults;   // its defaults file
  int memberType;         // the type of its members
  const char* ranked;     // a ranked page of the kind besides "bandwidth"
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.type; }

const Kind kKinds[] = {
    {101, "oweb.cfg", 1, "hit"},
    {102, "oproxy.cfg", 2, "hit"},
    {103, "oftp.cfg", 3, "session"},
};

const char kNote[] = "Left out of these figures: nosettings (no usable settings).";

class TallyNote : public ::testing::TestWithParam<Kind> {
 protected:
  TallyNote() : kind_(GetParam().defaults) {
    kind_.AddReport("site");
    const int type = GetParam().type;
    kind_.Edit(kind_.Config("site"), [type](AdminReportOptions& s) { s.ReportType = type; });
    vtest::MakeDirs(Html() + "dynamic");
    vtest::WriteFile(kind_.tree.root() + "srvtop.html", ReadFile(vtest::SourceFile("data/templates/srvtop.html")));
    VSDBReports list(kind_.tree.dataDir().c_str(), 0, 0);
    // A member in the list whose settings are gone: the tally leaves it out.
    EXPECT_EQ(list.AddReport("nosettings", "No settings", GetParam().memberType), 0);
  }

  std::string Html() const { return kind_.tree.htmlDir() + "site/"; }

  // The engine stand-in's run of the site-wide report: its exit status.
  int Tally() {
    std::string program = vtest::BuiltProgram("vistrel_standin");
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl(program.c_str(), "vistrel", "site", "-update", "-quiet", "-dir", kind_.tree.root().c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The file the viewer's answer leads to.
  std::string Target(const std::string& query) {
    vtest::CGIResult r = kind_.Get("site", query);
    std::smatch m;
    std::regex location("^Location: [^\n]*/site/(dynamic/sw[A-Za-z0-9]{6}\\.[a-z]+)\n\n$");
    if (!std::regex_match(r.out, m, location)) {
      ADD_FAILURE() << query << "\n" << r.out;
      return "";
    }
    return Html() + m[1].str();
  }

  // Every page and export of the results, by what it is.
  std::vector<std::pair<std::string, std::string>> Pages() {
    const std::string ranked = GetParam().ranked;
    std::vector<std::pair<std::string, std::string>> pages;
    pages.push_back({"written by the tally", ReadFile(Html() + "Full/bandwidth.html")});
    pages.push_back({"written by the tally", ReadFile(Html() + "Full/" + ranked + ".html")});
    std::string paged = Target("base=drilldown&type=" + ranked + "&start=11&show=10&category=Full");
    pages.push_back({"paged", ReadFile(paged)});
    if (!paged.empty()) {
      std::string base = paged.substr(0, paged.size() - 5), name = base.substr(base.rfind('/') + 1);
      pages.push_back({"graph page", ReadFile(Html() + "dynamic/gr" + name + ".html")});
      pages.push_back({"CSV companion", ReadFile(base + ".csv")});
    }
    pages.push_back({"HTML export", ReadFile(Target("base=export&type=bandwidth&format=1&category=Full"))});
    pages.push_back({"RTF export", ReadFile(Target("base=export&type=" + ranked + "&format=2&category=Full"))});
    pages.push_back({"CSV export", ReadFile(Target("base=export&type=bandwidth&total=10&category=Full"))});
    pages.push_back({"day export", ReadFile(Target("base=export&type=dayofweek&format=2&category=Full"))});
    pages.push_back({"hour export", ReadFile(Target("base=export&type=time&format=3&category=Full"))});
    return pages;
  }

  vtest::KindTree<AdminReportOptions> kind_;
};

TEST_P(TallyNote, EveryPageNamesTheMembersLeftOutUntilACleanTally) {
  ASSERT_EQ(Tally(), 4);
  for (const auto& [what, text] : Pages()) {
    ASSERT_FALSE(text.empty()) << what;
    EXPECT_TRUE(Contains(text, kNote)) << what << "\n" << text;
  }
  // A CSV file keeps its heading row first; the note is its last row.
  std::string csv = ReadFile(Target("base=export&type=bandwidth&total=10&category=Full"));
  EXPECT_EQ(csv.substr(csv.size() - std::string(kNote).size() - 3), "\"" + std::string(kNote) + "\"\n");

  // A clean tally: the member no longer listed, nothing left out.
  {
    VSDBReports list(kind_.tree.dataDir().c_str(), 0, 0);
    list.DeleteReport("nosettings");
  }
  ASSERT_EQ(Tally(), 0);
  for (const auto& [what, text] : Pages()) {
    ASSERT_FALSE(text.empty()) << what;
    EXPECT_FALSE(Contains(text, "Left out")) << what << "\n" << text;
  }
  EXPECT_FALSE(vtest::Exists(kind_.DataDir("site") + "leftout.txt"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, TallyNote, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::to_string(i.param.type); });

}  // namespace
