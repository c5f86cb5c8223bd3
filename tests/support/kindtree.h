// An install tree with the default settings of one report kind and reports
// whose settings start as a copy of them, for tests of a kind's options
// handler run as the web server runs it: vsadmin for the defaults, the
// viewer stand-in vscgi in a report's CGI directory for a report's own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "install/config.h"
#include "install/vsr.h"
#include "options/formfields.h"
#include "support/capture.h"
#include "support/install.h"
#include "support/tempdir.h"
#include "support/text.h"

namespace vtest {

// An empty stored summary file pair.
inline void TouchSummary(const std::string& dir, const char* name) {
  WriteFile(dir + name + ".dat", "");
  WriteFile(dir + name + ".idx", "");
}

// A mask text of length switches with the given positions on.
inline std::string MaskText(size_t length, std::initializer_list<int> on) {
  std::string m(length, '0');
  for (int i : on) m[static_cast<size_t>(i)] = '1';
  return m;
}

// The fields of the summaries form that tick the switches on in a mask
// text (table: the kind's summary switches with their fields).
template <class Mask, class Table>
std::string SummaryFormFields(const Table& table, const std::string& text) {
  Mask m;
  m.Load(text.c_str());
  std::string body;
  for (const auto& s : table)
    if (m.*s.member) body += std::string("&") + s.field + "=1";
  return body;
}

// Settings: the kind's settings class; templateName: its defaults file.
template <class Settings>
class KindTree {
 public:
  explicit KindTree(const char* templateName, const InstallSettings& s = InstallSettings())
      : tree(s), name_(templateName) {
    template_ = ReadFile(SourceFile(std::string("data/templates/") + templateName));
    WriteFile(tree.adminDataDir() + templateName, template_);
    WriteFile(tree.root() + "rpttop.html", "<HTML>#CONFIG#</HTML>\n");
  }

  // A report with its directories and settings, named in the list of
  // reports as creation leaves it (listed false: only its files).
  void AddReport(const std::string& name, bool listed = true) {
    std::filesystem::create_directories(DataDir(name));
    std::filesystem::create_directories(tree.htmlDir() + name + "/Full");
    std::filesystem::create_directories(tree.cgiDir() + name);
    WriteFile(Config(name), template_);
    WriteFile(tree.cgiDir() + name + "/vscgi.cfg", tree.root() + "\n" + name + "\n");
    if (listed) {
      ASSERT_TRUE(ListReport(tree.dataDir(), name, std::atoi(template_.c_str())));
    }
  }
  std::string DataDir(const std::string& name) const { return tree.dataDir() + name + "/"; }
  std::string Config(const std::string& name) const { return DataDir(name) + name + ".cfg"; }
  std::string Defaults() const { return tree.adminDataDir() + name_; }
  std::string Regen(const std::string& name) const { return DataDir(name) + "regen.lck"; }

  CGIResult Get(const std::string& report, const std::string& query) const {
    return GetCGI(BuiltProgram("vscgi"), tree.cgiDir() + report + "/", query);
  }
  CGIResult Post(const std::string& report, const std::string& body, Processes processes = Processes::kAny) const {
    return PostCGI(BuiltProgram("vscgi"), tree.cgiDir() + report + "/", body, processes);
  }

  // Changes a settings file directly.
  template <class F>
  void Edit(const std::string& path, F&& change) const {
    Settings s;
    EXPECT_TRUE(s.LoadOptions(path.c_str(), nullptr, nullptr));
    change(s);
    ASSERT_EQ(s.bSaveOptions(path.c_str()), SaveResult::kSaved);
  }

  InstallTree tree;

 private:
  std::string name_;
  std::string template_;
};

template <class Settings>
struct LoadedSettings {
  explicit LoadedSettings(const std::string& path) { EXPECT_TRUE(s.LoadOptions(path.c_str(), nullptr, nullptr)); }
  Settings s;
};

// A page without the hidden field of its change token (which holds the
// moment it was made).
inline std::string WithoutFormToken(std::string page) {
  const std::string field = "<INPUT TYPE=\"HIDDEN\" NAME=\"vstoken\" VALUE=\"";
  for (size_t at; (at = page.find(field)) != std::string::npos;) {
    size_t from = page.rfind('\n', at) + 1, to = page.find('\n', at);
    page.erase(from, to == std::string::npos ? std::string::npos : to + 1 - from);
  }
  return page;
}

// What a page writer prints in this process for the defaults of the tree's
// kind, with the main configuration, language and locale the handler would
// use: write gets the main configuration and the loaded defaults.
template <class Settings, class Write>
std::string DefaultsPageHere(const KindTree<Settings>& w, Write write) {
  ProgramOptions options;
  EXPECT_TRUE(options.LoadOptions((w.tree.root() + "Vistrel.cfg").c_str()));
  EXPECT_TRUE(bInitDBSubsystem(10, 32));
  EXPECT_EQ(bInitVSR(1, w.tree.dataDir().c_str(), "english"), 1);
  Settings s;
  EXPECT_TRUE(s.LoadOptions(w.Defaults().c_str(), "default", &options));
  SetLocale(&s.Locale);
  std::string out = Rendered([&](std::ostream& page) { write(page, &options, &s); });
  CloseVSR();
  bShutdownDBSubsystem();
  return out;
}

}  // namespace vtest
