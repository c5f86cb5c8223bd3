// The registry of log types: their numbers (LogType), display names, the
// name-ordered list the log option pages offer, and the factory of readers.
#pragma once

#include "logs/logfile.h"
#include "util/records.h"

// Log type numbers. 0 asks for automatic detection (LogFile::iAutoDetect).
enum LogType : long {
  LogTypeAutoDetect = 0,
  LogTypeNetscape = 1,
  LogTypeNCSA = 2,
  LogTypeW3CExtended = 3,
  LogTypeIIS = 4,
  LogTypeMicrosoftProxy = 5,
  LogTypeWebSite = 6,
  LogTypeGauntlet = 7,
  LogTypeIBMFirewall = 8,
  LogTypeRaptor = 9,
  LogTypeOpenMarket = 10,
  LogTypeWuftpd = 11,
  LogTypeNcFTPd = 12,
  LogTypeCERFNet = 13,
  LogTypeSquid = 14,
  LogTypeDomino = 15,
};

// Writes the display name of a type into name (24 bytes); "Unknown" for a
// number outside 0-15.
void GetLogDescription(char* name, int type);
// A new reader of the type (deleted by the caller through LogFile), with
// its display name written into name; null for 0 and numbers outside 1-15.
LogFile* pGetNewLogPointer(char* name, int type);
// A new array of 16 {type, display name} entries, "Auto detect" first and
// the others by name; one block from malloc that the caller frees.
udtOptionPair* pGetSortedLogTypes();
