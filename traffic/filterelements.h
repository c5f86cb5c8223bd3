// Filter elements: the pieces every report filter is made of. Each element
// list reads itself from request parameters named after it, tests a
// record's value, and writes itself back as URL parameters (Encode) or
// hidden form fields (EncodePost), so that a filter travels from one
// generated page to the next.
//
// Element n of a list travels as "<name>_<n>" (text or value); text
// elements add "_<name>_<n>" (exclude flag) and "_<name>type_<n>" (match
// mode). Indexes run from 0 without gaps; loading stops at the first
// missing one.
//
// Encode and EncodePost append to the caller's text in a buffer of size
// bytes. An element whose parameters do not fit is left out together with
// every later one, so the buffer is never overrun and never ends inside an
// element.
#pragma once

#include <cstddef>

class CZarnCGI;

struct udtStringElement {
  char text[304];  // at most 300 characters
  long exclude;    // 0 include, 1 exclude
  long matchMode;  // MatchMode
};

struct udtPageElement {
  char page[304];  // at most 300 characters; may hold '?' and a query pattern
  long exclude;
  long matchMode;
  long expand;     // carried along; non-zero keeps the column in reports
  long forcebr;    // non-zero: the record's query must equal query exactly
  char query[304];  // query text of a page breakdown, from its '?' on
};

struct udtDateRange {
  long start;  // never greater than end
  long end;
  long code;   // 0 fixed; 1 yesterday, 2 today, 3 last week, 4 this week
};

// Patterns tested against one text field of a record.
class StringFilter {
 public:
  udtStringElement* elements;
  int count;
  int encode;  // 1: Encode writes every byte of a text as %XX
  char name[100];

  StringFilter(const char* name, int encode);
  ~StringFilter();
  StringFilter(const StringFilter&) = delete;
  StringFilter& operator=(const StringFilter&) = delete;

  void Add(const char* text, int exclude, int matchMode);
  void Delete(int index);
  void Clear();
  void Clone(const StringFilter& other);
  void CGILoadElements(CZarnCGI& request);
  // The empty list, which most filters hold for most fields, is answered
  // inline: a query tests every field of every record it walks.
  int bMatches(const char* text, int lowerCase) const { return count == 0 || bMatchesElements(text, lowerCase); }
  void Encode(char* buffer, size_t size) const;
  void EncodePost(char* buffer, size_t size) const;
  int bExcludeColumn() const;

 private:
  int bMatchesElements(const char* text, int lowerCase) const;
};

// Patterns tested against a page and its query text.
class PageFilter {
 public:
  udtPageElement* elements;
  int count;
  char name[100];

  explicit PageFilter(const char* name);
  ~PageFilter();
  PageFilter(const PageFilter&) = delete;
  PageFilter& operator=(const PageFilter&) = delete;

  void Add(const char* page, int exclude, int matchMode, int expand, const char* query, int forcebr);
  void Delete(int index);
  void Clear();
  void Clone(const PageFilter& other);
  void CGILoadElements(CZarnCGI& request);
  int bMatches(const char* page, const char* query) const { return count == 0 || bMatchesElements(page, query); }
  void Encode(char* buffer, size_t size) const;
  void EncodePost(char* buffer, size_t size) const;
  int bExcludeColumn() const;

 private:
  int bMatchesElements(const char* page, const char* query) const;
};

// Whole numbers; a value passes when the list is empty or holds it.
class NumericFilter {
 public:
  long* values;
  int count;
  char name[200];

  explicit NumericFilter(const char* name);
  ~NumericFilter();
  NumericFilter(const NumericFilter&) = delete;
  NumericFilter& operator=(const NumericFilter&) = delete;

  void Add(long value);
  void Delete(int index);
  void Clear();
  void Clone(const NumericFilter& other);
  void CGILoadElements(CZarnCGI& request);
  int bMatches(long value) const { return count == 0 || bMatchesElements(value); }
  void Encode(char* buffer, size_t size) const;
  void EncodePost(char* buffer, size_t size) const;
  int bExcludeColumn() const;

 private:
  int bMatchesElements(long value) const;
};

// Closed ranges (Julian days or seconds of the day); a value passes when
// the list is empty or a range holds it. With a relative name, ranges can
// be named by a period code, computed from today's date at each loading.
// Code -1 in a request takes the range from the fixed parameters
// _startday/_startmonth/_startyear1/_startyear2 and their _end twins.
class DateFilter {
 public:
  udtDateRange* ranges;
  int count;
  char startName[100];
  char endName[100];
  char relativeName[100];  // empty: no codes

  DateFilter(const char* startName, const char* endName, const char* relativeName);
  ~DateFilter();
  DateFilter(const DateFilter&) = delete;
  DateFilter& operator=(const DateFilter&) = delete;

  void Add(long start, long end, int code);
  void Delete(int index);
  void Clear();
  void Clone(const DateFilter& other);
  void CGILoadElements(CZarnCGI& request);
  int bInRange(long value) const;
  void Encode(char* buffer, size_t size) const;
  void EncodePost(char* buffer, size_t size) const;
  int bExcludeColumn() const;
};
