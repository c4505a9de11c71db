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
