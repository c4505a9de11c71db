/*
 * Checks ScreenModel through its public calls alone: text is written, then cells, row texts and
 * the cursor are read back. The cases centre on the edges, namely scrolling above the status row,
 * the delayed wrap at column 80, and bytes that act instead of being drawn.
 */
#include <gtest/gtest.h>

#include "platform/screen_model.h"

namespace horavel {
namespace {

TEST(ScreenModel, RowsOneToTwentyFourScrollAndTheStatusRowStays) {
  ScreenModel s;
  s.Locate(25, 1);
  s.Write("status");
  s.Locate(1, 1);
  for (int i = 1; i <= 30; ++i) s.WriteLine("line " + std::to_string(i));
  EXPECT_EQ(s.RowText(24), "");
  EXPECT_EQ(s.RowText(23), "line 30");
  EXPECT_EQ(s.RowText(1), "line 8");
  EXPECT_EQ(s.RowText(25), "status");
  EXPECT_EQ(s.CursorRow(), 24);
}

TEST(ScreenModel, LongTextWrapsAtColumnEighty) {
  ScreenModel s;
  s.Write(std::string(80, 'a'));
  EXPECT_EQ(s.CursorRow(), 1) << "a full row wraps only when more text comes";
  s.Write("b");
  EXPECT_EQ(s.RowText(2), "b");
  ScreenModel t;
  t.WriteLine(std::string(80, 'a'));
  EXPECT_EQ(t.CursorRow(), 2) << "a full row and its line end make one line";
}

TEST(ScreenModel, CursorLeftErasesTheLastCharacterEvenOnAFullRow) {
  ScreenModel s;
  s.Write(std::string(80, 'a'));
  // The first pass steps from behind the full row to column 80 and blanks it; the second blanks
  // column 79 and ends there.
  for (int i = 0; i < 2; ++i) {
    s.CursorLeft();
    s.Write(" ");
    s.CursorLeft();
  }
  EXPECT_EQ(s.RowText(1), std::string(78, 'a'));
  EXPECT_EQ(s.CursorColumn(), 79);
}

TEST(ScreenModel, ControlBytesAreGlyphsExceptLineEndsTabAndBell) {
  ScreenModel s;
  // The bell takes no cell, so the tab starts at column 3 and fills up to column 8, which puts "b"
  // in column 9.
  s.Write(std::string("a\x1b\x07\tb\x01\rc"));
  EXPECT_EQ(s.At(1, 2).glyph, 0x1B);
  EXPECT_EQ(s.At(1, 3).glyph, ' ');
  EXPECT_EQ(s.At(1, 9).glyph, 'b');
  EXPECT_EQ(s.At(1, 10).glyph, 0x01);
  EXPECT_EQ(s.RowText(2), "c");
}

TEST(ScreenModel, CellsKeepTheColourTheyWereWrittenIn) {
  ScreenModel s;
  s.SetColour(12, 0);
  s.Write("r");
  s.SetColour(0, 4);
  s.Write("s");
  EXPECT_EQ(s.At(1, 1).attribute, 12);
  EXPECT_EQ(s.At(1, 2).attribute, 64);
  s.Clear();
  EXPECT_EQ(s.At(1, 1).glyph, ' ');
  EXPECT_EQ(s.CursorRow(), 1);
}

}  // namespace
}  // namespace horavel
