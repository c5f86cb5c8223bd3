// The controls and pages that the option pages of every report kind build
// from: labelled rows, text boxes, check boxes and selections that report
// their change level, the settings-form frame, the date, locale and
// password forms, the choices page, and the list and edit pages of pattern
// lists, log lists, groups and group members. A kind passes its settings'
// values and its texts; stored texts are escaped here.
#pragma once

#include <initializer_list>
#include <iosfwd>
#include <string>
#include <vector>

#include "cgi/unlock.h"
#include "install/langids.h"
#include "install/vsr.h"
#include "options/optionpages.h"
#include "util/records.h"

// The page frame of a kind's settings object (Organization, Paths,
// ProtectOptions, Password, ReportName): the report's password is asked on
// its own forms when it guards the options.
template <class Settings>
OptionPageFrame SettingsFrame(ProgramOptions* options, Settings* settings, int admin, int defaults,
                              long defaultsHeading) {
  OptionPageFrame f;
  f.options = options;
  f.paths = &settings->Paths;
  f.reportTitle = settings->Organization;
  f.admin = admin;
  f.defaults = defaults;
  f.defaultsHeading = defaultsHeading;
  f.passwordStored = !defaults && settings->Password[0] && std::string(settings->ReportName) != "default";
  // A password typed earlier in the visit (its cookie) stands for it.
  f.askPassword = f.passwordStored && settings->ProtectOptions && !bUnlockedByCookie(settings->Password);
  return f;
}

const char* Checked(long value);
const char* Selected(bool yes);
std::string Row(const std::string& label, const std::string& control);
std::string TextBox(const char* name, int size, int maxLength, const char* value, int level);
std::string CheckBox(const char* name, long value, const std::string& onClick);
std::string CheckBox(const char* name, long value, int level);

// value/text pairs of a selection list (texts are the page's own markup).
struct Choice {
  long value;
  std::string text;
};
// A stored value that none of the choices has comes first, selected, under
// unlisted (its number when empty): the page shows what is stored, and a
// save that leaves the list alone keeps it.
std::string Select(const char* name, const std::vector<Choice>& choices, long current, int level,
                   const std::string& unlisted = std::string());

// The page frame of a one-form settings page around its middle cell.
void WriteSettingsForm(std::ostream& out, const OptionPageFrame& frame, const char* type, long subtitle,
                       const std::string& script, bool submitHandler, const std::string& middle);
void WriteSettingsForm(std::ostream& out, const OptionPageFrame& frame, const char* type, const std::string& subtitle,
                       const std::string& script, bool submitHandler, const std::string& middle);
std::string SaveOptionsTrue();
std::string Table(const std::string& rows);
// The four lists of one date, in the order of the locale's date format.
std::string DateLists(const char* prefix, long julian);

// The entry text of a pattern: its mode's name, text 86, a blank, the text.
std::string PatternEntry(long mode, const char* text);
// groupKind 0: a pattern entry; else who is matched (host, or user for 1,
// the other party for 2), the mode's phrase and the pattern.
std::string MemberEntry(const udtGroupElement& e, int groupKind);
std::string PatternSelectionScript();
std::string TextOnlySaveChecks();
std::string EntryControls(int mode, bool withMode, int textSize, const std::string& modeSelect);
std::string EditHiddenFields(const OptionPageFrame& frame, const char* type, int mode);
// The end of SaveOptions() on an edit page of a report: the change level 2.
extern const char* const kSaveTail2;

std::string LogTypeName(long type);
// The log types offered in log lists, in the registry's order, but those
// skipped.
std::vector<Choice> OfferedLogTypes(const std::vector<long>& skip);
std::string LogListEntry(const udtOptionPair& e);

// One check box of the summaries form: its field, its switch and label.
template <class Mask>
struct SummaryBox {
  const char* field;
  int Mask::*member;
  long text;
};
template <class Mask>
struct SummaryColumn {
  const SummaryBox<Mask>* boxes;
  int count;
};
std::string LangText(long id);
// The middle of the summaries form: the introduction (text 712) and the
// check boxes of the switches in columns, each at change level 1.
template <class Mask>
std::string SummaryColumns(const Mask& mask, std::initializer_list<SummaryColumn<Mask>> columns) {
  std::string cells = "            <TR>";
  for (const SummaryColumn<Mask>& col : columns) {
    cells += "<TD VALIGN=\"TOP\">";
    for (int i = 0; i < col.count; ++i)
      cells += CheckBox(col.boxes[i].field, mask.*col.boxes[i].member, 1) + " " + LangText(col.boxes[i].text) + "<BR>\n";
    cells += "</TD>";
  }
  return "        <P ALIGN=CENTER>" + LangText(kTextStoredSummaries) + "</P>\n" + Table(cells + "</TR>\n");
}

// The date-range form (type "dates").
void WriteDatesForm(std::ostream& out, const OptionPageFrame& frame, long startDate, long endDate);
// The locale form (type "locale"); withAltDate 0 leaves out the alternate
// date format, for kinds whose settings do not keep one.
void WriteLocaleForm(std::ostream& out, const OptionPageFrame& frame, const VSLocale& locale, int withAltDate = 1);
// One protection switch of the password form.
struct ProtectBox {
  long label;
  const char* field;
  long value;
};
// The password form (type "password"): the two new-password boxes for a
// report's own settings, then the protection switches.
void WritePasswordForm(std::ostream& out, const OptionPageFrame& frame, const std::string& subtitle,
                       const std::vector<ProtectBox>& boxes);
// The protection switches every report kind's settings have, in the form's
// order; a kind with a switch of its own puts it before the last.
template <class Values>
std::vector<ProtectBox> ReportProtectBoxes(const Values& s) {
  return {{573, "ProtectOptions", s.ProtectOptions},
          {574, "ProtectRemove", s.ProtectRemove},
          {575, "ProtectUpdate", s.ProtectUpdate},
          {570, "ProtectSaveCustom", s.ProtectSaveCustom}};
}

// The choices page of a report: links to the options actions named.
struct ChoiceLink {
  long text;
  const char* action;
};
void WriteChoicesPage(std::ostream& out, ProgramOptions* options, ReportPaths* paths, const char* helpPage,
                      const std::vector<ChoiceLink>& links);

// List pages of pattern lists and log lists, and their edit pages.
void WritePatternListPage(std::ostream& out, const OptionPageFrame& frame, const char* type, const char* heading,
                          const char* caption, int count, const udtOptionPair* entries);
void WriteLogListPage(std::ostream& out, const OptionPageFrame& frame, const char* type, const char* heading,
                      const char* caption, int count, const udtOptionPair* entries);
void WritePatternEditPage(std::ostream& out, const OptionPageFrame& frame, int mode, int index, const char* type,
                          const char* heading, const char* caption, int count, const udtOptionPair* entries);
// skip: the log types not offered.
void WriteLogEditPage(std::ostream& out, const OptionPageFrame& frame, int mode, int index, const char* type,
                      const char* heading, const char* caption, int count, const udtOptionPair* entries,
                      const std::vector<long>& skip);
// The list page of groups; groupKind 1 (departments) also offers whether
// departments are found by host or user, and says when the department
// summary is off.
void WriteGroupListPage(std::ostream& out, const OptionPageFrame& frame, const char* type, const char* heading,
                        const char* caption, int count, const udtGroup* groups, int groupKind, int departmentSwitch,
                        int departmentHosts);
// The member list of one group; the caption names the group in place of its
// "%s".
void WriteMemberListPage(std::ostream& out, const OptionPageFrame& frame, const char* groupName, int groupIndex,
                         const char* type, const char* heading, const char* caption, int count,
                         const udtGroupElement* elements, int groupKind);
// The edit page of a group's name (and value).
void WriteGroupEditPage(std::ostream& out, const OptionPageFrame& frame, int mode, int index, const char* type,
                        const char* heading, const char* caption, int showValue, const char* valueLabel, int showBox,
                        const char* boxLabel, int count, const udtGroup* groups);
// The edit page of a group member; extraLabel leads the controls of
// groupKind 0, the host/other choice those of the others.
void WriteMemberEditPage(std::ostream& out, const OptionPageFrame& frame, const char* groupName, int groupIndex,
                         int mode, int index, const char* type, const char* heading, const char* caption,
                         const char* extraLabel, int count, const udtGroupElement* elements, int groupKind);
