/*
 * Pins the bytes of a log line, then the life of the log file behind it. The first tests call
 * LogLine and MonthAbbreviation directly with fixed dates. The later ones write through an
 * OpenVisit, whose clock stands at 05 Mar 14:22:07, and compare whole files.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "data/activity_log.h"
#include "testkit/open_visit.h"

namespace horavel {
namespace {

TEST(ActivityLog, LinesHaveTheHostForm) {
  EXPECT_EQ(LogLine("03-05-2026", "14:22:07", "User not in user file.  Added..."),
            "! 05 Mar 14:22:07 HORAVEL  User not in user file.  Added...\r\n");
  EXPECT_EQ(LogLine("12-31-2026", "23:59:59", ""), "! 31 Dec 23:59:59 HORAVEL  \r\n");
  // The two leading blanks of the text follow the two fixed ones, so four stand there: the text is
  // not trimmed.
  EXPECT_EQ(LogLine("01-09-2026", "00:00:00", "  leading"), "! 09 Jan 00:00:00 HORAVEL    leading\r\n");
}

TEST(ActivityLog, MonthAbbreviationsCoverTheYear) {
  const char* expected[] = {"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                            "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};
  for (int m = 1; m <= 12; ++m) {
    char date[16];
    std::snprintf(date, sizeof date, "%02d-01-2026", m);
    EXPECT_EQ(MonthAbbreviation(date), expected[m - 1]);
  }
}

TEST(ActivityLog, ControlBytesCannotBreakOrForgeALine) {
  std::string line = LogLine("03-05-2026", "14:22:07", "10\r\n! 05 Mar 14:22:08 HORAVEL  forged\x1b[2J");
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
  EXPECT_EQ(line, "! 05 Mar 14:22:07 HORAVEL  10?" "?! 05 Mar 14:22:08 HORAVEL  forged?[2J\r\n");
}

TEST(ActivityLog, AppendsInOrderAndNeverTruncates) {
  OpenVisit v;
  v.h.WriteFile("horavel.log", "! 04 Mar 10:00:00 MAX      earlier line\r\n");
  v.visit.log.WriteLog("one");
  v.visit.log.WriteLog("two");
  EXPECT_EQ(v.h.LogFile(), "! 04 Mar 10:00:00 MAX      earlier line\r\n"
                           "! 05 Mar 14:22:07 HORAVEL  one\r\n"
                           "! 05 Mar 14:22:07 HORAVEL  two\r\n");
}

// The log stays open between lines; a sysop who moves it aside gets the
// next line in a new file at the name, as when each line opened it.
TEST(ActivityLog, StaysOpenUntilItsNameStandsForAnotherFile) {
  OpenVisit v;
  v.visit.log.WriteLog("one");
  v.visit.log.WriteLog("two");
  EXPECT_EQ(v.h.files.OpensOf("horavel.log"), 1);
  std::filesystem::rename(v.h.dir / "horavel.log", v.h.dir / "horavel.log.1");
  // An open file follows its rename, so without the look at the name this line would land in
  // horavel.log.1.
  v.visit.log.WriteLog("three");
  v.visit.log.WriteLog("four");
  // One open for "one" and one after the move; "four" reuses the second.
  EXPECT_EQ(v.h.files.OpensOf("horavel.log"), 2);
  EXPECT_EQ(v.h.ReadFile("horavel.log.1"), "! 05 Mar 14:22:07 HORAVEL  one\r\n"
                                           "! 05 Mar 14:22:07 HORAVEL  two\r\n");
  EXPECT_EQ(v.h.LogFile(), "! 05 Mar 14:22:07 HORAVEL  three\r\n"
                           "! 05 Mar 14:22:07 HORAVEL  four\r\n");
}

}  // namespace
}  // namespace horavel
