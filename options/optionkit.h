// What the options handlers of every report kind (web, proxy, FTP and
// site-wide) share: the request values they dispatch on, the password gate,
// the pending-rebuild file "regen.lck", the edit rules of lists, groups,
// group members and ads, and the result page of a save. Each kind describes
// its differences (file names, language texts, its mask) and calls these.
#pragma once

#include <cstdio>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "options/formfields.h"
#include "options/pagetext.h"
#include "options/posconfig.h"
#include "util/records.h"
#include "util/safefile.h"

class CZarnCGI;
class ProgramOptions;
class VSDBCategoryResult;

// The request values every options handler reads before it dispatches.
struct OptionRequest {
  char action[100];
  char type[100];
  int admin;
  int defaults;
  char password[300];
  int badpw;
  long groupindex;
  long editindex;
  long start;

  // Reads the request. defaults counts only when the handler works for the
  // default settings (report "default", reached through vsadmin only): a
  // report's own viewer never reaches the defaults file, whatever it is sent.
  void Read(CZarnCGI& request, const char* report);
};

// The report name under which vsadmin edits the default settings of a kind.
inline bool bIsDefaultsReport(const char* report) { return std::strcmp(report, "default") == 0; }

// One request of an options handler: what the handler skeleton works out
// before a kind's hooks run.
struct OptionCall {
  // Where the request's answer is written (the program's standard output).
  std::ostream& pageOut;
  ProgramOptions& options;
  const char* report;
  CZarnCGI& request;
  OptionRequest rq;
  // The settings file: the kind's defaults file in the administration data
  // directory when "defaults" counts, else the report's own.
  std::string configPath;
  // The report's data directory, built from the name also for the defaults.
  std::string dataDir;
  // A report's own settings (not the defaults): its password guards it.
  bool reportMode;

  OptionCall(std::ostream& out, ProgramOptions& o, const char* r, CZarnCGI& q, const char* defaultsFile);
};

// What one report kind's options handler supplies to the skeleton. A hook
// left empty makes its action unknown to the kind (it gets the choices page).
struct OptionHooks {
  int frameKind = 1;                       // the report kind of the options frameset
  // Loads the settings and sets the locale; the failure when they cannot be
  // used.
  std::function<Status()> load;
  std::function<ReportPaths*()> paths;     // the report's locations (after load)
  std::function<const char*()> password;   // the stored hash; empty: none
  // Stores a new hash in the settings (before they are saved): a password
  // still kept in the traditional form is replaced once it has been typed.
  std::function<void(const char* hash)> storeHash;
  std::function<int()> protectOptions, protectRemove, protectTitles;
  // edit_add (0), edit_edit (1, index or -1); BadRequest for an entry
  // that is not there.
  std::function<Status(int mode, int index)> editPage;
  std::function<Status()> listPage;  // doedit; BadRequest as editPage
  std::function<void()> save;
  // typed: the password that passed the gate, empty when none was asked.
  std::function<void(const std::string& typed)> titles, titlesSave, removeArchived, removeData, clearData;
  // "removedata": the months of its list removed, archived first when asked.
  std::function<void(const std::string& typed)> removeMonths;
  std::function<void()> choices;
};

// The handler skeleton: dispatch on "action", the editing switch of the main
// configuration, the refusal of actions on report data for the defaults,
// and the password gates; the kind's hooks do the rest. A change (save,
// titles_save, cleardata, removedata) runs from loading to writing under the lock of
// the settings file, so two changes at once both land.
//
// The gates: the options pages ("edit", "doedit", "edit_add", "edit_edit")
// and every save ask for the password when ProtectOptions is on and a
// password is stored; a save of the password form asks for it whenever one
// is stored, whatever the switches say, so that nobody can set a password
// or lift a protection without knowing the present one.
//
// The load's failure when the settings could not be loaded: nothing is
// answered, and the program gives its fatal answer and ends with status -1.
Status RunOptionsHandler(OptionCall& call, const OptionHooks& hooks);

// The password gate of one action. It applies when protect is on and a hash
// is stored (stored[0] != 0). Returns 1 when the action may go on, with typed
// holding the password that passed (empty when the gate did not apply);
// otherwise it has answered with the password page of passwordKind (see
// GetPassword; extraFields go with kind 6) and returns 0. The typed text is
// compared by its hash, in constant time.
int bPasswordGate(std::ostream& out, int protect, const char* stored, int passwordKind, ProgramOptions* options,
                  ReportPaths* paths, const OptionRequest& request, std::string& typed,
                  const std::string& extraFields = "");
// The same test without the password page: 1 when the gate does not apply or
// the typed password is right (typed then holds it, and the visit's cookie
// line goes on out ahead of the page the request is answered).
int bPasswordPasses(std::ostream& out, int protect, const char* stored, const OptionRequest& request,
                    std::string& typed);
// The text of a save's password prompt: nothing is saved until the password
// is typed.
constexpr long kSaveWaitsForPassword = 1502;

// "regen.lck" of a report's data directory: one line of switch digits that
// tells the engine which stored summaries to rebuild; its presence alone asks
// for the pages to be written again. Mask is a kind's report mask (Load,
// Save, AllOff). The writers return 1 when the file is in place, 0 when it
// could not be written whole: the rebuild is then not asked for, and the
// caller must not report the change as saved.
std::string PendingPath(const char* dataDir);
int bPendingExists(const char* dataDir);
template <class Mask>
void ReadPending(const char* dataDir, Mask& mask) {
  mask.AllOff();
  FILE* f = std::fopen(PendingPath(dataDir).c_str(), "rt");
  if (!f) return;
  char text[80];
  std::memset(text, 0, sizeof text);
  if (std::fgets(text, sizeof text, f)) mask.Load(text);
  std::fclose(f);
}
template <class Mask>
[[nodiscard]] int WritePending(const char* dataDir, const Mask& mask) {
  char text[100];
  std::memset(text, 0, sizeof text);
  mask.Save(text);
  return bWriteFileAtomic(PendingPath(dataDir).c_str(), std::string(text) + "\n");
}
// Creates "regen.lck" with no switch on when it is absent; one present keeps
// its switches.
template <class Mask>
[[nodiscard]] int MarkPending(const char* dataDir) {
  if (bPendingExists(dataDir)) return 1;
  Mask none;
  none.AllOff();
  return WritePending(dataDir, none);
}

// The switches of a summaries save that "regen.lck" must name: those just
// turned on, and those still wanted that were pending already (a pending
// rebuild of a summary just turned off is dropped). Every switch of the
// mask counts, also one that no form shows. The file is written also when
// no switch is on.
template <class Mask>
[[nodiscard]] int WriteRebuildMask(const char* dataDir, const Mask& before, const Mask& now) {
  char was[100], on[100], pending[100];
  std::memset(was, 0, sizeof was);
  std::memset(on, 0, sizeof on);
  std::memset(pending, 0, sizeof pending);
  before.Save(was);
  now.Save(on);
  if (bPendingExists(dataDir)) {
    Mask p;
    ReadPending(dataDir, p);
    p.Save(pending);
  }
  std::string text;
  for (size_t i = 0; on[i]; ++i)
    text += on[i] == '1' && (was[i] != '1' || pending[i] == '1') ? '1' : '0';
  Mask rebuild;
  rebuild.Load(text.c_str());
  return WritePending(dataDir, rebuild);
}
// Turns one switch on in "regen.lck" besides those pending.
template <class Mask>
[[nodiscard]] int AddPending(const char* dataDir, int Mask::*which) {
  Mask pending;
  ReadPending(dataDir, pending);
  pending.*which = 1;
  return WritePending(dataDir, pending);
}

// The date range of a dates save: a start ("StartDate" ticked) from
// "_startday", "_startmonth", "_startyear1" * 100 + "_startyear2", an end
// likewise from the "_end" fields, 0 when unticked; an end before the
// start swaps them.
void ApplyDatesRule(CZarnCGI& request, long& start, long& end);

// A group value typed as a domain's description becomes its domain code
// (unchanged when no domain has that description).
void ToDomainCode(ProgramOptions& options, char* value, size_t size);

// The log check of a changed log entry: 0 nothing to say, 1 no file matches
// it, 2 the last existing file that matches cannot be read, 3 the pattern
// matches too much to check (pExpandLogFile's limits), 4 it names something
// that is not a regular file (a device, a pipe, a socket; a directory named
// without a pattern), which the engine would never finish or could not
// read: such an entry is refused.
int iCheckLogEntry(const udtOptionPair& entry);
constexpr int kLogEntryNotAFile = 4;
// The save page's markup of a log check (empty for 0).
std::string LogCheckMessage(int check, const char* text);

// The months of a category set (every category but "Full"), in its
// order; the set is deleted.
std::vector<std::string> ListMonths(VSDBCategoryResult* periods);

// The page from which months of a report's data (months: every category but
// "Full") or all of it are removed; typed goes along with the clearing.
void WriteRemoveDataPage(std::ostream& out, ProgramOptions* options, ReportPaths* paths,
                         const std::vector<std::string>& months, const std::string& typed);
// The answer of a cleared report: the whole report window reloads.
void WriteReloadAnswer(std::ostream& out, const ReportPaths& paths);

// The months a removal names in its list (values joined by ","): those of
// present only, each once, in present's order.
std::vector<std::string> NamedMonths(const char* list, const std::vector<std::string>& present);

// Archives months of a report before their data goes: each month's
// executive summary page (in the month's directory of the report's HTML
// directory) becomes an archived copy, "<month>.html" in the archive
// directory ("<month>-2.html" and on when the name is taken), listed in the
// report's archive list under the month's heading; then the archive
// window's pages (index, top frame, placeholder) are written again over the
// list, titled with the report's title. A month without its page has none
// to archive. Empty when done; else the file that could not be written (the
// months before it are archived).
std::string ArchiveMonths(ProgramOptions& options, ReportPaths& paths, const std::string& dataDir,
                          const std::vector<std::string>& months, const std::string& title);

// Removes the HTML directories of months (their pages); the first that
// could not be removed whole, or empty.
std::string RemoveMonthPages(ProgramOptions& options, const ReportPaths& paths,
                             const std::vector<std::string>& months);

// Edit modes posted in "editmode".
enum OptionEditMode { kEditAdd = 0, kEditReplace = 1, kEditDelete = 2 };

// List entry rule: replace or delete entry index (outside the list: no
// change), or append. Returns 1 when the list changed.
int ApplyListEdit(PosList<udtOptionPair>& list, int mode, long index, long type, const char* text);
// Group rule: replace (the group keeps its members), delete, or add; a new
// or replaced group goes into the place its lower-cased name sorts to.
// Returns 1 when the list changed.
int ApplyGroupEdit(PosList<udtGroup>& list, int mode, long index, const char* name, const char* value, long flag);
// Member rule on group groupIndex: replace, delete or append (withKind: the
// member's kind is set too). Indexes outside their list change nothing.
int ApplyElementEdit(PosList<udtGroup>& list, long groupIndex, int mode, long index, long kind, long matchMode,
                     const char* pattern, int withKind);
// Ad duplicate test: 0 none, 1 same image file, 2 same address, 3 same name.
// The ad being replaced is not compared with itself; deletes test nothing.
int iFindDuplicateAd(const PosList<udtAd>& list, int mode, long index, const char* name, const char* file,
                     const char* url);
int ApplyAdEdit(PosList<udtAd>& list, int mode, long index, const char* name, const char* file, const char* url);

// A number typed into a text box of a settings form: the save type whose
// form has it, the field's name and the language text of its label.
struct NumberField {
  const char* type;
  const char* name;
  long label;
};
// The first field of this save's type whose posted text is not a whole
// number (blanks around it allowed; an empty one stands for the default), or
// null. A save with one is refused rather than storing 0 or a default in
// place of what was typed.
const NumberField* FindBadNumber(CZarnCGI& request, const char* type, const std::vector<NumberField>& fields);

// A type name as it may go back into an address or a script: letters,
// digits and '_' only.
std::string SafeTypeName(const char* type);


