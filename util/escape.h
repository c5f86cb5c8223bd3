// The one escaper for text that lands in a page or an address. Every text
// that comes from a request, a settings file or a log and is written into a
// page goes through one of these, chosen by where it lands.
#pragma once

#include <cstddef>
#include <string>

// HTML text and double- or single-quoted attribute values: & < > " ' .
std::string HtmlEscape(const char* text);
// A JavaScript string literal delimited by ' or " inside a page (and inside
// an HTML attribute): quotes, backslash, line ends, '<', '>' and '&' are
// written as \xNN or \uNNNN escapes, so the text cannot end the string, the
// script element or the attribute.
std::string ScriptEscape(const char* text);
// One component of a URL query (name or value): everything but letters,
// digits and -_.~ is percent-encoded, so the text cannot add parameters.
std::string UrlEncode(const char* text);
// URL-decodes in into out (room for strlen(in) + 1); '+' is a blank, %XX a
// byte, a '%' without two hex digits stays. Returns the length of out.
long lCGIDecode(char* out, const char* in);
// The byte of the two hex digits at digits.
int x2c(const unsigned char* digits);
// RTF text of a locale's character set (1 Western, 2 Central European,
// 3 Shift-JIS, 4 EUC-JP, 5 UTF-8; any other: UTF-8 when the text is valid
// UTF-8, else Western): \ { } escaped and every character outside ASCII
// written as a Unicode escape \uN? (N the signed 16-bit unit; a character
// above U+FFFF as its two surrogates), so the file reads the same in any
// word processor whatever its code page. A byte that begins no character
// of the set is U+FFFD (in the Western set, the Latin-1 character).
std::string RtfEscape(const char* text, int characterSet);

// Bounded appends into a fixed buffer of size bytes (always NUL-ended; a
// text that does not fit is cut). Returns the new length.
size_t BoundedAppend(char* buffer, size_t size, const char* text);
size_t BoundedAppendf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Bounded copy (like strlcpy): returns the length of the copied text.
size_t BoundedCopy(char* dest, size_t size, const char* src);
