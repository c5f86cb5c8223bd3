// The pages an administrator starts from: the site page listing every
// report, the new-report form (also shown again by the name check with its
// reason) and the page of default settings.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "admin/admin.h"
#include "cgi/crosssite.h"
#include "install/config.h"
#include "install/langids.h"
#include "install/reportkinds.h"
#include "install/reports.h"
#include "install/vsr.h"
#include "options/pages.h"
#include "util/escape.h"
#include "util/helpers.h"

namespace {

std::string T(long id) {
  char buffer[1100];
  return GetVSR(id, buffer);
}


std::string Quoted(const char* text) { return "\"" + ScriptEscape(text) + "\""; }

// Reads one line of at most 999 characters without its line feed; false at
// the end of the file.
bool ReadLine(FILE* f, char* line) {
  if (!std::fgets(line, 1000, f)) return false;
  size_t n = std::strlen(line);
  if (n > 0 && line[n - 1] == '\n') line[n - 1] = 0;
  return true;
}

// The title of a listed report as its own settings file gives it: the
// Organization line of the file of its kind (line 3 of a web file, line 2 of
// the others), or the name when that is empty. A file that is missing or of
// another kind gives the title stored in the list: one broken report must
// not take the whole page down, or it could not even be removed from here.
std::string ListedTitle(const ProgramOptions& options, const char* name, int type, const char* storedTitle) {
  // A settings file's first line is its report's type.
  const ReportKind* kind = pReportKind(type);
  if (!kind) return storedTitle;
  int version = kind->type, titleLine = kind->titleLine;
  std::string path = options.ReportDataDir(name) + name + ".cfg";
  FILE* f = std::fopen(path.c_str(), "rt");
  if (!f) return storedTitle;
  char line[1000];
  bool ok = ReadLine(f, line) && std::atoi(line) == version;
  std::string title = storedTitle;
  if (ok) {
    for (int i = 2; ok && i <= titleLine; ++i) ok = ReadLine(f, line);
    if (ok) {
      line[299] = 0;  // the settings keep at most 299 characters
      title = line[0] ? line : name;
    }
  }
  std::fclose(f);
  return title;
}

// The script of the site page and of the page of default settings: where
// the programs are, and the top frame's help page once that frame is there.
std::string LocationsScript(ProgramOptions* options) {
  std::string s;
  s += "    var sHTMLUrl = " + Quoted(options->HTMLURL) + ";\n";
  s += "    var sCGIUrl = " + Quoted(options->CGIURL) + ";\n";
  s += "    var sCGIExt = " + Quoted(options->CGIExt) + ";\n\n";
  return s;
}

std::string TopFrameScript(const char* help) {
  std::string s;
  s += "    function FixTopLinks()\n    {\n";
  s += "        if ( !parent.rptTop.bLoaded )\n            setTimeout( 'FixTopLinks()', 1000 );\n";
  s += std::string("        parent.rptTop.sHelp = \"") + help + "\";\n    }\n\n";
  s += "    function LoadPage()\n    {\n";
  s += "        if ( parent.rptTop )\n        {\n            FixTopLinks();\n            self.defaultStatus = \"\";\n"
       "        }\n        return true;\n    }\n";
  return s;
}

const char kScriptOpen[] = "<SCRIPT LANGUAGE=\"JavaScript\">\n<!-- Hide code from old browsers\n";
const char kScriptClose[] = "// Stop hiding code -->\n</SCRIPT>\n";
const char kFullTable[] =
    "    <TABLE BORDER=0 WIDTH=\"100%\" HEIGHT=\"100%\" CELLPADDING=0 CELLSPACING=0><TR><TD ALIGN=CENTER "
    "VALIGN=MIDDLE>\n";
const char kFullTableEnd[] = "    </TD></TR></TABLE>\n";

std::string TitleLockPath(const ProgramOptions& options) { return options.AdminDataDir() + "title.lck"; }

// The grey box of the new-report form: name field, type list, submit button.
std::string FormBox(int height, const std::string& heading, const char* name, int type, bool markRequested) {
  std::string s;
  s += "    <CENTER><TABLE BORDER=1 CELLPADDING=5 CELLSPACING=0 HEIGHT=" + std::to_string(height) + ">\n";
  if (!heading.empty()) s += "        <TR BGCOLOR=\"#CCCCCC\"><TD COLSPAN=2>\n" + heading + "        </TD></TR>\n";
  s += "        <TR BGCOLOR=\"#CCCCCC\"><TD>\n";
  s += "                " + T(13) + "<BR>\n";
  char line[300];
  if (markRequested) {
    std::string escaped = HtmlEscape(name);
    s += "                <INPUT TYPE=\"TEXT\" SIZE=15 MAXLENGTH=64 NAME=\"rptName\" VALUE=\"" + escaped + "\">\n";
  } else {
    std::snprintf(line, sizeof line, "                <INPUT TYPE=\"TEXT\" SIZE=15 MAXLENGTH=%d NAME=\"rptName\">\n", 64);
    s += line;
  }
  s += "            </TD><TD>\n";
  s += "                " + T(14) + "<BR>\n";
  s += "                <SELECT NAME=\"rptType\">\n";
  for (const ReportKind& t : kReportKinds) {
    std::string text = T(t.listName);
    if (markRequested)
      std::snprintf(line, sizeof line, "                    <OPTION VALUE=%d%s>%s</OPTION>\n", t.type,
                    t.type == type ? " SELECTED" : "", text.c_str());
    else if (t.type == kWebReport)
      std::snprintf(line, sizeof line, "                    <OPTION VALUE=%d SELECTED>%s</OPTION>\n", t.type,
                    text.c_str());
    else
      std::snprintf(line, sizeof line, "                    <OPTION VALUE=%d>%s</OPTION>\n", t.type, text.c_str());
    s += line;
  }
  s += "                </SELECT>\n";
  s += "            </TD></TR>\n";
  s += "        <TR BGCOLOR=\"#CCCCCC\"><TD COLSPAN=2>\n";
  s += "                <CENTER><INPUT TYPE=\"SUBMIT\" VALUE=\"" + T(kTextContinue) + "\"></CENTER>\n";
  s += "                <INPUT TYPE=\"HIDDEN\" NAME=\"base\" VALUE=\"newverify\">\n";
  s += "        </TD></TR>\n";
  s += "    </TABLE></CENTER>\n";
  return s;
}

}  // namespace

Answer AdminSiteReport(ProgramOptions* options) {
  struct stat st;
  // While the titles are being rewritten from outside, list bare names and
  // leave the list and the settings files alone.
  bool bareNames = stat(TitleLockPath(*options).c_str(), &st) == 0;
  // A view opens the list read-only, so that it never holds off a create or
  // a remove that must change the list.
  VSDBReports reports(options->DataDir().c_str(), 1, 0);
  // No list yet (no report was ever made) is an empty one; a list that is
  // there but cannot be read waits for its writer (who mends it, should it
  // have been killed).
  if (!reports.bOpen && stat((options->DataDir() + "reports.dat").c_str(), &st) == 0) {
    std::string s = "<HTML>\n<BODY BGCOLOR=\"#FFFFFF\">\n";
    s += kFullTable;
    s += "            <CENTER><P>The reports database is currently locked.  Please try again momentarily.</P>\n";
    s += kFullTableEnd;
    s += "</BODY>\n</HTML>\n";
    return Answer::Page(s);
  }
  long count = reports.lGetNumReports();

  std::string s = "<HTML>\n<HEAD>\n" + HTMLCharSetHeader();
  s += "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\n";
  s += "<TITLE>" + T(kTextAdministration) + "</TITLE>\n";
  s += kScriptOpen;
  s += LocationsScript(options);
  s += "    function ViewReport()\n    {\n";
  s += "        var list = document.frmSelect.optReport;\n";
  s += "        if ( !list || list.selectedIndex < 0 )\n            alert( " + Quoted(T(645).c_str()) + " );\n";
  s += "        else\n            parent.location = sHTMLUrl + list.options[list.selectedIndex].value + "
       "\"/index.html\";\n    }\n\n";
  s += "    function EditReport()\n    {\n";
  s += "        var list = document.frmSelect.optReport;\n";
  s += "        if ( !list || list.selectedIndex < 0 )\n            alert( " + Quoted(T(643).c_str()) + " );\n";
  s += "        else\n            self.location = sCGIUrl + list.options[list.selectedIndex].value + \"/vscgi.\" + "
       "sCGIExt + \"?base=options&action=edit&admin=1\";\n    }\n\n";
  s += "    function RemoveReport()\n    {\n";
  s += "        var list = document.frmSelect.optReport;\n";
  s += "        if ( !list || list.selectedIndex < 0 )\n            alert( " + Quoted(T(644).c_str()) + " );\n";
  s += "        else if ( confirm( " + Quoted(T(kTextRemoveDataOf).c_str()) +
       " + \" \" + list.options[list.selectedIndex].text + \"?\" ) )\n";
  s += "        {\n            var f = document.frmRemove;\n"
       "            f.report.value = list.options[list.selectedIndex].value;\n"
       "            f.submit();\n        }\n    }\n\n";
  s += "    function NewReport()\n    {\n";
  s += "        self.location = sCGIUrl + \"admin/vsadmin.\" + sCGIExt + \"?base=new\";\n    }\n\n";
  s += TopFrameScript("hlpreport.html");
  s += kScriptClose;
  s += "</HEAD>\n";
  s += "<BODY BGCOLOR=\"#FFFFFF\" onLoad=\"LoadPage();\">\n";
  s += "    <FORM NAME=\"frmSelect\">\n";
  s += kFullTable;

  if (count > 0) {
    s += "            <CENTER><P><SELECT SIZE=10 NAME=\"optReport\">\n";
    char name[100], title[300];
    int type = 0;
    for (int rc = reports.bGetFirst(name, title, type); rc == 0; rc = reports.bGetNext(name, title, type)) {
      std::string value = HtmlEscape(name);
      if (bareNames) {
        s += "                <OPTION VALUE=\"" + value + "\">" + value + "\n";
      } else {
        std::string shown = ListedTitle(*options, name, type, title);
        s += "                <OPTION VALUE=\"" + value + "\">" + HtmlEscape(shown.c_str()) + " (" + value + ")\n";
      }
    }
    char line[200];
    std::snprintf(line, sizeof line, "            </SELECT><BR>Total Reports: %ld</P>\n", count);
    s += line;
    s += "            <P><INPUT TYPE=\"BUTTON\" VALUE=\"" + T(kTextViewReport) +
         "\" onClick=\"ViewReport();\"> <INPUT TYPE=\"BUTTON\" VALUE=\"" + T(460) +
         "\" onClick=\"NewReport();\"> <INPUT TYPE=\"BUTTON\" VALUE=\"" + T(223) +
         "\" onClick=\"EditReport();\"> <INPUT TYPE=\"BUTTON\" VALUE=\"" + T(609) +
         "\" onClick=\"RemoveReport();\"></P></CENTER>\n";
  } else {
    s += "            <CENTER><P>" + T(12) + "</P>\n";
    s += "            <P><INPUT TYPE=\"BUTTON\" VALUE=\"" + T(460) + "\" onClick=\"NewReport();\"></P></CENTER>\n";
  }
  s += kFullTableEnd;
  s += "    </FORM>\n";
  // A removal is a change: posted with the token of our pages.
  s += "    <FORM NAME=\"frmRemove\" METHOD=\"POST\" ACTION=\"vsadmin." + HtmlEscape(options->CGIExt) + "\">\n" +
       FormTokenField() + "        <INPUT TYPE=\"HIDDEN\" NAME=\"base\" VALUE=\"remove\">\n" +
       "        <INPUT TYPE=\"HIDDEN\" NAME=\"report\" VALUE=\"\">\n    </FORM>\n";
  s += "</BODY>\n</HTML>\n";
  return Answer::Page(s);
}

std::string NewReportTitle() { return "<TITLE>" + T(kTextAdministration) + " - " + T(460) + "</TITLE>\n"; }

Answer AdminNewReport(ProgramOptions* options) { return AdminNewReportForm(options, 0, "", 1); }

Answer AdminNewReportForm(ProgramOptions* options, long reasonId, const char* name, int type) {
  std::string s = "<HTML>\n<HEAD>\n" + HTMLCharSetHeader() + NewReportTitle() + "</HEAD>\n";
  s += "<BODY BGCOLOR=\"#FFFFFF\">\n";
  std::string action = HtmlEscape(options->CGIExt);
  if (reasonId == 0) {
    s += "    <FORM METHOD=\"POST\" ACTION=\"vsadmin." + action + "\">\n";
    s += FormTokenField();
    s += FormBox(75, "", name, type, false);
    s += "    </FORM>\n";
  } else {
    s += kFullTable;
    s += "        <FORM METHOD=\"POST\" ACTION=\"vsadmin." + action + "\">\n";
    s += FormTokenField();
    std::string heading =
        "                <P ALIGN=CENTER><B>" + T(255) + T(kTextLabelJoin) + "</B> " + T(reasonId) + "</P>\n";
    s += FormBox(100, heading, name, type, true);
    s += "        </FORM>\n";
    s += kFullTableEnd;
  }
  s += "</BODY>\n</HTML>\n";
  return Answer::Page(s);
}

Answer AdminDisplayOptionsChoices(ProgramOptions* options) {
  std::string s = "<HTML>\n<HEAD>\n" + HTMLCharSetHeader();
  s += "<TITLE>" + T(kTextAdministration) + " - " + T(kTextReportOptions) + "</TITLE>\n";
  s += kScriptOpen;
  s += LocationsScript(options);
  s += TopFrameScript("hlpadmin.html");
  s += kScriptClose;
  s += "</HEAD>\n";
  s += "<BODY BGCOLOR=\"#FFFFFF\" onLoad=\"LoadPage();\">\n";
  s += "<TABLE BORDER=0 WIDTH=\"100%\" HEIGHT=\"98%\" CELLPADDING=0 CELLSPACING=0><TR><TD VALIGN=\"TOP\">\n";
  s += "    <P ALIGN=CENTER><B>\n";
  s += "        <FONT SIZE=\"+2\">" + T(kTextReportOptions) + "</FONT><BR>\n";
  s += "    </B></P>\n";
  s += "        <CENTER><P><BR><P>" + T(kTextSettingsChoices) + "</P><BR>\n";
  std::string html = HtmlEscape(options->HTMLURL), cgi = HtmlEscape(options->CGIURL);
  std::string ext = HtmlEscape(UrlEncode(options->CGIExt).c_str());
  for (size_t i = 0; i < std::size(kReportKinds); ++i) {
    std::string text = T(kReportKinds[i].choiceName);
    char status[2200];
    lEscapeQuotes(status, text.substr(0, 1000).c_str());
    s += "            <IMG SRC=\"" + html + "bullet.gif\" BORDER=0 HEIGHT=20 WIDTH=29 ALT=\"\" ALIGN=TOP><A HREF=\"" + cgi +
         "admin/vsadmin." + ext + "?base=options&action=edit&admin=1&defaults=" +
         std::to_string(kReportKinds[i].type) + "\" onMouseOver=\"self.status='" + status + "'; return true;\">" + text +
         "</A>";
    if (i + 1 < std::size(kReportKinds))
      s += "<BR><IMG SRC=\"" + html + "spvert9.gif\" ALT=\"\" BORDER=0 HEIGHT=9 WIDTH=2><BR>\n";
    else
      s += "</P>\n";
  }
  s += "        </CENTER>\n";
  s += "</TD></TR><TR><TD VALIGN=\"BOTTOM\">\n";
  s += Footer(options);
  s += "</TD></TR></TABLE>\n";
  s += "</BODY>\n</HTML>\n";
  return Answer::Page(s);
}
