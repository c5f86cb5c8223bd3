// One password entry per visit. Once a report's password has been typed
// right, the answer sets a cookie that stands for it for a few hours: a
// keyed hash of the report, the stored password hash and the expiry, under
// the install's secret (util/formkey.h), scoped to the report's viewer,
// sent back by the browser only to it, never to scripts (HttpOnly) and never
// with a request another site starts (SameSite=Strict). The gates take it in
// place of the typed password. A new password is a new stored hash, which
// ends every cookie made for the old one; removing the protection sends the
// cookie's end.
//
// The report and the secret are the change scope's (cgi/crosssite.h).
#pragma once

#include <string>

// The cookie's name.
constexpr const char kUnlockCookie[] = "vsunlock";

// Where the cookie is sent: the path of the report's viewer, taken from its
// address (a CGI URL ending with the report's directory). Set by the
// viewer's front door; without it no cookie is set.
void SetUnlockPath(const std::string& viewerURL);

// 1 when the request carries a cookie made for the scope's report and this
// stored hash that has not expired.
int bUnlockedByCookie(const char* storedHash);

// The cookie for the stored hash, as the answer's "Set-Cookie" line gives
// it (cgi/answer.h: Answer::AddCookie); empty when there is no scope, path
// or secret.
std::string UnlockCookie(const char* storedHash);
// The cookie that ends it; empty when there is no path.
std::string UnlockEndCookie();
