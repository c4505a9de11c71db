// The patron file horavel.usr (66-byte records numbered from 1) and its count
// file horavel.hdr: finding, reading, writing, adding and removing records,
// under the nodes' common lock where the file's shape changes. It holds no
// record of its own; the visit's own account is OwnAccount's.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "data/activity_log.h"
#include "data/patron_record.h"
#include "data/side_file.h"
#include "platform/files.h"
#include "platform/error_trap.h"

namespace horavel {

inline constexpr const char* kPatronFileName = "horavel.usr";
inline constexpr const char* kCountFileName = "horavel.hdr";
// Where a kill builds the patron file without the removed records; it then
// replaces horavel.usr in one rename. When horavel.usr is a link, the copy is
// made beside the file it leads to, under that file's name with ".$$$" added.
inline constexpr const char* kTempPatronFileName = "horavel.$$$";
// Every node takes this lock while it changes the number of records. It is a
// file of its own because the data files themselves get replaced.
inline constexpr const char* kPatronLockName = "horavel.lck";
// What is removed from horavel.usr is kept first in horavel.usr.removed.N.
inline constexpr const char* kRemovedSideFileBase = "horavel.usr.removed";
// The count is 16 bits on disk: no more accounts than this fit.
inline constexpr std::int16_t kMostPatrons = 32767;

enum class LookupResult { kFound, kMissing, kReadFailed };
enum class AddResult {
  kAdded,         // the new record and the count are on disk
  kAlreadyThere,  // another node added the same caller meanwhile; that record is the working copy
  kBankFull,      // 32,767 accounts: nothing written
  kBusy,          // another node held the lock too long: nothing written
  kFailed,        // a write failed: undone, nothing written
};
// What reading the count found.
enum class CountResult { kRead, kBusy, kUnreadable };
// What became of a write to a record found earlier in the visit.
enum class LocatedWrite {
  kDone,    // written (or removed) and flushed
  kGone,    // no record holds the name any more: nothing written (logged)
  kBusy,    // the nodes' lock could not be taken: nothing written
  kFailed,  // a file operation failed (the trap has logged it)
  kNotKept,  // a kill's records could not be kept in a side file: nothing removed (logged)
  kLeftMarked,  // a kill stopped and its mark could not be taken back: the account
                // stays marked DELETEME until a kill or the check's repair (logged)
};

// What a kill took out of horavel.usr.
struct Removal {
  std::string keptIn;         // the side file that holds the removed records
  std::size_t alsoMarked = 0;  // records besides the chosen one that held the mark
};

class PatronStore;

// Holds the nodes' common lock on the patron file for as long as it lives.
class PatronLock {
 public:
  explicit PatronLock(PatronStore& store);
  ~PatronLock();
  PatronLock(const PatronLock&) = delete;
  PatronLock& operator=(const PatronLock&) = delete;
  bool Held() const { return failed_ == 0; }

 private:
  Files& files_;
  FileHandle handle_ = kNoFile;
  int failed_ = 0;
};

// Where an add put the new record.
struct Added {
  AddResult result = AddResult::kFailed;
  std::int16_t number = 0;  // the record's number, when added or already there
  PatronRecord record;      // the record at that number
};

class PatronStore {
 public:
  PatronStore(Files& files, ErrorTrap& trap, ActivityLog& log) : files_(files), trap_(trap), log_(log) {}

  // How long a node waits for another to let go of the lock.
  void SetLockWait(int ms) { lockWaitMs_ = ms; }
  int LockWaitMs() const { return lockWaitMs_; }

  // Opens horavel.usr; a missing file is created. The file in hand stays
  // when it is still the file at the name and allows what is asked (one
  // opened for writing serves reading too); otherwise it is closed first.
  void Open(bool forWriting);
  // The visit's first opening, before the lookup counts the records: for
  // writing when it can be had, so that the login and an add need no other
  // opening, else for reading. It reports nothing: an opening that fails
  // leaves the file closed, and the openings after it meet the failure again
  // and report it as they always have.
  void OpenForVisit();
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }
  // Opens it again as it was opened, when it is open and the name now stands
  // for another file: a kill on another node replaces the file, and a
  // descriptor of the old one sees none of the changes made since. False
  // when the opening failed (the trap has it): the file in hand, kept for an
  // undo, may then be one no node reads any more.
  bool Reopen();

  // Record n; bytes past the end read as zeros. False after a failure (which
  // the trap has logged); `record` is then unchanged.
  bool Read(std::int16_t n, PatronRecord& record);
  // Record n written as one 66-byte write at its offset and flushed.
  bool Write(std::int16_t n, const PatronRecord& record);
  // As Read, but false, without a failure, unless all 66 bytes of record n
  // are in the file: a number from an older view of the file may lie past
  // its end now.
  bool ReadStored(std::int16_t n, PatronRecord& record);
  // Records from number `first` on, as many as `into` holds, in one read;
  // `got` tells how many bytes the file had for them. False after a failure
  // (the trap has it). RecordBlocks walks the file with it.
  bool ReadRecords(long first, std::span<std::uint8_t> into, std::size_t& got);

  // Records found earlier in the visit, found again under the lock before
  // they are written: a kill on another node renumbers every record behind
  // the removed one. Reopens the file first.
  //
  // The number at which the record that held `name` at number `n` stands
  // now: n while it still holds the name, else the first record that does;
  // 0 when none does, -1 when the file could not be read.
  std::int16_t Locate(const PatronLock& held, std::int16_t n, const std::string& name);
  // The log line for a record that is no longer there.
  void LogGone(const std::string& name);
  // The bank's activity log, for the lines of the saves built on the store.
  ActivityLog& Log() { return log_; }
  ErrorTrap& Trap() { return trap_; }

  // Deletes the account `name` (at `n` when it was read): its name becomes
  // the DELETEME mark, and the file is rebuilt without every marked record
  // in horavel.$$$ (the records past number 32,767 follow as they were),
  // flushed, and renamed over horavel.usr; then the count is written.
  // Every step happens under the lock, so a node stopped at any point leaves
  // each kept account in horavel.usr once: before the rename the old file is
  // whole (at worst with the mark in it, which the next kill removes), after
  // it the new one; a count left behind is repaired by the next reading. A failed step before the rename takes the mark back.
  // `own`, when given, is found again by name and lastVisit: `ownAt` is
  // where it stands afterwards (0: nowhere).
  LocatedWrite RemovePatron(const PatronLock& held, std::int16_t n, const std::string& name,
                            const PatronRecord* own, std::int16_t& ownAt, Removal* removal = nullptr);

  // Every record whose name holds the DELETEME mark removed by the same
  // copy and rename as a kill, with no account chosen: what a kill stopped
  // before its rename leaves behind. Gives the whole records left, -1 after a
  // failure (horavel.usr is then as it was). Leaves the patron file closed.
  long RemoveMarkedRecords(const PatronLock& held);

  std::int16_t ReadPatronCount();
  // False when the count did not reach the disk (the trap has logged why).
  bool WritePatronCount(std::int16_t n);

  // The number of accounts, for Count(). The whole records of horavel.usr
  // are the truth: where the count file disagrees with them it is repaired
  // under the lock, and the repair is logged.
  CountResult ReadCheckedPatronCount();
  // The number of accounts as last read, written or repaired.
  std::int16_t Count() const { return count_; }

  // The first of records `first` to `last` whose name is `name` (36 bytes,
  // NUL padding read as blanks), read in blocks (RecordBlocks), into `found` when
  // given: its number, 0 when none, -1 when the file could not be read.
  long NumberOfName(const std::string& name, long first, long last, PatronRecord* found);

  // Writes `record` as the next record, then the count, under the nodes'
  // common lock. The records added since `seenCount` are looked at first, so
  // that a caller who logs in on two nodes at once gets one account: then
  // that record is given back. A partial record at the end of the file is
  // cut off; a failed write undoes the add.
  Added AppendPatron(const PatronRecord& record, std::int16_t seenCount);

  // The number of the last failure the trap was given, for a report of why
  // a write did not happen.
  int LastFailure() const { return trap_.LastFailure(); }

 private:
  friend class PatronLock;
  bool RecordReachable(long n);
  // Whole records in horavel.usr, -1 when its length cannot be read.
  long RecordsOnDisk();
  // The count made to agree with the whole records; -1 when they cannot be
  // measured. Runs under the lock.
  long CountUnderLock();
  bool WriteCount(std::int16_t n);
  // The records a copy leaves out, with their numbers, 66 bytes each.
  struct DroppedRecords {
    std::vector<long> numbers;
    std::vector<std::uint8_t> bytes;
  };
  // Writes records 1 to `count` of horavel.usr without the marked ones to
  // `copyName`, a file made new by this copy, followed byte for byte by
  // whatever lies past record `count`, and flushes it; gives the whole
  // records in the copy (-1 after a failure) and in `ownAt` where the first
  // record equal to `own` in name and lastVisit landed (0: nowhere). The
  // marked ones go to `dropped`.
  long CopyKeptRecords(long count, const std::string& copyName, const PatronRecord* own, std::int16_t& ownAt,
                       DroppedRecords& dropped);
  // The copy without the marked records renamed over horavel.usr (over the
  // file it leads to, when it is a link) and the count written: the whole
  // records of the new file, -1 when a step before the rename failed.
  // `beforeRename` sees what the copy left out and may stop it there
  // (false), which removes the copy. Runs under the lock with the patron
  // file open.
  long CompactMarked(const PatronRecord* own, std::int16_t& ownAt,
                     const std::function<bool(DroppedRecords&)>& beforeRename = {});
  // The log line of a kill that stopped with its account still marked.
  void LogLeftMarked(const std::string& name);
  // The log line of a kill whose records could not be kept.
  void LogNotKept(const std::string& name, const SideFile& side);

  Files& files_;
  ErrorTrap& trap_;
  ActivityLog& log_;
  OpenFile file_;
  bool forWriting_ = false;  // how file_ was opened
  std::int16_t count_ = 0;
  int lockWaitMs_ = 5000;
};

}  // namespace horavel
