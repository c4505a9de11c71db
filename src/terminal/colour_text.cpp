#include "terminal/colour_text.h"

#include <array>
#include <string>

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

// ESC [ brightness ; colour m, from the first digits of each number.
std::string ColourSequence(TextColour colour) {
  std::string sequence = "\x1b[";
  sequence.append(std::to_string(colour.bright).substr(0, 1));
  sequence.push_back(';');
  sequence.append(std::to_string(colour.colour).substr(0, 2));
  sequence.push_back('m');
  return sequence;
}

}  // namespace

void PresentScreen(Terminal& terminal, bool force) {
  if (terminal.presenter) terminal.presenter->Present(terminal.screen, force);
}

void ColourText(Terminal& terminal, std::string_view text, TextColour colour, LineMode mode) {
  // Each call is one step: events are served before it, never inside it.
  terminal.events.Serve();

  ScreenModel& screen = terminal.screen;
  if (colour.colour >= 30 && colour.colour <= 37) screen.SetColour(LocalColourFor(colour.colour, colour.bright), 0);
  if (mode == LineMode::kColourOnly) return;
  if (mode == LineMode::kEndLine) screen.WriteLine(text);
  else screen.Write(text);
  PresentScreen(terminal, false);

  if (!terminal.CallerLine()) return;
  std::string item;
  if (terminal.ansiEnabled && colour.colour != 0) item = ColourSequence(colour);
  // The caller always receives at least one character.
  item.append(text.empty() ? std::string_view(" ") : text);
  if (mode == LineMode::kEndLine) terminal.serial.WriteLine(item);
  else terminal.serial.Write(item);
}

void OptionText(Terminal& terminal, const ScreenColours& colours, std::string_view lead, std::string_view rest,
                LineMode mode) {
  ColourText(terminal, lead, colours.optionfirstletter, kStay);
  ColourText(terminal, rest, colours.option, mode);
}

}  // namespace horavel
