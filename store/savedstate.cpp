// A directory's saved state: what a writer that may not finish (an analysis
// run) saved of the directory's files before it wrote, and the putting back
// of it once that writer is gone, with the environments' heads it rests on.
// The protocol is laid out in isam.h (ISAM_SAVED_DIR and what follows it).
#include "store/isamcore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "util/sidebyside.h"

namespace isamcore {

// ---------------------------------------------------------------- heads

// The length of the head that begins with these bytes; 0 when they are not
// the beginning of an environment.
size_t headLength(const unsigned char* bytes, size_t n) {
  if (n < kPageSizeAt + 4) return 0;
  uint32_t magic, page;
  memcpy(&magic, bytes + kMagicAt, 4);
  memcpy(&page, bytes + kPageSizeAt, 4);
  if (magic != kLmdbMagic || page < 512 || page > 65536 || (page & (page - 1)) != 0) return 0;
  return 2 * size_t(page);
}

bool writeAll(int fd, const unsigned char* bytes, size_t n, off_t at) {
  for (size_t done = 0; done < n;) {
    ssize_t w = pwrite(fd, bytes + done, n - done, at + off_t(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += size_t(w);
  }
  return true;
}

StoreStatus saveHead(const char* environmentPath, const char* headPath) {
  int fd = openFd(environmentPath, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? StoreStatus::FileNotFound() : StoreStatus::IoError();
  unsigned char first[64];
  std::vector<unsigned char> head;
  StoreStatus rc;
  if (pread(fd, first, sizeof first, 0) != ssize_t(sizeof first)) rc = StoreStatus::BadDefinition();
  if (rc.ok()) head.resize(headLength(first, sizeof first));
  if (rc.ok() && head.empty()) rc = StoreStatus::BadDefinition();
  // What the head names must be on the disk before the head is.
  if (rc.ok() && (flushFd(fd) != 0 || pread(fd, head.data(), head.size(), 0) != ssize_t(head.size())))
    rc = StoreStatus::IoError();
  close(fd);
  if (!rc.ok()) return rc;
  // Written whole beside its name and then given it, never over a head
  // that is there: a process killed meanwhile leaves no head cut short.
  if (fileExists(headPath)) return StoreStatus::IoError();
  std::string part = std::string(headPath) + ".part";
  int out = openFd(part, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  if (out < 0) return StoreStatus::IoError();
  bool ok = writeAll(out, head.data(), head.size(), 0) && flushWhole(out) == 0;
  ok = close(out) == 0 && ok;
  ok = ok && link(part.c_str(), headPath) == 0;
  unlinkQuiet(part);
  return ok ? StoreStatus::Ok() : StoreStatus::IoError();
}

StoreStatus restoreHead(const char* headPath, const char* environmentPath) {
  int in = openFd(headPath, O_RDONLY | O_NOFOLLOW);
  if (in < 0) return errno == ENOENT ? StoreStatus::FileNotFound() : StoreStatus::IoError();
  std::vector<unsigned char> head(2 * 65536 + 1);
  ssize_t n = 0;
  for (ssize_t r; size_t(n) < head.size() && (r = read(in, head.data() + n, head.size() - size_t(n))) != 0;) {
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    n += r;
  }
  close(in);
  if (n <= 0 || headLength(head.data(), size_t(n)) != size_t(n)) return StoreStatus::BadDefinition();
  int fd = openFd(environmentPath, O_WRONLY | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? StoreStatus::FileNotFound() : StoreStatus::IoError();
  bool ok = writeAll(fd, head.data(), size_t(n), 0) && flushFd(fd) == 0;
  ok = close(fd) == 0 && ok;
  return ok ? StoreStatus::Ok() : StoreStatus::IoError();
}

// ---------------------------------------------------------------- saved states

std::string gMadeList;  // ISAMRecordMadeFiles: where this process notes the files it makes
std::string gMadeDir;   // ... and the directory they are noted for
std::set<std::string> gNotedAhead;  // ... and the files noted there before they were made (ISAMNoteMaking)

std::string gSaveDir;                          // ISAMSaveBeforeWriting: the directory saved file by file
bool (*gSaveWanted)(const char* name) = nullptr;  // ... which of its environments are saved
std::set<std::string> gSavedBases;             // ... the files saved, or made, by this writer
std::map<std::string, std::future<StoreStatus>> gSaving;  // ... and those being saved meanwhile
std::mutex gSavedListMutex;                    // ... whose listings go one at a time
void (*gSavingStep)(int step) = nullptr;       // ISAMOnSavingStep

std::vector<std::string> readLines(const std::string& path, bool* found) {
  std::vector<std::string> lines;
  FILE* f = fopen(path.c_str(), "re");
  *found = f != nullptr;
  if (!f) return lines;
  char line[1024];
  while (fgets(line, sizeof line, f)) {
    size_t n = strlen(line);
    if (n && line[n - 1] == '\n') line[--n] = 0;
    // Names only: nothing of a saved state reaches outside its directory.
    if (n && !strchr(line, '/') && line[0] != '.') lines.emplace_back(line);
  }
  fclose(f);
  return lines;
}

void removeDir(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) unlinkQuiet(dir + "/" + e->d_name);
    closedir(d);
  }
  rmdir(dir.c_str());
}

// Puts the saved state of a directory back (see ISAMRestoreSavedState);
// the caller holds the saved state's directory lock and has found its owner
// gone.
StoreStatus putSavedBack(const std::string& dir, const std::string& saved) {
  bool found;
  // What the run made goes first: a saved file of the same name goes back
  // in its place below.
  for (const std::string& base : readLines(saved + "/" + ISAM_SAVED_MADE, &found)) {
    for (const char* env : {".dat", ".idx"}) {
      std::string path = dir + base + env;
      if (!fileExists(path)) continue;
      EnvHold hold(path);
      if (!hold.held()) return StoreStatus::FileLocked();
      unlinkQuiet(path);
    }
  }
  for (const std::string& name : readLines(saved + "/" + ISAM_SAVED_LIST, &found)) {
    std::string from = saved + "/" + name, to = dir + name;
    if (!fileExists(from)) continue;  // put back before an interruption
    std::string head = from + ISAM_SAVED_HEAD;
    if (fileExists(head)) {
      // Saved in place: the file the run wrote (or deleted, or replaced)
      // holds the saved state beneath the run's work, and its head names it
      // again.
      EnvHold hold(to);
      if (!hold.held()) return StoreStatus::FileLocked();
      if (StoreStatus st = restoreHead(head.c_str(), from.c_str()); !st.ok()) return st;
      if (rename(from.c_str(), to.c_str()) != 0) return StoreStatus::IoError();
    } else if (rename(from.c_str(), to.c_str()) != 0) {
      return StoreStatus::IoError();
    }
  }
  if (!syncDir(dir)) return StoreStatus::IoError();
  // Only now is the saved state spent: renamed away in one step, then removed.
  std::string gone = dir + ISAM_SAVED_GONE;
  removeDir(gone);
  if (rename(saved.c_str(), gone.c_str()) != 0 || !syncDir(dir)) return StoreStatus::IoError();
  removeDir(gone);
  return StoreStatus::Ok();
}

// The saved state of a directory opened and locked (how: LOCK_SH or
// LOCK_EX, waiting for the other side); -1 when there is none, or it was
// put back while this waited (*st ok), or on a failure (*st set).
int lockSavedState(const std::string& saved, int how, StoreStatus* st) {
  *st = StoreStatus::Ok();
  int dfd = openFd(saved, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (dfd < 0) {
    if (errno != ENOENT) *st = StoreStatus::IoError();
    return -1;
  }
  int locked;
  while ((locked = flock(dfd, how)) != 0 && errno == EINTR) {
  }
  struct stat held, named;
  if (locked != 0 || fstat(dfd, &held) != 0) *st = StoreStatus::IoError();
  if (!st->ok() || lstat(saved.c_str(), &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
    close(dfd);
    return -1;
  }
  return dfd;
}

// Puts back the saved state of a directory whose writer is gone (see
// ISAMRestoreSavedState).
StoreStatus restoreSavedState(const std::string& dir) {
  std::string saved = dir + ISAM_SAVED_DIR;
  // One restorer at a time; another waits and then finds it done.
  StoreStatus rc;
  int dfd = lockSavedState(saved, LOCK_EX, &rc);
  if (dfd < 0) return rc;
  int owner = openFd(saved + "/" + ISAM_SAVED_LIST, O_RDONLY | O_NOFOLLOW);
  if (owner >= 0 && flock(owner, LOCK_EX | LOCK_NB) != 0) {
    // Its run is alive: its work stands.
    rc = errno == EWOULDBLOCK ? StoreStatus::Ok() : StoreStatus::IoError();
  } else {
    rc = putSavedBack(dir, saved);
  }
  if (owner >= 0) close(owner);
  close(dfd);
  return rc;
}

// Before any file of a directory is opened, made, rebuilt or deleted: a
// saved state whose run is gone is put back first, so that nobody reads
// or builds on what a killed run left half-done. Costs one lstat when
// there is none.
StoreStatus guardSavedState(const std::string& base) {
  std::string dir = dirOf(base);
  if (!gMadeDir.empty() && dir == gMadeDir) return StoreStatus::Ok();  // this process's own run
  struct stat sb;
  if (lstat((dir + ISAM_SAVED_DIR).c_str(), &sb) != 0) return StoreStatus::Ok();
  return restoreSavedState(dir);
}

// For a read-only opening: a saved state whose writer is gone is reported
// (ISAM_INTERRUPTED) and left as it is. Looked at without a change: a
// shared lock of the saved state waits for one being put back, and keeps
// a restorer from taking the owner's lock for a live writer's while the
// owner's is tried here.
StoreStatus findSavedState(const std::string& base) {
  std::string dir = dirOf(base), saved = dir + ISAM_SAVED_DIR;
  if (!gMadeDir.empty() && dir == gMadeDir) return StoreStatus::Ok();  // this process's own run
  struct stat sb;
  if (lstat(saved.c_str(), &sb) != 0) return StoreStatus::Ok();
  StoreStatus st;
  int dfd = lockSavedState(saved, LOCK_SH, &st);
  if (dfd < 0) return st;
  int owner = openFd(saved + "/" + ISAM_SAVED_LIST, O_RDONLY | O_NOFOLLOW);
  bool alive = owner >= 0 && flock(owner, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (owner >= 0) close(owner);
  close(dfd);
  return alive ? StoreStatus::Ok() : StoreStatus::Interrupted();
}

// Notes a file about to be made in the directory of this process's run.
StoreStatus noteMade(const std::string& base) {
  if (gMadeList.empty() || dirOf(base) != gMadeDir) return StoreStatus::Ok();
  gSavedBases.insert(base);  // the undoing removes it: nothing of it to save
  if (gNotedAhead.count(base)) return StoreStatus::Ok();  // on the disk already
  int fd = openFd(gMadeList, O_WRONLY | O_APPEND | O_NOFOLLOW);
  if (fd < 0) return StoreStatus::IoError();
  std::string line = base.substr(gMadeDir.size()) + "\n";
  bool ok = write(fd, line.data(), line.size()) == ssize_t(line.size()) && flushFd(fd) == 0;
  ok = close(fd) == 0 && ok;
  return ok ? StoreStatus::Ok() : StoreStatus::IoError();
}

bool appendLines(const std::string& path, const std::string& lines) {
  int fd = openFd(path, O_WRONLY | O_APPEND | O_NOFOLLOW);
  if (fd < 0) return false;
  bool ok = write(fd, lines.data(), lines.size()) == ssize_t(lines.size()) && flushFd(fd) == 0;
  return close(fd) == 0 && ok;
}

// Saves a file of the directory saved file by file before this writer
// first changes it: each environment gets its second name and its head,
// both durable, and only then are their names listed. The list is what
// the putting back goes by, so a writer killed before the listing left
// the file as it was and nothing to put back; once listed, the file is put
// back whatever the writer did to it after. Runs beside the writer's
// thread (startSaving): it touches nothing of the store's.
StoreStatus saveFile(const std::string& base) {
  if (gSavingStep) gSavingStep(0);
  std::string saved = gSaveDir + ISAM_SAVED_DIR + "/", name = base.substr(gSaveDir.size());
  // The two environments side by side: each head waits for the disk twice
  // (the state it names, then itself).
  const char* envs[2] = {".dat", ".idx"};
  StoreStatus rcs[2];
  bool kept[2] = {false, false};
  ForEachSideBySide(2, 2, [&](size_t i) {
    std::string n = name + envs[i], live = gSaveDir + n, second = saved + n, head = second + ISAM_SAVED_HEAD;
    if ((gSaveWanted && !gSaveWanted(n.c_str())) || !fileExists(live)) return;
    // Left by an attempt that failed before its listing.
    unlinkQuiet(second);
    unlinkQuiet(head);
    if (link(live.c_str(), second.c_str()) != 0) {
      rcs[i] = StoreStatus::IoError();
      return;
    }
    // What is no environment (an index a rebuild makes anew) is never
    // written in place: its second name alone keeps it, as a moved file.
    StoreStatus st = saveHead(live.c_str(), head.c_str());
    if (!st.ok() && !st.is(ISAM_BAD_DEFINITION)) rcs[i] = st;
    kept[i] = true;
  });
  std::string listed;
  for (size_t i = 0; i < 2; ++i) {
    if (!rcs[i].ok()) return rcs[i];
    if (kept[i]) listed += name + envs[i] + "\n";
  }
  if (listed.empty()) return StoreStatus::Ok();
  if (!syncDir(saved)) return StoreStatus::IoError();
  if (gSavingStep) gSavingStep(1);
  {
    std::lock_guard<std::mutex> one(gSavedListMutex);
    if (!appendLines(saved + ISAM_SAVED_LIST, listed)) return StoreStatus::IoError();
  }
  if (gSavingStep) gSavingStep(2);
  return StoreStatus::Ok();
}

bool toBeSaved(const std::string& base) {
  return !gSaveDir.empty() && dirOf(base) == gSaveDir && !gSavedBases.count(base);
}

// A writer's first change to a file, long before the commit that takes it
// to the file: the saving starts beside the writer, so that its waits for
// the disk pass while the writer goes on.
void startSaving(const std::string& base) {
  if (!toBeSaved(base) || gSaving.count(base)) return;
  try {
    gSaving.emplace(base, std::async(std::launch::async, saveFile, base));
  } catch (const std::system_error&) {
    // No thread to be had: saveBeforeWriting saves it at the commit.
  }
}

void finishSavings() {
  for (auto& [base, saving] : gSaving) saving.wait();
}

// Before anything of a writer's reaches a file: the file's saving, begun
// at its first change or done now, must be done.
StoreStatus saveBeforeWriting(const std::string& base) {
  if (!toBeSaved(base)) return StoreStatus::Ok();
  StoreStatus rc;
  auto it = gSaving.find(base);
  if (it != gSaving.end()) {
    rc = it->second.get();
    gSaving.erase(it);
  } else {
    rc = saveFile(base);
  }
  if (rc.ok()) gSavedBases.insert(base);
  return rc;
}

}  // namespace isamcore

using namespace isamcore;

int ISAMSaveHead(const char* environmentPath, const char* headPath) {
  return saveHead(environmentPath, headPath).code();
}

int ISAMRestoreHead(const char* headPath, const char* environmentPath) {
  return restoreHead(headPath, environmentPath).code();
}

// ---------------------------------------------------------------- saved states
void ISAMSaveBeforeWriting(const char* dir, bool (*wanted)(const char* name)) {
  for (auto& [base, saving] : gSaving) saving.wait();
  gSaving.clear();
  gSaveDir = dir ? dir : "";
  gSaveWanted = dir ? wanted : nullptr;
  gSavedBases.clear();
}

void ISAMSaveAhead(const char* basePath) {
  if (!basePath) return;
  std::string base = basePath;
  // Only a file that is there: one the writer makes is noted as made, and
  // a saving must never race its making.
  if (!toBeSaved(base) || !fileExists(base + ".dat")) return;
  startSaving(base);
}

void ISAMOnSavingStep(void (*fn)(int step)) { gSavingStep = fn; }

void ISAMRecordMadeFiles(const char* dir) {
  gMadeDir = dir ? dir : "";
  gMadeList = dir ? gMadeDir + ISAM_SAVED_DIR + "/" + ISAM_SAVED_MADE : "";
  gNotedAhead.clear();
}

int ISAMNoteMaking(const char* const* bases, int count) {
  if (gMadeList.empty()) return 0;
  // Only names that are no file now: the undoing removes what is noted, and
  // a file that is there was made before the run, or by it and noted then.
  std::string lines;
  std::vector<std::string> noted;
  for (int i = 0; i < count; ++i) {
    std::string base = bases[i];
    if (dirOf(base) != gMadeDir || gNotedAhead.count(base) || gSavedBases.count(base) || fileExists(base + ".dat"))
      continue;
    lines += base.substr(gMadeDir.size()) + "\n";
    noted.push_back(std::move(base));
  }
  if (noted.empty()) return 0;
  if (!appendLines(gMadeList, lines)) return ISAM_IO_ERROR;
  gNotedAhead.insert(noted.begin(), noted.end());
  return 0;
}

int ISAMRestoreSavedState(const char* dirPath) { return restoreSavedState(dirPath).code(); }
