// A text looked for in the 36-byte names of records, as the patron search
// and the President's list compare: anywhere in the whole field, trailing
// blanks included, the padding from a NUL on read as blanks, A to Z in
// either case. Made to turn most names away by a quick look at the stored
// bytes, eight at a time, before any is compared in full.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "data/patron_record.h"

namespace horavel {

class NameMatch {
 public:
  explicit NameMatch(std::string_view text);
  // True when the name field `stored` (its first 36 bytes) holds the text.
  bool In(std::span<const std::uint8_t> stored) const;

 private:
  // The name as a reader takes it, in lower case, compared in full.
  bool InWhole(const std::uint8_t* stored) const;
  // Bit 8i+7 set for each start i (0 to 7 from `at`) where the first one
  // or two letters of the text may begin.
  std::uint64_t Starts(const std::uint8_t* stored, std::size_t at) const;

  std::string text_;  // in lower case
  enum class Look { kEvery, kNone, kWhole, kFirst, kFirstTwo } look_;
  std::uint64_t or1_ = 0, is1_ = 0, or2_ = 0, is2_ = 0;  // each byte of a word, for the first two letters
};

}  // namespace horavel
