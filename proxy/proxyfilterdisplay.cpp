// The descriptions of a proxy filter (HTML lines, RTF paragraphs) and the
// two menus with which a reader edits it. Texts from the filter or from the
// domains file are escaped for where they land.
#include <cstring>
#include <string>
#include <vector>

#include "proxy/proxyfilter.h"
#include "traffic/filterdisplay.h"

namespace {

using Lines = std::vector<std::string>;

// Gathers the lines that Display and DisplayRTF share; the order of the calls is the order of the
// lines. The target goes down to the text elements because their patterns are escaped differently
// for HTML and RTF.
Lines Description(const ProxyFilter& f, const ProgramOptions* po, FilterTarget target) {
  Lines out;
  DescribeDates(f.dates, out);
  DescribeStrings(f.host, 353, 357, target, out);
  DescribeStrings(f.site, 674, 677, target, out);
  DescribeStrings(f.depart, 126, 127, target, out);
  DescribeStrings(f.user, 758, 759, target, out);
  DescribeDomains(f.dom, 185, 186, target, po, out);
  // The page element is described in exactly one of the two branches, so its conditions are not
  // listed twice.
  if (f.status->count) {
    // Missing pages: the page as it was asked for, then the status.
    DescribePages(f.page, 623, 624, false, target, out);
    DescribeNumbers(f.status, 288, HttpStatusText, out);
  } else {
    DescribePages(f.page, 532, 534, true, target, out);
  }
  // The breakdown element takes the place of the plain browser element when it holds anything:
  // with one pattern in brow and two in browbr, only the two are described.
  DescribeStrings(f.browbr->count ? f.browbr : f.brow, 63, 65, target, out);
  DescribeStrings(f.plat, 560, 561, target, out);
  DescribeNumbers(f.dow, 191, DayOfWeekText, out);
  DescribeNumbers(f.time, 363, HourPlusOneText, out);
  DescribeNumbers(f.duration, 655, DurationText, out);
  DescribeStrings(f.key, 385, 385, target, out);
  DescribePages(f.entry, 701, 702, true, target, out);
  DescribePages(f.exit, 230, 231, true, target, out);
  return out;
}

}  // namespace

// A size of 0 returns before output is touched, as there is no room even for the terminator that
// strlen needs. Null texts count as empty. The length returned is that of the text as written to
// output.
int ProxyFilter::CreateFilterText(char* output, size_t size, const char* name, const char* phrase, int exclude,
                                  int matchMode, const char* pattern) {
  if (size == 0) return 0;
  CreateFilterCondition(output, size, name ? name : "", phrase ? phrase : "", exclude, matchMode,
                        pattern ? pattern : "");
  return static_cast<int>(std::strlen(output));
}

// The target is given twice, once to escape the texts and once to form the lines around them; the
// two must agree.
void ProxyFilter::Display(char* output, size_t size, ProgramOptions* po) const {
  WriteFilterLines(Description(*this, po, FilterTarget::kHtml), FilterTarget::kHtml, output, size);
}

void ProxyFilter::DisplayRTF(char* output, size_t size, ProgramOptions* po) const {
  WriteFilterLines(Description(*this, po, FilterTarget::kRtf), FilterTarget::kRtf, output, size);
}

int ProxyFilter::iDisplayListBox(char* output, size_t size, ProgramOptions* po) const {
  const FilterTarget t = FilterTarget::kListBox;
  FilterListBox box;
  // The reference l is the box's own list, so what the Describe calls append is already in the box
  // when Add names the parameter it belongs to. Each Add must therefore directly follow the
  // Describe call of its element, or the lines would go under another element's name.
  Lines& l = box.lines;
  DescribeStrings(brow, 63, 65, t, l);
  box.Add("brow");
  DescribeStrings(plat, 560, 561, t, l);
  box.Add("plat");
  DescribeStrings(host, 353, 357, t, l);
  box.Add("host");
  DescribeStrings(site, 674, 677, t, l);
  box.Add("site");
  DescribeNumbers(time, 363, HourPlusOneText, l);
  box.Add("time");
  DescribeDates(dates, l);
  box.Add("date");
  DescribeNumbers(dow, 191, DayOfWeekText, l);
  box.Add("dow");
  DescribeStrings(depart, 126, 127, t, l);
  box.Add("depart");
  DescribeDomains(dom, 185, 186, t, po, l);
  box.Add("dom");
  DescribePages(exit, 230, 231, false, t, l);
  box.Add("exit");
  DescribeNumbers(status, 288, HttpStatusText, l);
  box.Add("status");
  DescribeStrings(key, 385, 385, t, l);
  box.Add("key");
  DescribePages(page, 532, 534, false, t, l);
  box.Add("page");
  DescribeNumbers(duration, 655, DurationText, l);
  box.Add("duration");
  DescribePages(entry, 701, 702, false, t, l);
  box.Add("entry");
  DescribeStrings(user, 758, 759, t, l);
  box.Add("user");
  return box.Finish(output, size);
}

int ProxyFilter::iDisplayAvailableFilters(char* output, size_t size, const char* reportName) const {
  // The null test comes first because strcmp needs a real string. A null name is treated as an
  // ordinary report, not an error report.
  const bool error = reportName && (std::strcmp(reportName, "error") == 0 || std::strcmp(reportName, "errorbreakdown") == 0);
  // Each row gives the parameter, how many conditions its element holds now, a text number and
  // whether this report can use it. For "errorbreakdown" status is usable and depart, exit,
  // duration, entry and user are not; for "page" it is the reverse. Duration, for one, is tested
  // against a session, and bMatchError is given none.
  return WriteAvailableFilters(
      {
          {"brow", brow->count, 63, true},         {"date", dates->count, 115, true},
          {"dow", dow->count, 191, true},          {"depart", depart->count, 126, !error},
          {"dom", dom->count, 185, true},          {"exit", exit->count, 230, !error},
          {"status", status->count, 288, error},   {"host", host->count, 353, true},
          {"key", key->count, 384, true},          {"page", page->count, 532, true},
          {"plat", plat->count, 560, true},        {"duration", duration->count, 655, !error},
          {"site", site->count, 674, true},        {"entry", entry->count, 701, !error},
          {"time", time->count, 720, true},        {"user", user->count, 758, !error},
      },
      output, size);
}
