#include "util/safefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes the directory entry of a rename last: without it a crash right
// after the rename could bring back the old name.
void SyncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Seconds a temporary file nobody holds must have been left unwritten
// before it counts as a dead writer's: its writer takes the lock just
// after making it.
constexpr time_t kDeadAfterSeconds = 5;

bool AllOf(const char* p, size_t n, const char* set) { return std::strspn(p, set) >= n; }
constexpr char kTempChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr char kDigits[] = "0123456789";

bool IsRewriteTemporary(const std::string& n) {
  // ".NAME.XXXXXX"
  if (n.size() >= 9 && n[0] == '.' && n[n.size() - 7] == '.' && AllOf(n.c_str() + n.size() - 6, 6, kTempChars))
    return true;
  // "NAME.tmpXXXXXX"
  return n.size() >= 11 && n.compare(n.size() - 10, 4, ".tmp") == 0 && AllOf(n.c_str() + n.size() - 6, 6, kTempChars);
}

// The process that made a work file, 0 when the name is not one.
long WorkTemporaryOwner(const std::string& n) {
  if (n.size() == 14 && n.compare(0, 4, "auto") == 0 && n.compare(10, 4, ".log") == 0 &&
      AllOf(n.c_str() + 4, 6, kTempChars))
    return -1;  // held locked by its writer: no owner in the name
  // STEM[SLOT]_TIME_PID_N followed by ".dat" or ".idx", perhaps "-lock".
  std::string base = n;
  if (base.size() > 5 && base.compare(base.size() - 5, 5, "-lock") == 0) base.resize(base.size() - 5);
  if (base.size() < 5 || (base.compare(base.size() - 4, 4, ".dat") != 0 && base.compare(base.size() - 4, 4, ".idx") != 0))
    return 0;
  base.resize(base.size() - 4);
  long numbers[3] = {};
  for (long& number : numbers) {
    size_t bar = base.rfind('_');
    if (bar == std::string::npos || bar + 1 == base.size() || !AllOf(base.c_str() + bar + 1, base.size() - bar - 1, kDigits))
      return 0;
    number = std::atol(base.c_str() + bar + 1);
    base.resize(bar);
  }
  return base.empty() || numbers[1] <= 0 ? 0 : numbers[1];  // the middle one: N, PID, TIME from the end
}

}  // namespace

int RemoveDeadTemporaries(const std::string& dir, unsigned kinds) {
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  int removed = 0;
  time_t now = time(nullptr);
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    long owner = 0;
    bool rewrite = (kinds & kRewriteTemporaries) && IsRewriteTemporary(n);
    if (!rewrite && (kinds & kWorkTemporaries)) owner = WorkTemporaryOwner(n);
    if (!rewrite && owner == 0) continue;
    // A work file of a process that still runs is its.
    if (owner > 0 && (kill(static_cast<pid_t>(owner), 0) == 0 || errno == EPERM)) continue;
    std::string path = prefix + n;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    bool dead = fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_mtime + kDeadAfterSeconds <= now &&
                flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Still the file under the name (not one made since in its place).
    dead = dead && lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev;
    if (dead && unlink(path.c_str()) == 0) ++removed;
    close(fd);
  }
  closedir(d);
  return removed;
}

int bIsRealParentDirectory(const char* path) {
  struct stat st;
  return lstat(ParentOf(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

AtomicFile::AtomicFile(const char* path, mode_t mode) : path_(path) {
  if (!bIsRealParentDirectory(path)) return;
  // Only a file (or a link, which the rename replaces) is ever put aside:
  // a device, a directory or a pipe under the name stays what it is.
  struct stat st;
  if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return;
  std::string dir = ParentOf(path_);
  size_t slash = path_.find_last_of('/');
  std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  std::string pattern = (slash == std::string::npos ? std::string() : dir + "/") + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  // mkstemp makes the file new (O_EXCL): a link planted under its name
  // makes it try another name, never write through the link.
  // What writers killed before their commit left here goes first.
  RemoveDeadTemporaries(dir, kRewriteTemporaries);
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return;
  // Held while it lives: a file nobody holds is a dead writer's.
  flock(fd, LOCK_EX | LOCK_NB);
  temp_ = name.data();
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, mode & ~mask & 0777);
  file_ = fdopen(fd, "w");
  if (!file_) {
    close(fd);
    unlink(temp_.c_str());
    temp_.clear();
  }
}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
  }
}

int AtomicFile::bCommit(int replace) {
  if (!file_) return 0;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && (!durable_ || fsync(fileno(file_)) == 0);
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (ok && replace) ok = rename(temp_.c_str(), path_.c_str()) == 0;
  if (ok && !replace) ok = renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0;
  if (!ok) {
    Discard();
    return 0;
  }
  temp_.clear();
  if (durable_) SyncDirectory(ParentOf(path_));
  return 1;
}

int bWriteFileAtomic(const char* path, const std::string& text, mode_t mode) {
  AtomicFile out(path, mode);
  if (!out.file()) return 0;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out.file()) != text.size()) return 0;
  return out.bCommit();
}

int bCopyToNewFile(const char* from, const char* to, mode_t mode) {
  FILE* in = std::fopen(from, "rb");
  if (!in) return 0;
  AtomicFile out(to, mode);
  bool ok = out.file() != nullptr;
  char block[8192];
  size_t n;
  while (ok && (n = std::fread(block, 1, sizeof block, in)) > 0) ok = std::fwrite(block, 1, n, out.file()) == n;
  ok = ok && !std::ferror(in);
  std::fclose(in);
  return ok && out.bCommit(0);
}

std::string LockPathFor(const std::string& path) { return path + ".lock"; }

FileLock::FileLock(const std::string& lockPath) {
  if (!bIsRealParentDirectory(lockPath.c_str())) return;
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd);
      return;
    }
  }
  fd_ = fd;
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);
}
