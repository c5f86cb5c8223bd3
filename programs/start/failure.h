// How a program answers a failure its library calls returned: the text of
// the fatal answer for a Status, written on standard output. The library
// only reports; these are the programs' words for what it reports.
#pragma once

#include <string>

#include "cgi/answer.h"
#include "util/status.h"

// The fatal answer: a plain-text header and one "FATAL ERROR: " line naming
// the file (relative to the install directory where it lies inside it) and
// the system's error text. A refusal is, for a web request, a small HTML page
// with its message (markup as it is) and, for a caller that is not one
// (batch), the line "FATAL ERROR: " and the message alone. A request too
// long to read whole gets a 413 status and a plain-text line saying that
// nothing of it was done, and a change that came from no form of ours a 403
// status and a page saying that nothing was changed; an update whose
// engine could not be started, a plain-text line saying so. Empty for Ok
// and for BadRequest (whose answer is the usage page).
std::string FatalAnswer(const Status& status, bool batch = false);

// Writes the answer of a failure (BadRequest: the usage page) and flushes
// standard output.
void AnswerFatal(const Status& status, bool batch = false);
// The same after the cookies of the answer the library had begun (a
// password typed right before the failure still opens the visit).
void AnswerFatal(const Status& status, const Answer& begun);

// The exit status of a program that answered the status: 0 for Ok and for
// BadRequest (the usage page is the answer the program owes such a
// request), else -1.
int ExitStatusOf(const Status& status);
