/*
 * Composes the option pages of an FTP report and hands each to a shared writer, which puts the
 * response on out. The form pages build their rows and script from the current settings, while the
 * list and group pages pass the caller's entries through. Except for the choices page, each page
 * gets its surroundings from SettingsFrame with the FTP defaults heading. Nothing is kept between
 * calls, and the settings are only read here to fill the forms.
 */
#include "ftp/ftppages.h"

#include <string>

#include "install/langids.h"
#include "options/optionforms.h"
#include "options/optionkit.h"
#include "options/optionpages.h"
#include "options/pagetext.h"

namespace {


}  // namespace

void DisplayFTPChoices(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings) {
  WriteChoicesPage(out, options, &settings->Paths, "hlpfsconfig.html",
                   {{224, "edit"}, {607, "remove"}, {986, "removearc"}});
}

void EditFTPGeneralOptions(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, int admin,
                           int defaults) {
  // WarnHostname shows its alert only when the box has just been checked; clearing it stays
  // silent. The message goes through JSString because it lands inside script text, where a raw
  // quote would end the literal.
  std::string script = ChangeStateScript(1) + SaveOptionsTrue() +
                       "    function WarnHostname()\n    {\n"
                       "        if ( document.frmOptions.ResolveHosts.checked )\n            alert( " +
                       JSString(L(1027)) + " );\n    }\n";
  // The field names are what the form posts, and "SessionThreshold" is also listed under "general"
  // in FTPKind::kNumberFields, so a rename must reach both. The temporary from std::to_string
  // lives until the whole expression ends, which keeps its c_str() valid during TextBox.
  // ResolveHosts spells out its handler because it has to call WarnHostname as well as
  // ChangeState; the function name must match the script above.
  std::string rows =
      Row(L(kTextReportTitle), TextBox("Organization", 30, 300, settings->Organization, 1)) +
      Row(L(kTextSiteAddress), TextBox("SiteUrl", 30, 300, settings->SiteUrl, 2)) +
      Row(L(kTextCaseSensitive), CheckBox("CaseSensitive", settings->CaseSensitive, 2)) +
      Row(L(kTextSessionMinutes),
          TextBox("SessionThreshold", 3, 3, std::to_string(settings->SessionThreshold).c_str(), 2)) +
      Row(L(kTextResolveHosts), CheckBox("ResolveHosts", settings->ResolveHosts, "ChangeState( 2 ); WarnHostname();"));
  WriteSettingsForm(out, SettingsFrame(options, settings, admin, defaults, 1041), "general", 331, script, true,
                    Table(rows));
}

void EditFTPAdvancedOptions(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, int admin,
                            int defaults) {
  std::string rows = Row(L(1045), TextBox("AnonRoot", 30, 300, settings->AnonRoot, 2)) +
                     Row(L(kTextHostLookup), TextBox("HostLookup", 30, 300, settings->HostLookup, 2)) +
                     Row(L(kTextUserLookup), TextBox("UserLookup", 30, 300, settings->UserLookup, 2));
  // The page name "advanced" is the key under which FTPKind::kSettingsPages finds this function,
  // so the two strings must stay equal. The same holds for "summaries" below.
  WriteSettingsForm(out, SettingsFrame(options, settings, admin, defaults, 1041), "advanced", 826,
                    ChangeStateScript(1) + SaveOptionsTrue(), true, Table(rows));
}

void EditFTPSummaryOptions(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, int admin,
                           int defaults) {
  using M = FTPReportMask;
  // Each box ties a form field to a switch by member pointer, so the order on the page is free of
  // the stored order in ftpmask.cpp. The two columns together show each of the twelve switches
  // once; a new switch needs a box in one of them.
  static const SummaryBox<M> kLeft[] = {{"DateSummary", &M::Date, 115},
                                        {"DOWSummary", &M::DOW, 191},
                                        {"DirectorySummary", &M::Directory, 137},
                                        {"DomainSummary", &M::Domain, 185},
                                        {"FileSummary", &M::File, 844},
                                        {"FileDeliverySummary", &M::FileDelivery, 936}};
  static const SummaryBox<M> kRight[] = {{"HostSummary", &M::Host, 353},
                                         {"ServerPerformanceSummary", &M::ServerPerformance, 934},
                                         {"SessionSummary", &M::Session, 647},
                                         {"TimeSummary", &M::Time, 719},
                                         {"TrafficSummary", &M::Traffic, 1016},
                                         {"UserSummary", &M::User, 758}};
  // The two sixes are the lengths of kLeft and kRight and are not derived from them. Adding a box
  // without raising its count would leave it off the page, and a count too high would read past
  // the array. Unlike the general and advanced forms, this one sends no SaveOptionsTrue script and
  // passes false where they pass true.
  WriteSettingsForm(out, SettingsFrame(options, settings, admin, defaults, 1041), "summaries", 711,
                    ChangeStateScript(1), false, SummaryColumns<M>(settings->ReportMask, {{kLeft, 6}, {kRight, 6}}));
}

void EditFTPDateOptions(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, int admin,
                        int defaults) {
  WriteDatesForm(out, SettingsFrame(options, settings, admin, defaults, 1041), settings->StartDate, settings->EndDate);
}

void EditFTPPasswordOptions(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, int admin,
                            int defaults) {
  // ReportProtectBoxes takes the settings by dereference, so settings must not be null; its boxes
  // are built before the form is written.
  WritePasswordForm(out, SettingsFrame(options, settings, admin, defaults, 1041), L(kTextPassword),
                    ReportProtectBoxes(*settings));
}

void EditFTPLocaleOptions(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, int admin,
                          int defaults) {
  WriteLocaleForm(out, SettingsFrame(options, settings, admin, defaults, 1041), settings->Locale);
}

// ------------------------------------------------------ list and group pages

namespace {

// Gives the list and group pages one place for the frame and its heading. The form pages above
// call SettingsFrame with the same 1041 themselves, and FTPKind::kDefaultsHeading repeats it, so a
// new heading number must be changed in all of these.
OptionPageFrame FTPFrame(ProgramOptions* options, FTPReportOptions* settings, int admin, int defaults) {
  return SettingsFrame(options, settings, admin, defaults, 1041);
}

}  // namespace

// Of the types 1 to 15, this leaves 3, 4, 11 and 12 for FTP reports. It is a list of exclusions: a
// log type added later is offered until its number is put here. FTPKind::SkippedLogTypes returns
// the same list, which keeps the handler and the log edit page in agreement.
std::vector<long> FTPSkippedLogTypes() { return {1, 2, 5, 6, 7, 8, 9, 10, 13, 14, 15}; }

void CreateFTPOptionsPage(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, const char* type,
                          const char* heading, const char* label, int count, udtOptionPair* entries, int admin,
                          int defaults) {
  WritePatternListPage(out, FTPFrame(options, settings, admin, defaults), type, heading, label, count, entries);
}

void CreateFTPEditOptionsPage(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, int mode,
                              int index, const char* type, const char* heading, const char* label, int count,
                              udtOptionPair* entries, int admin, int defaults) {
  WritePatternEditPage(out, FTPFrame(options, settings, admin, defaults), mode, index, type, heading, label, count,
                       entries);
}

void CreateFTPLogOptionsPage(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, const char* type,
                             const char* heading, const char* label, int count, udtOptionPair* entries, int admin,
                             int defaults) {
  WriteLogListPage(out, FTPFrame(options, settings, admin, defaults), type, heading, label, count, entries);
}

void CreateFTPEditLogOptionsPage(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, int mode,
                                 int index, const char* type, const char* heading, const char* label, int count,
                                 udtOptionPair* entries, int admin, int defaults) {
  // Only the edit page needs the skipped types, since it is where a log type is chosen; the list
  // page shows the entries it is given.
  WriteLogEditPage(out, FTPFrame(options, settings, admin, defaults), mode, index, type, heading, label, count, entries,
                   FTPSkippedLogTypes());
}

void CreateFTPGroupPage(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, const char* type,
                        const char* heading, const char* label, int count, udtGroup* groups, int admin, int defaults) {
  // The three zeros fill parameters of the shared writer that this function's own signature has no
  // counterpart for; the caller cannot set them.
  WriteGroupListPage(out, FTPFrame(options, settings, admin, defaults), type, heading, label, count, groups, 0, 0, 0);
}

void CreateFTPEditGroupPage(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, int mode, int index,
                            const char* type, const char* heading, const char* nameLabel, int hasValue,
                            const char* valueLabel, int count, udtGroup* groups, int admin, int defaults) {
  // The 0 and the empty text after valueLabel are fixed for FTP groups. They sit between the value
  // label and the count, so arguments inserted here must keep that place.
  WriteGroupEditPage(out, FTPFrame(options, settings, admin, defaults), mode, index, type, heading, nameLabel, hasValue,
                     valueLabel, 0, "", count, groups);
}

void CreateFTPGroupElementPage(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings,
                               const char* groupName, int groupIndex, const char* type, const char* heading,
                               const char* labelFormat, int count, udtGroupElement* members, int admin, int defaults) {
  // groupIndex tells which group the page belongs to, and members holds that group's entries,
  // count of them.
  WriteMemberListPage(out, FTPFrame(options, settings, admin, defaults), groupName, groupIndex, type, heading,
                      labelFormat, count, members, 0);
}

void CreateFTPEditGroupElementPage(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings,
                                   const char* groupName, int groupIndex, int mode, int index, const char* type,
                                   const char* heading, const char* labelFormat, const char* modeLabel, int count,
                                   udtGroupElement* members, int admin, int defaults) {
  // Two positions travel together here: groupIndex picks the group and index the member within it,
  // which matters when mode is 1. All three are plain ints, so swapping them would compile and
  // edit the wrong entry.
  WriteMemberEditPage(out, FTPFrame(options, settings, admin, defaults), groupName, groupIndex, mode, index, type,
                      heading, labelFormat, modeLabel, count, members, 0);
}
