#include "data/bank_files_check.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "data/patron_store.h"
#include "platform/little_endian.h"

namespace horavel {

namespace {

// Records read at once: 64 KiB and a little more.
constexpr std::size_t kBlockRecords = 1024;

bool Missing(int failure) { return failure == failure::kFileNotFound || failure == failure::kPathNotFound; }

void ReadCount(Files& files, BankFilesCheck& check) {
  OpenFile file;
  int failed = file.Open(files, kCountFileName, OpenMode::kRead);
  if (Missing(failed)) return;
  std::array<std::uint8_t, 2> bytes{};
  std::size_t got = 0;
  if (!failed) failed = file.Length(check.countLength);
  if (!failed) failed = file.ReadAt(0, bytes, got);
  if (failed) {
    check.countFailure = failed;
    return;
  }
  check.countPresent = true;
  if (got == 2) check.count = GetInt16(bytes, 0);
}

// The records that record numbers reach, into check.records.
int ReadRecords(OpenFile& file, BankFilesCheck& check) {
  std::vector<std::uint8_t> block(kBlockRecords * PatronRecord::kSize);
  for (long first = 0; first < check.expectedCount; first += static_cast<long>(kBlockRecords)) {
    long n = std::min<long>(static_cast<long>(kBlockRecords), check.expectedCount - first);
    std::span<std::uint8_t> wanted(block.data(), static_cast<std::size_t>(n) * PatronRecord::kSize);
    std::size_t got = 0;
    if (int failed = file.ReadAt(static_cast<std::uint64_t>(first) * PatronRecord::kSize, wanted, got)) return failed;
    // The file shrank while it was read: what is gone reads as zeros, as it
    // would for the program.
    std::fill(wanted.begin() + static_cast<std::ptrdiff_t>(got), wanted.end(), 0);
    for (long i = 0; i < n; ++i) {
      std::span<const std::uint8_t, PatronRecord::kSize> record(
          wanted.data() + static_cast<std::size_t>(i) * PatronRecord::kSize, PatronRecord::kSize);
      check.records.push_back(PatronRecord::Decode(record));
    }
  }
  return 0;
}

void CheckCount(BankFilesCheck& check) {
  auto add = [&](BankFault fault) { check.findings.push_back({fault, 0, 0, {}}); };
  if (check.countFailure != 0) {
    add(BankFault::kCountUnreadable);
  } else if (!check.countPresent) {
    // No count and no records is a bank nobody has visited yet.
    if (check.expectedCount > 0) add(BankFault::kCountMissing);
  } else if (check.countLength == 1) {
    add(BankFault::kCountUnreadable);
  } else if (check.count < check.expectedCount) {
    add(BankFault::kCountTooSmall);
  } else if (check.count > check.expectedCount) {
    add(BankFault::kCountTooLarge);
  }
}

void CheckRecords(BankFilesCheck& check) {
  // Login takes the first record whose 36 name bytes are the caller's, all
  // of them exactly; a later record with the same bytes is never found.
  std::unordered_map<std::string, long> firstWithName;
  for (std::size_t i = 0; i < check.records.size(); ++i) {
    const std::string& name = check.records[i].name;
    const long number = static_cast<long>(i) + 1;
    if (HoldsDeleteMark(name)) {
      check.findings.push_back({BankFault::kMarkedForRemoval, number, 0, name});
      continue;  // on its way out: what else is wrong with it does not matter
    }
    auto [first, added] = firstWithName.emplace(name, number);
    if (!added) check.findings.push_back({BankFault::kSameName, number, first->second, name});
    if (!NameWithoutControlBytes(name)) check.findings.push_back({BankFault::kControlBytes, number, 0, name});
  }
}

}  // namespace

bool Repairable(BankFault fault) {
  switch (fault) {
    case BankFault::kSameName:
    case BankFault::kControlBytes:
    case BankFault::kPastLastNumber: return false;
    default: return true;
  }
}

bool NameWithoutControlBytes(const std::string& name) {
  return std::none_of(name.begin(), name.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b < 32 || b == 127;
  });
}

BankFilesCheck CheckBankFiles(Files& files) {
  BankFilesCheck check;
  OpenFile usr;
  int failed = usr.Open(files, kPatronFileName, OpenMode::kRead);
  if (!failed) failed = usr.Length(check.usrLength);
  if (failed && !Missing(failed)) {
    check.failure = failed;
    return check;
  }
  check.wholeRecords = static_cast<long>(check.usrLength / PatronRecord::kSize);
  check.expectedCount = std::min<long>(check.wholeRecords, kMostPatrons);
  if (usr.IsOpen()) {
    if (int unread = ReadRecords(usr, check)) {
      check.failure = unread;
      return check;
    }
  }
  ReadCount(files, check);
  CheckCount(check);
  if (check.usrLength % PatronRecord::kSize != 0) check.findings.push_back({BankFault::kPartialRecord, 0, 0, {}});
  if (check.wholeRecords > kMostPatrons) check.findings.push_back({BankFault::kPastLastNumber, 0, 0, {}});
  CheckRecords(check);
  OpenFile copy;
  if (!Missing(copy.Open(files, kTempPatronFileName, OpenMode::kRead)))
    check.findings.push_back({BankFault::kLeftoverCopy, 0, 0, {}});
  return check;
}

}  // namespace horavel
