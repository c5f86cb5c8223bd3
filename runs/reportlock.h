// The report lock: the file "<report>.lck" in a report's data directory,
// held by an analysis run of the report, by a site-wide tally while it
// reads the report as a member, and by the tally of a site-wide report for
// its whole run. Whoever holds it is alone with the report's database.
//
// The lock is the kernel's (flock on the file), so it is held exactly as
// long as its holder lives: a holder that is killed, or whose machine loses
// power, holds nothing, and whoever comes next takes the file over. The
// file's text ("Locked.\n" and a line naming the holder's work) is for
// people; a file that says "Locked." with no kernel lock behind it (left by
// a killed holder, or by an older program that wrote the file alone) is no
// lock. A holder removes the file when it lets go.
#pragma once

#include <string>

class ReportLock {
 public:
  // dataDir ends with the path separator.
  ReportLock(const std::string& dataDir, const std::string& report);
  ~ReportLock();  // releases the lock if held
  ReportLock(const ReportLock&) = delete;
  ReportLock& operator=(const ReportLock&) = delete;

  // True when the lock is now ours, holder naming our work in the file
  // ("analysis", "tally"); false while a live process holds it, or when it
  // cannot be made.
  [[nodiscard]] bool bTake(const char* holder = "analysis");
  // The same, trying again for up to `seconds` while a live process holds
  // it.
  [[nodiscard]] bool bTakeWithin(double seconds, const char* holder);
  void Release();
  // Lets go of a lock whose file is gone with its directory (moved away and
  // deleted): nothing is removed under the name, which may be another's now.
  void Forget();
  bool bHeld() const { return fd_ >= 0; }

 private:
  std::string path_;
  int fd_ = -1;
};

// The lock of a report's served files, its HTML and CGI directories: held
// shared by a request that writes there (a page or export of the viewer, an
// update's pages, a settings change) for as long as it writes, and
// exclusive by the report's removal, which deletes them. It is the kernel's
// lock (flock) on the report's data directory itself, which a removal
// moves aside under it before it deletes anything: a writer that gets the
// lock after a removal finds the directory gone from its name.
class ReportFilesLock {
 public:
  // dataDir ends with the path separator.
  explicit ReportFilesLock(const std::string& dataDir);
  ~ReportFilesLock();
  ReportFilesLock(const ReportFilesLock&) = delete;
  ReportFilesLock& operator=(const ReportFilesLock&) = delete;

  // Shared, waiting for a removal under way: true when held and the data
  // directory is still the report's (no removal has taken it meanwhile).
  [[nodiscard]] bool bTakeShared();
  // Exclusive, trying for up to `seconds` while writers hold it: true when
  // held, and when there is no data directory to hold.
  [[nodiscard]] bool bTakeWithin(double seconds);
  void Release();

 private:
  std::string dir_;
  int fd_ = -1;
};
