// The answers library code hands the programs, byte for byte as they leave
// the process: a page, a redirect, the script that sends the whole window on,
// the plain text of a batch run, with the cookies before them; and what
// a value from outside can do to their header lines.
#include <gtest/gtest.h>

#include <string>

#include "cgi/answer.h"
#include "programs/start/failure.h"
#include "programs/start/writeanswer.h"
#include "support/capture.h"
#include "util/status.h"

namespace {

const char kCookie[] = "vsunlock=abc; Max-Age=14400; Path=/cgi-bin/shop/; HttpOnly; SameSite=Strict";

TEST(Answer, BytesOfEachKind) {
  struct Case {
    const char* what;
    Answer answer;
    std::string bytes;
  } cases[] = {
      {"nothing", Answer(), ""},
      {"page", Answer::Page("<P>x</P>\n"), "Content-type: text/html\n\n<P>x</P>\n"},
      {"plain page", Answer::Page("text\n", "text/plain"), "Content-type: text/plain\n\ntext\n"},
      {"empty page", Answer::Page(""), "Content-type: text/html\n\n"},
      {"redirect", Answer::Redirect("http://h/cgi-bin/admin/vsadmin.cgi?base=site"),
       "Location: http://h/cgi-bin/admin/vsadmin.cgi?base=site\n\n"},
      {"window", Answer::WindowTo("http://h/vistrel/shop/index.html"),
       "Content-type: text/html\n\n<HTML><BODY><SCRIPT LANGUAGE=\"JavaScript\">\n"
       "    parent.location = \"http://h/vistrel/shop/index.html\";\n</SCRIPT></BODY></HTML>\n"},
      // The address cannot end the script's string or the script.
      {"window to a quoting address", Answer::WindowTo("http://h/a\"b</script>"),
       "Content-type: text/html\n\n<HTML><BODY><SCRIPT LANGUAGE=\"JavaScript\">\n"
       "    parent.location = \"http://h/a\\x22b\\x3C/script\\x3E\";\n</SCRIPT></BODY></HTML>\n"},
      {"batch text", Answer::Plain("line one\nline two\n"), "line one\nline two\n"},
      {"batch text, none", Answer::Plain(""), ""},
      // Cookies come first, in the order given, whenever they were added.
      {"cookie, then the page", Answer::Page("<P>x</P>\n").AddCookie(kCookie),
       std::string("Set-Cookie: ") + kCookie + "\nContent-type: text/html\n\n<P>x</P>\n"},
      {"two cookies and a redirect", Answer::Redirect("http://h/").AddCookie("a=1").AddCookie("b=2"),
       "Set-Cookie: a=1\nSet-Cookie: b=2\nLocation: http://h/\n\n"},
      {"no cookie to add", Answer::Page("<P>x</P>\n").AddCookie(""), "Content-type: text/html\n\n<P>x</P>\n"},
      {"cookie alone", Answer().AddCookie("a=1"), "Set-Cookie: a=1\n\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.answer.Bytes(), c.bytes) << c.what;
    EXPECT_EQ(c.answer.empty(), c.bytes.empty()) << c.what;
  }
}

// A value that reaches a header line from outside (an address, a path in a
// cookie) cannot end its line: no header line of its own, no early body.
TEST(Answer, ControlCharactersNeverEndAHeaderLine) {
  struct Case {
    const char* what;
    std::string value;
    std::string written;
  } cases[] = {
      {"CR LF and a header", "http://h/\r\nSet-Cookie: a=b", "http://h/%0D%0ASet-Cookie: a=b"},
      {"LF alone", "http://h/\nX: y", "http://h/%0AX: y"},
      {"CR alone", "http://h/\rX: y", "http://h/%0DX: y"},
      {"a blank line: a body", "http://h/\n\n<script>", "http://h/%0A%0A<script>"},
      {"NUL", std::string("http://h/\0x", 11), "http://h/%00x"},
      {"tab and delete", "a\tb\x7F" "c", "a%09b%7Fc"},
      {"percent signs and text beyond ASCII stay", "http://h/%0A\xC3\xA9", "http://h/%0A\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Answer::Redirect(c.value).Bytes(), "Location: " + c.written + "\n\n") << c.what;
    EXPECT_EQ(Answer::Page("x").AddCookie(c.value).Bytes(),
              "Set-Cookie: " + c.written + "\nContent-type: text/html\n\nx")
        << c.what;
    EXPECT_EQ(Answer().AddCookie(c.value).Cookies(), "Set-Cookie: " + c.written + "\n") << c.what;
  }
}

// What the programs write: the answer's bytes, nothing for none; a failure
// after a cookie was made keeps the cookie ahead of the failure's answer.
TEST(Answer, TheProgramsWriteItWhole) {
  const Answer redirect = Answer::Redirect("http://h/").AddCookie("a=1");
  EXPECT_EQ(vtest::CaptureStdout([&] { WriteAnswer(redirect); }), "Set-Cookie: a=1\nLocation: http://h/\n\n");
  EXPECT_EQ(vtest::CaptureStdout([] { WriteAnswer(Answer()); }), "");

  const Status failed = Status::NotStarted("/x/vistrel", 11);
  EXPECT_EQ(vtest::CaptureStdout([&] { AnswerFatal(failed, Answer().AddCookie("a=1")); }),
            "Set-Cookie: a=1\n" + FatalAnswer(failed));
  EXPECT_EQ(vtest::CaptureStdout([&] { AnswerFatal(failed, Answer()); }), FatalAnswer(failed));
}

}  // namespace
