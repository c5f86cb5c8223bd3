// Where a batch program's notes go: progress on standard output (none in a
// quiet run), warnings on standard error.
#pragma once

#include <string_view>

#include "util/notes.h"

class ConsoleNotes final : public Notes {
 public:
  explicit ConsoleNotes(bool quiet) : quiet_(quiet) {}
  void Progress(std::string_view text) override;
  void Warning(std::string_view text) override;

 private:
  bool quiet_;
};
