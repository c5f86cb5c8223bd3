// The administration pages of vsadmin run as a web server runs them, in a
// temporary install tree: the site page, the new-report form and its name
// check, creating and removing reports (with an engine that records how it
// was started), the page of default settings, and the files of the
// administration frameset.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "admin/adminframes.h"
#include "install/config.h"
#include "install/reports.h"
#include "install/vsr.h"
#include "programs/start/failure.h"
#include "store/isam.h"
#include "support/capture.h"
#include "support/install.h"
#include "support/tempdir.h"
#include "support/text.h"

using vtest::CGIResult;
using vtest::InstallTree;

namespace {

// The whole answer, header and blank line included. Tests compare it by equality, so a refusal
// that printed anything more, before or after, would fail.
const std::string kUsage =
    "Content-type: text/html\n\n<P>Incorrect usage. Please inform your system administrator.</P>\n";
const std::string kHtml = "Content-type: text/html\n\n";

// Lists directories and links as well as plain files. The iterator does not descend into linked
// directories by default, so a link counts as one path. Only names are gathered: two equal sets
// show that nothing came or went, not that contents stayed the same.
std::set<std::string> Files(const std::string& dir) {
  std::set<std::string> files;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir)) files.insert(e.path().string());
  return files;
}

// One entry of the list of reports. The fields are filled by position, so their order must stay
// name, title, type, and the defaulted comparison lets whole vectors be compared in list order.
struct Listed {
  std::string name, title;
  int type;
  bool operator==(const Listed&) const = default;
};

// Reads the stored list directly, without the site page, so a test can tell what was recorded from
// what is displayed. The inner block ends the life of the list object before the subsystem is shut
// down; the two must not be swapped. EXPECT is used because gtest's ASSERT macros cannot return
// from a function that has a value.
std::vector<Listed> ListOf(const InstallTree& tree) {
  std::vector<Listed> out;
  EXPECT_TRUE(bInitDBSubsystem(10, 32));
  {
    VSDBReports reports(tree.dataDir().c_str(), 1, 0);
    // The name buffer holds 99 characters and the terminator, just enough for the longest name
    // created in these tests.
    char name[100], title[300];
    int type = 0;
    // Any code other than 0 ends the loop, so a read error looks the same here as the end of the
    // list.
    for (int rc = reports.bGetFirst(name, title, type); rc == 0; rc = reports.bGetNext(name, title, type))
      out.push_back({name, title, type});
  }
  bShutdownDBSubsystem();
  return out;
}

// Adds a list entry and nothing else: no directories, settings or start file, which lets a test
// set up a report that is listed but was never created. As with any gtest ASSERT in a helper, a
// failure leaves this function only and the calling test goes on.
void AddReport(const InstallTree& tree, const char* name, const char* title, int type) {
  ASSERT_TRUE(bInitDBSubsystem(10, 32));
  {
    VSDBReports reports(tree.dataDir().c_str(), 0, 0);
    ASSERT_EQ(reports.AddReport(name, title, type), 0);
  }
  bShutdownDBSubsystem();
}

// Gives the permission bits together with set-user, set-group and sticky, so a comparison with
// 0775 also requires those three to be clear. It follows links, and -1 for a path that cannot be
// examined equals no real mode, so a missing directory fails the comparison.
int Mode(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return st.st_mode & 07777;
}

// A settings file of the kind's layout whose title line holds title.
std::string SettingsFile(int version, const std::string& title) {
  if (version == 1) return "1\n0\n" + title + "\nhttp://www.example.com\n0\n";
  return std::to_string(version) + "\n" + title + "\n30\n0\n";
}

// An install tree with the defaults of web reports, a viewer program to copy
// and an engine that writes down where and how it was started.
struct Tree {
  // Takes the settings so that a test can choose restrictive permissions before the tree is made.
  // Everything is written on top of the finished install tree.
  explicit Tree(const vtest::InstallSettings& settings = vtest::InstallSettings()) : tree(settings) {
    // Only the defaults of type 1 are put in place here, which is what the test of a type 2 report
    // without defaults relies on.
    vtest::WriteFile(tree.adminDataDir() + "web.cfg", vtest::ReadFile(vtest::SourceFile("data/templates/web.cfg")));
    vtest::WriteFile(tree.root() + "vscgi.cgi", "#!/bin/sh\necho viewer\n");
    // The script writes its working directory and then each argument on a line of its own. The
    // record goes to the directory it was started in, so it turns up in the install root only if
    // the engine was started there. The exit status 3 is an unusual value that tests can
    // recognise.
    vtest::WriteFile(tree.root() + "vistrel",
                     "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > \"$PWD/engine.args\"\nexit 3\n");
    // The engine is started as a program and needs its execute bits.
    chmod((tree.root() + "vistrel").c_str(), 0755);
  }
  // The first line is the working directory as the shell gives it, without a closing slash,
  // whereas the value after -dir keeps the slash of root(). Tests that expect no start at all
  // check that the file is absent instead of calling this.
  std::string EngineArgs() const { return vtest::ReadFile(tree.root() + "engine.args"); }
  InstallTree tree;
};

// Builds the complete page for comparison by equality. The message goes in as it stands, so it has
// to be given the way it appears in the HTML.
std::string Fatal(const std::string& message) {
  return kHtml + "<HTML>\n<BODY BGCOLOR=\"#FFFFFF\">\n    <P><B>Fatal error:</B> " + message +
         "</P>\n</BODY>\n</HTML>\n";
}

// A creation ends on the new report's settings in its own viewer.
bool CreatedPage(const std::string& out, const std::string& name) {
  // Equality means that the answer is a bare redirect with no page after it. The name has to be
  // given in lower case, as it is stored: a creation posted as Web1 ends at web1.
  return out == "Location: http://127.0.0.1/cgi-bin/" + name + "/vscgi.cgi?base=options&action=edit&admin=1\n\n";
}

// A removal that left nothing behind ends back on the site page.
bool RemovedPage(const std::string& out, const std::string&) {
  // The page that lists leftovers starts with a Content-type header, so this comparison also fails
  // whenever something could not be deleted.
  return out == "Location: http://127.0.0.1/cgi-bin/admin/vsadmin.cgi?base=site\n\n";
}

}  // namespace

// Six entries cover the ways a title is chosen: a matching settings file, an empty title, a type
// without settings of its own, a missing file, a file of another kind and a site-wide type.
TEST(SitePage, ListsEveryReportWithTheTitleOfItsSettings) {
  InstallTree tree;
  // The stored title fixes the place in the list even when another title is shown. In order they
  // are Gone, Mixed, Odd, stored1, stored2, stored3, so web1, plain and wide come last in that
  // order, although the page shows them as Sales, plain and Everything.
  AddReport(tree, "web1", "stored1", 1);
  AddReport(tree, "plain", "stored2", 1);
  AddReport(tree, "odd", "Odd <kind>", 7);
  AddReport(tree, "gone", "Gone & lost", 2);
  AddReport(tree, "mixed", "Mixed up", 1);
  AddReport(tree, "wide", "stored3", 101);
  vtest::MakeDirs(tree.dataDir() + "web1");
  vtest::WriteFile(tree.dataDir() + "web1/web1.cfg", SettingsFile(1, "Sales & <Co>"));
  vtest::MakeDirs(tree.dataDir() + "plain");
  vtest::WriteFile(tree.dataDir() + "plain/plain.cfg", SettingsFile(1, ""));
  vtest::MakeDirs(tree.dataDir() + "mixed");
  // The list says type 1 but the file starts with 2, so its title is passed over and the stored
  // "Mixed up" must appear.
  vtest::WriteFile(tree.dataDir() + "mixed/mixed.cfg", SettingsFile(2, "A proxy file"));
  vtest::MakeDirs(tree.dataDir() + "wide");
  vtest::WriteFile(tree.dataDir() + "wide/wide.cfg", SettingsFile(101, "Everything"));

  CGIResult r = tree.AdminGet("base=site");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with(kHtml + "<HTML>\n<HEAD>\n"
                                "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">\n"
                                "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\n"))
      << r.out;
  // Each piece is looked for by itself, so their order in the page is left open. The three
  // variables carry the addresses and the extension of this install, which differ from one install
  // to another.
  for (const char* script : {"    var sHTMLUrl = \"http://127.0.0.1/vistrel/\";\n",
                             "    var sCGIUrl = \"http://127.0.0.1/cgi-bin/\";\n", "    var sCGIExt = \"cgi\";\n",
                             "function ViewReport()", "function EditReport()", "function RemoveReport()",
                             "function NewReport()", "parent.rptTop.sHelp = \"hlpreport.html\";"})
    EXPECT_NE(r.out.find(script), std::string::npos) << script;
  // The list's order (by the stored titles); titles from the settings of each kind, the name
  // for an empty title, the stored title for another type and for a file
  // that is missing or of another kind; everything escaped.
  const std::string options =
      "            <CENTER><P><SELECT SIZE=10 NAME=\"optReport\">\n"
      "                <OPTION VALUE=\"gone\">Gone &amp; lost (gone)\n"
      "                <OPTION VALUE=\"mixed\">Mixed up (mixed)\n"
      "                <OPTION VALUE=\"odd\">Odd &lt;kind&gt; (odd)\n"
      "                <OPTION VALUE=\"web1\">Sales &amp; &lt;Co&gt; (web1)\n"
      "                <OPTION VALUE=\"plain\">plain (plain)\n"
      "                <OPTION VALUE=\"wide\">Everything (wide)\n"
      "            </SELECT><BR>Total Reports: 6</P>\n"
      "            <P><INPUT TYPE=\"BUTTON\" VALUE=\"View report\" onClick=\"ViewReport();\"> <INPUT TYPE=\"BUTTON\" "
      "VALUE=\"New report\" onClick=\"NewReport();\"> <INPUT TYPE=\"BUTTON\" VALUE=\"Edit report\" "
      "onClick=\"EditReport();\"> <INPUT TYPE=\"BUTTON\" VALUE=\"Remove report\" "
      "onClick=\"RemoveReport();\"></P></CENTER>\n";
  // Searching for the block as one string checks the order, the total and the absence of further
  // entries all at once.
  EXPECT_NE(r.out.find(options), std::string::npos) << r.out;

  // While title.lck is there: bare names, no settings file read.
  vtest::WriteFile(tree.adminDataDir() + "title.lck", "");
  // The lock file is empty: its being there is enough to change the page. The second request shows
  // that the change takes effect without touching the list or the settings.
  r = tree.AdminGet("base=site");
  EXPECT_NE(r.out.find("                <OPTION VALUE=\"plain\">plain\n"
                       "                <OPTION VALUE=\"wide\">wide\n"),
            std::string::npos)
      << r.out;
  // "Sales" occurs only in web1.cfg, the stored title being "stored1", so finding it would mean
  // that a settings file had been read.
  EXPECT_EQ(r.out.find("Sales"), std::string::npos);
}

// With no entries the selection box and the three buttons that need a selected report are left
// out, but the script with all its functions stays.
TEST(SitePage, EmptyListOffersOnlyNew) {
  InstallTree tree;
  CGIResult r = tree.AdminGet("base=site");
  EXPECT_NE(r.out.find("            <CENTER><P>There are no reports yet. Create the first one with the button "
                       "below.</P>\n"
                       "            <P><INPUT TYPE=\"BUTTON\" VALUE=\"New report\" onClick=\"NewReport();\"></P>"
                       "</CENTER>\n"),
            std::string::npos)
      << r.out;
  // The closing quote and bracket tie the search to the SELECT tag, so a mention of optReport
  // inside the script does not count.
  EXPECT_EQ(r.out.find("optReport\">"), std::string::npos);
  EXPECT_NE(r.out.find("function RemoveReport()"), std::string::npos);
  EXPECT_TRUE(r.out.ends_with("    </FORM>\n</BODY>\n</HTML>\n"));
}

TEST(SitePage, ReadsTheListWhileAWriterHoldsIt) {
  InstallTree tree;
  AddReport(tree, "web1", "web1", 1);
  vtest::MakeDirs(tree.dataDir() + "web1");
  vtest::WriteFile(tree.dataDir() + "web1/web1.cfg", SettingsFile(1, "Web One"));
  ASSERT_TRUE(bInitDBSubsystem(10, 32));
  {
    // The page only reads the list: a create or remove holding it for
    // writing neither stops the page nor is stopped by it.
    VSDBReports held(tree.dataDir().c_str(), 0, 0);
    // Without this check a list that failed to open would leave nothing holding it, and the
    // requests below would succeed without showing anything.
    ASSERT_TRUE(held.bOpen);
    CGIResult r = tree.AdminGet("base=site");
    EXPECT_NE(r.out.find("<OPTION VALUE=\"web1\">Web One (web1)\n"), std::string::npos) << r.out;
    // Adding an entry after the first request shows that the writer's hold on the list survived
    // being read by the page.
    ASSERT_EQ(held.AddReport("web2", "web2", 1), 0);
    // With title.lck bare names are listed.
    vtest::WriteFile(tree.adminDataDir() + "title.lck", "");
    // Only web1 is looked for afterwards. The entry web2 was added through a list object that is
    // still open, so the test leaves open whether a reader sees it yet.
    r = tree.AdminGet("base=site");
    EXPECT_NE(r.out.find("<OPTION VALUE=\"web1\">web1\n"), std::string::npos) << r.out;
  }
  bShutdownDBSubsystem();
}

// A file of the install's data directory that a writer left unclosed when
// it was killed (a create or removal, a language build): whoever only
// reads it (the site page, a report's viewer) writes nothing to it,
// neither a repair nor a new file; only its next writer mends it, under the
// file's lock. A missing list is not made by a reader either.
TEST(SitePage, ReadersLeaveInstallFilesThatADeadWriterLeftByteForByte) {
  // One way for a writer to die, and the files that readers must then leave alone. Each case gets
  // a fresh install tree.
  struct Case {
    // Names the case in failure messages and also selects the extra checks at the end of the loop,
    // which compare this text. Changing the wording here without changing it there would silently
    // drop those checks.
    const char* what;
    std::vector<std::string> files;     // of the data directory, compared byte for byte
    std::function<void(InstallTree&)> leave;  // in a child process that then dies
  };
  const Case cases[] = {
      {"the list of reports", {"reports.dat", "reports.idx"},
       [](InstallTree& tree) {
         VSDBReports list(tree.dataDir().c_str(), 0, 0);
         // The function runs in the child process, where a gtest assertion would not reach the
         // parent. The exit code carries the failure instead.
         if (list.AddReport("web2", "web2", 1) != 0) _exit(3);
       }},
      {"the language file", {"english.dat", "english.idx"},
       [](InstallTree& tree) {
         // The text is set only if the language file was opened, so either failure ends in the
         // same exit code.
         if (!bInitVSR(0, tree.dataDir().c_str(), "english") || !bSetVSR(999999, "A text")) _exit(3);
       }},
      {"a missing list of reports", {"reports.dat", "reports.idx"},
       [](InstallTree& tree) {
         // The list consists of two files and both are removed, since a list with one half left
         // would be a different case.
         if (unlink((tree.dataDir() + "reports.dat").c_str()) != 0) _exit(3);
         if (unlink((tree.dataDir() + "reports.idx").c_str()) != 0) _exit(3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallTree tree;
    AddReport(tree, "web1", "web1", 1);
    vtest::MakeDirs(tree.dataDir() + "web1");
    vtest::WriteFile(tree.dataDir() + "web1/web1.cfg", SettingsFile(1, "Web One"));
    vtest::MakeDirs(tree.cgiDir() + "web1");
    // The start file of a report's viewer: the install directory on the first line and the
    // report's name on the second, the same content that a creation writes. The viewer is run in
    // this directory further down.
    vtest::WriteFile(tree.cgiDir() + "web1/vscgi.cfg", tree.root() + "\n" + "web1\n");
    // A request before any damage shows that the report is listed, so what follows is due to the
    // dead writer.
    ASSERT_NE(tree.AdminGet("base=site").out.find("web1"), std::string::npos);
    // The child inherits a copy of the output buffers. Emptying them first keeps text already
    // waiting there from being printed twice.
    std::fflush(nullptr);
    pid_t writer = fork();
    if (writer == 0) {
      // The child sets up the store for itself, because AddReport has already shut it down in the
      // parent. The exit codes tell the steps apart: 2 for the setup, 3 for the change, 4 for the
      // commit.
      if (INTISAM(16, 97, 32) != 0) _exit(2);
      c.leave(tree);
      // Committed, and never closed: the writer dies here.
      if (ISAMCommitNow() != 0) _exit(4);
      // _exit skips exit handlers and the destructors of static objects, so nothing gets a chance
      // to close the files in an orderly way. With exit the state under test might never arise.
      _exit(0);
    }
    // If fork or waitpid fails, the status keeps this value, which does not count as a normal
    // exit, so the assertion below stops the test.
    int status = -1;
    waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<std::string> before;
    // Taken after the child is dead and before any reader runs, so this is exactly the state the
    // writer left.
    for (const std::string& f : c.files) before.push_back(vtest::ReadFile(tree.dataDir() + f));
    // Called after each reader, so that a failure points to the site page or to the viewer. It
    // compares with the one snapshot each time, which is never renewed.
    auto same = [&] {
      for (size_t i = 0; i < c.files.size(); ++i) {
        const std::string path = tree.dataDir() + c.files[i];
        EXPECT_TRUE(vtest::ReadFile(path) == before[i]) << path << " was written by a reader";
      }
    };
    tree.AdminGet("base=site");
    same();
    CGIResult viewer =
        vtest::GetCGI(vtest::BuiltProgram("vscgi"), tree.cgiDir() + "web1/", "base=options&action=edit");
    same();
    // A list there but unreadable until its next writer mends it does not
    // take the report away from its viewer.
    if (std::string(c.what) == "the list of reports")
      EXPECT_NE(viewer.out.find("FRAMESET"), std::string::npos) << viewer.out;
    if (std::string(c.what) == "a missing list of reports") {
      // Equal contents alone need not reveal that a file has come into being, so its absence is
      // checked separately.
      EXPECT_FALSE(vtest::Exists(tree.dataDir() + "reports.dat")) << "a reader made the list";
    }
  }
}

TEST(NewReportForm, OffersTheSixTypesWebFirst) {
  InstallTree tree;
  CGIResult r = tree.AdminGet("base=new");
  // The form is compared as the end of the page, with type 1 preselected. The hidden base field is
  // what sends the answer to the name check instead of straight to creation.
  const std::string form =
      "    <FORM METHOD=\"POST\" ACTION=\"vsadmin.cgi\">\n"
      "    <CENTER><TABLE BORDER=1 CELLPADDING=5 CELLSPACING=0 HEIGHT=75>\n"
      "        <TR BGCOLOR=\"#CCCCCC\"><TD>\n"
      "                Report name (letters, digits, '-' and '.')<BR>\n"
      "                <INPUT TYPE=\"TEXT\" SIZE=15 MAXLENGTH=64 NAME=\"rptName\">\n"
      "            </TD><TD>\n"
      "                Report type<BR>\n"
      "                <SELECT NAME=\"rptType\">\n"
      "                    <OPTION VALUE=1 SELECTED>Web server</OPTION>\n"
      "                    <OPTION VALUE=2>Proxy server</OPTION>\n"
      "                    <OPTION VALUE=3>FTP server</OPTION>\n"
      "                    <OPTION VALUE=101>Site-wide web report</OPTION>\n"
      "                    <OPTION VALUE=102>Site-wide proxy report</OPTION>\n"
      "                    <OPTION VALUE=103>Site-wide FTP report</OPTION>\n"
      "                </SELECT>\n"
      "            </TD></TR>\n"
      "        <TR BGCOLOR=\"#CCCCCC\"><TD COLSPAN=2>\n"
      "                <CENTER><INPUT TYPE=\"SUBMIT\" VALUE=\"Continue\"></CENTER>\n"
      "                <INPUT TYPE=\"HIDDEN\" NAME=\"base\" VALUE=\"newverify\">\n"
      "        </TD></TR>\n"
      "    </TABLE></CENTER>\n"
      "    </FORM>\n</BODY>\n</HTML>\n";
  EXPECT_TRUE(r.out.starts_with(kHtml + "<HTML>\n<HEAD>\n")) << r.out;
  // The token field is taken out first so that the rest can be compared with fixed text. The next
  // check then makes sure it was there, directly after the form tag.
  EXPECT_TRUE(vtest::WithoutTokens(r.out).ends_with(form)) << r.out;
  EXPECT_TRUE(vtest::Contains(r.out, "<FORM METHOD=\"POST\" ACTION=\"vsadmin.cgi\">\n        <INPUT TYPE=\"HIDDEN\" NAME=\"vstoken\""));
}

TEST(NewReportForm, NameCheck) {
  InstallTree tree;
  AddReport(tree, "sales", "Sales", 1);
  // Only the beginning of this message, which is enough because the page is searched for it. An
  // underscore, a space, a reserved word and dots alone all give the same reason.
  const std::string bad = "This name cannot be used: it is empty";
  const std::string used = "A report with this name exists already.";
  // Names are decoded and put in lower case before they are judged: SALES meets the existing
  // sales, a+b becomes "a b", and %E9 comes back as character 233. The reserved word is refused
  // only as a whole, so alls passes while all does not. Type 5 is not offered, so the form returns
  // with no type selected.
  struct Case {
    std::string body;
    std::string redirectName;  // empty: the form again
    std::string reason;
    std::string shownName;
    int selected;  // 0: none
  } cases[] = {
      {"rptName=Sales2&rptType=1", "sales2", "", "", 0},
      {"rptName=a-b.c&rptType=3", "a-b.c", "", "", 0},
      {"rptName=alls&rptType=102", "alls", "", "", 0},
      {"rptName=&rptType=2", "", bad, "", 2},
      {"rptName=a_b&rptType=1", "", bad, "a_b", 1},
      {"rptName=a+b&rptType=101", "", bad, "a b", 101},
      {"rptName=sal%E9s&rptType=1", "", bad, "sal&#233;s", 1},
      {"rptName=all&rptType=1", "", bad, "all", 1},
      {"rptName=...&rptType=1", "", bad, "...", 1},
      {"rptName=SALES&rptType=103", "", used, "sales", 103},
      {"rptName=a%22%3E%3Cb&rptType=5", "", bad, "a&quot;&gt;&lt;b", 0},
  };
  for (const Case& c : cases) {
    CGIResult r = tree.AdminPost("base=newverify&" + c.body);
    // For an accepted name the hidden fields are compared in full. The expected type is whatever
    // follows the last equals sign of the body, so rptType must stay the last field:
    // rptName=Sales2&rptType=1 gives base=create&report=sales2&type=1.
    if (!c.redirectName.empty()) {
      // On to creation by a form of ours, sent at once: the check came
      // from our own form.
      EXPECT_EQ(vtest::HiddenFieldsOf(r.out, "frmCreate"),
                "base=create&report=" + c.redirectName + "&type=" + c.body.substr(c.body.rfind('=') + 1))
          << c.body << r.out;
      EXPECT_TRUE(vtest::Contains(r.out, "ACTION=\"http://127.0.0.1/cgi-bin/admin/vsadmin.cgi\"")) << r.out;
      EXPECT_TRUE(vtest::Contains(r.out, "document.frmCreate.submit();")) << r.out;
      continue;
    }
    EXPECT_NE(r.out.find("                <P ALIGN=CENTER><B>Errors: </B> " + c.reason), std::string::npos)
        << c.body << "\n" << r.out;
    // Bytes outside ASCII may come back escaped either way; the quote and
    // angle brackets never come back raw.
    if (c.shownName.find("&#") == std::string::npos)
      EXPECT_NE(r.out.find("NAME=\"rptName\" VALUE=\"" + c.shownName + "\">\n"), std::string::npos)
          << c.body << "\n" << r.out;
    // Only the last case contains this sequence, which would close the quoted value and the tag if
    // it came back unescaped.
    EXPECT_EQ(r.out.find("\"><b"), std::string::npos);
    size_t selected = r.out.find(" SELECTED>");
    if (c.selected == 0) {
      EXPECT_EQ(selected, std::string::npos) << c.body;
    } else {
      EXPECT_NE(r.out.find("<OPTION VALUE=" + std::to_string(c.selected) + " SELECTED>"), std::string::npos)
          << c.body;
      // The search resumes one character after the first mark, so a second selected option would
      // be found. Together with the check above, this means the posted type is selected and no
      // other.
      EXPECT_EQ(r.out.find(" SELECTED>", selected + 1), std::string::npos) << c.body;
    }
  }
}

// Follows one creation through everything it leaves: directories, settings, viewer, start file,
// list entry and the engine's record. The name is posted as Web1, and every path and entry must
// use web1.
TEST(CreateReport, MakesEverythingListsItAndRunsTheEngine) {
  Tree t;
  const InstallTree& tree = t.tree;
  CGIResult r = tree.AdminPost("base=create&report=Web1&type=1");
  EXPECT_TRUE(CreatedPage(r.out, "web1")) << r.out;
  // The engine of this tree ends with 3, yet the page and the exit status report success, so a
  // creation does not fail because of the engine's result.
  EXPECT_EQ(r.status, 0);
  for (const char* dir : {"data/web1", "html/web1", "html/web1/Full", "html/web1/dynamic", "html/web1/archive",
                          "cgi-bin/web1"})
    EXPECT_EQ(Mode(tree.root() + dir), 0775) << dir;
  EXPECT_EQ(vtest::ReadFile(tree.dataDir() + "web1/web1.cfg"), vtest::ReadFile(tree.adminDataDir() + "web.cfg"));
  EXPECT_EQ(vtest::ReadFile(tree.cgiDir() + "web1/vscgi.cgi"), "#!/bin/sh\necho viewer\n");
  // The copied viewer has to be executable for the web server to run it, so its mode is checked
  // apart from its content.
  EXPECT_EQ(Mode(tree.cgiDir() + "web1/vscgi.cgi"), 0775);
  EXPECT_EQ(vtest::ReadFile(tree.cgiDir() + "web1/vscgi.cfg"), tree.root() + "\nweb1\n");
  // A new entry takes the report's name as its stored title.
  EXPECT_EQ(ListOf(tree), (std::vector<Listed>{{"web1", "web1", 1}}));
  // Started in the install directory with exactly these arguments.
  EXPECT_EQ(t.EngineArgs(), tree.root().substr(0, tree.root().size() - 1) + "\nweb1\n-clobber\n-quiet\n-dir\n" +
                                tree.root() + "\n");
}

TEST(CreateReport, RestrictivePermissionsAndMissingDefaults) {
  vtest::InstallSettings settings;
  // Turns the expected mode from 0775 into 0755, which takes write permission away from the group.
  settings.restrictive = 1;
  Tree t(settings);
  const InstallTree& tree = t.tree;
  // No proxy.cfg among the defaults: no settings file, the rest as usual.
  CGIResult r = tree.AdminPost("base=create&report=px&type=2");
  EXPECT_TRUE(CreatedPage(r.out, "px")) << r.out;
  for (const char* path : {"data/px", "html/px", "html/px/Full", "html/px/dynamic", "html/px/archive", "cgi-bin/px",
                           "cgi-bin/px/vscgi.cgi"})
    EXPECT_EQ(Mode(tree.root() + path), 0755) << path;
  EXPECT_FALSE(vtest::Exists(tree.dataDir() + "px/px.cfg"));
  EXPECT_EQ(ListOf(tree), (std::vector<Listed>{{"px", "px", 2}}));
  // The line feeds on both sides make sure that px is a whole argument, directly followed by
  // -clobber, and not part of a path.
  EXPECT_NE(t.EngineArgs().find("\npx\n-clobber\n"), std::string::npos);
}

// The directories a creation makes have the mode of the permission setting
// whatever the file-creation mask of its caller: vsadmin sets its own, a
// caller in batch mode keeps whatever it has.
TEST(CreateReport, DirectoryModesHoldUnderANarrowMask) {
  // Calls the creation in this process instead of through the web program, because only then does
  // the mask set here apply to it.
  for (int restrictive : {0, 1}) {
    vtest::InstallSettings settings;
    settings.restrictive = restrictive;
    Tree t(settings);
    ProgramOptions options;
    ASSERT_TRUE(options.LoadOptions((t.tree.root() + "Vistrel.cfg").c_str()));
    // The working directory belongs to the whole process. It is kept and put back so that the call
    // cannot leave later tests inside a tree that is about to vanish.
    std::string cwd = std::filesystem::current_path().string();
    ASSERT_TRUE(bInitDBSubsystem(10, 32));
    // Under this mask a plain mkdir with 0775 gives 0775 & ~077 = 0700, so the expected modes can
    // come about only if the creation deals with the mask.
    mode_t mask = umask(077);
    char name[] = "web1";
    int status = 0;
    Answer answer;
    // The 1 after the type asks for batch mode. The engine's exit status comes back through the
    // last argument, apart from the result of the creation itself.
    EXPECT_TRUE(AdminCreateNewReport(&options, name, 1, 1, answer, &status).ok());
    EXPECT_TRUE(answer.empty()) << "a batch creation answers nothing";
    // The mask is process-wide too and must be restored before the next round builds its tree.
    umask(mask);
    bShutdownDBSubsystem();
    std::filesystem::current_path(cwd);
    EXPECT_EQ(status, 3) << "the engine's status";
    for (const char* dir : {"data/web1", "html/web1", "html/web1/Full", "html/web1/dynamic", "html/web1/archive",
                            "cgi-bin/web1"})
      EXPECT_EQ(Mode(t.tree.root() + dir), restrictive ? 0755 : 0775) << dir << " restrictive " << restrictive;
  }
}

TEST(CreateReport, RefusalsTouchNothing) {
  Tree t;
  const InstallTree& tree = t.tree;
  AddReport(tree, "sales", "Sales", 1);
  // Taken after the entry is added, so the files of the list are part of it and do not count as
  // new later.
  std::set<std::string> before = Files(tree.root());
  // Creation can be requested without the form and therefore checks for itself: a name in use, a
  // parent directory, a type that does not exist, a leading hyphen, a path (a%2F..%2Fb decodes to
  // a/../b) and the reserved word.
  for (const char* query : {"base=create&report=sales&type=1", "base=create&report=..&type=1",
                            "base=create&report=fresh&type=4", "base=create&report=-x&type=1",
                            "base=create&report=a%2F..%2Fb&type=1", "base=create&report=all&type=1"}) {
    CGIResult r = tree.AdminPost(query);
    EXPECT_EQ(r.out, kUsage) << query;
  }
  EXPECT_EQ(Files(tree.root()), before);
  // Comparing paths does not show a changed list, since its files keep their names. The entries
  // are read for that.
  EXPECT_EQ(ListOf(tree), (std::vector<Listed>{{"sales", "Sales", 1}}));
}

// In batch mode a refused creation prints nothing itself: the refusal comes
// back with its message, which the caller gives as one plain line.
TEST(CreateReport, ABatchRefusalIsHandedBackWithItsMessage) {
  Tree t;
  ProgramOptions options;
  ASSERT_TRUE(options.LoadOptions((t.tree.root() + "Vistrel.cfg").c_str()));
  std::string cwd = std::filesystem::current_path().string();
  // A plain file stands where the report's HTML directory would go, so the directory cannot be
  // made.
  vtest::WriteFile(t.tree.htmlDir() + "web1", "in the way");
  char name[] = "web1";
  // Starts at 0 so that the -1 expected below must have been set by the call. A call that left the
  // variable alone would otherwise pass for an engine that ended well.
  int engine = 0;
  Status made;
  Answer answer;
  // Only the call itself is captured, so the empty text checked below speaks for the creation and
  // not for gtest.
  std::string out = vtest::CaptureStdout([&] { made = AdminCreateNewReport(&options, name, 1, 1, answer, &engine); });
  std::filesystem::current_path(cwd);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(answer.empty());
  EXPECT_EQ(made.code(), Status::Code::kRefused);
  EXPECT_EQ(engine, -1) << "the engine never ran";
  // The flag true asks for the plain line instead of the HTML page, built from the message that
  // came back with the refusal.
  EXPECT_EQ(FatalAnswer(made, true), "FATAL ERROR: " + made.subject() + "\n");
  EXPECT_FALSE(vtest::Exists(t.tree.root() + "data/web1"));
}

// Each block has its own tree, so what one failure leaves behind cannot influence the other.
TEST(CreateReport, FailuresAnswerTheFatalPage) {
  {
    Tree t;
    const InstallTree& tree = t.tree;
    vtest::WriteFile(tree.htmlDir() + "web1", "in the way");
    CGIResult r = tree.AdminPost("base=create&report=web1&type=1");
    // Named from the install directory, never by the absolute path.
    EXPECT_EQ(r.out, Fatal("The directory html/web1 could not be created (File exists)."));
    // The failure is told in the page alone. The program still ends with 0, as it does after a
    // successful creation.
    EXPECT_EQ(r.status, 0);
    // Refused before anything was made.
    EXPECT_FALSE(vtest::Exists(tree.dataDir() + "web1"));
    EXPECT_FALSE(vtest::Exists(tree.cgiDir() + "web1"));
    EXPECT_TRUE(ListOf(tree).empty());
    EXPECT_FALSE(vtest::Exists(tree.root() + "engine.args"));
  }
  {
    Tree t;
    const InstallTree& tree = t.tree;
    // The CGI directory is made new: one in the way (here with a directory
    // where its start file goes) refuses the creation.
    vtest::MakeDirs(tree.cgiDir() + "web1/vscgi.cfg");
    // The start file's place is taken by a directory, but the message names the CGI directory
    // above it: creation stops there and does not get as far as writing into it.
    CGIResult r = tree.AdminPost("base=create&report=web1&type=1");
    EXPECT_EQ(r.out, Fatal("The directory cgi-bin/web1 could not be created (File exists)."));
    EXPECT_TRUE(ListOf(tree).empty());
    EXPECT_FALSE(vtest::Exists(tree.root() + "engine.args"));
  }
}

TEST(CreateReport, WithTheEngineStandIn) {
  // Uses the bare install tree, because the recording script of Tree would already occupy the name
  // vistrel and copy_file refuses to overwrite by default.
  InstallTree tree;
  std::filesystem::copy_file(vtest::BuiltProgram("vistrel_standin"), tree.root() + "vistrel");
  CGIResult r = tree.AdminPost("base=create&report=site.b&type=101");
  EXPECT_TRUE(CreatedPage(r.out, "site.b")) << r.out;
  // This page comes from the engine, so its text shows that the program was started with usable
  // arguments for a name containing a dot and for a site-wide type.
  EXPECT_NE(vtest::ReadFile(tree.htmlDir() + "site.b/index.html").find("No logs have been analysed"),
            std::string::npos);
}

TEST(RemoveReport, DeletesEverythingAndTheListEntry) {
  Tree t;
  const InstallTree& tree = t.tree;
  ASSERT_EQ(tree.AdminPost("base=create&report=web1&type=1").status, 0);
  // A file the creation did not make, two levels down, so the removal has to delete whatever it
  // finds and not just a fixed set of names.
  vtest::WriteFile(tree.htmlDir() + "web1/Full/page.html", "x");
  AddReport(tree, "never", "Never made", 1);
  AddReport(tree, "keep", "Keep", 1);
  CGIResult r = tree.AdminPost("base=remove&report=WEB1");
  // The name was posted in capitals: a removal finds its report in lower case just as a creation
  // stores it.
  EXPECT_TRUE(RemovedPage(r.out, "web1")) << r.out;
  for (const char* dir : {"data/web1", "html/web1", "cgi-bin/web1"}) EXPECT_FALSE(vtest::Exists(tree.root() + dir));
  // Listed but never created: only the entry goes.
  EXPECT_TRUE(RemovedPage(tree.AdminPost("base=remove&report=never").out, "never"));
  EXPECT_EQ(ListOf(tree), (std::vector<Listed>{{"keep", "Keep", 1}}));

  // Not in the list: nothing is deleted.
  vtest::MakeDirs(tree.htmlDir() + "stray/Full");
  // An unknown name, a parent directory and an empty name get the same answer. The list decides
  // what may be removed, so a directory that merely exists under html is not enough.
  for (const char* query : {"base=remove&report=stray", "base=remove&report=..", "base=remove&report="}) {
    r = tree.AdminPost(query);
    EXPECT_EQ(r.out, Fatal("There is no report of that name.")) << query;
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_TRUE(vtest::Exists(tree.htmlDir() + "stray/Full"));
}

TEST(RemoveReport, LeftoversAreListedAndTheEntryStillGoes) {
  Tree t;
  const InstallTree& tree = t.tree;
  ASSERT_EQ(tree.AdminPost("base=create&report=web1&type=1").status, 0);
  std::string stuck = tree.htmlDir() + "web1/Full/stuck.html";
  vtest::WriteFile(stuck, "x");
  // The open file is kept through the removal so that the flag can be cleared again by the same
  // descriptor.
  int fd = open(stuck.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  // The flags are read first so that the others on the file survive. An immutable file cannot be
  // deleted even by root, which plain permissions would not achieve. Setting the flag needs
  // privilege and support from the file system, so without them the test is skipped.
  bool immutable = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (!immutable) {
    close(fd);
    GTEST_SKIP() << "no way to make a file undeletable here";
  }
  CGIResult r = tree.AdminPost("base=remove&report=web1");
  // Cleared before any check, so the temporary tree can be deleted whatever the outcome of the
  // checks.
  flags &= ~FS_IMMUTABLE_FL;
  ioctl(fd, FS_IOC_SETFLAGS, &flags);
  close(fd);

  std::string page = vtest::WithoutFooterDate(r.out);
  EXPECT_TRUE(page.starts_with(kHtml + "<HTML>\n<HEAD>\n")) << page;
  // Named from the install directory, never by their absolute paths.
  EXPECT_EQ(page.find(tree.root()), std::string::npos) << page;
  // One undeletable file shows up three times: its own error, then the directory holding it, then
  // the one above, as each is still not empty. Directories are therefore attempted after their
  // contents and a failure does not end the work.
  for (const std::string& part :
       {std::string("        <FONT SIZE=\"+2\">Some files were left behind</FONT><BR>\n"),
        std::string("            <LI>File: <B>html/web1/Full/stuck.html</B> <I>(Operation not permitted)</I>\n"),
        std::string("            <LI>Directory: <B>html/web1/Full</B> <I>(Directory not empty)</I>\n"),
        std::string("            <LI>Directory: <B>html/web1</B> <I>(Directory not empty)</I>\n"),
        std::string("</TD></TR><TR><TD VALIGN=\"BOTTOM\">\n    <BR><HR NOSHADE WIDTH=\"98%\">\n")})
    EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
  EXPECT_TRUE(page.ends_with("</TD></TR></TABLE>\n</BODY>\n</HTML>\n"));
  // The other two directories and the list entry are gone although the HTML directory stayed, so
  // one failure does not hold up the remaining parts.
  EXPECT_FALSE(vtest::Exists(tree.cgiDir() + "web1"));
  EXPECT_FALSE(vtest::Exists(tree.dataDir() + "web1"));
  EXPECT_TRUE(ListOf(tree).empty());
}

TEST(DefaultSettingsPage, LinksToTheSixKinds) {
  InstallTree tree;
  CGIResult r = tree.AdminGet("base=options");
  std::string page = vtest::WithoutFooterDate(r.out);
  std::string links;
  // Runs parallel to kinds below: the same position gives the wording and the number, so FTP
  // belongs to 3 and site-wide FTP to 103.
  const char* texts[] = {"web", "proxy", "FTP", "site-wide web", "site-wide proxy", "site-wide FTP"};
  int kinds[] = {1, 2, 3, 101, 102, 103};
  for (int i = 0; i < 6; ++i) {
    std::string text = std::string("Default settings of ") + texts[i] + " reports";
    links += "            <IMG SRC=\"http://127.0.0.1/vistrel/bullet.gif\" BORDER=0 HEIGHT=20 WIDTH=29 ALT=\"\" "
             "ALIGN=TOP><A HREF=\"http://127.0.0.1/cgi-bin/admin/vsadmin.cgi?base=options&action=edit&admin=1&"
             "defaults=" +
             std::to_string(kinds[i]) + "\" onMouseOver=\"self.status='" + text + "'; return true;\">" + text +
             "</A>";
    // The spacer stands between links, so the sixth gets the closing paragraph tag instead.
    // Joining all six into one string also checks their order.
    links += i < 5 ? "<BR><IMG SRC=\"http://127.0.0.1/vistrel/spvert9.gif\" ALT=\"\" BORDER=0 HEIGHT=9 WIDTH=2><BR>\n"
                   : "</P>\n";
  }
  EXPECT_NE(page.find(links), std::string::npos) << page;
  EXPECT_NE(page.find("parent.rptTop.sHelp = \"hlpadmin.html\";"), std::string::npos);
  // DATE is what the helper puts in place of the real date, which changes from run to run.
  EXPECT_NE(page.find("Generated on DATE by"), std::string::npos);
}

TEST(AdminFrames, TopFrameFromTheTemplateAndTheFrameset) {
  InstallTree tree;
  // The functions below run in this process, so the test opens the language file itself and closes
  // it at the end.
  ASSERT_TRUE(vtest::OpenLanguage(tree.dataDir()));
  ProgramOptions options;
  ASSERT_TRUE(options.LoadOptions((tree.root() + "Vistrel.cfg").c_str()));
  ReportPaths paths{};
  std::strcpy(paths.HTMLURL, "http://h/vistrel/admin/");
  std::strcpy(paths.CGIURL, "http://h/cgi-bin/admin/");
  std::string top = tree.root() + "out-top.html", index = tree.root() + "out-index.html";

  // No template: nothing written.
  EXPECT_EQ(CreateAdminReportTopHTML(top.c_str(), &options, &paths), 1);
  // The return value is 1 with and without a template, so only looking for the file tells whether
  // anything was written.
  EXPECT_FALSE(vtest::Exists(top));

  // The first marker stands at the start of its line, and the whole line, with the words after it,
  // gives way to three variables. The second has a space before it and is copied unchanged. The
  // final piece has no line feed and does not appear in the expected output.
  vtest::WriteFile(tree.root() + "admtop.html", "<SCRIPT>\n#CONFIG# anything here\n #CONFIG#\nlast\nno line feed");
  EXPECT_EQ(CreateAdminReportTopHTML(top.c_str(), &options, &paths), 1);
  EXPECT_EQ(vtest::ReadFile(top),
            "<SCRIPT>\n    var sExt = \"cgi\";\n    var sHTMLUrl = \"http://h/vistrel/admin/\";\n"
            "    var sCGIUrl = \"http://h/cgi-bin/admin/\";\n #CONFIG#\nlast\n");

  // A line longer than any line buffer is copied whole, not broken in two.
  const std::string longLine = "<!-- " + std::string(2500, 'x') + " -->";
  // The long line has 5 + 2500 + 4 = 2509 characters. The marker after it must still be recognised
  // as the start of a line, which also shows that reading resumed at the right place.
  vtest::WriteFile(tree.root() + "admtop.html", longLine + "\n#CONFIG#\n");
  EXPECT_EQ(CreateAdminReportTopHTML(top.c_str(), &options, &paths), 1);
  EXPECT_EQ(vtest::ReadFile(top), longLine + "\n    var sExt = \"cgi\";\n    var sHTMLUrl = \"http://h/vistrel/admin/\";\n"
                                  "    var sCGIUrl = \"http://h/cgi-bin/admin/\";\n");

  EXPECT_EQ(CreateAdminIndexHTML(index.c_str(), &options, &paths), 1);
  // The lower frame gets the full address of the site page, while the upper one names its file
  // without a path and is loaded from beside this page.
  EXPECT_EQ(vtest::ReadFile(index),
            "<HTML>\n\n<HEAD>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">\n"
            "<TITLE>Vistrel administration</TITLE>\n</HEAD>\n\n"
            "<FRAMESET FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 ROWS=\"60,*\">\n"
            "    <FRAME FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 SRC=\"admtop.html\" NAME=\"rptTop\" SCROLLING=NO "
            "NORESIZE>\n"
            "    <FRAME FRAMEBORDER=1 MARGINWIDTH=0 FRAMESPACING=0 SRC=\"http://h/cgi-bin/admin/vsadmin.cgi?base=site\" "
            "NAME=\"rptBody\">\n"
            "</FRAMESET>\n\n</HTML>\n");
  vtest::CloseLanguage();
}

TEST(CreateReport, LeftoversOfAReportAreNeverTakenOver) {
  struct Case {
    const char* what;
    // Puts the obstacle in place. The second argument is a directory beyond the install tree that
    // only the link cases use as their target.
    std::function<void(const InstallTree&, const std::string& outside)> plant;
    std::string inTheWay;  // relative to the install directory
  } cases[] = {
      {"its settings without a list entry",
       [](const InstallTree& t, const std::string&) {
         vtest::MakeDirs(t.dataDir() + "web1");
         vtest::WriteFile(t.dataDir() + "web1/web1.cfg", SettingsFile(1, "Own title"));
       },
       "data/web1"},
      {"its HTML directory", [](const InstallTree& t, const std::string&) { vtest::MakeDirs(t.htmlDir() + "web1"); },
       "html/web1"},
      {"a link in place of its data directory",
       [](const InstallTree& t, const std::string& outside) {
         // The link leads to an existing directory, but mkdir does not follow a link in the last
         // place of a path: it reports that the name exists.
         ASSERT_EQ(symlink(outside.c_str(), (t.dataDir() + "web1").c_str()), 0);
       },
       "data/web1"},
      {"a link in place of its CGI directory",
       [](const InstallTree& t, const std::string& outside) {
         ASSERT_EQ(symlink(outside.c_str(), (t.cgiDir() + "web1").c_str()), 0);
       },
       "cgi-bin/web1"},
  };
  for (const Case& c : cases) {
    Tree t;
    const InstallTree& tree = t.tree;
    vtest::TempDir outside;
    // Makes the list before the snapshot is taken, and gives the later comparison an entry that
    // must remain.
    AddReport(tree, "other", "Other", 1);
    c.plant(tree, outside.path());
    std::set<std::string> before = Files(tree.root());
    CGIResult r = tree.AdminPost("base=create&report=web1&type=1");
    EXPECT_EQ(r.out, Fatal("The directory " + c.inTheWay + " could not be created (File exists)."))
        << c.what;
    EXPECT_EQ(Files(tree.root()), before) << c.what;
    // Had a link been followed, the new report's files would have ended up here.
    EXPECT_TRUE(std::filesystem::is_empty(outside.path())) << c.what;
    EXPECT_EQ(ListOf(tree), (std::vector<Listed>{{"other", "Other", 1}})) << c.what;
    EXPECT_FALSE(vtest::Exists(tree.root() + "engine.args")) << c.what;
  }
  // The loop compares paths only. This repeats the first case to show that the settings found
  // there keep their content and are not replaced by the defaults.
  Tree t;
  vtest::MakeDirs(t.tree.dataDir() + "web1");
  vtest::WriteFile(t.tree.dataDir() + "web1/web1.cfg", SettingsFile(1, "Own title"));
  t.tree.AdminPost("base=create&report=web1&type=1");
  EXPECT_EQ(vtest::ReadFile(t.tree.dataDir() + "web1/web1.cfg"), SettingsFile(1, "Own title"));
}

TEST(CreateReport, NothingBecomesWritableByOthers) {
  for (int restrictive : {0, 1}) {
    vtest::InstallSettings settings;
    settings.restrictive = restrictive;
    Tree t(settings);
    const InstallTree& tree = t.tree;
    ASSERT_EQ(tree.AdminPost("base=create&report=web1&type=1").status, 0);
    // A save through the report's viewer writes settings, state and lock
    // files too.
    std::filesystem::copy_file(vtest::BuiltProgram("vscgi"), tree.cgiDir() + "web1/vscgi.cgi",
                               std::filesystem::copy_options::overwrite_existing);
    // Runs the real viewer, which has just replaced the script copied by the creation, so the
    // files written by a save are included in the walk below.
    vtest::CGIResult saved = vtest::PostCGI(vtest::BuiltProgram("vscgi"), tree.cgiDir() + "web1/",
                                            "base=options&action=save&type=general&Organization=T&PathLen=3");
    ASSERT_NE(saved.out.find("Settings saved"), std::string::npos) << saved.out;
    // Counted so that the checks inside the loop cannot pass merely because there was nothing to
    // look at.
    int files = 0;
    for (const std::string& dir : {tree.dataDir() + "web1", tree.htmlDir() + "web1", tree.cgiDir() + "web1"}) {
      for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        int mode = Mode(e.path().string());
        ++files;
        // 0002 is write permission for everybody else and must be clear under both settings. 0020
        // is the same for the group, which only the restrictive setting takes away.
        EXPECT_EQ(mode & 0002, 0) << e.path() << " " << std::oct << mode;
        if (restrictive) EXPECT_EQ(mode & 0020, 0) << e.path() << " " << std::oct << mode;
      }
    }
    EXPECT_GT(files, 5);
    EXPECT_EQ(Mode(tree.cgiDir() + "web1/vscgi.cfg"), restrictive ? 0644 : 0664);
    // Checked after the save, so the mode has to survive the viewer writing the settings as well
    // as their creation.
    EXPECT_EQ(Mode(tree.dataDir() + "web1/web1.cfg"), restrictive ? 0644 : 0664);
  }
}

TEST(RemoveReport, DotfilesGoAndLinksAreNotFollowed) {
  Tree t;
  const InstallTree& tree = t.tree;
  ASSERT_EQ(tree.AdminPost("base=create&report=web1&type=1").status, 0);
  vtest::TempDir outside;
  vtest::WriteFile(outside.path() + "/keep.html", "kept");
  // Names starting with a dot are easily missed when a directory is emptied. One left behind would
  // keep the directory from being deleted.
  vtest::WriteFile(tree.htmlDir() + "web1/.hidden", "x");
  vtest::WriteFile(tree.dataDir() + "web1/.web1.cfg.AbCdEf", "a save cut short");
  // One link leads to a directory and the next to a single file. The links themselves must go, or
  // their directories could not be removed, while the targets must stay.
  ASSERT_EQ(symlink(outside.path().c_str(), (tree.htmlDir() + "web1/Full/elsewhere").c_str()), 0);
  ASSERT_EQ(symlink((outside.path() + "/keep.html").c_str(), (tree.cgiDir() + "web1/.link").c_str()), 0);
  EXPECT_TRUE(RemovedPage(tree.AdminPost("base=remove&report=web1").out, "web1"));
  for (const char* dir : {"data/web1", "html/web1", "cgi-bin/web1"}) EXPECT_FALSE(vtest::Exists(tree.root() + dir));
  // A removal that descended through the link in Full would have deleted this file.
  EXPECT_EQ(vtest::ReadFile(outside.path() + "/keep.html"), "kept");
}

TEST(RemoveReport, ANameLongerThanTheRuleIsRefusedNotCut) {
  Tree t;
  const InstallTree& tree = t.tree;
  // 99 characters are accepted when posted directly, although the form's own field stops at 64.
  std::string name(99, 'a');
  ASSERT_EQ(tree.AdminPost("base=create&report=" + name + "&type=1").status, 0);
  // Each longer name begins with the existing one. Cut to 99 characters it would become exactly
  // that name, and the removal would take a report nobody asked for.
  for (const std::string& longer : {name + "b", name + "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"}) {
    CGIResult r = tree.AdminPost("base=remove&report=" + longer);
    EXPECT_EQ(r.out, Fatal("There is no report of that name.")) << longer.size();
  }
  // The report's settings and its entry must both still be there, since a removal takes away the
  // two together.
  EXPECT_TRUE(vtest::Exists(tree.dataDir() + name + "/" + name + ".cfg"));
  EXPECT_EQ(ListOf(tree).size(), 1u);
}
