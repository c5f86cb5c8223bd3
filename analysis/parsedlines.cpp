/*
 * Hands parsed log lines from a reader thread to the caller through a ring of batches. The counts
 * of batches filled and released only grow; their difference says whether the reader may go on,
 * and their remainder by the ring's size picks the batch. The mutex guards the counts, not the
 * lines, since a batch belongs to one side at a time.
 */
#include "analysis/parsedlines.h"

#include <system_error>

ParsedLines::ParsedLines(LogFile& log) : log_(log) {
  try {
    reader_ = std::thread([this] { Read(); });
  } catch (const std::system_error&) {
    inline_ = true;
  }
}

ParsedLines::~ParsedLines() { StopReader(); }

void ParsedLines::StopReader() {
  if (!reader_.joinable()) return;
  {
    // Set under the mutex, so the reader cannot miss it between testing its condition and going to
    // sleep.
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  reader_.join();
}

bool ParsedLines::Fill(Batch& b) {
  b.count = 0;
  while (b.count < kBatchLines) {
    if (log_.bEOF()) return false;
    // A refused line leaves the count alone, so the next parse reuses its place.
    if (log_.bParseLine(&b.lines[b.count]) == 1) ++b.count;
  }
  return true;
}

void ParsedLines::Read() {
  for (bool more = true; more;) {
    size_t next;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      // With 4 filled and 0 released the reader waits; one release lets it refill the first batch.
      changed_.wait(hold, [this] { return stop_ || filled_ - released_ < kBatches; });
      if (stop_) return;
      next = filled_;
    }
    // The batch is the reader's alone until it is counted filled.
    more = Fill(ring_[next % kBatches]);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ++filled_;
      ended_ = !more;
    }
    changed_.notify_all();
  }
}

LogEntry* ParsedLines::Next() {
  if (inline_) {
    Batch& b = ring_[0];
    while (!over_) {
      if (log_.bEOF()) {
        over_ = true;
        break;
      }
      if (log_.bParseLine(&b.lines[0]) == 1) return &b.lines[0];
    }
    return nullptr;
  }
  while (!over_) {
    if (began_ && at_ < ring_[current_ % kBatches].count) return &ring_[current_ % kBatches].lines[at_++];
    std::unique_lock<std::mutex> hold(mutex_);
    if (began_) {
      // The batch read to its end goes back to the reader.
      released_ = ++current_;
      at_ = 0;
      hold.unlock();
      changed_.notify_all();
      hold.lock();
    }
    began_ = true;
    changed_.wait(hold, [this] { return filled_ > current_ || (ended_ && filled_ == current_); });
    if (filled_ == current_) {
      over_ = true;
      // StopReader locks the same mutex, so holding it here would deadlock.
      hold.unlock();
      StopReader();
    }
  }
  return nullptr;
}
