#include "runs/runbackup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>
#include <vector>

#include "install/reports.h"
#include "store/isam.h"
#include "util/sidebyside.h"

namespace {

bool EndsWith(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  closedir(d);
  return out;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool SyncPath(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// Copies a regular file byte for byte (in the kernel where it can) and
// makes the copy durable.
bool CopyFile(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return false;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  for (;;) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
    if (n == 0) break;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // Not offered here: plain reads and writes from where the copy stands.
    char buf[1 << 16];
    ssize_t r;
    while ((r = read(in, buf, sizeof buf)) > 0) {
      for (ssize_t done = 0; done < r;) {
        ssize_t w = write(out, buf + done, static_cast<size_t>(r - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          ok = false;
          break;
        }
        done += w;
      }
      if (!ok) break;
    }
    if (r < 0) ok = false;
    break;
  }
  if (ok && fsync(out) != 0) ok = false;
  close(in);
  if (close(out) != 0) ok = false;
  return ok;
}

void RemoveTree(const std::string& dir) {
  for (const std::string& n : Names(dir)) unlink((dir + "/" + n).c_str());
  rmdir(dir.c_str());
}

std::set<std::string> ReadManifest(const std::string& path, bool& ok) {
  std::set<std::string> names;
  FILE* f = std::fopen(path.c_str(), "r");
  ok = f != nullptr;
  if (!f) return names;
  char line[1000];
  while (std::fgets(line, sizeof line, f)) {
    size_t n = std::strlen(line);
    if (n && line[n - 1] == '\n') line[--n] = 0;
    if (n) names.insert(line);
  }
  std::fclose(f);
  return names;
}

}  // namespace

bool bIsDatabaseFile(const std::string& name) {
  if (name.find('/') != std::string::npos || name[0] == '.') return false;
  if (name.rfind("custom.", 0) == 0 || name.rfind("archive.", 0) == 0) return false;
  return EndsWith(name, ".dat") || EndsWith(name, ".idx") || EndsWith(name, ".dat-lock") ||
         EndsWith(name, ".idx-lock");
}

bool bReportStillListed(const std::string& dataDir, const char* report) {
  struct stat st;
  if (stat((dataDir + "reports.dat").c_str(), &st) != 0) return true;
  VSDBReports reports(dataDir.c_str(), 1, 0);
  return !reports.bOpen || reports.bIsValidReport(report) != 0;
}

bool bRunCopyLeft(const std::string& dataDir) {
  return Exists(dataDir + "run.tmp") || Exists(dataDir + ISAM_SAVED_DIR);
}

KilledRun UndoKilledRun(ReportLock& lock, const std::string& dataDir, double seconds, const char* holder) {
  if (!bRunCopyLeft(dataDir)) return KilledRun::kNone;
  if (!lock.bHeld() && !lock.bTakeWithin(seconds, holder)) return KilledRun::kBusy;
  // Under the lock no run goes on: a copy still there is a killed run's
  // (or one taken by a run that ended while this waited: gone now).
  if (!bRunCopyLeft(dataDir)) return KilledRun::kNone;
  RunBackup backup(dataDir);
  return backup.bRecover() ? KilledRun::kUndone : KilledRun::kFailed;
}

// ---------------------------------------------------------------- backup

RunBackup::RunBackup(const std::string& dataDir)
    : dir_(dataDir),
      tmp_(dataDir + "run.tmp"),
      old_(dataDir + ISAM_SAVED_DIR),
      gone_(dataDir + ISAM_SAVED_GONE) {}

RunBackup::~RunBackup() {
  EndCommit();
  Release();
}

void RunBackup::Release() {
  ISAMSaveBeforeWriting(nullptr, nullptr);
  ISAMRecordMadeFiles(nullptr);
  if (owner_ >= 0) close(owner_);  // drops the flock
  owner_ = -1;
}

bool RunBackup::bRecover() {
  // A run that committed but did not finish dropping its backup.
  if (Exists(gone_)) RemoveTree(gone_);
  // A run killed while saving: the live files are the last complete run's,
  // apart from those a fresh start had moved already.
  if (Exists(tmp_)) {
    for (const std::string& n : Names(tmp_)) {
      std::string saved = tmp_ + "/" + n;
      if (n != ISAM_SAVED_LIST && bIsDatabaseFile(n) && !Exists(dir_ + n)) {
        if (rename(saved.c_str(), (dir_ + n).c_str()) != 0) return false;
      } else {
        unlink(saved.c_str());
      }
    }
    if (rmdir(tmp_.c_str()) != 0) return false;
  }
  if (Exists(old_)) return bRollBack();
  return true;
}

namespace {

// Saves a database file that the run goes on writing: a second name of the
// file, which keeps it should the run delete or replace it, and its head,
// which names the state it holds now (the run keeps that state whole
// beneath its writes). Where a second name cannot be made, a copy.
bool SaveInPlace(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) == 0) {
    if (ISAMSaveHead(from.c_str(), (to + ISAM_SAVED_HEAD).c_str()) == 0) return true;
    unlink(to.c_str());
  }
  return CopyFile(from, to);
}

bool MakeEmpty(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

// The environments the store saves of a file it is about to change.
bool SavedBeforeWriting(const char* name) { return bIsDatabaseFile(name) && !EndsWith(name, "-lock"); }

// Can the files of dir get second names in the saved directory to be?
bool LinksWork(const std::string& dir, const std::string& to, const std::vector<std::string>& files) {
  if (files.empty()) return true;
  std::string probe = to + "/" + files[0];
  if (link((dir + files[0]).c_str(), probe.c_str()) != 0) return false;
  return unlink(probe.c_str()) == 0;
}

}  // namespace

bool RunBackup::bSave(bool startAfresh) {
  if (mkdir(tmp_.c_str(), 0755) != 0) return false;
  std::vector<std::string> saved;
  for (const std::string& n : Names(dir_)) {
    if (!bIsDatabaseFile(n) || EndsWith(n, "-lock")) continue;
    struct stat st;
    if (lstat((dir_ + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    saved.push_back(n);
  }
  // A run that goes on from the database saves each file in place only as
  // it first writes it (the store does, ISAMSaveBeforeWriting): of the files
  // an update opens, most are only read, and the saved list starts empty.
  bool eachAtItsWrite = !startAfresh && LinksWork(dir_, tmp_, saved);
  if (eachAtItsWrite) saved.clear();
  // Saving in place waits for the disk twice a file (its state, then its
  // head): the files are saved side by side, so that the waits overlap.
  std::atomic<bool> done{true};
  ForEachSideBySide(saved.size(), startAfresh ? 1 : 8, [&](size_t i) {
    std::string from = dir_ + saved[i], to = tmp_ + "/" + saved[i];
    if (done && !(startAfresh ? rename(from.c_str(), to.c_str()) == 0 : SaveInPlace(from, to))) done = false;
  });
  if (!done) return false;
  // The names saved, so that a roll-back knows which live files are new;
  // the run holds it locked while it lives, which tells every opener of
  // the database that the saved state is not to be put back yet.
  std::string manifest = tmp_ + "/" + ISAM_SAVED_LIST;
  FILE* f = std::fopen(manifest.c_str(), "we");
  if (!f) return false;
  for (const std::string& n : saved) std::fprintf(f, "%s\n", n.c_str());
  bool ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || !MakeEmpty(tmp_ + "/" + ISAM_SAVED_MADE)) return false;
  owner_ = open(manifest.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (owner_ < 0 || flock(owner_, LOCK_EX | LOCK_NB) != 0) return false;
  if (!SyncPath(tmp_, O_RDONLY | O_DIRECTORY)) return false;
  if (startAfresh) {
    // The lock companions of the moved files belong to them.
    for (const std::string& n : Names(dir_))
      if (bIsDatabaseFile(n) && EndsWith(n, "-lock")) unlink((dir_ + n).c_str());
  }
  if (rename(tmp_.c_str(), old_.c_str()) != 0) return false;
  if (!SyncPath(dir_, O_RDONLY | O_DIRECTORY)) return false;
  ISAMRecordMadeFiles(dir_.c_str());
  if (eachAtItsWrite) ISAMSaveBeforeWriting(dir_.c_str(), SavedBeforeWriting);
  return true;
}

void RunBackup::Commit() {
  // A saving begun ahead of a change that never came ends first: nothing
  // goes on writing into the saved state once it is renamed away.
  ISAMSaveBeforeWriting(nullptr, nullptr);
  bool done = rename(old_.c_str(), gone_.c_str()) == 0;
  Release();
  if (!done) return;
  // Durable before anything in it is removed: on this file system a removal
  // may reach the disk before the rename, and a saved state brought back
  // short of some of its files could not be put back whole.
  SyncPath(dir_, O_RDONLY | O_DIRECTORY);
  // The rest is cleanup, done beside the caller's work (the start page) until
  // EndCommit. A run killed meanwhile leaves the renamed state, which no
  // opener reads, to the next run (bRecover).
  try {
    dropping_ = std::thread([this] { DropGone(); });
  } catch (const std::system_error&) {
    DropGone();
  }
}

// The renamed saved state removed: its names side by side, since the
// removal of a head, whose blocks are freed, waits on the file system
// while the next one could go on.
void RunBackup::DropGone() {
  std::vector<std::string> names = Names(gone_);
  ForEachSideBySide(names.size(), 4, [&](size_t i) { unlink((gone_ + "/" + names[i]).c_str()); });
  rmdir(gone_.c_str());
}

void RunBackup::EndCommit() {
  if (dropping_.joinable()) dropping_.join();
}

bool RunBackup::bRollBack() {
  Release();
  // A backup made before the store noted the files a run makes: what the
  // failed run made beside the saved files goes by name.
  if (Exists(old_) && !Exists(old_ + "/" + ISAM_SAVED_MADE)) {
    bool ok = true;
    std::set<std::string> saved = ReadManifest(old_ + "/" + ISAM_SAVED_LIST, ok);
    if (!ok) return false;
    for (const std::string& n : Names(dir_)) {
      if (bIsDatabaseFile(n) && (EndsWith(n, "-lock") || !saved.count(n))) unlink((dir_ + n).c_str());
    }
  }
  // Done again after a second interruption, this ends the same way.
  return ISAMRestoreSavedState(dir_.c_str()) == 0 && !Exists(old_);
}
