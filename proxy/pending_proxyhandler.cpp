// Answer of the proxy options handler until it is built.
#include <cstdio>

#include "proxy/proxyhandler.h"

void DoProxyReportOptions(ProgramOptions&, const char*, CZarnCGI&) {
  std::printf("Content-type: text/plain\n\nEditing the settings of proxy reports is not built yet.\n");
}
