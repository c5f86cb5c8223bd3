/*
 * Keeps the conditions of one query, reads them from a request, writes them out again as link
 * parameters, form fields or readable text, and tests sessions and downloads against them. The
 * elements live in set_, and the public pointers are direct ways to them. Work on the whole filter
 * therefore goes through the set, while aborted, session and loaded have to be handled by name
 * each time. The tests compare texts, not ids, so the texts that bGetIDMask asks for must be
 * resolved first.
 */
#include "ftp/ftpfilter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cgi/cgi.h"
#include "traffic/filterdisplay.h"
#include "util/dates.h"
#include "util/escape.h"

FTPFilter::FTPFilter() : aborted(0), session(0), loaded(0) {
  // This fills the eight element pointers that FTP shares with other kinds; only dir and file are
  // added here. Until both steps are done the pointers are not usable.
  AddVisitorElements(*this, set_);
  dir = set_.AddString("dir", 0);
  file = set_.AddString("file", 0);
}

FTPFilter::~FTPFilter() = default;

void FTPFilter::Clear() {
  aborted = 0;
  session = 0;
  loaded = 0;
  set_.ClearAll();
}

// The element pointers are deliberately not copied, since they must go on pointing into this
// filter's own set. Only the contents move across.
void FTPFilter::Clone(const FTPFilter& o) {
  if (&o == this) return;
  aborted = o.aborted;
  session = o.session;
  loaded = o.loaded;
  set_.CloneAll(o.set_);
}

void FTPFilter::CGILoadFilters(CZarnCGI& request) {
  // Without this, conditions from an earlier load could survive when the new request does not
  // mention them.
  Clear();
  session = RequestNumber(request, "session");
  aborted = static_cast<int>(RequestNumber(request, "aborted"));
  set_.LoadAll(request);
  loaded = 1;
}

namespace {

// The tests of a session that hold for its downloads too.
bool SessionPasses(const FTPFilter& f, const DBFTPSession& s) {
  return f.duration->bMatches(s.Duration) && bVisitorPasses(f, s) && f.dom->bMatches(s.Domain, 0);
}

}  // namespace

// File, directory, aborted and session are not looked at here. A session can pass and still have
// no download that does.
int FTPFilter::bMatchSession(const DBFTPSession* s) const {
  return bVisitMomentPasses(*this, kFTPVisitRecord, *s) && SessionPasses(*this, *s);
}

// s must be the session that d belongs to, because its duration, visitor and domain decide as
// well.
int FTPFilter::bMatchDownload(const DBFTPDownload* d, const DBFTPSession* s) const {
  // Zero switches either test off. With session at 42, a download of session 41 is turned down
  // before any text is compared.
  if (session != 0 && d->SessionID != session) return 0;
  if (aborted != 0 && d->Aborted != aborted) return 0;
  return bViewMomentPasses(*this, kFTPVisitRecord, *d) && file->bMatches(d->File, 0) &&
         dir->bMatches(d->Directory, 0) && SessionPasses(*this, *s);
}

void FTPFilter::Encode(char* output, size_t size) const {
  char work[FilterSet::kWorkSize];
  work[0] = 0;
  // Two arrays are needed because the single numbers are written between them. The 5 given with
  // each is its length and must be changed along with it.
  const void* head[] = {dates, times, dow, time, duration};
  EncodeElements(work, set_, head, 5);
  EncodeNumber(work, "session", session);
  EncodeNumber(work, "aborted", aborted);
  const void* tail[] = {host, dir, user, dom, file};
  EncodeElements(work, set_, tail, 5);
  FinishEncode(work, output, size);
}

void FTPFilter::EncodePost(char* output, size_t size) const {
  char work[FilterSet::kWorkSize];
  work[0] = 0;
  EncodePostNumber(work, "aborted", aborted);
  const void* order[] = {dow, time, duration, dates, times, host, dir, user, dom, file};
  EncodePostElements(work, set_, order, 10);
  FinishEncodePost(work, output, size);
}

namespace {

// The switches of the id mask that the elements only FTP filters have need.
using F = FTPFilter;
using M = FTPIDMask;
// The switches for the shared elements come from SwitchVisitorMask; these rows add the two that it
// does not cover.
const IdMaskSwitch<F, M> kFTPIdSwitches[] = {
    {&M::Directory, ElementActive<&F::dir>},
    {&M::File, ElementActive<&F::file>},
};

}  // namespace

int FTPFilter::bGetIDMask(FTPIDMask* m) const {
  return SwitchIdMask(SwitchVisitorMask<F, M>, kFTPIdSwitches, *this, m);
}

// Host, user, domain and duration are left out because they belong to the session as a whole. A
// filter on a host alone gives 0, and adding a file condition makes it 1.
int FTPFilter::bHasDownloadLevelFilter() const {
  return file->count || dir->count || aborted != 0 || session != 0 || bMomentTested(*this);
}

// ---------------------------------------------------------------- descriptions

int FTPFilter::CreateFilterText(char* buffer, size_t size, const char* includeLabel, const char* label,
                                long exclude, long matchMode, const char* text) {
  // With no room even for the terminating zero, the buffer is left untouched.
  if (size == 0) return 0;
  CreateFilterCondition(buffer, size, includeLabel, label, exclude, matchMode, text);
  return static_cast<int>(std::strlen(buffer));
}

namespace {

using Lines = std::vector<std::string>;

// The description lines of a filter, in the order of its HTML and RTF forms.
Lines Description(const FTPFilter& f, FilterTarget target, const ProgramOptions* po) {
  Lines out;
  DescribeDates(f.dates, out);
  DescribeStrings(f.host, 353, 357, target, out);
  DescribeStrings(f.dir, 137, 135, target, out);
  DescribeStrings(f.user, 758, 759, target, out);
  DescribeDomains(f.dom, 185, 186, target, po, out);
  DescribeStrings(f.file, 844, 846, target, out);
  DescribeNumbers(f.dow, 191, DayOfWeekText, out);
  DescribeNumbers(f.time, 363, HourPlusOneText, out);
  DescribeNumbers(f.duration, 655, DurationText, out);
  return out;
}

}  // namespace

void FTPFilter::Display(char* output, size_t size, const ProgramOptions* po) const {
  WriteFilterLines(Description(*this, FilterTarget::kHtml, po), FilterTarget::kHtml, output, size);
}

void FTPFilter::DisplayRTF(char* output, size_t size, const ProgramOptions* po) const {
  WriteFilterLines(Description(*this, FilterTarget::kRtf, po), FilterTarget::kRtf, output, size);
}

int FTPFilter::iDisplayListBox(char* output, size_t size, const ProgramOptions* po) const {
  const FilterTarget t = FilterTarget::kListBox;
  FilterListBox box;
  // l refers to the box's own lines, so Add labels what the Describe call just before it has
  // written. Each pair must stay together and in this order.
  Lines& l = box.lines;
  DescribeStrings(host, 353, 357, t, l), box.Add("host");
  DescribeStrings(dir, 137, 135, t, l), box.Add("dir");
  DescribeDates(dates, l), box.Add("date");
  DescribeNumbers(dow, 191, DayOfWeekText, l), box.Add("dow");
  DescribeDomains(dom, 185, 186, t, po, l), box.Add("dom");
  DescribeNumbers(duration, 655, DurationText, l), box.Add("duration");
  DescribeStrings(file, 844, 846, t, l), box.Add("file");
  DescribeNumbers(time, 363, HourPlusOneText, l), box.Add("time");
  DescribeStrings(user, 758, 759, t, l), box.Add("user");
  return box.Finish(output, size);
}

int FTPFilter::iDisplayAvailableFilters(char* output, size_t size) const {
  // Each row includes the number of conditions the element holds now, so the result follows the
  // filter's current contents.
  return WriteAvailableFilters(
      {
          {"date", dates->count, 115}, {"dow", dow->count, 191},   {"dir", dir->count, 137},
          {"dom", dom->count, 185},    {"host", host->count, 353}, {"file", file->count, 844},
          {"time", time->count, 720},  {"user", user->count, 758}, {"duration", duration->count, 655},
      },
      output, size);
}
