// vslinktrack: sends the browser on to the address in the query string, so
// that a click on a tracked link passes through the web server's log.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// A control character would end the Location header line and start a new
// header of the caller's choosing.
bool HoldsControlCharacter(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p < 0x20 || *p == 0x7F) return true;
  return false;
}

// Only absolute web addresses are followed: a link of a report page must
// never become a script ("javascript:"), an inline document ("data:") or an
// address on whatever host a scheme-relative "//host" names.
bool IsWebAddress(const char* text) {
  for (const char* scheme : {"http://", "https://"})
    if (strncasecmp(text, scheme, std::strlen(scheme)) == 0) return true;
  return false;
}

int Refuse(const char* why) {
  std::printf("Status: 400 Bad Request\nContent-type: text/plain\n\n%s\n", why);
  return 1;
}

}  // namespace

int main() {
  const char* target = std::getenv("QUERY_STRING");
  if (target && target[0]) {
    if (HoldsControlCharacter(target)) return Refuse("The address holds a control character and cannot be followed.");
    if (!IsWebAddress(target)) return Refuse("Only http: and https: addresses are followed.");
    std::printf("Location: %s\n\n", target);
    return 0;
  }
  std::fputs("Content-type: text/plain\n\nUsage: /cgi-bin/vslinktrack?http://www.example.com/\n", stdout);
  return 1;
}
