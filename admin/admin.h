// The administration requests of vsadmin: the site page, the new-report
// form and its name check, creation and removal of reports, the page of
// default settings and the options handler of site-wide reports. Each
// writes the whole response of the request itself.
#pragma once

#include <string>

class ProgramOptions;
class CZarnCGI;

// The site page: every report with its title and name, and the buttons to
// view, create, edit and remove reports.
void AdminSiteReport(ProgramOptions* options);
// The new-report form, posted back with base=newverify, rptName, rptType.
void AdminNewReport(ProgramOptions* options);
// The new-report form showing the reason (language string id, 0 for none)
// why the name was refused, with the name and type filled in.
void AdminNewReportForm(ProgramOptions* options, long reasonId, const char* name, int type);
// The title line of the new-report form and of the pages of its check.
std::string NewReportTitle();
// Checks a proposed (lower-cased) name: a name that fails answers the form
// again with the reason; one that passes answers a form that posts
// base=create with the name, the type and our token, sent at once when
// fromOurForm (the check came from our own form, by bChangeNotOurs) and
// shown with its button otherwise.
void AdminVerifyReport(ProgramOptions* options, char* name, int type, int fromOurForm = 0);
// Creates a report of the type (directories, settings from the type's
// template, its viewing program, its entry in the list, a first engine
// run); batch 0 answers with a redirect to the new report's options.
// Batch 1 answers nothing on success and returns the engine's exit status.
// A report that cannot be made gets AdminFatalError's answer (or, for a bad
// name or type outside batch, BadUsage) and -1.
int AdminCreateNewReport(ProgramOptions* options, char* name, int type, int batch);
// Removes a report of the list of reports with all its files.
void AdminRemoveReport(ProgramOptions* options, const char* name, int batch);
// Answers a fatal error of creation or removal (batch 1: a plain line, else
// a small HTML page); the caller then stops and returns its failure.
void AdminFatalError(const char* message, int batch);
// Copies a file byte for byte; a source that cannot be read or a target
// that cannot be written copies nothing and is not reported.
void DoCopy(const char* from, const char* to);
// Starts the analysis engine ("vistrel" in the install directory) in the
// install directory with the arguments, without a shell, and waits for it.
// Returns its exit status, or -1 when it could not be started or did not
// end normally.
int iRunEngine(const char* installDir, const char* const* arguments);
// The page of links to the six kinds of default settings.
void AdminDisplayOptionsChoices(ProgramOptions* options);
// The options handler of site-wide reports (kind 101, 102, 103). False when
// the settings file cannot be used: its fatal answer is the whole response,
// and the program ends with status -1.
[[nodiscard]] bool DoAdminReportOptions(ProgramOptions& options, const char* report, int kind, CZarnCGI& request);
