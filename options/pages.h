// Page writers and page pieces shared by every report kind: the usage,
// editing-disabled, locked and crashed pages, the password prompt, the
// options frameset, the placeholder and progress pages of a report, the
// scripts that point a report window's top frame (rptTop) at the right
// programs, the footer, the character-set header and the RTF prologue.
//
// Texts of the configuration and of callers are escaped for where they land
// (script strings, attributes, HTML text); language texts are the page's
// own markup and go in as they are.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <iosfwd>
#include <string>

#include "cgi/answer.h"
#include "cgi/cgi.h"
#include "install/config.h"
#include "util/records.h"

// Response pages, written whole to out. A null paths means "no report".
void BadUsage(std::ostream& out);
void CreateDisabledMessage(std::ostream& out, ProgramOptions* options, ReportPaths* paths);
void CreateCrashedHTML(std::ostream& out, ProgramOptions* options, ReportPaths* paths);
// The answer while a run holds the report: it is busy, try again later.
Answer LockedAnswer(ProgramOptions* options, ReportPaths* paths, int hideLoading);
// kind 0..6 picks the hidden fields (options/edit, options/remove, update,
// custom + extraFields, options/titles, options/removearc, options +
// extraFields: an option page asked again). extraFields is markup the
// caller built (its values escaped).
void GetPassword(std::ostream& out, int kind, ProgramOptions* options, ReportPaths* paths, int retry,
                 const char* extraFields);
// The same prompt as the answer of a request (the update's password).
Answer PasswordAnswer(int kind, ProgramOptions* options, ReportPaths* paths, int retry, const char* extraFields);
// The password prompt of a request answered where it was made (a save in
// the body frame of the options frameset): its form posts the request's own
// fields again with the password, so that nothing typed is lost and the
// answer lands in the same frame. message (a language text id) says what
// waits for the password.
void GetPasswordAgain(std::ostream& out, ProgramOptions* options, ReportPaths* paths, int retry, CZarnCGI& request,
                      long message);
// An update asked for by a link (the top frame's Update button), not
// posted: a small form that posts base=update with our token, sent at once
// when the browser says the link was on our own page (Sec-Fetch-Site
// same-origin) and shown with its button otherwise. Nothing is started.
Answer UpdateFormAnswer(ProgramOptions* options, ReportPaths* paths);
void CreateOptionsFrame(std::ostream& out, ProgramOptions* options, ReportPaths* paths, int reportKind, int admin,
                        int defaults);

// Page files, written whole beside their place and put there (WritePageFile):
// 1 when the page is in place, 0 when it could not be written whole.
[[nodiscard]] int CreateBlankHTML(const char* path, ProgramOptions* options, ReportPaths* paths, int hideLoading,
                                  int brief);
[[nodiscard]] int CreateUpdateHTML(const char* path, const char* url, ProgramOptions* options, ReportPaths* paths,
                                   int refreshSeconds, int hideLoading, int finished, int percent1, const char* text1,
                                   int percent2, const char* text2);
[[nodiscard]] int CreateDrillDownStatusHTML(const char* path, const char* url, ProgramOptions* options,
                                            ReportPaths* paths, int refreshSeconds, int hideLoading, int percent,
                                            const char* text);

// Text pieces, written into out (size bytes, always NUL-ended, cut to fit).
// The link arguments are addresses the caller built (request values in them
// URL-encoded); they are escaped for the script strings they land in. These
// buffer forms are what the package's engine and report viewer call (the
// archive script has no caller in this tree but its tests); page writers
// here use the string forms below where there is one, and the buffer forms
// wrap those.
void CreateButtonJavaScript(char* out, size_t size, ProgramOptions* options, ReportPaths* paths,
                            const char* graph, const char* exportCSV, const char* exportAllCSV,
                            const char* exportHTML, const char* exportAllHTML, const char* exportRTF,
                            const char* exportAllRTF, const char* help);
void CreateArchiveJavaScript(char* out, size_t size, ProgramOptions* options, const char* graph,
                             const char* exportCSV, const char* exportHTML, const char* exportRTF);
// The FixTopLinks and LoadPage functions, without script tags.
void CreateOptionsScript(char* out, size_t size, ProgramOptions* options, ReportPaths* paths, const char* help);
void GetFooter(char* out, int size, ProgramOptions* options);
void GetRTFHeader(char* out, int size);
// out holds one language text (1000 characters); returns out.
char* GetHTMLCharSetHeader(char* out);

// The same pieces as strings, for page writers that build std::string.
std::string HTMLCharSetHeader();
std::string Footer(ProgramOptions* options);
std::string HideLoadingScript();
// The FixTopLinks function of an archived page: its graph and export links,
// the archive's help page and export choices (script-escaped here).
std::string ArchiveFixTopLinks(ProgramOptions* options, const char* graph, const char* exportCSV,
                               const char* exportHTML, const char* exportRTF);
// Writes a page file whole beside path and renames it over it: 1 when it is
// in place, 0 when it could not be written whole (the page before it stays).
[[nodiscard]] int WritePageFile(const char* path, const std::string& text);

// The top frames of report windows are copied from the installation's
// templates line by line, some lines (the markers) filled in. fill gets
// each line without its line feed and gives what stands for it, line feeds
// included. A last line without a line feed is copied too, unless
// endedLinesOnly. The lines are read whole, however long.
using TemplateFill = std::function<std::string(const std::string& line)>;
void CopyTemplateLines(FILE* in, FILE* out, bool endedLinesOnly, const TemplateFill& fill);
// The same from the template file to the page file, written whole beside
// its place and put there: 1 when it is in place, or when there is no
// template (no top frame, by design); 0 when it could not be written whole.
[[nodiscard]] int WriteFromTemplate(const char* path, const std::string& templatePath, bool endedLinesOnly,
                                    const TemplateFill& fill);
// What stands for a template's "#CONFIG#" line: the programs' extension and
// the two addresses of the report as script variables (null: empty).
std::string TemplateConfigLines(const char* cgiExt, const char* htmlUrl, const char* cgiUrl);
// A language text used as a format: its first "%s" takes arg, "%%" is '%'.
// Safe with any text: other '%' sequences are copied as they are.
std::string FormatLanguageText(long id, const char* arg);
