/*
 * Checks that a positional settings file, one value to a line in a fixed order, reads back as it
 * was saved and stays usable when it is short, malformed or of another kind. Sample::Fields names
 * that order once, and both the reader and the writer run through it, so Load and Save cannot
 * disagree. Dump flattens a whole Sample into one string, which lets a test compare an object in a
 * single step. The round-trip tests load a file, save it under another name and compare objects
 * and bytes; the others edit lists in memory, provoke failures or build paths.
 */
#include "options/posconfig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "programs/start/failure.h"
#include "support/capture.h"
#include "support/tempdir.h"

namespace {

// A small settings kind with one field of every sort, standing in for the
// report kinds' field lists.
struct Sample {
  int Number = 0;
  long Big = 0;
  char Title[20] = "";
  PosList<udtOptionPair> pairs{};
  PosList<udtOptionPair> bare{};
  PosList<udtGroup> valued{};
  PosList<udtGroup> kinded{};
  PosList<udtAd> ads{};
  char Tail[10] = "";

  // Runs on every way out of a test, including the early return of a failed ASSERT, so the lists
  // are released there too.
  ~Sample() {
    FreeList(pairs);
    FreeList(bare);
    FreeList(valued);
    FreeList(kinded);
    FreeList(ads);
  }
  template <class V>
  void Fields(V& v) {
    // The order of these calls is the order of the lines in the file. Moving, adding or dropping
    // one shifts every value after it.
    v.Int(Number);
    v.Long(Big);
    v.Text(Title);
    v.Pairs(pairs);
    // With 0 an entry is its text line alone and its type stays 0: "1\nindex.html\n" is one entry,
    // dumped as b0:index.html.
    v.Pairs(bare, 0);
    v.Groups(valued, kGroupValue | kGroupFlag);
    // Without the value and flag bits a group goes from its name straight to the element count,
    // and each element gains a leading kind line: Dept, 1, then 1, 3, bob.
    v.Groups(kinded, kGroupElementKind);
    v.Ads(ads);
    v.Text(Tail);
  }
};

const long kKind = 7;

// The kind read, 0 when the load failed (with the failure in *failure).
long Load(Sample& s, const std::string& path, Status* failure = nullptr) {
  long kind = 0;
  Status loaded = LoadSettingsFile(path.c_str(), &kKind, 1, [&](PosConfigReader& r) { s.Fields(r); }, &kind);
  if (failure) *failure = loaded;
  // A Status counts as true on success, so a failed load gives 0, which is not a kind used here.
  return loaded ? kind : 0;
}

int Save(Sample& s, const std::string& path) {
  return bWriteSettingsFile(path.c_str(), kKind, [&](PosConfigWriter& w) { s.Fields(w); });
}

std::string Dump(const Sample& s) {
  std::ostringstream o;
  o << s.Number << '|' << s.Big << '|' << s.Title << '|';
  for (long i = 0; i < s.pairs.Count; ++i) o << "p" << s.pairs.Items[i].type << ':' << s.pairs.Items[i].text << ';';
  for (long i = 0; i < s.bare.Count; ++i) o << "b" << s.bare.Items[i].type << ':' << s.bare.Items[i].text << ';';
  for (const PosList<udtGroup>* l : {&s.valued, &s.kinded}) {
    for (long i = 0; i < l->Count; ++i) {
      const udtGroup& g = l->Items[i];
      // The plus or minus tells whether the element array exists, which the count alone would not
      // show for a group with no elements.
      o << "g" << g.name << '/' << g.value << '/' << g.flag << '/' << g.elementCount << (g.elements ? "+" : "-");
      for (long j = 0; j < g.elementCount; ++j)
        o << '(' << g.elements[j].kind << ',' << g.elements[j].matchMode << ',' << g.elements[j].pattern << ')';
      o << ';';
    }
  }
  for (long i = 0; i < s.ads.Count; ++i)
    o << "a" << s.ads.Items[i].name << ',' << s.ads.Items[i].file << ',' << s.ads.Items[i].url << ';';
  o << '|' << s.Tail;
  return o.str();
}

}  // namespace

TEST(PosConfig, ReadsEveryShapeAndWritesItBack) {
  vtest::TempDir dir;
  std::string text =
      "7\n"
      "-12\n"
      "99999\n"
      "a title\n"
      "2\n3\n*.log\n0\nx\n"
      "1\nindex.html\n"
      "1\nGroup A\nlabel\n1\n2\n2\n.example.com\n0\n1\n"  // valued: one group, two elements
      "1\nDept\n1\n1\n3\nbob\n"                            // kinded: one group, one element
      "1\nBanner\nban.gif\nhttp://ads/x\n"
      "tail\n";
  dir.write("a.cfg", text);
  Sample s;
  EXPECT_EQ(Load(s, dir.file("a.cfg")), kKind);
  EXPECT_EQ(Dump(s),
            "-12|99999|a title|p3:*.log;p0:x;b0:index.html;gGroup A/label/1/2+(0,2,.example.com)(0,0,1);"
            "gDept//0/1+(1,3,bob);aBanner,ban.gif,http://ads/x;|tail");
  ASSERT_EQ(Save(s, dir.file("b.cfg")), 1);
  // Byte equality shows that the writer adds, drops and reorders nothing when the texts are
  // already in storable form.
  EXPECT_EQ(dir.read("b.cfg"), text);
}

TEST(PosConfig, OddFilesLoadBoundedAndSurviveASecondRoundTrip) {
  const std::string longLine(1500, 'L');
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // Dump after the first load
  } cases[] = {
      {"empty after kind", "7\n", "0|0|||"},
      {"short: stops inside a list", "7\n1\n2\nt\n5\n0\nfirst\n", "1|2|t|p0:first;|"},
      {"short: last line without line feed", "7\n1\n2\nt\n0\n0\n0\n0\n0\nend", "1|2|t||end"},
      {"CR LF lines keep the CR in texts", "7\r\n4\r\n5\r\nwin\r\n1\r\n2\r\np\r\n0\r\n0\r\n0\r\n0\r\ntl\r\n",
       "4|5|win\r|p2:p\r;|tl\r"},
      {"negative and non-numeric counts give empty lists", "7\n1\n1\nt\n-3\nabc\n0\n0\n0\nz\n", "1|1|t||z"},
      {"a huge count is read only as far as the file goes", "7\n1\n1\nt\n999999999999\n1\nx\n",
       "1|1|t|p1:x;|"},
      {"an over-long line does not shift the values after it",
       "7\n1\n2\n" + longLine + "\n1\n0\n" + longLine + "\n0\n0\n0\n0\nok\n",
       "1|2|" + std::string(19, 'L') + "|p0:" + std::string(999, 'L') + ";|ok"},
      {"group without elements has no element array", "7\n0\n0\n\n0\n0\n1\ng\nv\n0\n0\n0\n0\n.\n",
       "0|0||gg/v/0/0-;|."},
  };
  for (const Case& c : cases) {
    vtest::TempDir dir;
    dir.write("a.cfg", c.text);
    Sample first;
    EXPECT_EQ(Load(first, dir.file("a.cfg")), kKind);
    EXPECT_EQ(Dump(first), c.expected) << c.name;
    // The first dump has to come before this call, because saving may clean the texts inside the
    // object itself.
    ASSERT_EQ(Save(first, dir.file("b.cfg")), 1) << c.name;
    Sample second;
    EXPECT_EQ(Load(second, dir.file("b.cfg")), kKind);
    // What was saved is what the object holds after saving.
    EXPECT_EQ(Dump(second), Dump(first)) << c.name;
    // Cleaning may change a file once, but a second pass must find nothing left to change, so both
    // saved files are equal to the byte.
    ASSERT_EQ(Save(second, dir.file("c.cfg")), 1);
    EXPECT_EQ(dir.read("c.cfg"), dir.read("b.cfg")) << c.name;
  }
}

TEST(PosConfig, StoredTextsCannotShiftLinesAndFitOneRead) {
  vtest::TempDir dir;
  Sample s;
  std::snprintf(s.Title, sizeof s.Title, "evil\r\n1\nx");
  udtOptionPair* p = AppendEntry(s.pairs);
  // Fills the text to its last usable byte, then turns one character into a line feed. Saving
  // takes that one out and must leave a line short enough to be read back whole.
  ASSERT_NE(p, nullptr);
  std::memset(p->text, 'x', sizeof p->text - 1);
  p->text[sizeof p->text - 1] = 0;
  p->text[10] = '\n';
  ASSERT_EQ(Save(s, dir.file("a.cfg")), 1);
  // Saving has rewritten the object: both line feeds and the carriage return are gone, so the
  // title cannot spill onto the lines of later values.
  EXPECT_STREQ(s.Title, "evil1x");
  EXPECT_EQ(std::strlen(s.pairs.Items[0].text), kPosLineMax);
  Sample back;
  EXPECT_EQ(Load(back, dir.file("a.cfg")), kKind);
  EXPECT_EQ(Dump(back), Dump(s));
}

TEST(PosConfig, ListEditing) {
  PosList<udtGroup> groups{};
  for (const char* name : {"a", "b", "c"}) {
    udtGroup* g = AppendEntry(groups);
    ASSERT_NE(g, nullptr);
    std::snprintf(g->name, sizeof g->name, "%s", name);
    ASSERT_NE(AppendElement(*g), nullptr);
    ASSERT_NE(AppendElement(*g), nullptr);
    EXPECT_EQ(g->elementCount, 2);
  }
  RemoveEntry(groups, 1);
  ASSERT_EQ(groups.Count, 2);
  EXPECT_STREQ(groups.Items[1].name, "c");
  // An index past the end, 5 in a list of 2, must change nothing; the two removals that follow
  // still find a and c.
  RemoveEntry(groups, 5);
  RemoveEntry(groups, 0);
  RemoveEntry(groups, 0);
  EXPECT_EQ(groups.Count, 0);
  // Removing the last entry gives up the array as well, and FreeList must then accept the empty
  // list.
  EXPECT_EQ(groups.Items, nullptr);
  FreeList(groups);
}

TEST(PosConfig, SaveReportsAFileThatCannotBeWritten) {
  vtest::TempDir dir;
  Sample s;
  EXPECT_EQ(Save(s, dir.file("missing/a.cfg")), 0);
  // On Linux this device can be opened but fails each write for lack of space, unlike the missing
  // directory above, where no file can be created.
  EXPECT_EQ(Save(s, "/dev/full"), 0);
}

TEST(PosConfig, MissingOrForeignFileIsRefused) {
  vtest::TempDir dir;
  dir.write("other.cfg", "2\nproxy\n");
  dir.write("empty.cfg", "");
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"nope.cfg", "Content-type: text/plain\n\nFATAL ERROR: Cannot open: %s [No such file or directory]\n"},
      {"other.cfg", "Content-type: text/plain\n\nFATAL ERROR: Invalid report configuration file.\n"},
      {"empty.cfg", "Content-type: text/plain\n\nFATAL ERROR: Invalid report configuration file.\n"},
  };
  for (const Case& c : cases) {
    std::string path = dir.file(c.file);
    Sample s, fresh;
    // Starts at -1 so that the 0 checked below can only have come from Load.
    long kind = -1;
    Status failure;
    std::string out = vtest::CaptureStdout([&] { kind = Load(s, path, &failure); });
    EXPECT_EQ(kind, 0) << c.file;
    EXPECT_EQ(out, "") << c.file;  // the program answers, not the loader
    EXPECT_EQ(Dump(s), Dump(fresh)) << c.file;  // nothing of the file read
    char expected[600];
    // Two of the messages have no placeholder; the spare file name is then ignored by the
    // formatter.
    std::snprintf(expected, sizeof expected, c.message, c.file);  // outside the install directory: the name only
    EXPECT_EQ(FatalAnswer(failure), expected);
  }
}

TEST(PosConfig, ReportPaths) {
  ReportPaths p;
  // The bases already end in a slash; the report's name and a closing slash are added to each, as
  // in /srv/html/shop/.
  SetReportPaths(p, "/srv/html/", "http://h/rpt/", "/srv/cgi/", "http://h/cgi/", '/', "shop");
  EXPECT_STREQ(p.HTMLDir, "/srv/html/shop/");
  EXPECT_STREQ(p.HTMLURL, "http://h/rpt/shop/");
  EXPECT_STREQ(p.CGIDir, "/srv/cgi/shop/");
  EXPECT_STREQ(p.CGIURL, "http://h/cgi/shop/");
}
