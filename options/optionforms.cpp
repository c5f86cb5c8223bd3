/*
 * Builds option pages as strings of HTML and JavaScript, from small control builders up to whole
 * pages. The settings forms and the choices page are joined here and go out through EmitPage,
 * while list and edit pages fill a spec and leave the frame to WriteListPage or WriteEditPage.
 * Controls report a change level to ChangeState() in the browser, and the edit pages' scripts set
 * the clearreports field when saving. List entries are plain texts that the edit pages' scripts
 * take apart again by length, so the functions that build entries and the scripts that read them
 * must change together.
 */
#include "options/optionforms.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "install/langids.h"
#include "install/vsr.h"
#include "logs/logtypes.h"
#include "options/optionkit.h"
#include "options/pages.h"
#include "options/pagetext.h"
#include "util/dates.h"
#include "util/escape.h"

namespace {

constexpr long kTextNotSet = 1511;  // "Not set"

}  // namespace

// Exactly 1 counts as ticked: 2 or -1 gives an empty box. A caller with another kind of value
// turns it into 0 or 1 first, as WriteDatesForm does with its dates.
const char* Checked(long value) { return value == 1 ? " CHECKED" : ""; }
const char* Selected(bool yes) { return yes ? " SELECTED" : ""; }

// Label and control go in as markup, unchanged, so stored text has to be escaped before it gets
// here, as TextBox does for its value.
std::string Row(const std::string& label, const std::string& control) {
  return "            <TR><TD ALIGN=RIGHT>" + label + "</TD><TD ALIGN=LEFT>" + control + "</TD></TR>\n";
}

// The value passes through H because it stands inside a quoted attribute; the name is written as
// it is and has to be a plain field name. MAXLENGTH limits typing in the browser and is no check
// on what the server receives.
std::string TextBox(const char* name, int size, int maxLength, const char* value, int level) {
  return std::string("<INPUT TYPE=\"TEXT\" NAME=\"") + name + "\" SIZE=" + Num(size) + " MAXLENGTH=" + Num(maxLength) +
         " VALUE=\"" + H(value) + "\" onChange=\"ChangeState( " + Num(level) + " )\">";
}

// The script goes unescaped into an attribute in double quotes, so it must hold no double quote
// itself. A browser sends nothing for a box that is not ticked, so the reader of the form has to
// take a missing field as 0.
std::string CheckBox(const char* name, long value, const std::string& onClick) {
  return std::string("<INPUT TYPE=\"CHECKBOX\" NAME=\"") + name + "\" VALUE=\"1\"" + Checked(value) + " onClick=\"" +
         onClick + "\">";
}

std::string CheckBox(const char* name, long value, int level) {
  return CheckBox(name, value, "ChangeState( " + Num(level) + " )");
}

// value/text pairs of a selection list.
std::string Select(const char* name, const std::vector<Choice>& choices, long current, int level,
                   const std::string& unlisted) {
  std::string s = std::string("<SELECT NAME=\"") + name + "\" onChange=\"ChangeState( " + Num(level) + " )\">\n";
  // Without this extra entry the browser would show the first choice, and saving the form would
  // store that in place of the current value. With choices 1 and 2, a current value of 0 and no
  // unlisted text, the list starts with a selected "0".
  if (std::none_of(choices.begin(), choices.end(), [current](const Choice& c) { return c.value == current; }))
    s += "                <OPTION VALUE=\"" + Num(current) + "\" SELECTED>" + (unlisted.empty() ? Num(current) : unlisted) +
         "\n";
  for (const Choice& c : choices)
    s += "                <OPTION VALUE=\"" + Num(c.value) + "\"" + Selected(c.value == current) + ">" + c.text + "\n";
  return s + "            </SELECT>";
}

// The page frame of the seven settings forms around their middle cell.
void WriteSettingsForm(std::ostream& out, const OptionPageFrame& frame, const char* type, long subtitle,
                       const std::string& script, bool submitHandler, const std::string& middle) {
  // Turns the text number into the text itself; the overload below does the work, and is called
  // directly when the subtitle is already a string.
  WriteSettingsForm(out, frame, type, L(subtitle), script, submitHandler, middle);
}

// Lays the page out as a table of three rows: heading, middle, then password box and buttons at
// the bottom. When submitHandler is true the script should bring a SaveOptions(), as the dates
// form's does; the locale and password forms pass false and bring none.
void WriteSettingsForm(std::ostream& out, const OptionPageFrame& frame, const char* type, const std::string& subtitle,
                       const std::string& script, bool submitHandler, const std::string& middle) {
  std::string s = OptionPageStart() + OptionScript(script) + "</HEAD>\n<BODY BGCOLOR=\"#FFFFFF\">\n";
  // The form opens before the table and closes after it, so the controls in the middle and the
  // hidden fields and password box in the bottom row are submitted together.
  s += OptionFormOpen(frame, submitHandler);
  s += "<TABLE BORDER=0 WIDTH=\"100%\" HEIGHT=\"98%\" CELLPADDING=0 CELLSPACING=0><TR><TD VALIGN=\"TOP\">\n";
  s += OptionHeading(frame, subtitle);
  s += "</TD></TR><TR><TD VALIGN=\"TOP\">\n" + middle;
  s += "</TD></TR><TR><TD VALIGN=\"BOTTOM\">\n" + SaveHiddenFields(frame, type) + PasswordBox(frame) +
       SubmitResetButtons();
  s += "</TD></TR></TABLE>\n</FORM>\n";
  EmitPage(out, s + OptionPageEnd(frame));
}

// For a form that has a submit handler but nothing to check: returning true lets the submit go
// ahead.
std::string SaveOptionsTrue() { return "    function SaveOptions()\n    {\n        return true;\n    }\n"; }

std::string Table(const std::string& rows) { return "        <CENTER><TABLE BORDER=0>\n" + rows + "        </TABLE></CENTER>\n"; }

// The four lists of one date, in the order of the locale's date format.
std::string DateLists(const char* prefix, long julian) {
  int day = 0, month = 0, year = 0;
  // A julian of 0 means no date. Day, month and year then stay 0, and the test of julian further
  // down keeps entry "00" of the last list from being marked as if it were a stored year.
  if (julian) ConvertFromJulianDate(julian, day, month, year);
  // Builds one of the four lists. The field name is prefix plus part, so "_start" and "day" give
  // "_startday", and a change in the list reports level 2.
  auto list = [&](const char* part, int from, int to, int current, bool twoDigits, bool monthNames) {
    std::string s = std::string("<SELECT NAME=\"") + prefix + part + "\" onChange=\"ChangeState( 2 )\">\n";
    for (int v = from; v <= to; ++v) {
      char text[1000];
      if (monthNames)
        GetLongMonthName(text, v);
      else
        std::snprintf(text, sizeof text, twoDigits ? "%02d" : "%d", v);
      // With two digits the value sent equals the text shown, such as "05". In the month list the
      // name is shown but the number is sent, so the saved value does not depend on the language.
      std::string value = twoDigits ? text : Num(v);
      s += "                <OPTION VALUE=\"" + value + "\"" + Selected(julian && v == current) + ">" + text + "\n";
    }
    return s + "            </SELECT>";
  };
  std::string d = list("day", 1, 31, day, false, false);
  std::string m = list("month", 1, 12, month, false, true);
  // The year is split into century and rest: 1998 selects 19 and 98, 2005 selects 20 and "05". The
  // two lists together cover 1900 to 2099.
  std::string y1 = list("year1", 19, 20, year / 100, false, false);
  std::string y2 = list("year2", 0, 99, year % 100, true, false);
  VSLocale locale;
  GetLocale(&locale);
  // Format 2 puts the day first and format 3 the year; any other value, an unset 0 included, gives
  // month, day, year.
  if (locale.DateFormat == 2) return d + " " + m + ", " + y1 + y2;
  if (locale.DateFormat == 3) return y1 + y2 + " " + m + " " + d;
  return m + " " + d + ", " + y1 + y2;
}

// The entry text of a pattern: its mode's name, text 86, a blank, the text.
std::string Separator() {
  // Trailing blanks are cut so that the callers can add exactly one. Browsers collapse runs of
  // blanks in an option's text, and a second blank would make the lengths the script cuts by too
  // long.
  std::string sep = L(kTextLabelJoin);
  while (!sep.empty() && sep.back() == ' ') sep.pop_back();
  return sep;
}
// PatternSelectionScript undoes this in the browser. If the mode's name were "is" and the
// separator ":", pattern "abc" would give "is: abc", and cutting 2 + 2 characters leaves "abc"
// again.
std::string PatternEntry(long mode, const char* text) { return MatchModeName(mode) + Separator() + " " + text; }

// Kind 1 of an element names the other party and any other kind the host. The parts are joined by
// single blanks, which the script in WriteMemberEditPage counts when it cuts the entry apart, so
// neither the order nor the blanks can change here alone.
std::string MemberEntry(const udtGroupElement& e, int groupKind) {
  if (groupKind == 0) return PatternEntry(e.matchMode, e.pattern);
  std::string who = e.kind == 1 ? L(groupKind == 1 ? 759 : 761) : L(357);
  return who + " " + L(715) + " " + MatchModePhrase(e.matchMode) + " " + e.pattern;
}

// JavaScript that sets "optType" and "optText" from a pattern entry's text:
// the mode whose name (with text 86 and a blank) the text starts with.
std::string PatternSelectionScript() {
  // Mode 0 is not tested but is what remains when names 1 to 3 do not match. The first match wins,
  // so a name must not be the start of a later one. The mode found is used as a list position,
  // which needs the optType list to hold modes 0 to 3 in that order. The code expects frmForm to
  // be set by the script around it.
  std::string s = "        var sText = frmForm.optList.options[frmForm.optList.selectedIndex].text;\n"
                  "        var aNames = [ " +
                  JSString(MatchModeName(0)) + ", " + JSString(MatchModeName(1)) + ", " + JSString(MatchModeName(2)) +
                  ", " + JSString(MatchModeName(3)) + " ];\n" + "        var sSep = " + JSString(Separator() + " ") +
                  ";\n"
                  "        var iMode = 0;\n"
                  "        for ( var i = 1; i <= 3; i++ )\n"
                  "            if ( sText.substring( 0, aNames[i].length ) == aNames[i] ) { iMode = i; break; }\n"
                  "        frmForm.optType.selectedIndex = iMode;\n"
                  "        frmForm.optText.value = sText.substring( aNames[iMode].length + sSep.length );\n"
                  "        ChangeState( -1 );\n";
  return s;
}

// A piece of the body of SaveOptions(): returning false stops the submit. It refuses just the
// empty string, so a text of blanks passes.
std::string TextOnlySaveChecks() {
  return "        if ( document.frmOptions.optText.value == \"\" )\n        {\n            alert( " +
         JSString(L(kTextEnterValue)) + " );\n            return false;\n        }\n";
}

// Mode 1 and the other modes differ here in the button's text alone. With withMode false the
// modeSelect argument is ignored and the form has no mode field.
std::string EntryControls(int mode, bool withMode, int textSize, const std::string& modeSelect) {
  std::string s = "        <CENTER><P>";
  if (withMode) s += modeSelect;
  s += "            <INPUT TYPE=\"TEXT\" NAME=\"optText\" SIZE=" + Num(textSize) + " onChange=\"ChangeState( 2 )\">\n";
  s += "            <INPUT TYPE=\"SUBMIT\" VALUE=\"" + H(L(mode == 1 ? 752 : 3)) + "\"></P></CENTER>\n";
  return s;
}

// The clearreports field starts at 0 and has to exist under this name, because the scripts set it
// through document.frmOptions just before the submit. The position of the entry is not among these
// fields; a page without a list must add it, as WriteGroupEditPage does.
std::string EditHiddenFields(const OptionPageFrame& frame, const char* type, int mode) {
  return HiddenField("base", "options") + HiddenField("action", "save") + HiddenField("type", type) +
         HiddenField("editmode", mode) + HiddenField("clearreports", "0") + HiddenField("admin", frame.admin) +
         HiddenField("defaults", frame.defaults);
}

// A const at namespace scope would be private to this source file; the extern declaration in the
// header, seen first, makes it usable elsewhere.
const char* const kSaveTail2 =
    "        SaveState = 2;\n        document.frmOptions.clearreports.value = 2;\n";

// The name of a log type as the log pages show it.
std::string LogTypeName(long type) {
  // The buffer starts empty, so a type for which nothing is written gives an empty name and not
  // stray bytes.
  char name[64] = "";
  GetLogDescription(name, static_cast<int>(type));
  return name;
}

// Takes over the array from pGetSortedLogTypes and has to free it. The texts are copied into the
// choices first, so the result does not point into the freed block. Without an array the result is
// an empty list.
std::vector<Choice> OfferedLogTypes(const std::vector<long>& skip) {
  std::vector<Choice> out;
  udtOptionPair* types = pGetSortedLogTypes();
  // The count is fixed, not taken from the array, so pGetSortedLogTypes must deliver at least 16
  // entries; if the number of log types changes, this bound has to follow.
  for (int i = 0; types && i < 16; ++i) {
    if (std::find(skip.begin(), skip.end(), types[i].type) != skip.end()) continue;
    out.push_back({types[i].type, types[i].text});
  }
  std::free(types);
  return out;
}

// The colon and blank are fixed here and not taken from the language texts, because the script in
// WriteLogEditPage looks for the name plus ":" and skips two characters. It takes its names from
// pGetSortedLogTypes, so these must equal the names LogTypeName gives.
std::string LogListEntry(const udtOptionPair& e) { return LogTypeName(e.type) + ": " + e.text; }

// ------------------------------------------------------- one-form pages

void WriteDatesForm(std::ostream& out, const OptionPageFrame& frame, long startDate, long endDate) {
  // A date of 0 shows as an unticked box beside lists with no marked entry. The comparison yields
  // 0 or 1, which Checked needs; the date number itself would leave the box empty.
  std::string rows = "            <TR><TD>" + CheckBox("StartDate", startDate != 0, 2) + " " + L(699) +
                     L(kTextLabelJoin) + "</TD><TD>" + DateLists("_start", startDate) + "</TD></TR>\n" +
                     "            <TR><TD>" +
                     CheckBox("EndDate", endDate != 0, 2) + " " + L(228) + L(kTextLabelJoin) + "</TD><TD>" +
                     DateLists("_end", endDate) + "</TD></TR>\n";
  std::string middle = "        <P ALIGN=CENTER>" + L(116) + "</P>\n" + Table(rows);
  WriteSettingsForm(out, frame, "dates", 119, ChangeStateScript(1) + SaveOptionsTrue(), true, middle);
}

void WriteLocaleForm(std::ostream& out, const OptionPageFrame& frame, const VSLocale& l, int withAltDate) {
  // A field the settings leave unset (0, as shipped defaults may) shows as
  // such and stays so through a save of the others.
  std::string unset = L(kTextNotSet);
  // Time and date format report level 1, the alternate date format and character set level 2.
  // Choices are matched by value and not by position, so character set 1 can stand last.
  std::string rows = Row(L(432), Select("LocaleTime", {{1, L(433)}, {2, L(434)}}, l.TimeFormat, 1, unset)) +
                     Row(L(429), Select("LocaleDate", {{1, L(431)}, {2, L(430)}, {3, L(881)}}, l.DateFormat, 1, unset));
  if (withAltDate)
    rows += Row(L(424), Select("LocaleAltDate", {{1, L(427)}, {2, L(426)}, {3, L(428)}}, l.AltDateFormat, 2, unset) +
                            " " + L(425));
  rows += Row(L(962), Select("LocaleCharSet", {{2, L(958)}, {3, L(959)}, {4, L(960)}, {5, L(961)}, {1, L(957)}},
                             l.CharacterSet, 2, unset));
  WriteSettingsForm(out, frame, "locale", 435, ChangeStateScript(1), false, Table(rows));
}

// The new password and the protection switches all report level 3, the highest used on these
// forms. With defaults set there are no password boxes and the switches stand alone.
void WritePasswordForm(std::ostream& out, const OptionPageFrame& frame, const std::string& subtitle,
                       const std::vector<ProtectBox>& boxes) {
  std::string rows;
  if (!frame.defaults) {
    rows += Row(L(571), "<INPUT TYPE=\"PASSWORD\" NAME=\"NewPassword\" SIZE=30 MAXLENGTH=300 onChange=\"ChangeState( 3 )\">");
    rows += Row(L(572), "<INPUT TYPE=\"PASSWORD\" NAME=\"NewPassword2\" SIZE=30 MAXLENGTH=300 onChange=\"ChangeState( 3 )\">");
  }
  for (const ProtectBox& b : boxes) rows += Row(L(b.label), CheckBox(b.field, b.value, 3));
  OptionPageFrame f = frame;
  // The frame may say not to ask, because a cookie already unlocked the options or because they
  // are not protected. Changing the password or its switches asks for the stored one all the same.
  // The change is made on a copy, as the caller's frame is const.
  if (f.passwordStored) f.askPassword = 1;
  WriteSettingsForm(out, f, "password", subtitle, ChangeStateScript(0), false, Table(rows));
}

void WriteChoicesPage(std::ostream& out, ProgramOptions* options, ReportPaths* paths, const char* helpPage,
                      const std::vector<ChoiceLink>& links) {
  std::string ext = options->CGIExt;
  char buffer[8000];
  CreateOptionsScript(buffer, sizeof buffer, options, paths, helpPage);
  // The two variables come before the generated script so that they are set by the time its code
  // runs. JSString makes them string literals.
  std::string script = "    var sCGIExt = " + JSString(ext) + ";\n    var sHTMLUrl = " + JSString(paths->HTMLURL) +
                       ";\n" + buffer;
  std::string s = OptionPageStart() + "<TITLE>" + L(kTextReportOptions) + "</TITLE>\n" + OptionScript(script) +
                  "</HEAD>\n<BODY BGCOLOR=\"#FFFFFF\" onLoad=\"LoadPage();\">\n";
  s += "<TABLE BORDER=0 WIDTH=\"100%\" HEIGHT=\"98%\" CELLPADDING=0 CELLSPACING=0><TR><TD VALIGN=\"TOP\">\n";
  s += "    <P ALIGN=CENTER><B><FONT SIZE=\"+2\">" + L(kTextReportOptions) + "</FONT></B></P>\n    <FORM>\n";
  s += "    <CENTER><P>" + L(kTextSettingsChoices) + "</P></CENTER>\n";
  // File names are appended directly, so HTMLURL has to end with its slash.
  std::string images = H(options->HTMLURL);
  for (size_t i = 0; i < links.size(); ++i) {
    std::string text = L(links[i].text);
    // The text is first made a JavaScript string and then escaped for the attribute. The browser
    // undoes these in reverse, so swapping the calls would break the handler at a quote in the
    // text. Returning true keeps older browsers from replacing the status text with the link's
    // address.
    s += "    <IMG SRC=\"" + images + "bullet.gif\" HEIGHT=20 WIDTH=29><A HREF=\"./vscgi." + H(ext) +
         "?base=options&amp;action=" + links[i].action + "\" onMouseOver=\"self.status=" + H(JSString(text)) +
         "; return true;\">" + text + "</A><BR>\n";
    // The spacer stands between links, so none follows the last one.
    if (i + 1 < links.size()) s += "    <IMG SRC=\"" + images + "spvert9.gif\" HEIGHT=9 WIDTH=2><BR>\n";
  }
  s += "    </FORM>\n</TD></TR><TR><TD VALIGN=\"BOTTOM\">\n" + Footer(options) + "</TD></TR></TABLE>\n</BODY>\n</HTML>\n";
  EmitPage(out, s);
}

// ------------------------------------------------------------ list pages

namespace {

// Sets what the list pages have in common; the other fields keep the defaults of ListPageSpec
// until a page overrides them.
ListPageSpec BaseList(const char* type, const char* heading, const std::string& caption) {
  ListPageSpec spec;
  spec.type = type;
  spec.heading = heading;
  spec.caption = caption;
  return spec;
}

// A caption naming a group in place of its "%s".
std::string GroupCaption(const char* caption, const char* groupName) {
  std::string cap = caption;
  // The first "%s" is replaced, and a caption without one stays as it is. In "Members of %s" it is
  // found at 11, and group "Sales" gives "Members of Sales". The caption is not used as a format
  // string, so a percent sign in a group's name has no effect.
  size_t at = cap.find("%s");
  if (at != std::string::npos) cap.replace(at, 2, H(groupName));
  return cap;
}

EditPageSpec BaseEdit(const char* type, const char* heading, const std::string& caption, int mode, int index) {
  EditPageSpec spec;
  spec.type = type;
  spec.heading = heading;
  spec.caption = caption;
  spec.mode = mode;
  spec.index = index;
  return spec;
}

}  // namespace

// Entries keep the order of the array, so a position in the list is also an index into the array.
// A count of 0 gives a page with an empty list, and entries is then not read.
void WritePatternListPage(std::ostream& out, const OptionPageFrame& frame, const char* type, const char* heading,
                          const char* caption, int count, const udtOptionPair* entries) {
  ListPageSpec spec = BaseList(type, heading, caption);
  for (int i = 0; i < count; ++i) spec.entries.push_back(PatternEntry(entries[i].type, entries[i].text));
  WriteListPage(out, frame, spec);
}

void WriteLogListPage(std::ostream& out, const OptionPageFrame& frame, const char* type, const char* heading,
                      const char* caption, int count, const udtOptionPair* entries) {
  ListPageSpec spec = BaseList(type, heading, caption);
  for (int i = 0; i < count; ++i) spec.entries.push_back(LogListEntry(entries[i]));
  // Log lists differ from the other lists in two points: their own question before deleting, and a
  // clear level of 0. This agrees with WriteLogEditPage, which sets clearreports to 0 on save.
  spec.deleteConfirmText = 89;
  spec.deleteClearReports = 0;
  WriteListPage(out, frame, spec);
}

// Shows the group names alone and adds a button to the members. Kind 1 also puts a small save form
// of its own fields before the list.
void WriteGroupListPage(std::ostream& out, const OptionPageFrame& frame, const char* type, const char* heading,
                        const char* caption, int count, const udtGroup* groups, int groupKind, int departmentSwitch,
                        int departmentHosts) {
  int admin = frame.admin, defaults = frame.defaults;
  ListPageSpec spec = BaseList(type, heading, std::string(caption) + L(kTextLabelJoin));
  for (int i = 0; i < count; ++i) spec.entries.push_back(groups[i].name);
  spec.membersButton = 1;
  if (groupKind == 1) {
    spec.rows = 9;
    // The level only rises: after 1, a call with 0 leaves it at 1, and -1 sets it back to 0. Here
    // clearreports stays 0 at any level.
    spec.extraScript = "    function ChangeState( iState )\n    {\n"
                       "        if ( SaveState < iState )\n            SaveState = iState;\n"
                       "        if ( iState == -1 )\n            SaveState = 0;\n"
                       "        document.frmOptions.clearreports.value = 0;\n    }\n";
    std::string before;
    if (!departmentSwitch) before += "    <P ALIGN=CENTER>" + L(789) + "</P>\n";
    if (defaults) before += HiddenField("base", "options");
    // These fields make the submit a save of type "departmenthosts", not of the list's own type.
    before += HiddenField("action", "save") + HiddenField("type", "departmenthosts") +
              HiddenField("clearreports", "0") + HiddenField("admin", admin) + HiddenField("defaults", defaults);
    // Value 1 stands for the host and 0 for the user. Any other stored value leaves both buttons
    // unmarked, so a save then sends no DepartmentHosts unless one is chosen.
    before += "    <CENTER><P>" + L(134) + " <INPUT TYPE=\"RADIO\" NAME=\"DepartmentHosts\" VALUE=\"1\"" +
              (departmentHosts == 1 ? " CHECKED" : "") + " onClick=\"ChangeState( 1 )\">" + L(357) +
              " <INPUT TYPE=\"RADIO\" NAME=\"DepartmentHosts\" VALUE=\"0\"" +
              (departmentHosts == 0 ? " CHECKED" : "") + " onClick=\"ChangeState( 1 )\">" + L(759) +
              " <INPUT TYPE=\"SUBMIT\" VALUE=\"" + H(L(kTextSave)) + "\"></P></CENTER>\n";
    spec.beforeList = before;
  }
  WriteListPage(out, frame, spec);
}

void WriteMemberListPage(std::ostream& out, const OptionPageFrame& frame, const char* groupName, int groupIndex,
                         const char* type, const char* heading, const char* caption, int count,
                         const udtGroupElement* elements, int groupKind) {
  ListPageSpec spec = BaseList(type, heading, GroupCaption(caption, groupName));
  for (int i = 0; i < count; ++i) spec.entries.push_back(MemberEntry(elements[i], groupKind));
  // Marks the page as one of members and says which group they belong to, since positions in this
  // list count within that group.
  spec.memberPage = 1;
  spec.groupIndex = groupIndex;
  WriteListPage(out, frame, spec);
}

// The spec gathers pieces of one script and one form that must agree: the checks and the selection
// script address optText and optType, the names EntryControls and MatchModeSelect are given here.
void WritePatternEditPage(std::ostream& out, const OptionPageFrame& frame, int mode, int index, const char* type,
                          const char* heading, const char* caption, int count, const udtOptionPair* entries) {
  EditPageSpec spec = BaseEdit(type, heading, caption, mode, index);
  for (int i = 0; i < count; ++i) spec.entries.push_back(PatternEntry(entries[i].type, entries[i].text));
  spec.changeState = ChangeStateScript(2);
  spec.saveOptionsChecks = TextOnlySaveChecks();
  spec.saveOptionsTail = kSaveTail2;
  spec.changedSelection = PatternSelectionScript();
  spec.hiddenFields = EditHiddenFields(frame, type, mode);
  spec.controls = EntryControls(mode, true, 30, MatchModeSelect("optType", "ChangeState( 2 )"));
  WriteEditPage(out, frame, spec);
}

void WriteLogEditPage(std::ostream& out, const OptionPageFrame& frame, int mode, int index, const char* type,
                      const char* heading, const char* caption, int count, const udtOptionPair* entries,
                      const std::vector<long>& skip) {
  EditPageSpec spec = BaseEdit(type, heading, caption, mode, index);
  for (int i = 0; i < count; ++i) spec.entries.push_back(LogListEntry(entries[i]));
  spec.changeState = ChangeStateScript(0);
  spec.saveOptionsChecks = TextOnlySaveChecks();
  spec.saveOptionsTail = "        document.frmOptions.clearreports.value = 0;\n";
  // This one list supplies both the names in the script and the entries of the selection below.
  // The script sets selectedIndex to the position of the name it found, so both must keep the same
  // order and the same skipped types.
  std::vector<Choice> types = OfferedLogTypes(skip);
  std::string names = "        var aNames = [ ";
  for (size_t i = 0; i < types.size(); ++i) names += (i ? ", " : "") + JSString(types[i].text);
  names += " ];\n";
  // The colon is part of the comparison, so a name that merely begins another does not match. For
  // name "Access" and entry "Access: a.log" it compares 7 characters and takes the text from
  // position 8, "a.log". If no name fits, as for a skipped type, the fields keep what they had.
  spec.changedSelection = "        var sText = frmForm.optList.options[frmForm.optList.selectedIndex].text;\n" + names +
                          "        for ( var i = 0; i < aNames.length; i++ )\n        {\n"
                          "            if ( sText.substring( 0, aNames[i].length + 1 ) == aNames[i] + \":\" )\n"
                          "            {\n"
                          "                frmForm.optText.value = sText.substring( aNames[i].length + 2 );\n"
                          "                frmForm.optType.selectedIndex = i;\n                break;\n            }\n"
                          "        }\n        ChangeState( -1 );\n";
  spec.hiddenFields = EditHiddenFields(frame, type, mode);
  std::string select = "            <SELECT NAME=\"optType\" onChange=\"ChangeState( 2 )\">\n";
  // Type 0 is preselected; if it is among the skipped ones, no entry is marked and the browser
  // shows the first.
  for (const Choice& c : types)
    select += "                <OPTION VALUE=\"" + Num(c.value) + "\"" + Selected(c.value == 0) + ">" + H(c.text) + "\n";
  select += "            </SELECT>\n";
  std::string controls = "        <CENTER><P>" + select + "            <INPUT TYPE=\"TEXT\" NAME=\"optText\" SIZE=30" +
                         (mode == 1 ? " onChange=\"ChangeState( 2 )\"" : "") + ">\n";
  controls += "            <INPUT TYPE=\"SUBMIT\" VALUE=\"" + H(L(mode == 1 ? 752 : 3)) + "\"></P></CENTER>\n";
  spec.controls = controls;
  WriteEditPage(out, frame, spec);
}

void WriteGroupEditPage(std::ostream& out, const OptionPageFrame& frame, int mode, int index, const char* type,
                        const char* heading, const char* caption, int showValue, const char* valueLabel, int showBox,
                        const char* boxLabel, int count, const udtGroup* groups) {
  // Stays null for mode 0 and for an index outside the array, such as 3 with a count of 3. The
  // fields below then start empty and the box unticked.
  const udtGroup* g = (mode != 0 && index >= 0 && index < count) ? &groups[index] : nullptr;
  EditPageSpec spec = BaseEdit(type, heading, "", mode, index);
  spec.noList = true;
  spec.changeState = ChangeStateScript(2);
  if (showValue)
    spec.saveOptionsChecks = "        if ( document.frmOptions.optValue.value == \"\" )\n        {\n            alert( " +
                             JSString(L(kTextEnterValue)) + " );\n            return false;\n        }\n";
  // Appended after the check of the value, so with both fields empty the message about the value
  // comes first. The name is required whether or not a value is shown.
  spec.saveOptionsChecks += "        if ( document.frmOptions.optName.value == \"\" )\n        {\n            alert( " +
                            JSString(L(241)) + " );\n            return false;\n        }\n";
  spec.saveOptionsTail = kSaveTail2;
  std::string rows = Row(caption, TextBox("optName", 30, 300, g ? g->name : "", 1));
  if (showValue) rows += Row(valueLabel, TextBox("optValue", 30, 50, g ? g->value : "", 2));
  if (showBox) rows += Row(boxLabel, CheckBox("optBox", g ? g->flag : 0, 2));
  // With noList set there is no selection to send the position, so the index travels in a hidden
  // field under the name optList.
  spec.hiddenFields = HiddenField("base", "options") + HiddenField("action", "save") + HiddenField("type", type) +
                      HiddenField("clearreports", "0") + HiddenField("editmode", mode) +
                      HiddenField("optList", index) + HiddenField("admin", frame.admin) +
                      HiddenField("defaults", frame.defaults);
  spec.controls = Table(rows) + SubmitResetButtons();
  WriteEditPage(out, frame, spec);
}

void WriteMemberEditPage(std::ostream& out, const OptionPageFrame& frame, const char* groupName, int groupIndex,
                         int mode, int index, const char* type, const char* heading, const char* caption,
                         const char* extraLabel, int count, const udtGroupElement* elements, int groupKind) {
  EditPageSpec spec = BaseEdit(type, heading, GroupCaption(caption, groupName), mode, index);
  spec.rows = 7;
  for (int i = 0; i < count; ++i) spec.entries.push_back(MemberEntry(elements[i], groupKind));
  spec.changeState = ChangeStateScript(2);
  spec.saveOptionsChecks = TextOnlySaveChecks();
  spec.saveOptionsTail = kSaveTail2;
  if (groupKind == 0) {
    spec.changedSelection = PatternSelectionScript();
  } else {
    // Has to be the same text MemberEntry puts first for kind 1. The selection further down shows
    // other texts, 760 or 762, which play no part in the matching.
    std::string other = L(groupKind == 1 ? 759 : 761);
    // Cuts off who is matched, the joining word and two blanks, then the phrase and one blank.
    // With "Host", "that" and "is" as texts, "Host that is abc" loses 4 + 4 + 2 characters and
    // then 2 + 1, leaving "abc". What does not start with the host text counts as the other party,
    // so that text must not begin with the host text.
    spec.changedSelection =
        "        var sText = frmForm.optList.options[frmForm.optList.selectedIndex].text;\n"
        "        var sHost = " + JSString(L(357)) + ", sOther = " + JSString(other) + ", sBy = " + JSString(L(715)) +
        ";\n"
        "        if ( sText.substring( 0, sHost.length ) == sHost )\n        {\n"
        "            frmForm.optGroup.selectedIndex = 0;\n"
        "            sText = sText.substring( sHost.length + sBy.length + 2 );\n        }\n        else\n        {\n"
        "            frmForm.optGroup.selectedIndex = 1;\n"
        "            sText = sText.substring( sOther.length + sBy.length + 2 );\n        }\n"
        "        var aPhrases = [ " + JSString(MatchModePhrase(0)) + ", " + JSString(MatchModePhrase(1)) + ", " +
        JSString(MatchModePhrase(2)) + ", " + JSString(MatchModePhrase(3)) + " ];\n"
        "        var iMode = 0;\n"
        "        for ( var i = 1; i <= 3; i++ )\n"
        "            if ( sText.substring( 0, aPhrases[i].length ) == aPhrases[i] ) { iMode = i; break; }\n"
        "        frmForm.optType.selectedIndex = iMode;\n"
        "        frmForm.optText.value = sText.substring( aPhrases[iMode].length + 1 );\n"
        "        ChangeState( -1 );\n";
  }
  // The same fields as EditHiddenFields plus groupindex, without which a save could not tell which
  // group the member belongs to.
  spec.hiddenFields = HiddenField("base", "options") + HiddenField("action", "save") + HiddenField("type", type) +
                      HiddenField("editmode", mode) + HiddenField("groupindex", groupIndex) +
                      HiddenField("clearreports", "0") + HiddenField("admin", frame.admin) +
                      HiddenField("defaults", frame.defaults);
  std::string controls = "        <CENTER><P>";
  if (groupKind == 0) {
    controls += extraLabel;
  } else {
    // Values 0 and 1 follow the kind that MemberEntry tests, and the order matters too, because
    // the script selects by position. For groupKind 0 this list is absent, and the script used
    // there does not touch optGroup.
    controls += L(346) + " <SELECT NAME=\"optGroup\" onChange=\"ChangeState( 2 )\">\n"
                "                <OPTION VALUE=\"0\">" + L(358) + "\n                <OPTION VALUE=\"1\">" +
                L(groupKind == 1 ? 760 : 762) + "\n            </SELECT>\n";
  }
  controls += MatchModeSelect("optType", "ChangeState( 2 )");
  controls += "            <INPUT TYPE=\"TEXT\" NAME=\"optText\" SIZE=20 onChange=\"ChangeState( 2 )\">\n";
  controls += "            <INPUT TYPE=\"SUBMIT\" VALUE=\"" + H(L(mode == 1 ? 752 : 3)) + "\"></P></CENTER>\n";
  spec.controls = controls;
  WriteEditPage(out, frame, spec);
}
