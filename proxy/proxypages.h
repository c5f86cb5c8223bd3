// The one-form option pages of a proxy report: the choices page and the
// general, advanced, summaries, dates, password and locale forms. Each
// writes one whole response to out. admin: the page runs
// outside a report window; defaults: the default settings (pages served by
// and posting to vsadmin).
#pragma once

#include <iosfwd>
#include <vector>

#include "install/config.h"
#include "proxy/proxysettings.h"

void DisplayProxyChoices(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings);
void EditProxyGeneralOptions(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, int admin,
                             int defaults);
void EditProxyAdvancedOptions(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, int admin,
                              int defaults);
void EditProxySummaryOptions(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, int admin,
                             int defaults);
void EditProxyDateOptions(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, int admin,
                          int defaults);
void EditProxyPasswordOptions(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, int admin,
                              int defaults);
void EditProxyLocaleOptions(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, int admin,
                            int defaults);

// The list and group pages: thin calls of the shared writers
// (options/optionforms.h), under the heading of the kind's defaults. mode 0
// adds an entry, 1 replaces the entry at index (preselected).
void CreateProxyOptionsPage(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, const char* type,
                            const char* heading, const char* label, int count, udtOptionPair* entries, int admin,
                            int defaults);
void CreateProxyEditOptionsPage(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, int mode,
                                int index, const char* type, const char* heading, const char* label, int count,
                                udtOptionPair* entries, int admin, int defaults);
void CreateProxyLogOptionsPage(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings,
                               const char* type, const char* heading, const char* label, int count,
                               udtOptionPair* entries, int admin, int defaults);
void CreateProxyEditLogOptionsPage(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, int mode,
                                   int index, const char* type, const char* heading, const char* label, int count,
                                   udtOptionPair* entries, int admin, int defaults);
// departments: 1 for the departments (which also offer how their members
// are found), 0 for the site groups.
void CreateProxyGroupPage(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, const char* type,
                          const char* heading, const char* label, int count, udtGroup* groups, int admin, int defaults,
                          int departments);
// hasValue: the group has a value field under valueLabel.
void CreateProxyEditGroupPage(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings, int mode,
                              int index, const char* type, const char* heading, const char* nameLabel, int hasValue,
                              const char* valueLabel, int count, udtGroup* groups, int admin, int defaults);
// labelFormat names the group in place of its "%s".
void CreateProxyGroupElementPage(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings,
                                 const char* groupName, int groupIndex, const char* type, const char* heading,
                                 const char* labelFormat, int count, udtGroupElement* members, int admin, int defaults,
                                 int departments);
void CreateProxyEditGroupElementPage(std::ostream& out, ProgramOptions* options, ProxyReportOptions* settings,
                                     const char* groupName, int groupIndex, int mode, int index, const char* type,
                                     const char* heading, const char* labelFormat, const char* modeLabel, int count,
                                     udtGroupElement* members, int admin, int defaults, int departments);
// The log types a proxy report does not read, which its log pages do not offer.
std::vector<long> ProxySkippedLogTypes();
