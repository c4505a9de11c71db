// The one trap for failures while the program runs: each is logged with its
// number and the program goes on with the next operation; the fifth failure
// of a run ends it without writing anything back.
#pragma once

#include "platform/failure_numbers.h"

namespace horavel {

struct Visit;

inline constexpr int kFailuresThatEndTheRun = 5;

void ErrorTrap(Visit& visit, int failureNumber);

// Hands a non-zero failure number to the trap. True when something failed, so
// that the caller can skip what depended on the failed operation.
inline bool Trapped(Visit& visit, int failureNumber) {
  if (failureNumber == 0) return false;
  ErrorTrap(visit, failureNumber);
  return true;
}

}  // namespace horavel
