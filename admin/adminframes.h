// The two files of the administration window: its top frame, written from
// the installation's template "admtop.html", and the frameset whose body
// frame shows the site page. Both belong in one directory: the frameset
// loads the top frame by its bare name.
#pragma once

#include "util/records.h"

class ProgramOptions;

// paths: the HTML URL and CGI URL of the directory that holds vsadmin.
// A template or a file that cannot be opened writes nothing.
void CreateAdminReportTopHTML(const char* path, ProgramOptions* options, ReportPaths* paths);
void CreateAdminIndexHTML(const char* path, ProgramOptions* options, ReportPaths* paths);
