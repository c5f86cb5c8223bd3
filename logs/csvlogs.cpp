// Comma-separated logs: the Microsoft web and FTP server (standard and
// extended forms) and the Microsoft proxy server. Fields end with a comma
// and one blank; dates are three numbers in the order of the server's
// regional settings (AlternateDate).
#include <cstring>

#include "logs/logfile.h"
#include "logs/scan.h"

using logscan::Cursor;
using logscan::Span;

namespace {

// A field ended by a comma and exactly one blank.
bool Field(Cursor& c, Span& out) { return c.field(',', out) && c.take(' '); }

bool Skip(Cursor& c, int count) {
  Span ignored;
  for (int i = 0; i < count; ++i) {
    if (!Field(c, ignored)) return false;
  }
  return true;
}

// Three numbers separated by '/', '-' or '.', in the order AlternateDate
// names; a two-digit year is widened.
bool NumericDate(Span text, long order, long& day, long& month, long& year) {
  Cursor c(text);
  Span a = c.untilAny('/', '-', '.');
  if (c.done()) return false;
  c.skip(1);
  Span b = c.untilAny('/', '-', '.');
  if (c.done()) return false;
  c.skip(1);
  long x = logscan::Number(a), y = logscan::Number(b), z = logscan::Number(c.rest());
  if (order == 2) {
    day = x, month = y, year = z;
  } else if (order == 3) {
    year = x, month = y, day = z;
  } else {
    month = x, day = y, year = z;
  }
  year = logscan::TwoDigitYear(year);
  return day <= 31 && month <= 12 && year >= 100;
}

// hours:minutes:seconds
bool ClockTime(Span text, long& hour, long& minute, long& second) {
  Cursor c(text);
  Span h, m;
  if (!c.field(':', h) || !c.field(':', m)) return false;
  hour = logscan::Number(h);
  minute = logscan::Number(m);
  second = logscan::Number(c.rest());
  return true;
}

bool DateAndTime(LogEntry* entry, long order, Span date, Span time) {
  long day, month, year, hour, minute, second;
  return NumericDate(date, order, day, month, year) && ClockTime(time, hour, minute, second) &&
         logscan::SetDate(entry, day, month, year, hour, minute, second);
}

// A field that is either in double quotes (the closing quote followed by
// the comma) or ended by the comma; at most 500 characters of it count.
bool QuotedOrPlain(Cursor& c, Span& out) {
  if (c.take('"')) {
    if (!c.field('"', out) || !c.take(',')) return false;
  } else if (!c.field(',', out)) {
    return false;
  }
  out = out.first(500);
  return true;
}

void AppendParameters(LogEntry* entry, Span parameters) {
  if (parameters.empty() || parameters.equals("-")) return;
  size_t n = std::strlen(entry->Request);
  if (n + 1 < sizeof entry->Request) {
    entry->Request[n] = '?';
    entry->Request[n + 1] = '\0';
  }
  logscan::Append(entry->Request, sizeof entry->Request, parameters, 249);
}

}  // namespace

IISLogFile::~IISLogFile() = default;

int IISLogFile::bParseLine(LogEntry* entry) {
  LogLine line;
  if (!bReadLine(entry, line)) return 0;
  if (Mode != 1 && Mode != 3) return 0;
  const bool ftp = Mode == 3;
  Cursor c(line.begin, line.end);
  Span host, user, date, time, service, address, processing, bytes, status, osStatus, operation,
      target;
  if (!Field(c, host)) return 0;
  logscan::Copy(entry->Host, host, kHostLimit);
  if (!Field(c, user)) return 0;
  logscan::Copy(entry->User, user, kUserLimit);
  if (!Field(c, date) || !Field(c, time)) return 0;
  if (!DateAndTime(entry, AlternateDate, date, time)) return 0;
  if (!Field(c, service)) return 0;
  if (!service.startsWith(ftp ? "MSF" : "W3S")) return 0;
  if (!Skip(c, 1)) return 0;  // server name
  if (!Field(c, address)) return 0;
  if (Virtual && !bVirtualMatch(address.b, address.e)) return 0;
  if (!Field(c, processing)) return 0;
  entry->TimeTaken = logscan::Number(processing) / 1000;
  if (!Skip(c, 1)) return 0;  // bytes received
  if (!Field(c, bytes)) return 0;
  entry->Bytes = logscan::Number(bytes);
  if (!Field(c, status)) return 0;
  entry->Status = logscan::Number(status);
  if (ftp) {
    if (entry->Status > 499) return 0;
    if (entry->Status >= 400) entry->Aborted = 1;
  }
  if (!Field(c, osStatus)) return 0;
  long os = logscan::Number(osStatus);
  if (ftp && os == 2) return 0;
  if (os == 64) entry->Aborted = 1;
  if (!Field(c, operation)) return 0;
  if (ftp) {
    // Only files sent to the client count: "[n]sent".
    const char* close = operation.find(']');
    if (operation.at(0) != '[' || !close) return 0;
    Cursor after(close + 1, operation.e);
    after.skipAll(' ');
    if (!after.rest().startsWith("sent")) return 0;
  }
  if (!Field(c, target)) return 0;
  logscan::Copy(entry->Request, target, 200);

  Span next;
  if (!QuotedOrPlain(c, next)) return 0;
  c.take(' ');
  if (c.left() < 3) {
    // Standard form: the field was the parameter string.
    AppendParameters(entry, next);
    return 1;
  }
  // Extended form: agent, referrer, then the parameters, or a cookie and
  // the parameters.
  logscan::Copy(entry->Agent, next, kAgentLimit);
  Span referrer;
  if (!QuotedOrPlain(c, referrer) || !c.take(' ')) return 0;
  logscan::Copy(entry->Referrer, referrer, kReferrerLimit);
  Span third;
  if (!c.field(',', third)) return 0;
  if (c.left() < 4) {
    AppendParameters(entry, third.first(249));
    return 1;
  }
  logscan::Copy(entry->Cookie, third, kCookieLimit);
  Span parameters;
  if (!c.take(' ') || !c.field(',', parameters)) return 0;
  AppendParameters(entry, parameters.first(249));
  return 1;
}

MSPLogFile::~MSPLogFile() = default;

int MSPLogFile::bParseLine(LogEntry* entry) {
  LogLine line;
  if (!bReadLine(entry, line)) return 0;
  if (Mode != 1 && Mode != 2) return 0;
  Cursor c(line.begin, line.end);
  Span host, user, agent, authenticated, date, time, service, bytes, request, source;
  if (!Field(c, host) || host.equals("-")) return 0;
  logscan::Copy(entry->Host, host, kHostLimit);
  if (!Field(c, user)) return 0;
  logscan::Copy(entry->User, user, kUserLimit);
  if (!Field(c, agent)) return 0;
  Span a = agent.first(kAgentLimit);
  if (a.startsWith("User-Agent: ")) a = a.from(12);
  logscan::Copy(entry->Agent, a, kAgentLimit);
  if (!Field(c, authenticated)) return 0;
  if (authenticated.at(0) == 'N') entry->User[0] = '\0';
  if (!Field(c, date) || !Field(c, time)) return 0;
  if (!DateAndTime(entry, AlternateDate, date, time)) return 0;
  if (!Field(c, service)) return 0;
  if (service.at(0) != '1' && !service.startsWith("W3P")) return 0;
  if (!Skip(c, 7)) return 0;
  if (!Field(c, bytes)) return 0;
  entry->Bytes = logscan::Number(bytes);
  if (!Skip(c, 3)) return 0;
  if (!Field(c, request)) return 0;
  logscan::Copy(entry->Request, request, kRequestLimit);
  if (!Skip(c, 1)) return 0;
  if (!Field(c, source)) return 0;
  // Cache, VCache and NVCache are answers from the cache.
  entry->CacheHit = (source.at(0) == 'C' && source.at(2) == 'c' && source.at(4) == 'e') ||
                    (source.at(0) == 'V' && source.at(1) == 'C' && source.at(5) == 'e') ||
                    (source.at(0) == 'N' && source.at(2) == 'C' && source.at(6) == 'e');
  entry->Status = logscan::Number(c.until(','));
  return 1;
}
