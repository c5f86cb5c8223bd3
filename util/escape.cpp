#include "util/escape.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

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
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::string RtfEscape(const char* text) {
  std::string out;
  if (!text) return out;
  char hex[8];
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x80) {
      std::snprintf(hex, sizeof hex, "\\'%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

size_t BoundedCopy(char* dest, size_t size, const char* src) {
  if (size == 0) return 0;
  size_t n = src ? strnlen(src, size - 1) : 0;
  if (n) std::memcpy(dest, src, n);
  dest[n] = 0;
  return n;
}

size_t BoundedAppend(char* buffer, size_t size, const char* text) {
  if (size == 0) return 0;
  size_t len = strnlen(buffer, size - 1);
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
  size_t total = len + static_cast<size_t>(n);
  return total < size ? total : size - 1;
}
