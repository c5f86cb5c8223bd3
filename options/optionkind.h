// The options handler of a report kind (web, proxy, FTP): a settings class
// with the form loaders, a report mask with its summary switches, a traffic
// database with Clear and its categories, frame pages, and a table of the
// kind's lists and groups; its type (install/reportkinds.h) names its
// defaults file and its options frameset. The kind supplies a traits class
// (see proxy/proxyhandler.cpp); the dispatch, gates and save rules are the
// same for every kind. A kind with pages of its own (the web kind's page titles,
// index pages and ads) adds them through the optional traits hooks below.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cgi/answer.h"
#include "cgi/cgi.h"
#include "cgi/unlock.h"
#include "install/archive.h"
#include "install/config.h"
#include "install/domains.h"
#include "install/reportkinds.h"
#include "install/vsr.h"
#include "options/archivepages.h"
#include "options/formfields.h"
#include "options/optionforms.h"
#include "options/optionkit.h"
#include "options/optionpages.h"
#include "options/pages.h"
#include "util/escape.h"

// kKindOwn: a list whose pages and save the kind's traits supply
// (OwnListPage, OwnEditPage, OwnSave).
enum KindListFamily { kKindPatterns, kKindLogs, kKindGroups, kKindMembers, kKindOwn };

// One list or group of a kind's option pages with the language texts of its
// pages: heading, caption of the edit page, caption of the list page.
struct KindListType {
  const char* type;
  KindListFamily family;
  long heading;
  long editCaption;
  long listCaption;
  const char* groupKey;  // groups and members: the group list
  int groupKind;         // 0 groups of patterns (with a value), 1 departments, 2 spider groups
  long valueLabel;       // groups with a value: the label of the value box
  long memberLabel;      // members of groupKind 0: the label before the controls
  long boxLabel = 0;     // groups with a tick box ("optBox"): its label
};

// The lists that several kinds keep alike, named once for their tables.
inline constexpr KindListType kExcludedHostList{"exhost", kKindPatterns, 301, 493, 493, nullptr, 0, 0, 0};
inline constexpr KindListType kIncludedHostList{"inhost", kKindPatterns, 372, 499, 499, nullptr, 0, 0, 0};
inline constexpr KindListType kExcludedUserList{"exuser", kKindPatterns, 325, 496, 496, nullptr, 0, 0, 0};
inline constexpr KindListType kIncludedUserList{"inuser", kKindPatterns, 379, 502, 502, nullptr, 0, 0, 0};
inline constexpr KindListType kLogList{"logs", kKindLogs, 436, 504, 504, nullptr, 0, 0, 0};
inline constexpr KindListType kExcludedPageList{"expage", kKindPatterns, 312, 494, 494, nullptr, 0, 0, 0};
inline constexpr KindListType kIncludedPageList{"inpage", kKindPatterns, 374, 500, 500, nullptr, 0, 0, 0};
inline constexpr KindListType kHostGroupMemberList{"hostgrp_element", kKindMembers, 356, 497, 497, "hostgrp", 0, 0,
                                                   347};
inline constexpr KindListType kDepartmentList{"depart", kKindGroups, 133, 132, 127, "depart", 1, 0, 0};
inline constexpr KindListType kDepartmentMemberList{"depart_element", kKindMembers, 133, 489, 489, "depart", 1, 0, 0};

// A kind's one-form settings page by its type; the entry with no type is
// the general page, shown for any other type.
template <class Settings>
struct KindSettingsPage {
  const char* type;
  void (*page)(std::ostream& out, ProgramOptions* options, Settings* settings, int admin, int defaults);
};

// The base of a kind's description for its options: the kind's own
// description K (its Settings, report Mask and DB), with the department
// rules of a kind whose reports have departments (a summary switch in the
// mask, and whether hosts name them), or of one without.
template <class K>
struct KindWithDepartments {
  using Settings = typename K::Settings;
  using Mask = typename K::Mask;
  using DB = typename K::DB;
  static constexpr bool kHasDepartments = true;
  static int DepartmentSwitch(const Settings& s) { return s.ReportMask.Department; }
  static int DepartmentHosts(const Settings& s) { return s.DepartmentHosts; }
  static void SetDepartmentHosts(Settings& s, int value) { s.DepartmentHosts = value; }
  static int AddDepartmentPending(const char* dir) { return AddPending(dir, &Mask::Department); }
  static void DepartmentOff(Mask& m) { m.Department = 0; }
};

template <class K>
struct KindWithoutDepartments {
  using Settings = typename K::Settings;
  using Mask = typename K::Mask;
  using DB = typename K::DB;
  static constexpr bool kHasDepartments = false;
  static int DepartmentSwitch(const Settings&) { return 0; }
  static int DepartmentHosts(const Settings&) { return 0; }
  static void SetDepartmentHosts(Settings&, int) {}
  static int AddDepartmentPending(const char*) { return 1; }
  static void DepartmentOff(Mask&) {}
};

template <class Traits>
class KindOptions : public OptionCall {
 public:
  using Settings = typename Traits::Settings;
  using Mask = typename Traits::Mask;
  using DB = typename Traits::DB;

  Settings settings;

  KindOptions(std::ostream& out, ProgramOptions& o, const char* r, CZarnCGI& q)
      : OptionCall(out, o, r, q, pReportKind(Traits::kType)->defaultsFile) {}

  Status Load() {
    if (Status loaded = settings.LoadOptions(configPath.c_str(), report, &options); !loaded) return loaded;
    SetLocale(&settings.Locale);
    return Status::Ok();
  }

  OptionPageFrame Frame() {
    return SettingsFrame(&options, &settings, rq.admin, rq.defaults, Traits::kDefaultsHeading);
  }

  static const KindListType* FindListType(const char* type) {
    for (const KindListType& t : Traits::kListTypes)
      if (std::strcmp(t.type, type) == 0) return &t;
    return nullptr;
  }

  Status EditPage(int mode, int index) {
    const KindListType* t = FindListType(rq.type);
    if (!t) return Status::Ok();  // no such list: no answer
    std::string heading = LangText(t->heading), caption = LangText(t->editCaption);
    OptionPageFrame f = Frame();
    switch (t->family) {
      case kKindPatterns:
      case kKindLogs: {
        PosList<udtOptionPair>* list = settings.FindPairList(t->type);
        if (mode == 1 && (index < 0 || index >= list->Count)) break;
        if (t->family == kKindPatterns)
          WritePatternEditPage(pageOut, f, mode, index, t->type, heading.c_str(), caption.c_str(),
                               static_cast<int>(list->Count), list->Items);
        else
          WriteLogEditPage(pageOut, f, mode, index, t->type, heading.c_str(), caption.c_str(),
                           static_cast<int>(list->Count), list->Items, Traits::SkippedLogTypes());
        return Status::Ok();
      }
      case kKindGroups: {
        PosList<udtGroup>* groups = settings.FindGroupList(t->groupKey);
        if (mode == 1 && (index < 0 || index >= groups->Count)) break;
        std::string valueLabel = t->valueLabel ? LangText(t->valueLabel) : "";
        std::string boxLabel = t->boxLabel ? LangText(t->boxLabel) : "";
        WriteGroupEditPage(pageOut, f, mode, index, t->type, heading.c_str(), caption.c_str(), t->valueLabel != 0,
                           valueLabel.c_str(), t->boxLabel != 0, boxLabel.c_str(), static_cast<int>(groups->Count),
                           groups->Items);
        return Status::Ok();
      }
      case kKindMembers: {
        PosList<udtGroup>* groups = settings.FindGroupList(t->groupKey);
        long g = rq.groupindex;
        if (g < 0 || g >= groups->Count) break;
        udtGroup& group = groups->Items[g];
        if (mode == 1 && (index < 0 || index >= group.elementCount)) break;
        std::string extra = t->memberLabel ? LangText(t->memberLabel) : "";
        WriteMemberEditPage(pageOut, f, group.name, static_cast<int>(g), mode, index, t->type, heading.c_str(),
                            caption.c_str(), extra.c_str(), static_cast<int>(group.elementCount), group.elements,
                            t->groupKind);
        return Status::Ok();
      }
      case kKindOwn:
        if constexpr (requires { Traits::OwnEditPage(*this, *t, f, mode, index); }) {
          if (Traits::OwnEditPage(*this, *t, f, mode, index)) return Status::Ok();
        }
        break;
    }
    // An index outside its list: no edit page of nothing.
    return Status::BadRequest();
  }

  Status ListPage() {
    const KindListType* t = FindListType(rq.type);
    if (!t) {
      for (const KindSettingsPage<Settings>& p : Traits::kSettingsPages) {
        if (!p.type || std::strcmp(p.type, rq.type) == 0) {
          p.page(pageOut, &options, &settings, rq.admin, rq.defaults);
          return Status::Ok();
        }
      }
      return Status::Ok();
    }
    std::string heading = LangText(t->heading), caption = LangText(t->listCaption);
    OptionPageFrame f = Frame();
    switch (t->family) {
      case kKindPatterns:
      case kKindLogs: {
        PosList<udtOptionPair>* list = settings.FindPairList(t->type);
        if (t->family == kKindPatterns)
          WritePatternListPage(pageOut, f, t->type, heading.c_str(), caption.c_str(), static_cast<int>(list->Count),
                               list->Items);
        else
          WriteLogListPage(pageOut, f, t->type, heading.c_str(), caption.c_str(), static_cast<int>(list->Count),
                           list->Items);
        return Status::Ok();
      }
      case kKindGroups: {
        PosList<udtGroup>* groups = settings.FindGroupList(t->groupKey);
        WriteGroupListPage(pageOut, f, t->type, heading.c_str(), caption.c_str(), static_cast<int>(groups->Count),
                           groups->Items, t->groupKind, Traits::DepartmentSwitch(settings),
                           Traits::DepartmentHosts(settings));
        return Status::Ok();
      }
      case kKindMembers: {
        PosList<udtGroup>* groups = settings.FindGroupList(t->groupKey);
        long g = rq.groupindex;
        if (g < 0 || g >= groups->Count) return Status::BadRequest();
        udtGroup& group = groups->Items[g];
        WriteMemberListPage(pageOut, f, group.name, static_cast<int>(g), t->type, heading.c_str(), caption.c_str(),
                            static_cast<int>(group.elementCount), group.elements, t->groupKind);
        return Status::Ok();
      }
      case kKindOwn:
        if constexpr (requires { Traits::OwnListPage(*this, *t, f); }) Traits::OwnListPage(*this, *t, f);
        return Status::Ok();
    }
    return Status::Ok();
  }

  // Notes whether a write of "regen.lck" landed: a save whose rebuild could
  // not be asked for is not reported as saved.
  void NotePending(int written) {
    if (!written) pendingFailed = true;
  }
  bool pendingFailed = false;

  // Clears the stored summaries whose switches are off in keep.
  void ClearSummaries(Mask keep) {
    DB db(dataDir.c_str(), 1, 0);
    db.Clear(1, &keep, 0);
  }

  // A department change while the department summary is kept: it is
  // rebuilt, and what is switched off is deleted (never the hours and days
  // that site-wide reports read).
  void DepartmentRule() {
    if (rq.defaults || !Traits::DepartmentSwitch(settings)) return;
    NotePending(Traits::AddDepartmentPending(dataDir.c_str()));
    Mask keep = WithSiteWideSummaries(settings.ReportMask);
    Traits::DepartmentOff(keep);
    ClearSummaries(keep);
  }

  // The kind's own save of a type the shared rules do not know; false when
  // it has none.
  bool KindSave(const char* type, SaveOutcome& out, std::string& returnType) {
    if constexpr (requires { Traits::Save(*this, type, out, returnType); })
      return Traits::Save(*this, type, out, returnType);
    return false;
  }

  // The general form; a new title makes the engine write the pages again.
  void SaveGeneral(SaveOutcome& out) {
    std::string oldTitle = settings.Organization;
    settings.CGILoadGeneralOptions(request);
    if (!rq.defaults && oldTitle != settings.Organization) {
      NotePending(MarkPending<Mask>(dataDir.c_str()));
      out.rebuild = 1;
    }
  }

  void Save() {
    CZarnCGI& q = request;
    Settings& s = settings;
    char text[1000];
    BoundedCopy(text, sizeof text, q.GetValue("optText"));
    long optType = FormLong(q, "optType");
    long optGroup = FormLong(q, "optGroup");
    bool refusedLog = false;
    long optList = FormLong(q, "optList");
    int mode = FormInt(q, "editmode");
    SaveOutcome out;
    out.clearReports = FormInt(q, "clearreports");
    const char* type = rq.type;
    if (const NumberField* bad = FindBadNumber(q, type, Traits::kNumberFields)) {
      out.result = SaveResult::kNotANumber;
      out.badNumber = LangText(bad->label);
      WriteSaveResultPage(pageOut, Frame(), report, type, rq.groupindex, out);
      return;
    }
    bool d = rq.defaults != 0;
    const char* dir = dataDir.c_str();
    std::string returnType = type;
    auto is = [type](const char* name) { return std::strcmp(type, name) == 0; };
    if (KindSave(type, out, returnType)) {
      // a type of the kind's own, saved by its traits
    } else if (is("general")) {
      SaveGeneral(out);
    } else if (is("password")) {
      int before = ProtectionsOn(s);
      s.CGILoadPasswordOptions(q);
      out.passwordType = 1;
      // A protection switched on with no password stored or typed would
      // protect nothing while the page said it was saved.
      if (!d && !s.Password[0] && !s.NewPassword[0] && (ProtectionsOn(s) & ~before)) {
        out.result = SaveResult::kNoPassword;
        WriteSaveResultPage(pageOut, Frame(), report, type, rq.groupindex, out);
        return;
      }
    } else if (is("advanced")) {
      std::string before = AdvancedRebuildKey();
      s.CGILoadAdvancedOptions(q);
      if (!d && before != AdvancedRebuildKey()) {
        NotePending(MarkPending<Mask>(dir));
        out.rebuild = 1;
      }
    } else if (is("locale")) {
      VSLocale before = s.Locale;
      s.CGILoadLocaleOptions(q);
      SetLocale(&s.Locale);
      if (!d && (before.TimeFormat != s.Locale.TimeFormat || before.DateFormat != s.Locale.DateFormat)) {
        NotePending(MarkPending<Mask>(dir));
        out.rebuild = 1;
      }
    } else if (is("dates")) {
      ApplyDatesRule(q, s.StartDate, s.EndDate);
    } else if (is("summaries")) {
      Mask before = s.ReportMask;
      s.CGILoadSummaryOptions(q);
      out.rebuild = 1;
      if (!d) {
        NotePending(WriteRebuildMask(dir, before, s.ReportMask));
        ClearSummaries(WithSiteWideSummaries(s.ReportMask));
      }
    } else if (is("departmenthosts") && Traits::kHasDepartments) {
      Traits::SetDepartmentHosts(s, FormInt(q, "DepartmentHosts"));
      out.rebuild = 1;
      DepartmentRule();
      returnType = "depart";
    } else if (const KindListType* t = FindListType(type)) {
      switch (t->family) {
        case kKindPatterns:
          ApplyListEdit(*s.FindPairList(t->type), mode, optList, optType, text);
          break;
        case kKindOwn:
          if constexpr (requires { Traits::OwnSave(*this, *t, mode, optList, optType, text, out); })
            Traits::OwnSave(*this, *t, mode, optList, optType, text, out);
          break;
        case kKindLogs: {
          TrimTrailing(text, " ");
          PosList<udtOptionPair>& logs = *s.FindPairList(t->type);
          long changed = mode == kEditReplace ? optList : logs.Count;
          if (mode != kEditDelete) {
            // An entry that names a device or a pipe is never stored: the
            // engine would read it for ever.
            udtOptionPair entry{};
            BoundedCopy(entry.text, sizeof entry.text, text);
            if (iCheckLogEntry(entry) == kLogEntryNotAFile) {
              refusedLog = true;
              out.logMessage = LogCheckMessage(kLogEntryNotAFile, text);
              break;
            }
          }
          if (ApplyListEdit(logs, mode, optList, optType, text) && mode != kEditDelete && changed >= 0 &&
              changed < logs.Count)
            out.logMessage = LogCheckMessage(iCheckLogEntry(logs.Items[changed]), text);
          break;
        }
        case kKindGroups: {
          char name[120], value[120];
          BoundedCopy(name, sizeof name, q.GetValue("optName"));
          value[0] = 0;
          if (t->valueLabel) {
            BoundedCopy(value, sizeof value, q.GetValue("optValue"));
            ToDomainCode(options, value, sizeof value);
          }
          long flag = t->boxLabel ? FormLong(q, "optBox") : 0;
          ApplyGroupEdit(*s.FindGroupList(t->groupKey), mode, optList, name, value, flag);
          if (t->groupKind == 1) DepartmentRule();
          break;
        }
        case kKindMembers:
          ApplyElementEdit(*s.FindGroupList(t->groupKey), rq.groupindex, mode, optList, optGroup, optType, text,
                           t->groupKind != 0);
          if (t->groupKind == 1) DepartmentRule();
          break;
      }
    }
    // A refused edit (a duplicate) leaves the file as it was. So does a
    // change whose rebuild could not be asked for: the settings and what the
    // engine is told to rebuild stay in step, and the answer names the file
    // that could not be written.
    out.configPath = configPath;
    if (refusedLog) {
      out.result = SaveResult::kLogRefused;
    } else if (out.duplicateCode) {
      out.result = SaveResult::kDuplicate;
    } else if (pendingFailed) {
      out.result = SaveResult::kNotWritable;
      out.configPath = PendingPath(dir);
    } else {
      out.result = s.bSaveOptions(configPath.c_str());
    }
    // A new password or a protection taken away ends the visit's cookie.
    if (out.passwordType && out.result == SaveResult::kSaved && !d)
      EmitPage(pageOut, Answer().AddCookie(UnlockEndCookie()).Cookies());
    WriteSaveResultPage(pageOut, Frame(), report, returnType.c_str(), rq.groupindex, out);
  }

  // The advanced settings whose change makes the engine read the logs again:
  // the user and host look-ups, and those the kind adds.
  std::string AdvancedRebuildKey() const {
    std::string key = std::string(settings.UserLookup) + '\n' + settings.HostLookup;
    if constexpr (requires { Traits::AdvancedRebuildKey(settings); }) key += '\n' + Traits::AdvancedRebuildKey(settings);
    return key;
  }

  void RemovePage(const std::string& typed) {
    std::vector<std::string> months;
    {
      DB db(dataDir.c_str(), 1, 0);
      months = ListMonths(db.pGetCategories(1, 3, 0));
    }
    WriteRemoveDataPage(pageOut, &options, &settings.Paths, months, typed);
  }

  void ClearData() {
    {
      DB db(dataDir.c_str(), 1, 0);
      db.Clear(0, nullptr, 0);
      // A file that could not be deleted (a writer holds it) leaves data
      // behind: the report is not shown as cleared, and the answer names
      // its data directory.
      if (!db.WriteStatus.ok()) return RefuseChange(dataDir);
    }
    // The report's start pages, over the one period left, until the engine
    // has run again.
    if (std::string failed = WriteStartPages(true); !failed.empty()) return RefuseChange(failed);
    WriteReloadAnswer(pageOut, settings.Paths);
  }

  // "removedata": the months the request names (of those the database
  // holds) go, archived first when "archive" asks; when they are all its
  // months, the whole data is cleared as "cleardata" clears it. The answer
  // reloads the report's window; with no month named, the remove page
  // again.
  void RemoveMonths(const std::string& typed) {
    std::vector<std::string> present;
    {
      DB db(dataDir.c_str(), 1, 0);
      present = ListMonths(db.pGetCategories(1, 3, 0));
    }
    const std::vector<std::string> named = NamedMonths(request.GetValue("category"), present);
    if (named.empty()) return WriteRemoveDataPage(pageOut, &options, &settings.Paths, present, typed);
    if (request.GetValue("archive")[0]) {
      const std::string title = settings.Organization[0] ? settings.Organization : report;
      if (std::string failed = ArchiveMonths(options, settings.Paths, dataDir, named, title); !failed.empty())
        return RefuseChange(failed);
    }
    if (named.size() == present.size()) return ClearData();
    {
      DB db(dataDir.c_str(), 0, 0);
      // A walk that failed partway left part of its month: not removed.
      bool whole = true;
      for (const std::string& month : named)
        if (!(whole = Traits::RemoveMonth(db, month.c_str()))) break;
      if (!whole || !db.WriteStatus.ok()) return RefuseChange(dataDir);
    }
    // The figures of all dates counted the months removed: the next run
    // makes every stored summary again and writes the pages anew.
    Mask all;
    all.AllOn();
    if (!WritePending(dataDir.c_str(), all)) return RefuseChange(PendingPath(dataDir.c_str()));
    std::string failed = RemoveMonthPages(options, settings.Paths, named);
    if (failed.empty()) failed = WriteStartPages(false);
    if (!failed.empty()) return RefuseChange(failed);
    WriteReloadAnswer(pageOut, settings.Paths);
  }

  // A change of the data that was not made whole: the answer names the
  // file (or directory) it could not write.
  void RefuseChange(const std::string& file) {
    SaveOutcome out;
    out.result = SaveResult::kNotWritable;
    out.configPath = file;
    WriteSaveResultPage(pageOut, Frame(), report, "general", rq.groupindex, out);
  }

  // The report's start pages over the periods its database holds: top
  // frame, list of periods, the page of all dates and the frameset (and,
  // blankFull, an empty executive summary of all dates). Each page is
  // written whatever became of the others; the first that could not be
  // written whole is returned, empty when none.
  std::string WriteStartPages(bool blankFull) {
    DB db(dataDir.c_str(), 1, 0);
    VSDBArchive archive(dataDir.c_str(), 1);
    std::unique_ptr<VSDBCategoryResult> periods(db.pGetCategories(1, 3, 0));
    std::string html = settings.Paths.HTMLDir;
    std::string blank = html + "Full" + options.PathSeparator + "executive.html";
    std::string top = html + "rpttop.html", months = html + "noframes.html", index = html + "index.html";
    // The period list's "Full" entry leads to this page.
    std::string full = html + "Full" + options.PathSeparator + "noframes.html";
    std::string failed;
    auto note = [&failed](int written, const std::string& path) {
      if (!written && failed.empty()) failed = path;
    };
    if (blankFull) note(CreateBlankHTML(blank.c_str(), &options, &settings.Paths, 1, 0), blank);
    note(Traits::TopHTML(top.c_str(), &options, &settings, periods.get(), nullptr, &archive, 0), top);
    note(Traits::NoFramesMonthHTML(months.c_str(), &options, &settings, periods.get()), months);
    note(Traits::NoFramesHTML(full.c_str(), "Full", &options, &settings, periods.get(), nullptr, &archive), full);
    note(Traits::IndexHTML(index.c_str(), &options, &settings, periods.get(), 0), index);
    return failed;
  }

  // The load's failure when the settings could not be loaded (see
  // RunOptionsHandler).
  Status Run() {
    Settings& s = settings;
    OptionHooks h;
    h.frameKind = Traits::kType;
    h.load = [this] { return Load(); };
    h.paths = [&s] { return &s.Paths; };
    h.password = [&s] { return static_cast<const char*>(s.Password); };
    h.storeHash = [&s](const char* hash) { BoundedCopy(s.Password, sizeof s.Password, hash); };
    h.protectOptions = [&s] { return s.ProtectOptions; };
    h.protectRemove = [&s] { return s.ProtectRemove; };
    h.editPage = [this](int mode, int index) { return EditPage(mode, index); };
    h.listPage = [this] { return ListPage(); };
    h.save = [this] { Save(); };
    h.removeArchived = [this](const std::string& typed) {
      VSDBArchive archive(dataDir.c_str(), 1);
      CreateRemoveArchived(pageOut, &options, &settings.Paths, &archive, typed.c_str(), Traits::kRemoveArchivedHelp);
    };
    h.removeData = [this](const std::string& typed) { RemovePage(typed); };
    h.clearData = [this](const std::string&) { ClearData(); };
    h.removeMonths = [this](const std::string& typed) { RemoveMonths(typed); };
    h.choices = [this] { Traits::Choices(pageOut, options, settings); };
    if constexpr (requires { Traits::AddHooks(*this, h); }) Traits::AddHooks(*this, h);
    return RunOptionsHandler(*this, h);
  }
};
