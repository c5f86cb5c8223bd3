// The store's dealings with the system: descriptors, environments, flushes.
#include "store/isamcore.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace isamcore {

// A fork from any thread of the process waits for the store's threads
// first: a child of a fork made while one of them held a lock (the
// writeback's mutex, or the allocator's, which the sanitizers' allocator
// does not take at a fork) would wait for it for ever at its first use.
void beforeFork() {
  finishWriteback();
  finishSavings();
}

// A child forked after INTISAM: what the layer holds is the parent's. A
// parent's writeback worker is not the child's either (forgetWriteback).
void markForked() {
  g.forked = true;
  forgetWriteback();
}

// Raises the soft open-file limit towards the hard one; false when it
// cannot go higher.
bool raiseFileLimit() {
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return false;
  if (rl.rlim_max != RLIM_INFINITY && rl.rlim_cur >= rl.rlim_max) return false;
  rlim_t want = rl.rlim_cur < 512 ? 1024 : rl.rlim_cur * 2;
  if (rl.rlim_max != RLIM_INFINITY && want > rl.rlim_max) want = rl.rlim_max;
  rl.rlim_cur = want;
  return setrlimit(RLIMIT_NOFILE, &rl) == 0;
}

int openFd(const std::string& path, int flags, mode_t mode) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EMFILE || !raiseFileLimit()) return fd;
  }
  return -1;
}

// Opens one LMDB environment file (no subdirectory); raises the descriptor
// limit and retries when the process has run out of descriptors.
int openEnv(const std::string& path, bool readOnly, MDB_env** out, size_t mapSize) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    MDB_env* env = nullptr;
    int rc = mdb_env_create(&env);
    if (rc) return rc;
    mdb_env_set_maxdbs(env, ISAM_MAX_INDEXES + 4);
    mdb_env_set_maxreaders(env, 254);
    mdb_env_set_mapsize(env, mapSize);
    // Data pages are flushed at every commit, the meta page lazily: a system
    // crash may undo the last commits but never leaves a broken file.
    unsigned flags = MDB_NOSUBDIR | MDB_NOMETASYNC | MDB_NOTLS | MDB_NORDAHEAD;
    if (readOnly) flags |= MDB_RDONLY;
    rc = mdb_env_open(env, path.c_str(), flags, 0666);
    if (rc == 0) {
      ++gEnvironments;
      *out = env;
      return 0;
    }
    mdb_env_close(env);
    if (rc != EMFILE || !raiseFileLimit()) return rc;
  }
  return EMFILE;
}

// A write transaction's commit, counted; one whose environment flushes
// its commits (no bulk writes) is a flush to the disk too.
int commitWrite(MDB_txn* t) {
  unsigned flags = 0;
  if (mdb_env_get_flags(mdb_txn_env(t), &flags) == 0 && !(flags & (MDB_NOSYNC | MDB_RDONLY))) ++gSyncs;
  ++gCommits;
  return mdb_txn_commit(t);
}

// Gives the pages of env's file that this process has mapped back to the
// system; the file's pages stay in the page cache, and a later read maps
// them again.
void releaseMappedPages(MDB_env* env) {
  // LMDB does not tell where it mapped the file: the process's own list of
  // maps does, by the file's device and inode.
  mdb_filehandle_t fd;
  struct stat st;
  if (mdb_env_get_fd(env, &fd) != 0 || fstat(fd, &st) != 0) return;
  FILE* maps = fopen("/proc/self/maps", "re");
  if (!maps) return;
  char* line = nullptr;
  size_t room = 0;
  while (getline(&line, &room, maps) > 0) {
    unsigned long from, to, offset, inode;
    unsigned major, minor;
    char perms[8];
    if (sscanf(line, "%lx-%lx %7s %lx %x:%x %lu", &from, &to, perms, &offset, &major, &minor, &inode) == 7 &&
        inode == st.st_ino && makedev(major, minor) == st.st_dev)
      (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);  // a hint: a failure costs memory
  }
  free(line);
  fclose(maps);
}

// Flushes to the disk, counted.
int flushEnv(MDB_env* env) {
  if (int rc = faultAt(ISAM_FAIL_FLUSH)) return rc;
  ++gSyncs;
  return mdb_env_sync(env, 1);
}
int flushFd(int fd) {
  ++gSyncs;
  return fdatasync(fd);
}
int flushWhole(int fd) {
  ++gSyncs;
  return fsync(fd);
}

bool fileExists(const std::string& p) {
  struct stat sb;
  return stat(p.c_str(), &sb) == 0;
}

void unlinkQuiet(const std::string& p) { unlink(p.c_str()); }

std::string dirOf(const std::string& base) {
  size_t slash = base.rfind('/');
  return slash == std::string::npos ? std::string("./") : base.substr(0, slash + 1);
}

bool syncDir(const std::string& dir) {
  int fd = openFd(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  bool ok = flushWhole(fd) == 0;
  close(fd);
  return ok;
}

}  // namespace isamcore
