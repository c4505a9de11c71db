// What a UTF-8 caller types, read back into code page 437, on any bytes:
// ASCII always comes through, in order, whatever broken UTF-8 lies around
// it; whole characters become their CP437 bytes, everything else is
// dropped; and any CP437 text sent to such a caller reads back as it was.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/cp437.h"
#include "serial/caller_charset.h"
#include "serial/caller_utf8_decoder.h"

namespace horavel {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Decoded(CallerUtf8Decoder& decoder, std::string_view in) {
  Bytes keys;
  for (char c : in)
    if (std::optional<std::uint8_t> key = decoder.Feed(static_cast<std::uint8_t>(c))) keys.push_back(*key);
  return keys;
}

// UTF-8 read as the decoder must: a character whose CP437 byte is 128 or
// up comes as that byte; ASCII as it is; a broken, overlong or cut-short
// character, or one CP437 has only as a control's glyph, is dropped, and
// the byte that cut it short is read afresh.
Bytes Reference(std::string_view text) {
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  Bytes keys;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (b < 0x80) {
      keys.push_back(b);
      ++i;
      continue;
    }
    if (b < 0xC2 || b > 0xF4) {
      ++i;
      continue;
    }
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    char32_t code = b & (0xFF >> (length + 1));
    std::size_t j = i + 1;
    for (; j < i + length && j < text.size() && (static_cast<std::uint8_t>(text[j]) & 0xC0) == 0x80; ++j)
      code = (code << 6) | (static_cast<std::uint8_t>(text[j]) & 0x3F);
    if (j == i + length && code >= kLeast[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
      std::optional<std::uint8_t> byte = cp437::FromUnicode(code);
      if (byte && *byte >= 0x80) keys.push_back(*byte);
    }
    i = j;
  }
  return keys;
}

Bytes Ascii(const Bytes& bytes) {
  Bytes ascii;
  for (std::uint8_t b : bytes)
    if (b < 0x80) ascii.push_back(b);
  return ascii;
}

}  // namespace
}  // namespace horavel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace horavel;
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  CallerUtf8Decoder decoder;
  const Bytes keys = Decoded(decoder, in);
  FUZZ_CHECK(keys == Reference(in));
  FUZZ_CHECK(Ascii(keys) == Ascii(Bytes(in.begin(), in.end())));
  decoder.Reset();
  FUZZ_CHECK(!decoder.Pending());

  // Input thrown away in the middle: what follows reads as from the start.
  const std::size_t cut = size / 2;
  CallerUtf8Decoder split;
  Bytes parts = Decoded(split, in.substr(0, cut));
  split.Reset();
  const Bytes rest = Decoded(split, in.substr(cut));
  parts.insert(parts.end(), rest.begin(), rest.end());
  Bytes expected = Reference(in.substr(0, cut));
  const Bytes expectedRest = Reference(in.substr(cut));
  expected.insert(expected.end(), expectedRest.begin(), expectedRest.end());
  FUZZ_CHECK(parts == expected);

  // The input as CP437 text sent to a UTF-8 caller, typed back.
  std::string sent;
  AppendForCaller(sent, in, CallerCharset::kUtf8);
  CallerUtf8Decoder typed;
  FUZZ_CHECK(Decoded(typed, sent) == Bytes(in.begin(), in.end()));
  FUZZ_CHECK(!typed.Pending());
  return 0;
}
