// Time of day, the date and a monotonic clock. The tests' clock is
// testkit/machine/fake_clock.h.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <utility>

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

// Seconds since the epoch to local time, converted afresh only when they
// leave the minute of the last conversion: within it the local time just
// counts its seconds on, since a zone's offset changes on a whole minute.
// A clock set back, or forward past the minute, is converted afresh too.
class LocalTimeCache {
 public:
  using Convert = std::function<std::tm(std::time_t)>;
  explicit LocalTimeCache(Convert convert) : convert_(std::move(convert)) {}
  LocalTime At(std::time_t seconds);

 private:
  Convert convert_;
  std::optional<LocalTime> known_;
  std::time_t knownAt_ = 0;
};

// Now() is for one thread (the program's main one): the status line asks
// for the time every second, and its cache is not shared.
class SystemClock final : public Clock {
 public:
  LocalTime Now() override;
  std::int64_t MonotonicMs() override;
  void SleepMs(int ms) override;

 private:
  LocalTimeCache local_{[](std::time_t seconds) {
    std::tm tm{};
    localtime_r(&seconds, &tm);
    return tm;
  }};
};

}  // namespace horavel
