#include "util/safefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

}  // namespace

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
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return;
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
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && fsync(fileno(file_)) == 0;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (ok && replace) ok = rename(temp_.c_str(), path_.c_str()) == 0;
  if (ok && !replace) ok = renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0;
  if (!ok) {
    Discard();
    return 0;
  }
  temp_.clear();
  SyncDirectory(ParentOf(path_));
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
