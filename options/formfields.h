// Reading the fields of an option form into the members of a report kind's
// settings, and the steps every kind's save shares. A field that the form did
// not send reads as the empty text and as 0, so an unticked check box
// switches its member off.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "cgi/formvalues.h"

class CZarnCGI;
class ProgramOptions;
struct ReportPaths;
struct VSLocale;

// The four values of a report's locale: "LocaleTime", "LocaleDate",
// "LocaleAltDate", "LocaleCharSet".
void FormLocale(CZarnCGI& request, VSLocale& locale);

// Removes trailing characters that are in chars, one at a time, until the
// last character is none of them.
void TrimTrailing(char* text, const char* chars);

// What a save of a report's settings came to; the result page picks its
// text by it. The numbers are those the save has always answered with.
enum class SaveResult : int {
  kSaved = 1,             // the file was written
  kNotWritable = 0,       // the file (or the rebuild request) could not be written
  kPasswordsDiffer = -2,  // the two new passwords differ: nothing changed or written
  kNotANumber = -3,       // a numeric field holds no number
  kLogRefused = -4,       // a log entry was refused
  kNoPassword = -5,       // a protection switched on without a password
  kDuplicate = -99,       // the list entry is there already
};

// The password step of a save: with a typed new password, the stored hash
// becomes its new salted hash when the confirmation is the same; an empty
// new password leaves the hash as it is. kPasswordsDiffer (nothing changed)
// when the confirmation differs, kNotWritable (nothing changed) when no
// hash could be made, kSaved otherwise.
[[nodiscard]] SaveResult ApplyNewPassword(char* hash, size_t size, const char* typed, const char* confirm);

// The address of an analysed site keeps its scheme and host only. One that
// begins with none of the schemes (with "://"; compared whatever their case)
// gets the first scheme in front (the text cut to its member's size); then
// the text ends at the first '/' at position cutFrom or later.
void NormaliseSiteAddress(char* url, size_t size, std::initializer_list<const char*> schemes, size_t cutFrom);

// A report's name and its four locations, set when a settings file is
// loaded for a named report; without a name both stay empty.
void NameReport(char* name, size_t size, ReportPaths& paths, const char* report, const ProgramOptions* options);

// One summary switch of a report mask and the form field that sets it.
template <class Mask>
struct MaskSwitch {
  const char* field;
  int Mask::*member;
};

// Sets every switch of the table from its field.
template <class Mask, size_t N>
void FormSwitches(CZarnCGI& request, Mask& mask, const MaskSwitch<Mask> (&table)[N]) {
  for (const MaskSwitch<Mask>& s : table) mask.*s.member = FormSwitch(request, s.field);
}
// Keeps every switch of the table at 0 or 1, so the stored mask text keeps
// its length of one digit a switch.
template <class Mask, size_t N>
void NormaliseSwitches(Mask& mask, const MaskSwitch<Mask> (&table)[N]) {
  for (const MaskSwitch<Mask>& s : table) mask.*s.member = (mask.*s.member != 0);
}

// The protection switches that are on, one bit each.
template <class Settings>
int ProtectionsOn(const Settings& s) {
  int on = (s.ProtectOptions ? 1 : 0) | (s.ProtectUpdate ? 2 : 0);
  if constexpr (requires { s.ProtectRemove; }) on |= s.ProtectRemove ? 4 : 0;
  if constexpr (requires { s.ProtectEditTitles; }) on |= s.ProtectEditTitles ? 8 : 0;
  if constexpr (requires { s.ProtectSaveCustom; }) on |= s.ProtectSaveCustom ? 16 : 0;
  return on;
}

// The password form of a report's settings: the new password typed twice
// and the protection switches the kind has (site-wide reports have no
// removal or custom-report switches, only web reports protect page titles).
template <class Settings>
void FormPasswordSettings(CZarnCGI& request, Settings& s) {
  FormText(request, "NewPassword", s.NewPassword);
  FormText(request, "NewPassword2", s.NewPassword2);
  s.ProtectOptions = FormSwitch(request, "ProtectOptions");
  s.ProtectUpdate = FormSwitch(request, "ProtectUpdate");
  if constexpr (requires { s.ProtectRemove; }) s.ProtectRemove = FormSwitch(request, "ProtectRemove");
  if constexpr (requires { s.ProtectEditTitles; }) s.ProtectEditTitles = FormSwitch(request, "ProtectEditTitles");
  if constexpr (requires { s.ProtectSaveCustom; }) s.ProtectSaveCustom = FormSwitch(request, "ProtectSaveCustom");
}
