// Where a request's answer leaves the process: the library builds the
// answer (cgi/answer.h) and the program writes it.
#pragma once

#include "cgi/answer.h"

// Writes the answer's bytes on standard output and flushes it; nothing for
// an empty answer.
void WriteAnswer(const Answer& answer);
