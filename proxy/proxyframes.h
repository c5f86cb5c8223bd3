// The frame pages of a proxy report: the frameset "index.html", the top frame
// "rpttop.html" from the installation's template, the period list
// "noframes.html" and the per-period "noframes.html". The summary menu
// follows the report's summary switches; see options/framepages.h for the
// rest.
// Each returns 1 when its page is in place, 0 when it could not be written
// whole.
#pragma once

class ProgramOptions;
class ProxyReportOptions;
class VSDBCategoryResult;
class VSDBReports;
class VSDBArchive;

[[nodiscard]] int CreateProxyReportTopHTML(const char* path, ProgramOptions* options, ProxyReportOptions* settings,
                                           VSDBCategoryResult* categories, VSDBReports* custom, VSDBArchive* archive,
                                           int bUpdate);
[[nodiscard]] int CreateProxyIndexHTML(const char* path, ProgramOptions* options, ProxyReportOptions* settings,
                                       VSDBCategoryResult* categories, int updating);
[[nodiscard]] int CreateProxyNoFramesHTML(const char* path, const char* category, ProgramOptions* options,
                                          ProxyReportOptions* settings, VSDBCategoryResult* categories,
                                          VSDBReports* custom, VSDBArchive* archive);
[[nodiscard]] int CreateProxyNoFramesMonthHTML(const char* path, ProgramOptions* options, ProxyReportOptions* settings,
                                               VSDBCategoryResult* categories);
