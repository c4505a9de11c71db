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
enum class AddResult { kAdded, kBankFull, kFailed };

class PatronFile {
 public:
  PatronFile(Files& files, ErrorTrap& trap, ActivityLog& log) : files_(files), trap_(trap), log_(log) {}

  // Opens horavel.usr (closing it first if open); a missing file is created.
  void Open(bool forWriting);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

  // Reads record n into the working copy; bytes past the end read as zeros.
  void ReadPatron(std::int16_t n);
  // Writes the working copy as record n: one 66-byte write at its offset.
  void WritePatron(std::int16_t n);

  std::int16_t ReadPatronCount();
  void WritePatronCount(std::int16_t n);

  // The count, repaired (under the lock, and logged) from the patron file's
  // length when the count file is missing, empty, 0 or negative while
  // horavel.usr holds records.
  std::int16_t ReadCheckedPatronCount();

  // Looks for `name` (all 36 bytes) among records 1 to `count`, reading the
  // file in large blocks. When found, the record is the working copy and its
  // number the visitor's own.
  LookupResult FindByName(const std::string& name, std::int16_t count);

  // Gives the working copy the next record number and writes it there, with
  // the count, under the nodes' common lock; the number becomes the
  // visitor's own.
  AddResult AppendPatron();

  PatronRecord current;                 // the working copy
  std::int16_t patronRecordNumber = 0;  // the visiting patron's own record, from 1
  std::int16_t patronCount = 0;
  bool ownRecordLoaded = false;  // the working copy is the visitor's own record

 private:
  friend class PatronLock;
  bool RecordReachable(std::int16_t n);
  long RecordsOnDisk();
  std::int16_t CountUnderLock();

  Files& files_;
  ErrorTrap& trap_;
  ActivityLog& log_;
  OpenFile file_;
};

}  // namespace horavel
