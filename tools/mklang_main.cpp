// mklang: builds a language file from text tables.
//
//   mklang <output-dir> <language> <texts.txt>...
//
// Each table holds lines "id<TAB>text" ('#' starts a comment line; \n, \t and
// \\ are the escapes of a text). Ids must be unique across all tables. The
// result is "<output-dir>/<language>" (.dat/.idx), replaced only when every
// table was read without a problem and the whole file was written.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "install/vsr.h"
#include "tools/installdata.h"

namespace {

// Callers read texts into 1000-character buffers.
constexpr size_t kLongestText = 999;

// Takes digits only, without sign or blanks, and sets id only on success. At most 10 digits keep v
// below 10,000,000,000, so it cannot overflow before the range check; "4294967296" passes the
// length test and fails there.
bool ParseId(const std::string& key, long& id) {
  if (key.empty() || key.size() > 10) return false;
  unsigned long long v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  id = static_cast<long>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = "mklang";
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <output-dir> <language> <texts.txt>...\n", program);
    return 2;
  }
  std::string outDir = argv[1];
  std::string language = argv[2];
  // The name becomes part of a path in both directories; a slash in it would lead elsewhere.
  if (!installdata::IsPlainName(language)) {
    std::fprintf(stderr, "%s: the language name \"%s\" must be a plain file name\n", program, language.c_str());
    return 2;
  }

  std::vector<installdata::Line> lines;
  std::vector<std::string> errors;
  for (int i = 3; i < argc; ++i) installdata::ReadTable(argv[i], lines, errors);

  // Keyed by number, not by text, so "7" and "007" clash. It also means the texts are stored in
  // ascending id order, whatever their order in the tables. The pointers need lines to stay
  // unchanged.
  std::map<long, const installdata::Line*> byId;
  for (const installdata::Line& line : lines) {
    std::string where = installdata::Where(line.file, line.number);
    long id;
    if (!ParseId(line.key, id)) {
      errors.push_back(where + ": \"" + line.key + "\" is not an id (a number 0 to 4294967295)");
      continue;
    }
    // Counted after decoding, so \n is one character; 999 leaves room for the ending NUL.
    if (line.text.size() > kLongestText) {
      errors.push_back(where + ": the text of id " + line.key + " is " + std::to_string(line.text.size()) +
                       " characters long; at most " + std::to_string(kLongestText) + " are allowed");
      continue;
    }
    auto [it, added] = byId.emplace(id, &line);
    if (!added) {
      errors.push_back(where + ": id " + std::to_string(id) + " is already given at " +
                       installdata::Where(it->second->file, it->second->number));
    }
  }
  if (!errors.empty()) {
    installdata::PrintErrors(program, errors);
    std::fprintf(stderr, "%s: nothing written\n", program);
    return 1;
  }

  std::string buildDir = installdata::MakeBuildDir(outDir, program);
  if (buildDir.empty()) {
    std::fprintf(stderr, "%s: cannot make a build directory in %s: %s\n", program, outDir.c_str(),
                 std::strerror(errno));
    return 1;
  }
  int ok = bInitDBSubsystem(10, 32);
  if (ok) ok = bInitVSR(0, buildDir.c_str(), language.c_str());
  // ClearVSR reports success as 0, the reverse of the two calls before it.
  if (ok) ok = ClearVSR() == 0;
  // 0 is a valid id, so -1 stands for "none refused".
  long failedId = -1;
  if (ok) {
    for (const auto& [id, line] : byId) {
      if (!bSetVSR(id, line->text.c_str())) {
        failedId = id;
        ok = 0;
        break;
      }
    }
  }
  // Closing can fail too and then counts as a failed build. It has to come before the move, which
  // should find finished files.
  if (CloseVSR() != 0) ok = 0;
  bShutdownDBSubsystem();
  std::string error;
  if (ok && !installdata::MoveIntoPlace(buildDir, outDir, language, error)) ok = 0;
  installdata::RemoveBuildDir(buildDir);
  if (!ok) {
    // The most exact message wins: a refused id, then the reason from MoveIntoPlace, then a
    // general one for failures that left neither.
    if (failedId >= 0)
      std::fprintf(stderr, "%s: the store refused id %ld\n", program, failedId);
    else if (!error.empty())
      std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    else
      std::fprintf(stderr, "%s: cannot write the language file\n", program);
    std::fprintf(stderr, "%s: nothing written\n", program);
    return 1;
  }
  // Equals the number of lines read, since a rejected or repeated line would have ended the run
  // earlier.
  std::printf("%s: %s%s: %zu texts\n", program, installdata::WithSlash(outDir).c_str(), language.c_str(),
              byId.size());
  return 0;
}
