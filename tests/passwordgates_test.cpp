// The password gates of a report's settings as a stranger meets them: the
// password and the protection switches cannot change without the stored
// password, whatever the switches say; a protected report's option pages
// show nothing without it; a password stored in the traditional DES form
// still opens the report and is replaced by a modern hash on the next save.
// Web and proxy reports share the gates of the options kit; both are run.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "proxy/proxysettings.h"
#include "support/kindtree.h"
#include "support/settingstest.h"
#include "util/crypt.h"
#include "web/options/websettings.h"

namespace {

using vtest::CGIResult;
using vtest::Contains;
using vtest::ReadFile;

bool AsksPassword(const CGIResult& r) {
  return Contains(r.out, "TYPE=PASSWORD") && Contains(r.out, "NAME=\"password\"") && !Contains(r.out, "Settings saved");
}

// One kind's report with a stored password and chosen switches.
struct GateReport {
  std::function<void(const std::string& hash, int protectOptions, int protectRemove)> protect;
  std::function<std::string()> storedHash;
  std::function<CGIResult(const std::string&)> post, get;
  // A posted form (with our token) and more of the request's environment.
  std::function<CGIResult(const std::string&, const vtest::Env&)> postWith;
  std::string config;
};

template <class Settings>
struct KindGate {
  KindGate(const char* templateName) : w(templateName) {
    w.AddReport("r");
    report.config = w.Config("r");
    report.protect = [this](const std::string& hash, int options, int remove) {
      w.Edit(w.Config("r"), [&](Settings& s) {
        std::snprintf(s.Password, sizeof s.Password, "%s", hash.c_str());
        s.ProtectOptions = options;
        s.ProtectRemove = remove;
      });
    };
    report.storedHash = [this] { return std::string(vtest::LoadedSettings<Settings>(w.Config("r")).s.Password); };
    report.post = [this](const std::string& body) { return w.Post("r", body); };
    report.get = [this](const std::string& q) { return w.Get("r", q); };
    report.postWith = [this](const std::string& body, const vtest::Env& more) {
      std::string dir = w.tree.cgiDir() + "r/", sent = vtest::WithToken(dir, body);
      vtest::Env env = {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(sent.size())}};
      env.insert(env.end(), more.begin(), more.end());
      return vtest::RunCGI(vtest::BuiltProgram("vscgi"), dir, env, sent);
    };
  }
  vtest::KindTree<Settings> w;
  GateReport report;
};

std::string NewHash(const char* password) {
  char hash[300];
  EXPECT_EQ(bMakePasswordHash(hash, sizeof hash, password), 1);
  return hash;
}

void ForEachKind(const std::function<void(const char* kind, GateReport&)>& run) {
  {
    KindGate<WebReportOptions> web("web.cfg");
    run("web", web.report);
  }
  {
    KindGate<ProxyReportOptions> proxy("proxy.cfg");
    run("proxy", proxy.report);
  }
}

}  // namespace

TEST(PasswordGates, PasswordAndProtectionsNeedTheStoredPassword) {
  ForEachKind([](const char* kind, GateReport& r) {
    // The options are not protected, only the removal of data: the one
    // configuration where a stranger could set a password and clear data.
    r.protect(NewHash("old-secret"), 0, 1);
    std::string before = ReadFile(r.config);
    struct Case {
      const char* body;
      bool saved;
    } cases[] = {
        {"type=password&NewPassword=mine&NewPassword2=mine&ProtectRemove=1", false},
        {"type=password&ProtectRemove=0", false},
        {"type=password&ProtectRemove=0&password=wrong", false},
        {"type=password&NewPassword=mine&NewPassword2=mine&ProtectRemove=1&password=old-secre", false},
        // Other forms of unprotected options still save without it.
        {"type=general&Organization=Open", true},
    };
    for (const Case& c : cases) {
      CGIResult res = r.post(std::string("base=options&action=save&clearreports=0&") + c.body);
      if (c.saved) {
        EXPECT_TRUE(Contains(res.out, "Settings saved")) << kind << " " << c.body;
      } else {
        EXPECT_TRUE(AsksPassword(res)) << kind << " " << c.body << "\n" << res.out;
        EXPECT_EQ(ReadFile(r.config), before) << kind << " " << c.body;
      }
    }
    // The password form asks for the present password even though the
    // options are not protected.
    EXPECT_TRUE(Contains(r.get("base=options&action=doedit&type=password").out, "NAME=\"password\"")) << kind;
    // With it, the change lands.
    CGIResult ok = r.post("base=options&action=save&type=password&NewPassword=new-one&NewPassword2=new-one"
                          "&ProtectRemove=1&password=old-secret");
    EXPECT_TRUE(Contains(ok.out, "Settings saved")) << kind << ok.out;
    vtest::ExpectNewPasswordHash("new-one", r.storedHash());
  });
}

TEST(PasswordGates, AProtectedReportShowsNoSettingsWithoutThePassword) {
  ForEachKind([](const char* kind, GateReport& r) {
    ASSERT_TRUE(Contains(r.post("base=options&action=save&type=exhost&editmode=0&optText=a.example").out,
                         "Settings saved"));
    r.protect(NewHash("s3cret"), 1, 0);
    const char* pages[] = {
        "action=doedit&type=general",  "action=doedit&type=password", "action=doedit&type=exhost",
        "action=edit_add&type=exhost", "action=edit_edit&type=exhost&editindex=0",
    };
    for (const char* page : pages) {
      std::string q = std::string("base=options&") + page;
      for (const CGIResult& res : {r.get(q), r.get(q + "&password=s3cret"), r.post(q + "&password=wrong&badpw=1")}) {
        EXPECT_TRUE(AsksPassword(res)) << kind << " " << page;
        EXPECT_FALSE(Contains(res.out, "frmOptions")) << kind << " " << page;
      }
      // The prompt brings the same page back once the password is typed.
      CGIResult prompt = r.get(q);
      EXPECT_TRUE(Contains(prompt.out, "NAME=\"action\" VALUE=\"" + std::string(std::strchr(page, '=') + 1, std::strchr(page, '&')) + "\""))
          << kind << " " << page << prompt.out;
      CGIResult shown = r.post(q + "&password=s3cret");
      EXPECT_TRUE(Contains(shown.out, "frmOptions")) << kind << " " << page << shown.out;
    }
  });
}

TEST(PasswordGates, ATraditionalHashStillOpensAndIsReplacedOnTheNextSave) {
  ForEachKind([](const char* kind, GateReport& r) {
    char des[14];
    desCrypt(des, "oldpass1", kPasswordSalt);
    r.protect(des, 1, 0);
    // Only eight characters ever counted in that form.
    EXPECT_TRUE(Contains(r.post("base=options&action=edit&password=oldpass1-and-more").out, "<FRAMESET")) << kind;
    EXPECT_TRUE(AsksPassword(r.post("base=options&action=edit&password=oldpass2"))) << kind;
    // A longer text with the same first eight characters opens it too, but
    // is not what the person chose: the hash stays as it was.
    CGIResult variant = r.post("base=options&action=save&type=general&Organization=Kept&password=oldpass1-and-more");
    EXPECT_TRUE(Contains(variant.out, "Settings saved")) << kind << variant.out;
    EXPECT_EQ(r.storedHash(), des) << kind;
    CGIResult saved = r.post("base=options&action=save&type=general&Organization=Kept&password=oldpass1");
    EXPECT_TRUE(Contains(saved.out, "Settings saved")) << kind << saved.out;
    std::string hash = r.storedHash();
    vtest::ExpectNewPasswordHash("oldpass1", hash);
    // The new hash counts every character.
    EXPECT_TRUE(AsksPassword(r.post("base=options&action=edit&password=oldpass1-and-more"))) << kind;
    EXPECT_TRUE(Contains(r.post("base=options&action=edit&password=oldpass1").out, "<FRAMESET")) << kind;
  });
}

// The value of the unlock cookie an answer sets; empty when it sets none.
std::string UnlockSet(const CGIResult& r) {
  const std::string lead = "Set-Cookie: vsunlock=";
  size_t at = r.out.find(lead);
  if (at == std::string::npos || at > r.out.find("Content-type:")) return "";
  return r.out.substr(at + lead.size(), r.out.find(';', at) - at - lead.size());
}

TEST(PasswordGates, OnePasswordEntryPerVisit) {
  ForEachKind([](const char* kind, GateReport& r) {
    r.protect(NewHash("s3cret"), 1, 1);
    // The right password opens the frameset and sets the cookie, for the
    // report's viewer only, hidden from scripts and from other sites.
    CGIResult opened = r.post("base=options&action=edit&password=s3cret");
    ASSERT_TRUE(Contains(opened.out, "<FRAMESET")) << kind << opened.out;
    std::string cookie = UnlockSet(opened);
    ASSERT_FALSE(cookie.empty()) << kind << opened.out;
    std::string header = opened.out.substr(0, opened.out.find('\n'));
    EXPECT_TRUE(Contains(header, "; Path=/cgi-bin/r/; HttpOnly; SameSite=Strict")) << header;
    EXPECT_TRUE(Contains(header, "; Max-Age=14400;")) << header;
    EXPECT_FALSE(Contains(header, "Secure")) << header;
    EXPECT_TRUE(Contains(r.postWith("base=options&action=edit&password=s3cret", {{"HTTPS", "on"}}).out,
                         "SameSite=Strict; Secure\n"));
    // A wrong password sets nothing.
    EXPECT_EQ(UnlockSet(r.post("base=options&action=edit&password=wrong")), "") << kind;

    const vtest::Env with = {{"HTTP_COOKIE", "other=1; vsunlock=" + cookie}};
    // The pages, a save and the clearing go through with the cookie alone,
    // and the forms ask for no password.
    CGIResult page = r.postWith("base=options&action=doedit&type=general", with);
    EXPECT_TRUE(Contains(page.out, "frmOptions")) << kind << page.out;
    EXPECT_FALSE(Contains(page.out, "NAME=\"password\"")) << kind;
    CGIResult saved = r.postWith("base=options&action=save&type=general&Organization=Once", with);
    EXPECT_TRUE(Contains(saved.out, "Settings saved")) << kind << saved.out;
    CGIResult cleared = r.postWith("base=options&action=cleardata", with);
    EXPECT_FALSE(AsksPassword(cleared)) << kind << cleared.out;

    // Without it, or with one forged, of another report or expired, the
    // gates ask.
    std::string forged = cookie;
    forged.back() = forged.back() == '0' ? '1' : '0';
    for (const std::string& other : {std::string(""), "vsunlock=" + forged, "vsunlock=1-" + cookie.substr(cookie.find('-') + 1),
                                     "vsunlock=" + cookie.substr(cookie.find('-'))})
      EXPECT_TRUE(AsksPassword(r.postWith("base=options&action=doedit&type=general", {{"HTTP_COOKIE", other}})))
          << kind << " " << other;

    // Changing the password asks for it typed, cookie or not, and ends the
    // cookie: the new password is a new hash, which the old cookie is not.
    EXPECT_TRUE(AsksPassword(r.postWith("base=options&action=save&type=password&NewPassword=next&NewPassword2=next"
                                        "&ProtectOptions=1&ProtectRemove=1",
                                        with)))
        << kind;
    CGIResult changed = r.postWith("base=options&action=save&type=password&NewPassword=next&NewPassword2=next"
                                   "&ProtectOptions=1&ProtectRemove=1&password=s3cret",
                                   with);
    EXPECT_TRUE(Contains(changed.out, "Settings saved")) << kind << changed.out;
    EXPECT_TRUE(Contains(changed.out, "Set-Cookie: vsunlock=; Max-Age=0;")) << kind;
    EXPECT_TRUE(AsksPassword(r.postWith("base=options&action=doedit&type=general", with))) << kind;
  });
}

TEST(PasswordGates, AProtectionNeedsAPassword) {
  ForEachKind([](const char* kind, GateReport& r) {
    std::string before = ReadFile(r.config);
    for (const char* body : {"type=password&ProtectOptions=1", "type=password&ProtectRemove=1",
                             "type=password&NewPassword=&NewPassword2=typed&ProtectOptions=1"}) {
      CGIResult res = r.post(std::string("base=options&action=save&") + body);
      EXPECT_TRUE(Contains(res.out, "Nothing was saved")) << kind << " " << body << res.out;
      EXPECT_FALSE(Contains(res.out, "Settings saved")) << kind << " " << body;
      EXPECT_EQ(ReadFile(r.config), before) << kind << " " << body;
    }
    // With a new password typed twice the same save lands.
    CGIResult ok = r.post("base=options&action=save&type=password&NewPassword=pw&NewPassword2=pw&ProtectOptions=1");
    EXPECT_TRUE(Contains(ok.out, "Settings saved")) << kind << ok.out;
    vtest::ExpectNewPasswordHash("pw", r.storedHash());
  });
}
