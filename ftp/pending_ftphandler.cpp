// Answer of the FTP options handler until it is built.
#include <cstdio>

#include "ftp/ftphandler.h"

void DoFTPReportOptions(ProgramOptions&, const char*, CZarnCGI&) {
  std::printf("Content-type: text/plain\n\nEditing the settings of FTP reports is not built yet.\n");
}
