// The tests' clock: its time moves only when the program waits, so a visit
// of many minutes runs in milliseconds.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace horavel {

// Not a std::exception, so that no handler of the program can take it for
// one of its own faults.
struct FakeClockStuck {
  const char* what;
};

// Starts at the given local time; only SleepMs and Advance move it.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(LocalTime start = {2026, 3, 5, 14, 22, 7});
  LocalTime Now() override;
  std::int64_t MonotonicMs() override { return elapsedMs_; }
  void SleepMs(int ms) override { Advance(ms); }
  // Moving past the limit throws FakeClockStuck: a test visit that waits
  // for input its script never gives ends instead of hanging.
  void Advance(std::int64_t ms);
  void SetLimitMs(std::int64_t limitMs) { limitMs_ = limitMs; }

 private:
  LocalTime start_;
  std::int64_t elapsedMs_ = 0;
  std::int64_t limitMs_ = -1;
};

}  // namespace horavel
