// Refusing changes that another site's page asks a browser to make. A
// person logged in to the administration (or holding a report's password)
// can be sent, by any page on the web, a form that posts to our programs:
// the web server's login does not stop that, since the browser logs in by
// itself. Browsers say where a request comes from (Sec-Fetch-Site, Origin,
// Referer); a request that changes something is refused when they name
// another site. Browsers do not always say (plain HTTP to another host), so
// a change is also taken only from a POST that carries a token our own
// pages put in their forms: a keyed hash of the program's report and a time
// under the install's secret (util/formkey.h), which another site's page
// cannot read. Scripts that drive the programs post the same forms with a
// token from the vstoken tool.
//
// Every change of every program goes through CheckCrossSiteChange, once,
// before anything else of the request is done.
#pragma once

#include <string>

#include "util/status.h"

class CZarnCGI;

// The name of the form field that carries the token.
constexpr const char kFormTokenField[] = "vstoken";

// Says whose forms this request's pages write and which token its change
// must carry: the report the program serves (line 2 of its vscgi.cfg), and
// the data directory that holds the install's secret. Called once by each
// front door after its start-up.
void SetChangeScope(const std::string& dataDir, const std::string& report);
// A fresh token of the scope; empty when no scope was set or the secret
// cannot be had (no change is then accepted either).
std::string FormToken();
// The hidden field of the token, a line of markup, for every form that
// changes something; empty when FormToken is.
std::string FormTokenField();
// The scope's secret (empty as FormToken), for the other keyed hashes of
// the request.
const std::string& ChangeScopeSecret();
const std::string& ChangeScopeReport();

// 1 when the request changes something: creating or removing a report,
// any save, clearing or removing data or archived months, an update, the
// answer to a run that died.
int bRequestChangesState(CZarnCGI& request);

// 1 when the browser says that the request comes from another site:
// "Sec-Fetch-Site: cross-site", or an Origin or Referer whose host (and
// port) differs from the request's Host.
int bIsCrossSiteRequest();

// 1 when the browser says that the request was made by a page of our own
// origin (Sec-Fetch-Site: same-origin).
int bFetchedFromOwnPage();

// 1 when the request that changes state may not: not a POST, a
// Sec-Fetch-Site other than same-origin or none, another site by
// bIsCrossSiteRequest, or no valid token of the scope.
int bChangeNotOurs(CZarnCGI& request);

// The gate: ForeignChange when the request changes state and is not one
// of our own forms (bChangeNotOurs), for the program to refuse; otherwise
// Ok. Writes nothing either way.
Status CheckCrossSiteChange(CZarnCGI& request);
