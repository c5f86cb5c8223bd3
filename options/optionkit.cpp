/*
 * Runs a request to an options page from its raw fields to its answer, and holds the edits, checks
 * and page writing that the settings classes share. OptionRequest::Read takes the fields,
 * OptionCall derives the file paths from them, and RunOptionsHandler locks, loads the settings
 * through the hooks, asks for the password and then calls the hook of the action. The edit
 * functions change lists in memory and leave writing them to the save hook. The later functions
 * serve the removal of months: listing them, matching the names asked for, archiving them,
 * deleting their pages and writing the page that asks.
 */
#include "options/optionkit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <utility>

#include "cgi/answer.h"
#include "cgi/cgi.h"
#include "cgi/crosssite.h"
#include "cgi/unlock.h"
#include "install/config.h"
#include "install/archive.h"
#include "install/domains.h"
#include "install/langids.h"
#include "install/reports.h"
#include "install/vsr.h"
#include "options/archivepages.h"
#include "options/optionpages.h"
#include "options/pages.h"
#include "util/crypt.h"
#include "util/dates.h"
#include "util/escape.h"
#include "util/helpers.h"
#include "util/safefile.h"

namespace {

// Lower-cased copy for the order of groups.
std::string LowerName(const char* name) {
  // Folds A to Z alone, whatever the locale, so the order of groups does not change with the
  // language settings.
  std::string s(name);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Inserts group (taken over whole, members included) at the place its name
// sorts to; 0 when memory cannot be had (the members are then freed).
int InsertGroup(PosList<udtGroup>& list, udtGroup& group) {
  // The new last slot serves as the gap: entries that sort after the group move up by one until
  // its place is free. Adding "beta" to "alpha", "Delta" starts at position 2, moves "Delta" there
  // and stores "beta" at 1.
  udtGroup* added = AppendEntry(list);
  if (!added) {
    FreeGroupElements(group);
    return 0;
  }
  std::string key = LowerName(group.name);
  long pos = list.Count - 1;
  // With >= a group whose name equals an existing one, case aside, lands before it. The loop
  // relies on the list being sorted already.
  while (pos > 0 && LowerName(list.Items[pos - 1].name).compare(key) >= 0) {
    list.Items[pos] = list.Items[pos - 1];
    --pos;
  }
  // A plain copy of the struct, so the members' pointer now belongs to the list; the caller must
  // not free it through its own group.
  list.Items[pos] = group;
  return 1;
}

}  // namespace

void OptionRequest::Read(CZarnCGI& request, const char* report) {
  BoundedCopy(action, sizeof action, request.GetValue("action"));
  BoundedCopy(type, sizeof type, request.GetValue("type"));
  admin = FormInt(request, "admin");
  // The field counts for a defaults report alone. Any other report gets 0 whatever was sent, so
  // its request cannot turn configPath to the shared defaults file.
  defaults = bIsDefaultsReport(report) ? FormInt(request, "defaults") : 0;
  // A typed password is taken from a posted form only: one in an address
  // would stay in the server's logs and the browser's history.
  const char* method = std::getenv("REQUEST_METHOD");
  password[0] = 0;
  if (method && std::strcmp(method, "POST") == 0)
    BoundedCopy(password, sizeof password, request.GetValue("password"));
  badpw = FormInt(request, "badpw");
  groupindex = FormLong(request, "groupindex");
  editindex = FormLong(request, "editindex");
  start = FormLong(request, "start");
}

OptionCall::OptionCall(std::ostream& out, ProgramOptions& o, const char* r, CZarnCGI& q, const char* defaultsFile)
    : pageOut(out), options(o), report(r), request(q) {
  // Must come first: rq.defaults decides below which settings file the call works on.
  rq.Read(q, r);
  char sep = o.PathSeparator;
  // Follows from the report, not from the "defaults" field: a defaults report opened without that
  // field uses its own .cfg file, yet still counts as having no report data and no password.
  reportMode = !bIsDefaultsReport(r);
  if (rq.defaults)
    configPath = std::string(o.InstallDir) + "data" + sep + "admin" + sep + defaultsFile;
  else
    configPath = std::string(o.InstallDir) + "data" + sep + r + sep + r + ".cfg";
  // Ends with the separator because PendingPath and others append a file name directly. InstallDir
  // must end with one too. For report "site1" the settings are data/site1/site1.cfg and this is
  // data/site1/.
  dataDir = std::string(o.InstallDir) + "data" + sep + r + sep;
}

namespace {

// The gate of an action of a report; the defaults have no password.
bool Gate(OptionCall& c, const OptionHooks& h, int protect, int passwordKind, std::string& typed,
          const std::string& extraFields = "") {
  typed.clear();
  if (!c.reportMode) return true;
  // Without a password hook the stored password is empty, which bPasswordPasses lets through. When
  // this returns false the password page has already been written, so the caller must add nothing
  // to the answer.
  return bPasswordGate(c.pageOut, protect, h.password ? h.password() : "", passwordKind, &c.options, h.paths(), c.rq,
                       typed, extraFields) != 0;
}
bool Gate(OptionCall& c, const OptionHooks& h, const std::function<int()>& protect, int passwordKind,
          std::string& typed) {
  // The switch is read here, at the time of the gate, because the hook looks at settings that
  // exist only after h.load(). A kind without the hook counts as unprotected.
  return Gate(c, h, protect ? protect() : 0, passwordKind, typed);
}

// The fields that bring an option page back once its password is typed.
std::string PageAgainFields(const OptionRequest& rq) {
  // Neither the typed password nor badpw is among them: the password page asks for the first anew
  // and is given the second separately.
  return HiddenField("action", rq.action) + HiddenField("type", rq.type) + HiddenField("groupindex", rq.groupindex) +
         HiddenField("editindex", rq.editindex) + HiddenField("admin", rq.admin) +
         HiddenField("defaults", rq.defaults);
}

}  // namespace

// The order matters: refusals that need no settings come first, then the lock, the load, the
// password and last the hook. An action that is unknown, or whose hook the kind does not set,
// falls through to the choices page at the end.
Status RunOptionsHandler(OptionCall& c, const OptionHooks& h) {
  const char* action = c.rq.action;
  bool changes = bSameText(action, "save") || bSameText(action, "titles_save") || bSameText(action, "cleardata") ||
                 bSameText(action, "removedata");
  if (changes && c.options.OptionsDisabled) {
    // The settings are loaded even though nothing will change, because the message page needs the
    // report's paths.
    if (Status loaded = h.load(); !loaded) return loaded;
    CreateDisabledMessage(c.pageOut, &c.options, h.paths());
    return Status::Ok();
  }
  // The default settings have no data, titles or archive of their own.
  bool reportData = bSameText(action, "cleardata") || bSameText(action, "remove") || bSameText(action, "removearc") ||
                    bSameText(action, "titles") || bSameText(action, "titles_save") ||
                    bSameText(action, "removedata");
  if (reportData && !c.reportMode) return Status::BadRequest();
  // Actions guarded by a switch, with their password page and their hook.
  struct Guarded {
    const char* action;
    // A pointer to the hook rather than its result: the table is built before h.load(), when the
    // protection switches have no loaded value yet.
    const std::function<int()>* protect;
    int passwordKind;
    const std::function<void(const std::string&)>* hook;
  } guarded[] = {
      {"titles", &h.protectTitles, 4, &h.titles},
      {"titles_save", &h.protectTitles, 4, &h.titlesSave},
      {"removearc", &h.protectRemove, 5, &h.removeArchived},
      {"remove", &h.protectRemove, 1, &h.removeData},
      {"cleardata", &h.protectRemove, 1, &h.clearData},
      {"removedata", &h.protectRemove, 1, &h.removeMonths},
  };
  std::string typed;
  std::unique_ptr<FileLock> lock;
  // Taken before the load and held until the function returns, so that reading, changing and
  // writing back the settings fall under one lock. Loaded before the lock, the settings could be
  // stale and the save would undo another one made in between.
  if (changes) lock = std::make_unique<FileLock>(LockPathFor(c.configPath));
  if (Status loaded = h.load(); !loaded) return loaded;
  int protectOptions = h.protectOptions ? h.protectOptions() : 0;
  if (bSameText(action, "edit")) {
    // A failed gate has answered with the password page, so the request is done either way and Ok
    // is returned.
    if (Gate(c, h, protectOptions, 0, typed))
      CreateOptionsFrame(c.pageOut, &c.options, h.paths(), h.frameKind, c.rq.admin, c.rq.defaults);
    return Status::Ok();
  }
  // The option pages show the settings: guarded as "edit" is, and asked
  // again in place.
  bool page = (bSameText(action, "edit_add") || bSameText(action, "edit_edit")) ? bool(h.editPage)
              : bSameText(action, "doedit")                                     ? bool(h.listPage)
                                                                                : false;
  if (page && !Gate(c, h, protectOptions, 6, typed, PageAgainFields(c.rq))) return Status::Ok();
  // Mode 0 is a new entry, for which the index means nothing; mode 1 edits the entry at the index.
  if (bSameText(action, "edit_add") && h.editPage) return h.editPage(0, 0);
  if (bSameText(action, "edit_edit") && h.editPage) {
    long index = c.rq.editindex;
    // An index that may not fit an int becomes -1, which the list pages refuse as outside their
    // list. Narrowed directly, 4294967296 would turn into 0 and open the first entry.
    return h.editPage(1, index < 0 || index > 1000000000L ? -1 : static_cast<int>(index));
  }
  if (bSameText(action, "doedit") && h.listPage) return h.listPage();
  if (bSameText(action, "save") && h.save) {
    // Refused here, the save is asked for again in the same frame with what
    // was typed, instead of through the options frameset of "edit".
    // Changing the password needs the current one even when the settings are
    // not protected.
    const char* stored = h.password ? h.password() : "";
    // After a pass, typed is empty unless a password was typed and matched: a cookie, an
    // unprotected report or one without a password leaves it empty.
    if (c.reportMode &&
        !bPasswordPasses(c.pageOut, protectOptions || bSameText(c.rq.type, "password"), stored, c.rq, typed)) {
      GetPasswordAgain(c.pageOut, &c.options, h.paths(), c.rq.badpw, c.request, kSaveWaitsForPassword);
      return Status::Ok();
    }
    // A password kept in the traditional form is replaced by its modern
    // hash now that it is known.
    // Only a password the traditional hash took whole is kept: of a longer
    // one it read the first 8 characters, and what was typed may be another
    // text with the same start than the one the person chose.
    char upgraded[kPasswordHashMax + 1];
    // An empty typed means that the password is not known here, so its hash stays as it is. The
    // hook changes the settings in memory only; it has to run before h.save(), which writes them
    // to the file.
    if (!typed.empty() && h.storeHash && bIsLegacyPasswordHash(stored) && bLegacyHashTookWhole(typed.c_str()) &&
        bMakePasswordHash(upgraded, sizeof upgraded, typed.c_str()))
      h.storeHash(upgraded);
    h.save();
    return Status::Ok();
  }
  for (const Guarded& g : guarded) {
    // The entry holds the address of a hook that may be unset, hence the test of *g.hook before it
    // is called.
    if (!bSameText(action, g.action) || !*g.hook) continue;
    // The hook gets the typed password so that a page it writes can carry it to the next request,
    // as WriteRemoveDataPage does.
    if (Gate(c, h, *g.protect, g.passwordKind, typed)) (*g.hook)(typed);
    return Status::Ok();
  }
  if (h.choices) h.choices();
  return Status::Ok();
}

// Answers whether the request may go on, and writes nothing but, at most, a cookie line.
// GetPassword is left to the callers because a refused save asks in another way than the other
// gates.
int bPasswordPasses(std::ostream& out, int protect, const char* stored, const OptionRequest& request,
                    std::string& typed) {
  typed.clear();
  // With no password stored there is nothing to compare with, so a protection switch alone does
  // not stop a request.
  if (!protect || !stored || !stored[0]) return 1;
  // Changing the password or its switches asks for the current one typed,
  // whatever cookie the browser holds; every other gate takes the cookie of
  // a password typed earlier in the visit.
  bool passwordSave = bSameText(request.action, "save") && bSameText(request.type, "password");
  if (request.password[0] && bPasswordMatches(request.password, stored)) {
    // Set on this path alone, which lets callers treat a filled typed as the proven plain
    // password.
    typed = request.password;
    // The cookie's line comes before the page the request is answered.
    if (!passwordSave) EmitPage(out, Answer().AddCookie(UnlockCookie(stored)).Cookies());
    return 1;
  }
  // A wrong password typed beside a valid cookie still passes here, except when the password
  // settings are saved.
  return !passwordSave && bUnlockedByCookie(stored);
}

int bPasswordGate(std::ostream& out, int protect, const char* stored, int passwordKind, ProgramOptions* options,
                  ReportPaths* paths, const OptionRequest& request, std::string& typed,
                  const std::string& extraFields) {
  // On success the caller goes on with its page, after the cookie line if one was written; on
  // failure the whole password page has been sent.
  if (bPasswordPasses(out, protect, stored, request, typed)) return 1;
  GetPassword(out, passwordKind, options, paths, request.badpw, extraFields.c_str());
  return 0;
}

std::string PendingPath(const char* dataDir) { return std::string(dataDir) + "regen.lck"; }

int bPendingExists(const char* dataDir) {
  // Only a file is a request the engine can read; anything else under the
  // name (a directory, say) asks for nothing and cannot be replaced.
  struct stat st;
  // stat follows links, so a link to a regular file counts as a request too.
  return stat(PendingPath(dataDir).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Returns 1 when the list was changed and 0 when the index lies outside it or memory runs out. A
// mode other than replace and delete adds at the end and ignores the index, so a caller that needs
// the new entry's position takes Count beforehand, as the save of log entries does.
int ApplyListEdit(PosList<udtOptionPair>& list, int mode, long index, long type, const char* text) {
  if (mode == kEditReplace || mode == kEditDelete) {
    if (index < 0 || index >= list.Count) return 0;
    if (mode == kEditDelete) {
      RemoveEntry(list, index);
    } else {
      list.Items[index].type = type;
      // Text longer than the entry's field is cut to fit.
      BoundedCopy(list.Items[index].text, sizeof list.Items[index].text, text);
    }
    return 1;
  }
  udtOptionPair* added = AppendEntry(list);
  if (!added) return 0;
  added->type = type;
  BoundedCopy(added->text, sizeof added->text, text);
  return 1;
}

int ApplyGroupEdit(PosList<udtGroup>& list, int mode, long index, const char* name, const char* value, long flag) {
  udtGroup group;
  // Zeroed so that a new group starts with no members; a replaced one gets its old members below.
  std::memset(&group, 0, sizeof group);
  bool inList = index >= 0 && index < list.Count;
  if (mode == kEditDelete) {
    if (!inList) return 0;
    RemoveEntry(list, index);
    return 1;
  }
  // A replace takes the group out and inserts it again, because a new name may sort elsewhere:
  // renaming the first of "a", "b", "c" to "d" makes it the last. The index sent by the form is
  // therefore no longer valid afterwards.
  if (mode == kEditReplace && inList) {
    // Take the group out with its members; they go with the new name.
    group.elementCount = list.Items[index].elementCount;
    group.elements = list.Items[index].elements;
    // The members now belong to the local group. Were the pointer left in the list, two owners
    // would share one block when the entry is removed.
    list.Items[index].elements = nullptr;
    list.Items[index].elementCount = 0;
    RemoveEntry(list, index);
  }
  BoundedCopy(group.name, sizeof group.name, name);
  BoundedCopy(group.value, sizeof group.value, value);
  group.flag = flag;
  InsertGroup(list, group);
  return 1;
}

int ApplyElementEdit(PosList<udtGroup>& list, long groupIndex, int mode, long index, long kind, long matchMode,
                     const char* pattern, int withKind) {
  // The group index comes from the request just as the member index does, so both are checked
  // against the list as loaded now.
  if (groupIndex < 0 || groupIndex >= list.Count) return 0;
  udtGroup& g = list.Items[groupIndex];
  udtGroupElement* e = nullptr;
  if (mode == kEditReplace || mode == kEditDelete) {
    if (index < 0 || index >= g.elementCount) return 0;
    if (mode == kEditDelete) {
      // Closes the gap. Of 5 members, deleting index 1 moves 5 - 1 - 1 = 3 down by one; deleting
      // the last moves none.
      std::memmove(&g.elements[index], &g.elements[index + 1],
                   sizeof(udtGroupElement) * static_cast<size_t>(g.elementCount - index - 1));
      // The block is not shrunk while members remain. When the last goes it is freed and the
      // pointer cleared, so that a count of 0 goes with a null pointer.
      if (--g.elementCount == 0) {
        std::free(g.elements);
        g.elements = nullptr;
      }
      return 1;
    }
    e = &g.elements[index];
  } else {
    e = AppendElement(g);
    if (!e) return 0;
  }
  e->matchMode = matchMode;
  // Groups of patterns have no kind, and their save passes withKind as 0; the field then keeps
  // what it held. Departments and spider groups set it from the form's "optGroup".
  if (withKind) e->kind = kind;
  BoundedCopy(e->pattern, sizeof e->pattern, pattern);
  return 1;
}

// Returns 1 for the same file, 2 for the same address, 3 for the same name, and 0 for none. The
// ads are taken in list order, so a shared name in the first ad gives 3 even when the second
// shares the file. The comparison is exact, upper and lower case included.
int iFindDuplicateAd(const PosList<udtAd>& list, int mode, long index, const char* name, const char* file,
                     const char* url) {
  if (mode != kEditAdd && mode != kEditReplace) return 0;
  for (long i = 0; i < list.Count; ++i) {
    // The ad being replaced may keep its own values; compared with itself it would always be a
    // duplicate.
    if (mode == kEditReplace && i == index) continue;
    const udtAd& ad = list.Items[i];
    if (std::strcmp(ad.file, file) == 0) return 1;
    if (std::strcmp(ad.url, url) == 0) return 2;
    if (std::strcmp(ad.name, name) == 0) return 3;
  }
  return 0;
}

// Makes the change without looking for duplicates, which iFindDuplicateAd reports for the same
// mode and index. A replaced ad keeps its place, unlike a group, since this list is not sorted.
int ApplyAdEdit(PosList<udtAd>& list, int mode, long index, const char* name, const char* file, const char* url) {
  udtAd* ad = nullptr;
  if (mode == kEditReplace || mode == kEditDelete) {
    if (index < 0 || index >= list.Count) return 0;
    if (mode == kEditDelete) {
      RemoveEntry(list, index);
      return 1;
    }
    ad = &list.Items[index];
  } else {
    ad = AppendEntry(list);
    if (!ad) return 0;
  }
  BoundedCopy(ad->name, sizeof ad->name, name);
  BoundedCopy(ad->file, sizeof ad->file, file);
  BoundedCopy(ad->url, sizeof ad->url, url);
  return 1;
}

// Checks the form of the numbers, not their range, and returns the first bad field or null. The
// pointer leads into fields, so that vector must outlive its use. Save calls it before touching
// any setting, so a refused form changes nothing.
const NumberField* FindBadNumber(CZarnCGI& request, const char* type, const std::vector<NumberField>& fields) {
  for (const NumberField& f : fields) {
    if (std::strcmp(f.type, type) != 0) continue;
    const char* p = request.GetValue(f.name);
    while (*p == ' ') ++p;
    if (!*p) continue;  // left empty: the setting's default, as ever
    if (*p == '-' || *p == '+') ++p;
    bool digits = false;
    while (*p >= '0' && *p <= '9') ++p, digits = true;
    while (*p == ' ') ++p;
    // At least one digit is needed and nothing but spaces may follow: " -12 " passes, while "-",
    // "12a" and "1 2" are refused.
    if (!digits || *p) return &f;
  }
  return nullptr;
}

// Drops other characters instead of escaping them, so "log-s<1>" becomes "logs1" and a name made
// of such characters alone becomes empty.
std::string SafeTypeName(const char* type) {
  std::string out;
  for (const char* p = type; *p; ++p) {
    char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') out += c;
  }
  return out;
}

std::string LangText(long id) {
  char buffer[1000];
  // Returned as a string, so the text is copied before the local buffer goes away.
  return GetVSR(id, buffer);
}

void EmitPage(std::ostream& out, const std::string& text) {
  // Written by its size, so a zero byte in the text does not end the page.
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
}

void ApplyDatesRule(CZarnCGI& q, long& start, long& end) {
  auto date = [&q](const char* on, const char* prefix) -> long {
    // A date whose switch is off is stored as 0, whatever day its fields still show.
    return FormLong(q, on) == 0 ? 0 : FormCustomDay(q, prefix);
  };
  start = date("StartDate", "_start");
  end = date("EndDate", "_end");
  // Dates given the wrong way round are exchanged. Both must be set: with an open end of 0 the
  // comparison would otherwise swap a start date into the end.
  if (start && end && end < start) std::swap(start, end);
}

void ToDomainCode(ProgramOptions& options, char* value, size_t size) {
  char code[1000];
  VSDBDomain domains(options.DataDir().c_str());
  domains.GetReverseDomain(value, code, sizeof code);
  // When the look-up gives no code, the value stays as it was typed.
  if (code[0]) BoundedCopy(value, size, code);
}

// Returns 0 when a file could be opened, 1 when none was found, 2 when one is there but cannot be
// opened, 3 when the pattern matches too many, and kLogEntryNotAFile for a directory, device or
// pipe. LogCheckMessage turns the result into text.
int iCheckLogEntry(const udtOptionPair& entry) {
  // A name without a pattern that is there but is not a file.
  struct stat named;
  if (stat(entry.text, &named) == 0 && !S_ISREG(named.st_mode)) return kLogEntryNotAFile;
  long count = 0;
  int tooMany = 0;
  udtOptionPair* files = pExpandLogFile(&entry, count, &tooMany);
  if (tooMany) return 3;
  int state = 1;
  for (long i = 0; i < count; ++i) {
    struct stat st;
    // A name that does not exist, or went away after the expansion, leaves the state untouched, so
    // it stays 1 when none is there.
    if (stat(files[i].text, &st) != 0) continue;
    // Tested before fopen, because opening a pipe for reading waits until something writes to it.
    if (!S_ISREG(st.st_mode)) {
      state = kLogEntryNotAFile;
      break;
    }
    FILE* f = std::fopen(files[i].text, "rt");
    if (f) {
      std::fclose(f);
      state = 0;
    } else {
      state = 2;
    }
  }
  std::free(files);
  return state;
}

std::string LogCheckMessage(int check, const char* text) {
  if (!check) return "";
  long id = check == 1 ? 1067 : check == 2 ? 1068 : check == kLogEntryNotAFile ? 1631 : 1601;
  // The entry is text from the form and goes into a page, hence the escape.
  return FormatLanguageText(id, HtmlEscape(text).c_str());
}

std::vector<std::string> ListMonths(VSDBCategoryResult* periods) {
  std::vector<std::string> months;
  // Takes ownership before the null test, so the result is deleted on each way out. The callers
  // keep their database open around this call, and the result is gone before it closes.
  std::unique_ptr<VSDBCategoryResult> owned(periods);
  if (!periods) return months;
  char name[64];
  // A return of 0 means that name holds a period. "Full" stands for all dates and is no month that
  // could be removed.
  for (int st = periods->bGetFirst(name); st == 0; st = periods->bGetNext(name))
    if (std::strcmp(name, "Full") != 0) months.push_back(name);
  return months;
}

void WriteReloadAnswer(std::ostream& out, const ReportPaths& paths) {
  EmitPage(out, Answer::WindowTo(std::string(paths.HTMLURL) + "index.html").Bytes());
}

// Walks the months present rather than the list sent, so the result holds no unknown name and no
// repeat: with A and B present, "B,X,B" gives B alone. RemoveMonths relies on this when it
// compares the two counts to see whether all months go, and RemoveMonthPages when it builds
// directory names from the result.
std::vector<std::string> NamedMonths(const char* list, const std::vector<std::string>& present) {
  std::vector<std::string> named;
  std::string text = list ? list : "";
  for (const std::string& month : present) {
    bool asked = false;
    for (size_t from = 0; from <= text.size() && !asked;) {
      size_t to = text.find(',', from);
      if (to == std::string::npos) to = text.size();
      // Compares the whole piece between commas, so a month whose name begins another's does not
      // match it.
      asked = text.compare(from, to - from, month) == 0;
      from = to + 1;
    }
    if (asked) named.push_back(month);
  }
  return named;
}

// Returns an empty string on success, else the path that could not be written. RemoveMonths calls
// it before deleting anything and stops on a failure. Months copied before the failure stay in the
// archive.
std::string ArchiveMonths(ProgramOptions& options, ReportPaths& paths, const std::string& dataDir,
                          const std::vector<std::string>& months, const std::string& title) {
  const char sep = options.PathSeparator;
  const std::string html = paths.HTMLDir, dir = html + "archive" + sep;
  // The result is not looked at, because the directory usually exists already; the check below
  // decides whether it can be used.
  mkdir((html + "archive").c_str(), options.Restrictive ? 0755 : 0777);
  // Copies go only into the report's own directory, never through a link
  // planted in its place.
  if (!bIsRealParentDirectory((dir + "index.html").c_str())) return dir;
  VSDBArchive archive(dataDir.c_str(), 0);
  if (!archive.bOpen) return dataDir + "archive";
  for (const std::string& month : months) {
    const std::string monthDir = html + month;
    const std::string page = monthDir + sep + "executive.html";
    struct stat st;
    // A month without a regular page of its own is passed over and does not fail the run. lstat is
    // used so that a link in the page's place is not followed and copied.
    if (!bIsRealParentDirectory(page.c_str()) || lstat(page.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string name = month;
    // Earlier copies are kept: if "M" is taken, "M-2" and then "M-3" are tried. Both the archive's
    // entries and the files on disk are asked, since either may hold a name that the other lacks.
    for (int n = 2; archive.bIsValidReport(name.c_str()) || lstat((dir + name + ".html").c_str(), &st) == 0; ++n)
      name = month + "-" + std::to_string(n);
    const std::string copy = dir + name + ".html";
    if (!bCopyToNewFile(page.c_str(), copy.c_str())) return copy;
    char heading[1000] = "";
    GetCategoryHeading(heading, month.c_str());
    // The month's name as the date: the newest month comes first.
    if (archive.AddReport(name.c_str(), month.c_str(), heading, 0) != 0) {
      // Without an entry the copy would be a file the archive does not list, so it is taken away
      // again.
      unlink(copy.c_str());
      return dataDir + "archive";
    }
  }
  const std::string index = dir + "index.html", top = dir + "arctop.html", blank = dir + "arcempty.html";
  // Written after the loop, so the pages are made from an archive that already holds the new
  // entries.
  if (!CreateArchiveIndexHTML(index.c_str(), &options, title.c_str(), &archive)) return index;
  if (!CreateArchiveReportTopHTML(top.c_str(), &options, &paths, &archive)) return top;
  if (!CreateArchiveBlankHTML(blank.c_str(), &options)) return blank;
  return "";
}

std::string RemoveMonthPages(ProgramOptions& options, const ReportPaths& paths,
                             const std::vector<std::string>& months) {
  std::string failed;
  for (const std::string& month : months) {
    const std::string dir = std::string(paths.HTMLDir) + month;
    std::vector<char*> messages(1000, nullptr);
    int last = -1;
    // A nonzero result is a failure. The remaining months are still tried, and the first directory
    // that failed is the one returned.
    if (bDoRemoveDirectory(dir.c_str(), options.PathSeparator, messages.data(), last) && failed.empty())
      failed = dir;
    // The call fills the table up to index last with allocated messages, which are freed here
    // unread; last stays -1 when there are none.
    for (int i = 0; i <= last; ++i) std::free(messages[i]);
  }
  return failed;
}

// Writes up to three forms: frmRemove holds the controls and is never sent, since its handlers
// return false, while frmClear and frmRemoveData are posted by the script. With no months the page
// offers the clearing of all data alone.
void WriteRemoveDataPage(std::ostream& out, ProgramOptions* options, ReportPaths* paths,
                         const std::vector<std::string>& months, const std::string& typed) {
  ProgramOptions& o = *options;
  std::string viewer = std::string(paths->CGIURL) + "vscgi." + o.CGIExt;
  std::string script;
  if (!months.empty()) {
    // Removing months is a change: posted with the form's token.
    script += "    function PostRemoveData( sList, bArchive )\n    {\n"
              "        var f = document.frmRemoveData;\n"
              "        f.archive.value = bArchive ? \"1\" : \"\";\n"
              "        f.category.value = sList;\n"
              "        f.submit();\n    }\n";
    // "cleardata" does not archive, so with the box ticked all months are sent by name through
    // frmRemoveData instead. RemoveMonths archives them and, finding every month named, then
    // clears the whole data itself.
    script += "    function RemoveAll()\n    {\n"
              "        var f = document.frmRemove;\n"
              "        if ( f.optArchive.checked )\n        {\n"
              "            if ( !confirm( " + JSString(LangText(982)) + " ) )\n                return false;\n"
              "            var sList = \"\";\n"
              "            for ( var i = 0; i < f.optMonth.options.length; i++ )\n            {\n"
              "                if ( sList != \"\" )\n                    sList += \",\";\n"
              "                sList += f.optMonth.options[i].value;\n            }\n"
              "            PostRemoveData( sList, 1 );\n"
              "        }\n        else if ( confirm( " + JSString(LangText(606)) + " ) )\n"
              "            document.frmClear.submit();\n"
              "        return false;\n    }\n";
    // Collects two lists: the option values, which the server compares with its months, and their
    // captions for the question. Choosing all months goes to RemoveAll, so the user is asked about
    // the whole data.
    script += "    function RemoveMonth()\n    {\n"
              "        var f = document.frmRemove;\n"
              "        var sList = \"\", sText = \"\", n = 0;\n"
              "        for ( var i = 0; i < f.optMonth.options.length; i++ )\n        {\n"
              "            if ( !f.optMonth.options[i].selected )\n                continue;\n"
              "            if ( n > 0 ) { sList += \",\"; sText += \", \"; }\n"
              "            sList += f.optMonth.options[i].value;\n"
              "            sText += f.optMonth.options[i].text;\n            n++;\n        }\n"
              "        if ( n == 0 )\n        {\n            alert( " + JSString(LangText(639)) +
              " );\n            return false;\n        }\n"
              "        if ( n == f.optMonth.options.length )\n            return RemoveAll();\n"
              "        if ( f.optArchive.checked )\n        {\n"
              "            if ( confirm( " + JSString(LangText(983)) + " + \" \" + sText + \"?\" ) )\n"
              "                PostRemoveData( sList, 1 );\n"
              "        }\n        else if ( confirm( " + JSString(LangText(kTextRemoveDataOf)) +
              " + \" \" + sText + \"?\" ) )\n"
              "            PostRemoveData( sList, 0 );\n"
              "        return false;\n    }\n";
  } else {
    script += "    function RemoveAll()\n    {\n        if ( confirm( " + JSString(LangText(606)) +
              " ) )\n            document.frmClear.submit();\n        return false;\n    }\n"
              "    function RemoveMonth()\n    {\n        return RemoveAll();\n    }\n";
  }
  char buffer[8000];
  CreateOptionsScript(buffer, sizeof buffer, &o, paths, "hlpwsdeldata.html");
  script += "\n" + std::string(buffer);
  std::string s = OptionPageStart() + OptionScript(script) + "</HEAD>\n";
  s += "<BODY BGCOLOR=\"#FFFFFF\" onLoad=\"LoadPage();\">\n";
  s += "<TABLE BORDER=0 WIDTH=\"100%\" HEIGHT=\"98%\" CELLPADDING=0 CELLSPACING=0><TR><TD VALIGN=\"TOP\">\n";
  s += "    <P ALIGN=CENTER><B>\n        <FONT SIZE=\"+2\">" + LangText(607) + "</FONT><BR>\n    </B></P>\n";
  s += "    <CENTER><TABLE BORDER=0 WIDTH=\"98%\"><TR><TD>\n";
  s += "        <FORM ACTION=\"vscgi." + HtmlEscape(o.CGIExt) +
       "\" METHOD=\"POST\" NAME=\"frmRemove\" onSubmit=\"return RemoveMonth();\"><CENTER>\n";
  if (!months.empty()) {
    s += "            <P>" + LangText(456) + "<BR>\n            <SELECT MULTIPLE SIZE=6 NAME=\"optMonth\">\n";
    for (const std::string& m : months) {
      char heading[1000];
      GetCategoryHeading(heading, m.c_str());
      // The value is the database's own name of the month, since NamedMonths compares it exactly;
      // the heading is for display.
      s += "                <OPTION VALUE=\"" + HtmlEscape(m.c_str()) + "\">" + HtmlEscape(heading) + "\n";
    }
    s += "            </SELECT></P>\n";
    s += "            <P><INPUT TYPE=\"CHECKBOX\" NAME=\"optArchive\" VALUE=\"1\" CHECKED>" + LangText(984) + "</P>\n";
    s += "            <P><INPUT TYPE=\"BUTTON\" VALUE=\"" + HtmlEscape(LangText(608).c_str()) +
         "\" onClick=\"RemoveMonth();\"> <INPUT TYPE=\"BUTTON\" VALUE=\"" + HtmlEscape(LangText(605).c_str()) +
         "\" onClick=\"RemoveAll();\"></P>\n";
  } else {
    s += "<BR><BR><BR>\n            <P><INPUT TYPE=\"BUTTON\" VALUE=\"" + HtmlEscape(LangText(605).c_str()) +
         "\" onClick=\"RemoveAll();\"></P>\n";
  }
  s += "        </CENTER></FORM>\n";
  s += "        <FORM NAME=\"frmClear\" METHOD=\"POST\" ACTION=\"" + HtmlEscape(viewer.c_str()) + "\">\n" +
       FormTokenField() + HiddenField("base", "options") + HiddenField("action", "cleardata");
  // The clearing passes the password gate again as a request of its own; a password just typed is
  // sent along so that it need not be asked for twice.
  if (!typed.empty()) s += HiddenField("password", typed);
  s += "        </FORM>\n";
  // The archive and category fields are empty until PostRemoveData fills them; an empty archive
  // field means that no copies are made.
  if (!months.empty())
    s += "        <FORM NAME=\"frmRemoveData\" METHOD=\"POST\" ACTION=\"" + HtmlEscape(viewer.c_str()) + "\">\n" +
         FormTokenField() + HiddenField("base", "removedata") + HiddenField("archive", "") +
         HiddenField("category", "") + (typed.empty() ? std::string() : HiddenField("password", typed)) +
         "        </FORM>\n";
  s += "    </TD></TR></TABLE></CENTER>\n</TD></TR><TR><TD VALIGN=\"BOTTOM\">\n" + Footer(&o) +
       "</TD></TR></TABLE>\n</BODY>\n</HTML>\n";
  EmitPage(out, s);
}
