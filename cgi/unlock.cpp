/*
 * Lets a cookie stand in for a report's typed password. UnlockCookie mints a value bound to the
 * scope's secret, report and stored hash, and bUnlockedByCookie checks what the browser sends back
 * against the same three. Both need SetChangeScope to have run, and writing a cookie also needs
 * the path that SetUnlockPath keeps for the process.
 */
#include "cgi/unlock.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cgi/crosssite.h"
#include "util/formkey.h"

namespace {

std::string& ThePath() {
  static std::string path;
  return path;
}

// The value of the named cookie in the request's Cookie header; empty when
// absent.
std::string CookieValue(const char* name) {
  const char* header = std::getenv("HTTP_COOKIE");
  if (!header) return "";
  // The '=' belongs to the search text, so a cookie whose name merely begins with this one does
  // not match.
  std::string text = header, wanted = std::string(name) + "=";
  size_t start = 0;
  while (start < text.size()) {
    while (start < text.size() && (text[start] == ' ' || text[start] == ';')) ++start;
    size_t end = text.find(';', start);
    std::string pair = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (pair.rfind(wanted, 0) == 0) return pair.substr(wanted.size());
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

bool OverHttps() {
  const char* https = std::getenv("HTTPS");
  const char* scheme = std::getenv("REQUEST_SCHEME");
  return (https && (std::strcmp(https, "on") == 0 || std::strcmp(https, "1") == 0)) ||
         (scheme && std::strcmp(scheme, "https") == 0);
}

// A path is written into a header: only the characters of a plain path.
bool SafePath(const std::string& path) {
  // A ';' would end the Path attribute early, and a line break would end the header.
  if (path.empty() || path[0] != '/') return false;
  for (char c : path)
    if (static_cast<unsigned char>(c) <= ' ' || c == ';' || c == ',' || static_cast<unsigned char>(c) >= 0x7F)
      return false;
  return true;
}

std::string Cookie(const std::string& value, long maxAge) {
  const std::string& path = ThePath();
  if (!SafePath(path)) return "";
  return std::string(kUnlockCookie) + "=" + value + "; Max-Age=" + std::to_string(maxAge) + "; Path=" + path +
         "; HttpOnly; SameSite=Strict" + (OverHttps() ? "; Secure" : "");
}

}  // namespace

void SetUnlockPath(const std::string& viewerURL) {
  size_t scheme = viewerURL.find("://");
  std::string path = viewerURL;
  if (scheme != std::string::npos) {
    // The search starts after the "://", so the slash found is the one that begins the path; an
    // address with none gives "/".
    size_t slash = viewerURL.find('/', scheme + 3);
    path = slash == std::string::npos ? "/" : viewerURL.substr(slash);
  }
  ThePath() = path;
}

int bUnlockedByCookie(const char* storedHash) {
  if (!storedHash || !storedHash[0]) return 0;
  std::string value = CookieValue(kUnlockCookie);
  if (value.empty()) return 0;
  return bUnlockValid(ChangeScopeSecret(), ChangeScopeReport(), storedHash, value, std::time(nullptr)) ? 1 : 0;
}

std::string UnlockCookie(const char* storedHash) {
  const std::string& secret = ChangeScopeSecret();
  if (secret.empty() || !storedHash || !storedHash[0]) return "";
  // The same kUnlockSeconds goes into the hash and Max-Age, so both end together.
  std::time_t expiry = std::time(nullptr) + kUnlockSeconds;
  return Cookie(MintUnlock(secret, ChangeScopeReport(), storedHash, expiry), kUnlockSeconds);
}

// Max-Age 0 makes the browser drop the cookie; the name and Path must match those it was set with.
std::string UnlockEndCookie() { return Cookie("", 0); }
