// A log's lines parsed in a thread of their own and handed over in batches:
// the caller must see exactly the lines the log's own loop parses, in its
// order, and the log must stand where that loop leaves it, whatever the
// number of lines against the batches and the ring that bound them.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/parsedlines.h"
#include "logs/logtypes.h"
#include "support/tempdir.h"

namespace {

// A combined log of n lines of which every seventh is one no parse takes.
std::string Lines(int n) {
  std::string text;
  char line[400];
  for (int i = 0; i < n; ++i) {
    if (i % 7 == 3) {
      text += "not a log line " + std::to_string(i) + "\n";
      continue;
    }
    std::snprintf(line, sizeof line,
                  "10.%d.%d.%d - - [01/Jan/2000:12:%02d:%02d +0000] \"GET /p%d.html HTTP/1.0\" 200 %d "
                  "\"http://r%d.example/\" \"Agent%d\"\n",
                  i / 65536 % 256, i / 256 % 256, i % 256, i / 60 % 60, i % 60, i, 100 + i, i % 13, i % 5);
    text += line;
  }
  return text;
}

std::string Describe(const LogEntry& e) {
  return std::string(e.Host) + "|" + e.Request + "|" + std::to_string(e.Date) + " " + std::to_string(e.Time) + "|" +
         std::to_string(e.Bytes) + "|" + e.Referrer + "|" + e.Agent;
}

std::unique_ptr<LogFile> Open(const std::string& path) {
  char name[32];
  std::unique_ptr<LogFile> log(pGetNewLogPointer(name, 2));
  if (!log) return nullptr;
  log->SetMode(1);
  if (!log->bOpen(path.c_str(), '/', 0)) return nullptr;
  return log;
}

TEST(ParsedLines, HandsOverWhatTheLogsOwnLoopParsesAndLeavesItsPosition) {
  // Around a batch (128 lines) and the ring of four batches.
  const int counts[] = {0, 1, 127, 128, 129, 148, 512, 513, 600, 3000};
  vtest::TempDir dir;
  for (int n : counts) {
    SCOPED_TRACE(n);
    const std::string path = dir.file("access" + std::to_string(n) + ".log");
    ASSERT_TRUE(vtest::WriteFile(path, Lines(n)));
    auto own = Open(path), threaded = Open(path);
    ASSERT_TRUE(own && threaded);
    std::vector<std::string> want, got;
    LogEntry entry;
    while (!own->bEOF())
      if (own->bParseLine(&entry) == 1) want.push_back(Describe(entry));
    {
      ParsedLines parsed(*threaded);
      while (LogEntry* e = parsed.Next()) got.push_back(Describe(*e));
      EXPECT_EQ(parsed.Next(), nullptr);  // and stays ended
    }
    EXPECT_EQ(got.size(), size_t(n - (n + 3) / 7));
    EXPECT_EQ(got, want);
    EXPECT_EQ(threaded->lGetPosition(), own->lGetPosition());
  }
}

// A caller that stops early (a failure in the middle of a log) ends the
// reader, which may be waiting for room or in the middle of a batch.
TEST(ParsedLines, ACallerThatStopsEarlyEndsTheReader) {
  vtest::TempDir dir;
  const std::string path = dir.file("access.log");
  ASSERT_TRUE(vtest::WriteFile(path, Lines(5000)));
  for (int taken : {0, 1, 200, 4000}) {
    SCOPED_TRACE(taken);
    auto log = Open(path);
    ASSERT_TRUE(log);
    ParsedLines parsed(*log);
    for (int i = 0; i < taken; ++i) ASSERT_NE(parsed.Next(), nullptr);
  }
}

}  // namespace
