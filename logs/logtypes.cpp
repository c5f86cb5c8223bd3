#include "logs/logtypes.h"

#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const char* const kNames[16] = {
    "Auto detect",  "Netscape Flexible", "NCSA Common / Combined", "W3C Extended",
    "IIS Standard / Extended", "Microsoft Proxy", "WebSite", "Gauntlet",
    "IBM Firewall", "Raptor Eagle", "Open Market Extended", "wu-ftpd",
    "NcFTPd",       "CERFNet",  "Squid", "Lotus Domino / IBM ICSS",
};

// The option pages list the types in this order: "Auto detect", then the
// names without regard to case.
const int kSortedTypes[16] = {0, 13, 7, 8, 4, 15, 5, 12, 2, 1, 10, 9, 14, 3, 6, 11};

// The highest type that detection tries; Domino needs its companion files
// and is never guessed.
constexpr int kLastDetectedType = 14;

}  // namespace

void GetLogDescription(char* name, int type) {
  const char* text = type >= 0 && type <= 15 ? kNames[type] : "Unknown";
  std::strcpy(name, text);
}

LogFile* pGetNewLogPointer(char* name, int type) {
  GetLogDescription(name, type);
  switch (type) {
    case LogTypeNetscape: return new NetscapeLogFile;
    case LogTypeNCSA: return new NCSALogFile;
    case LogTypeW3CExtended: return new W3CExtendedLogFile;
    case LogTypeIIS: return new IISLogFile;
    case LogTypeMicrosoftProxy: return new MSPLogFile;
    case LogTypeWebSite: return new WebSiteLogFile;
    case LogTypeGauntlet: return new GauntletLogFile;
    case LogTypeIBMFirewall: return new IBMLogFile;
    case LogTypeRaptor: return new RaptorLogFile;
    case LogTypeOpenMarket: return new OMExtendedLogFile;
    case LogTypeWuftpd: return new wuftpdLogFile;
    case LogTypeNcFTPd: return new NcFTPdLogFile;
    case LogTypeCERFNet: return new CERFNetLogFile;
    case LogTypeSquid: return new SquidLogFile;
    case LogTypeDomino: return new DominoLogFile;
    default: return nullptr;
  }
}

udtOptionPair* pGetSortedLogTypes() {
  auto* types = static_cast<udtOptionPair*>(std::calloc(16, sizeof(udtOptionPair)));
  if (!types) return nullptr;
  for (int i = 0; i < 16; ++i) {
    types[i].type = kSortedTypes[i];
    std::strcpy(types[i].text, kNames[kSortedTypes[i]]);
  }
  return types;
}

int LogFile::iAutoDetect(const char* dir, char separator, int lines) {
  // The sample is a new file of our own: created exclusively under a fresh
  // name, never through a link that someone left in the directory, and
  // removed again whatever happens.
  char sample[1100];
  int n = std::snprintf(sample, sizeof sample, "%sautoXXXXXX.log", dir ? dir : "");
  if (n < 0 || n >= static_cast<int>(sizeof sample)) return -1;
  int fd = mkstemps(sample, 4);
  if (fd < 0) return -1;
  // Held locked until it is removed: a sample nobody holds is one that a
  // killed run left, which the next run removes (RemoveDeadTemporaries).
  int holder = dup(fd);
  if (holder >= 0) flock(holder, LOCK_EX | LOCK_NB);
  FILE* out = fdopen(fd, "w");
  if (!out) {
    close(fd);
    unlink(sample);
    if (holder >= 0) close(holder);
    return -1;
  }
  char line[kLogLineSize];
  SetPosition(0);
  for (int i = 0; i < lines; ++i) {
    if (!bNextLine(line)) break;
    std::fputs(line, out);
  }
  bool written = std::fclose(out) == 0;

  long counts[16] = {};
  if (written) {
    char name[32];
    LogEntry entry;
    for (int type = 1; type <= kLastDetectedType; ++type) {
      std::unique_ptr<LogFile> reader(pGetNewLogPointer(name, type));
      if (!reader) continue;
      if (reader->bOpen(sample, separator, 0)) {
        reader->SetAlternateDate(static_cast<int>(AlternateDate));
        reader->SetMode(static_cast<int>(Mode));
        while (!reader->bEOF()) {
          if (reader->bParseLine(&entry) == 1) ++counts[type];
        }
      }
    }
  }
  unlink(sample);
  if (holder >= 0) close(holder);

  int best = -1;
  for (int type = 1; type <= kLastDetectedType; ++type) {
    if (counts[type] > 0 && (best < 0 || counts[type] > counts[best])) best = type;
  }
  return best;
}
