// A look at the bank's files from outside a visit: horavel.usr against
// horavel.hdr, the records themselves, and what a kill stopped half-way
// leaves behind. Nothing is written, not even a missing file created.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/patron_record.h"
#include "platform/files.h"

namespace horavel {

enum class BankFault {
  kCountMissing,      // no horavel.hdr, while horavel.usr holds records
  kCountUnreadable,   // horavel.hdr is shorter than its two bytes, or cannot be read
  kCountTooSmall,     // the count is below the whole records
  kCountTooLarge,     // the count is above them
  kPartialRecord,     // bytes after the last whole record
  kPastLastNumber,    // whole records past 32,767, which no record number reaches
  kMarkedForRemoval,  // a record whose name holds DELETEME: the next kill removes it
  kLeftoverCopy,      // horavel.$$$ is there, which only a kill in progress needs
  kSameName,          // a name that an earlier record holds too: login never finds this one
  kControlBytes,      // a name holding control bytes
};

struct BankFinding {
  BankFault fault;
  long record = 0;       // the record it is about, from 1; 0 for the files as a whole
  long firstRecord = 0;  // kSameName: the earlier record with the name
  std::string name;      // the record's 36 name bytes, as stored
};

// Whether the check tool's repair sets the fault right. Two accounts with
// one name, and names with control bytes, are the President's to sort out.
bool Repairable(BankFault fault);

struct BankFilesCheck {
  // Non-zero when horavel.usr could not be read: the failure number. The
  // other fields then mean nothing.
  int failure = 0;

  std::uint64_t usrLength = 0;  // 0 when horavel.usr is missing
  long wholeRecords = 0;
  bool countPresent = false;    // horavel.hdr exists and was read
  std::uint64_t countLength = 0;
  int countFailure = 0;         // why horavel.hdr could not be read
  std::int16_t count = 0;       // as read (0 when missing or short)
  long expectedCount = 0;       // the whole records, at most 32,767
  // Records 1 to expectedCount, the ones record numbers reach.
  std::vector<PatronRecord> records;
  std::vector<BankFinding> findings;

  bool Sound() const { return failure == 0 && findings.empty(); }
};

BankFilesCheck CheckBankFiles(Files& files);

// True when every byte of the name can go to a terminal as it is: no
// control byte (below 32, or 127).
bool NameWithoutControlBytes(const std::string& name);

}  // namespace horavel
