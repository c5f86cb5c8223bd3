// The options handler of proxy reports run as the web server runs it:
// vsadmin for the default proxy settings (defaults 2), the viewer stand-in
// vscgi for a sample report. Each test checks the answer and the files on
// disk (settings file, "regen.lck", stored summaries). What it shares with
// the web and FTP handlers is tested over the three kinds in
// kindhandler_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "options/posconfig.h"
#include "install/vsr.h"
#include "proxy/proxysettings.h"
#include "support/kindtree.h"
#include "util/crypt.h"
#include "util/escape.h"

using vtest::CGIResult;
using vtest::Contains;
using vtest::Exists;
using vtest::ReadFile;
using vtest::TouchSummary;
using vtest::WriteFile;

namespace {

using ProxyTree = vtest::KindTree<ProxyReportOptions>;
using Loaded = vtest::LoadedSettings<ProxyReportOptions>;

ProxyTree Tree(const vtest::InstallSettings& s = vtest::InstallSettings()) { return ProxyTree("proxy.cfg", s); }


}  // namespace

// What the proxy defaults' forms hold, and that their summaries and
// departments touch no data directory.
TEST(ProxyOptions, DefaultsHaveTheProxyFieldsAndNoData) {
  ProxyTree w = Tree();
  CGIResult form = w.tree.AdminGet("base=options&action=doedit&type=general&admin=1&defaults=2");
  EXPECT_TRUE(Contains(form.out, "NAME=\"SessionThreshold\""));
  EXPECT_TRUE(Contains(form.out, "WarnSiteHostname()"));
  // The password form of the defaults has only the protection switches.
  CGIResult pw = w.tree.AdminGet("base=options&action=doedit&type=password&admin=1&defaults=2");
  EXPECT_FALSE(Contains(pw.out, "NewPassword"));
  EXPECT_TRUE(Contains(pw.out, "NAME=\"ProtectSaveCustom\""));
  EXPECT_TRUE(Contains(pw.out, "Password Options"));

  CGIResult saved = w.tree.AdminPost(
      "base=options&action=save&type=general&clearreports=0&admin=1&defaults=2&Organization=Our+%3Cproxy%3E"
      "&SessionThreshold=20&CaseSensitive=1");
  EXPECT_TRUE(Contains(saved.out, "The default settings are saved.")) << saved.out;
  Loaded d(w.Defaults());
  EXPECT_STREQ(d.s.Organization, "Our <proxy>");
  EXPECT_EQ(d.s.SessionThreshold, 20);
  EXPECT_EQ(d.s.CaseSensitive, 1);
  // Summaries and departments of the defaults touch no data directory.
  w.tree.AdminPost("base=options&action=save&type=summaries&admin=1&defaults=2&HostSummary=1&DepartmentSummary=1");
  w.tree.AdminPost("base=options&action=save&type=depart&admin=1&defaults=2&editmode=0&optName=Sales");
  EXPECT_EQ(Loaded(w.Defaults()).s.depart.Count, 1);
  EXPECT_FALSE(Exists(w.tree.dataDir() + "default"));
}

TEST(ProxyOptions, ListAndGroupEdits) {
  ProxyTree w = Tree();
  w.AddReport("gate");
  auto save = [&](const std::string& body) { return w.Post("gate", "base=options&action=save&clearreports=1&" + body); };
  save("type=expage&editmode=0&optType=1&optText=/ads/");
  save("type=expage&editmode=0&optType=3&optText=banner");
  save("type=expage&editmode=1&optList=0&optType=2&optText=.gif");
  save("type=expage&editmode=1&optList=5&optType=0&optText=ignored");
  save("type=expage&editmode=2&optList=-1");
  {
    Loaded l(w.Config("gate"));
    ASSERT_EQ(l.s.expage.Count, 2);
    EXPECT_EQ(l.s.expage.Items[0].type, 2);
    EXPECT_STREQ(l.s.expage.Items[0].text, ".gif");
    EXPECT_STREQ(l.s.expage.Items[1].text, "banner");
  }
  // Site groups stay in name order whatever their case.
  for (const char* name : {"Gamma", "Alpha", "beta", "alpha"})
    save(std::string("type=sitegrp&editmode=0&optValue=v&optName=") + name);
  save("type=sitegrp_element&groupindex=3&editmode=0&optType=1&optText=news.");
  save("type=sitegrp_element&groupindex=9&editmode=0&optType=1&optText=nowhere");
  save("type=sitegrp&editmode=1&optList=3&optName=Delta&optValue=d");
  {
    Loaded l(w.Config("gate"));
    ASSERT_EQ(l.s.sitegrp.Count, 4);
    const char* order[] = {"alpha", "Alpha", "beta", "Delta"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(l.s.sitegrp.Items[i].name, order[i]);
    ASSERT_EQ(l.s.sitegrp.Items[3].elementCount, 1);
    EXPECT_STREQ(l.s.sitegrp.Items[3].elements[0].pattern, "news.");
    EXPECT_STREQ(l.s.sitegrp.Items[3].value, "d");
  }
  save("type=sitegrp&editmode=2&optList=0");
  EXPECT_EQ(Loaded(w.Config("gate")).s.sitegrp.Count, 3);

  // Departments keep the member's kind.
  save("type=depart&editmode=0&optName=Sales");
  save("type=depart_element&groupindex=0&editmode=0&optGroup=1&optType=3&optText=ann");
  {
    Loaded l(w.Config("gate"));
    ASSERT_EQ(l.s.depart.Items[0].elementCount, 1);
    EXPECT_EQ(l.s.depart.Items[0].elements[0].kind, 1);
    EXPECT_EQ(l.s.depart.Items[0].elements[0].matchMode, 3);
  }
  CGIResult hosts = save("type=departmenthosts&DepartmentHosts=1");
  EXPECT_TRUE(Contains(hosts.out, "type=depart\\x26groupindex")) << hosts.out;
  EXPECT_EQ(Loaded(w.Config("gate")).s.DepartmentHosts, 1);

  // Log entries lose trailing blanks; a pattern without files is saved with
  // an escaped warning.
  CGIResult log = save("type=logs&editmode=0&optType=14&optText=" +
                       UrlEncode((w.tree.root() + "logs/<none>.log  ").c_str()));
  EXPECT_TRUE(Contains(log.out, "No file matches the log file"));
  EXPECT_TRUE(Contains(log.out, "&lt;none&gt;.log"));
  EXPECT_FALSE(Contains(log.out, "<none>"));
  EXPECT_EQ(std::string(Loaded(w.Config("gate")).s.logs.Items[0].text), w.tree.root() + "logs/<none>.log");
}

TEST(ProxyOptions, PagesOfListsGroupsAndMembers) {
  ProxyTree w = Tree();
  w.AddReport("gate");
  w.Edit(w.Config("gate"), [](ProxyReportOptions& s) {
    udtGroup* g = AppendEntry(s.sitegrp);
    std::memset(g, 0, sizeof *g);
    std::strcpy(g->name, "<News>");
    udtGroupElement* e = AppendElement(*g);
    e->matchMode = 1;
    std::strcpy(e->pattern, "news\".");
  });
  CGIResult list = w.Get("gate", "base=options&action=doedit&type=sitegrp");
  EXPECT_TRUE(Contains(list.out, "&lt;News&gt;")) << list.out;
  EXPECT_FALSE(Contains(list.out, "<News>"));
  CGIResult members = w.Get("gate", "base=options&action=doedit&type=sitegrp_element&groupindex=0");
  EXPECT_TRUE(Contains(members.out, "Members of the site group &lt;News&gt;")) << members.out;
  EXPECT_TRUE(Contains(members.out, "news&quot;."));
  // The log edit page offers the nine log types of proxy reports.
  CGIResult logs = w.Get("gate", "base=options&action=edit_add&type=logs");
  EXPECT_TRUE(Contains(logs.out, ">Squid\n"));
  EXPECT_FALSE(Contains(logs.out, ">wu-ftpd\n"));
  EXPECT_FALSE(Contains(logs.out, ">W3C Extended\n"));
  // Depart list page says when the department summary is off.
  EXPECT_TRUE(Contains(w.Get("gate", "base=options&action=doedit&type=depart").out, "NAME=\"DepartmentHosts\""));

  for (const char* query : {"base=options&action=edit_edit&type=exhost&editindex=3",
                            "base=options&action=edit_edit&type=sitegrp&editindex=1",
                            "base=options&action=doedit&type=depart_element&groupindex=0",
                            "base=options&action=edit_add&type=sitegrp_element&groupindex=-4"}) {
    CGIResult r = w.Get("gate", query);
    EXPECT_TRUE(Contains(r.out, "Incorrect usage")) << query << r.out;
  }
  EXPECT_EQ(w.Get("gate", "base=options&action=edit_add&type=bogus").out, "");
  EXPECT_TRUE(Contains(w.Get("gate", "base=options&action=doedit&type=bogus").out, "NAME=\"Organization\""));
  CGIResult r = w.Post("gate", "base=options&action=save&type=gen%27);alert(1);//%3C");
  EXPECT_TRUE(Contains(r.out, "SetHelp( 'genalert1' )")) << r.out;
  EXPECT_FALSE(Contains(r.out, "alert(1)"));
  // The choices page links the three actions of a proxy report.
  CGIResult choices = w.Get("gate", "base=options");
  EXPECT_TRUE(Contains(choices.out, "action=removearc"));
  EXPECT_FALSE(Contains(choices.out, "action=titles"));
}
