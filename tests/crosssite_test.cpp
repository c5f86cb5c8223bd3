// Requests that change something, sent by a browser from another site's
// page, are refused by vsadmin and by a report's viewer; the same requests
// from the administration's own pages, or from a tool that sends none of
// the browser's headers, go through. Reading requests are never refused.
#include <gtest/gtest.h>

#include <string>

#include "support/install.h"
#include "support/kindtree.h"
#include "web/options/websettings.h"

namespace {

using vtest::CGIResult;
using vtest::Contains;
using vtest::Env;

const char kRefused[] = "Status: 403 Forbidden\nContent-type: text/html\n\n";

// What the browser says about where the request comes from.
struct From {
  const char* what;
  Env headers;
  bool refused;
};

const From kOrigins[] = {
    {"no browser headers", {}, false},
    {"same origin", {{"HTTP_SEC_FETCH_SITE", "same-origin"}, {"HTTP_ORIGIN", "http://127.0.0.1:8080"}}, false},
    {"own page as referer", {{"HTTP_REFERER", "http://127.0.0.1:8080/cgi-bin/admin/vsadmin.cgi?base=site"}}, false},
    {"scheme in capitals", {{"HTTP_ORIGIN", "HTTP://127.0.0.1:8080"}}, false},
    {"typed into the address bar", {{"HTTP_SEC_FETCH_SITE", "none"}}, false},
    {"cross-site fetch", {{"HTTP_SEC_FETCH_SITE", "cross-site"}}, true},
    {"other origin", {{"HTTP_ORIGIN", "http://evil.example"}}, true},
    {"same host, other port", {{"HTTP_ORIGIN", "http://127.0.0.1:9090"}}, true},
    {"opaque origin", {{"HTTP_ORIGIN", "null"}}, true},
    {"other referer", {{"HTTP_REFERER", "http://evil.example/page.html?http://127.0.0.1:8080/"}}, true},
    {"referer with the host as user name", {{"HTTP_REFERER", "http://127.0.0.1:8080@evil.example/"}}, true},
    {"own origin, other referer",
     {{"HTTP_ORIGIN", "http://127.0.0.1:8080"}, {"HTTP_REFERER", "https://evil.example/"}},
     true},
};

Env Request(const std::string& method, const std::string& query, const Env& headers, const std::string& body) {
  Env env = {{"REQUEST_METHOD", method}, {"HTTP_HOST", "127.0.0.1:8080"}};
  if (method == "GET") env.push_back({"QUERY_STRING", query});
  else env.push_back({"CONTENT_LENGTH", std::to_string(body.size())});
  for (const auto& h : headers) env.push_back(h);
  return env;
}

}  // namespace

TEST(CrossSite, VsadminRefusesChangesFromOtherSites) {
  for (const From& from : kOrigins) {
    vtest::KindTree<WebReportOptions> w("web.cfg");
    const vtest::InstallTree& tree = w.tree;
    std::string defaults = vtest::ReadFile(w.Defaults());
    // A save of the defaults (posted), a create (the redirect after the name
    // check) and a remove (a link of the site page).
    std::string save = "base=options&action=save&defaults=1&admin=1&type=general&Organization=Taken";
    CGIResult saved = tree.Admin(Request("POST", "", from.headers, save), save);
    CGIResult created = tree.Admin(Request("GET", "base=create&report=made&type=1", from.headers, ""));
    EXPECT_EQ(saved.out.rfind(kRefused, 0) == 0, from.refused) << from.what << "\n" << saved.out;
    EXPECT_EQ(created.out.rfind(kRefused, 0) == 0, from.refused) << from.what << "\n" << created.out;
    EXPECT_EQ(vtest::ReadFile(w.Defaults()) == defaults, from.refused) << from.what;
    EXPECT_EQ(vtest::Exists(tree.dataDir() + "made"), !from.refused) << from.what;
    if (!from.refused) continue;
    // Reading pages are never refused.
    for (const char* query : {"base=site", "base=new", "base=newverify&rptName=x&rptType=1",
                              "base=options&action=doedit&defaults=1&admin=1&type=general"}) {
      CGIResult r = tree.Admin(Request("GET", query, from.headers, ""));
      EXPECT_FALSE(Contains(r.out, "403")) << from.what << " " << query;
      EXPECT_TRUE(Contains(r.out, "Content-type: text/html") || Contains(r.out, "Location: ")) << query << r.out;
    }
  }
}

TEST(CrossSite, TheViewerRefusesChangesFromOtherSites) {
  vtest::KindTree<WebReportOptions> w("web.cfg");
  w.AddReport("r");
  std::string config = vtest::ReadFile(w.Config("r"));
  std::string viewerDir = w.tree.cgiDir() + "r/";
  for (const char* change : {"base=options&action=save&type=general&Organization=Taken",
                             "base=options&action=cleardata", "base=options&action=titles_save&optList=%2Fa&optText=T"}) {
    CGIResult r = vtest::RunCGI(vtest::BuiltProgram("vscgi"), viewerDir,
                                Request("POST", "", {{"HTTP_ORIGIN", "http://evil.example"}}, change), change);
    EXPECT_EQ(r.out.rfind(kRefused, 0), 0u) << change << "\n" << r.out;
  }
  EXPECT_EQ(vtest::ReadFile(w.Config("r")), config);
  EXPECT_FALSE(vtest::Exists(w.Regen("r")));
  // A page of the report's settings is shown whoever links to it.
  CGIResult page = vtest::RunCGI(vtest::BuiltProgram("vscgi"), viewerDir,
                                 Request("GET", "base=options&action=doedit&type=general",
                                         {{"HTTP_SEC_FETCH_SITE", "cross-site"}}, ""));
  EXPECT_TRUE(Contains(page.out, "NAME=\"Organization\"")) << page.out;
}
