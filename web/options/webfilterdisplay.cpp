// The descriptions of a web filter (HTML lines, RTF paragraphs) and the two
// menus with which a reader edits it. Every text that comes from the filter
// or from a file (patterns, pages, titles, query texts, ad names, domain
// descriptions) is escaped for where it lands; the language texts are the
// program's own.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "install/config.h"
#include "install/domains.h"
#include "install/langids.h"
#include "install/vsr.h"
#include "traffic/filterdisplay.h"
#include "util/dates.h"
#include "util/escape.h"
#include "util/helpers.h"
#include "web/db/webdb.h"
#include "web/db/webfilter.h"
#include "web/options/websettings.h"

namespace {

// Size of the title and ad buffers; it must stay above the 1000 to which ShownPage caps the title
// length.
constexpr size_t kText = 1100;

std::string Vsr(long id) { return FilterLabel(id); }

// Gives GetPrintPagesViewed the signature that the text table in Numbers needs.
void PagesViewedText(long value, char* out) { GetPrintPagesViewed(FilterSmallValue(value), out); }

using Target = FilterTarget;
constexpr Target kHtml = FilterTarget::kHtml, kRtf = FilterTarget::kRtf, kListBox = FilterTarget::kListBox;

using Line = std::string;

// Gathers the description lines of one filter for one output target. The methods append to the
// caller's vector, so the order of calls is the order of the lines. It keeps a reference and
// pointers, so the filter, settings and database must outlive it. The settings and database may be
// null: pages then get no title look-up, and without settings ads keep their file name.
class Describer {
 public:
  Describer(const WebFilter& f, ProgramOptions* po, WebReportOptions* wro, WebDB* db, Target target)
      : f_(f), po_(po), wro_(wro), db_(db), target_(target) {}

  std::string Esc(const std::string& s) const { return EscapeFor(target_, s); }

  // A page shown as its title or itself, shortened to the report's length.
  std::string ShownPage(const char* page) const {
    char title[kText];
    long date = 0;
    // The page goes in first, so it stands as its own title when no look-up is made.
    BoundedCopy(title, sizeof title, page);
    if (wro_ && wro_->ResolveTitles && db_) db_->bGetTitle(page, date, title);
    int length = wro_ ? wro_->TitleLength : 0;
    // A configured length of 1500 becomes 1000, which keeps the request below the 1100 bytes of
    // out.
    if (length > 1000) length = 1000;
    char out[kText];
    FixWebTitle(out, title, length);
    return out;
  }

  std::string Ad(const char* file) const {
    char out[kText];
    BoundedCopy(out, sizeof out, file);
    if (wro_) wro_->GetAdDescription(out, file);
    return out;
  }

  // kind picks the writer: 0 for plain patterns, 1 for domains, which also need the program
  // options, and any other value for ads, whose files are shown through Ad.
  void Strings(const StringFilter* e, long inc, long label, std::vector<Line>& out, int kind = 0) const {
    if (kind == 0) return DescribeStrings(e, inc, label, target_, out);
    if (kind == 1) return DescribeDomains(e, inc, label, target_, po_, out);
    DescribeShownStrings(e, inc, label, target_, [this](const char* file) { return Ad(file); }, out);
  }

  // A page shown as its title unless it is shown unchanged (and always in
  // a list box), or has a query text.
  void Pages(const PageFilter* e, long inc, long label, bool unchanged, std::vector<Line>& out) const {
    if (unchanged || target_ == kListBox) return DescribePages(e, inc, label, false, target_, out);
    // An element with a query keeps its plain page: "/a.asp" with "?id=5" shows as "/a.asp?id=5".
    // Without one, the title stands alone, as the appended query is empty.
    DescribeShownPages(
        e, inc, label, target_,
        [this](const udtPageElement& el) { return (el.query[0] ? std::string(el.page) : ShownPage(el.page)) + el.query; },
        out);
  }

  void Numbers(const NumericFilter* e, long label, int kind, std::vector<Line>& out) const {
    // kind is the index into this table and must be 0 to 4. Callers pass it as a plain number, so
    // the order must not change and a new text belongs at the end.
    static const FilterNumberText kTexts[] = {DayOfWeekText, HourPlusOneText, DurationText, PagesViewedText,
                                              HttpStatusText};
    DescribeNumbers(e, label, kTexts[kind], out);
  }

  void Dates(std::vector<Line>& out) const { DescribeDates(f_.dates, out); }

  void Browsers(std::vector<Line>& out, bool breakdownFirst) const {
    // A spider filter uses the same browser lists and differs just in its labels.
    long inc = f_.spider ? 686 : 63, label = f_.spider ? 687 : 65;
    // The breakdown list replaces the browser list instead of adding to it, and an empty one falls
    // back to the browser list.
    if (breakdownFirst && f_.browbr->count)
      Strings(f_.browbr, inc, label, out);
    else
      Strings(f_.brow, inc, label, out);
  }

  std::vector<Line> Description() const {
    std::vector<Line> out;
    Dates(out);
    Strings(f_.host, 353, 357, out);
    Strings(f_.cookie, 820, 822, out);
    Strings(f_.dir, 137, 135, out);
    Strings(f_.depart, 126, 127, out);
    Strings(f_.user, 758, 759, out);
    Strings(f_.dom, 185, 186, out, 1);
    // With a status filter the pages come first, unchanged and under labels 623 and 624, followed
    // by the status lines. Without one they appear as titles under 532 and 534, and no status line
    // is attempted.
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
    // As with browsers, a filled breakdown list takes the place of the plain one, here for
    // referrers and initial referrers.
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
    // Limits the length to 0 through kPathSteps: -1 gives no steps, and a larger count is cut, so
    // the loop never reads a step beyond that limit.
    int n = f_.pathlen < 0 ? 0 : (f_.pathlen > WebFilter::kPathSteps ? WebFilter::kPathSteps : f_.pathlen);
    // Escaping comes after shortening, so the shortening cannot cut an escape sequence in two.
    for (int i = 0; i < n; ++i) steps.push_back(Esc(ShownPage(f_.path[i])));
    return steps;
  }

 private:
  const WebFilter& f_;
  ProgramOptions* po_;
  WebReportOptions* wro_;
  WebDB* db_;
  Target target_;
};

}  // namespace

void WebFilter::CreateFilterText(char* buffer, size_t size, const char* includeLabel, const char* label,
                                 long exclude, long matchMode, const char* text) {
  CreateFilterCondition(buffer, size, includeLabel, label, exclude, matchMode, text);
}

void WebFilter::Display(char* output, size_t size, ProgramOptions& po, WebReportOptions& wro, WebDB* db) const {
  Describer d(*this, &po, &wro, db, kHtml);
  FilterWork w;
  AddFilterLines(w, d.Description(), FilterTarget::kHtml);
  std::vector<std::string> steps = d.PathSteps();
  if (!steps.empty()) {
    w.Add("        <CENTER><TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0>\n");
    char row[2000];
    // The label cell spans all the step rows. With three steps, this row holds the label and step
    // one, and the loop adds two rows that leave the label cell out.
    std::snprintf(row, sizeof row,
                  "            <TR><TD ROWSPAN=%d VALIGN=TOP ALIGN=LEFT><FONT SIZE=\"+1\"><B>%s%s</B></FONT></TD> "
                  "<TD>&nbsp;</TD> <TD ALIGN=LEFT><FONT SIZE=\"+1\">%s</FONT></TD> </TR>\n",
                  static_cast<int>(steps.size()), Vsr(545).c_str(), Vsr(kTextLabelJoin).c_str(), steps[0].c_str());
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
  FilterWork w;
  AddFilterLines(w, d.Description(), FilterTarget::kRtf);
  std::vector<std::string> steps = d.PathSteps();
  if (!steps.empty()) {
    // Opens a table row of two cells, ending at 4950 and 10170 twips: the label goes right-aligned
    // into the first, the steps left-aligned into the second.
    w.Add("\\trowd \\trgaph70 \\clvertalt\\cltxlrtb \\cellx4950\\clvertalt\\cltxlrtb \\cellx10170");
    w.Add("\\pard\\plain\\widctlpar\\intbl\\adjustright \\s1\\qr \\b\\fs32 {" + Vsr(545) + Vsr(kTextLabelJoin) +
          " \\cell }");
    w.Add("\\pard\\plain\\widctlpar\\intbl\\adjustright \\s1\\ql \\b\\fs32 {");
    w.Add(steps[0] + "\n");
    // Unlike the HTML table, all steps share one cell and are parted by \par; the group opened
    // before the first step is closed together with the cell below.
    for (size_t i = 1; i < steps.size(); ++i) w.Add(" \\par " + steps[i] + "\n");
    w.Add("\\cell } {\\row }\n");
  }
  w.CopyTo(output, size);
}

int WebFilter::iDisplayListBox(char* output, size_t size, ProgramOptions& po, WebReportOptions& wro) const {
  // No database is passed, so no titles are looked up: the list box shows the pages as the filter
  // holds them.
  Describer d(*this, &po, &wro, nullptr, kListBox);
  FilterListBox box;
  // l is the box's own line list. Each filter appends its lines there and box.Add then names the
  // field, so every such pair must stay together and in this order.
  std::vector<Line>& l = box.lines;
  // Passing false keeps to the browser list even when a breakdown is set; the referrer lists below
  // are likewise the plain ones, unlike in Description.
  d.Browsers(l, false);
  box.Add("brow");
  d.Strings(plat, 560, 561, l);
  box.Add("plat");
  d.Strings(host, 353, 357, l);
  box.Add("host");
  d.Strings(cookie, 820, 822, l);
  box.Add("cookie");
  d.Strings(dir, 137, 135, l);
  box.Add("dir");
  d.Strings(depart, 126, 127, l);
  box.Add("depart");
  d.Dates(l);
  box.Add("date");
  d.Numbers(dow, 191, 0, l);
  box.Add("dow");
  d.Strings(dom, 185, 186, l, 1);
  box.Add("dom");
  d.Numbers(duration, 781, 2, l);
  box.Add("duration");
  d.Pages(entry, 250, 251, true, l);
  box.Add("entry");
  d.Pages(exit, 307, 308, true, l);
  box.Add("exit");
  d.Numbers(status, 288, 4, l);
  box.Add("status");
  d.Strings(key, 385, 385, l);
  box.Add("key");
  d.Strings(lkey, 418, 418, l);
  box.Add("lkey");
  d.Pages(page, 532, 534, true, l);
  box.Add("page");
  d.Numbers(pageviews, 914, 3, l);
  box.Add("pageviews");
  d.Strings(ref, 588, 590, l);
  box.Add("ref");
  d.Strings(initref, 993, 1002, l);
  box.Add("initref");
  d.Numbers(time, 363, 1, l);
  box.Add("time");
  d.Strings(user, 758, 759, l);
  box.Add("user");
  d.Strings(ad, 2, 25, l, 2);
  box.Add("ad");
  d.Strings(link, 408, 410, l);
  box.Add("link");
  return box.Finish(output, size);
}

int WebFilter::iDisplayAvailableFilters(char* output, size_t size, const char* reportPage) const {
  std::string p = reportPage ? reportPage : "";
  bool adPage = p == "ad" || p == "advw" || p == "adimp" || p == "adclk";
  bool errorPage = p == "error" || p == "errorbreakdown";
  bool linkPage = p == "link" || p == "linkbr";
  // A page name not listed above counts as a visit page, and so does a null one, which was turned
  // into "".
  bool visitPage = !adPage && !errorPage && !linkPage;
  // The last value of a row says whether the filter suits this report page. "brow" and "spider"
  // share one list, so entries in it rule out one of the two: with entries and spider 0, just
  // "brow" remains; with spider set, "spider" remains, on visit pages alone. While the list is
  // empty, a visit page has both.
  return WriteAvailableFilters({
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
      },
      output, size);
}
