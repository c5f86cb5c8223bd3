/*
 * Checks how ProgramOptions reads its settings from a text file, where a line's position decides
 * which member it fills, and how it writes them back. Config builds such a text from defaults and
 * a few replaced lines, and Load puts it in a temporary file and returns the options read from it.
 * The tests then compare members, derived paths and URLs, odd or missing lines, and a save
 * followed by a second load. The last one follows a failed load and save from the returned Status
 * to the program's fatal answer.
 */
#include "install/config.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "programs/start/failure.h"
#include "support/capture.h"
#include "support/tempdir.h"

namespace {

// The 19 lines of a main configuration, with the given lines replaced.
std::string Config(const std::vector<std::pair<int, std::string>>& changes, const char* end = "\n") {
  // Entry 0 is a filler that is never written, so an index is the line number itself.
  std::string lines[20] = {"",          "note", "7",  "english", "2",        "1",
                           "1",         "0",    "10", "32",      "0",        "0",
                           "/srv/vs/",  "/srv/www/", "http://h/vs/", "/srv/cgi/", "http://h/cgi-bin/", "/",
                           "cgi",       "1"};
  // The numbers must lie between 1 and 19; they are used as indexes unchecked.
  for (auto& [n, text] : changes) lines[n] = text;
  std::string out;
  for (int i = 1; i <= 19; ++i) out += lines[i] + end;
  return out;
}

// Uses a directory of its own for the file and returns the options by value. A failed write or
// load is reported by EXPECT, but the function still returns, so the caller's checks run too.
ProgramOptions Load(const std::string& text) {
  vtest::TempDir dir;
  std::string path = dir.file("Vistrel.cfg");
  EXPECT_TRUE(vtest::WriteFile(path, text));
  ProgramOptions o;
  EXPECT_TRUE(o.LoadOptions(path.c_str()));
  return o;
}

}  // namespace

TEST(Config, LinesIntoMembers) {
  ProgramOptions o = Load(Config({}));
  EXPECT_STREQ(o.Reserved1, "note");
  EXPECT_EQ(o.Reserved2, 7);
  EXPECT_STREQ(o.Language, "english");
  EXPECT_EQ(o.Locale.TimeFormat, 2);
  EXPECT_EQ(o.Locale.DateFormat, 1);
  EXPECT_EQ(o.Locale.AltDateFormat, 0);
  EXPECT_EQ(o.Locale.CharacterSet, 1);
  EXPECT_EQ(o.Reserved7, 0);
  EXPECT_EQ(o.IndexBuffers, 10);
  EXPECT_EQ(o.NodeSectors, 32);
  EXPECT_EQ(o.OptionsDisabled, 0);
  EXPECT_EQ(o.Restrictive, 0);
  EXPECT_STREQ(o.InstallDir, "/srv/vs/");
  EXPECT_STREQ(o.HTMLDir, "/srv/www/");
  EXPECT_STREQ(o.HTMLURL, "http://h/vs/");
  EXPECT_STREQ(o.CGIDir, "/srv/cgi/");
  EXPECT_STREQ(o.CGIURL, "http://h/cgi-bin/");
  EXPECT_EQ(o.PathSeparator, '/');
  EXPECT_STREQ(o.CGIExt, "cgi");
  EXPECT_STREQ(o.LineEnd, "\n");
  // The derived paths append to InstallDir, which already ends in a separator: /srv/vs/ gives
  // /srv/vs/data/, and a report adds its name and another separator.
  EXPECT_EQ(o.DataDir(), "/srv/vs/data/");
  EXPECT_EQ(o.AdminDataDir(), "/srv/vs/data/admin/");
  EXPECT_EQ(o.ReportDataDir("sales"), "/srv/vs/data/sales/");
  EXPECT_EQ(o.AdminProgramURL(), "http://h/cgi-bin/admin/vsadmin.cgi");
  EXPECT_EQ(o.ReportProgramURL("sales"), "http://h/cgi-bin/sales/vscgi.cgi");
}

TEST(Config, EdgeCases) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> changes;
    const char* lineEnd;
    char separator;
    // 8 is the length of the default /srv/vs/; a text of 600 characters is cut to 499.
    size_t installLength;
    int buffers;
  } cases[] = {
      {"line 19 zero", {{19, "0"}}, "\r\n", '/', 8, 10},
      {"line 19 two", {{19, "2"}}, "\n", '/', 8, 10},
      {"line 19 minus one", {{19, "-1"}}, "\n", '/', 8, 10},
      {"line 19 letter", {{19, "x"}}, "\r\n", '/', 8, 10},
      {"separator of several characters", {{17, "\\/x"}}, "\n", '\\', 8, 10},
      {"empty separator", {{17, ""}}, "\n", '\0', 8, 10},
      {"600-character install directory", {{12, std::string(600, 'i')}}, "\n", '/', 499, 10},
      {"non-number", {{8, "many"}}, "\n", '/', 8, 0},
      {"leading digits", {{8, "12abc"}}, "\n", '/', 8, 12},
  };
  for (const Case& c : cases) {
    ProgramOptions o = Load(Config(c.changes));
    EXPECT_STREQ(o.LineEnd, c.lineEnd) << c.what;
    EXPECT_EQ(o.PathSeparator, c.separator) << c.what;
    EXPECT_EQ(std::strlen(o.InstallDir), c.installLength) << c.what;
    EXPECT_EQ(o.IndexBuffers, c.buffers) << c.what;
  }
}

TEST(Config, CarriageReturnsStayInTexts) {
  ProgramOptions o = Load(Config({}, "\r\n"));
  EXPECT_STREQ(o.InstallDir, "/srv/vs/\r");
  EXPECT_STREQ(o.Language, "english\r");
  EXPECT_EQ(o.NodeSectors, 32);
  EXPECT_EQ(o.Locale.TimeFormat, 2);
  EXPECT_EQ(o.PathSeparator, '/');
  EXPECT_STREQ(o.LineEnd, "\n");
}

TEST(Config, ShortFileLeavesTheRestEmpty) {
  ProgramOptions o = Load("note\n3\nfrench\n");
  EXPECT_STREQ(o.Language, "french");
  EXPECT_STREQ(o.InstallDir, "");
  EXPECT_EQ(o.PathSeparator, 0);
  EXPECT_STREQ(o.LineEnd, "\r\n");
}

TEST(Config, RoundTrip) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> changes;
  } cases[] = {
      {"defaults", {}},
      {"windows line end and switches", {{19, "0"}, {10, "1"}, {11, "1"}, {6, "3"}}},
      {"backslash separator", {{17, "\\"}, {12, "C:\\vs\\"}}},
      {"long texts", {{12, std::string(600, 'a')}, {18, "cgiextension"}, {3, std::string(150, 'l')}}},
      {"negative numbers", {{2, "-5"}, {8, "-1"}}},
  };
  for (const Case& c : cases) {
    vtest::TempDir dir;
    ProgramOptions first = Load(Config(c.changes));
    EXPECT_TRUE(first.SaveOptions(dir.file("saved.cfg").c_str())) << c.what;
    ProgramOptions second;
    EXPECT_TRUE(second.LoadOptions(dir.file("saved.cfg").c_str())) << c.what;
    // Compares the whole object, including the bytes after each text's terminator, so loading must
    // leave those alike too. A member that holds a pointer, such as a std::string, would break
    // this comparison.
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0) << c.what;
    // And saving again writes the same bytes.
    EXPECT_TRUE(second.SaveOptions(dir.file("again.cfg").c_str())) << c.what;
    EXPECT_EQ(vtest::ReadFile(dir.file("saved.cfg")), vtest::ReadFile(dir.file("again.cfg"))) << c.what;
  }
}

// A file that cannot be read or written is a failure the caller is told
// of, with the file and the system's error; the library prints nothing, and
// the program's fatal answer names both.
TEST(Config, MissingOrUnwritableFileIsFatal) {
  ProgramOptions o;
  Status loaded, saved;
  // The lambda stores the Status through its reference capture, so one call yields both the result
  // and whatever was printed.
  std::string load = vtest::CaptureStdout([&] { loaded = o.LoadOptions("/nonexistent-dir/Vistrel.cfg"); });
  std::string save = vtest::CaptureStdout([&] { saved = o.SaveOptions("/nonexistent-dir/Vistrel.cfg"); });
  EXPECT_EQ(load, "");
  EXPECT_EQ(save, "");
  EXPECT_EQ(loaded.code(), Status::Code::kCannotOpen);
  EXPECT_EQ(saved.code(), Status::Code::kCannotWrite);
  EXPECT_EQ(loaded.error(), ENOENT);
  // The answer names the file without its directory. The blank line after Content-type ends the
  // header, as a CGI answer needs.
  EXPECT_EQ(FatalAnswer(loaded),
            "Content-type: text/plain\n\nFATAL ERROR: Cannot open: Vistrel.cfg [No such file or directory]\n");
  EXPECT_EQ(FatalAnswer(saved),
            "Content-type: text/plain\n\nFATAL ERROR: Cannot open Vistrel.cfg for writing! [No such file or directory]\n");
  EXPECT_FALSE(std::filesystem::exists("/nonexistent-dir/Vistrel.cfg"));
}
