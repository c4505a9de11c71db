// The program's entry: the steps of a visit one after another, and the
// clean-up that every end of the program shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace horavel {

struct Visit;

// Runs one whole visit on the given platform with the command tail (the
// command-line options joined by blanks). Returns the exit status.
int RunProgram(Platform& platform, std::string_view commandTail);

// The steps of start-up up to the accepted version line. Gives the status to
// end with when the visit cannot go on (the help screen, a missing file, a
// wrong version line), nothing when it can.
std::optional<int> SetUpVisit(Visit& visit, std::string_view commandTail);

void ShowHelpScreen(Visit& visit);
// Binds and switches on the one-second tick and the operator keys.
void ArmEvents(Visit& visit);

// The serial device for a port: the comN setting, else /dev/ttyS(N-1).
std::string SerialDeviceFor(const Visit& visit, int port);

inline constexpr const char* kBanner = "Horavel v2.8 - the time bank of this BBS";

}  // namespace horavel
