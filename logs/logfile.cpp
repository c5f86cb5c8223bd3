/*
 * Reads plain and gzip logs line by line through one buffer and keeps track of positions in the
 * uncompressed data. bOpen chooses stdio or zlib, empties the buffer and re-reads the header
 * lines; from then on ReadLine gets its lines from NextView, which calls Fill when the buffer
 * holds no complete line. SourcePos_ belongs to the end of the buffered bytes, so code that moves
 * the file directly must finish with ResetBuffer or SetPosition, or the reported positions go
 * wrong. Saved header positions have to be set before bOpen, because that is where they are used.
 */
#include "logs/logfile.h"

#include <sys/stat.h>

#include <cstring>

#include "logs/scan.h"

using logscan::Span;

namespace {

// The name alone decides, with either letter in either case. bOpen and lGetSize share this test so
// that both treat a path the same way.
bool IsGzipPath(const char* path) {
  size_t n = std::strlen(path);
  if (n < 3) return false;
  const char* s = path + n - 3;
  return s[0] == '.' && (s[1] == 'g' || s[1] == 'G') && (s[2] == 'z' || s[2] == 'Z');
}

void CopyName(char* dest, size_t size, const char* src) {
  size_t n = std::strlen(src);
  if (n >= size) n = size - 1;
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

// Logs are read in large blocks: big logs are read from start to end, and
// fewer reads make that faster. The buffer holds a whole line and a block.
constexpr size_t kBlock = 1 << 17;
// NextView asks for more only while less than a line buffer is unread, so after Fill has moved
// those bytes to the front there is always room for at least a full block.
constexpr size_t kBufferSize = kBlock + kLogLineSize;

}  // namespace

LogFile::LogFile()
    : Mode(0),
      AtEnd(0),
      Virtual(0),
      ThreeFiles(0),
      NetscapeFormat(0),
      W3CFields(0),
      W3CDate(0),
      NeedsFieldPosition(0),
      NeedsDatePosition(0),
      Open(0),
      AlternateDate(1),
      File(nullptr),
      Gzip(0),
      HeaderMonth(0),
      HeaderYear(0),
      HeaderDay(0),
      GzFile(nullptr),
      FieldMap{},
      FieldPosition(-1),
      DatePosition(-1),
      LineStart(-1),
      VirtualName1{},
      VirtualName2{},
      Path{},
      ReferrerPath{},
      AgentPath{},
      ReferrerLog(nullptr),
      AgentLog(nullptr),
      Separator(0) {}

LogFile::~LogFile() {
  // Companions are closed along with this log and then deleted: they belong to this object and
  // must come from new.
  Close(0);
  delete ReferrerLog;
  delete AgentLog;
  delete[] Buffer_;
}

void LogFile::OpenCompanions(const char* path, char separator) {
  const char* slash = std::strrchr(path, separator);
  if (!slash || separator == '\0') return;
  // The first dot after the last separator counts, so the whole tail is kept:
  // "/logs/access.2024.gz" leads to "/logs/refer-log.2024.gz", then to the other spellings until
  // one opens.
  const char* dot = std::strchr(slash + 1, '.');
  if (!dot) return;
  size_t dirLength = static_cast<size_t>(slash + 1 - path);
  size_t extLength = std::strlen(dot);
  struct Companion {
    LogFile* log;
    char* path;
    const char* const* bases;
  };
  static const char* const kReferrerBases[] = {"refer-log", "referer_log", "referer-log", nullptr};
  static const char* const kAgentBases[] = {"agent-log", "agent_log", nullptr};
  const Companion companions[] = {{ReferrerLog, ReferrerPath, kReferrerBases},
                                  {AgentLog, AgentPath, kAgentBases}};
  for (const Companion& c : companions) {
    if (!c.log) continue;
    c.log->Close(0);
    for (const char* const* base = c.bases; *base; ++base) {
      size_t baseLength = std::strlen(*base);
      // Both path arrays have the same size, so one sizeof serves for both; ">=" leaves room for
      // the terminating zero that the last copy brings along.
      if (dirLength + baseLength + extLength >= sizeof ReferrerPath) break;
      std::memcpy(c.path, path, dirLength);
      std::memcpy(c.path + dirLength, *base, baseLength);
      std::memcpy(c.path + dirLength + baseLength, dot, extLength + 1);
      if (c.log->bOpen(c.path, separator, 0)) break;
    }
  }
}

int LogFile::bOpen(const char* path, char separator, int noHeaders) {
  // Closes this log only; OpenCompanions closes the companions itself before it opens them again.
  if (Open) Close(1);
  Open = 0;
  AtEnd = 0;
  if (!path) return 0;
  if (ThreeFiles && !noHeaders) OpenCompanions(path, separator);
  Separator = separator;
  size_t n = std::strlen(path);
  // A path that does not fit Path could not be reported or measured again.
  if (n < 3 || n >= sizeof Path) return 0;
  if (IsGzipPath(path)) {
    Gzip = 1;
    GzFile = gzopen(path, "rb");
    if (!GzFile) return 0;
    // zlib accepts a buffer size only before the first read, just as setvbuf below must come
    // before any other use of the stream.
    gzbuffer(GzFile, kBlock);
  } else {
    Gzip = 0;
    File = std::fopen(path, "r");
    if (!File) return 0;
    std::setvbuf(File, nullptr, _IONBF, 0);
  }
  if (!Buffer_) Buffer_ = new char[kBufferSize];
  ResetBuffer(0);
  std::memcpy(Path, path, n + 1);
  // Must precede the header parsing: ReadLine and SetPosition do nothing while Open is 0.
  Open = 1;
  if (!noHeaders) {
    if (NetscapeFormat) ParseNetscapeFormat();
    if (W3CFields) ParseW3CFormat();
    if (W3CDate) ParseW3CDate();
  }
  return 1;
}

void LogFile::Close(int selfOnly) {
  if (!selfOnly) {
    if (ReferrerLog) ReferrerLog->Close(0);
    if (AgentLog) AgentLog->Close(0);
  }
  if (!Open) return;
  Open = 0;
  AtEnd = 0;
  if (Gzip) {
    if (GzFile) gzclose(GzFile);
    GzFile = nullptr;
  } else {
    if (File) std::fclose(File);
    File = nullptr;
  }
}

int LogFile::bEOF() {
  if (AtEnd || !Open) return 1;
  // Set only once a read has come back empty. After a last line that ends in a newline this still
  // gives 0, and one more ReadLine is needed to find the end; a last line without a newline sets
  // it at once.
  return SourceEnd_ ? 1 : 0;
}

void LogFile::ResetBuffer(long pos) {
  ReadPtr_ = ReadEnd_ = Buffer_;
  SourcePos_ = pos;
  // ReadLine delivers nothing while this is set, so a move back from the end must clear it.
  SourceEnd_ = false;
}

bool LogFile::Fill() {
  if (ReadPtr_ > Buffer_) {
    size_t left = static_cast<size_t>(ReadEnd_ - ReadPtr_);
    // The unread start of a line goes to the front, overlapping its old place when long, hence
    // memmove. Pointers into the buffer taken earlier, such as those in a LogLine, no longer hold.
    std::memmove(Buffer_, ReadPtr_, left);
    ReadPtr_ = Buffer_;
    ReadEnd_ = Buffer_ + left;
  }
  size_t room = kBufferSize - static_cast<size_t>(ReadEnd_ - Buffer_);
  long n;
  if (Gzip) {
    int got = gzread(GzFile, ReadEnd_, static_cast<unsigned>(room));
    n = got > 0 ? got : 0;
  } else {
    n = static_cast<long>(std::fread(ReadEnd_, 1, room, File));
  }
  // No data, a read error or damaged compressed data all end the log.
  if (n <= 0) return false;
  ReadEnd_ += n;
  SourcePos_ += n;
  return true;
}

bool LogFile::NextView(LogLine& line) {
  constexpr size_t kLongest = kLogLineSize - 1;
  size_t length;
  line.tooLong = false;
  for (;;) {
    size_t available = static_cast<size_t>(ReadEnd_ - ReadPtr_);
    // The search stops at 10239 bytes, newline included, so that bNextLine can add its zero within
    // kLogLineSize. A line of 10238 characters and a newline passes; one character more is
    // skipped.
    size_t look = available < kLongest ? available : kLongest;
    if (const char* nl = static_cast<const char*>(std::memchr(ReadPtr_, '\n', look))) {
      length = static_cast<size_t>(nl + 1 - ReadPtr_);
      break;
    }
    if (available >= kLongest) {
      SkipRestOfLine();
      line.begin = line.end = ReadPtr_;
      line.tooLong = true;
      return true;
    }
    // At the end of the data, bytes without a newline still form a last line; false is returned
    // only when nothing is left.
    if (SourceEnd_ || !Fill()) {
      SourceEnd_ = true;
      if (available == 0) return false;
      length = available;
      break;
    }
  }
  line.begin = ReadPtr_;
  // A byte-order mark opens some files that editors and Windows servers
  // write; it belongs to no field of the first line.
  if (length >= 3 && lGetPosition() == 0 && std::memcmp(ReadPtr_, "\xEF\xBB\xBF", 3) == 0) line.begin += 3;
  ReadPtr_ += length;
  line.end = ReadPtr_;
  return true;
}

void LogFile::SkipRestOfLine() {
  for (;;) {
    if (const char* nl = static_cast<const char*>(
            std::memchr(ReadPtr_, '\n', static_cast<size_t>(ReadEnd_ - ReadPtr_)))) {
      ReadPtr_ = const_cast<char*>(nl) + 1;
      return;
    }
    // Bytes already searched are dropped before each refill, so a line of any length passes
    // through the same buffer.
    ReadPtr_ = ReadEnd_;
    if (SourceEnd_ || !Fill()) {
      SourceEnd_ = true;
      return;
    }
  }
}

int LogFile::ReadLine(LogLine& line) {
  // Callers may ignore the result, as the W3C header parsers do; the line is therefore a valid
  // empty range even when nothing is read.
  line.begin = line.end = Buffer_;
  line.tooLong = false;
  if (!Open) return 0;
  if (SourceEnd_) return 0;
  if (NeedsFieldPosition) LineStart = lGetPosition();
  if (NextView(line)) return 1;
  line.begin = line.end = Buffer_;
  if (!Gzip) return 1;  // an empty line: the plain file has run out
  AtEnd = 1;
  return 0;
}

int LogFile::bNextLine(char* line) {
  std::memset(line, 0, 1000);
  LogLine view;
  int result = ReadLine(view);
  size_t n = static_cast<size_t>(view.end - view.begin);
  if (n) std::memcpy(line, view.begin, n);
  line[n] = '\0';
  return result;
}

int LogFile::bReadLine(LogEntry* entry, LogLine& line) {
  entry->Host[0] = entry->User[0] = entry->Request[0] = entry->Referrer[0] = entry->Agent[0] =
      entry->Cookie[0] = entry->Category[0] = '\0';
  entry->Date = entry->Time = entry->DayOfWeek = entry->Status = entry->Bytes = 0;
  entry->CacheHit = entry->Aborted = entry->TimeTaken = 0;
  return ReadLine(line) && !line.tooLong ? 1 : 0;
}

void LogFile::Identify(char* buf) {
  std::memset(buf, 0, 601);
  if (!Open) return;
  // The reads below move the file without the buffer knowing, so the logical position is saved
  // here and restored at the end, which also empties the buffer.
  long here = lGetPosition();
  if (Gzip) {
    if (gzseek(GzFile, 0, SEEK_SET) < 0) return;
    int n = gzread(GzFile, buf, 600);
    buf[n > 0 ? n : 0] = '\0';
  } else {
    if (std::fseek(File, 0, SEEK_SET) != 0) return;
    size_t n = std::fread(buf, 1, 600, File);
    buf[n] = '\0';
  }
  SetPosition(here);
}

long LogFile::lGetPosition() {
  if (!Open) return -1;
  // The file is ahead of the reader by the bytes still unread: with SourcePos_ at 1000 and 200
  // bytes left, the position is 800.
  return SourcePos_ - static_cast<long>(ReadEnd_ - ReadPtr_);
}

long LogFile::lGetReferrerPosition() { return ReferrerLog ? ReferrerLog->lGetPosition() : -1; }

long LogFile::lGetAgentPosition() { return AgentLog ? AgentLog->lGetPosition() : -1; }

void LogFile::SetPosition(long pos) {
  if (!Open || pos < 0) return;
  if (Gzip) {
    // zlib goes back by starting over and decompressing up to the target, so backward moves in a
    // large gzip log are slow. If a move fails, the buffer and position stay as they were.
    z_off_t at = gzseek(GzFile, static_cast<z_off_t>(pos), SEEK_SET);
    if (at >= 0) ResetBuffer(static_cast<long>(at));
  } else if (std::fseek(File, pos, SEEK_SET) == 0) {
    ResetBuffer(pos);
  }
}

void LogFile::SetReferrerPosition(long pos) {
  if (ReferrerLog) ReferrerLog->SetPosition(pos);
}

void LogFile::SetAgentPosition(long pos) {
  if (AgentLog) AgentLog->SetPosition(pos);
}

long LogFile::lGetSize() {
  // Works from the path, so it also answers for a log that has been closed again.
  if (!Path[0]) return 0;
  if (IsGzipPath(Path)) {
    // The gzip trailer ends with the length of the data modulo 2^32.
    FILE* f = std::fopen(Path, "rb");
    if (!f) return 0;
    unsigned char tail[4];
    long size = 0;
    if (std::fseek(f, -4, SEEK_END) == 0 && std::fread(tail, 1, 4, f) == 4) {
      // The length is stored lowest byte first: 10 27 00 00 in hexadecimal gives 10000.
      size = static_cast<long>(static_cast<unsigned long>(tail[0]) |
                               static_cast<unsigned long>(tail[1]) << 8 |
                               static_cast<unsigned long>(tail[2]) << 16 |
                               static_cast<unsigned long>(tail[3]) << 24);
    }
    std::fclose(f);
    return size;
  }
  struct stat st;
  if (stat(Path, &st) != 0) return 0;
  return static_cast<long>(st.st_size);
}

int LogFile::bReaches(long pos) {
  if (pos <= 0) return 1;
  if (!Open) return 0;
  // A plain log is only measured and its reader stays where it is, unlike a compressed one.
  if (!Gzip) return lGetSize() >= pos ? 1 : 0;
  // The trailer's length is taken modulo 4 GiB and is only its member's:
  // the data themselves tell.
  long here = lGetPosition();
  // A seek beyond the end need not fail in zlib, so the last byte wanted is really read: for 500
  // it seeks to 499 and reads one byte, which leaves the file at 500 as ResetBuffer expects.
  if (gzseek(GzFile, static_cast<z_off_t>(pos - 1), SEEK_SET) < 0 || gzgetc(GzFile) < 0) {
    gzclearerr(GzFile);
    SetPosition(here);
    return 0;
  }
  ResetBuffer(pos);
  return 1;
}

void LogFile::SetVirtual(const char* name1, const char* name2) {
  CopyName(VirtualName1, sizeof VirtualName1, name1 ? name1 : "");
  CopyName(VirtualName2, sizeof VirtualName2, name2 ? name2 : "");
  Virtual = 1;
}

void LogFile::SetAlternateDate(int order) { AlternateDate = order; }

void LogFile::SetMode(int kind) { Mode = kind; }

void LogFile::SetFieldPosition(long pos) {
  // Only stored here; it takes effect at the next bOpen. Readers that do not use header positions
  // keep -1.
  if (NeedsFieldPosition) FieldPosition = pos;
}

void LogFile::SetDatePosition(long pos) {
  if (NeedsDatePosition) DatePosition = pos;
}

bool LogFile::bVirtualMatch(const char* begin, const char* end) const {
  Span name(begin, end);
  return name.equals(VirtualName1) || name.equals(VirtualName2);
}

DummyLogFile::~DummyLogFile() = default;

int DummyLogFile::bParseLine(LogEntry* entry) {
  // Reads no line, so the position does not advance; lines of such a log have to be fetched with
  // bNextLine or ReadLine.
  std::memset(entry, 0, sizeof *entry);
  return 0;
}
