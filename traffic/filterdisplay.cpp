/*
 * Turns the elements of a report filter into readable phrases and then into HTML, RTF or list box
 * lines. The Describe functions append one phrase per element to a vector, taking their wording
 * from numbered language texts and, for text and page patterns, escaping the pattern for its
 * target. The line writers wrap those phrases without escaping them again, so a phrase has to be
 * escaped before it reaches them. Finished lines collect in a FilterWork, which accepts whole
 * pieces until one does not fit and is then copied to the caller's buffer, cut at a line end.
 */
#include "traffic/filterdisplay.h"

#include <cstdio>
#include <cstring>

#include "install/config.h"
#include "install/domains.h"
#include "install/langids.h"
#include "install/vsr.h"
#include "util/dates.h"
#include "util/escape.h"
#include "util/helpers.h"

namespace {

constexpr size_t kText = 1100;

// The phrase is built in a fixed buffer, so a very long pattern is cut at 3999 characters.
std::string Condition(long includeLabel, long label, long exclude, long mode, const std::string& shown) {
  char b[4000];
  CreateFilterCondition(b, sizeof b, FilterLabel(includeLabel).c_str(), FilterLabel(label).c_str(), exclude, mode,
                        shown.c_str());
  return b;
}

int Small(long v) { return FilterSmallValue(v); }

}  // namespace

// The clamp comes before the narrowing to int, so a huge long cannot wrap: 250000 becomes 100000
// and -7 becomes -1.
int FilterSmallValue(long v) { return v < -1 ? -1 : (v > 100000 ? 100000 : static_cast<int>(v)); }
void DayOfWeekText(long value, char* out) { GetPrintDayOfWeek(Small(value), out); }
// Keys run from 1 while the printed hours run from 0, so key 24 prints hour 23.
void HourPlusOneText(long value, char* out) { GetPrintHour(Small(value) - 1, out); }
void DurationText(long value, char* out) { GetPrintDuration(Small(value), out); }
void HttpStatusText(long value, char* out) { GetHTTPErrorMessage(value, out); }

std::string FilterLabel(long id) {
  char b[kText];
  GetVSR(id, b);
  return b;
}

void CreateFilterCondition(char* buffer, size_t size, const char* includeLabel, const char* label, long exclude,
                           long matchMode, const char* text) {
  if (size == 0) return;
  // Mode 0 has no match verb. An included pattern follows includeLabel and the joining text, an
  // excluded one follows label and text 463.
  if (matchMode == 0) {
    if (exclude == 0)
      std::snprintf(buffer, size, "%s%s %s", includeLabel, FilterLabel(kTextLabelJoin).c_str(), text);
    else
      std::snprintf(buffer, size, "%s %s %s", label, FilterLabel(463).c_str(), text);
    return;
  }
  // Modes other than 0, 1 and 2 share the verb of text 90, and a nonzero exclude of whatever value
  // selects text 716.
  std::string mode = FilterLabel(matchMode == 1 ? 707 : (matchMode == 2 ? 236 : 90));
  std::string polarity = FilterLabel(exclude == 0 ? 715 : 716);
  VSLocale locale{};
  GetLocale(&locale);
  // Character set 3 puts the pattern straight after the label, with verb and polarity last; the
  // other sets end with the pattern.
  if (locale.CharacterSet == 3)
    std::snprintf(buffer, size, "%s %s %s %s", label, text, mode.c_str(), polarity.c_str());
  else
    std::snprintf(buffer, size, "%s %s %s %s", label, polarity.c_str(), mode.c_str(), text);
}

std::string EscapeFor(FilterTarget target, const std::string& text) {
  // List box text takes the HTML escaping too; RTF alone depends on the locale's character set.
  if (target != FilterTarget::kRtf) return HtmlEscape(text.c_str());
  VSLocale locale{};
  GetLocale(&locale);
  return RtfEscape(text.c_str(), static_cast<int>(locale.CharacterSet));
}

void DescribeShownStrings(const StringFilter* e, long includeLabel, long label, FilterTarget target,
                          const FilterShownText& shown, std::vector<std::string>& out) {
  for (int i = 0; i < e->count; ++i) {
    const udtStringElement& el = e->elements[i];
    // shown gets the raw pattern and its result is escaped afterwards. In the other order a domain
    // code could be altered before its lookup, and the description would go out unescaped.
    out.push_back(Condition(includeLabel, label, el.exclude, el.matchMode, EscapeFor(target, shown(el.text))));
  }
}

void DescribeStrings(const StringFilter* e, long includeLabel, long label, FilterTarget target,
                     std::vector<std::string>& out) {
  DescribeShownStrings(e, includeLabel, label, target, [](const char* text) { return std::string(text); }, out);
}

void DescribeDomains(const StringFilter* e, long includeLabel, long label, FilterTarget target,
                     const ProgramOptions* po, std::vector<std::string>& out) {
  DescribeShownStrings(e, includeLabel, label, target, [po](const char* text) { return DomainDescription(po, text); },
                       out);
}

void DescribeShownPages(const PageFilter* e, long includeLabel, long label, FilterTarget target,
                        const FilterShownPage& shown, std::vector<std::string>& out) {
  for (int i = 0; i < e->count; ++i) {
    const udtPageElement& el = e->elements[i];
    out.push_back(Condition(includeLabel, label, el.exclude, el.matchMode, EscapeFor(target, shown(el))));
  }
}

void DescribePages(const PageFilter* e, long includeLabel, long label, bool withQuery, FilterTarget target,
                   std::vector<std::string>& out) {
  DescribeShownPages(
      e, includeLabel, label, target,
      [withQuery](const udtPageElement& el) { return withQuery ? std::string(el.page) + el.query : el.page; }, out);
}

void DescribeNumbers(const NumericFilter* e, long label, FilterNumberText text, std::vector<std::string>& out) {
  for (int i = 0; i < e->count; ++i) {
    // Starts empty so that a formatter that writes nothing still leaves a valid string to append.
    char value[kText] = "";
    text(e->values[i], value);
    out.push_back(FilterLabel(label) + FilterLabel(kTextLabelJoin) + " " + value);
  }
}

void DescribeDates(const DateFilter* e, std::vector<std::string>& out) {
  VSLocale locale{};
  GetLocale(&locale);
  for (int i = 0; i < e->count; ++i) {
    const udtDateRange& r = e->ranges[i];
    char start[kText], end[kText], special[kText] = "", day[kText] = "";
    GetPrintDate(r.start, 0, start, sizeof start, 1);
    GetPrintDate(r.end, 0, end, sizeof end, 1);
    // Code 0 marks a plain date; otherwise the special name leads and the dates follow in
    // parentheses.
    if (r.code) GetPrintSpecialDate(special, Small(r.code));
    std::string s;
    // Equal ends are shown as one day with its weekday, under text 115 instead of 120.
    if (r.start != r.end) {
      s = FilterLabel(120) + FilterLabel(kTextLabelJoin) + " ";
      s += r.code ? std::string(special) + " (" + start + " - " + end + ")" : std::string(start) + " - " + end;
    } else {
      GetPrintDayOfWeek(iGetDayOfWeek(r.start), day);
      std::string pair = locale.DateFormat == 3 ? std::string(start) + ", " + day : std::string(day) + ", " + start;
      s = FilterLabel(115) + FilterLabel(kTextLabelJoin) + " " +
          (r.code ? std::string(special) + " (" + pair + ")" : pair);
    }
    out.push_back(s);
  }
}

std::string DomainDescription(const ProgramOptions* po, const char* code) {
  if (!po) return code;
  char dir[600];
  // No separator is put before "data", so InstallDir must already end with one.
  std::snprintf(dir, sizeof dir, "%sdata%c", po->InstallDir, po->PathSeparator);
  VSDBDomain domains(dir);
  char out[kText];
  domains.GetDomain(code, out, sizeof out);
  return out;
}

std::string HtmlFilterLine(const std::string& phrase) { return "        <FONT SIZE=\"+1\">" + phrase + "</FONT><BR>\n"; }

std::string RtfFilterLine(const std::string& phrase) { return "\\pard\\plain \\s1\\qc \\b\\fs32 {" + phrase + " \\par }\n"; }

void FilterWork::Add(const std::string& piece) {
  // The extra 1 keeps room for the terminator, which the next piece overwrites. Once full_ is set
  // even a shorter piece is refused, so the text never has a gap in the middle.
  if (full_ || used_ + piece.size() + 1 > sizeof text_) {
    full_ = true;
    return;
  }
  std::memcpy(text_ + used_, piece.c_str(), piece.size() + 1);
  used_ += piece.size();
}

void FilterWork::CopyTo(char* output, size_t size) const {
  if (size == 0) return;
  size_t n = used_;
  if (n + 1 > size) {
    // Backs up to just after the last newline that fits: "abcd\nefghij\n" into 10 bytes starts at
    // 9 and ends at 5, giving "abcd\n". Without a newline in reach the output is empty.
    n = size - 1;
    while (n > 0 && text_[n - 1] != '\n') --n;
  }
  std::memcpy(output, text_, n);
  output[n] = 0;
}

int AddListBoxOptions(FilterWork& work, const char* name, const std::vector<std::string>& lines) {
  int n = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    char head[160];
    std::snprintf(head, sizeof head, "           <OPTION VALUE=\"%s_%d\">", name, static_cast<int>(i));
    work.Add(head + lines[i] + "\n");
    // Full() stays set after the first refusal, so testing it after Add counts just the options
    // that went in.
    if (!work.Full()) ++n;
  }
  return n;
}

void AddFilterLines(FilterWork& work, const std::vector<std::string>& lines, FilterTarget target) {
  for (const std::string& l : lines) work.Add(target == FilterTarget::kRtf ? RtfFilterLine(l) : HtmlFilterLine(l));
}

void WriteFilterLines(const std::vector<std::string>& lines, FilterTarget target, char* output, size_t size) {
  FilterWork w;
  AddFilterLines(w, lines, target);
  w.CopyTo(output, size);
}

int WriteAvailableFilters(const std::vector<AvailableFilter>& options, char* output, size_t size) {
  FilterWork w;
  int n = 0;
  for (const AvailableFilter& o : options)
    if (o.offered) n += AddAvailableOption(w, o.name, o.entries, o.label);
  w.CopyTo(output, size);
  return n;
}

int AddAvailableOption(FilterWork& work, const char* name, int entries, long label) {
  char line[1200];
  // The number is the count of existing patterns, which is also the next free position: with two
  // patterns listed as _0 and _1, this option is _2.
  std::snprintf(line, sizeof line, "        <OPTION VALUE=\"%s_%d\">%s\n", name, entries, FilterLabel(label).c_str());
  work.Add(line);
  return work.Full() ? 0 : 1;
}
