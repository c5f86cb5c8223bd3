// vscgi: the stand-in of the report viewer (the options of one report).
#include "programs/vscgi/viewerstandin.h"

int main() { return VSCgiStandInMain(); }
