// What a request is answered: the header lines and the body after them.
// Library code builds an Answer and returns it; it never writes one out
// itself. Only the programs write it, on standard output, so that a request
// has one place where its bytes leave the process. A value, copied freely.
//
// The header lines come in a fixed order whatever the order they were
// given in: the cookies, then the answer's own line (its Content-type or
// its Location), then an empty line and the body. An answer without any
// header line is text for a caller that is no web request (a batch run).
#pragma once

#include <string>
#include <vector>

class Answer {
 public:
  // Nothing to answer: the request was answered otherwise.
  Answer() = default;
  // A page of the type (text/html, text/plain).
  static Answer Page(std::string body, const std::string& type = "text/html");
  // Sends the browser to the address; no body.
  static Answer Redirect(const std::string& address);
  // A page whose script sends the whole browser window (the parent of the
  // frame that asked) to the address.
  static Answer WindowTo(const std::string& address);
  // Text alone, for a caller that is no web request.
  static Answer Plain(std::string text);

  // Adds a "Set-Cookie" line (the value after "Set-Cookie: "); an empty
  // value adds nothing. A failure keeps the cookies of the answer begun.
  Answer& AddCookie(const std::string& value);

  // The "Set-Cookie" lines alone, for an answer whose writer gives its own
  // lines after them (a failure's answer, a page writer's page).
  std::string Cookies() const;

  bool empty() const { return cookies_.empty() && head_.empty() && body_.empty(); }
  // The bytes the program writes. A value that would end its header line
  // early (a control character: CR, LF, ...) is written as %XX, as an
  // address writes it, so that nothing taken from outside can add a header
  // line or start the body.
  std::string Bytes() const;

 private:
  std::vector<std::string> cookies_;
  std::string head_;  // "Content-type: ..." or "Location: ...", written safe
  std::string body_;
};
