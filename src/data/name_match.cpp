#include "data/name_match.h"

#include <bit>
#include <cstring>

namespace horavel {

namespace {

constexpr std::uint64_t kEachByte = 0x0101010101010101ull;
constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The eight bytes from `at` as one word, the first byte lowest.
std::uint64_t Word(const std::uint8_t* at) {
  std::uint64_t w = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&w, at, sizeof w);
  } else {
    for (std::size_t i = 0; i < sizeof w; ++i) w |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  }
  return w;
}

// The high bit of each byte of `w` that is zero.
std::uint64_t ZeroBytes(std::uint64_t w) { return ~(((w & kLow7) + kLow7) | w) & kHigh; }

}  // namespace

NameMatch::NameMatch(std::string_view text) {
  text_.reserve(text.size());
  for (char c : text) text_ += Lower(c);
  if (text_.empty()) {
    look_ = Look::kEvery;
    return;
  }
  if (text_.size() > PatronRecord::kNameWidth) {
    look_ = Look::kNone;
    return;
  }
  // A stored byte b can stand for the lower-case letter c when b | 0x20 is
  // c (c itself or its capital), and for a blank when b | 0x20 is a blank
  // (a blank, or the NUL that starts the padding); any other byte only for
  // itself. The look at the stored bytes misses no name that holds the
  // text, except where the text starts with two blanks: past the first NUL
  // every byte reads as a blank, whatever is stored there.
  auto orFor = [](char c) -> std::uint64_t { return (c >= 'a' && c <= 'z') || c == ' ' ? 0x20 : 0; };
  const auto c1 = static_cast<std::uint8_t>(text_[0]);
  or1_ = orFor(text_[0]) * kEachByte;
  is1_ = c1 * kEachByte;
  if (text_.size() == 1) {
    look_ = Look::kFirst;
    return;
  }
  if (text_[0] == ' ' && text_[1] == ' ') {
    look_ = Look::kWhole;
    return;
  }
  or2_ = orFor(text_[1]) * kEachByte;
  is2_ = static_cast<std::uint8_t>(text_[1]) * kEachByte;
  look_ = Look::kFirstTwo;
}

std::uint64_t NameMatch::Starts(const std::uint8_t* stored, std::size_t at) const {
  std::uint64_t hits = ZeroBytes((Word(stored + at) | or1_) ^ is1_);
  if (look_ == Look::kFirstTwo) hits &= ZeroBytes((Word(stored + at + 1) | or2_) ^ is2_);
  return hits;
}

bool NameMatch::In(std::span<const std::uint8_t> stored) const {
  if (stored.size() < PatronRecord::kNameWidth) return false;
  switch (look_) {
    case Look::kEvery: return true;
    case Look::kNone: return false;
    case Look::kWhole: return InWhole(stored.data());
    case Look::kFirst:
    case Look::kFirstTwo: break;
  }
  // Starts 0 to 35 in five words: 0, 8, 16, 24 and 28, the last for 32 to
  // 35. With two letters a word reads one byte past its own eight, which
  // for the last word is the first byte after the name: a start at 35 can
  // hold no text of two letters, and the full comparison says so.
  const std::uint8_t* at = stored.data();
  if (stored.size() < PatronRecord::kNameWidth + 1 && look_ == Look::kFirstTwo) return InWhole(at);
  std::uint64_t any = Starts(at, 0) | Starts(at, 8) | Starts(at, 16) | Starts(at, 24) | Starts(at, 28);
  return any != 0 && InWhole(at);
}

bool NameMatch::InWhole(const std::uint8_t* stored) const {
  char name[PatronRecord::kNameWidth];
  bool padding = false;
  for (std::size_t i = 0; i < PatronRecord::kNameWidth; ++i) {
    padding = padding || stored[i] == 0;
    name[i] = padding ? ' ' : Lower(static_cast<char>(stored[i]));
  }
  return std::string_view(name, sizeof name).find(text_) != std::string_view::npos;
}

}  // namespace horavel
