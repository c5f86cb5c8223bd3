// The two files of the administration window: its top frame, written from
// the installation's template "admtop.html", and the frameset whose body
// frame shows the site page. Both belong in one directory: the frameset
// loads the top frame by its bare name.
#pragma once

#include "util/records.h"

class ProgramOptions;

// paths: the HTML URL and CGI URL of the directory that holds vsadmin.
// Each writes its page whole beside it and puts it in place: 1 when it is
// there, 0 when it could not be written whole (the page before it stays).
// Without the installation's template "admtop.html" the top frame is not
// written: nothing to write is 1.
[[nodiscard]] int CreateAdminReportTopHTML(const char* path, ProgramOptions* options, ReportPaths* paths);
[[nodiscard]] int CreateAdminIndexHTML(const char* path, ProgramOptions* options, ReportPaths* paths);
