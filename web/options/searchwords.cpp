#include "web/options/searchwords.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/cgi.h"
#include "core/escape.h"
#include "core/helpers.h"
#include "core/sjis.h"
#include "core/vsr.h"
#include "web/options/websettings.h"

namespace {

constexpr size_t kWordsMax = 119;

// Parameter names that search engines put the typed words in.
const char* const kSearchNames[] = {
    "p",     "q",        "query",     "key",           "kw",          "searchstr", "search", "searchbox",
    "qt",    "qr",       "mt",        "ext",           "general",     "search_for", "words", "querytext",
    "ns-query", "cirestriction", "searchtext", "find", "keyword", "s", "r",
};

struct ParamRules {
  bool local;             // the site's own search: no "kw", only '&' ends a value
  const char* onlyName;   // when set, exactly this (lower-cased) name counts
};

bool InFixedSet(const std::string& name, bool local) {
  if (local && name == "kw") return false;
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
  if (buf.size() > kWordsMax) buf.resize(kWordsMax);

  if (!buf.empty() && (buf[0] == '"' || buf[0] == '\'')) {
    char q = buf[0];
    std::string inner = buf.substr(1);
    if (!inner.empty() && inner.back() == q) inner.pop_back();
    if (inner.find('"') == std::string::npos) buf = inner;
  }
  size_t b = buf.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  size_t e = buf.find_last_not_of(' ');
  return buf.substr(b, e - b + 1);
}

// Walks the parameters of list and returns the longest counting value.
std::string LongestPhrase(const char* list, const ParamRules& rules) {
  std::string best;
  bool seenP = false;
  const char* pos = list;
  while (pos && *pos) {
    const char* eq = std::strchr(pos, '=');
    if (!eq) break;
    std::string name(pos, eq);
    const char* value = eq + 1;
    const char* end = std::strchr(value, '&');
    if (!end && !rules.local) end = std::strchr(value, ';');
    std::string raw = end ? std::string(value, end) : std::string(value);

    std::string lower = name;
    ToLower(lower.data());
    lower = lower.c_str();
    bool counts;
    if (rules.onlyName) {
      counts = (lower == rules.onlyName);
    } else {
      counts = InFixedSet(lower, rules.local);
      if (counts && lower == "search" && std::strncmp(value, "Search", 6) == 0) counts = false;
      if (counts && lower == "r" && seenP) counts = false;
      if (lower == "p") seenP = true;
    }
    if (counts) {
      std::string c = Candidate(raw);
      if (c.size() > best.size()) best = c;
    }
    pos = end ? end + 1 : nullptr;
  }
  return best;
}

void Finish(const std::string& phrase, char* words) {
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

bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

}  // namespace

void GetWebKeywords(const char* url, char* words) {
  words[0] = 0;
  if (!url) return;
  const char* list = std::strchr(url, '?');
  if (!list) list = std::strchr(url, ';');
  if (!list) return;
  Finish(LongestPhrase(list + 1, ParamRules{false, nullptr}), words);
}

void GetWebLocalKeywords(const char* page, const char* query, char* words, WebReportOptions* options) {
  words[0] = 0;
  if (!options || !page || !query || !query[0] || options->lkey.Count < 1) return;
  bool matched = false;
  for (long i = 0; i < options->lkey.Count && !matched; ++i) {
    const udtOptionPair& e = options->lkey.Items[i];
    matched = bZarnMatch(page, e.type, e.text, static_cast<long>(std::strlen(e.text)));
  }
  if (!matched) return;
  // The configured name is compared lower-cased, like the names it is
  // compared with, so a name typed with capitals still finds its parameter.
  std::string only = options->LKeyParam;
  ToLower(only.data());
  only = only.c_str();
  ParamRules rules{true, only.empty() ? nullptr : only.c_str()};
  Finish(LongestPhrase(query + 1, rules), words);
}

void GetWebReferrer(const char* url, char* site, WebReportOptions* options) {
  const size_t kSiteSize = 1000;
  std::string lower = url ? url : "";
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  if (lower.empty() || lower == "-" || lower == "none") {
    GetVSR(462, site);
    return;
  }
  if (StartsWith(lower, "file:")) {
    GetVSR(844, site);
    return;
  }
  if (StartsWith(lower, "news:") || StartsWith(lower, "snews:")) {
    GetVSR(459, site);
    return;
  }
  std::string host;
  if (StartsWith(lower, "http://"))
    host = lower.substr(7);
  else if (StartsWith(lower, "https://"))
    host = lower.substr(8);
  else if (StartsWith(lower, "ftp://"))
    host = lower.substr(6);
  else {
    BoundedCopy(site, kSiteSize, url);
    return;
  }
  for (char stop : {'/', '?', '#'}) {
    size_t at = host.find(stop);
    if (at != std::string::npos) host.resize(at);
  }
  size_t at = host.find('@');
  if (at != std::string::npos) host.erase(0, at + 1);
  at = host.find(':');
  if (at != std::string::npos) host.resize(at);
  BoundedCopy(site, kSiteSize, host.c_str());

  if (options) {
    bool grouped = false;
    for (long g = 0; g < options->refgrp.Count; ++g) {
      const udtGroup& group = options->refgrp.Items[g];
      for (long e = 0; e < group.elementCount && group.elements; ++e) {
        const udtGroupElement& el = group.elements[e];
        if (bZarnMatch(site, el.matchMode, el.pattern, static_cast<long>(std::strlen(el.pattern)))) {
          BoundedCopy(site, kSiteSize, group.name);
          grouped = true;
        }
      }
    }
    if (grouped) return;
  }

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
