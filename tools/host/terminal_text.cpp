/*
 * Converts text between UTF-8 and code page 437. On the way in, the whole text is decoded first:
 * text that fails to decode passes through unchanged, while decoded text holding a character
 * without a usable code page 437 byte gives nothing. The way out goes byte by byte.
 */
#include "terminal_text.h"

#include <cstdint>
#include <vector>

#include "platform/cp437.h"

namespace horavel::host {

namespace {

// The code points of `text` when it is valid UTF-8 (no overlong forms, no
// surrogates, nothing past U+10FFFF); nothing otherwise.
std::optional<std::vector<char32_t>> Utf8CodePoints(std::string_view text) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<std::uint8_t>(text[i]);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) return std::nullopt;
    // Keeps the lead byte's payload bits. For two bytes the mask is 0x7F >> 2 = 0x1F, so 0xC3 0xA9
    // gives 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      auto next = static_cast<std::uint8_t>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      point = (point << 6) | (next & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
    points.push_back(point);
    i += static_cast<std::size_t>(length);
  }
  return points;
}

}  // namespace

std::optional<std::string> Cp437FromTerminal(std::string_view text) {
  auto points = Utf8CodePoints(text);
  if (!points) return std::string(text);
  std::string out;
  for (char32_t point : *points) {
    if (point < 0x80) {
      out += static_cast<char>(point);
      continue;
    }
    auto byte = cp437::FromUnicode(point);
    // A byte below 0x80 is refused, since TerminalFromCp437 would show it as plain ASCII instead
    // of the character given.
    if (!byte || *byte < 0x80) return std::nullopt;
    out += static_cast<char>(*byte);
  }
  return out;
}

std::string TerminalFromCp437(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) out += c;
    else cp437::AppendUtf8(out, byte);
  }
  return out;
}

}  // namespace horavel::host
