/*
 * Rewrites text so that it fits the place it is written to, and undoes URL encoding. The HTML,
 * script and URL escapers work byte by byte, so they need not know the text's character set. RTF
 * needs whole characters: RtfEscape picks a source set, DecodeText turns the bytes into code
 * points through iconv, and the result is written as ASCII. The bounded functions work in the
 * caller's buffer, and the appending ones find its end again on each call. Nothing is kept between
 * calls.
 */
#include "util/escape.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

// One pass over the input, so the ampersand of an inserted entity is not escaped again. Text that
// is already escaped gets escaped a second time, so call this once per output.
std::string HtmlEscape(const char* text) {
  std::string out;
  if (!text) return out;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += *p;
    }
  }
  return out;
}

std::string ScriptEscape(const char* text) {
  std::string out;
  if (!text) return out;
  char hex[8];
  // The bytes are read as unsigned: as negative chars, those from 0x80 up would compare below 0x20
  // and be escaped like control characters.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    if (c == '\\' || c == '\'' || c == '"' || c == '<' || c == '>' || c == '&' || c < 0x20 || c == 0x7F) {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string UrlEncode(const char* text) {
  std::string out;
  if (!text) return out;
  static const char digits[] = "0123456789ABCDEF";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high half comes first: the UTF-8 bytes C3 A9 become %C3%A9. An unsigned c keeps both
      // indexes within 0 to 15.
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

namespace {

// The iconv name of a locale's character set, null for one it does not name.
const char* RtfSourceSet(int characterSet) {
  switch (characterSet) {
    case 1: return "WINDOWS-1252";  // what browsers read a page declared ISO-8859-1 as
    case 2: return "ISO-8859-2";
    case 3: return "CP932";  // Shift-JIS as written on Windows; 0x5C stays a backslash
    case 4: return "EUC-JP";
    case 5: return "UTF-8";
  }
  // Null sends RtfEscape to its strict UTF-8 trial.
  return nullptr;
}

// The characters of text in the named set. A byte that does not begin a
// character of the set becomes invalid(byte); with strict such a byte ends
// the decoding with false instead.
bool DecodeText(const char* set, const char* text, size_t n, bool strict, char32_t (*invalid)(unsigned char),
                std::u32string& out) {
  out.clear();
  // Naming the byte order keeps iconv from putting a byte order mark in front of the output, which
  // would otherwise be taken for a character.
  iconv_t cd = iconv_open("UTF-32LE", set);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (strict) return false;
    for (size_t i = 0; i < n; ++i) out += invalid(static_cast<unsigned char>(text[i]));
    return true;
  }
  std::vector<char> buffer(4 * n + 16);
  char* in = const_cast<char*>(text);
  size_t inLeft = n;
  bool ok = true;
  auto take = [&](const char* end) {
    for (const char* p = buffer.data(); p + 4 <= end; p += 4) {
      const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
      out += static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
    }
  };
  while (inLeft > 0) {
    char* o = buffer.data();
    size_t outLeft = buffer.size();
    size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    int error = r == static_cast<size_t>(-1) ? errno : 0;
    // Characters converted before an error are already in the buffer, so they are taken before the
    // error is looked at; otherwise the text ahead of a bad byte would be lost.
    take(o);
    // A full buffer is no failure: iconv has moved in and inLeft past what it converted, and the
    // next round starts with the buffer empty again.
    if (error == 0 || error == E2BIG) continue;
    if (strict) {
      ok = false;
      break;
    }
    // EILSEQ or EINVAL (a character cut at the end): one byte passes as
    // it is, and the conversion starts again after it.
    out += invalid(static_cast<unsigned char>(*in));
    ++in;
    --inLeft;
    // Puts the converter back in its initial state, so nothing from the failed sequence affects
    // the next byte.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return ok;
}

char32_t Replacement(unsigned char) { return 0xFFFD; }
char32_t Latin1(unsigned char c) { return c; }

void RtfUnit(std::string& out, unsigned unit) {
  // N is signed 16-bit, so units above 32767 wrap: 0x20AC gives 8364, but 0xD83D (55357) gives
  // -10179. The question mark is what a reader without Unicode support shows instead.
  out += "\\u" + std::to_string(unit > 32767 ? static_cast<int>(unit) - 65536 : static_cast<int>(unit)) + "?";
}

}  // namespace

std::string RtfEscape(const char* text, int characterSet) {
  std::string out;
  if (!text) return out;
  size_t n = std::strlen(text);
  std::u32string chars;
  bool wide = false;
  for (size_t i = 0; i < n && !wide; ++i) wide = static_cast<unsigned char>(text[i]) >= 0x80;
  if (!wide) {
    chars.assign(text, text + n);
  } else if (const char* set = RtfSourceSet(characterSet)) {
    // Decoding comes before escaping because in Shift-JIS the second byte of a character can be
    // 0x5C. The pair 83 5C is one character, U+30BD, and must not have its second half escaped as
    // a backslash.
    DecodeText(set, text, n, false, characterSet == 1 ? Latin1 : Replacement, chars);
  } else if (!DecodeText("UTF-8", text, n, true, Replacement, chars)) {
    // A set the locale does not name: UTF-8 when the text is that, else
    // Western.
    DecodeText("WINDOWS-1252", text, n, false, Latin1, chars);
  }
  for (char32_t c : chars) {
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c <= 0xFFFF) {
      RtfUnit(out, static_cast<unsigned>(c));
    } else {
      // U+1F600 leaves v = 0xF600; its upper ten bits give 0xD83D and its lower ten 0xDE00.
      unsigned v = static_cast<unsigned>(c) - 0x10000;
      RtfUnit(out, 0xD800 + (v >> 10));
      RtfUnit(out, 0xDC00 + (v & 0x3FF));
    }
  }
  return out;
}

size_t BoundedCopy(char* dest, size_t size, const char* src) {
  if (size == 0) return 0;
  // One byte is held back for the NUL. A null src counts as empty text, and with size 0 not even
  // the NUL is written.
  size_t n = src ? strnlen(src, size - 1) : 0;
  if (n) std::memcpy(dest, src, n);
  dest[n] = 0;
  return n;
}

size_t BoundedAppend(char* buffer, size_t size, const char* text) {
  if (size == 0) return 0;
  size_t len = strnlen(buffer, size - 1);
  // When no NUL is found within size - 1 bytes, the last byte becomes one, so the contents are cut
  // there and nothing more fits.
  buffer[len] = 0;
  return len + BoundedCopy(buffer + len, size - len, text);
}

size_t BoundedAppendf(char* buffer, size_t size, const char* format, ...) {
  if (size == 0) return 0;
  size_t len = strnlen(buffer, size - 1);
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buffer + len, size - len, format, ap);
  va_end(ap);
  if (n < 0) {
    buffer[len] = 0;
    return len;
  }
  // vsnprintf returns the length the whole text would have had. With size 10, 6 characters present
  // and 8 more wanted, total is 14 and the length returned is 9.
  size_t total = len + static_cast<size_t>(n);
  return total < size ? total : size - 1;
}

int x2c(const unsigned char* digits) {
  // The mask 0xDF folds lower case to upper, so 2f gives 2 * 16 + 15 = 47. Other characters are
  // not rejected; lCGIDecode checks for hex digits before it calls.
  auto value = [](unsigned char c) { return c >= 'A' ? (c & 0xDF) - 'A' + 10 : c - '0'; };
  return value(digits[0]) * 16 + value(digits[1]);
}

long lCGIDecode(char* out, const char* in) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
  long n = 0;
  while (*p) {
    if (*p == '+') {
      // Each step writes one byte and reads at least one, so out never outgrows in. The test of
      // p[2] runs only after p[1] proved to be a digit, which keeps it from reading past the NUL.
      // Since %00 decodes to a NUL byte, the returned length can exceed strlen(out).
      out[n++] = ' ';
      ++p;
    } else if (*p == '%' && std::isxdigit(p[1]) && std::isxdigit(p[2])) {
      out[n++] = static_cast<char>(x2c(p + 1));
      p += 3;
    } else {
      out[n++] = static_cast<char>(*p++);
    }
  }
  out[n] = 0;
  return n;
}
