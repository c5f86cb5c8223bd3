// The helpers that read the language strings or the process-wide locale.
#include <cstring>

#include "install/vsr.h"
#include "util/helpers.h"

namespace {

// Lead bytes of a two-byte character in the locale's character set.
bool IsLeadByte(long characterSet, unsigned char c) {
  if (characterSet == 3) return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF);
  if (characterSet == 4) return c >= 0xA1 && c <= 0xF9;
  return false;
}

}  // namespace

void ToLower(char* text) {
  VSLocale locale;
  GetLocale(&locale);
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) {
    if (IsLeadByte(locale.CharacterSet, *p)) {
      if (!p[1]) break;
      ++p;  // the trail byte stays as it is
    } else if (*p >= 'A' && *p <= 'Z') {
      *p = static_cast<unsigned char>(*p - 'A' + 'a');
    }
  }
}

char* GetHTTPErrorMessage(long code, char* buffer) {
  long id = 295;
  if (code >= 400 && code <= 415)
    id = 263 + (code - 400);
  else if (code >= 500 && code <= 505)
    id = 279 + (code - 500);
  else if (code == 10060)
    id = 259;
  else if (code == 10061)
    id = 260;
  else if (code == 10065)
    id = 261;
  else if (code == 11001)
    id = 262;
  return GetVSR(id, buffer);
}
