// What the web and proxy reports take out of a logged address: the words
// typed into a search engine (from an address's parameters), and the site an
// address names, reduced to its registered name or to the name of the group
// it belongs to.
#pragma once

#include <string>

struct udtGroup;

// How the parameters of an address are read for search words.
struct SearchParamRules {
  bool noKw;             // the name "kw" does not count
  bool semicolonEnds;    // a ';' ends a value when no '&' follows it
  const char* onlyName;  // when set, exactly this (lower-cased) name counts
};

// The longest search phrase among the parameters of list (the text after the
// address's '?'), decoded, cut to 119 characters, without surrounding quotes
// and blanks; "" when none counts. Without onlyName a name counts when it is
// one of the names search engines use ("search" not when its value begins
// with "Search", "r" not after a "p").
std::string LongestSearchPhrase(const char* list, const SearchParamRules& rules);
// Writes the phrase into words (120+), in Shift-JIS when the locale's
// character set is 3.
void PutSearchPhrase(const std::string& phrase, char* words);

// The host of what follows an address's "scheme://": the text is cut at its
// first '/', '?' and '#', loses what stands up to an '@', and is cut at its
// first ':'.
std::string HostOfAddress(std::string rest);
// Reduces a host in site (1000+ characters) to its site: the name of the
// last group whose pattern matches (each pattern tested against the name set
// so far), else a numeric address whole, else the host's last two labels
// (three under the country codes whose registries sell names a level down).
void ReduceHostToSite(char* site, long groupCount, const udtGroup* groups);
