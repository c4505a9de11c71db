// The bank's files in the scratch directory for the targets that work on
// them: a patron store over real files, and the records as plain bytes for
// the targets' own account of what the files should hold.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "data/activity_log.h"
#include "data/patron_record.h"
#include "data/patron_store.h"
#include "fuzz_check.h"
#include "platform/clock.h"
#include "platform/error_trap.h"
#include "platform/files.h"

namespace horavel::fuzz {

using RecordBytes = std::array<std::uint8_t, PatronRecord::kSize>;

struct ScratchBank {
  explicit ScratchBank(const std::string& directory)
      : files(directory), log(files, clock, trap), patrons(files, trap, log) {
    log.SetPath("horavel.log");
    // Nobody else holds the lock: a wait would mean the program holds it twice.
    patrons.SetLockWait(200);
  }
  PosixFiles files;
  SystemClock clock;  // only the log's lines read it
  ErrorTrap trap;
  ActivityLog log;
  PatronStore patrons;
};

// The 36 name bytes as every reader of the file takes them: from the first
// NUL byte on, padding, read as blanks.
inline std::string NameAsRead(std::span<const std::uint8_t> record) {
  std::string name(36, ' ');
  for (std::size_t i = 0; i < 36 && record[i] != 0; ++i) name[i] = static_cast<char>(record[i]);
  return name;
}

inline bool MarkedForRemoval(std::span<const std::uint8_t> record) {
  return NameAsRead(record).find(kDeleteMark) != std::string::npos;
}

inline std::vector<RecordBytes> WholeRecords(const std::vector<std::uint8_t>& bytes) {
  std::vector<RecordBytes> records(bytes.size() / PatronRecord::kSize);
  for (std::size_t i = 0; i < records.size(); ++i)
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i * PatronRecord::kSize), PatronRecord::kSize,
                records[i].begin());
  return records;
}

inline std::vector<std::uint8_t> Joined(const std::vector<RecordBytes>& records,
                                        const std::vector<std::uint8_t>& tail = {}) {
  std::vector<std::uint8_t> bytes;
  for (const RecordBytes& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

inline std::vector<std::uint8_t> CountBytes(std::size_t count) {
  return {static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>((count >> 8) & 0xFF)};
}

// A patron's name: one of a few kinds that callers and hosts write (plain,
// CP437 letters, padded with NUL bytes, holding the kill's mark), with
// whatever the input adds, or the input's own bytes.
inline std::string PatronName(FuzzedDataProvider& in) {
  static const char* const kNames[] = {"Ann Smith", "Bob Jones", "Ren\x82 M\x81ller", "DELETEME",
                                       "Old DELETEME account", "NEVERNEVER", "", "Sam Caller"};
  std::string name;
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: name = kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)]; break;
    case 1:
      name = kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
      name.push_back('\0');  // as a host that writes C strings pads it
      name += in.ConsumeRandomLengthString(12);
      break;
    default: name = in.ConsumeRandomLengthString(40); break;
  }
  return name;
}

inline PatronRecord MakeRecord(FuzzedDataProvider& in, const std::string& name) {
  PatronRecord r;
  r.SetName(name);
  r.timeBalance = in.ConsumeIntegral<std::int32_t>();
  r.SetLastVisit(in.ConsumeBool() ? std::string("03-05-2026") : in.ConsumeRandomLengthString(10));
  r.depositedToday = in.ConsumeIntegral<std::int16_t>();
  r.withdrawnToday = in.ConsumeIntegral<std::int16_t>();
  r.transferredToday = in.ConsumeIntegral<std::int16_t>();
  r.byteBalance = in.ConsumeIntegral<std::int32_t>();
  return r;
}

}  // namespace horavel::fuzz
