// Logs that describe their own columns in a header line: the Netscape
// flexible log ("format=" first line) and the W3C extended log ("#Fields: "
// lines anywhere, "#Date: " lines, times in UTC).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "logs/logfile.h"
#include "logs/scan.h"
#include "util/escape.h"

using logscan::Cursor;
using logscan::Span;

namespace {

// Field maps hold these codes as raw bytes among literal bytes. 0 is left out because it ends a
// map, and the values stay within the range IsCode tests and below kMapEscape. A new code above 17
// needs IsCode widened, or WalkMap would take it for a literal.
enum FieldCode : unsigned char {
  kOther = 1,
  kHost = 2,
  kUser = 3,
  kDate = 4,
  kRequest = 5,
  kStatus = 6,
  kBytes = 7,
  kAgent = 8,
  kReferrer = 9,
  kTime = 10,
  kQuery = 11,
  kCacheStatus = 12,
  kMethod = 13,
  kTimeTaken = 14,
  kStopStatus = 15,
  kCookie = 16,
  kVirtualHost = 17,
};

bool IsCode(unsigned char c) { return c >= 1 && c <= 17; }

struct NameCode {
  const char* name;
  unsigned char code;
};

const NameCode kW3CNames[] = {
    {"c-ip", kHost},          {"cs-username", kUser},       {"date", kDate},
    {"cs-uri-stem", kRequest}, {"sc-status", kStatus},       {"sc-bytes", kBytes},
    {"cs(User-Agent)", kAgent}, {"cs(Referer)", kReferrer},  {"time", kTime},
    {"cs-uri-query", kQuery},  {"cs-method", kMethod},       {"time-taken", kTimeTaken},
    {"sc-win32-status", kStopStatus}, {"cs(Cookie)", kCookie},
};

// Several names may share a code. For kUser and kBytes the later column overwrites the earlier
// one, but a format naming both request variables meets kRequest twice, and Required then refuses
// its lines.
const NameCode kNetscapeNames[] = {
    {"Ses->client.ip", kHost},
    {"Req->vars.auth-user", kUser},
    {"Req->vars.pauth-user", kUser},
    {"SYSDATE", kDate},
    {"Req->reqpb.clf-request", kRequest},
    {"Req->reqpb.proxy-request", kRequest},
    {"Req->srvhdrs.clf-status", kStatus},
    {"Req->srvhdrs.content-length", kBytes},
    {"Req->vars.p2c-cl", kBytes},
    {"Req->headers.user-agent", kAgent},
    {"Req->headers.referer", kReferrer},
    {"Req->vars.cch-status", kCacheStatus},
    {"Req->vars.ZarnTime", kTimeTaken},
    {"Req->vars.ZarnStop", kStopStatus},
    {"Req->vars.ZarnCookie", kCookie},
    {"Req->headers.host", kVirtualHost},
};

// A name missing from the table still gets a code, kOther, so that its column keeps its place in
// the map and WalkMap stays in step with the columns after it.
template <size_t N>
unsigned char CodeOf(const NameCode (&table)[N], Span name) {
  for (const NameCode& nc : table) {
    if (name.equals(nc.name)) return nc.code;
  }
  return kOther;
}

// Writes map bytes with room for the terminating zero.
class MapWriter {
 public:
  explicit MapWriter(unsigned char* map) : map_(map) { std::memset(map_, 0, kFieldMapSize); }
  bool code(unsigned char c) { return put(&c, 1); }
  // Literal bytes that could read as field codes go behind the escape byte.
  bool literal(unsigned char c) {
    // A tab in a header, byte 9, would otherwise read back as kReferrer; it is stored as the pair
    // 20, 9. A space, byte 32, is stored as it is.
    if (c >= 1 && c <= LogFile::kMapEscape) {
      unsigned char pair[2] = {LogFile::kMapEscape, c};
      return put(pair, 2);
    }
    return put(&c, 1);
  }

 private:
  bool put(const unsigned char* bytes, size_t n) {
    // At most kFieldMapSize - 1 bytes are used, so the zero that ends the map stays in place. A
    // pair goes in whole or not at all: with 10238 bytes used, a single byte still fits but an
    // escaped one does not.
    if (used_ + n > kFieldMapSize - 1) return false;
    std::memcpy(map_ + used_, bytes, n);
    used_ += n;
    return true;
  }
  unsigned char* map_;
  size_t used_ = 0;
};

bool IsW3CBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Walks a field map over a data line, calling onField(code, text) for every
// field; false when a literal does not match or onField rejects the line.
template <class OnField>
bool WalkMap(const unsigned char* m, const LogLine& line, OnField&& onField) {
  const char* p = line.begin;
  const char* e = line.end;
  const unsigned char* mapEnd = m + kFieldMapSize;
  // Running out of line or of map counts as success here. A line that stops early just leaves some
  // fields unmet, which the callers find out through Required.
  while (m < mapEnd && *m && p < e) {
    // Line ends are passed without using up a map entry, so the newline of a data line is never
    // compared with a literal.
    if (*p == '\n' || *p == '\r') {
      ++p;
      continue;
    }
    unsigned char c = *m;
    if (IsCode(c)) {
      ++m;
      // The field ends at the next literal; at the end of the map, or before
      // another field code, it runs to the end of the line.
      int terminator = -1;
      // Only looks ahead: m stays on the literal, which the next round matches against the data.
      // An escaped literal has to be recognised by its second byte, since the escape byte itself
      // never stands in the data for it.
      if (m < mapEnd && *m == LogFile::kMapEscape) {
        if (m + 1 < mapEnd && m[1]) terminator = m[1];
      } else if (m < mapEnd && *m && !IsCode(*m)) {
        terminator = *m;
      }
      // If the terminator does not occur in the rest of the line, the field takes everything up to
      // e, as when the last line of a log has no newline.
      const char* fe = e;
      if (terminator >= 0) {
        if (const char* q = logscan::FindAny(p, e, static_cast<char>(terminator))) fe = q;
      }
      if (!onField(c, Span(p, fe))) return false;
      p = fe;
      continue;
    }
    unsigned char literal = c;
    if (c == LogFile::kMapEscape) {
      if (m + 1 >= mapEnd || !m[1]) return true;
      literal = m[1];
      m += 2;
    } else {
      ++m;
    }
    if (static_cast<unsigned char>(*p) != literal) return false;
    ++p;
  }
  return true;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A URL-encoded field: its first limit bytes, decoded. The cut never leaves
// half an escape behind, nor a character of which the escapes after the cut
// held the rest.
void CopyDecoded(char* dest, Span f, size_t limit) {
  char raw[kLogLineSize];
  size_t n = logscan::Kept(f, limit);
  if (n < f.size()) {
    // The cut may fall inside an escape: text ending in "%" loses one byte, text ending in "%4"
    // loses two. The rest of the field then starts at the whole escape, which the code below
    // relies on.
    if (n >= 1 && f.b[n - 1] == '%') {
      n -= 1;
    } else if (n >= 2 && f.b[n - 2] == '%' && IsHexDigit(f.b[n - 1])) {
      n -= 2;
    }
  }
  logscan::CopyBytes(raw, f.b, n);
  raw[n] = '\0';
  size_t length = static_cast<size_t>(lCGIDecode(dest, raw));
  if (n == f.size() || length == 0) return;
  // The byte that follows the cut, decoded: when it continues a UTF-8
  // character, that character is dropped.
  Span next = f.from(n);
  char after = next.at(0);
  // What follows the cut may itself be encoded, so its first escape is decoded by hand; a plain
  // byte is taken as it is.
  if (after == '%' && IsHexDigit(next.at(1)) && IsHexDigit(next.at(2))) {
    char pair[3] = {next.at(1), next.at(2), '\0'};
    after = static_cast<char>(std::strtol(pair, nullptr, 16));
  }
  char joined[kLogLineSize + 1];
  std::memcpy(joined, dest, length);
  joined[length] = after;
  // For "%C3%A9" cut between the two escapes, dest ends in the byte C3 and after is A9, a
  // continuation byte, so C3 is dropped too. The cut is searched in joined, because dest alone
  // cannot show that the character goes on.
  dest[logscan::CutAt(joined, length + 1, length)] = '\0';
}

// Counts the required fields of a line: each must be met exactly once, so
// that a field named twice never stands in for a missing one.
class Required {
 public:
  void met(int code) {
    // One bit for each code: the highest code, 17, fits a 32-bit unsigned, while a code of 32 or
    // more could not be kept this way.
    unsigned bit = 1u << code;
    if (seen_ & bit) twice_ = true;
    seen_ |= bit;
  }
  bool has(int code) const { return (seen_ & (1u << code)) != 0; }
  // True when exactly the fields of the set were met, each once.
  bool exactly(unsigned set) const { return !twice_ && seen_ == set; }
  static unsigned setOf(std::initializer_list<int> codes) {
    unsigned s = 0;
    for (int c : codes) s |= 1u << c;
    return s;
  }

 private:
  unsigned seen_ = 0;
  bool twice_ = false;
};

}  // namespace

void LogFile::BuildW3CMap(const char* begin, const char* end) {
  // The writer clears the map first, so a new header replaces the old columns completely. When the
  // map is full, building stops and the columns beyond are not read.
  MapWriter map(FieldMap);
  Cursor c(begin, end);
  while (!c.done()) {
    // Blanks become literals, the line's own newline included: "date time" and a newline give
    // kDate, space, kTime, escaped newline. WalkMap therefore ends the last field before the
    // newline instead of copying it into the value.
    if (IsW3CBlank(*c.p)) {
      if (!map.literal(static_cast<unsigned char>(*c.p))) return;
      ++c.p;
      continue;
    }
    const char* start = c.p;
    while (!c.done() && !IsW3CBlank(*c.p)) ++c.p;
    if (!map.code(CodeOf(kW3CNames, Span(start, c.p)))) return;
  }
}

void LogFile::TakeW3CDate(const char* begin, const char* end) {
  // "#Date: YYYY-MM-DD ..."
  Span s(begin, end);
  // The prefix "#Date: " takes 7 bytes, so in "#Date: 2024-03-05" the year starts at 7, the month
  // at 12 and the day at 15. Without both dashes the earlier header date is kept.
  if (s.at(11) != '-' || s.at(14) != '-') return;
  HeaderYear = logscan::Digits(s, 7, 4);
  HeaderMonth = logscan::Digits(s, 12, 2);
  HeaderDay = logscan::Digits(s, 15, 2);
}

void LogFile::ParseNetscapeFormat() {
  LogLine line;
  if (!ReadLine(line) || line.begin == line.end) return;
  // The map is cleared before the prefix is tested, so a first line without "format=" leaves it
  // empty and bParseLine then rejects the lines that follow.
  MapWriter map(FieldMap);
  Cursor c(line.begin, line.end);
  if (!c.rest().startsWith("format=")) return;
  c.skip(7);
  while (!c.done()) {
    // Text outside the percent signs is literal. "%Ses->client.ip% [%SYSDATE%]" becomes kHost,
    // space, "[", kDate, "]", so the host ends at the space and the date at the bracket.
    if (*c.p != '%') {
      if (!map.literal(static_cast<unsigned char>(*c.p))) return;
      ++c.p;
      continue;
    }
    ++c.p;
    Span token;
    if (!c.field('%', token)) {
      // A token without its closing '%' ends the map.
      map.code(kOther);
      return;
    }
    if (!map.code(CodeOf(kNetscapeNames, token))) return;
  }
}

void LogFile::ParseW3CFormat() {
  // Position 0 is a real position: a field header on the first line of the
  // log must be found again when reading resumes.
  if (FieldPosition < 0) return;
  // Moves the reader, which is then left behind the header line; callers that want to go on
  // elsewhere must set the position after bOpen.
  SetPosition(FieldPosition);
  LogLine line;
  ReadLine(line);
  // Cleared whatever the line turns out to be: if the position no longer holds a field header, or
  // the read fails and leaves the line empty, old columns must not be applied. Data lines are then
  // rejected until bParseLine meets a header.
  std::memset(FieldMap, 0, sizeof FieldMap);
  if (Span(line.begin, line.end).startsWith("#Fields: ")) BuildW3CMap(line.begin + 9, line.end);
}

void LogFile::ParseW3CDate() {
  if (DatePosition < 0) return;
  SetPosition(DatePosition);
  LogLine line;
  ReadLine(line);
  // TakeW3CDate keeps the old values when it finds no date, so they are zeroed first. Zero means
  // "no header date" to bParseLine.
  HeaderYear = 0;
  HeaderMonth = 0;
  HeaderDay = 0;
  if (Span(line.begin, line.end).startsWith("#Date: ")) TakeW3CDate(line.begin, line.end);
}

NetscapeLogFile::NetscapeLogFile() { NetscapeFormat = 1; }

NetscapeLogFile::~NetscapeLogFile() = default;

int NetscapeLogFile::bParseLine(LogEntry* entry) {
  LogLine line;
  if (!bReadLine(entry, line)) return 0;
  // The line has been read before these tests, so a refused call still moves on through the log,
  // and a loop that runs until bEOF comes to its end.
  if (Mode != 1 && Mode != 2) return 0;
  if (!FieldMap[0]) return 0;
  if (Span(line.begin, line.end).startsWith("format=")) return 0;
  Required required;
  // Returning false from the callback stops the walk and rejects the line. The entry may then be
  // partly filled, so its contents count only when the result is 1.
  bool ok = WalkMap(FieldMap, line, [&](unsigned char code, Span f) {
    switch (code) {
      case kHost:
        logscan::Copy(entry->Host, f, kHostLimit);
        required.met(kHost);
        break;
      case kUser:
        logscan::Copy(entry->User, f, kUserLimit);
        break;
      case kDate: {
        // DD/Mon/YYYY:HH:MM:SS, then a time zone that is not used.
        if (f.at(2) != '/' || f.at(6) != '/' || f.at(11) != ':' || f.at(14) != ':' ||
            f.at(17) != ':' || f.size() < 20)
          return false;
        // The second and third letters are enough, since no two English month names share them:
        // "an", "eb", "ar", "pr", "ay", "un", "ul", "ug", "ep", "ct", "ov", "ec". In
        // "05/Mar/2024:10:20:30" they stand at 4 and 5.
        int month = logscan::MonthFromName(f.at(4), f.at(5));
        if (!logscan::SetDate(entry, logscan::Digits(f, 0, 2), month, logscan::Digits(f, 7, 4),
                              logscan::Digits(f, 12, 2), logscan::Digits(f, 15, 2),
                              logscan::Digits(f, 18, 2)))
          return false;
        required.met(kDate);
        break;
      }
      case kRequest: {
        // Method, address and protocol.
        Span address;
        // When no address can be taken, Request stays empty as bReadLine left it, yet the field
        // counts as met and the line can still become an entry.
        if (logscan::RequestAddress(f, address)) logscan::Copy(entry->Request, address, kRequestLimit);
        required.met(kRequest);
        break;
      }
      case kStatus:
        entry->Status = logscan::Number(f);
        required.met(kStatus);
        break;
      case kBytes:
        entry->Bytes = logscan::Number(f);
        break;
      case kAgent:
        logscan::Copy(entry->Agent, f, kAgentLimit);
        break;
      case kReferrer:
        logscan::Copy(entry->Referrer, f, kReferrerLimit);
        break;
      case kCacheStatus: {
        // NO-CHECK, HOST-NOT-AVAILABLE and UP-TO-DATE answer from the cache.
        Span v = f.first(400);
        // Tests a few telling positions instead of whole words: in "NO-CHECK" the dash is at 2 and
        // the K at 7, in "HOST-NOT-AVAILABLE" the N is at 5 and the last E at 17, in "UP-TO-DATE"
        // the last E is at 9.
        entry->CacheHit = (v.at(0) == 'N' && v.at(2) == '-' && v.at(7) == 'K') ||
                          (v.at(0) == 'H' && v.at(5) == 'N' && v.at(17) == 'E') ||
                          (v.at(0) == 'U' && v.at(1) == 'P' && v.at(9) == 'E');
        break;
      }
      case kTimeTaken:
        entry->TimeTaken = logscan::Number(f);
        break;
      case kStopStatus:
        entry->Aborted = logscan::Number(f);
        break;
      case kCookie:
        logscan::Copy(entry->Cookie, f, kCookieLimit);
        break;
      case kVirtualHost:
        // The filter works only through this column; a log whose format does not name the host
        // header passes unfiltered.
        if (Virtual && !bVirtualMatch(f.b, f.e)) return false;
        break;
      default:
        break;
    }
    return true;
  });
  if (!ok) return 0;
  return required.exactly(Required::setOf({kHost, kDate, kRequest, kStatus})) ? 1 : 0;
}

W3CExtendedLogFile::W3CExtendedLogFile() {
  NeedsFieldPosition = 1;
  NeedsDatePosition = 1;
  W3CFields = 1;
  W3CDate = 1;
  HeaderYear = 0;
  HeaderMonth = 0;
  HeaderDay = 0;
}

W3CExtendedLogFile::~W3CExtendedLogFile() = default;

int W3CExtendedLogFile::bParseLine(LogEntry* entry) {
  LogLine line;
  if (!bReadLine(entry, line)) return 0;
  if (Mode != 1 && Mode != 3) return 0;
  Span text(line.begin, line.end);
  if (text.at(0) == '#') {
    if (text.startsWith("#Fields: ")) {
      // ReadLine noted LineStart before it took this line, so this is the header's own first byte.
      // Handed back through SetFieldPosition before the next bOpen, it lets ParseW3CFormat rebuild
      // the map.
      FieldPosition = LineStart;
      std::memset(FieldMap, 0, sizeof FieldMap);
      if (text.size() > 9) BuildW3CMap(line.begin + 9, line.end);
    } else if (text.startsWith("#Date: ")) {
      DatePosition = LineStart;
      TakeW3CDate(line.begin, line.end);
    }
    return 0;
  }
  if (!FieldMap[0]) return 0;
  const bool ftp = Mode == 3;
  Required required;
  // Sized for the copies below plus a zero: 200 characters of stem, "?" and 249 of query make 450,
  // which is kRequestLimit and fits Request.
  char stem[201] = "";
  char query[250] = "";
  long year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool ok = WalkMap(FieldMap, line, [&](unsigned char code, Span f) {
    switch (code) {
      case kHost:
        logscan::Copy(entry->Host, f, kHostLimit);
        required.met(kHost);
        break;
      case kUser:
        logscan::Copy(entry->User, f, kUserLimit);
        break;
      case kDate:
        // YYYY-MM-DD
        if (f.at(4) != '-' || f.at(7) != '-') return false;
        year = logscan::Digits(f, 0, 4);
        month = logscan::Digits(f, 5, 2);
        day = logscan::Digits(f, 8, 2);
        required.met(kDate);
        break;
      case kRequest:
        logscan::Copy(stem, f, 200);
        required.met(kRequest);
        break;
      case kStatus:
        entry->Status = logscan::Number(f);
        // For FTP a status of 500 or more yields no entry, while 400 to 499 yields one marked
        // aborted: 426 is kept, 550 is not.
        if (ftp) {
          if (entry->Status > 499) return false;
          if (entry->Status >= 400) entry->Aborted = 1;
        }
        required.met(kStatus);
        break;
      case kBytes:
        entry->Bytes = logscan::Number(f);
        break;
      case kAgent:
        CopyDecoded(entry->Agent, f, kAgentLimit);
        break;
      case kReferrer:
        logscan::Copy(entry->Referrer, f, kReferrerLimit);
        break;
      case kTime:
        // HH:MM:SS
        if (f.at(2) != ':' || f.at(5) != ':') return false;
        hour = logscan::Digits(f, 0, 2);
        minute = logscan::Digits(f, 3, 2);
        second = logscan::Digits(f, 6, 2);
        required.met(kTime);
        break;
      case kQuery:
        logscan::Copy(query, f, 249);
        break;
      case kMethod:
        if (ftp) {
          // Only files sent to the client count: "[n]sent".
          Span v = f.first(400);
          // In "[12]sent" the bracket closes at 3 and "sent" follows at once; "[12]created"
          // rejects the line.
          const char* close = v.find(']');
          if (v.at(0) != '[' || !close || !Span(close + 1, v.e).startsWith("sent")) return false;
          // Met in FTP mode only. In web mode kMethod is not in the needed set, and exactly
          // refuses an extra field as much as a missing one.
          required.met(kMethod);
        }
        break;
      case kTimeTaken:
        // Brings the logged value down to the seconds LogEntry holds, dropping the remainder: 2500
        // becomes 2 and 999 becomes 0.
        entry->TimeTaken = logscan::Number(f) / 1000;
        break;
      case kStopStatus:
        // Sets the mark but never clears it, so it does not matter whether this column or the FTP
        // status comes first.
        if (logscan::Number(f) == 64) entry->Aborted = 1;
        break;
      case kCookie: {
        Span v = f.first(1000);
        if (const char* id = v.find("ZarnID=")) {
          Cursor c(id + 7, v.e);
          logscan::Copy(entry->Cookie, c.until(';'), kCookieLimit);
        }
        break;
      }
      default:
        break;
    }
    return true;
  });
  if (!ok) return 0;
  unsigned needed = Required::setOf({kHost, kRequest, kStatus, kTime});
  if (ftp) needed |= Required::setOf({kMethod});
  // The header date serves only lines without a date column of their own. With neither, kDate is
  // added to the needed fields although it was not met, and the line is rejected.
  if (!required.has(kDate) && HeaderYear && HeaderMonth && HeaderDay) {
    year = HeaderYear;
    month = HeaderMonth;
    day = HeaderDay;
  } else {
    needed |= Required::setOf({kDate});
  }
  if (!required.exactly(needed)) return 0;
  // A dash is how this format writes an empty field, so it adds no query. Otherwise "/a.html" and
  // "x=1" are joined to "/a.html?x=1".
  if (ftp || !query[0] || std::strcmp(query, "-") == 0) {
    std::memcpy(entry->Request, stem, sizeof stem);
  } else {
    std::snprintf(entry->Request, sizeof entry->Request, "%s?%s", stem, query);
  }
  if (!logscan::SetDateFromUTC(entry, day, month, year, hour, minute, second)) return 0;
  return 1;
}
