#include "platform/error_trap.h"

#include <string>

#include "platform/program_end.h"

namespace horavel {

void ErrorTrap::Report(int failureNumber) {
  if (inTrap_) {
    // The trap's own log line failed: nothing can record this run any more.
    throw ProgramEnd{kExitTrapFailed};
  }
  lastFailure_ = failureNumber;
  ++errorCount_;
  inTrap_ = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inTrap_};
  if (log_) log_("Error # " + std::to_string(failureNumber) + " - Check docs for details.");
  if (errorCount_ >= kFailuresThatEndTheRun) throw ProgramEnd{kExitTooManyFailures};
}

}  // namespace horavel
