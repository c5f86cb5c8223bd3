// Positional configuration files: one value per line, no keys, a value known
// by its place. The settings of every report kind (web, proxy, FTP and
// site-wide) are stored this way; each kind describes its lines once, as a
// function template that names its fields in file order, and that one field
// list drives both the reader and the writer below, so loading and saving
// cannot drift apart.
//
//   template <class V> void MySettings::Fields(V& v) {
//     v.Text(Organization); v.Long(Threshold); v.Pairs(logs); ...
//   }
//
// The first line of every such file is the kind of the file (1 web, 2 proxy,
// 3 FTP, 101..103 site-wide); OpenSettingsFile reads and checks it.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "install/vsr.h"
#include "util/records.h"
#include "util/safefile.h"
#include "util/status.h"

// The longest line the reader takes whole: its buffer holds 999 characters,
// and a stored line needs room for its line feed.
constexpr size_t kPosLineMax = 998;

// A list of entries owned by a settings object: a count and a malloc'd array
// (null when the count is 0). Plain data: the owner frees it with FreeList.
template <class T>
struct PosList {
  long Count;
  T* Items;
};

// Shapes of a group block: which head lines a group has besides its name and
// element count, and whether each element has a kind line before its match
// mode and pattern.
enum PosGroupShape : unsigned {
  kGroupPlain = 0,
  kGroupValue = 1,        // a value line after the name
  kGroupFlag = 2,         // a flag line after the value
  kGroupElementKind = 4,  // elements carry a kind line
};

void FreeGroupElements(udtGroup& group);
template <class T>
void FreeList(PosList<T>& list) {
  std::free(list.Items);
  list.Items = nullptr;
  list.Count = 0;
}
void FreeList(PosList<udtGroup>& list);

// Appends one zeroed entry and returns it; null when memory cannot be had (the
// list is then unchanged).
template <class T>
T* AppendEntry(PosList<T>& list) {
  long n = list.Count < 0 ? 0 : list.Count;
  T* grown = static_cast<T*>(std::realloc(list.Items, sizeof(T) * static_cast<size_t>(n + 1)));
  if (!grown) return nullptr;
  std::memset(&grown[n], 0, sizeof(T));
  list.Items = grown;
  list.Count = n + 1;
  return &grown[n];
}
// Removes entry index (0-based) keeping the order; out of range does nothing.
// A removed group's elements are freed.
template <class T>
void RemoveEntry(PosList<T>& list, long index) {
  if (index < 0 || index >= list.Count) return;
  std::memmove(&list.Items[index], &list.Items[index + 1],
               sizeof(T) * static_cast<size_t>(list.Count - index - 1));
  if (--list.Count == 0) FreeList(list);
}
void RemoveEntry(PosList<udtGroup>& list, long index);
// 1 when a group of the list has exactly this name (letter case counts).
int bHasGroupNamed(const PosList<udtGroup>& list, const char* name);
// Appends one zeroed element to a group; null when memory cannot be had.
udtGroupElement* AppendElement(udtGroup& group);

// Makes a text safe to store on one line, in place: CR and LF are removed
// (so a value can never spill into the lines after it) and the text is cut
// to at most max characters.
void CleanStoredText(char* text, size_t max);

// Reads the lines of an open settings file, one value a line. A value is its
// line without the line feed (a carriage return before it stays part of the
// value); a line longer than the buffer keeps its first 999 characters and
// the rest of it is skipped, so a damaged line never shifts the values after
// it. Past the end of the file every value reads as empty text and 0, and
// every list as empty.
class PosConfigReader {
 public:
  explicit PosConfigReader(FILE* file) : file_(file) { line_[0] = 0; }

  // Advances to the next line; returns 0 (and an empty line) at the end.
  int bNextLine();
  const char* Line() const { return line_; }
  int bAtEnd() const { return atEnd_; }

  void Int(int& value);
  void Long(long& value);
  void Text(char* text, size_t size);
  template <size_t N>
  void Text(char (&text)[N]) {
    Text(text, N);
  }
  // A switch-set line, handed to the mask's own Load.
  template <class Mask>
  void MaskText(Mask& mask) {
    bNextLine();
    mask.Load(line_);
  }
  // A list of pairs: a count, then per entry a type line (unless withType is
  // 0, when the type is 0) and a text line.
  void Pairs(PosList<udtOptionPair>& list, int withType = 1);
  void Groups(PosList<udtGroup>& list, unsigned shape);
  void Ads(PosList<udtAd>& list);

 private:
  long Count();

  FILE* file_;
  int atEnd_ = 0;
  char line_[1000];
};

// Writes the lines of a settings file. Texts are cleaned in place before they
// are written (CleanStoredText with their own width or the reader's line
// limit), so the object holds afterwards exactly what a load will give back.
class PosConfigWriter {
 public:
  explicit PosConfigWriter(FILE* file) : file_(file) {}

  void Int(int& value);
  void Long(long& value);
  void Text(char* text, size_t size);
  template <size_t N>
  void Text(char (&text)[N]) {
    Text(text, N);
  }
  template <class Mask>
  void MaskText(Mask& mask) {
    char text[512];  // room for every switch written as a full int
    mask.Save(text);
    Text(text, sizeof text);
  }
  void Pairs(PosList<udtOptionPair>& list, int withType = 1);
  void Groups(PosList<udtGroup>& list, unsigned shape);
  void Ads(PosList<udtAd>& list);

 private:
  FILE* file_;
};

// The locale lines of a traffic kind's settings, read or written in their
// order: time format, date format, alternate date format, character set.
template <class V>
void LocaleFields(V& v, VSLocale& locale) {
  v.Long(locale.TimeFormat);
  v.Long(locale.DateFormat);
  v.Long(locale.AltDateFormat);
  v.Long(locale.CharacterSet);
}

// Loads a settings file from a field list: opens it, reads the kind line and
// checks it against the accepted kinds, then fields(reader), and puts the
// kind read in *kind when asked. A file that cannot be opened is
// CannotOpen, one of another kind (or empty) InvalidSettings, nothing read
// from either; the program gives the fatal answer and ends with status -1.
template <class F>
Status LoadSettingsFile(const char* path, const long* kinds, int kindCount, F&& fields, long* kind = nullptr) {
  FILE* f = std::fopen(path, "r");
  if (!f) return Status::CannotOpen(path, errno);
  PosConfigReader r(f);
  long found = 0;
  r.Long(found);
  int accepted = 0;
  for (int i = 0; i < kindCount; ++i) accepted |= (kinds[i] == found);
  if (!accepted || found == 0) {
    std::fclose(f);
    return Status::InvalidSettings();
  }
  fields(r);
  std::fclose(f);
  if (kind) *kind = found;
  return Status::Ok();
}

// Writes a settings file whole from a field list: the kind line, then
// fields(writer). The old file stays whole until the new one replaces it. Returns 1 when the file was written, 0 when it could not be
// opened or a write failed.
template <class F>
int bWriteSettingsFile(const char* path, long kind, F&& fields) {
  AtomicFile out(path);
  FILE* f = out.file();
  if (!f) return 0;
  std::fprintf(f, "%ld\n", kind);
  PosConfigWriter w(f);
  fields(w);
  return out.bCommit();
}

// Fills a report's four locations from the main configuration's bases and
// the report's name: directories get the path separator after the name,
// addresses a '/'.
void SetReportPaths(ReportPaths& paths, const char* htmlDir, const char* htmlUrl, const char* cgiDir,
                    const char* cgiUrl, char separator, const char* report);
