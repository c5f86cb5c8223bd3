// The pages that present a report's archived copies: the archive window,
// its top frame (from the template "arctop.html"), the placeholder shown
// when nothing is archived, and the page for choosing copies to remove.
// Copies of type 1 are never listed. A null archive lists nothing.
#pragma once

#include <iosfwd>

#include "install/config.h"
#include "util/records.h"

class VSDBArchive;

// The archive's pages: 1 when the page is in place, 0 when it could not be
// written whole (the page before it stays). Without the installation's
// template "arctop.html" the top frame is not written: nothing to write is 1.
[[nodiscard]] int CreateArchiveIndexHTML(const char* path, ProgramOptions* options, const char* title,
                                         VSDBArchive* archive);
[[nodiscard]] int CreateArchiveReportTopHTML(const char* path, ProgramOptions* options, ReportPaths* paths,
                                             VSDBArchive* archive);
[[nodiscard]] int CreateArchiveBlankHTML(const char* path, ProgramOptions* options);
// The removal page as the response. A non-empty password is posted along
// with the removal request (never put into an address).
void CreateRemoveArchived(std::ostream& out, ProgramOptions* options, ReportPaths* paths, VSDBArchive* archive,
                          const char* password, const char* help);
