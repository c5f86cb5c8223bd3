/*
 * Renders the pages around a report's archived copies and checks their text: the index with its
 * frames and list, the top page filled into a template, the page for an empty archive and the
 * removal page. The fixture points the install directory at a scratch directory, so a test decides
 * whether a template exists by writing one or not. Pages with a file name are written there and
 * read back, while the removal page goes to a stream. The last test goes beyond text and runs the
 * removal page's script in node.
 */
#include "options/archivepages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "install/archive.h"
#include "install/vsr.h"
#include "support/capture.h"
#include "support/pagewritertest.h"
#include "support/tempdir.h"

using vtest::Rendered;

namespace {

// The page writers' fixture, its install directory a scratch one.
class ArchivePages : public vtest::PageWriterTest {
 protected:
  // The base fixture fills options_ and paths_ first; only then is the install directory replaced,
  // or the base could overwrite it.
  void SetUp() override {
    PageWriterTest::SetUp();
    // The slash at the end is needed: the tests append "arctop.html" directly to this value.
    std::snprintf(options_.InstallDir, sizeof options_.InstallDir, "%s/", work_.path().c_str());
    vtest::MakeDirs(work_.file("data"));
  }

  // An archive list in the work directory holding the given copies.
  VSDBArchive* MakeArchive(std::initializer_list<std::tuple<const char*, const char*, const char*, int>> copies) {
    // The caller owns the returned list and deletes it. In each tuple the last number is the type:
    // the tests expect copies of type 2 on the pages and copies of type 1 to be left out.
    VSDBArchive* archive = new VSDBArchive((work_.path() + "/data/").c_str(), 0);
    for (auto& [name, date, title, type] : copies) EXPECT_EQ(archive->AddReport(name, date, title, type), 0);
    return archive;
  }

  vtest::TempDir work_;
};

// Covers both kinds of marker line. The whole #CONFIG# line goes, its trailing words included, and
// gives way to script variables; the #REPORTS# line gives way to the options. The last line lacks
// its line feed to show that the written page still ends with one.
const char* kTemplate =
    "<HTML>\n"
    "<SCRIPT>\n"
    "#CONFIG# and the rest of the marker line\n"
    "</SCRIPT>\n"
    "<SELECT>\n"
    "#REPORTS#\n"
    "</SELECT>\n"
    "</HTML>";  // no line feed after the last line

}  // namespace

TEST_F(ArchivePages, NothingListedLooksTheSameAsNoArchive) {
  vtest::WriteFile(options_.InstallDir + std::string("arctop.html"), kTemplate);
  // One copy of type 1 makes a list that is not empty but has nothing to show, which must look the
  // same as a null archive.
  VSDBArchive* onlyHidden = MakeArchive({{"w1", "2000-01-05", "Hidden", 1}});
  for (VSDBArchive* archive : {onlyHidden, static_cast<VSDBArchive*>(nullptr)}) {
    std::string index = work_.file("index.html"), top = work_.file("arctop.out.html");
    EXPECT_EQ(CreateArchiveIndexHTML(index.c_str(), &options_, "Sales <2000>", archive), 1);
    std::string page = vtest::ReadFile(index);
    EXPECT_NE(page.find("<TITLE>Vistrel report Sales &lt;2000&gt;</TITLE>\n"), std::string::npos) << page;
    // With no copy to open, the body frame falls back to arcempty.html.
    EXPECT_NE(page.find("SRC=\"arcempty.html\" NAME=\"rptBody\">\n</FRAMESET>\n\n</HTML>\n"), std::string::npos);
    EXPECT_NE(page.find("        <UL>\n        </UL>\n"), std::string::npos);
    EXPECT_EQ(page.find("Hidden"), std::string::npos);

    EXPECT_EQ(CreateArchiveReportTopHTML(top.c_str(), &options_, &paths_, archive), 1);
    // The top page is compared whole, so a leftover marker, a lost template line or a missing
    // final line feed fails here.
    EXPECT_EQ(vtest::ReadFile(top),
              "<HTML>\n"
              "<SCRIPT>\n"
              "    var sExt = \"cgi\";\n"
              "    var sHTMLUrl = \"http://h/vs/sales/\";\n"
              "    var sCGIUrl = \"http://h/cgi-bin/sales/\";\n"
              "</SCRIPT>\n"
              "<SELECT>\n"
              "                        <OPTION VALUE=\"arcempty.html\">Archived reports\n"
              "</SELECT>\n"
              "</HTML>\n");

    // Neither the selection list nor the password field may appear when there is nothing to remove
    // and the password is empty.
    std::string removal =
        Rendered([&](std::ostream& out) { CreateRemoveArchived(out, &options_, &paths_, archive, "", "hlp.html"); });
    EXPECT_NE(removal.find("There are no archived reports of this report."), std::string::npos);
    EXPECT_EQ(removal.find("optList\">"), std::string::npos);
    EXPECT_EQ(removal.find("NAME=\"password\""), std::string::npos);
  }
  delete onlyHidden;
}

TEST_F(ArchivePages, ListedCopiesNewestFirst) {
  vtest::WriteFile(options_.InstallDir + std::string("arctop.html"), kTemplate);
  // The copies are added oldest first, so the expected order, February before January, cannot come
  // from the order of adding. The quotes in the February title show that titles are escaped.
  VSDBArchive* archive = MakeArchive({{"jan", "2000-01-31", "January", 2},
                                      {"feb", "2000-02-29", "February \"short\"", 2},
                                      {"w1", "2000-03-01", "Weekly", 1}});
  std::string index = work_.file("index.html"), top = work_.file("top.html");
  EXPECT_EQ(CreateArchiveIndexHTML(index.c_str(), &options_, "Sales", archive), 1);
  std::string page = vtest::ReadFile(index);
  EXPECT_NE(page.find("            <LI><A HREF=\"feb.html\">February &quot;short&quot;</A>\n"
                      "            <LI><A HREF=\"jan.html\">January</A>\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("ROWS=\"70,*\" onResize=\"ResizeWindow();\">\n"), std::string::npos);
  // The newest listed copy is the one the body frame opens: feb, although the weekly copy w1 has a
  // later date.
  EXPECT_NE(page.find("SRC=\"feb.html\" NAME=\"rptBody\">\n"), std::string::npos);

  EXPECT_EQ(CreateArchiveReportTopHTML(top.c_str(), &options_, &paths_, archive), 1);
  EXPECT_NE(vtest::ReadFile(top).find("                        <OPTION VALUE=\"feb.html\">February &quot;short&quot;\n"
                                      "                        <OPTION VALUE=\"jan.html\">January\n"
                                      "</SELECT>\n"),
            std::string::npos);

  std::string removal = Rendered(
      [&](std::ostream& out) { CreateRemoveArchived(out, &options_, &paths_, archive, "se\"cret", "hlpremove.html"); });
  // A match at position 0 means the page starts with its own header line and blank line, ready to
  // be sent as a whole answer.
  EXPECT_EQ(removal.rfind("Content-type: text/html\n\n<HTML>\n<HEAD>\n<META", 0), 0u);
  EXPECT_NE(removal.find("    <FORM ACTION=\"vscgi.cgi\" METHOD=\"POST\" NAME=\"frmRemove\" "
                         "onSubmit=\"return SaveOptions();\">\n"),
            std::string::npos);
  // Here the option values are bare names such as "feb", since they are posted as a removal
  // request; on the top page they are files to open, such as "feb.html".
  EXPECT_NE(removal.find("                        <OPTION VALUE=\"feb\">February &quot;short&quot;\n"
                         "                        <OPTION VALUE=\"jan\">January\n"
                         "            </SELECT></CENTER>\n"),
            std::string::npos)
      << removal;
  // The quote in the password must be escaped, or it would end the VALUE attribute and the form
  // would post only "se".
  EXPECT_NE(removal.find("    <FORM ACTION=\"http://h/cgi-bin/sales/vscgi.cgi\" METHOD=\"POST\" NAME=\"frmDoRemove\">\n"
                         "        <INPUT TYPE=\"HIDDEN\" NAME=\"base\" VALUE=\"doremovearc\">\n"
                         "        <INPUT TYPE=\"HIDDEN\" NAME=\"reports\" VALUE=\"\">\n"
                         "        <INPUT TYPE=\"HIDDEN\" NAME=\"password\" VALUE=\"se&quot;cret\">\n"),
            std::string::npos);
  EXPECT_NE(removal.find("sHelp = \"hlpremove.html\""), std::string::npos);
  EXPECT_NE(removal.find("confirm( 'Remove every archived report?' )"), std::string::npos);
  EXPECT_EQ(removal.find("Weekly"), std::string::npos);
  delete archive;
}

TEST_F(ArchivePages, MissingTemplateOrUnwritableFileWritesNothing) {
  std::string top = work_.file("top.html");
  // A missing template still returns 1, so the result alone does not tell whether a page was
  // written; the absent file does. The index that cannot be opened returns 0.
  EXPECT_EQ(CreateArchiveReportTopHTML(top.c_str(), &options_, &paths_, nullptr), 1);
  EXPECT_FALSE(vtest::Exists(top));
  EXPECT_EQ(CreateArchiveIndexHTML("/nonexistent-dir/index.html", &options_, "t", nullptr), 0);
  EXPECT_EQ(CreateArchiveBlankHTML(work_.file("arcempty.html").c_str(), &options_), 1);
  std::string blank = vtest::ReadFile(work_.file("arcempty.html"));
  EXPECT_NE(blank.find("There are no archived reports of this report."), std::string::npos);
  EXPECT_NE(blank.find("parent.rptTop.sExportChoice = \"http://h/vs/arcexport.html\";"), std::string::npos);
}

// The removal page's script, run by node with a stand-in for the page: the
// choices the user makes lead to the right question and the right request.
TEST_F(ArchivePages, RemovalScriptAsksAndPosts) {
  // Without node this test fails rather than being skipped.
  ASSERT_EQ(std::system("node --version > /dev/null 2>&1"), 0) << "node is not installed (scripts/setup.sh)";
  // A null archive is enough, because only the script is taken from the page and the harness
  // supplies its own list of options.
  std::string page =
      Rendered([&](std::ostream& out) { CreateRemoveArchived(out, &options_, &paths_, nullptr, "pw", "h.html"); });
  size_t from = page.find("<!-- Hide code from old browsers\n");
  size_t to = page.find("// Stop hiding code -->");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // 33 is the length of the opening marker with its line feed, so the script starts on the line
  // after it. Change the number together with the marker.
  std::string script = page.substr(from + 33, to - from - 33);
  std::string harness =
      "const log = [];\n"
      "global.alert = m => log.push('alert ' + m);\n"
      "global.confirm = m => { log.push('confirm ' + m); return answer; };\n"
      "let answer = true;\n"
      "global.parent = {};\n"
      "global.document = { frmRemove: {}, frmDoRemove: { reports: { value: '' },\n"
      "  submit() { log.push('post reports=' + this.reports.value); } } };\n"
      "eval(" + std::string("require('fs').readFileSync(process.argv[2], 'utf8')") + ");\n"
      "function run(selected, yes) {\n"
      "  answer = yes; log.length = 0;\n"
      "  document.frmRemove.optList = { options: selected.map((s, i) => ({ selected: s, value: 'c' + i })) };\n"
      "  RemoveReports();\n"
      "  console.log(log.join(' | '));\n"
      "}\n"
      "run([false, false, false], true);\n"
      "run([true, false, true], true);\n"
      "run([true, false, true], false);\n"
      "run([true, true, true], true);\n"
      "log.length = 0; RemoveAll(); console.log(log.join(' | '));\n";
  vtest::WriteFile(work_.file("page.js"), script);
  vtest::WriteFile(work_.file("harness.js"), harness);
  // The page script is the second path because node puts the harness itself at argv[1] and the
  // script at argv[2]. Error output is merged in, so a script error shows up in the comparison
  // below.
  std::string command = "node '" + work_.file("harness.js") + "' '" + work_.file("page.js") + "' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  // One line for each run. No choice gives only the alert; the first and third give c0,c2 after a
  // yes, and no post after a no. Choosing all three asks the question of RemoveAll and posts "all"
  // instead of the names. The final RemoveAll still has the yes of the run before it.
  EXPECT_EQ(out,
            "alert Please choose at least one archived report to remove.\n"
            "confirm Remove the chosen archived reports? | post reports=c0,c2\n"
            "confirm Remove the chosen archived reports?\n"
            "confirm Remove every archived report? | post reports=all\n"
            "confirm Remove every archived report? | post reports=all\n");
}
