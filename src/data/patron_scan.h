// A walk over records 1 to the count through the visit's working copy, read
// in blocks (RecordBlocks) and yet leaving the working copy as reading each
// record into it in turn (OwnAccount::LoadRecord) would: the own record
// becomes it when it is met, a record taken with Take() at once, and the
// last record read whenever the walk is about to read the file again and
// when it ends, also by an exception (the leaving sequence looks at the
// working copy only after the walk). Records are looked at in place in the
// meantime.
#pragma once

#include <cstdint>
#include <span>

#include "data/own_account.h"
#include "data/record_blocks.h"

namespace horavel {

class PatronScan {
 public:
  PatronScan(OwnAccount& account, std::int16_t count, std::size_t blockRecords = kBlockRecords);
  ~PatronScan() { Settle(); }
  PatronScan(const PatronScan&) = delete;
  PatronScan& operator=(const PatronScan&) = delete;

  // The next record; kFailed for one whose read failed (the trap has it),
  // which leaves the working copy as it was.
  RecordBlocks::Step Next() {
    if (!blocks_.InHand()) {
      if (RecordBlocks::Step step = Fill(); step != RecordBlocks::Step::kRecord) return step;
    }
    Pass(1);
    return RecordBlocks::Step::kRecord;
  }
  // A run at a time, as RecordBlocks::Fill(), Ahead() and Pass().
  RecordBlocks::Step Fill();
  std::span<const std::uint8_t> Ahead() const { return blocks_.Ahead(); }
  void Pass(long k) {
    const long first = blocks_.AheadFirst();
    blocks_.Pass(k);
    taken_ = false;
    // The own record is read into the working copy when passed.
    if (own_ >= first && own_ < first + k) TakeOwn();
  }
  std::int16_t Number() const { return static_cast<std::int16_t>(blocks_.Number()); }
  std::span<const std::uint8_t, PatronRecord::kSize> Bytes() const { return blocks_.Record(); }
  // The record in hand made the working copy now.
  const PatronRecord& Take() {
    account_.TakeRecord(Number(), Bytes());
    taken_ = true;
    return account_.Current();
  }
  // After a wait: the records ahead are read again (RecordBlocks::Refresh).
  void Refresh() { blocks_.Refresh(); }

 private:
  void Settle() {
    if (!taken_) Take();
  }
  void TakeOwn();

  OwnAccount& account_;
  const long own_;  // the own record's number
  RecordBlocks blocks_;
  bool taken_ = true;  // the working copy holds the record in hand, or none was read yet
};

}  // namespace horavel
