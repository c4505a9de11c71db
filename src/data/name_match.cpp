#include "data/name_match.h"

namespace horavel {

namespace {

constexpr std::uint64_t kEachByte = 0x0101010101010101ull;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where the padding starts: the first NUL, or the end of the name.
std::size_t PaddingAt(const std::uint8_t* stored) {
  const void* nul = std::memchr(stored, 0, PatronRecord::kNameWidth);
  return nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - stored) : PatronRecord::kNameWidth;
}

}  // namespace

NameMatch::NameMatch(std::string_view text) {
  text_.reserve(text.size());
  for (char c : text) text_ += Lower(c);
  if (text_.empty()) {
    look_ = Look::kEvery;
  } else if (text_.size() > PatronRecord::kNameWidth) {
    look_ = Look::kNone;
  } else if (text_.size() == 1 || (text_[0] == ' ' && text_[1] == ' ')) {
    // Past the first NUL every byte reads as a blank, whatever is stored
    // there: the look at stored bytes could miss a text of blanks.
    look_ = Look::kWhole;
  } else {
    // A stored byte b stands for the lower-case letter c when b | 0x20 is c
    // (c itself or its capital), for a blank when b | 0x20 is a blank (a
    // blank, or the NUL that starts the padding), and for any other byte
    // only when it is that byte.
    auto orFor = [](char c) -> std::uint64_t { return (c >= 'a' && c <= 'z') || c == ' ' ? 0x20 * kEachByte : 0; };
    or1_ = orFor(text_[0]);
    is1_ = static_cast<std::uint8_t>(text_[0]) * kEachByte;
    or2_ = orFor(text_[1]);
    is2_ = static_cast<std::uint8_t>(text_[1]) * kEachByte;
    look_ = Look::kFirstTwo;
    const std::size_t lastStart = PatronRecord::kNameWidth - text_.size();
    words_ = 1;
    while (words_ < kWords && kWordAt[words_] <= lastStart) ++words_;
  }
}

bool NameMatch::InOtherwise(std::span<const std::uint8_t> stored) const {
  if (look_ == Look::kEvery) return true;
  if (look_ == Look::kNone || stored.size() < PatronRecord::kNameWidth) return false;
  const std::size_t padding = PaddingAt(stored.data());
  for (std::size_t start = 0; start + text_.size() <= PatronRecord::kNameWidth; ++start)
    if (At(stored.data(), start, padding)) return true;
  return false;
}

bool NameMatch::AtAnyOf(const std::uint8_t* stored) const {
  const std::size_t padding = PaddingAt(stored);
  for (std::size_t w = 0; w < words_; ++w) {
    for (std::uint64_t bits = ~Spread(Apart(stored, kWordAt[w])) & kHigh; bits != 0; bits &= bits - 1) {
      // Word() puts the first byte lowest, whatever the machine's order.
      const std::size_t start = kWordAt[w] + static_cast<std::size_t>(std::countr_zero(bits)) / 8;
      if (start + text_.size() <= PatronRecord::kNameWidth && At(stored, start, padding)) return true;
    }
  }
  return false;
}

bool NameMatch::At(const std::uint8_t* stored, std::size_t start, std::size_t padding) const {
  for (std::size_t i = 0; i < text_.size(); ++i) {
    const std::size_t at = start + i;
    const char c = at < padding ? Lower(static_cast<char>(stored[at])) : ' ';
    if (c != text_[i]) return false;
  }
  return true;
}

}  // namespace horavel
