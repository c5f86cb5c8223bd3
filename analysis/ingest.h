// Analysis of a web, proxy or FTP report's logs into its database: the work
// of the engine stand-in (programs/vistrel/vistrel_standin_main.cpp).
//
// A run reads every log file that the report's settings name (patterns
// expanded; type from the settings or detected), from the position an
// earlier run stopped at, and writes through the traffic database's write
// API in the engine's order: the ids of the texts, the open visits closed
// by the report's visit threshold, the view, the visit, the open visit, the
// dirty set; then the day traffic and the totals of each period touched,
// the log positions, and the dirty-only refresh of the stored summaries
// that the site-wide tally reads. Last it writes the report's window (its
// frame pages over a page of the totals of each period the database holds,
// analysis/ingestpages.h) and the progress page in its ended form. The language
// strings must be open: the pages take their texts from them.
//
// A run that finds the report's pending-rebuild file ("regen.lck") naming
// a stored summary (a change of the summary switches, a removal of months)
// makes every stored summary it keeps and the totals of all dates again
// from what the database then holds, also with no new line to read, and
// removes the file once it has committed.
//
// A run is all or nothing: it holds the report lock, saves the database
// before writing and drops that copy only once the database is closed
// (runs/runbackup.h), so a run that fails or is killed leaves, after the
// next run's recovery, the database of the last complete run.
#pragma once

#include "util/notes.h"
#include "util/status.h"

class ProgramOptions;

// Exit statuses of a run.
enum IngestStatus : int {
  INGEST_OK = 0,
  INGEST_FAILED = 1,   // the database could not be saved, opened or recovered
  INGEST_LOCKED = 3,   // another run or a site-wide tally holds the report
};

struct IngestRequest {
  const char* report = nullptr;  // a name that passed the report-name rule
  int type = 0;                  // 1 web, 2 proxy, 3 FTP
  bool clobber = false;          // start the database afresh
  // Where the run's progress and warnings go (the engine: its console, no
  // progress under -quiet); null: nowhere.
  Notes* notes = nullptr;
  // The store's bulk writes (ISAMBulkWrites), which the run's saved copy
  // makes safe; false: every file commits and flushes as an ordinary
  // writer does (for the tests that check that both leave the same files).
  bool bulkWrites = true;
  // Where the run puts the failure of settings that cannot be used, for the
  // program to answer; null: not told.
  Status* failure = nullptr;
};

// Analyses the report's logs; the store must be started (INTISAM) and the
// process must be in the install directory. Never ends the process.
[[nodiscard]] int iAnalyseReport(ProgramOptions& options, const IngestRequest& request);
