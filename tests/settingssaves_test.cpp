// Settings saves as crashes and second writers meet them: saves killed at
// random moments, readers racing a writer, concurrent saves through the
// viewer stand-in, and files planted where a save writes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ftp/ftpsettings.h"
#include "proxy/proxysettings.h"
#include "support/kindtree.h"
#include "support/tempdir.h"
#include "util/safefile.h"
#include "web/options/websettings.h"

namespace {

using vtest::CGIResult;
using vtest::Contains;
using vtest::ReadFile;

// Two versions of a settings file, different in length so that a mix or a
// cut of them cannot pass for either.
void MakeVersion(WebReportOptions& s, int which) {
  std::snprintf(s.Organization, sizeof s.Organization, "%s", which ? "Second version" : "First");
  for (int i = 0; i < (which ? 300 : 40); ++i) {
    udtOptionPair* p = AppendEntry(s.indices);
    std::snprintf(p->text, sizeof p->text, "/page-%d-%d.html", which, i);
  }
}

std::string SavedText(const std::string& path, int which) {
  WebReportOptions s;
  MakeVersion(s, which);
  EXPECT_EQ(s.bSaveOptions(path.c_str()), SaveResult::kSaved);
  return ReadFile(path);
}

// A child that saves the two versions in turn, for ever, until it is killed.
pid_t StartSavingChild(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) {
    WebReportOptions a, b;
    MakeVersion(a, 0);
    MakeVersion(b, 1);
    for (int n = 0;; ++n) (n % 2 ? b : a).bSaveOptions(path.c_str());
  }
  return pid;
}

// What a save or a clearing of data writes besides the settings file: a
// rebuild request ("regen.lck") that cannot be written leaves the settings
// as they were and says so; a start page that cannot be written is named
// instead of the report being shown as cleared, the other pages written all
// the same. A directory under the name stands for a file that cannot be
// replaced.
template <class Settings>
void ExpectUnwrittenFilesNamed(const char* templateName, const std::string& general) {
  SCOPED_TRACE(templateName);
  vtest::KindTree<Settings> w(templateName);
  w.AddReport("r");
  std::string config = ReadFile(w.Config("r"));
  std::string save = "base=options&action=save&type=general&Organization=New+title&" + general;
  std::filesystem::create_directories(w.Regen("r"));
  CGIResult refused = w.Post("r", save);
  EXPECT_TRUE(Contains(refused.out, "Settings not saved")) << refused.out;
  EXPECT_TRUE(Contains(refused.out, "/r/regen.lck cannot be written.")) << refused.out;
  EXPECT_EQ(ReadFile(w.Config("r")), config);
  std::filesystem::remove(w.Regen("r"));
  CGIResult saved = w.Post("r", save);
  EXPECT_TRUE(Contains(saved.out, "Settings saved")) << saved.out;
  EXPECT_TRUE(vtest::Exists(w.Regen("r")));

  std::string index = w.tree.htmlDir() + "r/index.html";
  std::filesystem::create_directories(index);
  CGIResult cleared = w.Post("r", "base=options&action=cleardata");
  EXPECT_TRUE(Contains(cleared.out, "/r/index.html cannot be written.")) << cleared.out;
  EXPECT_TRUE(Contains(cleared.out, "Settings not saved")) << cleared.out;
  EXPECT_FALSE(Contains(cleared.out, "<BODY><SCRIPT")) << cleared.out;  // not the reload of a cleared report
  EXPECT_TRUE(vtest::Exists(w.tree.htmlDir() + "r/rpttop.html"));
  EXPECT_TRUE(vtest::Exists(w.tree.htmlDir() + "r/Full/noframes.html"));
}

void Stop(pid_t pid) {
  kill(pid, SIGKILL);
  int status;
  waitpid(pid, &status, 0);
}

}  // namespace

TEST(SettingsSaves, AKilledSaveLeavesTheOldFileOrTheNewOne) {
  vtest::TempDir dir;
  std::string path = dir.file("r.cfg");
  std::string second = SavedText(path, 1);
  std::string first = SavedText(path, 0);
  std::mt19937 random(20261216);
  for (int round = 0; round < 40; ++round) {
    pid_t child = StartSavingChild(path);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 5000));
    Stop(child);
    std::string now = ReadFile(path);
    ASSERT_TRUE(now == first || now == second) << "round " << round << ": " << now.size() << " bytes";
  }
  // What a killed save left behind is only its own temporary files, never
  // another name.
  for (const auto& e : std::filesystem::directory_iterator(dir.dir())) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "r.cfg" || name.rfind(".r.cfg.", 0) == 0) << name;
  }
}

TEST(SettingsSaves, AReaderNeverSeesAnEmptyOrCutFile) {
  vtest::TempDir dir;
  std::string path = dir.file("r.cfg");
  std::string second = SavedText(path, 1);
  std::string first = SavedText(path, 0);
  pid_t child = StartSavingChild(path);
  ASSERT_GT(child, 0);
  int bad = 0;
  std::set<size_t> seen;
  // Reads until both versions were met (a loaded machine may keep the
  // writer waiting), a bounded while.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; (i < 3000 || seen.size() < 2) && std::chrono::steady_clock::now() < until; ++i) {
    std::string now = ReadFile(path);
    seen.insert(now.size());
    if (now != first && now != second) ++bad;
  }
  Stop(child);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(seen.size(), 2u) << "the reads should have met both versions";
}

TEST(SettingsSaves, ConcurrentSavesThroughTheViewerAllLand) {
  vtest::KindTree<WebReportOptions> w("web.cfg");
  w.AddReport("busy");
  w.Edit(w.Config("busy"), [](WebReportOptions& s) { FreeList(s.indices); });
  const int kWriters = 6, kSaves = 8;
  vtest::TempDir acks;
  std::vector<pid_t> children;
  for (int c = 0; c < kWriters; ++c) {
    pid_t pid = fork();
    if (pid == 0) {
      std::string acknowledged;
      for (int j = 0; j < kSaves; ++j) {
        std::string page = "/w" + std::to_string(c) + "-" + std::to_string(j) + ".html";
        CGIResult r = w.Post("busy", "base=options&action=save&type=indices&editmode=0&optText=" + page);
        if (Contains(r.out, "Settings saved")) acknowledged += page + "\n";
      }
      vtest::WriteFile(acks.file(std::to_string(c)), acknowledged);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  vtest::LoadedSettings<WebReportOptions> loaded(w.Config("busy"));
  std::set<std::string> stored;
  for (long i = 0; i < loaded.s.indices.Count; ++i) stored.insert(loaded.s.indices.Items[i].text);
  size_t acknowledged = 0;
  for (int c = 0; c < kWriters; ++c) {
    std::string text = ReadFile(acks.file(std::to_string(c)));
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      ++acknowledged;
      EXPECT_TRUE(stored.count(text.substr(at, end - at))) << text.substr(at, end - at);
    }
  }
  EXPECT_EQ(acknowledged, static_cast<size_t>(kWriters * kSaves));
  EXPECT_EQ(stored.size(), acknowledged);
}

TEST(SettingsSaves, PlantedLinksAndDevicesAreNeverWrittenThrough) {
  vtest::TempDir dir;
  dir.write("elsewhere/target", "precious\n");
  dir.write("report/keep", "");
  std::string target = dir.file("elsewhere/target");

  // A link under the file's own name: the save replaces the link, the file
  // it pointed at stays as it was.
  std::string cfg = dir.file("report/r.cfg");
  ASSERT_EQ(symlink(target.c_str(), cfg.c_str()), 0);
  ASSERT_EQ(bWriteFileAtomic(cfg.c_str(), "new\n"), 1);
  struct stat st;
  ASSERT_EQ(lstat(cfg.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFile(target), "precious\n");
  EXPECT_EQ(ReadFile(cfg), "new\n");

  // A link in place of the directory: nothing is written at all.
  std::string linkedDir = dir.file("linked");
  ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), linkedDir.c_str()), 0);
  EXPECT_EQ(bWriteFileAtomic((linkedDir + "/target").c_str(), "overwritten\n"), 0);
  EXPECT_EQ(ReadFile(target), "precious\n");
  FileLock lock(linkedDir + "/x.lock");
  EXPECT_FALSE(lock.bLocked());
  EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere/x.lock")));

  // A directory under the name is no file to replace.
  std::filesystem::create_directories(dir.file("report/sub.cfg"));
  EXPECT_EQ(bWriteFileAtomic(dir.file("report/sub.cfg").c_str(), "x\n"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("report/sub.cfg")));
}

TEST(SettingsSaves, FilesThatCannotBeWrittenAreNamedNotTakenAsWritten) {
  ExpectUnwrittenFilesNamed<WebReportOptions>("web.cfg", "VisitThreshold=30");
  ExpectUnwrittenFilesNamed<ProxyReportOptions>("proxy.cfg", "SessionThreshold=30");
  ExpectUnwrittenFilesNamed<FTPReportOptions>("ftp.cfg", "SessionThreshold=30&SiteUrl=ftp.example.org");
}

TEST(SettingsSaves, DamagedSettingsAnswerAnErrorPage) {
  vtest::KindTree<WebReportOptions> w("web.cfg");
  w.AddReport("hurt");
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {{"empty", ""}, {"not a settings file", "<html>\n"}, {"kind 0", "0\n"}};
  for (const Case& c : cases) {
    vtest::WriteFile(w.Config("hurt"), c.text);
    for (const char* query : {"base=options&action=edit", "base=options&action=doedit&type=general"}) {
      CGIResult r = w.Get("hurt", query);
      EXPECT_TRUE(Contains(r.out, "Content-type: text/plain\n\nFATAL ERROR: Invalid report configuration file."))
          << c.name << " " << query << ": " << r.out;
      EXPECT_EQ(r.status, 255) << c.name << " " << query;
    }
  }
}
