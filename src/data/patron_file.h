// The patron file horavel.usr (66-byte records numbered from 1) and its count
// file horavel.hdr, with the one working copy of a record that the rest of
// the program edits.
#pragma once

#include <cstdint>

#include "data/patron_record.h"
#include "platform/files.h"

namespace horavel {

struct Visit;

inline constexpr const char* kPatronFileName = "horavel.usr";
inline constexpr const char* kCountFileName = "horavel.hdr";
// Every node takes this lock while it changes the number of records. It is a
// file of its own because the data files themselves get replaced.
inline constexpr const char* kPatronLockName = "horavel.lck";

struct PatronFile {
  FileHandle file = kNoFile;
  PatronRecord current;                // the working copy
  std::int16_t patronRecordNumber = 0;  // the visiting patron's own record, from 1
  std::int16_t patronCount = 0;
  bool ownRecordLoaded = false;  // the working copy is the visitor's own record
};

// Opens horavel.usr (closing it first if open); a missing file is created.
void OpenPatronFile(Visit& visit, bool forWriting);
void ClosePatronFile(Visit& visit);

// Reads record n into the working copy; bytes past the end read as zeros.
void ReadPatron(Visit& visit, std::int16_t n);
// Writes the working copy as record n: one 66-byte write at its offset.
void WritePatron(Visit& visit, std::int16_t n);

std::int16_t ReadPatronCount(Visit& visit);
void WritePatronCount(Visit& visit, std::int16_t n);

// The count, repaired (under the lock, and logged) from the patron file's
// length when the count file is missing, empty, 0 or negative while
// horavel.usr holds records.
std::int16_t ReadCheckedPatronCount(Visit& visit);

// Gives the working copy the next record number and writes it there, with
// the count, under the nodes' common lock. A count file that has been lost
// while horavel.usr holds records is repaired from the file's length first.
// Returns the new record's number (0 when it could not be added).
std::int16_t AppendPatron(Visit& visit);

}  // namespace horavel
