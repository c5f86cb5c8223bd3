/*
 * Builds a temporary install tree on disk and runs the project's programs against it. The
 * InstallTree constructor makes the directories, then the secret, the main configuration and, if
 * asked, the language file, which BuildLanguage makes by running mklang through a shell.
 * ListReport and IsListed work on the list of reports in a forked child, whose exit status carries
 * the answer back.
 */
#include "support/install.h"

#include <glob.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "install/reports.h"
#include "install/vsr.h"
#include "util/formkey.h"

namespace vtest {

std::vector<std::string> LanguageTableFiles() {
  std::vector<std::string> files;
  glob_t g;
  // Without GLOB_NOSORT glob returns the paths sorted, which keeps the order stable; with no match
  // the list stays empty.
  if (glob(SourceFile("data/lang/en/*.txt").c_str(), 0, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; ++i) files.push_back(g.gl_pathv[i]);
  }
  globfree(&g);
  return files;
}

std::string LanguageTables() {
  std::string list;
  for (const std::string& f : LanguageTableFiles()) list += " '" + f + "'";
  return list;
}

InstallTree::InstallTree(const InstallSettings& settings) : settings_(settings) {
  root_ = temp_.path() + "/vistrel/";
  MakeDirs(root_ + "data/admin");
  MakeDirs(root_ + "html");
  MakeDirs(root_ + "cgi-bin/admin");
  WriteFile(adminDir() + "vscgi.cfg", root_ + "\nadmin\n");
  // The install's secret, made at install time as the demo's install does.
  std::string secret;
  if (!bInstallSecret(dataDir(), &secret)) std::abort();
  WriteConfig();
  if (settings_.buildLanguage) BuildLanguage();
}

// The file holds bare values, one a line, without names, so the order of these calls is its
// format.
void InstallTree::WriteConfig() {
  const InstallSettings& s = settings_;
  std::string text;
  auto line = [&](const std::string& v) { text += v + "\n"; };
  line("Vistrel");
  line("0");
  line(s.language);
  line(std::to_string(s.timeFormat));
  line(std::to_string(s.dateFormat));
  line(std::to_string(s.characterSet));
  line("0");
  line(std::to_string(s.indexBuffers));
  line(std::to_string(s.nodeSectors));
  line(std::to_string(s.optionsDisabled));
  line(std::to_string(s.restrictive));
  line(root_);
  line(htmlDir());
  line(s.htmlURL);
  line(cgiDir());
  line(s.cgiURL);
  line("/");
  line(s.cgiExt);
  line(std::to_string(s.lineEnd));
  WriteFile(root_ + "Vistrel.cfg", text);
}

bool InstallTree::BuildLanguage(std::string* error) {
  // The 2>&1 brings mklang's error messages into the output that is handed back in error.
  std::string command = "'" + BuiltProgram("mklang") + "' '" + dataDir() + "' '" + settings_.language + "'" +
                        LanguageTables() + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return false;
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
  int status = pclose(p);
  if (error) *error = output;
  return status == 0;
}

CGIResult InstallTree::AdminGet(const std::string& query) const {
  return GetCGI(BuiltProgram("vsadmin"), adminDir(), query);
}

CGIResult InstallTree::AdminPost(const std::string& body) const {
  return PostCGI(BuiltProgram("vsadmin"), adminDir(), body);
}

CGIResult InstallTree::Admin(const Env& env, const std::string& body) const {
  return RunCGI(BuiltProgram("vsadmin"), adminDir(), env, body);
}

namespace {

// The exit status of work on the list of reports (opened read-only or
// not) done in a child process with a store of its own; -1 when it failed.
int WithReportList(const std::string& dataDir, int readOnly, int (*work)(VSDBReports&, const std::string&, int),
                   const std::string& name, int type) {
  // Flushes before the fork, so that the child does not inherit pending output and print it a
  // second time.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!bInitDBSubsystem(10, 32)) _exit(100);
    // 100 stands for a store or list that did not open; neither caller takes it for success.
    int st = 100;
    {
      // The inner block destroys the list before the store under it is shut down.
      VSDBReports list(dataDir.c_str(), readOnly, 0);
      if (list.bOpen) st = work(list, name, type);
    }
    bShutdownDBSubsystem();
    // Leaves without running the parent's exit handlers and static destructors in the child.
    _exit(st);
  }
  int status = 0;
  // Waits again when a signal interrupts the call.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // An exit status keeps only eight bits, so work must return 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool ListReport(const std::string& dataDir, const std::string& name, int type) {
  return WithReportList(
             dataDir, 0,
             [](VSDBReports& list, const std::string& n, int t) { return list.AddReport(n.c_str(), n.c_str(), t); },
             name, type) == 0;
}

// Also false when the list could not be read, since neither 100 nor -1 equals 1.
bool IsListed(const std::string& dataDir, const std::string& name) {
  return WithReportList(
             dataDir, 1,
             [](VSDBReports& list, const std::string& n, int) { return list.bIsValidReport(n.c_str()) ? 1 : 0; },
             name, 0) == 1;
}

}  // namespace vtest
