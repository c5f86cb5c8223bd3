/*
 * Builds the markup of the option pages as strings and hands each finished page to EmitPage in one
 * call. Small builders return pieces, and the three Write functions set them around the texts and
 * scripts of a spec or outcome. OptionPageFrame settles where a page posts and leads: vsadmin for
 * default settings, vscgi for a report. In the browser, a list page navigates to the add and edit
 * pages or posts a deletion, and a save's result page leads back through doedit. Scripts and forms
 * share names such as frmOptions and clearreports, so a rename must touch both.
 */
#include "options/optionpages.h"

#include <cstdio>
#include <cstring>

#include "cgi/crosssite.h"
#include "install/langids.h"
#include "options/optionkit.h"
#include "options/pages.h"
#include "options/pagetext.h"
#include "util/escape.h"

namespace {


// Text ids indexed by match mode 0 to 3, in step with kModePhrases: mode 2 is named by text 492
// and phrased by text 236.
const long kModeNames[4] = {505, 522, 492, 486};
const long kModePhrases[4] = {450, 707, 236, 90};

// The entries as a selection list "optList": option i has the value i.
std::string EntryList(const std::vector<std::string>& entries, int rows, const char* onChange) {
  std::string s = "            <SELECT NAME=\"optList\" SIZE=" + Num(rows);
  // A null or empty handler leaves the attribute out, which is how the list pages get a list that
  // reacts to nothing.
  if (onChange && *onChange) s += std::string(" onChange=\"") + onChange + "\"";
  s += ">\n";
  for (size_t i = 0; i < entries.size(); ++i)
    s += "                <OPTION VALUE=\"" + Num(static_cast<long>(i)) + "\">" + H(entries[i]) + "\n";
  s += "            </SELECT>\n";
  return s;
}

// Texts of a save refused for a field that is not a number.
constexpr long kNotANumberText = 1509;  // format: the field's label
constexpr long kProtectWithoutPassword = 1512;
constexpr long kBackButton = 1510;

// The label is escaped but onClick goes in as it stands between double quotes, so a handler must
// not contain a double quote. The trailing blank keeps neighbouring buttons apart.
std::string Button(long textId, const char* onClick) {
  return "<INPUT TYPE=\"BUTTON\" VALUE=\"" + H(LangText(textId)) + "\" onClick=\"" + onClick + "\"> ";
}

// Leaves a table, a row and a cell open. The page has to close them, and may start further rows
// first, as the Write functions do after the heading.
std::string TableStart() {
  return "<TABLE BORDER=0 WIDTH=\"100%\" HEIGHT=\"98%\" CELLPADDING=0 CELLSPACING=0>"
         "<TR><TD VALIGN=\"TOP\">\n";
}

}  // namespace

// For a report this is relative, unlike NavBase: with the extension "exe" it is just "vscgi.exe",
// and the browser resolves it against the address of the page.
std::string OptionPageFrame::FormAction() const {
  if (defaults) return std::string(options->CGIURL) + "admin/vsadmin." + options->CGIExt;
  return std::string("vscgi.") + options->CGIExt;
}

// Without paths the report's address shrinks to the relative one that FormAction gives.
std::string OptionPageFrame::NavBase() const {
  if (defaults) return std::string(options->CGIURL) + "admin/vsadmin." + options->CGIExt;
  return std::string(paths ? paths->CGIURL : "") + "vscgi." + options->CGIExt;
}

// The empty line after Content-type ends the CGI header, so nothing may be written before this
// piece. HEAD stays open for the page's scripts.
std::string OptionPageStart() {
  return "Content-type: text/html\n\n<HTML>\n<HEAD>\n" + HTMLCharSetHeader() +
         "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\n";
}

// The last line starts with // so that the end of the HTML comment is itself a comment to
// JavaScript. The body goes in unchanged.
std::string OptionScript(const std::string& body) {
  return "<SCRIPT LANGUAGE=\"JavaScript\">\n<!-- Hide code from old browsers\n" + body +
         "// Stop hiding code -->\n</SCRIPT>";
}

// Opens the form and puts the token in at once; the caller closes it. SaveOptions() is hooked up
// only for a report, so on a defaults page a submit goes through without running it.
std::string OptionFormOpen(const OptionPageFrame& frame, bool submitHandler) {
  std::string s = "<FORM NAME=\"frmOptions\" METHOD=\"POST\" ACTION=\"" + H(frame.FormAction()) + "\"";
  if (!frame.defaults && submitHandler) s += " onSubmit=\"return SaveOptions();\"";
  return s + ">\n" + FormTokenField();
}

// A report title is stored text and is escaped, with null shown as empty. The defaults heading and
// the subtitle are markup already and must not be escaped again.
std::string OptionHeading(const OptionPageFrame& frame, const std::string& subtitle) {
  std::string title = frame.defaults ? LangText(frame.defaultsHeading) : H(frame.reportTitle ? frame.reportTitle : "");
  return "    <P ALIGN=CENTER><B>\n        <FONT SIZE=\"+2\">" + title + "</FONT><BR>\n        <FONT SIZE=\"+1\">" +
         subtitle + "</FONT>\n    </B></P>\n";
}

std::string HiddenField(const char* name, const std::string& value) {
  return std::string("        <INPUT TYPE=\"HIDDEN\" NAME=\"") + name + "\" VALUE=\"" + H(value) + "\">\n";
}

std::string HiddenField(const char* name, long value) { return HiddenField(name, Num(value)); }

// clearreports starts at 0 here. The script from ChangeStateScript may overwrite it in the
// browser, so the field's name must stay the one that script uses.
std::string SaveHiddenFields(const OptionPageFrame& frame, const char* type) {
  return HiddenField("base", "options") + HiddenField("action", "save") + HiddenField("type", type) +
         HiddenField("clearreports", "0") + HiddenField("admin", frame.admin) + HiddenField("defaults", frame.defaults);
}

// The field must keep the name password: onDelete on a list page reads it from frmOptions and
// copies it into the delete form.
std::string PasswordBox(const OptionPageFrame& frame) {
  if (!frame.askPassword) return "";
  return "        <CENTER><P>" + LangText(542) + LangText(kTextLabelJoin) +
         " <INPUT TYPE=PASSWORD SIZE=30 MAXLENGTH=300 NAME=\"password\"></P></CENTER>\n";
}

// Reset calls ChangeState( -1 ) so that the remembered state falls back together with the fields.
// A page with these buttons therefore has to define ChangeState.
std::string SubmitResetButtons() {
  return "        <CENTER><P><INPUT TYPE=\"SUBMIT\" VALUE=\"" + H(LangText(632)) +
         "\"> <INPUT TYPE=\"RESET\" VALUE=\"" + H(LangText(627)) + "\" onClick=\"ChangeState( -1 )\"></P></CENTER>\n";
}

// Looks at admin alone, which is why WriteListPage can suppress the script by passing a copy of
// the frame with admin set to 1.
std::string OptionPageEnd(const OptionPageFrame& frame) {
  std::string s;
  if (!frame.admin)
    s += "<SCRIPT LANGUAGE=\"JavaScript\">\n"
         "    if ( parent.rptTop )\n"
         "        parent.rptTop.HideLoadingWindow();\n"
         "</SCRIPT>\n";
  return s + "</BODY>\n</HTML>\n";
}

// The state only climbs until -1 sets it back to 0. Calls with 1, 2 and 1 leave it at 2, and
// writeMode 1 then posts 2; a lone call with 1 leaves clearreports as it was under writeMode 1,
// but writes 1 under writeMode 2.
std::string ChangeStateScript(int writeMode) {
  std::string s =
      "    var SaveState = 0;\n"
      "    function ChangeState( iState )\n    {\n"
      "        if ( SaveState < iState )\n            SaveState = iState;\n"
      "        if ( iState == -1 )\n            SaveState = 0;\n";
  if (writeMode == 1)
    s += "        if ( SaveState != 1 )\n            document.frmOptions.clearreports.value = SaveState;\n";
  else if (writeMode == 2)
    s += "        document.frmOptions.clearreports.value = SaveState;\n";
  return s + "    }\n";
}

// The quotes are part of the result, so it stands where a script expects an expression, as in
// alert( ... ).
std::string JSString(const std::string& text) {
  std::string s(1, '"');
  s += ScriptEscape(text.c_str());
  s += '"';
  return s;
}

// A mode that no form offers (a hand-edited file) is matched exactly, so
// it is shown as Matches.
std::string MatchModeName(long mode) { return LangText(kModeNames[mode >= 1 && mode <= 3 ? mode : 0]); }
// Modes 1 to 3 pick their own slot and anything else slot 0, so both 7 and -1 give text 450 and no
// index leaves the table.
std::string MatchModePhrase(long mode) { return LangText(kModePhrases[mode >= 1 && mode <= 3 ? mode : 0]); }

std::string MatchModeSelect(const char* name, const char* onChange) {
  const long lead = 717;
  std::string s = std::string("            <SELECT NAME=\"") + name + "\"";
  if (onChange && *onChange) s += std::string(" onChange=\"") + onChange + "\"";
  s += ">\n";
  // The option's value is the mode number itself, so what the form posts can be stored without a
  // lookup. The order has to follow kModePhrases.
  for (long m = 0; m < 4; ++m)
    s += "                <OPTION VALUE=\"" + Num(m) + "\"" + (m == 0 ? " SELECTED" : "") + ">" + LangText(lead) + " " +
         MatchModePhrase(m) + "\n";
  return s + "            </SELECT>\n";
}

void WriteListPage(std::ostream& out, const OptionPageFrame& frame, const ListPageSpec& spec) {
  // The type is spliced into script addresses and a hidden field below, so it goes through
  // SafeTypeName once, ahead of all of them.
  std::string type = SafeTypeName(spec.type.c_str());
  std::string base = ScriptEscape(frame.NavBase().c_str());
  // On a member page a groupIndex of 3 gives "&groupindex=3" in the add and edit addresses.
  // Elsewhere it stays empty, and onMembers appends an index of its own.
  std::string group = spec.memberPage ? "&groupindex=" + Num(spec.groupIndex) : "";
  std::string flags = "&admin=" + Num(frame.admin) + "&defaults=" + Num(frame.defaults);
  std::string script = "    var SaveState = 0;\n";
  script += "    function onAdd( frmForm )\n    {\n        self.location = \"" + base +
            "?base=options&action=edit_add&type=" + type + group + flags + "\";\n    }\n";
  // selectedIndex is -1 while nothing is selected, so onDelete, onEdit and onMembers stop with a
  // message before they use it.
  script += "    function onDelete( frmForm )\n    {\n"
            "        if ( frmForm.optList.selectedIndex == -1 )\n        {\n            alert( " +
            JSString(LangText(640)) + " );\n            return;\n        }\n";
  if (spec.deleteConfirmText)
    script += "        if ( !confirm( " + JSString(LangText(spec.deleteConfirmText)) + " ) )\n            return;\n";
  // A deletion is a change: posted with the form's token, and on a
  // protected report with the typed password, never in an address.
  script += "        var f = document.frmDelete;\n"
            "        f.optList.value = frmForm.optList.selectedIndex;\n";
  // This line, PasswordBox and the hidden password field of frmDelete all depend on askPassword.
  // If one of them went by another condition, the script would reach for a field that is not
  // there.
  if (frame.askPassword) script += "        f.password.value = frmForm.password.value;\n";
  script += "        f.submit();\n    }\n";
  script += "    function onEdit( frmForm )\n    {\n"
            "        if ( frmForm.optList.selectedIndex == -1 )\n        {\n            alert( " +
            JSString(LangText(kTextChooseEntryFirst)) + " );\n            return;\n        }\n"
            "        self.location = \"" + base + "?base=options&action=edit_edit&type=" + type + group + flags +
            "&editindex=\" + frmForm.optList.selectedIndex;\n    }\n";
  // The selected row becomes the group index: the third row of type T leads to type=T_element with
  // groupindex=2.
  if (spec.membersButton)
    script += "    function onMembers( frmForm )\n    {\n"
              "        if ( frmForm.optList.selectedIndex == -1 )\n        {\n            alert( " +
              JSString(LangText(kTextChooseEntryFirst)) + " );\n            return;\n        }\n"
              "        self.location = \"" + base + "?base=options&action=doedit&type=" + type + "_element" + flags +
              "&groupindex=\" + frmForm.optList.selectedIndex;\n    }\n";
  // These functions come last, and in JavaScript a later function of the same name replaces an
  // earlier one. With submitHandler set, SaveOptions() has to come from here, since the script
  // above defines none.
  script += spec.extraScript;

  std::string s = OptionPageStart() + OptionScript(script) + "</HEAD>\n<BODY BGCOLOR=\"#FFFFFF\">\n";
  s += OptionFormOpen(frame, spec.submitHandler);
  if (!frame.defaults) s += HiddenField("base", "options");
  s += TableStart() + OptionHeading(frame, spec.heading) + "</TD></TR><TR><TD VALIGN=\"TOP\">\n";
  s += spec.beforeList;
  s += "    <CENTER><P>" + spec.caption + "<BR>\n";
  // An empty list writes no optList element, so the buttons whose handlers read optList are left
  // out and Add alone remains.
  if (!spec.entries.empty()) {
    s += EntryList(spec.entries, spec.rows, nullptr);
    // Inside an event attribute the document is in scope, so the bare name frmOptions finds the
    // form.
    s += "        <BR>" + Button(3, "onAdd( frmOptions )") + Button(123, "onDelete( frmOptions )") +
         Button(218, "onEdit( frmOptions )");
    if (spec.membersButton) s += Button(452, "onMembers( frmOptions )");
    s += "</P></CENTER>\n";
  } else {
    s += "        <B>- " + LangText(kTextNotAvailable) + " -</B><BR>\n        " + Button(3, "onAdd( frmOptions )") +
         "</P></CENTER>\n";
  }
  s += PasswordBox(frame);
  s += "</TD></TR></TABLE>\n</FORM>\n";
  // A separate form after the first, because HTML forms cannot nest. optList and password go out
  // empty and are filled by onDelete just before it submits; editmode 2 is what a deletion posts.
  s += "<FORM NAME=\"frmDelete\" METHOD=\"POST\" ACTION=\"" + H(frame.FormAction()) + "\">\n" + FormTokenField() +
       HiddenField("base", "options") + HiddenField("action", "save") + HiddenField("type", type) +
       HiddenField("editmode", 2) + HiddenField("clearreports", spec.deleteClearReports) +
       (spec.memberPage ? HiddenField("groupindex", spec.groupIndex) : "") + HiddenField("admin", frame.admin) +
       HiddenField("defaults", frame.defaults) + HiddenField("optList", "") +
       (frame.askPassword ? HiddenField("password", "") : "") + "</FORM>\n";
  // Only this copy is changed, and only for the closing script; the fields above already carry the
  // real admin value.
  OptionPageFrame end = frame;
  if (!spec.hideLoading) end.admin = 1;
  EmitPage(out, s + OptionPageEnd(end));
}

// SaveOptions() runs the checks first, so they can return false and stop the submit, then the tail
// for a report, then returns true. Apart from the token, the hidden fields come from the spec, so
// a caller has to supply base, action and type itself.
void WriteEditPage(std::ostream& out, const OptionPageFrame& frame, const EditPageSpec& spec) {
  std::string script = spec.changeState;
  script += "    function SaveOptions()\n    {\n" + spec.saveOptionsChecks;
  if (!frame.defaults) script += spec.saveOptionsTail;
  script += "        return true;\n    }\n";
  if (spec.mode == 1 && !spec.changedSelection.empty())
    script += "    function ChangedSelection( frmForm )\n    {\n" + spec.changedSelection + "    }\n";
  std::string s = OptionPageStart() + OptionScript(script) + "</HEAD>\n<BODY BGCOLOR=\"#FFFFFF\">\n";
  s += OptionFormOpen(frame, true);
  s += TableStart() + OptionHeading(frame, spec.heading) + "</TD></TR><TR><TD VALIGN=\"TOP\">\n";
  if (!spec.noList) {
    s += "    <CENTER><P>" + spec.caption + "<BR>\n";
    // When adding, the list is there to look at and selecting a row does nothing; when replacing,
    // it drives ChangedSelection.
    if (!spec.entries.empty())
      s += EntryList(spec.entries, spec.rows, spec.mode == 1 ? "ChangedSelection( frmOptions )" : nullptr);
    else
      s += "        <B>- " + LangText(kTextNotAvailable) + " -</B>\n";
    s += "    </P></CENTER>\n";
  }
  s += spec.hiddenFields;
  s += spec.controls;
  s += PasswordBox(frame);
  s += "</TD></TR></TABLE>\n</FORM>\n";
  // Selects the entry being edited if the index is in range: with 5 entries, 4 is accepted, while
  // 5 and -1 select nothing. The script stands after the form so that the list exists, and calls
  // ChangedSelection itself because setting selectedIndex from a script raises no change event.
  if (spec.mode == 1 && !spec.noList && !spec.entries.empty() && spec.index >= 0 &&
      spec.index < static_cast<long>(spec.entries.size()))
    s += "<SCRIPT LANGUAGE=\"JavaScript\">\n    document.frmOptions.optList.selectedIndex = " + Num(spec.index) +
         ";\n    ChangedSelection( document.frmOptions );\n</SCRIPT>\n";
  s += "</BODY>\n</HTML>\n";
  EmitPage(out, s);
}

// A successful save picks a message and a row of buttons from the flags of the outcome. A bad
// number or a refused log offers Back, and the remaining results show only a text.
void WriteSaveResultPage(std::ostream& out, const OptionPageFrame& frame, const char* report, const char* returnType,
                         long groupIndex, const SaveOutcome& outcome) {
  ProgramOptions* o = frame.options;
  std::string type = SafeTypeName(returnType);
  std::string script = "    var SaveState = 0;\n";
  script += "    var sView = " + JSString(std::string(o->HTMLURL) + report + "/index.html") + ";\n";
  // With bParent set it climbs two frames, which replaces the whole options frameset; View uses
  // this, while Continue stays in its own frame.
  script += "    function Redirect( sLocation, bParent )\n    {\n        if ( !sLocation )\n            return;\n"
            "        if ( bParent )\n            parent.parent.location = sLocation;\n"
            "        else\n            self.location = sLocation;\n    }\n";
  script += "    function RemoveAll()\n    {\n        if ( confirm( " + JSString(LangText(788)) +
            " ) )\n            document.frmClearAll.submit();\n    }\n";
  // The same choice of address as NavBase(). The group index is always added, also for types
  // without groups.
  std::string next = (frame.defaults ? std::string(o->CGIURL) + "admin/vsadmin." : std::string(frame.paths ? frame.paths->CGIURL : "") + "vscgi.") +
                     o->CGIExt + "?base=options&action=doedit&type=" + type + "&groupindex=" + Num(groupIndex) +
                     "&admin=" + Num(frame.admin) + "&defaults=" + Num(frame.defaults);
  // SetHelp is the function that CreateOptionsFrame defines in the frameset. Testing for it first
  // lets the page work outside that frameset too.
  script += "    function ChangeScreen()\n    {\n        if ( parent.SetHelp )\n            parent.SetHelp( '" + type +
            "' );\n        self.location = " + JSString(next) + ";\n    }\n";

  std::string s = OptionPageStart() + OptionScript(script) + "</HEAD>\n<BODY BGCOLOR=\"#FFFFFF\">\n";
  // Under the report's title, or under the heading that names the kind of
  // the default settings saved.
  s += TableStart() + OptionHeading(frame, LangText(outcome.result == SaveResult::kSaved ? 513 : 506));
  s += "    <CENTER><TABLE BORDER=0 WIDTH=\"98%\"><TR><TD>\n";
  // This exact string is searched for in the chosen buttons further down, so the form frmClearAll
  // is written precisely when a button can submit it.
  std::string clearButton = Button(34, "RemoveAll()");
  std::string viewButton = Button(kTextViewReport, "Redirect( sView, 1 )");
  std::string continueButton = Button(kTextContinueOptions, "ChangeScreen()");
  if (outcome.result == SaveResult::kSaved) {
    // The log check's message is left out only when admin and defaults are both set.
    if (!outcome.logMessage.empty() && (!frame.admin || !frame.defaults))
      s += "    <P ALIGN=CENTER>" + outcome.logMessage + "</P>\n";
    bool noClear = outcome.passwordType || !outcome.clearReports;
    // A kind without data of its own offers no clearing: every save but
    // the password's changes what its next update writes.
    bool nextUpdate = outcome.noData && !outcome.passwordType;
    long message;
    std::string buttons;
    if (!frame.admin) {
      // The order of the tests decides. With admin 0, clearReports 1 and the other flags 0 the
      // result is text 519 with the clear button; rebuild 1 turns that into 518 with Continue
      // alone. The admin branches below do not look at rebuild.
      if (outcome.rebuild || nextUpdate) {
        message = 518;
        buttons = continueButton;
      } else if (noClear || outcome.noData) {
        message = 517;
        buttons = continueButton;
      } else {
        message = 519;
        buttons = clearButton + continueButton;
      }
    } else if (frame.defaults) {
      message = 488;
      buttons = continueButton;
    } else if (nextUpdate) {
      message = 514;
      buttons = viewButton + continueButton;
    } else if (noClear || outcome.noData) {
      message = 515;
      buttons = viewButton + continueButton;
    } else {
      message = 516;
      buttons = clearButton + viewButton + continueButton;
    }
    s += "    <P>" + LangText(message) + "</P>\n    <FORM>\n        <CENTER><P>" + buttons +
         "</P></CENTER>\n    </FORM>\n";
    // Clearing the data is a change: the button posts it with the token.
    if (buttons.find(clearButton) != std::string::npos)
      s += "    <FORM NAME=\"frmClearAll\" METHOD=\"POST\" TARGET=\"_parent\" ACTION=\"" +
           H(std::string(frame.paths ? frame.paths->CGIURL : "") + "vscgi." + o->CGIExt) + "\">\n" + FormTokenField() +
           HiddenField("base", "options") + HiddenField("action", "cleardata") + "    </FORM>\n";
  } else if (outcome.result == SaveResult::kNotANumber) {
    // Back keeps what was typed in the form.
    s += "    <P ALIGN=CENTER>" + FormatLanguageText(kNotANumberText, outcome.badNumber.c_str()) + "</P>\n" +
         "    <FORM>\n        <CENTER><P>" + Button(kBackButton, "history.back()") + "</P></CENTER>\n    </FORM>\n";
  } else if (outcome.result == SaveResult::kLogRefused) {
    s += "    <P ALIGN=CENTER>" + outcome.logMessage + "</P>\n" + "    <FORM>\n        <CENTER><P>" +
         Button(kBackButton, "history.back()") + "</P></CENTER>\n    </FORM>\n";
  } else if (outcome.result == SaveResult::kPasswordsDiffer) {
    s += "    <P ALIGN=CENTER>" + LangText(509) + "\n";
  } else if (outcome.result == SaveResult::kNoPassword) {
    s += "    <P ALIGN=CENTER>" + LangText(kProtectWithoutPassword) + "\n";
  } else if (outcome.result == SaveResult::kDuplicate) {
    // Codes 1 and 2 have texts of their own; 3 and any other value get 956.
    long why = outcome.duplicateCode == 1 ? 490 : outcome.duplicateCode == 2 ? 491 : 956;
    s += "    <P>" + LangText(507) + "  " + LangText(why) + "\n";
  } else {
    // FormatLanguageText inserts its argument as it is, so the path is escaped before it goes in.
    s += "    <P>" + FormatLanguageText(508, H(outcome.configPath).c_str()) + "\n";
  }
  s += "    </TD></TR></TABLE></CENTER>\n</TD></TR><TR><TD VALIGN=\"BOTTOM\">\n" + Footer(o) + "</TD></TR></TABLE>\n";
  EmitPage(out, s + OptionPageEnd(frame));
}
