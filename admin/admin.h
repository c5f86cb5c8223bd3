// The administration requests of vsadmin: the site page, the new-report
// form and its name check, creation and removal of reports, and the page of
// default settings. Each returns the request's answer (cgi/answer.h), which
// the program writes; none writes anything itself.
#pragma once

#include <string>

#include "cgi/answer.h"
#include "util/status.h"

class ProgramOptions;

// The site page: every report with its title and name, and the buttons to
// view, create, edit and remove reports.
Answer AdminSiteReport(ProgramOptions* options);
// The new-report form, posted back with base=newverify, rptName, rptType.
Answer AdminNewReport(ProgramOptions* options);
// The new-report form showing the reason (language string id, 0 for none)
// why the name was refused, with the name and type filled in.
Answer AdminNewReportForm(ProgramOptions* options, long reasonId, const char* name, int type);
// The title line of the new-report form and of the pages of its check.
std::string NewReportTitle();
// Checks a proposed (lower-cased) name: a name that fails answers the form
// again with the reason; one that passes answers a form that posts
// base=create with the name, the type and our token, sent at once when
// fromOurForm (the check came from our own form, by bChangeNotOurs) and
// shown with its button otherwise.
Answer AdminVerifyReport(ProgramOptions* options, char* name, int type, int fromOurForm = 0);
// Creates a report of the type (directories, settings from the type's
// template, its viewing program, its entry in the list, a first engine
// run); batch 0 answers (into answer) a redirect to the new report's
// options. Batch 1 answers nothing on success; the engine's exit status goes into
// *engineStatus (-1 when it did not run). A report that cannot be made is
// Refused with the message to give (or, for a bad name or type outside
// batch, BadRequest), nothing answered: the program answers it.
Status AdminCreateNewReport(ProgramOptions* options, char* name, int type, int batch, Answer& answer,
                            int* engineStatus = nullptr);
// Removes a report of the list of reports with all its files. A report not
// listed is Refused; one held by a run or a request is refused too: for a
// web request (batch 0) with its own page as the answer, else Refused. The
// answer of a web request is a redirect to the site page, or a page naming
// what could not be deleted; of a batch one, the text naming it (or none).
Status AdminRemoveReport(ProgramOptions* options, const char* name, int batch, Answer& answer);
// Copies a file byte for byte; a source that cannot be read or a target
// that cannot be written copies nothing and is not reported.
void DoCopy(const char* from, const char* to);
// Starts the analysis engine ("vistrel" in the install directory) in the
// install directory with the arguments, without a shell, and waits for it.
// Returns its exit status, or -1 when it could not be started or did not
// end normally.
int iRunEngine(const char* installDir, const char* const* arguments);
// The page of links to the six kinds of default settings.
Answer AdminDisplayOptionsChoices(ProgramOptions* options);
