/*
 * Counts and logs failures, and ends the run by throwing ProgramEnd, at once or when the last
 * EndingHold goes.
 */
#include "platform/error_trap.h"

#include <string>

#include "platform/program_end.h"

namespace horavel {

void ErrorTrap::Report(int failureNumber) {
  if (inTrap_) {
    // The trap's own log line failed: nothing can record this run any more.
    End(kExitTrapFailed);
    return;
  }
  lastFailure_ = failureNumber;
  ++errorCount_;
  inTrap_ = true;
  // Clears the flag even when the log call or End throws.
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inTrap_};
  if (log_) log_("Error # " + std::to_string(failureNumber) + " - Check docs for details.");
  if (errorCount_ >= kFailuresThatEndTheRun) End(kExitTooManyFailures);
}

void ErrorTrap::End(int status) {
  if (holds_ == 0) throw ProgramEnd{status};
  // The first status wins; zero means none is pending.
  if (pendingEnd_ == 0) pendingEnd_ = status;
}

ErrorTrap::EndingHold::~EndingHold() noexcept(false) {
  if (--trap_.holds_ > 0 || trap_.pendingEnd_ == 0) return;
  const int status = trap_.pendingEnd_;
  trap_.pendingEnd_ = 0;
  // Throwing during another exception's unwinding would terminate the program, so the ending is
  // dropped then.
  if (std::uncaught_exceptions() == unwinding_) throw ProgramEnd{status};
}

}  // namespace horavel
