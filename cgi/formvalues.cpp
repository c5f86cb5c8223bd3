/*
 * Turns request fields into numbers, dates, switches and texts. The other number readers go
 * through FormLong, so its limit holds for them too, and an absent field reads as 0.
 */
#include "cgi/formvalues.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "cgi/cgi.h"
#include "util/dates.h"
#include "util/escape.h"

namespace {

long Held(long value, long limit) { return value > limit ? limit : value < -limit ? -limit : value; }

}  // namespace

long FormLong(CZarnCGI& request, const char* name) {
  return Held(std::strtol(request.GetValue(name), nullptr, 10), kFormNumberLimit);
}

int FormInt(CZarnCGI& request, const char* name) { return static_cast<int>(FormLong(request, name)); }

long FormCustomDay(CZarnCGI& request, const char* prefix) {
  constexpr long kLimit = 1000000;
  std::string p = prefix;
  long d = Held(FormLong(request, (p + "day").c_str()), kLimit);
  long m = Held(FormLong(request, (p + "month").c_str()), kLimit);
  // The halves 20 and 24 give 20 * 100 + 24 = 2024. At the limits the sum is 101000000, which the
  // Held below cuts to 100000000, so it fits an int.
  long y = Held(FormLong(request, (p + "year1").c_str()), kLimit) * 100 +
           Held(FormLong(request, (p + "year2").c_str()), kLimit);
  return lConvertToJulianDate(static_cast<int>(d), static_cast<int>(m), static_cast<int>(Held(y, 100 * kLimit)));
}

int FormSwitch(CZarnCGI& request, const char* name) { return FormLong(request, name) != 0; }

void FormText(CZarnCGI& request, const char* name, char* out, size_t size) {
  BoundedCopy(out, size, request.GetValue(name));
}

