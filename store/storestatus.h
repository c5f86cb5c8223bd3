// What a step of the store tells the step that called it: that it worked,
// or the store's code for what stopped it (one of the ISAM_* codes of
// isam.h) together with, for a failure that LMDB or the system reported,
// their own number, which the store's handling of full maps and taken keys
// looks at. Every status that travels inside the store, and out of it to
// the layers above that keep one, is a StoreStatus; the calls of isam.h
// answer its code() as the plain number their callers have always had. A
// StoreStatus is a small value, copied freely.
#pragma once

#include "store/isam.h"

#include <ostream>

class [[nodiscard]] StoreStatus {
 public:
  constexpr StoreStatus() = default;
  static constexpr StoreStatus Ok() { return StoreStatus(); }
  // A code of isam.h as a status (ISAM_OK is success): for codes answered
  // by the calls of isam.h, taken back in.
  static constexpr StoreStatus FromCode(int code) { return StoreStatus(code, 0); }
  // What LMDB, or a system call, answered: 0 is success, "not found" is
  // the end of a walk or set (ISAM_NO_RECORD), anything else a failure of
  // input or output (ISAM_IO_ERROR) that keeps the number it came with.
  static constexpr StoreStatus Lmdb(int rc) {
    return rc == 0 ? StoreStatus() : StoreStatus(rc == kLmdbNotFound ? ISAM_NO_RECORD : ISAM_IO_ERROR, rc);
  }

  static constexpr StoreStatus NoRecord() { return FromCode(ISAM_NO_RECORD); }
  static constexpr StoreStatus DuplicateKey() { return FromCode(ISAM_DUPLICATE_KEY); }
  static constexpr StoreStatus NotClosed() { return FromCode(ISAM_NOT_CLOSED); }
  static constexpr StoreStatus FileNotFound() { return FromCode(ISAM_FILE_NOT_FOUND); }
  static constexpr StoreStatus FileLocked() { return FromCode(ISAM_FILE_LOCKED); }
  static constexpr StoreStatus BadFileNo() { return FromCode(ISAM_BAD_FILENO); }
  static constexpr StoreStatus NotOpen() { return FromCode(ISAM_NOT_OPEN); }
  static constexpr StoreStatus NoCurrent() { return FromCode(ISAM_NO_CURRENT); }
  static constexpr StoreStatus ReadOnly() { return FromCode(ISAM_READ_ONLY); }
  static constexpr StoreStatus RecordTooLong() { return FromCode(ISAM_RECORD_TOO_LONG); }
  static constexpr StoreStatus IoError() { return FromCode(ISAM_IO_ERROR); }
  static constexpr StoreStatus NotInitialised() { return FromCode(ISAM_NOT_INITIALISED); }
  static constexpr StoreStatus FileExists() { return FromCode(ISAM_FILE_EXISTS); }
  static constexpr StoreStatus Damaged() { return FromCode(ISAM_DAMAGED); }
  static constexpr StoreStatus Interrupted() { return FromCode(ISAM_INTERRUPTED); }
  static constexpr StoreStatus BadDefinition() { return FromCode(ISAM_BAD_DEFINITION); }
  static constexpr StoreStatus FileNoInUse() { return FromCode(ISAM_FILENO_IN_USE); }
  static constexpr StoreStatus BadRecordLength() { return FromCode(ISAM_BAD_RECORD_LENGTH); }

  constexpr bool ok() const { return code_ == ISAM_OK; }
  // The code of isam.h: the one number the store's callers see.
  constexpr int code() const { return code_; }
  constexpr bool is(int code) const { return code_ == code; }
  // LMDB's or the system's number of a failure they reported, 0 for any
  // other status.
  constexpr int lmdb() const { return lmdb_; }

  friend constexpr bool operator==(StoreStatus a, StoreStatus b) { return a.code_ == b.code_ && a.lmdb_ == b.lmdb_; }
  friend std::ostream& operator<<(std::ostream& out, StoreStatus s) {
    out << "store status " << s.code_;
    if (s.lmdb_ != 0) out << " (LMDB " << s.lmdb_ << ")";
    return out;
  }

 private:
  // LMDB's MDB_NOTFOUND, kept here so that the layers above need not see
  // LMDB's header (isamcore.h checks that the two agree).
  static constexpr int kLmdbNotFound = -30798;

  constexpr StoreStatus(int code, int lmdb) : code_(code), lmdb_(lmdb) {}

  int code_ = ISAM_OK;
  int lmdb_ = 0;
};
