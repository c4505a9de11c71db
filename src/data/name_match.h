// A text looked for in the 36-byte names of records, as the patron search
// and the President's list compare: anywhere in the whole field, trailing
// blanks included, the padding from a NUL on read as blanks, A to Z in
// either case. A walk over every record asks this of each name, so most
// names are turned away by a look at their stored bytes, eight at a time,
// for where the text's first two letters could begin; only there is the
// text compared in full.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "data/patron_record.h"

namespace horavel {

class NameMatch {
 public:
  explicit NameMatch(std::string_view text);

  // True when the name field at the start of `stored` holds the text.
  // Quickest given the whole record (the look reads one byte past the name).
  bool In(std::span<const std::uint8_t> stored) const {
    if (look_ != Look::kFirstTwo || stored.size() <= PatronRecord::kNameWidth) return InOtherwise(stored);
    // The starts, 0 to 36 less the text's length, in words of eight from 0,
    // 8, 16, 24 and 28: as few as reach the last. A byte of Apart() is zero
    // where the text may start; the high bit of a byte of Spread() is clear
    // just there, and stays clear in the AND of the words.
    const std::uint8_t* at = stored.data();
    std::uint64_t all = Spread(Apart(at, 0));
    for (std::size_t w = 1; w < words_; ++w) all &= Spread(Apart(at, kWordAt[w]));
    return (~all & kHigh) != 0 && AtAnyOf(at);
  }

 private:
  static constexpr std::size_t kWords = 5;
  static constexpr std::array<std::size_t, kWords> kWordAt = {0, 8, 16, 24, 28};
  static constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull;

  // The eight bytes from `at` as one word, the first byte lowest.
  static std::uint64_t Word(const std::uint8_t* at) {
    std::uint64_t w = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&w, at, sizeof w);
    } else {
      for (std::size_t i = 0; i < sizeof w; ++i) w |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    }
    return w;
  }
  // High bit of each byte set unless the byte of `w` is zero.
  static std::uint64_t Spread(std::uint64_t w) { return ((w & kLow7) + kLow7) | w; }
  // Zero in byte i for each start `from` + i (i 0 to 7) where the text's
  // first two letters may stand.
  std::uint64_t Apart(const std::uint8_t* stored, std::size_t from) const {
    return ((Word(stored + from) | or1_) ^ is1_) | ((Word(stored + from + 1) | or2_) ^ is2_);
  }

  bool InOtherwise(std::span<const std::uint8_t> stored) const;
  // Whether the text stands at one of the starts Apart() lets through, the
  // name read as a reader takes it.
  bool AtAnyOf(const std::uint8_t* stored) const;
  bool At(const std::uint8_t* stored, std::size_t start, std::size_t padding) const;

  std::string text_;  // in lower case
  enum class Look {
    kEvery,     // an empty text: every name holds it
    kNone,      // longer than a name
    kWhole,     // one letter, or two blanks first: each name compared in full
    kFirstTwo,  // the look at the first two letters first
  } look_;
  // Per byte of a word: a stored byte b may stand for the first letter
  // when b | or1_ is is1_, for the second when b | or2_ is is2_.
  std::uint64_t or1_ = 0, is1_ = 0, or2_ = 0, is2_ = 0;
  std::size_t words_ = kWords;  // the words that hold a start
};

}  // namespace horavel
