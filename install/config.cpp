/*
 * Loads and saves the installation's settings as a text file of 19 lines, in which only the
 * position gives a value its meaning, so LoadOptions and SaveOptions must keep the same order. The
 * path and URL builders join the loaded members by plain concatenation, and the umask functions
 * set the mask, one of them by the restrictive switch.
 */
#include "install/config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/escape.h"
#include "util/helpers.h"
#include "util/safefile.h"

// Zeroing the bytes works only while the members are plain data; a std::string member would be
// corrupted by it, here and in LoadOptions.
ProgramOptions::ProgramOptions() { std::memset(this, 0, sizeof *this); }

namespace {

// Reads one line whole (any length) without its line feed; a carriage
// return before it stays. A missing line reads as empty.
std::string ReadLine(FILE* f) {
  std::string line;
  int c;
  while ((c = std::fgetc(f)) != EOF && c != '\n') line += static_cast<char>(c);
  return line;
}

}  // namespace

Status ProgramOptions::LoadOptions(const char* path) {
  FILE* f = std::fopen(path, "rt");
  if (!f) return Status::CannotOpen(path, errno);
  // Cleared only once the file is open, so a failed open leaves the earlier settings in place.
  std::memset(this, 0, sizeof *this);
  // Element 0 stays unused, so that the index is the line number.
  std::string line[20];
  for (int i = 1; i <= 19; ++i) line[i] = ReadLine(f);
  std::fclose(f);

  BoundedCopy(Reserved1, sizeof Reserved1, line[1].c_str());
  Reserved2 = std::atoi(line[2].c_str());
  BoundedCopy(Language, sizeof Language, line[3].c_str());
  Locale.TimeFormat = std::atoi(line[4].c_str());
  Locale.DateFormat = std::atoi(line[5].c_str());
  Locale.AltDateFormat = 0;
  Locale.CharacterSet = std::atoi(line[6].c_str());
  Reserved7 = std::atoi(line[7].c_str());
  IndexBuffers = std::atoi(line[8].c_str());
  NodeSectors = std::atoi(line[9].c_str());
  OptionsDisabled = std::atoi(line[10].c_str());
  Restrictive = std::atoi(line[11].c_str());
  BoundedCopy(InstallDir, sizeof InstallDir, line[12].c_str());
  BoundedCopy(HTMLDir, sizeof HTMLDir, line[13].c_str());
  BoundedCopy(HTMLURL, sizeof HTMLURL, line[14].c_str());
  BoundedCopy(CGIDir, sizeof CGIDir, line[15].c_str());
  BoundedCopy(CGIURL, sizeof CGIURL, line[16].c_str());
  PathSeparator = line[17].empty() ? 0 : line[17][0];
  BoundedCopy(CGIExt, sizeof CGIExt, line[18].c_str());
  // An empty or missing line counts as 0 and gives "\r\n".
  BoundedCopy(LineEnd, sizeof LineEnd, std::atoi(line[19].c_str()) == 0 ? "\r\n" : "\n");
  return Status::Ok();
}

Status ProgramOptions::SaveOptions(const char* path) {
  // EIO stands in when no errno was set, so the status does not carry 0 as its cause.
  auto cannotWrite = [path] { return Status::CannotWrite(path, errno ? errno : EIO); };
  errno = 0;
  AtomicFile out(path);
  FILE* f = out.file();
  if (!f) return cannotWrite();
  std::fprintf(f, "%s\n", Reserved1);
  std::fprintf(f, "%d\n", Reserved2);
  std::fprintf(f, "%s\n", Language);
  std::fprintf(f, "%ld\n", Locale.TimeFormat);
  std::fprintf(f, "%ld\n", Locale.DateFormat);
  std::fprintf(f, "%ld\n", Locale.CharacterSet);
  std::fprintf(f, "%d\n", Reserved7);
  std::fprintf(f, "%d\n", IndexBuffers);
  std::fprintf(f, "%d\n", NodeSectors);
  std::fprintf(f, "%d\n", OptionsDisabled);
  std::fprintf(f, "%d\n", Restrictive);
  std::fprintf(f, "%s\n", InstallDir);
  std::fprintf(f, "%s\n", HTMLDir);
  std::fprintf(f, "%s\n", HTMLURL);
  std::fprintf(f, "%s\n", CGIDir);
  std::fprintf(f, "%s\n", CGIURL);
  std::fprintf(f, "%c\n", PathSeparator);
  std::fprintf(f, "%s\n", CGIExt);
  std::fprintf(f, "%s", LineEnd[0] == '\r' ? "0\n" : "1\n");
  // A file that could not be written whole is not put in place, and the
  // caller must not take it as saved.
  errno = 0;
  if (!out.bCommit()) return cannotWrite();
  return Status::Ok();
}

// With InstallDir "/srv/vs/" and the separator '/', this is "/srv/vs/data/". InstallDir must end
// with its separator, as none is added between the two.
std::string ProgramOptions::DataDir() const {
  return std::string(InstallDir) + "data" + PathSeparator;
}

std::string ProgramOptions::AdminDataDir() const { return DataDir() + "admin" + PathSeparator; }

std::string ProgramOptions::ReportDataDir(const char* report) const {
  return DataDir() + report + PathSeparator;
}

// URLs use "/" whatever PathSeparator is, and the dot before CGIExt is added here.
std::string ProgramOptions::AdminProgramURL() const {
  return std::string(CGIURL) + "admin/vsadmin." + CGIExt;
}

std::string ProgramOptions::ReportProgramURL(const char* report) const {
  return std::string(CGIURL) + report + "/vscgi." + CGIExt;
}

void SetFileCreationMask() { umask(002); }

// A file asked for with mode 0666 becomes 0644 under 022 and 0664 under 002. The call replaces the
// mask set earlier rather than adding to it.
void SetFileCreationMask(const ProgramOptions& options) { umask(options.Restrictive ? 022 : 002); }
