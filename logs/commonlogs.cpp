// The common log family: NCSA (common, combined and an extended form with a
// cookie and two numbers), CERFNet (a virtual-server field after the date)
// and Domino (referrer and agent in companion files or on the line).
#include <cstring>

#include "logs/logfile.h"
#include "logs/scan.h"

using logscan::Cursor;
using logscan::Span;

namespace {

enum class Family { NCSA, CERFNet, Domino };

// Host, identity, user, bracketed date and quoted request, then status and
// bytes. Leaves the cursor after the bytes: on the blank that ends them, or
// at the end of the line.
bool ParseCommon(const LogFile& log, Family family, Cursor& c, LogEntry* entry) {
  Span host, identity, user;
  if (!c.field(' ', host)) return false;
  logscan::Copy(entry->Host, host, kHostLimit);
  if (!c.field(' ', identity)) return false;
  if (family == Family::NCSA && log.Virtual && !log.bVirtualMatch(identity.b, identity.e)) return false;
  if (!c.field(' ', user)) return false;
  logscan::Copy(entry->User, user, kUserLimit);

  // [DD/Mon/YYYY:HH:MM:SS +ZZZZ]; the zone is not used, times stay as logged.
  if (c.left() < 28) return false;
  const char* d = c.p;
  if (d[0] != '[' || d[3] != '/' || d[7] != '/' || d[12] != ':' || d[15] != ':' || d[18] != ':' ||
      d[27] != ']')
    return false;
  using logscan::DigitsAt;
  if (!logscan::SetDate(entry, DigitsAt(d + 1, 2), logscan::MonthFromName(d[5], d[6]), DigitsAt(d + 8, 4),
                        DigitsAt(d + 13, 2), DigitsAt(d + 16, 2), DigitsAt(d + 19, 2)))
    return false;
  c.skip(28);

  if (!c.take(' ')) return false;
  if (family == Family::CERFNet) {
    Span server;
    if (!c.field(' ', server)) return false;
    if (log.Virtual && !log.bVirtualMatch(server.b, server.e)) return false;
  }
  // The request line: method, address and protocol.
  logscan::Quoted request;
  if (!c.quoted(request)) return false;
  Span url;
  if (!logscan::RequestAddress(request.text, url)) return false;
  logscan::CopyQuoted(entry->Request, {url, request.escaped}, kRequestLimit);

  if (!c.take(' ')) return false;
  Span status;
  if (!c.field(' ', status)) return false;
  entry->Status = logscan::Number(status);
  entry->Bytes = logscan::Number(c.until(' '));
  return true;
}

// The text in double quotes that starts where the cursor is, copied into
// dest.
bool QuotedInto(Cursor& c, char* dest, size_t limit) {
  logscan::Quoted q;
  if (!c.quoted(q)) return false;
  logscan::CopyQuoted(dest, q, limit);
  return true;
}

// A companion line holds its value in double quotes from its 31st
// character, after a bracketed date and a blank.
void CompanionValue(char* dest, const LogLine& line, size_t limit) {
  Span l(line.begin, line.end);
  if (l.size() < 31) return;
  Span value = l.from(30);
  bool escaped = false;
  if (const char* q = logscan::ClosingQuote(value.b, value.e, escaped)) {
    logscan::CopyQuoted(dest, {Span(value.b, q), escaped}, limit);
  }
}

}  // namespace

NCSALogFile::~NCSALogFile() = default;

int NCSALogFile::bParseLine(LogEntry* entry) {
  LogLine line;
  if (!bReadLine(entry, line)) return 0;
  if (Mode != 1 && Mode != 2) return 0;
  Cursor c(line.begin, line.end);
  if (!ParseCommon(*this, Family::NCSA, c, entry)) return 0;

  // Common form: nothing quoted after the bytes.
  if (c.done() || c.peek(1) != '"') return 1;
  c.skip(1);
  if (!QuotedInto(c, entry->Referrer, kReferrerLimit)) return 0;
  if (c.peek() != ' ') return 1;
  if (c.peek(1) != '"') return 0;
  c.skip(1);
  if (!QuotedInto(c, entry->Agent, kAgentLimit)) return 0;

  // Combined form ends here; the extended form has a cookie and two numbers.
  if (c.done() || c.peek(1) != '"') return 1;
  c.skip(1);
  if (!QuotedInto(c, entry->Cookie, kCookieLimit)) return 0;
  if (c.done()) return 1;
  c.skip(1);
  entry->Aborted = logscan::Number(c.until(' '));
  if (c.done()) return 1;
  c.skip(1);
  entry->TimeTaken = logscan::Number(c.until(' '));
  return 1;
}

CERFNetLogFile::~CERFNetLogFile() = default;

int CERFNetLogFile::bParseLine(LogEntry* entry) {
  LogLine line;
  if (!bReadLine(entry, line)) return 0;
  if (Mode != 1) return 0;
  Cursor c(line.begin, line.end);
  if (!ParseCommon(*this, Family::CERFNet, c, entry)) return 0;
  Span skipped;
  if (!c.take(' ') || !c.field(' ', skipped)) return 0;
  if (!QuotedInto(c, entry->Referrer, kReferrerLimit)) return 0;
  if (!c.take(' ') || !QuotedInto(c, entry->Agent, kAgentLimit)) return 0;
  return 1;
}

DominoLogFile::DominoLogFile() {
  ThreeFiles = 1;
  ReferrerLog = new DummyLogFile;
  AgentLog = new DummyLogFile;
}

DominoLogFile::~DominoLogFile() = default;

int DominoLogFile::bParseLine(LogEntry* entry) {
  // The companions advance with every call, whatever the main line gives,
  // so that line n of each file belongs to line n of the main log.
  LogLine referrerLine, agentLine;
  if (ReferrerLog) ReferrerLog->ReadLine(referrerLine);
  if (AgentLog) AgentLog->ReadLine(agentLine);

  LogLine line;
  if (!bReadLine(entry, line)) return 0;
  if (Mode != 1 && Mode != 2) return 0;
  Cursor c(line.begin, line.end);
  if (!ParseCommon(*this, Family::Domino, c, entry)) return 0;

  if (c.done() || c.peek(1) != '"') {
    CompanionValue(entry->Referrer, referrerLine, kReferrerLimit);
    CompanionValue(entry->Agent, agentLine, kAgentLimit);
    return 1;
  }
  c.skip(1);
  if (!QuotedInto(c, entry->Referrer, kReferrerLimit)) return 0;
  if (!c.take(' ') || !QuotedInto(c, entry->Agent, kAgentLimit)) return 0;
  return 1;
}
