// The options kit every kind's options handler stands on, tested with a
// report mask of the test's own: the pending-rebuild file "regen.lck" and
// the rebuild rule of a summaries save, the edit rules of lists and group
// members, the refusal of a number box holding no number, and the type
// names that go back into a page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cgi/cgi.h"
#include "cgi/crosssite.h"
#include "cgi/unlock.h"
#include "options/optionkit.h"
#include "support/capture.h"
#include "support/tempdir.h"
#include "util/crypt.h"
#include "util/escape.h"

namespace {

// A mask of three switches, kept as three digits as a kind's mask is.
struct TestMask {
  int a = 0, b = 0, c = 0;
  void AllOff() { a = b = c = 0; }
  void Load(const char* text) {
    AllOff();
    int* sw[] = {&a, &b, &c};
    for (int i = 0; i < 3 && text[i]; ++i) *sw[i] = text[i] == '1';
  }
  void Save(char* text) const {
    text[0] = a ? '1' : '0';
    text[1] = b ? '1' : '0';
    text[2] = c ? '1' : '0';
    text[3] = 0;
  }
};

TestMask Mask(const char* text) {
  TestMask m;
  m.Load(text);
  return m;
}

TEST(OptionKit, PendingFileIsMarkedKeptAndAddedTo) {
  vtest::TempDir dir;
  EXPECT_EQ(bPendingExists(dir.dir().c_str()), 0);
  EXPECT_EQ(MarkPending<TestMask>(dir.dir().c_str()), 1);
  EXPECT_EQ(dir.read("regen.lck"), "000\n");
  EXPECT_EQ(AddPending(dir.dir().c_str(), &TestMask::b), 1);
  EXPECT_EQ(dir.read("regen.lck"), "010\n");
  // A file already there keeps its switches.
  EXPECT_EQ(MarkPending<TestMask>(dir.dir().c_str()), 1);
  EXPECT_EQ(dir.read("regen.lck"), "010\n");
  EXPECT_EQ(AddPending(dir.dir().c_str(), &TestMask::c), 1);
  EXPECT_EQ(dir.read("regen.lck"), "011\n");
  TestMask read;
  ReadPending(dir.dir().c_str(), read);
  EXPECT_EQ(read.a + read.b * 2 + read.c * 4, 6);
}

TEST(OptionKit, ASummariesSaveNamesTheSwitchesToRebuild) {
  const struct {
    const char* before;
    const char* now;
    const char* pending;  // null: no file
    const char* written;
  } cases[] = {
      // Switches just turned on are rebuilt; those on already are not.
      {"100", "110", nullptr, "010\n"},
      {"000", "111", nullptr, "111\n"},
      // Nothing turned on still writes the file, with no switch.
      {"110", "110", nullptr, "000\n"},
      // A pending switch still wanted stays; one just turned off goes.
      {"110", "110", "100", "100\n"},
      {"110", "010", "100", "000\n"},
      {"100", "101", "100", "101\n"},
  };
  for (const auto& c : cases) {
    vtest::TempDir dir;
    if (c.pending) dir.write("regen.lck", std::string(c.pending) + "\n");
    EXPECT_EQ(WriteRebuildMask(dir.dir().c_str(), Mask(c.before), Mask(c.now)), 1);
    EXPECT_EQ(dir.read("regen.lck"), c.written) << c.before << " -> " << c.now << " pending "
                                                << (c.pending ? c.pending : "none");
  }
}

struct OwnedPairs {
  PosList<udtOptionPair> list{0, nullptr};
  ~OwnedPairs() { FreeList(list); }
  std::string Show() const {
    std::string s;
    for (long i = 0; i < list.Count; ++i) s += std::to_string(list.Items[i].type) + ":" + list.Items[i].text + ";";
    return s;
  }
};

TEST(OptionKit, ListEditsAppendReplaceAndDelete) {
  OwnedPairs p;
  EXPECT_EQ(ApplyListEdit(p.list, kEditAdd, 0, 1, "a.log"), 1);
  EXPECT_EQ(ApplyListEdit(p.list, kEditAdd, 0, 2, "b.log"), 1);
  EXPECT_EQ(p.Show(), "1:a.log;2:b.log;");
  EXPECT_EQ(ApplyListEdit(p.list, kEditReplace, 0, 3, "c.log"), 1);
  EXPECT_EQ(p.Show(), "3:c.log;2:b.log;");
  // Indexes outside the list change nothing.
  for (long index : {-1L, 2L}) {
    EXPECT_EQ(ApplyListEdit(p.list, kEditReplace, index, 9, "x"), 0) << index;
    EXPECT_EQ(ApplyListEdit(p.list, kEditDelete, index, 0, ""), 0) << index;
  }
  EXPECT_EQ(p.Show(), "3:c.log;2:b.log;");
  EXPECT_EQ(ApplyListEdit(p.list, kEditDelete, 0, 0, ""), 1);
  EXPECT_EQ(p.Show(), "2:b.log;");
  EXPECT_EQ(ApplyListEdit(p.list, kEditDelete, 0, 0, ""), 1);
  EXPECT_EQ(p.list.Count, 0);
  EXPECT_EQ(p.list.Items, nullptr);
}

TEST(OptionKit, ANumberBoxHoldingNoNumberIsFoundByItsSaveType) {
  const std::vector<NumberField> fields = {{"general", "threshold", 10}, {"general", "limit", 11},
                                           {"dates", "limit", 12}};
  const struct {
    const char* body;
    const char* type;
    const char* bad;  // the field found, null for none
  } cases[] = {
      {"threshold=30&limit=5", "general", nullptr},
      {"threshold=%2030%20&limit=-5", "general", nullptr},
      {"threshold=&limit=+7", "general", nullptr},  // empty: the default
      {"threshold=3O&limit=5", "general", "threshold"},
      {"threshold=30&limit=5x", "general", "limit"},
      {"threshold=30&limit=-", "general", "limit"},
      {"threshold=30&limit=1 2", "general", "limit"},
      // Only the fields of the save's own type count.
      {"threshold=x", "dates", nullptr},
      {"limit=x", "dates", "limit"},
  };
  for (const auto& c : cases) {
    CZarnCGI request(c.body);
    const NumberField* bad = FindBadNumber(request, c.type, fields);
    if (!c.bad) {
      EXPECT_EQ(bad, nullptr) << c.body;
    } else {
      ASSERT_NE(bad, nullptr) << c.body;
      EXPECT_STREQ(bad->name, c.bad) << c.body;
      EXPECT_STREQ(bad->type, c.type) << c.body;
    }
  }
}

TEST(OptionKit, TypeNamesKeepOnlyLettersDigitsAndUnderscores) {
  EXPECT_EQ(SafeTypeName("log_files2"), "log_files2");
  EXPECT_EQ(SafeTypeName("x\"><script>alert(1)</script>"), "xscriptalert1script");
  EXPECT_EQ(SafeTypeName("a b;c'd"), "abcd");
  EXPECT_EQ(SafeTypeName(""), "");
}

TEST(OptionKit, OnlyTheDefaultsReportNameReachesTheDefaults) {
  EXPECT_TRUE(bIsDefaultsReport("default"));
  EXPECT_FALSE(bIsDefaultsReport("Default"));
  EXPECT_FALSE(bIsDefaultsReport("default2"));
  EXPECT_FALSE(bIsDefaultsReport(""));
}

// A password typed right opens the visit: its cookie line goes on the
// request's stream, ahead of the page the handler writes there next, and
// nothing on standard output. Changing the password asks for it every time
// and sets no cookie; a wrong one sets none either.
TEST(OptionKit, APasswordThatPassesSetsItsCookieOnTheRequestsStream) {
  vtest::TempDir dir;
  SetChangeScope(dir.dir(), "shop");
  SetUnlockPath("/cgi-bin/shop/");
  ASSERT_FALSE(ChangeScopeSecret().empty());
  char stored[kPasswordHashMax + 1];
  ASSERT_TRUE(bMakePasswordHash(stored, sizeof stored, "s3cret"));

  const struct {
    const char* action;
    const char* type;
    const char* typed;
    int passes;
    bool cookie;
  } cases[] = {
      {"doedit", "general", "s3cret", 1, true},
      {"save", "general", "s3cret", 1, true},
      {"save", "password", "s3cret", 1, false},
      {"doedit", "general", "wrong", 0, false},
  };
  for (const auto& c : cases) {
    OptionRequest rq{};
    BoundedCopy(rq.action, sizeof rq.action, c.action);
    BoundedCopy(rq.type, sizeof rq.type, c.type);
    BoundedCopy(rq.password, sizeof rq.password, c.typed);
    std::string typed;
    int passes = -1;
    const std::string written =
        vtest::Rendered([&](std::ostream& out) { passes = bPasswordPasses(out, 1, stored, rq, typed); });
    const std::string what = std::string(c.action) + " " + c.type + " " + c.typed;
    EXPECT_EQ(passes, c.passes) << what;
    if (!c.cookie) {
      EXPECT_EQ(written, "") << what;
      continue;
    }
    const std::string lead = std::string("Set-Cookie: ") + kUnlockCookie + "=";
    ASSERT_EQ(written.rfind(lead, 0), 0u) << what << written;
    EXPECT_EQ(written.find('\n'), written.size() - 1) << what << written;
    EXPECT_NE(written.find("; Path=/cgi-bin/shop/; HttpOnly; SameSite=Strict"), std::string::npos) << written;
    // The browser sends it back, and it stands for the password.
    const std::string value = written.substr(lead.size(), written.find(';') - lead.size());
    ASSERT_EQ(setenv("HTTP_COOKIE", (std::string(kUnlockCookie) + "=" + value).c_str(), 1), 0);
    EXPECT_EQ(bUnlockedByCookie(stored), 1) << what;
    unsetenv("HTTP_COOKIE");
  }
}

}  // namespace
