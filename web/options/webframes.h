// The frame pages of a web report: the frameset "index.html", the top frame
// "rpttop.html" from the installation's template, the period list
// "noframes.html" and the per-period "noframes.html". The summary menu
// follows the report's summary switches; see core/framepages.h for the rest.
#pragma once

class ProgramOptions;
class WebReportOptions;
class VSDBCategoryResult;
class VSDBReports;
class VSDBArchive;

void CreateWebIndexHTML(const char* path, ProgramOptions* options, WebReportOptions* settings,
                        VSDBCategoryResult* periods, int bUpdate);
void CreateWebReportTopHTML(const char* path, ProgramOptions* options, WebReportOptions* settings,
                            VSDBCategoryResult* periods, VSDBReports* custom, VSDBArchive* archive, int bUpdate);
void CreateWebNoFramesMonthHTML(const char* path, ProgramOptions* options, WebReportOptions* settings,
                                VSDBCategoryResult* periods);
void CreateWebNoFramesHTML(const char* path, const char* period, ProgramOptions* options,
                           WebReportOptions* settings, VSDBCategoryResult* periods, VSDBReports* custom,
                           VSDBArchive* archive);
