// Code page 437, the character set of the PC text screen, and its Unicode
// equivalents: the operator's terminal speaks UTF-8, the program CP437.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace horavel::cp437 {

// The Unicode code point shown for each byte. Control bytes have the glyphs the
// PC screen shows for them, so no entry is a control character.
const std::array<char32_t, 256>& Table();

inline char32_t ToUnicode(std::uint8_t byte) { return Table()[byte]; }

// Appends the UTF-8 form of the glyph for `byte`.
void AppendUtf8(std::string& out, std::uint8_t byte);

// Appends any code point as UTF-8 (nothing for surrogates or values past
// U+10FFFF).
void AppendCodePointUtf8(std::string& out, char32_t codePoint);

// The byte for a code point: ASCII stands for itself, everything else needs
// a glyph in the table (or one of a few look-alikes). Nothing when CP437 has
// no such character.
std::optional<std::uint8_t> FromUnicode(char32_t codePoint);

}  // namespace horavel::cp437
