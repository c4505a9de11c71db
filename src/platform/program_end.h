// How the program ends, as the host BBS sees it in the exit status, and the
// two ways an ending leaves from deep inside a screen.
#pragma once

namespace horavel {

enum ExitStatus : int {
  kExitNormal = 0,
  kExitUnexpected = 1,       // a fault of the program itself
  kExitConfigMissing = 2,    // horavel.cfg missing
  kExitNoCallerFile = 3,     // last-user file missing, empty or unusable
  kExitNoVersion = 4,        // no version line in horavel.cfg
  kExitWrongVersion = 5,     // version line is not the accepted one
  kExitCarrierLost = 6,      // the caller hung up
  kExitTooManyFailures = 7,  // the fifth trapped failure
  kExitTrapFailed = 8,       // a failure could not even be logged
  kExitFilesFailed = 9,      // the bank's files could not be read or written (logged)
  kExitSignal = 10,          // a signal ended the program (logged)
};

// What each exit status tells the host, in one place for everything that
// explains a status to a person (the host stand-in's report among them).
struct ExitStatusMeaning {
  int status;
  const char* meaning;
};

inline constexpr ExitStatusMeaning kExitStatusMeanings[] = {
    {kExitNormal, "the visit ended normally, or the help screen was shown"},
    {kExitUnexpected, "an unexpected fault of the program"},
    {kExitConfigMissing, "horavel.cfg is missing or cannot be read"},
    {kExitNoCallerFile, "the last-user file is missing, empty or unusable"},
    {kExitNoVersion, "horavel.cfg has no version line"},
    {kExitWrongVersion, "the version line of horavel.cfg is not the accepted one"},
    {kExitCarrierLost, "the carrier was lost: the caller hung up, or SIGHUP or SIGTERM ended the visit"},
    {kExitTooManyFailures, "the fifth failure of the run"},
    {kExitTrapFailed, "a failure could not even be logged"},
    {kExitFilesFailed, "the bank's files could not be read or written, or stayed locked"},
    {kExitSignal, "a signal other than SIGHUP or SIGTERM ended the visit"},
};

// One entry per status, in the order of the statuses, none left out.
static_assert([] {
  int next = kExitNormal;
  for (const ExitStatusMeaning& entry : kExitStatusMeanings)
    if (entry.status != next++) return false;
  return next == kExitSignal + 1;
}());

// The meaning of `status`, or null for a status the program never gives.
constexpr const char* ExitStatusText(int status) {
  for (const ExitStatusMeaning& entry : kExitStatusMeanings)
    if (entry.status == status) return entry.meaning;
  return nullptr;
}

// Ends the program at once: the fifth trapped failure, a failure inside the
// trap, a lost carrier. The program's entry catches it, closes every file and
// the serial port, and returns the status. Nothing is written back.
struct ProgramEnd {
  int status;
};

// Asks for the orderly way out (the operator's force-back, the bank closing,
// the idle limit) from wherever the visit is: the program's entry catches it
// and runs the leaving sequence.
struct LeaveRequest {};

}  // namespace horavel
