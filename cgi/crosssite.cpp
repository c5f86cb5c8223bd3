/*
 * Decides whether a request that would change something may go ahead. CheckCrossSiteChange asks
 * bRequestChangesState first, and only for a change does bChangeNotOurs weigh the method, the
 * browser's headers and the form token. FormToken mints under the same process-wide Scope that the
 * check uses, so SetChangeScope has to run before a form is written or a change is checked; until
 * then the secret is empty.
 */
#include "cgi/crosssite.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "cgi/cgi.h"
#include "util/escape.h"
#include "util/formkey.h"
#include "util/helpers.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct Authority {
  std::string host;
  long port = -1;  // -1: none written
};

// host, "[v6]" or either with ":port"; false for anything else.
bool ParseAuthority(const std::string& text, Authority& a) {
  std::string rest = text;
  // Drops a user and password part; the last '@' counts, so the host is what follows it.
  size_t at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  std::string portText;
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    if (close == std::string::npos) return false;
    a.host = rest.substr(0, close + 1);
    std::string after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      portText = after.substr(1);
    }
  } else {
    // A second colon outside brackets ends up in portText and fails the digit test below, so a
    // bare IPv6 address is refused.
    size_t colon = rest.find(':');
    a.host = rest.substr(0, colon);
    if (colon != std::string::npos) portText = rest.substr(colon + 1);
  }
  if (a.host.empty()) return false;
  a.host = Lower(a.host);
  if (!portText.empty()) {
    // Five digits at most, so atol cannot overflow. A colon with nothing after it leaves port at
    // -1, as if none were written.
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) return false;
    a.port = std::atol(portText.c_str());
  }
  return true;
}

long DefaultPort(const std::string& scheme) { return scheme == "https" ? 443 : 80; }

// 1 when the address (an Origin or a Referer) names the request's own host;
// an address that cannot be read ("null" among them) names another.
bool SameHost(const std::string& address, const std::string& hostHeader) {
  size_t sep = address.find("://");
  if (sep == std::string::npos) return false;
  std::string scheme = Lower(address.substr(0, sep));
  std::string rest = address.substr(sep + 3);
  size_t end = rest.find_first_of("/?#");
  Authority from, own;
  if (!ParseAuthority(rest.substr(0, end), from) || !ParseAuthority(hostHeader, own)) return false;
  // A Host header carries no scheme, so both sides fall back on the address's own: an https Origin
  // without a port and a Host ending in :443 both come to 443 and match.
  long fromPort = from.port >= 0 ? from.port : DefaultPort(scheme);
  long ownPort = own.port >= 0 ? own.port : DefaultPort(scheme);
  return from.host == own.host && fromPort == ownPort;
}

struct Scope {
  bool set = false;
  std::string dataDir, report, secret;
  bool secretRead = false;
};

Scope& TheScope() {
  static Scope scope;
  return scope;
}

}  // namespace

void SetChangeScope(const std::string& dataDir, const std::string& report) {
  Scope& s = TheScope();
  // Starting from a new Scope also clears secretRead, so the next use reads the secret of the new
  // dataDir.
  s = Scope();
  s.set = true;
  s.dataDir = dataDir;
  s.report = report;
}

const std::string& ChangeScopeSecret() {
  Scope& s = TheScope();
  if (s.set && !s.secretRead) {
    // Set before the attempt, so a failed read is not repeated; the secret then stays empty until
    // the next SetChangeScope.
    s.secretRead = true;
    if (!bInstallSecret(s.dataDir, &s.secret)) s.secret.clear();
  }
  return s.secret;
}

const std::string& ChangeScopeReport() { return TheScope().report; }

std::string FormToken() {
  const std::string& secret = ChangeScopeSecret();
  if (secret.empty()) return "";
  return MintFormToken(secret, TheScope().report, std::time(nullptr));
}

std::string FormTokenField() {
  std::string token = FormToken();
  if (token.empty()) return "";
  return std::string("        <INPUT TYPE=\"HIDDEN\" NAME=\"") + kFormTokenField + "\" VALUE=\"" +
         HtmlEscape(token.c_str()) + "\">\n";
}

int bRequestChangesState(CZarnCGI& request) {
  const char* base = request.GetValue("base");
  // Creating and removing reports, removing data or archived months, and
  // the button of the page of a run that ended without finishing.
  for (const char* change : {"create", "remove", "removedata", "doremovearc", "abort"})
    if (bSameText(base, change)) return 1;
  // An update asked for by a link gets the form that posts it (and starts
  // nothing); only the posted update is the change.
  if (bSameText(base, "update")) return Env("REQUEST_METHOD") == "POST";
  if (!bSameText(base, "options")) return 0;
  const char* action = request.GetValue("action");
  return bSameText(action, "save") || bSameText(action, "titles_save") || bSameText(action, "cleardata");
}

int bIsCrossSiteRequest() {
  if (Lower(Env("HTTP_SEC_FETCH_SITE")) == "cross-site") return 1;
  std::string host = Env("HTTP_HOST");
  for (const char* header : {"HTTP_ORIGIN", "HTTP_REFERER"}) {
    // A missing header proves nothing and is passed over, but one that is present must match the
    // Host. Without a Host none can match.
    std::string value = Env(header);
    if (!value.empty() && !SameHost(value, host)) return 1;
  }
  return 0;
}

int bFetchedFromOwnPage() { return Lower(Env("HTTP_SEC_FETCH_SITE")) == "same-origin"; }

int bChangeNotOurs(CZarnCGI& request) {
  if (Env("REQUEST_METHOD") != "POST") return 1;
  std::string fetchSite = Lower(Env("HTTP_SEC_FETCH_SITE"));
  // Stricter than bIsCrossSiteRequest: same-site, such as a sibling host, is refused too. An empty
  // value means the browser did not say, and the checks below decide.
  if (!fetchSite.empty() && fetchSite != "same-origin" && fetchSite != "none") return 1;
  if (bIsCrossSiteRequest()) return 1;
  const std::string& secret = ChangeScopeSecret();
  return bFormTokenValid(secret, TheScope().report, request.GetValue(kFormTokenField), std::time(nullptr)) ? 0 : 1;
}

Status CheckCrossSiteChange(CZarnCGI& request) {
  if (!bRequestChangesState(request) || !bChangeNotOurs(request)) return Status::Ok();
  return Status::ForeignChange();
}
