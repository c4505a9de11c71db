// The visit's own account and the caller's minutes, with one owner: the
// working copy of the patron's record with this visit's moves, the record as
// it is on disk, the caller's record from the host, and the one rule for the
// minutes the host gets back at the end. Deposits, withdrawals, transfers,
// chat credit and the President's functions go through it.
//
// The working copy is the one record the bank holds in memory: normally the
// patron's own, but the searches and the President's functions read other
// patrons' records into it, after saving the own one, and read the own one
// back afterwards. OwnRecordLoaded() says which it holds.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "data/caller_record.h"
#include "data/patron_store.h"

namespace horavel {

// Where a patron's presence in the bank is held: one locked byte each.
inline constexpr const char* kPresenceFileName = "horavel.in";

enum class Presence {
  kHere,       // claimed: this node has the patron until the visit ends
  kElsewhere,  // another node has him in the bank now
  kUnknown,    // the presence file could not be used (the trap has logged why)
};

class OwnAccount {
 public:
  OwnAccount(PatronStore& store, Files& files, ErrorTrap& trap) : store_(store), files_(files), trap_(trap) {}
  OwnAccount(const OwnAccount&) = delete;
  OwnAccount& operator=(const OwnAccount&) = delete;

  PatronStore& Store() { return store_; }

  // --- The caller's record and minutes.
  // The record as the host wrote it, at the start of the visit, and where it
  // is: a save during the visit that moves the caller's minutes writes it
  // too, so that the host's record always goes with the account on disk.
  // `opened`, when given, is that file open for reading and writing: the
  // writes go there while the name still stands for it.
  void TakeCaller(const CallerRecord& record, std::string hostFile = {}, OpenFile opened = {});
  const CallerRecord& Caller() const { return caller_; }
  std::int16_t MinutesLeft() const { return caller_.MinutesLeft(); }
  // The minutes the host gave the caller.
  std::int16_t StartMinutesLeft() const { return startMinutes_; }
  // The minutes left with `change` added, rounded halves to even into 16 bits.
  void AdjustMinutesLeft(double change);
  // Adds whole minutes to those left, unless the sum leaves 16 bits: then
  // they stay as they are and the answer is false (an overflow).
  bool AddMinutesLeft(int minutes);

  // --- The working copy.
  const PatronRecord& Current() const { return current_; }
  // The patron's own record number, from 1; 0 before he has one.
  std::int16_t Number() const { return number_; }
  bool OwnRecordLoaded() const { return loaded_; }
  // The balance of the working copy with `change` added, rounded into 32 bits.
  void AdjustBalance(double change);
  // The day's counters of the working copy, each rounded into 16 bits.
  void CountDeposited(double amount);
  void CountWithdrawn(double amount);
  void CountTransferred(double amount);
  // Changes the working copy in place: the login's new day, the President's
  // edit of the record he has chosen.
  void ChangeCurrent(const std::function<void(PatronRecord&)>& change) { change(current_); }
  // Reads record n into the working copy. The copy counts as the own record
  // when n is the own number and, once the own record is known, the record
  // still holds its name. False when the read failed (the copy is unchanged).
  bool LoadRecord(std::int16_t n);
  // The same for record n read by other means (`bytes`, as stored): for
  // walks that read many records in blocks (PatronScan).
  void TakeRecord(std::int16_t n, std::span<const std::uint8_t, PatronRecord::kSize> bytes);

  // --- One node at a time. The checks of a deposit, a withdrawal or a
  // transfer hold against the account as this node last read and saved it,
  // so a patron is in the bank on one node at a time: the caller's name
  // claims one byte of horavel.in, held until the program ends in any way.
  Presence ClaimPresence();
  // The visit is over, whatever else it still logs: the byte goes, and so
  // does the host's file, written back and flushed already.
  void CloseVisit();

  // --- Finding and opening the account.
  // Looks for the caller's name among records 1 to the count; when found it
  // is the working copy and the own record.
  LookupResult Find();
  // A new record for the caller, dated `today`, added at the end of the file
  // (see PatronStore::AppendPatron); it becomes the own record.
  AddResult Open(const std::string& today);

  // --- Saving the own record without undoing other nodes' work. Another
  // node may have changed it since it was read (a transfer to him, a freeze),
  // so the working copy is not written as it stands: the balances on disk
  // get this visit's changes added, measured against the own record as last
  // read or written (the base), and a freeze stays.
  //
  // The working copy laid over `onDisk`, the own record as it is on disk now.
  PatronRecord MergedOwnRecord(const PatronRecord& onDisk) const;
  // Writes the merged own record and flushes it, under the nodes' lock: the
  // first takes it, the second is for callers that hold it already. The
  // written record becomes the working copy and the base, and the caller's
  // minutes now go with the account on disk. When they differ from what the
  // host's record holds, that is written too, in the order of the leaving
  // sequence: the write that alone leaves the caller no poorer goes first.
  // False when the lock or a file operation failed; both records on disk
  // are then put back as they were (the trap has logged what failed) and the
  // working copy keeps the visit's changes.
  bool SaveOwnRecord();
  bool SaveOwnRecord(const PatronLock& held);
  // After `written` reached the own record's place by other means, with the
  // caller's minutes as they are now.
  void OwnRecordWritten(const PatronRecord& written);
  // Reads the own record back into the working copy, from wherever it stands
  // now (a kill on another node may have moved it). When that fails the
  // working copy becomes the base, so that it never stays another patron's.
  bool ReloadOwnRecord();
  bool ReloadOwnRecord(const PatronLock& held);
  // Finds the own record again under the lock; the own number follows it.
  LookupResult LocateOwnRecord(const PatronLock& held);

  // --- Other patrons' records found earlier in the visit.
  // Record `n`, which held `name` when it was read, read afresh where it
  // stands now, changed by `change` and written back flushed. It becomes the
  // working copy (the own record, with its base, when it is his).
  LocatedWrite UpdateLocated(const PatronLock& held, std::int16_t n, const std::string& name,
                             const std::function<void(PatronRecord&)>& change);
  // The President's kill of `name` (PatronStore::RemovePatron); the own
  // record is found again afterwards and read into the working copy.
  LocatedWrite Remove(const PatronLock& held, std::int16_t n, const std::string& name, Removal* removal = nullptr);

  // --- The one rule for the minutes the host gets back.
  // The host must have the minutes that go with the account as it is on
  // disk, so that the caller has every minute either online or in his
  // account, never both and never neither. When the leaving sequence has
  // written the account and the caller's record together (`bothSaved`), that
  // is the caller's minutes now; otherwise the minutes that go with the last
  // save of the own record, or those the host gave when none moved any.
  std::int16_t MinutesForHost(bool bothSaved) const;
  // True once a save put minutes that the host's record lacks into the
  // account: an ending that writes no patron record must still give the host
  // MinutesForHost(false).
  bool HostOwedMinutes() const { return movesOnDisk_; }
  // The caller's record as the host is to get it, with `minutes`.
  CallerRecord HostRecord(std::int16_t minutes) const;
  // Writes HostRecord(minutes) over the host's file, flushed; false after a
  // failure (given to the trap).
  bool WriteHostRecord(std::int16_t minutes);
  // The minutes the host's file holds: those it gave, or the last written
  // there; after a write that failed, read back from the file, since such a
  // write may or may not have reached it.
  std::int16_t HostFileMinutes();

 private:
  void OwnRecordWritten(const PatronRecord& written, std::int16_t minutesLeft);
  // Record n is now the working copy: whether it is the own one.
  void Loaded(std::int16_t n);
  void TakeBaseFromCurrent() {
    base_ = current_;
    known_ = true;
  }

  PatronStore& store_;
  Files& files_;
  ErrorTrap& trap_;
  CallerRecord caller_;
  std::string hostFile_;          // empty: the host's record is written only on leaving
  OpenFile hostOpen_;             // the host's file, kept open from start-up
  std::int16_t hostFileMinutes_ = 0;  // what the host's file holds now
  bool hostFileKnown_ = true;         // false after a write of it failed
  FileHandle presence_ = kNoFile;
  std::int16_t startMinutes_ = 0;
  PatronRecord current_;     // the working copy
  std::int16_t number_ = 0;  // the own record's number, from 1
  bool loaded_ = false;      // the working copy is the own record
  PatronRecord base_;        // the own record as last read from or written to disk
  bool known_ = false;       // base_ has been taken from the own record
  // The caller's minutes that go with the account on disk, and whether a
  // save has ever moved them from what the host gave.
  std::int16_t minutesWithDisk_ = 0;
  bool movesOnDisk_ = false;
};

}  // namespace horavel
