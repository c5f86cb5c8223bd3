/*
 * Gathers what a report's frame pages show and writes those pages from it. CollectFramePageData
 * must run first: it walks the period, custom report and archive lists into one FramePageData,
 * which the writers then only read. Three of the pages are written piece by piece to an AtomicFile
 * and end with bCommit, whose result they return; the top frame is expanded line by line from a
 * template. Menu texts are ready for HTML once gathered, whereas titles, page names and periods
 * are stored raw and escaped where they are written.
 */
#include "options/framepages.h"

#include <cctype>
#include <cstring>

#include "install/archive.h"
#include "install/config.h"
#include "install/domains.h"
#include "install/langids.h"
#include "install/reports.h"
#include "install/vsr.h"
#include "options/pages.h"
#include "options/pagetext.h"
#include "util/dates.h"
#include "util/escape.h"
#include "util/safefile.h"

namespace {

// The buffer starts empty, so a heading that the call leaves unset reads as empty text.
std::string Heading(const char* period) {
  char buf[1100] = "";
  GetCategoryHeading(buf, period);
  return buf;
}

std::string CharSetHeader() {
  char buf[1100] = "";
  // The returned pointer is turned into a string before buf goes out of scope.
  return GetHTMLCharSetHeader(buf);
}

std::string FooterText(ProgramOptions* options) {
  char buf[1000];
  GetFooter(buf, sizeof buf, options);
  return buf;
}

// A short write is not reported here; the writers answer with the result of bCommit.
void Put(FILE* f, const std::string& text) { std::fwrite(text.data(), 1, text.size(), f); }

// A period or page name as a relative address inside an attribute.
std::string Href(const std::string& name) { return HtmlEscape(UrlEncode(name.c_str()).c_str()); }

// Leaves the outer table cell, the centred paragraph and the bold text open. The caller adds its
// own heading lines and closes the paragraph, and Tail closes the table.
void BodyStart(FILE* f, const FramePageData& d) {
  Put(f, "<BODY BGCOLOR=\"#FFFFFF\">\n");
  Put(f, "<TABLE BORDER=0 WIDTH=\"100%\" HEIGHT=\"85%\" CELLPADDING=0 CELLSPACING=0>");
  Put(f, "<TR><TD VALIGN=\"TOP\">\n");
  Put(f, "    <P ALIGN=CENTER><B>\n");
  Put(f, "        <FONT SIZE=\"+2\">" + HtmlEscape(d.title.c_str()) + "</FONT><BR>\n");
}

// Expects an open list inside the inner table. It stops short of the BODY end tag, because the
// frameset page must close its NOSCRIPT block after it while the list pages end the document.
void Tail(FILE* f, ProgramOptions* options) {
  Put(f, "        </UL>\n");
  Put(f, "    </TD></TR></TABLE></CENTER>\n");
  Put(f, "    </TABLE></CENTER>\n");
  Put(f, "</TD></TR><TR><TD VALIGN=\"BOTTOM\">\n");
  Put(f, FooterText(options));
  Put(f, "</TD></TR></TABLE>\n");
}

void PeriodList(FILE* f, const FramePageData& d) {
  // "Full" is written by hand because CollectFramePageData keeps it out of d.periods.
  Put(f, "            <LI><A HREF=\"Full/noframes.html\">" + Heading("Full") + "</A>\n");
  for (const std::string& p : d.periods)
    Put(f, "            <LI><A HREF=\"" + Href(p) + "/noframes.html\">" + Heading(p.c_str()) + "</A>\n");
}

// The list pages' heading lines up to the list start.
void ListPageHead(FILE* f, const FramePageData& d) {
  Put(f, "<HTML>\n\n");
  Put(f, "<HEAD>\n");
  Put(f, CharSetHeader());
  Put(f, "</HEAD>\n");
  BodyStart(f, d);
}

// '#', one or more capital letters, '#' at the start of a line.
bool IsMarker(const std::string& line) {
  if (line.size() < 3 || line[0] != '#') return false;
  // The cast matters for bytes above 127, which may be negative as char and are not valid
  // arguments to isupper.
  size_t i = 1;
  while (i < line.size() && std::isupper(static_cast<unsigned char>(line[i]))) ++i;
  // For "#REPORTS#" the scan stops at i = 8 on the closing '#', so it is a marker. "#1#" stops at
  // i = 1 with no letter, and "#FFFFFF" runs to the end of the line; both are ordinary text.
  return i > 1 && i < line.size() && line[i] == '#';
}

}  // namespace

FramePageData CollectFramePageData(const char* title, const ReportPaths& paths, const FrameMenuItem* items,
                                   int itemCount, VSDBCategoryResult* periods, VSDBReports* custom,
                                   VSDBArchive* archive) {
  FramePageData d;
  d.title = title ? title : "";
  d.paths = paths;
  if (periods) {
    char name[100];
    for (int r = periods->bGetFirst(name); r == 0; r = periods->bGetNext(name))
      if (std::strcmp(name, "Full") != 0) d.periods.push_back(name);
  }
  // The set counts "Full" as well, so a count of 1 means no data yet and only the items marked
  // always are offered. With a count of 3, items whose switch is on join them. A null set counts
  // as no data.
  bool hasData = periods && periods->iCount > 1;
  for (int i = 0; i < itemCount; ++i) {
    const FrameMenuItem& it = items[i];
    if (it.always || (hasData && it.on)) d.menu.push_back({it.page, L(it.textId)});
  }
  if (hasData && custom) {
    char name[120], rtitle[320];
    int type = 0;
    // A custom report called sales gets the page "sales.html". Its title is escaped now, since the
    // writers insert menu texts as they are.
    for (int r = custom->bGetFirst(name, rtitle, type); r == 0; r = custom->bGetNext(name, rtitle, type))
      d.menu.push_back({std::string(name) + ".html", HtmlEscape(rtitle)});
  }
  if (archive) {
    char name[120], date[40], atitle[320];
    int type = 0;
    for (int r = archive->bGetFirst(name, date, atitle, type); r == 0;
         r = archive->bGetNext(name, date, atitle, type)) {
      // Only the presence of a listable copy matters, so the walk skips rows of type 1 and stops
      // at the first other one.
      if (type != 1) {
        d.archive = true;
        break;
      }
    }
  }
  return d;
}

int WriteFrameIndexHTML(const char* path, ProgramOptions* options, const FramePageData& d, int bUpdate) {
  AtomicFile page(path);
  FILE* f = page.file();
  // Without a file to write to, nothing has been changed and the answer is 0.
  if (!f) return 0;
  Put(f, "<HTML>\n");
  Put(f, "\n");
  Put(f, "<HEAD>\n");
  Put(f, CharSetHeader());
  Put(f, "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\n");
  Put(f, "<TITLE>" + FormatLanguageText(628, HtmlEscape(d.title.c_str()).c_str()) + "</TITLE>\n");
  Put(f,
      "<SCRIPT LANGUAGE=\"JavaScript\">\n"
      "    // Work around the resize bug in Navigator 4.0\n"
      "    function ResizeWindow()\n"
      "    {\n"
      "        if ( (navigator.appName == 'Netscape') && (parseInt(navigator.appVersion) == 4) )\n"
      "        {\n"
      "            rptTop.history.go( 0 );\n"
      "        }\n"
      "    }\n"
      "</SCRIPT>\n"
      "</HEAD>\n"
      "\n");
  // Readers without scripting get the period list here, with links to each period's noframes.html.
  Put(f, "<NOSCRIPT>\n");
  BodyStart(f, d);
  Put(f, "        <FONT SIZE=\"+2\">" + L(37) + "</FONT><BR>\n");
  Put(f, "    </B></P>\n");
  Put(f, "    <CENTER><TABLE BORDER=0><TR><TD>\n");
  Put(f, "        <UL>\n");
  PeriodList(f, d);
  Tail(f, options);
  Put(f, "</BODY>\n");
  Put(f, "</NOSCRIPT>\n");
  Put(f, "\n");
  Put(f,
      "<FRAMESET FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 ROWS=\"" + L(629) + ",*\" onResize=\"ResizeWindow();\">\n");
  Put(f, "    <FRAME FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 SRC=\"rpttop.html\" NAME=\"rptTop\" SCROLLING=NO>\n");
  // During an update the body frame opens on the CGI status page; otherwise it opens on the full
  // period's executive summary.
  if (bUpdate) {
    std::string src = std::string(d.paths.CGIURL) + "vscgi." + options->CGIExt + "?base=status";
    Put(f, "    <FRAME FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 SRC=\"" + HtmlEscape(src.c_str()) +
               "\" NAME=\"rptBody\">\n");
  } else {
    Put(f, "    <FRAME FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 SRC=\"Full/executive.html\" NAME=\"rptBody\">\n");
  }
  Put(f, "</FRAMESET>\n");
  Put(f, "\n");
  Put(f, "</HTML>\n");
  // The commit must come last, since it puts the finished page in place of the one before.
  return page.bCommit();
}

namespace {

// What stands for one line of the top frame's template.
std::string FrameTemplateLine(const std::string& line, ProgramOptions* options, const FramePageData& d,
                              int bUpdate) {
  // The switch reaches the page's script as a number in the variable bUpdate, beside the
  // configuration lines.
  if (line.starts_with("#CONFIG#"))
    return TemplateConfigLines(options->CGIExt, d.paths.HTMLURL, d.paths.CGIURL) +
           "    var bUpdate = " + std::to_string(bUpdate) + ";\n";
  if (line.starts_with("#REPORTS#")) {
    std::string text;
    for (const FramePageData::Entry& e : d.menu) {
      // Preselected to agree with the body frame, which starts on Full/executive.html when no
      // update is running.
      if (e.page == "executive.html")
        text += "                        <OPTION VALUE=\"executive.html\" SELECTED>" + e.text + "\n";
      else
        text += "                        <OPTION VALUE=\"" + Href(e.page) + "\">" + e.text + "\n";
    }
    // This value is a marker and not a page name, so it is written without Href.
    if (d.archive) text += "                        <OPTION VALUE=\"-archive-\">" + L(kTextArchivedReports) + "\n";
    return text;
  }
  if (line.starts_with("#PERIODS#")) {
    std::string text = "                        <OPTION VALUE=\"Full\" SELECTED>" + Heading("Full") + "\n";
    for (const std::string& p : d.periods)
      text += "                        <OPTION VALUE=\"" + HtmlEscape(p.c_str()) + "\">" + Heading(p.c_str()) + "\n";
    return text;
  }
  // Reached only after the known markers, which would pass IsMarker as well and be lost if this
  // came first. Another marker line, such as "#OTHER#", vanishes without leaving a blank line.
  return IsMarker(line) ? std::string() : line + "\n";
}

}  // namespace

int WriteFrameTopHTML(const char* path, ProgramOptions* options, const FramePageData& d, int bUpdate) {
  return WriteFromTemplate(path, std::string(options->InstallDir) + "rpttop.html", false,
                           [&](const std::string& line) { return FrameTemplateLine(line, options, d, bUpdate); });
}

int WriteFrameNoFramesMonthHTML(const char* path, ProgramOptions* options, const FramePageData& d) {
  AtomicFile page(path);
  FILE* f = page.file();
  if (!f) return 0;
  ListPageHead(f, d);
  Put(f, "        <FONT SIZE=\"+2\">" + L(37) + "</FONT><BR>\n");
  Put(f, "    </B></P>\n");
  Put(f, "    <CENTER><TABLE BORDER=0><TR><TD>\n");
  Put(f, "        <UL>\n");
  PeriodList(f, d);
  Tail(f, options);
  Put(f, "</BODY>\n</HTML>\n");
  return page.bCommit();
}

int WriteFrameNoFramesHTML(const char* path, const char* period, ProgramOptions* options, const FramePageData& d) {
  AtomicFile page(path);
  FILE* f = page.file();
  if (!f) return 0;
  ListPageHead(f, d);
  Put(f, "        <FONT SIZE=\"+2\">" + L(38) + "</FONT><BR>\n");
  // A null period gives the heading of an empty name instead of a null pointer reaching
  // GetCategoryHeading.
  Put(f, "        <FONT SIZE=\"+1\">" + Heading(period ? period : "") + "</FONT>\n");
  Put(f, "    </B></P>\n");
  Put(f, "    <CENTER><TABLE BORDER=0><TR><TD>\n");
  Put(f, "        <UL>\n");
  // These links are relative to the period's directory, where this page belongs. The archive link
  // below starts from HTMLURL instead, because the archive belongs to the whole report and not to
  // one period.
  for (const FramePageData::Entry& e : d.menu)
    Put(f, "            <LI><A HREF=\"" + Href(e.page) + "\">" + e.text + "</A>\n");
  if (d.archive)
    Put(f, "            <LI><A HREF=\"" + HtmlEscape(d.paths.HTMLURL) + "archive/index.html\">" +
               L(kTextArchivedReports) + "</A>\n");
  Tail(f, options);
  Put(f, "</BODY>\n</HTML>\n");
  return page.bCommit();
}
