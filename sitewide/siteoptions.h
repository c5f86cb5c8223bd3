// The option pages of a site-wide report (kind 101, 102 or 103) and of the
// site-wide default settings: title, password and protections, locale, the
// include and exclude lists of report-name patterns with the page of one
// entry, and the choices page that a site-wide report's viewer shows. Each
// writes a whole response to out from loaded settings; every form posts
// back to the options handler (DoAdminReportOptions below) with
// action=save: to vsadmin when defaults is non-zero, else to the report's
// own viewer.
#pragma once

#include <iosfwd>

#include "sitewide/sitesettings.h"
#include "util/status.h"

class CZarnCGI;
class ProgramOptions;

// The title page (type "general").
void EditAdminGeneralOptions(std::ostream& out, ProgramOptions* options, AdminReportOptions* settings, int kind,
                             int admin, int defaults);
// The password page (type "password"): the new-password boxes for a report's
// own settings, then the two protection switches.
void EditAdminPasswordOptions(std::ostream& out, ProgramOptions* options, AdminReportOptions* settings, int kind,
                              int admin, int defaults);
// The locale page (type "locale"): time format, date format, character set.
void EditAdminLocaleOptions(std::ostream& out, ProgramOptions* options, AdminReportOptions* settings, int kind,
                            int admin, int defaults);
// The page of one list ("inreport" or "exreport") with Add, Delete, Edit.
void CreateAdminOptionsPage(std::ostream& out, ProgramOptions* options, AdminReportOptions* settings, const char* type,
                            long subtitle, long caption, long count, const udtOptionPair* entries, int kind, int admin,
                            int defaults);
// The page on which one entry of a list is added (mode 0) or changed (mode
// 1, the entry at index).
void CreateAdminEditOptionsPage(std::ostream& out, ProgramOptions* options, AdminReportOptions* settings, int mode,
                                long index, const char* type, long subtitle, long caption, long count,
                                const udtOptionPair* entries, int kind, int admin, int defaults);
// The choices page of a site-wide report in its viewer.
void DisplayAdminChoices(std::ostream& out, ProgramOptions* options, AdminReportOptions* settings);

// The options handler of site-wide reports (kind 101, 102, 103). The failure
// when the settings file cannot be used: nothing is written, and the program
// gives its fatal answer and ends with status -1.
Status DoAdminReportOptions(std::ostream& out, ProgramOptions& options, const char* report, int kind,
                            CZarnCGI& request);
