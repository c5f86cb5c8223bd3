/*
 * Holds the table of report kinds and finds a row by its type number. The two tests build on that
 * lookup and separate the kinds by whether memberType is set.
 */
#include "install/reportkinds.h"

const ReportKind kReportKinds[6] = {
    {kWebReport, "web.cfg", "webside.html", "hlpwsopt", 3, 0, 794, 222, 0},
    {kProxyReport, "proxy.cfg", "proxyside.html", "hlppsopt", 2, 0, 569, 221, 0},
    {kFTPReport, "ftp.cfg", "ftpside.html", "hlpfsopt", 2, 0, 330, 853, 0},
    {kSiteWebReport, "oweb.cfg", "overside.html", "hlpoaopt", 2, kWebReport, 531, 220, 1042},
    {kSiteProxyReport, "oproxy.cfg", "overside.html", "hlpoaopt", 2, kProxyReport, 530, 219, 1043},
    {kSiteFTPReport, "oftp.cfg", "overside.html", "hlpoaopt", 2, kFTPReport, 529, 854, 1044},
};

const ReportKind* pReportKind(int type) {
  for (const ReportKind& k : kReportKinds)
    if (k.type == type) return &k;
  return nullptr;
}

bool bIsTrafficType(int type) {
  const ReportKind* k = pReportKind(type);
  return k && !k->memberType;
}

// A number that is no kind gives false here and in bIsTrafficType, so neither test is the negation
// of the other.
bool bIsSiteWideType(int type) {
  const ReportKind* k = pReportKind(type);
  return k && k->memberType;
}
