// The indexed file store: every database file of the package goes through
// this layer. A file is a data file ("<base>.dat", the records) and one index
// file ("<base>.idx", all of its indexes), described by the program's own
// parameter tables (IFIL, IndexDef, KeySegment, DODA).
//
// Numbers: a data file numbered d has its keys numbered d+1 .. d+index count.
// Fixed numbers (0 .. ISAM_MAX_FIXED_FILENO) are given in the tables; a table
// whose number is -1 gets one assigned at open from a range above the fixed
// ones, written back into the table, and reset to -1 by CLIFIL.
//
// Keys compare bytewise; equal keys of an index with duplicates come in
// record-position order. A key made only of the index's null-key byte (the
// segments' values before any descending inversion) is not indexed when the
// index asks for it. Status 0 is success.
//
// Segments fill exactly their length: a longer value is cut to it, a shorter
// one padded (modes 4, 12: the index's empty byte; 14: blanks).
//
// Underneath, each of "<base>.dat" and "<base>.idx" is an LMDB environment
// (with its lock file "<base>.dat-lock" / "<base>.idx-lock"). A writable
// open holds the file for the process until CLIFIL; a writer's changes are
// committed at close and at least every 20000 changes or half second of
// work (with ISAMBulkWrites, by the bytes written instead), and are seen at once by every read of the same process. A read-only
// open takes no lock and reads the committed state of the moment it opened.
// A file whose writer died after committing changes reports ISAM_NOT_CLOSED
// until RBLIFIL rebuilds it from the records that writer had committed (a
// writer that died before its first commit left the file as it found it).
#pragma once

#include <cstddef>
#include <cstdint>

// Status codes the callers rely on.
enum : int {
  ISAM_OK = 0,
  ISAM_DUPLICATE_KEY = 2,   // a unique key already holds this value
  ISAM_NOT_CLOSED = 14,     // file was not closed properly; RBLIFIL repairs it
  ISAM_NO_RECORD = 101,     // no such record, or the end of a walk or set
  // Other failures the layer reports (callers treat them as "non-zero").
  ISAM_FILE_NOT_FOUND = 12,
  ISAM_FILE_LOCKED = 13,    // held for writing by another process
  ISAM_BAD_FILENO = 22,
  ISAM_NOT_OPEN = 26,
  ISAM_NO_CURRENT = 100,    // no current record for RWTREC/DELREC/REDVREC
  ISAM_READ_ONLY = 48,
  ISAM_RECORD_TOO_LONG = 153,
  ISAM_IO_ERROR = 35,
  ISAM_NOT_INITIALISED = 10,
  ISAM_FILE_EXISTS = 17,    // CREIFIL: the data file exists already (it is left alone)
  ISAM_DAMAGED = 39,        // a file that does not agree with its own head (cut short, emptied,
                            // overwritten): reported, never mapped
  ISAM_INTERRUPTED = 41,    // a read-only open in a directory holding the saved state of a writer
                            // that died (see ISAMRestoreSavedState): nothing of it is read
  ISAM_BAD_DEFINITION = 45, // the IFIL / IndexDef tables are not usable
  ISAM_FILENO_IN_USE = 46,  // a fixed number (or one of its key numbers) is taken
  ISAM_BAD_RECORD_LENGTH = 149, // a variable-length record shorter than its fixed part
};

// File modes (data and index modes of IFIL).
enum : int16_t {
  ISAM_EXCLUSIVE = 0,
  ISAM_VLENGTH = 4,
  ISAM_READONLY = 8,
  // (data mode) A file that its creator alone uses and deletes when done,
  // such as a query's temporary result: none of its commits is flushed to
  // disk, as nothing is to be found in it after a crash. Takes effect when
  // CREIFIL makes the file.
  ISAM_SCRATCH = 16,
  // (data mode) A writer's opening of a file that is there takes the
  // writer's lock and checks the heads of the file at once, and opens its
  // environments only when a call first reads or writes it: a file the
  // writer never touches is never mapped, committed or flushed. A file
  // that a writer left open when it died, or whose indexes were built to
  // other definitions, has its indexes rebuilt from its records then, as
  // RBLIFIL would; should that or the opening fail, every call of the file
  // answers the failure, and so does its close.
  ISAM_OPEN_ON_USE = 32,
};

// Key segment modes.
enum : int16_t {
  SEG_BYTES = 0,      // the bytes as they are
  SEG_UNSIGNED = 1,   // unsigned little-endian integer of the segment length, numeric order
  SEG_UPPER = 2,      // bytes upper-cased (ASCII)
  SEG_VARFIELD = 4,   // the n-th (offset = n, counted from 1; 0 also means the first) NUL-ended
                      // field after the fixed part, cut at its NUL and padded with the empty byte
  SEG_SCHEMA = 12,    // the DODA field whose index in the schema array is offset (0 = the first
                      // entry); strings as stored, integers in numeric (unsigned) order
  SEG_SCHEMA_PAD = 14,// the same field, cut at NUL and padded with blanks
  SEG_DESCENDING = 16 // added to any of the above
};

// DODA field types.
enum : uint16_t {
  DODA_INT32 = 59,
  DODA_INT16 = 41,
  DODA_FSTRING = 144, // fixed-width string
  DODA_VSTRING = 146, // NUL-ended string
};

struct KeySegment {
  int16_t offset;  // byte offset in the record, or field number for modes 4, 12, 14
  int16_t length;  // bytes this segment contributes to the key
  int16_t mode;    // SEG_* (+ SEG_DESCENDING)
};

struct IndexDef {
  int16_t keyLength;    // whole key length, including the 4-byte position suffix when duplicates
  int16_t keyType;      // kept for the tables; the layer does no key compression
  int16_t duplicates;   // non-zero: duplicates allowed, the record position (4 bytes, big-endian) ends the key
  int16_t nullKey;      // non-zero: a key made only of emptyChar is not indexed
  int16_t emptyChar;    // the padding / null-key byte
  int16_t segmentCount;
  KeySegment* segments; // segmentCount entries
};

struct DODA {
  const char* name;
  uint16_t type;    // DODA_*
  uint16_t length;  // bytes (fixed-width fields), maximum for NUL-ended strings
};

struct IFIL {
  const char* path;       // base path without extension
  int16_t dataFileNo;     // fixed number, or -1: assigned at open and written back
  uint16_t recordLength;  // fixed record length; for variable-length files the fixed part
  uint16_t dataExtent;    // growth step (kept for the tables)
  int16_t dataMode;       // ISAM_EXCLUSIVE, ISAM_VLENGTH, + ISAM_READONLY
  int16_t indexCount;
  uint16_t indexExtent;   // growth step (kept for the tables)
  int16_t indexMode;      // ISAM_EXCLUSIVE or ISAM_READONLY
  IndexDef* indexes;      // indexCount entries
};

// Fixed data-file numbers 0 .. ISAM_MAX_FIXED_FILENO are always accepted,
// whatever count INTISAM was given.
constexpr int ISAM_MAX_FIXED_FILENO = 255;
// Longest key the layer supports, position suffix included (full bytewise
// order is kept for every length up to this).
constexpr int ISAM_MAX_KEY_LENGTH = 1000;
// Indexes per file.
constexpr int ISAM_MAX_INDEXES = 60;
// Longest record (fixed part plus variable part).
constexpr int ISAM_MAX_RECORD_LENGTH = 65535;

// Start and stop the layer for the process.
[[nodiscard]] int INTISAM(int indexBuffers, int fileCount, int nodeSectors);
int CLISAM();

// Open, create, close. OPNIFIL fails (non-zero) for a missing file, for a file
// held for writing by another process (ISAM_FILE_LOCKED), and reports
// ISAM_NOT_CLOSED for a file a writer left without closing. CREIFIL never
// truncates an existing file: it fails when the file exists.
// Each environment is checked against its own head before it is mapped: a
// data file shorter than the pages its head names, emptied, or whose head
// is not the store's gives ISAM_DAMAGED (an index file so gives a writer
// ISAM_NOT_CLOSED, which RBLIFIL repairs). A read-only open never writes:
// it makes, repairs, initialises and puts back nothing, and reports what
// it found (ISAM_DAMAGED also for an emptied file and for one environment
// of a file without the other; ISAM_INTERRUPTED for a directory whose
// writer died before its commit, ISAM_NOT_CLOSED for a file whose writer
// died or whose indexes were built with other definitions). A file written
// before the texts that end its keys were held without their padding is
// read as it is, without a rebuild: its keys whole, in their own order.
[[nodiscard]] int OPNIFIL(IFIL* file);
[[nodiscard]] int CREIFIL(IFIL* file);
[[nodiscard]] int PUTDODA(int dataFileNo, const DODA* fields, int fieldCount);
[[nodiscard]] int CLIFIL(IFIL* file);

// Rebuild the indexes from the data file (of records that would share a
// unique key, the one with the lowest position keeps it); compaction also
// drops deleted records and numbers the records 1..n in their order (the
// space they held is reused, the files do not shrink). The file must be
// closed in this process and not held by another writer. Opening a file
// whose indexes were built with other definitions reports ISAM_NOT_CLOSED:
// a rebuild with the new definitions brings it in line.
[[nodiscard]] int RBLIFIL(IFIL* file);
[[nodiscard]] int CMPIFIL(IFIL* file);

// Rewrites target (key layout: the segments one after another) into the key
// form of key number keyNo in place, and returns it. For an index with
// duplicates the 4-byte position suffix is set to zero.
void* TFRMKEY(int keyNo, void* target);

// Exact lookup by key form; reads the record (fixed part, or for variable
// length files the fixed part only) into buffer and makes it current.
// On an index with duplicates a key whose position suffix is zero (as
// TFRMKEY leaves it) finds the first record with that key, the one with the
// lowest position; a non-zero suffix asks for exactly that record.
[[nodiscard]] int EQLREC(int keyNo, const void* key, void* buffer);

// First / next record in key order (keyNo an index), or every active record
// in position order (keyNo a data-file number). 101 at the end.
// A walk goes on from where its current record stood: deleting that record,
// or rewriting it under another key, does not disturb it. A lookup or a walk
// on another key of the same data file moves the current record; NXTREC then
// goes on from the current record's key in the index it is given.
[[nodiscard]] int FRSREC(int keyNo, void* buffer);
[[nodiscard]] int NXTREC(int keyNo, void* buffer);

// First / next record whose key begins with the first length bytes of target.
[[nodiscard]] int FRSSET(int keyNo, const void* target, void* buffer, int length);
[[nodiscard]] int NXTSET(int keyNo, void* buffer);

// Fixed-length records: add (deleted slots reused), rewrite current, delete
// current. The indexes are kept in step. After ADDREC the new record is current.
[[nodiscard]] int ADDREC(int dataFileNo, const void* record);
[[nodiscard]] int RWTREC(int dataFileNo, const void* record);
[[nodiscard]] int DELREC(int dataFileNo);

// Deletes every record of the file and every entry of its indexes, as a
// DELREC of each would, in one step whatever their number (the file's
// saving before its first write included). Positions start again at 1, so
// nothing may hold on to one across it; there is no current record after it.
[[nodiscard]] int ISAMClearFile(int dataFileNo);
// Variable-length records.
[[nodiscard]] int ADDVREC(int dataFileNo, const void* record, int length);
[[nodiscard]] int RWTVREC(int dataFileNo, const void* record, int length);
// Reads the whole current record, at most bufferSize bytes; the bytes beyond
// the record are left untouched. Status ISAM_RECORD_TOO_LONG when cut.
[[nodiscard]] int REDVREC(int dataFileNo, void* buffer, int bufferSize);
// Length of the current record of a variable-length file (0 when none).
int VRECLEN(int dataFileNo);

// Number of active records; -1 when the number is not an open data file.
long DATENT(int dataFileNo);

// A number that changes with every change this process makes to an open
// file (a write, or work undone when its transaction could not commit),
// for a caller that keeps what it read of the file: while the number
// stays and the file stays open, a read gives what it gave before (a
// writer's file, which no other process changes meanwhile). 0 when the
// number is not an open data file.
uint64_t ISAMWriteCount(int dataFileNo);

// A walk of a data file in position order that keeps a cursor of its own:
// reads the record at the lowest position after *position (0: the first
// record) into buffer (the fixed part) and sets *position to its position;
// ISAM_NO_RECORD past the last one. The file's current record is neither
// used nor moved, so lookups and other walks may come between its steps; a
// step that goes on from the position the last step returned costs one
// cursor step.
[[nodiscard]] int ISAMScanNext(int dataFileNo, long* position, void* buffer);

// Every active record of a data file in position order, handed to
// fn(context, record) where the record (its fixed part, padded with zeros
// when stored shorter) is valid only during the call; fn returns false to
// stop. For a walk of a whole file, without a copy or a lookup of the file
// per record. The file's current record and the walks above are not moved;
// fn must not write to the file. 0 when every record was handed out or fn
// stopped the walk.
[[nodiscard]] int ISAMScanEach(int dataFileNo, bool (*fn)(void* context, const unsigned char* record), void* context);
template <class Fn>
[[nodiscard]] int ISAMScanEach(int dataFileNo, Fn& fn) {
  return ISAMScanEach(
      dataFileNo, [](void* c, const unsigned char* r) { return (*static_cast<Fn*>(c))(r); }, &fn);
}

// The same for records read whole (a variable-length file's variable part
// too): fn(context, record, length), the record valid only during the call.
[[nodiscard]] int ISAMScanWhole(int dataFileNo, bool (*fn)(void* context, const unsigned char* record, size_t length),
                                void* context);
template <class Fn>
[[nodiscard]] int ISAMScanWhole(int dataFileNo, Fn& fn) {
  return ISAMScanWhole(
      dataFileNo, [](void* c, const unsigned char* r, size_t n) { return (*static_cast<Fn*>(c))(r, n); }, &fn);
}

// The same split by position into up to `parts` ranges that are scanned at
// once, each by a thread of its own with a read transaction of its own on
// the very state the caller's reads see: fn(context, part, record), part
// numbering the ranges in position order (every record of part p lies
// before those of p + 1) and each range handed out in position order. A
// file this process has open for writing, one whose committed state moved
// on since the caller's reads began, or one of fewer than minPerPart
// records a range is scanned as one part on the calling thread (part 0,
// also the calling thread's in a split). *used is the number of parts.
// fn must not call the store from another part than 0; false from any part
// stops them all. 0 when every record was handed out or fn stopped.
[[nodiscard]] int ISAMScanParts(int dataFileNo, int parts, long minPerPart,
                                bool (*fn)(void* context, int part, const unsigned char* record), void* context,
                                int* used);
template <class Fn>
[[nodiscard]] int ISAMScanParts(int dataFileNo, int parts, long minPerPart, Fn& fn, int* used) {
  return ISAMScanParts(
      dataFileNo, parts, minPerPart,
      [](void* c, int part, const unsigned char* r) { return (*static_cast<Fn*>(c))(part, r); }, &fn, used);
}

// Bulk writes, for a process that makes its work durable by other means (a
// saved copy of the files that it puts back when it did not finish): files
// opened for writing while this is on commit far less often (by what their
// transactions have added: a quarter of a gigabyte while the opened state
// is kept, 32 MB otherwise, or sooner when a transaction could outgrow its
// map), and their commits before the close are not flushed to disk. A killed process loses
// nothing it committed; a system crash may leave such a file unreadable,
// which is what the saved copy is for. A close (as a creation or a
// rebuild) still puts the clean mark in last, after all of the work, but
// leaves the flush of the file to ISAMFlushWrites, which flushes every file
// closed so at once: the process calls it before it drops its saved copy.
// Turning bulk writes off flushes what is left.
void ISAMBulkWrites(bool on);
bool ISAMBulkWritesOn();
// For tests whose bulk writers must commit within a few thousand records:
// the bytes a bulk transaction adds before it commits (0: the store's own).
void ISAMBulkCommitBytes(size_t bytes);
// Under bulk writes, an index that a writer found empty when it began to
// add to it (a file just made) is loaded: its entries wait past the
// writer's commits (beyond a bound, in sorted files of their own that go
// with the process) and go in together at the close, in key order, where
// the first read of the index other than an exact lookup of a unique key,
// or a change of its entries other than an add, puts them sooner (as a
// commit does for an index whose entries all came in key order). Meanwhile the commits
// hold the records without those entries, which the file's dirty mark
// covers: a writer killed before the close leaves a file for RBLIFIL.
// For tests whose loads must spill within a few thousand entries: the
// bytes of waiting entries that go to such a file (0: the store's own).
void ISAMBulkLoadRunBytes(size_t bytes);

// For tests that would otherwise wait out the commit interval: commits now
// the work of every file this process has open for writing and has changed
// since its last commit, as the interval would at the writer's next change.
// The files stay open (and read as not closed should the process die). 0,
// or the first failure.
[[nodiscard]] int ISAMCommitNow();

// For tests of the paths a failed write takes: the next step of the kind
// given that this process's store makes fails as an I/O error would (the
// step is not made); 0 disarms it.
enum : int {
  ISAM_FAIL_RECORD_WRITE = 1,    // putting or deleting a record (an add, rewrite or delete)
  ISAM_FAIL_RECORDS_COMMIT = 2,  // a commit of the records' environment
  ISAM_FAIL_INDEX_COMMIT = 3,    // a commit of the indexes' environment, the records' one done
  ISAM_FAIL_ENTRY_PUT = 4,       // putting index entries (a rewrite's, or those waiting for a commit)
  ISAM_FAIL_CLEAN_COMMIT = 5,    // the commit of the clean mark, the work committed before it
  ISAM_FAIL_FLUSH = 6,           // flushing a file to the disk (a close's, or one of ISAMFlushWrites')
  ISAM_FAIL_NEXT_READ = 7,       // a next step of a walk (NXTREC, NXTSET): a read, failed as one would
};
void ISAMFailNextWrite(int step);

// What the store has asked of LMDB and of the disk in this process so far:
// the environments opened (two a file), the write transactions committed
// (a commit that changed nothing writes nothing, but is counted), and the
// flushes to the disk (an environment's or a file's, and each commit of an
// environment that flushes its commits). For the benchmarks and the
// measures of a run's cost.
struct ISAMCounts {
  long environments = 0;
  long commits = 0;
  long syncs = 0;
};
ISAMCounts ISAMCountsSoFar();

// Flushes to disk every file that a close, creation or rebuild under bulk
// writes left unflushed, all of them at once (each file's flush waits for
// the disk; side by side they share the waits). 0 when all of them are on
// the disk; ISAM_IO_ERROR when one could not be flushed, which a saved copy
// must then undo.
[[nodiscard]] int ISAMFlushWrites();

// Work that must go into a file's commits: while the file is open for
// writing, fn(context) is called at the start of each of its writer's
// commits but the close's (the caller does that work itself before it
// closes) and may write to the file, its writes going into that commit. The
// file's current record is the same after the call as before it. A null fn
// removes it; the close of the file removes it too.
void ISAMBeforeCommit(int dataFileNo, void (*fn)(void* context), void* context);

// Keeping the opened state, for a process that undoes its work by putting
// back the heads of the files it saved before (ISAMSaveHead): while this is
// on, a file opened for writing keeps every page of the state it was opened
// in until it is closed (the pages its writes free are not used again
// meanwhile), so that state stays whole in the file beneath the writer's,
// however much it writes and commits. The file grows by what the writer
// changes instead of reusing the space.
void ISAMKeepOpenedState(bool on);

// For a program that ends once its files are closed: while this is on, the
// environments of a file that no file of the process has open any more
// (and CLISAM's) are not closed one by one but left mapped until the
// process exits, which drops them all at once, where each one closed
// unmaps its pages and makes every other processor drop its address
// translations. What a close must do for other processes is still done at
// once: the file's work is committed and marked clean, its writer's lock
// released, and the reads its writer kept (ISAMKeepOpenedState) ended. An
// environment left so is taken up again by a later opening of the file in
// the process, and closed before the file is rebuilt or deleted or a saved
// state is put back over it. Turning it off closes those left.
void ISAMLeaveToExit(bool on);

// The head of one of a file's two environments ("<base>.dat" or
// "<base>.idx"): the few bytes that say which committed state the rest of
// it holds. ISAMSaveHead makes the environment's committed work durable
// and writes its head, durably, to headPath (a new file). ISAMRestoreHead
// writes a saved head back over the environment, which then holds again
// the state it held when the head was saved, provided that every writer
// since kept that state (ISAMKeepOpenedState) and none has it open now. 0
// on success; ISAM_BAD_DEFINITION when the file is not an environment
// the layer wrote.
int ISAMSaveHead(const char* environmentPath, const char* headPath);
int ISAMRestoreHead(const char* headPath, const char* environmentPath);

// A directory's saved state: what a writer that may not finish (an
// analysis run) saved of the directory's files before it wrote, so that its
// work can be undone. It is the directory ISAM_SAVED_DIR in the files'
// directory, holding:
//   ISAM_SAVED_LIST  the names saved, one a line (all of them before the
//                    writer's first write, or each just before the file's
//                    first write: ISAMSaveBeforeWriting); the writer holds
//                    an exclusive flock on it for as long as it lives;
//   "<name>"         each saved file: moved there, or a second name of the
//                    live file saved in place (the writer keeps the state
//                    it opened, ISAMKeepOpenedState), with its head
//                    "<name>" ISAM_SAVED_HEAD beside it (ISAMSaveHead);
//   ISAM_SAVED_MADE  the files the writer made since (their base names, one
//                    a line), noted by the store before each is made.
// Renaming it away (to ISAM_SAVED_GONE) is the writer's commit. As long as
// it is there and its writer is gone, every writable opening, making,
// rebuilding or deleting of a file of that directory, in any process, first
// puts it back (ISAMRestoreSavedState), so nothing builds on a killed
// writer's work; a read-only opening reads nothing of it, changes nothing
// and answers ISAM_INTERRUPTED, leaving the putting back to a program that
// holds the directory's owner lock (the next writer, or one that took the
// lock over from the dead writer and calls ISAMRestoreSavedState itself).
#define ISAM_SAVED_DIR "run.old"
#define ISAM_SAVED_GONE "run.gone"
#define ISAM_SAVED_LIST "files"
#define ISAM_SAVED_MADE "made"
#define ISAM_SAVED_HEAD ".head"

// For the writer that saved the directory dir (ending with '/'; nullptr
// when it is done): the files it makes there are noted in its saved state,
// and its own openings there do not look for a saved state to put back.
void ISAMRecordMadeFiles(const char* dir);
// For that writer: notes at once, with a single flush, the files (paths
// without their extension) it is about to make there, so that making each
// of them does not wait for the disk again. Names of files that are there
// now, or lie outside the directory, are passed over; a name noted and
// never made is harmless (the undoing finds nothing to remove). 0 when the
// notes are on the disk; ISAM_IO_ERROR when they could not be written, and
// each file is then noted as it is made.
[[nodiscard]] int ISAMNoteMaking(const char* const* bases, int count);

// For the writer that saved the directory dir (ending with '/'; nullptr
// when it is done) with nothing listed yet: each file of dir that the
// writer did not make is saved in place just before the first of the
// writer's changes can reach it (its first commit, its rebuild, its
// deletion). Its environments whose names wanted() accepts get their
// second names and heads in the saved state, made durable, and then their
// names in ISAM_SAVED_LIST, made durable: a writer killed before the
// listing never wrote the file. A file the writer opens but never changes
// has nothing saved. A commit whose file could not be saved fails and
// writes nothing.
void ISAMSaveBeforeWriting(const char* dir, bool (*wanted)(const char* name));

// For the same writer: a file of dir that it will surely change, but only
// later (a run's stored summaries, written at its end), has its saving
// begun now, beside the writer, so that the waits for the disk pass while
// the writer goes on instead of before that first change. A file that is
// not there, that the writer made, or whose saving has begun already, is
// left as it is. basePath must name the file as the writer opens it. A
// file so saved and then left unchanged is put back as it stands, which is
// what it was; its saving is over once ISAMSaveBeforeWriting is called
// again, which the writer does before it drops its saved state.
void ISAMSaveAhead(const char* basePath);

// For tests that kill a writer between the steps of that saving: fn(step)
// is called as a file's saving begins (0), once its second names and heads
// are durable (1) and once they are listed (2).
void ISAMOnSavingStep(void (*fn)(int step));

// Puts back the saved state of the directory dir (ending with '/') when
// the writer that saved it is gone: the files it made are removed, each
// saved file goes back (one saved in place gets its head back first), and
// the saved state is renamed away and removed; each step can be done again
// after an interruption. 0 also when there is none or its writer is alive;
// ISAM_FILE_LOCKED (nothing more put back) while a process has a file to
// be put back open.
[[nodiscard]] int ISAMRestoreSavedState(const char* dir);

// Deletes a database file completely: "<base>.dat", "<base>.idx" and the
// companion lock files "<base>.dat-lock" and "<base>.idx-lock". Returns 0 when
// nothing of it is left; ISAM_FILE_LOCKED (and nothing deleted) while the file
// is open in this process or held by a writer in another one.
[[nodiscard]] int ISAMDeleteFile(const char* basePath);

// Puts the file at fromBase (closed, made by the caller, of the same
// definition) in the place of the file at toBase: both environments are
// renamed over toBase's while no process has it open or opens it, so an
// opener finds the old file or the new one whole, never one environment of
// each; fromBase's lock companions go. A replacement interrupted between
// its renames (fromBase's index left, its data file already toBase's) is
// finished by the next call. 0 done; ISAM_FILE_NOT_FOUND when fromBase is
// not whole; ISAM_FILE_LOCKED (nothing changed) while a process has either
// file open.
[[nodiscard]] int ISAMReplaceFile(const char* fromBase, const char* toBase);
