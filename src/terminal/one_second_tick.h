// The one-second tick: the operator's status line on row 25, the countdown
// of the caller's minutes, the idle limit and the carrier.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "terminal/terminal.h"

namespace horavel {

inline constexpr int kStatusRow = 25;

struct TickState {
  std::string callerName;          // all 36 characters as stored
  double visitMinutesLeft = 0;     // counts down from the minutes the host gave
  double secondsToNextMinute = 60;
  std::int16_t idleLimit = 0;      // seconds without a key before the visit ends
  bool helpLineShown = false;
};

// How a tick asks the visit to end.
enum class TickEnding {
  kNone,
  kBankClosing,  // the caller's minutes are used up: leave through the goodbye
  kIdle,         // nobody typed for too long: leave through the goodbye
  kCarrierLost,  // the caller hung up: end at once
};

// The 78 characters of the status line in its two forms.
std::string StatusLineText(std::string_view callerName, double visitMinutesLeft, const LocalTime& now);
std::string HelpLineText();

// One tick: draws the status line (local only, black on red), counts the
// second, and tells whether the visit is to end. The closing and idle texts
// are written before it returns.
TickEnding OneSecondTick(Terminal& terminal, TickState& state);

}  // namespace horavel
