/*
 * Checks the CP437 conversions in both directions: bytes to code points against spot values and
 * over the whole range, code points back to bytes, and the UTF-8 output. The round trip relies on
 * the glyphs being distinct, which a separate test establishes for bytes 1 to 255.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace horavel {
namespace {

TEST(Cp437Table, KnownGlyphs) {
  struct Case {
    std::uint8_t byte;
    char32_t codePoint;
  };
  const Case cases[] = {
      {0x00, 0x0020}, {0x01, 0x263A}, {0x07, 0x2022}, {0x0D, 0x266A}, {0x1B, 0x2190}, {0x1F, 0x25BC},
      {0x20, 0x0020}, {0x41, 0x0041}, {0x7E, 0x007E}, {0x7F, 0x2302}, {0x80, 0x00C7}, {0x9B, 0x00A2},
      {0x9F, 0x0192}, {0xB0, 0x2591}, {0xB1, 0x2592}, {0xB2, 0x2593}, {0xBB, 0x2557}, {0xBC, 0x255D},
      {0xC8, 0x255A}, {0xC9, 0x2554}, {0xCD, 0x2550}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xE6, 0x00B5},
      {0xF9, 0x2219}, {0xFA, 0x00B7}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const auto& c : cases) {
    // The braces widen the byte to int, so a failure prints a number and not a raw character.
    EXPECT_EQ(cp437::ToUnicode(c.byte), c.codePoint) << "byte " << int{c.byte};
  }
}

// Every glyph must be safe to send to a terminal and must name one byte only,
// or typed characters would come back as the wrong byte.
TEST(Cp437Table, GlyphsArePrintableAndDistinct) {
  std::set<char32_t> seen;
  // Starts at 1 because 0x00 shows as a space too: with it included, byte 0x20 would be reported
  // as a repeat of U+0020.
  for (int b = 1; b < 256; ++b) {
    char32_t cp = cp437::ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) << "byte " << b << " maps to a control";
    EXPECT_FALSE(cp >= 0xD800 && cp <= 0xDFFF) << "byte " << b;
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " repeats U+" << std::hex << std::uint32_t{cp};
  }
}

TEST(Cp437Reverse, EveryGlyphFindsItsByte) {
  for (int b = 1; b < 256; ++b) {
    auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(cp437::FromUnicode(cp437::ToUnicode(byte)), byte) << "byte " << b;
  }
  // Bytes 0x00 and 0x20 share this glyph, and the reverse lookup must settle on 0x20.
  EXPECT_EQ(cp437::FromUnicode(U' '), 0x20);
}

TEST(Cp437Reverse, LookAlikesAndMissingCharacters) {
  struct Case {
    char32_t codePoint;
    std::optional<std::uint8_t> byte;
  };
  // U+007F keeps its value although byte 0x7F shows U+2302. U+03B2 is a look-alike, landing on
  // 0xE1, whose own glyph is U+00DF. U+009B gives nothing, since code points above ASCII are
  // matched by glyph and byte 0x9B shows U+00A2.
  const Case cases[] = {
      {0x0003, 0x03},        {0x007F, 0x7F},        {0x03B2, 0xE1},        {0x03BC, 0xE6},
      {0x20AC, std::nullopt}, {0x00C0, std::nullopt}, {0x4E2D, std::nullopt}, {0x1F600, std::nullopt},
      {0x0080, std::nullopt}, {0x009B, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437::FromUnicode(c.codePoint), c.byte) << "U+" << std::hex << std::uint32_t{c.codePoint};
}

TEST(Cp437Utf8, Encodings) {
  struct Case {
    std::uint8_t byte;
    std::string utf8;
  };
  const Case cases[] = {
      {0x00, " "}, {0x41, "A"}, {0x80, "\xC3\x87"}, {0xFF, "\xC2\xA0"}, {0xC9, "\xE2\x95\x94"}, {0x01, "\xE2\x98\xBA"},
  };
  for (const auto& c : cases) {
    // The leading x proves that the call appends and keeps what the string held.
    std::string out = "x";
    cp437::AppendUtf8(out, c.byte);
    EXPECT_EQ(out, "x" + c.utf8) << "byte " << int{c.byte};
  }
  std::string out;
  cp437::AppendCodePointUtf8(out, 0x1F600);
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");
  out.clear();
  // A surrogate and the first value past U+10FFFF must both leave the string empty.
  cp437::AppendCodePointUtf8(out, 0xD800);
  cp437::AppendCodePointUtf8(out, 0x110000);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace horavel
