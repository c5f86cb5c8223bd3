/*
 * Derives search words and site names from requested addresses, writing into buffers the caller
 * owns.
 */
#include "proxy/proxysearch.h"

#include <cctype>
#include <string>

#include "install/langids.h"
#include "install/vsr.h"
#include "traffic/searchtext.h"
#include "util/escape.h"

// The first character of query is skipped without a look, so it must be the '?'.
void GetProxyKeywords(const char* query, char* words) {
  words[0] = 0;
  if (!query || !query[0]) return;
  PutSearchPhrase(LongestSearchPhrase(query + 1, SearchParamRules{true, false, nullptr}), words);
}

void GetProxySite(const char* url, char* site, long count, udtGroup* groups) {
  std::string lower(url ? url : "");
  // 999 characters plus the NUL fill the 1000 bytes of site.
  if (lower.size() > 999) lower.resize(999);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.empty() || lower == "-" || lower == "none") {
    GetVSR(kTextNotAvailable, site);
    return;
  }
  // The + 3 below steps over the "://" itself.
  size_t scheme = lower.find("://");
  if (scheme == std::string::npos) {
    GetVSR(527, site);
    return;
  }
  std::string host = HostOfAddress(lower.substr(scheme + 3));
  if (host.empty()) {
    GetVSR(kTextNotAvailable, site);
    return;
  }
  BoundedCopy(site, 1000, host.c_str());
  ReduceHostToSite(site, count, groups);
}
