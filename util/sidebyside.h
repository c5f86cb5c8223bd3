// Work on many files whose cost is mostly waiting for the disk (flushes):
// done side by side, the waits overlap and the file system joins the
// flushes into fewer journal commits.
#pragma once

#include <cstddef>
#include <functional>

// Calls fn(i) for every i in [0, count), on up to `threads` threads at once
// (the calling thread one of them), each i once; returns when all calls
// have returned. Where no more threads can be started, fewer do the work.
void ForEachSideBySide(size_t count, size_t threads, const std::function<void(size_t)>& fn);
