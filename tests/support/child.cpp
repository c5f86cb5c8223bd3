#include "support/child.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "analysis/ingest.h"
#include "install/config.h"
#include "install/vsr.h"
#include "programs/start/consolenotes.h"
#include "store/isam.h"
#include "support/tempdir.h"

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

namespace {

int gStopAfter = 0;
std::atomic<int> gListed{0};

// Called by the store as each saving of the run goes; raised from the
// saving's thread, the stop holds the whole process.
void StopAtTheNthListing(int step) {
  if (step == 2 && ++gListed == gStopAfter) raise(SIGSTOP);
}

// Forks a run of the report as the engine makes it (-clobber or -update);
// in the child, before the run, stopAfter listings stop it (0: never).
pid_t StartRun(const std::string& root, const char* report, int kind, bool clobber, int stopAfter) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (chdir(root.c_str()) != 0) _exit(126);
    ProgramOptions options;
    if (!options.LoadOptions("Vistrel.cfg")) _exit(125);
    if (INTISAM(options.IndexBuffers, 97, options.NodeSectors) != 0) _exit(124);
    ISAMLeaveToExit(true);
    if (!bInitVSR(1, options.DataDir().c_str(), options.Language)) _exit(123);
    if (stopAfter) {
      gStopAfter = stopAfter;
      ISAMOnSavingStep(StopAtTheNthListing);
    }
    IngestRequest rq;
    rq.report = report;
    rq.type = kind;
    rq.clobber = clobber;
    ConsoleNotes notes(/*quiet=*/true);
    rq.notes = &notes;
    _exit(iAnalyseReport(options, rq));
  }
  return pid;
}

}  // namespace

bool KillAClobberInItsWrites(const std::string& root, const char* report, int kind) {
  const std::string made = root + "data/" + report + "/" ISAM_SAVED_DIR "/" ISAM_SAVED_MADE;
  pid_t pid = StartRun(root, report, kind, true, 0);
  if (pid < 0) return false;
  int status = 0;
  bool caught = false;
  // The run notes each file before it makes it: once one is noted, the
  // database is half made, whatever the speed of the machine.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    struct stat st;
    if (stat(made.c_str(), &st) == 0 && st.st_size > 0) {
      caught = kill(pid, SIGKILL) == 0;
      break;
    }
    usleep(100);
  }
  if (caught) waitpid(pid, &status, 0);
  return caught && WIFSIGNALED(status) && Exists(root + "data/" + report + "/" ISAM_SAVED_DIR);
}

bool KillAnUpdateInItsWrites(const std::string& root, const char* report, int kind, int n) {
  pid_t pid = StartRun(root, report, kind, false, n);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, WUNTRACED) != pid) return false;
  bool stopped = WIFSTOPPED(status);
  bool caught = stopped && Exists(root + "data/" + report + "/" ISAM_SAVED_DIR);
  if (stopped) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return caught;
}

}  // namespace vtest
