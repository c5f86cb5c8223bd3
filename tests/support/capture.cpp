/*
 * Points descriptor 1 at a temporary file while a callback runs, so text written past stdio is
 * caught as well, and builds, opens and closes the language file that page tests need. Rendered
 * goes through CaptureStdout to show that a writer used only its stream.
 */
#include "support/capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "install/vsr.h"
#include "support/cgirun.h"
#include "support/install.h"
#include "support/tempdir.h"

namespace vtest {

std::string CaptureStdout(const std::function<void()>& f) {
  // Text buffered earlier would otherwise land in the file; likewise f's own text must be flushed
  // before descriptor 1 is put back.
  std::fflush(stdout);
  char path[] = "/tmp/vistrel-capture-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return std::string();
  int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  f();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(fd);
  std::string text = ReadFile(path);
  unlink(path);
  return text;
}

std::string Rendered(const std::function<void(std::ostream&)>& write) {
  std::ostringstream page;
  EXPECT_EQ(CaptureStdout([&] { write(page); }), "") << "printed on standard output";
  return page.str();
}

bool OpenLanguage(const std::string& dir, std::string* error) {
  // popen passes on standard output only, so 2>&1 is what brings mklang's messages into *error.
  std::string command = "'" + BuiltProgram("mklang") + "' '" + dir + "' english" + LanguageTables() + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return false;
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
  if (pclose(p) != 0) {
    if (error) *error = output;
    return false;
  }
  if (!bInitDBSubsystem(10, 32)) return false;
  std::string withSlash = dir.back() == '/' ? dir : dir + "/";
  return bInitVSR(1, withSlash.c_str(), "english") != 0;
}

void CloseLanguage() {
  ShutdownVSR();
  bShutdownDBSubsystem();
}

std::string WithoutFooterDate(const std::string& page) {
  static const std::regex date("Generated on [^<\n]* by ");
  return std::regex_replace(page, date, "Generated on DATE by ");
}

}  // namespace vtest
