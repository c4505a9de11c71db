/*
 * Pins down which keys KeyDecoder hands out for the bytes terminals send. The tests share one
 * table form: RunCases feeds a row's bytes to a new decoder, calls Timeout() where the row asks
 * for it, and compares everything Drain collects with the expected keys. Two tests also drive a
 * decoder by hand, to check Pending() and that typing after a timeout counts as typing again.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/keyboard.h"

namespace horavel {
namespace {

using namespace std::string_literals;
using Keys = std::vector<std::string>;

std::string X(char scanCode) { return ExtendedKey(scanCode); }

Keys Drain(KeyDecoder& decoder) {
  // The loop ends on an empty optional, not on an empty-looking key, so a key holding character 0
  // is collected like the others.
  Keys keys;
  while (auto key = decoder.Next()) keys.push_back(*key);
  return keys;
}

struct Case {
  const char* name;
  // A plain literal is cut at its first zero byte when it becomes a string, so a row containing
  // "\x00" needs the s suffix.
  std::string input;
  // Order and number must match exactly; an empty list demands that no key comes out.
  Keys expected;
  bool quietAfter = false;  // the input then goes quiet (Timeout)
};

void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // A new decoder for each row keeps a sequence left unfinished by one row from swallowing the
    // start of the next.
    KeyDecoder decoder;
    // Byte by byte: the terminal may split a sequence across reads anywhere.
    for (char b : c.input) decoder.Feed(static_cast<std::uint8_t>(b));
    if (c.quietAfter) decoder.Timeout();
    EXPECT_EQ(Drain(decoder), c.expected) << c.name;
  }
}

TEST(KeyDecoder, FunctionKeysOfEveryTerminal) {
  // The last row spells its bytes out instead of using X, so a changed scan constant shows up: F1
  // is 0 and 59 (";"), F10 is 0 and 68 ("D"), F11 and F12 are 0 with 133 and 134.
  RunCases({
      {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {X(scan::kF1), X(scan::kF2), X(scan::kF3), X(scan::kF4)}},
      {"vt220 F1-F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {X(scan::kF1), X(scan::kF2), X(scan::kF3), X(scan::kF4)}},
      {"linux F1-F5",
       "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {X(scan::kF1), X(scan::kF2), X(scan::kF3), X(scan::kF4), X(scan::kF5)}},
      {"F5-F8", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~", {X(scan::kF5), X(scan::kF6), X(scan::kF7), X(scan::kF8)}},
      {"F9-F12", "\x1b[20~\x1b[21~\x1b[23~\x1b[24~", {X(scan::kF9), X(scan::kF10), X(scan::kF11), X(scan::kF12)}},
      {"scan codes", "\x1bOP\x1b[21~\x1b[23~\x1b[24~", {"\0;"s, "\0D"s, "\0\x85"s, "\0\x86"s}},
  });
}

TEST(KeyDecoder, CursorAndEditingKeys) {
  // Home and End each arrive in four spellings, and Keys(4, ...) expects the same key once for
  // each of them.
  RunCases({
      {"csi arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {X(scan::kUp), X(scan::kDown), X(scan::kRight), X(scan::kLeft)}},
      {"ss3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {X(scan::kUp), X(scan::kDown), X(scan::kRight), X(scan::kLeft)}},
      {"home", "\x1b[H\x1bOH\x1b[1~\x1b[7~", Keys(4, X(scan::kHome))},
      {"end", "\x1b[F\x1bOF\x1b[4~\x1b[8~", Keys(4, X(scan::kEnd))},
      {"editing",
       "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {X(scan::kInsert), X(scan::kDelete), X(scan::kPageUp), X(scan::kPageDown)}},
  });
}

TEST(KeyDecoder, ModifiersDoNotChangeTheKey) {
  // The modifier is dropped, not reported: "1;5A" gives the same key as a bare "A", and "15;2~"
  // the same as "15~".
  RunCases({
      {"ctrl up", "\x1b[1;5A", {X(scan::kUp)}},
      {"shift F5", "\x1b[15;2~", {X(scan::kF5)}},
      {"ctrl-alt delete", "\x1b[3;7~", {X(scan::kDelete)}},
      {"shift F1 csi", "\x1b[1;2P", {X(scan::kF1)}},
      {"shift F1 ss3", "\x1bO2P", {X(scan::kF1)}},
      {"kitty-style sub-parameters", "\x1b[1;5:1C", {X(scan::kRight)}},
  });
}

TEST(KeyDecoder, OrdinaryAndControlBytes) {
  // A zero byte gives a key of length one; the length is what tells it from an extended key, which
  // has a scan code after the 0.
  RunCases({
      {"text", "aZ9 ", {"a", "Z", "9", " "}},
      {"controls", "\x01\x03\r\n\t\x00\x1a"s, {"\x01", "\x03", "\r", "\n", "\t", "\0"s, "\x1a"}},
      {"DEL is backspace", "\x7f\x08", {"\b", "\b"}},
  });
}

TEST(KeyDecoder, EscapeKey) {
  // A lone ESC gives nothing until a timeout or a byte that settles it. With two, the second
  // releases the first and the timeout releases the second.
  RunCases({
      {"alone, not yet quiet", "\x1b", {}},
      {"alone, then quiet", "\x1b", {"\x1b"}, true},
      {"twice", "\x1b\x1b", {"\x1b", "\x1b"}, true},
      {"then enter", "\x1b\r", {"\x1b", "\r"}},
      {"then backspace", "\x1b\x7f", {"\x1b", "\b"}},
      {"then a key sequence", "\x1b\x1b[A", {"\x1b", X(scan::kUp)}},
  });
  // If Timeout() left the escape state standing, the "x" would be swallowed as the second half of
  // an Alt combination.
  KeyDecoder decoder;
  decoder.Feed('\x1b');
  EXPECT_TRUE(decoder.Pending());
  decoder.Timeout();
  decoder.Feed('x');
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(Drain(decoder), (Keys{"\x1b", "x"}));
}

// Whatever the decoder does not know must vanish whole; a stray "[" or "~"
// reaching the program would be taken as typing.
TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  // The letter following a sequence must come through, which shows that the decoder stopped
  // swallowing at the right byte, neither early nor late.
  RunCases({
      {"unknown tilde number", "\x1b[99~x", {"x"}},
      {"back tab", "\x1b[Za", {"a"}},
      {"device attributes answer", "\x1b[?1;2cb", {"b"}},
      {"cursor position report", "\x1b[12;40Rc", {"c"}},
      {"unknown ss3", "\x1bOZd", {"d"}},
      {"charset designation", "\x1b(Be", {"e"}},
      {"alt with a letter", "\x1bxf", {"f"}},
      {"unknown linux console", "\x1b[[Zg", {"g"}},
      {"intermediate byte", "\x1b[1 ~h", {"h"}},
      {"control inside", "\x1b[1\x01i", {"i"}},
      {"high byte inside", "\x1b[2\xc3j", {"j"}},
      {"new sequence cuts one off", "\x1b[1;\x1b[B", {X(scan::kDown)}},
      {"unfinished, then quiet", "\x1b[15", {}, true},
      {"unfinished ss3, then quiet", "\x1bO", {}, true},
  });
}

TEST(KeyDecoder, EndlessSequenceIsBounded) {
  std::string endless = "\x1b[" + std::string(200, '1');
  // A sequence cut to its limit must not pass for a shorter known one: "1;555...A" would otherwise
  // read as Up. The huge number is 2^32 + 2, which would wrap to 2, the number of Insert, in 32
  // bits.
  RunCases({
      {"long then final", endless + "~z", {"z"}},
      {"long with a known start and end", "\x1b[1;" + std::string(200, '5') + "A", {}},
      {"huge number", "\x1b[4294967298~k", {"k"}},
      {"leading zeros", "\x1b[0000000000000002~", {X(scan::kInsert)}},
  });
  // Quiet ends it, so typing afterwards counts again.
  KeyDecoder decoder;
  decoder.Feed(endless);
  EXPECT_TRUE(decoder.Pending());
  decoder.Timeout();
  decoder.Feed("12");
  EXPECT_EQ(Drain(decoder), (Keys{"1", "2"}));
}

TEST(KeyDecoder, Utf8BecomesCp437) {
  // Some literals are split, as in "\xac" "a", because a following hex digit would join the
  // escape. The overlong row would decode to character 1 and ")" if its length were not checked,
  // and the surrogate row to U+D800.
  RunCases({
      {"accented letters", "\xc3\xa9\xc3\x87", {"\x82", "\x80"}},
      {"box drawing", "\xe2\x95\x94\xe2\x95\x90", {"\xc9", "\xcd"}},
      {"no-break space", "\xc2\xa0", {"\xff"}},
      {"smiley glyph", "\xe2\x98\xba", {"\x01"}},
      {"not in the table", "\xe2\x82\xac" "a", {"a"}},
      {"four bytes", "\xf0\x9f\x98\x80" "b", {"b"}},
      {"overlong", "\xc0\x81\xe0\x80\xa9" "c", {"c"}},
      {"surrogate", "\xed\xa0\x80" "d", {"d"}},
      {"stray continuation", "\x80\xbf" "e", {"e"}},
      {"cut short by a letter", "\xc3" "f", {"f"}},
      {"cut short by escape", "\xe2\x95\x1b[A", {X(scan::kUp)}},
      {"cut short, then quiet", "\xe2\x95", {}, true},
      {"invalid lead bytes", "\xf5\xff\xfe" "g", {"g"}},
  });
}

}  // namespace
}  // namespace horavel
