/*
 * Builds an answer by passing each header value through HeaderLine when it is set, so cookies_ and
 * head_ hold finished lines and Bytes only has to join them. WindowTo goes through Page, and Bytes
 * through Cookies.
 */
#include "cgi/answer.h"

#include <utility>

#include "util/escape.h"

namespace {

// The header line of the name and value, its control characters written as
// %XX.
std::string HeaderLine(const char* name, const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string line = std::string(name) + ": ";
  for (char c : value) {
    // Taken as unsigned so that bytes from 0x80 up are not negative where char is signed; they
    // would pass the test below and index kHex out of range. A line feed, 0x0A, becomes "%0A".
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      line += '%';
      line += kHex[u >> 4];
      line += kHex[u & 15];
    } else {
      line += c;
    }
  }
  return line + "\n";
}

}  // namespace

Answer Answer::Page(std::string body, const std::string& type) {
  Answer a;
  a.head_ = HeaderLine("Content-type", type);
  a.body_ = std::move(body);
  return a;
}

Answer Answer::Redirect(const std::string& address) {
  Answer a;
  a.head_ = HeaderLine("Location", address);
  return a;
}

Answer Answer::WindowTo(const std::string& address) {
  return Page("<HTML><BODY><SCRIPT LANGUAGE=\"JavaScript\">\n    parent.location = \"" + ScriptEscape(address.c_str()) +
              "\";\n</SCRIPT></BODY></HTML>\n");
}

Answer Answer::Plain(std::string text) {
  Answer a;
  a.body_ = std::move(text);
  return a;
}

Answer& Answer::AddCookie(const std::string& value) {
  if (!value.empty()) cookies_.push_back(HeaderLine("Set-Cookie", value));
  return *this;
}

std::string Answer::Cookies() const {
  std::string out;
  for (const std::string& cookie : cookies_) out += cookie;
  return out;
}

std::string Answer::Bytes() const {
  std::string out = Cookies() + head_;
  // Cookies alone also count as a header and need the empty line; a Plain answer without cookies
  // starts straight with its text.
  if (!cookies_.empty() || !head_.empty()) out += "\n";
  return out + body_;
}
