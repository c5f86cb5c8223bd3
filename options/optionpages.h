// The page kit of the option pages of every report kind: the page frame of
// a settings form (head, heading, form, hidden fields, buttons, footer
// script), the list and edit pages of pattern lists, groups, group members
// and ads, and the result page of a save. A kind fills the descriptors
// below with its texts and controls; the kit writes the markup and the
// navigation scripts.
//
// Stored texts (report titles, list entries, group names) are escaped here
// for where they land; language texts and the markup a kind passes in are
// the page's own and go in as they are.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "install/config.h"
#include "options/formfields.h"
#include "util/records.h"

// Where one option page is served and where it posts.
struct OptionPageFrame {
  ProgramOptions* options = nullptr;
  ReportPaths* paths = nullptr;
  const char* reportTitle = "";  // shown above every page of a report
  int admin = 0;
  int defaults = 0;
  long defaultsHeading = 1039;  // the heading of a kind's default settings
  // The report's password guards saving: forms carry a password box and
  // deletions post it instead of navigating.
  int askPassword = 0;
  // A report's password is stored: changing it or a protection switch
  // asks for it, whatever the switches say.
  int passwordStored = 0;

  // The form's action: vsadmin for the defaults, else the report's viewer
  // (relative to the page).
  std::string FormAction() const;
  // The start of navigation addresses: vsadmin's or the report's viewer.
  std::string NavBase() const;
};

// Pieces of a page.
std::string OptionPageStart();  // header, <HTML>, <HEAD>, character set, no-cache
std::string OptionScript(const std::string& body);  // one script element
std::string OptionFormOpen(const OptionPageFrame& frame, bool submitHandler);
// The top cell's two heading lines: the report title (or the defaults
// heading) and the page's subtitle.
std::string OptionHeading(const OptionPageFrame& frame, const std::string& subtitle);
std::string HiddenField(const char* name, const std::string& value);
std::string HiddenField(const char* name, long value);
// The standard hidden fields of a save: base, action, type, clearreports,
// admin, defaults.
std::string SaveHiddenFields(const OptionPageFrame& frame, const char* type);
// The password box of a protected report (empty otherwise).
std::string PasswordBox(const OptionPageFrame& frame);
// Submit (text 632) and reset (text 627) buttons.
std::string SubmitResetButtons();
// The script that hides the report window's loading window (admin 0 only),
// then the end of the page.
std::string OptionPageEnd(const OptionPageFrame& frame);
// SaveState and ChangeState: writeMode 0 never writes clearreports, 1 writes
// it unless the state is 1, 2 writes it on every call.
std::string ChangeStateScript(int writeMode);
// A JavaScript string literal (double-quoted) of a text.
std::string JSString(const std::string& text);

// A list page (entries with Add, Delete, Edit and, for groups, Members).
struct ListPageSpec {
  std::string type;       // the list's type name
  std::string heading;    // the page's subtitle
  std::string caption;    // the caption above the list
  std::vector<std::string> entries;  // entry texts, as stored (escaped here)
  int rows = 10;
  long deleteConfirmText = 0;  // asked before a delete (0: none)
  int deleteClearReports = 1;
  int membersButton = 0;       // a group list: Members leads to <type>_element
  int memberPage = 0;          // a member list: addresses carry groupIndex
  long groupIndex = 0;
  std::string beforeList;      // markup at the start of the middle cell
  std::string extraScript;     // more functions of the page
  bool submitHandler = false;  // the form calls SaveOptions() (report mode)
  bool hideLoading = true;     // the loading-window script after the form
};
void WriteListPage(std::ostream& out, const OptionPageFrame& frame, const ListPageSpec& spec);

// An edit page: the list (unless noList) and the entry fields of one entry.
struct EditPageSpec {
  std::string type;
  std::string heading;
  std::string caption;
  int mode = 0;   // 0 add, 1 replace entry index
  long index = 0;
  std::vector<std::string> entries;
  int rows = 10;
  bool noList = false;
  std::string changeState;       // the ChangeState script
  std::string saveOptionsChecks; // JavaScript run first in SaveOptions()
  std::string saveOptionsTail;   // JavaScript run in SaveOptions() in report mode
  std::string changedSelection;  // body of ChangedSelection( frmForm ) (mode 1)
  std::string hiddenFields;      // all hidden fields of the form
  std::string controls;          // the entry controls and buttons
};
void WriteEditPage(std::ostream& out, const OptionPageFrame& frame, const EditPageSpec& spec);

// The page of the four match modes: option n's label (the lead text, a blank
// and the phrase of mode n) as a selection list, none preselected but mode
// 0. The lead (717) reads right on the lists of what a report takes in and
// of what it leaves out alike.
std::string MatchModeSelect(const char* name, const char* onChange);
// The name of a match mode in list entries and its phrase in mode lists; a
// mode that no form offers (a hand-edited file) is matched exactly, and is
// named and phrased as Matches.
std::string MatchModeName(long mode);
std::string MatchModePhrase(long mode);

// The result page of a save.
struct SaveOutcome {
  SaveResult result = SaveResult::kSaved;  // kLogRefused: logMessage says why
  int duplicateCode = 0; // 1 file, 2 address, 3 name
  int rebuild = 0;
  int clearReports = 0;
  int passwordType = 0;  // the save was the password form
  int noData = 0;        // the kind keeps no data of its own: nothing to clear
  std::string badNumber;  // result -3: the label of a field that is not a number
  std::string logMessage;  // markup of a log check (escaped by the caller)
  std::string configPath;
};
// returnType is the type whose page Continue goes back to.
void WriteSaveResultPage(std::ostream& out, const OptionPageFrame& frame, const char* report, const char* returnType,
                         long groupIndex, const SaveOutcome& outcome);
