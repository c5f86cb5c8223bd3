// Shared pieces of the installation-data builders (mklang, mkdomains):
// reading "key<TAB>text" table files and writing an indexed file pair so that
// a failed build never leaves a half-written file behind.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "store/isam.h"

namespace installdata {

struct Line {
  std::string file;
  int number;
  std::string key;
  std::string text;  // escapes already decoded
};

inline std::string Where(const std::string& file, int number) {
  return file + ":" + std::to_string(number);
}

// Decodes \n, \t and \\; any other backslash sequence is an error.
inline bool Unescape(const std::string& in, std::string& out, std::string& error) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 >= in.size()) {
      error = "a backslash ends the line (write \\\\ for a backslash)";
      return false;
    }
    char e = in[++i];
    if (e == 'n') out += '\n';
    else if (e == 't') out += '\t';
    else if (e == '\\') out += '\\';
    else {
      error = std::string("unknown escape \\") + e + " (only \\n, \\t and \\\\ are known)";
      return false;
    }
  }
  return true;
}

// Reads "key<TAB>text" lines; '#' starts a comment line, blank lines are
// skipped. Appends to lines; each problem is added to errors.
inline void ReadTable(const std::string& path, std::vector<Line>& lines, std::vector<std::string>& errors) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    errors.push_back(path + ": cannot open: " + std::strerror(errno));
    return;
  }
  std::string raw;
  int number = 0;
  int c;
  bool more = true;
  while (more) {
    raw.clear();
    while ((c = std::fgetc(f)) != EOF && c != '\n') raw += static_cast<char>(c);
    if (c == EOF) {
      more = false;
      if (raw.empty()) break;
    }
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (raw.empty() || raw[0] == '#') continue;
    if (raw.find('\0') != std::string::npos) {
      errors.push_back(Where(path, number) + ": the line holds a NUL byte");
      continue;
    }
    size_t tab = raw.find('\t');
    if (tab == std::string::npos || tab == 0) {
      errors.push_back(Where(path, number) + ": expected \"key<TAB>text\"");
      continue;
    }
    Line line{path, number, raw.substr(0, tab), std::string()};
    std::string error;
    if (!Unescape(raw.substr(tab + 1), line.text, error)) {
      errors.push_back(Where(path, number) + ": " + error);
      continue;
    }
    if (line.text.empty()) {
      errors.push_back(Where(path, number) + ": the text is empty");
      continue;
    }
    lines.push_back(std::move(line));
  }
  std::fclose(f);
}

inline void PrintErrors(const char* program, const std::vector<std::string>& errors) {
  size_t shown = 0;
  for (const std::string& e : errors) {
    if (++shown > 50) {
      std::fprintf(stderr, "%s: ... and %zu more problems\n", program, errors.size() - 50);
      break;
    }
    std::fprintf(stderr, "%s: %s\n", program, e.c_str());
  }
}

// A name for an indexed file in an output directory: not empty, no path
// separators, not starting with a dot.
inline bool IsPlainName(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

inline std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// A private build directory inside the output directory (same file system,
// so the finished files can be renamed into place).
inline std::string MakeBuildDir(const std::string& outDir, const char* program) {
  std::string dir = WithSlash(outDir) + "." + program + "-" + std::to_string(getpid());
  if (mkdir(dir.c_str(), 0755) != 0) return std::string();
  return WithSlash(dir);
}

// Removes the build directory with whatever is in it.
inline void RemoveBuildDir(const std::string& buildDir) {
  if (buildDir.empty()) return;
  if (DIR* d = opendir(buildDir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") unlink((buildDir + n).c_str());
    }
    closedir(d);
  }
  rmdir(buildDir.c_str());
}

// Replaces "<outDir><name>" (every file of it) by the one built in buildDir,
// which holds nothing else. Returns false with a message on failure.
inline bool MoveIntoPlace(const std::string& buildDir, const std::string& outDir, const std::string& name,
                          std::string& error) {
  std::string target = WithSlash(outDir) + name;
  // A file in use stays as it is: the new one would be renamed in beneath
  // the program that holds it.
  if (int st = ISAMDeleteFile(target.c_str()); st != 0) {
    error = "cannot replace " + target + ": it is in use (store status " + std::to_string(st) + ")";
    return false;
  }
  DIR* d = opendir(buildDir.c_str());
  if (!d) {
    error = "cannot read " + buildDir + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string from = buildDir + n;
    std::string to = WithSlash(outDir) + n;
    if (std::rename(from.c_str(), to.c_str()) != 0) {
      error = "cannot move " + from + " to " + to + ": " + std::strerror(errno);
      ok = false;
    }
  }
  closedir(d);
  return ok;
}

}  // namespace installdata
