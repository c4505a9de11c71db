// The offline check of horavel.usr and horavel.hdr, and its repair, on real
// files in a scratch directory: any records, a partial one, any count file,
// a leftover copy, side-file names already taken. The check must report
// exactly the faults there are; after the repair a new check finds only
// the faults left to the President, the count equals the whole records,
// and every record is either still in horavel.usr or kept in a side file.
#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bank_scratch.h"
#include "data/bank_files_check.h"
#include "data/bank_files_repair.h"
#include "fuzz_check.h"

namespace horavel {
namespace {

using fuzz::RecordBytes;

// A model of the scratch directory's contents. One instance holds what the input put there and a
// second what the repair should leave, so the same expectations serve both looks at the files.
struct BankOnDisk {
  std::vector<RecordBytes> records;
  // Shorter than one record, so it never adds to the whole records that the count is held against.
  std::vector<std::uint8_t> tail;
  bool countThere = false;
  std::vector<std::uint8_t> count;
  bool copyThere = false;
};

// The cast matters where char is signed: a CP437 letter such as 0x81 would be negative there and
// pass for a byte below 32.
bool ControlBytes(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b < 32 || b == 127;
  });
}

// The findings a check of `files` must give, in the check's order.
std::vector<BankFinding> Faults(const BankOnDisk& files) {
  // Findings are compared position by position, so the order of the blocks below is part of the
  // expectation: count, partial record, records in file order, leftover copy.
  std::vector<BankFinding> faults;
  const long whole = static_cast<long>(files.records.size());
  auto add = [&](BankFault fault, long record = 0, long first = 0, std::string name = {}) {
    faults.push_back({fault, record, first, std::move(name)});
  };
  // A missing count file is a fault only when there are whole records to count; a partial record
  // alone does not make it one.
  if (!files.countThere) {
    if (whole > 0) add(BankFault::kCountMissing);
  } else if (files.count.size() == 1) {
    // One byte cannot hold the 16-bit count. An empty count file is not unreadable: it goes to the
    // branch below and counts as 0.
    add(BankFault::kCountUnreadable);
  } else {
    long count = 0;
    // Low byte first, and signed: FF FF gives -1, which is too small even for a bank with no
    // records. Bytes after the second are ignored.
    if (files.count.size() >= 2)
      count = static_cast<std::int16_t>(static_cast<std::uint16_t>(files.count[0] | (files.count[1] << 8)));
    if (count < whole) add(BankFault::kCountTooSmall);
    if (count > whole) add(BankFault::kCountTooLarge);
  }
  if (!files.tail.empty()) add(BankFault::kPartialRecord);
  std::map<std::string, long> firstWithName;
  for (std::size_t i = 0; i < files.records.size(); ++i) {
    const long number = static_cast<long>(i) + 1;
    const std::string name = fuzz::NameAsRead(files.records[i]);
    if (fuzz::MarkedForRemoval(files.records[i])) {
      add(BankFault::kMarkedForRemoval, number, 0, name);
      // A marked record never enters the name map, so a later record of the same name is not
      // reported as its double, and its control bytes go unreported too.
      continue;
    }
    // emplace keeps the earlier entry, so each double points to the first holder: records 1, 2 and
    // 3 of one name give 2 after 1 and 3 after 1.
    auto [first, added] = firstWithName.emplace(name, number);
    if (!added) add(BankFault::kSameName, number, first->second, name);
    if (ControlBytes(name)) add(BankFault::kControlBytes, number, 0, name);
  }
  if (files.copyThere) add(BankFault::kLeftoverCopy);
  return faults;
}

// Passing both end iterators makes lists of different lengths unequal instead of reading past the
// shorter one.
bool SameFindings(const std::vector<BankFinding>& a, const std::vector<BankFinding>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const BankFinding& x, const BankFinding& y) {
    return x.fault == y.fault && x.record == y.record && x.firstRecord == y.firstRecord && x.name == y.name;
  });
}

// Holds a check's result against the model. It runs before the repair with the input's files and
// after it with the repaired ones.
void CheckReport(const BankFilesCheck& check, const BankOnDisk& files) {
  const long whole = static_cast<long>(files.records.size());
  FUZZ_CHECK(check.failure == 0);
  FUZZ_CHECK(check.usrLength == files.records.size() * PatronRecord::kSize + files.tail.size());
  FUZZ_CHECK(check.wholeRecords == whole && check.expectedCount == whole);
  FUZZ_CHECK(check.records.size() == files.records.size());
  for (std::size_t i = 0; i < files.records.size(); ++i)
    FUZZ_CHECK(check.records[i].Encode() == PatronRecord::Decode(files.records[i]).Encode());
  FUZZ_CHECK(SameFindings(check.findings, Faults(files)));
  FUZZ_CHECK(check.Sound() == Faults(files).empty());
}

std::string SideName(const char* base, int n) { return std::string(base) + "." + std::to_string(n); }

}  // namespace
}  // namespace horavel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace horavel;
  FuzzedDataProvider in(data, size);
  const auto& scratch = fuzz::ScratchDirectory::Get();
  // Files left by an earlier run would otherwise count as part of this run's bank.
  scratch.Empty();

  BankOnDisk files;
  const int records = in.ConsumeIntegralInRange(0, 12);
  for (int i = 0; i < records; ++i) {
    if (in.ConsumeBool()) {
      files.records.push_back(fuzz::MakeRecord(in, fuzz::PatronName(in)).Encode());
    } else {
      std::vector<std::uint8_t> raw = in.ConsumeBytes<std::uint8_t>(PatronRecord::kSize);
      // The provider returns fewer bytes once the input runs out; padding to a full record
      // guarantees that front() below has a record to return.
      raw.resize(PatronRecord::kSize, ' ');
      files.records.push_back(fuzz::WholeRecords(raw).front());
    }
  }
  files.tail = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, PatronRecord::kSize - 1));
  // With nothing to write, the input still chooses between an empty horavel.usr and none at all.
  const bool usrThere = !files.records.empty() || !files.tail.empty() || in.ConsumeBool();
  if (usrThere) scratch.Write(kPatronFileName, fuzz::Joined(files.records, files.tail));
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: break;
    case 1: files.count = fuzz::CountBytes(files.records.size()); files.countThere = true; break;
    case 2: files.count = in.ConsumeBytes<std::uint8_t>(2); files.countThere = true; break;
    default:
      files.count = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 5));
      files.countThere = true;
      break;
  }
  if (files.countThere) scratch.Write(kCountFileName, files.count);
  files.copyThere = in.ConsumeBool();
  if (files.copyThere) scratch.Write(kTempPatronFileName, in.ConsumeBytes<std::uint8_t>(80));
  // Side-file names already taken: an earlier side file, and a link to nowhere.
  int removedTaken = 0, partialTaken = 0;
  // The increment happens before the name is built, so suffix 1 is taken and the repair must move
  // on to 2.
  if (in.ConsumeBool()) scratch.Write(SideName(kRemovedSideFileBase, ++removedTaken), {1, 2, 3});
  if (in.ConsumeBool()) {
    // The link's target does not exist, so the name is taken although opening it for reading would
    // fail.
    std::string link = scratch.Path() + "/" + SideName("horavel.usr.partial", ++partialTaken);
    FUZZ_CHECK(::symlink("nowhere", link.c_str()) == 0);
  }

  fuzz::ScratchBank bank(scratch.Path());
  std::vector<RepairOutcome> outcomes;
  {
    // One lock spans the check and the repair, so the findings still describe the files when the
    // repair acts on them. The block ends the lock's life before the files are inspected.
    PatronLock lock(bank.patrons);
    FUZZ_CHECK(lock.Held());
    const BankFilesCheck check = CheckBankFiles(bank.files);
    CheckReport(check, files);
    outcomes = RepairBankFiles(bank.patrons, lock, bank.files, check);
    FUZZ_CHECK(outcomes.size() == check.findings.size());
  }
  FUZZ_CHECK(bank.trap.ErrorCount() == 0);
  for (const RepairOutcome& outcome : outcomes) {
    const bool repairable = Repairable(outcome.finding.fault);
    // Holds both ways: a repairable fault must be repaired, and one left to the President must be
    // reported as not repaired, without a failure code.
    FUZZ_CHECK(outcome.repaired == repairable);
    FUZZ_CHECK(outcome.failure == 0);
  }

  // What the files must hold now: the records without the marked ones, the
  // count of them, no partial record, no copy; the partial record and the
  // marked records in side files of their own, at the first free names.
  BankOnDisk repaired;
  std::vector<std::uint8_t> removed;
  for (const RecordBytes& r : files.records) {
    if (fuzz::MarkedForRemoval(r)) {
      // A marked record is expected in its re-encoded form, while the records that stay must match
      // their original bytes.
      const auto kept = PatronRecord::Decode(r).Encode();
      removed.insert(removed.end(), kept.begin(), kept.end());
    } else {
      repaired.records.push_back(r);
    }
  }
  if (scratch.Exists(kPatronFileName)) FUZZ_CHECK(scratch.Read(kPatronFileName) == fuzz::Joined(repaired.records));
  else FUZZ_CHECK(!usrThere && repaired.records.empty());
  const bool countFault = std::any_of(outcomes.begin(), outcomes.end(), [](const RepairOutcome& o) {
    return o.finding.fault == BankFault::kCountMissing || o.finding.fault == BankFault::kCountUnreadable ||
           o.finding.fault == BankFault::kCountTooSmall || o.finding.fault == BankFault::kCountTooLarge;
  });
  // Taking out marked records changes the count even when it was right: three records with a count
  // of 3, one of them marked, must end with a count of 2.
  repaired.countThere = files.countThere || countFault || !removed.empty();
  if (repaired.countThere) {
    // Read back from disk because only the first two bytes are prescribed after a rewrite; the
    // second look needs the whole file as it is.
    repaired.count = scratch.Read(kCountFileName);
    if (countFault || !removed.empty()) {
      FUZZ_CHECK(repaired.count.size() >= 2);
      FUZZ_CHECK(std::vector<std::uint8_t>(repaired.count.begin(), repaired.count.begin() + 2) ==
                 fuzz::CountBytes(repaired.records.size()));
    } else {
      // With nothing to correct the file stays byte for byte, including extra bytes after a
      // correct count.
      FUZZ_CHECK(repaired.count == files.count);
    }
  }
  FUZZ_CHECK(!scratch.Exists(kTempPatronFileName));

  const std::string partialSide = SideName("horavel.usr.partial", partialTaken + 1);
  FUZZ_CHECK(scratch.Exists(partialSide) == !files.tail.empty());
  if (!files.tail.empty()) FUZZ_CHECK(scratch.Read(partialSide) == files.tail);
  // The next name must stay free, which shows that the repair wrote no more than one side file.
  FUZZ_CHECK(!scratch.Exists(SideName("horavel.usr.partial", partialTaken + 2)));
  const std::string removedSide = SideName(kRemovedSideFileBase, removedTaken + 1);
  FUZZ_CHECK(scratch.Exists(removedSide) == !removed.empty());
  if (!removed.empty()) FUZZ_CHECK(scratch.Read(removedSide) == removed);
  FUZZ_CHECK(!scratch.Exists(SideName(kRemovedSideFileBase, removedTaken + 2)));

  // A second look finds only what the repair leaves to the President.
  fuzz::ScratchBank after(scratch.Path());
  const BankFilesCheck again = CheckBankFiles(after.files);
  // Record numbers are worked out afresh from the repaired list: if record 2 of 3 was taken out, a
  // finding on record 3 now names record 2.
  CheckReport(again, repaired);
  for (const BankFinding& finding : again.findings) FUZZ_CHECK(!Repairable(finding.fault));
  return 0;
}
