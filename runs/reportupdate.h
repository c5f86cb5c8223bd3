// The update of a report asked of its viewer ("base=update") and the page
// that shows how it goes ("base=status"), the same for every kind of report:
// the password that guards the update, one run of a report at a time, the
// progress page, the report's frames in their updating form, and the engine
// started in the background on the report. A kind gives only what differs
// (admin/kindroles.h): where its settings keep the paths and the password,
// and how its top frame and frameset are written.
//
// The engine writes the same progress page while it runs and when it ends
// (WriteReportProgress); the ended page sends the window back to the report.
#pragma once

#include <functional>

#include "cgi/answer.h"
#include "util/status.h"

class CZarnCGI;
class ProgramOptions;
struct ReportPaths;

struct ReportUpdateTarget {
  const char* report = nullptr;        // a name that passed the report-name rule
  ReportPaths* paths = nullptr;        // the report's directories and addresses
  bool protectUpdate = false;          // the settings ask for the password to update
  const char* passwordHash = "";       // the stored hash; empty: no password
  std::function<void()> updatingFrames;  // top frame and frameset over the status page
  // The page of all dates in the report's frameset (from its HTML address),
  // which the status page offers once a run has ended without finishing.
  const char* bodyPage = "Full/executive.html";
};

// The report's settings as the update needs them.
template <class Settings>
ReportUpdateTarget UpdateTargetOf(const char* report, Settings& settings, std::function<void()> updatingFrames) {
  ReportUpdateTarget t;
  t.report = report;
  t.paths = &settings.Paths;
  t.protectUpdate = settings.ProtectUpdate != 0;
  t.passwordHash = settings.Password;
  t.updatingFrames = std::move(updatingFrames);
  return t;
}

// "update": the password when the settings ask for one; then, unless a run
// of the report holds "update.lck" (the locked page answers), the progress
// page, the updating frames and the engine ("-update") started in the
// background, holding the lock until it ends; the answer sends the window
// to the report's frameset. A password typed right adds the visit's cookie
// to the answer. The language strings and the store are shut down before
// the engine starts (the caller has nothing left to close). NotStarted
// when the engine's process cannot be made: the caller answers it, after
// the cookie the answer holds. An update asked by a link answers the form
// that posts it; a password missing or wrong answers the password prompt.
Status RunReportUpdate(ProgramOptions& options, const ReportUpdateTarget& target, CZarnCGI& request,
                       Answer& answer);

// The answer to "status": whether the engine runs on the report and how its
// last run ended, from its locks and its record (runs/runstate.h): while it
// runs, the report's progress page ("Full/update.html"); once it has
// finished, a page that sends the window to the report; else what happened,
// with a link to bodyPage as the last complete run left it.
Answer ReportUpdateStatus(ProgramOptions& options, const char* report, ReportPaths& paths, const char* bodyPage);

// "status" or "update", by the request's "base"; what RunReportUpdate
// returns.
Status AnswerUpdateRequest(ProgramOptions& options, const ReportUpdateTarget& target, CZarnCGI& request,
                           Answer& answer);

// The progress page of a run at the percent with the text: while it runs it
// reloads the status page, once done it sends the window to the report's
// frameset. The same page for every kind.
void WriteReportProgress(ProgramOptions& options, ReportPaths& paths, bool done, int percent, const char* text);
