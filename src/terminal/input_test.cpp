/*
 * Scripted keys from the caller's line and the local keyboard go through the key and line reading,
 * and the tests compare the returned text, the exact bytes sent back to the caller and the cells
 * of the local screen model. Each test opens a visit of its own, so no keys or screen contents
 * carry over. Turning ANSI off takes the colour sequences out of the echo and leaves the sent
 * bytes plain.
 */
#include <gtest/gtest.h>

#include "terminal/colour_text.h"
#include "terminal/input.h"
#include "testkit/open_visit.h"

namespace horavel {
namespace {

// Goes out ahead of each echoed key, Enter included, when the caller takes colours; the same
// bright white is attribute 15 on the local screen.
const std::string kEcho = "\x1b[1;37m";

TEST(InputLine, EchoesEveryKeyAndEditsWithBackspaceOrDelete) {
  // Backspace, and Delete as telnet clients and most terminals send it.
  for (const std::string erase : {"\b", "\x7f"}) {
    OpenVisit v;
    // The erase takes the 2 away, so 1 and 5 remain. It is echoed as back, blank, back, without a
    // colour sequence in front.
    v.h.line.Send("12" + erase + "5\r");
    EXPECT_EQ(InputLine(v.t), "15");
    EXPECT_EQ(v.h.line.Sent(), kEcho + "1" + kEcho + "2" + "\b \b" + kEcho + "5" + kEcho + "\r");
    EXPECT_EQ(v.h.screen.RowText(1), "15");
    EXPECT_EQ(v.h.screen.CursorRow(), 2) << "Enter moves to the next line";
    EXPECT_EQ(v.h.screen.At(1, 1).attribute, 15);
  }
}

TEST(InputLine, BackspaceAtTheStartDoesNothingOnEitherScreen) {
  OpenVisit v;
  // Both erases meet an empty line and must send nothing, or they would eat into whatever stands
  // before the cursor.
  v.h.line.Send("\b\b\r");
  EXPECT_EQ(InputLine(v.t), "");
  EXPECT_EQ(v.h.line.Sent(), kEcho + "\r");
}

TEST(InputLine, ControlBytesAreKeptAndEchoedAsTheyCame) {
  // Without ANSI the only escape byte that can appear in the sent bytes is the one the caller
  // typed.
  OpenVisit v(1, false);
  v.h.line.Send(std::string("a\x1b[2J\nb\x07\r"));
  EXPECT_EQ(InputLine(v.t), std::string("a\x1b[2J\nb\x07"));
  EXPECT_EQ(v.h.line.Sent(), std::string("a\x1b[2J\nb\x07\r"));
  // Locally the escape byte is a glyph in the model, never a sequence.
  EXPECT_EQ(v.h.screen.At(1, 2).glyph, 0x1B);
}

TEST(InputLine, KeysPastTheBoundAreIgnoredUntilABackspaceMakesRoom) {
  OpenVisit v(1, false);
  // Of 85 a's the first 80 are kept and 5 dropped; the backspace removes the 80th, b takes its
  // place, and c finds the line full again.
  v.h.line.Send(std::string(kLineKeys + 5, 'a') + "\bb" + "c\r");
  EXPECT_EQ(InputLine(v.t), std::string(kLineKeys - 1, 'a') + "b");
  EXPECT_EQ(v.h.line.Sent(), std::string(kLineKeys, 'a') + "\b \b" + "b" + "\r");
}

TEST(GetKey, LocalKeyWinsAndTheCallersCharacterOfThatPassIsLost) {
  OpenVisit v;
  v.h.keyboard.Type("L");
  v.h.line.Send("R");
  EXPECT_EQ(GetKey(v.t), "L");
  // Due only at 5000 ms, so the call has to wait for it; a kept R would come back at once and fail
  // both checks below.
  v.h.line.Send("S", 5000);
  EXPECT_EQ(GetKey(v.t), "S") << "R was taken in the same pass and dropped";
  EXPECT_GE(v.h.clock.MonotonicMs(), 5000);
}

TEST(GetKey, AnyKeyClearsTheIdleCountAndLocalUseNeverReadsTheLine) {
  OpenVisit v(0);
  v.t.idleSeconds = 77;
  // Ready 20 ms before the local key, so it would be returned first if a local visit read the
  // line.
  v.h.line.Send("x");
  v.h.keyboard.Type(ExtendedKey(scan::kUp), 20);
  EXPECT_EQ(GetKey(v.t), ExtendedKey(scan::kUp));
  EXPECT_EQ(v.t.idleSeconds, 0);
}

TEST(PressAnyKey, ShowsThePromptAndWaits) {
  OpenVisit v;
  v.h.line.Send("z");
  PressAnyKey(v.t);
  const std::string esc = "\x1b";
  EXPECT_EQ(v.h.line.Sent(), " \r\n" + esc + "[0;31m" + std::string(16, ' ') + "\xB2\xB2" + esc +
                                 "[0;34m Press ANY key to Continue " + esc + "[0;31m\xB2\xB2" + " \r\n");
  EXPECT_EQ(v.h.screen.RowText(2), std::string(16, ' ') + "\xB2\xB2 Press ANY key to Continue \xB2\xB2");
  // ANSI and PC attributes number colours differently: 31 is red, attribute 4, and 34 is blue,
  // attribute 1. Sixteen blanks put the first block in column 17 and the P in column 20.
  EXPECT_EQ(v.h.screen.At(2, 17).attribute, 4);
  EXPECT_EQ(v.h.screen.At(2, 20).attribute, 1);
}

TEST(InputLine, SurvivesAMegabyteOfRandomBytesWithoutEnter) {
  OpenVisit v(1, false);
  std::string flood;
  // A fixed seed makes the flood the same bytes on every run.
  unsigned seed = 12345;
  for (int i = 0; i < (1 << 20); ++i) {
    seed = seed * 1103515245u + 12345u;
    char c = static_cast<char>((seed >> 16) & 0xFF);
    // An Enter within the flood would end the line early, so the one sent after it is the only
    // one.
    flood.push_back(c == '\r' ? 'x' : c);
  }
  v.h.line.Send(flood, 0, true);
  v.h.line.Send("\r", 0, true);
  std::string line = InputLine(v.t);
  // An upper bound rather than an exact length, since random backspace and delete bytes may leave
  // the line shorter.
  EXPECT_LE(line.size(), kLineKeys);
  EXPECT_EQ(line.find('\r'), std::string::npos);
  for (int row = 1; row <= kScreenRows; ++row)
    for (int col = 1; col <= kScreenColumns; ++col) EXPECT_NE(v.h.screen.At(row, col).glyph, '\r');
}

}  // namespace
}  // namespace horavel
