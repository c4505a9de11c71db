#include "data/bank_files_repair.h"

#include <algorithm>

namespace horavel {

namespace {

bool IsCountFault(BankFault fault) {
  return fault == BankFault::kCountMissing || fault == BankFault::kCountUnreadable ||
         fault == BankFault::kCountTooSmall || fault == BankFault::kCountTooLarge;
}

bool Has(const BankFilesCheck& found, BankFault fault) {
  return std::any_of(found.findings.begin(), found.findings.end(),
                     [&](const BankFinding& f) { return f.fault == fault; });
}

struct StepResult {
  bool done = false;
  std::string keptIn;
  int failure = 0;
};

// The bytes after the last whole record go to a side file, then the patron
// file is cut to its whole records.
StepResult CutPartialRecord(Files& files, const BankFilesCheck& found) {
  StepResult result;
  const std::uint64_t whole = static_cast<std::uint64_t>(found.wholeRecords) * PatronRecord::kSize;
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(found.usrLength - whole));
  OpenFile usr;
  std::size_t got = 0;
  result.failure = usr.Open(files, kPatronFileName, OpenMode::kReadWrite);
  if (!result.failure) result.failure = usr.ReadAt(whole, tail, got);
  if (!result.failure && got != tail.size()) result.failure = failure::kInputPastEnd;
  if (result.failure) return result;
  SideFile side = KeepInSideFile(files, std::string(kPatronFileName) + ".partial", tail);
  result.failure = side.failure;
  if (!side.Kept()) return result;
  result.keptIn = side.name;
  result.failure = usr.Truncate(whole);
  if (!result.failure) result.failure = usr.Sync();
  if (!result.failure) result.failure = usr.Close();
  result.done = result.failure == 0;
  return result;
}

// The marked records go to a side file, then the kill's compaction takes
// them out of the patron file. It is the kill's own copy, so whatever lies
// past the last record number (records no number reaches, a partial record
// not cut off) follows the kept records byte for byte.
StepResult RemoveMarked(PatronStore& patrons, const PatronLock& held, Files& files, const BankFilesCheck& found) {
  StepResult result;
  std::vector<std::uint8_t> marked;
  for (const PatronRecord& record : found.records) {
    if (!HoldsDeleteMark(record.name)) continue;
    auto bytes = record.Encode();
    marked.insert(marked.end(), bytes.begin(), bytes.end());
  }
  SideFile side = KeepInSideFile(files, kRemovedSideFileBase, marked);
  result.failure = side.failure;
  if (!side.Kept()) return result;
  result.keptIn = side.name;
  result.done = patrons.RemoveMarkedRecords(held) >= 0;
  if (!result.done) result.failure = patrons.LastFailure();
  return result;
}

StepResult RemoveLeftoverCopy(Files& files) {
  StepResult result;
  int failed = files.Remove(kTempPatronFileName);
  // A compaction of this repair may have used the copy and renamed it away.
  result.done = failed == 0 || failed == failure::kFileNotFound;
  if (!result.done) result.failure = failed;
  return result;
}

}  // namespace

std::vector<RepairOutcome> RepairBankFiles(PatronStore& patrons, const PatronLock& held, Files& files,
                                           const BankFilesCheck& found) {
  StepResult partial, count, marks, copy;
  if (Has(found, BankFault::kPartialRecord)) partial = CutPartialRecord(files, found);
  if (std::any_of(found.findings.begin(), found.findings.end(), [](const BankFinding& f) { return IsCountFault(f.fault); })) {
    count.done = patrons.WritePatronCount(static_cast<std::int16_t>(found.expectedCount));
    if (!count.done) count.failure = patrons.LastFailure();
  }
  if (Has(found, BankFault::kMarkedForRemoval)) marks = RemoveMarked(patrons, held, files, found);
  if (Has(found, BankFault::kLeftoverCopy)) copy = RemoveLeftoverCopy(files);

  std::vector<RepairOutcome> outcomes;
  for (const BankFinding& finding : found.findings) {
    const StepResult* step = nullptr;
    if (IsCountFault(finding.fault)) step = &count;
    if (finding.fault == BankFault::kPartialRecord) step = &partial;
    if (finding.fault == BankFault::kMarkedForRemoval) step = &marks;
    if (finding.fault == BankFault::kLeftoverCopy) step = &copy;
    RepairOutcome outcome;
    outcome.finding = finding;
    if (step) {
      outcome.repaired = step->done;
      outcome.keptIn = step->keptIn;
      outcome.failure = step->failure;
    }
    outcomes.push_back(outcome);
  }
  return outcomes;
}

}  // namespace horavel
