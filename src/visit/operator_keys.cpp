#include "visit/operator_keys.h"

#include <string>

#include "terminal/colour_text.h"
#include "terminal/input.h"
#include "platform/number_text.h"
#include "terminal/text.h"
#include "visit/visit_state.h"

namespace horavel {

namespace {

constexpr std::size_t kChatWidth = 78;
constexpr int kSecondsPerDay = 24 * 3600;

// The empty text goes out as one blank, so the caller's line receives " \r\n".
void NewChatLine(Terminal& t) { ColourText(t, "", kNoColour, kEndLine); }

// Word wrap at the 78th key of a chat line: the word behind the last blank
// moves to the next line.
void WrapChatLine(Terminal& t, std::string& line, std::size_t& column) {
  auto blank = line.rfind(' ');
  // A word that fills the whole line has no blank to break at: nothing moves, and the next key
  // starts the new line.
  if (blank == std::string::npos) {
    NewChatLine(t);
    line.clear();
    column = 0;
    return;
  }
  // With the last blank at index 70, 78 - 71 = 7 characters are erased here and written again
  // below; a blank as the 78th key gives 0.
  std::size_t behind = kChatWidth - (blank + 1);
  for (std::size_t i = 0; i < behind; ++i) EraseLastCharacter(t);
  NewChatLine(t);
  std::string carried = line.substr(line.size() - std::min(behind, line.size()));
  ColourText(t, carried, kBrightWhite, kStay);
  line = carried;
  column = carried.size();
}

// `line` holds the text since the last break and `column` its keys. ESC is tested only at the top
// of the loop, so it is still echoed and counted before the chat ends.
void Converse(Terminal& t) {
  std::string key, line;
  std::size_t column = 0;
  while (key != "\x1b") {
    key = GetKey(t);
    if (IsBackspace(key)) {
      // At column 0 `line` is empty: pop_back must not run, and the line above stays as it is.
      if (column > 0) {
        EraseLastCharacter(t);
        --column;
        line.pop_back();
      }
    } else if (key == "\r") {
      column = 0;
      line.clear();
      NewChatLine(t);
    } else {
      ColourText(t, key, kBrightWhite, kStay);
      line += key;
      ++column;
    }
    if (column == kChatWidth) WrapChatLine(t, line, column);
  }
}

void CreditChat(Visit& visit, int seconds) {
  Terminal& t = visit.terminal;
  const ScreenColours& c = visit.colours;
  auto credit = static_cast<std::int16_t>(seconds / 60);
  std::string digits = std::to_string(credit);
  ColourText(t, "You have been credited with ", c.informativestatement, kStay);
  ColourText(t, digits, c.highlightedwords, kStay);
  ColourText(t, " minute(s) for the chat.", c.informativestatement, kStay);
  ColourText(t, "(ie. " + digits + " minutes have been added to your online time.)", c.statement, kEndLine);
  visit.log.WriteLog(digits + " minutes added for chat time.");
  ColourText(t, "", kNoColour, kEndLine);
  // A credit past the 16 bits of the minutes is an overflow for the trap;
  // the minutes stay what they were.
  if (!visit.account.AddMinutesLeft(credit)) visit.trap.Report(failure::kOverflow);
}

[[noreturn]] void EndForLostCarrier(Visit& visit) {
  visit.log.WriteLog("User dropped carrier while online.");
  throw ProgramEnd{kExitCarrierLost};
}

}  // namespace

// A negative difference means one midnight was passed: from 86370 to 95 it is -86275, and adding
// 86400 gives 125.
int SecondsBetween(int start, int end) {
  int seconds = end - start;
  return seconds < 0 ? seconds + kSecondsPerDay : seconds;
}

void TickHandler(Visit& visit) {
  switch (OneSecondTick(visit.terminal, visit.tick)) {
    case TickEnding::kNone: return;
    case TickEnding::kBankClosing:
    case TickEnding::kIdle: throw LeaveRequest{};
    case TickEnding::kCarrierLost: EndForLostCarrier(visit);
  }
}

void EndOnHangUp(Visit& visit) {
  Terminal& t = visit.terminal;
  // Keys that arrived before the hang-up are served first.
  if (visit.events.Enabled(EventId::kTick) && t.CallerLine() && t.serial.HungUp() && t.serial.InputCount() == 0)
    EndForLostCarrier(visit);
}

void EndOnLostLine(Visit& visit) {
  Terminal& t = visit.terminal;
  if (visit.events.Enabled(EventId::kTick) && t.CallerLine() && !t.serial.Carrier()) EndForLostCarrier(visit);
}

// The tick run here can end the visit, so F1 may throw just as TickHandler does.
void ToggleHelp(Visit& visit) {
  visit.tick.helpLineShown = !visit.tick.helpLineShown;
  // Shown at once, and counted like any tick.
  TickHandler(visit);
}

void ForceCallerBack(Visit&) { throw LeaveRequest{}; }

void DosShell(Visit& visit) {
  Terminal& t = visit.terminal;
  ColourText(t, "Please Hold... President has shelled to DOS...", kBrightRed, kEndLine);
  visit.log.WriteLog("SysOp shelled to the system.");
  PresentScreen(t, true);
  {
    // No tick and no key is served while the operator is away; the caller's
    // keys wait in the receive ring.
    SuspendedEvents away(visit.events);
    visit.platform.shell.RunInteractive();
  }
  ColourText(t, "The President is back, you may continue your transaction...", kBrightRed, kEndLine);
  BlankLine(t);
}

void ChatMode(Visit& visit) {
  Terminal& t = visit.terminal;
  Events& events = visit.events;
  // With F10 on, a second chat could open inside this one; F5 would throw past the credit at the
  // end.
  events.Enable(EventId::kF5, false);
  events.Enable(EventId::kF10, false);
  // However the chat ends, the two keys work again afterwards.
  struct KeysBack {
    Events& events;
    ~KeysBack() {
      events.Enable(EventId::kF5, true);
      events.Enable(EventId::kF10, true);
    }
  } keysBack{events};

  int start = visit.platform.clock.Now().SecondsSinceMidnight();
  ColourText(t, " ", kBrightRed, kEndLine);
  visit.log.WriteLog("SysOp broke into chat mode.");
  ColourText(t, "The Bank President wishes to have a word with you...", kBrightRed, kEndLine);
  // For the operator only, in the colour of the line before.
  t.screen.WriteLine("(Press 'ESC' to exit chat)");
  PresentScreen(t, false);
  ColourText(t, " ", kBrightRed, kEndLine);
  Converse(t);
  int end = visit.platform.clock.Now().SecondsSinceMidnight();
  ColourText(t, " ", kBrightRed, kEndLine);
  ColourText(t, "Urgent business calls the President away. You may continue you transaction.", kBrightRed, kEndLine);
  ColourText(t, " ", kBrightRed, kEndLine);
  // YES counts as yes, but y does not.
  if (LowerCased(visit.config.creditforchat) == "yes") CreditChat(visit, SecondsBetween(start, end));
}

}  // namespace horavel
