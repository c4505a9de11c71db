// The program's entry: the fixed order in which a visit is set up, and the
// clean-up that every end of the program shares.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace horavel {

struct Visit;

// Runs one whole visit on the given platform with the command tail (the
// command-line options joined by blanks). Returns the exit status.
int RunProgram(Platform& platform, std::string_view commandTail);

// The steps of start-up, from the help check to the hand-over to login.
void StartVisit(Visit& visit, std::string_view commandTail);
// The steps up to the accepted version line; false when the help screen was
// shown instead.
bool SetUpVisit(Visit& visit, std::string_view commandTail);

void ShowHelpScreen(Visit& visit);
// Binds and switches on the one-second tick and the operator keys.
void ArmEvents(Visit& visit);

// The serial device for a port: the comN setting, else /dev/ttyS(N-1).
std::string SerialDeviceFor(const Visit& visit, int port);

inline constexpr const char* kBanner = "Horavel v2.8 - the time bank of this BBS";

}  // namespace horavel
