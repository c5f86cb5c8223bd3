/*
 * Checks the general helpers: text matching and clean-up, number printing, a growing list,
 * wildcard expansion, path shortening, tree removal and the reading of a settings file's kind.
 * Most tests run a table of cases through one helper and name the failing case in the message.
 * Those that touch the file system build real files, directories and links in a temporary
 * directory of their own. The working directory is shared by the whole process, so the test that
 * changes it must also put it back.
 */
#include "util/helpers.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "programs/start/failure.h"
#include "support/capture.h"
#include "support/tempdir.h"

using vtest::TempDir;

// Mode 0 compares the whole text, 1 its start, 2 its end, and 3 looks anywhere inside; another
// mode matches nothing, even equal texts. Case counts. An empty pattern matches everything in
// modes 1 to 3, but in mode 0 only an empty text.
TEST(Helpers, MatchModes) {
  struct Case {
    const char* text;
    long mode;
    const char* pattern;
    int expected;
  } cases[] = {
      {"index.html", 2, ".html", 1},
      {"a.htm", 2, ".html", 0},
      {"img/logo.gif", 1, "img", 1},
      {"x/img/logo.gif", 1, "img", 0},
      {"ab", 3, "abc", 0},
      {"xxabcxx", 3, "abc", 1},
      {"abc", 0, "abc", 1},
      {"abcd", 0, "abc", 0},
      {"ABC", 0, "abc", 0},
      {"abc", 7, "abc", 0},
      {"abc", -1, "abc", 0},
      {"anything", 1, "", 1},
      {"anything", 2, "", 1},
      {"anything", 3, "", 1},
      {"", 3, "", 1},
      {"", 0, "", 1},
      {"x", 0, "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bZarnMatch(c.text, c.mode, c.pattern, static_cast<long>(std::strlen(c.pattern))), c.expected)
        << c.text << " mode " << c.mode << " " << c.pattern;
  }
}

// A pattern length shorter than the pattern: modes 1 to 3 use only its
// first characters (the text must be at least that long); mode 0 compares
// whole texts whatever the length.
TEST(Helpers, MatchModesUseThePatternLength) {
  // In mode 2 with length 3 the end of the text is compared with "abc", the pattern's first three
  // characters, so "xyzdef" fails although the pattern itself ends in "def". Length 0 acts like an
  // empty pattern.
  struct Case {
    const char* text;
    long mode;
    const char* pattern;
    long length;
    int expected;
  } cases[] = {
      {"abc", 0, "abcdef", 3, 0},         {"abcdef", 0, "abcdef", 3, 1},
      {"abcxyz", 1, "abcdef", 3, 1},      {"abxyz", 1, "abcdef", 3, 0},
      {"xyzabc", 2, "abcdef", 3, 1},      {"xyzdef", 2, "abcdef", 3, 0},
      {"..abc..", 3, "abcdef", 3, 1},     {"..abd..", 3, "abcdef", 3, 0},
      {"ab", 3, "abcdef", 3, 0},          {"abc", 3, "abcdef", 3, 1},
      {"xyz", 3, "abcdef", 0, 1},         {"....abc....", 3, "abc", 10, 1},  // never past the pattern's end
  };
  for (const Case& c : cases)
    EXPECT_EQ(bZarnMatch(c.text, c.mode, c.pattern, c.length), c.expected)
        << c.text << " mode " << c.mode << " " << c.pattern << "/" << c.length;
}

// ZarnChomp takes off one line ending at most, LF or CR LF; a CR alone stays, and of two LFs the
// first stays. ChopURL cuts at the first '?' or '#', whichever comes earlier, and at ';' only when
// asked to.
TEST(Helpers, ChompAndChopURL) {
  struct Chomp {
    const char* in;
    const char* out;
  } chomps[] = {
      {"line\r\n", "line"}, {"line\n", "line"}, {"line\r", "line\r"}, {"\n", ""}, {"", ""}, {"a\n\n", "a\n"},
  };
  for (const Chomp& c : chomps) {
    char buf[32];
    std::strcpy(buf, c.in);
    ZarnChomp(buf);
    EXPECT_STREQ(buf, c.out);
  }

  struct Chop {
    std::string url;
    int semicolon;
    std::string out;
  } chops[] = {
      {"/a/b.html?x=1#top", 0, "/a/b.html"},
      {"/a/b.html#top?x", 0, "/a/b.html"},
      {"/a/b.jsp;jsessionid=9", 1, "/a/b.jsp"},
      {"/a/b.jsp;jsessionid=9", 0, "/a/b.jsp;jsessionid=9"},
      {std::string(300, 'u'), 1, std::string(200, 'u')},
  };
  for (const Chop& c : chops) {
    // Room for 200 characters and the NUL: the 300-character address must be cut to fit.
    char dest[201];
    ChopURL(dest, c.url.c_str(), c.semicolon);
    EXPECT_EQ(dest, c.out);
  }
}

TEST(Helpers, PrintMB) {
  // The bytes are a part of one MB, rounded to hundredths. 47186 / 1048576 is just over 0.045 and
  // gives .05, while 5000 is under half a hundredth and prints no decimals. 1048000 rounds to a
  // full hundred hundredths, which must carry into the MB: "3", not "2.100".
  struct Case {
    long mb, bytes;
    const char* out;
  } cases[] = {
      {2, 0, "2"},        {2, 5000, "2"},    {2, 10486, "2.01"}, {2, 47186, "2.05"},
      {2, 524288, "2.50"}, {2, 1048000, "3"}, {0, 1048575, "1"},
  };
  for (const Case& c : cases) {
    char buf[40];
    // With the buffer filled beforehand, a missing NUL shows as trailing x's.
    std::memset(buf, 'x', sizeof buf);
    GetPrintMB(c.mb, c.bytes, buf, sizeof buf);
    EXPECT_STREQ(buf, c.out) << c.mb << " " << c.bytes;
  }
  // Three bytes hold two digits and the NUL, so a longer number is cut short and not written past
  // the end.
  char tiny[3];
  GetPrintMB(12345, 0, tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "12");
}

TEST(Helpers, EscapeQuotes) {
  // A double quote turns into a backslash and a single quote, a backslash is doubled, and CR and
  // LF each become a blank. The result is the length written: the first text has 12 characters and
  // two quotes that grow by one each, which makes 14.
  struct Case {
    const char* in;
    const char* out;
    long length;
  } cases[] = {
      {"he \"said\" ok", "he \\'said\\' ok", 14},
      {"it's", "it\\'s", 5},
      {"a\r\nb", "a  b", 4},
      {"back\\", "back\\\\", 6},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    char dest[64];
    EXPECT_EQ(lEscapeQuotes(dest, c.in), c.length) << c.in;
    EXPECT_STREQ(dest, c.out);
  }
}

TEST(Helpers, DirectoryOfAPath) {
  // The result runs up to and including the last slash. A name without a slash comes back whole,
  // so a caller cannot take the result for a directory without looking.
  struct Dir {
    const char* in;
    const char* out;
  } dirs[] = {{"/a/b/c.cfg", "/a/b/"}, {"c.cfg", "c.cfg"}, {"/", "/"}, {"a/", "a/"}};
  for (const Dir& d : dirs) {
    char dest[64];
    GetDirectory(d.in, dest);
    EXPECT_STREQ(dest, d.out);
  }
}

TEST(Helpers, VSListGrowsByHundred) {
  // The 101st value no longer fits and adds another hundred places. Reset empties the list but
  // keeps its memory, and bExists must then not find the old 0 still lying there. A list made with
  // no room at all must also be able to grow.
  VSList list(100);
  for (long i = 0; i < 101; ++i) list.Add(i * 3);
  EXPECT_EQ(list.Count, 101);
  EXPECT_EQ(list.Capacity, 200);
  EXPECT_TRUE(list.bExists(300));
  EXPECT_TRUE(list.bExists(0));
  EXPECT_FALSE(list.bExists(301));
  list.Reset();
  EXPECT_EQ(list.Count, 0);
  EXPECT_EQ(list.Capacity, 200);
  EXPECT_FALSE(list.bExists(0));
  VSList empty(0);
  empty.Add(5);
  EXPECT_TRUE(empty.bExists(5));
}

TEST(Helpers, ExpandLogFile) {
  TempDir dir;
  ASSERT_TRUE(vtest::WriteFile(dir.file("access1.log"), "x"));
  ASSERT_TRUE(vtest::WriteFile(dir.file("access2.log"), "y"));
  // A directory whose name fits the pattern: it must not be taken for a log, so the count below
  // stays 2.
  ASSERT_TRUE(vtest::MakeDirs(dir.file("access3.log")));
  udtOptionPair pair{};
  pair.type = 7;
  std::snprintf(pair.text, sizeof pair.text, "%s/access*.log", dir.path().c_str());
  // Starting from -1 shows that the helper sets the count itself, also when it finds nothing.
  long count = -1;
  udtOptionPair* list = pExpandLogFile(&pair, count);
  ASSERT_EQ(count, 2);
  ASSERT_NE(list, nullptr);
  // Each match carries the type of the pair it came from, and the matches come in name order. The
  // caller owns the list and releases it with free.
  EXPECT_EQ(list[0].type, 7);
  EXPECT_EQ(std::string(list[0].text), dir.file("access1.log"));
  EXPECT_EQ(std::string(list[1].text), dir.file("access2.log"));
  std::free(list);

  std::snprintf(pair.text, sizeof pair.text, "%s/nothing*.log", dir.path().c_str());
  count = -1;
  EXPECT_EQ(pExpandLogFile(&pair, count), nullptr);
  EXPECT_EQ(count, 0);

  // A plain name without wildcards comes back as itself.
  std::snprintf(pair.text, sizeof pair.text, "%s/access2.log", dir.path().c_str());
  list = pExpandLogFile(&pair, count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::string(list[0].text), dir.file("access2.log"));
  std::free(list);
}

TEST(Helpers, ExpandLogFileStopsPastItsLimits) {
  // Ten directories of ten logs each: 10 + 100 entries to read (and the
  // "." and ".." of each directory), 100 matches.
  TempDir dir;
  for (int d = 0; d < 10; ++d) {
    std::string sub = dir.file("d" + std::to_string(d));
    ASSERT_TRUE(vtest::MakeDirs(sub));
    for (int f = 0; f < 10; ++f) ASSERT_TRUE(vtest::WriteFile(sub + "/f" + std::to_string(f) + ".log", "x"));
  }
  struct Case {
    const char* what;
    std::string pattern;
    ExpandLimits limits;
    long count;
    int tooMany;
  } cases[] = {
      {"within the limits", dir.path() + "/d*/*.log", {}, 100, 0},
      {"entries to read", dir.path() + "/d*/*.log", {100, 5000, 8}, 0, 1},
      {"entries just enough", dir.path() + "/d*/*.log", {200, 5000, 8}, 100, 0},
      {"matches", dir.path() + "/d*/*.log", {100000, 99, 8}, 0, 1},
      {"matches just enough", dir.path() + "/d*/*.log", {100000, 100, 8}, 100, 0},
      {"wildcard levels", dir.path() + "/d*/*.log", {100000, 5000, 1}, 0, 1},
      {"levels of the whole file system", "/*/*/*/*/*/*/*/*/*", {}, 0, 1},
      {"no wildcard: the file itself", dir.path() + "/d3/f4.log", {1, 1, 0}, 1, 0},
      {"nothing matches", dir.path() + "/e*/*.log", {}, 0, 0},
  };
  for (const Case& c : cases) {
    udtOptionPair pair{};
    pair.type = 3;
    std::snprintf(pair.text, sizeof pair.text, "%s", c.pattern.c_str());
    long count = -1;
    int tooMany = -1;
    udtOptionPair* list = pExpandLogFile(&pair, count, &tooMany, c.limits);
    EXPECT_EQ(count, c.count) << c.what;
    EXPECT_EQ(tooMany, c.tooMany) << c.what;
    // Past a limit there is no partial list: the result is null with count 0, as when nothing
    // matches, and only tooMany tells the two apart.
    EXPECT_EQ(list == nullptr, c.count == 0) << c.what;
    std::free(list);
  }
}

// A path under the working directory is shown relative to it, also when reached through a link or
// when its end does not exist. From any other path only the last name is shown, which keeps the
// directories above it off the page. "installed/x.cfg" counts as outside: sharing the first
// letters of "install" is not enough.
TEST(Helpers, InstallRelativePath) {
  TempDir dir;
  ASSERT_TRUE(vtest::MakeDirs(dir.file("install/data/shop")));
  ASSERT_TRUE(vtest::MakeDirs(dir.file("elsewhere")));
  ASSERT_EQ(symlink(dir.file("install").c_str(), dir.file("link").c_str()), 0);
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  // The helper measures paths from the working directory, so the test makes "install" the current
  // one.
  ASSERT_EQ(chdir(dir.file("install").c_str()), 0);
  struct Case {
    std::string path;
    std::string shown;
  } cases[] = {
      {dir.file("install/data/shop/shop.cfg"), "data/shop/shop.cfg"},
      {dir.file("install/data/shop/"), "data/shop/"},
      {dir.file("install/data/missing/x.cfg"), "data/missing/x.cfg"},
      {dir.file("link/data/shop/shop.cfg"), "data/shop/shop.cfg"},
      {dir.file("elsewhere/page.html"), "page.html"},
      {dir.file("elsewhere/"), "elsewhere/"},
      {dir.file("installed/x.cfg"), "x.cfg"},
      {"/etc/passwd", "passwd"},
      {"Vistrel.cfg", "Vistrel.cfg"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(InstallRelativePath(c.path.c_str()), c.shown) << c.path;
  // The loop above only uses EXPECT, so this line is reached even when a case fails. Without it
  // later tests would run inside a directory that is deleted with this test's files.
  ASSERT_EQ(chdir(saved), 0);
}

namespace {

// Collects the messages of a removal. last is the index of the newest one, -1 for none, and the
// texts up to it are freed here, so one object can serve several calls in a row.
struct Messages {
  char* texts[1000] = {};
  int last = -1;
  ~Messages() {
    for (int i = 0; i <= last; ++i) std::free(texts[i]);
  }
};

}  // namespace

TEST(Helpers, RemoveDirectoryRemovesTreeAndSparesLinkTargets) {
  TempDir dir;
  std::string root = dir.file("report");
  ASSERT_TRUE(vtest::MakeDirs(root + "/Full/deep"));
  ASSERT_TRUE(vtest::WriteFile(root + "/a.html", "a"));
  ASSERT_TRUE(vtest::WriteFile(root + "/Full/deep/b.html", "b"));
  // Links to a directory and a file outside the tree: only the links go.
  ASSERT_TRUE(vtest::MakeDirs(dir.file("keep")));
  ASSERT_TRUE(vtest::WriteFile(dir.file("keep/precious"), "p"));
  ASSERT_EQ(symlink(dir.file("keep").c_str(), (root + "/linkdir").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("keep/precious").c_str(), (root + "/Full/linkfile").c_str()), 0);

  Messages m;
  // 0 means that nothing was left behind; last still at -1 confirms that no message was added.
  EXPECT_EQ(bDoRemoveDirectory(root.c_str(), '/', m.texts, m.last), 0);
  EXPECT_EQ(m.last, -1);
  EXPECT_FALSE(vtest::Exists(root));
  EXPECT_TRUE(vtest::Exists(dir.file("keep/precious")));

  // A plain file: nothing removed, 0. A missing path: 0.
  ASSERT_TRUE(vtest::WriteFile(dir.file("plain"), "x"));
  EXPECT_EQ(bDoRemoveDirectory(dir.file("plain").c_str(), '/', m.texts, m.last), 0);
  EXPECT_TRUE(vtest::Exists(dir.file("plain")));
  EXPECT_EQ(bDoRemoveDirectory(dir.file("missing").c_str(), '/', m.texts, m.last), 0);

  // A link given as the directory itself: the link goes, the target stays.
  ASSERT_EQ(symlink(dir.file("keep").c_str(), dir.file("toplink").c_str()), 0);
  EXPECT_EQ(bDoRemoveDirectory(dir.file("toplink").c_str(), '/', m.texts, m.last), 0);
  EXPECT_FALSE(vtest::Exists(dir.file("toplink")));
  EXPECT_TRUE(vtest::Exists(dir.file("keep/precious")));
  EXPECT_EQ(m.last, -1);
}

TEST(Helpers, RemoveDirectoryReportsWhatStays) {
  TempDir dir;
  // The angle brackets are there to show, further down, that names are escaped in messages.
  std::string root = dir.file("r<x>");
  ASSERT_TRUE(vtest::MakeDirs(root + "/.sub"));
  // Names beginning with '.' go like the others.
  ASSERT_TRUE(vtest::WriteFile(root + "/.hidden", "h"));
  ASSERT_TRUE(vtest::WriteFile(root + "/.sub/.inner", "i"));
  ASSERT_TRUE(vtest::WriteFile(root + "/gone", "g"));
  Messages m;
  EXPECT_EQ(bDoRemoveDirectory(root.c_str(), '/', m.texts, m.last), 0);
  EXPECT_EQ(m.last, -1);
  EXPECT_FALSE(vtest::Exists(root));

  // What cannot go is named, escaped for the page.
  ASSERT_TRUE(vtest::MakeDirs(root + "/stuck"));
  ASSERT_TRUE(vtest::WriteFile(root + "/stuck/file", "s"));
  // A directory without write permission does not let its entries be deleted, so "file" stays, and
  // with it "stuck" and the root.
  ASSERT_EQ(chmod((root + "/stuck").c_str(), 0555), 0);
  bool rootIgnoresModes = access((root + "/stuck").c_str(), W_OK) == 0;
  int result = bDoRemoveDirectory(root.c_str(), '/', m.texts, m.last);
  // Gives the permission back before any return, so that the temporary directory can be cleared.
  // Where the removal went through, the path is gone and this call simply fails.
  chmod((root + "/stuck").c_str(), 0755);
  if (rootIgnoresModes) return;  // nothing stays for a user who may write anywhere
  EXPECT_EQ(result, 1);
  ASSERT_GE(m.last, 0);
  // A directory is tried after its contents, so the last message is about the root, which fails
  // because "stuck" is still in it. Only the last name of the path appears, not where it lies.
  std::string expected = std::string("Directory: <B>r&lt;x&gt;</B> <I>(") + std::strerror(ENOTEMPTY) + ")</I>";
  EXPECT_EQ(std::string(m.texts[m.last]), expected);
}

TEST(Helpers, RemoveOldFilesAndReportType) {
  TempDir dir;
  std::string d = dir.path() + "/";
  ASSERT_TRUE(vtest::WriteFile(d + "a_1.tmp", "x"));
  ASSERT_TRUE(vtest::WriteFile(d + "keep.tmp", "x"));
  ASSERT_TRUE(vtest::WriteFile(d + ".dot_file", "x"));
  // With the flag set, age does not matter: the new a_1.tmp goes at once. The name decides, as
  // keep.tmp, just as new, stays, and so does the name with a leading dot.
  RemoveOldFiles(d.c_str(), 1);
  EXPECT_FALSE(vtest::Exists(d + "a_1.tmp"));
  EXPECT_TRUE(vtest::Exists(d + "keep.tmp"));
  EXPECT_TRUE(vtest::Exists(d + ".dot_file"));

  // Age decides without the flag: an access two hours ago goes, a fresh one stays.
  ASSERT_TRUE(vtest::WriteFile(d + "old.tmp", "x"));
  // The first entry is the access time and the second the modification time; both are set two
  // hours back.
  struct timespec times[2];
  times[0].tv_sec = time(nullptr) - 7200;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, (d + "old.tmp").c_str(), times, 0), 0);
  RemoveOldFiles(d.c_str(), 0);
  EXPECT_FALSE(vtest::Exists(d + "old.tmp"));
  EXPECT_TRUE(vtest::Exists(d + "keep.tmp"));

  // The type is the number on the first line, whether that ends in LF, CR LF or nothing. An empty
  // file gives 0, unlike a missing one, which gives -1.
  struct Case {
    const char* content;
    int type;
  } cases[] = {{"1\n", 1}, {"102\r\nmore\n", 102}, {"", 0}, {"3", 3}};
  for (const Case& c : cases) {
    ASSERT_TRUE(vtest::WriteFile(d + "r.cfg", c.content));
    EXPECT_EQ(iDetermineReportType((d + "r.cfg").c_str()), c.type);
  }
}

TEST(Helpers, ReportTypeOfMissingFileIsFatal) {
  // Both start at 0, a value an empty file would give, so the -1 below must come from the calls.
  int type = 0, read = 0;
  Status status;
  std::string out = vtest::CaptureStdout([&] {
    type = iDetermineReportType("/nonexistent-dir/x.cfg");
    status = ReadReportType("/nonexistent-dir/x.cfg", &read);
  });
  // The readers neither print nor exit; they hand the failure back, and the caller turns the
  // status into an answer. That text names only the file, without its directory.
  EXPECT_EQ(out, "");
  EXPECT_EQ(type, -1);
  EXPECT_EQ(read, -1);
  EXPECT_EQ(status.code(), Status::Code::kCannotOpen);
  EXPECT_EQ(FatalAnswer(status),
            "Content-type: text/plain\n\nFATAL ERROR: Cannot open: x.cfg [No such file or directory]\n");
}
