// Web requests of three proxy firewalls, written as system-log lines that
// begin with a month name, a day and a time: Gauntlet and Raptor (key=value
// pairs, no year on the line) and IBM Firewall (";"-separated records).
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "logs/logfile.h"
#include "logs/scan.h"
#include "util/dates.h"

using logscan::Cursor;
using logscan::Span;

namespace {

struct Stamp {
  long month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// "Mon DD HH:MM:SS": leaves the cursor on the character after the seconds.
bool SyslogPrefix(Cursor& c, Stamp& stamp) {
  if (c.left() < 4) return false;
  stamp.month = logscan::MonthFromName(c.peek(1), c.peek(2));
  c.skip(4);
  if (c.peek() == ' ') c.skip(1);
  Span day;
  if (!c.field(' ', day)) return false;
  stamp.day = logscan::Number(day);
  Span t = c.rest();
  if (t.at(2) != ':' || t.at(5) != ':') return false;
  stamp.hour = logscan::Digits(t, 0, 2);
  stamp.minute = logscan::Digits(t, 3, 2);
  stamp.second = logscan::Digits(t, 6, 2);
  c.skip(8);
  return true;
}

// Lines without a year belong to the header year, or to the year before
// when their month lies after the header month (December read in January).
long LineYear(const LogFile& log, long month) {
  return log.HeaderYear - (month > log.HeaderMonth ? 1 : 0);
}

bool SetStamp(LogEntry* entry, const Stamp& s, long year) {
  return logscan::SetDate(entry, s.day, s.month, year, s.hour, s.minute, s.second);
}

void SetCurrentMonthAndYear(LogFile& log) {
  time_t now = static_cast<time_t>(VSNow());
  struct tm local;
  if (localtime_r(&now, &local)) {
    log.HeaderMonth = local.tm_mon + 1;
    log.HeaderYear = local.tm_year + 1900;
  }
  log.AlternateDate = 1;
}

// A pair key is compared on its first 20 characters.
bool KeyIs(Span key, const char* name) { return key.first(20).equals(name); }

}  // namespace

GauntletLogFile::GauntletLogFile() { SetCurrentMonthAndYear(*this); }

GauntletLogFile::~GauntletLogFile() = default;

int GauntletLogFile::bParseLine(LogEntry* entry) {
  LogLine line;
  if (!bReadLine(entry, line)) return 0;
  if (Mode != 1 && Mode != 2) return 0;
  Cursor c(line.begin, line.end);
  bool priority = false;
  if (c.peek() == '<') {
    Span skipped;
    if (!c.field('>', skipped)) return 0;
    priority = true;
  }
  Stamp stamp;
  if (!SyslogPrefix(c, stamp)) return 0;
  if (!SetStamp(entry, stamp, LineYear(*this, stamp.month))) return 0;
  if (!c.take(' ')) return 0;
  Span host, program;
  if (!priority && !c.field(' ', host)) return 0;
  if (!c.field(' ', program)) return 0;
  if (!program.startsWith(priority ? "http" : "http-gw")) return 0;
  if (!c.until(' ').startsWith("log")) return 0;

  enum { kProtocol = 1, kHost = 2, kDest = 4, kPath = 8, kAll = 15 };
  int met = 0;
  char dest[121] = "";
  char path[451] = "";
  while (c.take(' ')) {
    Span key;
    if (!c.field('=', key)) return 0;
    Span value = c.word();
    if (KeyIs(key, "protocol")) {
      // Protocol names are ASCII: compared without regard to case.
      if (value.size() != 4 || strncasecmp(value.b, "http", 4) != 0) return 0;
      met |= kProtocol;
    } else if (KeyIs(key, "user")) {
      if (!value.equals("unknown")) logscan::Copy(entry->User, value, kUserLimit);
    } else if (KeyIs(key, "host")) {
      // "name/address", or "unknown/address" when the name is not known.
      Span v = value.first(250);
      if (const char* slash = v.find('/')) {
        v = v.startsWith("unknown/") ? Span(slash + 1, v.e) : Span(v.b, slash);
      }
      logscan::Copy(entry->Host, v, kHostLimit);
      met |= kHost;
    } else if (KeyIs(key, "dest")) {
      Span v = value.first(120);
      if (v.size() >= 3 && Span(v.e - 3, v.e).equals(":80")) v.e -= 3;
      logscan::Copy(dest, v, 120);
      met |= kDest;
    } else if (KeyIs(key, "path")) {
      logscan::Copy(path, value, 450);
      met |= kPath;
    }
  }
  if (met != kAll) return 0;
  size_t destLength = std::strlen(dest);
  size_t pathLength = std::strlen(path);
  if (destLength + pathLength > 450) path[logscan::CutAt(path, pathLength, 445 - destLength)] = '\0';
  std::snprintf(entry->Request, sizeof entry->Request, "http://%s%s", dest, path);
  return 1;
}

IBMLogFile::~IBMLogFile() = default;

int IBMLogFile::bParseLine(LogEntry* entry) {
  LogLine line;
  if (!bReadLine(entry, line)) return 0;
  if (Mode != 1 && Mode != 2) return 0;
  Cursor c(line.begin, line.end);
  Stamp stamp;
  if (!SyslogPrefix(c, stamp)) return 0;
  Span skipped, year;
  if (!c.field(':', skipped)) return 0;
  c.take(' ');
  if (!c.field(';', year)) return 0;
  if (!SetStamp(entry, stamp, logscan::Number(year))) return 0;
  if (!c.field(':', skipped) || !c.field(';', skipped)) return 0;
  Span code, status, host, method, url, bytes;
  if (!c.field(';', code) || !code.startsWith("ICA2099i")) return 0;
  if (!c.field(';', status)) return 0;
  entry->Status = logscan::Number(status);
  if (!c.field(';', host)) return 0;
  logscan::Copy(entry->Host, host, kHostLimit);
  if (!c.field(' ', method) || !c.field(' ', url) || !c.field(';', skipped)) return 0;
  logscan::Copy(entry->Request, url, kRequestLimit);
  if (!c.field(';', bytes)) return 0;
  entry->Bytes = logscan::Number(bytes);
  return 1;
}

RaptorLogFile::RaptorLogFile() { SetCurrentMonthAndYear(*this); }

RaptorLogFile::~RaptorLogFile() = default;

namespace {

// A pair value: a quoted value runs past its closing quote to the next
// blank or line end, and loses its last character (that quote).
struct PairValue {
  Span text;  // with the closing quote when quoted
  bool quoted = false;
  Span inner() const { return quoted && !text.empty() ? Span(text.b, text.e - 1) : text; }
  void copy(char* dest, size_t limit) const {
    logscan::Copy(dest, text, limit);
    if (quoted) {
      size_t n = std::strlen(dest);
      if (n) dest[n - 1] = '\0';
    }
  }
};

PairValue ReadValue(Cursor& c) {
  PairValue v;
  if (!c.take('"')) {
    v.text = c.word();
    return v;
  }
  v.quoted = true;
  const char* start = c.p;
  Span closing;
  Cursor probe = c;
  if (probe.field('"', closing)) {
    c.p = probe.p;
    c.word();
  } else {
    c.untilAny('\r', '\n');
  }
  v.text = Span(start, c.p);
  return v;
}

}  // namespace

int RaptorLogFile::bParseLine(LogEntry* entry) {
  LogLine line;
  if (!bReadLine(entry, line)) return 0;
  if (Mode != 1 && Mode != 2) return 0;
  Cursor c(line.begin, line.end);
  Stamp stamp;
  if (!SyslogPrefix(c, stamp)) return 0;
  if (!c.take(' ')) return 0;
  Span host;
  if (!c.field(' ', host)) return 0;
  Span program = c.until(' ');
  if (program.startsWith("firelogd")) {
    // The daemon announces the year that the following lines belong to.
    if (const char* y = c.rest().find("Year is ")) HeaderYear = logscan::Digits(Span(y + 8, c.e), 0, 4);
    return 0;
  }
  if (!program.startsWith("httpd")) return 0;
  if (!SetStamp(entry, stamp, LineYear(*this, stamp.month))) return 0;
  Span code;
  if (!c.take(' ') || !c.field(' ', code) || logscan::Number(code) != 121) return 0;
  // The field after the code ends with the blank that opens the pairs.
  c.until(' ');
  if (c.peek() != ' ') return 0;
  entry->Status = 200;

  enum { kSource = 1, kArgument = 2, kAll = 3 };
  int met = 0;
  char dest[121] = "";
  while (c.take(' ')) {
    Span key;
    if (!c.field('=', key)) break;
    PairValue value = ReadValue(c);
    if (KeyIs(key, "user")) {
      value.copy(entry->User, kUserLimit);
    } else if (KeyIs(key, "src")) {
      met |= kSource;
      if (!entry->Host[0]) {
        value.copy(entry->Host, kHostLimit);
        if (char* slash = std::strchr(entry->Host, '/')) *slash = '\0';
      }
    } else if (KeyIs(key, "srcname")) {
      value.copy(entry->Host, kHostLimit);
    } else if (KeyIs(key, "dst")) {
      // address/port: port 80 is dropped, any other becomes ":port".
      value.copy(dest, 120);
      if (char* slash = std::strchr(dest, '/')) {
        if (std::strcmp(slash, "/80") == 0) {
          *slash = '\0';
        } else {
          *slash = ':';
        }
      }
    } else if (KeyIs(key, "rcvd")) {
      entry->Bytes = logscan::Number(value.inner());
    } else if (KeyIs(key, "result")) {
      entry->Status = logscan::Number(value.inner());
    } else if (KeyIs(key, "arg")) {
      value.copy(entry->Request, kRequestLimit);
      met |= kArgument;
    }
  }
  if (met != kAll) return 0;
  if (entry->Request[0] == '/') {
    if (!dest[0]) return 0;
    // "http://" + destination + request, cut to the field.
    char request[sizeof entry->Request] = "http://";
    logscan::Append(request, sizeof request, Span(dest, dest + std::strlen(dest)), sizeof dest);
    logscan::Append(request, sizeof request,
                    Span(entry->Request, entry->Request + std::strlen(entry->Request)),
                    sizeof request);
    std::memcpy(entry->Request, request, sizeof request);
  }
  return 1;
}
