/*
 * Carries out small steps that loading and saving report settings have in common, working in place
 * on the caller's buffers and structures. Where text can grow, the caller passes the buffer's
 * size. The functions share no state and do not call one another.
 */
#include "options/formfields.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "cgi/cgi.h"
#include "install/config.h"
#include "install/vsr.h"
#include "options/posconfig.h"
#include "util/crypt.h"
#include "util/dates.h"
#include "util/escape.h"

void FormLocale(CZarnCGI& request, VSLocale& locale) {
  locale.TimeFormat = FormInt(request, "LocaleTime");
  locale.DateFormat = FormInt(request, "LocaleDate");
  locale.AltDateFormat = FormInt(request, "LocaleAltDate");
  locale.CharacterSet = FormInt(request, "LocaleCharSet");
}

void TrimTrailing(char* text, const char* chars) {
  size_t n = std::strlen(text);
  while (n > 0 && std::strchr(chars, text[n - 1])) text[--n] = 0;
}

SaveResult ApplyNewPassword(char* hash, size_t size, const char* typed, const char* confirm) {
  // Both boxes empty: no change. Only the second filled: they differ.
  if (!typed[0]) return confirm[0] ? SaveResult::kPasswordsDiffer : SaveResult::kSaved;
  if (std::strcmp(typed, confirm) != 0) return SaveResult::kPasswordsDiffer;
  char made[kPasswordHashMax + 1];
  // The hash is made in a local buffer and measured first, so a failure leaves the stored one
  // untouched. The test is >= because the terminator needs a byte: 60 characters need a size of
  // 61.
  if (!bMakePasswordHash(made, sizeof made, typed) || std::strlen(made) >= size) return SaveResult::kNotWritable;
  BoundedCopy(hash, size, made);
  return SaveResult::kSaved;
}

void NormaliseSiteAddress(char* url, size_t size, std::initializer_list<const char*> schemes, size_t cutFrom) {
  bool known = false;
  for (const char* scheme : schemes) known = known || strncasecmp(url, scheme, std::strlen(scheme)) == 0;
  if (!known && schemes.size() > 0) {
    // The address is copied because the scheme is about to overwrite it.
    std::string old = url;
    BoundedCopy(url, size, *schemes.begin());
    BoundedAppend(url, size, old.c_str());
  }
  if (std::strlen(url) > cutFrom) {
    char* slash = std::strchr(url + cutFrom, '/');
    if (slash) *slash = 0;
  }
}

void NameReport(char* name, size_t size, ReportPaths& paths, const char* report, const ProgramOptions* options) {
  if (!report) return;
  BoundedCopy(name, size, report);
  if (options)
    SetReportPaths(paths, options->HTMLDir, options->HTMLURL, options->CGIDir, options->CGIURL,
                   options->PathSeparator, report);
}
