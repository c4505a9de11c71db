// The repair of what a check of the bank's files found and can set right,
// under the nodes' lock: the count, a partial record at the end, records a
// stopped kill left marked, a leftover horavel.$$$. Bytes taken out of
// horavel.usr are kept in a side file first, so nothing is lost.
#pragma once

#include <string>
#include <vector>

#include "data/bank_files_check.h"
#include "data/patron_store.h"
#include "data/side_file.h"
#include "platform/files.h"

namespace horavel {

struct RepairOutcome {
  BankFinding finding;
  bool repaired = false;
  std::string keptIn;  // the side file that holds what was taken out, if any
  int failure = 0;     // why a repair that was tried did not work
};

// One outcome per finding of `found`, in its order. `found` must be a check
// made while `held` was held, so that no node changed the files since.
std::vector<RepairOutcome> RepairBankFiles(PatronStore& patrons, const PatronLock& held, Files& files,
                                           const BankFilesCheck& found);

}  // namespace horavel
