// Language strings, the process-wide locale and start-up of the store.
// Every text that a page shows comes from the language file by number.
//
// The language file "<dataDir><language>" (.dat/.idx) is data file 0 of the
// store: open it right after bInitDBSubsystem, before any other file. Each
// record is the id (4 bytes, unsigned, little-endian) followed by the text
// and a NUL; a record is at most 1100 bytes, so a text at most 1095
// characters.
#pragma once

#include "store/isam.h"

struct VSLocale {
  long TimeFormat;     // 2: 24-hour clock; else 12-hour with AM/PM texts
  long DateFormat;     // 2 day first, 3 year first, else month first
  long AltDateFormat;  // carried with the locale; set by report settings
  long CharacterSet;   // 1..5; header is language string 962 + number
};

int bInitVSR(int readOnly, const char* dataDir, const char* language);
int OpenVSR();
int CloseVSR();
int ShutdownVSR();
int ClearVSR();
int ReIndexVSR();
// Writes the text of id into buffer (or a static buffer of 1100 characters
// when null) and returns it; an unknown id, or a closed store, gives the
// empty string. A caller's buffer must hold 1000 characters: a longer text
// is cut to 999 there.
char* GetVSR(long id, char* buffer);
int bSetVSR(long id, const char* text);
int bResetVSR(long id, const char* text);

void GetLocale(VSLocale* out);
void SetLocale(VSLocale* in);

// The tables of the language file.
extern IFIL datVSR;
extern IndexDef idxVSR[];
extern KeySegment segVSR[];

int bInitDBSubsystem(int indexBuffers, int nodeSectors);
int bShutdownDBSubsystem();
