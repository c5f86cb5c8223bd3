// Whether the engine runs on a report, and how its last run ended: what the
// status page of a report of any kind shows, taken from kernel locks and a
// record the engine writes, never from a page that a run left behind.
//
// In the report's data directory:
//   "engine.lck"  held (flock) by the engine from the moment it has the
//                 report until it has recorded how the run ended;
//   "update.lck"  held by an update request from before it writes its
//                 pages, and by the engine it starts, for that engine's life;
//   "engine.state" the record: one line "requested", "running", "ended" or
//                 "failed", then the exit status, the time and the process.
//
// A run that holds either lock runs (or is being started). With neither
// held, the record tells the rest: "ended" the run finished, "failed" it
// ended with the status it names (3: it was refused, the report being
// held), "running" the engine died before it finished, "requested" the
// engine an update started never got the report.
#pragma once

#include <ctime>
#include <string>

#include "cgi/answer.h"

class ProgramOptions;
struct ReportPaths;

enum class RunState {
  kNone,          // no run recorded
  kRunning,       // a run holds the report, or an update is starting one
  kEnded,         // the last run finished
  kFailed,        // the last run ended with a failure status
  kDied,          // the last run stopped before it finished (killed)
  kNeverStarted,  // the engine an update asked for never got the report
};

struct RunStatus {
  RunState state = RunState::kNone;
  int exitStatus = 0;  // of a failed run
  time_t when = 0;     // of the record
};

// The exit status of a run that was refused because something else held
// the report (an analysis, a tally, a removal).
constexpr int kRunRefusedStatus = 3;
// The exit status of a run that finished without some of its parts (a
// site-wide tally that left members out, which its pages name): it ended.
constexpr int kRunPartialStatus = 4;

// dataDir ends with the path separator. Reads only: takes no lock a writer
// would wait for, writes nothing.
RunStatus ReadRunStatus(const std::string& dataDir);

// ---- the engine's side (one run a process)

// The run has the report: holds "engine.lck" and records "running".
void NoteRunBegun(const std::string& dataDir);
// Records how the run ended (0 or kRunPartialStatus "ended", else "failed"
// with the status) and lets "engine.lck" go. A run that never began records its failure only when
// no other run holds the report (whose record stands).
void NoteRunEnded(const std::string& dataDir, int status);

// The same for a run inside a longer process (a tally): begun when made,
// ended with status when destroyed.
class RunNote {
 public:
  explicit RunNote(const std::string& dataDir) : dataDir_(dataDir) { NoteRunBegun(dataDir_); }
  ~RunNote() { NoteRunEnded(dataDir_, status); }
  RunNote(const RunNote&) = delete;
  RunNote& operator=(const RunNote&) = delete;
  int status = 1;  // the exit status the engine gives for the run

 private:
  std::string dataDir_;
};

// ---- an update request's side

// Takes "update.lck" (waiting out a status page's look at it); -1 when
// another update holds it. The descriptor is inherited by the engine the
// request starts, which holds it for its life.
int iTakeUpdateLock(const std::string& dataDir);
// Records that an update asked for a run (under the update lock).
void NoteRunRequested(const std::string& dataDir);

// ---- the status page

// The answer to the viewer's status request for a report of any kind: while a
// run goes on, the progress page the run keeps at progressPath (or a
// starting one); once it has finished, a page that sends the window to
// doneAddress; after a failure, a page saying what happened with a link to
// pagesAddress (the report's pages as the last complete run left them).
Answer RunStatusAnswer(ProgramOptions& options, ReportPaths* paths, const std::string& dataDir,
                       const std::string& progressPath, const std::string& doneAddress,
                       const std::string& pagesAddress);
