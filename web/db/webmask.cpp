#include "web/db/webmask.h"

#include <cstdio>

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

void WebReportMask::AllOff() {
  for (auto m : kTextOrder) this->*m = 0;
}

void WebReportMask::AllOn() {
  for (auto m : kTextOrder) this->*m = 1;
}

void WebReportMask::Load(const char* text) {
  AllOff();
  if (!text) return;
  for (int i = 0; i < 28 && text[i]; ++i)
    if (text[i] == '1') this->*kTextOrder[i] = 1;
}

void WebReportMask::Save(char* text) const {
  char* p = text;
  for (auto m : kTextOrder) p += std::sprintf(p, "%d", this->*m);
  *p = 0;
}
