// The settings of every report, whatever its kind, held and handled once:
// the values every settings file has (title, password and what it guards,
// the report's locations and locale), the block every traffic kind (web,
// proxy and FTP) adds to them (lookups, the other protection switches, date
// range, summary switches, the log and host/user lists), and the life of a
// settings object around a kind's own values: zeroed at birth, loaded from
// and saved to its settings file, filled from the password, locale and
// summary forms and the lookup texts, its lists found by the keys the
// option pages use.
//
// A kind describes itself in one struct of values, derived from
// ReportValues<Mask> for a traffic kind or from SettingsValues for the
// site-wide kinds, that gives:
//   kKinds                the kind lines its settings files may start with;
//                         a save writes the first, or ReportType when the
//                         values keep the kind line read (one class serves
//                         the three site-wide kinds);
//   kSummarySwitches      (traffic kinds) its summary switches with their
//                         form fields;
//   Fields(v)             its file's lines after the kind line, in order
//                         (ReportCommonFields writes a traffic kind's common
//                         run);
//   OwnLists(f)           f(key, list) for each list that is the kind's own;
//   NormaliseForSave()    what a save makes of the kind's own values (none
//                         when the kind has no such rule).
// The kind's settings class is then ReportSettings<ItsValues> and adds its
// own form loaders. Its settings file layout is the kind's Fields alone, so
// the stored files stay byte for byte what the kind has always written.
#pragma once

#include <cstring>
#include <iterator>
#include <type_traits>

#include "install/vsr.h"
#include "options/formfields.h"
#include "options/posconfig.h"
#include "util/records.h"

class ProgramOptions;
class CZarnCGI;

// The values every report's settings have, whatever its kind. Plain data:
// a value-initialised object is all zero.
struct SettingsValues {
  char Organization[300];  // the report's title
  char Password[300];      // the stored hash; empty = no password
  char NewPassword[300];   // typed on the password form; never stored
  char NewPassword2[300];  // its confirmation; never stored
  int ProtectOptions;
  int ProtectUpdate;
  ReportPaths Paths;
  VSLocale Locale;

  // The lists every kind of a family has; the site-wide kinds have none
  // besides their own.
  template <class F>
  void CommonLists(F&&) {}
  void NormaliseForSave() {}
};

// The values every traffic kind's report has besides those. Plain data: a
// value-initialised object is all zero with empty lists.
template <class Mask>
struct ReportValues : SettingsValues {
  char UserLookup[300];
  char HostLookup[300];
  int CaseSensitive;
  int ProtectRemove;
  int ProtectSaveCustom;
  long StartDate;  // Julian day; 0 = none
  long EndDate;
  Mask ReportMask;

  // The lists, named by the keys the option pages use for them.
  PosList<udtOptionPair> logs;                          // type: log type; text: path or pattern
  PosList<udtOptionPair> exhost, inhost, inuser, exuser;  // type: match mode

  char ReportName[300];

  template <class F>
  void CommonLists(F&& f) {
    f("logs", logs);
    f("exhost", exhost);
    f("inhost", inhost);
    f("inuser", inuser);
    f("exuser", exuser);
  }
};

// The run of lines every kind's file has in the same order, from the lookup
// texts to the last common list; the web kind's title protection stands
// among the protection switches.
template <class V, class Values>
void ReportCommonFields(V& v, Values& s) {
  v.Text(s.UserLookup);
  v.Text(s.HostLookup);
  v.Text(s.Password);
  v.Int(s.ProtectOptions);
  v.Int(s.ProtectRemove);
  v.Int(s.ProtectUpdate);
  if constexpr (requires { s.ProtectEditTitles; }) v.Int(s.ProtectEditTitles);
  v.Int(s.ProtectSaveCustom);
  v.Long(s.StartDate);
  v.Long(s.EndDate);
  v.MaskText(s.ReportMask);
  v.Pairs(s.logs);
  v.Pairs(s.exhost);
  v.Pairs(s.inhost);
  v.Pairs(s.inuser);
  v.Pairs(s.exuser);
}

template <class Values>
class ReportSettings : public Values {
 public:
  ReportSettings() : Values() {}
  ~ReportSettings() { Cleanup(); }
  ReportSettings(const ReportSettings&) = delete;
  ReportSettings& operator=(const ReportSettings&) = delete;

  // Frees every list and sets every member back to zero.
  void Cleanup();
  // Replaces every setting by those of the file. With a report name, also
  // sets the name and derives the report's locations. A missing file is
  // CannotOpen, one of another kind InvalidSettings, nothing of the file
  // read: the program then gives its fatal answer and ends with status -1.
  Status LoadOptions(const char* path, const char* report, ProgramOptions* options);
  // Applies a new password and the kind's own rules (the threshold's
  // default, a site address's form), keeps the summary switches at 0 or 1,
  // and writes the file: kSaved, kNotWritable, or kPasswordsDiffer (nothing
  // changed or written).
  SaveResult bSaveOptions(const char* path);

  // Fill members from the fields of the forms every kind has.
  void CGILoadPasswordOptions(CZarnCGI& request);
  void CGILoadLocaleOptions(CZarnCGI& request);
  // Every switch of the kind's table; one that no form shows keeps its value.
  void CGILoadSummaryOptions(CZarnCGI& request)
    requires requires { Values::kSummarySwitches; };
  // The user and host lookup texts of the advanced form, without trailing
  // spaces.
  void CGILoadLookups(CZarnCGI& request)
    requires requires(Values& v) { v.UserLookup; };

  // The list of a key, or null for a key the kind does not have.
  PosList<udtOptionPair>* FindPairList(const char* key);
  PosList<udtGroup>* FindGroupList(const char* key);

 private:
  template <class T>
  PosList<T>* FindList(const char* key);
  // The kind line a save writes.
  long KindLine() const {
    if constexpr (requires { this->ReportType; })
      return this->ReportType;
    else
      return Values::kKinds[0];
  }
};

// Visits the stored values of a settings object: frees each list and sets
// each value to zero.
struct ReportValuesClearer {
  void Int(int& value) { value = 0; }
  void Long(long& value) { value = 0; }
  template <size_t N>
  void Text(char (&text)[N]) {
    std::memset(text, 0, N);
  }
  template <class Mask>
  void MaskText(Mask& mask) {
    mask.AllOff();
  }
  void Pairs(PosList<udtOptionPair>& list, int = 1) { FreeList(list); }
  void Groups(PosList<udtGroup>& list, unsigned) { FreeList(list); }
  void Ads(PosList<udtAd>& list) { FreeList(list); }
};

// The members below are compiled once, in the kind's own source file, which
// instantiates ReportSettings for its values (the kind's headers declare
// that instantiation extern).

template <class Values>
void ReportSettings<Values>::Cleanup() {
  ReportValuesClearer clear;
  this->Fields(clear);
  static_cast<Values&>(*this) = Values();
}

template <class Values>
Status ReportSettings<Values>::LoadOptions(const char* path, const char* report, ProgramOptions* options) {
  Cleanup();
  NameReport(this->ReportName, sizeof this->ReportName, this->Paths, report, options);
  long kind = 0;
  Status loaded = LoadSettingsFile(path, Values::kKinds, static_cast<int>(std::size(Values::kKinds)),
                                   [this](PosConfigReader& r) { this->Fields(r); }, &kind);
  if constexpr (requires { this->ReportType; }) this->ReportType = static_cast<int>(kind);
  return loaded;
}

template <class Values>
SaveResult ReportSettings<Values>::bSaveOptions(const char* path) {
  SaveResult password =
      ApplyNewPassword(this->Password, sizeof this->Password, this->NewPassword, this->NewPassword2);
  if (password != SaveResult::kSaved) return password;
  this->NormaliseForSave();
  // Switches are kept as 0 or 1, so the stored mask keeps one digit a switch.
  if constexpr (requires { Values::kSummarySwitches; })
    NormaliseSwitches(this->ReportMask, Values::kSummarySwitches);
  return bWriteSettingsFile(path, KindLine(), [this](PosConfigWriter& w) { this->Fields(w); })
             ? SaveResult::kSaved
             : SaveResult::kNotWritable;
}

template <class Values>
void ReportSettings<Values>::CGILoadPasswordOptions(CZarnCGI& request) {
  FormPasswordSettings(request, *this);
}

template <class Values>
void ReportSettings<Values>::CGILoadLocaleOptions(CZarnCGI& request) {
  FormLocale(request, this->Locale);
}

// The bodies test their constraint again: clang 14, which the fuzz build
// uses, instantiates a constrained member for every kind when the class is
// instantiated explicitly, whatever its constraint says.
template <class Values>
void ReportSettings<Values>::CGILoadSummaryOptions(CZarnCGI& request)
  requires requires { Values::kSummarySwitches; }
{
  if constexpr (requires { Values::kSummarySwitches; })
    FormSwitches(request, this->ReportMask, Values::kSummarySwitches);
}

template <class Values>
void ReportSettings<Values>::CGILoadLookups(CZarnCGI& request)
  requires requires(Values& v) { v.UserLookup; }
{
  if constexpr (requires(Values& v) { v.UserLookup; }) {
    FormText(request, "UserLookup", this->UserLookup);
    FormText(request, "HostLookup", this->HostLookup);
    TrimTrailing(this->UserLookup, " ");
    TrimTrailing(this->HostLookup, " ");
  }
}

template <class Values>
template <class T>
PosList<T>* ReportSettings<Values>::FindList(const char* key) {
  PosList<T>* found = nullptr;
  auto match = [&](const char* name, auto& list) {
    if constexpr (std::is_same_v<std::remove_reference_t<decltype(list)>, PosList<T>>)
      if (!found && std::strcmp(name, key) == 0) found = &list;
  };
  if (!key) return nullptr;
  this->CommonLists(match);
  this->OwnLists(match);
  return found;
}

template <class Values>
PosList<udtOptionPair>* ReportSettings<Values>::FindPairList(const char* key) {
  return FindList<udtOptionPair>(key);
}

template <class Values>
PosList<udtGroup>* ReportSettings<Values>::FindGroupList(const char* key) {
  return FindList<udtGroup>(key);
}
