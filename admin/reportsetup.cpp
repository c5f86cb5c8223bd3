// Creating a report (its directories, its settings from the defaults of its
// type, its own copy of the report viewer, its list entry and a first run of
// the analysis engine) and removing one with everything it has.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "install/config.h"
#include "install/reportkinds.h"
#include "install/reports.h"
#include "install/vsr.h"
#include "options/pages.h"
#include "runs/reportlock.h"
#include "util/escape.h"
#include "util/helpers.h"
#include "util/safefile.h"

namespace {

// The link of the leftovers page back to the site page.
constexpr long kBackToReportsLink = 1506;
// The page of a removal refused while the report is held.
constexpr long kReportBusyHeading = 1632;
constexpr long kReportBusyText = 1633;  // format: the report's name
constexpr long kReportInUseText = 1641;  // the same, held by requests that write

std::string T(long id) {
  char buffer[1100];
  return GetVSR(id, buffer);
}

// How long a removal waits for the requests that write into the report's
// directories (seconds).
constexpr double kWritersWait = 10;

// A language text used as a format with two "%s": a path and the system's
// error text (both escaped: the message lands in a page); "%%" is a '%'.
std::string PathErrorMessage(long id, const std::string& path, int error) {
  std::string format = T(id), out;
  std::string args[2] = {HtmlEscape(InstallRelativePath(path.c_str()).c_str()), HtmlEscape(std::strerror(error))};
  int used = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && used < 2) {
      out += args[used++];
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

// Makes a new directory with exactly the mode (the file-creation mask must
// not narrow it). Anything already under the name, a directory or a link
// planted there, is not the report's to take over: the request ends.
Status MakeDirectory(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode) != 0) return Status::Refused(PathErrorMessage(286, path, errno));
  // The mask narrowed what mkdir made; the mode is set on the directory
  // just made, through a handle that follows no link put there since.
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || fchmod(fd, mode) != 0) {
    int error = errno;
    if (fd >= 0) close(fd);
    return Status::Refused(PathErrorMessage(286, path, error));
  }
  close(fd);
  return Status::Ok();
}

// 1 when something (a file, a directory, a link) is under the name.
bool Taken(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The page that ends a removal that left files behind: a heading, what was
// left (markup) and links onwards, over the footer.
Answer DonePage(ProgramOptions* options, long heading, const std::string& content,
                const std::vector<std::pair<long, std::string>>& links) {
  std::string s = "<HTML>\n<HEAD>\n" + HTMLCharSetHeader() + "</HEAD>\n";
  s += "<BODY BGCOLOR=\"#FFFFFF\">\n";
  s += "<TABLE BORDER=0 WIDTH=\"100%\" HEIGHT=\"98%\" CELLPADDING=0 CELLSPACING=0><TR><TD VALIGN=\"TOP\">\n";
  s += "    <P ALIGN=CENTER><B>\n";
  s += "        <FONT SIZE=\"+2\">" + T(heading) + "</FONT><BR>\n";
  s += "    </B></P>\n";
  s += content;
  if (!links.empty()) {
    s += "    <P ALIGN=CENTER>";
    for (size_t i = 0; i < links.size(); ++i)
      s += std::string(i ? " | " : "") + "<A HREF=\"" + HtmlEscape(links[i].second.c_str()) + "\">" +
           T(links[i].first) + "</A>";
    s += "</P>\n";
  }
  s += "</TD></TR><TR><TD VALIGN=\"BOTTOM\">\n";
  s += Footer(options);
  s += "</TD></TR></TABLE>\n";
  s += "</BODY>\n</HTML>\n";
  return Answer::Page(s);
}

// Moves a directory aside to a fresh name beside it that no report can
// have ('~' is not a report name's character); returns where it is now. A
// name that is not a directory (a link planted there, nothing) stays where
// it is, to be removed there.
std::string MoveAside(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return path;
  std::string aside = path + "~removed.XXXXXX";
  if (!mkdtemp(aside.data())) return path;
  // A rename onto an empty directory replaces it.
  if (rename(path.c_str(), aside.c_str()) == 0) return aside;
  rmdir(aside.c_str());
  return path;
}

std::string SitePageAddress(ProgramOptions* options) {
  return std::string(options->CGIURL) + "admin/vsadmin." + options->CGIExt + "?base=site";
}

}  // namespace


void DoCopy(const char* from, const char* to) {
  // The new report's files are new: a file already under the name (a
  // report's own settings, say) is never overwritten. A copy that fails is
  // not reported: a report is made without the defaults file as with it,
  // and its own options pages then say which file they cannot open.
  (void)bCopyToNewFile(from, to);
}

int iRunEngine(const char* installDir, const char* const* arguments) {
  std::string program = std::string(installDir) + "vistrel";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const char* const* a = arguments; *a; ++a) argv.push_back(const_cast<char*>(*a));
  argv.push_back(nullptr);
  // Whatever is buffered must not be written twice.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The engine's own messages must not mix into the response.
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, STDOUT_FILENO);
      close(devnull);
    }
    // Nor does it get this request's files (the store's among them).
    struct rlimit limit;
    int highest = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? int(limit.rlim_cur) : 65536;
    for (int fd = STDERR_FILENO + 1; fd < highest; ++fd) close(fd);
    if (chdir(installDir) != 0) _exit(127);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Status AdminCreateNewReport(ProgramOptions* options, char* name, int type, int batch, Answer& answer,
                            int* engineStatus) {
  if (engineStatus) *engineStatus = -1;
  // The name becomes part of paths and of the engine's arguments: check it
  // here too, whoever called, before anything is built from it.
  long reason = bIsReportType(type) ? lCheckNewReportName(*options, name) : kReportNameBad;
  if (reason != 0) return batch ? Status::Refused(T(reason)) : Status::BadRequest();
  // Nothing becomes writable by others, whichever permission setting.
  mode_t mode = options->Restrictive ? 0755 : 0775;
  const char sep = options->PathSeparator;
  std::string dataDir = options->ReportDataDir(name);  // ends with the separator
  std::string htmlDir = std::string(options->HTMLDir) + name;
  std::string cgiDir = std::string(options->CGIDir) + name;
  // A report missing from the list may still have its files: creating it
  // again would put the defaults over its settings (and its password).
  for (const std::string& path : {dataDir.substr(0, dataDir.size() - 1), htmlDir, cgiDir}) {
    if (Taken(path)) return Status::Refused(PathErrorMessage(286, path, EEXIST));
  }

  std::vector<std::string> dirs = {dataDir.substr(0, dataDir.size() - 1), htmlDir};
  for (const char* sub : {"Full", "dynamic", "archive"}) dirs.push_back(htmlDir + sep + sub);
  dirs.push_back(cgiDir);
  for (const std::string& dir : dirs)
    if (Status made = MakeDirectory(dir, mode); !made) return made;

  DoCopy((options->AdminDataDir() + pReportKind(type)->defaultsFile).c_str(), (dataDir + name + ".cfg").c_str());

  std::string viewer = std::string("vscgi.") + options->CGIExt;
  std::string viewerCopy = cgiDir + sep + viewer;
  DoCopy((std::string(options->InstallDir) + viewer).c_str(), viewerCopy.c_str());
  chmod(viewerCopy.c_str(), mode);

  std::string start = cgiDir + sep + "vscgi.cfg";
  if (!bWriteFileAtomic(start.c_str(), std::string(options->InstallDir) + "\n" + name + "\n"))
    return Status::Refused(PathErrorMessage(296, start, errno ? errno : EIO));

  {
    VSDBReports reports(options->DataDir().c_str(), 0, 0);
    if (reports.bOpen) reports.AddReport(name, name, type);
  }

  if (chdir(options->InstallDir) != 0) {
    // The engine is started in the install directory all the same.
  }
  const char* arguments[] = {name, "-clobber", "-quiet", "-dir", options->InstallDir, nullptr};
  int status = iRunEngine(options->InstallDir, arguments);
  if (engineStatus) *engineStatus = status;
  if (batch) return Status::Ok();
  // On to the new report's settings in its own viewer (a page that only
  // shows them): a new report reads no log until it is told which.
  answer = Answer::Redirect(std::string(options->CGIURL) + name + "/vscgi." + options->CGIExt +
                            "?base=options&action=edit&admin=1");
  return Status::Ok();
}

namespace {

// A removal refused while the report is held: for a web request its page
// (the answer, with the way back to the site page), else the refusal for
// the caller to give.
Status RefuseBusyRemoval(ProgramOptions* options, const char* name, int batch, long textId, Answer& answer) {
  if (batch) return Status::Refused(FormatLanguageText(textId, name));
  std::string text = FormatLanguageText(textId, HtmlEscape(name).c_str());
  answer = DonePage(options, kReportBusyHeading, "    <P ALIGN=CENTER>" + text + "</P>\n",
                    {{kBackToReportsLink, SitePageAddress(options)}});
  return Status::Ok();
}

}  // namespace

Status AdminRemoveReport(ProgramOptions* options, const char* name, int batch, Answer& answer) {
  bool listed = false;
  if (bIsGoodReportName(name)) {
    VSDBReports reports(options->DataDir().c_str(), 1, 0);
    listed = reports.bIsValidReport(name) != 0;
  }
  if (!listed) return Status::Refused(T(381));

  const char sep = options->PathSeparator;
  std::string dataDir = options->ReportDataDir(name);
  const std::string trees[3] = {std::string(options->HTMLDir) + name, std::string(options->CGIDir) + name,
                                dataDir.substr(0, dataDir.size() - 1)};
  // The report's own lock, the one its analysis and a tally hold: while
  // either works on the report it is not removed (they would write into
  // the trees being deleted, and leave a database no list names).
  ReportLock lock(dataDir, name);
  if (!lock.bTake() && Taken(trees[2])) return RefuseBusyRemoval(options, name, batch, kReportBusyText, answer);
  // Nor while a request writes into its directories (a page of the viewer,
  // an update's pages, a settings change): they are brief, and waited for.
  ReportFilesLock files(dataDir);
  if (!files.bTakeWithin(kWritersWait)) return RefuseBusyRemoval(options, name, batch, kReportInUseText, answer);
  // Unlisted first: a run that comes for the report after this finds it
  // gone from the list. The data directory, which holds the lock and the
  // database, is moved aside in one step under a name no report can have
  // before it is deleted: whatever opens a path of it from now on (a run
  // that waited, a settings save) finds nothing there to write into, and
  // the name is free for a new report even when something is left over.
  {
    VSDBReports reports(options->DataDir().c_str(), 0, 0);
    if (reports.bOpen) reports.DeleteReport(name);
  }
  const std::string dataAside = MoveAside(trees[2]);
  std::vector<char*> leftovers(1000, nullptr);
  int last = -1;
  bDoRemoveDirectory(trees[0].c_str(), sep, leftovers.data(), last);
  bDoRemoveDirectory(trees[1].c_str(), sep, leftovers.data(), last);
  bDoRemoveDirectory(dataAside.c_str(), sep, leftovers.data(), last);
  // The lock file went with the data directory: a report made since under
  // the name has its own, which is not ours to remove.
  lock.Forget();

  if (batch) {
    std::string s;
    if (last >= 0) {
      s += "The following files and directories were not deleted by Vistrel.\n";
      s += "The most likely explanation for this problem is that your web server has\n";
      s += "these files and directories cached.  Please stop your web server and\n";
      s += "delete the following files and directories manually before you add a new\n";
      s += "Vistrel report with the same name.\n\n";
      for (int i = 0; i <= last; ++i) s += std::string("    ") + leftovers[i] + "\n";
    }
    answer = Answer::Plain(s);
  } else if (last < 0) {
    // Back to the site page, which no longer lists it.
    answer = Answer::Redirect(SitePageAddress(options));
  } else {
    std::string content = "        <P>" + T(291) + "</P>\n";
    content += "    <CENTER><TABLE BORDER=0><TR><TD><OL>\n";
    for (int i = 0; i <= last; ++i) content += std::string("            <LI>") + leftovers[i] + "\n";
    content += "    </OL></TD></TR></TABLE></CENTER>\n";
    answer = DonePage(options, 290, content, {{kBackToReportsLink, SitePageAddress(options)}});
  }
  for (int i = 0; i <= last; ++i) std::free(leftovers[i]);
  return Status::Ok();
}
