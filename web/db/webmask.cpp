/*
 * Keeps the on/off switches of two masks and prepares titles and page view counts for display.
 * Each mask lists its members in a table of member pointers, and its methods hand that table to
 * shared switch helpers, so one list serves every operation on the mask. The remaining functions
 * keep no state: one shortens a title in the middle, and the others turn a view count into a
 * bucket and that bucket into language text.
 */
#include "web/db/webmask.h"

#include <cstdio>
#include <cstring>

#include "install/vsr.h"
#include "util/switchtext.h"

namespace {

// The members in the order of the stored text.
constexpr int WebReportMask::*kTextOrder[28] = {
    &WebReportMask::Host,         &WebReportMask::User,
    &WebReportMask::Domain,       &WebReportMask::Page,
    &WebReportMask::Path,         &WebReportMask::Referrer,
    &WebReportMask::Keyword,      &WebReportMask::Error,
    &WebReportMask::Browser,      &WebReportMask::Platform,
    &WebReportMask::Date,         &WebReportMask::DOW,
    &WebReportMask::Time,         &WebReportMask::Visit,
    &WebReportMask::Entry,        &WebReportMask::Exit,
    &WebReportMask::Robot,        &WebReportMask::Ad,
    &WebReportMask::Department,   &WebReportMask::LocalKeyword,
    &WebReportMask::Directory,    &WebReportMask::Link,
    &WebReportMask::Cookie,       &WebReportMask::PageView,
    &WebReportMask::PageDelivery, &WebReportMask::ServerPerformance,
    &WebReportMask::InitialReferrer, &WebReportMask::Traffic,
};

}  // namespace

WebReportMask::WebReportMask() { AllOff(); }
void WebReportMask::AllOff() { SetSwitches(*this, kTextOrder, 0); }
void WebReportMask::AllOn() { SetSwitches(*this, kTextOrder, 1); }
// Load and Save must go through the same table: moving an entry would give digits already stored
// to other switches.
void WebReportMask::Load(const char* text) { LoadSwitches(*this, kTextOrder, text); }
void WebReportMask::Save(char* text) const { SaveSwitches(*this, kTextOrder, text); }

// No stored text depends on this order, but a member left out would stay uninitialised after
// construction.
static int WebIDMask::* const kIDSwitches[23] = {
    &WebIDMask::Host, &WebIDMask::User, &WebIDMask::Browser, &WebIDMask::BrowserBreakdown,
    &WebIDMask::Platform, &WebIDMask::EntryPage, &WebIDMask::EntryPageBreakdown,
    &WebIDMask::ExitPage, &WebIDMask::ExitPageBreakdown, &WebIDMask::Department, &WebIDMask::Page,
    &WebIDMask::PageBreakdown, &WebIDMask::Domain, &WebIDMask::Keywords, &WebIDMask::LocalKeywords,
    &WebIDMask::Referrer, &WebIDMask::ReferrerBreakdown, &WebIDMask::Ad, &WebIDMask::Directory,
    &WebIDMask::Link, &WebIDMask::Cookie, &WebIDMask::InitialReferrer,
    &WebIDMask::InitialReferrerBreakdown};

WebIDMask::WebIDMask() { AllOff(); }
void WebIDMask::AllOff() { SetSwitches(*this, kIDSwitches, 0); }
void WebIDMask::AllOn() { SetSwitches(*this, kIDSwitches, 1); }

void FixWebTitle(char* out, const char* title, int length) {
  size_t total = std::strlen(title);
  // Testing for less than 4 first keeps a negative length out of the unsigned comparison.
  if (length < 4 || total <= static_cast<size_t>(length)) {
    std::memmove(out, title, total + 1);
    return;
  }
  int body = length - 3;
  // An odd body gives its extra character to the tail: length 10 leaves 7, so 3 from the head and
  // 4 from the tail.
  int head = body / 2;
  int tail = body - head;
  // Building the result aside lets out be the title itself, whose tail is still to be read.
  char buf[1024 * 4];
  if (static_cast<size_t>(length) >= sizeof buf) {
    std::memmove(out, title, total + 1);
    return;
  }
  std::memcpy(buf, title, static_cast<size_t>(head));
  std::memcpy(buf + head, "...", 3);
  std::memcpy(buf + head + 3, title + total - tail, static_cast<size_t>(tail));
  buf[length] = 0;
  std::memcpy(out, buf, static_cast<size_t>(length) + 1);
}

int iClassifyViews(long views) {
  if (views >= 1 && views <= 4) return static_cast<int>(views);
  if (views >= 5 && views <= 6) return 5;
  if (views >= 7 && views <= 9) return 6;
  if (views >= 10 && views <= 14) return 7;
  if (views >= 15 && views <= 24) return 8;
  if (views >= 25 && views <= 49) return 9;
  if (views >= 50 && views <= 99) return 10;
  // Takes 100 views and more, and also counts below 1.
  return 11;
}

const long lPagesViewed[12] = {0, 917, 918, 919, 920, 921, 922, 923, 924, 925, 926, 927};

void GetPrintPagesViewed(int bucket, char* out) {
  out[0] = 0;
  // Bucket 0 leaves the text empty, so the table's first entry is never looked up here.
  if (bucket < 1 || bucket > 11) return;
  GetVSR(lPagesViewed[bucket], out);
}
