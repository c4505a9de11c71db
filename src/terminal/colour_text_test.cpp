/*
 * Each test passes items through ColourText on a freshly opened visit and checks the bytes sent to
 * the caller, the local screen, or both. The two outputs differ on purpose: colour sequences and
 * the blank that replaces an empty text go only to the caller. Screen rows and columns count from
 * 1, so the first item of a visit starts at (1, 1).
 */
#include <gtest/gtest.h>

#include "terminal/colour_text.h"
#include "testkit/open_visit.h"

namespace horavel {
namespace {

const std::string kEsc = "\x1b";

TEST(ColourText, BlankItemsAlwaysSendOneCharacter) {
  OpenVisit v;
  ColourText(v.t, "", TextColour{0, 0}, kEndLine);
  ColourText(v.t, " ", TextColour{0, 0}, kEndLine);
  EXPECT_EQ(v.h.line.Sent(), " \r\n \r\n");
  EXPECT_EQ(v.h.screen.CursorRow(), 3);

  v.h.line.ClearSent();
  // The cursor is still at row 3, column 1. The caller gets a blank after the sequence, but the
  // screen is given the empty text itself.
  ColourText(v.t, "", TextColour{37, 1}, kStay);
  EXPECT_EQ(v.h.line.Sent(), kEsc + "[1;37m ");
  EXPECT_EQ(v.h.screen.CursorColumn(), 1) << "nothing written locally";
}

TEST(ColourText, ColourZeroChangesNothingAndSendsNoSequence) {
  OpenVisit v;
  ColourText(v.t, "red", TextColour{31, 0}, kStay);
  ColourText(v.t, "same", TextColour{0, 0}, kEndLine);
  EXPECT_EQ(v.h.line.Sent(), kEsc + "[0;31mred" + "same\r\n");
  // Column 4 is the first cell of "same", after the three of "red". Colour 0 skips SetColour, so
  // attribute 4 from code 31 remains.
  EXPECT_EQ(v.h.screen.At(1, 4).attribute, 4) << "still red";
}

TEST(ColourText, EveryItemCarriesItsOwnSequenceAndItemsJoinOneLine) {
  OpenVisit v;
  ColourText(v.t, "ab", TextColour{32, 1}, kStay);
  ColourText(v.t, "cd", TextColour{32, 1}, kEndLine);
  EXPECT_EQ(v.h.line.Sent(), kEsc + "[1;32mab" + kEsc + "[1;32mcd\r\n");
  EXPECT_EQ(v.h.screen.RowText(1), "abcd");
  EXPECT_EQ(v.h.screen.At(1, 1).attribute, 10);
  EXPECT_EQ(v.h.screen.CursorRow(), 2);
}

TEST(ColourText, LocalColoursFollowThePcTable) {
  struct Case {
    std::int16_t colour, bright;
    int local;
  } cases[] = {{30, 0, 0}, {30, 1, 8},  {31, 0, 4},  {31, 1, 12}, {32, 0, 2}, {33, 0, 6},
               {33, 1, 14}, {34, 0, 1}, {34, 1, 9}, {35, 0, 5},  {36, 1, 11}, {37, 0, 7}, {37, 1, 15}};
  // Bright adds 8 to the table entry: code 33 is index 3, which gives 6, and 6 + 8 = 14.
  for (const auto& c : cases) {
    OpenVisit v;
    ColourText(v.t, "x", TextColour{c.colour, c.bright}, kStay);
    EXPECT_EQ(v.h.screen.At(1, 1).attribute, c.local) << c.colour << "/" << c.bright;
  }
}

TEST(ColourText, LocalUseAndPlainCallersGetNoSequences) {
  // With 0 there is no caller line, so nothing is sent, yet the local colour is still set: 4 + 8 =
  // 12.
  OpenVisit local(0);
  ColourText(local.t, "hello", TextColour{31, 1}, kEndLine);
  EXPECT_EQ(local.h.line.Sent(), "");
  EXPECT_EQ(local.h.screen.At(1, 1).attribute, 12);

  OpenVisit plain(1, false);
  ColourText(plain.t, "hello", TextColour{31, 1}, kEndLine);
  EXPECT_EQ(plain.h.line.Sent(), "hello\r\n");
  EXPECT_EQ(plain.h.screen.At(1, 1).attribute, 12);
}

TEST(ColourText, NegativeLineModeOnlySetsTheLocalColour) {
  OpenVisit v;
  // Code 36 maps to 3; ColourText returns after setting it and before either write.
  ColourText(v.t, "ignored", TextColour{36, 0}, LineMode::kColourOnly);
  EXPECT_EQ(v.h.line.Sent(), "");
  EXPECT_EQ(v.h.screen.RowText(1), "");
  EXPECT_EQ(v.h.screen.CurrentAttribute(), 3);
}

TEST(ColourText, CodePageBytesReachBothScreensUntranslated) {
  OpenVisit v(1, false);
  ColourText(v.t, "\xC9\xCD\xBB", TextColour{0, 0}, kEndLine);
  EXPECT_EQ(v.h.line.Sent(), "\xC9\xCD\xBB\r\n");
  EXPECT_EQ(v.h.screen.At(1, 1).glyph, 0xC9);
}

}  // namespace
}  // namespace horavel
