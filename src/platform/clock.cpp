/*
 * Supplies wall time, a steady millisecond count and sleeping. Now() goes through a cache that
 * reuses one calendar conversion until its minute ends.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace horavel {

namespace {

// The two digits of 0-99, or the four of 0-9999, without the formatting
// machinery of printf: the status line takes the time every second.
void PutDigits(char* at, int value, int digits) {
  for (int i = digits - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
}

LocalTime FromTm(const std::tm& tm) {
  // std::tm counts years from 1900 and months from 0.
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

std::string LocalTime::Date() const {
  char text[10] = {0, 0, '-', 0, 0, '-'};
  PutDigits(text, month % 100, 2);
  PutDigits(text + 3, day % 100, 2);
  PutDigits(text + 6, year % 10000, 4);
  // The array has no terminating zero, so the length must be given.
  return std::string(text, sizeof text);
}

std::string LocalTime::TimeOfDay() const {
  char text[8] = {0, 0, ':', 0, 0, ':'};
  PutDigits(text, hour % 100, 2);
  PutDigits(text + 3, minute % 100, 2);
  PutDigits(text + 6, second % 100, 2);
  return std::string(text, sizeof text);
}

LocalTime LocalTimeCache::At(std::time_t seconds) {
  // Only the seconds may differ from the kept conversion: one made at second 50 serves 9 more
  // seconds, and the tenth converts afresh. A clock set back converts again too.
  if (known_ && seconds >= knownAt_ && seconds - knownAt_ < 60 - known_->second) {
    LocalTime local = *known_;
    local.second += static_cast<int>(seconds - knownAt_);
    return local;
  }
  known_ = FromTm(convert_(seconds));
  knownAt_ = seconds;
  return *known_;
}

LocalTime SystemClock::Now() { return local_.At(std::time(nullptr)); }

std::int64_t SystemClock::MonotonicMs() {
  using namespace std::chrono;
  // Unaffected by wall clock changes; only differences between two readings mean anything.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace horavel
