#include "sitewide/sitesettings.h"

#include "options/formfields.h"

template <class V>
void AdminReportValues::Fields(V& v) {
  v.Text(Organization);
  v.Long(Locale.TimeFormat);
  v.Long(Locale.DateFormat);
  v.Long(Locale.CharacterSet);
  v.Text(Password);
  v.Int(ProtectOptions);
  v.Int(ProtectUpdate);
  v.Pairs(IncludeReports);
  v.Pairs(ExcludeReports);
}

void AdminReportOptions::CGILoadGeneralOptions(CZarnCGI& request) { FormText(request, "Organization", Organization); }

// Scaffolding shared by every kind, compiled here for the site-wide kinds.
template class ReportSettings<AdminReportValues>;
