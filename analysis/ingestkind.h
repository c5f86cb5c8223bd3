// What the analysis of every kind uses to describe a kind (see
// ingestweb.h, ingestproxy.h, ingestftp.h): the cutting of a log's texts,
// the view's fields every record has, the visitor of a line, the kind's
// totals, and the stored hours and days of the week.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "logs/logfile.h"
#include "traffic/classify.h"
#include "traffic/trafficdb.h"
#include "traffic/visitrecord.h"

namespace ingest {

inline constexpr long kMiB = 1024 * 1024;

// ------------------------------------------------------------ text helpers

inline void Cut(char* out, size_t size, const char* text, size_t length) {
  size_t n = std::min(length, size - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
}
inline void Cut(char* out, size_t size, const char* text) { Cut(out, size, text, std::strlen(text)); }

// Logs write "-" for a field they have no value for.
inline const char* Value(const char* field) { return (field[0] == '-' && field[1] == 0) ? "" : field; }

// The page of a request: its address up to the query.
inline void PageOf(const char* request, char* page, size_t size) {
  const char* q = std::strchr(request, '?');
  Cut(page, size, request, q ? static_cast<size_t>(q - request) : std::strlen(request));
}

// The directory of a path, up to and including its last '/'.
inline void DirectoryOf(const char* path, char* dir, size_t size) {
  const char* slash = std::strrchr(path, '/');
  Cut(dir, size, path, slash ? static_cast<size_t>(slash - path + 1) : 0);
}

// The site of an address: scheme and host, up to the first '/' after them.
inline void SiteOf(const char* url, char* site, size_t size) {
  const char* host = std::strstr(url, "://");
  host = host ? host + 3 : url;
  const char* end = std::strchr(host, '/');
  Cut(site, size, url, end ? static_cast<size_t>(end - url) : std::strlen(url));
}

// Requests for images, style sheets and scripts are hits but not page views:
// a page of n characters whose extension, in any case, is one of theirs.
inline bool IsPageRequest(const char* page, size_t n) {
  static constexpr std::string_view kParts[] = {"gif", "jpg", "jpeg", "png", "ico", "css", "js"};
  constexpr size_t kLongest = 4;
  size_t from = n > kLongest + 1 ? n - kLongest - 1 : 0;
  const void* dot = memrchr(page + from, '.', n - from);
  if (!dot) return true;
  size_t start = static_cast<size_t>(static_cast<const char*>(dot) - page) + 1;
  // Extensions are ASCII: lowered here without the library's locale lookup.
  char ext[kLongest];
  for (size_t i = start; i < n; ++i) ext[i - start] = page[i] >= 'A' && page[i] <= 'Z' ? page[i] + ('a' - 'A') : page[i];
  std::string_view e(ext, n - start);
  for (std::string_view part : kParts)
    if (e == part) return false;
  return true;
}

inline void AddBytes(long& mb, long& bytes, long add) {
  if (add <= 0) return;
  bytes += add % kMiB;
  mb += add / kMiB + bytes / kMiB;
  bytes %= kMiB;
}

// Earlier moment of (date, time) pairs.
inline bool Earlier(long d1, long t1, long d2, long t2) { return d1 < d2 || (d1 == d2 && t1 < t2); }

template <class T>
void Zero(T* r) {
  std::memset(static_cast<void*>(r), 0, sizeof *r);
}

// The stored hours and days of the week of each period, one query after
// the other: those of the summaries kept whatever the report's switches
// (WithSiteWideSummaries), which the site-wide reports read.
template <class Filter, class DB, class Settings>
void RefreshTimesOneByOne(DB& db, const Settings& s, const std::vector<const char*>& categories) {
  auto kept = WithSiteWideSummaries(s.ReportMask);
  Filter filter;
  filter.Clear();
  for (const char* category : categories) {
    if (kept.Time) db.pGetFilteredTimes(category, &filter, 1, 1);
    if (kept.DOW) db.pGetFilteredDayOfWeek(category, &filter, 1, 1);
  }
}

// ... and the summaries they write.
template <class Settings>
std::vector<const char*> TimesAndDays(const Settings& s) {
  auto kept = WithSiteWideSummaries(s.ReportMask);
  std::vector<const char*> names;
  if (kept.DOW) names.push_back("dow");
  if (kept.Time) names.push_back("time");
  return names;
}

// A new view's fields that every kind has: its ids, its moment and period,
// the visit's view before it, and its delivery times where views keep them.
template <class Visit, class View>
void StartView(const VisitRecordFields<Visit, View>& f, const LogEntry& e, long viewID, const Visit& v, View& w) {
  Zero(&w);
  w.*f.viewID = viewID;
  w.*f.visitID = v.*f.id;
  w.*f.date = e.Date, w.*f.time = e.Time, w.*f.dayOfWeek = e.DayOfWeek;
  Cut(w.*f.category, sizeof(w.*f.category), e.Category);
  w.*f.prevView = v.*f.lastView;
  if (f.aborted) w.*f.aborted = e.Aborted;
  if (f.timeTaken) w.*f.timeTaken = e.TimeTaken;
}

// The visitor a visit belongs to: host and browser ids (web, proxy), host
// alone (FTP).
using VisitorKey = std::array<long, 2>;

// The same visitor by its texts, as the id tables compare them, one after
// the other: two visitors' texts are equal exactly when their ids are. A
// text that has no id (null or empty, id 0) is told by its first byte from
// one of blanks alone; the texts hold no NUL, which ends each.
struct VisitorText {
  std::string key;
  void Clear() { key.clear(); }
  void Add(const char* text, const TrafficIdTable& table) {
    if (!text || !*text) {
      key += '0';
    } else {
      key += '1';
      key += IdTextKey(text, table.keyLength);
    }
    key += '\0';
  }
};

// A kind whose stored hours and days of the week are refreshed after the
// run only.
struct NoRunTimes {
  struct Held {};
  template <class V>
  void Hold(Held&, const V&) {}
  template <class V>
  void HoldStored(Held&, const V&) {}
  template <class V>
  void Close(Held&, const V&) {}
  void Prefetch(const Held&) const {}
  bool bKept() const { return false; }
  void Write() {}
};

}  // namespace ingest
