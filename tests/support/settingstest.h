// Checks shared by the tests of every report kind's settings class: the
// round trip of odd files through load and save, the report's name and
// locations, and the fatal answers of unusable files. Dump is a function
// that writes every member a file carries as one text.
#pragma once

#include <crypt.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "install/config.h"
#include "options/formfields.h"
#include "options/posconfig.h"
#include "programs/start/failure.h"
#include "support/capture.h"
#include "support/tempdir.h"

namespace vtest {

// A newly stored password hash: a modern salted crypt(3) scheme that the
// system's crypt(3) verifies, in which every character of the password
// counts, and whose salt is new each time.
inline void ExpectNewPasswordHash(const char* typed, const std::string& hash) {
  ASSERT_TRUE(hash.rfind("$y$", 0) == 0 || hash.rfind("$6$", 0) == 0) << hash;
  EXPECT_LT(hash.size(), 300u);
  struct crypt_data data = {};
  const char* again = crypt_r(typed, hash.c_str(), &data);
  EXPECT_EQ(again ? std::string(again) : "", hash);
  std::string longer = std::string(typed) + "Z";
  again = crypt_r(longer.c_str(), hash.c_str(), &data);
  EXPECT_NE(again ? std::string(again) : "", hash);
}

// Appends a group of (match mode, pattern) members to a group list.
inline void AddGroup(PosList<udtGroup>& list, const char* name,
                     std::initializer_list<std::pair<long, const char*>> members) {
  udtGroup* g = AppendEntry(list);
  std::snprintf(g->name, sizeof g->name, "%s", name);
  for (auto& [mode, pattern] : members) {
    udtGroupElement* e = AppendElement(*g);
    e->matchMode = mode;
    std::snprintf(e->pattern, sizeof e->pattern, "%s", pattern);
  }
}

struct SettingsFileCase {
  const char* name;
  std::string text;
};

// The text with every line feed preceded by a carriage return.
inline std::string WithCRLF(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Load, save, load gives the same members, and a second save the same file.
// check, when given, looks further at each reloaded object.
template <class Settings, class DumpFn>
void ExpectRoundTrips(const SettingsFileCase* cases, size_t count, DumpFn dump,
                      const std::function<void(const SettingsFileCase&, Settings&)>& check = {}) {
  for (size_t i = 0; i < count; ++i) {
    const SettingsFileCase& c = cases[i];
    TempDir dir;
    dir.write("a.cfg", c.text);
    Settings first;
    EXPECT_TRUE(first.LoadOptions(dir.file("a.cfg").c_str(), nullptr, nullptr));
    ASSERT_EQ(first.bSaveOptions(dir.file("b.cfg").c_str()), SaveResult::kSaved) << c.name;
    Settings second;
    EXPECT_TRUE(second.LoadOptions(dir.file("b.cfg").c_str(), nullptr, nullptr));
    EXPECT_EQ(dump(second), dump(first)) << c.name;
    ASSERT_EQ(second.bSaveOptions(dir.file("c.cfg").c_str()), SaveResult::kSaved) << c.name;
    EXPECT_EQ(dir.read("c.cfg"), dir.read("b.cfg")) << c.name;
    if (check) check(c, second);
  }
}

// Loading a file under a report name sets the name and the four locations;
// Cleanup leaves the object as a fresh one; without a name both stay empty.
template <class Settings, class DumpFn>
void ExpectNameAndCleanup(const std::string& fileText, DumpFn dump) {
  TempDir dir;
  dir.write("a.cfg", fileText);
  ProgramOptions main;
  std::snprintf(main.HTMLDir, sizeof main.HTMLDir, "/srv/html/");
  std::snprintf(main.HTMLURL, sizeof main.HTMLURL, "/reports/");
  std::snprintf(main.CGIDir, sizeof main.CGIDir, "/srv/cgi/");
  std::snprintf(main.CGIURL, sizeof main.CGIURL, "/cgi-bin/");
  main.PathSeparator = '/';
  Settings o;
  EXPECT_TRUE(o.LoadOptions(dir.file("a.cfg").c_str(), "shop", &main));
  EXPECT_STREQ(o.ReportName, "shop");
  EXPECT_STREQ(o.Paths.HTMLDir, "/srv/html/shop/");
  EXPECT_STREQ(o.Paths.HTMLURL, "/reports/shop/");
  EXPECT_STREQ(o.Paths.CGIDir, "/srv/cgi/shop/");
  EXPECT_STREQ(o.Paths.CGIURL, "/cgi-bin/shop/");
  o.Cleanup();
  Settings fresh;
  EXPECT_EQ(dump(o), dump(fresh));
  EXPECT_STREQ(o.ReportName, "");
  EXPECT_STREQ(o.Paths.CGIURL, "");
  EXPECT_TRUE(o.LoadOptions(dir.file("a.cfg").c_str(), nullptr, &main));
  EXPECT_STREQ(o.ReportName, "");
  EXPECT_STREQ(o.Paths.HTMLDir, "");
  EXPECT_STREQ(o.Paths.CGIURL, "");
}

// What the program answers for a refused load (the fatal answer; it then
// ends with status -1): of a file with the text, or of a missing file when
// text is null (then the path goes into path). The load must fail, print
// nothing itself and read nothing of the file.
template <class Settings>
std::string RefusedLoadOutput(const char* text, std::string* path = nullptr) {
  TempDir dir;
  if (text) dir.write("x.cfg", text);
  std::string file = dir.file("x.cfg");
  if (path) *path = file;
  Settings o;
  Status loaded;
  std::string out = CaptureStdout([&] { loaded = o.LoadOptions(file.c_str(), nullptr, nullptr); });
  EXPECT_FALSE(loaded.ok());
  EXPECT_EQ(out, "");
  EXPECT_STREQ(o.Organization, "");
  return FatalAnswer(loaded);
}

}  // namespace vtest
