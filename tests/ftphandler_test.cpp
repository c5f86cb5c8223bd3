// The options handler of FTP reports run as the web server runs it: vsadmin
// for the default FTP settings (defaults 3), the viewer stand-in vscgi for a
// sample report. What it shares with the web and proxy handlers is tested
// over the three kinds in kindhandler_test.cpp; these tests cover what
// differs.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "ftp/ftpsettings.h"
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

// Each test calls this for a tree of its own and can pass other install settings; none of the
// tests here do.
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
  // The body is URL-encoded, so AnonRoot arrives as "/pub/". The value loaded back is "/pub": the
  // handler drops the trailing slash before it stores the setting.
  CGIResult saved = w.tree.AdminPost("base=options&action=save&type=advanced&admin=1&defaults=3"
                                     "&AnonRoot=%2Fpub%2F&HostLookup=h&UserLookup=u");
  EXPECT_TRUE(Contains(saved.out, "The default settings are saved.")) << saved.out;
  EXPECT_STREQ(Loaded(w.Defaults()).s.AnonRoot, "/pub");
  w.tree.AdminPost("base=options&action=save&type=summaries&admin=1&defaults=3&HostSummary=1");
  // Neither save may leave an entry named "default" in the data directory, where reports keep
  // their data.
  EXPECT_FALSE(Exists(w.tree.dataDir() + "default"));
}

TEST(FTPOptions, PasswordGatesAndClearing) {
  FTPTree w = Tree();
  w.AddReport("files");
  w.Edit(w.Config("files"), [](FTPReportOptions& s) {
    // The settings hold the hashed password, while the requests below send the plain text "pw", so
    // the handler has to hash with the same salt before it compares.
    std::strcpy(s.Password, ZarnCrypt("pw", kPasswordSalt));
    s.ProtectOptions = 1;
    s.ProtectRemove = 1;
  });
  // Taken after the edit above, so that the comparison below covers just the three refused
  // requests.
  std::string config = ReadFile(w.Config("files"));
  // A refusal is recognised by the password input field in the answer, not by a status.
  auto asks = [](const CGIResult& r) { return Contains(r.out, "NAME=\"password\""); };
  EXPECT_TRUE(asks(w.Get("files", "base=options&action=edit&admin=1")));
  EXPECT_TRUE(asks(w.Post("files", "base=options&action=save&type=infile&editmode=0&optText=x&password=bad")));
  EXPECT_TRUE(asks(w.Post("files", "base=options&action=cleardata")));
  // A missing and a wrong password must both leave the file unchanged to the byte.
  EXPECT_EQ(ReadFile(w.Config("files")), config);
  CGIResult added = w.Post("files", "base=options&action=save&type=infile&editmode=0&optType=1&optText=%2Fpub&password=pw");
  EXPECT_TRUE(Contains(added.out, "Settings saved"));
  EXPECT_STREQ(Loaded(w.Config("files")).s.infile.Items[0].text, "/pub");
  // A summary has to exist first, or the check that file.dat is gone would prove nothing.
  TouchSummary(w.DataDir("files"), "file");
  CGIResult cleared = w.Post("files", "base=options&action=cleardata&password=pw");
  EXPECT_TRUE(Contains(cleared.out, "parent.location = \"http://127.0.0.1/vistrel/files/index.html\""));
  EXPECT_FALSE(Exists(w.DataDir("files") + "file.dat"));
  // Clearing removes the data, but the report must still have its pages, since the browser is sent
  // back to them.
  EXPECT_TRUE(Exists(w.tree.htmlDir() + "files/rpttop.html"));
}

TEST(FTPOptions, HostGroupsAndPages) {
  FTPTree w = Tree();
  w.AddReport("files");
  auto save = [&](const std::string& body) { return w.Post("files", "base=options&action=save&clearreports=1&" + body); };
  // The names go in unsorted, with two that differ only in case, to show where the list places
  // each of them.
  for (const char* name : {"Gamma", "alpha", "Beta", "Alpha"})
    save(std::string("type=hostgrp&editmode=0&optValue=v&optName=") + name);
  // The index counts in the sorted list, so 0 is "Alpha", which was added last, and not "Gamma",
  // which was added first.
  save("type=hostgrp_element&groupindex=0&editmode=0&optType=2&optText=.edu");
  {
    Loaded l(w.Config("files"));
    ASSERT_EQ(l.s.hostgrp.Count, 4);
    // Case is ignored first and breaks ties afterwards; a plain byte comparison would put "alpha"
    // behind "Gamma".
    const char* order[] = {"Alpha", "alpha", "Beta", "Gamma"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(l.s.hostgrp.Items[i].name, order[i]);
    EXPECT_STREQ(l.s.hostgrp.Items[0].elements[0].pattern, ".edu");
  }
  // Departments are no FTP list: a save of that type changes nothing.
  std::string config = ReadFile(w.Config("files"));
  // The answer reads "Settings saved" although nothing is stored, so only the file comparison
  // below shows that the save had no effect.
  EXPECT_TRUE(Contains(save("type=depart&editmode=0&optName=x").out, "Settings saved"));
  EXPECT_TRUE(Contains(save("type=departmenthosts&DepartmentHosts=1").out, "Settings saved"));
  EXPECT_EQ(ReadFile(w.Config("files")), config);

  CGIResult logs = w.Get("files", "base=options&action=edit_add&type=logs");
  // The leading ">" and the newline pin the whole option text, so a longer name that merely
  // contains one of these does not match.
  for (const char* offered : {">Auto detect\n", ">IIS Standard / Extended\n", ">NcFTPd\n", ">W3C Extended\n", ">wu-ftpd\n"})
    EXPECT_TRUE(Contains(logs.out, offered)) << offered;
  EXPECT_FALSE(Contains(logs.out, ">Squid\n"));
  CGIResult group = w.Get("files", "base=options&action=edit_edit&type=hostgrp&editindex=2");
  EXPECT_TRUE(Contains(group.out, "NAME=\"optValue\"")) << group.out;
  EXPECT_TRUE(Contains(group.out, "VALUE=\"Beta\""));
  EXPECT_TRUE(Contains(w.Get("files", "base=options&action=doedit&type=summaries").out, "NAME=\"FileDeliverySummary\""));
  // Group 3 is "Gamma", which has no elements, so element 0 is out of range and must be rejected.
  EXPECT_TRUE(Contains(w.Get("files", "base=options&action=edit_edit&type=hostgrp_element&groupindex=3&editindex=0").out,
                       "Incorrect usage"));
  EXPECT_TRUE(Contains(w.Get("files", "base=options").out, "hlpfsconfig.html"));
}
