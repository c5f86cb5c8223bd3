// Small shared text, path and file helpers.
#pragma once

#include "core/records.h"

enum MatchMode : long {
  MatchModeMatches = 0,
  MatchModeStartsWith = 1,
  MatchModeEndsWith = 2,
  MatchModeContains = 3,
};

// The output set of one report page and its graph and CSV companions.
class ReportSpecs {
 public:
  // The path and URL buffers hold at most 499 characters and the NUL.
  char PagePath[500];
  char PageURL[500];
  char GraphPath[500];
  char GraphURL[500];
  char CSVPath[500];
  char CSVURL[500];
  char Extra[1000];
  int Frames;
  int Graph;
  int CSV;
  int NoRedirect;
  int Other;

  ReportSpecs();
  void SetPaths(const char* name, const char* dir, const char* url);
  void ClearPaths();
};

// mode takes a MatchMode value; it is a plain long here, so the compiler does not check it.
int bZarnMatch(const char* text, long mode, const char* pattern, long patternLength);
void ToLower(char* text);
void ZarnChomp(char* text);
void ChopURL(char* dest, const char* url, int cutSemicolon);
void GetPrintMB(long mb, long bytes, char* buffer, int bufferLength);
udtOptionPair* pExpandLogFile(const udtOptionPair* pair, long& count);
int bDoRemoveDirectory(const char* path, char separator, char** messages, int& lastIndex);
char* GetHTTPErrorMessage(long code, char* buffer);
// No size is passed for dest, so the caller must give room for the text and what the escaping
// adds.
long lEscapeQuotes(char* dest, const char* text);
void RemoveOldFiles(const char* dir, int underscoreOnly);
int iDetermineReportType(const char* path);
void GetDirectory(const char* path, char* dest);

// Items is a bare pointer, and a member-wise copy would leave two lists with one array, so copying
// is deleted.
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
