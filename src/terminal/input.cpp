#include "terminal/input.h"

#include <optional>

#include "terminal/colour_text.h"
#include "visit/visit_state.h"

namespace horavel {

std::string GetKey(Visit& visit) {
  std::string key;
  for (;;) {
    visit.events.Serve();
    std::optional<std::string> local = visit.events.TakeLocalKey();
    std::string remote;
    if (visit.comPort >= 1 && visit.comPort <= 4) remote = visit.serial.ReadChar();
    // A caller's character taken in the same pass as a local key is dropped.
    if (local) {
      key = std::move(*local);
      break;
    }
    if (!remote.empty()) {
      key = std::move(remote);
      break;
    }
    PresentScreen(visit, true);
    visit.platform.clock.SleepMs(kKeyPollMs);
  }
  visit.idleSeconds = 0;
  return key;
}

namespace {

void EraseLastCharacter(Visit& visit) {
  ScreenModel& screen = visit.platform.screen;
  screen.CursorLeft();
  screen.Write(" ");
  screen.CursorLeft();
  PresentScreen(visit, false);
  if (visit.comPort >= 1 && visit.comPort <= 4) {
    visit.serial.Write("\b");
    visit.serial.Write(" ");
    visit.serial.Write("\b");
  }
}

}  // namespace

std::string InputLine(Visit& visit) {
  std::string line;
  std::string last;
  // Counts keys, not characters; wide enough that no typing can wrap it.
  std::size_t count = 0;
  while (last != "\r") {
    last = GetKey(visit);
    if (last.back() == '\b') {
      if (count > 0) {
        EraseLastCharacter(visit);
        --count;
        line.pop_back();
      }
    } else {
      ColourText(visit, last, 37, 1, kStay);
      line += last;
      ++count;
    }
  }
  line.pop_back();
  return line;
}

void PressAnyKey(Visit& visit) {
  const std::string blocks = "\xB2\xB2";
  ColourText(visit, " ", 0, 0, kLine);
  ColourText(visit, std::string(16, ' ') + blocks, 31, 0, kStay);
  ColourText(visit, " Press ANY key to Continue ", 34, 0, kStay);
  ColourText(visit, blocks, 31, 0, kStay);
  GetKey(visit);
  ColourText(visit, " ", 0, 0, kLine);
}

}  // namespace horavel
