#include "ftp/ftphandler.h"

#include <cstring>

#include "ftp/ftpdb.h"
#include "ftp/ftpdescription.h"
#include "ftp/ftpframes.h"
#include "ftp/ftppages.h"
#include "install/reportkinds.h"
#include "options/optionkind.h"

namespace {

// What makes the options of FTP reports: their lists and host groups, their
// pages, their mask and database. They have no departments.
struct FTPKind : KindWithoutDepartments<FTPDescription> {
  static constexpr long kDefaultsHeading = 1041;
  static constexpr ReportType kType = kFTPReport;
  static constexpr const char* kRemoveArchivedHelp = "hlpfsdelarc.html";
  static inline const std::vector<NumberField> kNumberFields = {{"general", "SessionThreshold", 339}};
  static const KindListType kListTypes[9];

  // FTP reports read the logs of FTP servers and of web servers that log
  // FTP transfers.
  static std::vector<long> SkippedLogTypes() { return FTPSkippedLogTypes(); }

  static constexpr KindSettingsPage<Settings> kSettingsPages[] = {
      {"password", EditFTPPasswordOptions}, {"locale", EditFTPLocaleOptions},
      {"summaries", EditFTPSummaryOptions}, {"dates", EditFTPDateOptions},
      {"advanced", EditFTPAdvancedOptions}, {nullptr, EditFTPGeneralOptions}};
  static void Choices(std::ostream& out, ProgramOptions& o, Settings& s) { DisplayFTPChoices(out, &o, &s); }

  // The report's start pages, written again when its data is cleared.
  static constexpr auto TopHTML = CreateFTPReportTopHTML;
  static constexpr auto NoFramesHTML = CreateFTPNoFramesHTML;
  static constexpr auto NoFramesMonthHTML = CreateFTPNoFramesMonthHTML;
  static constexpr auto IndexHTML = CreateFTPIndexHTML;
  // A month's data: its sessions with their downloads, and its totals.
  // False when a walk failed partway.
  static bool RemoveMonth(DB& db, const char* month) {
    char m[32];
    BoundedCopy(m, sizeof m, month);
    bool whole = db.RemoveSessions(m) == WalkResult::kEnd;
    db.RemoveTotals(m);
    return whole;
  }
};

const KindListType FTPKind::kListTypes[9] = {
    kExcludedHostList,
    kIncludedHostList,
    kExcludedUserList,
    kIncludedUserList,
    {"infile", kKindPatterns, 855, 856, 856, nullptr, 0, 0, 0},
    {"exfile", kKindPatterns, 857, 858, 858, nullptr, 0, 0, 0},
    kLogList,
    {"hostgrp", kKindGroups, 356, 355, 359, "hostgrp", 0, 354, 0},
    kHostGroupMemberList,
};

}  // namespace

Status DoFTPReportOptions(std::ostream& out, ProgramOptions& options, const char* report, CZarnCGI& request) {
  KindOptions<FTPKind> c(out, options, report, request);
  return c.Run();
}
