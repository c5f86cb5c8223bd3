// The pages of site-wide reports: ranked pages (reports by bandwidth, hits,
// page views, visits, sessions or downloads; browsers and platforms by
// visits), day-of-week and time-of-day pages, each with its graph page and
// CSV companion; the CSV and RTF exports of the ranked pages; the frameset
// and top frame of a site-wide report (its progress page is every kind's,
// runs/progresspage.h); viewing and exporting one page of one period; and
// the overall update that starts the engine.
//
// Every renderer here is a thin entry point onto one routine per page shape
// (ranked by report, ranked by name, day of week, time of day) driven by the
// tables of kinds and measures in siterender.h. A page file is written
// beside its final name and renamed over it, so a viewer never reads half a
// page. Texts from settings, result files and requests are escaped for
// where they land (HTML, script strings, URLs, RTF, CSV); language texts are
// the pages' own markup and go in as they are.
#pragma once

#include "cgi/answer.h"
#include "util/status.h"

class AdminReportOptions;
class CZarnCGI;
class DBAdminResult;
class ProgramOptions;
class ReportSpecs;
struct ReportPaths;

// Ranked pages (page, graph page "gr<kind>.html", CSV companion). The report
// type (101, 102, 103) only chooses the help page.
void AdminCreateBandwidthHTML(int reportType, ReportSpecs* specs, DBAdminResult* result, long start, long show,
                              const char* category, ProgramOptions* options, AdminReportOptions* settings,
                              long reportCount, long totalMB, long totalBytes);
void AdminCreateHitHTML(int reportType, ReportSpecs* specs, DBAdminResult* result, long start, long show,
                        const char* category, ProgramOptions* options, AdminReportOptions* settings,
                        long reportCount, long total);
void AdminCreateViewHTML(int reportType, ReportSpecs* specs, DBAdminResult* result, long start, long show,
                         const char* category, ProgramOptions* options, AdminReportOptions* settings,
                         long reportCount, long total);
void AdminCreateSessionHTML(int reportType, ReportSpecs* specs, DBAdminResult* result, long start, long show,
                            const char* category, ProgramOptions* options, AdminReportOptions* settings,
                            long reportCount, long total);
void AdminCreateVisitHTML(ReportSpecs* specs, DBAdminResult* result, long start, long show, const char* category,
                          ProgramOptions* options, AdminReportOptions* settings, long reportCount, long total);
void AdminCreateDownloadHTML(ReportSpecs* specs, DBAdminResult* result, long start, long show,
                             const char* category, ProgramOptions* options, AdminReportOptions* settings,
                             long reportCount, long total);
void AdminCreateWebBrowserHTML(ReportSpecs* specs, DBAdminResult* result, long start, long show,
                               const char* category, ProgramOptions* options, AdminReportOptions* settings,
                               long nameCount, long visitsTotal, long viewsTotal);
void AdminCreateWebPlatformHTML(ReportSpecs* specs, DBAdminResult* result, long start, long show,
                                const char* category, ProgramOptions* options, AdminReportOptions* settings,
                                long nameCount, long visitsTotal, long viewsTotal);

// The last row's text of a ranked page: the totals line and the paging
// links, into out (10000 characters).
void CreateAdminNavigationScript(ReportSpecs* specs, char* out, int totals, long show, long start, long lineTotal,
                                 long pagingTotal, long walked, long shown, const char* kind,
                                 const char* category, const char* unit, const char* label,
                                 ProgramOptions* options, AdminReportOptions* settings, int summary);

// CSV exports: every row the walk yields, into the specs' page file.
void AdminExportBandwidthCSV(ReportSpecs* specs, DBAdminResult* result, const char* category,
                             ProgramOptions* options, long totalMB, long totalBytes);
void AdminExportHitsCSV(ReportSpecs* specs, DBAdminResult* result, const char* category, ProgramOptions* options,
                        long total);
void AdminExportViewsCSV(ReportSpecs* specs, DBAdminResult* result, const char* category,
                         ProgramOptions* options, long total);
void AdminExportVisitsCSV(ReportSpecs* specs, DBAdminResult* result, const char* category,
                          ProgramOptions* options, long total);
void AdminExportSessionsCSV(ReportSpecs* specs, DBAdminResult* result, const char* category,
                            ProgramOptions* options, long total);
void AdminExportDownloadsCSV(ReportSpecs* specs, DBAdminResult* result, const char* category,
                             ProgramOptions* options, long total);
void AdminExportWebBrowserCSV(ReportSpecs* specs, DBAdminResult* result, const char* category,
                              ProgramOptions* options, long visitsTotal, long viewsTotal);
void AdminExportWebPlatformCSV(ReportSpecs* specs, DBAdminResult* result, const char* category,
                               ProgramOptions* options, long visitsTotal, long viewsTotal);

// RTF exports: the rows from start to the file's row limit.
void AdminCreateBandwidthRTF(ReportSpecs* specs, DBAdminResult* result, long start, const char* category,
                             AdminReportOptions* settings, long reportCount, long totalMB, long totalBytes);
void AdminCreateHitRTF(ReportSpecs* specs, DBAdminResult* result, long start, const char* category,
                       AdminReportOptions* settings, long reportCount, long total);
void AdminCreateViewRTF(ReportSpecs* specs, DBAdminResult* result, long start, const char* category,
                        AdminReportOptions* settings, long reportCount, long total);
void AdminCreateVisitRTF(ReportSpecs* specs, DBAdminResult* result, long start, const char* category,
                         AdminReportOptions* settings, long reportCount, long total);
void AdminCreateSessionRTF(ReportSpecs* specs, DBAdminResult* result, long start, const char* category,
                           AdminReportOptions* settings, long reportCount, long total);
void AdminCreateDownloadRTF(ReportSpecs* specs, DBAdminResult* result, long start, const char* category,
                            AdminReportOptions* settings, long reportCount, long total);
void AdminCreateWebBrowserRTF(ReportSpecs* specs, DBAdminResult* result, long start, const char* category,
                              AdminReportOptions* settings, long nameCount, long visitsTotal, long viewsTotal);
void AdminCreateWebPlatformRTF(ReportSpecs* specs, DBAdminResult* result, long start, const char* category,
                               AdminReportOptions* settings, long nameCount, long visitsTotal, long viewsTotal);

// Day-of-week and time-of-day pages of the "dow" and "time" files. The
// totals are the period's grand totals: second measure (visits or
// sessions) first, then the first (views or downloads).
void AdminCreateWebDayOfWeekHTML(ReportSpecs* specs, DBAdminResult* result, const char* category,
                                 ProgramOptions* options, AdminReportOptions* settings, long secondTotal,
                                 long firstTotal);
void AdminCreateProxyDayOfWeekHTML(ReportSpecs* specs, DBAdminResult* result, const char* category,
                                   ProgramOptions* options, AdminReportOptions* settings, long secondTotal,
                                   long firstTotal);
void AdminCreateFTPDayOfWeekHTML(ReportSpecs* specs, DBAdminResult* result, const char* category,
                                 ProgramOptions* options, AdminReportOptions* settings, long secondTotal,
                                 long firstTotal);
void AdminCreateWebTimeHTML(ReportSpecs* specs, DBAdminResult* result, const char* category,
                            ProgramOptions* options, AdminReportOptions* settings, long secondTotal,
                            long firstTotal);
void AdminCreateProxyTimeHTML(ReportSpecs* specs, DBAdminResult* result, const char* category,
                              ProgramOptions* options, AdminReportOptions* settings, long secondTotal,
                              long firstTotal);
void AdminCreateFTPTimeHTML(ReportSpecs* specs, DBAdminResult* result, const char* category,
                            ProgramOptions* options, AdminReportOptions* settings, long secondTotal,
                            long firstTotal);
void AdminCreateWebDayOfWeekRTF(ReportSpecs* specs, DBAdminResult* result, const char* category,
                                AdminReportOptions* settings, long secondTotal, long firstTotal);
void AdminCreateProxyDayOfWeekRTF(ReportSpecs* specs, DBAdminResult* result, const char* category,
                                  AdminReportOptions* settings, long secondTotal, long firstTotal);
void AdminCreateFTPDayOfWeekRTF(ReportSpecs* specs, DBAdminResult* result, const char* category,
                                AdminReportOptions* settings, long secondTotal, long firstTotal);
void AdminCreateWebTimeRTF(ReportSpecs* specs, DBAdminResult* result, const char* category,
                           AdminReportOptions* settings, long secondTotal, long firstTotal);
void AdminCreateProxyTimeRTF(ReportSpecs* specs, DBAdminResult* result, const char* category,
                             AdminReportOptions* settings, long secondTotal, long firstTotal);
void AdminCreateFTPTimeRTF(ReportSpecs* specs, DBAdminResult* result, const char* category,
                           AdminReportOptions* settings, long secondTotal, long firstTotal);

// The frameset "index.html": the top frame over the status page of the
// viewer while updating, else over "Full/bandwidth.html".
void CreateOverallIndexHTML(const char* path, ProgramOptions* options, ReportPaths* paths,
                            AdminReportOptions* settings, int updating);
// The top frame "srvtop.html" from the installation's template, offering the
// kind's pages and the periods of the "dirtcat" file (null: the bandwidth
// page and "Full" alone). Nothing is written without the template.
void CreateOverallWebReportTopHTML(const char* path, ProgramOptions* options, ReportPaths* paths,
                                   DBAdminResult* periods, int updating);
void CreateOverallProxyReportTopHTML(const char* path, ProgramOptions* options, ReportPaths* paths,
                                     DBAdminResult* periods, int updating);
void CreateOverallFTPReportTopHTML(const char* path, ProgramOptions* options, ReportPaths* paths,
                                   DBAdminResult* periods, int updating);

// Every page of one period of a site-wide report of the type (its ranked
// pages, hours "time" and days "dow"), with start 1 and show 10, into the
// period's directory and address: what the tally writes after a run.
class AdminResultSet;
void AdminWritePeriodPages(int reportType, ReportSpecs* specs, AdminResultSet* files, const char* category,
                           const char* periodDir, const char* periodURL, ProgramOptions* options,
                           AdminReportOptions* settings);
// The top frame of a site-wide report of the type (101, 102, 103).
void AdminCreateOverallTopHTML(int reportType, const char* path, ProgramOptions* options, ReportPaths* paths,
                               DBAdminResult* periods, int updating);

// The page writers of site-wide reports in the form the tally calls them
// (sitewide/sitetally.h): progress page, frameset, top frame, the pages of a
// period, viewing and exporting. A program that tallies or shows site-wide
// reports hands them to SetAdminTallyPages at its start.
struct AdminTallyPages;
const AdminTallyPages* pSiteWidePageWriters();

// Viewing (mode 1) and exporting (mode 2) one kind of page of one period of
// a site-wide report of the type (101, 102, 103), from its result files
// opened read-only; the modes 1 and 2 of the tally's entry points. format
// (mode 2): 1 HTML, 2 RTF, anything else CSV. The caller checks category,
// start and show, and answers the page (specs' PageURL) unless NoRedirect:
// this sets it when it wrote none. A kind the mode does not show
// (bSiteWidePageShown) writes nothing: the caller answers the usage page.
bool bSiteWidePageShown(int reportType, int mode, const char* kind);
void AdminShowSiteWideReport(int reportType, ReportSpecs* specs, const char* report, int mode,
                             ProgramOptions* options, int verbose, long start, long show, const char* category,
                             const char* kind, int format);

// The overall update ("base=update" of a site-wide report): the password
// when ProtectUpdate asks for one, the updating pages, and the engine
// started in the background on the report; the answer into answer. Before
// the engine starts, the store and the language strings are closed: the
// engine opens them itself, and the caller has nothing left to close. What
// RunReportUpdate returns: NotStarted when the engine cannot be started.
Status DoOverallUpdate(ProgramOptions& options, AdminReportOptions& settings, const char* report,
                       CZarnCGI& request, Answer& answer);

// The viewer's requests of a site-wide report of the type: "status" (the
// progress page), "update" (DoOverallUpdate), "drilldown" (one ranked page
// inside the report window) and "export" (HTML, RTF or CSV). The category
// must be "Full" or a month of six digits and start, show, total and format
// whole numbers, else BadRequest, unanswered (the viewer answers its
// usage page); start and show are held within bounds. Output files go to
// the report's own dynamic directory under names made here, never from the
// request; a dynamic directory that is not ours, or no free name in it, is
// a BadRequest too. The failure when the report's settings cannot be used:
// nothing is answered, and the viewer gives its fatal answer and ends with
// status -1. A page viewed or exported is answered (into answer) by sending
// the browser to the file written.
Status DoSiteWideViewerRequest(ProgramOptions& options, const char* report, int reportType, CZarnCGI& request,
                               Answer& answer);
