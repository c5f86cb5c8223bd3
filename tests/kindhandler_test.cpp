// The options handlers of the web, proxy and FTP reports run as the web
// server runs them (vsadmin for the defaults, the viewer stand-in vscgi in
// a report's CGI directory for a report's own settings),
// one suite over the three kinds: what a save leaves pending and which
// stored summaries it deletes, the password that guards a protected
// report, editing switched off, and the defaults: edited through vsadmin,
// without actions on data, and out of a viewer's reach.
// Each kind gives its defaults, its mask and its table of saves; what only
// one kind's handler does is tested in that kind's file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "admin/kindroles.h"
#include "cgi/cgi.h"
#include "ftp/ftppages.h"
#include "ftp/ftpsettings.h"
#include "options/pagetext.h"
#include "options/posconfig.h"
#include "proxy/proxypages.h"
#include "proxy/proxysettings.h"
#include "support/kindname.h"
#include "support/kindtree.h"
#include "util/crypt.h"
#include "util/escape.h"
#include "web/options/websettings.h"

namespace {

using vtest::CGIResult;
using vtest::Contains;
using vtest::Exists;
using vtest::ReadFile;
using vtest::TouchSummary;
using vtest::WriteFile;

// One save of a report: its mask and pending rebuild before (mask "" keeps
// the defaults' mask, pending "" none), the form posted, the pending
// rebuild after and the stored summaries deleted, and a text the answer
// holds.
struct SaveRule {
  // Shown through SCOPED_TRACE when a row fails, so it is what tells one row from another in the
  // output.
  const char* name;
  // A text that is not empty also makes the test run the kind's Prepare. A row that needs the
  // 24-hour clock or the department must therefore give its mask, even Mask({}).
  std::string maskBefore;
  std::string pendingBefore;
  // Starts at "type=", because the test puts "base=options&action=save&clearreports=0&" in front
  // of it.
  std::string body;
  // Mask({}) and "" are different expectations: the first is a "regen.lck" that exists with no
  // switch on, the second is no file at all.
  std::string pendingAfter;
  // Names without ".dat". Only names in the kind's kSummaries are created and checked, so a name
  // added here must stand there too or the row proves nothing about it.
  std::set<std::string> deleted;
  const char* message;
};

// A page of a list or group that a kind's named page writer prints: the
// handler's query for it and the writer's call, which gets the main
// configuration and the loaded defaults.
template <class Settings>
struct WriterCase {
  // Follows "base=options" and the parameters of the defaults, so it begins with "action=" and
  // names neither admin nor defaults.
  const char* query;
  std::function<void(std::ostream&, ProgramOptions*, Settings*)> write;
};

// Returns the text by value. In a call such as T(301).c_str() the temporary lives to the end of
// the full expression, so the pointer holds while the writer runs, but must not be kept after it.
std::string T(long id) { return LangText(id); }

// Traits of the web reports, which the typed tests read through TypeParam. The members that
// KindHandler uses must exist in all three kinds, even where they are empty. WriterLists and
// WriterCases are absent here because WebHandler is not among WriterKinds; adding it there would
// need both.
struct WebHandler {
  using Settings = WebReportOptions;
  static constexpr const char* kName = "Web";
  static constexpr const char* kTemplate = "web.cfg";
  // Goes into the query as "defaults=1" and, turned into a number, into DoReportOptions as its
  // kind argument. It is text because most uses join it to a query.
  static constexpr const char* kDefaults = "1";
  // What a save of the general form must hold besides the title.
  static constexpr const char* kGeneral = "&SiteUrl=x&PathLen=4";
  // Changes that only this kind's handler offers.
  // The words naming the kind in the defaults' pages, its side menu, and
  // the actions on a report's data that only this kind has.
  static constexpr const char* kKindWords = "web";
  static constexpr const char* kSideMenu = "webside.html";
  // Names of actions only: the test on the defaults builds the request around them and expects
  // each to be refused there.
  static std::vector<std::string> OwnDataActions() { return {"titles", "titles_save"}; }
  // Whole request bodies, unlike OwnDataActions, since they are posted just as they stand to a
  // report whose editing is switched off.
  static std::vector<std::string> OwnChanges() { return {"base=options&action=titles_save&optList=a&optText=b"}; }

  // Positions in the mask text.
  enum { kHost = 0, kUser = 1, kPath = 4, kReferrer = 5, kDOW = 11, kTime = 12, kEntry = 14 };
  // The 28 is the length of the web mask and must agree with the shipped mask text below, which is
  // compared and edited by position.
  static std::string Mask(std::initializer_list<int> on) { return vtest::MaskText(28, on); }
  // Turns a mask text into the fields a summaries form would post, using the kind's own switch
  // table, so the rows can speak of positions and need not spell out field names.
  static std::string Fields(const std::string& mask) {
    return vtest::SummaryFormFields<WebReportMask>(kWebSummarySwitches, mask);
  }
  // Takes the mask by value, so the caller's text stays as it was. Positions are not checked and
  // must lie inside the text. With the shipped mask, {kHost, '0'} and {kUser, '1'} turn the
  // leading "10" into "01".
  static std::string Changed(std::string mask, std::initializer_list<std::pair<int, char>> changes) {
    for (auto [i, c] : changes) mask[static_cast<size_t>(i)] = c;
    return mask;
  }
  // Empty, and not reached by the web rows, which all leave maskBefore empty. It must still exist
  // because the test body is compiled for each kind.
  static void Prepare(Settings&) {}
  // The files laid out before each save. "dow" and "time" are listed although no row expects them
  // deleted: that is how each row also proves that they survive.
  static constexpr const char* kSummaries[] = {"host", "path", "dow", "time", "referrer", "entry", "user"};
  static std::vector<SaveRule> SaveRules() {
    // Holds every general field but the title, which the rows add. "Organization=Web+site" decodes
    // to the title the defaults already have, so that row changes nothing, while "New" changes the
    // title alone. The path length row writes its own fields, with PathLen 7 in place of 4.
    const std::string general =
        "type=general&SiteUrl=http://www.example.com&PathLen=4&ResolveTitles=1&VisitThreshold=30";
    // Position 1 is '0' and position 0 is '1', so user is off and host is on. That is why posting
    // this mask unchanged, with host and user pending, leaves only host pending and deletes the
    // user summary. The text must follow the web template if its switches change.
    const std::string shipped = "1011111111111111110010010011";  // the mask of the shipped defaults
    // The rows fall into three groups. A change of title or lookup leaves a pending rebuild but
    // deletes nothing; a path length change adds its switch to what is pending and deletes that
    // summary; a summaries save sets the pending switches anew from what is on and deletes what is
    // off. Here user goes from '0' to '1' and is the one switch pending, while host, referrer and
    // entry go off and lose their files.
    return {
        {"title only, nothing pending", "", "", general + "&Organization=New", Mask({}), {}, "rebuilt"},
        {"title only keeps pending switches", "", Mask({kUser}), general + "&Organization=New", Mask({kUser}), {},
         "rebuilt"},
        {"no change", "", "", general + "&Organization=Web+site", "", {}, "apply from the next update"},
        {"path length adds Path to pending", "", Mask({kUser}),
         "type=general&Organization=Web+site&SiteUrl=x&PathLen=7&ResolveTitles=1", Mask({kUser, kPath}), {"path"},
         "rebuilt"},
        {"summaries unchanged drop pending switches now off", "", Mask({kHost, kUser}),
         "type=summaries" + Fields(shipped), Mask({kHost}), {"user"}, "rebuilt"},
        {"summaries: on ones rebuild, off ones deleted, never dow and time", "", "",
         "type=summaries" + Fields(Changed(shipped, {{kHost, '0'}, {kUser, '1'}, {kReferrer, '0'}, {kEntry, '0'},
                                                     {kDOW, '0'}, {kTime, '0'}})),
         Mask({kUser}), {"host", "referrer", "entry"}, "rebuilt"},
        {"department hosts with departments off", "", "", "type=departmenthosts&DepartmentHosts=0", "", {},
         "rebuilt"},
        {"advanced lookup change marks pending", "", "", "type=advanced&CookieLookup=sid&TitleLength=50", Mask({}),
         {}, "rebuilt"},
        {"locale date format change marks pending", "", "",
         "type=locale&LocaleTime=2&LocaleDate=2&LocaleAltDate=1&LocaleCharSet=1", Mask({}), {}, "rebuilt"},
        {"dates never mark pending", "", "",
         "type=dates&StartDate=1&_startmonth=1&_startday=2&_startyear1=20&_startyear2=24", "", {}, "apply"},
    };
  }
};

// Traits of the proxy reports. Unlike the web rows, each save rule gives its own mask, so Prepare
// runs for all of them, and the kind also supplies the tables for the page writers.
struct ProxyHandler {
  using Settings = ProxyReportOptions;
  static constexpr const char* kName = "Proxy";
  static constexpr const char* kTemplate = "proxy.cfg";
  static constexpr const char* kDefaults = "2";
  static constexpr const char* kGeneral = "";
  static constexpr const char* kKindWords = "proxy";
  static constexpr const char* kSideMenu = "proxyside.html";
  static std::vector<std::string> OwnDataActions() { return {}; }
  static std::vector<std::string> OwnChanges() { return {}; }

  // kUnnamed is a switch that the summaries form does not carry, so a save cannot turn it off by
  // leaving it out. One row below relies on that.
  enum { kHost = 0, kUser = 1, kKeyword = 5, kDOW = 10, kTime = 11, kUnnamed = 15, kDepartment = 16 };
  // The proxy mask has 18 positions, so 17 is the highest that may be given.
  static std::string Mask(std::initializer_list<int> on) { return vtest::MaskText(18, on); }
  static std::string Fields(const std::string& mask) {
    return vtest::SummaryFormFields<ProxyReportMask>(kProxySummarySwitches, mask);
  }
  // On a 24-hour clock, with one department.
  static void Prepare(Settings& s) {
    // The locale row posts LocaleTime=2 and LocaleDate=1, the same values as here, so that the
    // alternate date is the only format it changes. Change these together with that row, or it
    // would test a date or time change instead.
    s.Locale.TimeFormat = 2;
    s.Locale.DateFormat = 1;
    // The group gives groupindex=0 in the department_element style rows something to point at: the
    // row that posts an element would otherwise name a group that is not there.
    udtGroup* g = AppendEntry(s.depart);
    // Clears the whole entry first, so that elementCount is zero and the group starts without
    // elements, whatever the new slot held.
    std::memset(g, 0, sizeof *g);
    std::strcpy(g->name, "Office");
  }
  static constexpr const char* kSummaries[] = {"host", "user", "keyword", "dow", "time", "depart"};
  static std::vector<SaveRule> SaveRules() {
    // A summaries save starts from the posted switches: with host and user pending and only host
    // posted, user drops out and its file goes. The department save works the other way, adding
    // its switch to what is pending: {user} becomes {user, department}, and user stays pending
    // although it is off in the mask. Its summary is deleted all the same, with keyword and
    // depart, while host is on and keeps its file.
    return {
        {"user turned off drops its pending rebuild", Mask({kHost, kUser}), Mask({kHost, kUser}),
         "type=summaries" + Fields(Mask({kHost})), Mask({kHost}), {"user", "keyword", "depart"}, "rebuilt"},
        {"the switch no form shows stays pending while on", Mask({kUnnamed}), Mask({kUnnamed, kUser}),
         "type=summaries", Mask({kUnnamed}), {"host", "user", "keyword", "depart"}, "rebuilt"},
        {"keyword turned on alone, nothing pending", Mask({}), "", "type=summaries" + Fields(Mask({kKeyword})),
         Mask({kKeyword}), {"user", "host", "depart"}, "rebuilt"},
        {"title change, nothing pending", Mask({kHost}), "", "type=general&Organization=New", Mask({}), {},
         "rebuilt"},
        {"title change keeps a pending file", Mask({kHost}), Mask({kUser}), "type=general&Organization=New",
         Mask({kUser}), {}, "rebuilt"},
        {"title unchanged", Mask({kHost}), "", "type=general&Organization=", "", {}, "next update"},
        {"lookup change", Mask({}), "", "type=advanced&HostLookup=h&UserLookup=", Mask({}), {}, "rebuilt"},
        {"alternate date only", Mask({}), "",
         "type=locale&LocaleTime=2&LocaleDate=1&LocaleAltDate=3&LocaleCharSet=1", "", {}, "next update"},
        {"department change with departments off", Mask({}), "", "type=depart&editmode=0&optName=Sales", "", {},
         "Settings saved"},
        // ... what is switched off goes, but never the hours and days that
        // site-wide reports read.
        {"department change with departments on", Mask({kHost, kDepartment}), Mask({kUser}),
         "type=depart_element&groupindex=0&editmode=0&optGroup=1&optType=0&optText=ann", Mask({kUser, kDepartment}),
         {"depart", "user", "keyword"}, "Settings saved"},
    };
  }
  // The lists and groups saved to the defaults, and the pages of them that
  // the named writers print.
  static std::vector<std::string> WriterLists() {
    // Order matters, as the saves are posted one after the other: "sitegrp" must come before
    // "sitegrp_element" and "depart" before "depart_element", because an element is saved under
    // groupindex=0 and needs the group to be there.
    return {"type=exhost&editmode=0&optType=1&optText=10.0.",
            "type=logs&editmode=0&optType=14&optText=/var/log/squid/access.log",
            "type=sitegrp&editmode=0&optName=Search&optValue=search",
            "type=sitegrp_element&groupindex=0&editmode=0&optType=3&optText=google",
            "type=depart&editmode=0&optName=Sales",
            "type=depart_element&groupindex=0&editmode=0&optGroup=1&optType=1&optText=ann"};
  }
  static std::vector<WriterCase<Settings>> WriterCases() {
    // Each query must describe the same page as the call beside it. The pair 1, 0 in a call goes
    // with edit_edit at editindex=0, and 0, 0 with edit_add; the 1, 2 near the end match admin=1
    // and defaults=2. The lambdas look up their texts when they are run, not when this table is
    // built.
    return {
        {"action=doedit&type=exhost",
         [](std::ostream& out, ProgramOptions* o, Settings* s) {
           // Count and Items are read from the loaded defaults, so the page shows the entry that
           // WriterLists saved. An entry missing there would leave both pages without it and the
           // comparison would prove less.
           CreateProxyOptionsPage(out, o, s, "exhost", T(301).c_str(), T(493).c_str(), s->exhost.Count, s->exhost.Items,
                                  1, 2);
         }},
        {"action=edit_edit&type=exhost&editindex=0",
         [](std::ostream& out, ProgramOptions* o, Settings* s) {
           CreateProxyEditOptionsPage(out, o, s, 1, 0, "exhost", T(301).c_str(), T(493).c_str(), s->exhost.Count,
                                      s->exhost.Items, 1, 2);
         }},
        {"action=doedit&type=logs",
         [](std::ostream& out, ProgramOptions* o, Settings* s) {
           CreateProxyLogOptionsPage(out, o, s, "logs", T(436).c_str(), T(504).c_str(), s->logs.Count, s->logs.Items, 1,
                                     2);
         }},
        {"action=edit_add&type=logs",
         [](std::ostream& out, ProgramOptions* o, Settings* s) {
           CreateProxyEditLogOptionsPage(out, o, s, 0, 0, "logs", T(436).c_str(), T(504).c_str(), s->logs.Count,
                                         s->logs.Items, 1, 2);
         }},
        {"action=doedit&type=depart",
         [](std::ostream& out, ProgramOptions* o, Settings* s) {
           CreateProxyGroupPage(out, o, s, "depart", T(133).c_str(), T(127).c_str(), s->depart.Count, s->depart.Items,
                                1, 2, 1);
         }},
        {"action=edit_edit&type=sitegrp&editindex=0",
         [](std::ostream& out, ProgramOptions* o, Settings* s) {
           CreateProxyEditGroupPage(out, o, s, 1, 0, "sitegrp", T(675).c_str(), T(684).c_str(), 1, T(680).c_str(),
                                    s->sitegrp.Count, s->sitegrp.Items, 1, 2);
         }},
        {"action=doedit&type=depart_element&groupindex=0",
         [](std::ostream& out, ProgramOptions* o, Settings* s) {
           // Items[0] is read without looking at the count. It is there because WriterLists saves
           // a department first; dropping that save would make this read past an empty list.
           udtGroup& g = s->depart.Items[0];
           CreateProxyGroupElementPage(out, o, s, g.name, 0, "depart_element", T(133).c_str(), T(489).c_str(),
                                       g.elementCount, g.elements, 1, 2, 1);
         }},
        {"action=edit_edit&type=sitegrp_element&groupindex=0&editindex=0",
         [](std::ostream& out, ProgramOptions* o, Settings* s) {
           // Needs the "sitegrp" save in the same way, and editindex=0 needs the element saved
           // after it.
           udtGroup& g = s->sitegrp.Items[0];
           CreateProxyEditGroupElementPage(out, o, s, g.name, 0, 1, 0, "sitegrp_element", T(675).c_str(),
                                           T(520).c_str(), T(349).c_str(), g.elementCount, g.elements, 1, 2, 0);
         }},
    };
  }
};

// Traits of the FTP reports. They have no department, so Prepare sets only the clock, and all save
// rules expect the same "Settings saved" text, which leaves the pending file and the summaries to
// tell the outcomes apart.
struct FTPHandler {
  using Settings = FTPReportOptions;
  static constexpr const char* kName = "FTP";
  static constexpr const char* kTemplate = "ftp.cfg";
  static constexpr const char* kDefaults = "3";
  static constexpr const char* kGeneral = "";
  static constexpr const char* kKindWords = "FTP";
  static constexpr const char* kSideMenu = "ftpside.html";
  static std::vector<std::string> OwnDataActions() { return {}; }
  static std::vector<std::string> OwnChanges() { return {}; }

  enum { kHost = 0, kUser = 1, kFile = 3, kDOW = 5, kTime = 6 };
  // The FTP mask has 12 positions, so 11 is the highest that may be given.
  static std::string Mask(std::initializer_list<int> on) { return vtest::MaskText(12, on); }
  static std::string Fields(const std::string& mask) {
    return vtest::SummaryFormFields<FTPReportMask>(kFTPSummarySwitches, mask);
  }
  // On a 24-hour clock.
  static void Prepare(Settings& s) {
    // Matches LocaleTime=2 and LocaleDate=1 of the locale row, which leaves the alternate date and
    // the character set as its only changes.
    s.Locale.TimeFormat = 2;
    s.Locale.DateFormat = 1;
  }
  static constexpr const char* kSummaries[] = {"host", "user", "file", "dow", "time"};
  static std::vector<SaveRule> SaveRules() {
    // The first two rows differ only in whether file is posted. Posted with host, it stays pending
    // beside the new host and its summary is kept; left out, it leaves the pending mask and its
    // summary is deleted. The lookup row shows that a change of another form keeps user pending
    // even though the mask has it off.
    return {
        {"host on, file still pending", Mask({kFile}), Mask({kFile}), "type=summaries" + Fields(Mask({kHost, kFile})),
         Mask({kHost, kFile}), {"user"}, "Settings saved"},
        {"host on, pending file turned off", Mask({kFile}), Mask({kFile}), "type=summaries" + Fields(Mask({kHost})),
         Mask({kHost}), {"user", "file"}, "Settings saved"},
        {"title change, nothing pending", Mask({}), "", "type=general&Organization=New&SiteUrl=ftp.example.org",
         Mask({}), {}, "Settings saved"},
        {"lookup change keeps a pending file", Mask({}), Mask({kUser}), "type=advanced&HostLookup=h", Mask({kUser}),
         {}, "Settings saved"},
        {"alternate date and character set only", Mask({}), "",
         "type=locale&LocaleTime=2&LocaleDate=1&LocaleAltDate=3&LocaleCharSet=4", "", {}, "Settings saved"},
    };
  }
  static std::vector<std::string> WriterLists() {
    // The host group must be saved before its element, which refers to it by groupindex=0.
    return {"type=exfile&editmode=0&optType=2&optText=.tmp", "type=logs&editmode=0&optType=11&optText=/var/log/xferlog",
            "type=hostgrp&editmode=0&optName=Office&optValue=office",
            "type=hostgrp_element&groupindex=0&editmode=0&optType=1&optText=10."};
  }
  static std::vector<WriterCase<Settings>> WriterCases() {
    // Built like the proxy table, with 1, 3 for admin=1 and defaults=3. The last row adds an
    // element, so it passes 0, 0 after the group index even though the group already has one.
    return {
        {"action=doedit&type=exfile",
         [](std::ostream& out, ProgramOptions* o, Settings* s) {
           CreateFTPOptionsPage(out, o, s, "exfile", T(857).c_str(), T(858).c_str(), s->exfile.Count, s->exfile.Items,
                                1, 3);
         }},
        {"action=edit_edit&type=exfile&editindex=0",
         [](std::ostream& out, ProgramOptions* o, Settings* s) {
           CreateFTPEditOptionsPage(out, o, s, 1, 0, "exfile", T(857).c_str(), T(858).c_str(), s->exfile.Count,
                                    s->exfile.Items, 1, 3);
         }},
        {"action=doedit&type=logs",
         [](std::ostream& out, ProgramOptions* o, Settings* s) {
           CreateFTPLogOptionsPage(out, o, s, "logs", T(436).c_str(), T(504).c_str(), s->logs.Count, s->logs.Items, 1,
                                   3);
         }},
        {"action=edit_edit&type=logs&editindex=0",
         [](std::ostream& out, ProgramOptions* o, Settings* s) {
           CreateFTPEditLogOptionsPage(out, o, s, 1, 0, "logs", T(436).c_str(), T(504).c_str(), s->logs.Count,
                                       s->logs.Items, 1, 3);
         }},
        {"action=doedit&type=hostgrp",
         [](std::ostream& out, ProgramOptions* o, Settings* s) {
           CreateFTPGroupPage(out, o, s, "hostgrp", T(356).c_str(), T(359).c_str(), s->hostgrp.Count, s->hostgrp.Items,
                              1, 3);
         }},
        {"action=edit_edit&type=hostgrp&editindex=0",
         [](std::ostream& out, ProgramOptions* o, Settings* s) {
           CreateFTPEditGroupPage(out, o, s, 1, 0, "hostgrp", T(356).c_str(), T(355).c_str(), 1, T(354).c_str(),
                                  s->hostgrp.Count, s->hostgrp.Items, 1, 3);
         }},
        {"action=doedit&type=hostgrp_element&groupindex=0",
         [](std::ostream& out, ProgramOptions* o, Settings* s) {
           // Reads the first group unchecked, relying on the "hostgrp" save in WriterLists.
           udtGroup& g = s->hostgrp.Items[0];
           CreateFTPGroupElementPage(out, o, s, g.name, 0, "hostgrp_element", T(356).c_str(), T(497).c_str(),
                                     g.elementCount, g.elements, 1, 3);
         }},
        {"action=edit_add&type=hostgrp_element&groupindex=0",
         [](std::ostream& out, ProgramOptions* o, Settings* s) {
           udtGroup& g = s->hostgrp.Items[0];
           CreateFTPEditGroupElementPage(out, o, s, g.name, 0, 0, 0, "hostgrp_element", T(356).c_str(), T(497).c_str(),
                                         T(347).c_str(), g.elementCount, g.elements, 1, 3);
         }},
    };
  }
};

// Fixture shared by all kinds. It keeps no state: each test, and each row of the save rules,
// builds its own Tree from the kind's template, so files left by one cannot reach another. Tree
// and Loaded are tied to the kind's settings type and must be named through TestFixture in the
// tests.
template <class Kind>
class KindHandler : public testing::Test {
 protected:
  using Tree = vtest::KindTree<typename Kind::Settings>;
  using Loaded = vtest::LoadedSettings<typename Kind::Settings>;
  // Asks for both the input type and the field's name, so a page that merely carries the password
  // in another kind of field does not count. Tests must call it through "this", because the base
  // class depends on the kind.
  static bool AsksPassword(const CGIResult& r) {
    return Contains(r.out, "TYPE=PASSWORD") && Contains(r.out, "NAME=\"password\"");
  }
};
using Kinds = testing::Types<WebHandler, ProxyHandler, FTPHandler>;
// The test names carry the kind through KindName, so a failure shows which of the three handlers
// it concerns.
TYPED_TEST_SUITE(KindHandler, Kinds, vtest::KindName);

// Walks the path an administrator takes: frame, form, save, and the form again. Each page must
// carry admin and defaults on to the next request, or the following step would leave the defaults.
TYPED_TEST(KindHandler, DefaultsAreEditedThroughVsadmin) {
  using K = TypeParam;
  typename TestFixture::Tree w(K::kTemplate);
  const std::string defaults = std::string("&admin=1&defaults=") + K::kDefaults;
  CGIResult frame = w.tree.AdminGet("base=options&action=edit" + defaults);
  EXPECT_EQ(frame.status, 0);
  EXPECT_TRUE(Contains(frame.out, K::kSideMenu)) << frame.out;
  EXPECT_TRUE(Contains(frame.out, "<FRAME SRC=\"http://127.0.0.1/cgi-bin/admin/vsadmin.cgi?base=options&action=doedit"
                                  "&type=general" + defaults + "\" NAME=\"optBody\">"))
      << frame.out;

  CGIResult form = w.tree.AdminGet("base=options&action=doedit&type=general" + defaults);
  EXPECT_TRUE(Contains(form.out, "<FORM NAME=\"frmOptions\" METHOD=\"POST\" "
                                 "ACTION=\"http://127.0.0.1/cgi-bin/admin/vsadmin.cgi\">"));
  EXPECT_TRUE(Contains(form.out, std::string("Default settings of new ") + K::kKindWords + " reports")) << form.out;
  EXPECT_TRUE(Contains(form.out, std::string("NAME=\"defaults\" VALUE=\"") + K::kDefaults + "\""));
  // The defaults' form is expected without this script call.
  EXPECT_FALSE(Contains(form.out, "HideLoadingWindow"));

  // "Our+%3Cshop%3E" decodes to "Our <shop>", a title with characters that HTML must escape, which
  // the last checks use. kGeneral adds the fields the web form must hold and is empty for the
  // other kinds.
  CGIResult saved = w.tree.AdminPost("base=options&action=save&type=general&clearreports=0" + defaults +
                                     "&Organization=Our+%3Cshop%3E" + K::kGeneral);
  EXPECT_EQ(saved.status, 0);
  EXPECT_TRUE(Contains(saved.out, "Settings saved"));
  EXPECT_TRUE(Contains(saved.out, "The default settings are saved."));
  // The doubled backslash puts \x26 into the page itself, the JavaScript escape for "&", so the
  // script's address has no bare ampersand.
  EXPECT_TRUE(Contains(saved.out, std::string("self.location = \"http://127.0.0.1/cgi-bin/admin/vsadmin.cgi?"
                                              "base=options\\x26action=doedit\\x26type=general\\x26groupindex=0"
                                              "\\x26admin=1\\x26defaults=") +
                                      K::kDefaults + "\""))
      << saved.out;
  // Read back from the file on disk, where the title must stand decoded and unescaped; escaping
  // belongs to the page alone. The temporary settings live until the comparison is done.
  EXPECT_STREQ(typename TestFixture::Loaded(w.Defaults()).s.Organization, "Our <shop>");
  // The defaults have no data: nothing pending, nothing made.
  EXPECT_FALSE(Exists(w.tree.dataDir() + "default"));

  // The stored title is escaped where the form shows it.
  CGIResult again = w.tree.AdminGet("base=options&action=doedit&type=general" + defaults);
  EXPECT_TRUE(Contains(again.out, "VALUE=\"Our &lt;shop&gt;\""));
  // Guards against the raw title turning up elsewhere in the page, which the check of the VALUE
  // attribute alone would miss.
  EXPECT_FALSE(Contains(again.out, "<shop>"));
}

TYPED_TEST(KindHandler, DefaultsRefuseActionsOnReportData) {
  using K = TypeParam;
  typename TestFixture::Tree w(K::kTemplate);
  // Actions that all three kinds must refuse on the defaults; the kind's own are added to them,
  // for the web "titles" and "titles_save".
  std::vector<std::string> actions = {"cleardata", "remove", "removearc"};
  for (const std::string& own : K::OwnDataActions()) actions.push_back(own);
  for (const std::string& action : actions) {
    CGIResult r = w.tree.AdminPost("base=options&action=" + action + "&admin=1&defaults=" + K::kDefaults);
    EXPECT_TRUE(Contains(r.out, "Incorrect usage")) << action << r.out;
  }
  // A refusal must come before anything is written, so even the directory must not have been made.
  EXPECT_FALSE(Exists(w.tree.dataDir() + "default"));
}

// The handler only says that it does not serve such a request; the program
// answers the usage page and ends as for any request it has answered.
TYPED_TEST(KindHandler, RequestsOutsideTheHandlersRulesGetTheUsagePageAlone) {
  using K = TypeParam;
  typename TestFixture::Tree w(K::kTemplate);
  w.AddReport("shop");
  const std::string defaults = std::string("&admin=1&defaults=") + K::kDefaults;
  // The requests run while the array is filled, in the order written, and their results are judged
  // afterwards in the loop.
  struct Case {
    const char* what;
    CGIResult r;
  } cases[] = {
      {"defaults: clear data", w.tree.AdminPost("base=options&action=cleardata" + defaults)},
      {"defaults: an entry past the list",
       w.tree.AdminGet("base=options&action=edit_edit&type=logs&editindex=999" + defaults)},
      {"report: an entry past the list", w.Get("shop", "base=options&action=edit_edit&type=logs&editindex=999")},
      {"report: no entry", w.Get("shop", "base=options&action=edit_edit&type=logs&editindex=-1")},
  };
  for (const Case& c : cases) {
    // Compares the whole output, not a part of it: a page begun before the refusal, or a second
    // header, would fail here.
    EXPECT_EQ(c.r.out, "Content-type: text/html\n\n<P>Incorrect usage. Please inform your system administrator.</P>\n")
        << c.what;
    EXPECT_EQ(c.r.status, 0) << c.what;
  }
}

// The viewer's request names the defaults and claims admin, and both must be ignored: the save
// succeeds, but on the report whose CGI directory it came through. The test checks both files, as
// an answer of "Settings saved" alone would not show where the title went.
TYPED_TEST(KindHandler, AReportsViewerNeverReachesTheDefaults) {
  using K = TypeParam;
  typename TestFixture::Tree w(K::kTemplate);
  w.AddReport("shop");
  std::string before = ReadFile(w.Defaults());
  CGIResult r = w.Post("shop", std::string("base=options&action=save&type=general&defaults=") + K::kDefaults +
                                   "&admin=1&Organization=Changed" + K::kGeneral);
  EXPECT_TRUE(Contains(r.out, "Settings saved")) << r.out;
  EXPECT_EQ(ReadFile(w.Defaults()), before);
  EXPECT_STREQ(typename TestFixture::Loaded(w.Config("shop")).s.Organization, "Changed");
}

// "regen.lck" and the stored summaries after one save of a report.
TYPED_TEST(KindHandler, SaveRulesOfPendingRebuildsAndStoredSummaries) {
  using K = TypeParam;
  for (const SaveRule& c : K::SaveRules()) {
    SCOPED_TRACE(c.name);
    // A new tree for each row, so neither a pending file nor a deleted summary carries over from
    // the row before.
    typename TestFixture::Tree w(K::kTemplate);
    w.AddReport("shop");
    if (!c.maskBefore.empty())
      w.Edit(w.Config("shop"), [&](typename K::Settings& s) {
        // Must be in place before the post, since the handler compares the form with the stored
        // settings to find what changed.
        s.ReportMask.Load(c.maskBefore.c_str());
        K::Prepare(s);
      });
    std::string dir = w.DataDir("shop");
    // The file holds the mask text and a line end; the check after the save expects the same form.
    if (!c.pendingBefore.empty()) WriteFile(w.Regen("shop"), c.pendingBefore + "\n");
    // All summaries exist before the save, so a file missing afterwards was deleted by it.
    for (const char* s : K::kSummaries) TouchSummary(dir, s);
    CGIResult r = w.Post("shop", "base=options&action=save&clearreports=0&" + c.body);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.out, c.message)) << r.out;
    if (c.pendingAfter.empty())
      EXPECT_FALSE(Exists(w.Regen("shop")));
    else
      EXPECT_EQ(ReadFile(w.Regen("shop")), c.pendingAfter + "\n");
    // Checks both directions: a name in the row's set must be gone, any other in kSummaries must
    // still be there. With {"path"}, path.dat must be missing and host.dat present.
    for (const char* s : K::kSummaries) EXPECT_EQ(Exists(dir + s + ".dat"), !c.deleted.count(s)) << s;
  }
}

// Sets the password first and takes the configuration as it then stands. The refused requests come
// next and must leave no trace; only after that do requests with the right password go through.
TYPED_TEST(KindHandler, PasswordGuardsEveryChangeOfAProtectedReport) {
  using K = TypeParam;
  using Loaded = typename TestFixture::Loaded;
  typename TestFixture::Tree w(K::kTemplate);
  w.AddReport("shop");
  CGIResult set = w.Post("shop", "base=options&action=save&type=password&NewPassword=s3cret&NewPassword2=s3cret"
                                 "&ProtectOptions=1&ProtectRemove=1");
  // Stops the test here, because without a password in force each check below would fail for the
  // wrong reason.
  ASSERT_TRUE(Contains(set.out, "Settings saved")) << set.out;
  // Compared through bPasswordMatches, the way to check a stored password, and not as plain text.
  EXPECT_TRUE(bPasswordMatches("s3cret", Loaded(w.Config("shop")).s.Password));
  std::string config = ReadFile(w.Config("shop"));

  // "admin" does not lift the password; a wrong one is refused; one in the
  // address does not count.
  EXPECT_TRUE(this->AsksPassword(w.Get("shop", "base=options&action=edit&admin=1")));
  EXPECT_TRUE(this->AsksPassword(w.Post("shop", "base=options&action=edit&password=wrong&badpw=1")));
  EXPECT_TRUE(Contains(w.Post("shop", "base=options&action=edit&password=s3cret").out, "<FRAMESET"));
  EXPECT_TRUE(this->AsksPassword(w.Get("shop", "base=options&action=edit&password=s3cret")));
  // Covers saves of different types and the actions on data. The second body tries to lift the
  // protection itself with a wrong password, and the exhost one shows that list edits are guarded
  // like forms.
  for (const std::string& body : {std::string("base=options&action=save&type=general&Organization=X") + K::kGeneral,
                                  std::string("base=options&action=save&type=password&ProtectOptions=0&password=wrong"),
                                  std::string("base=options&action=save&type=exhost&editmode=2&optList=0"),
                                  std::string("base=options&action=cleardata"), std::string("base=options&action=remove"),
                                  std::string("base=options&action=removearc")})
    EXPECT_TRUE(this->AsksPassword(w.Post("shop", body))) << body;
  EXPECT_EQ(ReadFile(w.Config("shop")), config);
  // A refused save must not mark a rebuild either.
  EXPECT_FALSE(Exists(w.Regen("shop")));

  std::string dir = w.DataDir("shop");
  TouchSummary(dir, "host");
  // "remove" only answers a page that asks for confirmation: its form carries the action
  // "cleardata" and the password, so that the next post is accepted. The summary is deleted by
  // that second post.
  CGIResult remove = w.Post("shop", "base=options&action=remove&password=s3cret");
  EXPECT_TRUE(Contains(remove.out, "NAME=\"action\" VALUE=\"cleardata\""));
  EXPECT_TRUE(Contains(remove.out, "NAME=\"password\" VALUE=\"s3cret\""));
  CGIResult cleared = w.Post("shop", "base=options&action=cleardata&password=s3cret");
  EXPECT_TRUE(Contains(cleared.out, "parent.location = \"http://127.0.0.1/vistrel/shop/index.html\"")) << cleared.out;
  EXPECT_FALSE(Exists(dir + "host.dat"));
  // Full/noframes.html: where the period list's entry leads.
  for (const char* page : {"Full/executive.html", "rpttop.html", "noframes.html", "Full/noframes.html", "index.html"})
    EXPECT_TRUE(Exists(w.tree.htmlDir() + "shop/" + page)) << page;
}

// A clearing that cannot delete a file (another process holds it, as a
// running analysis does) leaves the data as it was: the answer says the
// settings were not taken and names the data directory, and the report's
// start pages are not rewritten as if it were empty.
TYPED_TEST(KindHandler, AClearingHeldUpByAnotherProcessIsNotShownAsDone) {
  using K = TypeParam;
  typename TestFixture::Tree w(K::kTemplate);
  w.AddReport("shop");
  std::string dir = w.DataDir("shop");
  TouchSummary(dir, "host");
  // The file must exist before it can be held, hence the TouchSummary above. The lock stands for
  // the other process until Release.
  vtest::HeldLock lock(dir + "host.dat");
  ASSERT_TRUE(lock.held());
  CGIResult held = w.Post("shop", "base=options&action=cleardata");
  // Let go before the checks, so that the second clearing below meets no lock.
  lock.Release();
  EXPECT_FALSE(Contains(held.out, "parent.location = \"http://127.0.0.1/vistrel/shop/index.html\"")) << held.out;
  EXPECT_TRUE(Contains(held.out, dir)) << held.out;
  EXPECT_TRUE(Exists(dir + "host.dat"));
  // Shows that the start pages were not written, as a clearing that goes through creates this one.
  EXPECT_FALSE(Exists(w.tree.htmlDir() + "shop/Full/executive.html"));

  // Once the other process has let go, the same clearing goes through.
  CGIResult cleared = w.Post("shop", "base=options&action=cleardata");
  EXPECT_TRUE(Contains(cleared.out, "parent.location = \"http://127.0.0.1/vistrel/shop/index.html\"")) << cleared.out;
  EXPECT_FALSE(Exists(dir + "host.dat"));
}

// A log entry that names a device, a pipe or a directory would hold the
// engine for ever (or read nothing): it is refused and nothing is saved; a
// regular file, or a pattern whose files are regular, is saved.
TYPED_TEST(KindHandler, ALogEntryThatIsNotARegularFileIsRefused) {
  typename TestFixture::Tree w(TypeParam::kTemplate);
  w.AddReport("shop");
  const std::string logs = w.tree.root() + "logs/";
  vtest::MakeDirs(logs + "sub");
  WriteFile(logs + "a.log", "x\n");
  // No process opens the other end of the pipe, so code that opened it for reading would block.
  // The test relies on the entry being refused before that.
  ASSERT_EQ(mkfifo((logs + "pipe.log").c_str(), 0644), 0);
  // Mode 0 adds an entry and mode 1 replaces the one that optList=0 names. The text is encoded
  // because paths and patterns hold characters that have a meaning in a form body.
  auto save = [&](const std::string& text, int mode = 0) {
    return w.Post("shop", "base=options&action=save&type=logs&editmode=" + std::to_string(mode) +
                              "&optList=0&optType=0&optText=" + UrlEncode(text.c_str()));
  };
  // Also provides entry 0, without which the replacing saves below would have nothing to replace.
  ASSERT_TRUE(Contains(save(logs + "a.log").out, "Settings saved"));
  const std::string before = ReadFile(w.Config("shop"));
  // "*.log" matches both a.log and pipe.log, so one unfit file is enough to refuse a pattern.
  for (const std::string& bad : {std::string("/dev/zero"), logs + "pipe.log", logs + "sub", logs + "*.log"}) {
    for (int mode : {0, 1}) {  // added, or put in place of the entry
      CGIResult r = save(bad, mode);
      EXPECT_TRUE(Contains(r.out, "is not a regular file")) << bad << r.out;
      EXPECT_FALSE(Contains(r.out, "Settings saved")) << bad;
      EXPECT_EQ(ReadFile(w.Config("shop")), before) << bad;
    }
  }
  // The directory's own files, by a pattern that leaves the pipe out.
  EXPECT_TRUE(Contains(save(logs + "a*.log").out, "Settings saved"));
  // One entry from the first save and one from the pattern make 2. A refused entry that had
  // slipped in would raise the count.
  EXPECT_EQ(typename TestFixture::Loaded(w.Config("shop")).s.logs.Count, 2);
}

TYPED_TEST(KindHandler, EditingSwitchedOffChangesNothing) {
  using K = TypeParam;
  vtest::InstallSettings settings;
  // Set before the tree is built, as the installation's settings are handed to its constructor.
  settings.optionsDisabled = 1;
  typename TestFixture::Tree w(K::kTemplate, settings);
  w.AddReport("shop");
  std::string config = ReadFile(w.Config("shop"));
  // Without a stored file, the check that "cleardata" deleted nothing would pass by itself.
  TouchSummary(w.DataDir("shop"), "host");
  std::vector<std::string> bodies = {"base=options&action=save&type=general&Organization=X",
                                     "base=options&action=cleardata"};
  // The web adds its titles save here, so a change with its own action is held to the same rule as
  // the shared save.
  for (const std::string& own : K::OwnChanges()) bodies.push_back(own);
  for (const std::string& body : bodies) {
    CGIResult r = w.Post("shop", body);
    EXPECT_TRUE(Contains(r.out, "cannot be changed")) << body << r.out;
  }
  EXPECT_EQ(ReadFile(w.Config("shop")), config);
  EXPECT_TRUE(Exists(w.DataDir("shop") + "host.dat"));
  EXPECT_FALSE(Exists(w.Regen("shop")));
  // Pages still show.
  EXPECT_TRUE(Contains(w.Get("shop", "base=options&action=doedit&type=general").out, "NAME=\"Organization\""));
}

// The handler run in this process, as vsadmin runs it on a request of the
// defaults, answers into the stream it is given: the same bytes vsadmin
// prints, and nothing of its own on standard output, whether it answers a
// page of the dispatch, of the shared kit, of the kind, or nothing (an
// entry that is not there, which the program answers).
TYPED_TEST(KindHandler, AnswersIntoTheStreamItIsGiven) {
  using K = TypeParam;
  typename TestFixture::Tree w(K::kTemplate);
  const std::string defaults = std::string("&admin=1&defaults=") + K::kDefaults;
  // Leaves an entry in the log list, so that editindex=0 has a page to show while editindex=9 lies
  // past the end.
  w.tree.AdminPost("base=options&action=save&type=logs&clearreports=0&editmode=0&optType=1&optText=access.log" +
                   defaults);
  const struct {
    std::string query;
    bool answered;
  } cases[] = {
      {"action=edit", true},
      {"action=doedit&type=general", true},
      {"action=doedit&type=password", true},
      {"action=doedit&type=locale", true},
      {"action=doedit&type=summaries", true},
      {"action=doedit&type=logs", true},
      {"action=edit_add&type=logs", true},
      {"action=edit_edit&type=logs&editindex=0", true},
      {"action=edit_edit&type=logs&editindex=9", false},
  };
  for (const auto& c : cases) {
    const std::string query = "base=options&" + c.query + defaults;
    // The separate program answers first and has ended before this process opens the same data, so
    // the two do not work on it at once.
    CGIResult program = w.tree.AdminGet(query);
    ProgramOptions options;
    ASSERT_TRUE(options.LoadOptions((w.tree.root() + "Vistrel.cfg").c_str()));
    // Set up and closed again for each query, so each answer starts from a fresh state as it does
    // in a program that serves one request.
    ASSERT_TRUE(bInitDBSubsystem(10, 32));
    ASSERT_EQ(bInitVSR(1, w.tree.dataDir().c_str(), "english"), 1);
    CZarnCGI request(query.c_str());
    Status status;
    // Collects what the handler writes to the stream, while the status leaves the lambda by
    // reference.
    std::string here = vtest::Rendered([&](std::ostream& out) {
      status = DoReportOptions(out, options, "default", std::atoi(K::kDefaults), request);
    });
    CloseVSR();
    bShutdownDBSubsystem();
    // A status that is not ok means that the request was not served, not that a page was spoilt:
    // the stream must then be empty and the usage page comes from the program.
    EXPECT_EQ(status.ok(), c.answered) << c.query;
    if (c.answered) {
      // The form token is taken out of both sides, so a difference in the token alone does not
      // fail the comparison; all other bytes must agree.
      EXPECT_EQ(vtest::WithoutFormToken(here), vtest::WithoutFormToken(program.out)) << c.query;
    } else {
      EXPECT_EQ(here, "") << c.query;
      EXPECT_TRUE(Contains(program.out, "Incorrect usage")) << program.out;
    }
  }
}

}  // namespace

// The kinds whose lists and groups have named page writers: for the same
// list, each prints what the handler answers.
template <class Kind>
class KindPageWriters : public KindHandler<Kind> {};
using WriterKinds = testing::Types<ProxyHandler, FTPHandler>;
TYPED_TEST_SUITE(KindPageWriters, WriterKinds, vtest::KindName);

// Fills the defaults with a list of each sort, then compares two ways to the same page: the
// handler's answer to a query, and the named writer called directly with the loaded defaults.
TYPED_TEST(KindPageWriters, NamedListAndGroupWritersGiveTheHandlersPages) {
  using K = TypeParam;
  typename TestFixture::Tree w(K::kTemplate);
  const std::string defaults = std::string("&admin=1&defaults=") + K::kDefaults;
  // Posted in table order, since the element saves need their groups. The answers are not checked
  // here.
  for (const std::string& list : K::WriterLists())
    w.tree.AdminPost("base=options&action=save&clearreports=0" + defaults + "&" + list);
  for (const WriterCase<typename K::Settings>& c : K::WriterCases()) {
    CGIResult handler = w.tree.AdminGet("base=options" + defaults + "&" + c.query);
    // Only the handler's output is stripped of its token here, so DefaultsPageHere must return its
    // page already without one.
    EXPECT_EQ(vtest::DefaultsPageHere(w, c.write), vtest::WithoutFormToken(handler.out)) << c.query;
  }
}
