// The heap of a long batch run in huge pages where the system lets a
// program ask for them (transparent huge pages in "madvise" mode): the C
// library's allocator then grows its heap in steps of a huge page and marks
// each step, so that its first touches cost one fault for every 2 MB
// instead of one for every 4 kB. A run that writes a store touches tens of
// megabytes of fresh heap (the store's dirty pages, its caches and tables),
// and on a virtual machine each fault of a fresh page costs microseconds.
//
// The allocator reads that choice from its environment when a program
// starts, and from nowhere else: the program is started again, in the same
// process, with the choice added to the environment. Only what is touched
// is resident; blocks the allocator maps on their own (a megabyte and more)
// are marked only when they span a whole huge page.
#pragma once

// Call first thing in main, before any thread or open file matters: starts
// the program again (argv as main got it, the same executable by its own
// name) with huge pages asked for, and returns only where that is not done:
// when the environment already asks (the second start), the program runs
// under a tool that follows it only until it starts again (valgrind), or
// the new start fails. Nothing else changes.
void RestartWithHugePageHeap(char** argv);
