// Language strings, the process-wide locale and start-up of the store.
// Every text that a page shows comes from the language file by number.
#pragma once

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
// Writes the text of id into buffer (or a static buffer when null) and
// returns it; an unknown id gives the empty string. Buffers hold 1000+ chars.
char* GetVSR(long id, char* buffer);
int bSetVSR(long id, const char* text);
int bResetVSR(long id, const char* text);

void GetLocale(VSLocale* out);
void SetLocale(VSLocale* in);

int bInitDBSubsystem(int indexBuffers, int nodeSectors);
int bShutdownDBSubsystem();
