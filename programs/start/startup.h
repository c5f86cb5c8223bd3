// The start-up that vsadmin and the viewer stand-in share: where the
// installation is, its configuration and language, the store, the limits
// of the process, and the plain answers given when one of these fails.
#pragma once

#include <sys/resource.h>

#include "install/config.h"

// Reads "vscgi.cfg" of the current directory (line 1 the install directory,
// line 2 a report name; both buffers of 1000 characters) and changes into
// the install directory. A missing file ends the process with a plain-text
// message and status -1; a failed change of directory is not reported.
void GoHome(char* reportName, char* installDir);

// The open-file soft limit to use: at least 100, but never above the hard
// limit.
rlim_t NewOpenFileLimit(rlim_t soft, rlim_t hard);

// The start of every request: nothing written is writable by others, the
// open-file limit is raised (NewOpenFileLimit), GoHome, and the
// installation's "Vistrel.cfg" is read and its locale and permission setting
// applied. False when the configuration cannot be read: the answer has then
// been given, and the program ends with status -1.
[[nodiscard]] bool bStartRequest(ProgramOptions& options, char* reportName, char* installDir);

// Opens the store and the language strings of the installation. False, with
// a plain-text answer given and nothing left open, when either fails: the
// program ends with status -1.
[[nodiscard]] bool bStartServices(const ProgramOptions& options);

// Closes what bStartServices opened, after the answer is flushed.
void StopServices();
