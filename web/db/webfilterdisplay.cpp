// The descriptions of a web filter (HTML lines, RTF paragraphs) and the two
// menus with which a reader edits it. Every text that comes from the filter
// or from a file (patterns, pages, titles, query texts, ad names, domain
// descriptions) is escaped for where it lands; the language texts are the
// program's own.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/dates.h"
#include "core/domains.h"
#include "core/escape.h"
#include "core/helpers.h"
#include "core/vsr.h"
#include "web/db/webdb.h"
#include "web/db/webfilter.h"
#include "web/options/websettings.h"

namespace {

// Size of the text buffers below. GetVSR and several other text calls are not told a size, so what
// they write has to fit in this many bytes.
constexpr size_t kText = 1100;

// Returns a string of its own, so several language texts can be joined in one expression without
// sharing a buffer.
std::string Vsr(long id) {
  char b[kText];
  GetVSR(id, b);
  return b;
}

// A value for the text tables of dates and numbers, kept to a sane range
// (the tables answer the empty text outside their own).
int Small(long v) { return v < -1 ? -1 : (v > 100000 ? 100000 : static_cast<int>(v)); }

using Escaper = std::string (*)(const char*);

// The target selects the escaping, and for kListBox it also makes Pages show page names instead of
// titles.
enum Target { kHtml, kRtf, kListBox };

struct Line {
  std::string phrase;
  bool numeric;  // an RTF paragraph of its own form
};

// The phrase of one text element, with the element text escaped.
std::string TextPhrase(long includeLabel, long label, long exclude, long mode, const std::string& shown) {
  char b[4000];
  WebFilter::CreateFilterText(b, sizeof b, Vsr(includeLabel).c_str(), Vsr(label).c_str(), exclude, mode,
                              shown.c_str());
  return b;
}

// Turns the elements of one filter into phrases for one target. The methods append to a list that
// the caller passes in, one line per entry and in entry order. Texts from the filter are escaped
// before they go into a phrase, so callers add only markup around them and must not escape again.
// The filter and the option objects are borrowed and must outlive the describer.
class Describer {
 public:
  Describer(const WebFilter& f, ProgramOptions* po, WebReportOptions* wro, WebDB* db, Target target)
      : f_(f), po_(po), wro_(wro), db_(db), target_(target) {
    // List boxes are HTML too, so only RTF needs an escaper of its own.
    esc_ = target == kRtf ? &RtfEscape : &HtmlEscape;
  }

  std::string Esc(const std::string& s) const { return esc_(s.c_str()); }

  // A page shown as its title or itself, shortened to the report's length.
  std::string ShownPage(const char* page) const {
    char title[kText];
    long date = 0;
    // The page is put in first, so it is what gets shown when titles are switched off or no
    // database was passed.
    BoundedCopy(title, sizeof title, page);
    if (wro_ && wro_->ResolveTitles && db_) db_->bGetTitle(page, date, title);
    int length = wro_ ? wro_->TitleLength : 0;
    // The limit keeps the shortened title within the 1100 bytes of out, whatever length the report
    // options ask for.
    if (length > 1000) length = 1000;
    char out[kText];
    FixWebTitle(out, title, length);
    return out;
  }

  std::string Domain(const char* code) const {
    if (!po_) return code;
    char dir[600];
    // InstallDir has to end in its separator already: "/opt/stats/" gives "/opt/stats/data/". The
    // domain table object is built anew for each entry shown.
    std::snprintf(dir, sizeof dir, "%sdata%c", po_->InstallDir, po_->PathSeparator);
    VSDBDomain domains(dir);
    char out[kText];
    domains.GetDomain(code, out, sizeof out);
    return out;
  }

  std::string Ad(const char* file) const {
    char out[kText];
    // The file name is the starting text, and stays the answer when there are no report options to
    // describe the ad.
    BoundedCopy(out, sizeof out, file);
    if (wro_) wro_->GetAdDescription(out, file);
    return out;
  }

  // inc is the label for an including entry and label the one for the other forms;
  // CreateFilterText picks between them. kind selects what is shown: 1 a domain description, 2 an
  // ad description, anything else the text itself.
  void Strings(const StringFilter* e, long inc, long label, std::vector<Line>& out, int kind = 0) const {
    for (int i = 0; i < e->count; ++i) {
      const udtStringElement& el = e->elements[i];
      std::string shown = kind == 1 ? Domain(el.text) : (kind == 2 ? Ad(el.text) : std::string(el.text));
      out.push_back({TextPhrase(inc, label, el.exclude, el.matchMode, Esc(shown)), false});
    }
  }

  void Pages(const PageFilter* e, long inc, long label, bool unchanged, std::vector<Line>& out) const {
    // A title is looked up only for an entry without a query text. One with a query keeps its page
    // name, and the query is appended to it.
    for (int i = 0; i < e->count; ++i) {
      const udtPageElement& el = e->elements[i];
      std::string shown;
      if (unchanged || target_ == kListBox)
        shown = el.page;
      else
        shown = (el.query[0] ? std::string(el.page) : ShownPage(el.page)) + el.query;
      out.push_back({TextPhrase(inc, label, el.exclude, el.matchMode, Esc(shown)), false});
    }
  }

  void Numbers(const NumericFilter* e, long label, int kind, std::vector<Line>& out) const {
    for (int i = 0; i < e->count; ++i) {
      char value[kText] = "";
      long v = e->values[i];
      switch (kind) {
        case 0: GetPrintDayOfWeek(Small(v), value); break;
        // Hour values are stored one higher than the hour they mean: a stored 14 prints hour 13,
        // and 1 prints hour 0.
        case 1: GetPrintHour(Small(v - 1), value); break;
        case 2: GetPrintDuration(Small(v), value); break;
        case 3: GetPrintPagesViewed(Small(v), value); break;
        default: GetHTTPErrorMessage(v, value); break;
      }
      // The value comes from the program's own text tables, so it is joined without escaping.
      out.push_back({Vsr(label) + Vsr(86) + " " + value, true});
    }
  }

  void Dates(std::vector<Line>& out) const {
    VSLocale locale{};
    GetLocale(&locale);
    for (int i = 0; i < f_.dates->count; ++i) {
      const udtDateRange& r = f_.dates->ranges[i];
      char start[kText], end[kText], special[kText] = "", day[kText] = "";
      GetPrintDate(r.start, 0, start, sizeof start, 1);
      GetPrintDate(r.end, 0, end, sizeof end, 1);
      if (r.code) GetPrintSpecialDate(special, Small(r.code));
      std::string s;
      // A range of several days prints both ends, and a single day prints its weekday with the
      // date. When the range has a code, its special name leads and the dates follow in brackets,
      // as in "name (start - end)".
      if (r.start != r.end) {
        s = Vsr(120) + Vsr(86) + " ";
        s += r.code ? std::string(special) + " (" + start + " - " + end + ")" : std::string(start) + " - " + end;
      } else {
        GetPrintDayOfWeek(iGetDayOfWeek(r.start), day);
        // Date format 3 puts the weekday after the date; the others put it before.
        std::string pair = locale.DateFormat == 3 ? std::string(start) + ", " + day : std::string(day) + ", " + start;
        s = Vsr(115) + Vsr(86) + " " + (r.code ? std::string(special) + " (" + pair + ")" : pair);
      }
      out.push_back({s, false});
    }
  }

  void Browsers(std::vector<Line>& out, bool breakdownFirst) const {
    // Spiders and browsers share the same elements, so the spider switch decides which pair of
    // labels the entries get.
    long inc = f_.spider ? 686 : 63, label = f_.spider ? 687 : 65;
    // With breakdownFirst set, active breakdown entries replace the plain browser entries; the two
    // are not listed together.
    if (breakdownFirst && f_.browbr->count)
      Strings(f_.browbr, inc, label, out);
    else
      Strings(f_.brow, inc, label, out);
  }

  // The order of the calls is the order in which the reader sees the criteria, in HTML and RTF
  // alike.
  std::vector<Line> Description() const {
    std::vector<Line> out;
    Dates(out);
    Strings(f_.host, 353, 357, out);
    Strings(f_.cookie, 820, 822, out);
    Strings(f_.dir, 137, 135, out);
    Strings(f_.depart, 126, 127, out);
    Strings(f_.user, 758, 759, out);
    Strings(f_.dom, 185, 186, out, 1);
    // With a status element active, the page entries get a different pair of labels and stay as
    // page names, with no title lookup.
    if (f_.status->count) {
      Pages(f_.page, 623, 624, true, out);
      Numbers(f_.status, 288, 4, out);
    } else {
      Pages(f_.page, 532, 534, false, out);
    }
    Browsers(out, true);
    Strings(f_.plat, 560, 561, out);
    Numbers(f_.dow, 191, 0, out);
    Numbers(f_.time, 363, 1, out);
    Numbers(f_.duration, 781, 2, out);
    Numbers(f_.pageviews, 914, 3, out);
    // For both kinds of referrer, active breakdown entries are shown in place of the page entries,
    // so a filter that has both prints only the breakdown.
    Strings(f_.refbr->count ? f_.refbr : f_.ref, 588, 590, out);
    Strings(f_.initrefbr->count ? f_.initrefbr : f_.initref, 993, 1002, out);
    Strings(f_.key, 385, 385, out);
    Strings(f_.lkey, 418, 418, out);
    Pages(f_.entry, 250, 251, false, out);
    Pages(f_.exit, 307, 308, false, out);
    Strings(f_.ad, 2, 25, out, 2);
    Strings(f_.link, 408, 410, out);
    return out;
  }

  std::vector<std::string> PathSteps() const {
    std::vector<std::string> steps;
    // The length is limited again because pathlen can be set from outside, and f_.path has only
    // kPathSteps slots.
    int n = f_.pathlen < 0 ? 0 : (f_.pathlen > WebFilter::kPathSteps ? WebFilter::kPathSteps : f_.pathlen);
    for (int i = 0; i < n; ++i) steps.push_back(Esc(ShownPage(f_.path[i])));
    return steps;
  }

 private:
  const WebFilter& f_;
  ProgramOptions* po_;
  WebReportOptions* wro_;
  WebDB* db_;
  Target target_;
  Escaper esc_;
};

// Appends whole pieces to a working text of kWorkSize; a piece that does
// not fit is left out with every later one.
class Work {
 public:
  Work() { text_[0] = 0; }
  void Add(const std::string& piece) {
    // The extra byte is for the closing zero. Once full_ is set it stays set, otherwise a short
    // later piece could slip in after a gap.
    if (full_ || used_ + piece.size() + 1 > sizeof text_) {
      full_ = true;
      return;
    }
    std::memcpy(text_ + used_, piece.c_str(), piece.size() + 1);
    // The closing zero is not counted, so the next piece overwrites it and the text stays one
    // string.
    used_ += piece.size();
  }
  bool Full() const { return full_; }
  // Copies into the caller's buffer, cut at a line end when it is smaller.
  void CopyTo(char* output, size_t size) const {
    if (size == 0) return;
    size_t n = used_;
    if (n + 1 > size) {
      // Example: with "abc\ndefghij\n" and a size of 10, n starts at 9 and moves back to 4, which
      // leaves "abc\n". If no line end fits, the output is empty.
      n = size - 1;
      while (n > 0 && text_[n - 1] != '\n') --n;
    }
    std::memcpy(output, text_, n);
    output[n] = 0;
  }

 private:
  char text_[FilterSet::kWorkSize];
  size_t used_ = 0;
  bool full_ = false;
};

}  // namespace

void WebFilter::CreateFilterText(char* buffer, size_t size, const char* includeLabel, const char* label,
                                 long exclude, long matchMode, const char* text) {
  if (size == 0) return;
  // Match mode 0 has a short form in which the choice of label tells inclusion from exclusion. The
  // other modes use label in both cases and spell out polarity and mode as separate words.
  if (matchMode == 0) {
    if (exclude == 0)
      std::snprintf(buffer, size, "%s%s %s", includeLabel, Vsr(86).c_str(), text);
    else
      std::snprintf(buffer, size, "%s %s %s", label, Vsr(463).c_str(), text);
    return;
  }
  // Modes 1 and 2 have words of their own, and every other nonzero mode falls to text 90.
  std::string mode = Vsr(matchMode == 1 ? 707 : (matchMode == 2 ? 236 : 90));
  std::string polarity = Vsr(exclude == 0 ? 715 : 716);
  VSLocale locale{};
  GetLocale(&locale);
  // Character set 3 needs another word order, with the filter text ahead of mode and polarity. The
  // text is passed as an argument, so a percent sign in a pattern prints as it is.
  if (locale.CharacterSet == 3)
    std::snprintf(buffer, size, "%s %s %s %s", label, text, mode.c_str(), polarity.c_str());
  else
    std::snprintf(buffer, size, "%s %s %s %s", label, polarity.c_str(), mode.c_str(), text);
}

void WebFilter::Display(char* output, size_t size, ProgramOptions& po, WebReportOptions& wro, WebDB* db) const {
  Describer d(*this, &po, &wro, db, kHtml);
  Work w;
  for (const Line& l : d.Description()) w.Add("        <FONT SIZE=\"+1\">" + l.phrase + "</FONT><BR>\n");
  std::vector<std::string> steps = d.PathSteps();
  if (!steps.empty()) {
    w.Add("        <CENTER><TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0>\n");
    char row[2000];
    // The label cell spans as many rows as there are steps. With three steps it covers this row
    // and the two added by the loop, which is why those have no label cell.
    std::snprintf(row, sizeof row,
                  "            <TR><TD ROWSPAN=%d VALIGN=TOP ALIGN=LEFT><FONT SIZE=\"+1\"><B>%s%s</B></FONT></TD> "
                  "<TD>&nbsp;</TD> <TD ALIGN=LEFT><FONT SIZE=\"+1\">%s</FONT></TD> </TR>\n",
                  static_cast<int>(steps.size()), Vsr(545).c_str(), Vsr(86).c_str(), steps[0].c_str());
    w.Add(row);
    for (size_t i = 1; i < steps.size(); ++i)
      w.Add("            <TR> <TD>&nbsp;</TD> <TD ALIGN=LEFT><FONT SIZE=\"+1\">" + steps[i] + "</FONT></TD></TR>\n");
    w.Add("        </TABLE></CENTER>\n");
  }
  w.CopyTo(output, size);
}

void WebFilter::DisplayRTF(char* output, size_t size, ProgramOptions& po, WebReportOptions& wro,
                           WebDB* db) const {
  Describer d(*this, &po, &wro, db, kRtf);
  Work w;
  for (const Line& l : d.Description()) w.Add("\\pard\\plain \\s1\\qc \\b\\fs32 {" + l.phrase + " \\par }\n");
  std::vector<std::string> steps = d.PathSteps();
  if (!steps.empty()) {
    // Defines a table row of two cells by their right edges, and has to precede the cell contents.
    // The label goes in the left cell and all steps share the right one, separated by \par.
    w.Add("\\trowd \\trgaph70 \\clvertalt\\cltxlrtb \\cellx4950\\clvertalt\\cltxlrtb \\cellx10170");
    w.Add("\\pard\\plain\\widctlpar\\intbl\\adjustright \\s1\\qr \\b\\fs32 {" + Vsr(545) + Vsr(86) + " \\cell }");
    // The brace opened here stays open across the pieces for the steps and is closed by the one
    // that ends the cell.
    w.Add("\\pard\\plain\\widctlpar\\intbl\\adjustright \\s1\\ql \\b\\fs32 {");
    w.Add(steps[0] + "\n");
    for (size_t i = 1; i < steps.size(); ++i) w.Add(" \\par " + steps[i] + "\n");
    w.Add("\\cell } {\\row }\n");
  }
  w.CopyTo(output, size);
}

int WebFilter::iDisplayListBox(char* output, size_t size, ProgramOptions& po, WebReportOptions& wro) const {
  // No database is passed, and pages are shown under their own names, so entries here never depend
  // on stored titles.
  Describer d(*this, &po, &wro, nullptr, kListBox);
  Work w;
  int n = 0;
  auto add = [&](const char* name, const std::vector<Line>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
      char head[100];
      // The option value is the element name and the entry's index, so host_1 stands for the
      // second host entry. Lines must therefore come from a single element, in its own order.
      std::snprintf(head, sizeof head, "           <OPTION VALUE=\"%s_%d\">", name, static_cast<int>(i));
      w.Add(head + lines[i].phrase + "\n");
      // An option that was left out for lack of room is not counted.
      if (!w.Full()) ++n;
    }
  };
  std::vector<Line> l;
  // The fill functions all append to the one list l, so it is emptied before each of them and
  // returned as a copy.
  auto lines = [&](auto fill) {
    l.clear();
    fill();
    return l;
  };
  // The breakdown is not wanted here: the brow_ indexes have to refer to entries of the brow
  // element.
  add("brow", lines([&] { d.Browsers(l, false); }));
  add("plat", lines([&] { d.Strings(plat, 560, 561, l); }));
  add("host", lines([&] { d.Strings(host, 353, 357, l); }));
  add("cookie", lines([&] { d.Strings(cookie, 820, 822, l); }));
  add("dir", lines([&] { d.Strings(dir, 137, 135, l); }));
  add("depart", lines([&] { d.Strings(depart, 126, 127, l); }));
  add("date", lines([&] { d.Dates(l); }));
  add("dow", lines([&] { d.Numbers(dow, 191, 0, l); }));
  add("dom", lines([&] { d.Strings(dom, 185, 186, l, 1); }));
  add("duration", lines([&] { d.Numbers(duration, 781, 2, l); }));
  add("entry", lines([&] { d.Pages(entry, 250, 251, true, l); }));
  add("exit", lines([&] { d.Pages(exit, 307, 308, true, l); }));
  add("status", lines([&] { d.Numbers(status, 288, 4, l); }));
  add("key", lines([&] { d.Strings(key, 385, 385, l); }));
  add("lkey", lines([&] { d.Strings(lkey, 418, 418, l); }));
  add("page", lines([&] { d.Pages(page, 532, 534, true, l); }));
  add("pageviews", lines([&] { d.Numbers(pageviews, 914, 3, l); }));
  add("ref", lines([&] { d.Strings(ref, 588, 590, l); }));
  add("initref", lines([&] { d.Strings(initref, 993, 1002, l); }));
  add("time", lines([&] { d.Numbers(time, 363, 1, l); }));
  add("user", lines([&] { d.Strings(user, 758, 759, l); }));
  add("ad", lines([&] { d.Strings(ad, 2, 25, l, 2); }));
  add("link", lines([&] { d.Strings(link, 408, 410, l); }));
  w.CopyTo(output, size);
  return n;
}

int WebFilter::iDisplayAvailableFilters(char* output, size_t size, const char* reportPage) const {
  // A null page name counts as empty, and any name outside the three groups below is treated as a
  // visit report.
  std::string p = reportPage ? reportPage : "";
  bool adPage = p == "ad" || p == "advw" || p == "adimp" || p == "adclk";
  bool errorPage = p == "error" || p == "errorbreakdown";
  bool linkPage = p == "link" || p == "linkbr";
  bool visitPage = !adPage && !errorPage && !linkPage;
  // One menu choice, with its label and whether this report offers it. The choices brow and spider
  // both stand for the brow element. While it is empty, a visit report offers both; once it has
  // entries, only the one that agrees with the spider switch can appear, so the two kinds are not
  // mixed.
  struct Option {
    const char* name;
    int entries;
    long label;
    bool offered;
  } options[] = {
      {"ad", ad->count, 2, adPage},
      {"brow", brow->count, 63, !(brow->count && spider)},
      {"cookie", cookie->count, 820, visitPage},
      {"date", dates->count, 115, true},
      {"dow", dow->count, 191, true},
      {"depart", depart->count, 126, visitPage},
      {"dir", dir->count, 137, visitPage},
      {"dom", dom->count, 185, true},
      {"entry", entry->count, 250, visitPage},
      {"status", status->count, 288, errorPage},
      {"exit", exit->count, 307, visitPage},
      {"host", host->count, 353, true},
      {"initref", initref->count, 993, visitPage},
      {"key", key->count, 384, visitPage},
      {"link", link->count, 408, linkPage},
      {"lkey", lkey->count, 417, !adPage && !linkPage},
      {"pageviews", pageviews->count, 914, visitPage},
      {"page", page->count, 532, !adPage && !linkPage},
      {"plat", plat->count, 560, true},
      {"ref", ref->count, 588, true},
      {"spider", brow->count, 686, visitPage && (brow->count == 0 || spider != 0)},
      {"time", time->count, 720, true},
      {"user", user->count, 758, visitPage},
      {"duration", duration->count, 781, visitPage},
  };
  Work w;
  int n = 0;
  for (const Option& o : options) {
    if (!o.offered) continue;
    char line[1200];
    // The number is the entry count, which is the index after the last one in use: with host_0 and
    // host_1 present, the value is host_2.
    std::snprintf(line, sizeof line, "        <OPTION VALUE=\"%s_%d\">%s\n", o.name, o.entries, Vsr(o.label).c_str());
    w.Add(line);
    if (!w.Full()) ++n;
  }
  w.CopyTo(output, size);
  return n;
}
