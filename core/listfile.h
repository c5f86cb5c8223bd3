// Opening of the small shared lists (reports, custom reports, archived
// copies): open the file, repair one a writer left unclosed, and create one
// that does not exist yet. A list that another process holds for writing is
// never touched: the open simply fails and the list stays as it is.
#pragma once

#include "core/isam.h"

// Opens file (its modes are set here from readOnly). A file that reports
// "not closed properly" is rebuilt and opened again; when it still fails
// that way and discardDamaged is set, its files are deleted and it is made
// anew. A missing file is created (also for a read-only open, which then
// reopens it read-only). Returns the store's status, 0 when open.
int OpenListFile(IFIL* file, int readOnly, int discardDamaged);

// Deletes "<base>.dat" and "<base>.idx" of a list.
void DeleteListFiles(const char* basePath);
