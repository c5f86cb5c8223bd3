// The pieces the report filters of every kind describe themselves with:
// one readable condition per text pattern, value lines of numbers, date
// lines, the domain description of a code, and a working text that takes
// whole lines and is copied to the caller cut at a line end. A kind's
// filter picks its elements, its label texts and its order; the escaping
// of every text that comes from a request or a file happens here.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "traffic/filterelements.h"
#include "traffic/filterset.h"

class ProgramOptions;

// A language text by number ("" when it has none).
std::string FilterLabel(long id);

// One condition: "label: pattern", "phrase other than pattern", or the
// phrase with including/excluding and the match verb (in the order of the
// locale's character set). The pattern is used as given (already escaped).
void CreateFilterCondition(char* buffer, size_t size, const char* includeLabel, const char* label, long exclude,
                           long matchMode, const char* text);

// Where a description lands: its texts are escaped for it.
enum class FilterTarget { kHtml, kRtf, kListBox };
std::string EscapeFor(FilterTarget target, const std::string& text);

// How a number of a numeric element is shown (out holds 1000+ characters).
using FilterNumberText = void (*)(long value, char* out);
void DayOfWeekText(long value, char* out);
void HourPlusOneText(long value, char* out);  // an hour key of 1 to 24
void DurationText(long value, char* out);
void HttpStatusText(long value, char* out);
// A value kept to a sane range for the text tables (they answer the empty
// text outside their own).
int FilterSmallValue(long v);

// The description lines of elements (phrases without their line form).
void DescribeStrings(const StringFilter* e, long includeLabel, long label, FilterTarget target,
                     std::vector<std::string>& out);
// The same with each pattern shown as shown(pattern) gives it.
using FilterShownText = std::function<std::string(const char* pattern)>;
void DescribeShownStrings(const StringFilter* e, long includeLabel, long label, FilterTarget target,
                          const FilterShownText& shown, std::vector<std::string>& out);
// Page patterns, each the page with its query text (withQuery) or alone, or
// as shown(element) gives it.
void DescribePages(const PageFilter* e, long includeLabel, long label, bool withQuery, FilterTarget target,
                   std::vector<std::string>& out);
using FilterShownPage = std::function<std::string(const udtPageElement& element)>;
void DescribeShownPages(const PageFilter* e, long includeLabel, long label, FilterTarget target,
                        const FilterShownPage& shown, std::vector<std::string>& out);
// The same with each pattern shown as the description of its domain code.
void DescribeDomains(const StringFilter* e, long includeLabel, long label, FilterTarget target,
                     const ProgramOptions* po, std::vector<std::string>& out);
void DescribeNumbers(const NumericFilter* e, long label, FilterNumberText text, std::vector<std::string>& out);
void DescribeDates(const DateFilter* e, std::vector<std::string>& out);

// The description of a domain code from the domains file of the install
// directory; the code itself when there is none.
std::string DomainDescription(const ProgramOptions* po, const char* code);

// Line forms of a description.
std::string HtmlFilterLine(const std::string& phrase);
std::string RtfFilterLine(const std::string& phrase);

// Appends whole pieces to a working text of FilterSet::kWorkSize; a piece
// that does not fit is left out with every later one.
class FilterWork {
 public:
  FilterWork() { text_[0] = 0; }
  void Add(const std::string& piece);
  bool Full() const { return full_; }
  // Copies into the caller's buffer, cut at a line end when it is smaller.
  void CopyTo(char* output, size_t size) const;

 private:
  char text_[FilterSet::kWorkSize];
  size_t used_ = 0;
  bool full_ = false;
};

// Writes the options of a list box: one per line, "<OPTION VALUE="name_i">"
// with i the position from 0; returns how many fitted.
int AddListBoxOptions(FilterWork& work, const char* name, const std::vector<std::string>& lines);
// One option of the menu of elements that can be added; 1 when it fitted.
int AddAvailableOption(FilterWork& work, const char* name, int entries, long label);

// The description of a filter in its HTML or RTF line form.
void AddFilterLines(FilterWork& work, const std::vector<std::string>& lines, FilterTarget target);
// The same as the whole of a display, copied to output cut at a line end.
void WriteFilterLines(const std::vector<std::string>& lines, FilterTarget target, char* output, size_t size);

// The menu of elements that can be added, from a kind's table: the options
// offered, in table order. Returns how many fitted.
struct AvailableFilter {
  const char* name;
  int entries;  // the element's patterns so far
  long label;
  bool offered = true;
};
int WriteAvailableFilters(const std::vector<AvailableFilter>& options, char* output, size_t size);

// The list box of a filter's elements: lines holds one element's
// description lines, which Add writes under the element's name and clears.
class FilterListBox {
 public:
  std::vector<std::string> lines;
  void Add(const char* name) {
    count_ += AddListBoxOptions(work_, name, lines);
    lines.clear();
  }
  // Copies the options to output (cut at a line end); returns how many fitted.
  int Finish(char* output, size_t size) const {
    work_.CopyTo(output, size);
    return count_;
  }

 private:
  FilterWork work_;
  int count_ = 0;
};
