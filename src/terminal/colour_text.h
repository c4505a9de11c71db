// The one output operation for both screens: every text item goes to the
// operator's local screen in its colour and to the caller, with an ANSI
// colour sequence in front for callers whose terminals take it.
#pragma once

#include <cstdint>
#include <string_view>

#include "terminal/terminal.h"

namespace horavel {

// A colour code (ANSI foreground 30 to 37, 0 for no colour) and a brightness
// flag.
struct TextColour {
  std::int16_t colour = 0;
  std::int16_t bright = 0;
};

// The program's fixed colours.
inline constexpr TextColour kNoColour{0, 0};
inline constexpr TextColour kRed{31, 0};
inline constexpr TextColour kBlue{34, 0};
inline constexpr TextColour kBrightRed{31, 1};
inline constexpr TextColour kBrightGreen{32, 1};
inline constexpr TextColour kBrightYellow{33, 1};
inline constexpr TextColour kBrightBlue{34, 1};
inline constexpr TextColour kBrightCyan{36, 1};
inline constexpr TextColour kBrightWhite{37, 1};

// A configuration colour number: 40 or more is the bright form of number - 10.
TextColour ColourFromNumber(std::int16_t number);

struct ScreenColours {
  TextColour bars, title, prompts, statement, optionfirstletter, option, informativestatement, highlightedwords;
};

enum class LineMode : std::int16_t {
  kEndLine = 0,      // the line ends after the item
  kStay = 1,         // the next item continues the line
  kColourOnly = -1,  // only the local colour changes; nothing is written
};

inline constexpr LineMode kEndLine = LineMode::kEndLine;
inline constexpr LineMode kStay = LineMode::kStay;

void ColourText(Terminal& terminal, std::string_view text, TextColour colour, LineMode mode);
// An empty line on both screens (the caller receives one blank and CR LF).
inline void BlankLine(Terminal& terminal) { ColourText(terminal, " ", kNoColour, LineMode::kEndLine); }

// A menu item: `lead` (the indent and the key's letter) in the first-letter
// colour, then `rest` in the option colour.
void OptionText(Terminal& terminal, const ScreenColours& colours, std::string_view lead, std::string_view rest,
                LineMode mode);

// The PC screen colour (0 to 15) that an ANSI colour code 30 to 37 stands for.
int LocalColourFor(std::int16_t colour, std::int16_t bright);

// Shows the local screen model to the operator (a no-op when headless).
void PresentScreen(Terminal& terminal, bool force);

}  // namespace horavel
