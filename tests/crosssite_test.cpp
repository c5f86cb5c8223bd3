// A request that changes something is taken only from a form of our own
// pages: posted, with the token our pages put in their forms, and not from
// a page the browser says belongs to another site. Every change of vsadmin
// and of a report's viewer goes through the same gate; pages that only
// show something are never refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "cgi/cgi.h"
#include "cgi/crosssite.h"
#include "support/capture.h"
#include "support/install.h"
#include "support/kindtree.h"
#include "util/formkey.h"
#include "web/options/websettings.h"

namespace {

using vtest::CGIResult;
using vtest::Contains;
using vtest::Env;

const char kRefused[] = "Status: 403 Forbidden\nContent-type: text/html\n\n";

bool Refused(const CGIResult& r) { return r.out.rfind(kRefused, 0) == 0; }

// How the request reaches the program.
struct From {
  const char* what;
  const char* method;  // GET puts the fields (token included) into the address
  Env headers;
  int token;  // 0 none, 1 ours, 2 of another report, 3 older than a token lives
  bool taken;
};

const From kFrom[] = {
    {"POST with our token", "POST", {}, 1, true},
    {"POST without a token", "POST", {}, 0, false},
    {"GET with our token", "GET", {}, 1, false},
    {"token of another report", "POST", {}, 2, false},
    {"token of yesterday", "POST", {}, 3, false},
    {"Sec-Fetch-Site same-origin", "POST", {{"HTTP_SEC_FETCH_SITE", "same-origin"}}, 1, true},
    {"Sec-Fetch-Site none", "POST", {{"HTTP_SEC_FETCH_SITE", "none"}}, 1, true},
    {"Sec-Fetch-Site same-site", "POST", {{"HTTP_SEC_FETCH_SITE", "same-site"}}, 1, false},
    {"Sec-Fetch-Site cross-site", "POST", {{"HTTP_SEC_FETCH_SITE", "cross-site"}}, 1, false},
    {"own origin", "POST", {{"HTTP_ORIGIN", "http://127.0.0.1:8080"}}, 1, true},
    {"own page as referer", "POST", {{"HTTP_REFERER", "http://127.0.0.1:8080/cgi-bin/admin/vsadmin.cgi?base=site"}}, 1,
     true},
    {"scheme in capitals", "POST", {{"HTTP_ORIGIN", "HTTP://127.0.0.1:8080"}}, 1, true},
    {"foreign origin", "POST", {{"HTTP_ORIGIN", "http://evil.example"}}, 1, false},
    {"same host, other port", "POST", {{"HTTP_ORIGIN", "http://127.0.0.1:9090"}}, 1, false},
    {"opaque origin", "POST", {{"HTTP_ORIGIN", "null"}}, 1, false},
    {"foreign referer", "POST", {{"HTTP_REFERER", "http://evil.example/page.html?http://127.0.0.1:8080/"}}, 1, false},
    {"referer with the host as user name", "POST", {{"HTTP_REFERER", "http://127.0.0.1:8080@evil.example/"}}, 1,
     false},
    {"own origin, foreign referer",
     "POST",
     {{"HTTP_ORIGIN", "http://127.0.0.1:8080"}, {"HTTP_REFERER", "https://evil.example/"}},
     1,
     false},
};

// An install with a web report, a site-wide report over it and one to
// remove.
struct Install {
  Install() : w("web.cfg") {
    w.AddReport("r");
    vtest::TouchSummary(w.DataDir("r"), "host");
    w.AddReport("gone", false);
    w.AddReport("overall");
    vtest::WriteFile(w.Config("overall"), vtest::ReadFile(vtest::SourceFile("data/templates/oweb.cfg")));
    vtest::WriteFile(w.tree.root() + "srvtop.html", "<HTML>#CONFIG#</HTML>\n");
  }
  vtest::KindTree<WebReportOptions> w;

  std::string Dir(const std::string& report) const {
    return report.empty() ? w.tree.adminDir() : w.tree.cgiDir() + report + "/";
  }
  std::string Token(const From& from, const std::string& report) const {
    std::string secret;
    EXPECT_TRUE(bInstallSecret(w.tree.dataDir(), &secret));
    std::string scope = report.empty() ? "admin" : report;
    switch (from.token) {
      case 1: return MintFormToken(secret, scope, std::time(nullptr));
      case 2: return MintFormToken(secret, scope == "r" ? "gone" : "r", std::time(nullptr));
      case 3: return MintFormToken(secret, scope, std::time(nullptr) - kFormTokenSeconds - 60);
      default: return "";
    }
  }
  CGIResult Send(const From& from, const std::string& report, std::string fields) const {
    std::string token = Token(from, report);
    if (!token.empty()) fields += "&vstoken=" + token;
    Env env = {{"REQUEST_METHOD", from.method}, {"HTTP_HOST", "127.0.0.1:8080"}};
    std::string body;
    if (std::string(from.method) == "GET") {
      env.push_back({"QUERY_STRING", fields});
    } else {
      body = fields;
      env.push_back({"CONTENT_LENGTH", std::to_string(body.size())});
    }
    for (const auto& h : from.headers) env.push_back(h);
    return vtest::RunCGI(vtest::BuiltProgram(report.empty() ? "vsadmin" : "vscgi"), Dir(report), env, body);
  }
};

// Every change: where it goes ("" vsadmin, else the report's viewer), its
// fields, and whether it was done.
struct Change {
  const char* what;
  const char* report;
  const char* fields;
  bool (*done)(const Install&, const CGIResult&);
};

const Change kChanges[] = {
    {"create", "", "base=create&report=made&type=1",
     [](const Install& i, const CGIResult&) { return vtest::Exists(i.w.tree.dataDir() + "made"); }},
    // Not in the list of reports: a removal that gets through says so.
    {"remove", "", "base=remove&report=gone",
     [](const Install& i, const CGIResult& r) { return Contains(r.out, "There is no report of that name."); }},
    {"save of the defaults", "", "base=options&action=save&defaults=1&admin=1&type=general&Organization=Taken",
     [](const Install& i, const CGIResult&) { return Contains(vtest::ReadFile(i.w.Defaults()), "Taken"); }},
    {"save of a report", "r", "base=options&action=save&type=general&Organization=Taken&PathLen=3",
     [](const Install& i, const CGIResult&) { return Contains(vtest::ReadFile(i.w.Config("r")), "Taken"); }},
    {"deletion of a list entry", "r", "base=options&action=save&type=indices&editmode=2&optList=0",
     [](const Install& i, const CGIResult& r) { return Contains(r.out, "Settings saved"); }},
    {"save of the page titles", "r", "base=options&action=titles_save&optList=%2Fa&optText=T",
     [](const Install& i, const CGIResult& r) { return !Contains(r.out, kRefused) && !r.out.empty(); }},
    {"save of a site-wide report", "overall", "base=options&action=save&type=general&Organization=Taken",
     [](const Install& i, const CGIResult&) { return Contains(vtest::ReadFile(i.w.Config("overall")), "Taken"); }},
    {"clear data", "r", "base=options&action=cleardata",
     [](const Install& i, const CGIResult&) { return !vtest::Exists(i.w.DataDir("r") + "host.dat"); }},
    {"update", "overall", "base=update",
     [](const Install& i, const CGIResult& r) { return Contains(r.out, "parent.location"); }},
};

}  // namespace

TEST(CrossSite, ARequestOverTheReaderLimitIsRefusedWholeByEveryProgram) {
  // Cut at the limit, the save would take the first part of the request;
  // over it, neither the gate nor the save is reached.
  const std::string refused =
      "Status: 413 Request Entity Too Large\nContent-type: text/plain\n\n"
      "The request is longer than the 4999 characters this program reads; nothing in it was done.\n";
  Install install;
  const From& ours = kFrom[0];
  for (const Change& change : {kChanges[2], kChanges[3]}) {
    std::string fields = std::string(change.fields) + "&pad=" + std::string(kCGIRequestLimit, 'x');
    CGIResult r = install.Send(ours, change.report, fields);
    EXPECT_EQ(r.out, refused) << change.what;
    EXPECT_NE(r.status, 0) << change.what;
    EXPECT_FALSE(change.done(install, r)) << change.what;
  }
}

TEST(CrossSite, EveryChangeIsTakenOnlyFromOurOwnForms) {
  for (const From& from : kFrom) {
    Install install;
    for (const Change& change : kChanges) {
      SCOPED_TRACE(std::string(change.what) + ", " + from.what);
      CGIResult r = install.Send(from, change.report, change.fields);
      bool done = change.done(install, r);
      EXPECT_EQ(done, from.taken) << r.out;
      // An update asked for by an address gets the form that posts it; every
      // other change not taken is refused with the short page.
      bool updateForm = std::string(change.what) == "update" && std::string(from.method) == "GET";
      if (!from.taken) {
        EXPECT_EQ(Refused(r), !updateForm) << r.out;
        if (updateForm) EXPECT_TRUE(Contains(r.out, "NAME=\"base\" VALUE=\"update\"")) << r.out;
      }
    }
  }
}

TEST(CrossSite, EveryProgramAnswersARefusedChangeWithTheSamePage) {
  const std::string page =
      std::string(kRefused) +
      "<HTML>\n<BODY BGCOLOR=\"#FFFFFF\">\n"
      "    <P><B>Refused:</B> this request to change settings or reports did not come from a form of these pages, "
      "or the form was open for too long. Nothing was changed. Open the administration pages directly and make the "
      "change there.</P>\n</BODY>\n</HTML>\n";
  Install install;
  const From& noToken = kFrom[1];
  for (const Change& change : kChanges) {
    CGIResult r = install.Send(noToken, change.report, change.fields);
    EXPECT_EQ(r.out, page) << change.what;
    EXPECT_EQ(r.status, 0) << change.what;
    EXPECT_FALSE(change.done(install, r)) << change.what;
  }
}

TEST(CrossSite, PagesThatOnlyShowAreNeverRefused) {
  Install install;
  const From crossSite = {"cross-site", "GET", {{"HTTP_SEC_FETCH_SITE", "cross-site"}}, 0, false};
  for (const char* query : {"base=site", "base=new", "base=newverify&rptName=x&rptType=1",
                            "base=options&action=doedit&defaults=1&admin=1&type=general"}) {
    CGIResult r = install.Send(crossSite, "", query);
    EXPECT_FALSE(Refused(r)) << query;
    EXPECT_TRUE(Contains(r.out, "Content-type: text/html")) << query << r.out;
  }
  CGIResult page = install.Send(crossSite, "r", "base=options&action=doedit&type=general");
  EXPECT_TRUE(Contains(page.out, "NAME=\"Organization\"")) << page.out;
  // The name check asked for from elsewhere offers creation by a button; it
  // never sends the form by itself.
  CGIResult checked = install.Send(crossSite, "", "base=newverify&rptName=fresh&rptType=1");
  EXPECT_TRUE(Contains(checked.out, "NAME=\"base\" VALUE=\"create\"")) << checked.out;
  EXPECT_FALSE(Contains(checked.out, "submit();")) << checked.out;
}

// Every "base" (and options "action") the viewer's and the options pages
// send, with whether it changes something: the changes are refused from a
// post without our token, the rest are served to anyone.
TEST(CrossSite, EveryRequestThePagesSendIsKnownAsAChangeOrNot) {
  struct Sent {
    const char* fields;
    bool changes;
  };
  const Sent kSent[] = {
      {"base=removedata&archive=1&category=200101", true},
      {"base=removedata&category=200101", true},
      {"base=doremovearc&reports=200101", true},
      {"base=abort", true},
      {"base=update", true},
      {"base=options&action=save&type=general", true},
      {"base=options&action=titles_save", true},
      {"base=options&action=cleardata", true},
      {"base=options&action=doedit&type=general", false},
      {"base=options&action=remove", false},
      {"base=options&action=removearc", false},
      {"base=status", false},
      {"base=custom", false},
      {"base=drilldown&type=hit&category=Full", false},
      {"base=export&type=hit&category=Full", false},
  };
  setenv("REQUEST_METHOD", "POST", 1);
  for (const Sent& sent : kSent) {
    CZarnCGI request(sent.fields);
    EXPECT_EQ(bRequestChangesState(request) != 0, sent.changes) << sent.fields;
    // No scope is set, so no token can be ours: every change is refused by
    // the gate, which leaves the answer to the program.
    Status gate;
    EXPECT_EQ(vtest::CaptureStdout([&] { gate = CheckCrossSiteChange(request); }), "") << sent.fields;
    EXPECT_EQ(gate.code(), sent.changes ? Status::Code::kForeignChange : Status::Code::kOk) << sent.fields;
  }
  unsetenv("REQUEST_METHOD");
  // Those the viewer stand-in serves, through it: refused from a post
  // without our token, shown to anyone otherwise.
  Install install;
  const From noToken = kFrom[1];
  for (const Sent& sent : kSent) {
    if (std::string(sent.fields).find("base=options") == std::string::npos &&
        std::string(sent.fields).find("base=update") == std::string::npos)
      continue;
    CGIResult r = install.Send(noToken, "r", sent.fields);
    EXPECT_EQ(Refused(r), sent.changes) << sent.fields << "\n" << r.out;
  }
}

TEST(CrossSite, TheTokenIsKeyedToTheInstallAndTheReport) {
  Install install;
  std::string secret;
  ASSERT_TRUE(bInstallSecret(install.w.tree.dataDir(), &secret));
  std::time_t now = std::time(nullptr);
  std::string token = MintFormToken(secret, "r", now);
  EXPECT_TRUE(bFormTokenValid(secret, "r", token, now));
  EXPECT_TRUE(bFormTokenValid(secret, "r", token, now + kFormTokenSeconds));
  EXPECT_FALSE(bFormTokenValid(secret, "r", token, now + kFormTokenSeconds + 1));
  EXPECT_FALSE(bFormTokenValid(secret, "r", token, now - 3600));  // from the future
  EXPECT_FALSE(bFormTokenValid(secret, "gone", token, now));
  EXPECT_FALSE(bFormTokenValid(secret + "x", "r", token, now));
  std::string later = std::to_string(now + 100) + token.substr(token.find('-'));
  EXPECT_FALSE(bFormTokenValid(secret, "r", later, now + 100));
  for (const char* bad : {"", "-", "12-", "abc-def", "1-zz"}) EXPECT_FALSE(bFormTokenValid(secret, "r", bad, now));
  // The secret is the owner's alone, and a second look reads the same one.
  struct stat st;
  ASSERT_EQ(stat((install.w.tree.dataDir() + kInstallSecretName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string again;
  ASSERT_TRUE(bInstallSecret(install.w.tree.dataDir(), &again));
  EXPECT_EQ(again, secret);
  // A secret planted as a link is neither read nor replaced.
  vtest::TempDir other;
  std::string data = other.path() + "/data/";
  std::filesystem::create_directories(data);
  vtest::WriteFile(other.path() + "/outside", std::string(32, 'k'));
  std::filesystem::create_symlink(other.path() + "/outside", data + kInstallSecretName);
  std::string planted;
  EXPECT_FALSE(bInstallSecret(data, &planted));
  EXPECT_EQ(vtest::ReadFile(other.path() + "/outside"), std::string(32, 'k'));
}
