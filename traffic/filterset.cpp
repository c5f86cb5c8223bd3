/*
 * Handles string, page, numeric and date filters through one tagged reference, and turns a set of
 * them into text for links and forms. A FilterSet creates and owns its filters; each reference
 * pairs a type tag with an untyped pointer, and the tag picks the cast for every forwarded call.
 * Output is gathered in a NUL-terminated work buffer of kWorkSize bytes, which must hold an empty
 * string before the first append. The Encode functions add to it, and FinishEncode or
 * FinishEncodePost then copies it to the caller's buffer, cut at a boundary if need be.
 */
#include "traffic/filterset.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "cgi/cgi.h"
#include "util/escape.h"

int FilterElementRef::iCount() const {
  switch (type) {
    case kString: return static_cast<StringFilter*>(element)->count;
    case kPage: return static_cast<PageFilter*>(element)->count;
    case kNumeric: return static_cast<NumericFilter*>(element)->count;
    case kDate: return static_cast<DateFilter*>(element)->count;
  }
  return 0;
}

void FilterElementRef::Clear() const {
  switch (type) {
    case kString: static_cast<StringFilter*>(element)->Clear(); break;
    case kPage: static_cast<PageFilter*>(element)->Clear(); break;
    case kNumeric: static_cast<NumericFilter*>(element)->Clear(); break;
    case kDate: static_cast<DateFilter*>(element)->Clear(); break;
  }
}

// References of different types are left alone, because the cast of o.element relies on both tags
// being equal.
void FilterElementRef::Clone(const FilterElementRef& o) const {
  if (o.type != type) return;
  switch (type) {
    case kString: static_cast<StringFilter*>(element)->Clone(*static_cast<StringFilter*>(o.element)); break;
    case kPage: static_cast<PageFilter*>(element)->Clone(*static_cast<PageFilter*>(o.element)); break;
    case kNumeric: static_cast<NumericFilter*>(element)->Clone(*static_cast<NumericFilter*>(o.element)); break;
    case kDate: static_cast<DateFilter*>(element)->Clone(*static_cast<DateFilter*>(o.element)); break;
  }
}

void FilterElementRef::Load(CZarnCGI& request) const {
  switch (type) {
    case kString: static_cast<StringFilter*>(element)->CGILoadElements(request); break;
    case kPage: static_cast<PageFilter*>(element)->CGILoadElements(request); break;
    case kNumeric: static_cast<NumericFilter*>(element)->CGILoadElements(request); break;
    case kDate: static_cast<DateFilter*>(element)->CGILoadElements(request); break;
  }
}

void FilterElementRef::Encode(char* buffer, size_t size) const {
  switch (type) {
    case kString: static_cast<StringFilter*>(element)->Encode(buffer, size); break;
    case kPage: static_cast<PageFilter*>(element)->Encode(buffer, size); break;
    case kNumeric: static_cast<NumericFilter*>(element)->Encode(buffer, size); break;
    case kDate: static_cast<DateFilter*>(element)->Encode(buffer, size); break;
  }
}

void FilterElementRef::EncodePost(char* buffer, size_t size) const {
  switch (type) {
    case kString: static_cast<StringFilter*>(element)->EncodePost(buffer, size); break;
    case kPage: static_cast<PageFilter*>(element)->EncodePost(buffer, size); break;
    case kNumeric: static_cast<NumericFilter*>(element)->EncodePost(buffer, size); break;
    case kDate: static_cast<DateFilter*>(element)->EncodePost(buffer, size); break;
  }
}

FilterSet::FilterSet() : refs_{}, count_(0) {}

// The pointers are untyped, so each is cast back to its class before delete; otherwise its
// destructor would not run and its list would leak.
FilterSet::~FilterSet() {
  for (int i = 0; i < count_; ++i) {
    void* e = refs_[i].element;
    switch (refs_[i].type) {
      case FilterElementRef::kString: delete static_cast<StringFilter*>(e); break;
      case FilterElementRef::kPage: delete static_cast<PageFilter*>(e); break;
      case FilterElementRef::kNumeric: delete static_cast<NumericFilter*>(e); break;
      case FilterElementRef::kDate: delete static_cast<DateFilter*>(e); break;
    }
  }
}

// The set keeps ownership: the returned pointer is for use and for Find, must not be deleted by
// the caller, and ends with the set. The tag must name the class created here, as every later cast
// depends on it.
StringFilter* FilterSet::AddString(const char* name, int encode) {
  auto* e = new StringFilter(name, encode);
  refs_[count_++] = {FilterElementRef::kString, e};
  return e;
}

PageFilter* FilterSet::AddPage(const char* name) {
  auto* e = new PageFilter(name);
  refs_[count_++] = {FilterElementRef::kPage, e};
  return e;
}

NumericFilter* FilterSet::AddNumeric(const char* name) {
  auto* e = new NumericFilter(name);
  refs_[count_++] = {FilterElementRef::kNumeric, e};
  return e;
}

DateFilter* FilterSet::AddDate(const char* startName, const char* endName, const char* relativeName) {
  auto* e = new DateFilter(startName, endName, relativeName);
  refs_[count_++] = {FilterElementRef::kDate, e};
  return e;
}

void FilterSet::ClearAll() {
  for (int i = 0; i < count_; ++i) refs_[i].Clear();
}

// Filters are paired by position, not by name, so both sets should add theirs in the same order.
// Positions that only one set has are left unchanged.
void FilterSet::CloneAll(const FilterSet& other) {
  if (&other == this) return;
  for (int i = 0; i < count_ && i < other.count_; ++i) refs_[i].Clone(other.refs_[i]);
}

void FilterSet::LoadAll(CZarnCGI& request) {
  for (int i = 0; i < count_; ++i) refs_[i].Load(request);
}

const FilterElementRef* FilterSet::Find(const void* element) const {
  for (int i = 0; i < count_; ++i)
    if (refs_[i].element == element) return &refs_[i];
  return nullptr;
}

// Output follows the order of the elements array, not that of the set, and a pointer the set does
// not hold is skipped. This lets a caller write just some of the filters.
void EncodeElements(char* work, const FilterSet& set, const void* const* elements, int n) {
  for (int i = 0; i < n; ++i) {
    const FilterElementRef* r = set.Find(elements[i]);
    if (r) r->Encode(work, FilterSet::kWorkSize);
  }
}

void EncodePostElements(char* work, const FilterSet& set, const void* const* elements, int n) {
  for (int i = 0; i < n; ++i) {
    const FilterElementRef* r = set.Find(elements[i]);
    if (r) r->EncodePost(work, FilterSet::kWorkSize);
  }
}

void EncodeParam(char* work, size_t size, const char* name, const char* value) {
  std::string piece = UrlEncode(name) + "=" + UrlEncode(value) + "&";
  size_t used = std::strlen(work);
  // The 1 is for the NUL: with size 20 and 10 bytes used, a piece of 9 still fits and one of 10 is
  // dropped whole.
  if (used + piece.size() + 1 > size) return;
  std::memcpy(work + used, piece.c_str(), piece.size() + 1);
}

namespace {

// Appends a piece to work whole, or nothing when it does not fit.
void AppendWhole(char* work, const std::string& piece) {
  size_t used = std::strlen(work);
  if (used + piece.size() + 1 > FilterSet::kWorkSize) return;
  std::memcpy(work + used, piece.c_str(), piece.size() + 1);
}

}  // namespace

// Zero is left out because RequestNumber reads a missing parameter as 0. The name is written as it
// stands, so it must need no escaping.
void EncodeNumber(char* work, const char* name, long value) {
  if (value) AppendWhole(work, std::string(name) + "=" + std::to_string(value) + "&");
}

void EncodePostNumber(char* work, const char* name, long value) {
  if (value)
    AppendWhole(work, "<INPUT TYPE=\"HIDDEN\" NAME=\"" + std::string(name) + "\" VALUE=\"" + std::to_string(value) +
                          "\">\n");
}

long RequestNumber(CZarnCGI& request, const char* name) {
  const char* text = request.GetValue(name);
  return text ? std::strtol(text, nullptr, 10) : 0;
}

// Turns a=x%20y& into &a=x+y: the leading '&' lets the result follow other parameters, and the
// trailing one is removed. With nothing to send, output is an empty string.
void FinishEncode(const char* work, char* output, size_t outputSize) {
  if (outputSize == 0) return;
  output[0] = 0;
  // Blanks travel as '+', as the request reader decodes them; every other
  // escape stays as it is.
  std::string text;
  for (const char* p = work; *p;) {
    if (p[0] == '%' && p[1] == '2' && p[2] == '0') {
      text += '+';
      p += 3;
    } else if (p[0] == '%' && p[1] && p[2]) {
      text.append(p, 3);
      p += 3;
    } else {
      text += *p++;
    }
  }
  size_t n = text.size();
  if (n == 0) return;
  if (text[n - 1] == '&') --n;
  // Cut at a parameter boundary when the caller's buffer is too small.
  if (n + 2 > outputSize) {
    if (outputSize < 3) return;  // no room for '&' and a character
    size_t keep = outputSize - 2;
    while (keep > 0 && text[keep] != '&') --keep;
    n = keep;
    if (n == 0) return;
  }
  output[0] = '&';
  std::memcpy(output + 1, text.data(), n);
  output[n + 1] = 0;
}

void FinishEncodePost(const char* work, char* output, size_t outputSize) {
  if (outputSize == 0) return;
  size_t len = std::strlen(work);
  if (len + 1 > outputSize) {
    // Each hidden field ends in a newline, so the cut moves back to just after one. Two fields of
    // 40 bytes with an outputSize of 60 leave the first; if not even one fits, the output is
    // empty.
    len = outputSize - 1;
    while (len > 0 && work[len - 1] != '\n') --len;
  }
  std::memcpy(output, work, len);
  output[len] = 0;
}
