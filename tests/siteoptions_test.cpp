// The options handler of site-wide reports run as the web server runs it:
// vsadmin for the site-wide defaults (defaults 101 to 103), the viewer
// stand-in vscgi for a site-wide report's own settings. Each test checks the
// answer and the settings file on disk.
#include <crypt.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sitewide/sitesettings.h"
#include "support/kindtree.h"
#include "support/text.h"
#include "util/crypt.h"

using vtest::CGIResult;
using vtest::Contains;
using vtest::ReadFile;
using vtest::WriteFile;

namespace {

using SiteTree = vtest::KindTree<AdminReportOptions>;

// A site-wide web report "overall" beside the site-wide web defaults; both start
// as the shipped defaults file, ten lines with nothing set.
struct Site {
  SiteTree w;
  // Without arguments the site is of the web kind. DefaultsOfEachKindAndTheirFiles also passes the
  // proxy and FTP files, and EditingSwitchedOffChangesNothing passes changed install settings,
  // which must be filled in before the constructor runs.
  explicit Site(const char* defaults = "oweb.cfg", const vtest::InstallSettings& s = vtest::InstallSettings())
      : w(defaults, s) {
    w.AddReport("overall");
  }
  std::string Config() const { return w.Config("overall"); }
  CGIResult Get(const std::string& q) const { return w.Get("overall", q); }
  CGIResult Post(const std::string& b) const { return w.Post("overall", b); }
  // Requests to vsadmin name no report, unlike Get and Post, which go to "overall". Which defaults
  // are meant has to stand in the request itself, as defaults=101 to 103.
  CGIResult AdminGet(const std::string& q) const { return w.tree.AdminGet(q); }
  CGIResult AdminPost(const std::string& b) const { return w.tree.AdminPost(b); }
  // Gives the report a password (hashed by the system's crypt(3)) and
  // whether it guards the options.
  void Protect(const char* password, int protectOptions) const {
    // An empty password is stored as an empty text and not as the hash of one, which would count
    // as a stored password; the case with protection on but no password rests on this. The hash is
    // copied at once because crypt returns a buffer that its next call overwrites.
    std::string hash = password[0] ? crypt(password, kPasswordSalt) : "";
    w.Edit(Config(), [&](AdminReportOptions& s) {
      std::snprintf(s.Password, sizeof s.Password, "%s", hash.c_str());
      s.ProtectOptions = protectOptions;
    });
  }
};

// In order: LocaleTime, LocaleDate, LocaleCharSet, the password hash (the empty line),
// ProtectOptions, ProtectUpdate, the number of include entries and the number of exclude entries.
// Entries add two lines each, type and text, right after their own count, so a filled include list
// pushes the exclude count down.
const std::string kAfterTitle = "0\n0\n0\n\n0\n0\n0\n0\n";  // lines 3 to 10 of a file with nothing set

// The password page (not a settings form with its password box).
bool AsksPassword(const CGIResult& r) { return Contains(r.out, "NAME=\"password\"") && Contains(r.out, "\"badpw\""); }
// The side page is looked for as well, so that a frameset of some other kind does not pass for the
// one of the options.
bool IsFrameset(const CGIResult& r) { return Contains(r.out, "<FRAMESET") && Contains(r.out, "overside.html"); }

}  // namespace

// The password page is expected when three things meet: the request goes to the viewer,
// ProtectOptions is on and a password is stored. Then only the right password in a posted body
// opens the frameset; the same password in an address does not, and neither does admin=1 or
// defaults=101. Through vsadmin the defaults open even when they hold a password and protection.
TEST(SiteWideOptions, SettingsRuleGivesFramesetOrPasswordPage) {
  struct Case {
    const char* name;
    bool viewer;             // the report's viewer, else vsadmin with the defaults
    const char* password;    // stored password ("" none)
    int protect;             // ProtectOptions
    bool post;
    std::string request;
    bool frameset;           // else the password page
    const char* bodyFrame;   // the general page the frameset opens
  };
  // The admin value of the request is handed on to the body frame, while defaults stays 0 for a
  // report. The viewer's addresses have no directory here because the check below puts the
  // report's own in front.
  const char* viewerBody = "vscgi.cgi?base=options&action=doedit&type=general&admin=0&defaults=0";
  const char* viewerAdmin = "vscgi.cgi?base=options&action=doedit&type=general&admin=1&defaults=0";
  const char* adminBody = "admin/vsadmin.cgi?base=options&action=doedit&type=general&admin=1&defaults=101";
  Case cases[] = {
      {"defaults through vsadmin", false, "", 0, false, "base=options&action=edit&admin=1&defaults=101", true, adminBody},
      {"protected defaults through vsadmin", false, "pw", 1, false, "base=options&action=edit&admin=1&defaults=101",
       true, adminBody},
      {"open report", true, "", 0, false, "base=options&action=edit", true, viewerBody},
      {"open report, admin look", true, "", 0, false, "base=options&action=edit&admin=1", true, viewerAdmin},
      {"protection on but no password stored", true, "", 1, false, "base=options&action=edit", true, viewerBody},
      {"password stored, protection off", true, "pw", 0, false, "base=options&action=edit", true, viewerBody},
      {"protected, nothing typed", true, "pw", 1, false, "base=options&action=edit", false, nullptr},
      {"protected, admin does not lift it", true, "pw", 1, false, "base=options&action=edit&admin=1", false, nullptr},
      {"protected, defaults sent to the viewer", true, "pw", 1, false,
       "base=options&action=edit&admin=1&defaults=101", false, nullptr},
      {"protected, wrong password", true, "pw", 1, true, "base=options&action=edit&password=px&badpw=1", false,
       nullptr},
      {"protected, right password in the address", true, "pw", 1, false, "base=options&action=edit&password=pw",
       false, nullptr},
      {"protected, right password posted", true, "pw", 1, true, "base=options&action=edit&password=pw&admin=1", true,
       viewerAdmin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh site, so a password or protection set by one case cannot change the
    // answer of the next.
    Site s;
    if (c.viewer) {
      s.Protect(c.password, c.protect);
    } else {
      // Protect writes to the report's file, so the defaults file is edited here directly. With an
      // empty password the shipped value is left as it is.
      s.w.Edit(s.w.Defaults(), [&](AdminReportOptions& o) {
        if (c.password[0]) std::snprintf(o.Password, sizeof o.Password, "%s", crypt(c.password, kPasswordSalt));
        o.ProtectOptions = c.protect;
      });
    }
    // The outer choice is the program that gets the request, the inner one whether it arrives as
    // an address or as a posted body.
    CGIResult r = c.viewer ? (c.post ? s.Post(c.request) : s.Get(c.request))
                           : (c.post ? s.AdminPost(c.request) : s.AdminGet(c.request));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(IsFrameset(r), c.frameset) << r.out;
    // Together with the check above this demands exactly one of the two pages: a frameset that
    // also asks for the password fails, and so does a page that is neither.
    EXPECT_EQ(AsksPassword(r), !c.frameset) << r.out;
    if (c.frameset) {
      // The closing quote belongs to the text looked for. It pins the end of the address, so
      // defaults=0 or defaults=101 cannot match as the beginning of a longer value.
      std::string body = std::string("http://127.0.0.1/cgi-bin/") + (c.viewer ? "overall/" : "") + c.bodyFrame + "\"";
      EXPECT_TRUE(Contains(r.out, body)) << r.out;
    }
  }
}

// Each case posts one form and compares the whole settings file, so a save that changes a field of
// another page is noticed too. LocaleAltDate is sent once and appears nowhere in the file. When
// the two new passwords differ, the ProtectOptions=1 sent with them is not stored either. With
// admin=1 the viewer still writes to the report's file.
TEST(SiteWideOptions, SavesOfEachPageOnDisk) {
  // Longer than a title may be. The cut to 299 comes before the line breaks are dropped: "a", CR,
  // LF and "b" take 4 places and leave 295 for the t's, and without the two breaks 297 characters
  // reach the file.
  const std::string title400(400, 't');
  struct Case {
    const char* name;
    bool viewer;
    std::string body;
    std::string file;     // the whole settings file after the save
    const char* message;  // on the result page
  };
  Case cases[] = {
      {"defaults title", false, "type=general&admin=1&defaults=101&Organization=All+%3Cweb%3E",
       "101\nAll <web>\n" + kAfterTitle, "The default settings are saved."},
      {"defaults locale", false,
       "type=locale&admin=1&defaults=101&LocaleTime=2&LocaleDate=3&LocaleAltDate=2&LocaleCharSet=4",
       "101\n\n2\n3\n4\n\n0\n0\n0\n0\n", "The default settings are saved."},
      {"defaults protections", false, "type=password&admin=1&defaults=101&ProtectOptions=1&ProtectUpdate=1",
       "101\n\n0\n0\n0\n\n1\n1\n0\n0\n", "The default settings are saved."},
      {"defaults include entry", false,
       "type=inreport&admin=1&defaults=101&editmode=0&optType=1&optText=shop-",
       "101\n\n0\n0\n0\n\n0\n0\n1\n1\nshop-\n0\n", "The default settings are saved."},
      {"report title cut to 299, line breaks dropped", true, "type=general&Organization=a%0D%0Ab" + title400,
       "101\nab" + std::string(295, 't') + "\n" + kAfterTitle, "pages are rebuilt at the next update"},
      {"report locale", true, "type=locale&LocaleTime=1&LocaleDate=2&LocaleCharSet=5",
       "101\n\n1\n2\n5\n\n0\n0\n0\n0\n", "pages are rebuilt at the next update"},
      {"report password", true, "type=password&NewPassword=s3cret&NewPassword2=s3cret&ProtectUpdate=1",
       "101\n\n0\n0\n0\n<hash of s3cret>\n0\n1\n0\n0\n", "They apply from the next update"},
      {"report passwords differ", true, "type=password&NewPassword=s3cret&NewPassword2=s3creT&ProtectOptions=1",
       "101\n\n" + kAfterTitle, "The two new passwords differ."},
      {"report exclude entry, admin look", true, "type=exreport&admin=1&editmode=0&optType=3&optText=test",
       "101\n\n0\n0\n0\n\n0\n0\n0\n1\n3\ntest\n", "follow them from the next update"},
      {"report password, admin look", true, "type=password&admin=1&ProtectOptions=1",
       "101\n\n0\n0\n0\n\n1\n0\n0\n0\n", "They apply from the next update"},
      {"unknown type rewrites the file unchanged", true, "type=bogus&Organization=x", "101\n\n" + kAfterTitle,
       "Settings saved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site s;
    // Both files are read before the request, because the one that is not addressed must come out
    // unchanged.
    std::string defaultsBefore = ReadFile(s.w.Defaults()), reportBefore = ReadFile(s.Config());
    std::string body = "base=options&action=save&clearreports=0&" + c.body;
    CGIResult r = c.viewer ? s.Post(body) : s.AdminPost(body);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.out, c.message)) << r.out;
    EXPECT_FALSE(Contains(r.out, "RemoveAll()\">")) << "no data to clear";
    // A stored password is a salted hash: check it with the system's
    // crypt(3) and compare the rest of the file byte for byte.
    std::string written = ReadFile(c.viewer ? s.Config() : s.w.Defaults());
    // The salt differs from run to run, so the hash cannot stand in the table. Everything before
    // it is fixed text, so the marker's position in the expected file, here 11, is also where the
    // hash begins in the written one.
    if (c.file.find("<hash of s3cret>") != std::string::npos) {
      size_t at = c.file.find("<hash of s3cret>");
      // The hash runs to the end of its line, whatever its length. A file that ends earlier gives
      // npos, and the test stops before substr is used.
      size_t end = written.find('\n', at);
      ASSERT_NE(end, std::string::npos);
      std::string hash = written.substr(at, end - at);
      // Given a finished hash as its setting, crypt takes method and salt from it and must return
      // the very same text for the right password. It returns null for a setting it does not know,
      // hence the check before the comparison.
      const char* again = crypt("s3cret", hash.c_str());
      EXPECT_TRUE(again && hash == again) << hash;
      // With the marker back in place of the hash, the one comparison below serves the cases with
      // and without a password.
      written.replace(at, end - at, "<hash of s3cret>");
    }
    EXPECT_EQ(written, c.file);
    // A save through the viewer must leave the defaults alone, and a save through vsadmin must
    // leave the report alone.
    EXPECT_EQ(ReadFile(c.viewer ? s.w.Defaults() : s.Config()), c.viewer ? defaultsBefore : reportBefore);
    EXPECT_FALSE(vtest::Exists(s.w.Regen("overall")));
  }
}

// The first line of a settings file is its kind, 101 for web, 102 for proxy and 103 for FTP, and a
// defaults request has to name the same number. The heading shows which kind the handler took it
// for.
TEST(SiteWideOptions, DefaultsOfEachKindAndTheirFiles) {
  struct Case {
    const char* file;
    const char* kind;
    const char* heading;
  } cases[] = {{"oweb.cfg", "101", "Default settings of new site-wide web reports"},
               {"oproxy.cfg", "102", "Default settings of new site-wide proxy reports"},
               {"oftp.cfg", "103", "Default settings of new site-wide FTP reports"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Site s(c.file);
    // Starts with an ampersand so that it can be added to any of the requests below, whatever
    // stands before it.
    std::string d = std::string("&admin=1&defaults=") + c.kind;
    for (const char* type : {"general", "password", "locale", "inreport", "exreport"}) {
      CGIResult page = s.AdminGet(std::string("base=options&action=doedit&type=") + type + d);
      EXPECT_TRUE(Contains(page.out, c.heading)) << type;
      EXPECT_TRUE(Contains(page.out, "ACTION=\"http://127.0.0.1/cgi-bin/admin/vsadmin.cgi\"")) << type;
      // The forms of the defaults do not call HideLoadingWindow. The report's own title form does,
      // as PagesEscapeStoredTextsAndShowTheirFields checks.
      EXPECT_FALSE(Contains(page.out, "HideLoadingWindow")) << type;
    }
    s.AdminPost("base=options&action=save&type=general&Organization=K" + d);
    // Read before the locale form is posted below, so the file shows the title's save alone: the
    // kind, the title and the eight untouched lines.
    EXPECT_EQ(ReadFile(s.w.Defaults()), std::string(c.kind) + "\nK\n" + kAfterTitle);
    // The continue button goes back to the same defaults through vsadmin.
    CGIResult saved = s.AdminPost("base=options&action=save&type=locale" + d);
    // The address stands inside a script string, where each ampersand is written as \x26. The
    // closing quote pins the end of the defaults number.
    EXPECT_TRUE(Contains(saved.out, std::string("admin/vsadmin.cgi?base=options\\x26action=doedit\\x26type=locale"
                                                "\\x26groupindex=0\\x26admin=1\\x26defaults=") + c.kind + "\""))
        << saved.out;
    // Any other action goes back to the frameset of these defaults.
    EXPECT_EQ(s.AdminGet("base=options&action=bogus" + d).out,
              std::string("Location: http://127.0.0.1/cgi-bin/admin/vsadmin.cgi?base=options&action=edit&admin=1"
                          "&defaults=") + c.kind + "\n\n");
  }
}

// The steps work on one site, so each expected file builds on the step before and their order
// matters. Editmode 0 adds, 1 replaces and 2 deletes, with optList as the index from 0. After two
// adds, replacing index 0 turns "shop-" into ".eu"; index 2 equals the count and changes nothing,
// as do -1, 5 and a number too large for a long. Deleting index 0 moves "branch" to the front. In
// the last step the line break is dropped and the text ends at the zero byte, which leaves "ab".
TEST(SiteWideOptions, ListEditsAndIndexesOutsideTheList) {
  Site s;
  struct Step {
    std::string body;
    std::string lists;  // the file from line 9 on after the step
  } steps[] = {
      {"type=inreport&editmode=0&optType=1&optText=shop-", "1\n1\nshop-\n0\n"},
      {"type=inreport&editmode=0&optType=3&optText=branch", "2\n1\nshop-\n3\nbranch\n0\n"},
      {"type=inreport&editmode=1&optList=0&optType=2&optText=.eu", "2\n2\n.eu\n3\nbranch\n0\n"},
      {"type=inreport&editmode=1&optList=2&optType=0&optText=x", "2\n2\n.eu\n3\nbranch\n0\n"},
      {"type=inreport&editmode=1&optList=-1&optType=0&optText=x", "2\n2\n.eu\n3\nbranch\n0\n"},
      {"type=inreport&editmode=2&optList=5", "2\n2\n.eu\n3\nbranch\n0\n"},
      {"type=inreport&editmode=2&optList=-1", "2\n2\n.eu\n3\nbranch\n0\n"},
      {"type=inreport&editmode=2&optList=99999999999999999999", "2\n2\n.eu\n3\nbranch\n0\n"},
      {"type=exreport&editmode=0&optType=0&optText=test", "2\n2\n.eu\n3\nbranch\n1\n0\ntest\n"},
      {"type=exreport&editmode=1&optList=1&optType=0&optText=x", "2\n2\n.eu\n3\nbranch\n1\n0\ntest\n"},
      {"type=inreport&editmode=2&optList=0", "1\n3\nbranch\n1\n0\ntest\n"},
      {"type=exreport&editmode=2&optList=0", "1\n3\nbranch\n0\n"},
      {"type=inreport&editmode=0&optType=1&optText=a%0Ab%00c", "2\n3\nbranch\n1\nab\n0\n"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.body);
    CGIResult r = s.Post("base=options&action=save&clearreports=1&" + st.body);
    // An index outside the list is no error for the user: the same result page comes back, and
    // only the file shows that nothing was changed.
    EXPECT_TRUE(Contains(r.out, "Settings saved")) << r.out;
    // The first eight lines are the same after every step, since list edits may touch only what
    // follows them.
    EXPECT_EQ(ReadFile(s.Config()), "101\n\n0\n0\n0\n\n0\n0\n" + st.lists);
  }
  // The list page shows the entries; a deletion posts a form of ours.
  CGIResult list = s.Get("base=options&action=doedit&type=inreport");
  EXPECT_TRUE(Contains(list.out, "Included Reports"));
  EXPECT_TRUE(Contains(list.out, "Reports to include"));
  // The option's value is the entry's index: "branch" is 0 and "ab", added last, is 1. The words
  // before the text come from the entry's type, here 1.
  EXPECT_TRUE(Contains(list.out, "<OPTION VALUE=\"1\">Starts with: ab\n"));
  // The form carries all a deletion needs except the index: optList comes last and has no value
  // yet.
  EXPECT_EQ(vtest::HiddenFieldsOf(list.out, "frmDelete"),
            "base=options&action=save&type=inreport&editmode=2&clearreports=1&admin=0&defaults=0&optList=");
  // The same request must not appear as an address, because the handler refuses a save that does
  // not arrive as a post.
  EXPECT_FALSE(Contains(list.out, "action=save&type=inreport&editmode=2"));
}

TEST(SiteWideOptions, RequestsOutsideTheHandlersRulesGetTheUsagePageAlone) {
  Site s;
  struct Case {
    const char* what;
    // The requests run while the table is being built, in the order of the rows and all against
    // the one site above. Both lists are empty then, so index 5 lies past the end and -1 before
    // the start.
    CGIResult r;
  } cases[] = {
      {"defaults: clear data", s.AdminPost("base=options&action=cleardata&admin=1&defaults=101")},
      {"defaults: an entry past the list",
       s.AdminGet("base=options&action=edit_edit&type=inreport&editindex=5&admin=1&defaults=101")},
      {"report: an entry past the list", s.Get("base=options&action=edit_edit&type=inreport&editindex=5")},
      {"report: no entry", s.Get("base=options&action=edit_edit&type=exreport&editindex=-1")},
      {"report: a drilldown outside its rules", s.Get("base=drilldown&type=hit&category=2001")},
  };
  for (const Case& c : cases) {
    // The whole output is compared, so a header or part of a page printed before the request was
    // refused would fail as well.
    EXPECT_EQ(c.r.out, "Content-type: text/html\n\n<P>Incorrect usage. Please inform your system administrator.</P>\n")
        << c.what;
    EXPECT_EQ(c.r.status, 0) << c.what;
  }
}

// The first half sends changes without the right password and expects the password page and an
// untouched file. The second half uses the right one, adds an entry, saves a title and then loads
// the settings to see that all of it arrived.
TEST(SiteWideOptions, PasswordGuardsEveryChangeOfAProtectedReport) {
  Site s;
  s.Protect("s3cret", 1);
  // Taken after Protect, so it already holds the hash and the protection that the refused requests
  // must not alter.
  std::string before = ReadFile(s.Config());
  for (const char* body : {"type=general&Organization=X", "type=password&ProtectOptions=0",
                           "type=locale&LocaleTime=2", "type=inreport&editmode=0&optText=x",
                           "type=inreport&editmode=2&optList=0", "type=general&Organization=X&password=wrong",
                           "type=general&Organization=X&admin=1"}) {
    CGIResult r = s.Post(std::string("base=options&action=save&") + body);
    EXPECT_TRUE(AsksPassword(r)) << body << r.out;
  }
  // A change is never taken from an address, password or not.
  EXPECT_EQ(s.Get("base=options&action=save&type=general&Organization=X&password=s3cret").out.rfind("Status: 403", 0),
            0u);
  // This covers the stored hash too: a refused attempt, even one with a wrong password in it, must
  // not renew it.
  EXPECT_EQ(ReadFile(s.Config()), before);

  // The forms of a protected report carry a password box, and a deletion
  // posts it instead of putting it into an address.
  CGIResult list = s.Post("base=options&action=doedit&type=exreport&password=s3cret");
  EXPECT_TRUE(Contains(list.out, "NAME=\"password\""));
  // The list needs an entry before its page offers a deletion, so one is added first and the page
  // is asked for again.
  s.Post("base=options&action=save&type=exreport&editmode=0&optType=0&optText=a&password=s3cret");
  CGIResult withEntry = s.Post("base=options&action=doedit&type=exreport&password=s3cret");
  EXPECT_TRUE(Contains(withEntry.out, "<FORM NAME=\"frmDelete\" METHOD=\"POST\""));
  EXPECT_FALSE(Contains(withEntry.out, "action=save&type=exreport&editmode=2"));

  CGIResult saved = s.Post("base=options&action=save&type=general&Organization=Mine&password=s3cret");
  EXPECT_TRUE(Contains(saved.out, "Settings saved"));
  AdminReportOptions o;
  EXPECT_TRUE(o.LoadOptions(s.Config().c_str(), nullptr, nullptr));
  EXPECT_STREQ(o.Organization, "Mine");
  // The traditional hash it was given is replaced by a salted modern one
  // now that the password has been typed.
  EXPECT_EQ(o.Password[0], '$') << o.Password;
  // The new hash must still belong to the same password, or the owner would be locked out by a
  // save of the title.
  const char* again = crypt("s3cret", o.Password);
  EXPECT_TRUE(again && std::strcmp(again, o.Password) == 0);
  // The entry added earlier has to survive the later save of the title, which writes the whole
  // file again.
  EXPECT_EQ(o.ExcludeReports.Count, 1);
  // The title page and every other form of the report ask for it too.
  for (const char* type : {"general", "password", "locale"})
    EXPECT_TRUE(Contains(s.Get(std::string("base=options&action=doedit&type=") + type).out, "NAME=\"password\""))
        << type;
}

// The switch belongs to the installation, so it binds vsadmin as well as the viewer. It stops
// saves only: the last check still gets the title form.
TEST(SiteWideOptions, EditingSwitchedOffChangesNothing) {
  vtest::InstallSettings settings;
  settings.optionsDisabled = 1;
  Site s("oweb.cfg", settings);
  std::string report = ReadFile(s.Config()), defaults = ReadFile(s.w.Defaults());
  EXPECT_TRUE(Contains(s.Post("base=options&action=save&type=general&Organization=X").out, "cannot be changed"));
  EXPECT_TRUE(Contains(s.AdminPost("base=options&action=save&type=general&admin=1&defaults=101&Organization=X").out,
                       "cannot be changed"));
  EXPECT_TRUE(Contains(s.Post("base=options&action=save&type=inreport&editmode=0&optText=x").out, "cannot be changed"));
  EXPECT_EQ(ReadFile(s.Config()), report);
  EXPECT_EQ(ReadFile(s.w.Defaults()), defaults);
  EXPECT_TRUE(Contains(s.Get("base=options&action=doedit&type=general").out, "NAME=\"Organization\""));
}

// The report is given texts full of markup and quotes, then each page is searched for what it must
// and must not contain. The shared form code also has to leave out what does not apply: the
// defaults have no new password to type, and a list without entries has no Delete button.
TEST(SiteWideOptions, PagesEscapeStoredTextsAndShowTheirFields) {
  Site s;
  s.w.Edit(s.Config(), [](AdminReportOptions& o) {
    std::snprintf(o.Organization, sizeof o.Organization, "%s", "Sum \"<all>\"");
    o.Locale.TimeFormat = 2;
    o.Locale.CharacterSet = 3;
    // Type 7 is none of the known ones and is expected to show as "Matches", while 1 shows as
    // "Starts with" and 3 as "Contains".
    const udtOptionPair entries[] = {{7, "odd"}, {1, "<b>"}, {3, "x\"y"}};
    // AppendEntry returns the new slot at the end of the list, which is filled here. The entries
    // therefore get the indexes 0, 1 and 2 that the pages below are checked for.
    for (const udtOptionPair& entry : entries) *AppendEntry(o.IncludeReports) = entry;
  });
  struct Page {
    std::string query;  // "defaults=" in it: through vsadmin
    std::vector<std::string> present, absent;
  } pages[] = {
      {"action=doedit&type=general",
       {"VALUE=\"Sum &quot;&lt;all&gt;&quot;\"", "<FONT SIZE=\"+2\">Sum &quot;&lt;all&gt;&quot;</FONT>",
        "ACTION=\"vscgi.cgi\" onSubmit=\"return SaveOptions();\"", "HideLoadingWindow"},
       {"<all>"}},
      {"action=doedit&type=locale",
       // The label of the chosen character set names the one the page
       // itself is sent in.
       {"NAME=\"LocaleTime\"", "NAME=\"LocaleDate\"", "<OPTION VALUE=\"2\" SELECTED>24-hour clock",
        "CONTENT=\"text/html; charset=Shift_JIS\"",
        "<OPTION VALUE=\"2\">Central European (ISO-8859-2)\n"
        "                <OPTION VALUE=\"3\" SELECTED>Japanese (Shift-JIS)\n"
        "                <OPTION VALUE=\"4\">Japanese (EUC-JP)\n                <OPTION VALUE=\"5\">Unicode (UTF-8)\n"
        "                <OPTION VALUE=\"1\">Western (ISO-8859-1)\n"},
       {"LocaleAltDate"}},
      {"action=doedit&type=password", {"NAME=\"NewPassword\"", "NAME=\"NewPassword2\"", "NAME=\"ProtectUpdate\""}, {}},
      {"action=doedit&type=password&admin=1&defaults=101", {"NAME=\"ProtectOptions\"", "NAME=\"ProtectUpdate\""},
       {"NewPassword"}},
      {"action=doedit&type=inreport",
       {"<OPTION VALUE=\"0\">Matches: odd\n", "<OPTION VALUE=\"1\">Starts with: &lt;b&gt;\n",
        "<OPTION VALUE=\"2\">Contains: x&quot;y\n"},
       {"<b>"}},
      {"action=doedit&type=exreport", {"Reports to exclude", "- N/A -", "VALUE=\"Add\""}, {"VALUE=\"Delete\""}},
      {"action=edit_edit&type=inreport&editindex=2",
       {"document.frmOptions.optList.selectedIndex = 2;", "VALUE=\"Replace\"", "NAME=\"editmode\" VALUE=\"1\""},
       {}},
      {"action=edit_add&type=exreport", {"NAME=\"editmode\" VALUE=\"0\"", "NAME=\"optText\""}, {"selectedIndex = "}},
  };
  for (const Page& p : pages) {
    SCOPED_TRACE(p.query);
    std::string q = "base=options&" + p.query;
    // The query itself decides the program, since a request for defaults goes to vsadmin and the
    // rest concern the report.
    CGIResult r = Contains(q, "defaults=") ? s.AdminGet(q) : s.Get(q);
    for (const std::string& text : p.present) EXPECT_TRUE(Contains(r.out, text)) << text << "\n" << r.out;
    for (const std::string& text : p.absent) EXPECT_FALSE(Contains(r.out, text)) << text;
  }
  EXPECT_EQ(s.Get("base=options&action=edit_add&type=bogus").out, "");
  // Three entries are stored, so 3 is the first index past the end.
  EXPECT_TRUE(Contains(s.Get("base=options&action=edit_edit&type=inreport&editindex=3").out, "Incorrect usage"));
  // A form of unknown type falls back to the title page, while the line before last expects no
  // output at all when an entry is to be added to an unknown list.
  EXPECT_TRUE(Contains(s.Get("base=options&action=doedit&type=bogus").out, "NAME=\"Organization\""));

  // A type posted back goes into the result page's script as a safe name.
  CGIResult r = s.Post("base=options&action=save&type=gen%27);alert(1);//%3C");
  // Of the posted type gen');alert(1);//< the letters and digits remain, so it can neither close
  // the string nor call anything.
  EXPECT_TRUE(Contains(r.out, "SetHelp( 'genalert1' )")) << r.out;
  EXPECT_FALSE(Contains(r.out, "alert(1)"));
}

// The viewer's start page of the options offers the edit link and no removal. Actions that do not
// apply to a site-wide report, known elsewhere or not, all end in a redirect to the frameset.
TEST(SiteWideOptions, ViewerChoicesAndOtherActions) {
  Site s;
  CGIResult choices = s.Get("base=options");
  // The address stands in an HTML attribute, so its ampersand is written as an entity. In the
  // Location header below it stays plain.
  EXPECT_TRUE(Contains(choices.out, "./vscgi.cgi?base=options&amp;action=edit\"")) << choices.out;
  EXPECT_TRUE(Contains(choices.out, "Edit the report's settings"));
  EXPECT_TRUE(Contains(choices.out, "hlpoaconfig.html"));
  EXPECT_FALSE(Contains(choices.out, "action=remove"));
  for (const char* action : {"bogus", "remove", "cleardata", "titles"})
    EXPECT_EQ(s.Post(std::string("base=options&action=") + action).out,
              "Location: http://127.0.0.1/cgi-bin/overall/vscgi.cgi?base=options&action=edit\n\n")
        << action;
}
