#include "terminal/colour_text.h"

#include <array>
#include <string>

#include "visit/visit_state.h"

namespace horavel {

TextColour ColourFromNumber(std::int16_t number) {
  if (number >= 40) return TextColour{static_cast<std::int16_t>(number - 10), 1};
  return TextColour{number, 0};
}

int LocalColourFor(std::int16_t colour, std::int16_t bright) {
  // ANSI orders the colours red-green-blue; the PC screen blue-green-red.
  static constexpr std::array<int, 8> kLocalBase = {0, 4, 2, 6, 1, 5, 3, 7};
  return (kLocalBase[static_cast<std::size_t>(colour - 30)] + 8 * bright) & 15;
}

namespace {

bool CallerLine(const Visit& visit) { return visit.comPort >= 1 && visit.comPort <= 4; }

// ESC [ brightness ; colour m, from the first digits of each number.
std::string ColourSequence(std::int16_t colour, std::int16_t bright) {
  return "\x1b[" + std::to_string(bright).substr(0, 1) + ";" + std::to_string(colour).substr(0, 2) + "m";
}

}  // namespace

void PresentScreen(Visit& visit, bool force) {
  if (visit.platform.presenter) visit.platform.presenter->Present(visit.platform.screen, force);
}

void ColourText(Visit& visit, std::string_view text, std::int16_t colour, std::int16_t bright, std::int16_t lineMode) {
  // Each call is one step: events are served before it, never inside it.
  visit.events.Serve();

  ScreenModel& screen = visit.platform.screen;
  std::string item(text);
  if (colour >= 30 && colour <= 37) screen.SetColour(LocalColourFor(colour, bright), 0);
  if (lineMode < 0) return;
  if (lineMode == 0) screen.WriteLine(item);
  else screen.Write(item);
  PresentScreen(visit, false);

  if (!CallerLine(visit)) return;
  // The caller always receives at least one character. (push_back, not
  // `item = " "`: GCC 12 sees a false -Wrestrict in that assignment once the
  // concatenation below is inlined after it.)
  if (item.empty()) item.push_back(' ');
  if (visit.ansiEnabled && colour != 0) item = ColourSequence(colour, bright) + item;
  if (lineMode == 0) visit.serial.WriteLine(item);
  else visit.serial.Write(item);
}

}  // namespace horavel
