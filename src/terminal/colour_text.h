// The one output operation for both screens: every text item goes to the
// operator's local screen in its colour and to the caller, with an ANSI
// colour sequence in front for callers whose terminals take it.
#pragma once

#include <cstdint>
#include <string_view>

namespace horavel {

struct Visit;

// A colour code (ANSI foreground 30 to 37, 0 for no colour) and a brightness
// flag.
struct TextColour {
  std::int16_t colour = 0;
  std::int16_t bright = 0;
};

// A configuration colour number: 40 or more is the bright form of number - 10.
TextColour ColourFromNumber(std::int16_t number);

struct ScreenColours {
  TextColour bars, title, prompts, statement, optionfirstletter, option, informativestatement, highlightedwords;
};

inline constexpr std::int16_t kStay = 1;  // the next item continues the line
inline constexpr std::int16_t kLine = 0;  // the line ends after the item

void ColourText(Visit& visit, std::string_view text, std::int16_t colour, std::int16_t bright, std::int16_t lineMode);
inline void ColourText(Visit& visit, std::string_view text, TextColour colour, std::int16_t lineMode) {
  ColourText(visit, text, colour.colour, colour.bright, lineMode);
}

// The PC screen colour (0 to 15) that an ANSI colour code 30 to 37 stands for.
int LocalColourFor(std::int16_t colour, std::int16_t bright);

// Shows the local screen model to the operator (a no-op when headless).
void PresentScreen(Visit& visit, bool force);

}  // namespace horavel
