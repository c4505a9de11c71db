// The patron file horavel.usr (66-byte records numbered from 1) and its count
// file horavel.hdr, with the one working copy of a record that the rest of
// the program edits.
#pragma once

#include <cstdint>
#include <string>

#include "data/activity_log.h"
#include "data/patron_record.h"
#include "platform/files.h"
#include "terminal/error_trap.h"

namespace horavel {

inline constexpr const char* kPatronFileName = "horavel.usr";
inline constexpr const char* kCountFileName = "horavel.hdr";
// Every node takes this lock while it changes the number of records. It is a
// file of its own because the data files themselves get replaced.
inline constexpr const char* kPatronLockName = "horavel.lck";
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

class PatronFile;

// Holds the nodes' common lock on the patron file for as long as it lives.
class PatronLock {
 public:
  explicit PatronLock(PatronFile& patrons);
  ~PatronLock();
  PatronLock(const PatronLock&) = delete;
  PatronLock& operator=(const PatronLock&) = delete;
  bool Held() const { return failed_ == 0; }

 private:
  Files& files_;
  FileHandle handle_ = kNoFile;
  int failed_ = 0;
};

class PatronFile {
 public:
  PatronFile(Files& files, ErrorTrap& trap, ActivityLog& log) : files_(files), trap_(trap), log_(log) {}

  // Opens horavel.usr (closing it first if open); a missing file is created.
  void Open(bool forWriting);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

  // Reads record n into the working copy; bytes past the end read as zeros.
  // False when the read failed (the working copy is then unchanged).
  bool ReadPatron(std::int16_t n);
  // Writes the working copy as record n: one 66-byte write at its offset.
  void WritePatron(std::int16_t n);

  // Record n read or written without touching the working copy; the write is
  // flushed to disk. False after a failure (which the trap has logged).
  bool Peek(std::int16_t n, PatronRecord& record);
  bool Put(std::int16_t n, const PatronRecord& record);
  // As Peek, but false, without a failure, unless all 66 bytes of record n
  // are in the file: a number from an older view of the file may lie past
  // its end now.
  bool PeekStored(std::int16_t n, PatronRecord& record);

  // Saving the own record without undoing other nodes' work. Another node
  // may have changed the visitor's record since it was read (a transfer to
  // him, a freeze), so the working copy is not written as it stands: the
  // balances on disk get this visit's changes added, measured against the
  // own record as last read or written (the base), and a freeze stays.
  //
  // The working copy laid over `onDisk`, the own record as it is on disk now.
  PatronRecord MergedOwnRecord(const PatronRecord& onDisk) const;
  // Writes the merged own record and flushes it, under the nodes' lock: the
  // first takes it, the second is for callers that hold it already. The
  // written record becomes the working copy and the base. `minutesLeft` is
  // the caller's minutes that go with the working copy. False when the lock
  // or a file operation failed; the record on disk is then as it was and the
  // working copy keeps the visit's changes.
  bool SaveOwnRecord(std::int16_t minutesLeft);
  bool SaveOwnRecord(const PatronLock& held, std::int16_t minutesLeft);
  // After `written` reached the own record's place by other means.
  void OwnRecordWritten(const PatronRecord& written, std::int16_t minutesLeft);
  // Reads the own record back into the working copy. When the read fails the
  // working copy becomes the base, so that it never stays another patron's.
  bool ReloadOwnRecord();

  std::int16_t ReadPatronCount();
  void WritePatronCount(std::int16_t n);

  // The number of accounts into patronCount. The whole records of
  // horavel.usr are the truth: where the count file disagrees with them it is
  // repaired under the lock, and the repair is logged.
  CountResult ReadCheckedPatronCount();

  // Looks for `name` (all 36 bytes) among records 1 to `count`, reading the
  // file in large blocks. When found, the record is the working copy and its
  // number the visitor's own.
  LookupResult FindByName(const std::string& name, std::int16_t count);

  // Gives the working copy the next record number and writes it there, then
  // the count, under the nodes' common lock; the number becomes the visitor's
  // own. The records added since `seenCount` are looked at first, so that a
  // caller who logs in on two nodes at once gets one account. A partial
  // record at the end of the file is cut off; a failed write undoes the add.
  AddResult AppendPatron(std::int16_t seenCount);

  // How long a node waits for another to let go of the lock.
  int lockWaitMs = 5000;

  PatronRecord current;                 // the working copy
  std::int16_t patronRecordNumber = 0;  // the visiting patron's own record, from 1
  std::int16_t patronCount = 0;
  bool ownRecordLoaded = false;  // the working copy is the visitor's own record

  // True once a save put the visit's deposits and withdrawals into the patron
  // file: an ending that writes no patron record must still give the host
  // ownMovesMinutesLeft, or the caller has the minutes both in his account and
  // online. The visit sets ownMovesMinutesLeft to the caller's minutes at the
  // start; every save of the own record sets it to the minutes that go with
  // what it wrote.
  bool ownMovesOnDisk = false;
  std::int16_t ownMovesMinutesLeft = 0;

 private:
  friend class PatronLock;
  bool RecordReachable(std::int16_t n);
  // Whole records in horavel.usr, -1 when its length cannot be read.
  long RecordsOnDisk();
  // The count made to agree with the whole records; -1 when they cannot be
  // measured. Runs under the lock.
  long CountUnderLock();
  bool WriteCount(std::int16_t n);
  LookupResult FindByNameFrom(const std::string& name, long first, long last);
  void TakeBaseFromCurrent() { ownBase_ = current; }

  Files& files_;
  ErrorTrap& trap_;
  ActivityLog& log_;
  OpenFile file_;
  PatronRecord ownBase_;  // the own record as last read from or written to disk
};

}  // namespace horavel
