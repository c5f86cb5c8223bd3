// Text, page, numeric and date filter elements.
#include "traffic/filterelements.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "cgi/cgi.h"
#include "cgi/formvalues.h"
#include "util/dates.h"
#include "util/escape.h"
#include "util/helpers.h"

namespace {

constexpr size_t kTextMax = 300;
constexpr int kGroups = 4;  // one per match mode

// Appends one more entry to a malloc'ed array of plain records.
template <typename T>
T* Grow(T*& array, int& count) {
  T* next = static_cast<T*>(std::realloc(array, sizeof(T) * static_cast<size_t>(count + 1)));
  if (!next) throw std::bad_alloc();
  array = next;
  T* entry = &array[count++];
  std::memset(static_cast<void*>(entry), 0, sizeof(T));
  return entry;
}

// Later entries move down by one, so their indexes change: removing index 1 of 5 moves three
// records. The block is not shrunk, and an index outside the list is ignored.
template <typename T>
void RemoveAt(T* array, int& count, int index) {
  if (index < 0 || index >= count) return;
  std::memmove(static_cast<void*>(&array[index]), &array[index + 1],
               sizeof(T) * static_cast<size_t>(count - index - 1));
  --count;
}

// The reset to null and 0 lets the next Grow start afresh and makes a second release harmless, as
// when a destructor follows an explicit Clear.
template <typename T>
void Release(T*& array, int& count) {
  std::free(array);
  array = nullptr;
  count = 0;
}

// Two limits apply: at most max bytes are taken, and one byte of dest is kept for the NUL. A text
// of 350 bytes going into a 304-byte field with max 300 keeps its first 300. A null text is stored
// as empty; destSize must be at least 1.
void CopyCut(char* dest, size_t destSize, const char* text, size_t max) {
  if (!text) text = "";
  size_t n = strnlen(text, max);
  if (n >= destSize) n = destSize - 1;
  std::memcpy(dest, text, n);
  dest[n] = 0;
}

std::string Param(const char* format, const char* name, int index) {
  char out[256];
  std::snprintf(out, sizeof out, format, name, index);
  return out;
}

// A decimal parameter; empty or non-numeric text gives 0, and a number too
// large for a long is held at the limit instead of overflowing.
long ReadLong(CZarnCGI& request, const std::string& param) {
  return std::strtol(request.GetValue(param.c_str()), nullptr, 10);
}

// The limit is symmetric, so with INT_MAX the lowest result is -INT_MAX. The loaders use it before
// casting to int, where a larger long would otherwise change its value.
long Clamp(long value, long limit) { return value > limit ? limit : value < -limit ? -limit : value; }

// Appends piece when all of it fits with the NUL; false otherwise.
bool AppendWhole(char* buffer, size_t size, const std::string& piece) {
  if (!buffer || size == 0) return false;
  size_t used = strnlen(buffer, size);
  // The piece needs its own length plus a NUL. With size 10 and 4 bytes used, a piece of 5 fits
  // and one of 6 does not. A buffer without a NUL within size is refused as well.
  if (used >= size || piece.size() >= size - used) return false;
  std::memcpy(buffer + used, piece.c_str(), piece.size() + 1);
  return true;
}

// The attribute stands on a separate declaration because GCC does not accept it in this position
// on a definition. Output is cut at 1023 bytes, so long encoded texts are joined on outside this
// call.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char out[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(out, sizeof out, format, args);
  va_end(args);
  return out;
}

// Every byte as '%' and two upper-case hex digits.
std::string EncodeAllBytes(const char* text) {
  // Each byte becomes three characters, and the extra one leaves room for a NUL. The string is
  // then cut to the length lCGIEncode returns.
  std::string out(3 * std::strlen(text) + 1, '\0');
  out.resize(static_cast<size_t>(lCGIEncode(out.data(), text, 1)));
  return out;
}

// Both parts are escaped for HTML, so that a quote or angle bracket in a filter text cannot end
// the attribute or the tag.
std::string HiddenField(const std::string& name, const std::string& value) {
  return "<INPUT TYPE=\"HIDDEN\" NAME=\"" + HtmlEscape(name.c_str()) + "\" VALUE=\"" + HtmlEscape(value.c_str()) +
         "\">\n";
}

std::string HiddenNumber(const std::string& name, long value) { return HiddenField(name, std::to_string(value)); }

// The fold shared by the text and page elements: elements of one match mode
// fold left to right (exclude elements by AND, include elements by OR), and
// the match modes combine by AND.
class GroupFold {
 public:
  // The order of elements matters. Outcomes include 1, include 1, exclude 0 give (1 or 1) and 0 =
  // 0, while include 1, exclude 0, include 1 give (1 and 0) or 1 = 1. The first element of a mode
  // sets the result whatever its kind. matchMode indexes the array directly, so callers test
  // ValidMode first.
  void Add(long matchMode, long exclude, int outcome) {
    Group& g = groups_[matchMode];
    if (!g.seen) {
      g.result = outcome;
    } else if (exclude != 0) {
      g.result = g.result && outcome;
    } else {
      g.result = g.result || outcome;
    }
    g.seen = true;
  }
  // A mode without elements has no say, so a fold that was given nothing passes.
  int Result() const {
    for (const Group& g : groups_) {
      if (g.seen && !g.result) return 0;
    }
    return 1;
  }

 private:
  struct Group {
    bool seen = false;
    int result = 0;
  };
  Group groups_[kGroups];
};

// Only a hand-made request carries another match mode; such an element
// is not loaded, and one added by code takes no part in matching.
bool ValidMode(long mode) { return mode >= 0 && mode < kGroups; }

// The result is brought to exactly 0 or 1 because callers compare it with the exclude flag by ==
// and !=.
int Match(const char* text, long mode, const char* pattern) {
  return bZarnMatch(text, mode, pattern, static_cast<long>(std::strlen(pattern))) ? 1 : 0;
}

}  // namespace

// ---- StringFilter ----

StringFilter::StringFilter(const char* filterName, int encodeFlag)
    : elements(nullptr), count(0), encode(encodeFlag) {
  CopyCut(name, sizeof name, filterName, sizeof name - 1);
}

StringFilter::~StringFilter() { Clear(); }

void StringFilter::Add(const char* text, int exclude, int matchMode) {
  udtStringElement* e = Grow(elements, count);
  CopyCut(e->text, sizeof e->text, text, kTextMax);
  e->exclude = exclude;
  e->matchMode = matchMode;
}

void StringFilter::Delete(int index) { RemoveAt(elements, count, index); }

void StringFilter::Clear() { Release(elements, count); }

// Without the self test, Clear would free the list about to be copied. Going through Add gives
// this filter its own storage. Its name and encode flag stay, so the copied elements travel under
// this filter's own parameter names.
void StringFilter::Clone(const StringFilter& other) {
  if (&other == this) return;
  Clear();
  for (int i = 0; i < other.count; ++i) {
    const udtStringElement& e = other.elements[i];
    Add(e.text, static_cast<int>(e.exclude), static_cast<int>(e.matchMode));
  }
}

// For a filter named url, element 0 is read from url_0, _url_0 and _urltype_0. The old list is
// cleared first, so a request without these parameters leaves the filter empty.
void StringFilter::CGILoadElements(CZarnCGI& request) {
  Clear();
  for (int n = 0;; ++n) {
    std::string text = request.GetValue(Param("%s_%d", name, n).c_str());
    if (text.empty()) break;
    long exclude = ReadLong(request, Param("_%s_%d", name, n));
    long mode = ReadLong(request, Param("_%stype_%d", name, n));
    // The mode is tested while still a long, so a huge number cannot turn into a valid mode
    // through the cast. A dropped element leaves no gap in the list: if url_1 is dropped, url_2
    // becomes element 1 and is written back as url_1.
    if (!ValidMode(mode)) continue;
    Add(text.c_str(), static_cast<int>(Clamp(exclude, INT_MAX)), static_cast<int>(mode));
  }
}

int StringFilter::bMatchesElements(const char* text, int lowerCase) const {
  if (!text) text = "";
  // Lower-casing works in place, so it is done on copies; the caller's text and the stored
  // patterns keep their case for later calls and for Encode.
  std::string subject = text;
  if (lowerCase) ToLower(subject.data());
  GroupFold fold;
  for (int i = 0; i < count; ++i) {
    const udtStringElement& e = elements[i];
    if (!ValidMode(e.matchMode)) continue;
    std::string pattern = e.text;
    if (lowerCase) ToLower(pattern.data());
    int m = Match(subject.c_str(), e.matchMode, pattern.c_str());
    // An include element (0) passes when the pattern matches, 1 != 0; an exclude element (1)
    // passes when it does not, 0 != 1.
    fold.Add(e.matchMode, e.exclude, m != e.exclude);
  }
  return fold.Result();
}

// Element 0 of url with text abc, exclude 1 and mode 2 gives url_0=abc&_url_0=1&_urltype_0=2& in
// readable encoding. These are the names CGILoadElements reads, so the two must change together.
void StringFilter::Encode(char* buffer, size_t size) const {
  for (int j = 0; j < count; ++j) {
    const udtStringElement& e = elements[j];
    // Even unencoded, a text must not add or end parameters ('&', '=',
    // '#') or decode differently ('%', '+'); readable encoding keeps
    // letters and digits as they are.
    std::string text = encode ? EncodeAllBytes(e.text) : UrlEncode(e.text);
    std::string piece = Format("%s_%d=", name, j) + text +
                        Format("&_%s_%d=%ld&_%stype_%d=%ld&", name, j, e.exclude, name, j, e.matchMode);
    // Stopping is needed here, not skipping: a gap in the indexes would end loading at that point
    // and lose the later elements anyway.
    if (!AppendWhole(buffer, size, piece)) return;
  }
}

// The encode flag plays no part here, since form fields need HTML escaping and the browser encodes
// the values when it submits the form.
void StringFilter::EncodePost(char* buffer, size_t size) const {
  for (int i = 0; i < count; ++i) {
    const udtStringElement& e = elements[i];
    std::string piece = HiddenField(Param("%s_%d", name, i), e.text) +
                        HiddenNumber(Param("_%s_%d", name, i), e.exclude) +
                        HiddenNumber(Param("_%stype_%d", name, i), e.matchMode);
    if (!AppendWhole(buffer, size, piece)) return;
  }
}

// The count test must come first, because elements is null in a list that never held anything.
int StringFilter::bExcludeColumn() const {
  return count == 1 && elements[0].text[0] != 0 && elements[0].exclude == 0 && elements[0].matchMode == 0;
}

// ---- PageFilter ----

PageFilter::PageFilter(const char* filterName) : elements(nullptr), count(0) {
  CopyCut(name, sizeof name, filterName, sizeof name - 1);
}

PageFilter::~PageFilter() { Clear(); }

void PageFilter::Add(const char* page, int exclude, int matchMode, int expand, const char* query, int forcebr) {
  udtPageElement* e = Grow(elements, count);
  CopyCut(e->page, sizeof e->page, page, kTextMax);
  e->exclude = exclude;
  e->matchMode = matchMode;
  e->expand = expand;
  e->forcebr = forcebr;
  CopyCut(e->query, sizeof e->query, query, kTextMax);
}

void PageFilter::Delete(int index) { RemoveAt(elements, count, index); }

void PageFilter::Clear() { Release(elements, count); }

void PageFilter::Clone(const PageFilter& other) {
  if (&other == this) return;
  Clear();
  for (int i = 0; i < other.count; ++i) {
    const udtPageElement& e = other.elements[i];
    Add(e.page, static_cast<int>(e.exclude), static_cast<int>(e.matchMode), static_cast<int>(e.expand), e.query,
        static_cast<int>(e.forcebr));
  }
}

void PageFilter::CGILoadElements(CZarnCGI& request) {
  Clear();
  for (int n = 0;; ++n) {
    std::string page = request.GetValue(Param("%s_%d", name, n).c_str());
    std::string query = request.GetValue(Param("%sbr_%d", name, n).c_str());
    // A page breakdown may carry only a query, so an index counts as missing only when both texts
    // are empty.
    if (page.empty() && query.empty()) break;
    long exclude = ReadLong(request, Param("_%s_%d", name, n));
    long mode = ReadLong(request, Param("_%stype_%d", name, n));
    long expand = ReadLong(request, Param("_expand%s_%d", name, n));
    long forcebr = ReadLong(request, Param("_forcebr%s_%d", name, n));
    if (!ValidMode(mode)) continue;
    Add(page.c_str(), static_cast<int>(Clamp(exclude, INT_MAX)), static_cast<int>(mode),
        static_cast<int>(Clamp(expand, INT_MAX)), query.c_str(), static_cast<int>(Clamp(forcebr, INT_MAX)));
  }
}

int PageFilter::bMatchesElements(const char* page, const char* query) const {
  if (!page) page = "";
  if (!query) query = "";
  GroupFold fold;
  for (int i = 0; i < count; ++i) {
    const udtPageElement& e = elements[i];
    if (!ValidMode(e.matchMode)) continue;
    int outcome;
    // A '?' in the page pattern takes over the query test; the element's own query and forcebr are
    // then not looked at.
    const char* mark = std::strchr(e.page, '?');
    if (mark) {
      // "/a.html?x=1": the page part and the query part, '?' included.
      std::string pagePattern(e.page, static_cast<size_t>(mark - e.page));
      // For an include element, /a.html?x=1 first needs the page to match /a.html, then the query
      // to match ?x=1, both in the element's match mode.
      if (Match(page, e.matchMode, pagePattern.c_str()) == e.exclude) {
        outcome = 0;
      } else {
        outcome = Match(query, e.matchMode, mark);
      }
    } else if (Match(page, e.matchMode, e.page) == e.exclude) {
      outcome = 0;
    } else if (e.query[0] || e.forcebr) {
      outcome = std::strcmp(query, e.query) == 0;
    } else {
      outcome = 1;
    }
    fold.Add(e.matchMode, e.exclude, outcome);
  }
  return fold.Result();
}

// Parameters that are empty or zero by default are written only when set, because the loader reads
// a missing number as 0. The order within a piece is free, as loading looks parameters up by name.
void PageFilter::Encode(char* buffer, size_t size) const {
  for (int j = 0; j < count; ++j) {
    const udtPageElement& e = elements[j];
    std::string piece;
    if (e.query[0]) piece += Format("%sbr_%d=", name, j) + EncodeAllBytes(e.query) + "&";
    piece += Format("%s_%d=", name, j) + UrlEncode(e.page) +
             Format("&_%s_%d=%ld&_%stype_%d=%ld&", name, j, e.exclude, name, j, e.matchMode);
    if (e.expand) piece += Format("_expand%s_%d=%ld&", name, j, e.expand);
    if (e.forcebr) piece += Format("_forcebr%s_%d=%ld&", name, j, e.forcebr);
    if (!AppendWhole(buffer, size, piece)) return;
  }
}

void PageFilter::EncodePost(char* buffer, size_t size) const {
  for (int i = 0; i < count; ++i) {
    const udtPageElement& e = elements[i];
    std::string piece;
    if (e.query[0]) piece += HiddenField(Param("%sbr_%d", name, i), e.query);
    piece += HiddenField(Param("%s_%d", name, i), e.page) + HiddenNumber(Param("_%s_%d", name, i), e.exclude) +
             HiddenNumber(Param("_%stype_%d", name, i), e.matchMode);
    if (e.expand) piece += HiddenNumber(Param("_expand%s_%d", name, i), e.expand);
    if (e.forcebr) piece += HiddenNumber(Param("_forcebr%s_%d", name, i), e.forcebr);
    if (!AppendWhole(buffer, size, piece)) return;
  }
}

// A non-zero expand keeps the column even for a single include page; query and forcebr are not
// considered.
int PageFilter::bExcludeColumn() const {
  return count == 1 && elements[0].page[0] != 0 && elements[0].exclude == 0 && elements[0].matchMode == 0 &&
         elements[0].expand == 0;
}

// ---- NumericFilter ----

NumericFilter::NumericFilter(const char* filterName) : values(nullptr), count(0) {
  CopyCut(name, sizeof name, filterName, sizeof name - 1);
}

NumericFilter::~NumericFilter() { Clear(); }

void NumericFilter::Add(long value) { *Grow(values, count) = value; }

void NumericFilter::Delete(int index) { RemoveAt(values, count, index); }

void NumericFilter::Clear() { Release(values, count); }

void NumericFilter::Clone(const NumericFilter& other) {
  if (&other == this) return;
  Clear();
  for (int i = 0; i < other.count; ++i) Add(other.values[i]);
}

void NumericFilter::CGILoadElements(CZarnCGI& request) {
  Clear();
  for (int n = 0;; ++n) {
    std::string param = Param("%s_%d", name, n);
    // The end of the list is found by empty text, not by the number 0, since 0 is a valid value:
    // id_0=0&id_1=5 loads both 0 and 5. Text that is not a number loads as 0.
    if (request.GetValue(param.c_str())[0] == 0) break;
    Add(ReadLong(request, param));
  }
}

int NumericFilter::bMatchesElements(long value) const {
  for (int i = 0; i < count; ++i) {
    if (values[i] == value) return 1;
  }
  return 0;
}

// Values 7 and 12 in a filter named id give id_0=7&id_1=12&. Digits and a minus sign need no
// escaping.
void NumericFilter::Encode(char* buffer, size_t size) const {
  for (int i = 0; i < count; ++i) {
    if (!AppendWhole(buffer, size, Format("%s_%d=%ld&", name, i, values[i]))) return;
  }
}

void NumericFilter::EncodePost(char* buffer, size_t size) const {
  for (int i = 0; i < count; ++i) {
    if (!AppendWhole(buffer, size, HiddenNumber(Param("%s_%d", name, i), values[i]))) return;
  }
}

int NumericFilter::bExcludeColumn() const { return count == 1; }

// ---- DateFilter ----

DateFilter::DateFilter(const char* start, const char* end, const char* relative) : ranges(nullptr), count(0) {
  CopyCut(startName, sizeof startName, start, sizeof startName - 1);
  CopyCut(endName, sizeof endName, end, sizeof endName - 1);
  CopyCut(relativeName, sizeof relativeName, relative, sizeof relativeName - 1);
}

DateFilter::~DateFilter() { Clear(); }

// An end of 0 means a single day, so 2460005 and 0 become 2460005 to 2460005. Reversed bounds are
// swapped, which keeps start <= end for bInRange.
void DateFilter::Add(long start, long end, int code) {
  if (end == 0) end = start;
  udtDateRange* r = Grow(ranges, count);
  r->start = start < end ? start : end;
  r->end = start < end ? end : start;
  r->code = code;
}

void DateFilter::Delete(int index) { RemoveAt(ranges, count, index); }

void DateFilter::Clear() { Release(ranges, count); }

void DateFilter::Clone(const DateFilter& other) {
  if (&other == this) return;
  Clear();
  for (int i = 0; i < other.count; ++i) {
    Add(other.ranges[i].start, other.ranges[i].end, static_cast<int>(other.ranges[i].code));
  }
}

// Each index is decided on its own: a non-zero relative code wins and the fixed dates of that
// index are not read; otherwise start and end are used. One list can therefore mix periods and
// fixed ranges.
void DateFilter::CGILoadElements(CZarnCGI& request) {
  Clear();
  for (int n = 0;; ++n) {
    long code = 0;
    if (relativeName[0]) code = Clamp(ReadLong(request, Param("%s_%d", relativeName, n)), INT_MAX);
    if (code != 0) {
      long today = lGetToday();
      long start = 0, end = 0;
      switch (code) {
        case 1: start = end = today - 1; break;
        case 2: start = end = today; break;
        // Going back seven days lands in the previous week whatever weekday today is, and the call
        // then supplies that week's bounds.
        case 3: GetWeekBoundaries(today - 7, "Full", start, end); break;
        case 4: GetWeekBoundaries(today, "Full", start, end); break;
        case -1:
          start = FormCustomDay(request, "_start");
          end = FormCustomDay(request, "_end");
          // Stored as a fixed range, so Encode writes the actual days; the next request need not
          // repeat the custom day parameters.
          code = 0;
          break;
        default:
          // A code that names no period (only a hand-made request has one)
          // is dropped; loading goes on with the next index.
          continue;
      }
      Add(start, end, static_cast<int>(code));
      continue;
    }
    long start = ReadLong(request, Param("%s_%d", startName, n));
    long end = ReadLong(request, Param("%s_%d", endName, n));
    // Only when both are 0 does the list end. A start without an end is kept, and Add turns it
    // into a single day.
    if (start == 0 && end == 0) break;
    Add(start, end, 0);
  }
}

int DateFilter::bInRange(long value) const {
  if (count == 0) return 1;
  for (int i = 0; i < count; ++i) {
    if (ranges[i].start <= value && ranges[i].end >= value) return 1;
  }
  return 0;
}

void DateFilter::Encode(char* buffer, size_t size) const {
  for (int i = 0; i < count; ++i) {
    const udtDateRange& r = ranges[i];
    std::string piece;
    // A period travels as its code, not as its days, so that loading works it out again from the
    // current date: a page kept overnight still means yesterday when it says so. Range 0 by code
    // and range 1 by dates keep their own indexes, as the loader expects.
    if (r.code != 0 && relativeName[0]) {
      piece = Format("%s_%d=%ld&", relativeName, i, r.code);
    } else {
      piece = Format("%s_%d=%ld&%s_%d=%ld&", startName, i, r.start, endName, i, r.end);
    }
    if (!AppendWhole(buffer, size, piece)) return;
  }
}

void DateFilter::EncodePost(char* buffer, size_t size) const {
  for (int i = 0; i < count; ++i) {
    const udtDateRange& r = ranges[i];
    std::string piece;
    if (r.code != 0 && relativeName[0]) {
      piece = HiddenNumber(Param("%s_%d", relativeName, i), r.code);
    } else {
      piece = HiddenNumber(Param("%s_%d", startName, i), r.start) + HiddenNumber(Param("%s_%d", endName, i), r.end);
    }
    if (!AppendWhole(buffer, size, piece)) return;
  }
}

// True for a single range that covers one day, so that every record passing it has the same date;
// a start of 0 does not count.
int DateFilter::bExcludeColumn() const {
  return count == 1 && ranges[0].start != 0 && ranges[0].start == ranges[0].end;
}
