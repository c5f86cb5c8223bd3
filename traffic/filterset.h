// The machinery shared by the report filters of the three traffic kinds. A
// kind's filter owns a fixed set of filter elements, each bound to its own
// request parameters; the set clears, clones and loads them all alike, and
// writes chosen ones, in the kind's own order, as URL parameters or hidden
// form fields. Matching stays with the kind, which knows its records.
#pragma once

#include <cstddef>

#include "traffic/filterelements.h"

class CZarnCGI;

// One element of a filter set.
struct FilterElementRef {
  enum Type { kString, kPage, kNumeric, kDate };
  Type type;
  void* element;

  int iCount() const;
  void Clear() const;
  void Clone(const FilterElementRef& other) const;  // same type expected
  void Load(CZarnCGI& request) const;
  void Encode(char* buffer, size_t size) const;
  void EncodePost(char* buffer, size_t size) const;
};

class FilterSet {
 public:
  static constexpr int kMaxElements = 40;
  // The working text of Encode and EncodePost.
  static constexpr size_t kWorkSize = 5000;

  FilterSet();
  ~FilterSet();
  FilterSet(const FilterSet&) = delete;
  FilterSet& operator=(const FilterSet&) = delete;

  // Create an element owned by the set (in the order of the calls).
  StringFilter* AddString(const char* name, int encode);
  PageFilter* AddPage(const char* name);
  NumericFilter* AddNumeric(const char* name);
  DateFilter* AddDate(const char* startName, const char* endName, const char* relativeName);

  void ClearAll();
  // Clones every element from the set of another filter of the same kind.
  void CloneAll(const FilterSet& other);
  void LoadAll(CZarnCGI& request);

  // The reference of an element of this set (null when it is not one).
  const FilterElementRef* Find(const void* element) const;

  int Count() const { return count_; }
  const FilterElementRef& At(int i) const { return refs_[i]; }

 private:
  FilterElementRef refs_[kMaxElements];
  int count_;
};

// Appends the URL parameters of the elements to work (kWorkSize bytes).
void EncodeElements(char* work, const FilterSet& set, const void* const* elements, int n);
void EncodePostElements(char* work, const FilterSet& set, const void* const* elements, int n);
// Appends "name=value&" with the value URL-encoded, whole or not at all.
void EncodeParam(char* work, size_t size, const char* name, const char* value);
// The switches and ids a filter keeps beside its elements (0: not set) as
// "name=value&" and as a hidden field, whole or not at all.
void EncodeNumber(char* work, const char* name, long value);
void EncodePostNumber(char* work, const char* name, long value);
// The leading decimal number of a request parameter: 0 when it is absent or
// not a number.
long RequestNumber(CZarnCGI& request, const char* name);
// The finished query text of a filter: empty when work is empty, else '&'
// followed by work without its trailing '&'. Every value in work is already
// URL-encoded, so the text decodes back to the same parameters.
void FinishEncode(const char* work, char* output, size_t outputSize);
// The finished hidden fields: work copied, cut at a line end when the
// caller's buffer is smaller.
void FinishEncodePost(const char* work, char* output, size_t outputSize);

// Switches on the id-mask switches that active elements need, and tells
// whether any was.
class IdMaskSwitches {
 public:
  void operator()(int& sw, int active) {
    if (!active) return;
    sw = 1;
    any_ = 1;
  }
  int Any() const { return any_; }

 private:
  int any_ = 0;
};
