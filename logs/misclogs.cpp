// Three readers of their own line syntax: WebSite (tab-separated), Open
// Market Extended (braced keyword items) and Squid (native access log,
// seconds since 1970).
#include <cstring>

#include "logs/logfile.h"
#include "logs/scan.h"

using logscan::Cursor;
using logscan::Span;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Copies an Open Market value and removes the backslash of every escaped
// brace in the stored text.
void CopyUnescaped(char* dest, Span value, size_t limit, bool escaped) {
  // The cut to limit comes first, so backslashes that are removed below still count towards it.
  logscan::Copy(dest, value, limit);
  if (!escaped) return;
  char* out = dest;
  // The text is rewritten in place: out never gets ahead of in, so no byte is overwritten before
  // it is read.
  for (const char* in = dest; *in; ++in) {
    if (in[0] == '\\' && (in[1] == '{' || in[1] == '}')) ++in;
    *out++ = *in;
  }
  *out = '\0';
}

}  // namespace

WebSiteLogFile::~WebSiteLogFile() = default;

// Returns 1 for a parsed line and 0 for a rejected one. The entry is filled along the way, so
// after a 0 it may hold part of the line.
int WebSiteLogFile::bParseLine(LogEntry* entry) {
  LogLine line;
  if (!bReadLine(entry, line)) return 0;
  if (Mode != 1) return 0;
  Cursor c(line.begin, line.end);
  // month/day/year hours:minutes:seconds, always in that order
  Span month, day, year, hour, minute, second;
  // Each call also consumes its separator, so one missing separator rejects the line. "3/7/98
  // 10:20:30" and a tab give month 3, day 7 and, through TwoDigitYear, 1998.
  if (!c.field('/', month) || !c.field('/', day) || !c.field(' ', year) || !c.field(':', hour) ||
      !c.field(':', minute) || !c.field('\t', second))
    return 0;
  if (!logscan::SetDate(entry, logscan::Number(day), logscan::Number(month),
                        logscan::TwoDigitYear(logscan::Number(year)), logscan::Number(hour),
                        logscan::Number(minute), logscan::Number(second)))
    return 0;
  // Fields 2 to 12, each ended by a tab.
  Span f[13];
  // The date and time count as field 1, so f[0] and f[1] stay empty. Field 12 needs its tab too: a
  // line that stops right after it is rejected.
  for (int i = 2; i <= 12; ++i) {
    if (!c.field('\t', f[i])) return 0;
  }
  logscan::Copy(entry->Host, f[2], kHostLimit);
  if (Virtual && !bVirtualMatch(f[3].b, f[3].e)) return 0;
  logscan::Copy(entry->User, f[5], kUserLimit);
  logscan::Copy(entry->Request, f[7], kRequestLimit);
  logscan::Copy(entry->Referrer, f[8], kReferrerLimit);
  logscan::Copy(entry->Agent, f[10], kAgentLimit);
  // An empty field or a lone "-" becomes 0 here and does not reject the line.
  entry->Status = logscan::Number(f[11]);
  entry->Bytes = logscan::Number(f[12]);
  return 1;
}

OMExtendedLogFile::~OMExtendedLogFile() = default;

// After "log" come items of the form " {key value}" or " {key {value}}", in any order. Items with
// other keys are passed over, and the line counts only if the four required ones were met.
int OMExtendedLogFile::bParseLine(LogEntry* entry) {
  LogLine line;
  if (!bReadLine(entry, line)) return 0;
  if (Mode != 1) return 0;
  Cursor c(line.begin, line.end);
  if (!c.rest().startsWith("log")) return 0;
  c.skip(3);
  // host, url, status and start must each be met exactly once.
  int met[4] = {0, 0, 0, 0};
  // The loop ends at the first text that does not open an item; what follows is ignored, not
  // rejected.
  while (c.peek(0) == ' ' && c.peek(1) == '{') {
    c.skip(2);
    Span key;
    if (!c.field(' ', key)) return 0;
    bool braced = c.take('{');
    // The value ends at the first '}' that is not escaped by a backslash.
    const char* q = c.p;
    bool escaped = false;
    for (;;) {
      if (q >= c.e) return 0;
      // Stepping over the pair keeps an escaped brace from ending the value: {url {/a\}b}} yields
      // /a\}b, stored as /a}b. A backslash before another character is plain text.
      if (q[0] == '\\' && q + 1 < c.e && (q[1] == '{' || q[1] == '}')) {
        q += 2;
        escaped = true;
        continue;
      }
      if (*q == '}') break;
      ++q;
    }
    Span value(c.p, q);
    c.p = q + 1;
    // The brace found above closed only the inner pair, so a braced value needs a second one to
    // close the item.
    if (braced && !c.take('}')) return 0;
    Span k = key.first(20);
    if (k.equals("host")) {
      CopyUnescaped(entry->Host, value, kHostLimit, escaped);
      ++met[0];
    } else if (k.equals("addr")) {
      // The address serves only the virtual host filter; it is not stored in the entry and does
      // not count as the host.
      char address[kHostLimit + 1];
      logscan::Copy(address, value, kHostLimit);
      if (Virtual && !bVirtualMatch(address, address + std::strlen(address))) return 0;
    } else if (k.equals("url")) {
      CopyUnescaped(entry->Request, value, kRequestLimit, escaped);
      ++met[1];
    } else if (k.equals("status")) {
      entry->Status = logscan::Number(value);
      ++met[2];
    } else if (k.equals("bytes")) {
      entry->Bytes = logscan::Number(value);
    } else if (k.equals("agent")) {
      CopyUnescaped(entry->Agent, value, kAgentLimit, escaped);
    } else if (k.equals("referrer")) {
      CopyUnescaped(entry->Referrer, value, kReferrerLimit, escaped);
    } else if (k.equals("client")) {
      CopyUnescaped(entry->User, value, kUserLimit, escaped);
    } else if (k.equals("start")) {
      if (!logscan::SetDateFromEpoch(entry, logscan::Number(value))) return 0;
      ++met[3];
    }
  }
  // A repeated required key overwrites the earlier value, but its count of 2 rejects the line. The
  // other keys may be absent or repeated, and the last one wins.
  return met[0] == 1 && met[1] == 1 && met[2] == 1 && met[3] == 1 ? 1 : 0;
}

SquidLogFile::~SquidLogFile() = default;

int SquidLogFile::bParseLine(LogEntry* entry) {
  LogLine line;
  if (!bReadLine(entry, line)) return 0;
  if (Mode != 1 && Mode != 2) return 0;
  Cursor c(line.begin, line.end);
  // Number would also accept leading blanks or a sign, so the first character is checked here.
  if (!IsDigit(c.peek())) return 0;
  Span seconds;
  if (!c.field('.', seconds)) return 0;
  if (!logscan::SetDateFromEpoch(entry, logscan::Number(seconds))) return 0;
  // The fraction is checked but not stored. until stops on the blank, so done() means that no
  // blank followed.
  Span fraction = c.until(' ');
  if (c.done() || fraction.find(',') || fraction.find('}')) return 0;
  c.skipAll(' ');
  Span elapsed, host, code;
  if (!IsDigit(c.peek()) || !c.field(' ', elapsed)) return 0;
  if (!c.field(' ', host)) return 0;
  logscan::Copy(entry->Host, host, kHostLimit);
  if (c.peek() == '[') return 0;
  if (!c.field('/', code)) return 0;
  // TCP_IMS_HIT, TCP_HIT, TCP_REFRESH_HIT and TCP_REF_FAIL_HIT are answers
  // from the cache.
  entry->CacheHit = code.at(0) == 'T' && code.at(3) == '_' &&
                    ((code.at(4) == 'I' && code.at(8) == 'H') ||
                     (code.at(4) == 'H' && code.at(6) == 'T') ||
                     (code.at(4) == 'R' && (code.at(12) == 'H' || code.at(13) == 'H')));
  entry->Status = logscan::Number(c.untilAny(' ', '/'));
  // A second slash after the status and the text behind it are skipped up to the blank.
  if (c.take('/')) c.until(' ');
  if (!c.take(' ')) return 0;
  entry->Bytes = logscan::Number(c.until(' '));
  if (!c.take(' ')) return 0;
  Span method;
  // The method is consumed but not stored; Request gets only the address.
  if (!c.field(' ', method)) return 0;
  logscan::Copy(entry->Request, c.word(), kRequestLimit);
  // The user is optional, and whatever follows it is ignored.
  if (c.take(' ')) logscan::Copy(entry->User, c.word(), kUserLimit);
  return 1;
}
