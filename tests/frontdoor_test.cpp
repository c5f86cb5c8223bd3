// vsadmin run as a web server runs it: start-up, dispatch on "base", the
// editing switch and the fatal answers.
#include "programs/vsadmin/frontdoor.h"
#include "programs/start/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "install/config.h"
#include "install/reports.h"
#include "install/vsr.h"
#include "support/capture.h"
#include "support/install.h"

using vtest::CGIResult;
using vtest::InstallTree;

namespace {

// Compared whole, header included, so a single stray byte before or after the refusal fails the
// row that expects it.
const std::string kUsage =
    "Content-type: text/html\n\n<P>Incorrect usage. Please inform your system administrator.</P>\n";

// Start-up failures answer in plain text, not HTML. The header is part of the expected text, which
// shows that nothing was printed ahead of the message.
std::string Plain(const std::string& text) { return "Content-type: text/plain\n\n" + text; }

// What marks the answers of the administration pages (their own tests check
// them whole).
const std::string kSite = "<FORM NAME=\"frmSelect\">";
// The form names the base its submission comes back with. The same mark therefore fits base=new
// and a name check that sends the user back to pick another name.
const std::string kNewForm = "<INPUT TYPE=\"HIDDEN\" NAME=\"base\" VALUE=\"newverify\">";
// The closing quote pins the end of the number in the link, so a longer number beginning with 103
// would not pass as this mark.
const std::string kChoices = "defaults=103\"";
// A removal that left nothing goes back to the site page; a creation on
// to the new report's settings.
const std::string kRemove = "Location: http://127.0.0.1/cgi-bin/admin/vsadmin.cgi?base=site\n\n";
// Takes the name as the program writes it, in lower case: the row that asks for "Fresh.2-b"
// expects Created("fresh.2-b").
std::string Created(const std::string& name) {
  return "Location: http://127.0.0.1/cgi-bin/" + name + "/vscgi.cgi?base=options&action=edit&admin=1\n\n";
}

// An answer is the expected one: whole, or holding the mark of a page.
bool Answers(const std::string& out, const std::string& expected) {
  // The marks are recognised by value. A page mark passes when the output starts with the HTML
  // header and holds the mark anywhere; it returns here and does not reach the whole comparison at
  // the end.
  for (const std::string* mark : {&kSite, &kNewForm, &kChoices})
    if (expected == *mark) return out.starts_with("Content-type: text/html\n\n") && out.find(*mark) != std::string::npos;
  // The first line of ToCreation's text only selects this branch and is cut off at its newline.
  // What remains, the two hidden fields with their exact indentation, must stand together in the
  // page, and the form's target is looked for separately.
  if (expected.starts_with("<FORM NAME=\"frmCreate\""))  // the name check's way on to creation
    return out.starts_with("Content-type: text/html\n\n") &&
           out.find(expected.substr(expected.find('\n') + 1)) != std::string::npos &&
           out.find("ACTION=\"http://127.0.0.1/cgi-bin/admin/vsadmin.cgi\"") != std::string::npos;
  // Refusals and redirects come through here and must match to the last byte.
  return out == expected;
}

// The default settings of the proxy, FTP and site-wide kinds.
void InstallKindDefaults(const InstallTree& tree) {
  // web.cfg is not in this list. The kinds loop of DispatchTable leaves out defaults=1
  // accordingly.
  for (const char* name : {"proxy.cfg", "ftp.cfg", "oweb.cfg", "oproxy.cfg", "oftp.cfg"})
    vtest::WriteFile(tree.adminDataDir() + name, vtest::ReadFile(vtest::SourceFile(std::string("data/templates/") + name)));
}

// Every file under a directory, for "touches no file".
std::set<std::string> Files(const std::string& dir) {
  // Holds paths and not contents, so comparing two sets shows files created or removed but not a
  // file rewritten in place. Tests that care about contents read the file themselves.
  std::set<std::string> files;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir)) files.insert(e.path().string());
  return files;
}

// ASSERT_ macros return from the function they stand in, which must be void. A failure here ends
// this helper and not the test that called it.
void AddReport(const InstallTree& tree, const char* name, const char* title, int type) {
  ASSERT_TRUE(bInitDBSubsystem(10, 32));
  {
    // The inner block destroys the reports object before the subsystem under it is shut down.
    VSDBReports reports(tree.dataDir().c_str(), 0, 0);
    ASSERT_EQ(reports.AddReport(name, title, type), 0);
  }
  bShutdownDBSubsystem();
}

// The name check's answer for a good name: our form posting the creation.
std::string ToCreation(const std::string& name, int type) {
  // The opening tag followed by a newline is a signal to Answers and is not searched for as
  // written. The spaces before the second field do matter, because the two fields are searched for
  // as one piece of text.
  return "<FORM NAME=\"frmCreate\"\n        <INPUT TYPE=\"HIDDEN\" NAME=\"report\" VALUE=\"" + name +
         "\">\n        <INPUT TYPE=\"HIDDEN\" NAME=\"type\" VALUE=\"" + std::to_string(type) + "\">\n";
}

}  // namespace

// The rows share one installation and run in order, so they depend on each other. "sales" has to
// exist until the last row removes it, and "fresh" is created midway, which is why the later check
// of "Fresh" gets the form back. Moving or inserting rows can change what others should expect.
TEST(FrontDoor, DispatchTable) {
  InstallTree tree;
  AddReport(tree, "sales", "Sales", 1);
  // One character over the longest name accepted: the row with all 100 is refused, and the one
  // with substr(1), 99 characters, is created.
  const std::string hundred(100, 'n');
  struct Case {
    std::string query;
    std::string out;
  } cases[] = {
      {"", kUsage},
      {"base=", kUsage},
      {"base=Site", kUsage},
      {"base=bogus&report=x", kUsage},
      {"base=site", kSite},
      {"base=new", kNewForm},
      {"base=options", kChoices},
      {"base=options&action=&defaults=2", kChoices},
      {"base=options&defaults=abc", kChoices},
      // A defaults number that is no kind, whatever the action.
      {"base=options&action=edit&defaults=4", kUsage},
      {"base=options&action=edit&defaults=100", kUsage},
      {"base=options&action=edit&defaults=104", kUsage},
      {"base=options&action=edit&defaults=0", kUsage},
      {"base=options&action=edit&defaults=-1", kUsage},
      {"base=options&action=edit&defaults=x", kUsage},
      {"base=options&action=edit&defaults=abc", kUsage},
      {"base=options&action=doedit&type=locale&admin=1&defaults=104", kUsage},
      {"base=options&action=save&type=locale&admin=1&defaults=0", kUsage},
      {"base=create&report=&type=1", kUsage},
      {"base=create&type=1", kUsage},
      {"base=create&report=..&type=1", kUsage},
      {"base=create&report=a%2Fb&type=1", kUsage},
      {"base=create&report=admin&type=1", kUsage},
      {"base=create&report=ADMIN&type=1", kUsage},
      {"base=create&report=default&type=1", kUsage},
      {"base=create&report=-clobber&type=1", kUsage},
      {"base=create&report=.hidden&type=1", kUsage},
      {"base=create&report=sales&type=1", kUsage},
      {"base=create&report=Sales&type=1", kUsage},
      {"base=create&report=" + hundred + "&type=1", kUsage},
      {"base=create&report=fresh&type=7", kUsage},
      {"base=create&report=fresh&type=", kUsage},
      {"base=create&report=fresh&type=1", Created("fresh")},
      {"base=create&report=Fresh.2-b&type=103", Created("fresh.2-b")},
      {"base=create&report=" + hundred.substr(1) + "&type=2", Created(hundred.substr(1))},
      {"base=newverify&rptName=Other&rptType=101", ToCreation("other", 101)},
      {"base=newverify&rptName=Fresh&rptType=101", kNewForm},  // created above
      {"base=newverify&rptName=a%2Fb&rptType=1", kNewForm},
      {"base=newverify&rptName=SALES&rptType=1", kNewForm},
      {"base=remove&report=sales", kRemove},
  };
  for (const Case& c : cases) {
    // Changes are posted by our forms; pages are asked for by address.
    bool change = c.query.starts_with("base=create") || c.query.starts_with("base=remove") ||
                  c.query.find("&action=save&") != std::string::npos;
    // The POST test turns on "&action=save&" with both ampersands, so the doedit row stays a GET
    // while the save row beside it is posted.
    CGIResult r = change ? tree.AdminPost(c.query) : tree.AdminGet(c.query);
    EXPECT_TRUE(Answers(r.out, c.out)) << c.query << "\n" << r.out;
    // A refused request is still an answered one: it ends with status 0 and an empty error stream,
    // unlike the start-up failures further down, which end with 255.
    EXPECT_EQ(r.status, 0) << c.query;
    EXPECT_EQ(r.err, "") << c.query;
  }
  // Each kind answers with its own options frameset, whose body frame opens
  // the general page of the same defaults.
  InstallKindDefaults(tree);
  struct Kind {
    const char* defaults;
    // The three site-wide kinds share overside.html, so this name alone cannot tell them apart.
    // The check of the number in the body frame's address does.
    const char* side;
  } kinds[] = {{"2", "proxyside.html"}, {"3", "ftpside.html"}, {"101", "overside.html"},
               {"102", "overside.html"}, {"103", "overside.html"}};
  for (const Kind& k : kinds) {
    CGIResult r = tree.AdminGet(std::string("base=options&action=edit&defaults=") + k.defaults);
    EXPECT_NE(r.out.find(k.side), std::string::npos) << k.defaults << "\n" << r.out;
    // The quote after the number ends it: without it, a link to defaults=20 would pass for kind 2.
    EXPECT_NE(r.out.find(std::string("action=doedit&type=general&admin=1&defaults=") + k.defaults + "\""),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.status, 0);
  }
}

// The two names differ in one character that matters. "Web+Site" decodes to "Web Site", and a
// blank is not allowed in a name, so the form comes back; "web-site" goes on to creation.
TEST(FrontDoor, PostRequestsDispatchTheSame) {
  InstallTree tree;
  struct Case {
    std::string body;
    std::string out;
  } cases[] = {
      {"base=site", kSite},
      {"base=newverify&rptName=Web+Site&rptType=1", kNewForm},
      {"base=newverify&rptName=web-site&rptType=2", ToCreation("web-site", 2)},
      {"", kUsage},
  };
  for (const Case& c : cases) {
    CGIResult r = tree.AdminPost(c.body);
    EXPECT_TRUE(Answers(r.out, c.out)) << c.body << "\n" << r.out;
    EXPECT_EQ(r.status, 0) << c.body;
  }
  // The query string does not count for a POST.
  CGIResult r = tree.Admin({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "0"}, {"QUERY_STRING", "base=site"}});
  EXPECT_EQ(r.out, kUsage);
}

TEST(FrontDoor, RequestsOverTheReaderLimitAreRefusedWhole) {
  // Cut at the limit, the remove below would act on a report name the
  // request never sent ("sales" of "salesroom").
  InstallTree tree;
  // With "sales" in place, a request wrongly acted on has a real report to remove, and the
  // comparison of the file lists would show it.
  AddReport(tree, "sales", "Sales", 1);
  const std::string refused =
      "Status: 413 Request Entity Too Large\nContent-type: text/plain\n\n"
      "The request is longer than the 4999 characters this program reads; nothing in it was done.\n";
  // The token is part of the request and counts towards its length, so it is built here and its
  // size taken off the padding.
  const std::string token = "&vstoken=" + vtest::TokenFor(tree.adminDir());
  // The 4 is the length of "pad=" and the remove fields take 25, so the x's number 4970 less the
  // length of the token. Together the pieces make 4999 characters.
  std::string pad = "pad=" + std::string(4999 - 4 - std::string("&base=remove&report=sales").size() - token.size(), 'x');
  std::string atLimit = pad + "&base=remove&report=sales" + token;
  // Longer by the four letters of "room", which makes 5003 characters.
  std::string over = pad + "&base=remove&report=salesroom" + token;
  // Guards the sum above. A request one character short would still be accepted at the end and the
  // test would no longer touch the limit.
  ASSERT_EQ(atLimit.size(), 4999u);
  // Taken before the table, because the requests are sent while the table is being initialised and
  // not in the loop below it.
  std::set<std::string> before = Files(tree.root());
  // The last case declares 5000 characters, one over the limit, but sends nine. It must be refused
  // on the declared length, however little follows.
  struct Case {
    const char* what;
    CGIResult result;
  } cases[] = {
      {"GET", tree.AdminGet(over)},
      {"POST", tree.AdminPost(over)},
      {"POST saying so only in its length",
       tree.Admin({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "5000"}}, "base=site")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result.out, refused) << c.what;
    EXPECT_NE(c.result.status, 0) << c.what;
  }
  EXPECT_EQ(Files(tree.root()), before);
  // At the limit the request is read whole and done.
  CGIResult r = tree.AdminPost(atLimit);
  // Fixes the limit as inclusive: 4999 characters are carried out, 5000 are not.
  EXPECT_EQ(r.out, kRemove);
}

// The switch is tested ahead of the request's own fields. A creation named ".." gets the same page
// as a good name here, where DispatchTable expects the usage answer. Showing the site page and the
// choices still works.
TEST(FrontDoor, EditingSwitchedOff) {
  vtest::InstallSettings settings;
  settings.optionsDisabled = 1;
  InstallTree tree(settings);
  // The expected page is split into its start and its end; what lies between them is not compared
  // literally.
  const std::string disabledStart =
      "Content-type: text/html\n\n<HTML>\n<HEAD>\n"
      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">\n"
      "<SCRIPT LANGUAGE=\"JavaScript\">\n";
  const std::string disabledEnd =
      "        <P ALIGN=CENTER>Reports and their settings cannot be changed in this installation.</P>\n"
      "</TD></TR><TR><TD VALIGN=\"BOTTOM\">\n"
      "    <BR><HR NOSHADE WIDTH=\"98%\">\n"
      "    <FONT SIZE=-1><P ALIGN=CENTER>\n"
      "    Generated on DATE by Vistrel 1.0<BR>\n"
      "    Vistrel log analysis for web, proxy and FTP servers</P></FONT>\n"
      "</TD></TR></TABLE>\n"
      "</BODY>\n</HTML>\n";
  std::set<std::string> before = Files(tree.root());
  for (const char* query : {"base=new", "base=newverify&rptName=fresh&rptType=1", "base=create&report=fresh&type=1",
                            "base=create&report=..&type=1", "base=remove&report=sales"}) {
    CGIResult r = tree.AdminPost(query);
    std::string page = vtest::WithoutFooterDate(r.out);
    // rfind with position 0 can match at the very start and nowhere else, so this is a test for
    // the beginning of the page.
    EXPECT_EQ(page.rfind(disabledStart, 0), 0u) << query;
    EXPECT_TRUE(page.ends_with(disabledEnd)) << query << "\n" << page;
    // These two look into the part of the page that the start and end comparisons leave out, for
    // text that must not be there.
    EXPECT_EQ(page.find("sEdit"), std::string::npos) << query;
    EXPECT_EQ(page.find("HideLoadingWindow"), std::string::npos) << query;
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_EQ(Files(tree.root()), before);
  EXPECT_TRUE(Answers(tree.AdminGet("base=site").out, kSite));
  EXPECT_TRUE(Answers(tree.AdminGet("base=options").out, kChoices));
  // Comes after the file lists are compared, since the copies would show up as new files. The save
  // below needs proxy.cfg in place so that its contents can be checked.
  InstallKindDefaults(tree);
  std::string proxy = vtest::WithoutFooterDate(tree.AdminPost("base=options&action=save&defaults=2").out);
  EXPECT_NE(proxy.find("Reports and their settings cannot be changed in this installation."), std::string::npos)
      << proxy;
  // Reads the contents, because a save would rewrite the file under the same path and a list of
  // paths would not show it.
  EXPECT_EQ(vtest::ReadFile(tree.adminDataDir() + "proxy.cfg"),
            vtest::ReadFile(vtest::SourceFile("data/templates/proxy.cfg")));
}

TEST(FrontDoor, FatalStartUps) {
  struct Case {
    const char* what;
    std::function<void(InstallTree&)> arrange;
    std::function<std::string(InstallTree&)> out;
  } cases[] = {
      {"no vscgi.cfg", [](InstallTree& t) { std::filesystem::remove(t.adminDir() + "vscgi.cfg"); },
       [](InstallTree&) { return Plain("FATAL ERROR: Cannot open: vscgi.cfg [No such file or directory]\n"); }},
      {"install directory without Vistrel.cfg",
       [](InstallTree& t) {
         // The directory exists but is empty, so the start fails on the missing Vistrel.cfg and
         // not on the directory.
         vtest::MakeDirs(t.root() + "empty");
         vtest::WriteFile(t.adminDir() + "vscgi.cfg", t.root() + "empty/\nadmin\n");
       },
       [](InstallTree&) { return Plain("FATAL ERROR: Cannot open: Vistrel.cfg [No such file or directory]\n"); }},
      {"carriage return in the install directory: Vistrel.cfg looked for where vsadmin is",
       [](InstallTree& t) { vtest::WriteFile(t.adminDir() + "vscgi.cfg", t.root() + "\r\nadmin\r\n"); },
       [](InstallTree&) { return Plain("FATAL ERROR: Cannot open: Vistrel.cfg [No such file or directory]\n"); }},
      {"missing language file",
       [](InstallTree& t) {
         // The setting gives the file name: "klingon" is looked for as data/klingon.dat. The tree
         // is already set up when this runs, so the change is written out with WriteConfig.
         t.mutableSettings().language = "klingon";
         t.WriteConfig();
       },
       [](InstallTree&) { return Plain("Unable to open the language file [data/klingon.dat].\n"); }},
  };
  for (const Case& c : cases) {
    InstallTree tree;
    // Each case damages its own fresh tree, so no fault carries over into the next.
    c.arrange(tree);
    CGIResult r = tree.AdminGet("base=site");
    EXPECT_EQ(r.out, c.out(tree)) << c.what;
    // A program that ends with -1 is seen by its caller as 255, the low eight bits.
    EXPECT_EQ(r.status, 255) << c.what;
  }
}

// A defaults file that is missing or of another kind: its fatal answer is the
// whole response and vsadmin ends with status -1, whichever kind it is and
// whether the request shows or changes the settings.
TEST(FrontDoor, DefaultSettingsThatCannotBeUsedEndWithTheirFatalAnswer) {
  struct Kind {
    const char* defaults;
    const char* file;
    const char* foreign;  // a file of a kind it does not take (any site-wide kind fits a site-wide one)
  } kinds[] = {{"1", "web.cfg", "2\nProxy\n"},     {"2", "proxy.cfg", "1\nWeb\n"},
               {"3", "ftp.cfg", "101\nSite\n"},    {"101", "oweb.cfg", "1\nWeb\n"},
               {"102", "oproxy.cfg", "3\nFTP\n"}, {"103", "oftp.cfg", "2\nProxy\n"}};
  for (const Kind& k : kinds) {
    for (const char* action : {"edit", "doedit&type=general", "save&type=general"}) {
      // Some actions bring a second field along: "save&type=general" becomes action=save and
      // type=general in the query.
      std::string query = std::string("base=options&action=") + action + "&defaults=" + k.defaults;
      // A save is posted by our form; the pages are asked for by address.
      auto Ask = [](const InstallTree& t, const std::string& q) {
        return q.find("action=save") != std::string::npos ? t.AdminPost(q) : t.AdminGet(q);
      };
      InstallTree tree;
      InstallKindDefaults(tree);
      std::string path = tree.adminDataDir() + k.file;
      std::filesystem::remove(path);
      CGIResult missing = Ask(tree, query);
      // The whole output is compared, so no part of a page may have been sent before the settings
      // file was opened.
      EXPECT_EQ(missing.out, Plain(std::string("FATAL ERROR: Cannot open: data/admin/") + k.file +
                                   " [No such file or directory]\n"))
          << query;
      EXPECT_EQ(missing.status, 255) << query;

      // The number on the first line gives the kind of the file. A web request, for example, finds
      // 2 where it needs 1 and ends with the same message as the others.
      vtest::WriteFile(path, k.foreign);
      CGIResult foreign = Ask(tree, query);
      EXPECT_EQ(foreign.out, Plain("FATAL ERROR: Invalid report configuration file.\n")) << query;
      EXPECT_EQ(foreign.status, 255) << query;
      EXPECT_EQ(vtest::ReadFile(path), k.foreign) << query;  // a save changed nothing
    }
  }
}

TEST(FrontDoor, CarriageReturnInHomeUsesTheStartingDirectory) {
  InstallTree tree;
  // The same vscgi.cfg ends with 255 in FatalStartUps; the copy made next is what turns that
  // failure into a served request.
  vtest::WriteFile(tree.adminDir() + "vscgi.cfg", tree.root() + "\r\nadmin\r\n");
  // A Vistrel.cfg beside vsadmin is read instead; it names the real install
  // directory, so the request is served.
  std::filesystem::copy_file(tree.root() + "Vistrel.cfg", tree.adminDir() + "Vistrel.cfg");
  CGIResult r = tree.AdminGet("base=site");
  EXPECT_TRUE(Answers(r.out, kSite)) << r.out;
  EXPECT_EQ(r.status, 0);
}

// Two checks are tested in turn. bIsGoodReportName looks at the name alone, while
// lCheckNewReportName also compares it with the reports of an installation and tells a bad name
// from one in use.
TEST(FrontDoor, ReportNameRule) {
  struct Case {
    std::string name;
    int good;
  } cases[] = {
      {"sales", 1},       {"web-site.2", 1},  {"a", 1},          {std::string(99, 'x'), 1},
      {"", 0},            {std::string(100, 'x'), 0},             {"..", 0},
      {".", 0},           {".sales", 0},      {"-sales", 0},     {"-clobber", 0},
      {"a/b", 0},         {"a b", 0},         {"a_b", 0},        {"sal\xe9s", 0},
      {"java", 0},        {"admin", 0},       {"help", 0},       {"data", 0},
      {"all", 0},         {"default", 0},     {"admins", 1},     {"sales.", 1},
  };
  // The rows fix the rule: 1 to 99 characters, hyphens and dots allowed but not in first place, no
  // blank, slash, underscore or accented letter. Reserved words count as whole names, so "admin"
  // is refused and "admins" accepted.
  for (const Case& c : cases) EXPECT_EQ(bIsGoodReportName(c.name.c_str()), c.good) << c.name;

  InstallTree tree;
  AddReport(tree, "sales", "Sales", 1);
  ProgramOptions options;
  ASSERT_TRUE(options.LoadOptions((tree.root() + "Vistrel.cfg").c_str()));
  // AddReport shut the subsystem down again when it finished, so it is started anew for the
  // lookups below.
  ASSERT_TRUE(bInitDBSubsystem(10, 32));
  EXPECT_EQ(lCheckNewReportName(options, "sales"), kReportNameInUse);
  EXPECT_EQ(lCheckNewReportName(options, "sales2"), 0);
  EXPECT_EQ(lCheckNewReportName(options, "all"), kReportNameBad);
  bShutdownDBSubsystem();
}

// The soft limit is raised to 100 when it is lower, but not past the hard limit: 64 with a hard
// limit of 80 gives 80. A soft limit of 256 is left alone, and an unlimited hard limit does not
// hold 99 back from 100.
TEST(FrontDoor, OpenFileLimit) {
  struct Case {
    rlim_t soft, hard, expected;
  } cases[] = {{64, 1024, 100}, {64, 80, 80}, {256, 1024, 256}, {100, 100, 100}, {99, RLIM_INFINITY, 100}};
  for (const Case& c : cases) EXPECT_EQ(NewOpenFileLimit(c.soft, c.hard), c.expected) << c.soft << "/" << c.hard;
}
