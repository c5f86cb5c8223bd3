// Ids of the language texts that many pages share, by name. Every text a
// page shows comes from the language file by number (GetVSR); an id that
// several pages or kinds use is named here, one that a single page uses
// stays a number or a name beside that page. The English texts are in
// data/lang/en; a translation keeps the ids.
#pragma once

constexpr long kTextAdministration = 5;      // the title of vsadmin's pages
constexpr long kTextLabelJoin = 86;          // between a label and its value
constexpr long kTextUpdateDone = 88;         // the last line of a progress page
constexpr long kTextContinue = 237;          // the button of a form that goes on
constexpr long kTextContinueOptions = 487;   // the button that goes on from an option page's answer
constexpr long kTextEnterValue = 244;        // an empty entry was submitted
constexpr long kTextCaseSensitive = 334;     // page names are case-sensitive
constexpr long kTextReportTitle = 335;       // the settings' report title
constexpr long kTextResolveHosts = 337;      // look up host names
constexpr long kTextSessionMinutes = 339;    // minutes of inactivity that end a session
constexpr long kTextSiteAddress = 340;       // the site's own address
constexpr long kTextUpdateStarting = 373;    // the first line of a progress page
constexpr long kTextReportOptions = 458;     // the heading of the settings pages
constexpr long kTextNotAvailable = 462;      // "N/A": no date, no site, an empty list
constexpr long kTextOf = 528;                // "of" between a part and its whole in totals lines
constexpr long kTextPassword = 543;          // the label of a password setting
constexpr long kTextRemoveDataOf = 604;      // a removal's question, the name follows
constexpr long kTextSave = 631;              // a form's save button
constexpr long kTextChooseEntryFirst = 641;  // a list's button without a chosen entry
constexpr long kTextSettingsChoices = 642;   // the heading of the settings links
constexpr long kTextStoredSummaries = 712;   // what the stored-summary switches do
constexpr long kTextViewReport = 771;        // the button that opens a report's window
constexpr long kTextUserLookup = 1037;       // the user lookup setting
constexpr long kTextHostLookup = 1038;       // the host lookup setting
constexpr long kTextArchivedReports = 1072;  // the menu entry of the archive
