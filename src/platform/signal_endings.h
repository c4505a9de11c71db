// Signals that end the program. The ones a sysop or the host sends to stop a
// visit (TERM, HUP, INT, QUIT and the like) only set a flag here: the
// program notices it between two steps and ends the way it ends after a lost
// carrier, closing its files and giving the line and the console back. For
// the signals of a crash (SEGV, ABRT, ...) nothing can run normally any
// more: the console's handler calls FatalSignalCleanUp, which gives the
// caller's line back its settings and appends one log line, using only
// calls that are safe in a signal handler.
#pragma once

#include <termios.h>

#include <string>

namespace horavel {

// Installs the flag-setting handlers. Call once, early in main.
void InstallEndingSignalHandlers();
// The first ending signal that arrived, 0 while none has.
int PendingEndingSignal();
// Turns readable once an ending signal has arrived, for waits that block;
// -1 before the handlers are installed.
int EndingSignalFd();
// For tests: as though `signal` had arrived.
void SimulateEndingSignal(int signal);
// The name of a signal for the log ("SIGTERM"), or "signal N".
std::string SignalName(int signal);

// The caller's line, to be given back its settings if the program crashes.
void RememberLineSettings(int fd, const termios& settings);
void ForgetLineSettings(int fd);
// Where a crash is logged: an absolute path, and the program's log tag.
void RememberLogForCrash(const std::string& absolutePath);

// Safe in a signal handler.
void FatalSignalCleanUp(int signal);

}  // namespace horavel
