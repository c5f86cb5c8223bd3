// Answer of the web options handler until it is built.
#include <cstdio>

#include "web/options/webhandler.h"

void DoWebReportOptions(ProgramOptions&, const char*, CZarnCGI&) {
  std::printf("Content-type: text/plain\n\nEditing the settings of web reports is not built yet.\n");
}
