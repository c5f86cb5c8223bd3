// The option pages of a web report: the choices page, the seven settings
// forms, the list, group, member and ad pages with their edit pages, and
// the page-title editor. Each writes one whole response to standard output.
// admin: the page runs inside vsadmin's frames; defaults: the default
// settings (pages served by and posting to vsadmin).
#pragma once

#include "install/config.h"
#include "util/records.h"
#include "web/options/websettings.h"

class WebDB;

void DisplayWebChoices(ProgramOptions* options, WebReportOptions* settings);
void EditWebGeneralOptions(ProgramOptions* options, WebReportOptions* settings, int admin, int defaults);
void EditWebAdvancedOptions(ProgramOptions* options, WebReportOptions* settings, int admin, int defaults);
void EditWebSummaryOptions(ProgramOptions* options, WebReportOptions* settings, int admin, int defaults);
void EditWebDateOptions(ProgramOptions* options, WebReportOptions* settings, int admin, int defaults);
void EditWebPasswordOptions(ProgramOptions* options, WebReportOptions* settings, int admin, int defaults);
void EditWebLocaleOptions(ProgramOptions* options, WebReportOptions* settings, int admin, int defaults);
void EditWebLinkOptions(ProgramOptions* options, WebReportOptions* settings, int admin, int defaults);

void CreateWebOptionsPage(ProgramOptions* options, WebReportOptions* settings, const char* type, const char* heading,
                          const char* caption, int count, udtOptionPair* entries, int admin, int defaults);
void CreateWebIndicesOptionsPage(ProgramOptions* options, WebReportOptions* settings, const char* type,
                                 const char* heading, const char* caption, int count, udtOptionPair* entries,
                                 int admin, int defaults);
void CreateWebLogOptionsPage(ProgramOptions* options, WebReportOptions* settings, const char* type,
                             const char* heading, const char* caption, int count, udtOptionPair* entries, int admin,
                             int defaults);
void CreateWebAdPage(ProgramOptions* options, WebReportOptions* settings, const char* type, const char* heading,
                     const char* caption, int count, udtAd* ads, int admin, int defaults);
// mode 0 adds an entry, 1 replaces entry index (preselected).
void CreateWebEditOptionsPage(ProgramOptions* options, WebReportOptions* settings, int mode, int index,
                              const char* type, const char* heading, const char* caption, int count,
                              udtOptionPair* entries, int admin, int defaults);
void CreateWebEditIndicesOptionsPage(ProgramOptions* options, WebReportOptions* settings, int mode, int index,
                                     const char* type, const char* heading, const char* caption, int count,
                                     udtOptionPair* entries, int admin, int defaults);
void CreateWebEditLogOptionsPage(ProgramOptions* options, WebReportOptions* settings, int mode, int index,
                                 const char* type, const char* heading, const char* caption, int count,
                                 udtOptionPair* entries, int admin, int defaults);
void CreateWebEditAdPage(ProgramOptions* options, WebReportOptions* settings, int mode, int index, const char* type,
                         const char* heading, const char* caption, int count, udtAd* ads, int admin, int defaults);
// groupKind: 0 host and referrer groups, 1 departments, 2 spider groups.
void CreateWebGroupPage(ProgramOptions* options, WebReportOptions* settings, const char* type, const char* heading,
                        const char* caption, int count, udtGroup* groups, int admin, int defaults, int groupKind);
void CreateWebEditGroupPage(ProgramOptions* options, WebReportOptions* settings, int mode, int index,
                            const char* type, const char* heading, const char* caption, int showValue,
                            const char* valueLabel, int showBox, const char* boxLabel, int count, udtGroup* groups,
                            int admin, int defaults);
void CreateWebGroupElementPage(ProgramOptions* options, WebReportOptions* settings, const char* groupName,
                               int groupIndex, const char* type, const char* heading, const char* caption, int count,
                               udtGroupElement* elements, int admin, int defaults, int groupKind);
void CreateWebEditGroupElementPage(ProgramOptions* options, WebReportOptions* settings, const char* groupName,
                                   int groupIndex, int mode, int index, const char* type, const char* heading,
                                   const char* caption, const char* extraLabel, int count,
                                   udtGroupElement* elements, int admin, int defaults, int groupKind);
// database is open read-only; start is the position (from 1) of the first
// title listed.
void CreateWebEditPageTitles(ProgramOptions* options, WebReportOptions* settings, WebDB* database,
                             const char* typedPassword, long start);
