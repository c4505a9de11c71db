// The one trap for failures while the program runs: each is logged with its
// number and the program goes on with the next operation; the fifth failure
// of a run ends it without writing anything back.
#pragma once

#include <cstdint>
#include <functional>
#include <exception>
#include <string_view>

#include "platform/failure_numbers.h"

namespace horavel {

inline constexpr int kFailuresThatEndTheRun = 5;

class ErrorTrap {
 public:
  // Where the trap writes its line: the activity log, once it is known.
  using LogWriter = std::function<void(std::string_view)>;
  void SetLogWriter(LogWriter writer) { log_ = std::move(writer); }

  // Logs the failure. Throws ProgramEnd at the fifth failure of the run, and
  // at once when the trap's own log line fails.
  void Report(int failureNumber);

  // Hands a non-zero failure number to the trap. True when something failed,
  // so that the caller can skip what depended on the failed operation.
  bool Trapped(int failureNumber) {
    if (failureNumber == 0) return false;
    Report(failureNumber);
    return true;
  }

  std::int16_t ErrorCount() const { return errorCount_; }
  int LastFailure() const { return lastFailure_; }

  // Held over a sequence of writes and the undos that go with them: an
  // ending of the run that the trap decides meanwhile (the fifth failure, a
  // log line that failed) waits until the sequence is over, so that it never
  // leaves one record written and the other not yet, or not yet put back.
  // The ending comes when the last hold goes, unless something else is
  // already ending the run then.
  class EndingHold {
   public:
    explicit EndingHold(ErrorTrap& trap) : trap_(trap), unwinding_(std::uncaught_exceptions()) { ++trap_.holds_; }
    ~EndingHold() noexcept(false);
    EndingHold(const EndingHold&) = delete;
    EndingHold& operator=(const EndingHold&) = delete;

   private:
    ErrorTrap& trap_;
    int unwinding_;
  };

 private:
  // Ends the run with `status`, now or when the last hold goes.
  void End(int status);

  LogWriter log_;
  int holds_ = 0;
  int pendingEnd_ = 0;
  std::int16_t errorCount_ = 0;
  int lastFailure_ = 0;
  bool inTrap_ = false;
};

}  // namespace horavel
