// The option pages of a web report: the choices page, the seven settings
// forms, the list, group, member and ad pages with their edit pages, and
// the page-title editor. Each writes one whole response to out.
// admin: the page runs inside vsadmin's frames; defaults: the default
// settings (pages served by and posting to vsadmin).
#pragma once

#include <iosfwd>

#include "install/config.h"
#include "util/records.h"
#include "web/options/websettings.h"

// A forward declaration is enough here, since the title editor takes the database by pointer. A
// source that calls its methods must include the full class.
class WebDB;

// Takes neither admin nor defaults, as it needs only the program options and the paths in
// settings. Here and in the settings forms below, settings must not be null: its members are read
// without a test.
void DisplayWebChoices(std::ostream& out, ProgramOptions* options, WebReportOptions* settings);
// Ticking ResolveHosts brings up a message at once in the browser, but the form can still be
// saved.
void EditWebGeneralOptions(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int admin,
                           int defaults);
void EditWebAdvancedOptions(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int admin,
                            int defaults);
// Shows the flags of settings->ReportMask that are listed in a table inside the function. A new
// flag needs an entry there before it can be changed on this page.
void EditWebSummaryOptions(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int admin,
                           int defaults);
void EditWebDateOptions(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int admin,
                        int defaults);
// Shows the protection flags that every report supplies, plus ProtectEditTitles, which is added
// here for web reports.
void EditWebPasswordOptions(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int admin,
                            int defaults);
void EditWebLocaleOptions(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int admin,
                          int defaults);
// An extra line of text appears while ReportMask.Link is off. The field can be edited all the
// same, but the page's script will not post it empty.
void EditWebLinkOptions(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int admin,
                        int defaults);

// In this and the pages below, count must be the number of elements in the array passed with it,
// as nothing else limits how far the array is read.
void CreateWebOptionsPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, const char* type,
                          const char* heading, const char* caption, int count, udtOptionPair* entries, int admin,
                          int defaults);
// Uses only the text of each pair, so whatever else the pair holds has no effect on this page.
void CreateWebIndicesOptionsPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings,
                                 const char* type, const char* heading, const char* caption, int count,
                                 udtOptionPair* entries, int admin, int defaults);
void CreateWebLogOptionsPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, const char* type,
                             const char* heading, const char* caption, int count, udtOptionPair* entries, int admin,
                             int defaults);
// Besides listing the ads, the page holds a form for VSAdTrack. That form posts its own fixed
// type, whatever type is passed in for the list.
void CreateWebAdPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, const char* type,
                     const char* heading, const char* caption, int count, udtAd* ads, int admin, int defaults);
// mode 0 adds an entry, 1 replaces entry index (preselected).
void CreateWebEditOptionsPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int mode,
                              int index, const char* type, const char* heading, const char* caption, int count,
                              udtOptionPair* entries, int admin, int defaults);
// Takes the whole list and not just the entry to be changed, because the page shows it and copies
// the chosen line into the text box.
void CreateWebEditIndicesOptionsPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int mode,
                                     int index, const char* type, const char* heading, const char* caption, int count,
                                     udtOptionPair* entries, int admin, int defaults);
void CreateWebEditLogOptionsPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int mode,
                                 int index, const char* type, const char* heading, const char* caption, int count,
                                 udtOptionPair* entries, int admin, int defaults);
// As above, ads is the whole list. The three boxes start out empty and are filled by the script
// when an ad is chosen, and all three must have a value before the form is posted.
void CreateWebEditAdPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int mode, int index,
                         const char* type, const char* heading, const char* caption, int count, udtAd* ads, int admin,
                         int defaults);
// groupKind: 0 host and referrer groups, 1 departments, 2 spider groups.
void CreateWebGroupPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, const char* type,
                        const char* heading, const char* caption, int count, udtGroup* groups, int admin, int defaults,
                        int groupKind);
// Has no groupKind; the caller settles what the form offers through showValue and showBox, each
// with its own label.
void CreateWebEditGroupPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, int mode, int index,
                            const char* type, const char* heading, const char* caption, int showValue,
                            const char* valueLabel, int showBox, const char* boxLabel, int count, udtGroup* groups,
                            int admin, int defaults);
// groupName and groupIndex stand for the group whose members are listed, and elements holds the
// members of that one group.
void CreateWebGroupElementPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings,
                               const char* groupName, int groupIndex, const char* type, const char* heading,
                               const char* caption, int count, udtGroupElement* elements, int admin, int defaults,
                               int groupKind);
// Takes two positions that must not be mixed up: groupIndex is that of the group, index that of
// the member within it. As both are plain ints, the compiler will not notice if they are swapped.
void CreateWebEditGroupElementPage(std::ostream& out, ProgramOptions* options, WebReportOptions* settings,
                                   const char* groupName, int groupIndex, int mode, int index, const char* type,
                                   const char* heading, const char* caption, const char* extraLabel, int count,
                                   udtGroupElement* elements, int admin, int defaults, int groupKind);
// database is open read-only; start is the position (from 1) of the first
// title listed.
void CreateWebEditPageTitles(std::ostream& out, ProgramOptions* options, WebReportOptions* settings, WebDB* database,
                             const char* typedPassword, long start);
