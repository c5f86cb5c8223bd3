/*
 * Builds the option pages of a proxy report and writes them to the stream the caller passes. The
 * general, advanced and summary forms put together their fields and script here as strings, then
 * hand them with a settings frame to a shared form writer; the date and locale forms pass only the
 * current values. The list, group and member pages add the frame and a few fixed arguments before
 * calling their own shared writer. No function here assigns to the settings itself: a page shows
 * the values they hold when it is written.
 */
#include "proxy/proxypages.h"

#include <cstring>
#include <string>

#include "install/langids.h"
#include "options/optionforms.h"
#include "options/optionkit.h"
#include "options/optionpages.h"
#include "options/pagetext.h"

namespace {


}  // namespace

// This page takes no admin or defaults flag because it builds no settings frame; it works from the
// report's paths alone.
void DisplayProxyChoices(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings) {
  WriteChoicesPage(out, options, &settings->Paths, "hlppsconfig.html",
                   {{224, "edit"}, {607, "remove"}, {986, "removearc"}});
}

// The two host name boxes carry a warning, so this form adds two functions of its own to the usual
// script. The functions find the boxes by name in frmOptions, so the names in the script and in
// the rows below must stay the same.
void EditProxyGeneralOptions(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, int admin,
                             int defaults) {
  // The text goes into the script as a finished JavaScript literal: the alert calls below put no
  // quotes around it. Both warnings share it.
  std::string warn = JSString(L(1026));
  // Each warning function tests the box after the click, so the alert comes up when the box is
  // turned on and stays away when it is turned off.
  std::string script = ChangeStateScript(1) + SaveOptionsTrue() +
                       "    function WarnClientHostname()\n    {\n"
                       "        if ( document.frmOptions.ResolveClientHosts.checked )\n            alert( " + warn +
                       " );\n    }\n"
                       "    function WarnSiteHostname()\n    {\n"
                       "        if ( document.frmOptions.ResolveSiteHosts.checked )\n            alert( " + warn +
                       " );\n    }\n";
  // The title passes 1 as its change state and the other fields 2. The two host name boxes pass a
  // whole handler instead of a number, since a click must do two things; the handler therefore has
  // to call ChangeState( 2 ) itself, or the change would go unrecorded by the script.
  std::string rows =
      Row(L(kTextReportTitle), TextBox("Organization", 30, 300, settings->Organization, 1)) +
      Row(L(kTextSessionMinutes),
          TextBox("SessionThreshold", 3, 3, std::to_string(settings->SessionThreshold).c_str(), 2)) +
      Row(L(333), CheckBox("CaseSensitive", settings->CaseSensitive, 2)) +
      Row(L(1024),
          CheckBox("ResolveClientHosts", settings->ResolveClientHosts, "ChangeState( 2 ); WarnClientHostname();")) +
      Row(L(1025), CheckBox("ResolveSiteHosts", settings->ResolveSiteHosts, "ChangeState( 2 ); WarnSiteHostname();"));
  WriteSettingsForm(out, SettingsFrame(options, settings, admin, defaults, 1040), "general", 331, script, true,
                    Table(rows));
}

void EditProxyAdvancedOptions(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, int admin,
                              int defaults) {
  // Both lookup fields use change state 2, like the session and host name fields of the general
  // form, although the script starts from ChangeStateScript(1).
  std::string rows = Row(L(kTextHostLookup), TextBox("HostLookup", 30, 300, settings->HostLookup, 2)) +
                     Row(L(kTextUserLookup), TextBox("UserLookup", 30, 300, settings->UserLookup, 2));
  WriteSettingsForm(out, SettingsFrame(options, settings, admin, defaults, 1040), "advanced", 826,
                    ChangeStateScript(1) + SaveOptionsTrue(), true, Table(rows));
}

void EditProxySummaryOptions(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, int admin,
                             int defaults) {
  using M = ProxyReportMask;
  // Each entry ties the name of a form field to the switch it shows. The table has 17 boxes for
  // the 18 switches, as Unnamed has none. The rows of the array must be equally long, so the third
  // column ends in an empty entry that only fills the space.
  static const SummaryBox<M> kColumns[3][6] = {
      {{"BrowserSummary", &M::Browser, 63},
       {"DateSummary", &M::Date, 115},
       {"DOWSummary", &M::DOW, 191},
       {"DepartmentSummary", &M::Department, 126},
       {"DomainSummary", &M::Domain, 185},
       {"ExitSummary", &M::Exit, 230}},
      {{"ErrorSummary", &M::Error, 255},
       {"HostSummary", &M::Host, 353},
       {"KeywordSummary", &M::Keyword, 384},
       {"PageSummary", &M::Page, 532},
       {"PlatformSummary", &M::Platform, 560},
       {"SessionSummary", &M::Session, 647}},
      {{"SiteSummary", &M::Site, 674},
       {"EntrySummary", &M::Entry, 701},
       {"TimeSummary", &M::Time, 719},
       {"TrafficSummary", &M::Traffic, 1016},
       {"UserSummary", &M::User, 758},
       {nullptr, nullptr, 0}},
  };
  // The counts 6, 6 and 5 say how many entries of each column are real. The 5 keeps the null
  // filler from being used as a box, so a box added in its place needs a 6 here.
  std::string middle = SummaryColumns<M>(settings->ReportMask, {{kColumns[0], 6}, {kColumns[1], 6}, {kColumns[2], 5}});
  WriteSettingsForm(out, SettingsFrame(options, settings, admin, defaults, 1040), "summaries", 711,
                    ChangeStateScript(1) + SaveOptionsTrue(), true, middle);
}

void EditProxyDateOptions(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, int admin,
                          int defaults) {
  // The shared writer lays out the whole form; only the two stored dates come from this kind of
  // report.
  WriteDatesForm(out, SettingsFrame(options, settings, admin, defaults, 1040), settings->StartDate, settings->EndDate);
}

void EditProxyPasswordOptions(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, int admin,
                              int defaults) {
  // The protect boxes are made from the report's settings here and passed in as finished text.
  // Unlike the forms above, the heading is given as a literal and not as a number.
  WritePasswordForm(out, SettingsFrame(options, settings, admin, defaults, 1040), "Password Options",
                    ReportProtectBoxes(*settings));
}

void EditProxyLocaleOptions(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, int admin,
                            int defaults) {
  WriteLocaleForm(out, SettingsFrame(options, settings, admin, defaults, 1040), settings->Locale);
}

// ------------------------------------------------------ list and group pages

namespace {

// Gives the list, group and member pages below one place for the frame's 1040. The single forms
// above pass the same number themselves, so a change has to be made in both places.
OptionPageFrame ProxyFrame(ProgramOptions* options, ProxyReportOptions* settings, int admin, int defaults) {
  return SettingsFrame(options, settings, admin, defaults, 1040);
}

}  // namespace

// Builds a new vector for each call, so a caller may alter its copy freely.
std::vector<long> ProxySkippedLogTypes() { return {3, 4, 6, 10, 11, 12, 13}; }

void CreateProxyOptionsPage(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, const char* type,
                            const char* heading, const char* label, int count, udtOptionPair* entries, int admin,
                            int defaults) {
  WritePatternListPage(out, ProxyFrame(options, settings, admin, defaults), type, heading, label, count, entries);
}

void CreateProxyEditOptionsPage(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, int mode,
                                int index, const char* type, const char* heading, const char* label, int count,
                                udtOptionPair* entries, int admin, int defaults) {
  // Only the edit page needs mode and index; the list page above shows the same entries without
  // them.
  WritePatternEditPage(out, ProxyFrame(options, settings, admin, defaults), mode, index, type, heading, label, count,
                       entries);
}

void CreateProxyLogOptionsPage(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings,
                               const char* type, const char* heading, const char* label, int count,
                               udtOptionPair* entries, int admin, int defaults) {
  // The list takes no skipped types: an entry already stored is passed on whatever its type. The
  // edit page below is the one that gets them.
  WriteLogListPage(out, ProxyFrame(options, settings, admin, defaults), type, heading, label, count, entries);
}

void CreateProxyEditLogOptionsPage(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, int mode,
                                   int index, const char* type, const char* heading, const char* label, int count,
                                   udtOptionPair* entries, int admin, int defaults) {
  // The skipped types go along so that the choice of log types can leave them out, both when
  // adding an entry (mode 0) and when replacing one (mode 1).
  WriteLogEditPage(out, ProxyFrame(options, settings, admin, defaults), mode, index, type, heading, label, count,
                   entries, ProxySkippedLogTypes());
}

void CreateProxyGroupPage(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, const char* type,
                          const char* heading, const char* label, int count, udtGroup* groups, int admin, int defaults,
                          int departments) {
  // Any nonzero departments value becomes 1 for the writer. The Department summary switch and
  // DepartmentHosts are passed for site groups as well, so it is the flag, not these values, that
  // tells the two kinds of page apart.
  WriteGroupListPage(out, ProxyFrame(options, settings, admin, defaults), type, heading, label, count, groups,
                     departments ? 1 : 0, settings->ReportMask.Department, settings->DepartmentHosts);
}

void CreateProxyEditGroupPage(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, int mode,
                              int index, const char* type, const char* heading, const char* nameLabel, int hasValue,
                              const char* valueLabel, int count, udtGroup* groups, int admin, int defaults) {
  // The 0 and the empty text after valueLabel are fixed arguments of the shared writer that no
  // proxy page varies, so they are not parameters here.
  WriteGroupEditPage(out, ProxyFrame(options, settings, admin, defaults), mode, index, type, heading, nameLabel,
                     hasValue, valueLabel, 0, "", count, groups);
}

void CreateProxyGroupElementPage(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings,
                                 const char* groupName, int groupIndex, const char* type, const char* heading,
                                 const char* labelFormat, int count, udtGroupElement* members, int admin, int defaults,
                                 int departments) {
  // The writer gets both the group's name and its index: the name can fill the \"%s\" of
  // labelFormat, while the index identifies the group by its place.
  WriteMemberListPage(out, ProxyFrame(options, settings, admin, defaults), groupName, groupIndex, type, heading,
                      labelFormat, count, members, departments ? 1 : 0);
}

void CreateProxyEditGroupElementPage(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings,
                                     const char* groupName, int groupIndex, int mode, int index, const char* type,
                                     const char* heading, const char* labelFormat, const char* modeLabel, int count,
                                     udtGroupElement* members, int admin, int defaults, int departments) {
  // Two indexes go in, and their order matters: groupIndex is the group, index the member within
  // it that mode 1 replaces.
  WriteMemberEditPage(out, ProxyFrame(options, settings, admin, defaults), groupName, groupIndex, mode, index, type,
                      heading, labelFormat, modeLabel, count, members, departments ? 1 : 0);
}
