// vstoken: prints a form token with which a script may post a change to
// vsadmin or to a report's viewer as our own pages do, minted from the
// install's secret (made here when the install has none yet).
//
//   vstoken <install dir> <report>
//
// The report is the one the receiving program serves: "admin" for vsadmin
// (line 2 of its vscgi.cfg), the report's name for its viewer. The token is
// good for a few hours; post it as the form field "vstoken". Whoever runs
// this must be able to read the secret, as the programs do.
#include <cstdio>
#include <ctime>
#include <string>

#include "util/formkey.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vstoken <install dir> <report>\n");
    return 2;
  }
  std::string dataDir = argv[1];
  if (dataDir.empty() || dataDir.back() != '/') dataDir += '/';
  dataDir += "data/";
  std::string secret;
  if (!bInstallSecret(dataDir, &secret)) {
    std::fprintf(stderr, "vstoken: cannot read or make %s%s\n", dataDir.c_str(), kInstallSecretName);
    return 1;
  }
  std::printf("%s\n", MintFormToken(secret, argv[2], std::time(nullptr)).c_str());
  return 0;
}
