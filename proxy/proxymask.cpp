/*
 * Drives two sets of int switches through tables of member pointers, which the shared helpers use
 * to set every switch at once and, for the report switches, to load and save them as text; both
 * constructors turn everything off, so a new mask never holds undefined values.
 */
#include "proxy/proxymask.h"

#include "util/switchtext.h"

// The order here is the order of the saved text: Host is its first character and Traffic its
// eighteenth. Moving or inserting an entry changes the meaning of texts already stored.
static constexpr int ProxyReportMask::*kProxyReportSwitches[ProxyReportMask::kCount] = {
    &ProxyReportMask::Host,     &ProxyReportMask::User,       &ProxyReportMask::Domain,
    &ProxyReportMask::Page,     &ProxyReportMask::Site,       &ProxyReportMask::Keyword,
    &ProxyReportMask::Error,    &ProxyReportMask::Browser,    &ProxyReportMask::Platform,
    &ProxyReportMask::Date,     &ProxyReportMask::DOW,        &ProxyReportMask::Time,
    &ProxyReportMask::Session,  &ProxyReportMask::Entry,      &ProxyReportMask::Exit,
    &ProxyReportMask::Unnamed,  &ProxyReportMask::Department, &ProxyReportMask::Traffic,
};

ProxyReportMask::ProxyReportMask() { AllOff(); }
void ProxyReportMask::AllOff() { SetSwitches(*this, kProxyReportSwitches, 0); }
void ProxyReportMask::AllOn() { SetSwitches(*this, kProxyReportSwitches, 1); }
void ProxyReportMask::Load(const char* text) { LoadSwitches(*this, kProxyReportSwitches, text); }
int ProxyReportMask::Save(char* text) const { return SaveSwitches(*this, kProxyReportSwitches, text); }

// These switches have no text form here, so the table must name each one but its order does not
// matter.
static constexpr int ProxyIDMask::*kProxyIDSwitches[15] = {
    &ProxyIDMask::Host, &ProxyIDMask::User, &ProxyIDMask::Browser, &ProxyIDMask::BrowserBreakdown,
    &ProxyIDMask::Platform, &ProxyIDMask::EntryPage, &ProxyIDMask::EntryPageBreakdown,
    &ProxyIDMask::ExitPage, &ProxyIDMask::ExitPageBreakdown, &ProxyIDMask::Department,
    &ProxyIDMask::Page, &ProxyIDMask::PageBreakdown, &ProxyIDMask::Domain, &ProxyIDMask::Site,
    &ProxyIDMask::Keywords};

ProxyIDMask::ProxyIDMask() { AllOff(); }
void ProxyIDMask::AllOff() { SetSwitches(*this, kProxyIDSwitches, 0); }
void ProxyIDMask::AllOn() { SetSwitches(*this, kProxyIDSwitches, 1); }
