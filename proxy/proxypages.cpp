#include "proxy/proxypages.h"

#include <cstring>
#include <string>

#include "options/optionforms.h"
#include "options/optionkit.h"
#include "options/optionpages.h"
#include "options/pagetext.h"

namespace {


}  // namespace

void DisplayProxyChoices(ProgramOptions* options, ProxyReportOptions* settings) {
  WriteChoicesPage(options, &settings->Paths, "hlppsconfig.html", {{224, "edit"}, {607, "remove"}, {986, "removearc"}});
}

void EditProxyGeneralOptions(ProgramOptions* options, ProxyReportOptions* settings, int admin, int defaults) {
  std::string warn = JSString(L(1026));
  std::string script = ChangeStateScript(1) + SaveOptionsTrue() +
                       "    function WarnClientHostname()\n    {\n"
                       "        if ( document.frmOptions.ResolveClientHosts.checked )\n            alert( " + warn +
                       " );\n    }\n"
                       "    function WarnSiteHostname()\n    {\n"
                       "        if ( document.frmOptions.ResolveSiteHosts.checked )\n            alert( " + warn +
                       " );\n    }\n";
  std::string rows =
      Row(L(335), TextBox("Organization", 30, 300, settings->Organization, 1)) +
      Row(L(339), TextBox("SessionThreshold", 3, 3, std::to_string(settings->SessionThreshold).c_str(), 2)) +
      Row(L(333), CheckBox("CaseSensitive", settings->CaseSensitive, 2)) +
      Row(L(1024), CheckBox("ResolveClientHosts", settings->ResolveClientHosts, "ChangeState( 2 ); WarnClientHostname();")) +
      Row(L(1025), CheckBox("ResolveSiteHosts", settings->ResolveSiteHosts, "ChangeState( 2 ); WarnSiteHostname();"));
  WriteSettingsForm(SettingsFrame(options, settings, admin, defaults, 1040), "general", 331, script, true, Table(rows));
}

void EditProxyAdvancedOptions(ProgramOptions* options, ProxyReportOptions* settings, int admin, int defaults) {
  std::string rows = Row(L(1038), TextBox("HostLookup", 30, 300, settings->HostLookup, 2)) +
                     Row(L(1037), TextBox("UserLookup", 30, 300, settings->UserLookup, 2));
  WriteSettingsForm(SettingsFrame(options, settings, admin, defaults, 1040), "advanced", 826,
                    ChangeStateScript(1) + SaveOptionsTrue(), true, Table(rows));
}

void EditProxySummaryOptions(ProgramOptions* options, ProxyReportOptions* settings, int admin, int defaults) {
  using M = ProxyReportMask;
  static const SummaryBox<M> kColumns[3][6] = {
      {{"BrowserSummary", &M::Browser, 63},
       {"DateSummary", &M::Date, 115},
       {"DOWSummary", &M::DOW, 191},
       {"DepartmentSummary", &M::Department, 126},
       {"DomainSummary", &M::Domain, 185},
       {"ExitSummary", &M::Exit, 230}},
      {{"ErrorSummary", &M::Error, 255},
       {"HostSummary", &M::Host, 353},
       {"KeywordSummary", &M::Keyword, 384},
       {"PageSummary", &M::Page, 532},
       {"PlatformSummary", &M::Platform, 560},
       {"SessionSummary", &M::Session, 647}},
      {{"SiteSummary", &M::Site, 674},
       {"EntrySummary", &M::Entry, 701},
       {"TimeSummary", &M::Time, 719},
       {"TrafficSummary", &M::Traffic, 1016},
       {"UserSummary", &M::User, 758},
       {nullptr, nullptr, 0}},
  };
  std::string middle = SummaryColumns<M>(settings->ReportMask, {{kColumns[0], 6}, {kColumns[1], 6}, {kColumns[2], 5}});
  WriteSettingsForm(SettingsFrame(options, settings, admin, defaults, 1040), "summaries", 711,
                    ChangeStateScript(1) + SaveOptionsTrue(), true, middle);
}

void EditProxyDateOptions(ProgramOptions* options, ProxyReportOptions* settings, int admin, int defaults) {
  WriteDatesForm(SettingsFrame(options, settings, admin, defaults, 1040), settings->StartDate, settings->EndDate);
}

void EditProxyPasswordOptions(ProgramOptions* options, ProxyReportOptions* settings, int admin, int defaults) {
  WritePasswordForm(SettingsFrame(options, settings, admin, defaults, 1040), "Password Options",
                    {{573, "ProtectOptions", settings->ProtectOptions},
                     {574, "ProtectRemove", settings->ProtectRemove},
                     {575, "ProtectUpdate", settings->ProtectUpdate},
                     {570, "ProtectSaveCustom", settings->ProtectSaveCustom}});
}

void EditProxyLocaleOptions(ProgramOptions* options, ProxyReportOptions* settings, int admin, int defaults) {
  WriteLocaleForm(SettingsFrame(options, settings, admin, defaults, 1040), settings->Locale);
}
