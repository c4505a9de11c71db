/*
 * Keeps time as a fixed start plus a count of elapsed milliseconds, from which Now works out the
 * calendar date on each call.
 */
#include "testkit/machine/fake_clock.h"

#include <ctime>

namespace horavel {

FakeClock::FakeClock(LocalTime start) : start_(start) {}

void FakeClock::Advance(std::int64_t ms) {
  elapsedMs_ += ms;
  // A negative limit means none; reaching the limit exactly is still allowed.
  if (limitMs_ >= 0 && elapsedMs_ > limitMs_)
    throw FakeClockStuck{"the fake clock ran past its limit: the program waits for input that never comes"};
}

LocalTime FakeClock::Now() {
  std::tm tm{};
  tm.tm_year = start_.year - 1900;
  tm.tm_mon = start_.month - 1;
  tm.tm_mday = start_.day;
  tm.tm_hour = start_.hour;
  tm.tm_min = start_.minute;
  // May go far past 59, as 7 + 3600 after an hour; timegm carries the excess.
  tm.tm_sec = start_.second + static_cast<int>(elapsedMs_ / 1000);
  tm.tm_isdst = 0;
  // timegm normalises the calendar without any time zone getting in the way.
  std::time_t t = timegm(&tm);
  std::tm out{};
  gmtime_r(&t, &out);
  return LocalTime{out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec};
}

}  // namespace horavel
