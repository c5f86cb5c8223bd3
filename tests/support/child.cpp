#include "support/child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vtest {

ChildProcess::ChildProcess(std::function<int(ChildProcess&)> body) {
  if (pipe(ready_) != 0 || pipe(release_) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(ready_[0]);
    close(release_[1]);
    int status = body(*this);
    // Leave without running the parent's exit handlers or destructors.
    _exit(status);
  }
  close(ready_[1]);
  ready_[1] = -1;
  close(release_[0]);
  release_[0] = -1;
}

ChildProcess::~ChildProcess() {
  Wait();
  if (ready_[0] >= 0) close(ready_[0]);
}

bool ChildProcess::WaitReady() {
  char c;
  return ready_[0] >= 0 && read(ready_[0], &c, 1) == 1;
}

void ChildProcess::Release() {
  if (release_[1] >= 0) {
    close(release_[1]);
    release_[1] = -1;
  }
}

int ChildProcess::Wait() {
  Release();
  if (!reaped_ && pid_ > 0) {
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    reaped_ = true;
  }
  return status_;
}

bool ChildProcess::Kill() {
  if (reaped_ || pid_ <= 0) return false;
  kill(pid_, SIGKILL);
  int status = 0;
  bool killed = waitpid(pid_, &status, 0) == pid_ && WIFSIGNALED(status);
  reaped_ = true;
  Release();
  return killed;
}

void ChildProcess::Ready() {
  char c = 'r';
  if (write(ready_[1], &c, 1) != 1) _exit(99);
}

void ChildProcess::WaitForRelease() {
  char c;
  while (read(release_[0], &c, 1) == 1) {
  }
}

}  // namespace vtest
