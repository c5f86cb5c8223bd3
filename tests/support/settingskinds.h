// The report kinds' settings classes side by side, for the tests that run
// over every kind and for each kind's own. Each kind gives:
//   kBeforeHash, kAfterHash  what stands around the password hash in kFullFile;
//   kFullFile         a file with every list filled, as the writer lays it out;
//   Dump              every member the file carries as one text, so that two
//                     objects can be compared whole;
// each traffic kind (web, proxy, FTP) also
//   kTemplate         its shipped defaults of new reports, under data/templates/;
//   kTemplateIsFresh  whether those are the very file a fresh object saves;
//   kThreshold        the idle time that ends a visit (a save makes 0 the default 30);
//   kFreshFile        the file a fresh object saves;
// and the kinds with a site address its accessors (SiteAddress).
#pragma once

#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>

#include "ftp/ftpsettings.h"
#include "proxy/proxysettings.h"
#include "sitewide/sitesettings.h"
#include "web/options/websettings.h"

namespace vtest {

// The pair lists and the group lists of the keys, each on a line of its own.
template <class Settings>
void DumpPairLists(std::ostream& s, Settings& o, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    PosList<udtOptionPair>* l = o.FindPairList(key);
    s << key << ':';
    for (long i = 0; i < l->Count; ++i) s << l->Items[i].type << '=' << l->Items[i].text << ';';
    s << '\n';
  }
}
template <class Settings>
void DumpGroupLists(std::ostream& s, Settings& o, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    PosList<udtGroup>* l = o.FindGroupList(key);
    s << key << ':';
    for (long i = 0; i < l->Count; ++i) {
      udtGroup& g = l->Items[i];
      s << g.name << '/' << g.value << '/' << g.flag << '[';
      for (long j = 0; j < g.elementCount; ++j)
        s << g.elements[j].kind << ',' << g.elements[j].matchMode << ',' << g.elements[j].pattern << ';';
      s << ']';
    }
    s << '\n';
  }
}

// The members of the block every kind has, and its lists.
template <class Settings>
void DumpCommon(std::ostream& s, Settings& o) {
  char mask[512];
  o.ReportMask.Save(mask);
  s << o.Organization << '|' << o.UserLookup << '|' << o.HostLookup << '|' << o.CaseSensitive << '|' << o.Password
    << '|' << o.ProtectOptions << o.ProtectUpdate << o.ProtectRemove << o.ProtectSaveCustom << '|' << o.StartDate
    << '-' << o.EndDate << '|' << mask << '|' << o.Locale.TimeFormat << o.Locale.DateFormat << o.Locale.AltDateFormat
    << o.Locale.CharacterSet << '\n';
  DumpPairLists(s, o, {"logs", "exhost", "inhost", "inuser", "exuser"});
}

template <class Settings>
struct SiteAddress {
  static const char* Site(const Settings& o) { return o.SiteUrl; }
  static void SetSite(Settings& o, const char* text) { std::snprintf(o.SiteUrl, sizeof o.SiteUrl, "%s", text); }
};

struct WebSettingsKind : SiteAddress<WebReportOptions> {
  using Settings = WebReportOptions;
  static constexpr const char* kName = "Web";
  static constexpr const char* kTemplate = "web.cfg";
  static constexpr bool kTemplateIsFresh = false;
  static constexpr long Settings::*kThreshold = &Settings::VisitThreshold;
  static constexpr const char* kBeforeHash = "\n";
  static constexpr const char* kAfterHash = "\n";

  static constexpr char kFreshFile[] =
      "1\n0\n\nhttp://\n0\n30\n0\n0\n0\n0\n"   // lines 1-10
      "0\n0\n0\n0\n0\n0\n\n\n\n\n"              // lines 11-20
      "0\n0\n0\n0\n0\n0\n0\n"                   // lines 21-27
      "0000000000000000000000000000\n"          // line 28
      "0\n0\n0\n0\n0\n0\n0\n0\n0\n"             // nine pair lists
      "0\n0\n0\n0\n0\n0\n0\n0\n"                // indices, hostgrp, refgrp, DepartmentHosts, depart, lkey, redirect, ads
      "\n\n"                                    // tracking addresses
      "0\n"                                     // spider
      "\n";                                     // LKeyParam

  static constexpr char kFullFile[] =
      "1\n7\nShop & Co\nhttp://www.example.com\n1\n45\n1\n4\n1\n0\n"
      "2\n3\n1\n2\n40\n1\n  cookie\nuser\nhost\nqvAbCdEfGhIjK\n"
      "1\n0\n1\n0\n1\n2451545\n2451910\n"
      "1010101010101010101010101011\n"
      "2\n1\n/var/log/a.log\n0\n/var/log/b*.gz\n"  // logs
      "1\n3\ncrawler\n"                            // exhost
      "0\n0\n0\n"                                  // inhost inuser exuser
      "1\n1\n/index\n"                             // titles
      "0\n0\n0\n"                                  // inpage expage unexpage
      "2\nindex.html\ndefault.htm\n"               // indices
      "1\nPartners\npartner\n1\n2\n2\n.partner.com\n0\n10.0.0.1\n"  // hostgrp
      "2\nSearch\n1\n3\ngoogle\nEmpty\n0\n"        // refgrp
      "1\n"                                        // DepartmentHosts
      "1\nSales\n2\n1\n0\nbob\n0\n1\n10.1.\n"      // depart
      "1\n1\n/search\n"                            // lkey
      "0\n"                                        // redirect
      "1\nSpring\nspring.gif\nhttp://ads.example.com/spring\n"  // ads
      "http://www.example.com/cgi/ad\nhttp://www.example.com/cgi/vslinktrack\n"
      "1\nBots\n2\n1\n3\nbot\n0\n2\n.crawl.net\n"  // spider
      "term\n";

  // Every member that the file carries, as one text, so two objects can be
  // compared whole.
  static std::string Dump(WebReportOptions& o) {
    std::ostringstream s;
    DumpCommon(s, o);
    s << o.Reserved << '|' << o.SiteUrl << '|' << o.CookieLookup << '|' << o.UseCookies << o.Virtual << '|'
      << o.VisitThreshold << '|' << o.PathLen << o.ResolveTitles << o.ResolveHosts << '|' << o.TitleLength << '|'
      << o.ProtectEditTitles << '|' << o.DepartmentHosts << '|' << o.VSAdTrack << '|' << o.VSLinkTrack << '|'
      << o.LKeyParam << '\n';
    DumpPairLists(s, o, {"titles", "inpage", "expage", "unexpage", "indices", "lkey", "redirect"});
    DumpGroupLists(s, o, {"hostgrp", "refgrp", "depart", "spider"});
    s << "ads:";
    for (long i = 0; i < o.ads.Count; ++i)
      s << o.ads.Items[i].name << ',' << o.ads.Items[i].file << ',' << o.ads.Items[i].url << ';';
    return s.str();
  }
};

struct ProxySettingsKind {
  using Settings = ProxyReportOptions;
  static constexpr const char* kName = "Proxy";
  static constexpr const char* kTemplate = "proxy.cfg";
  static constexpr bool kTemplateIsFresh = true;
  static constexpr long Settings::*kThreshold = &Settings::SessionThreshold;
  static constexpr const char* kBeforeHash = "\nident\nnslookup\n";
  static constexpr const char* kAfterHash = "\n1\n0\n1\n1\n";

  static constexpr char kFreshFile[] =
      "2\n\n30\n0\n0\n0\n0\n0\n0\n0\n"  // lines 1-10
      "\n\n\n0\n0\n0\n0\n0\n0\n"         // lines 11-19
      "000000000000000000\n"             // line 20
      "0\n0\n0\n0\n0\n0\n0\n"            // seven lists
      "0\n0\n0\n";                       // site groups, DepartmentHosts, departments

  static constexpr char kFullFile[] =
      "2\nCache & Co\n45\n1\n1\n0\n2\n3\n1\n2\nident\nnslookup\nqvAbCdEfGhIjK\n"
      "1\n0\n1\n1\n2451545\n2451910\n"
      "101010101010101011\n"
      "2\n14\n/var/log/squid/access.log\n0\n/var/log/proxy*.gz\n"  // logs
      "1\n3\ncrawler\n"                                            // exhost
      "0\n1\n0\nbob\n0\n"                                          // inhost inuser exuser
      "1\n2\n.gif\n"                                               // expage
      "0\n"                                                        // inpage
      "2\nSearch engines\nsearch\n2\n2\ngoogle.com\n2\nbing.com\nEmpty\n\n0\n"  // sitegrp
      "1\n"                                                        // DepartmentHosts
      "1\nSales\n2\n1\n0\nbob\n0\n1\n10.1.\n";                     // depart

  // Every member that the file carries, as one text.
  static std::string Dump(ProxyReportOptions& o) {
    std::ostringstream s;
    DumpCommon(s, o);
    s << o.SessionThreshold << '|' << o.ResolveClientHosts << o.ResolveSiteHosts << '|' << o.DepartmentHosts << '\n';
    DumpPairLists(s, o, {"expage", "inpage"});
    DumpGroupLists(s, o, {"sitegrp", "depart"});
    return s.str();
  }
};

struct FTPSettingsKind : SiteAddress<FTPReportOptions> {
  using Settings = FTPReportOptions;
  static constexpr const char* kName = "FTP";
  static constexpr const char* kTemplate = "ftp.cfg";
  static constexpr bool kTemplateIsFresh = true;
  static constexpr long Settings::*kThreshold = &Settings::SessionThreshold;
  static constexpr const char* kBeforeHash = "\nident\nnslookup\n";
  static constexpr const char* kAfterHash = "\n1\n0\n1\n1\n";

  static constexpr char kFreshFile[] =
      "3\n\nftp://\n30\n0\n0\n0\n0\n0\n0\n"  // lines 1-10
      "\n\n\n\n0\n0\n0\n0\n0\n0\n"           // lines 11-20
      "000000000000\n"                       // line 21
      "0\n0\n0\n0\n0\n0\n0\n"                // seven lists
      "0\n";                                 // host groups

  static constexpr char kFullFile[] =
      "3\nFiles & Co\nftp://ftp.example.com\n20\n1\n1\n2\n3\n1\n2\n/home/ftp\nident\nnslookup\nqvAbCdEfGhIjK\n"
      "1\n0\n1\n1\n2451545\n2451910\n"
      "101010101011\n"
      "2\n11\n/var/log/xferlog\n12\n/var/log/ncftpd/xfer.*\n"  // logs
      "1\n3\nscanner\n"                                        // exhost
      "0\n1\n0\nanonymous\n0\n"                                // inhost inuser exuser
      "1\n1\n/pub/\n"                                          // infile
      "1\n2\n.tmp\n"                                           // exfile
      "2\nPartners\npartner\n2\n2\n.partner.com\n0\n10.0.0.1\nEmpty\n\n0\n";  // hostgrp

  // Every member that the file carries, as one text.
  static std::string Dump(FTPReportOptions& o) {
    std::ostringstream s;
    DumpCommon(s, o);
    s << o.SiteUrl << '|' << o.AnonRoot << '|' << o.SessionThreshold << '|' << o.ResolveHosts << '\n';
    DumpPairLists(s, o, {"infile", "exfile"});
    DumpGroupLists(s, o, {"hostgrp"});
    return s.str();
  }
};

// The site-wide kinds: one class for the three, the kind line kept as read.
struct SiteWideSettingsKind {
  using Settings = AdminReportOptions;
  static constexpr const char* kName = "SiteWide";
  static constexpr const char* kBeforeHash = "102\nAll proxies\n2\n3\n1\n";
  static constexpr const char* kAfterHash = "\n1\n0\n2\n";

  static constexpr char kFullFile[] =
      "102\nAll proxies\n2\n3\n1\nqvAbCdEfGhIjK\n1\n0\n"
      "2\n1\ncache-\n3\nbranch\n"
      "1\n0\ncache-test\n";

  // Every member that the file carries, as one text.
  static std::string Dump(AdminReportOptions& o) {
    std::ostringstream s;
    s << o.ReportType << '|' << o.Organization << '|' << o.Locale.TimeFormat << o.Locale.DateFormat
      << o.Locale.AltDateFormat << o.Locale.CharacterSet << '|' << o.Password << '|' << o.ProtectOptions
      << o.ProtectUpdate << '\n';
    DumpPairLists(s, o, {"inreport", "exreport"});
    return s.str();
  }
};

}  // namespace vtest
