#include "terminal/one_second_tick.h"

#include "terminal/colour_text.h"
#include "terminal/text.h"

namespace horavel {

namespace {

constexpr int kPcBlack = 0, kPcRed = 4;

std::string PaddedTo(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

std::string StatusLineText(std::string_view callerName, double visitMinutesLeft, const LocalTime& now) {
  std::string line = PaddedTo(ShownName(callerName.substr(0, 36)), 36);
  line += WithLeadingBlank(static_cast<long long>(visitMinutesLeft));
  line += ' ';
  line = PaddedTo(line, 43);
  line += now.TimeOfDay();
  line += "   ";
  line += "\xF9Horavel v2.8\xF9 F1=Help  ";
  return line;
}

std::string HelpLineText() {
  return "F5=Force caller back to Maximus    F6=Shell to DOS    F10=Chat    F1=Exit Help";
}

TickEnding OneSecondTick(Terminal& terminal, TickState& state) {
  ScreenModel& screen = terminal.screen;
  const int row = screen.CursorRow(), column = screen.CursorColumn();
  const int attribute = screen.At(row, column).attribute;

  screen.Locate(kStatusRow, 1);
  screen.SetCursorVisible(false);
  screen.SetColour(kPcBlack, kPcRed);
  screen.Write(state.helpLineShown ? HelpLineText()
                                   : StatusLineText(state.callerName, state.visitMinutesLeft, terminal.clock.Now()));
  // Shown with the next drawing of the console (before the next wait at the
  // latest), together with the cursor put back: one frame a tick.

  state.secondsToNextMinute -= 1;
  if (terminal.idleSeconds < INT16_MAX) ++terminal.idleSeconds;
  if (state.secondsToNextMinute <= 0) {
    state.secondsToNextMinute = 60;
    state.visitMinutesLeft -= 1;
  }

  // The closing texts start where the status line ended, as the cursor is.
  if (state.visitMinutesLeft <= 0) {
    ColourText(terminal, " ", kBrightRed, kEndLine);
    ColourText(terminal, "Excuse me kind user, the bank is closing now...", kBrightRed, kEndLine);
    ColourText(terminal, "Please feel free to drop by at some later date...", kBrightRed, kEndLine);
    ColourText(terminal, " ", kBrightRed, kEndLine);
    return TickEnding::kBankClosing;
  }
  if (terminal.idleSeconds >= state.idleLimit) {
    BlankLine(terminal);
    ColourText(terminal, "Call 911, Patron seems to be motionless!!!!", kBrightRed, kEndLine);
    ColourText(terminal, "Returning control to BBS", kBrightRed, kEndLine);
    BlankLine(terminal);
    return TickEnding::kIdle;
  }

  // A cell on a coloured background keeps the status line's colours.
  if (attribute <= 16) screen.SetColour(attribute & 15, kPcBlack);
  screen.Locate(row, column);

  if (terminal.CallerLine() && !terminal.serial.Carrier()) return TickEnding::kCarrierLost;
  return TickEnding::kNone;
}

}  // namespace horavel
