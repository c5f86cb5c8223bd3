// The short names page markup is written with: a language text, a text
// escaped for the page or for a script string, a number.
#pragma once

#include <iosfwd>
#include <string>

#include "util/escape.h"

// A language text (empty when the language file has none).
std::string LangText(long id);

inline std::string L(long id) { return LangText(id); }
// A null text is written as nothing.
inline std::string H(const char* text) { return HtmlEscape(text ? text : ""); }
inline std::string H(const std::string& text) { return HtmlEscape(text.c_str()); }
inline std::string S(const char* text) { return ScriptEscape(text ? text : ""); }
inline std::string Num(long value) { return std::to_string(value); }

// Writes a page (or any text) to out, and flushes it: an answer is out
// before whatever the program does next.
void EmitPage(std::ostream& out, const std::string& text);
