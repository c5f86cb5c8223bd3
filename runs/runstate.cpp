#include "runs/runstate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "install/config.h"
#include "options/pages.h"
#include "options/pagetext.h"
#include "runs/progresspage.h"
#include "util/records.h"
#include "util/safefile.h"

namespace {

constexpr char kRunLock[] = "engine.lck";
constexpr char kUpdateLock[] = "update.lck";
constexpr char kRecord[] = "engine.state";

// Language texts of the status page.
enum : long {
  kStartingText = 373,
  kDoneText = 88,
  kFailedText = 1635,        // format: the exit status
  kRefusedText = 1636,
  kDiedText = 1637,
  kNeverStartedText = 1638,
  kNoRunText = 1639,
};

// The run lock this process holds, from NoteRunBegun to NoteRunEnded.
std::unique_ptr<FileLock> gRunLock;

// True while someone holds the lock file (a look only: a shared lock taken
// and dropped at once, never waited for, nothing written).
bool Held(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

// Takes the lock, waiting out the looks of status pages, which hold it for
// a moment; false when someone really holds it (still held after a while).
bool TakeBriefly(int fd, int tries) {
  for (int i = 0; i < tries; ++i) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

void WriteRecord(const std::string& dataDir, const char* state, int status) {
  char text[160];
  std::snprintf(text, sizeof text, "%s\n%d\n%lld\n%ld\n", state, status, static_cast<long long>(std::time(nullptr)),
                static_cast<long>(getpid()));
  AtomicFile out(dataDir + kRecord);
  if (!out.file()) return;
  // The locks say whether a run goes on; the record only how one ended,
  // which a crash of the machine may lose without harm.
  out.NotDurable();
  std::fputs(text, out.file());
  (void)out.bCommit();
}

}  // namespace

RunStatus ReadRunStatus(const std::string& dataDir) {
  RunStatus status;
  if (Held(dataDir + kRunLock) || Held(dataDir + kUpdateLock)) {
    status.state = RunState::kRunning;
    return status;
  }
  FILE* f = std::fopen((dataDir + kRecord).c_str(), "r");
  if (!f) return status;
  char state[32] = {};
  int exitStatus = 0;
  long long when = 0;
  int read = std::fscanf(f, "%31s %d %lld", state, &exitStatus, &when);
  std::fclose(f);
  if (read < 1) return status;
  status.exitStatus = exitStatus;
  status.when = static_cast<time_t>(when);
  if (std::strcmp(state, "ended") == 0)
    status.state = RunState::kEnded;
  else if (std::strcmp(state, "failed") == 0)
    status.state = RunState::kFailed;
  else if (std::strcmp(state, "running") == 0)
    status.state = RunState::kDied;
  else if (std::strcmp(state, "requested") == 0)
    status.state = RunState::kNeverStarted;
  return status;
}

void NoteRunBegun(const std::string& dataDir) {
  if (gRunLock) return;
  // Only the holder of the report comes here: the lock is at most looked
  // at, for a moment, by status pages.
  gRunLock = std::make_unique<FileLock>(dataDir + kRunLock);
  WriteRecord(dataDir, "running", 0);
}

void NoteRunEnded(const std::string& dataDir, int status) {
  // A run refused or failed before it had the report leaves the record of
  // a run that holds it now alone.
  if (!gRunLock && Held(dataDir + kRunLock)) return;
  WriteRecord(dataDir, status == 0 || status == kRunPartialStatus ? "ended" : "failed", status);
  gRunLock.reset();
}

int iTakeUpdateLock(const std::string& dataDir) {
  // Never through a report directory planted as a link.
  if (!bIsRealParentDirectory((dataDir + kUpdateLock).c_str())) return -1;
  int fd = open((dataDir + kUpdateLock).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
  if (fd < 0) return -1;
  if (!TakeBriefly(fd, 50)) {
    close(fd);
    return -1;
  }
  return fd;
}

void NoteRunRequested(const std::string& dataDir) { WriteRecord(dataDir, "requested", 0); }

Answer RunStatusAnswer(ProgramOptions& options, ReportPaths* paths, const std::string& dataDir,
                       const std::string& progressPath, const std::string& doneAddress,
                       const std::string& pagesAddress) {
  RunStatus run = ReadRunStatus(dataDir);
  std::string statusAddress = std::string(paths->CGIURL) + "vscgi." + options.CGIExt + "?base=status";
  std::string page;
  switch (run.state) {
    case RunState::kRunning: {
      // The run's own progress page, as it keeps it; a run that has not
      // written one yet is starting.
      FILE* f = std::fopen(progressPath.c_str(), "r");
      if (f) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) page.append(buffer, n);
        std::fclose(f);
      }
      if (page.empty())
        page = OverallUpdatePageText(statusAddress.c_str(), &options, paths, 2, 1, 0, 0, L(kStartingText).c_str());
      break;
    }
    case RunState::kEnded:
      page = OverallUpdatePageText(doneAddress.c_str(), &options, paths, 2, 1, 1, 100, L(kDoneText).c_str());
      break;
    case RunState::kFailed:
      page = RunNotFinishedPageText(&options, paths,
                                    run.exitStatus == kRunRefusedStatus
                                        ? L(kRefusedText)
                                        : FormatLanguageText(kFailedText, std::to_string(run.exitStatus).c_str()),
                                    pagesAddress);
      break;
    case RunState::kDied:
      page = RunNotFinishedPageText(&options, paths, L(kDiedText), pagesAddress);
      break;
    case RunState::kNeverStarted:
      page = RunNotFinishedPageText(&options, paths, L(kNeverStartedText), pagesAddress);
      break;
    case RunState::kNone:
      page = RunNotFinishedPageText(&options, paths, L(kNoRunText), pagesAddress);
      break;
  }
  return Answer::Page(page);
}
