/*
 * Builds the pages of the report window around the option forms: password prompts, notices,
 * progress pages, the options frameset and script or RTF headers for other pages. Results leave as
 * a stream written by EmitPage, an Answer, a file, or a caller's buffer filled by CopyOut. Pages
 * in the window share one script scheme: onLoad calls LoadPage, which calls FixTopLinks to point
 * the top frame's buttons at the current page, repeating while that frame is not loaded. Pages for
 * EmitPage start with their own Content-type line, while those for Answer::Page start at the HTML
 * tag.
 */
#include "options/pages.h"

#include <cstdio>
#include <cstring>

#include "cgi/crosssite.h"
#include "install/reportkinds.h"
#include "install/vsr.h"
#include "options/pagetext.h"
#include "util/dates.h"
#include "util/escape.h"
#include "util/safefile.h"

namespace {

// Language string ids of these pages.
enum : long {
  kConnector = 86,
  kCrashedText = 92,
  kCrashedButton = 93,
  kCrashedHeading = 94,
  kPasswordButton = 237,
  kUpdateHeading = 332,
  kPasswordRetryHeading = 380,
  kOptionsTitle = 458,
  kBriefBlank = 464,
  kOptionsSideWidth = 484,
  kPasswordLabel = 542,
  kPasswordHeading = 544,
  kGeneratedOn = 611,
  kLockedText = 612,
  kLockedHeading = 613,
  kDisabledHeading = 141,
  kDisabledText = 142,
  kDrillDownLabel = 708,
  kUpdateLabel1 = 709,
  kUpdateLabel2 = 710,
  // The four ids after this one, 798 to 801, are used as well: they are the paragraphs of the full
  // blank page.
  kBlankHeading = 797,
  // Never used alone: the character set number 1 to 5 is added, which gives texts 963 to 967.
  kCharSetBase = 962,
};

// PasswordBox of the option pages has the same limit written out as 300. Change both together, or
// a long password could be typed in one place and not in the other.
constexpr int kPasswordMaxLength = 300;
constexpr const char* kVersionText = "Vistrel 1.0";
constexpr const char* kNotice = "Vistrel log analysis for web, proxy and FTP servers";




// Clears the whole buffer before copying, so out must really have size bytes and not merely room
// for the text. A size of 0 writes nothing at all.
void CopyOut(char* out, size_t size, const std::string& text) {
  if (size == 0) return;
  std::memset(out, 0, size);
  BoundedCopy(out, size, text.c_str());
}

// Null paths give an empty prefix, so the form addresses built from it become relative to the
// page.
const char* ReportCGIURL(ReportPaths* paths) { return paths ? paths->CGIURL : ""; }

// The links a page tells the top frame.
struct TopLinks {
  // These pointers are borrowed, so the strings must live until TopLinkFunctions has built its
  // text. A link left empty is still written, which clears whatever the previous page had set.
  const char* graph = "";
  const char* exportCSV = "";
  const char* exportAllCSV = "";
  const char* exportHTML = "";
  const char* exportAllHTML = "";
  const char* exportRTF = "";
  const char* exportAllRTF = "";
  const char* help = "hlpindex.html";
};

// The LoadPage function of every page in a report window: point the top
// frame's buttons at this page's links once the page has loaded.
std::string LoadPageFunction() {
  // Outside a report window there is no parent.rptTop and the function does nothing, so a page can
  // also be opened by itself. It relies on a FixTopLinks in the same script.
  return "    function LoadPage()\n"
         "    {\n"
         "        if ( parent.rptTop )\n"
         "        {\n"
         "            FixTopLinks();\n"
         "            self.defaultStatus='';\n"
         "        }\n"
         "        return true;\n"
         "    }\n"
         "\n";
}

// FixTopLinks and LoadPage. The options, custom and update links are set
// only for a report (paths given).
std::string TopLinkFunctions(ProgramOptions* options, ReportPaths* paths, const TopLinks& links) {
  std::string s;
  s += "    function FixTopLinks()\n";
  s += "    {\n";
  // The test guards only the repeat. The assignments below run on every pass, so links set while
  // the top frame was still loading are set again a second later.
  s += "        if ( !parent.rptTop.bLoaded )\n";
  s += "            setTimeout( 'FixTopLinks()', 1000 );\n";
  // Without paths these three are not written, and the top frame keeps the values it has.
  if (paths) {
    std::string cgi = S(paths->CGIURL), ext = S(options->CGIExt);
    s += "        parent.rptTop.sEdit = \"" + cgi + "vscgi." + ext + "?base=options\";\n";
    s += "        parent.rptTop.sCustom = \"" + cgi + "vscgi." + ext + "?base=custom\";\n";
    s += "        parent.rptTop.sUpdate = \"" + cgi + "vscgi." + ext + "?base=update\";\n";
  }
  s += "        parent.rptTop.sGraph = \"" + S(links.graph) + "\";\n";
  s += "        parent.rptTop.sExportCSV = \"" + S(links.exportCSV) + "\";\n";
  s += "        parent.rptTop.sExportAllCSV = \"" + S(links.exportAllCSV) + "\";\n";
  s += "        parent.rptTop.sExportHTML = \"" + S(links.exportHTML) + "\";\n";
  s += "        parent.rptTop.sExportAllHTML = \"" + S(links.exportAllHTML) + "\";\n";
  s += "        parent.rptTop.sExportRTF = \"" + S(links.exportRTF) + "\";\n";
  s += "        parent.rptTop.sExportAllRTF = \"" + S(links.exportAllRTF) + "\";\n";
  s += "        parent.rptTop.sHelp = \"" + S(links.help) + "\";\n";
  s += "        parent.rptTop.sLoading = \"" + S(options->HTMLURL) + "loading.html\";\n";
  s += "        parent.rptTop.sExportChoice = \"" + S(options->HTMLURL) + "export.html\";\n";
  s += "    }\n";
  s += "\n";
  s += LoadPageFunction();
  return s;
}

// Opens the script inside an HTML comment; kScriptClose ends both and also closes HEAD. Whatever
// else belongs in the head has to be added before kScriptClose.
const char* kScriptOpen = "<SCRIPT LANGUAGE=\"JavaScript\">\n<!-- Hide code from old browsers\n";
const char* kScriptClose = "// Stop hiding code -->\n</SCRIPT></HEAD>\n";
// Calls LoadPage once the page has loaded, so a page that uses this body must have defined that
// function in its head.
const char* kBodyStart = "<BODY BGCOLOR=\"#FFFFFF\" onLoad=\"LoadPage();\">\n";
const char* kNoCache = "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\n";

// With the default links a page clears the graph and export links and sends Help to the index,
// which suits notices and forms that have nothing to export.
std::string TopLinkScript(ProgramOptions* options, ReportPaths* paths, const TopLinks& links = TopLinks()) {
  return kScriptOpen + TopLinkFunctions(options, paths, links) + kScriptClose;
}

// Starts at the HTML tag, for use with Answer::Page; PageStart puts the Content-type line in front
// for pages written directly to a stream.
std::string PageHead() { return "<HTML>\n<HEAD>\n" + HTMLCharSetHeader(); }
std::string PageStart() { return "Content-type: text/html\n\n" + PageHead(); }

std::string Heading(long id) {
  return "    <P ALIGN=CENTER><B>\n        <FONT SIZE=\"+2\">" + L(id) + "</FONT><BR>\n    </B></P>\n";
}

// The content goes in as markup. firstRow must open a row and a cell, because the fixed text after
// the content closes exactly those. The full-height table pushes the footer row to the bottom of
// the window.
std::string MessageLayout(ProgramOptions* options, const std::string& content, const char* firstRow =
                                                                                   "<TR><TD VALIGN=\"TOP\">\n") {
  std::string s = "<TABLE BORDER=0 WIDTH=\"100%\" HEIGHT=\"98%\" CELLPADDING=0 CELLSPACING=0>";
  s += firstRow;
  s += content;
  s += "</TD></TR><TR><TD VALIGN=\"BOTTOM\">\n";
  s += Footer(options);
  s += "</TD></TR></TABLE>\n";
  return s;
}

std::string PageEnd() { return "</BODY>\n</HTML>\n"; }

// One progress bar of width 400 pixels with its label and scale.
std::string ProgressBar(long labelId, const char* text, int percent, const char* colour, bool emptyWhenZero) {
  // Keeps the bar inside its track: 120 is drawn as 100 and -5 as 0.
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  char line[200];
  std::string s;
  s += "<P ALIGN=CENTER>" + L(labelId) + L(kConnector) + H(text) + "</P>\n";
  s += "<CENTER><TABLE WIDTH=400 BORDER=1 CELLPADDING=0 CELLSPACING=0><TR><TD>\n";
  // At 0 the coloured cell is replaced by a plain one if emptyWhenZero is set. The update page
  // asks for that; the drill-down page does not, and gets a coloured table of width 0%.
  if (percent == 0 && emptyWhenZero) {
    s += "    <TABLE WIDTH=\"100%\" BORDER=0 CELLPADDING=0 CELLSPACING=0><TR><TD>&nbsp;</TD></TR></TABLE>\n";
  } else {
    // The longest line, at 100 percent with a colour such as #663366, is about 110 characters and
    // fits the buffer. A much longer colour value would be cut off by snprintf.
    std::snprintf(line, sizeof line,
                  "    <TABLE WIDTH=\"%d%%\" BORDER=0 CELLPADDING=0 CELLSPACING=0><TR><TD BGCOLOR=\"%s\">"
                  "&nbsp;</TD></TR></TABLE>\n",
                  percent, colour);
    s += line;
  }
  s += "</TD></TR></TABLE>\n";
  s += "<TABLE WIDTH=400 BORDER=0 CELLPADDING=0 CELLSPACING=0><TR>"
       "<TD WIDTH=\"20%\" ALIGN=LEFT><FONT SIZE=-1>0%</FONT></TD>"
       "<TD WIDTH=\"20%\" ALIGN=CENTER><FONT SIZE=-1>25%</FONT></TD>"
       "<TD WIDTH=\"20%\" ALIGN=CENTER><FONT SIZE=-1>50%</FONT></TD>"
       "<TD WIDTH=\"20%\" ALIGN=CENTER><FONT SIZE=-1>75%</FONT></TD>"
       "<TD WIDTH=\"20%\" ALIGN=RIGHT><FONT SIZE=-1>100%</FONT></TD></TR></TABLE></CENTER>\n";
  return s;
}

// Opens the page up to and including BODY. While work goes on, the browser loads url again after
// refreshSeconds; once finished, a script waits two seconds and sends the parent frame there
// instead.
std::string ProgressHead(const char* url, ProgramOptions* options, ReportPaths* paths, int refreshSeconds,
                         int finished) {
  std::string s = "<HTML>\n<HEAD>\n" + HTMLCharSetHeader();
  if (finished) {
    s += kNoCache;
    s += kScriptOpen;
    // Here url stands in a script string and goes through S; in the refresh tag below it stands in
    // an attribute and goes through H. The two are not interchangeable.
    s += "    function FinishReport()\n    {\n        parent.location = \"" + S(url) + "\";\n    }\n\n";
    s += "    function LoadPage()\n    {\n        setTimeout( 'FinishReport()', 2000 );\n        return true;\n"
         "    }\n\n";
    s += kScriptClose;
  } else {
    char refresh[64];
    std::snprintf(refresh, sizeof refresh, "%d", refreshSeconds);
    // A refresh of 5 seconds gives a content of "5; URL=" followed by the address.
    s += std::string("<META HTTP-EQUIV=\"REFRESH\" CONTENT=\"") + refresh + "; URL=" + H(url) + "\">\n";
    s += kNoCache;
    s += TopLinkScript(options, paths);
  }
  s += kBodyStart;
  return s;
}

}  // namespace

std::string FormatLanguageText(long id, const char* arg) {
  std::string format = L(id), out;
  bool used = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (format[i + 1] == 's' && !used) {
        out += arg ? arg : "";
        used = true;
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

// The result of bWriteFileAtomic is also the return value of the page writers that end with this
// call.
int WritePageFile(const char* path, const std::string& text) { return bWriteFileAtomic(path, text); }

// Reads character by character, so a line may have any length. The line end is removed before fill
// sees the line and is not put back: fill returns the complete output, with its own line end, or
// an empty string to drop the line.
void CopyTemplateLines(FILE* in, FILE* out, bool endedLinesOnly, const TemplateFill& fill) {
  std::string line;
  for (;;) {
    line.clear();
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') line += static_cast<char>(c);
    // Decides about a last line without a line end. For "a" and "b" with no line end after "b",
    // fill gets both, or only "a" when endedLinesOnly is set. An empty rest is never passed on.
    if (c == EOF && (line.empty() || endedLinesOnly)) break;
    const std::string text = fill(line);
    std::fwrite(text.data(), 1, text.size(), out);
    if (c == EOF) break;
  }
}

int WriteFromTemplate(const char* path, const std::string& templatePath, bool endedLinesOnly,
                      const TemplateFill& fill) {
  // The template is opened before the AtomicFile is made, so when it is missing the function
  // returns 1 without starting on the page. If the page's file cannot be opened the result is 0,
  // otherwise that of bCommit.
  FILE* in = std::fopen(templatePath.c_str(), "r");
  if (!in) return 1;
  AtomicFile page(path);
  FILE* out = page.file();
  if (out) CopyTemplateLines(in, out, endedLinesOnly, fill);
  std::fclose(in);
  return out ? page.bCommit() : 0;
}

// Each line brings its own line end, because CopyTemplateLines adds none; a fill function can
// return this text directly.
std::string TemplateConfigLines(const char* cgiExt, const char* htmlUrl, const char* cgiUrl) {
  return "    var sExt = \"" + S(cgiExt) + "\";\n" + "    var sHTMLUrl = \"" + S(htmlUrl) + "\";\n" +
         "    var sCGIUrl = \"" + S(cgiUrl) + "\";\n";
}

// Character set 3, for example, gives text 965. A number outside 1 to 5 has no text and gives an
// empty string, so the page then names no character set.
std::string HTMLCharSetHeader() {
  VSLocale locale;
  GetLocale(&locale);
  if (locale.CharacterSet < 1 || locale.CharacterSet > 5) return "";
  return L(kCharSetBase + locale.CharacterSet);
}

// The buffer's size is not passed: out must have room for 1000 bytes. It is returned so that the
// call can be used within an expression.
char* GetHTMLCharSetHeader(char* out) {
  out[0] = 0;
  BoundedCopy(out, 1000, HTMLCharSetHeader().c_str());
  return out;
}

// Runs as soon as the browser reads it, so pages put it near their end. It asks for bLoaded first,
// because HideLoadingWindow is a function of the top frame's page and may not exist before then.
std::string HideLoadingScript() {
  return "\n<SCRIPT LANGUAGE=\"JavaScript\">\n"
         "<!-- Hide code from old browsers\n"
         "    // Get rid of the loading report window\n"
         "    if ( parent.rptTop )\n"
         "    {\n"
         "        if ( parent.rptTop.bLoaded )\n"
         "            parent.rptTop.HideLoadingWindow();\n"
         "    }\n"
         "// Stop hiding code -->\n"
         "</SCRIPT>\n\n";
}

std::string Footer(ProgramOptions* options) {
  // Starts out empty so that the text below has a valid string to insert whatever the call does
  // with the buffer.
  char date[200] = "";
  GetCurrentPrintDate(date, sizeof date, 0);
  std::string s = "    <BR><HR NOSHADE WIDTH=\"98%\">\n";
  s += "    <FONT SIZE=-1><P ALIGN=CENTER>\n";
  // The version follows the language text without a blank, so the spacing between them has to come
  // from text 611.
  s += "    " + FormatLanguageText(kGeneratedOn, date) + kVersionText + "<BR>\n";
  s += std::string("    ") + kNotice + "</P></FONT>\n";
  return s;
}

void GetFooter(char* out, int size, ProgramOptions* options) {
  // Checked while still signed: a negative size converted to size_t would become a huge length for
  // CopyOut.
  if (size <= 0) return;
  CopyOut(out, static_cast<size_t>(size), Footer(options));
}

// Uses fixed text and needs neither options nor language texts, so it can answer a request before
// any of those are loaded.
void BadUsage(std::ostream& out) {
  EmitPage(out, "Content-type: text/html\n\n<P>Incorrect usage. Please inform your system administrator.</P>\n");
}

// Works without paths as well: the report's links are then not set and the loading-window script
// is left out.
void CreateDisabledMessage(std::ostream& out, ProgramOptions* options, ReportPaths* paths) {
  std::string s = PageStart() + TopLinkScript(options, paths) + kBodyStart;
  s += MessageLayout(options, Heading(kDisabledHeading) + "        <P ALIGN=CENTER>" + L(kDisabledText) + "</P>\n");
  if (paths) s += HideLoadingScript();
  EmitPage(out, s + PageEnd());
}

// The button posts base=abort to the report's viewer. The token goes directly inside the form,
// since the request changes something and is not just a page view.
void CreateCrashedHTML(std::ostream& out, ProgramOptions* options, ReportPaths* paths) {
  std::string s = PageStart() + TopLinkScript(options, paths) + kBodyStart;
  std::string content = "    <FORM METHOD=\"POST\" ACTION=\"" + H(ReportCGIURL(paths)) + "vscgi." + H(options->CGIExt) +
                        "\">\n";
  content += FormTokenField();
  content += "        <INPUT TYPE=\"HIDDEN\" NAME=\"base\" VALUE=\"abort\">\n";
  content += Heading(kCrashedHeading);
  content += "        <P>" + L(kCrashedText) + "</P> \n";
  content += "        <CENTER><INPUT TYPE=SUBMIT VALUE=\"" + H(L(kCrashedButton).c_str()) + "\"></CENTER>\n";
  content += "    </FORM>\n";
  s += MessageLayout(options, content);
  EmitPage(out, s + PageEnd());
}

// Returns the page instead of writing it, so the caller decides how it is sent. The no-cache tag
// matters because the lock can be gone by the next visit, when an old copy would be wrong.
Answer LockedAnswer(ProgramOptions* options, ReportPaths* paths, int hideLoading) {
  std::string s = PageHead() + kNoCache + TopLinkScript(options, paths) + kBodyStart;
  s += MessageLayout(options, Heading(kLockedHeading) + "        <P ALIGN=CENTER>" + L(kLockedText) + "</P>\n");
  if (hideLoading) s += HideLoadingScript();
  return Answer::Page(s + PageEnd());
}

namespace {

// The password prompt around its hidden fields (markup) and a message
// under the heading (markup, may be empty): the page after its header.
std::string PasswordPromptPage(ProgramOptions* options, ReportPaths* paths, int retry, const std::string& fields,
                               const std::string& message) {
  TopLinks links;
  std::string s = PageHead() + kScriptOpen + TopLinkFunctions(options, paths, links) + kScriptClose + kBodyStart;
  // A retry differs from the first prompt only in this heading; the form and its fields are the
  // same.
  std::string content = Heading(retry ? kPasswordRetryHeading : kPasswordHeading);
  if (!message.empty()) content += "    <P ALIGN=CENTER>" + message + "</P>\n";
  content += "    <FORM ACTION=\"" + H(ReportCGIURL(paths)) + "vscgi." + H(options->CGIExt) + "\" METHOD=\"POST\">\n";
  // The request the password lets through may be a change: the form gets
  // a fresh token.
  content += FormTokenField();
  // Taken as finished markup, so whoever builds the fields must have escaped stored or posted
  // values already.
  content += fields;
  char maxLength[16];
  std::snprintf(maxLength, sizeof maxLength, "%d", kPasswordMaxLength);
  content += "        <CENTER><P>" + L(kPasswordLabel) + L(kConnector) +
             " <INPUT TYPE=PASSWORD SIZE=30 MAXLENGTH=" + maxLength + " NAME=\"password\"> <INPUT TYPE=SUBMIT VALUE=\"" +
             H(L(kPasswordButton).c_str()) + "\"></P></CENTER>\n";
  content += "    </FORM>\n";
  s += MessageLayout(options, content, "<TR><TD VALIGN=TOP>\n");
  s += HideLoadingScript();
  return s + PageEnd();
}

// The hidden fields of the password prompt of the kind (GetPassword).
std::string PasswordFields(int kind, const char* extraFields) {
  // Writes the value without escaping, which holds because it is called only with literals here. A
  // value from a request would need H first, as in GetPasswordAgain.
  auto hidden = [](const char* name, const char* value) {
    return std::string("        <INPUT TYPE=\"HIDDEN\" NAME=\"") + name + "\" VALUE=\"" + value + "\">\n";
  };
  std::string content;
  // The kind selects the request that follows the password: base names the area and action the
  // step within it. Kinds 3 and 6 also take ready markup from extraFields, and kind 6 names no
  // action itself. An unknown kind adds nothing.
  switch (kind) {
    case 0:
      content += hidden("base", "options") + hidden("action", "edit");
      break;
    case 1:
      content += hidden("base", "options") + hidden("action", "remove");
      break;
    case 2:
      content += hidden("base", "update");
      break;
    case 3:
      content += hidden("base", "custom");
      content += std::string(extraFields ? extraFields : "") + "\n";
      break;
    case 4:
      content += hidden("base", "options") + hidden("action", "titles");
      break;
    case 5:
      content += hidden("base", "options") + hidden("action", "removearc");
      break;
    case 6:
      content += hidden("base", "options");
      content += std::string(extraFields ? extraFields : "");
      break;
    default:
      break;
  }
  // Added for every kind; for an unknown one it is the only field.
  return content + hidden("badpw", "1");
}

}  // namespace

// Repeats the whole request as hidden fields, so that once the password is typed the original
// request is sent again with its own values instead of being entered anew.
void GetPasswordAgain(std::ostream& out, ProgramOptions* options, ReportPaths* paths, int retry, CZarnCGI& request,
                      long message) {
  std::string fields;
  for (const auto& [name, value] : request.Pairs()) {
    // These three are written afresh: the password by the input box, badpw just below, and the
    // token by PasswordPromptPage. Copying them too would post each name twice, with an old value
    // among them.
    if (name == "password" || name == "badpw" || name == kFormTokenField) continue;
    // Both name and value come from the request, so both are escaped before they become
    // attributes.
    fields += "        <INPUT TYPE=\"HIDDEN\" NAME=\"" + H(name.c_str()) + "\" VALUE=\"" + H(value.c_str()) + "\">\n";
  }
  fields += "        <INPUT TYPE=\"HIDDEN\" NAME=\"badpw\" VALUE=\"1\">\n";
  EmitPage(out, Answer::Page(PasswordPromptPage(options, paths, retry, fields, L(message))).Bytes());
}

// An update changes data, so a plain visit gets a form that posts base=update with a token instead
// of starting the update directly.
Answer UpdateFormAnswer(ProgramOptions* options, ReportPaths* paths) {
  std::string s = PageHead() + kNoCache + TopLinkScript(options, paths) + kBodyStart;
  std::string content = "    <FORM NAME=\"frmUpdate\" ACTION=\"" + H(ReportCGIURL(paths)) + "vscgi." +
                        H(options->CGIExt) + "\" METHOD=\"POST\">\n";
  content += FormTokenField();
  content += "        <INPUT TYPE=\"HIDDEN\" NAME=\"base\" VALUE=\"update\">\n";
  content += "        <CENTER><P><INPUT TYPE=SUBMIT VALUE=\"Update\"></P></CENTER>\n";
  content += "    </FORM>\n";
  s += MessageLayout(options, content);
  // Submits by itself only if the request came from one of the program's own pages; otherwise the
  // visitor has to press the button. The script stands after the form because it runs at once and
  // frmUpdate must already exist.
  if (bFetchedFromOwnPage()) s += "<SCRIPT LANGUAGE=\"JavaScript\">\n    document.frmUpdate.submit();\n</SCRIPT>\n";
  s += HideLoadingScript();
  return Answer::Page(s + PageEnd());
}

// The stream version of PasswordAnswer: Bytes() gives the complete reply, so nothing else may be
// written before it.
void GetPassword(std::ostream& out, int kind, ProgramOptions* options, ReportPaths* paths, int retry,
                 const char* extraFields) {
  EmitPage(out, PasswordAnswer(kind, options, paths, retry, extraFields).Bytes());
}

// Passes an empty message, which makes the prompt leave out the line under its heading.
Answer PasswordAnswer(int kind, ProgramOptions* options, ReportPaths* paths, int retry, const char* extraFields) {
  return Answer::Page(PasswordPromptPage(options, paths, retry, PasswordFields(kind, extraFields), ""));
}

// Writes the frameset around the option pages: a side menu in optSide and the forms in optBody.
// Its script stays available to both frames as their parent, which is how a page reaches SetHelp.
void CreateOptionsFrame(std::ostream& out, ProgramOptions* options, ReportPaths* paths, int reportKind, int admin,
                        int defaults) {
  // An unknown kind gives null. The page is still written, with the help index in place of the
  // kind's own help and without a side menu.
  const ReportKind* kind = pReportKind(reportKind);
  const char* helpPrefix = kind ? kind->optionsHelp : nullptr;
  const char* side = kind ? kind->sideMenu : nullptr;
  std::string ext = S(options->CGIExt);
  char number[32];
  std::string s = PageStart() + kScriptOpen;
  if (defaults)
    s += "    var sCGIUrl = \"" + S(options->CGIURL) + "admin/\";\n";
  else
    s += "    var sCGIUrl = \"" + S(ReportCGIURL(paths)) + "\";\n";
  s += "    var sExt = \"" + ext + "\";\n";
  std::snprintf(number, sizeof number, "%d", admin);
  // Written without a semicolon, so the line end is what finishes the statement and must stay.
  s += std::string("    var bAdmin = ") + number + "\n";
  std::snprintf(number, sizeof number, "%d", defaults);
  s += std::string("    var bDefaults = ") + number + "\n";
  s += "\n";
  s += "    function SetHelp( sType )\n";
  s += "    {\n";
  s += "        if ( parent.rptTop )\n";
  // With a prefix P, SetHelp( 'general' ) selects Pgeneral.html, the same page that FixTopLinks
  // sets at the start.
  if (helpPrefix)
    s += std::string("            parent.rptTop.sHelp = \"") + helpPrefix + "\" + sType + \".html\";\n";
  else
    s += "            parent.rptTop.sHelp = \"hlpindex.html\";\n";
  s += "    }\n";
  s += "\n";
  s += "    function FixTopLinks()\n";
  s += "    {\n";
  s += "        if ( !parent.rptTop.bLoaded )\n";
  s += "            setTimeout( 'FixTopLinks()', 1000 );\n";
  s += "        parent.rptTop.sEdit = sCGIUrl + 'vscgi.' + sExt + '?base=options';\n";
  s += "        parent.rptTop.sCustom = sCGIUrl + 'vscgi.' + sExt + '?base=custom';\n";
  s += "        parent.rptTop.sUpdate = sCGIUrl + 'vscgi.' + sExt + '?base=update';\n";
  // The option pages have no graph and nothing to export, so links left by a report page are
  // cleared.
  for (const char* name : {"sGraph", "sExportCSV", "sExportAllCSV", "sExportHTML", "sExportAllHTML", "sExportRTF",
                           "sExportAllRTF"})
    s += std::string("        parent.rptTop.") + name + " = \"\";\n";
  s += std::string("        parent.rptTop.sHelp = \"") + (helpPrefix ? helpPrefix : "hlpindex") +
       (helpPrefix ? "general.html" : ".html") + "\";\n";
  s += "        parent.rptTop.sLoading = \"" + S(options->HTMLURL) + "loading.html\";\n";
  s += "        parent.rptTop.sExportChoice = \"" + S(options->HTMLURL) + "export.html\";\n";
  s += "    }\n";
  s += "\n";
  s += LoadPageFunction();
  s += "// Stop hiding code -->\n</SCRIPT>\n";
  s += "<TITLE>" + L(kOptionsTitle) + "</TITLE>\n";
  s += "</HEAD>\n";
  // The width of the side frame is a language text, so a translation with longer menu entries can
  // widen it.
  s += "<FRAMESET FRAMEBORDER=0 BORDER=0 MARGINWIDTH=0 FRAMESPACING=0 COLS=\"" + L(kOptionsSideWidth) +
       ",*\" onLoad=\"LoadPage();\">\n";
  if (side) s += "    <FRAME SRC=\"" + H(options->HTMLURL) + side + "\" NAME=\"optSide\" SCROLLING=AUTO>\n";
  std::string body;
  // In the address, defaults carries the number of the report kind and not just a flag: kind 4
  // opens the form with defaults=4. The pages that follow pass that number on through their own
  // addresses and hidden fields.
  if (defaults) {
    std::snprintf(number, sizeof number, "%d", reportKind);
    body = H(options->CGIURL) + "admin/vsadmin." + H(options->CGIExt) +
           "?base=options&action=doedit&type=general&admin=1&defaults=" + number;
  } else {
    std::snprintf(number, sizeof number, "%d", admin);
    body = H(ReportCGIURL(paths)) + "vscgi." + H(options->CGIExt) +
           "?base=options&action=doedit&type=general&admin=" + number + "&defaults=0";
  }
  s += "    <FRAME SRC=\"" + body + "\" NAME=\"optBody\">\n";
  if (!admin) s += HideLoadingScript();
  s += "</FRAMESET>\n\n</HTML>\n";
  EmitPage(out, s);
}

// Writes the page to a file, so it has no Content-type line. brief gives one boxed line of text,
// otherwise a heading with four paragraphs follows.
int CreateBlankHTML(const char* path, ProgramOptions* options, ReportPaths* paths, int hideLoading, int brief) {
  std::string s = "<HTML>\n<HEAD>\n" + HTMLCharSetHeader() + kNoCache + TopLinkScript(options, paths) + kBodyStart;
  if (brief) {
    s += "<CENTER>\n<TABLE BORDER=1 CELLPADDING=4 CELLSPACING=0>\n";
    s += "    <TR BGCOLOR=\"#CCCCCC\"><TD ALIGN=CENTER><B>" + L(kBriefBlank) + "</B></TD></TR>\n";
    s += "</TABLE>\n</CENTER>\n";
  } else {
    s += "<CENTER>\n<TABLE WIDTH=\"85%\" BORDER=0>\n<TR><TD>\n";
    s += "        <P ALIGN=CENTER>\n            <FONT SIZE=\"+2\">" + L(kBlankHeading) + "</FONT>\n        </P>\n";
    // Runs over texts 798 to 801, so new ids must not be put in that range for anything else.
    for (long id = kBlankHeading + 1; id <= kBlankHeading + 4; ++id) s += "        <P>" + L(id) + "</P>\n";
    s += "</TD></TR>\n</TABLE>\n</CENTER>\n";
  }
  if (hideLoading) s += HideLoadingScript();
  return WritePageFile(path, s + PageEnd());
}

// Each call writes the page anew with the current percentages. A browser showing it loads url
// again at every refresh and so follows the progress; a call with finished set ends that and leads
// the parent frame on.
int CreateUpdateHTML(const char* path, const char* url, ProgramOptions* options, ReportPaths* paths, int refreshSeconds,
                     int hideLoading, int finished, int percent1, const char* text1, int percent2, const char* text2) {
  std::string s = ProgressHead(url, options, paths, refreshSeconds, finished);
  s += "<P ALIGN=CENTER><FONT SIZE=\"+1\"><B>" + L(kUpdateHeading) + "</B></FONT></P>\n<HR NOSHADE>\n";
  s += ProgressBar(kUpdateLabel1, text1, percent1, "#663366", true);
  s += ProgressBar(kUpdateLabel2, text2, percent2, "#336633", true);
  if (hideLoading) s += HideLoadingScript();
  return WritePageFile(path, s + PageEnd());
}

// Always asks for the refreshing head, so unlike the update page it never leads anywhere by
// itself. Whoever serves url must replace this page when the work is done.
int CreateDrillDownStatusHTML(const char* path, const char* url, ProgramOptions* options, ReportPaths* paths,
                              int refreshSeconds, int hideLoading, int percent, const char* text) {
  std::string s = ProgressHead(url, options, paths, refreshSeconds, 0);
  s += "<P ALIGN=CENTER><FONT SIZE=\"+1\"><B>" + L(kUpdateHeading) + "</B></FONT></P>\n<HR NOSHADE>\n";
  s += ProgressBar(kDrillDownLabel, text, percent, "#663366", false);
  if (hideLoading) s += HideLoadingScript();
  return WritePageFile(path, s + PageEnd());
}

// Fills out with a complete head, from HEAD to its closing tag. The caller writes the HTML tag
// before it, and after it a body whose onLoad calls LoadPage, or the links never reach the top
// frame.
void CreateButtonJavaScript(char* out, size_t size, ProgramOptions* options, ReportPaths* paths,
                            const char* graph, const char* exportCSV, const char* exportAllCSV,
                            const char* exportHTML, const char* exportAllHTML, const char* exportRTF,
                            const char* exportAllRTF, const char* help) {
  TopLinks links;
  links.graph = graph;
  links.exportCSV = exportCSV;
  links.exportAllCSV = exportAllCSV;
  links.exportHTML = exportHTML;
  links.exportAllHTML = exportAllHTML;
  links.exportRTF = exportRTF;
  links.exportAllRTF = exportAllRTF;
  links.help = help;
  std::string s = "<HEAD>\n" + HTMLCharSetHeader() + "<TITLE>Vistrel</TITLE>\n";
  s += "<SCRIPT LANGUAGE=\"JavaScript\">\n\n<!-- Hide code from old browsers\n";
  s += TopLinkFunctions(options, paths, links);
  // Lets the page's own links open the loading window; outside a report window it does nothing.
  s += "    function ShowLoading()\n";
  s += "    {\n";
  s += "        if ( parent.rptTop )\n";
  s += "            parent.rptTop.ShowLoadingWindow( '" + S(options->HTMLURL) + "loading.html' );\n";
  s += "    }\n";
  s += "\n";
  s += kScriptClose;
  CopyOut(out, size, s);
}

// Sets fewer links than TopLinkFunctions: the edit, custom, update, loading and export-all values
// stay as the top frame has them. The export choice leads to a page of its own for archives.
std::string ArchiveFixTopLinks(ProgramOptions* options, const char* graph, const char* exportCSV,
                               const char* exportHTML, const char* exportRTF) {
  std::string s;
  s += "    function FixTopLinks()\n";
  s += "    {\n";
  s += "        if ( !parent.rptTop.bLoaded )\n";
  s += "            setTimeout( 'FixTopLinks()', 1000 );\n";
  s += "        parent.rptTop.sGraph = \"" + S(graph) + "\";\n";
  s += "        parent.rptTop.sExportCSV = \"" + S(exportCSV) + "\";\n";
  s += "        parent.rptTop.sExportHTML = \"" + S(exportHTML) + "\";\n";
  s += "        parent.rptTop.sExportRTF = \"" + S(exportRTF) + "\";\n";
  s += "        parent.rptTop.sHelp = \"hlparchive.html\";\n";
  s += "        parent.rptTop.sExportChoice = \"" + S(options->HTMLURL) + "arcexport.html\";\n";
  s += "    }\n";
  s += "\n";
  return s;
}

void CreateArchiveJavaScript(char* out, size_t size, ProgramOptions* options, const char* graph,
                             const char* exportCSV, const char* exportHTML, const char* exportRTF) {
  std::string s = "<HEAD>\n" + HTMLCharSetHeader() + "<TITLE>Vistrel</TITLE>\n";
  s += kScriptOpen;
  s += ArchiveFixTopLinks(options, graph, exportCSV, exportHTML, exportRTF);
  // Has to be added here, because ArchiveFixTopLinks returns only its one function, whereas
  // TopLinkFunctions brings LoadPage along.
  s += LoadPageFunction();
  s += kScriptClose;
  CopyOut(out, size, s);
}

// Gives the bare functions without SCRIPT tags, so the caller has to place them inside a script
// element.
void CreateOptionsScript(char* out, size_t size, ProgramOptions* options, ReportPaths* paths, const char* help) {
  TopLinks links;
  links.help = help;
  CopyOut(out, size, TopLinkFunctions(options, paths, links));
}

// Writes the start of an RTF document. The outermost brace stays open, so the caller has to add
// the body and then a closing brace.
void GetRTFHeader(char* out, int size) {
  if (size <= 0) return;
  VSLocale locale;
  GetLocale(&locale);
  std::string s = "{\\rtf1\\ansi \\deff0\\deflang1033\n{\\fonttbl\n";
  // Both branches define font 0, because \deff0 makes that the default font. In RTF, \fcharset128
  // stands for Shift-JIS, and that font's name is written as hex bytes so the header itself stays
  // plain ASCII.
  if (locale.CharacterSet == 3)
    s += "{\\f0\\froman\\fcharset128\\fprq1{\\*\\panose 02020609040205080304}\\'82\\'6c\\'82\\'72 "
         "\\'96\\'be\\'92\\'a9;}\n";
  else
    s += "{\\f0\\froman\\fcharset0\\fprq2{\\*\\panose 02020603050405020304}Times New Roman;}\n";
  s += "}\n";
  // The order is fixed, since text refers to a colour by its position. The lone semicolon after
  // \colortbl is entry 0, the automatic colour, so black is 1, blue is 2 and pure red is 6.
  static const int colours[][3] = {{0, 0, 0},       {0, 0, 255},     {0, 255, 255},   {0, 255, 0},
                                   {255, 0, 255},   {255, 0, 0},     {255, 255, 0},   {255, 255, 255},
                                   {0, 0, 128},     {0, 128, 128},   {0, 128, 0},     {128, 0, 128},
                                   {128, 0, 0},     {128, 128, 0},   {128, 128, 128}, {192, 192, 192}};
  s += "{\\colortbl;";
  for (const auto& c : colours) {
    char entry[64];
    std::snprintf(entry, sizeof entry, "\\red%d\\green%d\\blue%d;", c[0], c[1], c[2]);
    s += entry;
  }
  s += "}\n";
  // Body text refers to these styles by number, so the numbers must not change. Font sizes count
  // in half points: \fs20 is 10 point, \fs32 is 16 and \fs40 is 20.
  s += "{\\stylesheet\n";
  s += "{\\widctlpar\\adjustright \\fs20\\cgrid \\snext0 Normal;}\n";
  s += "{\\s1\\qc\\keepn\\widctlpar\\outlinelevel0\\adjustright \\b\\fs32\\cgrid \\sbasedon0 \\snext1 heading 1;}\n";
  s += "{\\s2\\qc\\keepn\\widctlpar\\outlinelevel1\\adjustright \\cgrid \\sbasedon0 \\snext2 heading 2;}\n";
  s += "{\\s3\\sb60\\keepn\\widctlpar\\outlinelevel2\\adjustright \\b\\cgrid \\sbasedon0 \\snext3 heading 3;}\n";
  s += "{\\*\\cs10 \\additive Default Paragraph Font;}\n";
  s += "{\\s15\\qc\\widctlpar\\adjustright \\b\\fs40\\cgrid \\sbasedon0 \\snext15 Title;}\n";
  s += "{\\s16\\qc\\widctlpar\\adjustright \\b\\fs40\\cgrid \\sbasedon0 \\snext16 Subtitle;}\n";
  s += "}\n";
  // Margins are in twips, 1440 to the inch, so 1080 leaves three quarters of an inch on each side.
  s += "\\margl1080\\margr1080 \\widowctrl\\hyphcaps0\\viewkind4\\viewscale100 \\sectd \\linex0\n";
  CopyOut(out, static_cast<size_t>(size), s);
}
