// Small shared text, path and file helpers.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "util/records.h"
#include "util/status.h"

// Two NUL-ended texts equal byte for byte: the test of a request value
// against the names it may take.
inline bool bSameText(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

enum MatchMode : long {
  MatchModeMatches = 0,
  MatchModeStartsWith = 1,
  MatchModeEndsWith = 2,
  MatchModeContains = 3,
};

// 1 when the text matches the pattern by the mode (MatchMode): 0 the whole
// text equals the whole pattern; 1, 2 and 3 the text, at least
// patternLength long, begins with, ends with or contains the pattern's
// first patternLength characters. Any other mode matches nothing.
int bZarnMatch(const char* text, long mode, const char* pattern, long patternLength);
void ToLower(char* text);
void ZarnChomp(char* text);
// The URL without its query and fragment (and, with cutSemicolon, without a
// ";" parameter such as a session id), at most 200 characters; dest holds
// 201. Like GetDirectory and VSList below, no program of this tree calls it:
// the analysis engine and the report viewer of the package, which link this
// library, do.
void ChopURL(char* dest, const char* url, int cutSemicolon);
void GetPrintMB(long mb, long bytes, char* buffer, int bufferLength);
// The work one expansion of a log file pattern may do: directory entries
// read, files matched, and levels of the pattern that hold wildcards. A
// short pattern such as "/*/*/*/*/*/*" would otherwise walk the whole file
// system within one request.
struct ExpandLimits {
  long entries = 100000;
  long matches = 5000;
  int wildLevels = 8;
};
// Expands the shell pattern of pair->text into the existing files it names
// (directories left out). The array is malloc'ed (free() it); NULL when
// nothing matched, count then 0. Past any of the limits the expansion
// stops: NULL, count 0, and *tooMany (when given) set to 1.
udtOptionPair* pExpandLogFile(const udtOptionPair* pair, long& count, int* tooMany = nullptr,
                              const ExpandLimits& limits = ExpandLimits());
// Removes a directory tree. messages is an array of 1000 texts, lastIndex the
// index of the last one used (-1: none); every removal that fails adds an
// HTML message (malloc'ed, the caller free()s it). Returns 1 when anything
// was left in place. Symbolic links are removed, never followed.
int bDoRemoveDirectory(const char* path, char separator, char** messages, int& lastIndex);
char* GetHTTPErrorMessage(long code, char* buffer);
// Copies text for an apostrophe-delimited script string inside a
// double-quoted attribute; dest holds 2 * strlen(text) + 1. Returns the length.
long lEscapeQuotes(char* dest, const char* text);
void RemoveOldFiles(const char* dir, int underscoreOnly);
// The report type on the first line of a settings file (0 when the line is
// no number) into *type; a file that cannot be opened is CannotOpen, *type
// -1, and the program gives its fatal answer.
Status ReadReportType(const char* path, int* type);
// The same type, -1 when the file cannot be opened.
[[nodiscard]] int iDetermineReportType(const char* path);
// How a message shown to a visitor names a file: relative to the install
// directory (the working directory of every program once it has started)
// when the file lies inside it, else by its last component only, so that
// no answer reveals where the package lives on the server.
std::string InstallRelativePath(const char* path);
// The directory part of path, its last "/" included; a path without "/" is
// copied whole. dest holds strlen(path) + 1.
void GetDirectory(const char* path, char* dest);

// A growable array of longs: Add grows it by 100 entries when it is full;
// Reset empties it and keeps its room.
class VSList {
 public:
  long Count;
  long Capacity;
  long* Items;

  explicit VSList(long capacity);
  ~VSList();
  VSList(const VSList&) = delete;
  VSList& operator=(const VSList&) = delete;
  void Add(long value);
  int bExists(long value) const;
  void Reset();
};

// A name for a temporary file that no other process, and no other name made
// by this one, uses: "<dir><stem><slot>_<time>_<pid>_<counter>", the slot
// left out when it is below 0. A name that does not fit is cut at size.
void MakeTempName(char* out, size_t size, const char* dir, const char* stem, int slot);
