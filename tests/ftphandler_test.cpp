// The options handler of FTP reports run as the web server runs it: vsadmin
// for the default FTP settings (defaults 3), the viewer stand-in vscgi for a
// sample report. What it shares with the web and proxy handlers is tested
// over the three kinds in kindhandler_test.cpp; these tests cover what
// differs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "ftp/ftppages.h"
#include "ftp/ftpsettings.h"
#include "options/pagetext.h"
#include "options/posconfig.h"
#include "support/kindtree.h"
#include "util/crypt.h"

using vtest::CGIResult;
using vtest::Contains;
using vtest::Exists;
using vtest::ReadFile;
using vtest::TouchSummary;
using vtest::WriteFile;

namespace {

using FTPTree = vtest::KindTree<FTPReportOptions>;
using Loaded = vtest::LoadedSettings<FTPReportOptions>;

FTPTree Tree(const vtest::InstallSettings& s = vtest::InstallSettings()) { return FTPTree("ftp.cfg", s); }


}  // namespace

TEST(FTPOptions, DefaultsAreEditedThroughVsadmin) {
  FTPTree w = Tree();
  CGIResult frame = w.tree.AdminGet("base=options&action=edit&admin=1&defaults=3");
  EXPECT_TRUE(Contains(frame.out, "ftpside.html")) << frame.out;
  EXPECT_TRUE(Contains(frame.out, "vsadmin.cgi?base=options&action=doedit&type=general&admin=1&defaults=3"));
  CGIResult form = w.tree.AdminGet("base=options&action=doedit&type=advanced&admin=1&defaults=3");
  EXPECT_TRUE(Contains(form.out, "Default settings of new FTP reports"));
  EXPECT_TRUE(Contains(form.out, "NAME=\"AnonRoot\""));
  EXPECT_TRUE(Contains(form.out, "NAME=\"defaults\" VALUE=\"3\""));
  CGIResult saved = w.tree.AdminPost("base=options&action=save&type=advanced&admin=1&defaults=3"
                                     "&AnonRoot=%2Fpub%2F&HostLookup=h&UserLookup=u");
  EXPECT_TRUE(Contains(saved.out, "The default settings are saved.")) << saved.out;
  EXPECT_STREQ(Loaded(w.Defaults()).s.AnonRoot, "/pub");
  w.tree.AdminPost("base=options&action=save&type=summaries&admin=1&defaults=3&HostSummary=1");
  EXPECT_FALSE(Exists(w.tree.dataDir() + "default"));
}

TEST(FTPOptions, PasswordGatesAndClearing) {
  FTPTree w = Tree();
  w.AddReport("files");
  w.Edit(w.Config("files"), [](FTPReportOptions& s) {
    std::strcpy(s.Password, ZarnCrypt("pw", kPasswordSalt));
    s.ProtectOptions = 1;
    s.ProtectRemove = 1;
  });
  std::string config = ReadFile(w.Config("files"));
  auto asks = [](const CGIResult& r) { return Contains(r.out, "NAME=\"password\""); };
  EXPECT_TRUE(asks(w.Get("files", "base=options&action=edit&admin=1")));
  EXPECT_TRUE(asks(w.Post("files", "base=options&action=save&type=infile&editmode=0&optText=x&password=bad")));
  EXPECT_TRUE(asks(w.Post("files", "base=options&action=cleardata")));
  EXPECT_EQ(ReadFile(w.Config("files")), config);
  CGIResult added = w.Post("files", "base=options&action=save&type=infile&editmode=0&optType=1&optText=%2Fpub&password=pw");
  EXPECT_TRUE(Contains(added.out, "Settings saved"));
  EXPECT_STREQ(Loaded(w.Config("files")).s.infile.Items[0].text, "/pub");
  TouchSummary(w.DataDir("files"), "file");
  CGIResult cleared = w.Post("files", "base=options&action=cleardata&password=pw");
  EXPECT_TRUE(Contains(cleared.out, "parent.location = \"http://127.0.0.1/vistrel/files/index.html\""));
  EXPECT_FALSE(Exists(w.DataDir("files") + "file.dat"));
  EXPECT_TRUE(Exists(w.tree.htmlDir() + "files/rpttop.html"));
}

TEST(FTPOptions, HostGroupsAndPages) {
  FTPTree w = Tree();
  w.AddReport("files");
  auto save = [&](const std::string& body) { return w.Post("files", "base=options&action=save&clearreports=1&" + body); };
  for (const char* name : {"Gamma", "alpha", "Beta", "Alpha"})
    save(std::string("type=hostgrp&editmode=0&optValue=v&optName=") + name);
  save("type=hostgrp_element&groupindex=0&editmode=0&optType=2&optText=.edu");
  {
    Loaded l(w.Config("files"));
    ASSERT_EQ(l.s.hostgrp.Count, 4);
    const char* order[] = {"Alpha", "alpha", "Beta", "Gamma"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(l.s.hostgrp.Items[i].name, order[i]);
    EXPECT_STREQ(l.s.hostgrp.Items[0].elements[0].pattern, ".edu");
  }
  // Departments are no FTP list: a save of that type changes nothing.
  std::string config = ReadFile(w.Config("files"));
  EXPECT_TRUE(Contains(save("type=depart&editmode=0&optName=x").out, "Settings saved"));
  EXPECT_TRUE(Contains(save("type=departmenthosts&DepartmentHosts=1").out, "Settings saved"));
  EXPECT_EQ(ReadFile(w.Config("files")), config);

  CGIResult logs = w.Get("files", "base=options&action=edit_add&type=logs");
  for (const char* offered : {">Auto detect\n", ">IIS Standard / Extended\n", ">NcFTPd\n", ">W3C Extended\n", ">wu-ftpd\n"})
    EXPECT_TRUE(Contains(logs.out, offered)) << offered;
  EXPECT_FALSE(Contains(logs.out, ">Squid\n"));
  CGIResult group = w.Get("files", "base=options&action=edit_edit&type=hostgrp&editindex=2");
  EXPECT_TRUE(Contains(group.out, "NAME=\"optValue\"")) << group.out;
  EXPECT_TRUE(Contains(group.out, "VALUE=\"Beta\""));
  EXPECT_TRUE(Contains(w.Get("files", "base=options&action=doedit&type=summaries").out, "NAME=\"FileDeliverySummary\""));
  EXPECT_TRUE(Contains(w.Get("files", "base=options&action=edit_edit&type=hostgrp_element&groupindex=3&editindex=0").out,
                       "Incorrect usage"));
  EXPECT_TRUE(Contains(w.Get("files", "base=options").out, "hlpfsconfig.html"));
}

// The named writers of the list and group pages print, for the same list,
// what the handler answers.
TEST(FTPOptions, NamedListAndGroupWritersGiveTheHandlersPages) {
  FTPTree w = Tree();
  const std::string save = "base=options&action=save&clearreports=0&admin=1&defaults=3&";
  w.tree.AdminPost(save + "type=exfile&editmode=0&optType=2&optText=.tmp");
  w.tree.AdminPost(save + "type=logs&editmode=0&optType=11&optText=/var/log/xferlog");
  w.tree.AdminPost(save + "type=hostgrp&editmode=0&optName=Office&optValue=office");
  w.tree.AdminPost(save + "type=hostgrp_element&groupindex=0&editmode=0&optType=1&optText=10.");
  auto T = [](long id) { return LangText(id); };
  using Write = std::function<void(ProgramOptions*, FTPReportOptions*)>;
  const struct {
    const char* query;
    Write write;
  } cases[] = {
      {"action=doedit&type=exfile",
       [&](ProgramOptions* o, FTPReportOptions* s) {
         CreateFTPOptionsPage(o, s, "exfile", T(857).c_str(), T(858).c_str(), s->exfile.Count, s->exfile.Items, 1, 3);
       }},
      {"action=edit_edit&type=exfile&editindex=0",
       [&](ProgramOptions* o, FTPReportOptions* s) {
         CreateFTPEditOptionsPage(o, s, 1, 0, "exfile", T(857).c_str(), T(858).c_str(), s->exfile.Count,
                                  s->exfile.Items, 1, 3);
       }},
      {"action=doedit&type=logs",
       [&](ProgramOptions* o, FTPReportOptions* s) {
         CreateFTPLogOptionsPage(o, s, "logs", T(436).c_str(), T(504).c_str(), s->logs.Count, s->logs.Items, 1, 3);
       }},
      {"action=edit_edit&type=logs&editindex=0",
       [&](ProgramOptions* o, FTPReportOptions* s) {
         CreateFTPEditLogOptionsPage(o, s, 1, 0, "logs", T(436).c_str(), T(504).c_str(), s->logs.Count,
                                     s->logs.Items, 1, 3);
       }},
      {"action=doedit&type=hostgrp",
       [&](ProgramOptions* o, FTPReportOptions* s) {
         CreateFTPGroupPage(o, s, "hostgrp", T(356).c_str(), T(359).c_str(), s->hostgrp.Count, s->hostgrp.Items, 1,
                            3);
       }},
      {"action=edit_edit&type=hostgrp&editindex=0",
       [&](ProgramOptions* o, FTPReportOptions* s) {
         CreateFTPEditGroupPage(o, s, 1, 0, "hostgrp", T(356).c_str(), T(355).c_str(), 1, T(354).c_str(),
                                s->hostgrp.Count, s->hostgrp.Items, 1, 3);
       }},
      {"action=doedit&type=hostgrp_element&groupindex=0",
       [&](ProgramOptions* o, FTPReportOptions* s) {
         udtGroup& g = s->hostgrp.Items[0];
         CreateFTPGroupElementPage(o, s, g.name, 0, "hostgrp_element", T(356).c_str(), T(497).c_str(),
                                   g.elementCount, g.elements, 1, 3);
       }},
      {"action=edit_add&type=hostgrp_element&groupindex=0",
       [&](ProgramOptions* o, FTPReportOptions* s) {
         udtGroup& g = s->hostgrp.Items[0];
         CreateFTPEditGroupElementPage(o, s, g.name, 0, 0, 0, "hostgrp_element", T(356).c_str(), T(497).c_str(),
                                       T(347).c_str(), g.elementCount, g.elements, 1, 3);
       }},
  };
  for (const auto& c : cases) {
    CGIResult handler = w.tree.AdminGet(std::string("base=options&admin=1&defaults=3&") + c.query);
    EXPECT_EQ(vtest::DefaultsPageHere(w, c.write), vtest::WithoutFormToken(handler.out)) << c.query;
  }
}
