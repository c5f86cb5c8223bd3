// A temporary install directory laid out as an installation is:
//
//   <root>/Vistrel.cfg            main configuration
//   <root>/data/                  language file, lists, data/admin/ templates
//   <root>/html/                  one HTML directory per report
//   <root>/cgi-bin/               one CGI directory per report
//   <root>/cgi-bin/admin/         vsadmin's directory with its vscgi.cfg
//
// Programs run from cgi-bin/admin/ as a web server runs them.
#pragma once

#include <string>
#include <vector>

#include "support/cgirun.h"
#include "support/tempdir.h"

namespace vtest {

struct InstallSettings {
  std::string language = "english";
  int timeFormat = 2;
  int dateFormat = 1;
  int characterSet = 1;
  int indexBuffers = 10;
  int nodeSectors = 32;
  int optionsDisabled = 0;
  int restrictive = 0;
  std::string htmlURL = "http://127.0.0.1/vistrel/";
  std::string cgiURL = "http://127.0.0.1/cgi-bin/";
  std::string cgiExt = "cgi";
  int lineEnd = 1;  // 0: CR LF
  bool buildLanguage = true;
};

class InstallTree {
 public:
  explicit InstallTree(const InstallSettings& settings = InstallSettings());

  // The install directory, ending with '/'.
  const std::string& root() const { return root_; }
  std::string dataDir() const { return root_ + "data/"; }
  std::string adminDataDir() const { return root_ + "data/admin/"; }
  std::string htmlDir() const { return root_ + "html/"; }
  std::string cgiDir() const { return root_ + "cgi-bin/"; }
  std::string adminDir() const { return root_ + "cgi-bin/admin/"; }
  const InstallSettings& settings() const { return settings_; }

  // Writes Vistrel.cfg from the settings (again, after a change).
  void WriteConfig();
  InstallSettings& mutableSettings() { return settings_; }
  // Builds the language file from data/lang/en/*.txt into the data
  // directory with the project's mklang. False with the reason in error.
  bool BuildLanguage(std::string* error = nullptr);

  // vsadmin, run from cgi-bin/admin/.
  CGIResult AdminGet(const std::string& query) const;
  CGIResult AdminPost(const std::string& body) const;
  CGIResult Admin(const Env& env, const std::string& body = std::string()) const;

 private:
  TempDir temp_;
  std::string root_;
  InstallSettings settings_;
};

// Names the report in the list of reports of the data directory (ending
// with '/') as creation does, in a process of its own so that the caller's
// store is left as it is. False when it could not.
bool ListReport(const std::string& dataDir, const std::string& name, int type);
// Whether the list of reports of the data directory names the report,
// read in the same way.
bool IsListed(const std::string& dataDir, const std::string& name);

// The language tables of the source tree, in a stable order.
std::vector<std::string> LanguageTableFiles();
// The same, quoted for a shell command line, each after a blank.
std::string LanguageTables();

}  // namespace vtest
