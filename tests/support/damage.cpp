/*
 * Damages one file in a chosen, repeatable way and takes snapshots of whole directory trees, so
 * that a test can compare the files before and after a program has met the damage. The snapshot
 * walks directories recursively and keys each file's bytes by its relative path.
 */
#include "support/damage.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "support/tempdir.h"

namespace vtest {

const NamedDamage kDamages[5] = {{"cut to half", Damage::kCutToHalf},
                                 {"cut to nothing", Damage::kCutToNothing},
                                 {"head overwritten", Damage::kHeadOverwritten},
                                 {"noise", Damage::kNoise},
                                 {"deleted", Damage::kDeleted}};

bool Harm(const std::string& path, Damage damage) {
  std::string bytes = ReadFile(path);
  // The fixed seed restarts on each call, so equal lengths give equal noise.
  std::mt19937 rng(7);
  auto noise = [&](size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  };
  switch (damage) {
    case Damage::kCutToHalf:
      return truncate(path.c_str(), off_t(bytes.size() / 2)) == 0;
    case Damage::kCutToNothing:
      return truncate(path.c_str(), 0) == 0;
    case Damage::kHeadOverwritten:
      // The length stays the same. A file of 8192 bytes or fewer is left untouched and gives
      // false, as it would have no tail to keep.
      return bytes.size() > 8192 && WriteFile(path, noise(8192) + bytes.substr(8192));
    case Damage::kNoise:
      return WriteFile(path, noise(bytes.size()));
    case Damage::kDeleted:
      return unlink(path.c_str()) == 0;
  }
  return false;
}

namespace {

void AddFilesBelow(const std::string& dir, const std::string& under, std::map<std::string, std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == ".." || (n.size() > 5 && n.compare(n.size() - 5, 5, "-lock") == 0)) continue;
    std::string path = dir + "/" + n;
    struct stat sb;
    // lstat does not follow symbolic links, so they are neither listed nor descended into, and a
    // link cannot lead the walk in circles.
    if (lstat(path.c_str(), &sb) != 0) continue;
    if (S_ISDIR(sb.st_mode)) AddFilesBelow(path, under + n + "/", out);
    else if (S_ISREG(sb.st_mode)) out[under + n] = ReadFile(path);
  }
  closedir(d);
}

}  // namespace

std::map<std::string, std::string> FilesBelow(const std::string& dir) {
  std::map<std::string, std::string> out;
  AddFilesBelow(dir, "", out);
  return out;
}

}  // namespace vtest
