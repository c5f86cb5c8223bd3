// Refusing changes that another site's page asks a browser to make. A
// person logged in to the administration (or holding a report's password)
// can be sent, by any page on the web, a form that posts to our programs:
// the web server's login does not stop that, since the browser logs in by
// itself. Browsers say where a request comes from (Sec-Fetch-Site, Origin,
// Referer); a request that changes something is refused when they name
// another site. Requests without any of these headers (command-line tools)
// pass.
#pragma once

class CZarnCGI;

// 1 when the request changes something: creating or removing a report,
// any save, clearing or removing data, an update.
int bRequestChangesState(CZarnCGI& request);

// 1 when the browser says that the request comes from another site:
// "Sec-Fetch-Site: cross-site", or an Origin or Referer whose host (and
// port) differs from the request's Host.
int bIsCrossSiteRequest();

// The short answer of a refused request.
void CreateCrossSiteRefusal();

// Both steps: when the request changes state and comes from another site,
// answers the refusal and returns 1; otherwise 0 and nothing is written.
int bRefuseCrossSiteChange(CZarnCGI& request);
