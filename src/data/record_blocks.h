// Records of the patron file in hand walked in order, read in blocks of
// about 64 KiB rather than one read each. A record is handed out as it was
// read; whatever the file does not yet hold when its block is read (the end
// lies before the last record wanted) is read again when the walk reaches
// it, so a record another node adds meanwhile is met as a record read at
// that moment would be, and what still lies past the end reads as zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "data/patron_record.h"

namespace horavel {

class PatronStore;

// 1024 records: 64 KiB and a little more.
inline constexpr std::size_t kBlockRecords = 1024;

class RecordBlocks {
 public:
  enum class Step {
    kRecord,  // Number() and Record() are the next record
    kFailed,  // reading record Number() failed (the trap has it); the walk goes on after it
    kEnd,     // past `last`
  };

  // Records `first` to `last` of `store`'s open patron file.
  RecordBlocks(PatronStore& store, long first, long last, std::size_t blockRecords = kBlockRecords);

  Step Next() {
    if (next_ >= end_) {
      if (Step step = Fill(); step != Step::kRecord) return step;
    }
    at_ = next_++;
    return Step::kRecord;
  }
  long Number() const { return at_; }
  std::span<const std::uint8_t, PatronRecord::kSize> Record() const {
    return std::span<const std::uint8_t, PatronRecord::kSize>(At(at_), PatronRecord::kSize);
  }

  // The same a run at a time, for walks whose look at each record is short:
  // Fill() makes sure records are in hand ahead (kFailed: the read for
  // record Number() failed and that record is passed), Ahead() gives their
  // bytes, one or more whole records from number AheadFirst(), and Pass(k)
  // hands out the first k of them, the last of which is then the record in
  // hand.
  Step Fill() {
    if (next_ < end_) return Step::kRecord;
    return next_ > last_ ? Step::kEnd : Read();
  }
  long AheadFirst() const { return next_; }
  std::span<const std::uint8_t> Ahead() const {
    return std::span<const std::uint8_t>(At(next_), static_cast<std::size_t>(end_ - next_) * PatronRecord::kSize);
  }
  void Pass(long k) {
    next_ += k;
    at_ = next_ - 1;
  }

  // True when the next Next() or Fill() reads the file (the record in hand
  // is then overwritten).
  bool Reads() const { return next_ <= last_ && !InHand(); }
  // True when the next record is in hand already: Next() reads nothing.
  bool InHand() const { return next_ < end_; }
  // Forgets what was read ahead: the next record is read from the file
  // afresh. For walks that have waited (for a key, the operator) while
  // other nodes may have changed the records ahead. The record in hand
  // stays as it is.
  void Refresh() { end_ = next_; }

 private:
  Step Read();
  const std::uint8_t* At(long n) const {
    return buffer_.data() + static_cast<std::size_t>(n - start_) * PatronRecord::kSize;
  }

  PatronStore& store_;
  const std::size_t blockRecords_;
  const long last_;
  long next_;      // the record Next() moves to
  long at_ = 0;    // the record in hand
  long start_ = 0;  // the number of the first record in buffer_
  long end_ = 0;    // one past the last record in buffer_ that may be handed out
  std::vector<std::uint8_t> buffer_;
};

}  // namespace horavel
