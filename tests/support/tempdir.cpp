/*
 * Gives a test a directory of its own, made on construction and removed with its whole tree on
 * destruction, and turns relative names into paths below it for the free file functions. A
 * separate holder keeps an exclusive lock on a file until released.
 */
#include "support/tempdir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vtest {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vistrel-test-XXXXXX";
  // mkdtemp replaces the X's in place, so tmpl must be writable and made points into it.
  char* made = mkdtemp(tmpl.data());
  if (made) path_ = made;
}

TempDir::~TempDir() {
  if (!path_.empty()) RemoveTree(path_);
}

std::string TempDir::file(const std::string& relative) const { return path_ + "/" + relative; }

bool TempDir::write(const std::string& relative, const std::string& text) const {
  std::string path = file(relative);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  return WriteFile(path, text);
}

std::string TempDir::read(const std::string& relative) const { return ReadFile(file(relative)); }

bool TempDir::exists(const std::string& relative) const { return Exists(file(relative)); }

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symlink counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

bool MakeDirs(const std::string& path, int mode) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return false;
  // Unlike a creation mode, chmod is not cut by the umask; parents made on the way keep their
  // default rights.
  chmod(path.c_str(), static_cast<mode_t>(mode));
  return true;
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // Make every directory writable again first, in case a test took the
  // rights away.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator enters a directory only on the next increment, so the rights are back before it
    // is opened. Symlinks are left out because chmod would follow them and change a target outside
    // the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
  }
  chmod(path.c_str(), 0755);
  std::filesystem::remove_all(path, ec);
}

HeldLock::HeldLock(const std::string& path) {
  fd_ = open(path.c_str(), O_RDONLY);
  // flock waits for any other holder, and its lock belongs to this open file, so a separate open
  // in the same process conflicts too.
  held_ = fd_ >= 0 && flock(fd_, LOCK_EX) == 0;
}

void HeldLock::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  held_ = false;
}

}  // namespace vtest
