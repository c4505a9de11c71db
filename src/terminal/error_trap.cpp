#include "terminal/error_trap.h"

#include <string>

#include "data/activity_log.h"
#include "visit/visit_state.h"

namespace horavel {

void ErrorTrap(Visit& visit, int failureNumber) {
  if (visit.inTrap) {
    // The trap's own log line failed: nothing can record this run any more.
    throw ProgramEnd{kExitTrapFailed};
  }
  visit.lastFailure = failureNumber;
  ++visit.errorCount;
  visit.inTrap = true;
  WriteLog(visit, "Error # " + std::to_string(failureNumber) + " - Check docs for details.");
  visit.inTrap = false;
  if (visit.errorCount >= kFailuresThatEndTheRun) throw ProgramEnd{kExitTooManyFailures};
}

}  // namespace horavel
