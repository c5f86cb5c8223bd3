#include "options/pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "install/vsr.h"
#include "support/capture.h"
#include "support/pagewritertest.h"
#include "support/tempdir.h"
#include "util/dates.h"

using vtest::Rendered;
using vtest::WithoutFooterDate;

namespace {

using Pages = vtest::PageWriterTest;

// The blank line after Content-type ends the CGI header, so the HTML must start right behind it.
// The charset is the one the fixture's locale gives; CharacterSetHeaderAndRTF covers other sets.
const char* kHeader =
    "Content-type: text/html\n\n<HTML>\n<HEAD>\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">\n";

// The script is split in two because a page made for a report puts its own sEdit, sCustom and
// sUpdate lines between this start and kTopLinkEnd.
const char* kTopLinkStart =
    "<SCRIPT LANGUAGE=\"JavaScript\">\n"
    "<!-- Hide code from old browsers\n"
    "    function FixTopLinks()\n"
    "    {\n"
    "        if ( !parent.rptTop.bLoaded )\n"
    "            setTimeout( 'FixTopLinks()', 1000 );\n";

// The empty strings clear links which an earlier page may have left in the top frame: its
// variables outlive the page shown below it, so leaving one out would keep a stale link.
const char* kTopLinkEnd =
    "        parent.rptTop.sGraph = \"\";\n"
    "        parent.rptTop.sExportCSV = \"\";\n"
    "        parent.rptTop.sExportAllCSV = \"\";\n"
    "        parent.rptTop.sExportHTML = \"\";\n"
    "        parent.rptTop.sExportAllHTML = \"\";\n"
    "        parent.rptTop.sExportRTF = \"\";\n"
    "        parent.rptTop.sExportAllRTF = \"\";\n"
    "        parent.rptTop.sHelp = \"hlpindex.html\";\n"
    "        parent.rptTop.sLoading = \"http://h/vs/loading.html\";\n"
    "        parent.rptTop.sExportChoice = \"http://h/vs/export.html\";\n"
    "    }\n"
    "\n"
    "    function LoadPage()\n"
    "    {\n"
    "        if ( parent.rptTop )\n"
    "        {\n"
    "            FixTopLinks();\n"
    "            self.defaultStatus='';\n"
    "        }\n"
    "        return true;\n"
    "    }\n"
    "\n"
    "// Stop hiding code -->\n"
    "</SCRIPT></HEAD>\n"
    "<BODY BGCOLOR=\"#FFFFFF\" onLoad=\"LoadPage();\">\n";

// This asks for rptTop and then for bLoaded before calling into it, because the page may be shown
// outside the frames, or before the top frame has its functions.
const char* kHideLoading =
    "\n<SCRIPT LANGUAGE=\"JavaScript\">\n"
    "<!-- Hide code from old browsers\n"
    "    // Get rid of the loading report window\n"
    "    if ( parent.rptTop )\n"
    "    {\n"
    "        if ( parent.rptTop.bLoaded )\n"
    "            parent.rptTop.HideLoadingWindow();\n"
    "    }\n"
    "// Stop hiding code -->\n"
    "</SCRIPT>\n\n";

// DATE is the word WithoutFooterDate leaves in place of the moment, so this matches a footer only
// after that call.
const char* kFooter =
    "    <BR><HR NOSHADE WIDTH=\"98%\">\n"
    "    <FONT SIZE=-1><P ALIGN=CENTER>\n"
    "    Generated on DATE by Vistrel 1.0<BR>\n"
    "    Vistrel log analysis for web, proxy and FTP servers</P></FONT>\n";

// The footer sits in a second table row aligned to the bottom, so the closing tags of cell, row
// and table come after kFooter and not before it. The leading std::string makes the additions
// legal, as two character pointers cannot be added.
std::string DisabledBody() {
  return std::string(
             "<TABLE BORDER=0 WIDTH=\"100%\" HEIGHT=\"98%\" CELLPADDING=0 CELLSPACING=0><TR><TD VALIGN=\"TOP\">\n"
             "    <P ALIGN=CENTER><B>\n"
             "        <FONT SIZE=\"+2\">Editing is switched off</FONT><BR>\n"
             "    </B></P>\n"
             "        <P ALIGN=CENTER>Reports and their settings cannot be changed in this installation.</P>\n"
             "</TD></TR><TR><TD VALIGN=\"BOTTOM\">\n") +
         kFooter + "</TD></TR></TABLE>\n";
}

}  // namespace

TEST_F(Pages, UsagePage) {
  EXPECT_EQ(Rendered([](std::ostream& out) { BadUsage(out); }),
            "Content-type: text/html\n\n<P>Incorrect usage. Please inform your system administrator.</P>\n");
}

// The report's paths may be null. Then the page has neither the three links that lead to the
// report's own program nor the script that hides the loading window; the rest is the same text in
// both cases.
TEST_F(Pages, DisabledMessageWithoutAndWithReport) {
  std::string without =
      WithoutFooterDate(Rendered([&](std::ostream& out) { CreateDisabledMessage(out, &options_, nullptr); }));
  EXPECT_EQ(without,
            std::string(kHeader) + kTopLinkStart + kTopLinkEnd + DisabledBody() + "</BODY>\n</HTML>\n");

  std::string with =
      WithoutFooterDate(Rendered([&](std::ostream& out) { CreateDisabledMessage(out, &options_, &paths_); }));
  EXPECT_EQ(with, std::string(kHeader) + kTopLinkStart +
                      "        parent.rptTop.sEdit = \"http://h/cgi-bin/sales/vscgi.cgi?base=options\";\n"
                      "        parent.rptTop.sCustom = \"http://h/cgi-bin/sales/vscgi.cgi?base=custom\";\n"
                      "        parent.rptTop.sUpdate = \"http://h/cgi-bin/sales/vscgi.cgi?base=update\";\n" +
                      kTopLinkEnd + DisabledBody() + kHideLoading + "</BODY>\n</HTML>\n");
}

TEST_F(Pages, FooterCarriesTheMomentOfGeneration) {
  // Noon UTC keeps the year at 2000 in zones up to twelve hours behind, where local time is still
  // midnight of 1 January; midnight UTC would give 1999 there. The clock is set for the whole
  // process, so it is put to 0 again right after the footer is made.
  SetClockForTesting(946684800 + 3600 * 12);  // 1 January 2000, about noon
  char footer[2000];
  GetFooter(footer, sizeof footer, &options_);
  SetClockForTesting(0);
  std::string text = footer;
  EXPECT_NE(text.find("2000"), std::string::npos) << text;
  EXPECT_EQ(WithoutFooterDate(text), kFooter);
  // The footer is far longer than 20 bytes, so it is cut to 19 characters and the closing zero.
  // Only the length is checked, so it does not matter which moment this footer holds.
  char small[20];
  GetFooter(small, sizeof small, &options_);
  EXPECT_EQ(std::strlen(small), 19u);
}

TEST_F(Pages, OptionsFrameByKind) {
  // The defaults flag is not passed on as it is: the address carries the kind instead. Kind 102
  // with the flag set gives defaults=102 and kind 3 gives defaults=3, while kinds 7 and 1 without
  // it give defaults=0. Those with the flag also go to vsadmin.cgi, where kind 7 goes to
  // vscgi.cgi.
  struct Case {
    int kind, admin, defaults;
    // Unused places are null and skipped by the loops. Each part is searched from the start of the
    // page, so their order in the table says nothing about their order on the page.
    const char* expectedParts[6];
    // Kind 7 has no side frame, so optSide must be missing there, and its help stays at the index
    // page instead of a topic built from the type. The two cases with admin set must not hide the
    // loading window.
    const char* absentParts[3];
  } cases[] = {
      {102, 1, 1,
       {"    var sCGIUrl = \"http://h/cgi-bin/admin/\";\n    var sExt = \"cgi\";\n    var bAdmin = 1\n"
        "    var bDefaults = 1\n",
        "            parent.rptTop.sHelp = \"hlpoaopt\" + sType + \".html\";\n",
        "        parent.rptTop.sHelp = \"hlpoaoptgeneral.html\";\n",
        "    <FRAME SRC=\"http://h/vs/overside.html\" NAME=\"optSide\" SCROLLING=AUTO>\n",
        "    <FRAME SRC=\"http://h/cgi-bin/admin/vsadmin.cgi?base=options&action=doedit&type=general&admin=1"
        "&defaults=102\" NAME=\"optBody\">\n</FRAMESET>\n\n</HTML>\n",
        "<TITLE>Report options</TITLE>\n</HEAD>\n<FRAMESET FRAMEBORDER=0 BORDER=0 MARGINWIDTH=0 FRAMESPACING=0 "
        "COLS=\"180,*\" onLoad=\"LoadPage();\">\n"},
       {"HideLoadingWindow", nullptr, nullptr}},
      {7, 0, 0,
       {"    var sCGIUrl = \"http://h/cgi-bin/sales/\";\n",
        "            parent.rptTop.sHelp = \"hlpindex.html\";\n",
        "        parent.rptTop.sHelp = \"hlpindex.html\";\n",
        "    <FRAME SRC=\"http://h/cgi-bin/sales/vscgi.cgi?base=options&action=doedit&type=general&admin=0"
        "&defaults=0\" NAME=\"optBody\">\n",
        "HideLoadingWindow();\n    }\n// Stop hiding code -->\n</SCRIPT>\n\n</FRAMESET>\n\n</HTML>\n",
        "        parent.rptTop.sEdit = sCGIUrl + 'vscgi.' + sExt + '?base=options';\n"},
       {"optSide", nullptr, nullptr}},
      {1, 1, 0,
       {"webside.html", "hlpwsoptgeneral.html", "&admin=1&defaults=0\"", "\"hlpwsopt\" + sType", nullptr, nullptr},
       {"HideLoadingWindow", nullptr, nullptr}},
      {3, 0, 1, {"ftpside.html", "hlpfsoptgeneral.html", "vsadmin.cgi?", "&defaults=3\"", nullptr, nullptr},
       {nullptr, nullptr, nullptr}},
  };
  for (const Case& c : cases) {
    std::string page =
        Rendered([&](std::ostream& out) { CreateOptionsFrame(out, &options_, &paths_, c.kind, c.admin, c.defaults); });
    // rfind with position 0 can match only at the very start, so this tests that the page begins
    // with the header.
    EXPECT_EQ(page.rfind(kHeader, 0), 0u) << c.kind;
    for (const char* part : c.expectedParts) {
      if (part) {
        EXPECT_NE(page.find(part), std::string::npos) << c.kind << " lacks: " << part << "\n" << page;
      }
    }
    for (const char* part : c.absentParts) {
      if (part) {
        EXPECT_EQ(page.find(part), std::string::npos) << c.kind << " has: " << part;
      }
    }
  }
}

TEST_F(Pages, PasswordPrompt) {
  // The kind picks the hidden fields that send the visitor back to the interrupted action once the
  // password is typed, and retry picks the heading. The extra input is handed over in each case,
  // but only kind 3 expects it among its fields.
  struct Case {
    int kind, retry;
    const char* heading;
    const char* fields;
  } cases[] = {
      {0, 0, "This report is protected by a password",
       "        <INPUT TYPE=\"HIDDEN\" NAME=\"base\" VALUE=\"options\">\n"
       "        <INPUT TYPE=\"HIDDEN\" NAME=\"action\" VALUE=\"edit\">\n"},
      {1, 1, "Wrong password, please try again",
       "        <INPUT TYPE=\"HIDDEN\" NAME=\"base\" VALUE=\"options\">\n"
       "        <INPUT TYPE=\"HIDDEN\" NAME=\"action\" VALUE=\"remove\">\n"},
      {2, 0, "This report is protected by a password", "        <INPUT TYPE=\"HIDDEN\" NAME=\"base\" VALUE=\"update\">\n"},
      {3, 0, "This report is protected by a password",
       "        <INPUT TYPE=\"HIDDEN\" NAME=\"base\" VALUE=\"custom\">\n<INPUT NAME=\"x\">\n"},
      {4, 0, "This report is protected by a password",
       "        <INPUT TYPE=\"HIDDEN\" NAME=\"base\" VALUE=\"options\">\n"
       "        <INPUT TYPE=\"HIDDEN\" NAME=\"action\" VALUE=\"titles\">\n"},
      {5, 1, "Wrong password, please try again",
       "        <INPUT TYPE=\"HIDDEN\" NAME=\"base\" VALUE=\"options\">\n"
       "        <INPUT TYPE=\"HIDDEN\" NAME=\"action\" VALUE=\"removearc\">\n"},
  };
  for (const Case& c : cases) {
    std::string page = Rendered(
        [&](std::ostream& out) { GetPassword(out, c.kind, &options_, &paths_, c.retry, "<INPUT NAME=\"x\">"); });
    EXPECT_NE(page.find(std::string("<FONT SIZE=\"+2\">") + c.heading + "</FONT>"), std::string::npos) << c.kind;
    // Form tag and hidden fields are searched as one string, so the fields must follow the tag
    // directly and in this order.
    EXPECT_NE(page.find(std::string("    <FORM ACTION=\"http://h/cgi-bin/sales/vscgi.cgi\" METHOD=\"POST\">\n") +
                        c.fields),
              std::string::npos)
        << c.kind << "\n" << page;
    // The badpw field is set on the first prompt as well as on a retry, so the next request can
    // tell that a password was already asked for.
    EXPECT_NE(page.find("        <INPUT TYPE=\"HIDDEN\" NAME=\"badpw\" VALUE=\"1\">\n"
                        "        <CENTER><P>Password:  <INPUT TYPE=PASSWORD SIZE=30 MAXLENGTH=300 "
                        "NAME=\"password\"> <INPUT TYPE=SUBMIT VALUE=\"Continue\"></P></CENTER>\n"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("HideLoadingWindow"), std::string::npos);
    EXPECT_NE(page.find("<TR><TD VALIGN=TOP>\n"), std::string::npos);
    // The prompt as an answer (the update's) is the same page, and its
    // writer prints nothing itself.
    Answer answer;
    EXPECT_EQ(vtest::CaptureStdout(
                  [&] { answer = PasswordAnswer(c.kind, &options_, &paths_, c.retry, "<INPUT NAME=\"x\">"); }),
              "");
    // The two pages are made one after the other and the clock may move on between them, so the
    // date is taken out of both.
    EXPECT_EQ(WithoutFooterDate(answer.Bytes()), WithoutFooterDate(page)) << c.kind;
  }
}

TEST_F(Pages, ProgressBarsAtZero) {
  vtest::TempDir dir;
  std::string update = dir.file("update.html"), drill = dir.file("drill.html");
  // The 5 is the number of seconds before the browser loads the next address; 0 and 40 are the
  // percentages of the two bars, for logs and pages.
  EXPECT_EQ(CreateUpdateHTML(update.c_str(), "http://h/next", &options_, &paths_, 5, 1, 0, 0, "logs", 40, "pages"), 1);
  std::string page = vtest::ReadFile(update);
  EXPECT_NE(page.find("<META HTTP-EQUIV=\"REFRESH\" CONTENT=\"5; URL=http://h/next\">\n"), std::string::npos);
  // On the update page a bar at 0% becomes a cell with a blank instead of a table of no width. The
  // drill-down page below keeps WIDTH="0%" for the same value.
  EXPECT_NE(page.find("<TD>&nbsp;</TD>"), std::string::npos) << "the empty bar of 0%";
  EXPECT_EQ(page.find("WIDTH=\"0%\""), std::string::npos);
  EXPECT_NE(page.find("WIDTH=\"40%\" BORDER=0 CELLPADDING=0 CELLSPACING=0><TR><TD BGCOLOR=\"#336633\">"),
            std::string::npos);
  EXPECT_NE(page.find("HideLoadingWindow"), std::string::npos);

  EXPECT_EQ(CreateDrillDownStatusHTML(drill.c_str(), "http://h/next", &options_, &paths_, 3, 0, 0, "hosts"), 1);
  page = vtest::ReadFile(drill);
  EXPECT_NE(page.find("WIDTH=\"0%\" BORDER=0 CELLPADDING=0 CELLSPACING=0><TR><TD BGCOLOR=\"#663366\">"),
            std::string::npos);
  EXPECT_EQ(page.find("HideLoadingWindow"), std::string::npos);

  // The finished page replaces the first one in the same file. Having no REFRESH shows both that
  // the old text is gone and that the page stops reloading itself; a script moves the parent frame
  // on after 2000 milliseconds instead.
  EXPECT_EQ(
      CreateUpdateHTML(update.c_str(), "http://h/done?a=1&b=2", &options_, &paths_, 5, 0, 1, 100, "logs", 100, "pages"),
      1);
  page = vtest::ReadFile(update);
  // The address stands in a script string here, so its ampersand is written as \x26, which the
  // script reads back as the same character.
  EXPECT_NE(page.find("        parent.location = \"http://h/done?a=1\\x26b=2\";\n"), std::string::npos) << page;
  EXPECT_NE(page.find("        setTimeout( 'FinishReport()', 2000 );\n"), std::string::npos);
  EXPECT_EQ(page.find("REFRESH"), std::string::npos);

  // A path that cannot be written is passed over.
  EXPECT_EQ(CreateBlankHTML("/nonexistent-dir/x.html", &options_, &paths_, 0, 1), 0);
}

TEST_F(Pages, BlankPages) {
  vtest::TempDir dir;
  std::string brief = dir.file("brief.html"), full = dir.file("full.html");
  EXPECT_EQ(CreateBlankHTML(brief.c_str(), &options_, &paths_, 1, 1), 1);
  EXPECT_EQ(CreateBlankHTML(full.c_str(), &options_, &paths_, 0, 0), 1);
  std::string b = vtest::ReadFile(brief), f = vtest::ReadFile(full);
  EXPECT_NE(b.find("#CCCCCC"), std::string::npos);
  EXPECT_NE(b.find("This report holds no data yet."), std::string::npos);
  EXPECT_NE(b.find("HideLoadingWindow"), std::string::npos);
  EXPECT_NE(f.find("<FONT SIZE=\"+2\">No data yet</FONT>"), std::string::npos);
  EXPECT_NE(f.find("The options of the report say which logs are read."), std::string::npos);
  EXPECT_EQ(f.find("HideLoadingWindow"), std::string::npos);
  // A blank page is a file and not a program's answer, so it starts with the HTML tag and has no
  // Content-type line ahead of it.
  EXPECT_EQ(f.rfind("<HTML>\n<HEAD>\n<META", 0), 0u);
}

TEST_F(Pages, CharacterSetHeaderAndRTF) {
  char out[1100];
  // Sets 6 and 0 give an empty header, so such a page names no charset, and the RTF falls back to
  // the same font as set 1. Set 3 must agree in both outputs: Shift_JIS in HTML and font charset
  // 128, its number in RTF.
  struct Case {
    long set;
    const char* header;
    const char* font;
  } cases[] = {
      {1, "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">\n", "Times New Roman;}"},
      {3, "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Shift_JIS\">\n",
       "{\\f0\\froman\\fcharset128\\fprq1{\\*\\panose 02020609040205080304}\\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9;}\n"},
      {6, "", "Times New Roman;}"},
      {0, "", "Times New Roman;}"},
  };
  for (const Case& c : cases) {
    VSLocale locale{2, 1, 0, c.set};
    SetLocale(&locale);
    // The writer returns the buffer it was given, so a call can stand directly inside an
    // expression.
    EXPECT_EQ(GetHTMLCharSetHeader(out), out);
    EXPECT_STREQ(out, c.header) << c.set;
    char rtf[2000];
    GetRTFHeader(rtf, sizeof rtf);
    std::string text = rtf;
    EXPECT_EQ(text.rfind("{\\rtf1\\ansi \\deff0\\deflang1033\n{\\fonttbl\n", 0), 0u);
    EXPECT_NE(text.find(c.font), std::string::npos) << c.set;
    EXPECT_NE(text.find("{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;"), std::string::npos);
    EXPECT_NE(text.find("\\red192\\green192\\blue192;}\n"), std::string::npos);
    EXPECT_NE(text.find("Subtitle;}\n}\n\\margl1080\\margr1080 \\widowctrl\\hyphcaps0\\viewkind4\\viewscale100 "
                        "\\sectd \\linex0\n"),
              std::string::npos);
  }
}

TEST_F(Pages, ScriptPiecesEscapeAndStayInTheirBuffer) {
  char out[4000];
  CreateButtonJavaScript(out, sizeof out, &options_, &paths_, "gr.html", "a.csv", "all.csv", "a.html", "all.html",
                         "a.rtf", "all.rtf", "hlpx.html");
  std::string text = out;
  EXPECT_EQ(text.rfind("<HEAD>\n<META HTTP-EQUIV", 0), 0u);
  EXPECT_NE(text.find("<TITLE>Vistrel</TITLE>\n<SCRIPT LANGUAGE=\"JavaScript\">\n\n"), std::string::npos);
  EXPECT_NE(text.find("        parent.rptTop.sExportAllRTF = \"all.rtf\";\n        parent.rptTop.sHelp = \"hlpx.html\";\n"),
            std::string::npos);
  EXPECT_NE(text.find("            parent.rptTop.ShowLoadingWindow( 'http://h/vs/loading.html' );\n"),
            std::string::npos);
  // The piece closes the head itself, so whoever uses it goes on with the body.
  EXPECT_TRUE(text.ends_with("// Stop hiding code -->\n</SCRIPT></HEAD>\n"));

  // A hostile link cannot end the script string.
  CreateButtonJavaScript(out, sizeof out, &options_, nullptr, "x\";alert(1);//</SCRIPT>", "", "", "", "", "", "",
                         "h");
  text = out;
  // Quotes and angle brackets become \x22, \x3C and \x3E. The quote would end the string, and a
  // browser ends a script at its closing tag even inside a string, so escaping the quote alone
  // would not be enough. A null paths argument is accepted here too.
  EXPECT_NE(text.find("parent.rptTop.sGraph = \"x\\x22;alert(1);//\\x3C/SCRIPT\\x3E\";"), std::string::npos);

  // Long links are cut to the buffer.
  std::string huge(10000, 'g');
  // Two links of 10000 characters go into 300 bytes: what is left is 299 characters and the
  // closing zero, for the archive script as well.
  char small[300];
  CreateButtonJavaScript(small, sizeof small, &options_, &paths_, huge.c_str(), huge.c_str(), "", "", "", "", "",
                         "h");
  EXPECT_EQ(std::strlen(small), 299u);
  CreateArchiveJavaScript(small, sizeof small, &options_, huge.c_str(), "", "", "");
  EXPECT_EQ(std::strlen(small), 299u);

  CreateArchiveJavaScript(out, sizeof out, &options_, "g", "c", "h", "r");
  text = out;
  EXPECT_NE(text.find("        parent.rptTop.sHelp = \"hlparchive.html\";\n"
                      "        parent.rptTop.sExportChoice = \"http://h/vs/arcexport.html\";\n"),
            std::string::npos);
  // An archive has one link per export format and none for exporting everything.
  EXPECT_EQ(text.find("sExportAllCSV"), std::string::npos);

  CreateOptionsScript(out, sizeof out, &options_, &paths_, "hlpopt.html");
  text = out;
  EXPECT_EQ(text.rfind("    function FixTopLinks()\n", 0), 0u);
  EXPECT_NE(text.find("sHelp = \"hlpopt.html\""), std::string::npos);
  // This one yields bare functions without script tags, unlike the button script above, so the
  // caller has to put them inside a script of its own.
  EXPECT_EQ(text.find("SCRIPT"), std::string::npos);
}

// The argument goes into the text as it stands: percent signs in it are not read as a format
// again, so "%n%s" comes out unchanged. A number with no text gives an empty string.
TEST_F(Pages, LanguageTextsAsFormats) {
  EXPECT_EQ(FormatLanguageText(628, "Sales"), "Vistrel report Sales");
  EXPECT_EQ(FormatLanguageText(611, "%n%s"), "Generated on %n%s by ");
  EXPECT_EQ(FormatLanguageText(999999, "x"), "");
}
