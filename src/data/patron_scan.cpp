/*
 * Refilling settles the working copy before the block is overwritten, and passing a run picks the
 * own record out of the bytes just passed.
 */
#include "data/patron_scan.h"

namespace horavel {

PatronScan::PatronScan(OwnAccount& account, std::int16_t count, std::size_t blockRecords)
    : account_(account), own_(account.Number()), blocks_(account.Store(), 1, count, blockRecords) {}

RecordBlocks::Step PatronScan::Fill() {
  // A read overwrites the record in hand.
  if (blocks_.Reads()) Settle();
  return blocks_.Fill();
}

void PatronScan::TakeOwn() {
  const long last = blocks_.Number();
  // Pass() calls this only when the own record lies in the run just passed, so stepping back stays
  // inside the block: own 2, last 5 gives 198 bytes.
  const std::size_t back = static_cast<std::size_t>(last - own_) * PatronRecord::kSize;
  const std::uint8_t* own = blocks_.Record().data() - back;
  account_.TakeRecord(static_cast<std::int16_t>(own_), std::span<const std::uint8_t, PatronRecord::kSize>(own, PatronRecord::kSize));
  // If the run went beyond the own record, Settle() still has to take the last one.
  taken_ = own_ == last;
}

}  // namespace horavel
