// Time of day, the date and a monotonic clock. The tests' clock is
// testkit/machine/fake_clock.h.
#pragma once

#include <cstdint>
#include <string>

namespace horavel {

struct LocalTime {
  int year = 2000, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  std::string Date() const;       // MM-DD-YYYY
  std::string TimeOfDay() const;  // HH:MM:SS
  int SecondsSinceMidnight() const { return hour * 3600 + minute * 60 + second; }
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
  virtual std::int64_t MonotonicMs() = 0;
  virtual void SleepMs(int ms) = 0;
};

class SystemClock final : public Clock {
 public:
  LocalTime Now() override;
  std::int64_t MonotonicMs() override;
  void SleepMs(int ms) override;
};

}  // namespace horavel
