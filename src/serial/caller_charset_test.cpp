// The caller's character set on its own: the configuration names, the text
// sent to a UTF-8 terminal, and the reading of what such a caller types.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/cp437.h"
#include "serial/caller_charset.h"
#include "serial/caller_utf8_decoder.h"

namespace horavel {
namespace {

// Every key the decoder gives for `bytes`, fed in one go.
std::string Decoded(CallerUtf8Decoder& decoder, const std::string& bytes) {
  // Keys can be shorter than the bytes fed: Feed gives nothing for a byte that only starts,
  // continues or spoils a character. The decoder comes from the test, so an unfinished character
  // stays in it for the next call.
  std::string keys;
  for (char c : bytes)
    if (auto key = decoder.Feed(static_cast<std::uint8_t>(c))) keys.push_back(static_cast<char>(*key));
  return keys;
}

std::string Decoded(const std::string& bytes) {
  // A fresh decoder for each call, so a case that ends in the middle of a character cannot affect
  // the next one.
  CallerUtf8Decoder decoder;
  return Decoded(decoder, bytes);
}

std::string ForUtf8(const std::string& text) {
  std::string out;
  AppendForCaller(out, text, CallerCharset::kUtf8);
  return out;
}

TEST(CallerCharsetNamed, ConfigurationValues) {
  struct Case {
    const char* value;
    std::optional<CallerCharset> charset;
  } cases[] = {
      {"utf-8", CallerCharset::kUtf8},  {"UTF-8", CallerCharset::kUtf8}, {"utf8", CallerCharset::kUtf8},
      {"Utf8", CallerCharset::kUtf8},   {"cp437", CallerCharset::kCp437}, {"CP437", CallerCharset::kCp437},
      {"", std::nullopt},               {"utf", std::nullopt},            {"utf-16", std::nullopt},
      {"utf-8x", std::nullopt},         {"latin1", std::nullopt},         {"utf 8", std::nullopt},
  };
  // The whole value has to match: "utf" is too short and "utf-8x" too long, and both give nothing
  // rather than the nearest name.
  for (const auto& c : cases) EXPECT_EQ(CallerCharsetNamed(c.value), c.charset) << c.value;
}

TEST(AppendForCaller, Utf8TranslatesTheUpperHalfOnly) {
  struct Case {
    const char* name;
    // A std::string, because the controls case ends in a zero byte. A plain C string would stop
    // before it, which is why that case gives its length of 9.
    std::string text;
    std::string utf8;
  } cases[] = {
      {"top frame corners and line", "\xC9\xCD\xCD\xBB", "\u2554\u2550\u2550\u2557"},
      {"bottom frame", "\xC8\xCD\xBC", "\u255A\u2550\u255D"},
      {"pause blocks", "\xB2\xB2 Press", "\u2593\u2593 Press"},
      {"status dots", "\xF9Horavel v2.8\xF9", "\u2219Horavel v2.8\u2219"},
      {"name letters", "Ren\x82 M\x81ller", "Ren\u00E9 M\u00FCller"},
      {"last byte", "\xFF", "\u00A0"},
      {"colour sequence", "\x1b[1;37m\xDB", "\x1b[1;37m\u2588"},
      {"controls stay controls", std::string("\r\n\b \b\a\x01\x7f\0", 9), std::string("\r\n\b \b\a\x01\x7f\0", 9)},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ForUtf8(c.text), c.utf8) << c.name;
    std::string same;
    // The same text also goes out for a CP437 terminal, where even bytes from 128 up must pass
    // unchanged.
    AppendForCaller(same, c.text, CallerCharset::kCp437);
    EXPECT_EQ(same, c.text) << c.name;
  }
}

// Most broken or unwanted forms are followed by an ASCII letter, which shows that the decoder is
// ready again straight after the drop. In the last case E2 waits for two more bytes, C3 cuts it
// short and starts afresh, A9 completes U+00E9 (82 in CP437), and the second A9 has nothing to
// continue.
TEST(CallerUtf8Decoder, Sequences) {
  struct Case {
    const char* name;
    // Literals are split before the trailing letter because a hex escape takes in every hex digit
    // after it: "\xAC" "a" written as one would swallow the a.
    std::string bytes;
    std::string keys;
  } cases[] = {
      {"ASCII and controls", "abc\r\x1b[A\b\x7f", "abc\r\x1b[A\b\x7f"},
      {"e acute", "\xC3\xA9", "\x82"},
      {"name", "Ren\xC3\xA9 M\xC3\xBCller", "Ren\x82 M\x81ller"},
      {"three-byte frame", "\xE2\x95\x90", "\xCD"},
      {"dark shade", "\xE2\x96\x93", "\xB2"},
      {"no-break space", "\xC2\xA0", "\xFF"},
      {"look-alike beta", "\xCE\xB2", "\xE1"},
      {"euro, missing in CP437", "\xE2\x82\xAC" "a", "a"},
      {"CJK", "\xE4\xB8\xAD" "b", "b"},
      {"emoji", "\xF0\x9F\x98\x80" "c", "c"},
      {"glyph of CR", "\xE2\x99\xAA" "d", "d"},
      {"glyph of DEL", "\xE2\x8C\x82" "e", "e"},
      {"glyph of 01", "\xE2\x98\xBA" "f", "f"},
      {"overlong slash", "\xC0\xAF" "g", "g"},
      {"overlong e acute", "\xE0\x83\xA9" "h", "h"},
      {"overlong four bytes", "\xF0\x80\x80\xAF" "i", "i"},
      {"high surrogate", "\xED\xA0\x80" "j", "j"},
      {"low surrogate", "\xED\xBF\xBF" "k", "k"},
      {"past U+10FFFF", "\xF4\x90\x80\x80" "l", "l"},
      {"F5 lead", "\xF5\x80\x80\x80" "m", "m"},
      {"FF", "\xFF" "n", "n"},
      {"stray continuation", "o\x80\xBFp", "op"},
      {"two-byte cut by ASCII", "\xC3q", "q"},
      {"three-byte cut by ASCII", "\xE2\x95r", "r"},
      {"four-byte cut by ASCII", "\xF0\x9F\x98s", "s"},
      {"cut by ESC", "\xE2\x95\x1b[B", "\x1b[B"},
      {"cut by CR", "\xC3\r", "\r"},
      {"cut by a new character", "\xC3\xC3\xA9", "\x82"},
      {"cut, then continuation", "\xE2\xC3\xA9\xA9", "\x82"},
  };
  // Worked through for E2 95 90: the lead leaves 2, then 2 * 64 + 0x15 is 0x95, then 0x95 * 64 +
  // 0x10 is U+2550, which is CD. The overlong E0 83 A9 also adds up to E9, but three bytes must
  // give at least 0x800, so it is dropped.
  for (const auto& c : cases) EXPECT_EQ(Decoded(c.bytes), c.keys) << c.name;
}

TEST(CallerUtf8Decoder, EveryUpperHalfByteComesBackFromWhatWasSent) {
  // One decoder serves all 128 bytes, so anything left over from one character would spoil the
  // next.
  CallerUtf8Decoder decoder;
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string sent = ForUtf8(std::string(1, static_cast<char>(b)));
    EXPECT_EQ(Decoded(decoder, sent), std::string(1, static_cast<char>(b))) << "byte " << b;
    EXPECT_FALSE(decoder.Pending());
  }
}

TEST(CallerUtf8Decoder, KeepsACharacterSplitBetweenArrivals) {
  CallerUtf8Decoder decoder;
  const std::string shade = "\xE2\x96\x93";
  EXPECT_EQ(Decoded(decoder, shade.substr(0, 1)), "");
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(Decoded(decoder, shade.substr(1, 1)), "");
  EXPECT_EQ(Decoded(decoder, shade.substr(2) + "x"), "\xB2x");
  EXPECT_FALSE(decoder.Pending());

  // Input thrown away with half a character in it leaves no half behind.
  EXPECT_EQ(Decoded(decoder, "\xC3"), "");
  decoder.Reset();
  // A9 is now a stray continuation byte and is dropped. Without the Reset it would complete the C3
  // before it and give 82.
  EXPECT_EQ(Decoded(decoder, "\xA9y"), "y");
}

// A megabyte of noise: nothing stops the decoder, every ASCII byte still
// comes through in order, and the next character after it is read.
TEST(CallerUtf8Decoder, RandomFloodKeepsEveryAsciiByte) {
  // The fixed seed makes the same flood on every run, so a failure can be repeated.
  std::mt19937 random(437);
  std::uniform_int_distribution<int> anyByte(0, 255);
  std::string flood(1 << 20, '\0');
  for (char& c : flood) c = static_cast<char>(anyByte(random));

  CallerUtf8Decoder decoder;
  std::string keys = Decoded(decoder, flood);
  std::string asciiIn, asciiOut;
  for (char c : flood)
    if (static_cast<std::uint8_t>(c) < 0x80) asciiIn.push_back(c);
  for (char c : keys)
    if (static_cast<std::uint8_t>(c) < 0x80) asciiOut.push_back(c);
  // This holds in both directions: an ASCII byte that cuts a character short is still returned,
  // and a longer character never yields a byte below 128 that would add to the count.
  EXPECT_EQ(asciiOut, asciiIn);
  EXPECT_GT(keys.size(), asciiIn.size());  // and some whole characters
  // The flood may end inside a character. C3 cannot continue one, so it drops the remainder and
  // starts its own.
  EXPECT_EQ(Decoded(decoder, "\xC3\xA9ok"), "\x82ok");
}

}  // namespace
}  // namespace horavel
