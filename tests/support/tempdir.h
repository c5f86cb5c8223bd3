// A scratch directory for one test, removed with everything in it when the
// object goes away.
#pragma once

#include <string>

namespace vtest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, without a trailing slash.
  const std::string& path() const { return path_; }
  // path() + "/": the form the library's directory settings take.
  std::string dir() const { return path_ + "/"; }
  // path() + "/" + relative.
  std::string file(const std::string& relative) const;
  // Writes a file below the directory, making the folders on its way.
  bool write(const std::string& relative, const std::string& text) const;
  // A file below the directory; empty when it cannot be read.
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;

 private:
  std::string path_;
};

// Writes text to path (creating or truncating it); false on failure.
bool WriteFile(const std::string& path, const std::string& text);
// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
// mkdir -p.
bool MakeDirs(const std::string& path, int mode = 0777);
// rm -rf, without following links.
void RemoveTree(const std::string& path);

// An exclusive flock on a file, as another process's writer holds it: a
// lock taken through a file description of its own conflicts even with the
// test's own process. Held from construction until Release or the end of
// the object; held() says whether the file opened and the lock was taken.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path);
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool held() const { return held_; }
  void Release();

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace vtest
