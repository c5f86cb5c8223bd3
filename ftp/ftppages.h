// The one-form option pages of an FTP report: the choices page and the
// general, advanced, summaries, dates, password and locale forms. Each
// writes one whole response to out. admin: the page runs
// outside a report window; defaults: the default settings (pages served by
// and posting to vsadmin).
#pragma once

#include <iosfwd>
#include <vector>

#include "ftp/ftpsettings.h"
#include "install/config.h"

void DisplayFTPChoices(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings);
void EditFTPGeneralOptions(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, int admin,
                           int defaults);
void EditFTPAdvancedOptions(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, int admin,
                            int defaults);
void EditFTPSummaryOptions(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, int admin,
                           int defaults);
void EditFTPDateOptions(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, int admin,
                        int defaults);
void EditFTPPasswordOptions(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, int admin,
                            int defaults);
void EditFTPLocaleOptions(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, int admin,
                          int defaults);

// The list and group pages: thin calls of the shared writers
// (options/optionforms.h), under the heading of the kind's defaults. mode 0
// adds an entry, 1 replaces the entry at index (preselected).
void CreateFTPOptionsPage(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, const char* type,
                          const char* heading, const char* label, int count, udtOptionPair* entries, int admin,
                          int defaults);
void CreateFTPEditOptionsPage(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, int mode,
                              int index, const char* type, const char* heading, const char* label, int count,
                              udtOptionPair* entries, int admin, int defaults);
void CreateFTPLogOptionsPage(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, const char* type,
                             const char* heading, const char* label, int count, udtOptionPair* entries, int admin,
                             int defaults);
void CreateFTPEditLogOptionsPage(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, int mode,
                                 int index, const char* type, const char* heading, const char* label, int count,
                                 udtOptionPair* entries, int admin, int defaults);
void CreateFTPGroupPage(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, const char* type,
                        const char* heading, const char* label, int count, udtGroup* groups, int admin, int defaults);
// hasValue: the group has a value field under valueLabel.
void CreateFTPEditGroupPage(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings, int mode, int index,
                            const char* type, const char* heading, const char* nameLabel, int hasValue,
                            const char* valueLabel, int count, udtGroup* groups, int admin, int defaults);
// labelFormat names the group in place of its "%s".
void CreateFTPGroupElementPage(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings,
                               const char* groupName, int groupIndex, const char* type, const char* heading,
                               const char* labelFormat, int count, udtGroupElement* members, int admin, int defaults);
void CreateFTPEditGroupElementPage(std::ostream& out, ProgramOptions* options, FTPReportOptions* settings,
                                   const char* groupName, int groupIndex, int mode, int index, const char* type,
                                   const char* heading, const char* labelFormat, const char* modeLabel, int count,
                                   udtGroupElement* members, int admin, int defaults);
// The log types an FTP report does not read, which its log pages do not offer.
std::vector<long> FTPSkippedLogTypes();
