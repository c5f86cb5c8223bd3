/*
 * Holds the lists of a line-based configuration in memory and moves them between file and
 * structures, one value per line. A list is stored as its count followed by its entries, and a
 * group nests a second counted list for its elements. The format has no field names, so reader and
 * writer must handle the same fields in the same order, and the shape or withType passed must
 * match on both sides. Reader and helpers share one ownership rule: arrays come from realloc,
 * belong to the list or group, and are released with free.
 */
#include "options/posconfig.h"

#include <cerrno>
#include <climits>

#include "util/escape.h"
#include "util/helpers.h"

void FreeGroupElements(udtGroup& group) {
  std::free(group.elements);
  group.elements = nullptr;
  group.elementCount = 0;
}

// Element arrays go first, since the pointers to them live inside Items. The list ends up empty
// and can be filled again.
void FreeList(PosList<udtGroup>& list) {
  for (long i = 0; i < list.Count && list.Items; ++i) FreeGroupElements(list.Items[i]);
  std::free(list.Items);
  list.Items = nullptr;
  list.Count = 0;
}

void RemoveEntry(PosList<udtGroup>& list, long index) {
  if (index < 0 || index >= list.Count) return;
  // Must come before the move, which overwrites this entry and its pointer. With Count 3 and index
  // 1, one entry slides down; the stale copy left in slot 2 shares its elements pointer with slot
  // 1 and must not be freed.
  FreeGroupElements(list.Items[index]);
  std::memmove(&list.Items[index], &list.Items[index + 1],
               sizeof(udtGroup) * static_cast<size_t>(list.Count - index - 1));
  if (--list.Count == 0) FreeList(list);
}

int bHasGroupNamed(const PosList<udtGroup>& list, const char* name) {
  for (long i = 0; i < list.Count; ++i)
    if (std::strcmp(list.Items[i].name, name) == 0) return 1;
  return 0;
}

// The array may move, so element pointers obtained earlier are invalid after a call. If memory
// runs out, the result is null and the group keeps its old array and count.
udtGroupElement* AppendElement(udtGroup& group) {
  long n = group.elementCount < 0 ? 0 : group.elementCount;
  if (!group.elements) n = 0;
  auto* grown = static_cast<udtGroupElement*>(
      std::realloc(group.elements, sizeof(udtGroupElement) * static_cast<size_t>(n + 1)));
  if (!grown) return nullptr;
  std::memset(&grown[n], 0, sizeof(udtGroupElement));
  group.elements = grown;
  group.elementCount = n + 1;
  return &grown[n];
}

// Works in place, as the write position never passes the read position. Dropped line breaks don't
// count towards max: "a\r\nb" with max 2 becomes "ab". A line break left in would shift every
// later field of the file by a line.
void CleanStoredText(char* text, size_t max) {
  char* out = text;
  size_t kept = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == '\r' || *p == '\n') continue;
    if (kept == max) break;
    *out++ = *p;
    ++kept;
  }
  *out = 0;
}

// ---------------------------------------------------------------- reading

namespace {

// Numbers are read as atol reads them: leading blanks, a sign, then decimal
// digits; no digits give 0. Out-of-range values are held at the limits.
long ParseLong(const char* text) {
  errno = 0;
  return std::strtol(text, nullptr, 10);
}

int ParseInt(const char* text) {
  // Where long is wider than int, "3000000000" becomes INT_MAX instead of wrapping in the cast.
  long v = ParseLong(text);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Grows a list's array while it is being read: the count on file only tells
// how many entries to expect, so memory follows the entries actually present.
template <class T>
T* NextSlot(T*& items, long& used, long& capacity) {
  // Capacity runs 8, 16, 32 and so on. The caller raises used only once the entry is read, so an
  // abandoned slot is handed out again or ignored.
  if (used == capacity) {
    long next = capacity ? capacity * 2 : 8;
    T* grown = static_cast<T*>(std::realloc(items, sizeof(T) * static_cast<size_t>(next)));
    if (!grown) return nullptr;
    items = grown;
    capacity = next;
  }
  T* slot = &items[used];
  // realloc leaves new memory undefined. Zeroing gives null element pointers and zero values for
  // fields that the chosen shape doesn't read.
  std::memset(slot, 0, sizeof(T));
  return slot;
}

}  // namespace

int PosConfigReader::bNextLine() {
  // At the end of the file the line is empty, so the remaining fields read as 0 or empty text.
  line_[0] = 0;
  if (atEnd_ || !file_) {
    atEnd_ = 1;
    return 0;
  }
  if (!std::fgets(line_, sizeof line_, file_)) {
    line_[0] = 0;
    atEnd_ = 1;
    return 0;
  }
  size_t n = std::strlen(line_);
  if (n > 0 && line_[n - 1] == '\n') {
    line_[n - 1] = 0;
  } else if (n == sizeof line_ - 1) {
    // Over-long line: keep what fits and skip the rest of it.
    int c;
    // Without this the tail would be taken for the next field. A line that exactly fills the
    // buffer loses only its pending line feed here.
    while ((c = std::fgetc(file_)) != EOF && c != '\n') {
    }
  }
  return 1;
}

void PosConfigReader::Int(int& value) {
  bNextLine();
  value = ParseInt(line_);
}

void PosConfigReader::Long(long& value) {
  bNextLine();
  value = ParseLong(line_);
}

void PosConfigReader::Text(char* text, size_t size) {
  bNextLine();
  BoundedCopy(text, size, line_);
}

long PosConfigReader::Count() {
  long count = 0;
  Long(count);
  return count < 0 ? 0 : count;
}

void PosConfigReader::Pairs(PosList<udtOptionPair>& list, int withType) {
  FreeList(list);
  long expected = Count();
  long used = 0, capacity = 0;
  while (used < expected && !atEnd_) {
    udtOptionPair* slot = NextSlot(list.Items, used, capacity);
    if (!slot) break;
    if (!bNextLine()) break;
    if (withType) {
      slot->type = ParseLong(line_);
      if (!bNextLine()) break;
    }
    BoundedCopy(slot->text, sizeof slot->text, line_);
    ++used;
  }
  list.Count = used;
  if (!used) FreeList(list);
}

void PosConfigReader::Groups(PosList<udtGroup>& list, unsigned shape) {
  FreeList(list);
  long expected = Count();
  long used = 0, capacity = 0;
  // A count larger than the file's content ends here, keeping the groups read so far.
  while (used < expected && !atEnd_) {
    udtGroup* group = NextSlot(list.Items, used, capacity);
    if (!group) break;
    if (!bNextLine()) break;
    BoundedCopy(group->name, sizeof group->name, line_);
    if (shape & kGroupValue) Text(group->value);
    if (shape & kGroupFlag) Long(group->flag);
    long elements = Count();
    long eUsed = 0, eCapacity = 0;
    while (eUsed < elements && !atEnd_) {
      udtGroupElement* e = NextSlot(group->elements, eUsed, eCapacity);
      if (!e) break;
      if (!bNextLine()) break;
      // The kind, when present, precedes the match mode, so line_ must advance before matchMode is
      // parsed.
      if (shape & kGroupElementKind) {
        e->kind = ParseLong(line_);
        if (!bNextLine()) break;
      }
      e->matchMode = ParseLong(line_);
      Text(e->pattern);
      ++eUsed;
    }
    group->elementCount = eUsed;
    if (!eUsed) FreeGroupElements(*group);
    ++used;
  }
  list.Count = used;
  if (!used) FreeList(list);
}

void PosConfigReader::Ads(PosList<udtAd>& list) {
  FreeList(list);
  long expected = Count();
  long used = 0, capacity = 0;
  while (used < expected && !atEnd_) {
    udtAd* ad = NextSlot(list.Items, used, capacity);
    if (!ad) break;
    if (!bNextLine()) break;
    BoundedCopy(ad->name, sizeof ad->name, line_);
    Text(ad->file);
    Text(ad->url);
    ++used;
  }
  list.Count = used;
  if (!used) FreeList(list);
}

// ---------------------------------------------------------------- writing

void PosConfigWriter::Int(int& value) { std::fprintf(file_, "%d\n", value); }

void PosConfigWriter::Long(long& value) { std::fprintf(file_, "%ld\n", value); }

void PosConfigWriter::Text(char* text, size_t size) {
  size_t max = size ? size - 1 : 0;
  // Changes the caller's text too, so memory holds what the file will give back. The limit is the
  // smaller of the field's room and kPosLineMax.
  CleanStoredText(text, max < kPosLineMax ? max : kPosLineMax);
  std::fputs(text, file_);
  std::fputc('\n', file_);
}

void PosConfigWriter::Pairs(PosList<udtOptionPair>& list, int withType) {
  // A count without an array is written as 0, keeping the number on file equal to the entries that
  // follow.
  long count = list.Items ? list.Count : 0;
  if (count < 0) count = 0;
  Long(count);
  for (long i = 0; i < count; ++i) {
    udtOptionPair& p = list.Items[i];
    if (withType) std::fprintf(file_, "%d\n", static_cast<int>(p.type));
    Text(p.text);
  }
}

void PosConfigWriter::Groups(PosList<udtGroup>& list, unsigned shape) {
  long count = list.Items ? list.Count : 0;
  if (count < 0) count = 0;
  Long(count);
  for (long i = 0; i < count; ++i) {
    udtGroup& g = list.Items[i];
    Text(g.name);
    if (shape & kGroupValue) Text(g.value);
    if (shape & kGroupFlag) std::fprintf(file_, "%d\n", static_cast<int>(g.flag));
    long elements = g.elements ? g.elementCount : 0;
    if (elements < 0) elements = 0;
    Long(elements);
    for (long j = 0; j < elements; ++j) {
      udtGroupElement& e = g.elements[j];
      if (shape & kGroupElementKind) std::fprintf(file_, "%d\n", static_cast<int>(e.kind));
      std::fprintf(file_, "%d\n", static_cast<int>(e.matchMode));
      Text(e.pattern);
    }
  }
}

void PosConfigWriter::Ads(PosList<udtAd>& list) {
  long count = list.Items ? list.Count : 0;
  if (count < 0) count = 0;
  Long(count);
  for (long i = 0; i < count; ++i) {
    Text(list.Items[i].name);
    Text(list.Items[i].file);
    Text(list.Items[i].url);
  }
}

// ---------------------------------------------------------------- the rest

void SetReportPaths(ReportPaths& paths, const char* htmlDir, const char* htmlUrl, const char* cgiDir,
                    const char* cgiUrl, char separator, const char* report) {
  // Nothing is put between base and report, so each base must bring its own ending: "/www/",
  // "sales" and '/' give "/www/sales/". Directories take the given separator, URLs a fixed slash.
  std::snprintf(paths.HTMLDir, sizeof paths.HTMLDir, "%s%s%c", htmlDir, report, separator);
  std::snprintf(paths.HTMLURL, sizeof paths.HTMLURL, "%s%s/", htmlUrl, report);
  std::snprintf(paths.CGIDir, sizeof paths.CGIDir, "%s%s%c", cgiDir, report, separator);
  std::snprintf(paths.CGIURL, sizeof paths.CGIURL, "%s%s/", cgiUrl, report);
}
