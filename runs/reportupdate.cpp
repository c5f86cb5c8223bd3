#include "runs/reportupdate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cgi/cgi.h"
#include "cgi/unlock.h"
#include "install/config.h"
#include "install/langids.h"
#include "install/vsr.h"
#include "options/pages.h"
#include "options/pagetext.h"
#include "runs/progresspage.h"
#include "runs/runstate.h"
#include "util/crypt.h"
#include "util/escape.h"
#include "util/helpers.h"
#include "util/records.h"

namespace {

constexpr int kRefreshSeconds = 2;

std::string ViewerOf(const ProgramOptions& options, const ReportPaths& paths) {
  return std::string(paths.CGIURL) + "vscgi." + options.CGIExt;
}

std::string ProgressPath(const ProgramOptions& options, const ReportPaths& paths) {
  return std::string(paths.HTMLDir) + "Full" + options.PathSeparator + "update.html";
}

// Makes the calling process the engine: its own session, the standard
// streams on /dev/null (never left closed for a data file to take), no
// other file of this request but the update lock, which it holds until it
// ends. Does not return.
[[noreturn]] void BecomeEngine(const std::string& engine, const char* report, const char* installDir, int lockFd) {
  setsid();
  int null = open("/dev/null", O_RDWR);
  if (null < 0) _exit(126);
  for (int fd = 0; fd < 3; ++fd)
    if (null != fd) dup2(null, fd);
  if (lockFd >= 0 && lockFd < 3) lockFd = -1;  // cannot happen: 0 to 2 were open
  long maxFd = sysconf(_SC_OPEN_MAX);
  if (maxFd < 0 || maxFd > 65536) maxFd = 65536;
  for (int fd = 3; fd < maxFd; ++fd)
    if (fd != lockFd) close(fd);
  execl(engine.c_str(), "vistrel", report, "-update", "-quiet", "-dir", installDir, static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

void WriteReportProgress(ProgramOptions& options, ReportPaths& paths, bool done, int percent, const char* text) {
  const std::string address = done ? std::string(paths.HTMLURL) + "index.html" : ViewerOf(options, paths) + "?base=status";
  CreateOverallUpdateHTML(ProgressPath(options, paths).c_str(), address.c_str(), &options, &paths, kRefreshSeconds, 1,
                          done ? 1 : 0, percent, text);
}

Answer ReportUpdateStatus(ProgramOptions& options, const char* report, ReportPaths& paths, const char* bodyPage) {
  return RunStatusAnswer(options, &paths, options.ReportDataDir(report), ProgressPath(options, paths),
                         std::string(paths.HTMLURL) + "index.html", std::string(paths.HTMLURL) + bodyPage);
}

Status RunReportUpdate(ProgramOptions& options, const ReportUpdateTarget& target, CZarnCGI& request,
                       Answer& answer) {
  ReportPaths* paths = target.paths;
  const bool guarded = target.protectUpdate && target.passwordHash && target.passwordHash[0];
  // A password typed earlier in the visit (its cookie) stands for it.
  const bool unlocked = guarded && bUnlockedByCookie(target.passwordHash);
  // The cookie of a password typed now, for whichever page answers.
  std::string cookie;
  const char* method = std::getenv("REQUEST_METHOD");
  bool posted = method && std::strcmp(method, "POST") == 0;
  // An address starts nothing: it answers the form that posts the update.
  if (!posted && (!guarded || unlocked)) {
    answer = UpdateFormAnswer(&options, paths);
    return Status::Ok();
  }
  if (guarded && !unlocked) {
    char password[300];
    BoundedCopy(password, sizeof password, request.GetValue("password"));
    int retry = std::atoi(request.GetValue("badpw"));
    // The stored hash names its own scheme: salted modern or traditional.
    // Never from an address: a password there lands in the access log.
    if (!posted || !password[0] || !bPasswordMatches(password, target.passwordHash)) {
      answer = PasswordAnswer(2, &options, paths, retry, "");
      return Status::Ok();
    }
    cookie = UnlockCookie(target.passwordHash);
  }

  // One update of a report at a time: the engine started below holds this
  // lock until it ends, and a second request finds it held. Under it the
  // update is recorded as asked for before any page says "updating", so
  // that the status page tells an engine that never got the report from
  // one that runs (runs/runstate.h).
  const std::string dataDir = options.ReportDataDir(target.report);
  int lockFd = iTakeUpdateLock(dataDir);
  if (lockFd < 0) {
    answer = LockedAnswer(&options, paths, 1).AddCookie(cookie);
    return Status::Ok();
  }
  NoteRunRequested(dataDir);

  WriteReportProgress(options, *paths, false, 0, L(kTextUpdateStarting).c_str());
  if (target.updatingFrames) target.updatingFrames();
  const std::string frameset = std::string(paths->HTMLURL) + "index.html";

  ShutdownVSR();
  bShutdownDBSubsystem();
  const std::string engine = std::string(options.InstallDir) + "vistrel";
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) BecomeEngine(engine, target.report, options.InstallDir, lockFd);
  const int forkError = errno;
  close(lockFd);
  if (pid < 0) {
    answer = Answer().AddCookie(cookie);
    return Status::NotStarted(engine, forkError);
  }
  answer = Answer::WindowTo(frameset).AddCookie(cookie);
  return Status::Ok();
}

Status AnswerUpdateRequest(ProgramOptions& options, const ReportUpdateTarget& target, CZarnCGI& request,
                           Answer& answer) {
  if (std::strcmp(request.GetValue("base"), "status") != 0) return RunReportUpdate(options, target, request, answer);
  answer = ReportUpdateStatus(options, target.report, *target.paths, target.bodyPage);
  return Status::Ok();
}
