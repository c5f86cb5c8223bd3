// Opening of the small shared lists (reports, custom reports, archived
// copies): open the file; for a writer, repair one a writer left unclosed
// and create one that does not exist yet. A reader changes nothing: it
// reads the list or fails. A list that another process holds for writing
// is never touched: the open simply fails and the list stays as it is.
#pragma once

#include "store/isam.h"

// Opens file (its modes are set here from readOnly). For a writer, a file
// that reports "not closed properly" is rebuilt and opened again; when it
// still fails that way and discardDamaged is set, its files are deleted and
// it is made anew; a missing file is created. A read-only open writes
// nothing: a missing list, or one its writer left unclosed, fails with the
// store's status, and the list reads as empty. Returns the store's status,
// 0 when open.
[[nodiscard]] int OpenListFile(IFIL* file, int readOnly, int discardDamaged);

// Deletes "<base>.dat" and "<base>.idx" of a list: the store's status, 0
// when nothing of it is left.
[[nodiscard]] int DeleteListFiles(const char* basePath);

// The operations every list object repeats, on its own copy of the file
// definition and its open flag and data file number.

// Opens the list file (see OpenListFile) when its path is set; open and
// dataFile tell the outcome. Returns the store's status, 0 when open.
[[nodiscard]] int OpenList(IFIL* file, int readOnly, int discardDamaged, int& open, short& dataFile);
// Closes the list when it is open; 0 when nothing was open.
[[nodiscard]] int CloseList(IFIL* file, int& open);
// Rebuilds the indexes of a closed list from its records.
void RebuildList(IFIL* file);
// Finds the record whose key keyNo is text padded with NUL bytes to width;
// a text of width or more characters is never found (ISAM_NO_RECORD).
[[nodiscard]] int FindListRecord(int open, int keyNo, const char* text, int width, unsigned char* record);
// Deletes the record whose first key (dataFile + 1) is name (width bytes).
[[nodiscard]] int DeleteListRecord(int open, short dataFile, const char* name, int width, unsigned char* record);
// The number of records; 0 when the list is closed.
long CountListRecords(int open, short dataFile);
// The first (or next) record in the order of key keyNo.
[[nodiscard]] int WalkList(int open, int keyNo, int first, unsigned char* record);
