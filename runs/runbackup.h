// What keeps one analysis run of a report safe from a second run and from
// being killed half-way: the report lock and the run's backup of the
// database.
//
// The report lock (runs/reportlock.h) keeps a second run and a tally
// away from the report while the run lasts.
//
// The backup: before a run writes, every database file of the report
// (".dat"/".idx", stored summaries and dirty sets included; the custom and
// archive lists excluded) is saved into the directory "run.tmp", which is
// then renamed to the store's saved state of the directory ("run.old",
// see ISAMRestoreSavedState). A run that starts afresh (-clobber) moves the
// files there. A run that goes on from the database (-update) saves each
// file in place, at a cost that does not grow with the database: a second
// name of the file (which keeps it should the run delete or replace it) and
// the head of the file's state, made durable; the run then keeps that state
// whole beneath its writes (ISAMKeepOpenedState), so the file grows by what
// the run changes. The store saves each file so just before the run's
// first change reaches it, and lists it then (ISAMSaveBeforeWriting): the
// files the run only reads are never saved. Where no second name can be
// made, every file is copied whole before the run. The run holds the saved
// list locked while it lives and the store notes every file it makes. Renaming "run.old" away once the database is
// closed is the run's commit. Should the run die before, whoever next
// writes in the database (the next run, the administration's clearing) or
// takes the run's report lock over (a site-wide tally, which says so)
// puts the saved state back, so the database is exactly what the last
// complete run left; a reader (the viewer) only reports it
// (ISAM_INTERRUPTED) and changes nothing. A "run.tmp" left by a run killed
// while saving goes back file by file where the live file is missing.
#pragma once

#include <string>
#include <thread>

#include "runs/reportlock.h"

class RunBackup {
 public:
  explicit RunBackup(const std::string& dataDir);
  ~RunBackup();
  RunBackup(const RunBackup&) = delete;
  RunBackup& operator=(const RunBackup&) = delete;

  // Brings back the database of the last complete run when a run was
  // killed; false when that could not be done (the run must not go on).
  [[nodiscard]] bool bRecover();
  // Saves the database files before the run writes (moved when the run
  // starts afresh). False when the copy could not be made; nothing of the
  // database has been changed then.
  [[nodiscard]] bool bSave(bool startAfresh);
  // The run's commit: the saved files are renamed away, durably, and then
  // dropped beside the caller's work until EndCommit (or the destructor).
  // Call only once the database is closed.
  void Commit();
  void EndCommit();
  // A failed run: the saved files go back.
  [[nodiscard]] bool bRollBack();

 private:
  void Release();
  void DropGone();

  std::string dir_, tmp_, old_, gone_;
  std::thread dropping_;  // DropGone, after the commit
  int owner_ = -1;  // the saved list, held locked while the run lives
};

// True for the files of a report's data directory that hold its database.
bool bIsDatabaseFile(const std::string& name);

// Whether a run of the report left its copy of the database in the data
// directory (being made, or made): true while a run goes on, and after a
// run killed before its commit. Two looks at names; opens nothing.
bool bRunCopyLeft(const std::string& dataDir);

// How the undoing of a killed run went (UndoKilledRun).
enum class KilledRun {
  kNone,    // no run left its copy: nothing to undo
  kUndone,  // a killed run's work was undone: the database is the last complete run's
  kBusy,    // a live run, tally or change holds the report
  kFailed,  // the copy could not be put back (a file of it open elsewhere, a disk failure)
};

// The one step that undoes a killed run, for whoever reads or changes a
// report's database outside a run (a site-wide tally, the viewer): a
// read-only opening of the database never writes, and reports a killed
// run's work as it found it, so this comes first. When a run's copy is
// left, the report lock is taken under holder's name (waiting up to
// `seconds` while a live process holds it; over from a dead holder at
// once), and the copy is put back as the next run would put it back.
// A lock already held is used as it is; one taken here stays held on
// return, and the caller lets it go when it needs it no longer. With no
// copy left nothing is locked or changed.
[[nodiscard]] KilledRun UndoKilledRun(ReportLock& lock, const std::string& dataDir, double seconds,
                                      const char* holder);

// False when the installation's list of reports (in dataDir, the install's
// data directory) no longer names the report: it has been removed, and a
// run must not leave a database there. An installation without a list (a
// tree laid out by hand) names every report.
bool bReportStillListed(const std::string& dataDir, const char* report);
