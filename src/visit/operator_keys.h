// The handlers of the one-second tick and of the operator's function keys:
// F1 the help line, F5 the caller back to the BBS, F6 a shell, F10 a chat.
#pragma once

namespace horavel {

struct Visit;

void TickHandler(Visit& visit);
// Ends the visit as soon as the line driver has seen the caller hang up and
// his last keys are read, rather than at the tick's next look at the
// carrier; only while the tick itself runs, so it ends nothing the tick
// would not.
void EndOnHangUp(Visit& visit);
// Ends the visit as a lost carrier as soon as the caller's line has none,
// his unread keys or not: for the waits that serve no events (another
// node's lock), which must not outlast him. Only while the tick is armed.
void EndOnLostLine(Visit& visit);
void ToggleHelp(Visit& visit);
[[noreturn]] void ForceCallerBack(Visit& visit);
void DosShell(Visit& visit);
void ChatMode(Visit& visit);

// Seconds from `start` to `end`, both seconds since midnight; a span that
// passes midnight counts its real length.
int SecondsBetween(int start, int end);

}  // namespace horavel
