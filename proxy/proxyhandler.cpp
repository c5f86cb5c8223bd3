#include "proxy/proxyhandler.h"

#include <cstring>

#include "install/reportkinds.h"
#include "options/optionkind.h"
#include "proxy/proxydb.h"
#include "proxy/proxydescription.h"
#include "proxy/proxyframes.h"
#include "proxy/proxypages.h"

namespace {

// What makes the options of proxy reports: their lists and groups, their
// pages, their mask and database.
struct ProxyKind : KindWithDepartments<ProxyDescription> {
  static constexpr long kDefaultsHeading = 1040;
  static constexpr ReportType kType = kProxyReport;
  static constexpr const char* kRemoveArchivedHelp = "hlppsdelarc.html";
  static inline const std::vector<NumberField> kNumberFields = {{"general", "SessionThreshold", 339}};
  static const KindListType kListTypes[11];

  // Proxy reports read the logs of proxies and of servers that log for them.
  static std::vector<long> SkippedLogTypes() { return ProxySkippedLogTypes(); }

  static constexpr KindSettingsPage<Settings> kSettingsPages[] = {
      {"password", EditProxyPasswordOptions}, {"locale", EditProxyLocaleOptions},
      {"summaries", EditProxySummaryOptions}, {"dates", EditProxyDateOptions},
      {"advanced", EditProxyAdvancedOptions}, {nullptr, EditProxyGeneralOptions}};
  static void Choices(std::ostream& out, ProgramOptions& o, Settings& s) { DisplayProxyChoices(out, &o, &s); }

  // The report's start pages, written again when its data is cleared.
  static constexpr auto TopHTML = CreateProxyReportTopHTML;
  static constexpr auto NoFramesHTML = CreateProxyNoFramesHTML;
  static constexpr auto NoFramesMonthHTML = CreateProxyNoFramesMonthHTML;
  static constexpr auto IndexHTML = CreateProxyIndexHTML;
  // A month's data: its sessions with their views, its errors and its
  // totals. False when a walk failed partway.
  static bool RemoveMonth(DB& db, const char* month) {
    bool whole = AllWalksEnded({db.RemoveSessions(month), db.RemoveErrors(month)});
    db.RemoveTotals(month);
    return whole;
  }
};

const KindListType ProxyKind::kListTypes[11] = {
    kExcludedHostList,
    kIncludedHostList,
    kExcludedUserList,
    kIncludedUserList,
    kLogList,
    kExcludedPageList,
    kIncludedPageList,
    {"sitegrp", kKindGroups, 675, 684, 681, "sitegrp", 0, 680, 0},
    {"sitegrp_element", kKindMembers, 675, 520, 520, "sitegrp", 0, 0, 349},
    kDepartmentList,
    kDepartmentMemberList,
};

}  // namespace

Status DoProxyReportOptions(std::ostream& out, ProgramOptions& options, const char* report, CZarnCGI& request) {
  KindOptions<ProxyKind> c(out, options, report, request);
  return c.Run();
}
