// The frame pages of a web report: the frameset "index.html", the top frame
// "rpttop.html" from the installation's template, the period list
// "noframes.html" and the per-period "noframes.html". The summary menu
// follows the report's summary switches; see options/framepages.h for the
// rest.
// Each returns 1 when its page is in place, 0 when it could not be written
// whole.
#pragma once

class ProgramOptions;
class WebReportOptions;
class VSDBCategoryResult;
class VSDBReports;
class VSDBArchive;

[[nodiscard]] int CreateWebIndexHTML(const char* path, ProgramOptions* options, WebReportOptions* settings,
                                     VSDBCategoryResult* periods, int bUpdate);
[[nodiscard]] int CreateWebReportTopHTML(const char* path, ProgramOptions* options, WebReportOptions* settings,
                                         VSDBCategoryResult* periods, VSDBReports* custom, VSDBArchive* archive,
                                         int bUpdate);
[[nodiscard]] int CreateWebNoFramesMonthHTML(const char* path, ProgramOptions* options, WebReportOptions* settings,
                                             VSDBCategoryResult* periods);
[[nodiscard]] int CreateWebNoFramesHTML(const char* path, const char* period, ProgramOptions* options,
                                        WebReportOptions* settings, VSDBCategoryResult* periods, VSDBReports* custom,
                                        VSDBArchive* archive);
