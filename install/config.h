// The main configuration of an installation ("Vistrel.cfg"): where the
// install, HTML and CGI directories are and under which URLs, the path
// separator, the CGI extension, the line end of exports, the language and
// locale, the store sizes, and the two switches.
#pragma once

#include <string>

#include "install/vsr.h"
#include "util/status.h"

class ProgramOptions {
 public:
  int OptionsDisabled;    // line 10: non-zero switches option editing off
  int IndexBuffers;       // line 8: for bInitDBSubsystem
  int NodeSectors;        // line 9: for bInitDBSubsystem
  int Reserved2;          // line 2: kept, not used here
  char Reserved1[500];    // line 1: kept, not used here
  char InstallDir[500];   // line 12: ends with the path separator
  char HTMLDir[500];      // line 13: holds one HTML directory per report
  char HTMLURL[500];      // line 14: ends with "/"
  char CGIDir[500];       // line 15: holds one CGI directory per report
  char CGIURL[500];       // line 16: ends with "/"
  char PathSeparator;     // line 17: its first character
  char CGIExt[10];        // line 18
  char LineEnd[3];        // line 19: 0 -> "\r\n", anything else "\n"
  char Language[100];     // line 3: base name of the language file
  int Reserved7;          // line 7: kept, not used here
  int Restrictive;        // line 11: non-zero -> umask 022, new dirs 0755
  VSLocale Locale;        // lines 4 (time), 5 (date), 6 (character set)

  ProgramOptions();

  // Reads the file. Lines missing from a short file read as empty. A file
  // that cannot be opened is CannotOpen, nothing read: the program gives
  // its fatal answer and ends with status -1.
  Status LoadOptions(const char* path);
  // Writes the file whole; one that cannot be written is CannotWrite, the
  // file as it was.
  Status SaveOptions(const char* path);

  // Derived locations, never stored.
  std::string DataDir() const;                                // <install>data<sep>
  std::string AdminDataDir() const;                           // <data>admin<sep>
  std::string ReportDataDir(const char* report) const;        // <data><report><sep>
  std::string AdminProgramURL() const;                        // <cgi url>admin/vsadmin.<ext>
  std::string ReportProgramURL(const char* report) const;     // <cgi url><report>/vscgi.<ext>
};

// The file-creation mask of every program of an installation, whatever mask
// it inherited: nothing it makes is writable by others (002), nor by the
// group under the restrictive setting (022). Before the configuration is
// read, the first form.
void SetFileCreationMask();
void SetFileCreationMask(const ProgramOptions& options);
