/*
 * Threads draw indexes from one shared atomic counter, so a slow item delays only its own thread.
 */
#include "util/sidebyside.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

void ForEachSideBySide(size_t count, size_t threads, const std::function<void(size_t)>& fn) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < count;) fn(i);
  };
  std::vector<std::thread> helpers;
  size_t wanted = std::min(count, threads);
  try {
    // From 1, as the caller works too: 3 wanted starts 2 helpers.
    for (size_t t = 1; t < wanted; ++t) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer helpers: the calling thread takes what they would have.
  }
  work();
  for (std::thread& t : helpers) t.join();
}
