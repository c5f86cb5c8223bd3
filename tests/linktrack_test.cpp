// vslinktrack run as a web server runs it.
#include <gtest/gtest.h>

#include <string>

#include "support/cgirun.h"
#include "support/tempdir.h"

// Each case passes RunCGI its own variables and compares the complete output, headers and blank
// line included, so one extra byte fails it. The label in what is printed on a mismatch, since all
// cases share one loop.
TEST(LinkTrack, Responses) {
  vtest::TempDir dir;
  // Expected for a missing and for an empty QUERY_STRING alike. This reply has no Status line, yet
  // the run still ends with status 1.
  const std::string usage = "Content-type: text/plain\n\nUsage: /cgi-bin/vslinktrack?http://www.example.com/\n";
  const std::string refused =
      "Status: 400 Bad Request\nContent-type: text/plain\n\n"
      "The address holds a control character and cannot be followed.\n";
  const std::string scheme =
      "Status: 400 Bad Request\nContent-type: text/plain\n\nOnly http: and https: addresses are followed.\n";
  struct Case {
    const char* what;
    vtest::Env env;
    std::string out;
    int status;
  } cases[] = {
      {"web address", {{"QUERY_STRING", "http://www.example.com/page.html?a=1&b=2"}},
       "Location: http://www.example.com/page.html?a=1&b=2\n\n", 0},
      {"no decoding", {{"QUERY_STRING", "http://h/a%2Fb+c"}}, "Location: http://h/a%2Fb+c\n\n", 0},
      {"secure web address", {{"QUERY_STRING", "https://h/x"}}, "Location: https://h/x\n\n", 0},
      {"scheme in capitals", {{"QUERY_STRING", "HTTP://h/x"}}, "Location: HTTP://h/x\n\n", 0},
      {"not a web address", {{"QUERY_STRING", "anything at all"}}, scheme, 1},
      {"script", {{"QUERY_STRING", "javascript:alert(1)"}}, scheme, 1},
      {"script in capitals", {{"QUERY_STRING", "JavaScript:alert(1)"}}, scheme, 1},
      {"inline document", {{"QUERY_STRING", "data:text/html,<script>alert(1)</script>"}}, scheme, 1},
      {"scheme-relative", {{"QUERY_STRING", "//evil.example/"}}, scheme, 1},
      {"backslashes for slashes", {{"QUERY_STRING", "http:\\\\evil.example/"}}, scheme, 1},
      {"scheme without slashes", {{"QUERY_STRING", "http:evil.example"}}, scheme, 1},
      {"blank before the scheme", {{"QUERY_STRING", " http://h/"}}, scheme, 1},
      {"local file", {{"QUERY_STRING", "file:///etc/passwd"}}, scheme, 1},
      {"no query string", {}, usage, 1},
      {"empty query string", {{"QUERY_STRING", ""}}, usage, 1},
      {"header injection", {{"QUERY_STRING", "http://h/\r\nSet-Cookie: a=b"}}, refused, 1},
      {"line feed", {{"QUERY_STRING", "http://h/\nX: y"}}, refused, 1},
      {"tab", {{"QUERY_STRING", "http://h/\tx"}}, refused, 1},
      {"delete", {{"QUERY_STRING", "http://h/\x7f"}}, refused, 1},
      {"other variables are ignored",
       {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "5"}, {"QUERY_STRING", "http://h/"}},
       "Location: http://h/\n\n", 0},
  };
  for (const Case& c : cases) {
    // Every case gets the same five characters, which match the CONTENT_LENGTH of 5 in the POST
    // case. That case still expects the address from QUERY_STRING.
    vtest::CGIResult r = vtest::RunCGI(vtest::BuiltProgram("vslinktrack"), dir.path(), c.env, "abcde");
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
  }
}
