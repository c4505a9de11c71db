#include "terminal/input.h"

#include <algorithm>
#include <optional>

#include "terminal/colour_text.h"

namespace horavel {

void WaitForInput(Terminal& terminal) {
  // The caller sees all that has been written before the program waits.
  terminal.serial.SendWritten();
  // Wake at the next tick at the latest, and at least once a second.
  std::int64_t now = terminal.clock.MonotonicMs();
  std::int64_t deadline = std::min(terminal.events.NextDueMs(), now + kLongestWaitMs);
  if (terminal.wait) {
    terminal.wait->Until(deadline);
  } else {
    terminal.clock.SleepMs(static_cast<int>(std::clamp<std::int64_t>(deadline - now, 1, kKeyPollMs)));
  }
}

std::string GetKey(Terminal& terminal) {
  std::string key;
  for (;;) {
    terminal.events.Serve();
    std::optional<std::string> local = terminal.events.TakeLocalKey();
    std::string remote;
    if (terminal.CallerLine()) remote = terminal.serial.ReadChar();
    // A caller's character taken in the same pass as a local key is dropped.
    if (local) {
      key = std::move(*local);
      break;
    }
    if (!remote.empty()) {
      key = std::move(remote);
      break;
    }
    PresentScreen(terminal, true);
    WaitForInput(terminal);
  }
  terminal.idleSeconds = 0;
  return key;
}

bool IsBackspace(const std::string& key) { return key.back() == '\b' || key == "\x7f"; }

void EraseLastCharacter(Terminal& terminal) {
  ScreenModel& screen = terminal.screen;
  screen.CursorLeft();
  screen.Write(" ");
  screen.CursorLeft();
  PresentScreen(terminal, false);
  if (terminal.CallerLine()) {
    terminal.serial.Write("\b");
    terminal.serial.Write(" ");
    terminal.serial.Write("\b");
  }
}

std::string InputLine(Terminal& terminal) {
  std::string line;
  std::string last;
  // Counts keys, not characters; never past kLineKeys, so a caller who
  // never presses Enter costs neither memory nor echo.
  std::size_t count = 0;
  while (last != "\r") {
    last = GetKey(terminal);
    if (IsBackspace(last)) {
      if (count > 0) {
        EraseLastCharacter(terminal);
        --count;
        line.pop_back();
      }
    } else if (last == "\r" || count < kLineKeys) {
      ColourText(terminal, last, kBrightWhite, LineMode::kStay);
      line += last;
      ++count;
    }
  }
  line.pop_back();
  return line;
}

void PressAnyKey(Terminal& terminal) {
  const std::string blocks = "\xB2\xB2";
  BlankLine(terminal);
  ColourText(terminal, std::string(16, ' ') + blocks, kRed, LineMode::kStay);
  ColourText(terminal, " Press ANY key to Continue ", kBlue, LineMode::kStay);
  ColourText(terminal, blocks, kRed, LineMode::kStay);
  GetKey(terminal);
  BlankLine(terminal);
}

}  // namespace horavel
