#include "runs/reportlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "util/safefile.h"

ReportLock::ReportLock(const std::string& dataDir, const std::string& report) : path_(dataDir + report + ".lck") {}

ReportLock::~ReportLock() { Release(); }

bool ReportLock::bTake(const char* holder) {
  if (fd_ >= 0) return true;
  // Only in a real directory of the report: never through a report
  // directory planted as a link (the lock file itself is opened without
  // following one).
  if (!bIsRealParentDirectory(path_.c_str())) return false;
  // A few rounds: a holder that lets go removes the file, and the file we
  // locked may then be one that no longer has the name.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    int rc;
    while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      close(fd);
      return false;  // a live holder
    }
    struct stat held, named;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      close(fd);
      return false;
    }
    if (stat(path_.c_str(), &named) != 0 || held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
      close(fd);
      continue;
    }
    // Ours, whatever the file said before (a holder that is gone).
    std::string text = std::string("Locked.\n") + (holder ? holder : "analysis") + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
      // The text is a courtesy for people; the kernel's lock is what counts.
    }
    fd_ = fd;
    return true;
  }
  return false;
}

bool ReportLock::bTakeWithin(double seconds, const char* holder) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (bTake(holder)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void ReportLock::Forget() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void ReportLock::Release() {
  if (fd_ < 0) return;
  // Removed while still held, so that nobody takes over the file between.
  unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
}

ReportFilesLock::ReportFilesLock(const std::string& dataDir) : dir_(dataDir) {
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
}

ReportFilesLock::~ReportFilesLock() { Release(); }

namespace {

// The data directory opened without following a link; -1 when there is
// none (errno says why).
int OpenDirectory(const std::string& dir) {
  return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int Flock(int fd, int how) {
  int rc;
  while ((rc = flock(fd, how)) != 0 && errno == EINTR) {
  }
  return rc;
}

}  // namespace

bool ReportFilesLock::bTakeShared() {
  if (fd_ >= 0) return true;
  int fd = OpenDirectory(dir_);
  if (fd < 0) return false;
  struct stat held, named;
  // Still the report's directory once a removal that held it is done.
  if (Flock(fd, LOCK_SH) != 0 || fstat(fd, &held) != 0 || lstat(dir_.c_str(), &named) != 0 ||
      held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool ReportFilesLock::bTakeWithin(double seconds) {
  if (fd_ >= 0) return true;
  int fd = OpenDirectory(dir_);
  if (fd < 0) return errno == ENOENT;
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (Flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() >= until) {
      close(fd);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  fd_ = fd;
  return true;
}

void ReportFilesLock::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}
