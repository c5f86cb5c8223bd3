// Viewing and exporting one page of one period of a site-wide report, and
// the viewer's requests of a site-wide report (status, update, drilldown,
// export) with the checks of their parameters.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cgi/cgi.h"
#include "install/config.h"
#include "install/vsr.h"
#include "options/pages.h"
#include "runs/progresspage.h"
#include "runs/reportupdate.h"
#include "runs/runstate.h"
#include "sitewide/sitepages.h"
#include "sitewide/siterender.h"
#include "sitewide/siteresult.h"
#include "sitewide/sitesettings.h"
#include "sitewide/sitetally.h"
#include "sitewide/reportspecs.h"
#include "util/escape.h"
#include "util/helpers.h"
#include "util/notes.h"
#include "util/safefile.h"

using namespace siterender;

namespace {

long TotalRow(AdminResultSet& set, const char* category, const char* name, long* second = nullptr) {
  AdminTally tally;
  if (DBAdminResult* total = set.Total()) total->GetResultKey(category, name, &tally);
  if (second) *second = tally.Count2;
  return tally.Count1;
}

// Sends the browser to an export. Browsers of the MSIE 4 family and later
// would show the file inside the frame from a Location answer, so they get
// a page that refreshes to it.
Answer ExportAnswer(const char* url) {
  const char* agent = std::getenv("HTTP_USER_AGENT");
  const char* msie = agent ? std::strstr(agent, "MSIE ") : nullptr;
  int version = 0;
  if (msie)
    for (int i = 5; i < 7 && msie[i] >= '0' && msie[i] <= '9'; ++i) version = version * 10 + (msie[i] - '0');
  if (version <= 3) return Answer::Redirect(url);
  return Answer::Page("<HTML>\n<HEAD>\n<META HTTP-EQUIV=\"REFRESH\" CONTENT=\"0; URL=" + HtmlEscape(url) +
                      "\">\n</HEAD>\n<BODY>\n</BODY>\n</HTML>\n");
}

// The bounds of the paging parameters of a request.
constexpr long kMaxStart = 1000000;
constexpr long kMaxShow = 1000;

// A whole number of at most 9 digits; empty takes the default. False for
// anything else.
bool ReadWhole(const char* text, long defaultValue, long& out) {
  if (!*text) {
    out = defaultValue;
    return true;
  }
  size_t n = std::strlen(text);
  if (n > 9 || std::strspn(text, "0123456789") != n) return false;
  out = std::strtol(text, nullptr, 10);
  return true;
}

// "Full" or a month of six digits.
bool IsCategory(const char* text) {
  if (std::strcmp(text, "Full") == 0) return true;
  return std::strlen(text) == 6 && std::strspn(text, "0123456789") == 6;
}

// The most files the dynamic directory keeps: a drilldown leaves up to
// three, and every request of anyone makes some.
constexpr size_t kDynamicFilesKept = 1000;

// A name that NewDynamicName (or a page written beside it) made: "sw", six
// letters or digits, an extension of ours; "gr" before it for a graph.
bool IsDynamicName(const char* name) {
  if (std::strncmp(name, "gr", 2) == 0) name += 2;
  if (std::strncmp(name, "sw", 2) != 0) return false;
  for (int i = 2; i < 8; ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  const char* extension = name + 8;
  return std::strcmp(extension, ".html") == 0 || std::strcmp(extension, ".csv") == 0 ||
         std::strcmp(extension, ".rtf") == 0;
}

// Removes our own files from the dynamic directory: those unread for an
// hour, and the oldest beyond kDynamicFilesKept. The directory is opened
// without following a link, and only regular files of our name pattern
// in it are ever removed. False when the directory is not a real one.
bool CleanDynamicDirectory(const std::string& dir) {
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return false;
  }
  const time_t now = std::time(nullptr);
  std::vector<std::pair<time_t, std::string>> kept;
  while (struct dirent* entry = readdir(d)) {
    if (!IsDynamicName(entry->d_name)) continue;
    struct stat st;
    if (fstatat(dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_atime < now - 3600)
      unlinkat(dirfd(d), entry->d_name, 0);
    else
      kept.push_back({st.st_mtime, entry->d_name});
  }
  if (kept.size() > kDynamicFilesKept) {
    std::sort(kept.begin(), kept.end());
    for (size_t i = 0; i < kept.size() - kDynamicFilesKept; ++i) unlinkat(dirfd(d), kept[i].second.c_str(), 0);
  }
  closedir(d);
  return true;
}

// A fresh file in the report's dynamic directory, named by us: "sw" and
// six random characters with the extension. Returns the name without the
// extension, or empty when none could be made.
std::string NewDynamicName(const std::string& dir, const char* extension) {
  std::string path = dir + "swXXXXXX" + extension;
  int fd = mkstemps(path.data(), static_cast<int>(std::strlen(extension)));
  if (fd < 0) return "";
  close(fd);
  path.resize(path.size() - std::strlen(extension));
  return path.substr(dir.size());
}

// The page shape of a kind word in a mode: a ranked kind of the report type,
// or (exports only) the day-of-week or time-of-day shape. Null for others.
const ClockShape* pClockShape(int mode, const char* kind) {
  if (mode != 2 || !kind) return nullptr;
  if (std::strcmp(kind, "dayofweek") == 0) return &kDayOfWeekShape;
  if (std::strcmp(kind, "time") == 0) return &kTimeShape;
  return nullptr;
}

// One page of a period from the result files: a ranked page (format 1 HTML,
// 2 RTF, else CSV) or a day or hour page (2 RTF, else HTML), with the
// period's totals that its percentages are taken of.
void RenderPage(const SiteKind& site, const RankedKind* ranked, const ClockShape* clock, int format,
                ReportSpecs* specs, AdminResultSet& set, long start, long show, const char* category,
                ProgramOptions* options, AdminReportOptions* settings) {
  if (clock) {
    const ClockMeasures& m = *site.clock;
    long second = TotalRow(set, category, m.secondTotalRow), first = TotalRow(set, category, m.firstTotalRow);
    DBAdminResult* file = clock == &kTimeShape ? set.Time() : set.Dow();
    if (format == 2)
      ClockRTF(*clock, m, specs, file, category, settings, second, first);
    else
      ClockHTML(*clock, m, specs, file, category, options, settings, second, first);
    return;
  }
  long count = TotalRow(set, category, ranked->countRow);
  long a = 0, b = 0;
  if (ranked->shape == RankedKind::kNames) {
    a = TotalRow(set, category, "Visit");
    b = TotalRow(set, category, "View");
  } else {
    a = TotalRow(set, category, ranked->totalRow, &b);
    if (ranked->shape != RankedKind::kBandwidth) b = 0;
  }
  DBAdminResult* file = set.pFile(ranked->word);
  if (format == 1)
    RankedHTML(*ranked, site.reportType, specs, file, start, show, category, options, settings, count, a, b);
  else if (format == 2)
    RankedRTF(*ranked, specs, file, start, category, settings, count, a, b);
  else
    RankedCSV(*ranked, specs, file, category, options, a, b);
}

}  // namespace

void AdminWritePeriodPages(int reportType, ReportSpecs* specs, AdminResultSet* files, const char* category,
                           const char* periodDir, const char* periodURL, ProgramOptions* options,
                           AdminReportOptions* settings) {
  const SiteKind* site = pSiteKind(reportType);
  if (!site || !files) return;
  for (const RankedKind* const* r = site->ranked; *r; ++r) {
    specs->SetPaths((*r)->word, periodDir, periodURL);
    RenderPage(*site, *r, nullptr, 1, specs, *files, 1, 10, category, options, settings);
  }
  specs->SetPaths("time", periodDir, periodURL);
  RenderPage(*site, nullptr, &kTimeShape, 1, specs, *files, 1, 10, category, options, settings);
  specs->SetPaths("dow", periodDir, periodURL);
  RenderPage(*site, nullptr, &kDayOfWeekShape, 1, specs, *files, 1, 10, category, options, settings);
}

const AdminTallyPages* pSiteWidePageWriters() {
  static const AdminTallyPages pages = {CreateOverallUpdateHTML, CreateOverallIndexHTML, AdminCreateOverallTopHTML,
                                        AdminWritePeriodPages,   AdminShowSiteWideReport, SetTallyNote};
  return &pages;
}

bool bSiteWidePageShown(int reportType, int mode, const char* kind) {
  const SiteKind* site = pSiteKind(reportType);
  return site && (mode == 1 || mode == 2) && (pRankedKind(*site, kind) || pClockShape(mode, kind));
}

void AdminShowSiteWideReport(int reportType, ReportSpecs* specs, const char* report, int mode,
                             ProgramOptions* options, int verbose, long start, long show, const char* category,
                             const char* kind, int format) {
  // A page that is not shown is the caller's to answer (the usage page).
  if (!bSiteWidePageShown(reportType, mode, kind)) {
    specs->NoRedirect = 1;
    return;
  }
  const SiteKind* site = pSiteKind(reportType);
  const RankedKind* ranked = pRankedKind(*site, kind);
  const ClockShape* clock = pClockShape(mode, kind);

  const char sep = options->PathSeparator;
  const std::string dir = std::string(options->InstallDir) + "data" + sep + report + sep;
  AdminReportOptions settings;
  // A file that cannot be used gives no page: the viewer stand-in has read
  // the same file before it called the entry points, and answered its
  // failure.
  if (!settings.LoadOptions((dir + report + ".cfg").c_str(), report, options)) {
    specs->NoRedirect = 1;
    return;
  }
  SetLocale(&settings.Locale);
  AdminResultSet set(*pAdminFileTable(reportType), dir.c_str(), lAdminRowLimit(start, show), 1, 1);
  // The members the last finished tally left out, named as on its pages.
  SetTallyNote(TallyLeftOutNote(dir).c_str());
  if (Notes* console = pAdminTallyConsole(); verbose && console) console->Progress("    Creating reports...\n");

  RenderPage(*site, ranked, clock, mode == 1 ? 1 : format, specs, set, start, show, category, options, &settings);
}

Status DoSiteWideViewerRequest(ProgramOptions& options, const char* report, int reportType, CZarnCGI& request,
                               Answer& answer) {
  const char* base = request.GetValue("base");
  const char sep = options.PathSeparator;
  std::string config = options.ReportDataDir(report) + report + ".cfg";
  AdminReportOptions settings;
  if (Status loaded = settings.LoadOptions(config.c_str(), report, &options); !loaded) return loaded;
  SetLocale(&settings.Locale);
  if (std::strcmp(base, "status") == 0) {
    answer = ReportUpdateStatus(options, report, settings.Paths, "Full/bandwidth.html");
    return Status::Ok();
  }
  if (std::strcmp(base, "update") == 0) return DoOverallUpdate(options, settings, report, request, answer);

  const bool drilldown = std::strcmp(base, "drilldown") == 0;
  const char* category = request.GetValue("category");
  const char* kind = request.GetValue("type");
  long start = 1, show = 10, total = 0, format = 0;
  bool good = IsCategory(category) && ReadWhole(request.GetValue("start"), 1, start) &&
              ReadWhole(request.GetValue("show"), 10, show) && ReadWhole(request.GetValue("total"), 0, total) &&
              ReadWhole(request.GetValue("format"), 0, format);
  const int mode = drilldown ? 1 : 2;
  const bool clock = pClockShape(mode, kind) != nullptr;
  if (!good || !bSiteWidePageShown(reportType, mode, kind)) return Status::BadRequest();
  // "total" asks for every row: the first page of that many.
  if (!drilldown && *request.GetValue("total") && !*request.GetValue("start")) {
    start = 1;
    show = total;
  }
  if (start < 1) start = 1;
  if (start > kMaxStart) start = kMaxStart;
  if (show < 1) show = 1;
  if (show > kMaxShow) show = kMaxShow;

  // Output files go to the report's own dynamic directory under names made
  // here; files of earlier requests older than an hour are removed.
  const std::string dynamicDir = std::string(settings.Paths.HTMLDir) + "dynamic" + sep;
  const std::string dynamicURL = std::string(settings.Paths.HTMLURL) + "dynamic/";
  mkdir(dynamicDir.c_str(), options.Restrictive ? 0755 : 0777);
  // A dynamic directory that is a link (or no directory) is not ours to
  // write in or to clean.
  const std::string inside = std::string(settings.Paths.HTMLDir) + "dynamic";
  if (!bIsRealParentDirectory(inside.c_str()) || !bIsRealParentDirectory((dynamicDir + "x").c_str()) ||
      !CleanDynamicDirectory(dynamicDir))
    return Status::BadRequest();
  const char* extension = format == 2 && !drilldown ? ".rtf" : drilldown || format == 1 || clock ? ".html" : ".csv";
  std::string name = NewDynamicName(dynamicDir, extension);
  if (name.empty()) return Status::BadRequest();
  ReportSpecs specs;
  specs.SetPaths(name.c_str(), dynamicDir.c_str(), dynamicURL.c_str());
  BoundedCopy(specs.PagePath, sizeof specs.PagePath, (dynamicDir + name + extension).c_str());
  BoundedCopy(specs.PageURL, sizeof specs.PageURL, (dynamicURL + name + extension).c_str());
  if (!drilldown) specs.Frames = specs.Graph = specs.CSV = 0;
  // Through the entry points of the kinds, as the real viewer calls them.
  SetAdminTallyPages(pSiteWidePageWriters());
  SiteWideEntry entry = pSiteWideEntry(reportType);
  entry(&specs, report, mode, &options, 0, start, show, category, kind, static_cast<int>(format));
  if (!specs.NoRedirect) answer = drilldown ? Answer::Redirect(specs.PageURL) : ExportAnswer(specs.PageURL);
  return Status::Ok();
}
