// Values a web report derives from each logged request: the words a visitor
// typed into a search engine (from the referring address), the words typed
// into the site's own search pages (from the request's query), and the name
// of the referring site or of the referrer group it belongs to.
#pragma once

class WebReportOptions;

// words (120+) receives the search phrase of a referring address, or "".
void GetWebKeywords(const char* url, char* words);
// page is the requested page and query its query string with its leading
// '?'. words (120+) receives the phrase typed into one of the site's own
// search pages (the "lkey" list), or "".
void GetWebLocalKeywords(const char* page, const char* query, char* words, WebReportOptions* options);
// site (1000+) receives the referring site's name, the name of the referrer
// group it matches, a language text for "no referrer", a local file or news,
// or the address itself when it is of another scheme.
void GetWebReferrer(const char* url, char* site, WebReportOptions* options);
