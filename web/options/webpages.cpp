#include "web/options/webpages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cgi.h"
#include "core/dates.h"
#include "core/escape.h"
#include "core/optionkit.h"
#include "core/optionpages.h"
#include "core/pages.h"
#include "core/vsr.h"
#include "logs/logtypes.h"
#include "web/db/webdb.h"

namespace {

std::string H(const std::string& text) { return HtmlEscape(text.c_str()); }
std::string L(long id) { return LangText(id); }
std::string Num(long value) { return std::to_string(value); }

OptionPageFrame MakeFrame(ProgramOptions* options, WebReportOptions* settings, int admin, int defaults) {
  OptionPageFrame f;
  f.options = options;
  f.paths = &settings->Paths;
  f.reportTitle = settings->Organization;
  f.admin = admin;
  f.defaults = defaults;
  f.askPassword = !defaults && settings->ProtectOptions && settings->Password[0] &&
                  std::strcmp(settings->ReportName, "default") != 0;
  return f;
}

const char* Checked(long value) { return value == 1 ? " CHECKED" : ""; }
const char* Selected(bool yes) { return yes ? " SELECTED" : ""; }

std::string Row(const std::string& label, const std::string& control) {
  return "            <TR><TD ALIGN=RIGHT>" + label + "</TD><TD ALIGN=LEFT>" + control + "</TD></TR>\n";
}

std::string TextBox(const char* name, int size, int maxLength, const char* value, int level) {
  return std::string("<INPUT TYPE=\"TEXT\" NAME=\"") + name + "\" SIZE=" + Num(size) + " MAXLENGTH=" + Num(maxLength) +
         " VALUE=\"" + H(value) + "\" onChange=\"ChangeState( " + Num(level) + " )\">";
}

std::string CheckBox(const char* name, long value, const std::string& onClick) {
  return std::string("<INPUT TYPE=\"CHECKBOX\" NAME=\"") + name + "\" VALUE=\"1\"" + Checked(value) + " onClick=\"" +
         onClick + "\">";
}

std::string CheckBox(const char* name, long value, int level) {
  return CheckBox(name, value, "ChangeState( " + Num(level) + " )");
}

// value/text pairs of a selection list.
struct Choice {
  long value;
  std::string text;
};
std::string Select(const char* name, const std::vector<Choice>& choices, long current, int level) {
  std::string s = std::string("<SELECT NAME=\"") + name + "\" onChange=\"ChangeState( " + Num(level) + " )\">\n";
  for (const Choice& c : choices)
    s += "                <OPTION VALUE=\"" + Num(c.value) + "\"" + Selected(c.value == current) + ">" + c.text + "\n";
  return s + "            </SELECT>";
}

// The page frame of the seven settings forms around their middle cell.
void WriteSettingsForm(const OptionPageFrame& frame, const char* type, long subtitle, const std::string& script,
                       bool submitHandler, const std::string& middle) {
  std::string s = OptionPageStart() + OptionScript(script) + "</HEAD>\n<BODY BGCOLOR=\"#FFFFFF\">\n";
  s += OptionFormOpen(frame, submitHandler);
  s += "<TABLE BORDER=0 WIDTH=\"100%\" HEIGHT=\"98%\" CELLPADDING=0 CELLSPACING=0><TR><TD VALIGN=\"TOP\">\n";
  s += OptionHeading(frame, L(subtitle));
  s += "</TD></TR><TR><TD VALIGN=\"TOP\">\n" + middle;
  s += "</TD></TR><TR><TD VALIGN=\"BOTTOM\">\n" + SaveHiddenFields(frame, type) + PasswordBox(frame) +
       SubmitResetButtons();
  s += "</TD></TR></TABLE>\n</FORM>\n";
  EmitPage(s + OptionPageEnd(frame));
}

std::string SaveOptionsTrue() { return "    function SaveOptions()\n    {\n        return true;\n    }\n"; }

std::string Table(const std::string& rows) { return "        <CENTER><TABLE BORDER=0>\n" + rows + "        </TABLE></CENTER>\n"; }

// The four lists of one date, in the order of the locale's date format.
std::string DateLists(const char* prefix, long julian) {
  int day = 0, month = 0, year = 0;
  if (julian) ConvertFromJulianDate(julian, day, month, year);
  auto list = [&](const char* part, int from, int to, int current, bool twoDigits, bool monthNames) {
    std::string s = std::string("<SELECT NAME=\"") + prefix + part + "\" onChange=\"ChangeState( 2 )\">\n";
    for (int v = from; v <= to; ++v) {
      char text[1000];
      if (monthNames)
        GetLongMonthName(text, v);
      else
        std::snprintf(text, sizeof text, twoDigits ? "%02d" : "%d", v);
      std::string value = twoDigits ? text : Num(v);
      s += "                <OPTION VALUE=\"" + value + "\"" + Selected(julian && v == current) + ">" + text + "\n";
    }
    return s + "            </SELECT>";
  };
  std::string d = list("day", 1, 31, day, false, false);
  std::string m = list("month", 1, 12, month, false, true);
  std::string y1 = list("year1", 19, 20, year / 100, false, false);
  std::string y2 = list("year2", 0, 99, year % 100, true, false);
  VSLocale locale;
  GetLocale(&locale);
  if (locale.DateFormat == 2) return d + " " + m + ", " + y1 + y2;
  if (locale.DateFormat == 3) return y1 + y2 + " " + m + " " + d;
  return m + " " + d + ", " + y1 + y2;
}

// The entry text of a pattern: its mode's name, text 86, a blank, the text.
std::string Separator() {
  std::string sep = L(86);
  while (!sep.empty() && sep.back() == ' ') sep.pop_back();
  return sep;
}
std::string PatternEntry(long mode, const char* text) { return MatchModeName(mode) + Separator() + " " + text; }

std::string MemberEntry(const udtGroupElement& e, int groupKind) {
  if (groupKind == 0) return PatternEntry(e.matchMode, e.pattern);
  std::string who = e.kind == 1 ? L(groupKind == 1 ? 759 : 761) : L(357);
  return who + " " + L(715) + " " + MatchModePhrase(e.matchMode) + " " + e.pattern;
}

// JavaScript that sets "optType" and "optText" from a pattern entry's text:
// the mode whose name (with text 86 and a blank) the text starts with.
std::string PatternSelectionScript() {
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

std::string TextOnlySaveChecks() {
  return "        if ( document.frmOptions.optText.value == \"\" )\n        {\n            alert( " + JSString(L(244)) +
         " );\n            return false;\n        }\n";
}

std::string EntryControls(int mode, bool withMode, int textSize, const std::string& modeSelect) {
  std::string s = "        <CENTER><P>";
  if (withMode) s += modeSelect;
  s += "            <INPUT TYPE=\"TEXT\" NAME=\"optText\" SIZE=" + Num(textSize) + " onChange=\"ChangeState( 2 )\">\n";
  s += "            <INPUT TYPE=\"SUBMIT\" VALUE=\"" + H(L(mode == 1 ? 752 : 3)) + "\"></P></CENTER>\n";
  return s;
}

std::string EditHiddenFields(const OptionPageFrame& frame, const char* type, int mode) {
  return HiddenField("base", "options") + HiddenField("action", "save") + HiddenField("type", type) +
         HiddenField("editmode", mode) + HiddenField("clearreports", "0") + HiddenField("admin", frame.admin) +
         HiddenField("defaults", frame.defaults);
}

const char* kSaveTail2 =
    "        SaveState = 2;\n        document.frmOptions.clearreports.value = 2;\n";

// The name of a log type as the log pages show it.
std::string LogTypeName(long type) {
  char name[64] = "";
  GetLogDescription(name, static_cast<int>(type));
  return name;
}

// The log types offered in log lists, in the registry's order: every type
// but the FTP logs (11 and 12).
std::vector<Choice> OfferedLogTypes() {
  std::vector<Choice> out;
  udtOptionPair* types = pGetSortedLogTypes();
  for (int i = 0; types && i < 16; ++i) {
    if (types[i].type == 11 || types[i].type == 12) continue;
    out.push_back({types[i].type, types[i].text});
  }
  std::free(types);
  return out;
}

std::string LogListEntry(const udtOptionPair& e) { return LogTypeName(e.type) + ": " + e.text; }

}  // namespace

// ------------------------------------------------------------ choices page

void DisplayWebChoices(ProgramOptions* options, WebReportOptions* settings) {
  std::string ext = options->CGIExt;
  char buffer[8000];
  CreateOptionsScript(buffer, sizeof buffer, options, &settings->Paths, "hlpwsconfig.html");
  std::string script = "    var sCGIExt = " + JSString(ext) + ";\n    var sHTMLUrl = " +
                       JSString(settings->Paths.HTMLURL) + ";\n" + buffer;
  std::string s = OptionPageStart() + OptionScript(script) + "</HEAD>\n<BODY BGCOLOR=\"#FFFFFF\" onLoad=\"LoadPage();\">\n";
  s += "<TABLE BORDER=0 WIDTH=\"100%\" HEIGHT=\"98%\" CELLPADDING=0 CELLSPACING=0><TR><TD VALIGN=\"TOP\">\n";
  s += "    <P ALIGN=CENTER><B><FONT SIZE=\"+2\">" + L(458) + "</FONT></B></P>\n    <FORM>\n";
  s += "    <CENTER><P>" + L(642) + "</P></CENTER>\n";
  struct Link {
    long text;
    const char* action;
  } links[] = {{224, "edit"}, {607, "remove"}, {986, "removearc"}, {813, "titles"}};
  std::string images = H(options->HTMLURL);
  for (int i = 0; i < 4; ++i) {
    std::string text = L(links[i].text);
    s += "    <IMG SRC=\"" + images + "bullet.gif\" HEIGHT=20 WIDTH=29><A HREF=\"./vscgi." + H(ext) +
         "?base=options&amp;action=" + links[i].action + "\" onMouseOver=\"self.status=" +
         H(JSString(text)) + "; return true;\">" + text + "</A><BR>\n";
    if (i < 3) s += "    <IMG SRC=\"" + images + "spvert9.gif\" HEIGHT=9 WIDTH=2><BR>\n";
  }
  s += "    </FORM>\n</TD></TR><TR><TD VALIGN=\"BOTTOM\">\n" + Footer(options) + "</TD></TR></TABLE>\n</BODY>\n</HTML>\n";
  EmitPage(s);
}

// ---------------------------------------------------------- settings forms

void EditWebGeneralOptions(ProgramOptions* options, WebReportOptions* settings, int admin, int defaults) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  std::string script = ChangeStateScript(1) + SaveOptionsTrue() +
                       "    function WarnHostname()\n    {\n"
                       "        if ( document.frmOptions.ResolveHosts.checked )\n            alert( " +
                       JSString(L(792)) + " );\n    }\n";
  std::vector<Choice> lengths;
  for (long n = 2; n <= 10; ++n) lengths.push_back({n, Num(n)});
  std::string rows = Row(L(335), TextBox("Organization", 30, 300, settings->Organization, 1)) +
                     Row(L(340), TextBox("SiteUrl", 30, 300, settings->SiteUrl, 2)) +
                     Row(L(334), CheckBox("CaseSensitive", settings->CaseSensitive, 2)) +
                     Row(L(343), TextBox("VisitThreshold", 3, 3, Num(settings->VisitThreshold).c_str(), 2)) +
                     Row(L(336), Select("PathLen", lengths, settings->PathLen, 1)) +
                     Row(L(338), CheckBox("ResolveTitles", settings->ResolveTitles, 2)) +
                     Row(L(337), CheckBox("ResolveHosts", settings->ResolveHosts, "ChangeState( 2 ); WarnHostname();"));
  WriteSettingsForm(frame, "general", 331, script, true, Table(rows));
}

void EditWebAdvancedOptions(ProgramOptions* options, WebReportOptions* settings, int admin, int defaults) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  std::vector<Choice> lengths;
  for (long n = 10; n <= 100; ++n) lengths.push_back({n, Num(n)});
  lengths.push_back({0, L(833)});
  std::string rows = Row(L(830), CheckBox("UseCookies", settings->UseCookies, 2)) +
                     Row(L(832), TextBox("CookieLookup", 30, 300, settings->CookieLookup, 2)) +
                     Row(L(1038), TextBox("HostLookup", 30, 300, settings->HostLookup, 2)) +
                     Row(L(1037), TextBox("UserLookup", 30, 300, settings->UserLookup, 2)) +
                     Row(L(968), TextBox("LKeyParam", 30, 50, settings->LKeyParam, 2)) +
                     Row(L(827), CheckBox("Virtual", settings->Virtual, 2) + " " + L(828)) +
                     Row(L(829), Select("TitleLength", lengths, settings->TitleLength, 1));
  WriteSettingsForm(frame, "advanced", 826, ChangeStateScript(1) + SaveOptionsTrue(), true, Table(rows));
}

void EditWebSummaryOptions(ProgramOptions* options, WebReportOptions* settings, int admin, int defaults) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  struct Box {
    const char* field;
    int WebReportMask::*member;
    long text;
  };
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
  for (int r = 0; r < 10; ++r) {
    rows += "            <TR>";
    for (int col = 0; col < 3; ++col) {
      const Box& b = kColumns[col][r];
      rows += "<TD>";
      if (b.field) rows += CheckBox(b.field, settings->ReportMask.*b.member, 1) + " " + L(b.text);
      rows += "</TD>";
    }
    rows += "</TR>\n";
  }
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
  std::string middle = "        <P ALIGN=CENTER>" + L(712) + "</P>\n" + Table(rows);
  middle += "        <CENTER><P>" + L(638) +
            " <SELECT NAME=\"optConfig\" onChange=\"SetConfig( frmOptions, frmOptions.optConfig, "
            "frmOptions.optConfig.selectedIndex )\">\n"
            "                <OPTION VALUE=\"default\">" + L(637) + "\n"
            "                <OPTION VALUE=\"Internet\">" + L(377) + "\n"
            "                <OPTION VALUE=\"Intranet\">" + L(378) + "\n            </SELECT></P></CENTER>\n";
  WriteSettingsForm(frame, "summaries", 711, ChangeStateScript(1) + set, false, middle);
}

void EditWebDateOptions(ProgramOptions* options, WebReportOptions* settings, int admin, int defaults) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  std::string rows =
      "            <TR><TD>" + CheckBox("StartDate", settings->StartDate != 0, 2) + " " + L(699) + L(86) +
      "</TD><TD>" + DateLists("_start", settings->StartDate) + "</TD></TR>\n" + "            <TR><TD>" +
      CheckBox("EndDate", settings->EndDate != 0, 2) + " " + L(228) + L(86) + "</TD><TD>" +
      DateLists("_end", settings->EndDate) + "</TD></TR>\n";
  std::string middle = "        <P ALIGN=CENTER>" + L(116) + "</P>\n" + Table(rows);
  WriteSettingsForm(frame, "dates", 119, ChangeStateScript(1) + SaveOptionsTrue(), true, middle);
}

void EditWebPasswordOptions(ProgramOptions* options, WebReportOptions* settings, int admin, int defaults) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  std::string rows;
  if (!defaults) {
    rows += Row(L(571), "<INPUT TYPE=\"PASSWORD\" NAME=\"NewPassword\" SIZE=30 MAXLENGTH=300 onChange=\"ChangeState( 3 )\">");
    rows += Row(L(572), "<INPUT TYPE=\"PASSWORD\" NAME=\"NewPassword2\" SIZE=30 MAXLENGTH=300 onChange=\"ChangeState( 3 )\">");
  }
  rows += Row(L(573), CheckBox("ProtectOptions", settings->ProtectOptions, 3));
  rows += Row(L(574), CheckBox("ProtectRemove", settings->ProtectRemove, 3));
  rows += Row(L(575), CheckBox("ProtectUpdate", settings->ProtectUpdate, 3));
  rows += Row(L(955), CheckBox("ProtectEditTitles", settings->ProtectEditTitles, 3));
  rows += Row(L(570), CheckBox("ProtectSaveCustom", settings->ProtectSaveCustom, 3));
  WriteSettingsForm(frame, "password", 543, ChangeStateScript(0), false, Table(rows));
}

void EditWebLocaleOptions(ProgramOptions* options, WebReportOptions* settings, int admin, int defaults) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  const VSLocale& l = settings->Locale;
  std::string rows = Row(L(432), Select("LocaleTime", {{1, L(433)}, {2, L(434)}}, l.TimeFormat, 1)) +
                     Row(L(429), Select("LocaleDate", {{1, L(431)}, {2, L(430)}, {3, L(881)}}, l.DateFormat, 1)) +
                     Row(L(424), Select("LocaleAltDate", {{1, L(427)}, {2, L(426)}, {3, L(428)}}, l.AltDateFormat, 2) +
                                     " " + L(425)) +
                     Row(L(962), Select("LocaleCharSet",
                                        {{2, L(958)}, {3, L(959)}, {4, L(960)}, {5, L(961)}, {1, L(957)}},
                                        l.CharacterSet, 2));
  WriteSettingsForm(frame, "locale", 435, ChangeStateScript(1), false, Table(rows));
}

void EditWebLinkOptions(ProgramOptions* options, WebReportOptions* settings, int admin, int defaults) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  std::string script = ChangeStateScript(1) +
                       "    function SaveOptions()\n    {\n"
                       "        if ( document.frmOptions.VSLinkTrack.value == \"\" )\n        {\n            alert( " +
                       JSString(L(243)) + " );\n            return false;\n        }\n" +
                       (defaults ? "" : kSaveTail2) + "        return true;\n    }\n";
  std::string middle;
  if (!settings->ReportMask.Link) middle += "        <P ALIGN=CENTER>" + L(790) + "</P>\n";
  middle += "        <P ALIGN=CENTER>" + L(409) + H(options->CGIExt) + ": " +
            TextBox("VSLinkTrack", 30, 256, settings->VSLinkTrack, 2) + "</P>\n";
  WriteSettingsForm(frame, "links", 415, script, true, middle);
}

// -------------------------------------------------------------- list pages

namespace {

ListPageSpec BaseList(const char* type, const char* heading, const char* caption, bool reportMode) {
  ListPageSpec spec;
  spec.type = type;
  spec.heading = heading;
  spec.caption = caption;
  (void)reportMode;
  return spec;
}

}  // namespace

void CreateWebOptionsPage(ProgramOptions* options, WebReportOptions* settings, const char* type, const char* heading,
                          const char* caption, int count, udtOptionPair* entries, int admin, int defaults) {
  ListPageSpec spec = BaseList(type, heading, caption, !defaults);
  for (int i = 0; i < count; ++i) spec.entries.push_back(PatternEntry(entries[i].type, entries[i].text));
  WriteListPage(MakeFrame(options, settings, admin, defaults), spec);
}

void CreateWebIndicesOptionsPage(ProgramOptions* options, WebReportOptions* settings, const char* type,
                                 const char* heading, const char* caption, int count, udtOptionPair* entries,
                                 int admin, int defaults) {
  ListPageSpec spec = BaseList(type, heading, caption, !defaults);
  for (int i = 0; i < count; ++i) spec.entries.push_back(entries[i].text);
  WriteListPage(MakeFrame(options, settings, admin, defaults), spec);
}

void CreateWebLogOptionsPage(ProgramOptions* options, WebReportOptions* settings, const char* type,
                             const char* heading, const char* caption, int count, udtOptionPair* entries, int admin,
                             int defaults) {
  ListPageSpec spec = BaseList(type, heading, caption, !defaults);
  for (int i = 0; i < count; ++i) spec.entries.push_back(LogListEntry(entries[i]));
  spec.deleteConfirmText = 89;
  spec.deleteClearReports = 0;
  WriteListPage(MakeFrame(options, settings, admin, defaults), spec);
}

void CreateWebAdPage(ProgramOptions* options, WebReportOptions* settings, const char* type, const char* heading,
                     const char* caption, int count, udtAd* ads, int admin, int defaults) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  ListPageSpec spec = BaseList(type, heading, caption, !defaults);
  spec.rows = 7;
  for (int i = 0; i < count; ++i)
    spec.entries.push_back(std::string(ads[i].name) + ": " + ads[i].file + " -> " + ads[i].url);
  spec.extraScript = "    function ChangeState( iState )\n    {\n"
                     "        if ( SaveState < iState )\n            SaveState = iState;\n"
                     "        if ( iState == -1 )\n            SaveState = 0;\n"
                     "        document.frmOptions.clearreports.value = SaveState;\n    }\n"
                     "    function SaveOptions()\n    {\n"
                     "        if ( document.frmOptions.VSAdTrack.value == \"\" )\n        {\n            alert( " +
                     JSString(L(242)) + " );\n            return false;\n        }\n" +
                     (defaults ? "" : kSaveTail2) + "        return true;\n    }\n";
  spec.submitHandler = true;
  std::string before = HiddenField("action", "save") + HiddenField("type", "vsadtrack") +
                       HiddenField("clearreports", "0") + HiddenField("admin", admin) +
                       HiddenField("defaults", defaults);
  if (defaults) before = HiddenField("base", "options") + before;
  if (!settings->ReportMask.Ad) before += "    <P ALIGN=CENTER>" + L(787) + "</P>\n";
  before += "    <P ALIGN=CENTER>" + L(23) + H(options->CGIExt) + ": " +
            TextBox("VSAdTrack", 30, 256, settings->VSAdTrack, 2) + " <INPUT TYPE=\"SUBMIT\" VALUE=\"" + H(L(631)) +
            "\"></P>\n";
  spec.beforeList = before;
  WriteListPage(frame, spec);
}

void CreateWebGroupPage(ProgramOptions* options, WebReportOptions* settings, const char* type, const char* heading,
                        const char* caption, int count, udtGroup* groups, int admin, int defaults, int groupKind) {
  ListPageSpec spec = BaseList(type, heading, (std::string(caption) + L(86)).c_str(), !defaults);
  for (int i = 0; i < count; ++i) spec.entries.push_back(groups[i].name);
  spec.membersButton = 1;
  if (groupKind == 1) {
    spec.rows = 9;
    spec.extraScript = "    function ChangeState( iState )\n    {\n"
                       "        if ( SaveState < iState )\n            SaveState = iState;\n"
                       "        if ( iState == -1 )\n            SaveState = 0;\n"
                       "        document.frmOptions.clearreports.value = 0;\n    }\n";
    std::string before;
    if (!settings->ReportMask.Department) before += "    <P ALIGN=CENTER>" + L(789) + "</P>\n";
    if (defaults) before += HiddenField("base", "options");
    before += HiddenField("action", "save") + HiddenField("type", "departmenthosts") +
              HiddenField("clearreports", "0") + HiddenField("admin", admin) + HiddenField("defaults", defaults);
    before += "    <CENTER><P>" + L(134) + " <INPUT TYPE=\"RADIO\" NAME=\"DepartmentHosts\" VALUE=\"1\"" +
              (settings->DepartmentHosts == 1 ? " CHECKED" : "") + " onClick=\"ChangeState( 1 )\">" + L(357) +
              " <INPUT TYPE=\"RADIO\" NAME=\"DepartmentHosts\" VALUE=\"0\"" +
              (settings->DepartmentHosts == 0 ? " CHECKED" : "") + " onClick=\"ChangeState( 1 )\">" + L(759) +
              " <INPUT TYPE=\"SUBMIT\" VALUE=\"" + H(L(631)) + "\"></P></CENTER>\n";
    spec.beforeList = before;
  }
  WriteListPage(MakeFrame(options, settings, admin, defaults), spec);
}

void CreateWebGroupElementPage(ProgramOptions* options, WebReportOptions* settings, const char* groupName,
                               int groupIndex, const char* type, const char* heading, const char* caption, int count,
                               udtGroupElement* elements, int admin, int defaults, int groupKind) {
  // The caption names the group in place of its "%s".
  std::string cap = caption;
  size_t at = cap.find("%s");
  if (at != std::string::npos) cap.replace(at, 2, H(groupName));
  ListPageSpec spec = BaseList(type, heading, cap.c_str(), !defaults);
  for (int i = 0; i < count; ++i) spec.entries.push_back(MemberEntry(elements[i], groupKind));
  spec.memberPage = 1;
  spec.groupIndex = groupIndex;
  WriteListPage(MakeFrame(options, settings, admin, defaults), spec);
}

// -------------------------------------------------------------- edit pages

void CreateWebEditOptionsPage(ProgramOptions* options, WebReportOptions* settings, int mode, int index,
                              const char* type, const char* heading, const char* caption, int count,
                              udtOptionPair* entries, int admin, int defaults) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  EditPageSpec spec;
  spec.type = type;
  spec.heading = heading;
  spec.caption = caption;
  spec.mode = mode;
  spec.index = index;
  for (int i = 0; i < count; ++i) spec.entries.push_back(PatternEntry(entries[i].type, entries[i].text));
  spec.changeState = ChangeStateScript(2);
  spec.saveOptionsChecks = TextOnlySaveChecks();
  spec.saveOptionsTail = kSaveTail2;
  spec.changedSelection = PatternSelectionScript();
  spec.hiddenFields = EditHiddenFields(frame, type, mode);
  spec.controls = EntryControls(mode, true, 30, MatchModeSelect("optType", "ChangeState( 2 )"));
  WriteEditPage(frame, spec);
}

void CreateWebEditIndicesOptionsPage(ProgramOptions* options, WebReportOptions* settings, int mode, int index,
                                     const char* type, const char* heading, const char* caption, int count,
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
  spec.saveOptionsTail = kSaveTail2;
  spec.changedSelection =
      "        frmForm.optText.value = frmForm.optList.options[frmForm.optList.selectedIndex].text;\n"
      "        ChangeState( -1 );\n";
  spec.hiddenFields = EditHiddenFields(frame, type, mode);
  spec.controls = EntryControls(mode, false, 30, "");
  WriteEditPage(frame, spec);
}

void CreateWebEditLogOptionsPage(ProgramOptions* options, WebReportOptions* settings, int mode, int index,
                                 const char* type, const char* heading, const char* caption, int count,
                                 udtOptionPair* entries, int admin, int defaults) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  EditPageSpec spec;
  spec.type = type;
  spec.heading = heading;
  spec.caption = caption;
  spec.mode = mode;
  spec.index = index;
  for (int i = 0; i < count; ++i) spec.entries.push_back(LogListEntry(entries[i]));
  spec.changeState = ChangeStateScript(0);
  spec.saveOptionsChecks = TextOnlySaveChecks();
  spec.saveOptionsTail = "        document.frmOptions.clearreports.value = 0;\n";
  std::vector<Choice> types = OfferedLogTypes();
  std::string names = "        var aNames = [ ";
  for (size_t i = 0; i < types.size(); ++i) names += (i ? ", " : "") + JSString(types[i].text);
  names += " ];\n";
  spec.changedSelection = "        var sText = frmForm.optList.options[frmForm.optList.selectedIndex].text;\n" + names +
                          "        for ( var i = 0; i < aNames.length; i++ )\n        {\n"
                          "            if ( sText.substring( 0, aNames[i].length + 1 ) == aNames[i] + \":\" )\n"
                          "            {\n"
                          "                frmForm.optText.value = sText.substring( aNames[i].length + 2 );\n"
                          "                frmForm.optType.selectedIndex = i;\n                break;\n            }\n"
                          "        }\n        ChangeState( -1 );\n";
  spec.hiddenFields = EditHiddenFields(frame, type, mode);
  std::string select = "            <SELECT NAME=\"optType\" onChange=\"ChangeState( 2 )\">\n";
  for (const Choice& c : types)
    select += "                <OPTION VALUE=\"" + Num(c.value) + "\"" + Selected(c.value == 0) + ">" + H(c.text) + "\n";
  select += "            </SELECT>\n";
  std::string controls = "        <CENTER><P>" + select + "            <INPUT TYPE=\"TEXT\" NAME=\"optText\" SIZE=30" +
                         (mode == 1 ? " onChange=\"ChangeState( 2 )\"" : "") + ">\n";
  controls += "            <INPUT TYPE=\"SUBMIT\" VALUE=\"" + H(L(mode == 1 ? 752 : 3)) + "\"></P></CENTER>\n";
  spec.controls = controls;
  WriteEditPage(frame, spec);
}

void CreateWebEditAdPage(ProgramOptions* options, WebReportOptions* settings, int mode, int index, const char* type,
                         const char* heading, const char* caption, int count, udtAd* ads, int admin, int defaults) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  EditPageSpec spec;
  spec.type = type;
  spec.heading = heading;
  spec.caption = caption;
  spec.mode = mode;
  spec.index = index;
  spec.rows = 7;
  for (int i = 0; i < count; ++i)
    spec.entries.push_back(std::string(ads[i].name) + ": " + ads[i].file + " -> " + ads[i].url);
  spec.changeState = ChangeStateScript(2);
  auto check = [](const char* field, long text) {
    return std::string("        if ( document.frmOptions.") + field + ".value == \"\" )\n        {\n            alert( " +
           JSString(L(text)) + " );\n            return false;\n        }\n";
  };
  spec.saveOptionsChecks = check("optName", 238) + check("optFile", 239) + check("optURL", 240);
  spec.saveOptionsTail = kSaveTail2;
  spec.changedSelection =
      "        var sText = frmForm.optList.options[frmForm.optList.selectedIndex].text;\n"
      "        var iColon = sText.indexOf( \":\" );\n"
      "        var iArrow = sText.indexOf( \"->\" );\n"
      "        frmForm.optName.value = sText.substring( 0, iColon );\n"
      "        frmForm.optFile.value = sText.substring( iColon + 2, iArrow - 1 );\n"
      "        frmForm.optURL.value = sText.substring( iArrow + 3 );\n"
      "        ChangeState( -1 );\n";
  spec.hiddenFields = EditHiddenFields(frame, type, mode) + HiddenField("optList", index);
  auto box = [](const char* name) {
    return std::string("<INPUT TYPE=\"TEXT\" NAME=\"") + name + "\" SIZE=30 onChange=\"ChangeState( 2 )\">";
  };
  spec.controls = Table(Row(L(21), box("optName")) + Row(L(22), box("optFile")) + Row(L(24), box("optURL"))) +
                  "        <CENTER><P><INPUT TYPE=\"SUBMIT\" VALUE=\"" + H(L(mode == 1 ? 752 : 3)) +
                  "\"></P></CENTER>\n";
  WriteEditPage(frame, spec);
}

void CreateWebEditGroupPage(ProgramOptions* options, WebReportOptions* settings, int mode, int index,
                            const char* type, const char* heading, const char* caption, int showValue,
                            const char* valueLabel, int showBox, const char* boxLabel, int count, udtGroup* groups,
                            int admin, int defaults) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  const udtGroup* g = (mode != 0 && index >= 0 && index < count) ? &groups[index] : nullptr;
  EditPageSpec spec;
  spec.type = type;
  spec.heading = heading;
  spec.mode = mode;
  spec.index = index;
  spec.noList = true;
  spec.changeState = ChangeStateScript(2);
  if (showValue)
    spec.saveOptionsChecks = "        if ( document.frmOptions.optValue.value == \"\" )\n        {\n            alert( " +
                             JSString(L(244)) + " );\n            return false;\n        }\n";
  spec.saveOptionsChecks += "        if ( document.frmOptions.optName.value == \"\" )\n        {\n            alert( " +
                            JSString(L(241)) + " );\n            return false;\n        }\n";
  spec.saveOptionsTail = kSaveTail2;
  std::string rows = Row(caption, TextBox("optName", 30, 300, g ? g->name : "", 1));
  if (showValue) rows += Row(valueLabel, TextBox("optValue", 30, 50, g ? g->value : "", 2));
  if (showBox) rows += Row(boxLabel, CheckBox("optBox", g ? g->flag : 0, 2));
  spec.hiddenFields = HiddenField("base", "options") + HiddenField("action", "save") + HiddenField("type", type) +
                      HiddenField("clearreports", "0") + HiddenField("editmode", mode) +
                      HiddenField("optList", index) + HiddenField("admin", admin) + HiddenField("defaults", defaults);
  spec.controls = Table(rows) + SubmitResetButtons();
  WriteEditPage(frame, spec);
}

void CreateWebEditGroupElementPage(ProgramOptions* options, WebReportOptions* settings, const char* groupName,
                                   int groupIndex, int mode, int index, const char* type, const char* heading,
                                   const char* caption, const char* extraLabel, int count,
                                   udtGroupElement* elements, int admin, int defaults, int groupKind) {
  OptionPageFrame frame = MakeFrame(options, settings, admin, defaults);
  std::string cap = caption;
  size_t at = cap.find("%s");
  if (at != std::string::npos) cap.replace(at, 2, H(groupName));
  EditPageSpec spec;
  spec.type = type;
  spec.heading = heading;
  spec.caption = cap;
  spec.mode = mode;
  spec.index = index;
  spec.rows = 7;
  for (int i = 0; i < count; ++i) spec.entries.push_back(MemberEntry(elements[i], groupKind));
  spec.changeState = ChangeStateScript(2);
  spec.saveOptionsChecks = TextOnlySaveChecks();
  spec.saveOptionsTail = kSaveTail2;
  if (groupKind == 0) {
    spec.changedSelection = PatternSelectionScript();
  } else {
    std::string other = L(groupKind == 1 ? 759 : 761);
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
  spec.hiddenFields = HiddenField("base", "options") + HiddenField("action", "save") + HiddenField("type", type) +
                      HiddenField("editmode", mode) + HiddenField("groupindex", groupIndex) +
                      HiddenField("clearreports", "0") + HiddenField("admin", admin) + HiddenField("defaults", defaults);
  std::string controls = "        <CENTER><P>";
  if (groupKind == 0) {
    controls += extraLabel;
  } else {
    controls += L(346) + " <SELECT NAME=\"optGroup\" onChange=\"ChangeState( 2 )\">\n"
                "                <OPTION VALUE=\"0\">" + L(358) + "\n                <OPTION VALUE=\"1\">" +
                L(groupKind == 1 ? 760 : 762) + "\n            </SELECT>\n";
  }
  controls += MatchModeSelect("optType", "ChangeState( 2 )");
  controls += "            <INPUT TYPE=\"TEXT\" NAME=\"optText\" SIZE=20 onChange=\"ChangeState( 2 )\">\n";
  controls += "            <INPUT TYPE=\"SUBMIT\" VALUE=\"" + H(L(mode == 1 ? 752 : 3)) + "\"></P></CENTER>\n";
  spec.controls = controls;
  WriteEditPage(frame, spec);
}

// ------------------------------------------------------ page-title editor

void CreateWebEditPageTitles(ProgramOptions* options, WebReportOptions* settings, WebDB* database,
                             const char* typedPassword, long start) {
  if (start < 1) start = 1;
  char buffer[8000];
  CreateOptionsScript(buffer, sizeof buffer, options, &settings->Paths, "hlpwsedtitle.html");
  std::string script = "    function SaveOptions()\n    {\n"
                       "        if ( document.frmOptions.optList.selectedIndex == -1 )\n        {\n            alert( " +
                       JSString(L(641)) + " );\n            return false;\n        }\n"
                       "        if ( document.frmOptions.optText.value == \"\" )\n        {\n            alert( " +
                       JSString(L(244)) + " );\n            return false;\n        }\n        return true;\n    }\n"
                       "    function ChangedSelection( frmForm )\n    {\n"
                       "        var sText = frmForm.optList.options[frmForm.optList.selectedIndex].text;\n"
                       "        frmForm.optText.value = sText.substring( sText.indexOf( \"->\" ) + 3 );\n    }\n" +
                       buffer;
  std::string s = OptionPageStart() + OptionScript(script) + "</HEAD>\n<BODY BGCOLOR=\"#FFFFFF\" onLoad=\"LoadPage();\">\n";
  s += "<FORM NAME=\"frmOptions\" METHOD=\"POST\" ACTION=\"vscgi." + H(options->CGIExt) +
       "\" onSubmit=\"return SaveOptions();\">\n";
  if (settings->ProtectEditTitles && typedPassword && typedPassword[0]) s += HiddenField("password", typedPassword);
  s += "<CENTER><TABLE BORDER=0 WIDTH=\"98%\"><TR><TD ALIGN=CENTER><B><FONT SIZE=\"+2\">" + L(813) +
       "</FONT></B></TD></TR>\n<TR><TD>\n";
  std::vector<char> page(2048), title(2048);
  long date = 0;
  if (database->iGetFirstPageTitle(page.data(), date, title.data()) != 0) {
    s += "    <P>" + L(815) + "</P>\n</TD></TR></TABLE></CENTER>\n</FORM>\n</BODY>\n</HTML>\n";
    EmitPage(s);
    return;
  }
  if (!settings->ResolveTitles) s += "    <P ALIGN=CENTER>" + L(1069) + "</P>\n";
  s += "    <CENTER>" + L(814) + "<BR>\n    <SELECT NAME=\"optList\" SIZE=10 onChange=\"ChangedSelection( frmOptions )\">\n";
  long n = 0, shown = 0;
  int st = 0;
  do {
    ++n;
    if (n >= start && shown < 100) {
      // The page travels fully encoded, so that decoding it once more on
      // saving gives back the same page.
      s += "        <OPTION VALUE=\"" + H(UrlEncode(page.data())) + "\">" + H(std::string(page.data()) + " -> " + title.data()) +
           "\n";
      ++shown;
    }
    st = database->iGetNextPageTitle(page.data(), date, title.data());
  } while (st == 0);
  s += "    </SELECT></CENTER>\n";
  if (n > 100) {
    long last = start + shown - 1;
    std::string base = std::string(settings->Paths.CGIURL) + "vscgi." + options->CGIExt + "?base=options&action=titles&start=";
    std::vector<std::string> links;
    auto link = [&](long to, long count, long status, long text) {
      std::string label = L(status) + " " + Num(count) + " " + L(975) + ".";
      links.push_back("<A HREF=\"" + H(base + Num(to)) + "\" onMouseOver=\"self.status=" + H(JSString(label)) +
                      "; return true;\">" + L(text) + " " + Num(count) + "</A>");
    };
    if (start != 1) link(1, 100, 157, 329);
    if (last != n) link(start + 100, n - last < 100 ? n - last : 100, 163, 461);
    if (start > 101) link(start - 100, 100, 168, 568);
    if (start < n - 199) link(n - 99, 100, 162, 390);
    std::string line;
    for (size_t i = 0; i < links.size(); ++i) line += (i ? " - " : "") + links[i];
    s += "    <P ALIGN=CENTER>" + line + "</P>\n";
  }
  s += HiddenField("base", "options") + HiddenField("action", "titles_save");
  s += "    <CENTER><P>" + L(816) + " <INPUT TYPE=\"TEXT\" NAME=\"optText\" SIZE=30 MAXLENGTH=250> <INPUT TYPE=\"SUBMIT\" VALUE=\"" +
       H(L(752)) + "\"></P></CENTER>\n";
  s += "</TD></TR></TABLE></CENTER>\n</FORM>\n</BODY>\n</HTML>\n";
  EmitPage(s);
}
