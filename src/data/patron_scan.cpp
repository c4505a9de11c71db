#include "data/patron_scan.h"

namespace horavel {

PatronScan::PatronScan(OwnAccount& account, std::int16_t count, std::size_t blockRecords)
    : account_(account), own_(account.Number()), blocks_(account.Store(), 1, count, blockRecords) {}

RecordBlocks::Step PatronScan::NextRead() {
  // The read overwrites the record in hand.
  Settle();
  RecordBlocks::Step step = blocks_.Next();
  if (step != RecordBlocks::Step::kRecord) return step;
  taken_ = false;
  if (blocks_.Number() == own_) Take();
  return step;
}

}  // namespace horavel
