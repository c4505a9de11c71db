#include "data/record_blocks.h"

#include <algorithm>

#include "data/patron_store.h"

namespace horavel {

RecordBlocks::RecordBlocks(PatronStore& store, long first, long last, std::size_t blockRecords)
    : store_(store),
      blockRecords_(std::max<std::size_t>(blockRecords, 1)),
      last_(last),
      next_(first),
      end_(first),
      buffer_(blockRecords_ * PatronRecord::kSize) {}

RecordBlocks::Step RecordBlocks::Read() {
  start_ = next_;
  end_ = next_;
  const auto records = static_cast<std::size_t>(std::min<long>(static_cast<long>(blockRecords_), last_ - next_ + 1));
  std::span<std::uint8_t> wanted(buffer_.data(), records * PatronRecord::kSize);
  std::size_t got = 0;
  if (!store_.ReadRecords(next_, wanted, got)) {
    // The record is passed; nothing of this read is handed out.
    at_ = next_++;
    end_ = next_;
    return Step::kFailed;
  }
  const std::size_t whole = got / PatronRecord::kSize;
  if (whole > 0) {
    end_ = next_ + static_cast<long>(whole);
  } else {
    // Less than one record: what there is and zeros after it, as a read of
    // this one record gives; the records after it are read again.
    std::fill(wanted.begin() + static_cast<std::ptrdiff_t>(got), wanted.begin() + PatronRecord::kSize, 0);
    end_ = next_ + 1;
  }
  return Step::kRecord;
}

}  // namespace horavel
