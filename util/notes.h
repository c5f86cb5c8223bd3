// What a long piece of library work (an analysis run, a tally) tells the
// person who started it while it goes: how far it got, and what they must
// know whatever they asked to see (a log skipped, a member left out, a
// failure and what it left behind). The library says what happened; the
// program decides where it goes and what a quiet run leaves out. Library
// code writes to no stream of the process itself.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

class Notes {
 public:
  virtual ~Notes() = default;

  // Progress and remarks, as they are to appear, line ends included: a line
  // may be built by several calls (a row of percentages).
  virtual void Progress(std::string_view text) = 0;
  // A warning or the reason of a failure, one whole line with its end.
  virtual void Warning(std::string_view text) = 0;

  // The same, written from a format.
  void Say(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    Progress(Formatted(format, args));
    va_end(args);
  }
  void Warn(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    Warning(Formatted(format, args));
    va_end(args);
  }

 private:
  static std::string Formatted(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
  }
};

// Tells nobody: for a caller that wants only the outcome.
class NoNotes final : public Notes {
 public:
  void Progress(std::string_view) override {}
  void Warning(std::string_view) override {}
};
