// mkdomains: builds the domain table from a text table.
//
//   mkdomains <output-dir> <domains.txt>
//
// Lines "code<TAB>description" ('#' starts a comment line). Codes and
// descriptions must each be unique; a code holds at most 49 characters and a
// description at most 100. The result is "<output-dir>/domains" (.dat/.idx),
// replaced only when the whole table was read and written.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "install/domains.h"
#include "store/le.h"
#include "tools/installdata.h"

// Works in three stages: read and check all lines, build the table in a private directory, then
// move it into place. Problems in the text are collected, not stopped at, so one run reports them
// together. Returns 2 for wrong usage and 1 for any other failure.
int main(int argc, char** argv) {
  const char* program = "mkdomains";
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <output-dir> <domains.txt>\n", program);
    return 2;
  }
  std::string outDir = argv[1];

  std::vector<installdata::Line> lines;
  std::vector<std::string> errors;
  installdata::ReadTable(argv[2], lines, errors);

  // The maps point into lines, so nothing may be added to lines from here on: a reallocation would
  // leave the pointers dangling.
  std::map<std::string, const installdata::Line*> codes, descriptions;
  for (const installdata::Line& line : lines) {
    std::string where = installdata::Where(line.file, line.number);
    // A code as long as the field is refused too, which leaves a byte for the ending NUL.
    // ReadTable already split the line at its first tab, so in practice a space is what the second
    // test finds.
    if (line.key.size() >= static_cast<size_t>(kDomainCodeWidth) ||
        line.key.find_first_of(" \t\n") != std::string::npos) {
      errors.push_back(where + ": the code \"" + line.key + "\" must be 1 to 49 characters without blanks");
      continue;
    }
    // A description can hold a line break although it came from one line, because ReadTable
    // decodes \n.
    if (line.text.size() >= static_cast<size_t>(kDomainDescriptionWidth) ||
        line.text.find('\n') != std::string::npos) {
      errors.push_back(where + ": the description must be one line of at most 100 characters");
      continue;
    }
    // emplace keeps the first line with a code, so a repeat can name both places. The description
    // is checked even then; one line may add two errors.
    auto [c, newCode] = codes.emplace(line.key, &line);
    if (!newCode)
      errors.push_back(where + ": the code \"" + line.key + "\" is already given at " +
                       installdata::Where(c->second->file, c->second->number));
    auto [d, newText] = descriptions.emplace(line.text, &line);
    if (!newText)
      errors.push_back(where + ": the description \"" + line.text + "\" is already given at " +
                       installdata::Where(d->second->file, d->second->number));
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
  // The installed table is opened read-only; it is written here with the
  // same layout and keys, opened for writing.
  std::string base = buildDir + "domains";
  // The shared definitions are copied so that the changes below stay local. The array must have as
  // many entries as idxDomains has indexes, and base must outlive file, which keeps a pointer to
  // its text.
  IndexDef indexes[2];
  std::memcpy(indexes, idxDomains, sizeof indexes);
  IFIL file = datDomains;
  file.path = base.c_str();
  file.dataFileNo = -1;
  file.dataMode = ISAM_EXCLUSIVE;
  file.indexMode = ISAM_EXCLUSIVE;
  file.indexes = indexes;

  std::string error;
  // From here each step runs only while status is 0, so error keeps the first failure and the
  // cleanup at the end is still reached.
  int status = INTISAM(10, 97, 32);
  if (status == 0) {
    status = CREIFIL(&file);
    if (status != 0) error = "cannot create the table (status " + std::to_string(status) + ")";
  } else {
    error = "cannot start the store (status " + std::to_string(status) + ")";
  }
  if (status == 0) {
    status = PUTDODA(file.dataFileNo, schemaDBDomains, 3);
    if (status != 0) error = "cannot store the record schema (status " + std::to_string(status) + ")";
  }
  if (status == 0) {
    for (const installdata::Line& line : lines) {
      unsigned char record[kDomainRecordLength] = {};
      putText(record + kDomainCodeOffset, kDomainCodeWidth, line.key.c_str());
      putText(record + kDomainDescriptionOffset, kDomainDescriptionWidth, line.text.c_str());
      status = ADDREC(file.dataFileNo, record);
      if (status != 0) {
        error = installdata::Where(line.file, line.number) + ": the store refused the line (status " +
                std::to_string(status) + ")";
        break;
      }
    }
    // The table is closed after a refused line as well, but a failed close is reported only if
    // nothing failed before it.
    int closed = CLIFIL(&file);
    if (status == 0 && closed != 0) {
      status = closed;
      error = "cannot close the table (status " + std::to_string(closed) + ")";
    }
  }
  CLISAM();
  // Must follow the closing calls, so that finished files are moved. The -1 merely marks the
  // failure; error holds the reason.
  if (status == 0 && !installdata::MoveIntoPlace(buildDir, outDir, "domains", error)) status = -1;
  installdata::RemoveBuildDir(buildDir);
  if (status != 0) {
    std::fprintf(stderr, "%s: %s\n%s: nothing written\n", program, error.c_str(), program);
    return 1;
  }
  std::printf("%s: %sdomains: %zu domains\n", program, installdata::WithSlash(outDir).c_str(), lines.size());
  return 0;
}
