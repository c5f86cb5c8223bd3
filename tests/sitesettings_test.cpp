// What only the site-wide kinds' settings do: one class for the three
// kinds, the kind line kept as read, the title form, three locale lines, and
// the shipped defaults of each kind. What they share with the other kinds is
// tested over every kind in kindsettings_test.
#include "sitewide/sitesettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "cgi/cgi.h"
#include "install/config.h"
#include "support/settingskinds.h"
#include "support/settingstest.h"
#include "support/tempdir.h"

namespace {

using Kind = vtest::SiteWideSettingsKind;
constexpr const char* kFullFile = Kind::kFullFile;

// The check is non-fatal, so after a failed load the calling test goes on and reports its own
// mismatches as well.
void Load(AdminReportOptions& o, const vtest::TempDir& dir, const char* name) {
  EXPECT_TRUE(o.LoadOptions(dir.file(name).c_str(), nullptr, nullptr));
}

}  // namespace

TEST(AdminSettings, FreshObjectOfAKindSavesTenLines) {
  for (int kind : {101, 102, 103}) {
    vtest::TempDir dir;
    AdminReportOptions o;
    // The saved first line comes from this member, so it has to be set before the save.
    o.ReportType = kind;
    ASSERT_EQ(o.bSaveOptions(dir.file("o.cfg").c_str()), SaveResult::kSaved);
    // The lines are kind, title, time format, date format, character set, password, the two
    // protect flags, then the include and exclude counts. The title and the password of a fresh
    // object are empty lines, and a count of 0 has no entries after it.
    EXPECT_EQ(dir.read("o.cfg"), std::to_string(kind) + "\n\n0\n0\n0\n\n0\n0\n0\n0\n");
  }
}

TEST(AdminSettings, FileReadsIntoItsMembersAndIsWrittenBackByteForByte) {
  vtest::TempDir dir;
  dir.write("in.cfg", kFullFile);
  AdminReportOptions o;
  Load(o, dir, "in.cfg");
  EXPECT_EQ(o.ReportType, 102);
  EXPECT_STREQ(o.Organization, "All proxies");
  EXPECT_EQ(o.Locale.TimeFormat, 2);
  EXPECT_EQ(o.Locale.DateFormat, 3);
  EXPECT_EQ(o.Locale.AltDateFormat, 0);
  EXPECT_EQ(o.Locale.CharacterSet, 1);
  EXPECT_STREQ(o.Password, "qvAbCdEfGhIjK");
  EXPECT_EQ(o.ProtectOptions, 1);
  EXPECT_EQ(o.ProtectUpdate, 0);
  ASSERT_EQ(o.IncludeReports.Count, 2);
  EXPECT_EQ(o.IncludeReports.Items[1].type, 3);
  EXPECT_STREQ(o.IncludeReports.Items[1].text, "branch");
  ASSERT_EQ(o.ExcludeReports.Count, 1);
  EXPECT_STREQ(o.ExcludeReports.Items[0].text, "cache-test");
  // Saving under a second name means the bytes compared below can only come from this save, not
  // from the input.
  ASSERT_EQ(o.bSaveOptions(dir.file("out.cfg").c_str()), SaveResult::kSaved);
  EXPECT_EQ(dir.read("out.cfg"), kFullFile);
}

TEST(AdminSettings, LoadSaveLoadGivesTheSameSettings) {
  std::string overlong = kFullFile;
  overlong.replace(overlong.find("branch"), 6, std::string(1500, 'b'));
  // Several cases have a count that disagrees with the entries after it: 5 announced with only the
  // pair "1", "a" present, counts of -4 and -1, and 99999999999, which does not fit in 32 bits,
  // before a single entry.
  const vtest::SettingsFileCase cases[] = {
      {"full", kFullFile},
      {"CR LF lines", vtest::WithCRLF(kFullFile)},
      {"over-long pattern", overlong},
      {"ends inside the include list", "101\nT\n1\n1\n1\n\n0\n0\n5\n1\na\n"},
      {"kind line only", "103\n"},
      {"negative counts", "101\nT\n0\n0\n0\n\n0\n0\n-4\n-1\n"},
      {"huge count, few entries", "101\nT\n0\n0\n0\n\n0\n0\n99999999999\n1\nx\n"},
  };
  vtest::ExpectRoundTrips<AdminReportOptions>(cases, std::size(cases), &Kind::Dump);
}

TEST(AdminSettings, FormLoaders) {
  vtest::TempDir dir;
  dir.write("a.cfg", kFullFile);
  AdminReportOptions o;
  Load(o, dir, "a.cfg");
  std::string longTitle = "Organization=" + std::string(400, 't');
  CZarnCGI general(longTitle.c_str());
  o.CGILoadGeneralOptions(general);
  // Of the 400 characters sent, 299 are kept, and the ending null follows them.
  EXPECT_EQ(std::strlen(o.Organization), 299u);

  // A title with line ends cannot add lines to the file.
  CZarnCGI evil("Organization=Evil%0A%0A0%0D%0A0");
  // The value decodes to "Evil", two line feeds, "0", CR LF, "0". The line ends are dropped and
  // the rest joined, which gives the "Evil00" in the saved file below.
  o.CGILoadGeneralOptions(evil);
  CZarnCGI password("NewPassword=&NewPassword2=x&ProtectUpdate=7");
  o.CGILoadPasswordOptions(password);
  // The form has no ProtectOptions field, which turns the loaded 1 into 0, while ProtectUpdate=7
  // is stored as 1.
  EXPECT_EQ(o.ProtectOptions, 0);
  EXPECT_EQ(o.ProtectUpdate, 1);
  // Only the confirmation typed: the boxes differ, nothing is written.
  EXPECT_EQ(o.bSaveOptions(dir.file("a.cfg").c_str()), SaveResult::kPasswordsDiffer);
  // Two empty boxes agree, so this form lifts the refusal to save, and the password loaded from
  // the file stays as it was.
  CZarnCGI confirmed("NewPassword=&NewPassword2=&ProtectUpdate=7");
  o.CGILoadPasswordOptions(confirmed);
  CZarnCGI locale("LocaleTime=2&LocaleDate=2&LocaleAltDate=3&LocaleCharSet=4");
  o.CGILoadLocaleOptions(locale);
  EXPECT_EQ(o.Locale.AltDateFormat, 3);
  ASSERT_EQ(o.bSaveOptions(dir.file("a.cfg").c_str()), SaveResult::kSaved);
  // After the protect flags 0 and 1 comes the include count 2 with its mode and text pairs (1
  // "cache-", 3 "branch"), then the exclude count 1 with 0 "cache-test". The forms leave both
  // lists untouched.
  EXPECT_EQ(dir.read("a.cfg"),
            "102\nEvil00\n2\n2\n4\nqvAbCdEfGhIjK\n0\n1\n2\n1\ncache-\n3\nbranch\n1\n0\ncache-test\n");

  // The alternate date format has no line: after a reload it is 0.
  AdminReportOptions back;
  Load(back, dir, "a.cfg");
  EXPECT_EQ(back.Locale.AltDateFormat, 0);
  EXPECT_EQ(back.Locale.CharacterSet, 4);
}

TEST(AdminSettings, ShippedDefaultsFilesAreThoseOfFreshObjects) {
  struct {
    const char* file;
    int kind;
  } files[] = {{"oweb.cfg", 101}, {"oproxy.cfg", 102}, {"oftp.cfg", 103}};
  for (const auto& f : files) {
    std::string shipped = std::string(VISTREL_SOURCE_DIR) + "/data/templates/" + f.file;
    AdminReportOptions o;
    EXPECT_TRUE(o.LoadOptions(shipped.c_str(), nullptr, nullptr));
    EXPECT_EQ(o.ReportType, f.kind) << f.file;
    vtest::TempDir dir;
    AdminReportOptions fresh;
    fresh.ReportType = f.kind;
    ASSERT_EQ(fresh.bSaveOptions(dir.file("fresh.cfg").c_str()), SaveResult::kSaved);
    std::ifstream in(shipped, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The comparison is byte for byte, so a change to the saved format or to a fresh object's
    // defaults needs the same change in the three template files.
    EXPECT_EQ(text.str(), dir.read("fresh.cfg")) << f.file;
  }
}
