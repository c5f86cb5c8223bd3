#include "programs/start/consolenotes.h"

#include <cstdio>

void ConsoleNotes::Progress(std::string_view text) {
  if (quiet_) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  // A row of percentages shows each one as it comes.
  std::fflush(stdout);
}

void ConsoleNotes::Warning(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }
