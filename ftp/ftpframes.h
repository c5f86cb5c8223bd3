// The frame pages of an FTP report: the frameset "index.html", the top frame
// "rpttop.html" from the installation's template, the period list
// "noframes.html" and the per-period "noframes.html". The summary menu
// follows the report's summary switches; see core/framepages.h for the rest.
#pragma once

class ProgramOptions;
class FTPReportOptions;
class VSDBCategoryResult;
class VSDBReports;
class VSDBArchive;

void CreateFTPReportTopHTML(const char* path, ProgramOptions* options, FTPReportOptions* settings,
                            VSDBCategoryResult* categories, VSDBReports* custom, VSDBArchive* archive, int bUpdate);
void CreateFTPIndexHTML(const char* path, ProgramOptions* options, FTPReportOptions* settings,
                        VSDBCategoryResult* categories, int updating);
void CreateFTPNoFramesHTML(const char* path, const char* category, ProgramOptions* options,
                           FTPReportOptions* settings, VSDBCategoryResult* categories, VSDBReports* custom,
                           VSDBArchive* archive);
void CreateFTPNoFramesMonthHTML(const char* path, ProgramOptions* options, FTPReportOptions* settings,
                                VSDBCategoryResult* categories);
