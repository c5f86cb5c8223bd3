/*
 * Builds the HTML pages through which a report's archived copies are opened and removed. Each
 * function assembles its page as text, and those that show copies get them from Listed. The three
 * window pages go to files through WritePageFile or WriteFromTemplate, while the removal page is
 * emitted as a CGI response. The frameset ties the others together: it loads arctop.html as frame
 * rptTop and either a copy's page or arcempty.html as rptBody, so these names must stay the same
 * wherever they appear.
 */
#include "options/archivepages.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cgi/crosssite.h"
#include "install/archive.h"
#include "install/vsr.h"
#include "options/pages.h"
#include "options/pagetext.h"
#include "util/escape.h"
#include "util/safefile.h"

namespace {

// Keys of language texts, looked up by L or FormatLanguageText. The top frame's height is among
// them, because it too is inserted as text.
enum : long {
  kRemoveAll = 605,
  kArchiveTitle = 628,
  kTopFrameHeight = 629,
  kArchivedReports = 980,
  kNothingArchived = 981,
  kRemoveHeading = 986,
  kRemoveChoose = 987,
  kRemoveChosen = 988,
  kConfirmRemoveAll = 989,
  kChooseFirst = 990,
  kConfirmRemoveChosen = 991,
};


// An archived copy's page, relative to the archive directory.
std::string PageOf(const std::string& name) { return H(UrlEncode(name.c_str()).c_str()) + ".html"; }

struct Copy {
  std::string name, title;
};

// The listed copies, newest first; type 1 is never listed.
std::vector<Copy> Listed(VSDBArchive* archive) {
  // An empty result is how a caller learns that it must show its "nothing archived" form.
  std::vector<Copy> copies;
  if (!archive) return copies;
  char name[100], date[20], title[300];
  int type = 0;
  // A return of 0 means that a row was delivered. Any other value ends the walk, so a read that
  // fails midway gives a shorter list and no error. The buffers are reused for each row, hence the
  // copy into strings before the next step.
  for (int rc = archive->bGetFirst(name, date, title, type); rc == 0;
       rc = archive->bGetNext(name, date, title, type)) {
    if (type != 1) copies.push_back({name, title});
  }
  return copies;
}

// The pages are rewritten under unchanged names, so browsers are asked not to show a stored one.
const char* kNoCache = "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\n";

}  // namespace

int CreateArchiveIndexHTML(const char* path, ProgramOptions* options, const char* title, VSDBArchive* archive) {
  std::vector<Copy> copies = Listed(archive);
  std::string s = "<HTML>\n\n<HEAD>\n" + HTMLCharSetHeader() + kNoCache;
  s += "<TITLE>" + FormatLanguageText(kArchiveTitle, H(title).c_str()) + "</TITLE>\n";
  s += "<SCRIPT LANGUAGE=\"JavaScript\">\n<!-- Hide code from old browsers\n";
  s += "    function ResizeWindow()\n";
  s += "    {\n";
  s += "    // Work around the resize bug in Navigator 4.0\n";
  // Only major version 4 of Netscape passes this test. There the top frame is reloaded after a
  // resize; other browsers do nothing.
  s += "        if ( (navigator.appName == 'Netscape') && (parseInt(navigator.appVersion) == 4) )\n";
  s += "            rptTop.history.go( 0 );\n";
  s += "    }\n";
  s += "// Stop hiding code -->\n</SCRIPT>\n";
  s += "</HEAD>\n\n";
  // Without scripting the reader gets this plain list of links instead of relying on the top
  // frame's selection list.
  s += "<NOSCRIPT>\n";
  s += "<BODY BGCOLOR=\"#FFFFFF\">\n";
  s += "<TABLE WIDTH=\"100%\" HEIGHT=\"85%\" BORDER=0 CELLPADDING=0 CELLSPACING=0><TR><TD VALIGN=TOP>\n";
  s += "    <P ALIGN=CENTER><B>\n";
  s += "        <FONT SIZE=\"+2\">" + H(title) + "</FONT><BR>\n";
  s += "        <FONT SIZE=\"+2\">" + L(kArchivedReports) + "</FONT><BR>\n";
  s += "    </B></P>\n";
  s += "        <UL>\n";
  for (const Copy& c : copies)
    s += "            <LI><A HREF=\"" + PageOf(c.name) + "\">" + H(c.title.c_str()) + "</A>\n";
  s += "        </UL>\n";
  s += "</TD></TR><TR><TD VALIGN=\"BOTTOM\">\n";
  s += Footer(options);
  s += "</TD></TR></TABLE>\n";
  s += "</BODY>\n";
  s += "</NOSCRIPT>\n\n";
  // The top row takes its height from a language text, so each language can allow for its own
  // wording; ",*" gives the remaining height to the body frame.
  s += "<FRAMESET FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 ROWS=\"" + L(kTopFrameHeight) +
       ",*\" onResize=\"ResizeWindow();\">\n";
  s += "    <FRAME FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 SRC=\"arctop.html\" NAME=\"rptTop\" SCROLLING=NO>\n";
  // The window opens on the first listed copy. The empty test has to come first, since copies[0]
  // does not exist in an empty list.
  s += "    <FRAME FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 SRC=\"" +
       (copies.empty() ? std::string("arcempty.html") : PageOf(copies[0].name)) + "\" NAME=\"rptBody\">\n";
  s += "</FRAMESET>\n\n</HTML>\n";
  return WritePageFile(path, s);
}

int CreateArchiveReportTopHTML(const char* path, ProgramOptions* options, ReportPaths* paths, VSDBArchive* archive) {
  // Read once, before the template is walked, so that expanding a marker line does not touch the
  // archive.
  const std::vector<Copy> copies = Listed(archive);
  return WriteFromTemplate(path, std::string(options->InstallDir) + "arctop.html", false, [&](const std::string& line) {
    if (line.starts_with("#CONFIG#"))
      return TemplateConfigLines(options->CGIExt, paths ? paths->HTMLURL : "", paths ? paths->CGIURL : "");
    // Lines that are no marker pass through unchanged, with their line end put back.
    if (!line.starts_with("#REPORTS#")) return line + "\n";
    // An empty list still yields one option, so the selection has an entry that leads to the
    // placeholder page. With two copies the loop below gives two options and this one is absent.
    if (copies.empty()) return "                        <OPTION VALUE=\"arcempty.html\">" + L(kArchivedReports) + "\n";
    std::string text;
    for (const Copy& copy : copies)
      text += "                        <OPTION VALUE=\"" + PageOf(copy.name) + "\">" + H(copy.title.c_str()) + "\n";
    return text;
  });
}

int CreateArchiveBlankHTML(const char* path, ProgramOptions* options) {
  std::string s = "<HTML>\n<HEAD>\n" + HTMLCharSetHeader() + kNoCache;
  s += "<SCRIPT LANGUAGE=\"JavaScript\">\n<!-- Hide code from old browsers\n";
  s += ArchiveFixTopLinks(options, "", "", "", "");
  s += "    function LoadPage()\n";
  s += "    {\n";
  // Opened on its own, outside the frameset, the page has no rptTop beside it, and the links are
  // then left alone.
  s += "        if ( parent.rptTop )\n";
  s += "            FixTopLinks();\n";
  s += "        return true;\n";
  s += "    }\n";
  s += "\n";
  s += "// Stop hiding code -->\n</SCRIPT></HEAD>\n";
  s += "<BODY BGCOLOR=\"#FFFFFF\" onLoad=\"LoadPage();\">\n";
  s += "<CENTER><TABLE WIDTH=\"60%\" BORDER=1 CELLPADDING=4 CELLSPACING=0>\n";
  s += "    <TR BGCOLOR=\"#CCCCCC\"><TD ALIGN=CENTER>" + L(kNothingArchived) + "</TD></TR>\n";
  s += "</TABLE></CENTER>\n";
  s += "</BODY>\n</HTML>\n";
  return WritePageFile(path, s);
}

// The page holds two forms. frmRemove only shows the list and its buttons; frmDoRemove holds the
// hidden fields and is the one that SendRemoval submits. Keeping them apart means that a request
// leaves the page only after a confirmation.
void CreateRemoveArchived(std::ostream& out, ProgramOptions* options, ReportPaths* paths, VSDBArchive* archive,
                          const char* password, const char* help) {
  std::vector<Copy> copies = Listed(archive);
  // The header line and the blank line after it must come before any HTML, because CGI ends the
  // response header there.
  std::string s = "Content-type: text/html\n\n<HTML>\n<HEAD>\n" + HTMLCharSetHeader() + kNoCache;
  s += "<SCRIPT LANGUAGE=\"JavaScript\">\n<!-- Hide code from old browsers\n";
  s += "    function SendRemoval( sReports )\n";
  s += "    {\n";
  s += "        document.frmDoRemove.reports.value = sReports;\n";
  s += "        document.frmDoRemove.submit();\n";
  s += "    }\n";
  s += "\n";
  s += "    function RemoveAll()\n";
  s += "    {\n";
  // The text lands inside a single-quoted script string, so it needs ScriptEscape; an apostrophe
  // in a translation would otherwise end the string early.
  s += "        if ( confirm( '" + ScriptEscape(L(kConfirmRemoveAll).c_str()) + "' ) )\n";
  s += "            SendRemoval( 'all' );\n";
  s += "    }\n";
  s += "\n";
  s += "    function RemoveReports()\n";
  s += "    {\n";
  s += "        var oList = document.frmRemove.optList;\n";
  s += "        var sList = '';\n";
  s += "        var nChosen = 0;\n";
  s += "        for ( var i = 0; i < oList.options.length; i++ )\n";
  s += "        {\n";
  s += "            if ( oList.options[i].selected )\n";
  s += "            {\n";
  // The comma goes in front of the second and later names only: choosing a and c sends "a,c".
  s += "                if ( nChosen > 0 )\n";
  s += "                    sList += ',';\n";
  s += "                sList += oList.options[i].value;\n";
  s += "                nChosen++;\n";
  s += "            }\n";
  s += "        }\n";
  s += "        if ( nChosen == 0 )\n";
  s += "        {\n";
  s += "            alert( '" + ScriptEscape(L(kChooseFirst).c_str()) + "' );\n";
  s += "            return;\n";
  s += "        }\n";
  // Choosing every entry counts as removing all, with that question and the value 'all'. With a
  // single listed copy, choosing it gives 1 == 1 and takes this path too.
  s += "        if ( nChosen == oList.options.length )\n";
  s += "        {\n";
  s += "            RemoveAll();\n";
  s += "            return;\n";
  s += "        }\n";
  s += "        if ( confirm( '" + ScriptEscape(L(kConfirmRemoveChosen).c_str()) + "' ) )\n";
  s += "            SendRemoval( sList );\n";
  s += "    }\n";
  s += "\n";
  s += "    function SaveOptions()\n";
  s += "    {\n";
  // Returning false cancels the browser's own submission of frmRemove, for instance by the Enter
  // key.
  s += "        return false;\n";
  s += "    }\n";
  s += "\n";
  char script[8000];
  CreateOptionsScript(script, sizeof script, options, paths, help);
  s += script;
  s += "// Stop hiding code -->\n</SCRIPT>\n</HEAD>\n";
  s += "<BODY BGCOLOR=\"#FFFFFF\" onLoad=\"LoadPage();\">\n";
  s += "    <FORM ACTION=\"vscgi." + H(options->CGIExt) +
       "\" METHOD=\"POST\" NAME=\"frmRemove\" onSubmit=\"return SaveOptions();\">\n";
  s += "    <CENTER><TABLE WIDTH=\"98%\" BORDER=0><TR><TD>\n";
  // The list and both buttons are written together or not at all, so RemoveReports cannot be
  // started from a button while optList is absent.
  if (!copies.empty()) {
    s += "            <P ALIGN=CENTER><FONT SIZE=\"+2\"><B>" + L(kRemoveHeading) + "</B></FONT></P>\n";
    s += "            <CENTER><P>" + L(kRemoveChoose) + "<BR><SELECT MULTIPLE SIZE=10 NAME=\"optList\">\n";
    for (const Copy& c : copies)
      s += "                        <OPTION VALUE=\"" + H(c.name.c_str()) + "\">" + H(c.title.c_str()) + "\n";
    s += "            </SELECT></CENTER>\n";
    // Button labels stand inside attributes and are therefore escaped, unlike the language texts
    // placed between tags.
    s += "            <CENTER><P><INPUT TYPE=BUTTON VALUE=\"" + H(L(kRemoveChosen).c_str()) +
         "\" onClick=\"RemoveReports();\"> <INPUT TYPE=BUTTON VALUE=\"" + H(L(kRemoveAll).c_str()) +
         "\" onClick=\"RemoveAll();\"></P></CENTER>\n";
  } else {
    s += "            <CENTER><TABLE WIDTH=\"60%\" BORDER=1 CELLPADDING=4 CELLSPACING=0>\n";
    s += "                <TR BGCOLOR=\"#CCCCCC\"><TD ALIGN=CENTER>" + L(kNothingArchived) + "</TD></TR>\n";
    s += "            </TABLE></CENTER>\n";
  }
  s += "    </TD></TR></TABLE></CENTER>\n";
  s += "    </FORM>\n";
  // The removal request: posted, so that the password never shows in an
  // address.
  s += "    <FORM ACTION=\"" + H(paths ? paths->CGIURL : "") + "vscgi." + H(options->CGIExt) +
       "\" METHOD=\"POST\" NAME=\"frmDoRemove\">\n";
  // The token field must stand inside frmDoRemove, because a browser posts only the fields of the
  // submitted form.
  s += FormTokenField();
  s += "        <INPUT TYPE=\"HIDDEN\" NAME=\"base\" VALUE=\"doremovearc\">\n";
  // Empty until SendRemoval fills it with 'all' or the comma-separated names; the script finds the
  // field by this name.
  s += "        <INPUT TYPE=\"HIDDEN\" NAME=\"reports\" VALUE=\"\">\n";
  if (password && password[0])
    s += "        <INPUT TYPE=\"HIDDEN\" NAME=\"password\" VALUE=\"" + H(password) + "\">\n";
  s += "    </FORM>\n";
  s += "</BODY>\n</HTML>\n";
  EmitPage(out, s);
}
