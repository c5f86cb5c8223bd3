/*
 * Takes the typed search words out of an address's parameters, and reduces a host to the site it
 * stands for. LongestSearchPhrase splits the list at its separators, decides by name which values
 * count, has Candidate clean each of those and keeps the longest; PutSearchPhrase fits such a
 * phrase into a caller's fixed buffer. HostOfAddress and ReduceHostToSite are a separate path: the
 * first gives a bare host, the form the second works on in place.
 */
#include "traffic/searchtext.h"

#include <cctype>
#include <cstring>

#include "install/vsr.h"
#include "util/escape.h"
#include "util/helpers.h"
#include "util/records.h"
#include "util/sjis.h"

namespace {

constexpr size_t kWordsMax = 119;
constexpr size_t kSiteSize = 1000;

// Parameter names that search engines put the typed words in.
const char* const kSearchNames[] = {
    "p",     "q",        "query",     "key",           "kw",          "searchstr", "search", "searchbox",
    "qt",    "qr",       "mt",        "ext",           "general",     "search_for", "words", "querytext",
    "ns-query", "cirestriction", "searchtext", "find", "keyword", "s", "r",
};

bool InFixedSet(const std::string& name, bool noKw) {
  if (noKw && name == "kw") return false;
  for (const char* n : kSearchNames)
    if (name == n) return true;
  return false;
}

// Turns one raw value into a candidate phrase: decoded, cut, quotes and
// surrounding blanks removed.
std::string Candidate(const std::string& raw) {
  std::string buf(raw.size() + 1, '\0');
  long n = lCGIDecode(buf.data(), raw.c_str());
  buf.resize(static_cast<size_t>(n));
  buf = buf.c_str();  // a decoded NUL ends the text
  // The cut comes before the quotes are looked at, so a quoted phrase that is too long has lost
  // its closing quote here and only the opening one is left to remove.
  if (buf.size() > kWordsMax) buf.resize(kWordsMax);

  if (!buf.empty() && (buf[0] == '"' || buf[0] == '\'')) {
    char q = buf[0];
    std::string inner = buf.substr(1);
    if (!inner.empty() && inner.back() == q) inner.pop_back();
    // The quotes go only when no double quote remains inside: "red shoes" becomes red shoes, but
    // "red" shoes stays as it is.
    if (inner.find('"') == std::string::npos) buf = inner;
  }
  size_t b = buf.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  size_t e = buf.find_last_not_of(' ');
  return buf.substr(b, e - b + 1);
}

}  // namespace

std::string LongestSearchPhrase(const char* list, const SearchParamRules& rules) {
  std::string best;
  bool seenP = false;
  const char* pos = list;
  while (pos && *pos) {
    const char* eq = std::strchr(pos, '=');
    if (!eq) break;
    std::string name(pos, eq);
    const char* value = eq + 1;
    const char* end = std::strchr(value, '&');
    // The ';' is looked for only when no '&' is left in the whole rest of the list: q=a;b=c gives
    // a, but q=a;b=c&d=e gives a;b=c.
    if (!end && rules.semicolonEnds) end = std::strchr(value, ';');
    std::string raw = end ? std::string(value, end) : std::string(value);

    std::string lower = name;
    ToLower(lower.data());
    lower = lower.c_str();
    bool counts;
    if (rules.onlyName) {
      counts = (lower == rules.onlyName);
    } else {
      counts = InFixedSet(lower, rules.noKw);
      if (counts && lower == "search" && std::strncmp(value, "Search", 6) == 0) counts = false;
      if (counts && lower == "r" && seenP) counts = false;
      if (lower == "p") seenP = true;
    }
    if (counts) {
      std::string c = Candidate(raw);
      // Strictly longer, so the first of several equally long phrases stays.
      if (c.size() > best.size()) best = c;
    }
    pos = end ? end + 1 : nullptr;
  }
  return best;
}

void PutSearchPhrase(const std::string& phrase, char* words) {
  VSLocale locale;
  GetLocale(&locale);
  if (locale.CharacterSet == 3 && !phrase.empty()) {
    std::string out(phrase.size() + 1, '\0');
    ConvertToSJIS(out.data(), phrase.c_str());
    BoundedCopy(words, kWordsMax + 1, out.c_str());
  } else {
    BoundedCopy(words, kWordsMax + 1, phrase.c_str());
  }
}

// The order of the cuts matters. The path goes first, so that an '@' in it is not taken for the
// end of a login; the login goes before the port, because it may hold a ':' of its own. So
// u:p@host:80/a@b becomes u:p@host:80, then host:80, then host.
std::string HostOfAddress(std::string host) {
  for (char stop : {'/', '?', '#'}) {
    size_t at = host.find(stop);
    if (at != std::string::npos) host.resize(at);
  }
  size_t at = host.find('@');
  if (at != std::string::npos) host.erase(0, at + 1);
  at = host.find(':');
  if (at != std::string::npos) host.resize(at);
  return host;
}

void ReduceHostToSite(char* site, long groupCount, const udtGroup* groups) {
  bool grouped = false;
  for (long g = 0; groups && g < groupCount; ++g) {
    const udtGroup& group = groups[g];
    for (long e = 0; e < group.elementCount && group.elements; ++e) {
      const udtGroupElement& el = group.elements[e];
      if (bZarnMatch(site, el.matchMode, el.pattern, static_cast<long>(std::strlen(el.pattern)))) {
        BoundedCopy(site, kSiteSize, group.name);
        grouped = true;
      }
    }
  }
  // A group's name is final: the label cut below would shorten one that contains dots.
  if (grouped) return;

  size_t n = std::strlen(site);
  if (n == 0 || std::isdigit(static_cast<unsigned char>(site[n - 1]))) return;

  static const char* const kThreeLabel[] = {"jp", "uk", "hk", "nl", "kr", "il", "be",
                                            "lu", "at", "au", "nz", "za", "ru", "us"};
  int keep = 2;
  if (n >= 2)
    for (const char* cc : kThreeLabel)
      if (std::strcmp(site + n - 2, cc) == 0) keep = 3;
  int dots = 0;
  for (size_t i = n; i-- > 0;) {
    if (site[i] == '.' && ++dots == keep) {
      std::memmove(site, site + i + 1, n - i);
      return;
    }
  }
}
