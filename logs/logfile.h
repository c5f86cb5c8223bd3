// Log readers: one class per log format behind the base class LogFile, and
// the record LogEntry into which every reader turns one log line.
//
// The engine builds a reader with pGetNewLogPointer (logs/logtypes.h), sets
// its mode, date order and virtual-server names, opens the log, moves to
// where an earlier run stopped and calls bParseLine until bEOF. Readers read
// plain or gzip-compressed files; the positions they report are offsets into
// the uncompressed data.
#pragma once

#include <cstdio>

#include <zlib.h>

// Size of the line buffer that bNextLine fills (terminating zero included).
constexpr int kLogLineSize = 10240;
// Size of a header-driven format's field map.
constexpr int kFieldMapSize = 10240;

// One parsed log line. Every bParseLine empties it before it reads: every
// number 0 and every text empty (the bytes after a text's terminating zero
// are not cleared: a reader runs through millions of lines, and clearing
// three kilobytes for each would cost more than parsing it).
struct LogEntry {
  char Host[220];
  char User[176];
  long Date;       // Julian day number
  long Time;       // seconds since midnight, as logged (local time)
  long DayOfWeek;  // 1-7, 1 = Sunday
  char Request[552];
  long Status;
  long Bytes;
  char Referrer[850];
  char Agent[220];
  char Cookie[220];
  char Category[10];  // "%4.4d%2.2d" of year and month
  long CacheHit;
  long Aborted;
  long TimeTaken;  // seconds
};

// The most characters a reader copies from one log field into an entry.
constexpr int kHostLimit = 120;
constexpr int kUserLimit = 75;
constexpr int kRequestLimit = 450;
constexpr int kReferrerLimit = 750;
constexpr int kAgentLimit = 120;
constexpr int kCookieLimit = 120;

// A line as a reader sees it: the bytes up to and including its newline.
// It lives in the reader's buffer until the next read. A line longer than a
// line buffer is skipped whole and arrives empty, marked too long: a piece
// of it must never pass for a line of its own, since its tail is whatever
// the client sent.
struct LogLine {
  const char* begin = nullptr;
  const char* end = nullptr;
  bool tooLong = false;
};

class LogFile {
 public:
  long Mode;                // 1 web, 2 proxy, 3 FTP
  long AtEnd;               // a compressed read found no more data
  long Virtual;             // virtual-server filtering is on
  long ThreeFiles;          // the log has referrer and agent companions
  long NetscapeFormat;      // bOpen reads the "format=" line
  long W3CFields;           // bOpen re-reads the field header line
  long W3CDate;             // bOpen re-reads the date header line
  long NeedsFieldPosition;  // bNextLine records every line's start
  long NeedsDatePosition;
  long Open;
  long AlternateDate;  // 1 month/day/year, 2 day/month/year, 3 year/month/day
  FILE* File;
  long Gzip;
  long HeaderMonth;
  long HeaderYear;
  long HeaderDay;
  gzFile GzFile;
  // Field codes of the header-driven formats and literal bytes. A literal
  // byte that could be taken for a field code (1..20) is stored behind the
  // escape byte kMapEscape.
  unsigned char FieldMap[kFieldMapSize];
  long FieldPosition;  // start of the last W3C field header line; -1 none
  long DatePosition;   // start of the last W3C date header line; -1 none
  long LineStart;      // start of the line last read; -1 none
  char VirtualName1[300];
  char VirtualName2[300];
  char Path[1000];
  char ReferrerPath[1000];
  char AgentPath[1000];
  LogFile* ReferrerLog;
  LogFile* AgentLog;
  char Separator;

  static constexpr unsigned char kMapEscape = 20;

  LogFile();
  virtual ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Reads one line into entry: 1 = an entry, 0 = no entry (rejected line,
  // header line, or nothing left to read).
  virtual int bParseLine(LogEntry* entry) = 0;

  int bOpen(const char* path, char separator, int noHeaders);
  void Close(int selfOnly);
  int bEOF();
  // Reads the next line into line, which holds kLogLineSize bytes; a line
  // that does not fit is skipped and read as an empty line.
  int bNextLine(char* line);
  // bNextLine without the copy: the line stays in the reader's buffer.
  int ReadLine(LogLine& line);
  // Fills buf (601 bytes) with the first 600 bytes of the data.
  void Identify(char* buf);
  long lGetPosition();
  long lGetReferrerPosition();
  long lGetAgentPosition();
  void SetPosition(long pos);
  void SetReferrerPosition(long pos);
  void SetAgentPosition(long pos);
  long lGetSize();
  // 1 when the log's data reach position pos (pos bytes or more), else 0.
  // A compressed log is read up to there, where the reader is left.
  int bReaches(long pos);
  void SetVirtual(const char* name1, const char* name2);
  void SetAlternateDate(int order);
  void SetMode(int kind);
  void SetFieldPosition(long pos);
  void SetDatePosition(long pos);
  long lGetFieldPosition() const { return FieldPosition; }
  long lGetDatePosition() const { return DatePosition; }
  int bNeedsFieldPositon() const { return static_cast<int>(NeedsFieldPosition); }
  int bNeedsDatePositon() const { return static_cast<int>(NeedsDatePosition); }
  int bIsThreeFiles() const { return static_cast<int>(ThreeFiles); }
  // Detects the type of this open log from a sample of its first lines
  // written into dir (see logs/logtypes.cpp): 1-14, or -1.
  int iAutoDetect(const char* dir, char separator, int lines);
  void ParseNetscapeFormat();
  void ParseW3CFormat();
  void ParseW3CDate();

  // True when the text [begin, end) equals one of the two virtual-server
  // names (whole and case-sensitive).
  bool bVirtualMatch(const char* begin, const char* end) const;

 protected:
  // Clears the entry and reads the next line as bNextLine does (an empty
  // line at the end of a plain file); 0 when there is no line or the line
  // was too long, which the reader then rejects.
  int bReadLine(LogEntry* entry, LogLine& line);
  // Builds FieldMap from the text of a W3C "Fields: " header.
  void BuildW3CMap(const char* begin, const char* end);
  // Takes the header date from a "#Date: " line that carries one.
  void TakeW3CDate(const char* begin, const char* end);

 private:
  void OpenCompanions(const char* path, char separator);
  // The next line from the buffer, refilled from the file as needed; false
  // when the file has nothing more.
  bool NextView(LogLine& line);
  // Moves past the rest of a line that does not fit a line buffer.
  void SkipRestOfLine();
  // Adds the next block of the file to the buffer; false when there is none.
  bool Fill();
  // Empties the buffer; the file is at position pos.
  void ResetBuffer(long pos);

  // Lines are read from a buffer of our own that the file is read into in
  // large blocks (the stream itself is unbuffered).
  char* Buffer_ = nullptr;
  char* ReadPtr_ = nullptr;
  char* ReadEnd_ = nullptr;
  long SourcePos_ = 0;      // file position of ReadEnd_
  bool SourceEnd_ = false;  // a read found no more data (or failed)
};

// A companion reader that only serves bNextLine.
class DummyLogFile : public LogFile {
 public:
  ~DummyLogFile() override;
  int bParseLine(LogEntry* entry) override;
};

class NetscapeLogFile : public LogFile {
 public:
  NetscapeLogFile();
  ~NetscapeLogFile() override;
  int bParseLine(LogEntry* entry) override;
};

class NCSALogFile : public LogFile {
 public:
  ~NCSALogFile() override;
  int bParseLine(LogEntry* entry) override;
};

class W3CExtendedLogFile : public LogFile {
 public:
  W3CExtendedLogFile();
  ~W3CExtendedLogFile() override;
  int bParseLine(LogEntry* entry) override;
};

class IISLogFile : public LogFile {
 public:
  ~IISLogFile() override;
  int bParseLine(LogEntry* entry) override;
};

class MSPLogFile : public LogFile {
 public:
  ~MSPLogFile() override;
  int bParseLine(LogEntry* entry) override;
};

class WebSiteLogFile : public LogFile {
 public:
  ~WebSiteLogFile() override;
  int bParseLine(LogEntry* entry) override;
};

class GauntletLogFile : public LogFile {
 public:
  GauntletLogFile();
  ~GauntletLogFile() override;
  int bParseLine(LogEntry* entry) override;
};

class IBMLogFile : public LogFile {
 public:
  ~IBMLogFile() override;
  int bParseLine(LogEntry* entry) override;
};

class RaptorLogFile : public LogFile {
 public:
  RaptorLogFile();
  ~RaptorLogFile() override;
  int bParseLine(LogEntry* entry) override;
};

class OMExtendedLogFile : public LogFile {
 public:
  ~OMExtendedLogFile() override;
  int bParseLine(LogEntry* entry) override;
};

class wuftpdLogFile : public LogFile {
 public:
  ~wuftpdLogFile() override;
  int bParseLine(LogEntry* entry) override;
};

class NcFTPdLogFile : public LogFile {
 public:
  ~NcFTPdLogFile() override;
  int bParseLine(LogEntry* entry) override;
};

class CERFNetLogFile : public LogFile {
 public:
  ~CERFNetLogFile() override;
  int bParseLine(LogEntry* entry) override;
};

class SquidLogFile : public LogFile {
 public:
  ~SquidLogFile() override;
  int bParseLine(LogEntry* entry) override;
};

class DominoLogFile : public LogFile {
 public:
  DominoLogFile();
  ~DominoLogFile() override;
  int bParseLine(LogEntry* entry) override;
};
