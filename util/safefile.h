// Rewriting a file so that a crash, a kill or a second writer can never
// leave it empty, cut short or mixed: the new contents go to a temporary
// file in the same directory, are flushed to the disk, and the temporary
// file is renamed over the old one. A reader sees the old file or the new
// one, never a part of either. Every settings, list, state and page file
// that the programs rewrite is written this way.
//
// A read-modify-write of one file (load the settings, change one value,
// save them) also takes a FileLock on a lock file beside it for the whole
// of the change, so that two changes at once both land.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

class AtomicFile {
 public:
  // Opens a temporary file beside path for writing. The directory of path
  // must be a real directory, not a symbolic link to one; the temporary
  // file is made new (never through a link), and the rename puts the file
  // itself in place of whatever was there, also in place of a link. The
  // new file's mode is mode narrowed by the file-creation mask. A name
  // that holds anything but a file or a link (a device, a directory) is
  // never replaced: file() is then null.
  explicit AtomicFile(const char* path, mode_t mode = 0666);
  explicit AtomicFile(const std::string& path, mode_t mode = 0666) : AtomicFile(path.c_str(), mode) {}
  ~AtomicFile();  // a file never committed is thrown away
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // The stream to write to; null when the temporary file could not be made.
  FILE* file() const { return file_; }
  // A file the programs write again whenever it is lost (a page): its
  // commit does not wait for the disk. It is still all or nothing.
  void NotDurable() { durable_ = false; }
  // Flushes, syncs and closes the temporary file and renames it over the
  // path. 1 when the new file is in place; 0 when anything failed (a write
  // error included), and the old file is then untouched. With replace 0 a
  // file (or anything) already under the name is never replaced: the
  // commit then fails.
  [[nodiscard]] int bCommit(int replace = 1);

 private:
  void Discard();

  std::string path_;
  std::string temp_;
  FILE* file_ = nullptr;
  bool durable_ = true;
};

// The temporary files this package's writers make beside what they write
// are named so that they are known again, and a writer holds its own
// locked (flock) from its making until it is renamed or removed. What a
// writer killed meanwhile left is removed by the next writer that looks:
// a temporary file nobody holds, not written for a few seconds.
//   kRewriteTemporaries  ".NAME.XXXXXX" of AtomicFile, "NAME.tmpXXXXXX" of
//                        the page writers of earlier versions;
//   kWorkTemporaries     the log samples "autoXXXXXX.log" of the format
//                        detection, and the store's temporary files (result
//                        and category sets, "STEM_TIME_PID_N.dat" and
//                        their companions) of a process that is gone.
// Returns how many were removed.
enum : unsigned { kRewriteTemporaries = 1, kWorkTemporaries = 2, kAllTemporaries = 3 };
int RemoveDeadTemporaries(const std::string& dir, unsigned kinds = kAllTemporaries);

// Writes the whole text to path as above; 1 when it is in place.
[[nodiscard]] int bWriteFileAtomic(const char* path, const std::string& text, mode_t mode = 0666);
// Copies the file from to the new file to, which must not exist yet (a
// name already taken, by a file or a link, fails): 1 when it is in place.
[[nodiscard]] int bCopyToNewFile(const char* from, const char* to, mode_t mode = 0666);

// 1 when path's directory is a real directory (not a symbolic link).
int bIsRealParentDirectory(const char* path);

// An exclusive lock held on a lock file for the object's life (flock, so it
// ends with the process however it ends). The lock file is made when
// missing, never through a symbolic link; it stays in place afterwards.
class FileLock {
 public:
  explicit FileLock(const std::string& lockPath);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // 1 when the lock is held.
  int bLocked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The lock file that guards the changes of one file: its name with
// ".lock" added, in the same directory.
std::string LockPathFor(const std::string& path);
