#include "serial/caller_utf8_decoder.h"

#include "platform/cp437.h"

namespace horavel {

std::optional<std::uint8_t> CallerUtf8Decoder::Feed(std::uint8_t byte) {
  if (needed_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
      if (--needed_ > 0) return std::nullopt;
      return Finish();
    }
    // The character was cut short: drop it and take this byte as a new start.
    needed_ = 0;
  }
  if (byte < 0x80) return byte;
  // C0 and C1 could only start overlong forms, F5 and up characters past
  // U+10FFFF; 80 to BF continue a character that is not there.
  if (byte < 0xC2 || byte > 0xF4) return std::nullopt;
  length_ = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
  needed_ = length_ - 1;
  codePoint_ = byte & (0x7F >> length_);
  return std::nullopt;
}

std::optional<std::uint8_t> CallerUtf8Decoder::Finish() const {
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  bool valid = codePoint_ >= kLeast[length_] && codePoint_ <= 0x10FFFF &&
               !(codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF);
  if (!valid) return std::nullopt;
  std::optional<std::uint8_t> cp437 = cp437::FromUnicode(codePoint_);
  // ASCII never takes more than one byte, so a longer character that lands
  // below 128 names the glyph of a control (U+266A for CR, U+2302 for DEL).
  if (!cp437 || *cp437 < 0x80) return std::nullopt;
  return cp437;
}

}  // namespace horavel
