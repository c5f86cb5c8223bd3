/*
 * Trims, matches, escapes and names texts and paths, and expands and removes files. Most text
 * results go into buffers the caller provides, while the expanded list and the removal messages
 * are malloc'ed and handed over. Log file expansion runs glob through directory callbacks that
 * count their reads against a budget, reached through a thread-local pointer. Tree removal
 * recurses over open directory descriptors and names what it could not remove through
 * InstallRelativePath. VSList stands apart as a plain array of longs.
 */
#include "util/helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "util/escape.h"

// A patternLength of 0 or less becomes 0, and modes 1 to 3 then match every non-null text.
// MatchModeMatches ignores the length.
int bZarnMatch(const char* text, long mode, const char* pattern, long patternLength) {
  if (!text || !pattern) return 0;
  if (mode == MatchModeMatches) return std::strcmp(text, pattern) == 0;
  if (mode < MatchModeStartsWith || mode > MatchModeContains) return 0;
  size_t len = patternLength > 0 ? static_cast<size_t>(patternLength) : 0;
  size_t textLength = std::strlen(text);
  if (textLength < len) return 0;
  switch (mode) {
    case MatchModeStartsWith:
      // A pattern shorter than len cannot match: its NUL meets a character of the text, which has
      // at least len of them.
      return std::strncmp(text, pattern, len) == 0;
    case MatchModeEndsWith:
      return std::strncmp(text + textLength - len, pattern, len) == 0;
    default: {
      // The pattern's first len characters (or the whole pattern when
      // shorter) anywhere in the text.
      size_t n = strnlen(pattern, len);
      return memmem(text, textLength, pattern, n) != nullptr;
    }
  }
}

// Takes off one line end at most: "ab\r\n" gives "ab", but a bare "ab\r" stays as it is.
void ZarnChomp(char* text) {
  size_t n = std::strlen(text);
  if (n == 0 || text[n - 1] != '\n') return;
  text[--n] = 0;
  if (n > 0 && text[n - 1] == '\r') text[n - 1] = 0;
}

void ChopURL(char* dest, const char* url, int cutSemicolon) {
  BoundedCopy(dest, 201, url);
  // Cutting at both marks in turn leaves what stands before the first of them: "a#b?c" becomes
  // "a#b", then "a".
  if (char* p = std::strchr(dest, '?')) *p = 0;
  if (char* p = std::strchr(dest, '#')) *p = 0;
  if (cutSemicolon) {
    if (char* p = std::strchr(dest, ';')) *p = 0;
  }
}

void GetPrintMB(long mb, long bytes, char* buffer, int bufferLength) {
  if (bufferLength <= 0) return;
  std::memset(buffer, 0, static_cast<size_t>(bufferLength));
  // bytes counts on top of mb and is rounded to hundredths: 524288 gives 50, so mb 7 prints as
  // "7.50".
  long hundredths = static_cast<long>(static_cast<double>(bytes) / 1048576.0 * 100.0 + 0.5);
  // Rounding can reach a full megabyte: 1048000 bytes give 100, and mb 7 prints as "8", not
  // "7.100".
  if (hundredths >= 100)
    std::snprintf(buffer, static_cast<size_t>(bufferLength), "%ld", mb + 1);
  else if (hundredths == 0)
    std::snprintf(buffer, static_cast<size_t>(bufferLength), "%ld", mb);
  else
    std::snprintf(buffer, static_cast<size_t>(bufferLength), "%ld.%2.2ld", mb, hundredths);
}

namespace {

// stat follows links, so a link to a file passes and a link to a directory or to nothing does not.
int IsPlainFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

void AppendEntry(udtOptionPair*& list, long& count, long type, const char* path) {
  void* grown = std::realloc(list, static_cast<size_t>(count + 1) * sizeof(udtOptionPair));
  // When realloc fails the old block is still valid: the entries so far are kept and only this one
  // is dropped.
  if (!grown) return;
  list = static_cast<udtOptionPair*>(grown);
  list[count].type = type;
  BoundedCopy(list[count].text, sizeof list[count].text, path);
  ++count;
}

}  // namespace

namespace {

// The directory reading of one expansion, counted: once the entries are
// spent every further directory reads as empty and unopenable, so glob
// winds down at once.
struct ExpandBudget {
  long entriesLeft;
  bool spent;
};
// glob hands its callbacks no pointer of the caller's, so the budget reaches them here. It is set
// only while glob runs; one pointer for each thread keeps simultaneous expansions apart.
thread_local ExpandBudget* tBudget = nullptr;

void* BudgetOpenDir(const char* path) { return tBudget->spent ? nullptr : opendir(path); }

struct dirent* BudgetReadDir(void* dir) {
  if (tBudget->spent) return nullptr;
  // Each call costs one, also the call that finds the directory's end. With entriesLeft 2, two
  // reads go through and the third marks the budget spent.
  if (--tBudget->entriesLeft < 0) {
    tBudget->spent = true;
    return nullptr;
  }
  return readdir(static_cast<DIR*>(dir));
}

void BudgetCloseDir(void* dir) { closedir(static_cast<DIR*>(dir)); }

// Path components of a pattern that hold a wildcard.
int WildLevels(const char* pattern) {
  int levels = 0;
  bool wild = false;
  for (const char* p = pattern;; ++p) {
    if (*p == '/' || !*p) {
      levels += wild;
      wild = false;
      if (!*p) break;
    } else if (*p == '*' || *p == '?' || *p == '[') {
      wild = true;
    }
  }
  return levels;
}

}  // namespace

udtOptionPair* pExpandLogFile(const udtOptionPair* pair, long& count, int* tooMany, const ExpandLimits& limits) {
  count = 0;
  if (tooMany) *tooMany = 0;
  if (WildLevels(pair->text) > limits.wildLevels) {
    if (tooMany) *tooMany = 1;
    return nullptr;
  }
  udtOptionPair* list = nullptr;
  glob_t matches;
  std::memset(&matches, 0, sizeof matches);
  // GLOB_ALTDIRFUNC makes glob call these five members, so all of them must be set, the two plain
  // stat functions too.
  matches.gl_opendir = BudgetOpenDir;
  matches.gl_readdir = BudgetReadDir;
  matches.gl_closedir = BudgetCloseDir;
  matches.gl_lstat = lstat;
  matches.gl_stat = stat;
  ExpandBudget budget{limits.entries, false};
  tBudget = &budget;
  // GLOB_NOCHECK yields the pattern itself when nothing matches; IsPlainFile then drops it unless
  // a file has that very name.
  int status = glob(pair->text, GLOB_NOCHECK | GLOB_ALTDIRFUNC, nullptr, &matches);
  tBudget = nullptr;
  // A spent budget needs its own test, since glob only saw directories end early and may report
  // success. Matches are counted with directories still among them: by default 5000 pass and 5001
  // do not.
  bool over = budget.spent || (status == 0 && matches.gl_pathc > static_cast<size_t>(limits.matches));
  if (over) {
    if (tooMany) *tooMany = 1;
  } else if (status == 0) {
    for (size_t i = 0; i < matches.gl_pathc; ++i) {
      if (IsPlainFile(matches.gl_pathv[i])) AppendEntry(list, count, pair->type, matches.gl_pathv[i]);
    }
  } else if (IsPlainFile(pair->text)) {
    AppendEntry(list, count, pair->type, pair->text);
  }
  globfree(&matches);
  return list;
}

namespace {

// error comes as a value because the calls made here may change errno before it is used.
void AddRemoveMessage(char** messages, int& lastIndex, const char* kind, const char* path, int error) {
  // Index 999 is the last to be filled; later failures add no text but still show in the callers'
  // result.
  if (lastIndex + 1 >= 1000) return;
  char* text = static_cast<char*>(std::malloc(1000));
  if (!text) return;
  text[0] = 0;
  // Paths and error texts land in an HTML page: escape them.
  BoundedAppendf(text, 1000, "%s: <B>%s</B> <I>(%s)</I>", kind, HtmlEscape(InstallRelativePath(path).c_str()).c_str(),
                 HtmlEscape(std::strerror(error)).c_str());
  messages[++lastIndex] = text;
}

// Removes what the directory open on dirFd holds; path names it for
// messages. Symbolic links are removed themselves, never followed: every
// entry is examined without following links and subdirectories are opened
// relative to their parent with O_NOFOLLOW.
int RemoveTree(int dirFd, const char* path, char separator, char** messages, int& lastIndex) {
  // fdopendir takes dirFd over and closedir closes it; only when fdopendir fails is it closed by
  // hand. The caller must not close it again.
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return 0;
  }
  int result = 0;
  while (struct dirent* entry = readdir(dir)) {
    // Dotfiles go too; only the directory itself and its parent are skipped.
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    char child[1000];
    int n = std::snprintf(child, sizeof child, "%s%c%s", path, separator, entry->d_name);
    // The limit of 999 characters also bounds the recursion, as each level lengthens the path. An
    // entry passed over here keeps its directory from being removed, and that failure is reported.
    if (n < 0 || n > 999) continue;
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // Should the entry have become a link since fstatat looked, O_NOFOLLOW makes this open fail.
      int childFd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (childFd >= 0 && RemoveTree(childFd, child, separator, messages, lastIndex)) result = 1;
      // Tried even when the subdirectory could not be opened: an empty one may still go, a full
      // one fails and gets its message. ENOENT means it is already gone, which counts as done.
      if (unlinkat(dirfd(dir), entry->d_name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
        result = 1;
        AddRemoveMessage(messages, lastIndex, "Directory", child, errno);
      }
    } else if (unlinkat(dirfd(dir), entry->d_name, 0) != 0 && errno != ENOENT) {
      result = 1;
      AddRemoveMessage(messages, lastIndex, "File", child, errno);
    }
  }
  closedir(dir);
  return result;
}

}  // namespace

int bDoRemoveDirectory(const char* path, char separator, char** messages, int& lastIndex) {
  struct stat st;
  if (lstat(path, &st) != 0) return 0;
  if (S_ISLNK(st.st_mode)) {
    // A link in place of the directory goes, what it points at stays.
    if (unlink(path) != 0 && errno != ENOENT) {
      AddRemoveMessage(messages, lastIndex, "File", path, errno);
      return 1;
    }
    return 0;
  }
  if (!S_ISDIR(st.st_mode)) return 0;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  int result = RemoveTree(fd, path, separator, messages, lastIndex);
  // RemoveTree empties the directory but leaves it standing, so it goes last.
  if (rmdir(path) != 0 && errno != ENOENT) {
    result = 1;
    AddRemoveMessage(messages, lastIndex, "Directory", path, errno);
  }
  return result;
}

long lEscapeQuotes(char* dest, const char* text) {
  long n = 0;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '\r':
      case '\n':
        dest[n++] = ' ';
        break;
      // Both quotes become an escaped apostrophe, because a double quote would end the attribute:
      // a"b gives a\'b, length 4.
      case '\'':
      case '"':
        dest[n++] = '\\';
        dest[n++] = '\'';
        break;
      case '\\':
        // A lone backslash would escape the next character of the script
        // string (or its closing apostrophe).
        dest[n++] = '\\';
        dest[n++] = '\\';
        break;
      default:
        dest[n++] = *p;
    }
  }
  dest[n] = 0;
  return n;
}

// With underscoreOnly, names holding '_' go whatever their age; otherwise age decides, by a last
// access more than an hour ago. dir is joined to the name as it stands, so it must end in '/'.
void RemoveOldFiles(const char* dir, int underscoreOnly) {
  DIR* d = opendir(dir);
  if (!d) return;
  time_t now = std::time(nullptr);
  while (struct dirent* entry = readdir(d)) {
    if (entry->d_name[0] == '.') continue;
    char path[1000];
    int n = std::snprintf(path, sizeof path, "%s%s", dir, entry->d_name);
    if (n < 0 || n > 999) continue;
    struct stat st;
    if (lstat(path, &st) != 0) continue;
    if (underscoreOnly) {
      if (std::strchr(entry->d_name, '_')) unlink(path);
    } else if (st.st_atime < now - 3600) {
      unlink(path);
    }
  }
  closedir(d);
}

std::string InstallRelativePath(const char* path) {
  std::string p = path ? path : "";
  if (p.empty() || p[0] != '/') return p;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) {
    std::string home = cwd;
    // The closing slash ends the prefix at a whole component: with /srv/app as working directory,
    // /srv/app2/x does not count as inside.
    if (home.back() != '/') home += '/';
    if (p.compare(0, home.size(), home) == 0) return p.substr(home.size());
    // The configured install directory may reach the same place through a
    // symbolic link: compare the real directory of the file.
    std::string dir = p.substr(0, p.rfind('/') + 1), name = p.substr(dir.size());
    // Only the directory is resolved, so the file itself need not exist.
    if (char* real = realpath(dir.c_str(), nullptr)) {
      std::string r = std::string(real) + (std::strcmp(real, "/") == 0 ? "" : "/") + name;
      std::free(real);
      if (r.compare(0, home.size(), home) == 0) return r.substr(home.size());
    }
  }
  // Outside the install directory only the last component is left, with its slash if it had one:
  // "/etc/foo/" gives "foo/".
  bool isDir = p.size() > 1 && p.back() == '/';
  std::string trimmed = isDir ? p.substr(0, p.size() - 1) : p;
  return trimmed.substr(trimmed.rfind('/') + 1) + (isDir ? "/" : "");
}

Status ReadReportType(const char* path, int* type) {
  *type = -1;
  FILE* f = std::fopen(path, "rt");
  if (!f) return Status::CannotOpen(path, errno);
  char line[1000] = "";
  // An empty file leaves an empty line, which atoi turns into 0; -1 is kept for a file that did
  // not open.
  if (!std::fgets(line, sizeof line, f)) line[0] = 0;
  std::fclose(f);
  ZarnChomp(line);
  *type = std::atoi(line);
  return Status::Ok();
}

int iDetermineReportType(const char* path) {
  int type = -1;
  (void)ReadReportType(path, &type);
  return type;
}

void GetDirectory(const char* path, char* dest) {
  // dest may be path itself, to cut in place; strcpy must not run on overlapping texts.
  if (dest != path) std::strcpy(dest, path);
  if (char* slash = std::strrchr(dest, '/')) slash[1] = 0;
}

VSList::VSList(long capacity) : Count(0), Capacity(capacity > 0 ? capacity : 0), Items(nullptr) {
  // Room for one entry is requested even at Capacity 0, which avoids a malloc of zero bytes; the
  // first Add then grows to 100.
  Items = static_cast<long*>(std::malloc(static_cast<size_t>(Capacity > 0 ? Capacity : 1) * sizeof(long)));
}

VSList::~VSList() { std::free(Items); }

void VSList::Add(long value) {
  if (Count >= Capacity) {
    long grown = Capacity + 100;
    Items = static_cast<long*>(std::realloc(Items, static_cast<size_t>(grown) * sizeof(long)));
    Capacity = grown;
  }
  Items[Count++] = value;
}

// Searches from the end, so values added last are found soonest.
int VSList::bExists(long value) const {
  for (long i = Count - 1; i >= 0; --i)
    if (Items[i] == value) return 1;
  return 0;
}

void VSList::Reset() { Count = 0; }

void MakeTempName(char* out, size_t size, const char* dir, const char* stem, int slot) {
  // One counter for every temporary name: two names made in one second by
  // one process differ in it.
  static std::atomic<unsigned> counter{0};
  // The atomic step gives each thread its own number.
  unsigned n = counter.fetch_add(1);
  long now = static_cast<long>(std::time(nullptr));
  long pid = static_cast<long>(getpid());
  if (!dir) dir = "";
  // WorkTemporaryOwner in util/safefile.cpp reads the last three numbers back from such a name and
  // takes the middle one as the process, so their order must stay: slot 2 of stem "s" gives
  // "s2_1000_42_0" for process 42.
  if (slot >= 0)
    std::snprintf(out, size, "%s%s%d_%ld_%ld_%u", dir, stem, slot, now, pid, n);
  else
    std::snprintf(out, size, "%s%s_%ld_%ld_%u", dir, stem, now, pid, n);
}
