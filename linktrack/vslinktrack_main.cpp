// vslinktrack: sends the browser on to the address in the query string, so
// that a click on a tracked link passes through the web server's log.
#include <cstdio>
#include <cstdlib>

namespace {

// A control character would end the Location header line and start a new
// header of the caller's choosing.
bool HoldsControlCharacter(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p < 0x20 || *p == 0x7F) return true;
  return false;
}

}  // namespace

int main() {
  const char* target = std::getenv("QUERY_STRING");
  if (target && target[0]) {
    if (HoldsControlCharacter(target)) {
      std::fputs("Status: 400 Bad Request\nContent-type: text/plain\n\n"
                 "The address holds a control character and cannot be followed.\n",
                 stdout);
      return 1;
    }
    std::printf("Location: %s\n\n", target);
    return 0;
  }
  std::fputs("Content-type: text/plain\n\nUsage: /cgi-bin/vslinktrack?http://www.example.com/\n", stdout);
  return 1;
}
