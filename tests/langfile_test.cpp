// The language file built from the shipped texts with mklang, and mklang's
// refusals.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "install/langids.h"
#include "install/vsr.h"
#include "support/install.h"
#include "support/tempdir.h"

namespace {

// Makes one shell word of a path or name. Inside single quotes the shell expands nothing, so
// spaces and dollar signs pass through as they are; a single quote in the text itself would end
// the word early, so callers pass names without one.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs mklang; returns its exit status and its messages.
int RunMklang(const std::string& outDir, const std::string& language, const std::vector<std::string>& files,
              std::string* messages = nullptr) {
  // The messages go to a directory of their own, so the log never appears in outDir, which may be
  // the directory under test.
  vtest::TempDir log;
  std::string cmd = Quote(std::string(VISTREL_BINARY_DIR) + "/mklang") + " " + Quote(outDir) + " " +
                    Quote(language);
  for (const std::string& f : files) cmd += " " + Quote(f);
  // The order matters: standard output is sent to the file first, then standard error is joined to
  // it. The other way round, error messages would miss the file.
  cmd += " >" + Quote(log.file("out")) + " 2>&1";
  int status = std::system(cmd.c_str());
  if (messages) *messages = vtest::ReadFile(log.file("out"));
  // system() returns a wait status, not the exit code: on Linux an exit of 1 arrives as 256. An
  // abnormal end gives -1, which also counts as nonzero, so the table of refusals checks the
  // message text as well.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LanguageFile, ShippedTextsBuildAndReadBack) {
  std::vector<std::string> files = vtest::LanguageTableFiles();
  // With no files the read-back loop would run zero times and compare nothing.
  ASSERT_FALSE(files.empty());
  vtest::TempDir out;
  std::string messages;
  ASSERT_EQ(RunMklang(out.path(), "english", files, &messages), 0) << messages;

  ASSERT_TRUE(bInitDBSubsystem(10, 32));
  // The database subsystem has to be up before the texts are opened, and it is shut down after
  // them. The directory needs its closing slash here, while mklang is given it without one.
  ASSERT_EQ(bInitVSR(1, (out.path() + "/").c_str(), "english"), 1);
  // Room for the longest text mklang accepts, 999 characters, and the closing null.
  char buf[1000];
  // The character-set headers are whole lines of a page head.
  for (long id = 963; id <= 967; ++id) {
    std::string text = GetVSR(id, buf);
    // rfind with position 0 tries only the start of the text, so a result of 0 means "begins with"
    // and npos means it does not.
    EXPECT_EQ(text.rfind("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=", 0), 0u) << id;
    EXPECT_EQ(text.back(), '\n') << id;
  }
  EXPECT_NE(std::string(GetVSR(965, buf)).find("Shift_JIS"), std::string::npos);

  // Every id of every shipped file is there; texts without escapes read back
  // exactly.
  for (const std::string& f : files) {
    std::ifstream in(f);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      size_t tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos) << f << ": " << line;
      long id = std::stol(line.substr(0, tab));
      std::string text = line.substr(tab + 1);
      std::string got = GetVSR(id, buf);
      // For a text with escapes this is the only check made here. An id that is not in the file
      // reads as an empty text, so a lost entry fails on this line.
      EXPECT_FALSE(got.empty()) << f << ": " << id;
      if (text.find('\\') == std::string::npos) {
        EXPECT_EQ(got, text) << f << ": " << id;
      }
    }
  }
  ShutdownVSR();
  bShutdownDBSubsystem();
}

// The ids the pages share by name each have a text in the shipped tables: a
// name on a wrong number would show an empty text on every page using it.
TEST(LanguageFile, NamedIdsHaveShippedTexts) {
  std::map<long, std::string> shipped;
  for (const std::string& f : vtest::LanguageTableFiles()) {
    std::ifstream in(f);
    std::string line;
    while (std::getline(in, line)) {
      size_t tab = line.find('\t');
      if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
      shipped[std::stol(line.substr(0, tab))] = line.substr(tab + 1);
    }
  }
  // Each entry pairs an id with the opening words of its text, not necessarily the whole, so a
  // shipped text may run on after them.
  const struct {
    long id;
    const char* english;
  } named[] = {
      {kTextAdministration, "Vistrel administration"},
      {kTextLabelJoin, ": "},
      {kTextUpdateDone, "The update is done."},
      {kTextContinue, "Continue"},
      {kTextEnterValue, "Please enter a value."},
      {kTextCaseSensitive, "Page names are case-sensitive"},
      {kTextReportTitle, "Report title"},
      {kTextResolveHosts, "Look up host names"},
      {kTextSessionMinutes, "Minutes of inactivity that end a session"},
      {kTextSiteAddress, "Site address"},
      {kTextUpdateStarting, "Starting the update..."},
      {kTextReportOptions, "Report options"},
      {kTextNotAvailable, "N/A"},
      {kTextPassword, "Password"},
      {kTextRemoveDataOf, "Remove the data of"},
      {kTextSave, "Save"},
      {kTextChooseEntryFirst, "Please choose an entry first."},
      {kTextSettingsChoices, "Choose what to do with this report's settings:"},
      {kTextStoredSummaries, "Stored summaries make the reports"},
      {kTextUserLookup, "User lookup"},
      {kTextHostLookup, "Host lookup"},
      {kTextArchivedReports, "Archived Reports"},
  };
  for (const auto& n : named) {
    // The count comes first because indexing the map with an absent id would insert an empty text
    // and hide that the id is missing.
    ASSERT_TRUE(shipped.count(n.id)) << n.id;
    EXPECT_EQ(shipped[n.id].rfind(n.english, 0), 0u) << n.id << ": " << shipped[n.id];
  }
}

TEST(LanguageFile, EscapesAndComments) {
  vtest::TempDir dir;
  // Doubled backslashes reach the file as single ones for mklang to decode, while a plain \n here
  // is a real line end. The four ids cover escapes, spaces kept at both ends, a CR dropped before
  // the LF, and a last line with no line end.
  ASSERT_TRUE(vtest::WriteFile(dir.file("a.txt"),
                               "# comment\n\n1\tline\\none\\ttab\\\\slash\n2\t  spaced  \n3\tcr\r\n4\tlast"));
  ASSERT_EQ(RunMklang(dir.path(), "test", {dir.file("a.txt")}), 0);
  ASSERT_TRUE(bInitDBSubsystem(10, 32));
  ASSERT_EQ(bInitVSR(1, (dir.path() + "/").c_str(), "test"), 1);
  char buf[1000];
  EXPECT_STREQ(GetVSR(1, buf), "line\none\ttab\\slash");
  EXPECT_STREQ(GetVSR(2, buf), "  spaced  ");
  EXPECT_STREQ(GetVSR(3, buf), "cr");
  EXPECT_STREQ(GetVSR(4, buf), "last");
  ShutdownVSR();
  bShutdownDBSubsystem();
}

// Every refusal leaves an existing language file as it was.
TEST(LanguageFile, RefusesBadTablesAndWritesNothing) {
  vtest::TempDir dir;
  ASSERT_TRUE(vtest::WriteFile(dir.file("good.txt"), "1\told\n"));
  // This puts a valid file under the same directory and language name that the refused runs use,
  // so each of them has something to damage.
  ASSERT_EQ(RunMklang(dir.path(), "test", {dir.file("good.txt")}), 0);

  struct Case {
    const char* label;
    std::string first, second;  // contents of two table files
    const char* says;           // part of the message
  } cases[] = {
      {"duplicate across files", "1\tone\n2\ttwo\n", "# x\n2\tdeux\n", "second.txt:2: id 2 is already given at"},
      {"duplicate in a file", "5\ta\n5\tb\n", "", "first.txt:2: id 5"},
      {"no tab", "1 one\n", "", "first.txt:1: expected"},
      {"id not a number", "x1\tone\n", "", "first.txt:1: \"x1\" is not an id"},
      {"id too big", "4294967296\tone\n", "", "is not an id"},
      {"unknown escape", "1\ta\\qb\n", "", "unknown escape"},
      {"trailing backslash", "1\tab\\\n", "", "backslash ends"},
      {"empty text", "1\t\n", "", "first.txt:1: the text is empty"},
      {"text too long", "1\t" + std::string(1000, 'x') + "\n", "", "at most 999"},
  };
  for (const Case& c : cases) {
    // Both files are rewritten for each case, so no table carries over from the case before; an
    // unused second table is passed as an empty file.
    ASSERT_TRUE(vtest::WriteFile(dir.file("first.txt"), c.first));
    ASSERT_TRUE(vtest::WriteFile(dir.file("second.txt"), c.second));
    std::string messages;
    EXPECT_NE(RunMklang(dir.path(), "test", {dir.file("first.txt"), dir.file("second.txt")}, &messages), 0)
        << c.label;
    EXPECT_NE(messages.find(c.says), std::string::npos) << c.label << ": " << messages;
    EXPECT_NE(messages.find("nothing written"), std::string::npos) << c.label;
  }
  std::string messages;
  EXPECT_NE(RunMklang(dir.path(), "test", {dir.file("missing.txt")}, &messages), 0);
  EXPECT_NE(messages.find("cannot open"), std::string::npos) << messages;
  // The table is the good one, so only the language name, which would lead out of the directory,
  // can be the reason for refusal.
  EXPECT_NE(RunMklang(dir.path(), "../escape", {dir.file("good.txt")}), 0);

  ASSERT_TRUE(bInitDBSubsystem(10, 32));
  ASSERT_EQ(bInitVSR(1, (dir.path() + "/").c_str(), "test"), 1);
  char buf[1000];
  // One read after all the refusals covers every one of them. The first case held "one" for id 1
  // and a valid "two" for id 2 before its duplicate, so "old" and an empty text show that not even
  // the good lines of a refused table were stored.
  EXPECT_STREQ(GetVSR(1, buf), "old");
  EXPECT_STREQ(GetVSR(2, buf), "");
  ShutdownVSR();
  bShutdownDBSubsystem();
  // No build leftovers beside the file.
  if (DIR* d = opendir(dir.path().c_str())) {
    while (dirent* e = readdir(d)) EXPECT_NE(std::string(e->d_name).rfind(".mklang", 0), 0u) << e->d_name;
    closedir(d);
  }
}

}  // namespace
