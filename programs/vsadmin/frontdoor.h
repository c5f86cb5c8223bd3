// The request front door of vsadmin: start-up, dispatch on "base", shutdown.
#pragma once

#include <sys/resource.h>

// Reads "vscgi.cfg" of the current directory (line 1 the install directory,
// line 2 a report name; both buffers of 1000 characters) and changes into
// the install directory. A missing file ends the process with a plain-text
// message and status -1; a failed change of directory is not reported.
void GoHome(char* reportName, char* installDir);

// The open-file soft limit to use: at least 100, but never above the hard
// limit.
rlim_t NewOpenFileLimit(rlim_t soft, rlim_t hard);

// Serves one request from the environment; returns the process status.
int VSAdminMain();
