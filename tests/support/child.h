// Runs a piece of code in a forked child process, for tests of what one
// process sees while another holds a file. Fork before the parent starts the
// store: the child starts its own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace vtest {

class ChildProcess {
 public:
  // Forks. The child runs body(); body returns the child's exit status. A
  // body that wants to hold something calls Ready() when it holds it and
  // then WaitForRelease() before letting go.
  explicit ChildProcess(std::function<int(ChildProcess&)> body);
  // Releases and reaps the child when the test did not.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // In the parent: waits until the child called Ready(); false when it ended
  // without doing so.
  bool WaitReady();
  // In the parent: lets the child go on past WaitForRelease().
  void Release();
  // In the parent: releases the child and returns its exit status (-1 when
  // it did not exit normally).
  int Wait();
  // In the parent: kills the child (SIGKILL) and reaps it; true when the
  // signal ended it.
  bool Kill();

  // In the child.
  void Ready();
  void WaitForRelease();

 private:
  pid_t pid_ = -1;
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  int status_ = -1;
  bool reaped_ = false;
};

// Runs an -update of a report of the given kind (1 web, 2 proxy, 3 FTP) of
// the install tree at root (ending in '/') as the engine does, in a process
// of its own, and kills it in the middle of its writes: the run stops
// itself just after the store has listed the n-th file it saves (each is
// saved and listed just before the run's first change reaches it), and is
// killed there, short of its commit whatever the speed of the machine.
// True when it was so killed; false when it ended before.
bool KillAnUpdateInItsWrites(const std::string& root, const char* report, int kind, int n);

// Runs a -clobber of the report in the same way and kills it once it has
// moved the database aside and begun to make the new one (its saved state
// notes a file made), short of its commit. True when it was so killed;
// false when it ended before it could be caught.
bool KillAClobberInItsWrites(const std::string& root, const char* report, int kind);

}  // namespace vtest
