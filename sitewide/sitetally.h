// The tally of a site-wide report: the web, proxy or FTP reports its
// settings choose (by type, include and exclude patterns) are read one at a
// time from their databases, opened read-only, and their totals per period
// and their stored summaries of hours, days of the week and (web) browsers
// and platforms are added into the site-wide report's result files
// (sitewide/siteresult.h). A progress page follows the run; at the end every
// period's pages and the report's frames are written by the page writers.
//
// Locks: a member report is read under its report lock (runs/reportlock.h),
// the engine's own: a kernel lock on "<member>.lck" in its data directory.
// A member whose lock a live process holds (an analysis, another tally) is
// waited for a bounded time and then left out; the lock of a holder that
// is gone is taken over. The site-wide report itself is held by the same
// kind of lock on "<report>.lck" for the whole run, so a second tally of it
// is refused before it changes anything.
//
// A member left out (being analysed, damaged, without usable settings) is
// named: on the console, on standard error whatever the console, in a note
// on the pages the tally writes, and in the status. Members are opened
// read-only and never written: a damaged file is reported, not mended.
//
// The figures go into new result files beside the old ones, which they
// replace only once the tally has finished: a tally that fails or is
// killed leaves the last finished tally's results whole (a killed tally
// that had finished has its files put in place by the next one).
//
// Member settings, titles, browser and platform texts are data: they are
// stored and printed as they are, never used as formats or markup here.
#pragma once

#include <string>

#include "util/notes.h"
#include "util/status.h"

class AdminReportOptions;
struct AdminFileTable;
class AdminResultSet;
class DBAdminResult;
class ProgramOptions;
class ReportSpecs;
struct ReportPaths;

// The page writers a tally calls. Any entry may be null: that step writes
// nothing and the tally goes on (the result files are complete either way).
struct AdminTallyPages {
  // The progress page "update.html" of the report's "Full" directory.
  void (*UpdatePage)(const char* path, const char* address, ProgramOptions* options, ReportPaths* paths,
                     int refreshSeconds, int hideLoading, int done, int percent, const char* text);
  // The frameset "index.html".
  void (*IndexPage)(const char* path, ProgramOptions* options, ReportPaths* paths, AdminReportOptions* settings,
                    int updating);
  // The top frame "srvtop.html" of a report of the type (101, 102, 103);
  // periods is the "dirtcat" file, or null while the tally runs.
  void (*TopPage)(int reportType, const char* path, ProgramOptions* options, ReportPaths* paths,
                  DBAdminResult* periods, int updating);
  // Every page of one period, into the period's directory (it exists) and
  // address; the specs' paths are the writer's to set per page.
  void (*PeriodPages)(int reportType, ReportSpecs* specs, AdminResultSet* files, const char* category,
                      const char* periodDir, const char* periodURL, ProgramOptions* options,
                      AdminReportOptions* settings);
  // Viewing (mode 1) and exporting (mode 2) one page of one period: the
  // other modes of the entry points below.
  void (*Show)(int reportType, ReportSpecs* specs, const char* report, int mode, ProgramOptions* options,
               int verbose, long start, long show, const char* category, const char* kind, int format);
  // The note naming the members left out of the tally, shown on the pages
  // written after it; "" once they are written (and when none was).
  void (*LeftOut)(const char* note);
};

// The page writers used by the entry points below; null (the start) writes
// no pages. The program that runs tallies or shows site-wide pages sets it
// once at its start.
void SetAdminTallyPages(const AdminTallyPages* pages);
const AdminTallyPages* pGetAdminTallyPages();

// How a tally ended.
enum class TallyResult {
  kDone,         // over every member
  kBusy,         // another tally of the report holds it: nothing changed
  kNotSiteWide,  // the type is not a site-wide one
  kBadSettings,  // the site-wide settings are missing or of another kind: nothing changed
  kNotStored,    // a row of the results could not be stored: the last results stay, and the pages show them
  kLeftOut,      // done, but members were left out (each named in the notes and on the pages)
  kNoStart,      // the store or the language file could not be started (RunSiteWideTally)
};

// Mode 0 of a site-wide report of the type (101, 102, 103): the tally, then
// the pages. The console lines of the tally and the members left out go to
// notes; the failure of settings that cannot be used to *failure when given.
[[nodiscard]] TallyResult TallySiteWideReport(int reportType, ReportSpecs* specs, const char* report,
                                              ProgramOptions* options, Notes& notes, const AdminTallyPages* pages,
                                              Status* failure = nullptr);

// The engine's run of a site-wide report of the type: starts the store and
// the language file, tallies with the page writers set above and shuts both
// down.
[[nodiscard]] TallyResult RunSiteWideTally(ProgramOptions& options, const char* report, int reportType, Notes& notes,
                                           Status* failure = nullptr);

// Where the verbose console lines of a tally, view or export started
// through the entry points below go; the program that calls them sets it
// once at its start. Null (the start): nowhere.
void SetAdminTallyConsole(Notes* console);
// That console; null when none is set.
Notes* pAdminTallyConsole();

// The note naming the members the finished tally whose results are in
// place left out, and why ("Left out of these figures: ..."), kept in the
// report's data directory (adminDir, ending with the separator) with the
// results; "" when it left none out. Every page and export of the results
// shows it.
std::string TallyLeftOutNote(const std::string& adminDir);

// How long a tally waits for a member that a live process holds (seconds;
// 60 at the start), and, for tests, a function called while the tally
// holds a member's lock, before it reads the member.
void SetAdminTallyMemberWait(double seconds);
void SetAdminTallyMemberHook(void (*hook)(const char* member));

// A site-wide kind's entry point below.
using SiteWideEntry = void (*)(ReportSpecs* specs, const char* report, int mode, ProgramOptions* options,
                               int verbose, long start, long show, const char* category, const char* kind,
                               int format);

// The result files of a site-wide type's tally and its entry point; null
// for a type that is not site-wide.
const AdminFileTable* pAdminFileTable(int reportType);
SiteWideEntry pSiteWideEntry(int reportType);

// The entry points of the three kinds: mode 0 tallies (start, show,
// category, kind and format unused), modes 1 and 2 view or export through
// the page writers' Show.
void AdminProcessWebReports(ReportSpecs* specs, const char* report, int mode, ProgramOptions* options, int verbose,
                            long start, long show, const char* category, const char* kind, int format);
void AdminProcessProxyReports(ReportSpecs* specs, const char* report, int mode, ProgramOptions* options,
                              int verbose, long start, long show, const char* category, const char* kind,
                              int format);
void AdminProcessFTPReports(ReportSpecs* specs, const char* report, int mode, ProgramOptions* options, int verbose,
                            long start, long show, const char* category, const char* kind, int format);
