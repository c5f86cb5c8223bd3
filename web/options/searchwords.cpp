/*
 * Each function here derives one report value from request strings and writes it to the caller's
 * buffer. The two keyword functions isolate the parameter text, let LongestSearchPhrase choose a
 * phrase under their own rules and store it with PutSearchPhrase. The referrer function sorts an
 * address by its scheme and passes just http, https and ftp hosts on to the referrer groups.
 */
#include "web/options/searchwords.h"

#include <cctype>
#include <cstring>
#include <string>

#include "cgi/cgi.h"
#include "install/langids.h"
#include "install/vsr.h"
#include "traffic/searchtext.h"
#include "util/escape.h"
#include "util/helpers.h"
#include "web/options/websettings.h"

namespace {


}  // namespace

void GetWebKeywords(const char* url, char* words) {
  words[0] = 0;
  if (!url) return;
  const char* list = std::strchr(url, '?');
  if (!list) list = std::strchr(url, ';');
  if (!list) return;
  PutSearchPhrase(LongestSearchPhrase(list + 1, SearchParamRules{false, true, nullptr}), words);
}

void GetWebLocalKeywords(const char* page, const char* query, char* words, WebReportOptions* options) {
  words[0] = 0;
  // An empty query must stop here, because query + 1 below would step past its terminator.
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
  // Cuts the string at its first NUL so that empty() judges the same text a C string shows; rules
  // then points into it, so it must outlive the call below.
  only = only.c_str();
  SearchParamRules rules{true, false, only.empty() ? nullptr : only.c_str()};
  PutSearchPhrase(LongestSearchPhrase(query + 1, rules), words);
}

void GetWebReferrer(const char* url, char* site, WebReportOptions* options) {
  const size_t kSiteSize = 1000;
  std::string lower = url ? url : "";
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  if (lower.empty() || lower == "-" || lower == "none") {
    GetVSR(kTextNotAvailable, site);
    return;
  }
  if (lower.starts_with("file:")) {
    GetVSR(844, site);
    return;
  }
  if (lower.starts_with("news:") || lower.starts_with("snews:")) {
    GetVSR(459, site);
    return;
  }
  std::string host;
  if (lower.starts_with("http://"))
    host = lower.substr(7);
  else if (lower.starts_with("https://"))
    host = lower.substr(8);
  else if (lower.starts_with("ftp://"))
    host = lower.substr(6);
  else {
    // url is not null here, since a null one became the empty text handled above; the copy keeps
    // the original capitals.
    BoundedCopy(site, kSiteSize, url);
    return;
  }
  BoundedCopy(site, kSiteSize, HostOfAddress(host).c_str());
  ReduceHostToSite(site, options ? options->refgrp.Count : 0, options ? options->refgrp.Items : nullptr);
}
