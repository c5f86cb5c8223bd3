// Values a proxy report derives from each requested address: the words of a
// request to a search engine, and the site a request went to.
#pragma once

struct udtGroup;

// query is the query part of an address with its leading '?'; words (120+)
// receives the search words, or "".
void GetProxyKeywords(const char* query, char* words);
// site (1000+) receives the site of the requested address: the name of the
// site group it matches, its registered name, a language text for no
// address or one without a scheme.
void GetProxySite(const char* url, char* site, long count, udtGroup* groups);
