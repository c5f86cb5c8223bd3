// vscgi: the stand-in of the report viewer (the options of one report).
#include "core/viewerstandin.h"

int main() { return VSCgiStandInMain(); }
