// What a library call that can fail tells its caller: that it worked, or
// which failure stopped it and on what. Library code returns a Status and
// never answers a request or ends the process itself; only the programs turn
// a failure into their answer and exit status. A Status is a small value,
// copied freely; it holds no resource and is safe to pass between threads.
#pragma once

#include <string>
#include <utility>

class [[nodiscard]] Status {
 public:
  enum class Code {
    kOk,
    kCannotOpen,       // a file could not be opened for reading
    kCannotWrite,      // a file could not be opened or written whole
    kInvalidSettings,  // a settings file of another kind, empty or damaged
    kRefused,          // a request refused, with the message to give
    kBadRequest,       // a request the program does not serve: its usage page
    kTooLong,          // a request longer than its reader takes: nothing of it was done
    kForeignChange,    // a change that came from no form of our own pages: not made
    kNotStarted,       // a program the request starts could not be started
  };

  Status() = default;
  static Status Ok() { return Status(); }
  // path: the file; error: the system's error number of the failure.
  static Status CannotOpen(std::string path, int error) { return Status(Code::kCannotOpen, std::move(path), error); }
  static Status CannotWrite(std::string path, int error) { return Status(Code::kCannotWrite, std::move(path), error); }
  static Status InvalidSettings() { return Status(Code::kInvalidSettings, "", 0); }
  // message: the text the answer gives, as it is to be written.
  static Status Refused(std::string message) { return Status(Code::kRefused, std::move(message), 0); }
  static Status BadRequest() { return Status(Code::kBadRequest, "", 0); }
  static Status TooLong() { return Status(Code::kTooLong, "", 0); }
  static Status ForeignChange() { return Status(Code::kForeignChange, "", 0); }
  // program: the program's path; error: the system's error number.
  static Status NotStarted(std::string program, int error) {
    return Status(Code::kNotStarted, std::move(program), error);
  }

  bool ok() const { return code_ == Code::kOk; }
  explicit operator bool() const { return ok(); }
  Code code() const { return code_; }
  // The file of an open or write failure, the program that did not start,
  // the message of a refusal.
  const std::string& subject() const { return subject_; }
  int error() const { return error_; }

 private:
  Status(Code code, std::string subject, int error) : code_(code), subject_(std::move(subject)), error_(error) {}

  Code code_ = Code::kOk;
  std::string subject_;
  int error_ = 0;
};
