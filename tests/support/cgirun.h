// Runs a CGI program the way a web server does: as a child process in a
// working directory, with a clean environment holding the CGI variables, the
// POST body on standard input and the response read from standard output.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vtest {

struct CGIResult {
  int status = -1;     // exit status (0..255); 128 + signal when killed
  std::string out;     // the whole response
  std::string err;     // whatever went to standard error
};

using Env = std::vector<std::pair<std::string, std::string>>;

// What the program's process may do.
enum class Processes {
  kAny,
  kNoneNew,  // making a new process fails (EAGAIN); threads are still made
};

// Runs program in dir with exactly env (plus PATH) and body on stdin.
CGIResult RunCGI(const std::string& program, const std::string& dir, const Env& env,
                 const std::string& body = std::string(), Processes processes = Processes::kAny);
// A GET request with the query string.
CGIResult GetCGI(const std::string& program, const std::string& dir, const std::string& query);
// A POST request with the body and its length. The body gets the form token
// that our pages put in their forms (TokenFor dir) unless it has one.
CGIResult PostCGI(const std::string& program, const std::string& dir, const std::string& body,
                  Processes processes = Processes::kAny);
// A fresh form token for the program run in dir: of the report its
// vscgi.cfg names, under its install's secret.
std::string TokenFor(const std::string& dir);
// body + "&vstoken=" + TokenFor(dir).
std::string WithToken(const std::string& dir, const std::string& body);

// A program built by this project (VISTREL_BINARY_DIR/<name>).
std::string BuiltProgram(const std::string& name);
// A file of the source tree (VISTREL_SOURCE_DIR/<relative>).
std::string SourceFile(const std::string& relative);

}  // namespace vtest
