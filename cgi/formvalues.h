// Reading one typed value from a request's form fields: numbers held to a
// range that no arithmetic on them can overflow, dates typed in parts,
// check boxes and texts cut to the width of where they go.
#pragma once

#include <cstddef>

class CZarnCGI;

// A number from a form is held to plus or minus this before any arithmetic
// sees it: no setting needs more, and sums and products of a few such
// numbers stay far inside a long.
constexpr long kFormNumberLimit = 1000000000L;
long FormLong(CZarnCGI& request, const char* name);
// The same number as an int.
int FormInt(CZarnCGI& request, const char* name);
// The Julian day of a date typed as the fields prefix + "day", "month",
// "year1" and "year2" (the two halves of the year); out-of-range days and
// months carry over. Absurd numbers are held to a range where the calendar
// arithmetic cannot overflow.
long FormCustomDay(CZarnCGI& request, const char* prefix);
// A check box: any number but 0 switches on, and is kept as 1 so that every
// stored switch stays one digit.
int FormSwitch(CZarnCGI& request, const char* name);
// A text cut to the member's width.
void FormText(CZarnCGI& request, const char* name, char* out, size_t size);
template <size_t N>
void FormText(CZarnCGI& request, const char* name, char (&out)[N]) {
  FormText(request, name, out, N);
}
