// The frame pages of a proxy report: the frameset "index.html", the top frame
// "rpttop.html" from the installation's template, the period list
// "noframes.html" and the per-period "noframes.html". The summary menu
// follows the report's summary switches; see core/framepages.h for the rest.
#pragma once

class ProgramOptions;
class ProxyReportOptions;
class VSDBCategoryResult;
class VSDBReports;
class VSDBArchive;

void CreateProxyReportTopHTML(const char* path, ProgramOptions* options, ProxyReportOptions* settings,
                              VSDBCategoryResult* categories, VSDBReports* custom, VSDBArchive* archive,
                              int bUpdate);
void CreateProxyIndexHTML(const char* path, ProgramOptions* options, ProxyReportOptions* settings,
                          VSDBCategoryResult* categories, int updating);
void CreateProxyNoFramesHTML(const char* path, const char* category, ProgramOptions* options,
                             ProxyReportOptions* settings, VSDBCategoryResult* categories, VSDBReports* custom,
                             VSDBArchive* archive);
void CreateProxyNoFramesMonthHTML(const char* path, ProgramOptions* options, ProxyReportOptions* settings,
                                  VSDBCategoryResult* categories);
