// Transfer logs of two FTP servers: wu-ftpd and NcFTPd. Both give one entry
// per file sent to a client and reject every other line.
#include <cstring>

#include "logs/logfile.h"
#include "logs/scan.h"

using logscan::Cursor;
using logscan::Span;

wuftpdLogFile::~wuftpdLogFile() = default;

int wuftpdLogFile::bParseLine(LogEntry* entry) {
  LogLine line;
  if (!bReadLine(entry, line)) return 0;
  if (Mode != 3) return 0;
  // "Www Mmm dd hh:mm:ss yyyy" (the weekday is not read)
  Span l(line.begin, line.end);
  int month = logscan::MonthFromName(l.at(5), l.at(6));
  if (l.at(7) != ' ') return 0;
  Cursor c(l.from(8));
  if (c.peek() == ' ') c.skip(1);
  Span day, year;
  if (!c.field(' ', day)) return 0;
  Span t = c.rest();
  if (t.at(2) != ':' || t.at(5) != ':' || t.at(8) != ' ') return 0;
  c.skip(9);
  if (!c.field(' ', year)) return 0;
  if (!logscan::SetDate(entry, logscan::Number(day), month, logscan::Number(year),
                        logscan::Digits(t, 0, 2), logscan::Digits(t, 3, 2), logscan::Digits(t, 6, 2)))
    return 0;

  // Transfer time, remote host and file size, each ended by a blank.
  Span taken, host, size;
  if (!c.field(' ', taken) || !c.field(' ', host) || !c.field(' ', size)) return 0;
  // The file name is logged as it is, blanks and all, so it is what lies
  // between the size and the fields after it, which are counted from the
  // line's end: transfer type, action flag, direction, access mode, user,
  // service, authentication method, authenticated user id, and in the
  // servers of today a completion status ("c" complete, "i" incomplete).
  Span rest = c.rest();
  while (!rest.empty() && (rest.e[-1] == '\n' || rest.e[-1] == '\r')) --rest.e;
  constexpr int kAfterName = 9;
  Span after[kAfterName];  // from the line's end backwards
  const char* end = rest.e;
  int count = 0;
  for (; count < kAfterName; ++count) {
    const char* blank = end;
    while (blank > rest.b && blank[-1] != ' ') --blank;
    if (blank == rest.b) break;  // the name is not reached yet
    after[count] = Span(blank, end);
    end = blank - 1;
  }
  bool withStatus = count >= 1 && (after[0].equals("c") || after[0].equals("i"));
  int fields = withStatus ? 9 : 8;
  if (count < fields) return 0;
  // after[fields - 1] is the transfer type; the name ends before it.
  Span name(rest.b, after[fields - 1].b - 1);
  if (name.empty()) return 0;
  if (!after[fields - 3].equals("o")) return 0;  // outgoing only
  entry->TimeTaken = logscan::Number(taken);
  logscan::Copy(entry->Host, host, kHostLimit);
  entry->Bytes = logscan::Number(size);
  logscan::Copy(entry->Request, name, 200);
  logscan::Copy(entry->User, after[fields - 5], kUserLimit);
  if (withStatus && after[0].equals("i")) entry->Aborted = 1;
  return 1;
}

NcFTPdLogFile::~NcFTPdLogFile() = default;

int NcFTPdLogFile::bParseLine(LogEntry* entry) {
  LogLine line;
  if (!bReadLine(entry, line)) return 0;
  if (Mode != 3) return 0;
  Span l(line.begin, line.end);
  if (l.at(0) < '0' || l.at(0) > '9') return 0;
  long year, month, day, hour, minute, second;
  size_t rest;
  if (l.at(2) == '/' && l.at(5) == '/' && l.at(11) == ':' && l.at(14) == ':') {
    // YY/MM/DD HH:MM:SS
    year = logscan::TwoDigitYear(logscan::Digits(l, 0, 2));
    month = logscan::Digits(l, 3, 2);
    day = logscan::Digits(l, 6, 2);
    hour = logscan::Digits(l, 9, 2);
    minute = logscan::Digits(l, 12, 2);
    second = logscan::Digits(l, 15, 2);
    if (l.at(17) != ' ') return 0;
    rest = 18;
  } else {
    // YYYY-MM-DD HH:MM:SS
    if (l.at(4) != '-' || l.at(7) != '-' || l.at(13) != ':' || l.at(16) != ':') return 0;
    year = logscan::Digits(l, 0, 4);
    month = logscan::Digits(l, 5, 2);
    day = logscan::Digits(l, 8, 2);
    hour = logscan::Digits(l, 11, 2);
    minute = logscan::Digits(l, 14, 2);
    second = logscan::Digits(l, 17, 2);
    if (l.at(19) != ' ') return 0;
    rest = 20;
  }
  if (!logscan::SetDate(entry, day, month, year, hour, minute, second)) return 0;

  Cursor c(l.from(rest));
  Span skipped;
  if (!c.field('|', skipped)) return 0;
  // Only retrievals: "| R,"
  if (!c.take(' ') || !c.take('R') || !c.take(',')) return 0;
  // path, size, duration, rate, user, e-mail, host, one more, status word
  Span f[9];
  for (Span& field : f) {
    if (!c.field(',', field)) return 0;
  }
  logscan::Copy(entry->Request, f[0], 200);
  entry->Bytes = logscan::Number(f[1]);
  entry->TimeTaken = logscan::Number(f[2]);
  // Anonymous users are known by the e-mail text they typed.
  logscan::Copy(entry->User, f[4].equals("anonymous") ? f[5] : f[4], kUserLimit);
  logscan::Copy(entry->Host, f[6], kHostLimit);
  if (f[8].equals("OK")) {
    entry->Aborted = 0;
  } else if (f[8].equals("ABOR") || f[8].equals("INCOMPLETE")) {
    entry->Aborted = 1;
  } else {
    return 0;
  }
  return 1;
}
