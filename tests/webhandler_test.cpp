// The options handler of web reports run as the web server runs it: vsadmin
// for the default settings, the viewer stand-in vscgi in a report's CGI
// directory for a report's own settings. Each test checks the answer and
// the files on disk (settings file, "regen.lck", stored summaries). What it
// shares with the proxy and FTP handlers is tested over the three kinds in
// kindhandler_test.cpp.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "install/vsr.h"
#include "options/optionkit.h"
#include "support/install.h"
#include "support/kindtree.h"
#include "util/crypt.h"
#include "util/dates.h"
#include "util/escape.h"
#include "web/db/webdb.h"
#include "web/options/websettings.h"

using vtest::CGIResult;
using vtest::InstallTree;

namespace {

using vtest::Contains;
using vtest::Exists;
using vtest::ReadFile;
using vtest::TouchSummary;
using vtest::WriteFile;

std::string Mask(std::initializer_list<int> on) {
  std::string m(28, '0');
  for (int i : on) m[static_cast<size_t>(i)] = '1';
  return m;
}

// Positions in the mask text.
enum { kHost = 0, kDepartment = 18 };

// An install tree with the default web settings and web reports whose
// settings start as a copy of them.
class WebTree : public vtest::KindTree<WebReportOptions> {
 public:
  WebTree() : WebTree(vtest::InstallSettings()) {}
  explicit WebTree(const vtest::InstallSettings& s) : KindTree("web.cfg", s) {}
};
using Loaded = vtest::LoadedSettings<WebReportOptions>;

}  // namespace

// What the web defaults' general form holds and how its save stores the
// site address and the web fields.
TEST(WebOptions, DefaultsSaveTheWebFieldsOfTheGeneralForm) {
  WebTree w;
  CGIResult form = w.tree.AdminGet("base=options&action=doedit&type=general&admin=1&defaults=1");
  EXPECT_TRUE(Contains(form.out, "NAME=\"Organization\" SIZE=30 MAXLENGTH=300 VALUE=\"Web site\""));
  CGIResult saved = w.tree.AdminPost(
      "base=options&action=save&type=general&clearreports=0&admin=1&defaults=1&Organization=Our+%3Csite%3E"
      "&SiteUrl=www.example.org%2Fshop&CaseSensitive=1&VisitThreshold=20&PathLen=6&ResolveTitles=1");
  EXPECT_TRUE(Contains(saved.out, "The default settings are saved.")) << saved.out;
  Loaded d(w.tree.adminDataDir() + "web.cfg");
  EXPECT_STREQ(d.s.Organization, "Our <site>");
  EXPECT_STREQ(d.s.SiteUrl, "http://www.example.org");
  EXPECT_EQ(d.s.PathLen, 6);
  EXPECT_EQ(d.s.VisitThreshold, 20);
  EXPECT_EQ(d.s.CaseSensitive, 1);
}

TEST(WebOptions, VsadminWithoutDefaultsEditsTheWebDefaults) {
  // As the front door chooses the web handler for no kind, the handler
  // works on the web defaults, and its pages and saves name the kind.
  WebTree w;
  for (const char* query : {"base=options&action=edit&admin=1", "base=options&action=edit&defaults="}) {
    CGIResult r = w.tree.AdminGet(query);
    EXPECT_TRUE(Contains(r.out, "webside.html")) << query << "\n" << r.out;
    EXPECT_TRUE(Contains(r.out, "type=general&admin=1&defaults=1\"")) << query << "\n" << r.out;
    EXPECT_EQ(r.status, 0);
  }
  CGIResult general = w.tree.AdminGet("base=options&action=doedit&type=general&admin=1");
  EXPECT_TRUE(Contains(general.out, "NAME=\"defaults\" VALUE=\"1\"")) << general.out;
  std::string before = ReadFile(w.tree.adminDataDir() + "web.cfg");
  CGIResult saved = w.tree.AdminPost("base=options&action=save&type=general&admin=1&Organization=Shop&SiteUrl=x&PathLen=4");
  EXPECT_TRUE(Contains(saved.out, "Settings saved")) << saved.out;
  EXPECT_NE(ReadFile(w.tree.adminDataDir() + "web.cfg"), before);
  EXPECT_FALSE(std::filesystem::exists(w.tree.dataDir() + "default"));
}

TEST(WebOptions, ViewerStandInAnswersOtherRequestsPlainly) {
  WebTree w;
  w.AddReport("sales");
  CGIResult r = w.Get("sales", "base=view&report=Full");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Contains(r.out, "The report viewer is not part of this package")) << r.out;
}

TEST(WebOptions, DepartmentChangesRebuildTheDepartmentSummary) {
  WebTree w;
  w.AddReport("sales");
  w.Edit(w.Config("sales"), [](WebReportOptions& s) { s.ReportMask.Department = 1; });
  std::string dir = w.DataDir("sales");
  TouchSummary(dir, "depart");
  TouchSummary(dir, "host");
  WriteFile(w.Regen("sales"), Mask({kHost}) + "\n");
  CGIResult r = w.Post("sales", "base=options&action=save&type=depart&editmode=0&optName=Sales");
  EXPECT_TRUE(Contains(r.out, "Settings saved"));
  EXPECT_EQ(ReadFile(w.Regen("sales")), Mask({kHost, kDepartment}) + "\n");
  EXPECT_FALSE(Exists(dir + "depart.dat"));
  EXPECT_TRUE(Exists(dir + "host.dat"));
  EXPECT_EQ(Loaded(w.Config("sales")).s.depart.Count, 1);
  // Continue after the department-host switch returns to the departments.
  CGIResult hosts = w.Post("sales", "base=options&action=save&type=departmenthosts&DepartmentHosts=1");
  EXPECT_TRUE(Contains(hosts.out, "type=depart\\x26groupindex")) << hosts.out;
  EXPECT_EQ(Loaded(w.Config("sales")).s.DepartmentHosts, 1);
}

TEST(WebOptions, ListGroupMemberAndAdEdits) {
  WebTree w;
  w.AddReport("sales");
  auto save = [&](const std::string& body) {
    return w.Post("sales", "base=options&action=save&clearreports=1&" + body);
  };
  save("type=exhost&editmode=0&optType=1&optText=10.");
  save("type=exhost&editmode=0&optType=3&optText=crawler");
  save("type=exhost&editmode=1&optList=0&optType=2&optText=.example.com");
  save("type=exhost&editmode=1&optList=7&optType=0&optText=ignored");
  save("type=exhost&editmode=2&optList=9");
  {
    Loaded l(w.Config("sales"));
    ASSERT_EQ(l.s.exhost.Count, 2);
    EXPECT_EQ(l.s.exhost.Items[0].type, 2);
    EXPECT_STREQ(l.s.exhost.Items[0].text, ".example.com");
    EXPECT_STREQ(l.s.exhost.Items[1].text, "crawler");
  }
  save("type=exhost&editmode=2&optList=0");
  EXPECT_STREQ(Loaded(w.Config("sales")).s.exhost.Items[0].text, "crawler");

  // Groups keep name order; a replaced group keeps its members.
  save("type=hostgrp&editmode=0&optName=Zeta&optValue=zz&optBox=1");
  save("type=hostgrp&editmode=0&optName=alpha&optValue=aa");
  save("type=hostgrp_element&groupindex=1&editmode=0&optType=1&optText=10.1.");
  save("type=hostgrp_element&groupindex=1&editmode=0&optType=0&optText=gw");
  save("type=hostgrp_element&groupindex=5&editmode=0&optType=0&optText=nowhere");
  save("type=hostgrp&editmode=1&optList=1&optName=Beta&optValue=bb&optBox=0");
  {
    Loaded l(w.Config("sales"));
    ASSERT_EQ(l.s.hostgrp.Count, 2);
    EXPECT_STREQ(l.s.hostgrp.Items[0].name, "alpha");
    EXPECT_STREQ(l.s.hostgrp.Items[1].name, "Beta");
    EXPECT_STREQ(l.s.hostgrp.Items[1].value, "bb");
    ASSERT_EQ(l.s.hostgrp.Items[1].elementCount, 2);
    EXPECT_STREQ(l.s.hostgrp.Items[1].elements[0].pattern, "10.1.");
    EXPECT_EQ(l.s.hostgrp.Items[1].elements[0].matchMode, 1);
  }
  save("type=hostgrp_element&groupindex=1&editmode=2&optList=0");
  EXPECT_STREQ(Loaded(w.Config("sales")).s.hostgrp.Items[1].elements[0].pattern, "gw");

  // Departments and spider groups keep the member's kind.
  save("type=spider&editmode=0&optName=bots");
  save("type=spider_element&groupindex=0&editmode=0&optGroup=1&optType=3&optText=bot");
  {
    Loaded l(w.Config("sales"));
    ASSERT_EQ(l.s.spider.Items[0].elementCount, 1);
    EXPECT_EQ(l.s.spider.Items[0].elements[0].kind, 1);
    EXPECT_EQ(l.s.spider.Items[0].elements[0].matchMode, 3);
  }

  // Ads: duplicates are refused and nothing is written.
  save("type=ads&editmode=0&optName=Spring&optFile=spring.gif&optURL=http://a.example/");
  std::string before = ReadFile(w.Config("sales"));
  CGIResult dup = save("type=ads&editmode=0&optName=Other&optFile=spring.gif&optURL=http://b.example/");
  EXPECT_TRUE(Contains(dup.out, "Settings not saved"));
  EXPECT_TRUE(Contains(dup.out, "Another ad already uses this image file."));
  EXPECT_EQ(ReadFile(w.Config("sales")), before);
  CGIResult name = save("type=ads&editmode=0&optName=Spring&optFile=b.gif&optURL=http://b.example/");
  EXPECT_TRUE(Contains(name.out, "Another ad already has this name."));
  CGIResult same = save("type=ads&editmode=1&optList=0&optName=Spring&optFile=spring.gif&optURL=http://c.example/");
  EXPECT_TRUE(Contains(same.out, "Settings saved"));
  EXPECT_STREQ(Loaded(w.Config("sales")).s.ads.Items[0].url, "http://c.example/");
  CGIResult track = save("type=vsadtrack&VSAdTrack=http://t.example/vsadtrack.cgi");
  EXPECT_TRUE(Contains(track.out, "type=ads\\x26groupindex"));

  // Log entries lose trailing blanks; a pattern without files is saved with
  // a warning.
  CGIResult log = save("type=logs&editmode=0&optType=0&optText=" + UrlEncode((w.tree.root() + "logs/<none>.log  ").c_str()));
  EXPECT_TRUE(Contains(log.out, "No file matches the log file"));
  EXPECT_TRUE(Contains(log.out, "&lt;none&gt;.log"));
  EXPECT_FALSE(Contains(log.out, "<none>"));
  EXPECT_EQ(std::string(Loaded(w.Config("sales")).s.logs.Items[0].text), w.tree.root() + "logs/<none>.log");
  // A pattern that would walk the whole file system is saved with a
  // warning, without being expanded.
  CGIResult wide = save("type=logs&editmode=0&optType=0&optText=" + UrlEncode("/*/*/*/*/*/*/*/*/*/*.log"));
  EXPECT_TRUE(Contains(wide.out, "The log file /*/*/*/*/*/*/*/*/*/*.log: too many matches.")) << wide.out;
  EXPECT_EQ(Loaded(w.Config("sales")).s.logs.Count, 2);
}

TEST(WebOptions, DatesAreSwappedWhenTheEndComesFirst) {
  WebTree w;
  w.AddReport("sales");
  w.Post("sales", "base=options&action=save&type=dates&StartDate=1&_startmonth=3&_startday=1&_startyear1=20"
                  "&_startyear2=24&EndDate=1&_endmonth=1&_endday=15&_endyear1=20&_endyear2=24");
  Loaded l(w.Config("sales"));
  EXPECT_EQ(l.s.StartDate, lConvertToJulianDate(15, 1, 2024));
  EXPECT_EQ(l.s.EndDate, lConvertToJulianDate(1, 3, 2024));
  w.Post("sales", "base=options&action=save&type=dates&StartDate=0&_startmonth=3&_startday=1&_startyear1=20"
                  "&_startyear2=24&EndDate=1&_endmonth=1&_endday=15&_endyear1=20&_endyear2=24");
  EXPECT_EQ(Loaded(w.Config("sales")).s.StartDate, 0);
}

TEST(WebOptions, RequestIndexesAreCheckedAgainstTheirLists) {
  WebTree w;
  w.AddReport("sales");
  for (const char* query : {"base=options&action=edit_edit&type=exhost&editindex=3",
                            "base=options&action=edit_edit&type=exhost&editindex=-1",
                            "base=options&action=edit_edit&type=hostgrp&editindex=0",
                            "base=options&action=doedit&type=hostgrp_element&groupindex=0",
                            "base=options&action=edit_add&type=spider_element&groupindex=-4",
                            "base=options&action=edit_edit&type=ads&editindex=99999999999"}) {
    CGIResult r = w.Get("sales", query);
    EXPECT_EQ(r.status, 0) << query;
    EXPECT_TRUE(Contains(r.out, "Incorrect usage")) << query << r.out;
  }
  // An unknown type on an edit page answers nothing; on doedit the general form.
  EXPECT_EQ(w.Get("sales", "base=options&action=edit_add&type=bogus").out, "");
  EXPECT_TRUE(Contains(w.Get("sales", "base=options&action=doedit&type=bogus").out, "NAME=\"Organization\""));
  // A type that goes back into the result page keeps only letters, digits
  // and '_'.
  CGIResult r = w.Post("sales", "base=options&action=save&type=gen%27);alert(1);//%3C");
  EXPECT_TRUE(Contains(r.out, "SetHelp( 'genalert1' )")) << r.out;
  EXPECT_FALSE(Contains(r.out, "alert(1)"));
}

// What the password guards beyond every kind's changes (kindhandler_test):
// the titles' protection, the web lists, a refused save asked for again,
// the forms of a protected report and its pending rebuild.
TEST(WebOptions, PasswordGuardsTheWebReportsOwnChanges) {
  WebTree w;
  w.AddReport("sales");
  CGIResult set = w.Post("sales", "base=options&action=save&type=password&NewPassword=s3cret&NewPassword2=s3cret"
                                  "&ProtectOptions=1&ProtectRemove=1&ProtectEditTitles=1");
  ASSERT_TRUE(Contains(set.out, "Settings saved"));
  EXPECT_TRUE(bPasswordMatches("s3cret", Loaded(w.Config("sales")).s.Password));
  CGIResult differ = w.Post("sales", "base=options&action=save&type=password&NewPassword=a&NewPassword2=b"
                                     "&password=s3cret");
  EXPECT_TRUE(Contains(differ.out, "The two new passwords differ."));

  std::string config = ReadFile(w.Config("sales"));
  auto asksPassword = [](const CGIResult& r) { return Contains(r.out, "TYPE=PASSWORD") && Contains(r.out, "NAME=\"password\""); };
  // Saves and list deletions.
  for (const char* body : {"base=options&action=save&type=general&Organization=X&PathLen=4",
                           "base=options&action=save&type=password&ProtectOptions=0",
                           "base=options&action=save&type=indices&editmode=2&optList=0",
                           "base=options&action=save&type=general&Organization=X&password=wrong"}) {
    EXPECT_TRUE(asksPassword(w.Post("sales", body))) << body;
  }
  EXPECT_EQ(ReadFile(w.Config("sales")), config);
  EXPECT_FALSE(Exists(w.Regen("sales")));

  // A refused save is asked for again where it was made: the prompt says
  // nothing was saved and posts back what was typed (escaped), not the
  // options frameset of "edit"; with the password it is saved as typed.
  CGIResult again = w.Post("sales", "base=options&action=save&type=general&Organization=Caf%C3%A9+%22%3CZ%3E%22"
                                    "&PathLen=4&password=wrong");
  EXPECT_TRUE(Contains(again.out, "Nothing has been saved yet.")) << again.out;
  EXPECT_FALSE(Contains(again.out, "<FRAMESET"));
  EXPECT_FALSE(Contains(again.out, "wrong"));
  for (const char* field : {"NAME=\"action\" VALUE=\"save\"", "NAME=\"type\" VALUE=\"general\"",
                            "NAME=\"Organization\" VALUE=\"Caf\xC3\xA9 &quot;&lt;Z&gt;&quot;\"",
                            "NAME=\"badpw\" VALUE=\"1\"", "ACTION=\"http://127.0.0.1/cgi-bin/sales/vscgi.cgi\""})
    EXPECT_TRUE(Contains(again.out, field)) << field << "\n" << again.out;
  CGIResult retried = w.Post("sales", "base=options&action=save&type=general&Organization=Caf%C3%A9&PathLen=4"
                                      "&badpw=1&password=wrong");
  EXPECT_TRUE(Contains(retried.out, "Wrong password")) << retried.out;
  EXPECT_EQ(ReadFile(w.Config("sales")), config);
  CGIResult typed = w.Post("sales", "base=options&action=save&type=general&Organization=Caf%C3%A9&PathLen=4"
                                    "&badpw=1&password=s3cret");
  EXPECT_TRUE(Contains(typed.out, "Settings saved")) << typed.out;
  EXPECT_STREQ(Loaded(w.Config("sales")).s.Organization, "Caf\xC3\xA9");
  config = ReadFile(w.Config("sales"));
  CGIResult ok = w.Post("sales", "base=options&action=save&type=indices&editmode=2&optList=0&password=s3cret");
  EXPECT_TRUE(Contains(ok.out, "Settings saved"));
  EXPECT_EQ(Loaded(w.Config("sales")).s.indices.Count, 1);

  // The forms of a protected report carry a password box; deletions post it.
  CGIResult list = w.Post("sales", "base=options&action=doedit&type=indices&password=s3cret");
  EXPECT_TRUE(Contains(list.out, "NAME=\"frmDelete\" METHOD=\"POST\""));
  EXPECT_FALSE(Contains(list.out, "editmode=2"));

  // Data: remove, cleardata, titles, titles_save, removearc.
  std::string dir = w.DataDir("sales");
  TouchSummary(dir, "host");
  WriteFile(w.Regen("sales"), Mask({kHost}) + "\n");
  for (const char* body : {"base=options&action=cleardata", "base=options&action=remove&password=bad",
                           "base=options&action=titles", "base=options&action=removearc",
                           "base=options&action=titles_save&optList=%2Fa.html&optText=A"}) {
    EXPECT_TRUE(asksPassword(w.Post("sales", body))) << body;
  }
  EXPECT_TRUE(Exists(dir + "host.dat"));
  EXPECT_EQ(ReadFile(w.Regen("sales")), Mask({kHost}) + "\n");

  CGIResult cleared = w.Post("sales", "base=options&action=cleardata&password=s3cret");
  EXPECT_TRUE(Contains(cleared.out, "parent.location = \"http://127.0.0.1/vistrel/sales/index.html\""))
      << cleared.out;
  EXPECT_FALSE(Exists(dir + "host.dat"));
  EXPECT_FALSE(Exists(w.Regen("sales")));
}

TEST(WebOptions, PageTitlesKeepTheirPageThroughTheEditor) {
  WebTree w;
  w.AddReport("sales");
  const std::string page = "/shop/a+b%41.html?x=1&y=2";
  CGIResult saved =
      w.Post("sales", "base=options&action=titles_save&optText=" + UrlEncode("Shop <b>") + "&optList=" +
                          UrlEncode(UrlEncode(page.c_str()).c_str()));
  EXPECT_TRUE(Contains(saved.out, "Page title saved")) << saved.out;
  EXPECT_EQ(ReadFile(w.Regen("sales")), Mask({}) + "\n");

  CGIResult editor = w.Get("sales", "base=options&action=titles");
  EXPECT_TRUE(Contains(editor.out, "<OPTION VALUE=\"" + HtmlEscape(UrlEncode(page.c_str()).c_str()) + "\">"))
      << editor.out;
  EXPECT_TRUE(Contains(editor.out, "Shop &lt;b&gt;"));
  EXPECT_FALSE(Contains(editor.out, "Shop <b>"));

  ASSERT_TRUE(bInitDBSubsystem(10, 32));
  {
    WebDB db(w.DataDir("sales").c_str(), 1, 0);
    char p[2048], t[2048];
    long date = 0;
    ASSERT_EQ(db.iGetFirstPageTitle(p, date, t), WalkResult::kRecord);
    EXPECT_EQ(std::string(p), page);
    EXPECT_STREQ(t, "Shop <b>");
  }
  bShutdownDBSubsystem();
}

// A title the database cannot take (another process holds its file, as a
// running analysis does) is not shown as saved: the answer names the file,
// and the title stays as it was.
TEST(WebOptions, APageTitleHeldUpByAnotherProcessIsNotShownAsSaved) {
  WebTree w;
  w.AddReport("sales");
  std::string dir = w.DataDir("sales");
  ASSERT_TRUE(Contains(w.Post("sales", "base=options&action=titles_save&optText=Old&optList=%252Fa.html").out,
                       "Page title saved"));
  vtest::HeldLock lock(dir + "title.dat");
  ASSERT_TRUE(lock.held());
  CGIResult held = w.Post("sales", "base=options&action=titles_save&optText=New&optList=%252Fa.html");
  lock.Release();
  EXPECT_FALSE(Contains(held.out, "Page title saved")) << held.out;
  EXPECT_TRUE(Contains(held.out, dir + "title")) << held.out;

  ASSERT_TRUE(bInitDBSubsystem(10, 32));
  {
    WebDB db(dir.c_str(), 1, 0);
    char p[2048], t[2048];
    long date = 0;
    ASSERT_EQ(db.iGetFirstPageTitle(p, date, t), WalkResult::kRecord);
    EXPECT_STREQ(p, "/a.html");
    EXPECT_STREQ(t, "Old");
  }
  bShutdownDBSubsystem();
}

// The edit rules on their own, in-process.
TEST(OptionKit, GroupInsertionKeepsNameOrder) {
  PosList<udtGroup> groups{};
  for (const char* name : {"m", "B", "z", "a", "b"}) ApplyGroupEdit(groups, kEditAdd, 0, name, "", 0);
  std::string order;
  for (long i = 0; i < groups.Count; ++i) order += std::string(groups.Items[i].name) + ",";
  // Equal names (b, B) put the newer one first.
  EXPECT_EQ(order, "a,b,B,m,z,");
  EXPECT_EQ(ApplyGroupEdit(groups, kEditDelete, 5, "", "", 0), 0);
  EXPECT_EQ(ApplyGroupEdit(groups, kEditReplace, 9, "c", "", 0), 1);  // out of range: inserted empty
  EXPECT_STREQ(groups.Items[3].name, "c");
  FreeList(groups);

  PosList<udtAd> ads{};
  ApplyAdEdit(ads, kEditAdd, 0, "n1", "f1", "u1");
  ApplyAdEdit(ads, kEditAdd, 0, "n2", "f2", "u2");
  EXPECT_EQ(iFindDuplicateAd(ads, kEditAdd, 0, "n9", "f2", "u1"), 2);  // first ad decides: its address
  EXPECT_EQ(iFindDuplicateAd(ads, kEditAdd, 0, "n2", "f9", "u9"), 3);
  EXPECT_EQ(iFindDuplicateAd(ads, kEditReplace, 1, "n2", "f2", "u2"), 0);
  EXPECT_EQ(iFindDuplicateAd(ads, kEditDelete, 0, "n1", "f1", "u1"), 0);
  FreeList(ads);
}

// What the option pages show, for a table of requests: markers that must be
// there and markers that must not.
TEST(WebOptionPages, PagesOfEachFamily) {
  WebTree w;
  w.AddReport("sales");
  w.Edit(w.Config("sales"), [](WebReportOptions& s) {
    s.DepartmentHosts = 2;
    s.Locale.DateFormat = 3;
    s.StartDate = lConvertToJulianDate(5, 2, 2024);
    BoundedCopy(s.Organization, sizeof s.Organization, "Sales & <Co>");
  });
  w.Post("sales", "base=options&action=save&type=depart&editmode=0&optName=Sales+%26+Co");
  w.Post("sales", "base=options&action=save&type=depart_element&groupindex=0&editmode=0&optGroup=1&optType=1"
                  "&optText=j");
  struct Case {
    std::string query;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"base=options&action=doedit&type=exhost&admin=0",
       {"- N/A -", "VALUE=\"Add\"", "Sales &amp; &lt;Co&gt;", "HideLoadingWindow",
        "http://127.0.0.1/cgi-bin/sales/vscgi.cgi?base=options&action=edit_add&type=exhost&admin=0&defaults=0"},
       {"VALUE=\"Delete\"", "<Co>"}},
      {"base=options&action=doedit&type=depart&admin=1",
       {"NAME=\"DepartmentHosts\" VALUE=\"1\" onClick", "NAME=\"DepartmentHosts\" VALUE=\"0\" onClick",
        "VALUE=\"departmenthosts\"", "Sales &amp; Co", "The Departments summary is switched off", "SIZE=9"},
       {"CHECKED", "HideLoadingWindow"}},
      {"base=options&action=doedit&type=depart_element&groupindex=0",
       {"Members of the department Sales &amp; Co", "Users including those starting with j", "groupindex=0"},
       {}},
      {"base=options&action=edit_edit&type=depart_element&groupindex=0&editindex=0",
       {"NAME=\"optGroup\"", "selectedIndex = 0;", "ChangedSelection( document.frmOptions )", "VALUE=\"Replace\""},
       {}},
      {"base=options&action=doedit&type=dates",
       {"NAME=\"_startyear1\"", "<OPTION VALUE=\"20\" SELECTED>20", "<OPTION VALUE=\"24\" SELECTED>24",
        "<OPTION VALUE=\"2\" SELECTED>February"},
       {", <SELECT"}},
      {"base=options&action=doedit&type=password",
       {"NAME=\"NewPassword\"", "NAME=\"ProtectOptions\""}, {}},
      {"base=options&action=doedit&type=links",
       {"The Links summary is switched off", "vslinktrack.cgi: ", "onSubmit=\"return SaveOptions();\""}, {}},
      {"base=options&action=doedit&type=ads",
       {"VALUE=\"vsadtrack\"", "counts clicks on ads, vslinktrack.cgi: "}, {}},
      {"base=options&action=bogus",
       {"./vscgi.cgi?base=options&amp;action=removearc", "bullet.gif", "LoadPage()"}, {}},
  };
  for (const Case& c : cases) {
    CGIResult r = w.Get("sales", c.query);
    for (const std::string& p : c.present) EXPECT_TRUE(Contains(r.out, p)) << c.query << " lacks " << p << "\n" << r.out;
    for (const std::string& a : c.absent) EXPECT_FALSE(Contains(r.out, a)) << c.query << " has " << a;
  }
  // The year lists come first with date format 3: the year before the month.
  CGIResult dates = w.Get("sales", "base=options&action=doedit&type=dates");
  EXPECT_LT(dates.out.find("_startyear2"), dates.out.find("_startmonth"));

  // Defaults: forms post to vsadmin without a submit handler; no password boxes.
  CGIResult d = w.tree.AdminGet("base=options&action=doedit&type=password&admin=1&defaults=1");
  EXPECT_TRUE(Contains(d.out, "ACTION=\"http://127.0.0.1/cgi-bin/admin/vsadmin.cgi\">"));
  EXPECT_FALSE(Contains(d.out, "NewPassword"));
  CGIResult list = w.tree.AdminGet("base=options&action=doedit&type=inpage&admin=1&defaults=1");
  EXPECT_TRUE(Contains(list.out, "http://127.0.0.1/cgi-bin/admin/vsadmin.cgi?base=options&action=edit_add&type=inpage"
                                 "&admin=1&defaults=1"));
}

TEST(WebOptionPages, PageTitlesAreListedAHundredAtATime) {
  WebTree w;
  w.AddReport("sales");
  ASSERT_TRUE(bInitDBSubsystem(10, 32));
  {
    WebDB db(w.DataDir("sales").c_str(), 0, 0);
    char page[32];
    for (int i = 1; i <= 250; ++i) {
      std::snprintf(page, sizeof page, "/p%03d.html", i);
      db.SetTitle(page, 0, "T");
    }
  }
  bShutdownDBSubsystem();
  auto links = [&](long start) {
    CGIResult r = w.Get("sales", "base=options&action=titles&start=" + std::to_string(start));
    std::string found;
    size_t at = 0;
    while ((at = r.out.find("action=titles&amp;start=", at)) != std::string::npos) {
      at += 24;
      found += r.out.substr(at, r.out.find('"', at) - at) + ",";
    }
    return found;
  };
  EXPECT_EQ(links(0), "101,151,");
  EXPECT_EQ(links(101), "1,201,");
  CGIResult r = w.Get("sales", "base=options&action=titles&start=101");
  EXPECT_TRUE(Contains(r.out, "/p101.html -&gt; T"));
  EXPECT_FALSE(Contains(r.out, "/p100.html"));
  EXPECT_TRUE(Contains(r.out, ">Next 50</A>"));
}

// The default settings of proxy and FTP reports beside the web ones, for
// what every kind's pages share.
void AddKindDefaults(WebTree& w) {
  for (const char* name : {"proxy.cfg", "ftp.cfg"})
    WriteFile(w.tree.adminDataDir() + name, ReadFile(vtest::SourceFile(std::string("data/templates/") + name)));
}

TEST(WebOptions, ANumberBoxHoldingNoNumberIsRefusedByName) {
  // Each kind's number box.
  WebTree w;
  AddKindDefaults(w);
  struct Kind {
    const char* defaults;
    const char* file;
    const char* field;
    const char* label;
  } kinds[] = {{"1", "web.cfg", "VisitThreshold", "Visit threshold (minutes)"},
               {"2", "proxy.cfg", "SessionThreshold", "Minutes of inactivity that end a session"},
               {"3", "ftp.cfg", "SessionThreshold", "Minutes of inactivity that end a session"}};
  struct Value {
    const char* typed;  // URL-encoded
    bool saved;
  } values[] = {{"abc", false}, {"12x", false}, {"1.5", false}, {"-", false}, {"%2045%20", true}, {"", true},
                {"45", true}};
  for (const Kind& k : kinds) {
    for (const Value& v : values) {
      std::string config = w.tree.adminDataDir() + k.file;
      std::string before = ReadFile(config);
      CGIResult r = w.tree.AdminPost(std::string("base=options&action=save&type=general&admin=1&Organization=Typed") +
                                    "&PathLen=4&defaults=" + k.defaults + "&" + k.field + "=" + v.typed);
      std::string what = std::string(k.file) + " " + v.typed;
      if (v.saved) {
        EXPECT_TRUE(Contains(r.out, "Settings saved")) << what << "\n" << r.out;
        EXPECT_TRUE(Contains(ReadFile(config), "Typed")) << what;
      } else {
        EXPECT_TRUE(Contains(r.out, "Settings not saved")) << what << "\n" << r.out;
        EXPECT_TRUE(Contains(r.out, std::string("Nothing was saved: ") + k.label + " takes a whole number."))
            << what << "\n" << r.out;
        EXPECT_TRUE(Contains(r.out, "history.back()")) << what;
        EXPECT_EQ(ReadFile(config), before) << what;
      }
      WriteFile(config, ReadFile(vtest::SourceFile(std::string("data/templates/") + k.file)));
    }
  }
}

// The add forms of every pattern list, of what a report takes in and of
// what it leaves out alike, offer the four modes under one lead that reads
// right on both; a member stored with a mode no form offers reads as
// matching exactly.
TEST(WebOptions, ModeListsLeadAlikeAndAnUnknownModeReadsAsMatches) {
  WebTree w;
  AddKindDefaults(w);
  const char* queries[] = {"defaults=1&type=exhost", "defaults=1&type=exuser", "defaults=1&type=expage",
                           "defaults=2&type=exhost", "defaults=2&type=expage", "defaults=3&type=exfile",
                           "defaults=3&type=exuser", "defaults=1&type=inhost", "defaults=2&type=inpage",
                           "defaults=3&type=infile"};
  for (const char* q : queries) {
    CGIResult r = w.tree.AdminGet(std::string("base=options&action=edit_add&admin=1&") + q);
    EXPECT_TRUE(Contains(r.out, "<OPTION VALUE=\"0\" SELECTED>Apply to those matching exactly")) << q << "\n" << r.out;
    EXPECT_TRUE(Contains(r.out, "<OPTION VALUE=\"3\">Apply to those containing")) << q;
  }

  w.AddReport("sales");
  w.Post("sales", "base=options&action=save&type=depart&editmode=0&optName=Sales");
  w.Post("sales", "base=options&action=save&type=depart_element&groupindex=0&editmode=0&optGroup=1&optType=1"
                  "&optText=j");
  w.Edit(w.Config("sales"), [](WebReportOptions& s) { s.depart.Items[0].elements[0].matchMode = 7; });
  CGIResult r = w.Get("sales", "base=options&action=doedit&type=depart_element&groupindex=0");
  EXPECT_TRUE(Contains(r.out, "Users including those matching exactly j")) << r.out;
}
