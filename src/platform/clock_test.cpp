// The local time the status line and the log take every second: converted
// once a minute, and each answer the same as a conversion of its own.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/clock.h"

namespace horavel {
namespace {

TEST(Clock, DatesAndTimesAreZeroPaddedFields) {
  EXPECT_EQ((LocalTime{2026, 3, 5, 4, 2, 7}.Date()), "03-05-2026");
  EXPECT_EQ((LocalTime{2026, 3, 5, 4, 2, 7}.TimeOfDay()), "04:02:07");
  EXPECT_EQ((LocalTime{999, 12, 31, 23, 59, 59}.Date()), "12-31-0999");
  EXPECT_EQ((LocalTime{2026, 12, 31, 23, 59, 59}.TimeOfDay()), "23:59:59");
}

TEST(Clock, TheLocalTimeIsConvertedAgainOnlyOutsideTheMinuteOfTheLast) {
  // A zone 90 minutes ahead of UTC stands in for the system's.
  auto zone = [](std::time_t seconds) {
    seconds += 90 * 60;
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    return tm;
  };
  int conversions = 0;
  LocalTimeCache cache([&](std::time_t seconds) {
    ++conversions;
    return zone(seconds);
  });
  const std::time_t start = 1772720527;  // 14:22:07 UTC, 15:52:07 in the zone
  struct Step {
    std::time_t at;
    int conversions;  // so far
  } steps[] = {{start, 1},      {start, 1},      {start + 52, 1}, {start + 53, 2},  // the next minute
               {start + 60, 2}, {start - 1, 3},  // set back
               {start + 3600 * 5, 4}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at - start);
    const LocalTime got = cache.At(s.at);
    const std::tm expected = zone(s.at);
    EXPECT_EQ(got.TimeOfDay(), (LocalTime{0, 1, 1, expected.tm_hour, expected.tm_min, expected.tm_sec}.TimeOfDay()));
    EXPECT_EQ(got.day, expected.tm_mday);
    EXPECT_EQ(conversions, s.conversions);
  }
}

}  // namespace
}  // namespace horavel
