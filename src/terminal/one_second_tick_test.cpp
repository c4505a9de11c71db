/*
 * Ticks are called directly, so each call counts as one second however far the clock has moved;
 * the clock only supplies the time of day shown. The tests check the text and colours of the
 * status row, the cursor and colour put back afterwards, and the countdown that ends a visit.
 */
#include "terminal/one_second_tick.h"

#include <gtest/gtest.h>

#include "testkit/open_visit.h"

namespace horavel {
namespace {

// The background is in the high four bits and the foreground in the low four: red 4 and black 0
// give 0x40.
constexpr std::uint8_t kBlackOnRed = 0x40;

TEST(StatusLine, BothFormsCoverColumnsOneTo78CellForCell) {
  OpenVisit v;
  // In order: name, minutes left, seconds to the next minute, idle limit, help line. One tick
  // takes 60 seconds to 59, so the minutes stay at 45.
  TickState state{"Ann Smith" + std::string(27, ' '), 45, 60, 1000, false};
  v.t.screen.WriteLine("the visit so far");
  ASSERT_EQ(OneSecondTick(v.t, state), TickEnding::kNone);
  std::string row;
  for (int column = 1; column <= 80; ++column) row.push_back(static_cast<char>(v.t.screen.At(kStatusRow, column).glyph));
  // Name 36, minutes padded to column 43, time 8, three blanks and a closing text of 24 make 78;
  // the last two blanks are the untouched columns 79 and 80.
  EXPECT_EQ(row, "Ann Smith" + std::string(27, ' ') + " 45" + std::string(4, ' ') + "14:22:07   " +
                     "\xF9Horavel v2.8\xF9 F1=Help  " + "  ");
  for (int column = 1; column <= 78; ++column) EXPECT_EQ(v.t.screen.At(kStatusRow, column).attribute, kBlackOnRed);
  EXPECT_EQ(v.t.screen.At(kStatusRow, 79).attribute, 7) << "columns 79 and 80 are not written";
  EXPECT_EQ(v.h.line.Sent(), "") << "the status line is the operator's alone";

  // The help text is 78 characters too, so it leaves nothing of the status text behind.
  state.helpLineShown = true;
  OneSecondTick(v.t, state);
  EXPECT_EQ(v.t.screen.RowText(kStatusRow),
            "F5=Force caller back to Maximus    F6=Shell to DOS    F10=Chat    F1=Exit Help");
  // The cursor and the colour are where they were.
  EXPECT_EQ(v.t.screen.CursorRow(), 2);
  EXPECT_EQ(v.t.screen.CursorColumn(), 1);
  EXPECT_EQ(v.t.screen.CurrentAttribute(), 7);
}

TEST(StatusLine, MinutesTakeTheirSignAndWidth) {
  LocalTime noon{2026, 3, 5, 12, 0, 0};
  std::string name(36, 'x');
  EXPECT_EQ(StatusLineText(name, -5, noon).substr(36, 7), "-5     ");
  // The widest case: sign blank, five digits and the separating blank fill all seven cells, so the
  // time still starts at column 44.
  EXPECT_EQ(StatusLineText(name, 32767, noon).substr(36, 7), " 32767 ");
  EXPECT_EQ(StatusLineText(name, 0, noon).size(), 78u);
}

TEST(StatusLine, ControlBytesInTheCallersNameShowAsQuestionMarks) {
  LocalTime noon{2026, 3, 5, 12, 0, 0};
  // Escape, CR, LF and Delete each become one question mark while the printable [2J stays: 10
  // characters, then 26 blanks of padding.
  std::string line = StatusLineText("Eve\x1b[2J\r\n\x7f", 5, noon);
  EXPECT_EQ(line.substr(0, 36), "Eve?[2J???" + std::string(26, ' '));
  EXPECT_EQ(line.size(), 78u);
}

TEST(OneSecondTick, ACellOnAColouredBackgroundLeavesTheStatusColours) {
  struct Case {
    int foreground, background;
    // The cell's attribute is background times 16 plus foreground, and up to 16 it is restored.
    // Black on blue is exactly 16 and comes back as 0, black on black; white on blue is 31 and
    // leaves the status colours.
    std::uint8_t after;
  } cases[] = {{7, 0, 7}, {15, 0, 15}, {0, 1, 0}, {15, 1, kBlackOnRed}, {2, 3, kBlackOnRed}};
  for (const auto& c : cases) {
    OpenVisit v;
    v.t.screen.SetColour(c.foreground, c.background);
    v.t.screen.Write("ab");
    // Back onto the "a", because the tick takes the colour from the cell under the cursor, not
    // from the current colour.
    v.t.screen.Locate(1, 1);
    TickState state{std::string(36, ' '), 45, 60, 1000, false};
    OneSecondTick(v.t, state);
    EXPECT_EQ(v.t.screen.CurrentAttribute(), c.after) << c.foreground << " on " << c.background;
  }
}

TEST(OneSecondTick, TheCountdownDropsAtEverySixtiethTick) {
  // A local visit has no carrier to lose, and 180 idle seconds stay below the limit of 1000, so
  // only the minutes can end the loop.
  OpenVisit v(0);
  TickState state{std::string(36, ' '), 3, 60, 1000, false};
  int ticks = 0;
  TickEnding ending = TickEnding::kNone;
  while (ending == TickEnding::kNone && ticks < 1000) {
    ending = OneSecondTick(v.t, state);
    ++ticks;
    if (ticks == 59) {
      EXPECT_EQ(state.visitMinutesLeft, 3);
    }
    if (ticks == 60) {
      EXPECT_EQ(state.visitMinutesLeft, 2);
    }
  }
  EXPECT_EQ(ending, TickEnding::kBankClosing);
  // Three minutes of 60 ticks; the tick that brings the minutes to 0 is itself the one that
  // reports the closing.
  EXPECT_EQ(ticks, 180);
}

}  // namespace
}  // namespace horavel
