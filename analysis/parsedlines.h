// The lines of a log parsed in a thread of their own while the caller's
// thread tallies the lines parsed before: the reading and parsing of a
// log are a tenth of a run that starts afresh, and pass beside it.
//
// The parsed lines go to the caller in batches through a bounded ring of
// them, so that the memory held stays a few batches whatever the log's
// size, and the reader waits whenever it is that far ahead. The caller
// sees every line the log's own loop would have parsed, in the same order
// (the lines a parse refused left out), and the log's positions once the
// reader has ended are those that loop would have left. Should no thread
// be had, the lines are parsed in the caller's thread as it asks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "logs/logfile.h"

class ParsedLines {
 public:
  // Starts reading log from where it stands; the log must not be touched
  // until Next has answered null or the object is gone.
  explicit ParsedLines(LogFile& log);
  ~ParsedLines();
  ParsedLines(const ParsedLines&) = delete;
  ParsedLines& operator=(const ParsedLines&) = delete;

  // The next line parsed (the caller's to change until the next call), or
  // null once the log has ended; the reader has ended then too.
  LogEntry* Next();

 private:
  static constexpr size_t kBatches = 4;
  static constexpr size_t kBatchLines = 128;
  struct Batch {
    std::vector<LogEntry> lines = std::vector<LogEntry>(kBatchLines);
    size_t count = 0;
  };
  void Read();
  // Parses lines into b until it is full or the log ends; false at its end.
  bool Fill(Batch& b);
  void StopReader();

  LogFile& log_;
  std::vector<Batch> ring_ = std::vector<Batch>(kBatches);
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t filled_ = 0;    // batches the reader has filled
  size_t released_ = 0;  // batches the caller is done with
  bool ended_ = false;   // the reader has filled its last batch
  bool stop_ = false;    // the caller has gone: the reader stops
  size_t current_ = 0;   // the caller's batch (a count of batches)
  size_t at_ = 0;        // ... and its next line
  bool began_ = false;   // the caller has taken its first batch
  bool inline_ = false;  // no thread: the caller parses
  bool over_ = false;    // the caller has been told that the log ended
  std::thread reader_;
};
