/*
 * Builds the option pages of a web report as HTML with inline JavaScript. Nearly all of them pack
 * the program options, the report settings and the admin and defaults flags into one
 * OptionPageFrame, then pass it with their rows, entries or a filled-in spec to a writer shared
 * with other option pages. The page-title editor works apart: it walks the title records of a
 * WebDB, builds its page in one string and sends it with EmitPage. The functions only read the
 * settings; changes come back later as posted form fields, so the field names here and the code
 * that saves them must agree.
 */
#include "web/options/webpages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cgi/cgi.h"
#include "cgi/crosssite.h"
#include "install/langids.h"
#include "install/vsr.h"
#include "logs/logtypes.h"
#include "options/optionforms.h"
#include "options/optionkit.h"
#include "options/optionpages.h"
#include "options/pages.h"
#include "options/pagetext.h"
#include "util/dates.h"
#include "util/escape.h"
#include "web/db/webdb.h"

namespace {


// Supplies the frame for the settings forms and for the list and edit pages; the choices page and
// the page-title editor do without one. The last argument is the same for all of them, so it is
// fixed here and not repeated at each call.
OptionPageFrame MakeFrame(ProgramOptions* options, WebReportOptions* settings, int admin, int defaults) {
  return SettingsFrame(options, settings, admin, defaults, 1039);
}


}  // namespace

// ------------------------------------------------------------ choices page

void DisplayWebChoices(std::ostream& out, ProgramOptions* options, WebReportOptions* settings) {
  // Each pair joins a text number to an action. The action "titles" is also the one in the links
  // between the pages of the title editor, and text 813 is that editor's heading, so the two
  // places must change together.
  WriteChoicesPage(out, options, &settings->Paths, "hlpwsconfig.html",
                   {{224, "edit"}, {607, "remove"}, {986, "removearc"}, {813, "titles"}});
}

// ---------------------------------------------------------- settings forms

void EditWebGeneralOptions(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int admin,
                           int defaults) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  // WarnHostname looks at the box after the click, so the alert appears when the option is
  // switched on and not when it is switched off. JSString supplies the quotes around the message,
  // which is why none are written inside the alert call.
  std::string script = ChangeStateScript(1) + SaveOptionsTrue() +
                       "    function WarnHostname()\n    {\n"
                       "        if ( document.frmOptions.ResolveHosts.checked )\n            alert( " +
                       JSString(L(792)) + " );\n    }\n";
  std::vector<Choice> lengths;
  // The value and the caption are the same number, from 2 to 10. A PathLen outside that range,
  // such as 12, would have no option of its own in the list.
  for (long n = 2; n <= 10; ++n) lengths.push_back({n, Num(n)});
  // ResolveHosts gives its change handler as text and not as a number, because it has two things
  // to do: ChangeState( 2 ) records the change first, then WarnHostname may show its alert. The
  // alert does not undo the tick.
  std::string rows = Row(L(kTextReportTitle), TextBox("Organization", 30, 300, settings->Organization, 1)) +
                     Row(L(kTextSiteAddress), TextBox("SiteUrl", 30, 300, settings->SiteUrl, 2)) +
                     Row(L(kTextCaseSensitive), CheckBox("CaseSensitive", settings->CaseSensitive, 2)) +
                     Row(L(343), TextBox("VisitThreshold", 3, 3, Num(settings->VisitThreshold).c_str(), 2)) +
                     Row(L(336), Select("PathLen", lengths, settings->PathLen, 1)) +
                     Row(L(338), CheckBox("ResolveTitles", settings->ResolveTitles, 2)) +
                     Row(L(kTextResolveHosts),
                         CheckBox("ResolveHosts", settings->ResolveHosts, "ChangeState( 2 ); WarnHostname();"));
  WriteSettingsForm(out, frame, "general", 331, script, true, Table(rows));
}

// Puts each setting in a row of one table, under the name it is posted by. The names are the link
// to the code that stores the values, so a field renamed here must be renamed there too.
void EditWebAdvancedOptions(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int admin,
                            int defaults) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  std::vector<Choice> lengths;
  for (long n = 10; n <= 100; ++n) lengths.push_back({n, Num(n)});
  // Zero is a choice with a text of its own in place of a number, and it is added last, so it
  // follows 100 in the list. TitleLength can therefore be set to 0 or to 10 through 100, and 1 to
  // 9 are not offered.
  lengths.push_back({0, L(833)});
  std::string rows = Row(L(830), CheckBox("UseCookies", settings->UseCookies, 2)) +
                     Row(L(832), TextBox("CookieLookup", 30, 300, settings->CookieLookup, 2)) +
                     Row(L(kTextHostLookup), TextBox("HostLookup", 30, 300, settings->HostLookup, 2)) +
                     Row(L(kTextUserLookup), TextBox("UserLookup", 30, 300, settings->UserLookup, 2)) +
                     Row(L(968), TextBox("LKeyParam", 30, 50, settings->LKeyParam, 2)) +
                     Row(L(827), CheckBox("Virtual", settings->Virtual, 2) + " " + L(828)) +
                     Row(L(829), Select("TitleLength", lengths, settings->TitleLength, 1));
  WriteSettingsForm(out, frame, "advanced", 826, ChangeStateScript(1) + SaveOptionsTrue(), true, Table(rows));
}

// Shows one checkbox for each flag in the table below, and a list that sets many of them at once.
// Picking from that list changes only the boxes in the browser; the report's flags stay as they
// are until the form is posted.
void EditWebSummaryOptions(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int admin,
                           int defaults) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  // The web form lays its boxes out in rows of three.
  using Box = SummaryBox<WebReportMask>;
  // The first index is the column and the second the row, so the order of the boxes runs down each
  // column. Each entry holds the field name, the flag as a pointer to member, and the number of
  // the label text. The third column has only eight boxes, and null entries fill it up to ten so
  // that the loops can treat the columns alike.
  static const Box kColumns[3][10] = {
      {{"AdSummary", &WebReportMask::Ad, 2},
       {"BrowserSummary", &WebReportMask::Browser, 63},
       {"CookieSummary", &WebReportMask::Cookie, 820},
       {"DateSummary", &WebReportMask::Date, 115},
       {"DOWSummary", &WebReportMask::DOW, 191},
       {"DepartmentSummary", &WebReportMask::Department, 126},
       {"DirectorySummary", &WebReportMask::Directory, 137},
       {"DomainSummary", &WebReportMask::Domain, 185},
       {"EntrySummary", &WebReportMask::Entry, 250},
       {"ErrorSummary", &WebReportMask::Error, 255}},
      {{"ExitSummary", &WebReportMask::Exit, 307},
       {"HostSummary", &WebReportMask::Host, 353},
       {"InitialReferrerSummary", &WebReportMask::InitialReferrer, 993},
       {"KeywordSummary", &WebReportMask::Keyword, 384},
       {"LinkSummary", &WebReportMask::Link, 408},
       {"LocalKeywordSummary", &WebReportMask::LocalKeyword, 417},
       {"PageSummary", &WebReportMask::Page, 532},
       {"PageDeliverySummary", &WebReportMask::PageDelivery, 932},
       {"PageViewSummary", &WebReportMask::PageView, 933},
       {"PathSummary", &WebReportMask::Path, 545}},
      {{"PlatformSummary", &WebReportMask::Platform, 560},
       {"ReferrerSummary", &WebReportMask::Referrer, 588},
       {"RobotSummary", &WebReportMask::Robot, 686},
       {"ServerPerformanceSummary", &WebReportMask::ServerPerformance, 934},
       {"TimeSummary", &WebReportMask::Time, 719},
       {"TrafficSummary", &WebReportMask::Traffic, 1016},
       {"UserSummary", &WebReportMask::User, 758},
       {"VisitSummary", &WebReportMask::Visit, 773},
       {nullptr, nullptr, 0},
       {nullptr, nullptr, 0}},
  };
  std::string rows;
  // HTML tables are written row by row, so the outer loop runs over the second index. Row 0 gets
  // AdSummary, ExitSummary and PlatformSummary; row 9 gets ErrorSummary, PathSummary and an empty
  // cell.
  for (int r = 0; r < 10; ++r) {
    rows += "            <TR>";
    for (int col = 0; col < 3; ++col) {
      const Box& b = kColumns[col][r];
      rows += "<TD>";
      // The test comes before the pointer to member is applied, since a null one must not be
      // followed. The cell itself is still written, which keeps three cells in each row.
      if (b.field) rows += CheckBox(b.field, settings->ReportMask.*b.member, 1) + " " + L(b.text);
      rows += "</TD>";
    }
    rows += "</TR>\n";
  }
  // SetConfig adds "Summary" to each name in its lists to find the checkbox, so a name here must
  // match a field in kColumns; an unknown one would stop the script with an error. Boxes in aNet
  // are ticked for "Internet" and cleared for "Intranet", and those in aLan the other way round.
  // For example, "Intranet" clears DomainSummary and ticks UserSummary. InitialReferrer and
  // Traffic are in none of the lists and keep their state.
  std::string set =
      "    function SetConfig( frmForm, optList, iIndex )\n    {\n"
      "        var sValue = optList.options[iIndex].value;\n"
      "        if ( sValue == \"default\" )\n            return;\n"
      "        var aOn = [ \"Host\", \"Page\", \"Path\", \"Referrer\", \"Error\", \"Browser\", \"Platform\", \"Date\", "
      "\"DOW\", \"Time\", \"Visit\", \"PageView\", \"Entry\", \"Exit\", \"Directory\" ];\n"
      "        var aOff = [ \"Link\", \"Cookie\", \"PageDelivery\", \"ServerPerformance\" ];\n"
      "        var bNet = ( sValue == \"Internet\" );\n"
      "        var aNet = [ \"Domain\", \"Keyword\", \"Robot\", \"Ad\" ];\n"
      "        var aLan = [ \"User\", \"Department\", \"LocalKeyword\" ];\n"
      "        for ( var i = 0; i < aOn.length; i++ )\n            frmForm[ aOn[i] + \"Summary\" ].checked = true;\n"
      "        for ( var i = 0; i < aOff.length; i++ )\n            frmForm[ aOff[i] + \"Summary\" ].checked = false;\n"
      "        for ( var i = 0; i < aNet.length; i++ )\n            frmForm[ aNet[i] + \"Summary\" ].checked = bNet;\n"
      "        for ( var i = 0; i < aLan.length; i++ )\n            frmForm[ aLan[i] + \"Summary\" ].checked = !bNet;\n"
      "    }\n";
  std::string middle = "        <P ALIGN=CENTER>" + L(kTextStoredSummaries) + "</P>\n" + Table(rows);
  // The first option, "default", makes SetConfig return at once, so the list can start on an entry
  // that changes nothing. The other two values must stay as they are spelled, since the script
  // compares with "Internet".
  middle += "        <CENTER><P>" + L(638) +
            " <SELECT NAME=\"optConfig\" onChange=\"SetConfig( frmOptions, frmOptions.optConfig, "
            "frmOptions.optConfig.selectedIndex )\">\n"
            "                <OPTION VALUE=\"default\">" + L(637) + "\n"
            "                <OPTION VALUE=\"Internet\">" + L(377) + "\n"
            "                <OPTION VALUE=\"Intranet\">" + L(378) + "\n            </SELECT></P></CENTER>\n";
  // No SaveOptions is added to the script here, and the flag after it is false; the forms above
  // and below that define SaveOptions pass true.
  WriteSettingsForm(out, frame, "summaries", 711, ChangeStateScript(1) + set, false, middle);
}

void EditWebDateOptions(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int admin,
                        int defaults) {
  WriteDatesForm(out, MakeFrame(options, settings, admin, defaults), settings->StartDate, settings->EndDate);
}

void EditWebPasswordOptions(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int admin,
                            int defaults) {
  std::vector<ProtectBox> boxes = ReportProtectBoxes(*settings);
  // Puts the page-title box just before the last one: boxes A, B, C become A, B, the new box, C.
  // This relies on ReportProtectBoxes returning at least one box, because end() - 1 is not valid
  // on an empty vector.
  boxes.insert(boxes.end() - 1, {955, "ProtectEditTitles", settings->ProtectEditTitles});
  WritePasswordForm(out, MakeFrame(options, settings, admin, defaults), L(kTextPassword), boxes);
}

void EditWebLocaleOptions(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int admin,
                          int defaults) {
  WriteLocaleForm(out, MakeFrame(options, settings, admin, defaults), settings->Locale);
}

void EditWebLinkOptions(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int admin,
                        int defaults) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  // Replaces the plain save function with one that refuses an empty VSLinkTrack and returns false,
  // which keeps the form from being sent. kSaveTail2 is added only for a report, not for the
  // default settings, and it must come before the final return to be reached.
  std::string script = ChangeStateScript(1) +
                       "    function SaveOptions()\n    {\n"
                       "        if ( document.frmOptions.VSLinkTrack.value == \"\" )\n        {\n            alert( " +
                       JSString(L(243)) + " );\n            return false;\n        }\n" +
                       (defaults ? "" : kSaveTail2) + "        return true;\n    }\n";
  std::string middle;
  // This line of text appears only while the link summary is off. The field below it is written in
  // either case, so VSLinkTrack can be changed before the summary is switched on.
  if (!settings->ReportMask.Link) middle += "        <P ALIGN=CENTER>" + L(790) + "</P>\n";
  middle += "        <P ALIGN=CENTER>" + L(409) + H(options->CGIExt) + ": " +
            TextBox("VSLinkTrack", 30, 256, settings->VSLinkTrack, 2) + "</P>\n";
  WriteSettingsForm(out, frame, "links", 415, script, true, middle);
}

// -------------------------------------------------------------- list pages

namespace {

// Fills in the three texts that the list pages share and leaves the other members at their
// defaults. The caller adds the entries, and whatever else its page needs, before passing the spec
// to WriteListPage.
ListPageSpec BaseList(const char* type, const char* heading, const char* caption, bool reportMode) {
  ListPageSpec spec;
  spec.type = type;
  spec.heading = heading;
  spec.caption = caption;
  (void)reportMode;
  return spec;
}

}  // namespace

// Hands over the pairs whole, so the shared writer decides how each is shown.
// CreateWebIndicesOptionsPage differs in building its own list from the text of each pair.
void CreateWebOptionsPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, const char* type,
                          const char* heading, const char* caption, int count, udtOptionPair* entries, int admin,
                          int defaults) {
  WritePatternListPage(out, MakeFrame(options, settings, admin, defaults), type, heading, caption, count, entries);
}

void CreateWebIndicesOptionsPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings,
                                 const char* type, const char* heading, const char* caption, int count,
                                 udtOptionPair* entries, int admin, int defaults) {
  ListPageSpec spec = BaseList(type, heading, caption, !defaults);
  // Keeps the order of the array, and a count of 0 leaves the list empty.
  for (int i = 0; i < count; ++i) spec.entries.push_back(entries[i].text);
  WriteListPage(out, MakeFrame(options, settings, admin, defaults), spec);
}

void CreateWebLogOptionsPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, const char* type,
                             const char* heading, const char* caption, int count, udtOptionPair* entries, int admin,
                             int defaults) {
  WriteLogListPage(out, MakeFrame(options, settings, admin, defaults), type, heading, caption, count, entries);
}

// Joins two things on one page: the list of ads, and above it a small form for the single setting
// VSAdTrack. The form needs its own script and hidden fields, which is why the spec is filled in
// here.
void CreateWebAdPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, const char* type,
                     const char* heading, const char* caption, int count, udtAd* ads, int admin, int defaults) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  ListPageSpec spec = BaseList(type, heading, caption, !defaults);
  spec.rows = 7;
  // Shows an ad as one line, such as "Ad1: a.gif -> b.htm". The edit page builds the same text.
  for (int i = 0; i < count; ++i)
    spec.entries.push_back(std::string(ads[i].name) + ": " + ads[i].file + " -> " + ads[i].url);
  // ChangeState keeps the highest level reported so far and copies it to the hidden clearreports
  // field. From 0, a call with 2 gives 2, a later call with 1 leaves it at 2, and -1 sets it back
  // to 0. SaveOptions refuses an empty VSAdTrack before anything is posted.
  spec.extraScript = "    function ChangeState( iState )\n    {\n"
                     "        if ( SaveState < iState )\n            SaveState = iState;\n"
                     "        if ( iState == -1 )\n            SaveState = 0;\n"
                     "        document.frmOptions.clearreports.value = SaveState;\n    }\n"
                     "    function SaveOptions()\n    {\n"
                     "        if ( document.frmOptions.VSAdTrack.value == \"\" )\n        {\n            alert( " +
                     JSString(L(242)) + " );\n            return false;\n        }\n" +
                     (defaults ? "" : kSaveTail2) + "        return true;\n    }\n";
  spec.submitHandler = true;
  // The posted type is "vsadtrack" and not the type of the list, so that only this setting is
  // meant by the save. The clearreports field starts at 0 and must be present, because ChangeState
  // writes to it.
  std::string before = HiddenField("action", "save") + HiddenField("type", "vsadtrack") +
                       HiddenField("clearreports", "0") + HiddenField("admin", admin) +
                       HiddenField("defaults", defaults);
  // The default settings are posted to a different program, which also needs base=options to pick
  // the right handler; a report's own form leaves the field out.
  if (defaults) before = HiddenField("base", "options") + before;
  if (!settings->ReportMask.Ad) before += "    <P ALIGN=CENTER>" + L(787) + "</P>\n";
  before += "    <P ALIGN=CENTER>" + L(23) + H(options->CGIExt) + ": " +
            TextBox("VSAdTrack", 30, 256, settings->VSAdTrack, 2) + " <INPUT TYPE=\"SUBMIT\" VALUE=\"" +
            H(L(kTextSave)) + "\"></P>\n";
  spec.beforeList = before;
  WriteListPage(out, frame, spec);
}

// Passes the department flag and DepartmentHosts for every groupKind, and leaves it to the shared
// writer to use them where they apply.
void CreateWebGroupPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, const char* type,
                        const char* heading, const char* caption, int count, udtGroup* groups, int admin, int defaults,
                        int groupKind) {
  WriteGroupListPage(out, MakeFrame(options, settings, admin, defaults), type, heading, caption, count, groups,
                     groupKind, settings->ReportMask.Department, settings->DepartmentHosts);
}

void CreateWebGroupElementPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings,
                               const char* groupName, int groupIndex, const char* type, const char* heading,
                               const char* caption, int count, udtGroupElement* elements, int admin, int defaults,
                               int groupKind) {
  WriteMemberListPage(out, MakeFrame(options, settings, admin, defaults), groupName, groupIndex, type, heading, caption,
                      count, elements, groupKind);
}

// -------------------------------------------------------------- edit pages

void CreateWebEditOptionsPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int mode,
                              int index, const char* type, const char* heading, const char* caption, int count,
                              udtOptionPair* entries, int admin, int defaults) {
  WritePatternEditPage(out, MakeFrame(options, settings, admin, defaults), mode, index, type, heading, caption, count,
                       entries);
}

// Fills in an EditPageSpec from pieces, as only the text of each pair is edited here. The script
// parts, hidden fields and controls must all use the same names, such as optText and optList.
void CreateWebEditIndicesOptionsPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int mode,
                                     int index, const char* type, const char* heading, const char* caption, int count,
                                     udtOptionPair* entries, int admin, int defaults) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  EditPageSpec spec;
  spec.type = type;
  spec.heading = heading;
  spec.caption = caption;
  spec.mode = mode;
  spec.index = index;
  for (int i = 0; i < count; ++i) spec.entries.push_back(entries[i].text);
  spec.changeState = ChangeStateScript(2);
  spec.saveOptionsChecks = TextOnlySaveChecks();
  // Added whatever defaults is, unlike in the link form and the ad list, which leave it out for
  // the default settings.
  spec.saveOptionsTail = kSaveTail2;
  // Copies the chosen entry into the text box. ChangeState( -1 ) comes last because filling the
  // box by script is not an edit by the user.
  spec.changedSelection =
      "        frmForm.optText.value = frmForm.optList.options[frmForm.optList.selectedIndex].text;\n"
      "        ChangeState( -1 );\n";
  spec.hiddenFields = EditHiddenFields(frame, type, mode);
  spec.controls = EntryControls(mode, false, 30, "");
  WriteEditPage(out, frame, spec);
}

void CreateWebEditLogOptionsPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int mode,
                                 int index, const char* type, const char* heading, const char* caption, int count,
                                 udtOptionPair* entries, int admin, int defaults) {
  // Web reports are not read from FTP logs.
  WriteLogEditPage(out, MakeFrame(options, settings, admin, defaults), mode, index, type, heading, caption, count,
                   entries, {11, 12});
}

void CreateWebEditAdPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int mode, int index,
                         const char* type, const char* heading, const char* caption, int count, udtAd* ads, int admin,
                         int defaults) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  EditPageSpec spec;
  spec.type = type;
  spec.heading = heading;
  spec.caption = caption;
  spec.mode = mode;
  spec.index = index;
  spec.rows = 7;
  // This text is more than a caption: the script below takes it apart again to fill the three
  // boxes, so the separators ": " and " -> " must be the same in both places.
  for (int i = 0; i < count; ++i)
    spec.entries.push_back(std::string(ads[i].name) + ": " + ads[i].file + " -> " + ads[i].url);
  spec.changeState = ChangeStateScript(2);
  // Makes the JavaScript test for one required field: if it is empty, show the text and return
  // false. The pieces are run one after another, so the first empty field stops the save and only
  // its message is shown.
  auto check = [](const char* field, long text) {
    return std::string("        if ( document.frmOptions.") + field + ".value == \"\" )\n        {\n            alert( " +
           JSString(L(text)) + " );\n            return false;\n        }\n";
  };
  spec.saveOptionsChecks = check("optName", 238) + check("optFile", 239) + check("optURL", 240);
  spec.saveOptionsTail = kSaveTail2;
  // Splits the chosen line at the first ":" and the first "->". For "Ad1: a.gif -> b.htm" these
  // are at 3 and 11: the name is characters 0 to 2, the file starts at 3 + 2 = 5 and ends before
  // 11 - 1 = 10, and the rest starts at 11 + 3 = 14. The added numbers skip the separators and
  // their spaces.
  spec.changedSelection =
      "        var sText = frmForm.optList.options[frmForm.optList.selectedIndex].text;\n"
      "        var iColon = sText.indexOf( \":\" );\n"
      "        var iArrow = sText.indexOf( \"->\" );\n"
      "        frmForm.optName.value = sText.substring( 0, iColon );\n"
      "        frmForm.optFile.value = sText.substring( iColon + 2, iArrow - 1 );\n"
      "        frmForm.optURL.value = sText.substring( iArrow + 3 );\n"
      "        ChangeState( -1 );\n";
  spec.hiddenFields = EditHiddenFields(frame, type, mode) + HiddenField("optList", index);
  // The boxes are written without a value and are filled when an entry is chosen. Typing in one
  // reports level 2 to ChangeState.
  auto box = [](const char* name) {
    return std::string("<INPUT TYPE=\"TEXT\" NAME=\"") + name + "\" SIZE=30 onChange=\"ChangeState( 2 )\">";
  };
  // The button's text is the only part of the controls that depends on mode; the three boxes are
  // the same for adding and replacing.
  spec.controls = Table(Row(L(21), box("optName")) + Row(L(22), box("optFile")) + Row(L(24), box("optURL"))) +
                  "        <CENTER><P><INPUT TYPE=\"SUBMIT\" VALUE=\"" + H(L(mode == 1 ? 752 : 3)) +
                  "\"></P></CENTER>\n";
  WriteEditPage(out, frame, spec);
}

void CreateWebEditGroupPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int mode, int index,
                            const char* type, const char* heading, const char* caption, int showValue,
                            const char* valueLabel, int showBox, const char* boxLabel, int count, udtGroup* groups,
                            int admin, int defaults) {
  WriteGroupEditPage(out, MakeFrame(options, settings, admin, defaults), mode, index, type, heading, caption, showValue,
                     valueLabel, showBox, boxLabel, count, groups);
}

void CreateWebEditGroupElementPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings,
                                   const char* groupName, int groupIndex, int mode, int index, const char* type,
                                   const char* heading, const char* caption, const char* extraLabel, int count,
                                   udtGroupElement* elements, int admin, int defaults, int groupKind) {
  WriteMemberEditPage(out, MakeFrame(options, settings, admin, defaults), groupName, groupIndex, mode, index, type,
                      heading, caption, extraLabel, count, elements, groupKind);
}

// ------------------------------------------------------ page-title editor

void CreateWebEditPageTitles(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, WebDB* database,
                             const char* typedPassword, long start) {
  // Positions count from 1, so zero and negative values mean the first page.
  if (start < 1) start = 1;
  char buffer[8000];
  // Must run before the script is put together, since the buffer's text is added to its end. The
  // size is passed along so that the call knows how much room it has.
  CreateOptionsScript(buffer, sizeof buffer, options, &settings->Paths, "hlpwsedtitle.html");
  // Saving needs both a chosen page and a new title. ChangedSelection puts the current title in
  // the box: in "/a.htm -> Home" the arrow is at 7, so the title starts at 7 + 3 = 10, past the
  // arrow and one space.
  std::string script = "    function SaveOptions()\n    {\n"
                       "        if ( document.frmOptions.optList.selectedIndex == -1 )\n        {\n            alert( " +
                       JSString(L(kTextChooseEntryFirst)) + " );\n            return false;\n        }\n"
                       "        if ( document.frmOptions.optText.value == \"\" )\n        {\n            alert( " +
                       JSString(L(kTextEnterValue)) +
                       " );\n            return false;\n        }\n        return true;\n    }\n"
                       "    function ChangedSelection( frmForm )\n    {\n"
                       "        var sText = frmForm.optList.options[frmForm.optList.selectedIndex].text;\n"
                       "        frmForm.optText.value = sText.substring( sText.indexOf( \"->\" ) + 3 );\n    }\n" +
                       buffer;
  std::string s = OptionPageStart() + OptionScript(script) + "</HEAD>\n<BODY BGCOLOR=\"#FFFFFF\" onLoad=\"LoadPage();\">\n";
  s += "<FORM NAME=\"frmOptions\" METHOD=\"POST\" ACTION=\"vscgi." + H(options->CGIExt) +
       "\" onSubmit=\"return SaveOptions();\">\n";
  s += FormTokenField();
  // The password that opened this page travels with the save request, so it need not be typed
  // again. It is left out when titles are not protected, and the pointer is tested before its
  // first character is read.
  if (settings->ProtectEditTitles && typedPassword && typedPassword[0]) s += HiddenField("password", typedPassword);
  s += "<CENTER><TABLE BORDER=0 WIDTH=\"98%\"><TR><TD ALIGN=CENTER><B><FONT SIZE=\"+2\">" + L(813) +
       "</FONT></B></TD></TR>\n<TR><TD>\n";
  // The database calls are given no buffer size, so these lengths must be enough for the longest
  // page and title it can return. The date is required by the calls but not shown.
  std::vector<char> page(2048), title(2048);
  long date = 0;
  // Anything but a record, whether an empty table or a failed read, ends in a short page with a
  // message. The tags opened so far are closed here, because the normal ending is skipped.
  if (database->iGetFirstPageTitle(page.data(), date, title.data()) != WalkResult::kRecord) {
    s += "    <P>" + L(815) + "</P>\n</TD></TR></TABLE></CENTER>\n</FORM>\n</BODY>\n</HTML>\n";
    EmitPage(out, s);
    return;
  }
  if (!settings->ResolveTitles) s += "    <P ALIGN=CENTER>" + L(1069) + "</P>\n";
  s += "    <CENTER>" + L(814) + "<BR>\n    <SELECT NAME=\"optList\" SIZE=10 onChange=\"ChangedSelection( frmOptions )\">\n";
  long n = 0, shown = 0;
  WalkResult st = WalkResult::kRecord;
  // The first record has already been read, so the body runs before the next one is fetched. The
  // walk goes on past the last line shown, since n must end up as the number of all titles for the
  // links below.
  do {
    ++n;
    // Shows at most 100 titles from position start on. With 250 titles and start 101, those at 101
    // to 200 are listed while n still reaches 250.
    if (n >= start && shown < 100) {
      // The page travels fully encoded, so that decoding it once more on
      // saving gives back the same page.
      s += "        <OPTION VALUE=\"" + H(UrlEncode(page.data())) + "\">" + H(std::string(page.data()) + " -> " + title.data()) +
           "\n";
      ++shown;
    }
    st = database->iGetNextPageTitle(page.data(), date, title.data());
  } while (st == WalkResult::kRecord);
  s += "    </SELECT></CENTER>\n";
  // With 100 titles or fewer, one page holds them all and no links are written.
  if (n > 100) {
    long last = start + shown - 1;
    std::string base = std::string(settings->Paths.CGIURL) + "vscgi." + options->CGIExt + "?base=options&action=titles&start=";
    std::vector<std::string> links;
    // Adds one link to position "to", with count in both its caption and its status text. The
    // label is made a JavaScript string first and escaped for HTML second, because the browser
    // undoes the two in the opposite order. Returning true keeps the text in the status bar.
    auto link = [&](long to, long count, long status, long text) {
      std::string label = L(status) + " " + Num(count) + " " + L(975) + ".";
      links.push_back("<A HREF=\"" + H(base + Num(to)) + "\" onMouseOver=\"self.status=" + H(JSString(label)) +
                      "; return true;\">" + L(text) + " " + Num(count) + "</A>");
    };
    // The links are first, next, previous and last. With 450 titles and start 201, last is 300 and
    // they lead to 1, 301, 101 and 351. The next link counts only what is left: with 250 titles
    // and start 101 it offers 50.
    if (start != 1) link(1, 100, 157, 329);
    if (last != n) link(start + 100, n - last < 100 ? n - last : 100, 163, 461);
    // At start 101 the previous page is the first one, which already has a link.
    if (start > 101) link(start - 100, 100, 168, 568);
    // Left out when the next page already reaches the final hundred. With 450 titles, start 251
    // makes the next link go to 351, just where this one would lead.
    if (start < n - 199) link(n - 99, 100, 162, 390);
    std::string line;
    for (size_t i = 0; i < links.size(); ++i) line += (i ? " - " : "") + links[i];
    s += "    <P ALIGN=CENTER>" + line + "</P>\n";
  }
  // The save request gets the encoded page from optList and the new title from optText.
  s += HiddenField("base", "options") + HiddenField("action", "titles_save");
  s += "    <CENTER><P>" + L(816) + " <INPUT TYPE=\"TEXT\" NAME=\"optText\" SIZE=30 MAXLENGTH=250> <INPUT TYPE=\"SUBMIT\" VALUE=\"" +
       H(L(752)) + "\"></P></CENTER>\n";
  s += "</TD></TR></TABLE></CENTER>\n</FORM>\n</BODY>\n</HTML>\n";
  EmitPage(out, s);
}
