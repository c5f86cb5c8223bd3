/*
 * Turns a failed Status into the bytes a program prints and the number it exits with. FatalAnswer
 * builds the text, headers included, and prints nothing itself. AnswerFatal writes that text and
 * flushes it, but sends a bad request to the usage page instead. The overload taking a begun
 * answer prints its cookies first, then does the same.
 */
#include "programs/start/failure.h"

#include <cstdio>
#include <cstring>
#include <iostream>

#include "cgi/cgi.h"
#include "install/vsr.h"
#include "options/pages.h"
#include "util/helpers.h"

namespace {

// The heading of a refusal's page.
constexpr long kFatalErrorText = 326;

}  // namespace

std::string FatalAnswer(const Status& status, bool batch) {
  const std::string head = "Content-type: text/plain\n\nFATAL ERROR: ";
  // Called only by the two cases that name a file, so no other code has its subject treated as a
  // path.
  auto file = [&status] { return InstallRelativePath(status.subject().c_str()); };
  switch (status.code()) {
    case Status::Code::kOk:
    case Status::Code::kBadRequest:
      return "";
    case Status::Code::kCannotOpen:
      return head + "Cannot open: " + file() + " [" + std::strerror(status.error()) + "]\n";
    case Status::Code::kCannotWrite:
      return head + "Cannot open " + file() + " for writing! [" + std::strerror(status.error()) + "]\n";
    case Status::Code::kInvalidSettings:
      return head + "Invalid report configuration file.\n";
    case Status::Code::kTooLong:
      return "Status: 413 Request Entity Too Large\nContent-type: text/plain\n\nThe request is longer than the " +
             std::to_string(kCGIRequestLimit) + " characters this program reads; nothing in it was done.\n";
    case Status::Code::kForeignChange:
      return "Status: 403 Forbidden\nContent-type: text/html\n\n<HTML>\n<BODY BGCOLOR=\"#FFFFFF\">\n"
             "    <P><B>Refused:</B> this request to change settings or reports did not come from a form of "
             "these pages, or the form was open for too long. Nothing was changed. Open the administration "
             "pages directly and make the change there.</P>\n"
             "</BODY>\n</HTML>\n";
    case Status::Code::kNotStarted:
      return "Content-type: text/plain\n\nAn error has occurred while trying to update your report.  "
             "Please contact your system administrator if the problem persists.\n";
    case Status::Code::kRefused: {
      // No header here, as a batch caller is not answering a web request; the other cases do not
      // look at batch.
      if (batch) return "FATAL ERROR: " + status.subject() + "\n";
      char heading[1100];
      return "Content-type: text/html\n\n<HTML>\n<BODY BGCOLOR=\"#FFFFFF\">\n    <P><B>" +
             std::string(GetVSR(kFatalErrorText, heading)) + "</B> " + status.subject() + "</P>\n</BODY>\n</HTML>\n";
    }
  }
  return "";
}

void AnswerFatal(const Status& status, bool batch) {
  // This code must be caught here, since FatalAnswer returns empty text for it. An Ok status
  // prints nothing and is only flushed.
  if (status.code() == Status::Code::kBadRequest) {
    BadUsage(std::cout);
  } else {
    std::string text = FatalAnswer(status, batch);
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  std::fflush(stdout);
}

void AnswerFatal(const Status& status, const Answer& begun) {
  // Cookies are header lines, so they must go out before the text, whose first blank line ends the
  // headers.
  const std::string cookies = begun.Cookies();
  std::fwrite(cookies.data(), 1, cookies.size(), stdout);
  AnswerFatal(status);
}

int ExitStatusOf(const Status& status) {
  // Where exit statuses are eight bits wide, the caller sees -1 as 255.
  return status.ok() || status.code() == Status::Code::kBadRequest ? 0 : -1;
}
